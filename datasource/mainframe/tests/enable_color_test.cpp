// The enable step in colour matching with the real colour library: with the
// profiles the set-up needs, the mode stays and the printer pop-up gets the
// RGB printer profiles.
#include "frame_fixture.h"

#include "color_setup_fixture.h"
#include "skin_test.h"
#include "uwndcontrol.h"
#include "uwndinfo.h"
#include "uwndpopupmenu.h"

#ifdef WRITE_SCREENSHOTS
#include "screen_capture.h"
#include "shot_menu.h"
#endif

#include <cstdlib>
#include <fstream>

namespace {

using namespace color_setup;

// Builds the main frame on a fake scanner and checks how the operator mode, 1942 for colour
// matching and 1940 for full control, drives the menus and the information window. The fixture
// prepares the text file and scanner, then opens the frame. Each test installs the library, fills
// the profile folder and sets the mode before BuildMainUi, whose outcome depends on all three. The
// last test then switches modes through posted button clicks.
constexpr char kScannerName[] = "Nuvra 5800S";
constexpr char kTexts[] =
    "GenericRGBDevice Generic RGB\n"
    "GenericCMYKDevice Generic CMYK\n";

// Counts leaf items recursively: a submenu adds its own leaves but not itself, so two commands
// beside a submenu of three give 5. An empty submenu adds 0, and so does a null menu, because
// GetMenuItemCount then returns -1 and the loop never runs.
int CountItems(HMENU menu)
{
    int count = 0;
    for (int i = 0; i < GetMenuItemCount(menu); ++i)
        count += GetSubMenu(menu, i) ? CountItems(GetSubMenu(menu, i)) : 1;
    return count;
}

class EnableColorMatching : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        // Append mode keeps what the file already holds, and the temporary stream closes at the
        // end of the statement, so the lines are on disk before Open().
        std::ofstream(local.path, std::ios::binary | std::ios::app) << kTexts;
        ForgetSetup();
        // Must be the name the tests pass to BaseProfiles.
        fake.scanner.displayName = kScannerName;
        fake.scanner.ready = true;
        frame = Open();
        ASSERT_NE(frame, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, when frame is still null. The matching object
        // is closed before the library and profile files are removed.
        if (frame && frame->colorMatch)
            frame->colorMatch->Close();
        MainFrameTest::TearDown();
        library.Remove();
        profiles.Clear();
        ForgetSetup();
    }

    UVeloraControl* frame = nullptr;
    LibraryFiles library;
    ProfileFolder profiles;
};

TEST_F(EnableColorMatching, ProfilesFillThePrinterMenu)
{
    ASSERT_TRUE(library.Install());
    std::vector<Profile> all = BaseProfiles(kScannerName);
    all.push_back({"prn_a.icm", kRgb, "prtr", "Epsilon", "Jet", "Epsilon Jet"});
    ASSERT_TRUE(profiles.Fill(all));
    frame->operatorType = 1942;
    frame->GetCurrentJob()->ScanMode = kModeRgb;
    ASSERT_TRUE(frame->BuildMainUi(true, frame));
    EXPECT_EQ(frame->operatorType, 1942);
    // Positions count from zero: the sixth entry of the fourth top-level menu.
    HMENU printer = GetSubMenu(GetSubMenu(frame->mainMenu, 3), 5);
    ASSERT_NE(printer, nullptr);
    ASSERT_NE(frame->rgbProfileMenu, nullptr);
    // Rules out two empty menus passing the equality below.
    EXPECT_GT(CountItems(printer), 0);
    EXPECT_EQ(CountItems(printer), CountItems(frame->rgbProfileMenu));
    // Equal leaf totals can hide a different layout: one command plus a submenu of two has 3
    // leaves in 2 entries, three plain commands have 3 in 3.
    EXPECT_EQ(GetMenuItemCount(printer), GetMenuItemCount(frame->rgbProfileMenu));
    // The panel's printer field is shown and enabled.
    ASSERT_NE(frame->controlPanel, nullptr);
    EXPECT_TRUE(frame->controlPanel->popupButtons[5]->IsWindowEnabled());
    EXPECT_TRUE(frame->controlPanel->popupButtons[5]->IsWindowVisible());
#ifdef WRITE_SCREENSHOTS
    skin_test::Pump();
    const screen_capture::Capture shot = screen_capture::CaptureScreen({frame->controlPanel->GetHandle()});
    EXPECT_TRUE(screen_capture::WriteBmp(shot, "enable_matching.bmp"));
    // The printer field inside the panel is painted: not the desktop's colour.
    RECT field{};
    GetWindowRect(frame->controlPanel->popupButtons[5]->GetHandle(), &field);
    // The screen's bottom right pixel stands for the desktop.
    EXPECT_NE(shot.At(field.left + 10, (field.top + field.bottom) / 2), shot.At(shot.width - 1, shot.height - 1));
#endif
}

TEST_F(EnableColorMatching, WithoutProfilesFallsBackToFullControl)
{
    ASSERT_TRUE(library.Install());
    ASSERT_TRUE(profiles.Fill({}));
    frame->operatorType = 1942;
    ASSERT_TRUE(frame->BuildMainUi(true, frame));
    EXPECT_EQ(frame->operatorType, 1940);
    // An invalid menu handle would give -1, so 0 means the submenu exists and is empty.
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(GetSubMenu(frame->mainMenu, 3), 5)), 0);
}

// The control panel's mode buttons: colour matching offers Lab in the
// information window's picker; leaving it with Lab chosen falls back to RGB.
TEST_F(EnableColorMatching, PickerModelsFollowTheModeButtons)
{
    ASSERT_TRUE(library.Install());
    ASSERT_TRUE(profiles.Fill(BaseProfiles(kScannerName)));
    frame->operatorType = 1940;
    frame->GetCurrentJob()->ScanMode = kModeRgb;
    ASSERT_TRUE(frame->BuildMainUi(true, frame));
    skin_test::Pump();
    UWndInfo* info = frame->infoWindow;
    ASSERT_NE(info, nullptr);
    // Fetched once and used across both mode changes, so the checks rely on this same menu being
    // updated in place.
    HMENU models = info->pickerMenu->GetSubMenu(0);
    // GetMenuState returns -1 for an id the menu does not contain.
    auto offered = [&](UINT id) { return GetMenuState(models, id, MF_BYCOMMAND) != UINT(-1); };
    auto checked = [&](UINT id) { return (GetMenuState(models, id, MF_BYCOMMAND) & MF_CHECKED) != 0; };
    // The command is posted, not sent, so the pump has to run before any result can be checked.
    auto click = [&](TWindow* window, UINT id) {
        window->PostMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(window->GetDlgItem(int(id))));
        skin_test::Pump();
    };
    EXPECT_FALSE(offered(kPickerLab));

    click(frame->controlPanel, 1942);
    ASSERT_EQ(frame->operatorType, 1942);
    EXPECT_TRUE(offered(kPickerLab));
    EXPECT_FALSE(offered(kPickerCmyk));
    click(info, kPickerLab);
    EXPECT_TRUE(checked(kPickerLab));
    EXPECT_EQ(info->texts[0]->GetWindowText(), "L:");
#ifdef WRITE_SCREENSHOTS
    // The picker pop-up dropped in colour matching, as the window drops it.
    delete info->pickerPopup;
    // Takes the deleted pop-up's place in info; the test does not delete it.
    auto* shooter = new ShotMenu(info, models, 1);
    shooter->Create();
    shooter->SetFont(frame->uiFont, true);
    info->pickerPopup = shooter;
    info->UpdatePickerMenu(false);
    // SendMessage returns only once the command is handled, so the shot can be checked straight
    // away.
    info->SendMessage(WM_COMMAND, MAKEWPARAM(3514, BN_CLICKED), 0);
    ASSERT_TRUE(shooter->taken);
    EXPECT_TRUE(screen_capture::WriteBmp(shooter->shot, "picker_matching.bmp"));
    // Four models in rows of text: dark text pixels in the lower half too.
    int darkBelow = 0;
    for (int y = shooter->shot.height / 2; y < shooter->shot.height; ++y)
        for (int x = 0; x < shooter->shot.width; ++x)
            darkBelow += shooter->shot.At(x, y) == 0;
    EXPECT_GT(shooter->shot.height, 60);
    EXPECT_GT(darkBelow, 20);
#endif

    // Lab is still the checked model here, which is what forces the fallback to RGB.
    click(frame->controlPanel, 1940);
    ASSERT_EQ(frame->operatorType, 1940);
    EXPECT_FALSE(offered(kPickerLab));
    EXPECT_TRUE(checked(kPickerRgb));
    EXPECT_EQ(info->PickerModel, kPickerRgb);
    EXPECT_EQ(info->texts[0]->GetWindowText(), "") << "the lines wait for the next pick";
}

} // namespace

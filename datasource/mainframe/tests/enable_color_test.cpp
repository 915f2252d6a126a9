// The enable step in colour matching with the real colour library: with the
// profiles the set-up needs, the mode stays and the printer pop-up gets the
// RGB printer profiles.
#include "frame_fixture.h"

#include "color_setup_fixture.h"
#include "uwndcontrol.h"
#include "uwndpopupmenu.h"

#ifdef WRITE_SCREENSHOTS
#include "screen_capture.h"
#include "skin_test.h"
#endif

#include <cstdlib>
#include <fstream>

namespace {

using namespace color_setup;

constexpr char kScannerName[] = "Nuvra 5800S";
constexpr char kTexts[] =
    "GenericRGBDevice Generic RGB\n"
    "GenericCMYKDevice Generic CMYK\n";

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
        std::ofstream(local.path, std::ios::binary | std::ios::app) << kTexts;
        ForgetSetup();
        fake.scanner.displayName = kScannerName;
        fake.scanner.ready = true;
        frame = Open();
        ASSERT_NE(frame, nullptr);
    }
    void TearDown() override
    {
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
    HMENU printer = GetSubMenu(GetSubMenu(frame->mainMenu, 3), 5);
    ASSERT_NE(printer, nullptr);
    ASSERT_NE(frame->rgbProfileMenu, nullptr);
    EXPECT_GT(CountItems(printer), 0);
    EXPECT_EQ(CountItems(printer), CountItems(frame->rgbProfileMenu));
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
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(GetSubMenu(frame->mainMenu, 3), 5)), 0);
}

} // namespace

// The dispatcher's rows through the real main frame with its four windows:
// each command is posted as a click or a menu choice sends it, and the test
// reads what the user then sees in the menus, the panels, the information
// window and the job list.
#include "color_setup_fixture.h"
#include "colour_header.h"
#include "dlgfliprotate.h"
#include "frame_fixture.h"
#include "image/image.h"
#include "jobs/job_manager.h"
#include "main_ui.h"
#include "mainframe_services.h"
#include "modal_driver.h"
#include "scan_settings_ids.h"
#include "scanner/models.h"
#include "skin_test.h"
#include "udialog.h"
#include "ubutton.h"
#include "uwndcontrol.h"
#include "uwndinfo.h"
#include "uwndjoblist.h"
#include "uwndlist.h"
#include "uwndpopupmenu.h"
#include "uwndpreview.h"
#include "uwndpreviewview.h"
#include "uwndthumbnail.h"

#ifdef WRITE_SCREENSHOTS
#include "shot_menu.h"
#endif

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr char kRowTexts[] =
    "PopResolutionDpi dots\n"
    "MenuInfoShowRuler Show rulers*\n"
    "MenuInfoHideRuler Hide rulers*\n"
    "DlgJobTotalJobs Total:\n"
    "NoHtmlFile No page %s\n"
    "InstallHtmlFile Install %s\n"
    "MsgError Error\n";

constexpr int32_t kInvertNormalPicture = 565;
constexpr int32_t kInvertInvertedPicture = 570;
constexpr int32_t kHalfTurnPicture = 970;
constexpr int kAlignRight = 22224;

// A command as the user gives it, then what the windows show.
struct Row {
    const char* name;
    std::function<void()> act;
    std::function<void()> check;
};

template <size_t N>
void RunRows(const Row (&rows)[N])
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.act();
        row.check();
    }
}

class CommandRows : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        std::ofstream(local.path, std::ios::binary) << kRowTexts;
        DeleteFileA(cache.path.c_str());
    }
    void TearDown() override
    {
        if (jobList.size())
            DeleteFileA(jobList.c_str());
        MainFrameTest::TearDown();
    }
    UVeloraControl* Enable(int32_t lens = 0, int32_t resolution = 0)
    {
        frame = Open();
        if (!frame)
            return nullptr;
        if (controlMode)
            frame->operatorType = controlMode;
        job = frame->GetCurrentJob();
        job->ScanRect = TRect(0, 0, 2400, 3600);
        if (lens) {
            job->LensControl = lens;
            job->ResolutionID = resolution;
        }
        if (!frame->BuildMainUi(true, frame))
            return nullptr;
        skin_test::Pump();
        return frame;
    }

    // A scanner with a normal and a high-power lens, enabled with the normal
    // lens at a resolution; the Higher pop-up, or null.
    HMENU EnableTwoLenses(int normalDpi, int highPowerDpi, int32_t resolution, int32_t lens = kLensLowPower)
    {
        fake.scanner.altLens = true;
        fake.scanner.optical = fake.scanner.opticalY = normalDpi;
        fake.scanner.opticalAlt = highPowerDpi;
        return Enable(lens, resolution) ? frame->GetHigherMenu() : nullptr;
    }
    // The Higher pop-up's first item as "id text".
    static std::string FirstItem(HMENU higher)
    {
        char text[64] = {};
        GetMenuStringA(higher, 0, text, sizeof text, MF_BYPOSITION);
        return std::to_string(GetMenuItemID(higher, 0)) + " " + text;
    }
    // A menu choice: the command reaches the preview window, the menu's owner.
    void Menu(UINT id) { Post(frame->previewWindow->GetHandle(), id, nullptr); }
    // A click on a control of a tool window.
    void Click(TWindow* window, UINT id) { Post(window->GetHandle(), id, window->GetDlgItem(int(id))); }
    void Post(HWND window, UINT id, HWND control)
    {
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, control ? BN_CLICKED : 0), reinterpret_cast<LPARAM>(control));
        skin_test::Pump();
    }

    bool Checked(UINT id) const { return (GetMenuState(frame->mainMenu, id, MF_BYCOMMAND) & MF_CHECKED) != 0; }
    bool Greyed(UINT id) const { return (GetMenuState(frame->mainMenu, id, MF_BYCOMMAND) & MF_GRAYED) != 0; }
    std::string MenuText(UINT id) const
    {
        char text[128] = {};
        GetMenuStringA(frame->mainMenu, id, text, sizeof text, MF_BYCOMMAND);
        return text;
    }
    std::string InfoLine(int line) const { return frame->infoWindow->texts[line]->GetWindowText(); }
    uint32_t PanelShows(int popup) const { return frame->controlPanel->popupButtons[popup]->shownItemId; }
    std::string PanelEdit(int edit) const { return frame->controlPanel->edits[edit]->GetWindowText(); }
    int32_t InvertPicture() const { return frame->previewWindow->jobButtons[1]->normalBitmap; }
    bool ToolPressed(int index) const { return frame->previewWindow->toolButtons[index]->IsChecked(); }
    int32_t FlipPicture() const { return frame->previewWindow->jobButtons[0]->normalBitmap; }
    // The panel's pop-ups and the menus' checks show the job's descreen and filter.
    void ExpectDescreenAndFilter(UINT descreen, UINT filter) const
    {
        EXPECT_EQ(PanelShows(3), descreen);
        EXPECT_EQ(PanelShows(4), filter);
        EXPECT_TRUE(Checked(descreen));
        EXPECT_TRUE(Checked(filter));
    }

    // The strip holds exactly the job manager's jobs, in its order.
    void ExpectStripIsTheJobList()
    {
        UWndList* strip = frame->jobListWindow->strip;
        UJobManager* jobs = frame->GetJobManager();
        ASSERT_EQ(strip->GetCount(), jobs->Count());
        for (int i = 0; i < jobs->Count(); ++i) {
            EXPECT_EQ(strip->GetItem(i)->job, jobs->JobAt(i)) << i;
            EXPECT_EQ(strip->GetItem(i)->index, i + 1) << i;
        }
        EXPECT_EQ(frame->jobListWindow->totalText->GetText(), "Total: " + std::to_string(jobs->Count()));
    }

    // A preview of 200 x 200 pixels at 100 dpi: the left half at level 50,
    // the right half at 200.
    static UImage* TwoLevelPreview()
    {
        const RawImageHeader h = ColourHeader(200, 200, 100);
        auto* image = new UImage;
        image->Create(h);
        std::vector<uint8_t> line(size_t(h.bytesPerLine));
        for (int x = 0; x < 200; ++x)
            for (int c = 0; c < 3; ++c)
                line[size_t(3 * x + c)] = x < 100 ? 50 : 200;
        for (int y = 0; y < h.lines; ++y)
            image->WriteLines(y, line.data(), uint32_t(line.size()));
        return image;
    }

    SavedFile cache{"UPREVIEW.TMP"};
    UVeloraControl* frame = nullptr;
    UScanJob* job = nullptr;
    int32_t controlMode = 0;  // 0: as the settings give it
    std::string jobList;
};

// The rows of colour matching, with the real colour library and a profile
// folder holding an RGB and two CMYK printer profiles.
class CommandRowsMatching : public CommandRows {
protected:
    static constexpr char kScannerName[] = "Nuvra 5800S";
    // Printer list positions, in file-name order.
    static constexpr UINT kJetItem = 1523, kProofItem = 1524, kPressItem = 1525;

    void SetUp() override
    {
        CommandRows::SetUp();
        if (IsSkipped())
            return;
        std::ofstream(local.path, std::ios::binary | std::ios::app)
            << "GenericRGBDevice Generic RGB\nGenericCMYKDevice Generic CMYK\n";
        color_setup::ForgetSetup();
        fake.scanner.displayName = kScannerName;
        ASSERT_TRUE(library.Install());
        std::vector<color_setup::Profile> all = color_setup::BaseProfiles(kScannerName);
        all.push_back({"prn_a_jet.icm", color_setup::kRgb, "prtr", "Epsilon", "Jet", "Epsilon Jet"});
        all.push_back({"prn_b_proof.icm", color_setup::kCmyk, "prtr", "Epsilon", "Proof",
                       "Medium GCR 280 UCR CMYK Proof"});
        all.push_back({"prn_c_press.icm", color_setup::kCmyk, "prtr", "Epsilon", "Press", "Press CMYK"});
        ASSERT_TRUE(profiles.Fill(all));
        controlMode = 1942;
    }
    void TearDown() override
    {
        if (frame && frame->colorMatch)
            frame->colorMatch->Close();
        CommandRows::TearDown();
        library.Remove();
        profiles.Clear();
        color_setup::ForgetSetup();
    }
    bool PickerOffers(UINT id) const
    {
        return GetMenuState(frame->infoWindow->pickerMenu->GetSubMenu(0), id, MF_BYCOMMAND) != UINT(-1);
    }
    bool PickerChecked(UINT id) const
    {
        return (GetMenuState(frame->infoWindow->pickerMenu->GetSubMenu(0), id, MF_BYCOMMAND) & MF_CHECKED) != 0;
    }
    // Whether the Image menu's Printer pop-up offers the item.
    bool PrinterOffers(UINT id) const
    {
        HMENU printer = GetSubMenu(GetSubMenu(frame->mainMenu, 3), 5);
        return GetMenuState(printer, id, MF_BYCOMMAND) != UINT(-1);
    }

    color_setup::LibraryFiles library;
    color_setup::ProfileFolder profiles;
};

// Each row: a command as the user gives it, then what the windows show.
TEST_F(CommandRows, EveryRowShowsWhatItChanged)
{
    fake.scanner.moreBits = true;
    ASSERT_NE(Enable(), nullptr);
    UWndPreviewView* pane = frame->GetPreviewPane();
    ASSERT_NE(pane, nullptr);
    const bool rulersAtStart = frame->showRuler != 0;
    const Row rows[] = {
        {"unit cm from the menu", [&] { Menu(1032); },
         [&] {
             EXPECT_TRUE(Checked(1032));
             EXPECT_FALSE(Checked(1031));
             EXPECT_EQ(pane->unitCommand, 1032);
             EXPECT_EQ(InfoLine(UWndInfo::kLineW), "W:  5.1");
             EXPECT_EQ(InfoLine(UWndInfo::kLineH), "H:  7.6");
         }},
        {"unit inch from the information window", [&] { Post(frame->infoWindow->GetHandle(), 1031, nullptr); },
         [&] {
             EXPECT_TRUE(Checked(1031));
             EXPECT_FALSE(Checked(1032));
             EXPECT_EQ(pane->unitCommand, 1031);
             EXPECT_EQ(InfoLine(UWndInfo::kLineW), "W:  2.0");
             EXPECT_EQ(InfoLine(UWndInfo::kLineH), "H:  3.0");
         }},
        {"rulers toggled", [&] { Menu(1233); },
         [&] {
             EXPECT_EQ(frame->showRuler != 0, !rulersAtStart);
             EXPECT_EQ(pane->rulersShown != 0, !rulersAtStart);
             EXPECT_EQ(MenuText(1233), rulersAtStart ? "Show rulers*" : "Hide rulers*");
         }},
        {"rulers toggled back", [&] { Menu(1233); },
         [&] {
             EXPECT_EQ(pane->rulersShown != 0, rulersAtStart);
             EXPECT_EQ(MenuText(1233), rulersAtStart ? "Hide rulers*" : "Show rulers*");
         }},
        // 8.5 x 11 inches allow 358 dpi, given as 300.
        {"letter preview size lowers the preview resolution",
         [&] {
             frame->previewDpi = 600;
             Menu(1014);
         },
         [&] {
             EXPECT_TRUE(Checked(1014));
             EXPECT_FALSE(Checked(1018));
             EXPECT_EQ(frame->previewRect, TRect(0, 0, 10200, 13200));
             EXPECT_EQ(frame->previewDpi, 300);
             EXPECT_EQ(frame->previewWindow->dpiButton->GetWindowText(), "300 dots");
         }},
        {"whole area", [&] { Menu(1018); },
         [&] {
             EXPECT_TRUE(Checked(1018));
             EXPECT_FALSE(Checked(1014));
             EXPECT_EQ(frame->previewRect, TRect(0, 0, 10200, 14040));
             EXPECT_EQ(frame->previewWindow->dpiButton->GetWindowText(), "300 dots");
         }},
        {"custom preview size given as a value", [&] { MainFrameServices().DispatchValueCommand(1019, 0); },
         [&] {
             EXPECT_TRUE(Checked(1019));
             EXPECT_FALSE(Checked(1018));
         }},
        // A 3 x 5 inch area, aligned right in the dialog: 1200 dpi would
        // exceed the preview's pixel budget, 800 is the highest left.
        {"custom preview size from its dialog",
         [&] {
             Menu(1011);
             frame->previewDpi = 1200;
             ModalDriver driver([](HWND d) {
                 dialog_user::Click(d, kAlignRight);
                 dialog_user::Click(d, kIdOk);
             });
             Menu(1019);
             EXPECT_TRUE(driver.Ran());
         },
         [&] {
             EXPECT_TRUE(Checked(1019));
             EXPECT_FALSE(Checked(1011));
             EXPECT_EQ(frame->previewRect, TRect(6600, 0, 10200, 6000));
             EXPECT_EQ(frame->previewWindow->dpiButton->GetWindowText(), "800 dots");
         }},
        {"descreen", [&] { Menu(1463); }, [&] { EXPECT_EQ(PanelShows(3), 1463u); }},
        {"filter", [&] { Menu(1484); }, [&] { EXPECT_EQ(PanelShows(4), 1484u); }},
        // Kept as the user's default, changed, then loaded back: the panel
        // shows the kept choices and the preview rectangle fits the job again.
        {"user default loaded",
         [&] {
             Menu(1005);
             Menu(1461);
             Menu(1481);
             frame->previewRect = TRect(0, 0, 1200, 1200);
             Menu(1004);
         },
         [&] {
             ExpectDescreenAndFilter(1463, 1484);
             EXPECT_EQ(frame->previewRect, TRect(0, 0, 10200, 14040));
             EXPECT_TRUE(Checked(1019));
             EXPECT_EQ(frame->previewWindow->dpiButton->GetWindowText(), "300 dots");
         }},
        {"rotate tool", [&] { Click(frame->previewWindow, 1826); },
         [&] {
             EXPECT_TRUE(ToolPressed(6));
             EXPECT_FALSE(ToolPressed(0));
         }},
        // Line art has no rotate tool: the frame tool takes over.
        {"line art", [&] { Menu(1244); },
         [&] {
             EXPECT_TRUE(Checked(1244));
             EXPECT_EQ(PanelShows(1), 1244u);
             EXPECT_EQ(ControlPanelLastChannelMode(), 5);
             EXPECT_TRUE(ToolPressed(0));
             EXPECT_FALSE(ToolPressed(6));
             EXPECT_FALSE(frame->previewWindow->toolButtons[6]->IsWindowEnabled());
             EXPECT_FALSE(frame->controlPanel->popupButtons[3]->IsWindowEnabled());
             EXPECT_TRUE(Greyed(1281));
         }},
        {"gray", [&] { Menu(1243); },
         [&] {
             EXPECT_TRUE(Checked(1243));
             EXPECT_FALSE(Checked(1241));
             EXPECT_EQ(PanelShows(1), 1243u);
             EXPECT_EQ(ControlPanelLastChannelMode(), 4);
         }},
        {"back to colour", [&] { Menu(1241); },
         [&] {
             EXPECT_TRUE(Checked(1241));
             EXPECT_EQ(PanelShows(1), 1241u);
             EXPECT_EQ(ControlPanelLastChannelMode(), 0);
         }},
        {"more bits on", [&] { Menu(1009); },
         [&] {
             EXPECT_EQ(job->MoreBitsScan, 1);
             EXPECT_TRUE(Checked(1009));
         }},
        {"more bits off", [&] { Menu(1009); },
         [&] {
             EXPECT_EQ(job->MoreBitsScan, 0);
             EXPECT_FALSE(Checked(1009));
         }},
        {"green channel", [&] { Click(frame->controlPanel, 1962); },
         [&] { EXPECT_EQ(ControlPanelLastChannelMode(), 2); }},
        {"master channel", [&] { Click(frame->controlPanel, 1960); },
         [&] { EXPECT_EQ(ControlPanelLastChannelMode(), 0); }},
        {"invert", [&] { Post(frame->previewWindow->GetHandle(), 1880, nullptr); },
         [&] { EXPECT_EQ(InvertPicture(), kInvertInvertedPicture); }},
        {"invert again", [&] { Post(frame->previewWindow->GetHandle(), 1880, nullptr); },
         [&] { EXPECT_EQ(InvertPicture(), kInvertNormalPicture); }},
        // A half turn picked in the flip dialog: the flip button shows it.
        {"flip and rotate",
         [&] {
             ModalDriver driver([](HWND d) {
                 auto* dialog = dynamic_cast<UDlgFlipRotate*>(TWindow::GetWindowPtr(d));
                 ASSERT_NE(dialog, nullptr);
                 const TRect cell = dialog->cells[2];
                 SendMessageA(d, WM_LBUTTONDOWN, MK_LBUTTON,
                              MAKELPARAM((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2));
                 SendMessageA(d, WM_LBUTTONUP, 0, MAKELPARAM((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2));
                 dialog_user::Click(d, kIdOk);
             });
             Post(frame->previewWindow->GetHandle(), 1870, nullptr);
             EXPECT_TRUE(driver.Ran());
         },
         [&] {
             EXPECT_EQ(frame->GetCurrentJob()->FlipRotateID, 1873);
             EXPECT_EQ(FlipPicture(), kHalfTurnPicture);
         }},
        // Reset keeps the frame but not the choices: descreen, filter,
        // invert and orientation return to none.
        {"current job reset",
         [&] {
             Post(frame->previewWindow->GetHandle(), 1880, nullptr);
             frame->previewRect = TRect(0, 0, 1200, 1200);
             Menu(1006);
         },
         [&] {
             ExpectDescreenAndFilter(1461, 1481);
             EXPECT_EQ(InvertPicture(), kInvertNormalPicture);
             EXPECT_NE(FlipPicture(), kHalfTurnPicture);
             EXPECT_EQ(frame->previewRect, TRect(0, 0, 10200, 14040));
             EXPECT_TRUE(Checked(1019));
         }},
        {"batch scan", [&] { Click(frame->jobListWindow, 1971); },
         [&] {
             EXPECT_TRUE(frame->jobListWindow->scanTypeButtons[1]->IsChecked());
             EXPECT_FALSE(frame->jobListWindow->scanTypeButtons[0]->IsChecked());
         }},
        {"frame turning", [&] { MainFrameServices().DispatchAngleCommand(1228, 12.5f); },
         [&] { EXPECT_EQ(InfoLine(UWndInfo::kLineAngle), "R: 12.5"); }},
        {"duplicate", [&] { Click(frame->jobListWindow, 1223); },
         [&] {
             ExpectStripIsTheJobList();
             EXPECT_EQ(frame->GetJobManager()->Count(), 2);
             EXPECT_FALSE(Greyed(1222));
         }},
        {"first job chosen in the strip",
         [&] {
             frame->GetJobManager()->JobAt(0)->ScanRect = TRect(0, 0, 1200, 2400);
             frame->jobListWindow->strip->SelectItem(0);
             Post(frame->jobListWindow->GetHandle(), UWndJobList::kStrip, nullptr);
         },
         [&] {
             EXPECT_EQ(frame->GetCurrentJob(), frame->GetJobManager()->JobAt(0));
             EXPECT_EQ(InfoLine(UWndInfo::kLineW), "W:  1.0");
             EXPECT_EQ(InfoLine(UWndInfo::kLineH), "H:  2.0");
         }},
        {"delete", [&] { Menu(1222); },
         [&] {
             ExpectStripIsTheJobList();
             EXPECT_EQ(frame->GetJobManager()->Count(), 1);
             EXPECT_TRUE(Greyed(1222));
         }},
        {"scan to file", [&] { Click(frame->jobListWindow, 2046); },
         [&] {
             EXPECT_EQ(frame->GetCurrentJob()->ScanToFile, 1);
             EXPECT_TRUE(frame->jobListWindow->scanToFileButton->IsChecked());
             EXPECT_FALSE(frame->jobListWindow->pathText->GetText().empty());
             EXPECT_FALSE(Greyed(1224));
         }},
        {"job list minimised from the Windows menu", [&] { Menu(2075); },
         [&] {
             EXPECT_TRUE(IsIconic(frame->jobListWindow->GetHandle()));
             EXPECT_FALSE(Checked(2075));
         }},
        {"and restored", [&] { Menu(2075); },
         [&] {
             EXPECT_FALSE(IsIconic(frame->jobListWindow->GetHandle()));
             EXPECT_TRUE(Checked(2075));
         }},
    };
    RunRows(rows);
    // Outside colour matching the Printer pop-up is empty and greyed.
    HMENU image = GetSubMenu(frame->mainMenu, 3);
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(image, 5)), 0);
    EXPECT_NE(GetMenuState(image, 5, MF_BYPOSITION) & MF_GRAYED, 0u);
}

// With Auto on, the levels follow the preview at once and again after a
// change of scan mode.
TEST_F(CommandRows, AutoLevelsFollowTheModeChange)
{
    ASSERT_NE(Enable(), nullptr);
    frame->previewImage = TwoLevelPreview();
    job->ScanRect = TRect(0, 0, 2400, 2400);
    job->AutoAdjust = 0;
    job->Highlight.At(kChannelGray) = 255;
    job->Shadow.At(kChannelGray) = 0;
    Click(frame->controlPanel, 1950);
    // The highlight point of a top level is one below it; the shadow point
    // is the first level with pixels.
    EXPECT_EQ(job->AutoAdjust, 1);
    EXPECT_EQ(job->Highlight.At(kChannelRed), 199);
    EXPECT_EQ(job->Shadow.At(kChannelRed), 50);

    Menu(1243);
    EXPECT_EQ(job->Highlight.At(kChannelGray), 199);
    EXPECT_EQ(job->Shadow.At(kChannelGray), 50);
    EXPECT_EQ(PanelEdit(0), "199");
    EXPECT_EQ(PanelEdit(1), "50");
}

// A job list loaded over the shown strip: Overwrite replaces every
// thumbnail, Append adds one per read job; no thumbnail keeps a freed job.
TEST_F(CommandRows, LoadedJobListRebuildsTheStrip)
{
    ASSERT_NE(Enable(), nullptr);
    Click(frame->jobListWindow, 1223);
    Click(frame->jobListWindow, 1223);
    ASSERT_EQ(frame->GetJobManager()->Count(), 3);
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    jobList = std::string(temp) + "rows_list.twn";
    fake.dialogState.filePath = jobList;
    fake.dialogState.fileOk = true;
    fake.dialogState.allJobs = true;
    Menu(1003);
    ASSERT_NE(GetFileAttributesA(jobList.c_str()), INVALID_FILE_ATTRIBUTES);
    Menu(1222);
    ASSERT_EQ(frame->GetJobManager()->Count(), 2);

    struct Case {
        const char* name;
        bool append;
        int jobs;
    } cases[] = {{"overwrite", false, 3}, {"append", true, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.dialogState.append = c.append;
        Menu(1001);
        EXPECT_EQ(frame->GetJobManager()->Count(), c.jobs);
        ExpectStripIsTheJobList();
        RedrawWindow(frame->jobListWindow->GetHandle(), nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        skin_test::Pump();
        EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
    }
}

// The lens dialog's choice: the Higher pop-up shows the chosen lens's
// resolutions and the job's resolution moves to the same place there.
TEST_F(CommandRows, HigherMenuFollowsTheLensChoice)
{
    HMENU higher = EnableTwoLenses(1220, 3048, 1337);
    ASSERT_NE(higher, nullptr);
    auto first = [&] { return FirstItem(higher); };
    EXPECT_EQ(first(), "1341 9760(1220x8) dots");
    EXPECT_EQ(GetMenuItemCount(higher), 7);

    struct Case {
        int button;
        int32_t lens, resolution;
        const char* firstItem;
        int items;
    } cases[] = {
        {IDC_LENS_HIGH, kLensHighPower, 1343, "1345 12192(3048x4) dots", 4},
        {IDC_LENS_LOW, kLensLowPower, 1338, "1341 9760(1220x8) dots", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lens);
        {
            ModalDriver driver([&](HWND d) {
                dialog_user::Click(d, c.button);
                dialog_user::Click(d, kIdOk);
            });
            Menu(1060);
            EXPECT_TRUE(driver.Ran());
        }
        EXPECT_EQ(job->LensControl, c.lens);
        EXPECT_EQ(first(), c.firstItem);
        EXPECT_EQ(GetMenuItemCount(higher), c.items);
        EXPECT_EQ(job->ResolutionID, c.resolution);
        EXPECT_EQ(PanelShows(2), uint32_t(c.resolution));
#ifdef WRITE_SCREENSHOTS
        if (c.lens != kLensHighPower)
            continue;
        // The Higher pop-up as the panel drops it, after the change.
        auto* shooter = new ShotMenu(frame->controlPanel, higher, 1);
        shooter->Create();
        shooter->SetFont(frame->uiFont, true);
        shooter->TrackPopup(120, 120);
        ASSERT_TRUE(shooter->taken);
        EXPECT_TRUE(screen_capture::WriteBmp(shooter->shot, "higher_after_lens.bmp"));
        int dark = 0;
        for (uint32_t pixel : shooter->shot.pixels)
            dark += pixel == 0;
        EXPECT_GT(shooter->shot.height, 50);
        EXPECT_GT(dark, 40) << "item texts";
        shooter->Destroy();
        delete shooter;
#endif
    }

    // A second job on the high-power lens: choosing a job in the strip, or
    // deleting one, brings the Higher pop-up of the job then current.
    Click(frame->jobListWindow, 1223);
    ModalDriver high([](HWND d) {
        dialog_user::Click(d, IDC_LENS_HIGH);
        dialog_user::Click(d, kIdOk);
    });
    Menu(1060);
    ASSERT_EQ(frame->GetCurrentJob()->LensControl, kLensHighPower);
    EXPECT_EQ(first(), "1345 12192(3048x4) dots");
    frame->jobListWindow->strip->SelectItem(0);
    Post(frame->jobListWindow->GetHandle(), UWndJobList::kStrip, nullptr);
    ASSERT_EQ(frame->GetCurrentJob(), frame->GetJobManager()->JobAt(0));
    EXPECT_EQ(first(), "1341 9760(1220x8) dots");
    Menu(1222);
    ASSERT_EQ(frame->GetCurrentJob()->LensControl, kLensHighPower);
    EXPECT_EQ(first(), "1345 12192(3048x4) dots");
}

// Automatic lens choice: a frame set or turned inside the high-power lens's
// area brings that lens's Higher items, one reaching outside the normal
// lens's; the job's resolution moves to the same place there.
TEST_F(CommandRows, HigherMenuFollowsTheFrameWithAutomaticLens)
{
    fake.scanner.model = kModelLensOffset;
    fake.scanner.highPowerArea = TRect(1200, 1200, 4800, 4800);
    HMENU higher = EnableTwoLenses(1220, 3048, 1337, kLensAuto);
    ASSERT_NE(higher, nullptr);
    constexpr char kNormal[] = "1341 9760(1220x8) dots";
    constexpr char kHighPower[] = "1345 12192(3048x4) dots";
    ASSERT_EQ(FirstItem(higher), kNormal);
    auto expectLens = [&](const char* firstItem, int32_t resolution) {
        EXPECT_EQ(FirstItem(higher), firstItem);
        EXPECT_EQ(job->ResolutionID, resolution);
        EXPECT_EQ(PanelShows(2), uint32_t(resolution));
    };
    const Row rows[] = {
        {"frame set inside", [&] { MainFrameServices().DispatchRectCommand(1227, TRect(1500, 1500, 3000, 3000)); },
         [&] { expectLens(kHighPower, 1343); }},
        {"frame set across the edge",
         [&] { MainFrameServices().DispatchRectCommand(1227, TRect(600, 1500, 3000, 3000)); },
         [&] { expectLens(kNormal, 1338); }},
        // A square filling the area fits only while it is not turned.
        {"frame filling the area", [&] { MainFrameServices().DispatchRectCommand(1227, TRect(1300, 1300, 4700, 4700)); },
         [&] { expectLens(kHighPower, 1343); }},
        {"turned", [&] { MainFrameServices().DispatchAngleCommand(1229, 45.0f); },
         [&] { expectLens(kNormal, 1338); }},
        {"turned back", [&] { MainFrameServices().DispatchAngleCommand(1229, 0.0f); },
         [&] { expectLens(kHighPower, 1343); }},
        // Moving a frame leaves the pop-up until the frame is set; a preview
        // on this model brings it in step with the job.
        {"preview after a move",
         [&] {
             MainFrameServices().DispatchRectCommand(1226, TRect(0, 0, 2400, 3600));
             ASSERT_EQ(FirstItem(higher), kHighPower) << "the move alone";
             Click(frame->previewWindow, 1930);
         },
         [&] { expectLens(kNormal, 1338); }},
    };
    RunRows(rows);
}

// A high-power lens other than 3048 dpi: with the normal lens in use a
// resolution above the third Higher item becomes that item; custom values
// and the high-power lens's own jobs keep theirs.
TEST_F(CommandRows, NormalLensStopsAtTheThirdHigherItem)
{
    HMENU higher = EnableTwoLenses(600, 1200, 1296);
    ASSERT_NE(higher, nullptr);
    ASSERT_EQ(GetMenuItemID(higher, 2), 1328u);  // 7200 dpi
    struct Case {
        int32_t lens, resolution, expected;
    } cases[] = {
        {kLensLowPower, 1332, 1328}, {kLensLowPower, 1330, 1328}, {kLensLowPower, 1328, 1328},
        {kLensLowPower, 1322, 1322}, {kLensLowPower, 1306, 1306}, {kLensHighPower, 1330, 1330},
    };
    for (const Case& c : cases) {
        job->LensControl = c.lens;
        job->ResolutionID = c.resolution;
        frame->AdjustResolutionForLensOfAllJobs();
        EXPECT_EQ(job->ResolutionID, c.expected) << c.lens << " " << c.resolution;
    }
}

// The scan mode option dialog marks the job's own mode only when it offers
// it; OK without a choice leaves the job's mode.
TEST_F(CommandRows, ModeOptionDialogShowsOnlyAnOfferedMode)
{
    ASSERT_NE(Enable(), nullptr);
    struct Case {
        int32_t mode;
        int checkedRadio;  // -1: none
        int32_t after;
    } cases[] = {{kModeRgb, -1, kModeRgb}, {1249, 2, 1249}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        job->ScanMode = c.mode;
        std::vector<int> checked;
        {
            ModalDriver driver([&](HWND d) {
                for (int i = 0; i < 7; ++i)
                    if (IsDlgButtonChecked(d, IDC_MODE_FIRST + i) == BST_CHECKED)
                        checked.push_back(i);
                dialog_user::Click(d, kIdOk);
            });
            Menu(1246);
            EXPECT_TRUE(driver.Ran());
        }
        EXPECT_EQ(checked, c.checkedRadio < 0 ? std::vector<int>{} : std::vector<int>{c.checkedRadio});
        EXPECT_EQ(job->ScanMode, c.after);
    }
}

// Help without its pages: the question and the error that follows belong to
// the preview window while the tool windows are disabled.
TEST_F(CommandRows, HelpBoxesStayWithTheDisabledWindows)
{
    ASSERT_NE(Enable(), nullptr);
    WritePrivateProfileStringA("VESK_TWAIN", "HTML File", "C:\\no\\such\\help\\", settings.path.c_str());
    struct Shown {
        HWND owner;
        std::string text;
        bool toolsEnabled;
    };
    static std::vector<Shown> shown;
    static UVeloraControl* current;
    shown.clear();
    current = frame;
    MessageBoxHook before = SetMessageBoxHook([](HWND owner, const char* text, const char*, UINT flags) {
        const bool enabled = IsWindowEnabled(current->controlPanel->GetHandle()) ||
                             IsWindowEnabled(current->previewWindow->GetHandle());
        shown.push_back({owner, text ? text : "", enabled});
        return (flags & MB_OKCANCEL) ? IDCANCEL : IDOK;
    });
    Menu(1231);
    SetMessageBoxHook(before);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text.rfind("No page", 0), 0u) << shown[0].text;
    EXPECT_EQ(shown[1].text.rfind("Install", 0), 0u) << shown[1].text;
    for (const Shown& box : shown) {
        EXPECT_EQ(box.owner, frame->previewWindow->GetHandle()) << box.text;
        EXPECT_FALSE(box.toolsEnabled) << box.text;
    }
    EXPECT_TRUE(IsWindowEnabled(frame->previewWindow->GetHandle()));
}

// CMYK reached through the Scan Mode menu brings its picker entry and the
// CMYK printer profiles; a printer choice is kept only when it fits the mode.
TEST_F(CommandRowsMatching, PrinterAndPickerFollowTheMode)
{
    ASSERT_NE(Enable(), nullptr);
    ASSERT_EQ(frame->operatorType, 1942);
    ASSERT_EQ(job->ScanMode, kModeRgb);
    const Row rows[] = {
        {"RGB at the start", [] {},
         [&] {
             EXPECT_TRUE(PickerOffers(kPickerLab));
             EXPECT_FALSE(PickerOffers(kPickerCmyk));
             EXPECT_TRUE(PrinterOffers(kJetItem));
             EXPECT_FALSE(PrinterOffers(kPressItem));
         }},
        {"CMYK from the Scan Mode menu", [&] { Menu(1242); },
         [&] {
             EXPECT_TRUE(Checked(1242));
             EXPECT_TRUE(PickerOffers(kPickerCmyk));
             EXPECT_TRUE(PrinterOffers(kProofItem));
             EXPECT_TRUE(PrinterOffers(kPressItem));
             EXPECT_FALSE(PrinterOffers(kJetItem));
         }},
        {"CMYK picked in the information window",
         [&] { Post(frame->infoWindow->GetHandle(), kPickerCmyk, nullptr); },
         [&] { EXPECT_TRUE(PickerChecked(kPickerCmyk)); }},
        {"a CMYK printer profile", [&] { Menu(kPressItem); },
         [&] {
             EXPECT_EQ(job->CMYKPrinterProfile.GetIndex(), 2);
             EXPECT_EQ(PanelShows(5), kPressItem);
         }},
        {"an RGB printer profile does not fit CMYK", [&] { Menu(kJetItem); },
         [&] {
             EXPECT_EQ(job->CMYKPrinterProfile.GetIndex(), 2);
             EXPECT_NE(job->RGBPrinterProfile.GetIndex(), 0);
             EXPECT_EQ(PanelShows(5), kPressItem);
         }},
        {"no printer profile", [&] { Menu(1522); },
         [&] {
             EXPECT_EQ(job->CMYKPrinterProfile.GetIndex(), -1);
             EXPECT_EQ(PanelShows(5), 1522u);
         }},
        {"the default CMYK profile", [&] { Menu(1521); },
         [&] {
             EXPECT_EQ(job->CMYKPrinterProfile.GetIndex(), -2);
             EXPECT_EQ(PanelShows(5), 1521u);
         }},
        // Back in RGB the CMYK entry goes and the picker falls back to RGB.
        {"RGB from the Scan Mode menu", [&] { Menu(1241); },
         [&] {
             EXPECT_TRUE(Checked(1241));
             EXPECT_FALSE(PickerOffers(kPickerCmyk));
             EXPECT_TRUE(PickerChecked(kPickerRgb));
             EXPECT_TRUE(PrinterOffers(kJetItem));
             EXPECT_FALSE(PrinterOffers(kPressItem));
         }},
        {"an RGB printer profile", [&] { Menu(kJetItem); },
         [&] {
             EXPECT_EQ(job->RGBPrinterProfile.GetIndex(), 0);
             EXPECT_EQ(job->CMYKPrinterProfile.GetIndex(), -2);
             EXPECT_EQ(PanelShows(5), kJetItem);
         }},
    };
    RunRows(rows);
}

} // namespace

// The information window on a loaded main frame with its job manager: the
// layout of its template, the picker menu per control mode and job, the
// picked values per colour model, the position, frame and size lines, the
// numeric frame dialog from the frame button, the unit commands, and the
// main frame's seams that feed the window.
#include "colour_header.h"
#include "frame_fixture.h"
#include "jobs/job_manager.h"
#include "mainframe_services.h"
#include "modal_driver.h"
#include "scan_settings_ids.h"
#include "support/support.h"
#include "tone/balance.h"
#include "tone/lookup_table.h"
#include "ubutton.h"
#include "uwndinfo.h"
#include "uwndpopupmenu.h"
#include "uwndpreviewview.h"
#include "image/image.h"
#include "skin_test.h"
#include "uwndruler.h"

#include <cstdlib>
#include <vector>

namespace {

// Each test gets an opened main frame, its current job and a created information window that the
// frame knows through infoWindow. Commands go to the log, so a test can check what the window sent
// without the frame carrying it out. The tests read the window's own members, such as texts, micro
// and pickerMenu, and not only what is on the screen.
class InfoWindowTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        // A skip leaves SetUp here, but TearDown still runs. frame, info and previousLog are null
        // then, which is why TearDown tests the frame first, and deleting a null info does
        // nothing.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        // Set before the frame opens, so the log also catches whatever opening dispatches. Tests
        // count entries from zero, which means that neither opening the frame nor creating the
        // window may dispatch a command.
        previousLog = SetDispatchLog(&log);
        frame = Open();
        ASSERT_NE(frame, nullptr);
        job = frame->GetCurrentJob();
        ASSERT_NE(job, nullptr);
        info = new UWndInfo(nullptr, "Information");
        info->Attr.X = 20;
        info->Attr.Y = 20;
        info->Attr.W = 120;
        info->Attr.H = 290;
        ASSERT_TRUE(info->Create());
        frame->infoWindow = info;
    }
    void TearDown() override
    {
        // The frame lets go of the window before it is deleted, so nothing that runs during the
        // deletion or the later detach can reach a freed window through the frame.
        if (frame)
            frame->infoWindow = nullptr;
        delete info;
        // The log is a member of this fixture, so the dispatcher must have its earlier log back
        // before the fixture is destroyed.
        SetDispatchLog(previousLog);
        MainFrameTest::TearDown();
    }
    std::string Line(int index) const { return info->texts[index]->GetWindowText(); }
    std::vector<std::string> ValueLines() const
    {
        return {Line(0), Line(1), Line(2), Line(3)};
    }
    // Client rectangle of a child window.
    TRect ChildRect(HWND child) const
    {
        // GetWindowRect gives screen coordinates. The RECT is then mapped as two points, its
        // corners, from the screen (null) to the window's client area.
        RECT r{};
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, *info, reinterpret_cast<POINT*>(&r), 2);
        return TRect(r.left, r.top, r.right, r.bottom);
    }
    std::vector<UINT> PickerItems() const
    {
        std::vector<UINT> ids;
        // The models are the items of the first pop-up. Their ids are returned in menu order, so a
        // comparison checks the order as well as the choice.
        HMENU models = info->pickerMenu->GetSubMenu(0);
        for (int i = 0; i < GetMenuItemCount(models); ++i)
            ids.push_back(GetMenuItemID(models, i));
        return ids;
    }
    void Pick(const uint8_t (&before)[3], const uint8_t (&after)[3]) { info->FormatPixelValues(before, after); }

    UDispatchLog log;
    UDispatchLog* previousLog = nullptr;
    UVeloraControl* frame = nullptr;
    UScanJob* job = nullptr;
    UWndInfo* info = nullptr;
};

TEST_F(InfoWindowTest, ControlsSitOnTheirTemplateRectangles)
{
    struct Item {
        int id;
        TRect rect;  // left, top, right, bottom from the template's left, top, width, height
    };
    // Text lines are 13 pixels high and touch within a group: 3501 ends at 86, where 3502 begins.
    // The gaps between groups leave room for the separators, such as 126 to 128 between 3504,
    // ending at 125, and 3505, starting at 131.
    const Item items[] = {
        {3500, TRect(10, 4, 90, 64)},    {3501, TRect(17, 73, 97, 86)},   {3502, TRect(17, 86, 97, 99)},
        {3503, TRect(17, 99, 97, 112)},  {3504, TRect(17, 112, 97, 125)}, {3514, TRect(1, 75, 15, 95)},
        {3505, TRect(17, 131, 97, 144)}, {3506, TRect(17, 144, 97, 157)}, {3516, TRect(1, 132, 15, 152)},
        {3507, TRect(17, 163, 97, 176)}, {3508, TRect(17, 176, 97, 189)}, {3509, TRect(17, 189, 97, 202)},
        {3515, TRect(1, 164, 15, 184)},  {3561, TRect(17, 208, 97, 221)}, {3517, TRect(17, 226, 97, 239)},
    };
    for (const Item& item : items) {
        HWND child = GetDlgItem(*info, item.id);
        ASSERT_NE(child, nullptr) << item.id;
        EXPECT_EQ(ChildRect(child), item.rect) << item.id;
    }
    // The sunken area round the magnifier control 3500 is larger than the control: 2 pixels at the
    // left and top, 3 at the right and bottom.
    EXPECT_EQ(info->microFrame, TRect(8, 2, 93, 67));
    EXPECT_EQ(info->separators[0], TRect(0, 126, 100, 128));
    EXPECT_EQ(info->separators[3], TRect(25, 222, 75, 224));
    for (int i = 0; i < UWndInfo::kTextCount; ++i)
        EXPECT_EQ(Line(i), "") << i;

    // Of the system menu's commands only minimising stays usable; the user can neither close, move
    // nor resize the window through it.
    HMENU system = GetSystemMenu(*info, FALSE);
    for (UINT item : {SC_CLOSE, SC_MAXIMIZE, SC_SIZE, SC_MOVE})
        EXPECT_TRUE(GetMenuState(system, item, MF_BYCOMMAND) & MF_GRAYED) << item;
    EXPECT_FALSE(GetMenuState(system, SC_MINIMIZE, MF_BYCOMMAND) & MF_GRAYED);
    const DWORD style = GetWindowLongA(*info, GWL_STYLE);
    // The mask also names the maximise box and the sizing border, so the comparison fails if
    // either of them is present.
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME),
              DWORD(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX));

    LOGFONTA font{};
    ASSERT_TRUE(info->smallFont->GetObject(font));
    // A negative lfHeight asks for a character height instead of a cell height, so the accepted
    // fonts have characters 1 to 11 pixels high.
    EXPECT_LT(font.lfHeight, 0);
    EXPECT_GE(font.lfHeight, -11);
    EXPECT_EQ(font.lfWeight, FW_NORMAL);
    EXPECT_EQ(info->PickerModel, kPickerRgb);
    EXPECT_NE(info->SendMessage(WM_GETICON, ICON_BIG, 0), 0) << "icon 112";
}

TEST_F(InfoWindowTest, ATimerTickFillsTheFreeSpaceLine)
{
    // The tick is posted by hand, so the test need not wait for the timer's interval; the loop
    // below dispatches until the queue is empty.
    info->PostMessage(WM_TIMER, UWndInfo::kTimerId, 0);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    // Free space of the Windows folder's drive; other programs change it
    // between the tick and the check, so the figure is compared loosely.
    const double kb = double(GetFreeDiskKb(WindowsDir().c_str()));
    const std::string line = Line(UWndInfo::kLineFreeSpace);
    // Above 1024 Kb the figure is divided and shown in Mb. For 2048 Kb the line is "2.00 Mb":
    // seven characters, the unit in the last three and the point at index 7 - 6 = 1.
    const char* unit = kb > 1024.0 ? " Mb" : " Kb";
    const double shown = kb > 1024.0 ? kb / 1024.0 : kb;
    ASSERT_GT(line.size(), 6u);
    EXPECT_EQ(line.substr(line.size() - 3), unit);
    EXPECT_EQ(line[line.size() - 6], '.');  // two decimals
    // strtod stops at the blank before the unit, so the whole line can be passed. The tolerance is
    // one per cent for disk changes plus 0.01 for the rounding to two decimals.
    EXPECT_NEAR(std::strtod(line.c_str(), nullptr), shown, shown * 0.01 + 0.01);
}

TEST_F(InfoWindowTest, PickerMenuOffersTheModelsOfTheControlModeAndJob)
{
    struct Case {
        int32_t mode;
        int32_t scanMode;
        std::vector<UINT> items;
    };
    // Only mode 1942 adds Lab, and it adds CMYK only for a CMYK job; in mode 1941 a CMYK job still
    // gets the three basic models. One menu is rebuilt throughout, so items left over from an
    // earlier case would show.
    const Case cases[] = {
        {1940, kModeRgb, {kPickerRgb, kPickerHsl, kPickerGray}},
        {1941, kModeCmyk, {kPickerRgb, kPickerHsl, kPickerGray}},
        {1942, kModeRgb, {kPickerRgb, kPickerLab, kPickerHsl, kPickerGray}},
        {1942, kModeCmyk, {kPickerRgb, kPickerCmyk, kPickerLab, kPickerHsl, kPickerGray}},
    };
    for (const Case& c : cases) {
        frame->operatorType = c.mode;
        job->ScanMode = c.scanMode;
        info->UpdatePickerMenu(true);
        EXPECT_EQ(PickerItems(), c.items) << c.mode << " " << c.scanMode;
    }
    // The texts are read from the menu the last case left behind, the only one that holds both
    // CMYK and Lab. A case added after it would have to offer both too.
    HMENU models = info->pickerMenu->GetSubMenu(0);
    char text[32];
    GetMenuStringA(models, kPickerCmyk, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "CMYK Color");
    GetMenuStringA(models, kPickerLab, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "Lab Color");
}

TEST_F(InfoWindowTest, EachModelSetsItsLabelsAndLeavingMatchingFallsBackToRgb)
{
    // Mode 1942 with a CMYK job is the one combination that offers all five models, so each can be
    // chosen in turn.
    frame->operatorType = 1942;
    job->ScanMode = kModeCmyk;
    info->UpdatePickerMenu(true);
    struct Case {
        int32_t model;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {kPickerCmyk, {"C:", "M:", "Y:", "K:"}}, {kPickerLab, {"L:", "a:", "b:", ""}},
        {kPickerGray, {"K:", "", "", ""}},       {kPickerHsl, {"H:", "S:", "L:", ""}},
        {kPickerRgb, {"R:", "G:", "B:", ""}},
    };
    for (const Case& c : cases) {
        // Choosing a model writes its labels without values; a line the model does not use becomes
        // empty. Only CMYK uses the fourth.
        info->SendMessage(WM_COMMAND, c.model, 0);
        EXPECT_EQ(info->PickerModel, c.model);
        EXPECT_EQ(ValueLines(), c.labels) << c.model;
        HMENU models = info->pickerMenu->GetSubMenu(0);
        EXPECT_TRUE(GetMenuState(models, c.model, MF_BYCOMMAND) & MF_CHECKED) << c.model;
    }
    for (int32_t model : {kPickerCmyk, kPickerLab}) {
        // Each round has to enter colour matching again, because the round before ended in mode
        // 1940, whose menu lacks both models.
        frame->operatorType = 1942;
        info->UpdatePickerMenu(true);
        info->SendMessage(WM_COMMAND, model, 0);
        frame->operatorType = 1940;
        info->UpdatePickerMenu(true);
        EXPECT_EQ(info->PickerModel, kPickerRgb) << model;
        // The fallback changes the model and blanks the four lines; it does not write the labels
        // "R:", "G:" and "B:" as choosing RGB from the menu does.
        EXPECT_EQ(ValueLines(), std::vector<std::string>(4, "")) << model;
    }
    // A CMYK model with an RGB job in colour matching falls back too.
    frame->operatorType = 1942;
    info->UpdatePickerMenu(true);
    info->SendMessage(WM_COMMAND, kPickerCmyk, 0);
    job->ScanMode = kModeRgb;
    info->UpdatePickerMenu(true);
    EXPECT_EQ(info->PickerModel, kPickerRgb);
}

TEST_F(InfoWindowTest, FullControlShowsTheValuesAsPassedPerModel)
{
    frame->operatorType = 1940;
    int32_t h1, s1, l1, h2, s2, l2;
    // The expected figures come from the same conversion the project provides, so this checks the
    // pairing of before and after and the formatting, not the conversion itself.
    RgbToHsl(200, 100, 50, h1, s1, l1);
    RgbToHsl(10, 20, 240, h2, s2, l2);
    char hsl[3][32];
    std::snprintf(hsl[0], 32, "H:%d/%d", h1, h2);
    std::snprintf(hsl[1], 32, "S:%d%%/%d%%", s1, s2);
    std::snprintf(hsl[2], 32, "L:%d/%d", l1, l2);
    struct Case {
        int32_t model;
        uint8_t before[3];
        uint8_t after[3];
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {kPickerRgb, {200, 100, 50}, {10, 20, 240}, {"R:200/10", "G:100/20", "B:50/240", ""}},
        // White is no ink, black full ink.
        {kPickerGray, {255, 255, 255}, {0, 0, 0}, {"K:0%/100%", "", "", ""}},
        {kPickerHsl, {200, 100, 50}, {10, 20, 240}, {hsl[0], hsl[1], hsl[2], ""}},
    };
    for (const Case& c : cases) {
        info->SendMessage(WM_COMMAND, c.model, 0);
        info->FormatPixelValues(c.before, c.after);
        EXPECT_EQ(ValueLines(), c.lines) << c.model;
    }
    // Mid gray 128 is (255 - 128) / 255 = 49.8 % ink, shown as 50 %.
    info->SendMessage(WM_COMMAND, kPickerGray, 0);
    const uint8_t gray[3] = {128, 128, 128};
    info->FormatPixelValues(gray, gray);
    EXPECT_EQ(Line(0), "K:50%/50%");
}

TEST_F(InfoWindowTest, CursorPositionTruncatedOrWithOneDecimal)
{
    // With true the fraction is cut off, so 12.96 gives 12. With false the value is rounded to one
    // decimal and padded to five characters, so 12.96 gives " 13.0" and 3.5 gives "  3.5".
    info->ShowCursorPosition(12.96f, 3.5f, true);
    EXPECT_EQ(Line(UWndInfo::kLineX), "X:12");
    EXPECT_EQ(Line(UWndInfo::kLineY), "Y:3");
    info->ShowCursorPosition(12.96f, 3.5f, false);
    EXPECT_EQ(Line(UWndInfo::kLineX), "X: 13.0");
    EXPECT_EQ(Line(UWndInfo::kLineY), "Y:  3.5");
}

TEST_F(InfoWindowTest, JobFrameInEachViewUnit)
{
    job->ScanRect = TRect(1200, 600, 3600, 1800);  // 2 x 1 inch
    job->Rotation = 12.5f;
    const int dpi = job->GetResolution();
    struct Case {
        int32_t unit;
        std::string width;
        std::string height;
    };
    // The frame is 2400 by 1200 units at 1200 to the inch. In unit 1032 the width is 2 x 2.54 =
    // 5.08, shown as 5.1; 1035 counts 6 to the inch and 1036 counts 72. Unit 1034 depends on the
    // job's resolution, so its texts are built from it. The last three units show whole numbers
    // without padding.
    const Case cases[] = {
        {1031, "W:  2.0", "H:  1.0"},
        {1032, "W:  5.1", "H:  2.5"},
        {1033, "W: 50.8", "H: 25.4"},
        {1034, "W:" + std::to_string(2 * dpi), "H:" + std::to_string(dpi)},
        {1035, "W:12", "H:6"},
        {1036, "W:144", "H:72"},
    };
    for (const Case& c : cases) {
        frame->viewUnit = c.unit;
        info->ShowJobFrame(*job);
        EXPECT_EQ(Line(UWndInfo::kLineW), c.width) << c.unit;
        EXPECT_EQ(Line(UWndInfo::kLineH), c.height) << c.unit;
    }
    EXPECT_EQ(Line(UWndInfo::kLineAngle), "R: 12.5");
    // The window drops leading blanks from the size, so the expected text is trimmed the same way.
    // A text of blanks alone would be erased completely and fail the next check.
    std::string size = job->FormatImageSize();
    size.erase(0, size.find_first_not_of(' '));
    EXPECT_FALSE(size.empty());
    EXPECT_EQ(Line(UWndInfo::kLineImageSize), size);
    info->ShowImageSize("   3.00 Mb");
    EXPECT_EQ(Line(UWndInfo::kLineImageSize), "3.00 Mb");
}

// A frame moved and turned in the pane, the turn ended, the frame timer:
// the information window shows the new frame.
TEST_F(InfoWindowTest, MovedAndTurnedFrameShowsAfterTheFrameTimer)
{
    SetDispatchLog(nullptr);  // run the commands, not only record them
    frame->viewUnit = 1031;
    frame->uiShown = true;
    ASSERT_EQ(frame->DispatchRectCommand(1226, TRect(1200, 600, 3600, 1800)), 1);  // 2 x 1 inch
    // The angle in mid-turn differs from the final one, so a readout that kept the earlier value
    // would show 20.0 instead of 30.0.
    ASSERT_EQ(frame->DispatchAngleCommand(1228, 20.0f), 1);
    ASSERT_EQ(frame->DispatchAngleCommand(1229, 30.0f), 1);  // the turn ends
    // The timer message is sent, not awaited, and is handled before SendMessage returns, so the
    // lines can be read at once.
    SendMessageA(frame->GetHandle(), WM_TIMER, 106, 0);
    EXPECT_EQ(job->ScanRect, TRect(1200, 600, 3600, 1800));
    EXPECT_FLOAT_EQ(job->Rotation, 30.0f);
    EXPECT_EQ(Line(UWndInfo::kLineW), "W:  2.0");
    EXPECT_EQ(Line(UWndInfo::kLineH), "H:  1.0");
    EXPECT_EQ(Line(UWndInfo::kLineAngle), "R: 30.0");
}

TEST_F(InfoWindowTest, FrameButtonRunsTheNumericFrameDialog)
{
    const TRect area = job->GetScanArea();
    // Line art is what switches the angle off: although the job is turned by 30 degrees, the
    // dialog shows 0.00 in a disabled field and OK sends an angle of 0.
    job->ScanMode = kModeLineart;
    job->Rotation = 30.0f;
    job->ScanRect = TRect(area.left + 1200, area.top + 2400, area.left + 3600, area.top + 4800);
    frame->viewUnit = 1031;
    // This setting outlives the dialog. It starts at 1 so that the 0 expected at the end can only
    // come from the click in the dialog.
    frameDialogAspectLock = 1;

    // Cancel sends nothing.
    {
        ModalDriver cancel([](HWND dialog) { SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0); });
        info->SendMessage(WM_COMMAND, MAKEWPARAM(3515, BN_CLICKED), 0);
        EXPECT_TRUE(cancel.Ran());
    }
    EXPECT_TRUE(log.empty());

    bool angleOff = false;
    std::string angleText;
    {
        // The dialog is modal, so the driver acts while the button's message is still being
        // handled. What it reads is kept in the outer variables, as the dialog is gone when the
        // checks run.
        ModalDriver ok([&](HWND dialog) {
            HWND angle = GetDlgItem(dialog, IDC_NUM_ANGLE);
            angleOff = !IsWindowEnabled(angle);
            char text[32] = {};
            GetWindowTextA(angle, text, sizeof text);
            angleText = text;
            // The lock is switched off in the dialog; the window keeps that.
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_NUM_LOCK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_NUM_LOCK)));
            SendMessageA(dialog, WM_COMMAND, IDOK, 0);
        });
        info->SendMessage(WM_COMMAND, MAKEWPARAM(3515, BN_CLICKED), 0);
        EXPECT_TRUE(ok.Ran());
    }
    EXPECT_TRUE(angleOff);
    EXPECT_EQ(angleText, "0.00");
    // OK sends the rectangle first and the angle second. The rectangle was not edited and comes
    // back unchanged; the log only records, so the job still holds its own values for the
    // comparison.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, UDispatchedCommand::kRect);
    EXPECT_EQ(log[0].id, 1227);
    EXPECT_EQ(log[0].rect, job->ScanRect);
    EXPECT_EQ(log[1].kind, UDispatchedCommand::kAngle);
    EXPECT_EQ(log[1].id, 1229);
    EXPECT_EQ(log[1].angle, 0.0f);
    EXPECT_EQ(frameDialogAspectLock, 0);
}

TEST_F(InfoWindowTest, UnitCommandsResetThePositionAndGoToTheDispatcher)
{
    info->ShowCursorPosition(1.0f, 2.0f, false);
    info->SendMessage(WM_COMMAND, 1032, 0);
    // The old figures were in the previous unit, so only the labels stay until the pointer moves
    // again.
    EXPECT_EQ(Line(UWndInfo::kLineX), "X:");
    EXPECT_EQ(Line(UWndInfo::kLineY), "Y:");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, UDispatchedCommand::kPlain);
    EXPECT_EQ(log[0].id, 1032);
    EXPECT_FALSE(Line(UWndInfo::kLineW).empty());  // the frame shown again

    // Without a main menu the unit button drops nothing.
    frame->mainMenu = nullptr;
    info->SendMessage(WM_COMMAND, MAKEWPARAM(3516, BN_CLICKED), 0);
    EXPECT_EQ(info->unitPopup, nullptr);
}

TEST_F(InfoWindowTest, UnitButtonDropsTheMainMenusUnitPopup)
{
    // Menu 1000: the Setting pop-up holds the Unit pop-up at position 12.
    HMENU bar = LoadMenuA(ResourceModule(), MAKEINTRESOURCEA(1000));
    ASSERT_NE(bar, nullptr);
    frame->mainMenu = bar;

    // A position is shown first so that the bare "X:" at the end proves the reset.
    info->ShowCursorPosition(1.0f, 2.0f, false);
    // The second unit (cm) is chosen in the dropped menu.
    info->PostMessage(WM_KEYDOWN, VK_DOWN, 0);
    // The keys are queued before the button is pressed, because the dropped menu keeps control
    // until it closes. The first Down selects the first item, the second Down the second, and
    // Return chooses it.
    info->PostMessage(WM_KEYDOWN, VK_DOWN, 0);
    info->PostMessage(WM_KEYDOWN, VK_RETURN, 0);
    info->SendMessage(WM_COMMAND, MAKEWPARAM(3516, BN_CLICKED), 0);
    MSG msg;
    // Messages still queued when the menu closes are dispatched here, so the chosen command has
    // arrived before the log is read.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    ASSERT_NE(info->unitPopup, nullptr);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].id, 1032);
    EXPECT_EQ(Line(UWndInfo::kLineX), "X:");

    frame->mainMenu = nullptr;
    delete info->unitPopup;  // before the menu it shows goes
    // Cleared because the window is deleted only in TearDown and must not keep a pointer to the
    // deleted pop-up.
    info->unitPopup = nullptr;
    DestroyMenu(bar);
}

TEST_F(InfoWindowTest, ThePointerOverThePreviewPaneFillsTheReadouts)
{
    frame->operatorType = 1940;
    job->ScanMode = kModeRgb;
    frame->viewUnit = 1031;
    // A preview of one colour, (200, 100, 50), 100 x 100 pixels at 100 dpi.
    RawImageHeader h = ColourHeader(100, 100, 100);
    UImage image;
    ASSERT_TRUE(image.Create(h));
    // One line is 100 pixels of three bytes. All pixels are alike, so the readout does not depend
    // on which one the pointer hits.
    std::vector<uint8_t> line(300);
    for (size_t i = 0; i < line.size(); i += 3) {
        line[i] = 200;
        line[i + 1] = 100;
        line[i + 2] = 50;
    }
    for (int y = 0; y < 100; ++y)
        ASSERT_TRUE(image.WriteLines(y, line.data(), uint32_t(line.size())));

    skin_test::Parent parent;
    parent.Attr.W = 420;
    parent.Attr.H = 540;
    ASSERT_TRUE(parent.Create());
    auto* pane = new UWndPreviewView(&parent);
    pane->Attr.X = 0;
    pane->Attr.Y = 0;
    pane->Attr.W = 340 + pane->rulerSize;
    pane->Attr.H = 468 + pane->rulerSize;
    ASSERT_TRUE(pane->Create());
    pane->KillTimer(kOutlineTimer);
    pane->SetPreviewImage(&image, 0);

    // The point lies 20 pixels past the rulers in both directions, so it falls on the picture area
    // and not on a ruler.
    const int at = pane->rulerSize + 20;
    pane->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(at, at));
    EXPECT_EQ(Line(UWndInfo::kLineX).substr(0, 2), "X:");
    EXPECT_GT(Line(UWndInfo::kLineX).size(), 2u);
    EXPECT_GT(Line(UWndInfo::kLineY).size(), 2u);

    // The pointer rests: the pane's timer reads the pixel under it.
    pane->ShowPixelInfo(600, 600);
    EXPECT_EQ(info->micro->cellColors[0], RGB(200, 100, 50));
    // Only the part up to the slash is compared: that is the value before the job's corrections,
    // while the one after it depends on the job.
    EXPECT_EQ(Line(0).substr(0, 6), "R:200/");
    EXPECT_EQ(Line(1).substr(0, 6), "G:100/");
    EXPECT_EQ(Line(2).substr(0, 5), "B:50/");
    // The image is a local of this test, so the pane gives it up before it is destroyed.
    pane->SetPreviewImage(nullptr, 0);
}

TEST_F(InfoWindowTest, MainFrameSeamsFeedTheWindow)
{
    UDialogMainFrame& services = MainFrameServices();
    services.ShowCursorPosition(1.25f, 2.0f, false);
    // 1.25 is exact in binary, so one decimal is a tie, which goes to the even digit: 1.2 and not
    // 1.3.
    EXPECT_EQ(Line(UWndInfo::kLineX), "X:  1.2");
    EXPECT_EQ(Line(UWndInfo::kLineY), "Y:  2.0");
    int columns = 0;
    int rows = 0;
    ASSERT_TRUE(services.GetMicroGridSize(columns, rows));
    EXPECT_EQ(columns, UWndMicro::kColumns);
    EXPECT_EQ(rows, UWndMicro::kRows);
    std::vector<COLORREF> colours(size_t(columns * rows), RGB(1, 2, 3));
    // One cell differs from the rest, so colours stored one place off would show in cell 0 or 1.
    colours[0] = RGB(9, 8, 7);
    services.SetMicroColors(colours.data(), columns, rows);
    EXPECT_EQ(info->micro->cellColors[0], RGB(9, 8, 7));
    EXPECT_EQ(info->micro->cellColors[1], RGB(1, 2, 3));
    frame->operatorType = 1940;
    // The first three numbers are the pixel before, the last three the pixel after: red is 1 and
    // 4, shown as "R:1/4".
    services.FormatPixelValues(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(ValueLines(), (std::vector<std::string>{"R:1/4", "G:2/5", "B:3/6", ""}));

    // The result tells whether the window took up matching: 0 in mode 1940, 1 in mode 1942.
    EXPECT_EQ(services.UpdateColorTransform(), 0);
    frame->operatorType = 1942;
    EXPECT_EQ(services.UpdateColorTransform(), 1);

    // The job's tables reach the window.
    ULookupTable red(256), green(256), blue(256);
    red.SetIdentity();
    green.SetIdentity();
    blue.SetIdentity();
    // Inverting the identity table gives 255 - v, so red 10 becomes 245, while green 20 passes its
    // identity table unchanged. Different tables per channel show that they are not mixed up.
    red.Invert();
    info->SetJobTables(red, green, blue);
    uint8_t pixel[3] = {10, 20, 30};
    info->ApplyJobTables(pixel, 1);
    EXPECT_EQ(pixel[0], 245);
    EXPECT_EQ(pixel[1], 20);
}

} // namespace

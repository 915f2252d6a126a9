// The control panel as the enable step makes it, over the real main frame
// with the main menu 1000 and a test localisation file; every command it
// dispatches is recorded.
#pragma once

#include "frame_fixture.h"
#include "local/local.h"
#include "mainframe_services.h"
#include "tooltip.h"
#include "uwndcontrol.h"

#include <cstdlib>
#include <fstream>
#include <string>

// Texts of the test localisation file: every key the panel shows.
constexpr char kPanelTexts[] =
    "StrFullControl Full\n"
    "TipFullControl Tip full\n"
    "TipVuzadado Tip processor\n"
    "TipCheckColorMatching Tip matching\n"
    "DlgTextChannelMaster M\n"
    "DlgTextChannelRed R\n"
    "DlgTextChannelGreen G\n"
    "DlgTextChannelBlue B\n"
    "DlgTextAuto Auto\n"
    "TipChannelSelector Tip channel\n"
    "TipCheckAutoAdjust Tip auto\n"
    "TipPopOriginal Tip original\n"
    "TipPopScanMode Tip mode\n"
    "TipPopResolution Tip dpi\n"
    "TipPopDescreen Tip descreen\n"
    "TipPopFilter Tip filter\n"
    "TipPopPrinterProfile Tip printer\n"
    "TipScrollHighlight Tip highlight\n"
    "TipScrollShadow Tip shadow\n"
    "TipScrollGamma Tip gamma\n"
    "TipWindowScanControl Scan Control\n"
    "PopScanModeGrayRed Gray of red\n";

// Tests of the panel derive from this class and call Make when they are ready, after changing any
// frame setting the panel has to see when it is built. A test may call Make again to replace the
// panel. The fixture owns the panel and the menu, and it lends both to the frame through plain
// pointers.
class ControlPanel : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        // A skip returns from here with frame and panel still null, and TearDown runs all the
        // same, hence its null checks. A derived SetUp has to ask IsSkipped before it goes on.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        // Append mode keeps what the file already holds, and the temporary stream closes at the
        // end of the statement, so the texts are on disk before Load reads them. The name local
        // means another object here than the ULocal declared below.
        std::ofstream(local.path, std::ios::binary | std::ios::app) << kPanelTexts;
        frame = Open();
        ASSERT_NE(frame, nullptr);
        ULocal local;
        local.Load();
        frame->mainMenu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1000));
        ASSERT_NE(frame->mainMenu, nullptr);
        frame->operatorType = 1940;
        if (!frame->tooltip->GetHandle())
            frame->tooltip->Create();
        // Recording starts last, so nothing dispatched while the frame is set up gets into a
        // test's log.
        previousLog = SetDispatchLog(&log);
    }
    void TearDown() override
    {
        // The log is a member of this object, so the dispatcher lets go of it before anything is
        // destroyed. The frame's pointer is cleared before the panel is deleted, and the base
        // TearDown comes last because the frame is still used until then.
        SetDispatchLog(previousLog);
        if (frame)
            frame->controlPanel = nullptr;
        delete panel;
        if (frame && frame->mainMenu) {
            DestroyMenu(frame->mainMenu);
            frame->mainMenu = nullptr;
        }
        MainFrameTest::TearDown();
    }
    // The panel as the enable step makes it.
    UWndControl* Make(bool minimised = false)
    {
        delete panel;
        panel = new UWndControl(frame, ULocal().Text(20451).c_str());
        panel->Attr.X = 30;
        panel->Attr.Y = 30;
        // 233 x 313 adjusted for a caption with a modal frame, as the
        // enable step sizes its tool windows.
        const TRect outer = FullSize();
        panel->Attr.W = outer.Width();
        panel->Attr.H = outer.Height();
        if (minimised)
            panel->Attr.Style |= WS_MINIMIZE;
        // An ASSERT macro returns without a value and so can't stand in a function that returns a
        // pointer.
        EXPECT_TRUE(panel->Create());
        frame->controlPanel = panel;
        return panel;
    }
    static TRect FullSize()
    {
        RECT r{0, 0, 233, 313};
        // The call moves left and top below zero, so only the width and height of the result mean
        // anything, not its position.
        AdjustWindowRectEx(&r, WS_CAPTION, FALSE, WS_EX_DLGMODALFRAME);
        return TRect(r);
    }
    HWND Control(int id) const { return GetDlgItem(panel->GetHandle(), id); }
    TRect ClientRectOf(HWND control) const
    {
        RECT r;
        GetWindowRect(control, &r);
        // The rectangle is passed as two points, its top left and bottom right corners, from
        // screen to client coordinates.
        MapWindowPoints(nullptr, panel->GetHandle(), reinterpret_cast<POINT*>(&r), 2);
        return TRect(r);
    }
    int Height() const { return panel->GetWindowRect().Height(); }
    // The distance from the window's top to its client area's.
    int ClientOffset() const
    {
        POINT origin{0, 0};
        ClientToScreen(panel->GetHandle(), &origin);
        return origin.y - panel->GetWindowRect().top;
    }
    // The log must hold an entry, so check its size first.
    const UDispatchedCommand& Last() const { return log.back(); }
    // Setting the text from code leaves the edit marked as unmodified, and the panel ignores
    // notifications from such an edit. The flag is therefore set after the text, and the
    // notification is sent by hand once it is in place.
    void Type(int id, const char* text)
    {
        HWND edit = Control(id);
        SetWindowTextA(edit, text);
        SendMessageA(edit, EM_SETMODIFY, TRUE, 0);
        panel->SendMessage(WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(edit));
    }
    std::string TextOf(int id) const
    {
        char text[64] = {};
        // A text longer than 63 characters is cut.
        GetWindowTextA(Control(id), text, sizeof text);
        return text;
    }
    static UDispatchedCommand Value(int id, int value) { return UDispatchedCommand::Value(id, value); }
    static UDispatchedCommand Plain(int id) { return UDispatchedCommand::Plain(id); }

    UVeloraControl* frame = nullptr;
    UWndControl* panel = nullptr;
    UDispatchLog log;
    UDispatchLog* previousLog = nullptr;
};


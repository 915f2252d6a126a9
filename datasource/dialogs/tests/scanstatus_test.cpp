/*
 * Drives the scan status box the way an owner does. MakeBox sets the fields and creates the
 * window, ShowStatus(1) shows it and clears the last run, SetProgress and SetText change what it
 * displays, and PumpMessages dispatches waiting messages and reports whether Abort was pressed.
 * The abort flag lasts from the click to the next effective ShowStatus(1). Around the box the
 * tests place a host with or without indicators, a clock they advance by hand, a second window or
 * a main frame, each set up before the call that depends on it.
 */
#include "dlgscanstatus.h"
#include "held_clock.h"
#include "host_indicators.h"
#include "local_texts.h"
#include "mainframe_services.h"
#include "ubutton.h"

#include <owl/framewin.h>

#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const int kTextReading = 21219;  // "MsgLinkSuccessful"

const char LocalTexts[] =
    "DlgButtonAbort Stop it\n"
    "MsgLinkSuccessful Reading the scanner\n";

HWND AbortButton(const UDlgScanStatus& box)
{
    return GetDlgItem(box.GetHandle(), kIdAbort);
}

TRect ScreenRect(HWND window)
{
    TRect rect;
    GetWindowRect(window, &rect);
    return rect;
}

// A cursor's masks, to tell cursors apart whatever their handles.
std::vector<uint8_t> CursorBits(HCURSOR cursor)
{
    // A null cursor or a failed query gives an empty vector, which callers test for, so that two
    // failures do not pass as equal pictures.
    ICONINFO info{};
    if (!cursor || !GetIconInfo(cursor, &info))
        return {};
    BITMAP bitmap{};
    GetObjectA(info.hbmMask, sizeof bitmap, &bitmap);
    // For a black and white cursor the mask bitmap holds the AND and the XOR mask one above the
    // other, so these bits cover the whole picture.
    std::vector<uint8_t> bits(bitmap.bmWidthBytes * bitmap.bmHeight);
    GetBitmapBits(info.hbmMask, LONG(bits.size()), bits.data());
    // GetIconInfo creates the bitmaps for the caller, who must delete them. The colour bitmap is
    // absent for a black and white cursor.
    DeleteObject(info.hbmMask);
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    return bits;
}

std::vector<uint8_t> ResourceCursorBits(int id)
{
    // Loaded without LR_SHARED, the cursor belongs to this function and has to be destroyed after
    // its bits are copied.
    auto cursor = static_cast<HCURSOR>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id), IMAGE_CURSOR, 0, 0,
                                                  LR_DEFAULTSIZE));
    std::vector<uint8_t> bits = CursorBits(cursor);
    DestroyCursor(cursor);
    return bits;
}

// The box as an owner makes it: constructed, fields set, created modeless.
std::unique_ptr<UDlgScanStatus> MakeBox(int showProgressBar = 1, int hideAbort = 0)
{
    auto box = std::make_unique<UDlgScanStatus>(nullptr);
    box->showProgressBar = showProgressBar;
    box->hideAbort = hideAbort;
    // EXPECT is used because gtest's fatal ASSERT macros work only in functions that return void.
    EXPECT_TRUE(box->Create());
    return box;
}

class ScanStatus : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(texts_.Loaded());
    }
    LocalTextsFile texts_{LocalTexts};
};

// The percentage is clamped to 0..100 before it is stored and before it becomes text, so 150 reads
// as "100%".
TEST_F(ScanStatus, ProgressIsClampedAndShownAsPercentage)
{
    struct Case {
        int percent;
        int showText;
        int expectedPercent;
        std::string expectedText;
    } cases[] = {
        {150, 1, 100, "100%"},
        {-5, 1, 0, "0%"},
        {42, 1, 42, "42%"},
        {70, 0, 70, "kept"},  // without the flag the text stays
    };
    auto box = MakeBox();
    box->ShowStatus(1);
    EXPECT_TRUE(box->IsWindowVisible());
    for (const Case& c : cases) {
        // The text is set anew for each row, so the row without the flag can show that SetProgress
        // left it alone.
        box->SetText("kept");
        box->SetProgress(c.percent, c.showText);
        EXPECT_EQ(box->GetPercent(), c.expectedPercent) << c.percent;
        EXPECT_EQ(box->GetText(), c.expectedText) << c.percent;
    }
}

// Without the bar, SetProgress drops the value as well as the text, so GetPercent stays at 0. The
// field is read at each call, not only at creation.
TEST_F(ScanStatus, WithoutBarProgressChangesNothing)
{
    auto box = MakeBox(0);
    box->ShowStatus(1);
    box->SetText("notice");
    box->SetProgress(60, 1);
    EXPECT_EQ(box->GetPercent(), 0);
    EXPECT_EQ(box->GetText(), "notice");
    // Switched on later, the bar takes the next progress.
    box->showProgressBar = 1;
    box->SetProgress(60, 1);
    EXPECT_EQ(box->GetText(), "60%");
}

TEST_F(ScanStatus, ShowingClearsProgressAndTextAndTextsAreLocalised)
{
    auto box = MakeBox();
    box->ShowStatus(1);
    box->SetProgress(30, 1);
    box->ShowStatus(1);
    EXPECT_EQ(box->GetPercent(), 0);
    EXPECT_EQ(box->GetText(), "");
    box->SetTextById(kTextReading);
    EXPECT_EQ(box->GetText(), "Reading the scanner");
    // An id without a text empties the line instead of leaving the previous message there.
    box->SetTextById(4711);  // no text
    EXPECT_EQ(box->GetText(), "");
    char abortText[32] = {};
    GetWindowTextA(AbortButton(*box), abortText, sizeof abortText);
    EXPECT_STREQ(abortText, "Stop it");
    box->ShowStatus(0);
    EXPECT_FALSE(box->IsWindowVisible());
}

// Hiding the box keeps the flag, so an owner can still learn of an abort after ShowStatus(0).
TEST_F(ScanStatus, AbortClickIsReportedByThePumpUntilShownAgain)
{
    auto box = MakeBox();
    box->ShowStatus(1);
    EXPECT_EQ(box->PumpMessages(), 0);

    // Posted, so the click waits in the queue until PumpMessages dispatches it.
    ASSERT_TRUE(PostMessageA(AbortButton(*box), BM_CLICK, 0, 0));
    EXPECT_EQ(box->PumpMessages(), 1);
    // The pump leaves no posted message behind and the flag stays until the
    // next show.
    MSG msg;
    // PM_QS_POSTMESSAGE limits the look to posted messages; a pending paint or input message would
    // not mean that the pump had left something.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_POSTMESSAGE));
    EXPECT_EQ(box->PumpMessages(), 1);
    box->ShowStatus(0);
    EXPECT_EQ(box->PumpMessages(), 1);

    box->ShowStatus(1);
    EXPECT_EQ(box->PumpMessages(), 0);
}

// Another window of the thread, counting what reaches it.
class OtherWindow : public TWindow {
public:
    OtherWindow() : TWindow(nullptr, "other") { Attr.Style = WS_POPUP; }
    LRESULT Count(WPARAM, LPARAM)
    {
        ++received;
        return 0;
    }
    int received = 0;
    DECLARE_RESPONSE_TABLE(OtherWindow);
};
// Routes WM_USER + 1 to Count, so received rises only when the pump really dispatches the message
// to this window.
DEFINE_RESPONSE_TABLE1(OtherWindow, TWindow)
    EV_MESSAGE(WM_USER + 1, Count)
END_RESPONSE_TABLE

TEST_F(ScanStatus, PumpDispatchesOtherWindowsMessages)
{
    auto box = MakeBox();
    box->ShowStatus(1);
    OtherWindow other;
    ASSERT_TRUE(other.Create());
    ASSERT_TRUE(other.PostMessage(WM_USER + 1));
    ASSERT_TRUE(other.PostMessage(WM_USER + 1));
    EXPECT_EQ(box->PumpMessages(), 0);  // a message for another window is no abort
    EXPECT_EQ(other.received, 2);
}

// The box stays hidden when the host turns indicators off, and for the second host even though
// indicators are on. The host is set up before the box so that creation and ShowStatus both meet
// it.
TEST_F(ScanStatus, HostWithoutIndicatorsNeverSeesTheBox)
{
    struct Case {
        const char* what;
        const char* manufacturer;
        const char* family;
        const char* product;
        bool indicators;
    } cases[] = {
        {"indicators off", "Vesk Test", "Test", "Test Host", false},
        {"host kind 2", "Brevanta", "Send2Sheet", "FolioDock", true},
    };
    for (const Case& c : cases) {
        HostIndicators host(c.manufacturer, c.family, c.product, c.indicators);
        ASSERT_TRUE(host.Ready()) << c.what;
        auto box = MakeBox();
        EXPECT_FALSE(box->IsWindowVisible()) << c.what;
        box->ShowStatus(1);
        EXPECT_FALSE(box->IsWindowVisible()) << c.what;
        // The hidden box still keeps its text and progress and pumps.
        box->SetText("hidden");
        box->SetProgress(20, 0);
        EXPECT_EQ(box->GetText(), "hidden") << c.what;
        EXPECT_EQ(box->GetPercent(), 20) << c.what;
        EXPECT_EQ(box->PumpMessages(), 0) << c.what;
        // A hidden button cannot be clicked by a user, so the command is sent directly to set the
        // abort flag.
        SendMessageA(box->GetHandle(), WM_COMMAND, MAKEWPARAM(kIdAbort, BN_CLICKED),
                     reinterpret_cast<LPARAM>(AbortButton(*box)));
        EXPECT_EQ(box->PumpMessages(), 1) << c.what;
        // ShowStatus(1) does nothing, so not even the flag is cleared.
        box->ShowStatus(1);
        EXPECT_EQ(box->PumpMessages(), 1) << c.what;
    }
    // The counterpart: with indicators on, the same calls do show the box, so the hidden results
    // above come from the host.
    HostIndicators host(true);
    ASSERT_TRUE(host.Ready());
    auto box = MakeBox();
    box->ShowStatus(1);
    EXPECT_TRUE(box->IsWindowVisible());
}

TEST_F(ScanStatus, PointerGoesToAbortUnlessAbortIsHidden)
{
    for (int hideAbort : {0, 1}) {
        auto box = MakeBox(1, hideAbort);
        TRect window = ScreenRect(box->GetHandle());
        TRect abort = ScreenRect(AbortButton(*box));
        EXPECT_EQ(window.left, (GetSystemMetrics(SM_CXFULLSCREEN) - window.Width()) / 2) << hideAbort;
        EXPECT_EQ(window.top, (GetSystemMetrics(SM_CYFULLSCREEN) - window.Height()) / 2) << hideAbort;
        // With Abort hidden, the window is cut off above the button: a button top at 300 puts the
        // window's bottom at 299.
        if (hideAbort)
            EXPECT_EQ(window.bottom, abort.top - 1);
        else
            EXPECT_GT(window.bottom, abort.bottom);

        // Parks the pointer at a known spot, so that a pointer left alone can be told from one
        // moved to the middle of Abort.
        SetCursorPos(3, 4);
        box->ShowStatus(1);
        POINT pointer;
        GetCursorPos(&pointer);
        if (hideAbort) {
            EXPECT_EQ(pointer.x, 3);
            EXPECT_EQ(pointer.y, 4);
        } else {
            EXPECT_EQ(pointer.x, abort.left + abort.Width() / 2);
            EXPECT_EQ(pointer.y, abort.top + abort.Height() / 2);
        }
    }
}

// Over Abort the pointer is the hand of every clickable skinned control.
TEST_F(ScanStatus, AbortShowsTheButtonHand)
{
    auto box = MakeBox();
    box->ShowStatus(1);  // the pointer goes to Abort
    HWND abort = AbortButton(*box);
    // WM_SETCURSOR is sent by hand with the button as the window under the pointer, so the test
    // does not wait for real mouse input.
    box->SendMessage(WM_SETCURSOR, WPARAM(abort), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), ButtonCursor());
    const std::vector<uint8_t> hand = ResourceCursorBits(203);
    ASSERT_FALSE(hand.empty());
    EXPECT_EQ(CursorBits(GetCursor()), hand);
}

// Counted from ShowStatus, nothing turns at 999 ms, the first picture comes at 1000, still stands
// at 1999 and gives way to the second at 2000. Both SetProgress and PumpMessages can make the
// turn.
TEST_F(ScanStatus, BusyCursorTurnsAtMostOncePerSecond)
{
    SetCursorPos(0, 0);  // away from the box
    const std::vector<uint8_t> first = ResourceCursorBits(IDC_CURSOR_BUSY1);
    const std::vector<uint8_t> second = ResourceCursorBits(IDC_CURSOR_BUSY2);
    ASSERT_FALSE(first.empty());
    // If the two pictures were alike, the checks below could not show a turn.
    ASSERT_NE(first, second);

    HeldClock clock;
    // Abort is hidden so that ShowStatus does not move the pointer onto the button.
    auto box = MakeBox(1, 1);
    box->ShowStatus(1);
    clock.Advance(999);
    box->SetProgress(10, 1);
    EXPECT_NE(CursorBits(GetCursor()), first);
    clock.Advance(1);
    box->SetProgress(20, 1);
    EXPECT_EQ(CursorBits(GetCursor()), first);
    clock.Advance(999);
    box->PumpMessages();
    EXPECT_EQ(CursorBits(GetCursor()), first);
    clock.Advance(1);
    box->PumpMessages();
    EXPECT_EQ(CursorBits(GetCursor()), second);
}

// The main frame's preview window gets the focus back when the box goes.
class PreviewFrame : public UDialogMainFrame {
public:
    HWND GetPreviewWindow() override { return preview; }
    HWND preview = nullptr;
};

// The frame is installed before the box is made, and destroying the box is what returns the focus
// to the window named by GetPreviewWindow.
TEST_F(ScanStatus, ThePreviewWindowGetsTheFocusBack)
{
    TFrameWindow preview(nullptr, "Preview probe");
    ASSERT_TRUE(preview.Create());
    preview.ShowWindow(SW_SHOW);
    PreviewFrame frame;
    frame.preview = preview.GetHandle();
    UDialogMainFrame* previous = SetDialogMainFrame(&frame);

    auto box = MakeBox();
    box->ShowStatus(1);
    SetFocus(AbortButton(*box));
    // Makes sure the focus has left the preview, or the last check would hold without the box
    // doing anything.
    EXPECT_NE(GetFocus(), preview.GetHandle());
    box.reset();
    EXPECT_EQ(GetFocus(), preview.GetHandle());
    // The earlier main frame is put back before the local one goes out of scope.
    SetDialogMainFrame(previous);
}

} // namespace

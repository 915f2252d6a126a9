// Tooltip state machine: hover timer, show and hide of the tip window.
#include "tooltip.h"

#include "help_launcher.h"
#include "local.h"
#include "support/support.h"
#include "viewclock.h"
#include "views_ids.h"

#include <owl/gdi.h>
#include <owl/uiborder.h>

#include <cstdlib>

namespace {

// Where the pointer was when a tip last appeared, shared by all tooltips. A tip that timed out
// does not come back until the pointer has rested somewhere else.
POINT lastShownPos{0, 0};

// Added to the text width. With the text starting at 8, a 20-pixel-high tip keeps 38 pixels after
// it: a gap of 10, the square help mark of 20 and the margin of 8.
constexpr int kTipPadWidth = 46;
constexpr int kTipPadHeight = 8;
constexpr int kTipMinHeight = 20;
constexpr int kTipTextLeft = 8;
constexpr int kCursorDistance = 30;
constexpr int kHelpMarkRight = 8;
constexpr COLORREF kWin32sTipBackground = RGB(255, 255, 128);
constexpr COLORREF kHelpMarkTransparent = RGB(192, 192, 192);

HCURSOR tipCursor = nullptr;
// Number of tooltips holding the shared cursor. The first one set up loads it and the last one
// destroyed frees it.
int tipCursorUsers = 0;

} // namespace

// A null text becomes an empty one, for which ShowTip opens no window.
UToolInfo::UToolInfo(HWND parentWindow, HWND toolWindow, const char* tipText, int32_t topic)
    : parent(parentWindow), tool(toolWindow), text(tipText ? tipText : ""), helpTopic(topic)
{
}

bool UToolInfo::Contains(HWND window, POINT point) const
{
    // The point is in client coordinates of the given window, so it can be tested only when that
    // window is the tool itself. IsWindow covers a tool destroyed since it was added.
    if (window != tool || !IsWindow(tool))
        return false;
    RECT client;
    ::GetClientRect(tool, &client);
    return PtInRect(&client, point) != 0;
}

DEFINE_RESPONSE_TABLE1(UTooltip, TWindow)
    EV_WM_TIMER
    EV_WM_ERASEBKGND
    EV_WM_MOUSEMOVE
    EV_WM_LBUTTONDOWN
    EV_WM_RBUTTONDOWN
    EV_WM_SETCURSOR
    EV_MESSAGE(WM_SETFONT, EvSetFont)
    EV_MESSAGE(WM_GETFONT, EvGetFont)
END_RESPONSE_TABLE

UTooltip::UTooltip(TWindow* parent, bool, TModule* module) : TWindow(parent, nullptr, module)
{
    // The 3-D look has a window edge; without it a plain border.
    Attr.Style = GetOsClass() != kOsWin32s ? WS_POPUP : WS_POPUP | WS_BORDER | WS_VISIBLE;
    Attr.ExStyle = GetOsClass() != kOsWin32s ? WS_EX_TOPMOST | WS_EX_WINDOWEDGE : WS_EX_TOPMOST;
}

UTooltip::~UTooltip()
{
    DropFont();
    if (holdsTipCursor && --tipCursorUsers == 0 && tipCursor) {
        DestroyCursor(tipCursor);
        tipCursor = nullptr;
    }
}

HCURSOR UTooltip::TipCursor()
{
    return tipCursor;
}

void UTooltip::SetupWindow()
{
    TWindow::SetupWindow();
    // SetupWindow runs again if the window is recreated; the flag makes each object count once.
    if (!holdsTipCursor) {
        holdsTipCursor = true;
        if (tipCursorUsers++ == 0)
            tipCursor = static_cast<HCURSOR>(
                LoadImageA(ResourceModule(), MAKEINTRESOURCEA(IDC_CURSOR_HAND), IMAGE_CURSOR, 0, 0, 0));
    }
}

void UTooltip::CleanupWindow()
{
    // KillTimer needs the window handle, so the timer goes before the base class cleans up.
    StopTimer();
    TWindow::CleanupWindow();
}

bool UTooltip::AddTool(const UToolInfo& tool)
{
    tools.push_back(tool);
    return true;
}

void UTooltip::DropFont()
{
    // Only a font made by GetFont is deleted; one received through WM_SETFONT belongs to its
    // sender.
    if (font && fontOwned)
        DeleteObject(font);
    font = nullptr;
    fontOwned = false;
}

HFONT UTooltip::GetFont()
{
    // Made on first use. If creation fails the result is null and the next call tries again.
    if (!font) {
        LOGFONTA description{};
        ULocal().GetDialogFont(description);
        font = CreateFontIndirectA(&description);
        fontOwned = font != nullptr;
    }
    return font;
}

LRESULT UTooltip::EvSetFont(WPARAM newFont, LPARAM)
{
    DropFont();
    font = reinterpret_cast<HFONT>(newFont);
    return 0;
}

LRESULT UTooltip::EvGetFont(WPARAM, LPARAM)
{
    return reinterpret_cast<LRESULT>(GetFont());
}

void UTooltip::StartTimer()
{
    // Setting a timer with the same window and id replaces the old one, so a call while it runs
    // starts the wait afresh.
    if (GetHandle() && ::SetTimer(GetHandle(), kTooltipTimerId, delay, nullptr))
        timerRunning = true;
}

void UTooltip::StopTimer()
{
    if (timerRunning && GetHandle())
        ::KillTimer(GetHandle(), kTooltipTimerId);
    timerRunning = false;
}

void UTooltip::SetDelayTime(UINT ms)
{
    delay = ms;
    // A running timer keeps its old period unless it is set again.
    if (timerRunning) {
        StopTimer();
        StartTimer();
    }
}

void UTooltip::RelayEvent(const MSG& msg)
{
    if (!active || (msg.message != WM_MOUSEMOVE && msg.message != WM_LBUTTONDOWN))
        return;
    POINT point{};
    // With a live window the screen position in the message is converted to its client area.
    // Otherwise the position comes from lParam, read as signed since coordinates can be negative.
    if (msg.hwnd && IsWindow(msg.hwnd)) {
        point = msg.pt;
        ::ScreenToClient(msg.hwnd, &point);
    }
    else {
        point.x = static_cast<short>(LOWORD(msg.lParam));
        point.y = static_cast<short>(HIWORD(msg.lParam));
    }
    HandleMouse(msg.hwnd, msg.message, point);
}

bool UTooltip::IsOverTip(HWND window, POINT point) const
{
    if (!shownTool || !GetHandle() || !::IsWindowVisible(GetHandle()))
        return false;
    // A hot tip holds the capture and follows the pointer in EvMouseMove, so no position test is
    // needed.
    if (hot)
        return true;
    if (!window || !IsWindow(window))
        return false;
    ::MapWindowPoints(window, GetHandle(), &point, 1);
    RECT client;
    ::GetClientRect(GetHandle(), &client);
    return PtInRect(&client, point) != 0;
}

// Moves a tool from none to pending; EvTimer then moves it from pending to shown. At most one of
// the two pointers is set, and both point into the tool list.
void UTooltip::HandleMouse(HWND window, UINT kind, POINT point)
{
    if (kind == WM_MOUSEMOVE && shownTool && !shownTool->Contains(window, point) &&
        !IsOverTip(window, point)) {
        HideTip();
        shownTool = nullptr;
    }
    if (kind == WM_LBUTTONDOWN) {
        if (shownTool && window == shownTool->tool) {
            HideTip();
            shownTool = nullptr;
        }
        else {
            // The pending tool is kept, so further moves over it do not start the timer again:
            // after a click no tip appears until the pointer has left the tool.
            StopTimer();
        }
    }
    if (kind == WM_MOUSEMOVE && !shownTool && (!pendingTool || !pendingTool->Contains(window, point))) {
        pendingTool = nullptr;
        StopTimer();
        for (const UToolInfo& tool : tools) {
            if (tool.Contains(window, point)) {
                pendingTool = &tool;
                break;
            }
        }
        // Started even when no tool was found; the last test in this function stops it again in
        // that case.
        StartTimer();
    }
    if (!shownTool && pendingTool)
        GetCursorPos(&pendingCursorPos);
    if (!shownTool && !pendingTool)
        StopTimer();
}

// One repeating timer does two jobs: it waits for the pointer to rest, and while a tip is shown it
// checks at each tick whether to hide it. This catches a pointer that left without a relayed
// message.
void UTooltip::EvTimer(UINT timerId)
{
    if (timerId != kTooltipTimerId)
        return;
    POINT cursor;
    GetCursorPos(&cursor);
    if (shownTool) {
        HWND under = WindowFromPoint(cursor);
        POINT local = cursor;
        if (under)
            ::ScreenToClient(under, &local);
        // Over the tool the tip goes after its show time; elsewhere it goes at once unless the
        // pointer is on the tip itself.
        const bool hide = shownTool->Contains(under, local)
                              ? GetViewClock().TickCount() - shownTime > kTipShowTime
                              : !IsOverTip(under, local);
        if (hide) {
            HideTip();
            shownTool = nullptr;
            StopTimer();
            StartTimer();
        }
        return;
    }
    if (pendingTool && cursor.x == pendingCursorPos.x && cursor.y == pendingCursorPos.y &&
        (cursor.x != lastShownPos.x || cursor.y != lastShownPos.y)) {
        // Set before ShowTip, which takes text and position from it, as does Paint during the
        // update at its end.
        shownTool = pendingTool;
        pendingTool = nullptr;
        ShowTip(cursor);
        shownTime = GetViewClock().TickCount();
        lastShownPos = cursor;
    }
}

void UTooltip::ShowTip(POINT cursor)
{
    if (!shownTool || shownTool->text.empty() || !GetHandle())
        return;
    HDC dc = GetDC(GetHandle());
    HGDIOBJ old = SelectObject(dc, GetFont());
    SIZE extent{};
    GetTextExtentPoint32A(dc, shownTool->text.c_str(), static_cast<int>(shownTool->text.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(GetHandle(), dc);
    const int width = extent.cx + kTipPadWidth;
    int height = extent.cy + kTipPadHeight;

    RECT tool;
    ::GetClientRect(shownTool->tool, &tool);
    MapWindowPoints(shownTool->tool, nullptr, reinterpret_cast<POINT*>(&tool), 2);
    // The tip starts 2 pixels above the tool's lower edge if the cursor is within 30 of that line,
    // else 10 below the cursor. With the edge at 100, a cursor at 80 gives 98 and one at 50 gives
    // 60.
    int y = tool.bottom - 2;
    if (std::abs(cursor.y - y) > kCursorDistance)
        y = cursor.y + 10;
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // No room below: the tip goes above the tool and overlaps it by one pixel.
    if (y + height >= screenHeight)
        y = tool.top - height + 1;
    const int x0 = cursor.x - width / 2;
    int x = x0;
    // Centred on the cursor but kept 4 pixels from the screen's sides: 100 wide at cursor 780 on
    // an 800-pixel screen would start at 730 and is moved to 696.
    if (x0 + width >= screenWidth)
        x = screenWidth - width - 4;
    else if (x0 < 0)
        x = 4;
    if (height < kTipMinHeight)
        height = kTipMinHeight;
    ::SetWindowPos(GetHandle(), HWND_TOPMOST, x, y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    ::UpdateWindow(GetHandle());
}

void UTooltip::HideTip()
{
    hot = 0;
    if (GetHandle()) {
        ::ShowWindow(GetHandle(), SW_HIDE);
        // The tip's own capture is let go before the one it took over is given back.
        if (::GetCapture() == GetHandle())
            ::ReleaseCapture();
    }
    if (savedCapture) {
        ::SetCapture(savedCapture);
        savedCapture = nullptr;
    }
}

bool UTooltip::EvEraseBkgnd(HDC)
{
    // Paint fills the whole client area, so erasing first would only flicker.
    return true;
}

void UTooltip::Paint(TDC& dc, bool, TRect&)
{
    if (!shownTool)
        return;
    HDC handle = dc;
    RECT client;
    ::GetClientRect(GetHandle(), &client);
    const bool win32s = GetOsClass() == kOsWin32s;
    HBRUSH background = CreateSolidBrush(win32s ? kWin32sTipBackground : GetSysColor(COLOR_INFOBK));
    FillRect(handle, &client, background);
    DeleteObject(background);
    SetTextColor(handle, win32s ? RGB(0, 0, 0) : GetSysColor(COLOR_INFOTEXT));
    SetBkMode(handle, TRANSPARENT);
    HGDIOBJ old = SelectObject(handle, GetFont());
    RECT text = client;
    text.left += kTipTextLeft;
    DrawTextA(handle, shownTool->text.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    SelectObject(handle, old);
    if (shownTool->helpTopic) {
        const int height = client.bottom - client.top;
        // The mark's square is as wide as the tip is high.
        const RECT square{client.right - kHelpMarkRight - height, client.top, client.right - kHelpMarkRight,
                          client.bottom};
        DrawDibResourceInRect(handle, square, IDB_HELP_MARK, false, kHelpMarkTransparent);
    }
    // Inverts background, text and mark together; the border is drawn afterwards and keeps its
    // colours.
    if (hot)
        InvertRect(handle, &client);
    TUIBorder(TRect(client.left, client.top, client.right, client.bottom), TUIBorder::ButtonUp).Paint(dc);
}

void UTooltip::EvMouseMove(UINT, TPoint point)
{
    if (!shownTool)
        return;
    RECT client;
    ::GetClientRect(GetHandle(), &client);
    POINT at{point.x, point.y};
    if (PtInRect(&client, at)) {
        // On first entry the tip takes the capture, so that it also gets the moves outside its
        // window and notices the pointer leaving.
        if (!hot) {
            savedCapture = ::GetCapture();
            ::SetCapture(GetHandle());
            hot = 1;
            Invalidate(false);
            UpdateWindow();
        }
        return;
    }
    if (!hot)
        return;
    ::ReleaseCapture();
    ::MapWindowPoints(GetHandle(), shownTool->tool, &at, 1);
    // Back over its tool the tip stays and only loses the highlight; anywhere else it closes.
    if (!shownTool->Contains(shownTool->tool, at)) {
        HideTip();
        shownTool = nullptr;
    }
    else {
        hot = 0;
        Invalidate(false);
        UpdateWindow();
    }
    // HideTip has already restored the capture and cleared this, so it matters only when the tip
    // stays.
    if (savedCapture) {
        ::SetCapture(savedCapture);
        savedCapture = nullptr;
    }
}

void UTooltip::EvLButtonDown(UINT, TPoint)
{
    if (!shownTool || !shownTool->helpTopic)
        return;
    // Copied first, because the tool is forgotten and the tip hidden before the help opens.
    const int32_t topic = shownTool->helpTopic;
    HideTip();
    shownTool = nullptr;
    ShowHelpTopic(topic);
}

void UTooltip::EvRButtonDown(UINT, TPoint)
{
}

bool UTooltip::EvSetCursor(HWND, UINT, UINT)
{
    const bool help = shownTool && shownTool->helpTopic && tipCursor;
    ::SetCursor(help ? tipCursor : LoadCursorA(nullptr, IDC_ARROW));
    return true;
}

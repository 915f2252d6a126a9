// Tooltip state machine: hover timer, show and hide of the tip window.
#include "tooltip.h"

#include <owl/gdi.h>

#include <cstdlib>

namespace {

POINT lastShownPos{0, 0};

constexpr int kTipPadWidth = 46;
constexpr int kTipPadHeight = 8;
constexpr int kTipMinHeight = 20;
constexpr int kTipTextLeft = 8;
constexpr int kCursorDistance = 30;

} // namespace

UToolInfo::UToolInfo(HWND parentWindow, HWND toolWindow, const char* tipText, int32_t topic)
    : parent(parentWindow), tool(toolWindow), text(tipText ? tipText : ""), helpTopic(topic)
{
}

bool UToolInfo::Contains(HWND window, POINT point) const
{
    if (window != tool || !IsWindow(tool))
        return false;
    RECT client;
    ::GetClientRect(tool, &client);
    return PtInRect(&client, point) != 0;
}

DEFINE_RESPONSE_TABLE1(UTooltip, TWindow)
    EV_WM_TIMER
END_RESPONSE_TABLE

UTooltip::UTooltip(TWindow* parent, bool, TModule* module) : TWindow(parent, nullptr, module)
{
    Attr.Style = WS_POPUP | WS_BORDER;
    Attr.ExStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
    tools.reserve(5);
}

UTooltip::~UTooltip()
{
    if (font)
        DeleteObject(font);
}

void UTooltip::SetupWindow()
{
    TWindow::SetupWindow();
}

void UTooltip::CleanupWindow()
{
    StopTimer();
    TWindow::CleanupWindow();
}

bool UTooltip::AddTool(const UToolInfo& tool)
{
    // Pointers into the list stay valid only while it does not grow.
    shownTool = pendingTool = nullptr;
    tools.push_back(tool);
    return true;
}

void UTooltip::StartTimer()
{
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
    return GetHandle() && window == GetHandle() && ::IsWindowVisible(GetHandle()) && [&] {
        RECT client;
        ::GetClientRect(GetHandle(), &client);
        return PtInRect(&client, point) != 0;
    }();
}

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
        StartTimer();
    }
    if (!shownTool && pendingTool)
        GetCursorPos(&pendingCursorPos);
    if (!shownTool && !pendingTool)
        StopTimer();
}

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
        const bool hide = shownTool->Contains(under, local)
                              ? GetTickCount() - shownTime > kTipShowTime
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
        shownTool = pendingTool;
        pendingTool = nullptr;
        ShowTip(cursor);
        shownTime = GetTickCount();
        lastShownPos = cursor;
    }
}

void UTooltip::ShowTip(POINT cursor)
{
    if (!shownTool || shownTool->text.empty() || !GetHandle())
        return;
    HDC dc = GetDC(GetHandle());
    HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    SIZE extent{};
    GetTextExtentPoint32A(dc, shownTool->text.c_str(), static_cast<int>(shownTool->text.size()),
                          &extent);
    SelectObject(dc, old);
    ReleaseDC(GetHandle(), dc);
    const int width = extent.cx + kTipPadWidth;
    int height = extent.cy + kTipPadHeight;

    RECT tool;
    ::GetClientRect(shownTool->tool, &tool);
    MapWindowPoints(shownTool->tool, nullptr, reinterpret_cast<POINT*>(&tool), 2);
    int y = tool.bottom - 2;
    if (std::abs(cursor.y - y) > kCursorDistance)
        y = cursor.y + 10;
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (y + height >= screenHeight)
        y = tool.top - height + 1;
    const int x0 = cursor.x - width / 2;
    int x = x0;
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
    if (GetHandle())
        ::ShowWindow(GetHandle(), SW_HIDE);
}

void UTooltip::Paint(TDC& dc, bool, TRect&)
{
    if (!shownTool)
        return;
    HDC handle = dc;
    RECT client;
    ::GetClientRect(GetHandle(), &client);
    HBRUSH background = GetSysColorBrush(COLOR_INFOBK);
    FillRect(handle, &client, background);
    SetTextColor(handle, GetSysColor(COLOR_INFOTEXT));
    SetBkMode(handle, TRANSPARENT);
    HGDIOBJ old = SelectObject(handle, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    RECT text = client;
    text.left += kTipTextLeft;
    DrawTextA(handle, shownTool->text.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    SelectObject(handle, old);
    if (hot)
        InvertRect(handle, &client);
}

#include "dlgscanstatus.h"

#include "progress_bar.h"

#include "ds_entry.h"
#include "local.h"
#include "mainframe_services.h"
#include "scannerclock.h"
#include "ubutton.h"
#include "umyds.h"

#include <algorithm>
#include <cstdio>

namespace {

const char kPercentFormat[] = "%d%%";

// Shown while the pointer is over Abort: the hand of every clickable control.
HCURSOR AbortCursor()
{
    return ButtonCursor();
}

bool IndicatorsShown()
{
    return TheMyDS().AreIndicatorsShown() != 0;
}

HWND PreviewWindow()
{
    UDialogMainFrame* mainFrame = GetDialogMainFrame();
    return mainFrame ? mainFrame->GetPreviewWindow() : nullptr;
}

} // namespace

DEFINE_RESPONSE_TABLE1(UDlgScanStatus, UDialog)
    EV_WM_PAINT
    EV_WM_SETCURSOR
END_RESPONSE_TABLE

UDlgScanStatus::UDlgScanStatus(TWindow* parent, TResId resId, TModule* module)
    : UDialog(parent, resId, module),
      lastCursorTick(GetScannerClock().TickCount()),
      abortButton(new TButton(this, kIdAbort))
{
}

UDlgScanStatus::~UDlgScanStatus()
{
    if (HWND preview = PreviewWindow()) {
        ::SetFocus(preview);
        ::BringWindowToTop(preview);
    }
    // The dialog base destroys the window; busyCursor goes with the object.
}

void UDlgScanStatus::SetupWindow()
{
    // No Help button and no caption: the framework's set-up only.
    TDialog::SetupWindow();

    HWND area = GetDlgItem(IDC_STATUS_AREA);
    ::GetWindowRect(area, &textRect);
    ::MapWindowPoints(nullptr, HWindow, reinterpret_cast<POINT*>(&textRect), 2);

    if (hideAbort == 1) {
        TRect box = GetWindowRect();
        TRect abort = abortButton->GetWindowRect();
        ::SetWindowPos(HWindow, nullptr, 0, 0, box.Width(), abort.top - 1 - box.top,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    }
    CenterOnScreen(SWP_NOREDRAW);
    ::SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    if (!IndicatorsShown())
        ShowWindow(SW_HIDE);
}

void UDlgScanStatus::ShowStatus(int show)
{
    if (!HWindow || !IndicatorsShown())
        return;
    if (!show) {
        if (HWND preview = PreviewWindow())
            ::BringWindowToTop(preview);
        ShowWindow(SW_HIDE);
        return;
    }
    percent = 0;
    text.clear();
    ShowWindow(SW_SHOW);
    RepaintTextArea(true);
    abortFlag = 0;
    if (hideAbort != 1) {
        TRect abort = abortButton->GetWindowRect();
        ::SetCursorPos(abort.left + (abort.right - abort.left) / 2, abort.top + (abort.bottom - abort.top) / 2);
    }
}

void UDlgScanStatus::SetText(const std::string& newText)
{
    text = newText;
    RepaintTextArea(true);
}

void UDlgScanStatus::SetTextById(int keyId)
{
    SetText(ULocal().Text(keyId));
}

void UDlgScanStatus::SetProgress(int newPercent, int showText)
{
    AdvanceBusyCursor();
    if (!showProgressBar)
        return;
    const int clamped = std::clamp(newPercent, 0, 100);
    std::string shown = text;
    if (showText) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, kPercentFormat, clamped);
        shown = buffer;
    }
    // A scan reports every band; the area changes only with the percentage.
    if (clamped == percent && shown == text)
        return;
    percent = clamped;
    text = std::move(shown);
    RepaintTextArea(false);
}

int UDlgScanStatus::PumpMessages()
{
    AdvanceBusyCursor();
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return abortFlag;
}

bool UDlgScanStatus::EvCommand(UINT id, HWND hWndCtl, UINT notifyCode)
{
    bool handled = UDialog::EvCommand(id, hWndCtl, notifyCode);
    abortFlag = 1;
    return handled;
}

bool UDlgScanStatus::EvSetCursor(HWND, UINT, UINT)
{
    if (PointerOverAbort())
        ::SetCursor(AbortCursor());
    else if (busyCursor)
        ::SetCursor(*busyCursor);
    else
        ::SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    return true;
}

// A box without its Abort button (hideAbort) has nothing under the pointer
// to show the Abort cursor for.
bool UDlgScanStatus::PointerOverAbort() const
{
    if (hideAbort == 1 || !abortButton->GetHandle())
        return false;
    TPoint pointer;
    ::GetCursorPos(&pointer);
    return abortButton->GetWindowRect().Contains(pointer);
}

void UDlgScanStatus::AdvanceBusyCursor()
{
    // Asking where the pointer is costs a round trip to the display, and a
    // scan calls this for every band: the pointer is looked at once an
    // interval, and between looks over Abort the set-cursor message that
    // every pointer move brings keeps the hand.
    uint32_t now = GetScannerClock().TickCount();
    if (now - lastCursorTick < uint32_t(cursorInterval))
        return;
    lastCursorTick = now;
    if (PointerOverAbort()) {
        ::SetCursor(AbortCursor());
        return;
    }
    if (++frameIndex >= frameCount)
        frameIndex = 0;
    auto next = std::make_unique<TCursor>(GetGlobalModule(), IDC_CURSOR_BUSY0 + frameIndex);
    ::SetCursor(*next);
    busyCursor = std::move(next);
}

// Drawn at once, not at the next pump: the operation may not pump for a while.
// A new percentage only draws over the area: the bar covers all of it, so it
// needs no erasing and no paint cycle.
void UDlgScanStatus::RepaintTextArea(bool erase)
{
    if (!HWindow)
        return;
    if (!erase && showProgressBar) {
        TClientDC dc(HWindow);
        PaintTextArea(dc);
        return;
    }
    InvalidateRect(textRect, erase);
    UpdateWindow();
}

void UDlgScanStatus::EvPaint()
{
    TPaintDC dc(HWindow);
    PaintTextArea(dc);
}

void UDlgScanStatus::PaintTextArea(TDC& dc)
{
    // Declared before the font's selection, so it is deselected before it goes.
    std::unique_ptr<TFont> ownFont;
    UDialogMainFrame* mainFrame = GetDialogMainFrame();
    HFONT font = mainFrame ? mainFrame->GetInterfaceFont() : nullptr;
    if (!font) {
        LOGFONTA logFont{};
        ULocal().GetDialogFont(logFont);
        ownFont = std::make_unique<TFont>(logFont);
        font = *ownFont;
    }
    HGDIOBJ previousFont = ::SelectObject(dc, font);

    if (showProgressBar) {
        PaintProgressBar(dc, textRect, percent, text);
    } else {
        TSize extent = dc.GetTextExtent(text);
        dc.SetBkMode(TRANSPARENT);
        dc.TextOut((textRect.left + textRect.right - extent.cx) / 2, (textRect.top + textRect.bottom - extent.cy) / 2,
                   text);
    }

    if (previousFont)
        ::SelectObject(dc, previousFont);
}

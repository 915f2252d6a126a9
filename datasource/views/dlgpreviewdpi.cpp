/*
 * Keeps one resolution value in step with an edit field and a scroll bar. Typing a value in range
 * updates the value and the bar at once, while typing one outside it only starts a timer, whose
 * handler clamps the text and shows the result. Scrolling writes the new value back into the
 * field.
 */
#include "dlgpreviewdpi.h"

#include "mainframe_services.h"

#include <owl/validate.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

enum : int {
    kIdScrollBar = 3540,
    kIdEdit = 3541,
    kIdMinimum = 3542,
    kIdMaximum = 3543,
    kCaptionKey = 24513,  // "PreviewRes"
};

constexpr UINT kSnapBackMs = 1200;
constexpr size_t kMaxDigits = 31;

std::string Number(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

} // namespace

DEFINE_RESPONSE_TABLE1(UDlgPreviewDPI, UDialog)
    EV_BN_CLICKED(kIdCancel, CmCancel)
    EV_BN_CLICKED(kIdOk, CmOk)
    EV_EN_UPDATE(kIdEdit, EvEditUpdate)
    EV_WM_TIMER
END_RESPONSE_TABLE

UDlgPreviewDPI::UDlgPreviewDPI(TWindow* parent, TResId resId, TModule* module)
    : UDialog(parent, resId, module), maxDpi(MainFrameServices().GetMaxPreviewDpi()),
      dpiEdit(new TEdit(this, kIdEdit)), dpiScrollBar(new TScrollBar(this, kIdScrollBar))
{
    // A small maximum pulls the default down: with a maximum of 75, 100 becomes 75.
    dpi = std::min(dpi, maxDpi);
}

void UDlgPreviewDPI::SetupWindow()
{
    UDialog::SetupWindow();
    SetLocalizedCaption(kCaptionKey);
    ::SetDlgItemTextA(HWindow, kIdMinimum, Number(minDpi).c_str());
    ::SetDlgItemTextA(HWindow, kIdMaximum, Number(maxDpi).c_str());
    dpiEdit->SetValidator(new TFilterValidator("0-9"));
    dpiEdit->SetText(Number(dpi));
    dpiScrollBar->SetRange(minDpi, maxDpi);
    dpiScrollBar->SetPosition(dpi);
}

int UDlgPreviewDPI::GetValue()
{
    // std::clamp needs a lower bound no greater than the upper one, so a maximum under 50
    // collapses the range to 50.
    dpi = std::clamp(dpi, minDpi, std::max(minDpi, maxDpi));
    return dpi;
}

// Digits read with saturation: a long number counts as too large, never as
// a wrapped-round small one.
long UDlgPreviewDPI::ReadEdit() const
{
    const std::string text = dpiEdit->GetText().substr(0, kMaxDigits);
    long value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        // The cap keeps the next step inside a 32-bit long: 100000000 * 10 + 9 is 1000000009.
        value = std::min(value * 10 + (c - '0'), 100000000L);
    }
    return value;
}

void UDlgPreviewDPI::ShowDpi()
{
    dpiEdit->SetText(Number(dpi));
    dpiScrollBar->SetPosition(dpi);
}

void UDlgPreviewDPI::EvEditUpdate()
{
    // SetText clears the edit control's modified flag, so text written by the code itself stops
    // here.
    if (!dpiEdit->IsModified())
        return;
    const long value = ReadEdit();
    // A typed 5 may be the start of 50, so dpi keeps its last accepted value and another
    // out-of-range edit restarts the wait.
    if (value < minDpi || value > maxDpi) {
        SetTimer(kSnapBackTimer, kSnapBackMs);
        return;
    }
    dpi = int(value);
    dpiScrollBar->SetPosition(dpi);
}

void UDlgPreviewDPI::EvTimer(UINT timerId)
{
    if (timerId != kSnapBackTimer)
        return;
    DefaultProcessing();
    KillTimer(kSnapBackTimer);
    // The text is read afresh because typing a valid value does not stop the timer.
    const long typed = ReadEdit();
    const long clamped = std::clamp<long>(typed, minDpi, std::max(minDpi, maxDpi));
    if (clamped == typed)
        return;
    dpi = int(clamped);
    ShowDpi();
}

void UDlgPreviewDPI::EvHScroll(UINT scrollCode, int thumbPos, HWND hWndCtl)
{
    UDialog::EvHScroll(scrollCode, thumbPos, hWndCtl);
    dpi = dpiScrollBar->GetPosition();
    dpiEdit->SetText(Number(dpi));
}

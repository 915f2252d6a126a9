/*
 * Runs four small settings dialogs: focus, lens, lamp intensity and a read-only page of scanner
 * data. The owner fills the public fields before the run, SetupWindow puts them on the controls,
 * and the click, scroll and typing handlers write each change straight back to the fields. In the
 * lamp dialog the scroll bar, the edit and the intensity field mirror one another, with
 * ParseLeadingInt turning typed text into a number.
 */
#include "scanner_setting_dialogs.h"

#include "scan_settings_ids.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

constexpr int kFocusCaptionKey = 24801;
constexpr int kLensCaptionKey = 22200;
constexpr int kLampCaptionKey = 22280;
constexpr int kInfoCaptionKey = 22240;
constexpr int kLampMin = -100;
constexpr int kLampMax = 100;

// CheckRadioButton clears the buttons from firstId to lastId except the checked one, so the ids of
// a group must be consecutive, with no foreign button's id among them.
void CheckOnly(TWindow& dialog, int checkedId, int firstId, int lastId)
{
    ::CheckRadioButton(dialog.GetHandle(), firstId, lastId, checkedId);
}

} // namespace

int32_t ParseLeadingInt(const char* text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = false;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    // The cap one past INT_MAX keeps a long row of digits from overflowing the sum and still lets
    // "-2147483648" come out exactly; the positive side is cut back to INT_MAX at the return.
    // "12-5" gives 12, and "--5" gives 0 because only one sign is skipped.
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = std::min<int64_t>(value * 10 + (*text - '0'), int64_t(INT_MAX) + 1);
    if (negative)
        return int32_t(std::max<int64_t>(-value, INT_MIN));
    return int32_t(std::min<int64_t>(value, INT_MAX));
}

// --- UDlgFocus -------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(UDlgFocus, UDialog)
    EV_BN_CLICKED(IDC_FOCUS_ON, CmOn)
    EV_BN_CLICKED(IDC_FOCUS_OFF, CmOff)
    EV_BN_CLICKED(kIdOk, CmOk)
    EV_BN_CLICKED(kIdCancel, CmCancel)
END_RESPONSE_TABLE

UDlgFocus::UDlgFocus(TWindow* parent, TResId resId, TModule* module) : UDialog(parent, resId, module) {}

void UDlgFocus::SetupWindow()
{
    UDialog::SetupWindow();
    SetLocalizedCaption(kFocusCaptionKey);
    CheckOnly(*this, focusOn ? IDC_FOCUS_ON : IDC_FOCUS_OFF, IDC_FOCUS_ON, IDC_FOCUS_OFF);
}

void UDlgFocus::CmOn()
{
    focusOn = 1;
    CheckOnly(*this, IDC_FOCUS_ON, IDC_FOCUS_ON, IDC_FOCUS_OFF);
}

void UDlgFocus::CmOff()
{
    focusOn = 0;
    CheckOnly(*this, IDC_FOCUS_OFF, IDC_FOCUS_ON, IDC_FOCUS_OFF);
}

// --- UDlgLensCtrl ----------------------------------------------------------

DEFINE_RESPONSE_TABLE1(UDlgLensCtrl, UDialog)
    {WM_COMMAND, IDC_LENS_AUTO, BN_CLICKED, OWL_HANDLER(self.Choose(0); return 0;)},
    {WM_COMMAND, IDC_LENS_HIGH, BN_CLICKED, OWL_HANDLER(self.Choose(1); return 0;)},
    {WM_COMMAND, IDC_LENS_LOW, BN_CLICKED, OWL_HANDLER(self.Choose(2); return 0;)},
    EV_BN_CLICKED(kIdOk, CmOk)
    EV_BN_CLICKED(kIdCancel, CmCancel)
END_RESPONSE_TABLE

UDlgLensCtrl::UDlgLensCtrl(TWindow* parent, TResId resId, TModule* module)
    : UDialog(parent, resId, module),
      autoButton(new TRadioButton(this, IDC_LENS_AUTO)),
      highPowerButton(new TRadioButton(this, IDC_LENS_HIGH)),
      lowPowerButton(new TRadioButton(this, IDC_LENS_LOW))
{
}

void UDlgLensCtrl::SetupWindow()
{
    TDialog::SetupWindow();
    // A lens code from a hand-edited job list counts as the automatic switch.
    if (lensMode < 0 || lensMode > 2)
        lensMode = 0;
    // Adding the mode to the first id needs the three lens ids in the order automatic, high, low:
    // mode 2 checks IDC_LENS_LOW.
    CheckOnly(*this, IDC_LENS_AUTO + lensMode, IDC_LENS_AUTO, IDC_LENS_LOW);
    SetLocalizedCaption(kLensCaptionKey);
}

void UDlgLensCtrl::Choose(int mode)
{
    lensMode = mode;
    CheckOnly(*this, IDC_LENS_AUTO + mode, IDC_LENS_AUTO, IDC_LENS_LOW);
}

// --- UDlgLamp --------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(UDlgLamp, UDialog)
    EV_BN_CLICKED(IDC_LAMP_AUTO, CmAutoChanged)
    EV_EN_CHANGE(IDC_LAMP_EDIT, EnIntensityChange)
    EV_BN_CLICKED(kIdOk, CmOk)
    EV_BN_CLICKED(kIdCancel, CmCancel)
END_RESPONSE_TABLE

UDlgLamp::UDlgLamp(TWindow* parent, TResId resId, TModule* module)
    : UDialog(parent, resId, module),
      autoBox(new TCheckBox(this, IDC_LAMP_AUTO)),
      scrollBar(new TScrollBar(this, IDC_LAMP_SCROLL)),
      edit(new TEdit(this, IDC_LAMP_EDIT, 255))
{
    edit->SetValidator(new TFilterValidator("-0-9"));
}

void UDlgLamp::SetIntensity(int32_t value)
{
    intensity = std::clamp(value, kLampMin, kLampMax);
}

void UDlgLamp::SetupWindow()
{
    TDialog::SetupWindow();
    scrollBar->SetRange(0, kLampMax - kLampMin);
    // The bar runs from 0 to 200, so its position is the intensity plus 100: -100 is 0, 35 is 135.
    // The range is set first because a position beyond the current range would be cut to it.
    scrollBar->SetPosition(intensity - kLampMin);
    ShowIntensity();
    autoBox->SetCheck(autoIntensity ? BST_CHECKED : BST_UNCHECKED);
    EnableManual();
    SetLocalizedCaption(kLampCaptionKey);
}

void UDlgLamp::EnableManual()
{
    scrollBar->EnableWindow(autoIntensity == 0);
    edit->EnableWindow(autoIntensity == 0);
}

void UDlgLamp::ShowIntensity()
{
    std::snprintf(text, sizeof text, "%d", int(intensity));
    edit->SetText(text);
}

void UDlgLamp::CmAutoChanged()
{
    autoIntensity = autoBox->IsChecked() ? 1 : 0;
    EnableManual();
}

void UDlgLamp::EvHScroll(UINT scrollCode, int thumbPos, HWND hWndCtl)
{
    UDialog::EvHScroll(scrollCode, thumbPos, hWndCtl);
    intensity = scrollBar->GetPosition() + kLampMin;
    ShowIntensity();
}

void UDlgLamp::EnIntensityChange()
{
    // Setting the text from code sends EN_CHANGE too, but without the modify flag that typing
    // sets. This keeps the numbers written by ShowIntensity from being parsed again as user input.
    if (!edit->IsModified())
        return;
    char typed[32] = {};
    ::GetWindowTextA(edit->GetHandle(), typed, sizeof typed);
    const int32_t value = ParseLeadingInt(typed);
    intensity = std::clamp(value, kLampMin, kLampMax);
    // The text is rewritten only when the clamp changed the number: "150" becomes "100", while a
    // lone "-" reads as 0 and stays, so the user can type on.
    if (intensity != value)
        ShowIntensity();
    scrollBar->SetPosition(intensity - kLampMin);
}

// --- UDlgInfo --------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(UDlgInfo, TDialog)
    EV_BN_CLICKED(kIdOk, CmOk)
END_RESPONSE_TABLE

UDlgInfo::UDlgInfo(TWindow* parent, TResId resId, TModule* module) : UDialog(parent, resId, module)
{
    // Array index and control id run together, so the nine value controls need consecutive ids in
    // the order SetupWindow fills them, with the serial number last at index 8.
    for (int i = 0; i < 9; ++i)
        values[i] = new TStatic(this, IDC_INFO_VALUE_FIRST + i);
}

void UDlgInfo::SetupWindow()
{
    TDialog::SetupWindow();
    const std::string* shown[] = {&manufacturer, &model, &firmware, &driver, &deviceManager,
                                  &maxScanSize, &maxResolution, &scanModes};
    for (int i = 0; i < 8; ++i)
        values[i]->SetText(*shown[i]);
    if (!serialNumber.empty()) {
        values[8]->SetText(serialNumber);
        values[8]->ShowWindow(SW_SHOW);
        ::ShowWindow(GetDlgItem(IDC_INFO_SERIAL_LABEL), SW_SHOW);
    }
    SetLocalizedCaption(kInfoCaptionKey);
}

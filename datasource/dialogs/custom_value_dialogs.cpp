/*
 * Handles the input of the dialogs for screen frequencies, resolutions, sharpening strength and
 * scan mode. In the number dialogs an edit's EN_UPDATE reaches RangeEditChange, which stores a
 * clamped number at once through ValueStored and starts a timer if the text was out of range;
 * EvTimer then rewrites the text. Program writes raise the same notification, so the edit's
 * modified flag separates them from typing. The setters of the number dialogs only store, so they
 * belong before SetupWindow, which puts the stored state on screen.
 */
#include "custom_value_dialogs.h"

#include "jobs/scan_job.h"
#include "local.h"
#include "mainframe_services.h"
#include "msgseam.h"
#include "scan_settings_ids.h"
#include "scanner.h"
#include "scanner_setting_dialogs.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kWarningCaptionKey = 21001;
constexpr UINT kFirstTimerId = 100;
constexpr int kReadLength = 5;

constexpr int kDscnFirstCode = 1467;
constexpr int kDpiFirstCode = 1306;
constexpr int kUsmHigh = 1490;
constexpr int kUsmCustom = 1493;
constexpr int kModeFirst = 1247;
constexpr int kModeLast = 1253;
constexpr int kModeGrayFromGreen = 1249;
// A mode code plus this offset is its radio's control id, so both ranges have to run in the same
// order without gaps.
constexpr int kModeRadioOffset = IDC_MODE_FIRST - kModeFirst;

// Models whose document feeder scans neither 256 colours nor above 600 dpi.
bool IsFeederLimitedModel(int modelId)
{
    return modelId == 20 || modelId == 29;
}

std::string FormatUnsigned(const char* format, uint32_t a, uint32_t b = 0)
{
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

} // namespace

// --- URangeEditDialog -------------------------------------------------------

URangeEditDialog::URangeEditDialog(TWindow* parent, TResId resId, TModule* module, int editCount, UINT period)
    : UDialog(parent, resId, module), rangeCount(editCount), snapBackPeriod(period)
{
    for (int i = 0; i < rangeCount; ++i)
        ranges[i].timerId = kFirstTimerId + i;
}

int32_t URangeEditDialog::ReadClamped(int index, bool& outside) const
{
    // Room for five characters and the terminator: "123456" reads as 12345. With bounds 1..300
    // that gives 300 and sets outside. The lower bound must not exceed the upper one, as
    // std::clamp requires.
    char text[kReadLength + 1] = {};
    ::GetWindowTextA(ranges[index].edit->GetHandle(), text, sizeof text);
    const int32_t number = ParseLeadingInt(text);
    const int32_t clamped = std::clamp(number, LowerBound(), UpperBound());
    outside = clamped != number;
    return clamped;
}

void URangeEditDialog::ShowNumber(int index, uint32_t number)
{
    ranges[index].edit->SetText(FormatUnsigned("%u", number));
}

void URangeEditDialog::RangeEditChange(int index)
{
    // Runs before the modified test, so a program write also reaches it; UDlgCustomValues selects
    // the radio here.
    EditTextChanged(index);
    URangeEdit& range = ranges[index];
    // SetText clears the modified flag, so the rewrite from EvTimer stops here and does not start
    // another timer.
    if (!range.edit->GetHandle() || !range.edit->IsModified())
        return;
    if (range.armed || range.fired) {
        KillTimer(range.timerId);
        range.armed = 0;
        range.fired = 0;
    }
    bool outside = false;
    // With an upper bound of 400, typing 999 stores 400 now, while the text stays 999 until the
    // timer expires, so the user can finish typing.
    range.value = ReadClamped(index, outside);
    ValueStored(index);
    if (outside) {
        range.armed = 1;
        SetTimer(range.timerId, snapBackPeriod);
    }
}

void URangeEditDialog::EvTimer(UINT timerId)
{
    DefaultProcessing();
    for (int i = 0; i < rangeCount; ++i) {
        URangeEdit& range = ranges[i];
        if (range.timerId != timerId)
            continue;
        bool outside = false;
        range.value = ReadClamped(i, outside);
        ValueStored(i);
        if (outside)
            ShowNumber(i, uint32_t(range.value));
        range.fired = 1;
    }
}

// --- UDlgCustomValues -------------------------------------------------------

UDlgCustomValues::UDlgCustomValues(TWindow* parent, TResId resId, TModule* module, const Kind& kind)
    : URangeEditDialog(parent, resId, module, 3, kind.period),
      selected(kind.firstCode),
      rangeStatic(new TStatic(this, kind.rangeStatic)),
      upperBound(0),
      kind(kind)
{
    for (int i = 0; i < 3; ++i) {
        // The ids of the three edits and three radios are taken as consecutive from the first. The
        // filter admits digits only, so no minus sign can be typed.
        ranges[i].edit = new TEdit(this, kind.firstEdit + i, 255);
        ranges[i].edit->SetValidator(new TFilterValidator("0-9"));
        radios[i] = new TRadioButton(this, kind.firstRadio + i);
    }
}

void UDlgCustomValues::SetValues(int32_t value1, int32_t value2, int32_t value3)
{
    values[0] = value1;
    values[1] = value2;
    values[2] = value3;
    for (int i = 0; i < 3; ++i)
        ranges[i].value = values[i];
}

void UDlgCustomValues::GetValues(int32_t* out) const
{
    std::copy(values, values + 3, out);
}

void UDlgCustomValues::SetupWindow()
{
    UDialog::SetupWindow();
    rangeStatic->SetText(RangeText());
    SetLocalizedCaption(kind.captionKey);
    // Each ShowNumber below changes an edit's text, which can run SelectValue and overwrite
    // selected; the caller's choice is kept here and put back at the end.
    const int32_t ownerSelection = selected;
    for (int i = 0; i < 3; ++i) {
        ranges[i].value = values[i];
        // A refused value leaves its edit unwritten; UDlgDscn does this for values outside its
        // bounds.
        if (ShownAtSetup(values[i]))
            ShowNumber(i, uint32_t(values[i]));
    }
    ULocal local;
    refusalText = local.Text(kind.messageKey);
    refusalCaption = local.Text(kWarningCaptionKey);
    const int index = ownerSelection - kind.firstCode;
    // Set directly rather than through SelectValue, which skips the radios when the code is
    // already the selected one.
    for (int i = 0; i < 3; ++i)
        radios[i]->SetCheck(i == index ? BST_CHECKED : BST_UNCHECKED);
    selected = ownerSelection;
}

void UDlgCustomValues::SelectValue(int index)
{
    const int32_t code = kind.firstCode + index;
    if (code != selected) {
        for (int i = 0; i < 3; ++i)
            radios[i]->SetCheck(i == index ? BST_CHECKED : BST_UNCHECKED);
    }
    selected = code;
}

void UDlgCustomValues::CmOkChecked()
{
    // Checks the three values, not only the selected one. Typed numbers are already clamped, but
    // SetValues takes others: 250 with an upper bound of 200 is refused and the dialog stays open.
    for (int32_t value : values) {
        if (!Acceptable(value)) {
            ShowMessageBox(HWindow, refusalText.c_str(), refusalCaption.c_str(), MB_OK | MB_ICONWARNING);
            return;
        }
    }
    CmOk();
}

// Entries shared by both three-value dialogs. They assume consecutive control ids and pass on the
// index 0 to 2 that picks the edit, the radio and the code.
#define CUSTOM_VALUE_ENTRIES(firstRadio, firstEdit)                                                        \
    {WM_COMMAND, UINT(firstRadio), BN_CLICKED, OWL_HANDLER(self.SelectValue(0); return 0;)},              \
    {WM_COMMAND, UINT(firstRadio) + 1, BN_CLICKED, OWL_HANDLER(self.SelectValue(1); return 0;)},          \
    {WM_COMMAND, UINT(firstRadio) + 2, BN_CLICKED, OWL_HANDLER(self.SelectValue(2); return 0;)},          \
    {WM_COMMAND, UINT(firstEdit), EN_UPDATE, OWL_HANDLER(self.RangeEditChange(0); return 0;)},            \
    {WM_COMMAND, UINT(firstEdit) + 1, EN_UPDATE, OWL_HANDLER(self.RangeEditChange(1); return 0;)},        \
    {WM_COMMAND, UINT(firstEdit) + 2, EN_UPDATE, OWL_HANDLER(self.RangeEditChange(2); return 0;)},        \
    EV_WM_TIMER                                                                                            \
    EV_BN_CLICKED(kIdOk, CmOkChecked)                                                                      \
    EV_BN_CLICKED(kIdCancel, CmCancel)

// --- UDlgDscn ---------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(UDlgDscn, UDialog)
    CUSTOM_VALUE_ENTRIES(IDC_DSCN_RADIO1, IDC_DSCN_EDIT1)
END_RESPONSE_TABLE

UDlgDscn::UDlgDscn(TWindow* parent, TResId resId, TModule* module)
    : UDlgCustomValues(parent, resId, module,
                       {IDC_DSCN_EDIT1, IDC_DSCN_RADIO1, kDscnFirstCode, IDC_DSCN_RANGE, 20275, 21027, 1000})
{
    upperBound = 400;
    SetValues(50, 125, 250);
}

int UDlgDscn::SetSelected(int32_t code)
{
    selected = std::clamp(code, kDscnFirstCode, kDscnFirstCode + 2);
    return 1;
}

std::string UDlgDscn::RangeText() const
{
    // Read once by SetupWindow, so bounds have to be set before the window opens to be shown. The
    // defaults give "50..400 lpi".
    return FormatUnsigned("%u..%u lpi", uint32_t(lowerBound), uint32_t(upperBound));
}

// --- UDlgCusDPI -------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(UDlgCusDPI, UDialog)
    CUSTOM_VALUE_ENTRIES(IDC_CUSDPI_RADIO1, IDC_CUSDPI_EDIT1)
END_RESPONSE_TABLE

UDlgCusDPI::UDlgCusDPI(TWindow* parent, TResId resId, TModule* module)
    : UDlgCustomValues(parent, resId, module,
                       {IDC_CUSDPI_EDIT1, IDC_CUSDPI_RADIO1, kDpiFirstCode, IDC_CUSDPI_RANGE, 22170, 21026, 2000})
{
    upperBound = 300;
    SetValues(50, 125, 250);
}

int UDlgCusDPI::SetSelected(int32_t code)
{
    selected = code >= kDpiFirstCode && code <= kDpiFirstCode + 2 ? code : kDpiFirstCode;
    return 1;
}

std::string UDlgCusDPI::RangeText() const
{
    return FormatUnsigned("%u dpi", uint32_t(upperBound));
}

// --- UDlgUSM ----------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(UDlgUSM, UDialog)
    {WM_COMMAND, IDC_USM_HIGH, BN_CLICKED, OWL_HANDLER(self.ChoosePreset(kUsmHigh); return 0;)},
    {WM_COMMAND, IDC_USM_HIGH + 1, BN_CLICKED, OWL_HANDLER(self.ChoosePreset(kUsmHigh + 1); return 0;)},
    {WM_COMMAND, IDC_USM_HIGH + 2, BN_CLICKED, OWL_HANDLER(self.ChoosePreset(kUsmHigh + 2); return 0;)},
    {WM_COMMAND, IDC_USM_CUSTOM, BN_CLICKED, OWL_HANDLER(self.ChoosePreset(kUsmCustom); return 0;)},
    {WM_COMMAND, IDC_USM_EDIT, EN_UPDATE, OWL_HANDLER(self.RangeEditChange(0); return 0;)},
    EV_WM_TIMER
    EV_BN_CLICKED(kIdOk, CmOkWeight)
    EV_BN_CLICKED(kIdCancel, CmCancel)
END_RESPONSE_TABLE

UDlgUSM::UDlgUSM(TWindow* parent, TResId resId, TModule* module)
    : URangeEditDialog(parent, resId, module, 1, 100), scrollBar(new TScrollBar(this, IDC_USM_SCROLL))
{
    ranges[0].edit = new TEdit(this, IDC_USM_EDIT, 255);
    ranges[0].edit->SetValidator(new TFilterValidator("0-9"));
}

int UDlgUSM::SetPreset(int32_t code)
{
    preset = std::clamp(code, kUsmHigh, kUsmCustom);
    return 1;
}

int UDlgUSM::SetCustomWeight(int32_t percent)
{
    // Stored unchecked; the 1..200 range is applied when the edit is next read, at the latest by
    // CmOkWeight.
    weight = percent;
    return 1;
}

void UDlgUSM::EnableCustom(bool enable)
{
    scrollBar->EnableWindow(enable);
    ranges[0].edit->EnableWindow(enable);
}

void UDlgUSM::SetupWindow()
{
    UDialog::SetupWindow();
    ShowNumber(0, uint32_t(weight));
    EnableCustom(preset == kUsmCustom);
    // The range has to come before the position, which the scroll bar limits to its range.
    scrollBar->SetRange(LowerBound(), UpperBound());
    scrollBar->SetPosition(weight);
    // preset is a public member, so it may hold a code without a radio.
    if (preset >= kUsmHigh && preset <= kUsmCustom)
        ::CheckRadioButton(HWindow, IDC_USM_HIGH, IDC_USM_CUSTOM, IDC_USM_HIGH + preset - kUsmHigh);
    SetLocalizedCaption(22185);
    ShowNumber(0, uint32_t(weight));
    scrollBar->SetPosition(weight);
    ranges[0].value = weight;
}

void UDlgUSM::ChoosePreset(int32_t code)
{
    preset = code;
    ::CheckRadioButton(HWindow, IDC_USM_HIGH, IDC_USM_CUSTOM, IDC_USM_HIGH + code - kUsmHigh);
    EnableCustom(code == kUsmCustom);
}

void UDlgUSM::ValueStored(int)
{
    weight = ranges[0].value;
    scrollBar->SetPosition(weight);
}

void UDlgUSM::EvHScroll(UINT scrollCode, int thumbPos, HWND hWndCtl)
{
    // The base handles the message first so that GetPosition below returns the new place. The text
    // follows when the thumb is released or scrolling ends, not during tracking.
    UDialog::EvHScroll(scrollCode, thumbPos, hWndCtl);
    if (hWndCtl != scrollBar->GetHandle() || (scrollCode != SB_THUMBPOSITION && scrollCode != SB_ENDSCROLL))
        return;
    weight = scrollBar->GetPosition();
    ShowNumber(0, uint32_t(weight));
}

void UDlgUSM::CmOkWeight()
{
    bool outside = false;
    // Takes the number from the edit, which both typing and scrolling keep current. A typed 500
    // gives 200 even if the timer has not yet corrected the text, and this happens for a preset
    // too.
    weight = ReadClamped(0, outside);
    CmOk();
}

// --- UDlgColorMode ------------------------------------------------------------

#define MODE_ENTRY(code) {WM_COMMAND, UINT(code + kModeRadioOffset), BN_CLICKED, OWL_HANDLER(self.Choose(code); return 0;)},

DEFINE_RESPONSE_TABLE1(UDlgColorMode, UDialog)
    MODE_ENTRY(1247)
    MODE_ENTRY(1248)
    MODE_ENTRY(1249)
    MODE_ENTRY(1250)
    MODE_ENTRY(1251)
    MODE_ENTRY(1252)
    MODE_ENTRY(1253)
    EV_BN_CLICKED(kIdOk, CmOk)
    EV_BN_CLICKED(kIdCancel, CmCancel)
END_RESPONSE_TABLE

UDlgColorMode::UDlgColorMode(TWindow* parent, TResId resId, TModule* module) : UDialog(parent, resId, module) {}

int UDlgColorMode::SetMode(int32_t code)
{
    if (code < kModeFirst || code > kModeLast)
        return 0;
    if (HWindow)
        ::CheckRadioButton(HWindow, IDC_MODE_FIRST, IDC_MODE_FIRST + 6, code + kModeRadioOffset);
    mode = code;
    return 1;
}

void UDlgColorMode::SetupWindow()
{
    UDialog::SetupWindow();
    SetLocalizedCaption(20200);
    // Checks the radio of the stored code, which SetMode could not do before the window existed.
    SetMode(mode);
}

void UDlgColorMode::Choose(int32_t code)
{
    if (code == kModeFirst) {
        const UScanJob* job = MainFrameServices().GetCurrentJob();
        // The scanner is asked only for a feeder job. For models 20 and 29 a click on 1247 then
        // ends with 1249 stored and its radio checked; the other modes pass unchanged.
        if (job && job->IsAdf() && IsFeederLimitedModel(UScanner().GetModelId())) {
            SetMode(kModeGrayFromGreen);
            return;
        }
    }
    SetMode(code);
}

/*
 * Runs two dialogs whose public int32_t fields are both input and result. The caller fills the
 * fields first, SetupWindow copies them into the controls, and the click handlers write each
 * change back at the click itself, not at OK. In the preferences dialog the field leads and the
 * controls are set from it. In the auto mode dialog one handler serves seven radio buttons in
 * three groups, and a check box enables or greys them all together.
 */
#include "dlgpref.h"

namespace {

constexpr int kPrefCaption = 22210;
constexpr int kKeepPreviewBox = 22212;
constexpr int kKeepSettingBox = 22213;
constexpr int kEnableTipBox = 24532;
constexpr int kQualityScan = 22216;
constexpr int kSpeedScan = 22217;

constexpr int kAutoCaption = 22130;
constexpr int kAutoEnableBox = 22131;
// The seven choices in id order: scan mode (2), crop (3), deskew (2).
constexpr int kModeOn = 22133;
constexpr int kModeOff = 22134;
constexpr int kCropOn = 22136;
constexpr int kCropOff = 22138;
constexpr int kDeskewOn = 22140;
constexpr int kDeskewOff = 22141;
// The middle crop button has no constant of its own and is reached as kCropOn + 1, so the ids
// within a group must stay consecutive.
constexpr int kChoiceIds[7] = {kModeOn, kModeOff, kCropOn, kCropOn + 1, kCropOff, kDeskewOn, kDeskewOff};

} // namespace

DEFINE_RESPONSE_TABLE1(UDlgPref, UDialog)
    EV_BN_CLICKED(kIdOk, CmOk)
    EV_BN_CLICKED(kIdCancel, CmCancel)
    EV_BN_CLICKED(kKeepPreviewBox, CmKeepPreview)
    EV_BN_CLICKED(kKeepSettingBox, CmKeepSetting)
    EV_BN_CLICKED(kEnableTipBox, CmEnableTip)
    EV_BN_CLICKED(kQualityScan, CmQuality)
    EV_BN_CLICKED(kSpeedScan, CmSpeed)
END_RESPONSE_TABLE

UDlgPref::UDlgPref(TWindow* parent, TResId resId, TModule* module)
    : UDialog(parent, resId, module),
      keepPreviewBox(new TCheckBox(this, kKeepPreviewBox)),
      keepSettingBox(new TCheckBox(this, kKeepSettingBox)),
      enableTipBox(new TCheckBox(this, kEnableTipBox)),
      qualityButton(new TRadioButton(this, kQualityScan)),
      speedButton(new TRadioButton(this, kSpeedScan))
{
}

// A quality from the settings file other than 0 or 1 shows, and returns,
// the quality scan.
void UDlgPref::SetupWindow()
{
    // The framework's set-up has to come first: it gives the check boxes and buttons the window
    // handles that SetCheck needs.
    TDialog::SetupWindow();
    SetLocalizedCaption(kPrefCaption);
    keepPreviewBox->SetCheck(keepPreview ? BST_CHECKED : BST_UNCHECKED);
    keepSettingBox->SetCheck(keepSetting ? BST_CHECKED : BST_UNCHECKED);
    enableTipBox->SetCheck(enableTip ? BST_CHECKED : BST_UNCHECKED);
    SelectQuality(scanQuality == 1 ? 1 : 0);
}

// Flips the field and then sets the box from it, so the two agree whatever the box did on the
// click. A nonzero field such as 5 becomes 0, and the next click makes it 1.
void UDlgPref::Toggle(int32_t& field, TCheckBox* box)
{
    field = !field;
    box->SetCheck(field ? BST_CHECKED : BST_UNCHECKED);
}

void UDlgPref::CmKeepPreview() { Toggle(keepPreview, keepPreviewBox); }
void UDlgPref::CmKeepSetting() { Toggle(keepSetting, keepSettingBox); }
void UDlgPref::CmEnableTip() { Toggle(enableTip, enableTipBox); }
void UDlgPref::CmQuality() { SelectQuality(0); }
void UDlgPref::CmSpeed() { SelectQuality(1); }

// Sets both buttons outright, so neither can keep a stale mark. Callers pass 0 or 1; another value
// would be stored and clear both.
void UDlgPref::SelectQuality(int32_t quality)
{
    scanQuality = quality;
    qualityButton->SetCheck(quality == 0 ? BST_CHECKED : BST_UNCHECKED);
    speedButton->SetCheck(quality == 1 ? BST_CHECKED : BST_UNCHECKED);
}

// EV_COMMAND_AND_ID hands the control's id to the handler, which lets CmChoice tell the seven
// buttons apart.
DEFINE_RESPONSE_TABLE1(UDlgAutoMode, UDialog)
    EV_BN_CLICKED(kIdOk, CmOk)
    EV_BN_CLICKED(kIdCancel, CmCancel)
    EV_BN_CLICKED(kAutoEnableBox, CmEnable)
    EV_COMMAND_AND_ID(kModeOn, CmChoice)
    EV_COMMAND_AND_ID(kModeOff, CmChoice)
    EV_COMMAND_AND_ID(kCropOn, CmChoice)
    EV_COMMAND_AND_ID(kCropOn + 1, CmChoice)
    EV_COMMAND_AND_ID(kCropOff, CmChoice)
    EV_COMMAND_AND_ID(kDeskewOn, CmChoice)
    EV_COMMAND_AND_ID(kDeskewOff, CmChoice)
END_RESPONSE_TABLE

UDlgAutoMode::UDlgAutoMode(TWindow* parent, TResId resId, TModule* module)
    : UDialog(parent, resId, module), enableBox(new TCheckBox(this, kAutoEnableBox))
{
    for (int i = 0; i < 7; ++i)
        choices[i] = new TRadioButton(this, kChoiceIds[i]);
}

void UDlgAutoMode::SetupWindow()
{
    TDialog::SetupWindow();
    // A value outside its group selects nothing there.
    auto select = [this](int first, int last, int32_t value) {
        // For crop, last - first is 22138 - 22136 = 2, so autoCrop 1 selects 22137 and CmChoice
        // stores 1 again. A value of 5 is skipped and stays in the field unchanged.
        if (value >= 0 && value <= last - first)
            CmChoice(first + value);
    };
    select(kModeOn, kModeOff, autoScanMode);
    select(kDeskewOn, kDeskewOff, autoDeskew);
    select(kCropOn, kCropOff, autoCrop);
    enableBox->SetCheck(autoEnabled ? BST_CHECKED : BST_UNCHECKED);
    EnableChoices(autoEnabled != 0);
    SetLocalizedCaption(kAutoCaption);
}

void UDlgAutoMode::CmEnable()
{
    // The new state is read from the box rather than flipped in the field, so the box must already
    // have changed when the click arrives.
    autoEnabled = enableBox->IsChecked() ? 1 : 0;
    EnableChoices(autoEnabled != 0);
}

void UDlgAutoMode::EnableChoices(bool enable)
{
    // Only the windows are disabled; the marks and the stored choices remain and return when the
    // box is checked again.
    for (TRadioButton* choice : choices)
        choice->EnableWindow(enable);
}

// Selects the choice within its group and stores its value.
void UDlgAutoMode::CmChoice(UINT id)
{
    // The stored value is the distance from the group's first id: 22138 gives autoCrop 2. An id
    // between the groups, such as 22135, changes nothing.
    const int choice = static_cast<int>(id);
    if (choice >= kModeOn && choice <= kModeOff) {
        ::CheckRadioButton(GetHandle(), kModeOn, kModeOff, choice);
        autoScanMode = choice - kModeOn;
    } else if (choice >= kCropOn && choice <= kCropOff) {
        ::CheckRadioButton(GetHandle(), kCropOn, kCropOff, choice);
        autoCrop = choice - kCropOn;
    } else if (choice >= kDeskewOn && choice <= kDeskewOff) {
        ::CheckRadioButton(GetHandle(), kDeskewOn, kDeskewOff, choice);
        autoDeskew = choice - kDeskewOn;
    }
}

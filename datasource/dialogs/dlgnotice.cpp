/*
 * Runs two warnings whose check box writes straight into a static flag, and a rename dialog that
 * edits imageName in place. Each warning hands its own flag by reference to the shared base, so
 * the choice outlives the dialog object. In the rename dialog imageName supplies the starting text
 * and receives each typed change.
 */
#include "dlgnotice.h"

namespace {

constexpr int kWarningCaption = 21001;
constexpr int kNeverShowBox = 24902;
constexpr int kRenameCaption = 24840;

} // namespace

// Two separate flags: silencing one warning leaves the other as it was.
int32_t UDlgNoFrame::ShowAgain = 1;
int32_t UDlgMessage::ShowAgain = 1;

DEFINE_RESPONSE_TABLE1(UDlgNotice, UDialog)
    EV_BN_CLICKED(kIdOk, CmOk)
    EV_BN_CLICKED(kIdCancel, CmCancel)
    EV_BN_CLICKED(kNeverShowBox, CmNeverShow)
END_RESPONSE_TABLE

UDlgNotice::UDlgNotice(TWindow* parent, TResId resId, TModule* module, int32_t& showAgain)
    : UDialog(parent, resId, module), showAgain(showAgain), neverShowBox(new TCheckBox(this, kNeverShowBox))
{
}

void UDlgNotice::SetupWindow()
{
    UDialog::SetupWindow();
    SetLocalizedCaption(kWarningCaption);
    // The box has the opposite sense of the flag: checked means showAgain is 0.
    neverShowBox->SetCheck(showAgain == 0 ? BST_CHECKED : BST_UNCHECKED);
}

// Takes effect at once, whichever button then closes the warning.
void UDlgNotice::CmNeverShow()
{
    showAgain = !showAgain;
    neverShowBox->SetCheck(showAgain == 0 ? BST_CHECKED : BST_UNCHECKED);
}

UDlgNoFrame::UDlgNoFrame(TWindow* parent, TResId resId, TModule* module)
    : UDlgNotice(parent, resId, module, ShowAgain)
{
}

UDlgMessage::UDlgMessage(TWindow* parent, TResId resId, TModule* module)
    : UDlgNotice(parent, resId, module, ShowAgain)
{
}

DEFINE_RESPONSE_TABLE1(DlgRename, UDialog)
    EV_EN_UPDATE(IDC_RENAME_NEW, EnUpdateName)
    EV_BN_CLICKED(kIdOk, CmOkName)
    EV_BN_CLICKED(kIdCancel, CmCancel)
END_RESPONSE_TABLE

// The edit takes no more than the dialog reads back, so the name returned is
// the name shown.
DlgRename::DlgRename(TWindow* parent, TResId resId, TModule* module)
    : UDialog(parent, resId, module),
      nameEdit(new TEdit(this, IDC_RENAME_NEW, kMaxNameLength)),
      oldName(new TStatic(this, IDC_RENAME_OLD))
{
}

void DlgRename::SetupWindow()
{
    UDialog::SetupWindow();
    SetLocalizedCaption(kRenameCaption);
    nameEdit->SetText(imageName);
    oldName->SetText(imageName);
    nameEdit->SetValidator(new TFilterValidator(kNameCharacters));
}

void DlgRename::EnUpdateName()
{
    // SetupWindow's own SetText can raise this notice too; the modified check lets only typing
    // change imageName. Because typing is stored at once, imageName is a valid result only after
    // OK, not after Cancel.
    if (nameEdit->IsModified())
        imageName = nameEdit->GetText().substr(0, kMaxNameLength);
}

void DlgRename::CmOkName()
{
    // An empty name beeps and leaves the dialog open for another try.
    if (imageName.empty()) {
        MessageBeep(0);
        return;
    }
    CmOk();
}

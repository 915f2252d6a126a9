/*
 * Creates dialogs either from their module's resource or from a localised template built in
 * memory. The constructor makes that choice once, and DoCreate, DoExecute and SetLocalizedCaption
 * follow it. SetHelpTopic stores the page that CmHelp opens and marks Help as enabled, which
 * SetupWindow applies to the button.
 */
#include "udialog.h"

#include "dlgtemplate.h"
#include "helptopic.h"
#include "local.h"

#include <owl/gdi.h>

DEFINE_RESPONSE_TABLE1(UDialog, TDialog)
    EV_BN_CLICKED(kIdHelp, CmHelp)
END_RESPONSE_TABLE

UDialog::UDialog(TWindow* parent, TResId resId, TModule* module)
    : TDialog(parent, resId, module), useLocalTemplate(module == nullptr ? 1 : 0)
{
    SetBkgndColor(TColor::LtGray);
}

int UDialog::SetHelpTopic(int helpPageId, const std::string& text, int value)
{
    helpTopicId = helpPageId;
    helpText = text;
    helpValue = value;
    helpEnabled = 1;
    return helpPageId;
}

void UDialog::CmHelp()
{
    OpenHelpTopic(helpTopicId);
}

void UDialog::SetLocalizedCaption(int keyId)
{
    std::string caption;
    if (useLocalTemplate == 1 && ULocal().GetText(keyId, caption))
        SetCaption(caption.c_str());
}

void UDialog::CenterOnScreen(UINT extraFlags)
{
    TRect window = GetWindowRect();
    int x = (GetSystemMetrics(SM_CXFULLSCREEN) - window.Width()) / 2;
    int y = (GetSystemMetrics(SM_CYFULLSCREEN) - window.Height()) / 2;
    ::SetWindowPos(HWindow, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | extraFlags);
}

template <class Result, class MakeFn>
Result UDialog::WithLocalTemplate(MakeFn make)
{
    // Resources can only be loaded by number here; a named one gives the default result, null or
    // 0.
    if (!GetResId().IsNumber())
        return Result{};
    UDialogTemplate localTemplate;
    if (!localTemplate.LoadResource(GetResId().Number()))
        return Result{};
    HGLOBAL block = localTemplate.Build(true);
    if (!block)
        return Result{};
    Result result{};
    // The block stays locked while make runs, which for DoExecute lasts until the modal dialog
    // closes. It is freed after that, also when locking fails.
    if (const auto* data = static_cast<const DLGTEMPLATE*>(GlobalLock(block))) {
        result = make(data);
        GlobalUnlock(block);
    }
    GlobalFree(block);
    return result;
}

HWND UDialog::DoCreate()
{
    if (!useLocalTemplate)
        return TDialog::DoCreate();
    return WithLocalTemplate<HWND>([this](const DLGTEMPLATE* data) { return CreateTemplate(data); });
}

int UDialog::DoExecute()
{
    if (!useLocalTemplate)
        return TDialog::DoExecute();
    return WithLocalTemplate<int>([this](const DLGTEMPLATE* data) { return ExecuteTemplate(data); });
}

void UDialog::SetupWindow()
{
    TDialog::SetupWindow();
    // Without a control object for the Help button its template state is kept.
    if (TWindow* help = ChildWithId(kIdHelp); help && help->GetHandle())
        help->EnableWindow(helpEnabled == 1);
}

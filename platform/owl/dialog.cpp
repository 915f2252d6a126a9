/*
 * Runs modal and modeless dialogs from a resource or from a template in memory. Creation passes
 * the object along to StdDlgProc, which attaches it at WM_INITDIALOG; from then on messages go
 * through DialogFunction to the response table. A handler that wants the dialog manager's own
 * behaviour calls DefaultProcessing, which makes the dialog procedure answer FALSE. The Modal
 * flag, set before the window is made, decides how the dialog is ended.
 */
#include "owl/dialog.h"

DEFINE_RESPONSE_TABLE1(TDialog, TWindow)
    EV_COMMAND(IDOK, CmOk)
    EV_COMMAND(IDCANCEL, CmCancel)
END_RESPONSE_TABLE

TDialog::TDialog(TWindow* parent, TResId resId, TModule* module)
    : TWindow(parent, nullptr, module), ResId(resId)
{
    // The style comes from the dialog template.
    Attr.Style = 0;
    EnableAutoCreate(false);
}

TDialog::TDialog(TWindow* parent, const DLGTEMPLATE* dialogTemplate, TModule* module)
    : TWindow(parent, nullptr, module), ResId(0), Template(dialogTemplate)
{
    Attr.Style = 0;
    EnableAutoCreate(false);
}

// The dialog procedure reaches this object as a TDialog: the window goes
// before the object stops being one.
TDialog::~TDialog()
{
    if (!HWindow)
        return;
    // The handle is kept in a local because Detach runs before the window is destroyed.
    HWND handle = HWindow;
    Detach();
    DestroyWindow(handle);
}

bool TDialog::Create()
{
    if (HWindow)
        return true;
    return DoCreate() != nullptr;
}

int TDialog::Execute()
{
    return DoExecute();
}

HWND TDialog::DoCreate()
{
    if (Template)
        return CreateTemplate(Template);
    // Set before the window is made, because a handler may already call Destroy during
    // WM_INITDIALOG, and Destroy chooses its way by this flag.
    Modal = false;
    // Resource number 0 stands for no resource, and then no dialog is made.
    if (ResId.IsNumber() && ResId.Number() == 0)
        return nullptr;
    return CreateDialogParamA(*Module, ResId, GetParentHandle(), StdDlgProc, GetCreationParam());
}

int TDialog::DoExecute()
{
    if (Template)
        return ExecuteTemplate(Template);
    if (ResId.IsNumber() && ResId.Number() == 0)
        return 0;
    Modal = true;
    INT_PTR result = DialogBoxParamA(*Module, ResId, GetParentHandle(), StdDlgProc, GetCreationParam());
    Modal = false;
    // -1: the window system could not make the dialog.
    return result == -1 ? 0 : static_cast<int>(result);
}

HWND TDialog::CreateTemplate(const DLGTEMPLATE* dialogTemplate)
{
    Modal = false;
    if (!dialogTemplate)
        return nullptr;
    return CreateDialogIndirectParamA(*Module, dialogTemplate, GetParentHandle(), StdDlgProc, GetCreationParam());
}

int TDialog::ExecuteTemplate(const DLGTEMPLATE* dialogTemplate)
{
    if (!dialogTemplate)
        return 0;
    Modal = true;
    INT_PTR result =
        DialogBoxIndirectParamA(*Module, dialogTemplate, GetParentHandle(), StdDlgProc, GetCreationParam());
    Modal = false;
    return result == -1 ? 0 : static_cast<int>(result);
}

INT_PTR CALLBACK TDialog::StdDlgProc(HWND handle, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* dialog = static_cast<TDialog*>(GetWindowPtr(handle));
    // The object arrives once, as the creation parameter in lParam of WM_INITDIALOG. Later
    // messages find it through the handle.
    if (!dialog && msg == WM_INITDIALOG) {
        dialog = reinterpret_cast<TDialog*>(lParam);
        if (dialog)
            dialog->Attach(handle, false);
    }
    // Messages before WM_INITDIALOG (WM_SETFONT) are the dialog manager's.
    if (!dialog)
        return FALSE;
    INT_PTR result = dialog->DialogFunction(msg, wParam, lParam);
    // WM_NCDESTROY is the last message a window gets, so the object lets go only after it has been
    // handled.
    if (msg == WM_NCDESTROY)
        dialog->Detach();
    return result;
}

INT_PTR TDialog::DialogFunction(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_INITDIALOG)
        return EvInitDialog(reinterpret_cast<HWND>(wParam));

    bool defaultRequested = false;
    // A handler may send this dialog another message, which enters here again. Each level has its
    // own flag, and the outer pointer is put back so that a later DefaultProcessing marks the
    // right level, not a local that is gone.
    bool* outer = DefaultRequested;
    DefaultRequested = &defaultRequested;
    LRESULT result = ReceiveMessage(msg, wParam, lParam);
    DefaultRequested = outer;
    if (defaultRequested)
        return FALSE;

    switch (msg) {
    // These answer through the dialog procedure's own result.
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
        return result;
    default:
        // For other messages a dialog procedure's result says only whether the message was
        // handled. The value for the sender goes into DWLP_MSGRESULT, unless the handler has
        // already given up the window.
        if (HWindow)
            SetWindowLongPtrA(HWindow, DWLP_MSGRESULT, result);
        return TRUE;
    }
}

// The dialog manager's default handling runs when the dialog procedure
// answers FALSE.
LRESULT TDialog::DefaultProcessing()
{
    if (DefaultRequested)
        *DefaultRequested = true;
    return 0;
}

bool TDialog::EvInitDialog(HWND)
{
    SetupWindow();
    return true;
}

void TDialog::SetupWindow()
{
    // Without a title of its own the dialog keeps the template's caption.
    if (!Title.empty())
        ::SetWindowTextA(HWindow, Title.c_str());
    TWindow::SetupWindow();
}

void TDialog::Destroy(int retValue)
{
    if (!HWindow)
        return;
    // A modal dialog must end through EndDialog, which makes the waiting DialogBox call return
    // retValue. A modeless one has no waiting call, so the value is dropped.
    if (Modal)
        EndDialog(HWindow, retValue);
    else
        DestroyWindow(HWindow);
}

bool TDialog::PreProcessMsg(MSG& msg)
{
    // Gives modeless dialogs their Tab, Enter and Escape handling; TApplication::ProcessAppMsg
    // calls it before dispatch. A modal dialog has a loop of its own that does this.
    return HWindow && !Modal && IsDialogMessageA(HWindow, &msg);
}

void TDialog::EvPaint()
{
    DefaultProcessing();
}

// The close box ends the dialog as Cancel does.
void TDialog::EvClose()
{
    CmCancel();
}

void TDialog::CmOk()
{
    CloseWindow(IDOK);
}

void TDialog::CmCancel()
{
    // Cancel goes straight to Destroy, while OK goes through CloseWindow.
    Destroy(IDCANCEL);
}

/*
 * Runs the system's ANSI open and save dialogs behind the TDialog interface. DoExecute turns Data
 * into an OPENFILENAMEA, lets RunCommonDialog of the derived class choose between opening and
 * saving, and writes the chosen path and filter back into Data only on success. While the dialog
 * is up, StdHookProc ties its hook window to the C++ object through lCustData and passes messages
 * on to DialogFunction. The control helpers work on the window from GetCommonDialog, which holds
 * the standard controls.
 */
#include "owl/opensave.h"

#include <commdlg.h>

#include <vector>

namespace {

// Long enough for any path the system allows through the ANSI functions.
constexpr size_t kFileBufferSize = 4096;

// "a|b|c|d|" -> "a\0b\0c\0d\0\0"
std::vector<char> FilterForSystem(const std::string& filter)
{
    std::vector<char> out(filter.begin(), filter.end());
    for (char& c : out) {
        if (c == '|')
            c = '\0';
    }
    // The system reads strings up to an empty one. For "a|b" the first NUL ends "b" and the second
    // ends the list; with a trailing bar there is merely one NUL more.
    out.push_back('\0');
    out.push_back('\0');
    return out;
}

} // namespace

TOpenSaveDialog::TData::TData(DWORD flags, const char* filter, const char* initialDir, const char* defExt,
                              int filterIndex)
    : Flags(flags), Filter(filter ? filter : ""), FilterIndex(filterIndex), InitialDir(initialDir ? initialDir : ""),
      DefExt(defExt ? defExt : "")
{
}

TOpenSaveDialog::TOpenSaveDialog(TWindow* parent, TData& data, TResId templateId, const char* title,
                                 TModule* module)
    : TDialog(parent, templateId, module), Data(data), TemplateId(templateId)
{
    if (title)
        Title = title;
}

int TOpenSaveDialog::DoExecute()
{
    std::vector<char> file(kFileBufferSize, '\0');
    // The buffer carries the proposed name in and the chosen path out. Copying at most size - 1
    // characters leaves a zero at the end, since copy itself adds none.
    Data.FileName.copy(file.data(), file.size() - 1);
    // Must outlive RunCommonDialog, because ofn only points into it.
    const std::vector<char> filter = FilterForSystem(Data.Filter);

    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = OwnerHandle ? OwnerHandle : GetParentHandle();
    ofn.hInstance = *Module;
    ofn.lpstrFilter = Data.Filter.empty() ? nullptr : filter.data();
    ofn.nFilterIndex = static_cast<DWORD>(Data.FilterIndex);
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = Data.InitialDir.empty() ? nullptr : Data.InitialDir.c_str();
    ofn.lpstrTitle = Title.empty() ? nullptr : Title.c_str();
    ofn.lpstrDefExt = Data.DefExt.empty() ? nullptr : Data.DefExt.c_str();
    // Without OFN_ENABLEHOOK the system would ignore lpfnHook, and the object would never be
    // attached to a window.
    ofn.Flags = Data.Flags | OFN_EXPLORER | OFN_LONGNAMES | OFN_ENABLEHOOK;
    // The number 0 stands for no template; another number or a resource name adds the caller's own
    // controls.
    if (!(TemplateId.IsNumber() && TemplateId.Number() == 0)) {
        ofn.Flags |= OFN_ENABLETEMPLATE;
        ofn.lpTemplateName = TemplateId;
    }
    ofn.lpfnHook = StdHookProc;
    // The hook is a static function, so this is its only way to find the object; it comes back in
    // WM_INITDIALOG.
    ofn.lCustData = reinterpret_cast<LPARAM>(this);

    const BOOL ok = RunCommonDialog(ofn);
    // A cancelled dialog leaves 0 here and a failed one a nonzero code. Both return IDCANCEL, so
    // Data.Error is what tells them apart.
    Data.Error = ok ? 0 : CommDlgExtendedError();
    // Keeps the object from holding on to a window that is gone, should the hook not have detached
    // it already.
    if (HWindow)
        Detach();
    if (!ok)
        return IDCANCEL;
    Data.FileName = file.data();
    Data.FilterIndex = static_cast<int>(ofn.nFilterIndex);
    return IDOK;
}

UINT_PTR CALLBACK TOpenSaveDialog::StdHookProc(HWND handle, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* dialog = static_cast<TOpenSaveDialog*>(GetWindowPtr(handle));
    // Messages that come before WM_INITDIALOG find no object and get FALSE, which leaves them to
    // the default handling.
    if (!dialog && msg == WM_INITDIALOG) {
        const auto* ofn = reinterpret_cast<const OPENFILENAMEA*>(lParam);
        dialog = ofn ? reinterpret_cast<TOpenSaveDialog*>(ofn->lCustData) : nullptr;
        if (dialog)
            dialog->Attach(handle, false);
    }
    if (!dialog)
        return FALSE;
    const INT_PTR result = dialog->DialogFunction(msg, wParam, lParam);
    // This is the last message a window gets, so the object is detached only after DialogFunction
    // has seen it.
    if (msg == WM_NCDESTROY)
        dialog->Detach();
    return static_cast<UINT_PTR>(result);
}

HWND TOpenSaveDialog::FileNameControl() const
{
    // The name field may be a plain edit or a combo box; the edit is tried first, and the result
    // is null if neither exists.
    HWND common = GetCommonDialog();
    if (HWND edit = ::GetDlgItem(common, kFileNameEdit))
        return edit;
    return ::GetDlgItem(common, kFileNameCombo);
}

void TOpenSaveDialog::HideControl(int id) const
{
    ::SendMessageA(GetCommonDialog(), CDM_HIDECONTROL, static_cast<WPARAM>(id), 0);
}

std::string TOpenSaveDialog::GetCommonControlText(int id) const
{
    HWND control = id == kFileNameEdit ? FileNameControl() : ::GetDlgItem(GetCommonDialog(), id);
    if (!control)
        return {};
    const int length = ::GetWindowTextLengthA(control);
    // One more than the length for the NUL, so an empty text still gets a buffer of one character.
    std::vector<char> text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    ::GetWindowTextA(control, text.data(), static_cast<int>(text.size()));
    return text.data();
}

void TOpenSaveDialog::SetCommonControlText(int id, const std::string& text) const
{
    HWND control = id == kFileNameEdit ? FileNameControl() : ::GetDlgItem(GetCommonDialog(), id);
    if (control)
        ::SetWindowTextA(control, text.c_str());
}

BOOL TFileOpenDialog::RunCommonDialog(OPENFILENAMEA& ofn)
{
    return GetOpenFileNameA(&ofn);
}

BOOL TFileSaveDialog::RunCommonDialog(OPENFILENAMEA& ofn)
{
    return GetSaveFileNameA(&ofn);
}

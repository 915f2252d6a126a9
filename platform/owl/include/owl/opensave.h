// The system's open and save file dialogs in the Explorer style, extended by
// a child template from the caller's module whose dialog procedure is the
// hook: the object of the dialog is bound to that child window, its controls
// and response table work as in any dialog, and the common dialog's
// notifications reach DialogFunction as WM_NOTIFY.
#pragma once

#include <string>

#include "owl/dialog.h"

#include <commdlg.h>

class TOpenSaveDialog : public TDialog {
public:
    struct TData {
        explicit TData(DWORD flags = 0, const char* filter = nullptr, const char* initialDir = nullptr,
                       const char* defExt = nullptr, int filterIndex = 1);

        DWORD Flags;
        // Extended error of the last run (CommDlgExtendedError); 0 after a Cancel.
        DWORD Error = 0;
        // In: the name the dialog starts with. Out after OK: the chosen path.
        std::string FileName;
        // "text|pattern|text|pattern|".
        std::string Filter;
        // 1-based index of the chosen filter, in and out.
        int FilterIndex;
        std::string InitialDir;
        std::string DefExt;
    };

    // templateId 0: no child template.
    TOpenSaveDialog(TWindow* parent, TData& data, TResId templateId = 0, const char* title = nullptr,
                    TModule* module = nullptr);

    // IDOK with the chosen path in the data, IDCANCEL for Cancel or a failed
    // dialog.
    int DoExecute() override;
    bool Create() override { return false; }

    // The common dialog window that holds the standard controls (the child
    // template is a child of it).
    HWND GetCommonDialog() const { return HWindow ? ::GetParent(HWindow) : nullptr; }
    // Common-dialog requests.
    void HideControl(int id) const;
    std::string GetCommonControlText(int id) const;
    void SetCommonControlText(int id, const std::string& text) const;

    TData& GetData() { return Data; }
    // Owner window when the dialog has no parent object.
    void SetOwnerHandle(HWND owner) { OwnerHandle = owner; }

    // Standard control ids of the common dialog.
    static constexpr int kFileTypeList = 1136;   // cmb1
    static constexpr int kFileTypeLabel = 1089;  // stc2
    static constexpr int kFileNameEdit = 1152;   // edt1
    static constexpr int kFileNameCombo = 1148;  // cmb13, where the system shows the name in a combo box

protected:
    virtual BOOL RunCommonDialog(OPENFILENAMEA& ofn) = 0;
    // The file-name field, an edit or a combo box depending on the system.
    HWND FileNameControl() const;

    TData& Data;

private:
    static UINT_PTR CALLBACK StdHookProc(HWND handle, UINT msg, WPARAM wParam, LPARAM lParam);
    TResId TemplateId;
    HWND OwnerHandle = nullptr;
};

class TFileOpenDialog : public TOpenSaveDialog {
public:
    using TOpenSaveDialog::TOpenSaveDialog;

protected:
    BOOL RunCommonDialog(OPENFILENAMEA& ofn) override;
};

class TFileSaveDialog : public TOpenSaveDialog {
public:
    using TOpenSaveDialog::TOpenSaveDialog;

protected:
    BOOL RunCommonDialog(OPENFILENAMEA& ofn) override;
};

// Dialogs: modal (Execute) and modeless (Create), from a dialog resource or
// from an in-memory template.
#pragma once

#include "owl/window.h"

class TDialog : public TWindow {
public:
    TDialog(TWindow* parent, TResId resId, TModule* module = nullptr);
    // From an in-memory template that the caller keeps alive while the
    // dialog is created.
    TDialog(TWindow* parent, const DLGTEMPLATE* dialogTemplate, TModule* module = nullptr);
    ~TDialog() override;

    // Modeless: creates the window; false when the dialog could not be made.
    bool Create() override;
    // Modal: runs the dialog until it ends; answers its end code (IDOK,
    // IDCANCEL, ...) or 0 when the dialog could not be made.
    virtual int Execute();

    virtual HWND DoCreate();
    virtual int DoExecute();

    // The framework's dialog procedure and the creation parameter that binds
    // the new dialog window to this object, for dialogs created elsewhere.
    static INT_PTR CALLBACK StdDlgProc(HWND handle, UINT msg, WPARAM wParam, LPARAM lParam);
    LPARAM GetCreationParam() { return reinterpret_cast<LPARAM>(this); }

    virtual INT_PTR DialogFunction(UINT msg, WPARAM wParam, LPARAM lParam);
    virtual bool EvInitDialog(HWND focus);
    void SetupWindow() override;
    void Destroy(int retValue = 0) override;
    bool PreProcessMsg(MSG& msg) override;
    LRESULT DefaultProcessing() override;
    void EvPaint() override;
    void EvClose() override;

    void CmOk();
    void CmCancel();

    const TResId& GetResId() const { return ResId; }
    bool IsModal() const { return Modal; }

    DECLARE_RESPONSE_TABLE(TDialog);

protected:
    // Creates the dialog from an in-memory template with this dialog's
    // module, parent, dialog procedure and creation parameter.
    int ExecuteTemplate(const DLGTEMPLATE* dialogTemplate);
    HWND CreateTemplate(const DLGTEMPLATE* dialogTemplate);

private:
    TResId ResId;
    const DLGTEMPLATE* Template = nullptr;
    bool Modal = false;
    bool* DefaultRequested = nullptr;  // set while a message is dispatched
};

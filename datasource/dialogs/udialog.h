// Base of the data source's dialogs: created from a localised in-memory
// template when constructed without a module, with a Help button bound to a
// help page, a localised caption, centring on the screen and a light grey
// background.
#pragma once

#include <owl/dialog.h>

#include <cstdint>
#include <string>

// Buttons shared by all dialogs; each id is also the key of its text.
enum UDialogButtonId : int {
    kIdOk = 22000,
    kIdCancel = 22001,
    kIdReset = 22002,
    kIdHelp = 22003,
    kIdDefault = 22004,
    kIdHistogram = 22005,
    kIdAuto = 22006,
    kIdLoad = 22007,
    kIdSave = 22008,
    kIdTest = 22009,
    kIdAbort = 22010,
    kIdDiagnose = 22011,
    kIdPreview = 22012,
    kIdScan = 22013,
    kIdDoJob = 22014,
    kIdExit = 22015,
};

class UDialog : public TDialog {
public:
    // Without a module the dialog is built from resource `resId` of the data
    // source through the localised template.
    UDialog(TWindow* parent, TResId resId, TModule* module = nullptr);

    // The help page the Help button opens; called before the dialog is made.
    int SetHelpTopic(int helpPageId, const std::string& text, int value);
    void CmHelp();
    // Sets the caption from a localisation key; only for localised dialogs.
    void SetLocalizedCaption(int keyId);
    // Keeps the size, Z order and activation; extraFlags go to SetWindowPos.
    void CenterOnScreen(UINT extraFlags = 0);

    HWND DoCreate() override;
    int DoExecute() override;
    void SetupWindow() override;

    DECLARE_RESPONSE_TABLE(UDialog);

protected:
    int32_t useLocalTemplate;
    int32_t helpEnabled = 0;
    std::string helpText;
    int32_t helpValue = 0;
    int32_t helpTopicId = 0;

private:
    // Runs `make` on the locked localised template; answers its result, or
    // a default-constructed one when the template cannot be had.
    template <class Result, class MakeFn>
    Result WithLocalTemplate(MakeFn make);
};

// The two warnings that the user can silence while the data source stays
// loaded (frame holder not found, job settings reset), and the rename
// dialog of an output image.
#pragma once

#include "settings_dialog_ids.h"
#include "udialog.h"

#include <owl/controls.h>
#include <owl/listbox.h>

#include <cstdint>
#include <string>

// A warning with a "do not show again" box bound to a process-wide flag.
class UDlgNotice : public UDialog {
public:
    void SetupWindow() override;
    void CmNeverShow();

    DECLARE_RESPONSE_TABLE(UDlgNotice);

protected:
    UDlgNotice(TWindow* parent, TResId resId, TModule* module, int32_t& showAgain);

private:
    int32_t& showAgain;
    TCheckBox* neverShowBox;
};

// Frame holder not found: OK only.
class UDlgNoFrame : public UDlgNotice {
public:
    UDlgNoFrame(TWindow* parent, TResId resId = IDD_NO_FRAME_WARNING, TModule* module = nullptr);
    // 1 while the warning is to be shown; set when the library is loaded.
    static int32_t ShowAgain;
};

// All jobs' settings will be reset: OK goes on, Cancel drops the command.
class UDlgMessage : public UDlgNotice {
public:
    UDlgMessage(TWindow* parent, TResId resId = IDD_RESET_WARNING, TModule* module = nullptr);
    static int32_t ShowAgain;
};

class DlgRename : public UDialog {
public:
    DlgRename(TWindow* parent, TResId resId = IDD_RENAME, TModule* module = nullptr);

    // The longest name the dialog takes.
    static constexpr UINT kMaxNameLength = 63;
    // Characters a name may hold.
    static constexpr char kNameCharacters[] = "A-Za-z0-9`~!@#$%^&*()=+-*|:<>,?';[]{}_-";

    void SetupWindow() override;
    void EnUpdateName();
    void CmOkName();

    // The name shown, and the result after OK.
    std::string imageName;

    DECLARE_RESPONSE_TABLE(DlgRename);

private:
    TEdit* nameEdit;
    TStatic* oldName;
};

// The scanner error dialog: what the last driver call's error code means and
// what to do about it, read from the scanner facade's error record.
#pragma once

#include "dialog_ids.h"
#include "udialog.h"

#include <owl/controls.h>

#include <cstdint>
#include <string>

// What the dialog reads of the scanner facade and asks of it. The facade's
// answers are in place by default; a test may put its own in place.
class UScannerErrorSource {
public:
    virtual ~UScannerErrorSource() = default;
    // The error code of the most recent driver call's error record.
    virtual int32_t GetErrorCode() = 0;
    virtual int ReadInterfaceType() = 0;
    virtual void SetVxdAllocateMemory(bool on) = 0;
    virtual bool IsCardDiagnosticsAvailable() = 0;
    virtual void RunCardDiagnostics() = 0;
};

// Answers the source in place before; null puts the facade's back.
UScannerErrorSource* SetScannerErrorSource(UScannerErrorSource* source);
UScannerErrorSource& ScannerErrorSource();
// The scanner facade's answers.
UScannerErrorSource& FacadeScannerErrorSource();

class UDlgScannerError : public UDialog {
public:
    UDlgScannerError(TWindow* parent, TResId resId = IDD_SCANNER_ERROR, TModule* module = nullptr);

    void SetupWindow() override;

    std::string BuildErrorText();
    // Error code 1 also switches the driver's VxD memory allocation on.
    std::string BuildSolutionText();
    void CmDiagnose();

    DECLARE_RESPONSE_TABLE(UDlgScannerError);

private:
    std::string DeviceNotFoundList();

    TStatic* errorText;
    TStatic* solutionText;
    TButton* diagnoseButton;
};

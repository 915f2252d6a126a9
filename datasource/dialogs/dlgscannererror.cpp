/*
 * Turns the scanner's current error code into a message and advice on what to do. Set-up asks the
 * error source for the code, and the two builders look it up in one table of text keys; codes
 * whose advice depends on the interface type, the system or an action have their own case in
 * BuildSolutionText. All scanner access goes through ScannerErrorSource(), which answers an
 * installed source or else the facade's. The code is asked for again at each step and not kept in
 * the dialog, so it must not change while the dialog is being set up.
 */
#include "dlgscannererror.h"

#include "local.h"
#include "support/support.h"

#include <cstdio>
#include <vector>

namespace {

// Error codes of the driver error record.
enum DriverErrorCode : int32_t {
    kErrorNoMemory = 1,
    kErrorNoMemoryDriver = 2,
    kErrorScannerInUse = 3,
    kErrorDeviceFail = 48,
    kErrorScannerAccess = 49,
    kErrorBusy = 50,
    kErrorDriverNotFound = 65,
    kErrorAspiNotFound = 66,
    kErrorScannerNotReached = 67,
    kErrorCardNotDetected = 68,
    kErrorInterfaceNotDetected = 69,
    kErrorScannerLocked = 0x4700,
};

// Localised texts of the dialog.
enum ErrorTextId : int {
    kMsgErrorAllocateMemory = 21203,
    kMsgScannerInUse = 21205,
    kMsgDeviceFail = 21208,
    kMsgScannerAccessFail = 21209,
    kMsgScannerInBusy = 21210,
    kMsgDriverNotFound = 21212,
    kMsgAspiManagerNotFound = 21213,
    kMsgScsiCardNotDetected = 21215,
    kMsgInterfaceNotDetected = 21216,
    kMsgSolScsiMemoryFail = 21230,
    kMsgSolScannerInUse = 21231,
    kMsgSolMemoryAllocFail = 21232,
    kMsgSolDeviceFail = 21233,
    kMsgSolDeviceNotFound = 21234,
    kMsgSolDeviceNotFound1 = 21235,
    kMsgSolDeviceNotFound3 = 21237,
    kMsgSolDeviceNotFound4 = 21238,
    kMsgSolDeviceNotFound5 = 21239,
    kMsgSolClickDiagnose = 21241,
    kMsgSolDeviceBusy = 21242,
    kMsgSolDriverNotFound = 21243,
    kMsgSolAspiNotFound = 21244,
    kMsgSolScsiCardNotFound = 21246,
    kMsgSolInvalidAddress = 21247,
    kMsgSolInvalidAddress10 = 21248,
    kScannerLocked = 24917,
    kSolScannerLocked = 24918,
};

// Interface types of the driver configuration: the two with a card driver,
// and another SCSI card.
const int kInterfaceOlderCard = 0;
const int kInterfaceNewerCard = 1;
const int kInterfaceOtherScsi = 2;

const char kOlderCardDriver[] = "(VVESKD.386)";
const char kNewerCardDriver[] = "(VESKZR27.386)";
// Eight hex digits and an h: code 0x1234 shows as "00001234h".
const char kUnknownCodeFormat[] = "%08lXh";
const char kListItemFormat[] = "   %d. ";

// A row with solution 0 needs its own case in BuildSolutionText. Without one, the default branch
// there would look up text key 0.
struct ErrorTexts {
    int32_t code;
    int message;
    int solution;  // 0: built by the dialog
};

// A new code needs a row here to get a message; one without a row shows as a bare hex number.
const ErrorTexts kErrorTable[] = {
    {kErrorNoMemory, kMsgErrorAllocateMemory, 0},
    {kErrorNoMemoryDriver, kMsgErrorAllocateMemory, kMsgSolMemoryAllocFail},
    {kErrorScannerInUse, kMsgScannerInUse, kMsgSolScannerInUse},
    {kErrorDeviceFail, kMsgDeviceFail, kMsgSolDeviceFail},
    {kErrorScannerAccess, kMsgScannerAccessFail, 0},
    {kErrorBusy, kMsgScannerInBusy, kMsgSolDeviceBusy},
    {kErrorDriverNotFound, kMsgDriverNotFound, kMsgSolDriverNotFound},
    {kErrorAspiNotFound, kMsgAspiManagerNotFound, kMsgSolAspiNotFound},
    {kErrorScannerNotReached, kMsgScannerAccessFail, 0},
    {kErrorCardNotDetected, kMsgScsiCardNotDetected, kMsgSolScsiCardNotFound},
    {kErrorInterfaceNotDetected, kMsgInterfaceNotDetected, 0},
    {kErrorScannerLocked, kScannerLocked, kSolScannerLocked},
};

// Answers null for a code that is not in the table, and both builders check for it.
const ErrorTexts* FindErrorTexts(int32_t code)
{
    for (const ErrorTexts& row : kErrorTable) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

// Null means that the facade's source is in use. The pointer is not owned: whoever installs a
// source must keep it alive until it is replaced.
UScannerErrorSource* installedSource = nullptr;

} // namespace

// The caller can put the earlier state back by passing the returned pointer in again; a null
// return does this too, as it restores the facade.
UScannerErrorSource* SetScannerErrorSource(UScannerErrorSource* source)
{
    UScannerErrorSource* previous = installedSource;
    installedSource = source;
    return previous;
}

UScannerErrorSource& ScannerErrorSource()
{
    if (installedSource)
        return *installedSource;
    return FacadeScannerErrorSource();
}

DEFINE_RESPONSE_TABLE1(UDlgScannerError, TDialog)
    EV_BN_CLICKED(kIdDiagnose, CmDiagnose)
    EV_BN_CLICKED(kIdOk, CmOk)
END_RESPONSE_TABLE

UDlgScannerError::UDlgScannerError(TWindow* parent, TResId resId, TModule* module)
    : UDialog(parent, resId, module),
      errorText(new TStatic(this, IDC_ERROR_MESSAGE)),
      solutionText(new TStatic(this, IDC_ERROR_SOLUTION)),
      diagnoseButton(new TButton(this, kIdDiagnose))
{
}

void UDlgScannerError::SetupWindow()
{
    // Must run before the texts are set, because it connects the static controls to their windows.
    TDialog::SetupWindow();
    errorText->SetText(BuildErrorText());
    // This call can do more than build text: for code 1 it also changes the driver's memory
    // setting, so opening the dialog is enough to switch it.
    solutionText->SetText(BuildSolutionText());
    UScannerErrorSource& source = ScannerErrorSource();
    // The button stays hidden as the template has it.
    diagnoseButton->EnableWindow(source.IsCardDiagnosticsAvailable() && source.GetErrorCode() == kErrorScannerAccess);
    SetLocalizedCaption(kTextMsgError);
    CenterOnScreen();
    MessageBeep(0);
}

std::string UDlgScannerError::BuildErrorText()
{
    UScannerErrorSource& source = ScannerErrorSource();
    int32_t code = source.GetErrorCode();
    const ErrorTexts* row = FindErrorTexts(code);
    // The nine characters and the terminator fit the buffer. A negative code prints as its 32-bit
    // pattern, so -1 gives "FFFFFFFFh".
    if (!row) {
        char text[16];
        std::snprintf(text, sizeof text, kUnknownCodeFormat, static_cast<unsigned long>(code));
        return text;
    }
    std::string text = ULocal().Text(row->message);
    // Only the two card types have a driver name to add: type 1 appends "(VESKZR27.386)" and type
    // 0 "(VVESKD.386)". With another type the message stands alone.
    if (code == kErrorDriverNotFound) {
        int type = source.ReadInterfaceType();
        if (type == kInterfaceNewerCard)
            text += kNewerCardDriver;
        else if (type == kInterfaceOlderCard)
            text += kOlderCardDriver;
    }
    return text;
}

std::string UDlgScannerError::BuildSolutionText()
{
    UScannerErrorSource& source = ScannerErrorSource();
    ULocal local;
    // The cases cover the codes whose table row has solution 0; the others take their text
    // straight from the table.
    switch (int32_t code = source.GetErrorCode()) {
    case kErrorNoMemory: {
        source.SetVxdAllocateMemory(true);
        std::string text = local.Text(kMsgSolScsiMemoryFail);
        local.GetText(kMsgSolMemoryAllocFail, text);
        return text;
    }
    // Both codes mean that the scanner did not answer as far as the table's message goes, so they
    // share one checklist.
    case kErrorScannerAccess:
    case kErrorScannerNotReached:
        return DeviceNotFoundList();
    case kErrorInterfaceNotDetected:
        return local.Text(source.ReadInterfaceType() == kInterfaceOlderCard ? kMsgSolInvalidAddress10
                                                                            : kMsgSolInvalidAddress);
    // An unknown code gets no advice, only the hex number that BuildErrorText shows.
    default: {
        const ErrorTexts* row = FindErrorTexts(code);
        return row ? local.Text(row->solution) : std::string();
    }
    }
}

// The localised texts carry their own line breaks. An item whose key has no
// text is left out and the numbers count on without it.
std::string UDlgScannerError::DeviceNotFoundList()
{
    ULocal local;
    std::string list = local.Text(kMsgSolDeviceNotFound);
    // These two checks apply to every set-up; the others are added below by interface type and
    // system. The order here is the order shown.
    std::vector<int> items = {kMsgSolDeviceNotFound1, kMsgSolDeviceNotFound3};
    // Only a scanner on a SCSI card has a SCSI ID to check.
    if (const int type = ScannerErrorSource().ReadInterfaceType();
        type == kInterfaceOlderCard || type == kInterfaceNewerCard || type == kInterfaceOtherScsi)
        items.push_back(kMsgSolDeviceNotFound4);
    // The last check is left out when running on Win32s.
    if (GetOsClass() != kOsWin32s)
        items.push_back(kMsgSolDeviceNotFound5);
    int number = 0;
    for (int id : items) {
        std::string item;
        // The number is raised only after the text is found. If the second of four items has no
        // text, the rest are numbered 1, 2 and 3 without a gap.
        if (!local.GetText(id, item))
            continue;
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, kListItemFormat, ++number);
        list += prefix;
        list += item;
    }
    if (ScannerErrorSource().IsCardDiagnosticsAvailable()) {
        list += '\n';
        list += local.Text(kMsgSolClickDiagnose);
    }
    return list;
}

void UDlgScannerError::CmDiagnose()
{
    // The diagnostics are started while the dialog is still open. It then closes through CmCancel,
    // so the caller gets the cancel result and not OK.
    ScannerErrorSource().RunCardDiagnostics();
    CmCancel();
}

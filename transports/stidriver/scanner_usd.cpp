// ScannerUsd: the driver object. Every SCSI command of the driver library
// arrives as an escape record and leaves as one request of the SCSI scanner
// class driver; the status queries and the diagnostic's test scan are made
// of the same requests.
#include <algorithm>
#include <cstring>
#include <new>

#include "usd_io.h"

#include <winioctl.h>
#include <ddk/scsiscan.h>

#include "sti_escape_record.h"
#include "usd_module.h"

namespace usd {
namespace {

// Implements the COM object that carries scanner commands to the port. Initialize takes the port
// name from the device control and opens the port; Escape then turns one record into one class
// driver request and puts the outcome in the record's status. GetStatus and Diagnostic build their
// commands with Command, which goes through the same Escape. The error kept in lastError_ is what
// DeviceReset and the error queries answer. Of the two IUnknowns, the inner one counts the
// references, while the one of IStiUSD passes its calls to the controlling unknown.
constexpr char kAspiLibrary[] = "WNASPI32.DLL";
constexpr DWORD kRequestWaitMs = 60000;
constexpr DWORD kDiagnosticWaitMs = 1000;
constexpr int kDiagnosticTries = 15;
constexpr size_t kMaxCdb = 16;
constexpr DWORD kCapsVersion = 2;
// {2072FAA1-FDF7-11D0-94CF-00AA004CD96F}
constexpr GUID kNotificationCode = {0x2072FAA1, 0xFDF7, 0x11D0, {0x94, 0xCF, 0x00, 0xAA, 0x00, 0x4C, 0xD9, 0x6F}};

constexpr uint32_t kSrbFlagBits = 0xC0;

// These layouts hold only with four-byte pointers: pSenseBuffer at 40 plus 4 gives the 44 bytes,
// so a 64-bit build stops here.
static_assert(sizeof(SCSISCAN_CMD) == 44);
static_assert(offsetof(SCSISCAN_CMD, Cdb) == 20);
static_assert(offsetof(SCSISCAN_CMD, pSenseBuffer) == 40);
static_assert(sizeof(SCSISCAN_CMD::Cdb) == kMaxCdb);

// Diagnostic step codes (the vendor error of a failed diagnostic).
enum DiagnosticStep : DWORD {
    kStepReady = 11,
    kStepInquiry = 12,
    kStepFullInquiry = 13,
    kStepSetWindow = 20,
    kStepScan = 30,
    kStepScanReady = 31,
    kStepScanNeverReady = 32,
    kStepRead = 40,
    kStepEndReady = 41,
    kStepEndNeverReady = 42,
    kStepPark = 50,
};

// The diagnostic's window: 4 by 1 inch of gray at 300 dpi.
constexpr uint8_t kDiagnosticWindowList[57] = {
    0, 0, 0, 0, 0, 0, 0, 49,                       // header: descriptor length 49
    0, 0, 0x01, 0x2C, 0x01, 0x2C,                  // window 0, 300 x 300 dpi
    0, 0, 0, 0, 0, 0, 0, 0,                        // upper left 0, 0
    0, 0, 0x12, 0xC0, 0, 0, 0x04, 0xB0,            // width 4800, length 1200
    0, 0, 0, 2, 8, 0, 0, 3,                        // brightness .. composition 2, 8 bits, byte 29 = 3
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                  // bit ordering, compression, reserved
    1, 0, 255, 0, 0, 0, 15, 17, 1,                 // vendor bytes 40-48
};
static_assert(kDiagnosticWindowList[8 + 29] == 3 && kDiagnosticWindowList[8 + 40] == 1 &&
              kDiagnosticWindowList[8 + 48] == 1);

constexpr uint8_t kTestUnitReady[6] = {0x00, 0, 0, 0, 0, 0};
constexpr uint8_t kSetWindowCdb[10] = {0x24, 0, 0, 0, 0, 0, 0, 0, sizeof kDiagnosticWindowList, 0};
constexpr uint8_t kScanCdb[6] = {0x1B, 0, 0, 0, 0, 0};
// One gray line of 4 inches at 300 dpi is 1200 bytes, so a read holds 10 lines and the 30 reads
// take the 300 lines of the window.
constexpr uint32_t kDiagnosticReadBytes = 12000;
constexpr int kDiagnosticReads = 30;
// Bytes 7 and 8 repeat kDiagnosticReadBytes, 0x2EE0 being 12000; change the two together.
constexpr uint8_t kReadCdb[10] = {0x28, 0, 0, 0, 0, 0, 0, 0x2E, 0xE0, 0};
constexpr uint8_t kObjectPositionCdb[10] = {0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kStatusInquiryCdb[6] = {0x12, 0, 0, 0, 36, 0};
constexpr uint32_t kStatusInquiryBytes = 36;

// Gives the direction of the data by the operation code, and for 0x1B also by its length byte:
// kScanCdb has 0 there and is marked as having no transfer. A code not listed is marked the same
// way even when the record has a buffer, so a new data command has to be added here.
uint32_t SrbFlagsFor(const uint8_t* cdb)
{
    switch (cdb[0]) {
    case 0x03: case 0x12: case 0x1C: case 0x28: case 0x34: case 0x3C:
        return SRB_FLAGS_DATA_IN;
    case 0x1D: case 0x24: case 0x2A: case 0x3B:
        return SRB_FLAGS_DATA_OUT;
    case 0x1B:
        return cdb[4] != 0 ? SRB_FLAGS_DATA_OUT : SRB_FLAGS_NO_DATA_TRANSFER;
    default:
        return SRB_FLAGS_NO_DATA_TRANSFER;
    }
}

bool Succeeded(uint32_t status)
{
    return status < 256 && (status & kSrbStatusMask) == kSrbStatusSuccess;
}

// Wraps a system error as a Win32 HRESULT, so 2 becomes 0x80070002. A value with the top bit set,
// such as the E_FAIL kept by Diagnostic, is an HRESULT already and passes unchanged.
HRESULT HResultOfError(DWORD error)
{
    if (error == 0)
        return S_OK;
    if (LONG(error) > 0)
        return HRESULT((error & 0xFFFF) | 0x80070000);
    return HRESULT(error);
}

// The system folder's copy of a library, never one of the current folder.
HMODULE LoadSystemLibrary(const char* name)
{
    char path[MAX_PATH];
    const UINT length = GetSystemDirectoryA(path, MAX_PATH);
    // Path, backslash, name and closing zero must all fit. When the buffer is too small,
    // GetSystemDirectoryA answers the size it needs, and that value is turned away here too.
    if (length == 0 || length + 1 + std::strlen(name) >= MAX_PATH)
        return nullptr;
    std::strcat(path, "\\");
    std::strcat(path, name);
    return LoadLibraryA(path);
}

class ScannerUsd;

// The second, non-delegating IUnknown of the object, used when aggregated.
class NonDelegatingUnknown final : public IUnknown {
public:
    explicit NonDelegatingUnknown(ScannerUsd& owner) : owner_(owner) {}
    HRESULT __stdcall QueryInterface(REFIID iid, void** object) override;
    ULONG __stdcall AddRef() override;
    ULONG __stdcall Release() override;

private:
    ScannerUsd& owner_;
};

class ScannerUsd final : public IStiUSD {
public:
    // Without an outer object the controlling unknown is the inner one, so the IUnknown calls of
    // both interfaces end at the same count.
    explicit ScannerUsd(IUnknown* outer)
        : inner_(*this), controlling_(outer != nullptr ? outer : &inner_)
    {
        LockModule();
    }

    ~ScannerUsd()
    {
        // Queries that arrive while the cleanup runs, for example out of the control's Release,
        // are refused from here on.
        alive_ = false;
        if (aspi_ != nullptr)
            FreeLibrary(aspi_);
        if (device_ != INVALID_HANDLE_VALUE)
            usd_io::ClosePort(device_);
        if (event_ != nullptr)
            usd_io::CloseRequestEvent(event_);
        delete[] portName_;
        if (control_ != nullptr)
            control_->Release();
        UnlockModule();
    }

    IUnknown* Inner() { return &inner_; }

    HRESULT InnerQueryInterface(REFIID iid, void** object)
    {
        if (object == nullptr || !alive_)
            return E_INVALIDARG;
        *object = nullptr;
        if (IsEqualIID(iid, IID_IUnknown))
            *object = &inner_;
        else if (IsEqualIID(iid, kIidStiUsd))
            *object = static_cast<IStiUSD*>(this);
        else
            return E_NOINTERFACE;
        // The reference is taken through the pointer handed out: for IUnknown it counts here, for
        // IStiUSD it goes to the controlling unknown, the outer object when aggregated. The
        // caller's Release then undoes it in the same place.
        static_cast<IUnknown*>(*object)->AddRef();
        return S_OK;
    }

    ULONG InnerAddRef() { return ULONG(InterlockedIncrement(&references_)); }

    ULONG InnerRelease()
    {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0)
            delete this;
        return ULONG(left);
    }

    HRESULT __stdcall QueryInterface(REFIID iid, void** object) override
    {
        return controlling_->QueryInterface(iid, object);
    }
    ULONG __stdcall AddRef() override { return controlling_->AddRef(); }
    ULONG __stdcall Release() override { return controlling_->Release(); }

    HRESULT __stdcall Initialize(IStiDeviceControl* control, DWORD, HKEY) override
    {
        // Done before the control is checked, so a call refused for a null control still loads the
        // library. A failed load does not stop Initialize; the next call tries again.
        if (aspi_ == nullptr)
            aspi_ = LoadSystemLibrary(kAspiLibrary);
        if (control == nullptr)
            return E_INVALIDARG;
        // The new control is referenced before the old one is released, so passing the same
        // control twice cannot drop its count to zero in between.
        control->AddRef();
        if (control_ != nullptr)
            control_->Release();
        control_ = control;

        WCHAR wide[MAX_PATH_WIDE] = {};
        HRESULT result = control_->GetMyDevicePortName(wide, MAX_PATH_WIDE);
        if (FAILED(result) || wide[0] == 0)
            return result;
        wide[MAX_PATH_WIDE - 1] = 0;
        const int bytes = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
        if (bytes <= 0)
            return E_INVALIDARG;
        char* name = new (std::nothrow) char[bytes];
        if (name == nullptr || WideCharToMultiByte(CP_ACP, 0, wide, -1, name, bytes, nullptr, nullptr) <= 0) {
            delete[] name;
            return E_INVALIDARG;
        }
        // The old name is given up only once the new one is converted, so a failure above leaves
        // the earlier name and port in place.
        delete[] portName_;
        portName_ = name;

        if (device_ != INVALID_HANDLE_VALUE)
            usd_io::ClosePort(device_);
        device_ = usd_io::OpenPort(portName_);
        // The :: is needed because the member of the same name hides the system function. The
        // error must be read before another system call replaces it.
        lastError_ = device_ == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
        return device_ == INVALID_HANDLE_VALUE ? HResultOfError(lastError_) : S_OK;
    }

    HRESULT __stdcall GetCapabilities(StiUsdCaps* caps) override
    {
        if (caps == nullptr)
            return E_INVALIDARG;
        std::memset(caps, 0, sizeof *caps);
        caps->dwVersion = kCapsVersion;
        caps->dwGenericCaps = 0;
        return S_OK;
    }

    HRESULT __stdcall GetStatus(StiDeviceStatus* status) override;

    // Sends nothing to the scanner; it answers the error last kept, or S_OK when that is 0.
    HRESULT __stdcall DeviceReset() override { return HResultOfError(lastError_); }

    HRESULT __stdcall Diagnostic(StiDiag* diag) override;

    HRESULT __stdcall Escape(DWORD function, void* inData, DWORD inSize, void* outData, DWORD outSize,
                             DWORD* actual) override;

    HRESULT __stdcall GetLastError(DWORD* lastError) override
    {
        if (lastError == nullptr)
            return E_INVALIDARG;
        *lastError = lastError_;
        return S_OK;
    }

    HRESULT __stdcall LockDevice() override { return S_OK; }
    HRESULT __stdcall UnLockDevice() override { return S_OK; }
    HRESULT __stdcall RawReadData(void*, DWORD*, OVERLAPPED*) override { return E_NOTIMPL; }
    HRESULT __stdcall RawWriteData(void*, DWORD, OVERLAPPED*) override { return E_NOTIMPL; }
    HRESULT __stdcall RawReadCommand(void*, DWORD*, OVERLAPPED*) override { return E_NOTIMPL; }
    HRESULT __stdcall RawWriteCommand(void*, DWORD, OVERLAPPED*) override { return E_NOTIMPL; }
    HRESULT __stdcall SetNotificationHandle(HANDLE) override { return E_NOTIMPL; }

    HRESULT __stdcall GetNotificationData(StiNotify* notify) override
    {
        if (notify == nullptr)
            return E_INVALIDARG;
        std::memset(notify, 0, sizeof *notify);
        notify->dwSize = sizeof *notify;
        notify->guidNotificationCode = kNotificationCode;
        return S_OK;
    }

    HRESULT __stdcall GetLastErrorInfo(StiErrorInfo* info) override
    {
        if (info == nullptr)
            return E_INVALIDARG;
        info->dwGenericError = HRESULT(lastError_);
        info->szExtendedErrorText[0] = 0;
        return S_OK;
    }

private:
    // One command through the object's own Escape; answers the status.
    uint32_t Command(const uint8_t* cdb, uint32_t cdbLength, void* data, uint32_t length,
                     uint8_t* sense = nullptr)
    {
        // The record starts zeroed, so when Escape turns a command down before sending, the status
        // stays 0, which Succeeded does not accept.
        StiEscapeRecord record = {};
        record.cdb = cdb;
        record.cdbLength = cdbLength;
        record.data = static_cast<uint8_t*>(data);
        record.dataLength = length;
        DWORD actual = 0;
        Escape(kStiEscapeFunction, &record, sizeof record, nullptr, 0, &actual);
        if (sense != nullptr)
            std::memcpy(sense, record.sense, sizeof record.sense);
        return record.status;
    }

    DWORD RunDiagnostic();
    HANDLE RequestEvent(bool* ownEvent);

    NonDelegatingUnknown inner_;
    volatile LONG references_ = 1;
    bool alive_ = true;
    IUnknown* controlling_;
    IStiDeviceControl* control_ = nullptr;
    char* portName_ = nullptr;
    HANDLE device_ = INVALID_HANDLE_VALUE;
    DWORD lastError_ = 0;
    HMODULE aspi_ = nullptr;
    HANDLE event_ = nullptr;
    bool eventTried_ = false;
    uint8_t srbStatus_ = 0;
};

HRESULT NonDelegatingUnknown::QueryInterface(REFIID iid, void** object)
{
    return owner_.InnerQueryInterface(iid, object);
}
ULONG NonDelegatingUnknown::AddRef() { return owner_.InnerAddRef(); }
ULONG NonDelegatingUnknown::Release() { return owner_.InnerRelease(); }

// The object's own event, made once; when it cannot be made, one for this
// request (ownEvent), or none: the request is then sent synchronously.
HANDLE ScannerUsd::RequestEvent(bool* ownEvent)
{
    *ownEvent = false;
    if (event_ == nullptr && !eventTried_) {
        eventTried_ = true;
        event_ = usd_io::CreateRequestEvent();
    }
    if (event_ != nullptr)
        return event_;
    // Reached when the lasting event could not be made; eventTried_ keeps that attempt from being
    // repeated. Escape closes this event after the request, as ownEvent tells it to.
    HANDLE event = usd_io::CreateRequestEvent();
    *ownEvent = event != nullptr;
    return event;
}

HRESULT ScannerUsd::Escape(DWORD function, void* inData, DWORD inSize, void* outData, DWORD outSize,
                           DWORD* actual)
{
    if (function != kStiEscapeFunction)
        return E_NOTIMPL;
    // The record carries both the command and its answer, so a separate output buffer is refused,
    // and its size must match exactly.
    if (inSize != sizeof(StiEscapeRecord) || outData != nullptr || outSize != 0 || inData == nullptr)
        return E_INVALIDARG;
    auto* record = static_cast<StiEscapeRecord*>(inData);
    if (record->cdb == nullptr || record->cdbLength == 0 || record->cdbLength > kMaxCdb)
        return E_INVALIDARG;

    SCSISCAN_CMD command = {};
    command.Size = sizeof command;
    command.SrbFlags = SrbFlagsFor(record->cdb);
    command.CdbLength = UCHAR(record->cdbLength);
    command.SenseLength = kStiEscapeSenseLength;
    command.TransferLength = record->dataLength;
    std::memcpy(command.Cdb, record->cdb, record->cdbLength);
    // Set before sending, because a command that is not delivered leaves it untouched: the caller
    // then sees pending and not the result of the request before.
    srbStatus_ = uint8_t(kSrbStatusPending);
    command.pSrbStatus = &srbStatus_;
    command.pSenseBuffer = record->sense;

    bool ownEvent = false;
    HANDLE event = RequestEvent(&ownEvent);
    DWORD returned = 0;
    usd_io::SendCommand(device_, event, &command, sizeof command, record->data, record->dataLength, &returned,
                        kRequestWaitMs);
    if (ownEvent)
        usd_io::CloseRequestEvent(event);
    if (actual != nullptr)
        *actual = returned;

    uint32_t status = srbStatus_;
    // A data overrun is reported as success with the top two bits kept. With the usual SRB codes,
    // 0x92 (overrun, sense valid) becomes 0x81 (success, sense valid).
    if ((status & kSrbStatusMask) == kSrbStatusDataOverrun)
        status = (status & kSrbFlagBits) | kSrbStatusSuccess;
    record->status = status;
    return S_OK;
}

HRESULT ScannerUsd::GetStatus(StiDeviceStatus* status)
{
    if (status == nullptr)
        return E_INVALIDARG;
    status->dwOnlineState = 0;
    if (status->StatusMask & STI_DEVSTATUS_ONLINE_STATE) {
        uint8_t inquiry[kStatusInquiryBytes] = {};
        // A failed INQUIRY ends the call, so the pending-event bit below is then left as the
        // caller passed it.
        if (!Succeeded(Command(kStatusInquiryCdb, sizeof kStatusInquiryCdb, inquiry, sizeof inquiry))) {
            status->dwOnlineState &= ~STI_ONLINESTATE_OPERATIONAL;
            lastError_ = ::GetLastError();
            return HResultOfError(lastError_);
        }
        status->dwOnlineState |= STI_ONLINESTATE_OPERATIONAL;
    }
    if (status->StatusMask & STI_DEVSTATUS_EVENTS_STATE) {
        uint8_t sense[kStiEscapeSenseLength];
        const uint32_t answer = Command(kTestUnitReady, sizeof kTestUnitReady, nullptr, 0, sense);
        // The button shows as sense key 9 with additional code 0 and qualifier 4. The sense-valid
        // flag must be set as well, since without it the sense bytes tell nothing about this
        // command.
        const bool button = (answer & kSrbStatusSenseValid) && sense[2] == 9 && sense[12] == 0 && sense[13] == 4;
        if (button)
            status->dwEventHandlingState |= STI_EVENTHANDLING_PENDING;
        else
            status->dwEventHandlingState &= ~STI_EVENTHANDLING_PENDING;
    }
    return S_OK;
}

// The test scan; answers 0 or the step code of the failure.
DWORD ScannerUsd::RunDiagnostic()
{
    // The order matters: the window is set before the scan starts, and the reads begin only once
    // the scanner is ready again. A failure returns its step code at once, and the later commands
    // are not sent.
    int tries = 0;
    for (;; ++tries) {
        const uint32_t status = Command(kTestUnitReady, sizeof kTestUnitReady, nullptr, 0);
        if (Succeeded(status))
            break;
        if (status != kSrbStatusBusy && !(status & kSrbStatusSenseValid))
            return kStepReady;
        if (tries + 1 == kDiagnosticTries)
            return kStepReady;
        usd_io::Sleep(kDiagnosticWaitMs);
    }

    uint8_t inquiry[255] = {};
    const uint8_t shortInquiry[6] = {0x12, 0, 0, 0, 5, 0};
    if (!Succeeded(Command(shortInquiry, sizeof shortInquiry, inquiry, 5)))
        return kStepInquiry;
    // Byte 4 counts the bytes after the first five: 31 gives a full length of 36. A count of 255
    // would give 260, which is held to 255 to fit the buffer and the one-byte length in the
    // command.
    const uint32_t full = std::min<uint32_t>(5u + inquiry[4], sizeof inquiry);
    const uint8_t fullInquiry[6] = {0x12, 0, 0, 0, uint8_t(full), 0};
    if (!Succeeded(Command(fullInquiry, sizeof fullInquiry, inquiry, full)))
        return kStepFullInquiry;

    uint8_t windowList[sizeof kDiagnosticWindowList];
    std::memcpy(windowList, kDiagnosticWindowList, sizeof windowList);
    if (!Succeeded(Command(kSetWindowCdb, sizeof kSetWindowCdb, windowList, sizeof windowList)))
        return kStepSetWindow;
    if (!Succeeded(Command(kScanCdb, sizeof kScanCdb, nullptr, 0)))
        return kStepScan;

    for (tries = 0;; ++tries) {
        // Tested at the top, so each of the 15 tries is followed by a wait: 15 seconds in all. The
        // first loop tests before its sleep and gives up after 14.
        if (tries == kDiagnosticTries)
            return kStepScanNeverReady;
        const uint32_t status = Command(kTestUnitReady, sizeof kTestUnitReady, nullptr, 0);
        if (Succeeded(status))
            break;
        if (status != kSrbStatusBusy && status != kSrbStatusSelectionTimeout && !(status & kSrbStatusSenseValid))
            return kStepScanReady;
        usd_io::Sleep(kDiagnosticWaitMs);
    }

    auto* lines = new (std::nothrow) uint8_t[kDiagnosticReadBytes];
    if (lines == nullptr)
        return kStepRead;
    for (int i = 0; i < kDiagnosticReads; ++i) {
        const uint32_t status = Command(kReadCdb, sizeof kReadCdb, lines, kDiagnosticReadBytes);
        // A read that comes back with sense data does not end the loop. The lines are thrown away:
        // the transfer is tested, not the image.
        if (!Succeeded(status) && !(status & kSrbStatusSenseValid)) {
            delete[] lines;
            return kStepRead;
        }
    }
    delete[] lines;

    for (tries = 0;; ++tries) {
        if (tries == kDiagnosticTries)
            return kStepEndNeverReady;
        const uint32_t status = Command(kTestUnitReady, sizeof kTestUnitReady, nullptr, 0);
        if (Succeeded(status))
            break;
        if (status == kSrbStatusBusy || status == kSrbStatusSelectionTimeout) {
            usd_io::Sleep(kDiagnosticWaitMs);
        } else if ((status & kSrbStatusMask) == kSrbStatusError) {
            if (!(status & kSrbStatusSenseValid))
                return kStepEndReady;
            usd_io::Sleep(kDiagnosticWaitMs);
        }
    }

    if (!Succeeded(Command(kObjectPositionCdb, sizeof kObjectPositionCdb, nullptr, 0)))
        return kStepPark;
    return 0;
}

HRESULT ScannerUsd::Diagnostic(StiDiag* diag)
{
    if (diag == nullptr)
        return E_INVALIDARG;
    diag->dwStatusMask = 0;
    diag->sErrorInfo.dwGenericError = S_OK;
    diag->sErrorInfo.dwVendorError = 0;
    diag->sErrorInfo.szExtendedErrorText[0] = 0;
    const DWORD step = RunDiagnostic();
    if (step == 0)
        return S_OK;
    // HResultOfError passes this value unchanged, so a DeviceReset right after a failed diagnostic
    // answers E_FAIL too. A diagnostic that succeeds leaves lastError_ alone.
    lastError_ = DWORD(E_FAIL);
    diag->sErrorInfo.dwGenericError = E_FAIL;
    diag->sErrorInfo.dwVendorError = step;
    return E_FAIL;
}

}  // namespace

// Answers the inner IUnknown with its one reference, which the caller owns, or null when memory
// runs out. An outer object has to keep this pointer: Release on IStiUSD goes back to the outer
// object and does not end this one.
IUnknown* CreateScannerUsd(IUnknown* outer)
{
    auto* object = new (std::nothrow) ScannerUsd(outer);
    return object != nullptr ? object->Inner() : nullptr;
}

}  // namespace usd

// The six exports and the UD_Command dispatcher.
#include <windows.h>

#include <cstring>

#include "../commands/sequences.h"
#include "../datapath/read_pipeline.h"
#include "../device/device_model.h"
#include "../transport/transport.h"
#include "debug_log.h"
#include "driver_config.h"
#include "driver_state.h"
#include "kemra32.h"
#include "named_objects.h"

namespace {

constexpr DWORD kCommandMutexWait = 2000;
constexpr uint32_t kLockWaitLimit = 6000;

constexpr char kCommandPrefix[] = "UD_Command";
constexpr char kSuffixNone[] = "";
constexpr char kSuffixSuccess[] = "Success";
constexpr char kSuffixFail[] = "Fail";
constexpr char kSuffixAlreadyLocked[] = "Fail, Already Lock";
constexpr char kSuffixSimulated[] = "Simulate Success";
constexpr char kSuffixScsiModel[] = "Fail for SCSI Model";
constexpr char kSuffixMutexTimeout[] = "Fail for non-signaled Command Mutex";

constexpr char kOpenText[] = "UD_Open";
constexpr char kOpenFail[] = "UD_Open Fail";
constexpr char kOpenFailModel[] = "UD_Open Fail For GetCapability";
constexpr char kOpenSuccess[] = "UD_Open Success";
constexpr char kOpenFailMutex[] = "UD_Open Fail For Command Mutex";
constexpr char kOpenExText[] = "UD_OpenEx";
constexpr char kOpenExFail[] = "UD_OpenEx Fail";
constexpr char kOpenExFailModel[] = "UD_OpenEx Fail For GetCapability";
constexpr char kOpenExSuccess[] = "UD_OpenEx Success";
constexpr char kOpenExFailMutex[] = "UD_OpenEx Fail For Command Mutex";
constexpr char kCloseText[] = "UD_Close";
constexpr char kCloseFail[] = "UD_Close Fail";
constexpr char kCloseSuccess[] = "UD_Close Success";
constexpr char kCloseFailMutex[] = "UD_Close Fail For Command Mutex";

constexpr char kButtonScsiText[] = "USCSI_TEST_UNIT_READY in UC_CHECK_BUTTON";
constexpr char kButtonModuleText[] = "UPRN_BUTTON_TEST IN UC_CHECK_BUTTON";
constexpr char kSetLampText[] = "USCSI_SET_LAMP in UC_SET_LAMP_STATUS";

constexpr char kShowWarmupKey[] = "ShowWarmupTime";
constexpr char kShowCalibrationKey[] = "ShowCalibrationTime";
constexpr char kShowTotalKey[] = "ShowScanTotalTime";
constexpr char kDebugInfoKey[] = "DebugInfo";
constexpr char kSaveScanCycleKey[] = "SaveAScanCycle";
constexpr char kWarmupFormat[] = "                  Warmup Time ======> %ld ms";
constexpr char kCalibrationFormat[] = "                  Calibration Time ======> %ld ms";
constexpr char kTotalFormat[] = "                  Scan Total Time ======> %ld ms";

// Sense data of a pressed front-panel button: fixed format, key 9, ASC 0.
constexpr uint8_t kFixedSense = 0x70;
constexpr uint8_t kSenseKeyVendor = 9;

// How a command ends: its result, whether the caller's error record gets
// the error state, and the suffix of its log line.
struct Outcome {
    int result;
    // False leaves the caller's error record as it was.
    bool copyRecord;
    const char* suffix;
};

// Clears the step that UD_Command entered before the dispatch, so the record copied afterwards
// shows step 0.
Outcome Success()
{
    g_error.commandStep = 0;
    return {UD_OK, true, kSuffixSuccess};
}

// Leaves commandStep alone, so the caller's record names the step that failed.
Outcome Failure(int result)
{
    return {result, true, kSuffixFail};
}

// The answer to a null pointer where a command needs a record. The lamp commands pass an error
// code of their own.
Outcome MissingRecord(int32_t code = kErrorMissingRecord)
{
    g_error.errorCode = code;
    return Failure(UD_REFUSED);
}

// Neither clears the step nor copies the record; only the result and the log line show how the
// command ended.
Outcome QuietSuccess(const char* suffix = kSuffixSuccess)
{
    return {UD_OK, false, suffix};
}

// A command ends well or with the failing routine's result.
Outcome ResultOf(int result)
{
    return result == UD_OK ? Success() : Failure(result);
}

void LogCommand(uint32_t code, const char* suffix)
{
    char text[128];
    CommandLogText(code, text, sizeof text, kCommandPrefix, suffix);
    DebugLog(text);
}

// The command mutex, released when the scope ends.
class CommandMutexHold {
public:
    // Members are initialised in the order they are declared, and timedOut_ reads held_, so held_
    // must stay declared first. With wanted false the object neither holds the mutex nor counts as
    // timed out.
    explicit CommandMutexHold(bool wanted)
        : held_(wanted && WaitForMutex(NamedObjectHandle(kCommandMutex), kCommandMutexWait)),
          timedOut_(wanted && !held_)
    {
    }
    ~CommandMutexHold()
    {
        if (held_)
            ReleaseMutex(NamedObjectHandle(kCommandMutex));
    }
    // A copy would release the mutex a second time.
    CommandMutexHold(const CommandMutexHold&) = delete;
    CommandMutexHold& operator=(const CommandMutexHold&) = delete;
    bool TimedOut() const { return timedOut_; }

private:
    bool held_;
    bool timedOut_;
};

// A caller's byte at `offset` of a size-prefixed record; bytes beyond the
// size the caller announced read as 0.
uint8_t CallerByte(const void* record, uint32_t offset)
{
    // The record must not be null and must hold at least its four size bytes. A size of 4 makes
    // offset 4 read as 0, and a size of 5 reads the real byte. Zero and negative sizes give 0 for
    // every offset.
    int32_t size;
    std::memcpy(&size, record, sizeof size);
    if (size <= 0 || static_cast<uint32_t>(size) <= offset)
        return 0;
    return static_cast<const uint8_t*>(record)[offset];
}

// UC_LOCK_DRIVER may wait up to 6000 for its own mutex, longer than the 2000 that other commands
// wait for this one; holding this mutex meanwhile would make them time out.
bool UsesCommandMutex(uint32_t code)
{
    return code != UC_LOCK_DRIVER && code != UC_UNLOCK_DRIVER && code != UC_GET_PERIPHERAL_TYPE;
}

// The step goes into the error state before the command runs, so a failure can be placed. Codes
// that are not listed start at 0.
uint16_t StartStep(uint32_t code)
{
    switch (code) {
    case UC_LOCK_DRIVER:
        return kStepLockDriver;
    case UC_GET_LINKED_DEVICE:
        return kStepGetLinkedDevice;
    case UC_CHECK_DEVICE_STATUS:
        return kStepCheckDeviceStatus;
    case UC_GET_CAPABILITY:
        return kStepGetCapability;
    case UC_GET_IMAGE_SIZE:
        return kStepGetImageSize;
    case UC_SET_PARAMETER:
        return kStepSetParameter;
    case UC_START_SCAN:
        return kStepStartScan;
    case UC_END_SCAN:
        return kStepEndScan;
    default:
        return 0;
    }
}

bool IsScsiLike(uint32_t peripheralType)
{
    return peripheralType == kPeripheralScsi || peripheralType == kPeripheralStillImage;
}

// CheckButton branches on IsScsiLike and the lamp commands on this function. A type that belongs
// to neither group therefore takes the module path for the button and the SCSI path for the lamp.
bool IsScannerModule(uint32_t peripheralType)
{
    return peripheralType == kPeripheralParallel || peripheralType == kPeripheralUsb;
}

// One command of the command layer's own, through the shared sense buffer.
int ExecuteCdb(int32_t handle, const uint8_t* cdb, uint32_t cdbLength, uint8_t* dataIn, uint32_t inLength)
{
    ScsiRequest request = {};
    request.deviceIndex = g_driver.currentSelector;
    request.cdbLength = cdbLength;
    request.dataInLength = inLength;
    request.senseLength = kSenseLength;
    request.cdb = cdb;
    request.dataIn = dataIn;
    // The buffer is shared by all commands, so the sense data must be read before the next command
    // is sent.
    request.sense = SharedSenseBuffer();
    return TransportExecute(handle, &request);
}

// Keeps the transport's status, cut to one byte, in the error state and answers UD_DEVICE_FAILED
// whatever the status was.
Outcome TransportFailure(int status)
{
    g_error.transportStatus = static_cast<uint8_t>(status);
    MapScsiStatus(status);
    return Failure(UD_DEVICE_FAILED);
}

Outcome LockDriver(void* in, void* out)
{
    if (!out)
        return MissingRecord();
    // Without an input record the timeout stays 0, and a lock held elsewhere is reported at once.
    // A request for 10000 is cut to 6000.
    uint32_t timeout = 0;
    if (in) {
        timeout = *static_cast<uint32_t*>(in);
        if (timeout > kLockWaitLimit)
            timeout = kLockWaitLimit;
    }
    auto* answer = static_cast<uint32_t*>(out);
    if (WaitForMutex(NamedObjectHandle(kLockMutex), timeout)) {
        *answer = kLockObtained;
        // Cleared by hand, because QuietSuccess leaves the step that StartStep entered.
        g_error.commandStep = 0;
        return QuietSuccess();
    }
    *answer = kLockHeldElsewhere;
    // The caller learns of the refusal twice: through the value in out and through the result with
    // its error record.
    g_error.errorCode = kErrorLockedElsewhere;
    return {UD_REFUSED, true, kSuffixAlreadyLocked};
}

Outcome UnlockDriver(void* in)
{
    if (!in)
        return MissingRecord();
    uint32_t value = *static_cast<uint32_t*>(in);
    if (value == kUnlockRelease) {
        // A Windows mutex belongs to the thread that obtained it, so the release has to come from
        // the thread that locked.
        ReleaseMutex(NamedObjectHandle(kLockMutex));
        return QuietSuccess();
    }
    if (value == kUnlockKeep)
        return QuietSuccess();
    // Values other than release and keep are refused, and the error record is not copied.
    return {UD_REFUSED, false, kSuffixFail};
}

Outcome GetLinkedDevice(int32_t handle, void* out)
{
    if (!out)
        return MissingRecord();
    return ResultOf(ListLinkedDevices(handle, static_cast<UdLinkedDeviceList*>(out)));
}

Outcome CheckDeviceStatus(int32_t handle, void* in)
{
    // The read-ahead thread owns the scanner while it runs.
    if (g_driver.readAheadRunning)
        return QuietSuccess(kSuffixSimulated);
    if (!in)
        return MissingRecord();
    return ResultOf(SN_CheckDeviceStatus(handle, static_cast<const uint32_t*>(in)));
}

Outcome GetCapability(int32_t handle, void* out)
{
    // The out pointer carries input too: it holds the addresses of five records to fill, and each
    // one must be present.
    auto* request = static_cast<UdCapabilityRequest*>(out);
    if (!request || !request->identity || !request->abilities || !request->sourceAreas || !request->fixedInfo ||
        !request->driverInfo)
        return MissingRecord();
    // Byte 4, just behind the size, selects the source; a record too short to hold it selects 0.
    // The model is rebuilt first because the records copied next are taken after it, and the depth
    // override then works on the filled request.
    int result = UDF_ResetUDDefaultCapability(handle, CallerByte(request->identity, 4));
    if (result != UD_OK)
        return Failure(result);
    CopyCapabilityRecords(request);
    ApplyDepthOverride(request);
    return Success();
}

Outcome GetImageSize(int32_t handle, void* in, void* out)
{
    if (!in || !out)
        return MissingRecord();
    // Without an identified scanner the model holds no resolutions to count with.
    if (!g_driver.deviceOpen) {
        g_error.errorCode = kErrorWrongScanState;
        return Failure(UD_REFUSED);
    }
    auto* request = static_cast<UdImageSizeRequest*>(in);
    uint8_t selector = CallerByte(request, 4);
    // The model is rebuilt only for a different source. For the same one the sizes are computed
    // from the model already in place.
    if (selector != g_driver.currentSelector) {
        int result = UDF_ResetUDDefaultCapability(handle, selector);
        if (result != UD_OK)
            return Failure(result);
    }
    return ResultOf(ComputeImageSize(request, static_cast<UdImageSize*>(out)));
}

// Answers the button number in out, or 0 when none is pressed. The two kinds of transport report
// it differently: as sense data of a failed command, or as one byte of data.
Outcome CheckButton(int32_t handle, void* out)
{
    if (!out)
        return MissingRecord();
    uint8_t button = 0;
    if (IsScsiLike(g_driver.peripheralType)) {
        // TEST UNIT READY transfers no data. A pressed button makes it end in a check condition
        // whose last code byte is the number: key 9, byte 12 at 0 and byte 13 at 3 mean button 3.
        // A plain success leaves the button at 0.
        static const uint8_t kTestUnitReady[6] = {0x00, 0, 0, 0, 0, 0};
        ShowScsiCommandText(kButtonScsiText);
        int status = ExecuteCdb(handle, kTestUnitReady, sizeof kTestUnitReady, nullptr, 0);
        if (status != kTransportOk) {
            const uint8_t* sense = SharedSenseBuffer();
            // The sense key fills only the low four bits of byte 2, hence the mask. Any other
            // sense data counts as a real transport failure.
            bool pressed = status == kTransportCheckCondition && sense[0] == kFixedSense &&
                           (sense[2] & 0x0F) == kSenseKeyVendor && sense[12] == 0;
            if (!pressed)
                return TransportFailure(status);
            button = sense[13];
        }
    } else {
        static const uint8_t kButtonTest[6] = {0x55, 0, 0, 0, 0, 0};
        ShowScsiCommandText(kButtonModuleText);
        uint8_t data = 0;
        int status = ExecuteCdb(handle, kButtonTest, sizeof kButtonTest, &data, 1);
        if (status != kTransportOk)
            return TransportFailure(status);
        button = data;
    }
    *static_cast<uint8_t*>(out) = button;
    // A press has a result code of its own, so a caller that accepts only UD_OK would take it for
    // a failure.
    if (button != 0)
        return {UD_BUTTON_PRESSED, false, kSuffixSuccess};
    return Success();
}

Outcome SetParameter(int32_t handle, void* in)
{
    // The warm-up, calibration and total times are all counted from this tick.
    g_driver.scanStartTick = GetTickCount();
    ArmReadTimeDisplay();
    if (DebugSwitchOn(kDebugWindowSection, kDebugInfoKey) && !DebugWindowOpen())
        DebugWindowCreate();
    g_error.commandStep = kStepSetParameter;
    auto* request = static_cast<UdParameterRequest*>(in);
    if (!request || !request->parameters || !request->options)
        return MissingRecord();
    // Parameters may be set again as long as the scan has not started. The comparison relies on
    // the numeric order of the scan states.
    if (g_driver.scanState > kScanParametersSet) {
        g_error.errorCode = kErrorWrongScanState;
        return Failure(UD_REFUSED);
    }
    // Only the value 1 means a file source. A record too short to hold the field reads as 0 and so
    // means the scanner.
    bool fileSource = CallerByte(request->parameters, offsetof(UdScanParameters, sourceMode)) == 1;
    if (!fileSource) {
        int result = UDF_ResetUDDefaultCapability(handle, CallerByte(request->parameters, 4));
        if (result != UD_OK)
            return Failure(result);
        AdjustDepthRequest(request);
    } else {
        ClearDepthEmulationMark();
    }
    int result = StoreScanRecords(request);
    // Set whatever the result so far, since StartScan and EndScan choose their path by it.
    g_driver.fileSourceMode = fileSource ? 1 : 0;
    using Step = int (*)();
    // The steps run in this order, and the first failure, including one from StoreScanRecords,
    // skips the rest. The last one that ran supplies the result.
    static const Step kSetUpSteps[] = {CheckScanParameters, AdjustDeviceParameters, BuildStageList, ComputeScanSizes};
    for (Step step : kSetUpSteps) {
        if (result != UD_OK)
            break;
        result = step();
    }
    // The scanner receives the parameters only after every step has passed; a file source does not
    // involve it.
    if (result == UD_OK && !fileSource)
        result = SN_SetParameter(handle, request);
    if (result != UD_OK)
        return Failure(result);
    // Reached only on full success, so a first attempt that fails does not open the way for
    // StartScan.
    g_driver.scanState = kScanParametersSet;
    return Success();
}

Outcome StartScan(int32_t handle)
{
    uint32_t now = GetTickCount();
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
    // gives 0x200, or 512 ms.
    g_driver.warmupTime = now - g_driver.scanStartTick;
    ShowScanTime(kShowWarmupKey, kWarmupFormat, g_driver.warmupTime);
    // With a file source there is no scanner to start, so only the state moves on to let UD_Read
    // in.
    if (g_driver.fileSourceMode) {
        g_driver.scanState = kScanStarted;
        return QuietSuccess();
    }
    if (g_driver.scanState != kScanParametersSet) {
        g_error.errorCode = kErrorWrongScanState;
        return Failure(UD_REFUSED);
    }
    int result = SN_Start(handle);
    if (result != UD_OK)
        return Failure(result);
    // Set only after SN_Start succeeds; a failure leaves the parameters in force, and the start
    // can be tried again.
    g_driver.scanState = kScanStarted;
    ArmReadAhead();
    // What remains of the time since SetParameter once the warm-up is taken off: 9000 ms in all
    // with 6000 ms of warm-up leaves 3000 ms.
    uint32_t calibration = GetTickCount() - g_driver.scanStartTick - g_driver.warmupTime;
    ShowScanTime(kShowCalibrationKey, kCalibrationFormat, calibration);
    return Success();
}

// Ends the data side first and parks the scanner after it. There is no test of the scan state, so
// the command also runs when no scan was started.
Outcome EndScan(int32_t handle, void* in)
{
    ResetColourLineBlock();
    int result = EndScanData(handle);
    if (result != UD_OK)
        return Failure(result);
    // If parking fails the state stays here, and UD_Read refuses until a later UC_END_SCAN
    // succeeds.
    g_driver.scanState = kScanEnding;
    if (!g_driver.fileSourceMode) {
        result = SN_Park(handle, static_cast<const uint8_t*>(in));
        if (result != UD_OK)
            return Failure(result);
    }
    g_driver.scanState = kScanIdle;
    ShowScanTime(kShowTotalKey, kTotalFormat, GetTickCount() - g_driver.scanStartTick);
    // Both switches must be on for the debug window to be cleared after a scan.
    if (DebugSwitchOn(kDebugWindowSection, kDebugInfoKey) && DebugSwitchOn(kDebugConfig, kSaveScanCycleKey))
        DebugWindowClear();
    return Success();
}

Outcome GetDriverInfo(void* out)
{
    if (!out)
        return MissingRecord();
    ReadDriverInfo(static_cast<UdDriverInfoReply*>(out));
    return Success();
}

Outcome SetLampStatus(int32_t handle, void* in)
{
    if (!in)
        return MissingRecord(kErrorLampRecord);
    uint32_t value = *static_cast<uint32_t*>(in);
    if (IsScannerModule(g_driver.peripheralType)) {
        // The module is linked on demand; without one the lamp is not set.
        if (!ModuleSetLampStatus(value))
            return TransportFailure(kTransportNoModule);
        return Success();
    }
    // The status check reads the lamp value as its source number.
    int result = SN_CheckDeviceStatus(handle, static_cast<const uint32_t*>(in));
    if (result != UD_OK)
        return Failure(result);
    // Only the value 1 sets the top bit of byte 3; every other value sends 0x00 there.
    uint8_t cdb[10] = {0x5F, 0, 0, static_cast<uint8_t>(value == 1 ? 0x80 : 0x00), 0, 0, 0, 0, 0, 0};
    ShowScsiCommandText(kSetLampText);
    // Unlike the other failures here, this one leaves the caller's record alone and does not map
    // the transport status.
    if (ExecuteCdb(handle, cdb, sizeof cdb, nullptr, 0) != kTransportOk)
        return {UD_DEVICE_FAILED, false, kSuffixFail};
    return Success();
}

Outcome GetLampStatus(void* out)
{
    if (!out)
        return MissingRecord(kErrorLampRecord);
    // The lamp state is read through the scanner module, so the other peripheral types are
    // refused.
    if (!IsScannerModule(g_driver.peripheralType)) {
        g_error.errorCode = kErrorLampRecord;
        return {UD_REFUSED, true, kSuffixScsiModel};
    }
    *static_cast<uint32_t*>(out) = ModuleGetLampStatus();
    return QuietSuccess();
}

Outcome GetPeripheralType(void* out)
{
    if (!out)
        return MissingRecord();
    // Types above kPeripheralStillImage are reported as 255.
    uint32_t type = g_driver.peripheralType;
    *static_cast<uint32_t*>(out) = type <= kPeripheralStillImage ? type : 255;
    return QuietSuccess();
}

Outcome Refused()
{
    // Replaces the step from StartStep, so the caller can tell an unknown code from a command that
    // failed.
    g_error.commandStep = kStepNoHandler;
    return Failure(UD_REFUSED);
}

// Gives each command only the pointers it uses, cast to the record types that belong to its code.
// The caller must pass matching records, as nothing here can check their type.
Outcome Dispatch(int32_t handle, uint32_t code, void* in, void* out)
{
    switch (code) {
    case UC_LOCK_DRIVER:
        return LockDriver(in, out);
    case UC_GET_LINKED_DEVICE:
        return GetLinkedDevice(handle, out);
    case UC_CHECK_DEVICE_STATUS:
        return CheckDeviceStatus(handle, in);
    case UC_GET_CAPABILITY:
        return GetCapability(handle, out);
    case UC_GET_IMAGE_SIZE:
        return GetImageSize(handle, in, out);
    case UC_CHECK_BUTTON:
        return CheckButton(handle, out);
    case UC_SET_PARAMETER:
        return SetParameter(handle, in);
    case UC_START_SCAN:
        return StartScan(handle);
    case UC_END_SCAN:
        return EndScan(handle, in);
    case UC_UNLOCK_DRIVER:
        return UnlockDriver(in);
    case UC_GET_VESKDRV_INFO:
        return GetDriverInfo(out);
    case UC_SET_LAMP_STATUS:
        return SetLampStatus(handle, in);
    case UC_GET_LAMP_STATUS:
        return GetLampStatus(out);
    case UC_GET_PERIPHERAL_TYPE:
        return GetPeripheralType(out);
    case UC_DOWNLOAD_GUID:
        return ResultOf(DownloadGuid(handle, static_cast<const UdDeviceIdRecord*>(in)));
    case UC_UPLOAD_GUID:
        return ResultOf(SN_UploadGUID(handle, static_cast<UdDeviceIdRecord*>(out)));
    case UC_DOWNLOAD_FIRMWARE:
        return ResultOf(DownloadFirmware(handle, static_cast<const UdDeviceIdRecord*>(in)));
    default:
        return Refused();
    }
}

// Builds the device model after a transport opened; 0 or the model's result.
int BuildModelAfterOpen(int32_t handle, UdErrorRecord* err)
{
    // Source 0 is the one built at open; GetCapability, GetImageSize and SetParameter can change
    // to another. A failure copies the error record here, so the callers do not copy it again.
    int result = UDF_ResetUDDefaultCapability(handle, 0);
    if (result != UD_OK)
        CopyErrorRecord(err);
    return result;
}

// Peripheral type 3: the two transports in the configured order; the first
// that opens and identifies a scanner is kept and written back.
int OpenEitherTransport(int32_t* handle, uint32_t port, UdErrorRecord* err)
{
    for (uint32_t type : g_driver.tryOrder) {
        // TransportOpen takes no type argument, so the type goes into the driver state before each
        // try.
        g_driver.peripheralType = type;
        int status = TransportOpen(handle, port);
        if (status != kTransportOk) {
            MapScsiStatus(status);
            // Each failed try writes the record, even when the next one succeeds, so the result
            // and not the record tells how the open went.
            CopyErrorRecord(err);
            continue;
        }
        if (BuildModelAfterOpen(*handle, err) != UD_OK)
            continue;
        // The type stays set as well, so a later UD_Open goes straight to this transport.
        WriteDefaultType(type);
        return UD_OK;
    }
    // Puts the undecided type back, so the next UD_Open tries both transports again.
    g_driver.peripheralType = kPeripheralScsiOrUsb;
    return UD_DEVICE_FAILED;
}

} // namespace

extern "C" int __stdcall UD_Open(int32_t* handle, uint32_t port, UdErrorRecord* err)
{
    CommandMutexHold mutex(true);
    if (mutex.TimedOut()) {
        DebugLog(kOpenFailMutex);
        return UD_REFUSED;
    }
    DebugLog(kOpenText);
    // Cleared before anything can fail, so every failed open leaves the driver marked as closed.
    // The flag returns only after the model is built, and GetImageSize depends on it.
    g_driver.deviceOpen = 0;
    if (!handle) {
        g_error.errorCode = kErrorMissingRecord;
        CopyErrorRecord(err);
        DebugLog(kOpenFail);
        return UD_REFUSED;
    }
    if (g_driver.peripheralType == kPeripheralScsiOrUsb) {
        if (OpenEitherTransport(handle, port, err) != UD_OK) {
            DebugLog(kOpenFail);
            return UD_DEVICE_FAILED;
        }
    } else {
        int status = TransportOpen(handle, port);
        if (status != kTransportOk) {
            MapScsiStatus(status);
            CopyErrorRecord(err);
            DebugLog(kOpenFail);
            return UD_DEVICE_FAILED;
        }
        int result = BuildModelAfterOpen(*handle, err);
        if (result != UD_OK) {
            DebugLog(kOpenFailModel);
            return result;
        }
    }
    g_driver.scanState = kScanIdle;
    g_driver.deviceOpen = 1;
    DebugLog(kOpenSuccess);
    return UD_OK;
}

extern "C" int __stdcall UD_OpenEx(const char* name, UdErrorRecord* err)
{
    CommandMutexHold mutex(true);
    if (mutex.TimedOut()) {
        DebugLog(kOpenExFailMutex);
        return UD_REFUSED;
    }
    DebugLog(kOpenExText);
    g_driver.deviceOpen = 0;
    UdLinkedDeviceList list = {};
    // The list starts with its own size, which must be set before the call.
    list.size = sizeof list;
    // A null name and a name that cannot be opened end the same way, as a missing device.
    if (!name || !StiOpenByName(&list, name)) {
        MapScsiStatus(kTransportNoDevice);
        CopyErrorRecord(err);
        DebugLog(kOpenExFail);
        return UD_DEVICE_FAILED;
    }
    // This export has no handle to give back, so the model is built with handle 0.
    int result = BuildModelAfterOpen(0, err);
    if (result != UD_OK) {
        DebugLog(kOpenExFailModel);
        return result;
    }
    g_driver.scanState = kScanIdle;
    g_driver.deviceOpen = 1;
    DebugLog(kOpenExSuccess);
    return UD_OK;
}

extern "C" int __stdcall UD_Close(int32_t handle, UdErrorRecord* err)
{
    CommandMutexHold mutex(true);
    if (mutex.TimedOut()) {
        DebugLog(kCloseFailMutex);
        return UD_REFUSED;
    }
    DebugLog(kCloseText);
    int result = TransportClose(handle);
    if (result != kTransportOk) {
        CopyErrorRecord(err);
        DebugLog(kCloseFail);
        // The transport's own status is returned here, where UD_Open would answer
        // UD_DEVICE_FAILED. The device stays marked as it was.
        return result;
    }
    g_driver.deviceOpen = 0;
    DebugLog(kCloseSuccess);
    return UD_OK;
}

extern "C" int __stdcall UD_Command(int32_t handle, uint32_t code, void* in, void* out, UdErrorRecord* err)
{
    // Command codes travel as 16-bit values in a 32-bit slot.
    code &= 0xFFFF;
    // Constructed before the mutex hold and therefore destroyed after it, when the mutex is
    // already released.
    DebugIniScope debugIni;
    CommandMutexHold mutex(UsesCommandMutex(code));
    // Returns before the error state is touched, since another command may be using it; err is not
    // written either.
    if (mutex.TimedOut()) {
        LogCommand(code, kSuffixMutexTimeout);
        return UD_REFUSED;
    }
    LogCommand(code, kSuffixNone);
    // Has to come before the step is set, so that the new step is not cleared along with the old
    // state.
    ClearErrorState();
    g_error.commandStep = StartStep(code);
    Outcome outcome = Dispatch(handle, code, in, out);
    if (outcome.copyRecord)
        CopyErrorRecord(err);
    LogCommand(code, outcome.suffix);
    return outcome.result;
}

extern "C" int __stdcall UD_Read(int32_t handle, void* buffer, uint32_t size, uint32_t* got, UdErrorRecord* err)
{
    DebugIniScope debugIni;
    ClearErrorState();
    g_error.commandStep = kStepRead;
    // The first read comes after UC_START_SCAN and further ones continue from kScanReading; any
    // other state is refused.
    if (g_driver.scanState != kScanStarted && g_driver.scanState != kScanReading) {
        g_error.errorCode = kErrorWrongScanState;
        CopyErrorRecord(err);
        return UD_REFUSED;
    }
    int result = UD_OK;
    // Only a read in the started state sets up the pipeline. The state changes at the end of a
    // successful read, so a first read that fails sets it up again on the next call.
    if (g_driver.scanState == kScanStarted)
        result = StartReadPipeline(handle);
    uint32_t lineBytes = OutputBytesPerLine();
    // Works in whole lines: 10000 bytes at 2550 per line make 3. A line length of 0 asks for 0
    // lines instead of dividing by zero.
    if (result == UD_OK)
        result = RunBlockPhase(lineBytes ? size / lineBytes : 0);
    uint32_t delivered = 0;
    if (result == UD_OK)
        result = RunProducePhase(handle, static_cast<uint8_t*>(buffer), size, &delivered);
    if (result != UD_OK) {
        CopyErrorRecord(err);
        return result;
    }
    // The count is optional and is written only on success; after a failure *got keeps its old
    // value.
    if (got)
        *got = delivered;
    g_driver.scanState = kScanReading;
    return UD_OK;
}

extern "C" int __stdcall UD_Enum(UdDeviceList* list)
{
    // A null list and a failed enumeration give the same answer.
    if (!list || !StiEnumDevices(list))
        return kTransportNoDevice;
    return UD_OK;
}

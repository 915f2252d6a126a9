// The scanner command sequences.
#include "sequences.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "../api/debug_log.h"
#include "../api/driver_config.h"
#include "../api/driver_state.h"
#include "../api/support.h"
#include "../device/device_model.h"
#include "../transport/transport.h"
#include "calibration.h"
#include "gamma_tables.h"
#include "window_descriptor.h"
#include "window_texts.h"
#include "scsi_bytes.h"

// Runs the scanner's command sequences: setting up a scan, starting it, reading the image,
// parking, and checking status, plus firmware and GUID transfers. Each command passes through
// ExecuteScsi or ReadImage to the transport, and a failure normally goes to CommandFailed, which
// fills g_error. A scan runs SN_SetParameter, SN_Start, reads, then SN_Park; SN_Start resets the
// byte count that limits the reads. The numbered sequences set g_error.sequenceStep on entry and
// clear it on success, so after a failure it still tells where the work stopped. Sense and data
// buffers are shared by all of them, so nothing here may run concurrently.
PollSleepFn g_pollSleep = Sleep;

namespace {

enum SequenceNumber : uint16_t {
    kSeqSetParameter = 1,
    kSeqStart = 2,
    kSeqPark = 3,
    kSeqCheckDeviceStatus = 4,
    kSeqListLinkedDevices = 5,
};

constexpr uint8_t kSenseKeyVendor = 9;
constexpr uint8_t kAscVendor = 0x80;
constexpr uint8_t kAscqWarmingUp = 1;
constexpr uint8_t kAscqCalibrate = 2;
constexpr uint8_t kSenseKeyUnitAttention = 6;
constexpr uint8_t kAscPowerOn = 0x29;
constexpr uint8_t kSourceFeeder = 1;
constexpr uint8_t kSourceModeMultiFrame = 2;
constexpr uint8_t kParkAlways = 0xFF;
constexpr uint32_t kFirmwareLength = 0x20000;
constexpr uint32_t kGuidLength = 8;
constexpr uint32_t kGuidPageLength = 24;
constexpr uint32_t kRequestSenseLength = 31;
constexpr uint32_t kStatusInquiryLength = 100;

constexpr char kRawDumpFile[] = "dbgimage.raw";
constexpr char kSaveRawDataKey[] = "SaveRawData";
constexpr char kShowCommandBlockKey[] = "ShowCommandBlock";
constexpr char kTextTurStart[] = "USCSI_TEST_UNIT_READY In SN_Start";
constexpr char kTextScan[] = "USCSI_SCAN In SN_Start";
constexpr char kTextRequestSense[] = "USCSI_REQUEST_SENSE In SN_Start";
constexpr char kTextRead[] = "SCSI_Read in SN_QuickRead for reading image ";
constexpr char kTextRelease[] = "USCSI_RELEASE_UNIT In SN_Park";
constexpr char kTextObjectPosition[] = "USCSI_OBJECT_POSITION In SN_Park";
constexpr char kTextTurStatus[] = "USCSI_TEST_UNIT_READY In SN_CheckDeviceStatus";
constexpr char kTextInquiryStatus[] = "USCSI_INQUIRY In SN_CheckDeviceStatus";
constexpr char kTextWriteBuffer[] = "USCSI_WRITE_BUFFER In DownloadFirmware";
constexpr char kTextWriteGuid[] = "USCSI_WRITE_BUFFER In DownloadGuid";
constexpr char kTextUploadGuid[] = "USCSI_INQUIRY In SN_UploadGUID";

const uint8_t kTestUnitReady[6] = {0x00, 0, 0, 0, 0, 0};
constexpr uint8_t kDataTypeGamma = 0x03;
constexpr char kTextTurSetParameter[] = "USCSI_TEST_UNIT_READY In SN_SetParameter";
constexpr char kTextReserve[] = "USCSI_RESERVE_UNIT In SN_SetParameter";
constexpr char kTextSend[] = "USCSI_SEND In SN_SetParameter";
constexpr char kTextSetWindow[] = "USCSI_SET_WINDOW In SN_SetParameter";

// Commands sent from here put their sense data in this one buffer, so it must be examined before
// the next command is sent.
uint8_t g_sense[kSenseLength];
// Scratch area for window data, inquiry answers and fetched sense, also lent out by
// SharedDataBuffer. Its content lasts only until the next user fills it.
uint8_t g_data[kSharedDataSize];

// Per-scan state.
uint64_t g_imageBytesRead = 0;
// [Scan] SaveSCSICmd for image reads is looked up at the first read of a
// scan only: a profile lookup per read costs a good part of the read.
bool g_readTextPending = true;
bool g_readTextOn = false;
// Lines expected beyond g_scanSizes.inputLines. SN_Start sets this to zero, so a value set before
// the start is lost.
uint32_t g_extraLines = 0;
// Last valid mode bits, without the feeder bit, kept for a scanMode outside the table.
uint8_t g_scanModeByte = 0;
bool g_gammaSent = false;
HANDLE g_rawDump = nullptr;

bool SenseIs(uint8_t key, uint8_t asc, uint8_t ascq)
{
    return (g_sense[2] & 0x0F) == key && g_sense[12] == asc && g_sense[13] == ascq;
}

// The sense buffer may still hold bytes of an earlier command, so its content counts only when
// this status is a check condition.
bool CheckConditionIs(int status, uint8_t key, uint8_t asc, uint8_t ascq)
{
    return status == kTransportCheckCondition && SenseIs(key, asc, ascq);
}

int TestUnitReady(int32_t handle, const char* text)
{
    ShowScsiCommandText(text);
    return ExecuteScsi(handle, kTestUnitReady, sizeof kTestUnitReady, nullptr, 0, nullptr, 0);
}

void CloseRawDump()
{
    if (g_rawDump)
        CloseHandle(g_rawDump);
    g_rawDump = nullptr;
}

// Closes a dump left open by an earlier scan before CREATE_ALWAYS empties the file. A failed open
// is stored as null, the one value the other dump functions test for, so the scan goes on without
// a dump.
void OpenRawDump()
{
    CloseRawDump();
    HANDLE f = CreateFileA(WindowsFile(kRawDumpFile).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    g_rawDump = f == INVALID_HANDLE_VALUE ? nullptr : f;
}

void AppendRawDump(const uint8_t* data, uint32_t size)
{
    if (!g_rawDump)
        return;
    DWORD written = 0;
    WriteFile(g_rawDump, data, size, &written, nullptr);
}

// Modes 0 to 3 pick the base bits and the feeder adds 0x40: mode 1 from the feeder gives 0x80 |
// 0x40 = 0xC0. A higher mode reuses the bits of the last valid one.
uint8_t ScanModeByte()
{
    static const uint8_t kModes[4] = {0xA0, 0x80, 0x20, 0x00};
    uint8_t mode = g_deviceParameters.scanMode;
    if (mode <= 3)
        g_scanModeByte = kModes[mode];
    return static_cast<uint8_t>(g_scanModeByte | (g_deviceParameters.source == kSourceFeeder ? 0x40 : 0));
}

// The scanner asks for calibration: fetch the whole sense description when
// the check condition carried too little of it, then calibrate.
int CalibrateOnRequest(int32_t handle)
{
    // Byte 7 counts the bytes that follow it, so 23 means 8 + 23 = 31 bytes in all, exactly what
    // REQUEST SENSE asks for here.
    if (g_sense[7] < 23) {
        const uint8_t cdb[6] = {0x03, 0, 0, 0, kRequestSenseLength, 0};
        std::memset(g_data, 0, kSharedDataSize);
        ShowScsiCommandText(kTextRequestSense);
        int status = ExecuteScsi(handle, cdb, sizeof cdb, nullptr, 0, g_data, kRequestSenseLength);
        if (status != kTransportOk) {
            g_error.transportStatus = static_cast<uint8_t>(status);
            MapScsiStatus(status);
            return UD_DEVICE_FAILED;
        }
        std::memcpy(g_sense, g_data, kRequestSenseLength);
    }
    // Byte 31 is the thirty-second byte, so it is used only when byte 7 announces at least 24
    // more: 8 + 24 = 32. Otherwise the range is 0.
    uint8_t range = g_sense[7] > 23 ? g_sense[31] : 0;
    return CalibrateByDriver(handle, range);
}

bool StillPreparing(int status)
{
    return status == kTransportNotReady || status == kTransportBusy ||
           CheckConditionIs(status, kSenseKeyVendor, kAscVendor, kAscqWarmingUp);
}

// Polls TEST UNIT READY while the scanner is still preparing.
int PollUntilReady(int32_t handle, int status)
{
    // A power-on unit attention also enters the loop but does not keep it going: the scanner
    // reports it once, and the next TEST UNIT READY shows the real state.
    if (!StillPreparing(status) && !CheckConditionIs(status, kSenseKeyUnitAttention, kAscPowerOn, 0))
        return status;
    // With a step of 1 and a wait of 1000 ms this allows 15 polls one second apart, or 70 for
    // model code 55.
    uint32_t budget = g_model.modelCode == 55 ? 70 : 15;
    uint32_t wait = 1000;
    uint32_t step = 1;
    bool scsiBus = g_driver.peripheralType == kPeripheralScsi || g_driver.peripheralType == kPeripheralStillImage;
    if (scsiBus && !IsIeee1394Model(g_model.modelCode)) {
        wait = budget / 4;
        step = wait;
    }
    do {
        g_pollSleep(wait);
        // The budget is unsigned, so it is clamped: after four steps of 17 from 70, 2 is left, and
        // subtracting 17 again would wrap to a huge number and keep the loop running.
        budget = budget > step ? budget - step : 0;
        status = TestUnitReady(handle, kTextTurStatus);
    } while (StillPreparing(status) && budget > 0);
    return status;
}

// Asks for vital page data with `length` as the allocation length and leaves the answer in g_data.
// g_error.stage stays 1 when the command fails, which marks the failure as one of the inquiry.
int StatusInquiry(int32_t handle, uint8_t length)
{
    const uint8_t cdb[6] = {0x12, 0x00, 0x02, 0x00, length, 0x00};
    g_error.stage = 1;
    ShowScsiCommandText(kTextInquiryStatus);
    int status = ExecuteScsi(handle, cdb, sizeof cdb, nullptr, 0, g_data, length);
    if (status != kTransportOk)
        return CommandFailed(kFailedInquiry, status);
    g_error.stage = 0;
    return UD_OK;
}

// The fault bits of INQUIRY byte 99, in the order they are tested.
int32_t InquiryFault(uint8_t byte99)
{
    if (byte99 & 0x01)
        return 0x3E00;
    if (byte99 & 0x02)
        return 0x3F00;
    if (byte99 & 0x04)
        return 0x3D00;
    return 0;
}

// The largest gamma input depth the device announces.
uint32_t DeviceGammaDepth()
{
    // Tested from the deepest down, so flags of 0x2A00 give 14. A device that sets none of the
    // three gets 8.
    const uint16_t depths = g_model.abilities.depthFlags;
    if (depths & 0x2000)
        return 14;
    if (depths & 0x0800)
        return 12;
    if (depths & 0x0200)
        return 10;
    return 8;
}

// The tables to send, or none (data null): the caller's, or one the driver
// builds for a gamma value the device cannot apply or for highlight and
// shadow the device leaves to the tables.
int BuildGammaFor(const UdGammaTable* callerTable, GammaBuffer* gamma)
{
    const UdScanParameters& p = g_deviceParameters;
    const bool deviceGamma = DeviceAppliesGamma(g_gammaValue);
    int result = UD_OK;
    if (callerTable) {
        result = BuildGammaSendBuffer(callerTable, gamma);
        if (result != UD_OK)
            return result;
        // A caller's table gets the gamma value worked in only if the device will not apply that
        // value itself.
        if (!deviceGamma)
            ApplyGammaValue(gamma, g_gammaValue);
        ApplyHighlightShadow(gamma);
    } else {
        const bool toneTables = NeedsToneProcessing();
        // Tables are skipped when they would change nothing: the gamma is neutral (1000) or left
        // to the device, and no highlight or shadow is needed. gamma->data then stays null, which
        // SN_SetParameter takes as nothing to send.
        if ((deviceGamma || g_gammaValue == 1000) && !toneTables)
            return UD_OK;
        // A gamma the device applies itself must not be applied twice.
        const int32_t tableGamma = deviceGamma ? 1000 : g_gammaValue;
        // A colour composition gets one table per colour, any other a single one for the selected
        // channel.
        const uint32_t count = IsColourComposition(p.composition) ? 3 : 1;
        result = BuildDefaultGammaTable(tableGamma, count, p.channel, DeviceGammaDepth(), p.bitsPerSample, gamma);
        if (result != UD_OK)
            return result;
        if (toneTables)
            ApplyHighlightShadow(gamma);
    }
    // Alignment comes last for both kinds of table, after the gamma, highlight and shadow steps
    // have settled the output values.
    if (WantsLeftAlignedGamma(g_model.modelCode))
        LeftAlignGammaOutput(gamma);
    return UD_OK;
}

// Bytes 6 to 8 take the transfer length, head included: 32774 is 0x8006 and becomes 00 80 06. The
// memset matters because the caller's array is uninitialised and SendGamma reuses it.
void SendCdb(uint8_t cdb[10], uint32_t length)
{
    std::memset(cdb, 0, 10);
    cdb[0] = 0x2A;
    cdb[2] = kDataTypeGamma;
    WriteBe24(cdb + 6, length);
}

// One SEND of the whole buffer, or one per table for three 14-bit tables.
int SendGamma(int32_t handle, const GammaBuffer& gamma)
{
    const uint8_t* head = gamma.data;
    uint8_t cdb[10];
    // Both low bits set in head byte 0 mark a buffer with three tables, and byte 2 carries the
    // depth code.
    if ((head[0] & 3) == 3 && head[2] == GammaDepthCode(14)) {
        // A buffer of 98310 bytes holds (98310 - 6) / 3 = 32768 bytes per table. Table 2 then
        // starts at 6 + 65536, and each SEND carries 32774 bytes.
        const uint32_t table = (gamma.size - kGammaHeadSize) / 3;
        std::vector<uint8_t> part(kGammaHeadSize + table);
        static const uint8_t kHeads[3] = {0x25, 0x29, 0x2D};
        for (uint32_t t = 0; t < 3; ++t) {
            std::memcpy(part.data(), head, kGammaHeadSize);
            // Each part repeats the common head, but its first byte must name the single table it
            // carries; the original value announces all three.
            part[0] = kHeads[t];
            std::memcpy(part.data() + kGammaHeadSize, head + kGammaHeadSize + t * table, table);
            SendCdb(cdb, static_cast<uint32_t>(part.size()));
            ShowScsiCommandText(kTextSend);
            int status = ExecuteScsi(handle, cdb, sizeof cdb, part.data(), static_cast<uint32_t>(part.size()), nullptr, 0);
            if (status != kTransportOk)
                return CommandFailed(kFailedSend, status);
        }
        return UD_OK;
    }
    SendCdb(cdb, gamma.size);
    ShowScsiCommandText(kTextSend);
    int status = ExecuteScsi(handle, cdb, sizeof cdb, gamma.data, gamma.size, nullptr, 0);
    if (status != kTransportOk)
        return CommandFailed(kFailedSend, status);
    return UD_OK;
}

// Checks only that there is a record with a data pointer. Length rules differ by command and stay
// with the callers.
bool ValidIdRecord(const UdDeviceIdRecord* record)
{
    return record && record->data;
}

} // namespace

// Call this after SN_Start, which clears the value, and before the reads that should include the
// extra lines; ImageBytesLeft adds them to the total.
void SetExtraLines(uint32_t lines)
{
    g_extraLines = lines;
}

uint8_t ScanCommandModeByte()
{
    return ScanModeByte();
}

uint32_t ScanExtraLines()
{
    return g_extraLines;
}

// Fills one request and runs it. A command moves data one way only: if dataOut is given, dataIn is
// ignored, and with neither the zeroed request describes no data phase. The return value is the
// raw transport status; recording a failure is up to the caller.
int ExecuteScsiTo(int32_t handle, uint8_t selector, const uint8_t* cdb, uint32_t cdbLength, const uint8_t* dataOut,
                  uint32_t outLength, uint8_t* dataIn, uint32_t inLength)
{
    ScsiRequest request = {};
    request.deviceIndex = selector;
    request.cdbLength = cdbLength;
    request.senseLength = kSenseLength;
    request.cdb = cdb;
    request.sense = g_sense;
    if (dataOut) {
        request.dataOut = dataOut;
        request.dataOutLength = outLength;
    } else if (dataIn) {
        request.dataIn = dataIn;
        request.dataInLength = inLength;
    }
    return TransportExecute(handle, &request);
}

int ExecuteScsi(int32_t handle, const uint8_t* cdb, uint32_t cdbLength, const uint8_t* dataOut, uint32_t outLength,
                uint8_t* dataIn, uint32_t inLength)
{
    return ExecuteScsiTo(handle, g_driver.currentSelector, cdb, cdbLength, dataOut, outLength, dataIn, inLength);
}

// Must follow the failed command directly, because a check condition is decoded from the shared
// sense buffer. It returns UD_DEVICE_FAILED whatever the mapping finds, so callers can return its
// result as it is.
int CommandFailed(uint8_t failedCommand, int transportStatus)
{
    g_error.failedCommand = failedCommand;
    g_error.transportStatus = static_cast<uint8_t>(transportStatus);
    MapScsiStatus(transportStatus);
    return UD_DEVICE_FAILED;
}

uint8_t* SharedDataBuffer()
{
    return g_data;
}

uint8_t* SharedSenseBuffer()
{
    return g_sense;
}

// Tests the unit, reserves it, sends gamma tables if they are needed and then sets the window. The
// order matters: the window data is told whether tables were sent, so the SEND has to be finished
// first.
int SN_SetParameter(int32_t handle, const UdParameterRequest* request)
{
    // Stored before anything else because BuildGammaFor reads the global, not the request.
    g_gammaValue = request->gamma;
    g_error.sequenceStep = kSeqSetParameter;
    int status = TestUnitReady(handle, kTextTurSetParameter);
    if (status != kTransportOk)
        return CommandFailed(kFailedTestUnitReady, status);
    static const uint8_t kReserveUnit[6] = {0x16, 0, 0, 0, 0, 0};
    ShowScsiCommandText(kTextReserve);
    status = ExecuteScsi(handle, kReserveUnit, sizeof kReserveUnit, nullptr, 0, nullptr, 0);
    if (status != kTransportOk)
        return CommandFailed(kFailedReserveUnit, status);

    // Cleared first, so a scan without tables does not inherit the flag of the scan before it.
    g_gammaSent = false;
    if (g_deviceParameters.composition >= 2) {
        GammaBuffer gamma;
        int result = BuildGammaFor(request->gammaTable, &gamma);
        if (result != UD_OK)
            return result;
        if (gamma.data) {
            result = SendGamma(handle, gamma);
            // Freed before the result is checked, so a failed SEND does not leak the buffer.
            FreeGammaBuffer(&gamma);
            if (result != UD_OK)
                return result;
            g_gammaSent = true;
        }
    }

    status = TestUnitReady(handle, kTextTurSetParameter);
    if (status != kTransportOk)
        return CommandFailed(kFailedTestUnitReady, status);
    // The shared buffer may hold an earlier answer; clearing it keeps old bytes out of fields the
    // window builder does not write.
    std::memset(g_data, 0, kSharedDataSize);
    const uint32_t length = BuildWindowData(g_data, g_gammaSent);
    ShowWindowTexts(g_data, length);
    uint8_t cdb[10] = {0x24, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    WriteBe24(cdb + 6, length);
    ShowScsiCommandText(kTextSetWindow);
    status = ExecuteScsi(handle, cdb, sizeof cdb, g_data, length, nullptr, 0);
    if (status != kTransportOk)
        return CommandFailed(kFailedSetWindow, status);
    ShowRawDataWindow(g_data);
    g_error.sequenceStep = 0;
    return UD_OK;
}

// Resets the per-scan counters, sends SCAN and waits until the scanner is ready to deliver. If the
// scanner asks for calibration, that is done here before the start counts as successful.
int SN_Start(int32_t handle)
{
    g_imageBytesRead = 0;
    g_extraLines = 0;
    g_error.sequenceStep = kSeqStart;
    int status = TestUnitReady(handle, kTextTurStart);
    if (status != kTransportOk)
        return CommandFailed(kFailedTestUnitReady, status);

    const uint8_t cdb[6] = {0x1B, 0, 0, 0, 0, ScanModeByte()};
    if (DebugSwitchOn(kDebugScan, kShowCommandBlockKey)) {
        char text[64];
        std::snprintf(text, sizeof text, "CMD = 0x%X 0x%X 0x%X 0x%X 0x%X 0x%X", cdb[0], cdb[1], cdb[2], cdb[3],
                      cdb[4], cdb[5]);
        DebugWindowAdd(text);
    }
    ShowScsiCommandText(kTextScan);
    status = ExecuteScsi(handle, cdb, sizeof cdb, nullptr, 0, nullptr, 0);
    if (status != kTransportOk)
        return CommandFailed(kFailedScan, status);

    status = TestUnitReady(handle, kTextTurStart);
    uint32_t limit = WarmUpLimit(g_model.modelCode);
    // Only not ready and busy are waited out, one second per poll: a limit of 30 allows about 30
    // seconds. Any other status ends the loop and is judged below.
    for (uint32_t polls = 0; (status == kTransportNotReady || status == kTransportBusy) && polls < limit; ++polls) {
        g_pollSleep(1000);
        status = TestUnitReady(handle, kTextTurStart);
    }
    // This check condition is a request, not a failure, so it has to be picked out before the
    // general test. CalibrateOnRequest relies on its sense still being in g_sense.
    if (CheckConditionIs(status, kSenseKeyVendor, kAscVendor, kAscqCalibrate)) {
        int result = CalibrateOnRequest(handle);
        if (result != UD_OK)
            return result;
    } else if (status != kTransportOk) {
        return CommandFailed(kFailedTestUnitReady, status);
    }
    g_error.sequenceStep = 0;
    if (DebugSwitchOn(kDebugScan, kSaveRawDataKey))
        OpenRawDump();
    // Makes the first read of this scan look up the text switch again.
    g_readTextPending = true;
    return UD_OK;
}

// The temporary buffer of image reads, kept for the scan: a fresh megabyte
// block per read costs more than the read itself. Only the bytes the
// transport wrote are ever copied out of it, so it is not cleared between
// reads. END_SCAN releases it.
namespace {

// Either all three fields describe a locked block or all are empty. The size is set only after the
// lock succeeds, so a failed allocation is not mistaken for usable space.
struct QuickReadBlock {
    HGLOBAL block = nullptr;
    uint8_t* data = nullptr;
    uint32_t size = 0;
};

QuickReadBlock g_quickRead;

// Grows but does not shrink: after a 1 MB read, a 200 KB read reuses the block. Growing frees the
// old block first, so earlier pointers and contents are lost. Returns null when memory cannot be
// had.
uint8_t* QuickReadBuffer(uint32_t bytes)
{
    if (bytes > g_quickRead.size) {
        ReleaseQuickReadBuffer();
        g_quickRead.block = GlobalBlockAlloc(bytes, 0);
        g_quickRead.data = g_quickRead.block ? static_cast<uint8_t*>(GlobalBlockLock(g_quickRead.block)) : nullptr;
        if (!g_quickRead.data) {
            ReleaseQuickReadBuffer();
            return nullptr;
        }
        g_quickRead.size = bytes;
    }
    return g_quickRead.data;
}

// The image bytes still to come, up to `bytesWanted`.
uint32_t ImageBytesLeft(uint32_t bytesWanted)
{
    // Worked out in 64 bits because lines times bytes per line can pass 4 GB. With 100 lines of
    // 300 bytes and 29900 already read, a request for 1000 bytes is cut to 100.
    uint64_t total = static_cast<uint64_t>(g_scanSizes.inputLines + static_cast<uint64_t>(g_extraLines)) *
                     g_scanSizes.inputBytesPerLine;
    uint64_t left = total > g_imageBytesRead ? total - g_imageBytesRead : 0;
    return left < bytesWanted ? static_cast<uint32_t>(left) : bytesWanted;
}

// One image READ of `wanted` bytes into `buffer`; answers the transport
// status (0 success) and the bytes read.
int ReadImage(int32_t handle, uint8_t* buffer, uint32_t wanted, uint32_t* got)
{
    ScsiReadRequest request = {};
    request.deviceIndex = g_driver.currentSelector;
    request.dataType = 0;
    request.bytesWanted = wanted;
    request.bytesPerLine = g_scanSizes.inputBytesPerLine;
    request.senseLength = kSenseLength;
    request.destination = buffer;
    request.sense = g_sense;
    if (g_readTextPending) {
        g_readTextOn = ScsiCommandTextOn();
        g_readTextPending = false;
    }
    if (g_readTextOn)
        ShowScsiCommandText(kTextRead);
    // The count the transport reports is capped at `wanted` below, so callers can copy that many
    // bytes without running past the buffer.
    int status = TransportRead(handle, &request);
    *got = request.bytesRead < wanted ? request.bytesRead : wanted;
    return status;
}

// Counts bytes that reached their destination and dumps them.
void TakeImageBytes(const uint8_t* data, uint32_t got)
{
    AppendRawDump(data, got);
    g_imageBytesRead += got;
}

} // namespace

// May be called at any time, also with nothing allocated or after a lock that failed. Resetting
// the struct makes the next read allocate afresh.
void ReleaseQuickReadBuffer()
{
    if (g_quickRead.block) {
        if (g_quickRead.data)
            GlobalBlockUnlock(g_quickRead.block);
        GlobalBlockFree(g_quickRead.block);
    }
    g_quickRead = QuickReadBlock{};
}

// Reads through the temporary block and copies only what arrived. UD_OK with zero bytes read means
// that the image is complete or nothing was asked for; the device is then not contacted.
int SN_QuickRead(int32_t handle, uint8_t* destination, uint32_t bytesWanted, uint32_t* bytesRead)
{
    *bytesRead = 0;
    uint32_t wanted = ImageBytesLeft(bytesWanted);
    if (wanted == 0)
        return UD_OK;
    uint8_t* buffer = QuickReadBuffer(wanted);
    if (!buffer) {
        g_error.errorCode = 1;
        return UD_DEVICE_FAILED;
    }
    uint32_t got = 0;
    int status = ReadImage(handle, buffer, wanted, &got);
    if (status != kTransportOk)
        return CommandFailed(kFailedReadImage, status);
    std::memcpy(destination, buffer, got);
    TakeImageBytes(destination, got);
    *bytesRead = got;
    return UD_OK;
}

// Reads straight into the caller's page, without the temporary block. A failure comes back as the
// raw transport status and is not entered in g_error; ImageReadFailed does that when the caller
// wants it, while the sense data is still in place.
int ReadImagePage(int32_t handle, uint8_t* page, uint32_t bytesWanted, uint32_t* bytesRead)
{
    *bytesRead = 0;
    uint32_t wanted = ImageBytesLeft(bytesWanted);
    if (wanted == 0)
        return UD_OK;
    uint32_t got = 0;
    int status = ReadImage(handle, page, wanted, &got);
    if (status != kTransportOk)
        return status;
    TakeImageBytes(page, got);
    *bytesRead = got;
    return kTransportOk;
}

int ImageReadFailed(int transportStatus)
{
    return CommandFailed(kFailedReadImage, transportStatus);
}

// Closes the raw dump, releases the unit and then, unless more frames follow, sends the object
// position command. The dump is closed first so that a failed release does not leave the file
// open.
int SN_Park(int32_t handle, const uint8_t* endScanByte)
{
    CloseRawDump();
    g_error.sequenceStep = kSeqPark;
    static const uint8_t kReleaseUnit[6] = {0x17, 0, 0, 0, 0, 0};
    ShowScsiCommandText(kTextRelease);
    int status = ExecuteScsi(handle, kReleaseUnit, sizeof kReleaseUnit, nullptr, 0, nullptr, 0);
    if (status != kTransportOk)
        return CommandFailed(kFailedReleaseUnit, status);
    // A frame of a multi-frame pass keeps the head for the next frame.
    bool parkAnyway = endScanByte && *endScanByte == kParkAlways;
    // endScanByte may be null, which means no override. A byte of 0xFF parks even in multi-frame
    // mode.
    if (g_deviceParameters.sourceMode != kSourceModeMultiFrame || parkAnyway) {
        static const uint8_t kObjectPosition[10] = {0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        ShowScsiCommandText(kTextObjectPosition);
        status = ExecuteScsi(handle, kObjectPosition, sizeof kObjectPosition, nullptr, 0, nullptr, 0);
        if (status != kTransportOk)
            return CommandFailed(kFailedObjectPosition, status);
    }
    g_error.sequenceStep = 0;
    return UD_OK;
}

// Polls until the scanner is ready, calibrating with the last range whenever it asks and then
// testing again. A faulty feeder is refused with UD_REFUSED, its code in g_error.errorCode.
int SN_CheckDeviceStatus(int32_t handle, const uint32_t* source)
{
    for (;;) {
        g_error.sequenceStep = kSeqCheckDeviceStatus;
        int status = PollUntilReady(handle, TestUnitReady(handle, kTextTurStatus));
        if (!CheckConditionIs(status, kSenseKeyVendor, kAscVendor, kAscqCalibrate)) {
            if (status != kTransportOk)
                return CommandFailed(kFailedTestUnitReady, status);
            break;
        }
        int result = CalibrateByDriver(handle, LastCalibrationRange());
        if (result != UD_OK)
            return result;
    }
    // The fault bits are read only for the feeder and only while scanState is below 2; otherwise a
    // ready unit is enough.
    if (source && *source == kSourceFeeder && g_driver.scanState < 2) {
        int result = StatusInquiry(handle, 5);
        if (result != UD_OK)
            return result;
        // Byte 4 counts the bytes after the first five, so 95 gives exactly 100. A shorter page
        // has no byte 99, and the fault test is skipped.
        if (g_data[4] + 5 >= static_cast<int>(kStatusInquiryLength)) {
            std::memset(g_data, 0, kInquiryBufferSize);
            result = StatusInquiry(handle, kStatusInquiryLength);
            if (result != UD_OK)
                return result;
            int32_t fault = InquiryFault(g_data[99]);
            if (fault != 0) {
                g_error.errorCode = fault;
                return UD_REFUSED;
            }
        }
    }
    g_error.sequenceStep = 0;
    return UD_OK;
}

int ListLinkedDevices(int32_t handle, UdLinkedDeviceList* list)
{
    g_error.sequenceStep = kSeqListLinkedDevices;
    int status = TransportListDevices(handle, list);
    if (status != kTransportOk)
        return CommandFailed(kFailedDeviceList, status);
    g_error.sequenceStep = 0;
    return UD_OK;
}

// The image must be exactly 0x20000 bytes. The command has that length fixed in bytes 6 to 8 (02
// 00 00), so the constant and those bytes must change together.
int DownloadFirmware(int32_t handle, const UdDeviceIdRecord* record)
{
    if (!ValidIdRecord(record) || static_cast<uint32_t>(record->length) != kFirmwareLength)
        return UD_REFUSED;
    static const uint8_t kWriteFirmware[10] = {0x3B, 0x04, 0, 0, 0, 0, 0x02, 0x00, 0x00, 0};
    ShowScsiCommandText(kTextWriteBuffer);
    int status = ExecuteScsi(handle, kWriteFirmware, sizeof kWriteFirmware, record->data, kFirmwareLength, nullptr, 0);
    if (status != kTransportOk)
        return CommandFailed(kFailedWriteBuffer, status);
    return UD_OK;
}

// Refuses anything but 8 bytes, and models that are not IEEE 1394, before a command is sent.
int DownloadGuid(int32_t handle, const UdDeviceIdRecord* record)
{
    if (!ValidIdRecord(record) || record->length != static_cast<int32_t>(kGuidLength) ||
        !IsIeee1394Model(g_model.modelCode))
        return UD_REFUSED;
    static const uint8_t kWriteGuid[10] = {0x3B, 0x01, 0, 0, 0, 0x0C, 0, 0, kGuidLength, 0};
    ShowScsiCommandText(kTextWriteGuid);
    int status = ExecuteScsi(handle, kWriteGuid, sizeof kWriteGuid, record->data, kGuidLength, nullptr, 0);
    if (status != kTransportOk)
        return CommandFailed(kFailedWriteBuffer, status);
    return UD_OK;
}

// record->data must have room for 8 bytes: the incoming length is not consulted, only overwritten
// on success.
int SN_UploadGUID(int32_t handle, UdDeviceIdRecord* record)
{
    if (!ValidIdRecord(record) || !IsIeee1394Model(g_model.modelCode))
        return UD_REFUSED;
    static const uint8_t kGuidPage[6] = {0x12, 0x01, 0xC0, 0x00, kGuidPageLength, 0x00};
    g_error.stage = 1;
    std::memset(g_data, 0, kGuidPageLength);
    ShowScsiCommandText(kTextUploadGuid);
    int status = ExecuteScsi(handle, kGuidPage, sizeof kGuidPage, nullptr, 0, g_data, kGuidPageLength);
    if (status != kTransportOk)
        return CommandFailed(kFailedInquiry, status);
    g_error.stage = 0;
    record->length = kGuidLength;
    // The GUID fills the last 8 of the 24 bytes fetched, offsets 16 to 23.
    std::memcpy(record->data, g_data + 16, kGuidLength);
    return UD_OK;
}

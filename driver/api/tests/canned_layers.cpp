/*
 * Replaces the layers below the command interface with routines that answer from one shared
 * CannedLayers record. A test gets that record through CannedLayersControl, sets results in it,
 * runs an export and then reads the call log. Most routines go through Answer, which logs the call
 * and may leave an error code in g_error; a few answer a fixed value and stay out of the log.
 */
#include "canned_layers.h"

#include <cstring>

#include "../../commands/sequences.h"
#include "../../datapath/read_pipeline.h"
#include "../../device/device_model.h"
#include "../../transport/transport.h"
#include "../driver_state.h"

namespace {

// Static storage starts at zero, so a routine answers success until a test sets a result.
CannedLayers g_canned;
uint8_t g_sense[kSenseLength];

// Calls past the 64th still get their answer but are not logged. The error code is stored only
// when both the result and the configured code are nonzero, so a test can fail a routine without
// touching g_error.
int Answer(CannedRoutine routine, int32_t value = -1)
{
    if (g_canned.callCount < 64)
        g_canned.calls[g_canned.callCount++] = {routine, value};
    int result = g_canned.result[routine];
    if (result != 0 && g_canned.errorCode[routine] != 0)
        g_error.errorCode = g_canned.errorCode[routine];
    return result;
}

} // namespace

extern "C" CannedLayers* __stdcall CannedLayersControl()
{
    return &g_canned;
}

int TransportOpen(int32_t* handle, uint32_t port)
{
    // Logs the peripheral type in force, which lets a test see the order in which transports were
    // tried.
    Answer(kTransportOpen, static_cast<int32_t>(g_driver.peripheralType));
    *handle = 0x1234;
    // The status comes from openStatus, not from result; a type above 4 uses slot 0.
    return g_canned.openStatus[g_driver.peripheralType <= 4 ? g_driver.peripheralType : 0];
}

int TransportClose(int32_t handle)
{
    return Answer(kTransportClose, handle);
}

int TransportInfo(int32_t handle, char* buffer)
{
    std::memset(buffer, 0, kTransportInfoSize);
    return 0;
}

int TransportListDevices(int32_t handle, UdLinkedDeviceList* list)
{
    return Answer(kTransportListDevices);
}

int TransportExecute(int32_t handle, ScsiRequest* request)
{
    std::memset(g_canned.lastCdb, 0, sizeof g_canned.lastCdb);
    // Keeps at most 12 command bytes, while lastCdbLength below records the length as requested.
    std::memcpy(g_canned.lastCdb, request->cdb, request->cdbLength <= 12 ? request->cdbLength : 12);
    g_canned.lastCdbLength = request->cdbLength;
    g_canned.lastDataInLength = request->dataInLength;
    // Only the first data-in byte is set; the rest of the caller's buffer stays as it was.
    if (request->dataIn && request->dataInLength > 0)
        request->dataIn[0] = g_canned.dataIn;
    if (request->sense)
        std::memcpy(request->sense, g_canned.sense, kSenseLength);
    return Answer(kTransportExecute, request->cdb[0]);
}

int TransportRead(int32_t handle, ScsiReadRequest* request)
{
    return kTransportNoDevice;
}

void ArmReadTimeDisplay()
{
}

int ModuleSetLampStatus(uint32_t state)
{
    Answer(kModuleSetLamp, static_cast<int32_t>(state));
    // The answer is 1 whatever result the test configured.
    return 1;
}

uint32_t ModuleGetLampStatus()
{
    return g_canned.moduleLampState;
}

int StiOpenByName(UdLinkedDeviceList* list, const char* name)
{
    // These two routines answer 1 for success, so a configured result of 0 becomes 1 and a nonzero
    // one becomes 0.
    return Answer(kStiOpenByName) == 0 ? 1 : 0;
}

int StiEnumDevices(UdDeviceList* list)
{
    return Answer(kStiEnumDevices) == 0 ? 1 : 0;
}

int UDF_ResetUDDefaultCapability(int32_t handle, uint8_t selector)
{
    // The stage stays at 1 when the reset fails and goes back to 0 on success. The selector is
    // likewise recorded only on success.
    g_error.stage = 1;
    int result = Answer(kResetCapability, selector);
    if (result != 0)
        return result;
    g_driver.currentSelector = selector;
    g_error.stage = 0;
    return 0;
}

void CopyCapabilityRecords(const UdCapabilityRequest* request)
{
    Answer(kCopyCapability);
}

void ApplyDepthOverride(const UdCapabilityRequest* request)
{
    Answer(kApplyDepthOverride);
}

void AdjustDepthRequest(UdParameterRequest* request)
{
    Answer(kAdjustDepthRequest);
}

void ClearDepthEmulationMark()
{
    Answer(kClearDepthMark);
}

int StoreScanRecords(const UdParameterRequest* request)
{
    return Answer(kStoreScanRecords);
}

int CheckScanParameters()
{
    return Answer(kCheckScanParameters);
}

int AdjustDeviceParameters()
{
    return Answer(kAdjustDeviceParameters);
}

int ComputeScanSizes()
{
    return Answer(kComputeScanSizes);
}

int ComputeImageSize(UdImageSizeRequest* request, UdImageSize* reply)
{
    return Answer(kComputeImageSize);
}

uint32_t OutputBytesPerLine()
{
    return g_canned.outputBytesPerLine;
}

int SN_SetParameter(int32_t handle, const UdParameterRequest* request)
{
    return Answer(kSetParameterSequence);
}

int SN_Start(int32_t handle)
{
    return Answer(kStartSequence);
}

int SN_Park(int32_t handle, const uint8_t* endScanByte)
{
    // Logs the byte pointed to, or -1 for a null pointer, so a test can tell the two apart.
    return Answer(kParkSequence, endScanByte ? *endScanByte : -1);
}

int SN_CheckDeviceStatus(int32_t handle, const uint32_t* source)
{
    return Answer(kCheckDeviceStatusSequence, source ? static_cast<int32_t>(*source) : -1);
}

int SN_QuickRead(int32_t handle, uint8_t* destination, uint32_t bytesWanted, uint32_t* bytesRead)
{
    // A fixed failure that is not logged.
    return 3;
}

int SN_UploadGUID(int32_t handle, UdDeviceIdRecord* record)
{
    return Answer(kUploadGuid);
}

int ListLinkedDevices(int32_t handle, UdLinkedDeviceList* list)
{
    return Answer(kListLinkedDevices);
}

int DownloadGuid(int32_t handle, const UdDeviceIdRecord* record)
{
    return Answer(kDownloadGuid);
}

int DownloadFirmware(int32_t handle, const UdDeviceIdRecord* record)
{
    return Answer(kDownloadFirmware);
}

// Recognisable stand-in for the sense mapping: status x 256.
void MapScsiStatus(int transportStatus)
{
    // A check condition leaves transportStatus as it was; other values are stored. Status 245
    // gives error code 62720.
    if (transportStatus != kTransportCheckCondition)
        g_error.transportStatus = static_cast<uint8_t>(transportStatus);
    g_error.errorCode = transportStatus * 256;
}

uint8_t* SharedSenseBuffer()
{
    return g_sense;
}

int BuildStageList()
{
    return Answer(kBuildStageList);
}

int StartReadPipeline(int32_t handle)
{
    return Answer(kStartReadPipeline);
}

int RunBlockPhase(uint32_t lines)
{
    return Answer(kRunBlockPhase, static_cast<int32_t>(lines));
}

int RunProducePhase(int32_t handle, uint8_t* buffer, uint32_t size, uint32_t* delivered)
{
    int result = Answer(kRunProducePhase, static_cast<int32_t>(size));
    *delivered = g_canned.bytesPerProduce < size ? g_canned.bytesPerProduce : size;
    // The delivered count, the smaller of bytesPerProduce and size, is set even when the result is
    // a failure.
    return result;
}

int EndScanData(int32_t handle)
{
    int result = Answer(kEndScanData);
    // A failed end leaves the read-ahead flag set.
    if (result == 0)
        g_driver.readAheadRunning = 0;
    return result;
}

void ResetColourLineBlock()
{
}

void ArmReadAhead()
{
    Answer(kArmReadAhead);
    // Starts no thread; the flag alone makes the command interface see read-ahead as running.
    g_driver.readAheadRunning = g_canned.readAheadOnStart;
}

void TerminateReadAheadThread()
{
}

// Test double of the driver's lower layers: every routine the command
// interface calls answers what the test put here and is logged in order.
#pragma once

#include <cstdint>

enum CannedRoutine {
    kTransportOpen,
    kTransportClose,
    kTransportListDevices,
    kTransportExecute,
    kModuleSetLamp,
    kStiOpenByName,
    kStiEnumDevices,
    kResetCapability,
    kCopyCapability,
    kApplyDepthOverride,
    kAdjustDepthRequest,
    kClearDepthMark,
    kStoreScanRecords,
    kCheckScanParameters,
    kAdjustDeviceParameters,
    kComputeScanSizes,
    kComputeImageSize,
    kSetParameterSequence,
    kStartSequence,
    kParkSequence,
    kCheckDeviceStatusSequence,
    kListLinkedDevices,
    kUploadGuid,
    kDownloadGuid,
    kDownloadFirmware,
    kBuildStageList,
    kStartReadPipeline,
    kRunBlockPhase,
    kRunProducePhase,
    kEndScanData,
    kArmReadAhead,
    kCannedRoutineCount,
};

struct CannedCall {
    int32_t routine;
    int32_t value; // the routine's main argument (selector, lines, park byte...), -1 for none
};

struct CannedLayers {
    // Result of each routine (transport status for the transport ones).
    int32_t result[kCannedRoutineCount];
    // Error code a failing routine leaves in the error state.
    int32_t errorCode[kCannedRoutineCount];
    // TransportOpen answer by the peripheral type in force at the call.
    int32_t openStatus[5];
    // TransportExecute: sense bytes and the first data-in byte it returns.
    uint8_t sense[36];
    uint8_t dataIn;
    uint8_t lastCdb[12];
    uint32_t lastCdbLength;
    uint32_t lastDataInLength;
    uint32_t moduleLampState;
    uint32_t outputBytesPerLine;
    uint32_t bytesPerProduce;
    // Set g_driver's read-ahead flag at ArmReadAhead.
    uint8_t readAheadOnStart;
    int32_t callCount;
    CannedCall calls[64];
};

using CannedLayersControlFn = CannedLayers*(__stdcall*)();

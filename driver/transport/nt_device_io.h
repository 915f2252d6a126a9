// The NT kernel device "\\.\KEMRANT": the only place that calls it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kNtControlExecute = 0x89000004;
constexpr uint32_t kNtControlMaxTransfer = 0x89000008;
constexpr uint32_t kNtControlListDevices = 0x8900000C;

// The device's three calls; tests put a fake device in their place.
struct NtDeviceIo {
    // Opens the device; 0 when it cannot be opened.
    intptr_t (*open)();
    bool (*close)(intptr_t device);
    // One control request.
    bool (*control)(intptr_t device, uint32_t code, void* input, uint32_t inputSize, void* output,
                    uint32_t outputSize);
};

extern NtDeviceIo g_ntDeviceIo;

// The device request record the execute control code carries.
struct NtDeviceRequest {
    uint32_t deviceIndex;
    uint32_t cdbLength;
    uint32_t dataOutLength;
    uint32_t dataInLength;
    uint32_t senseLength;
    uint32_t srbStatus;  // written by the device
    uint32_t scsiStatus; // written by the device
    const uint8_t* cdb;
    const uint8_t* dataOut;
    uint8_t* dataIn;
    uint8_t* sense;
};
static_assert(sizeof(NtDeviceRequest) == 44);
static_assert(offsetof(NtDeviceRequest, srbStatus) == 20);
static_assert(offsetof(NtDeviceRequest, cdb) == 28);

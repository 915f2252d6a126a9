// The scanner class driver behind "\\.\KEMRANT", as a user-mode stand-in
// over the SCSIPORT.SYS stand-in: the device's three control codes, reached
// through three exports instead of CreateFile and DeviceIoControl.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

constexpr uint32_t kKemrantExecute = 0x89000004;
constexpr uint32_t kKemrantMaxTransfer = 0x89000008;
constexpr uint32_t kKemrantListDevices = 0x8900000C;

// The request record of the execute code, as the device takes it.
struct KemrantRequest {
    uint32_t deviceIndex;
    uint32_t cdbLength;
    uint32_t dataOutLength;
    uint32_t dataInLength;
    uint32_t senseLength;
    uint32_t srbStatus;    // written by the device
    uint32_t scsiStatus;   // written by the device
    const uint8_t* cdb;
    const uint8_t* dataOut;
    uint8_t* dataIn;
    uint8_t* sense;
};
static_assert(sizeof(KemrantRequest) == 44);
static_assert(offsetof(KemrantRequest, srbStatus) == 20);
static_assert(offsetof(KemrantRequest, cdb) == 28);

// The device list: +0 size, +4 count, then up to seven 36-byte names.
constexpr int kKemrantListSlots = 7;
constexpr int kKemrantNameSize = 36;
constexpr uint32_t kKemrantListSize = 8 + kKemrantListSlots * kKemrantNameSize;

constexpr char kKemrantLibrary[] = "KEMRANT.DLL";

// Open answers 0 when no adapter of the port driver is running.
using KemrantOpenFn = intptr_t(WINAPI*)();
using KemrantCloseFn = BOOL(WINAPI*)(intptr_t device);
using KemrantControlFn = BOOL(WINAPI*)(intptr_t device, uint32_t code, void* input, uint32_t inputSize, void* output,
                                       uint32_t outputSize);

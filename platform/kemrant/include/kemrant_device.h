// The device "\\.\KEMRANT" as callers see it: its three control codes,
// the execute code's request record and the device list. Free of the
// user-mode headers, for the kernel driver too.
#pragma once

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

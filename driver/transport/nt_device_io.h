// The NT kernel device "\\.\KEMRANT": the only place that calls it.
#pragma once

#include <cstdint>

constexpr uint32_t kNtControlExecute = 0x89000004;
constexpr uint32_t kNtControlMaxTransfer = 0x89000008;
constexpr uint32_t kNtControlListDevices = 0x8900000C;

// Opens the device; 0 when it cannot be opened.
intptr_t NtDeviceOpen();
bool NtDeviceClose(intptr_t device);
// One control request with `buffer` as input and output.
bool NtDeviceControl(intptr_t device, uint32_t code, void* input, uint32_t inputSize, void* output,
                     uint32_t outputSize);

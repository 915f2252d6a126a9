// The scanner class driver behind "\\.\KEMRANT", as a user-mode stand-in
// over the SCSIPORT.SYS stand-in: the device's three control codes, reached
// through three exports instead of CreateFile and DeviceIoControl.
#pragma once

#include <windows.h>

#include <cstdint>

#include "kemrant_device.h"

constexpr char kKemrantLibrary[] = "KEMRANT.DLL";

// Open answers 0 when no adapter of the port driver is running.
using KemrantOpenFn = intptr_t(WINAPI*)();
using KemrantCloseFn = BOOL(WINAPI*)(intptr_t device);
using KemrantControlFn = BOOL(WINAPI*)(intptr_t device, uint32_t code, void* input, uint32_t inputSize, void* output,
                                       uint32_t outputSize);

/*
 * Carries the transport's open, close and control calls to the kernel device through CreateFile,
 * CloseHandle and DeviceIoControl, published as the function table g_ntDeviceIo.
 */
#include "nt_device_io.h"

#include <windows.h>

namespace {

constexpr char kDeviceName[] = "\\\\.\\KEMRANT";

intptr_t OpenDevice()
{
    HANDLE device = CreateFileA(kDeviceName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // CreateFile reports failure as INVALID_HANDLE_VALUE, not null, so it is mapped to the 0 that
    // NtOpen tests for.
    return device == INVALID_HANDLE_VALUE ? 0 : reinterpret_cast<intptr_t>(device);
}

bool CloseDevice(intptr_t device)
{
    return CloseHandle(reinterpret_cast<HANDLE>(device)) != 0;
}

bool ControlDevice(intptr_t device, uint32_t code, void* input, uint32_t inputSize, void* output,
                     uint32_t outputSize)
{
    DWORD returned = 0;
    return DeviceIoControl(reinterpret_cast<HANDLE>(device), code, input, inputSize, output, outputSize, &returned,
                           nullptr) != 0;
}

} // namespace

NtDeviceIo g_ntDeviceIo = {OpenDevice, CloseDevice, ControlDevice};

// The NT device of a test build of the driver library: instead of opening
// "\\.\KEMRANT" with CreateFile, the device's calls go to the class driver
// stand-in KEMRANT.DLL, bound by name.
#include <windows.h>

#include "../nt_device_io.h"
#include "kemrant.h"

static_assert(sizeof(NtDeviceRequest) == sizeof(KemrantRequest));

namespace {

HMODULE g_classDriver = nullptr;
KemrantOpenFn g_open = nullptr;
KemrantCloseFn g_close = nullptr;
KemrantControlFn g_control = nullptr;

intptr_t OpenClassDriver()
{
    if (!g_classDriver) {
        g_classDriver = LoadLibraryA(kKemrantLibrary);
        if (!g_classDriver)
            return 0;
        g_open = reinterpret_cast<KemrantOpenFn>(reinterpret_cast<void*>(GetProcAddress(g_classDriver, "KemrantOpen")));
        g_close =
            reinterpret_cast<KemrantCloseFn>(reinterpret_cast<void*>(GetProcAddress(g_classDriver, "KemrantClose")));
        g_control = reinterpret_cast<KemrantControlFn>(
            reinterpret_cast<void*>(GetProcAddress(g_classDriver, "KemrantControl")));
    }
    return g_open && g_close && g_control ? g_open() : 0;
}

bool CloseClassDriver(intptr_t device)
{
    return g_close && g_close(device);
}

bool ControlClassDriver(intptr_t device, uint32_t code, void* input, uint32_t inputSize, void* output,
                        uint32_t outputSize)
{
    return g_control && g_control(device, code, input, inputSize, output, outputSize);
}

// Runs before the library's first call; the real device calls are constant data.
const bool g_installed = (g_ntDeviceIo = NtDeviceIo{OpenClassDriver, CloseClassDriver, ControlClassDriver}, true);

}  // namespace

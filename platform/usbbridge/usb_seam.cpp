// USBSEAM.DLL: the PV8630 bridge's kernel driver for a program started by
// usbhost.exe. Loaded before the program runs, it redirects the kernel32
// calls of the USB scanner module JW5000FU.DLL (patched in its import table
// when the module is loaded) that name the bridge ("\\.\PV863000N...") or use
// the handles they gave, to the simulated bridge with the prefix's USB
// scanner of vesksim.ini behind it; every other call passes through. Handles
// are events, so waits and closes behave as on a driver's handle. The
// programs that the program itself starts (its CreateProcessA) get the seam
// too.
#include <windows.h>
#include <winternl.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "inject.h"
#include "prefix_scanners_file.h"
#include "sim/simulated_scanner.h"
#include "sim/usb_bridge.h"

namespace {

constexpr wchar_t kModuleFile[] = L"JW5000FU.DLL";
constexpr char kBridgeName[] = "\\\\.\\PV8630";
constexpr NTSTATUS kStatusSuccess = 0;
constexpr NTSTATUS kStatusUnsuccessful = NTSTATUS(0xC0000001);

// The loader's notification record and registration (ntdll, no header).
struct DllNotification {
    ULONG flags;
    const UNICODE_STRING* fullName;
    const UNICODE_STRING* baseName;
    void* base;
    ULONG size;
};
constexpr ULONG kDllLoaded = 1;
using NotificationFn = VOID(CALLBACK*)(ULONG, const DllNotification*, PVOID);
using RegisterFn = NTSTATUS(NTAPI*)(ULONG, NotificationFn, PVOID, PVOID*);

struct Kernel32 {
    decltype(&CreateFileA) createFile;
    decltype(&CloseHandle) closeHandle;
    decltype(&DeviceIoControl) deviceIoControl;
    decltype(&ReadFile) readFile;
    decltype(&WriteFile) writeFile;
    decltype(&CreateProcessA) createProcess;
};
Kernel32 g_real = {};
HMODULE g_self = nullptr;

// The bridge, its scanner (made from the prefix's file at the first open)
// and the handles given for it.
struct Seam {
    std::mutex lock;
    bool configured = false;
    sim::UsbBridge bridge;
    std::unique_ptr<sim::SimulatedScanner> scanner;
    std::map<HANDLE, int> handles;
};

Seam& TheSeam()
{
    static Seam seam;
    return seam;
}

bool IsWindows95()
{
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && info.dwMinorVersion == 0;
}

void Configure(Seam& s)
{
    s.configured = true;
    for (sim::PrefixScanner& p : sim::ReadPrefixScannersFile(usb_seam::kSeamFile).scanners) {
        if (p.transport == sim::ScannerTransport::Usb) {
            s.scanner = std::make_unique<sim::SimulatedScanner>(std::move(p.config));
            break;
        }
    }
    s.bridge.Reset();
    s.bridge.Attach(s.scanner.get());
    sim::UsbBridgeKnobs& knobs = s.bridge.Knobs();
    knobs.presentDevices = s.scanner ? 0x0001 : 0;
    knobs.windows95 = IsWindows95();
    knobs.logOff = 1;
}

// The bridge's handle id of a handle, 0 for any other handle.
int BridgeHandle(Seam& s, HANDLE handle)
{
    auto it = s.handles.find(handle);
    return it == s.handles.end() ? 0 : it->second;
}

HANDLE WINAPI SeamCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE pattern)
{
    if (name == nullptr || _strnicmp(name, kBridgeName, sizeof kBridgeName - 1) != 0)
        return g_real.createFile(name, access, share, security, disposition, flags, pattern);
    Seam& s = TheSeam();
    std::lock_guard guard(s.lock);
    if (!s.configured)
        Configure(s);
    const int id = s.bridge.Open(name);
    HANDLE handle = id != 0 ? CreateEventA(nullptr, TRUE, FALSE, nullptr) : nullptr;
    if (handle == nullptr) {
        if (id != 0)
            s.bridge.Close(id);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    s.handles[handle] = id;
    return handle;
}

BOOL WINAPI SeamCloseHandle(HANDLE handle)
{
    {
        Seam& s = TheSeam();
        std::lock_guard guard(s.lock);
        if (const int id = BridgeHandle(s, handle)) {
            s.bridge.Close(id);
            s.handles.erase(handle);
        }
    }
    return g_real.closeHandle(handle);
}

// onBridge(bridge, id) under the lock for a bridge handle; other() (the
// real call) for any other.
template <typename OnBridge, typename Other>
BOOL ForHandle(HANDLE handle, OnBridge onBridge, Other other)
{
    Seam& s = TheSeam();
    std::unique_lock guard(s.lock);
    const int id = BridgeHandle(s, handle);
    if (id == 0) {
        guard.unlock();
        return other();
    }
    return onBridge(s.bridge, id);
}

BOOL WINAPI SeamDeviceIoControl(HANDLE handle, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                LPDWORD returned, LPOVERLAPPED overlapped)
{
    const auto control = [&](sim::UsbBridge& bridge, int id) -> BOOL {
        uint8_t record[8] = {};
        if (in == nullptr || out == nullptr || inSize < sizeof record || outSize < sizeof record) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        std::memcpy(record, in, sizeof record);
        if (!bridge.Control(id, code, record)) {
            SetLastError(ERROR_INVALID_FUNCTION);
            return FALSE;
        }
        std::memcpy(out, record, sizeof record);
        if (returned)
            *returned = sizeof record;
        return TRUE;
    };
    return ForHandle(handle, control, [&] {
        return g_real.deviceIoControl(handle, code, in, inSize, out, outSize, returned, overlapped);
    });
}

// A pipe transfer on a bridge handle, the real call on any other. It ends at
// once; an overlapped one is complete in its record (as GetOverlappedResult
// reads it) and signals its event and the pipe.
template <typename Void, typename Byte>
BOOL Transfer(BOOL(WINAPI* real)(HANDLE, Void*, DWORD, LPDWORD, LPOVERLAPPED),
              bool (sim::UsbBridge::*move)(int, Byte*, uint32_t, uint32_t*), HANDLE pipe, Void* buffer, DWORD length,
              LPDWORD done, LPOVERLAPPED overlapped)
{
    const auto transfer = [&](sim::UsbBridge& bridge, int id) -> BOOL {
        uint32_t count = 0;
        const bool ok = (bridge.*move)(id, static_cast<Byte*>(buffer), length, &count);
        if (done)
            *done = count;
        if (overlapped) {
            overlapped->Internal = ULONG_PTR(ok ? kStatusSuccess : kStatusUnsuccessful);
            overlapped->InternalHigh = count;
            if (overlapped->hEvent)
                SetEvent(overlapped->hEvent);
            SetEvent(pipe);
        }
        if (!ok)
            SetLastError(ERROR_GEN_FAILURE);
        return ok;
    };
    return ForHandle(pipe, transfer, [&] { return real(pipe, buffer, length, done, overlapped); });
}

BOOL WINAPI SeamReadFile(HANDLE handle, LPVOID buffer, DWORD length, LPDWORD done, LPOVERLAPPED overlapped)
{
    return Transfer(g_real.readFile, &sim::UsbBridge::Read, handle, buffer, length, done, overlapped);
}

BOOL WINAPI SeamWriteFile(HANDLE handle, LPCVOID buffer, DWORD length, LPDWORD done, LPOVERLAPPED overlapped)
{
    return Transfer(g_real.writeFile, &sim::UsbBridge::Write, handle, buffer, length, done, overlapped);
}

BOOL WINAPI SeamCreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                               LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD flags,
                               LPVOID environment, LPCSTR directory, LPSTARTUPINFOA startup,
                               LPPROCESS_INFORMATION information)
{
    return usb_seam::CreateProcessWithSeam(g_real.createProcess, usb_seam::SeamBeside(g_self), application,
                                           commandLine, processAttributes, threadAttributes, inheritHandles, flags,
                                           environment, directory, startup, information);
}

struct Hook {
    const char* name;
    void* function;
};

const Hook kBridgeHooks[] = {
    {"CreateFileA", reinterpret_cast<void*>(&SeamCreateFileA)},
    {"CloseHandle", reinterpret_cast<void*>(&SeamCloseHandle)},
    {"DeviceIoControl", reinterpret_cast<void*>(&SeamDeviceIoControl)},
    {"ReadFile", reinterpret_cast<void*>(&SeamReadFile)},
    {"WriteFile", reinterpret_cast<void*>(&SeamWriteFile)},
};
const Hook kProgramHooks[] = {
    {"CreateProcessA", reinterpret_cast<void*>(&SeamCreateProcessA)},
};

// Points the module's kernel32 imports of those names at the hooks.
template <size_t N>
void PatchImports(void* module, const Hook (&hooks)[N])
{
    for (const Hook& hook : hooks) {
        void** slot = usb_seam::Kernel32ImportSlot(module, hook.name);
        DWORD old = 0;
        if (slot && VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) {
            *slot = hook.function;
            VirtualProtect(slot, sizeof *slot, old, &old);
        }
    }
}

bool IsModuleFile(const UNICODE_STRING* name)
{
    const size_t length = sizeof kModuleFile / sizeof kModuleFile[0] - 1;
    return name && name->Length == length * sizeof(wchar_t) && _wcsnicmp(name->Buffer, kModuleFile, length) == 0;
}

// The module's imports are bound when the loader announces it, before its
// own code runs.
VOID CALLBACK ModuleLoaded(ULONG reason, const DllNotification* loaded, PVOID)
{
    if (reason == kDllLoaded && IsModuleFile(loaded->baseName))
        PatchImports(loaded->base, kBridgeHooks);
}

template <typename Fn>
Fn Real(HMODULE kernel32, const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(kernel32, name)));
}

bool Attach(HMODULE self)
{
    g_self = self;
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    g_real = {Real<decltype(&CreateFileA)>(kernel32, "CreateFileA"),
              Real<decltype(&CloseHandle)>(kernel32, "CloseHandle"),
              Real<decltype(&DeviceIoControl)>(kernel32, "DeviceIoControl"),
              Real<decltype(&ReadFile)>(kernel32, "ReadFile"),
              Real<decltype(&WriteFile)>(kernel32, "WriteFile"),
              Real<decltype(&CreateProcessA)>(kernel32, "CreateProcessA")};
    const auto registerFn = Real<RegisterFn>(GetModuleHandleA("ntdll.dll"), "LdrRegisterDllNotification");
    void* cookie = nullptr;
    if (!registerFn || registerFn(0, ModuleLoaded, nullptr, &cookie) != kStatusSuccess)
        return false;
    PatchImports(GetModuleHandleA(nullptr), kProgramHooks);
    if (HMODULE module = GetModuleHandleW(kModuleFile))
        PatchImports(module, kBridgeHooks);
    return true;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    DisableThreadLibraryCalls(instance);
    return Attach(instance);
}

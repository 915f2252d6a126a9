// The Windows Still Image interface as the driver library uses it: the
// creation export of STI.DLL, the wide-character IStillImage and IStiDevice
// COM interfaces (vtables in the platform's order), the device information
// and status records, and the result codes the calls answer.
//
// Test-only exports of our stand-in STI.DLL (not part of Still Image) are
// declared at the end: they attach simulated devices, each a listed device
// with its type, internal name and texts, and for scanners a simulated SCSI
// target (sim::ScsiTarget) that receives the commands of Escape.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstddef>
#include <cstdint>

#include "sti_escape_record.h"

// Results beyond the generic COM ones (HRESULT_FROM_WIN32 of a Win32 error).
constexpr HRESULT STIERR_OLD_VERSION = HRESULT(0x8007047EL);          // ERROR_OLD_WIN_VERSION
constexpr HRESULT STIERR_INVALID_DEVICE_NAME = HRESULT(0x8007007BL);  // ERROR_INVALID_NAME
constexpr HRESULT STIERR_SHARING_VIOLATION = HRESULT(0x80070020L);    // ERROR_SHARING_VIOLATION
constexpr HRESULT STIERR_NEEDS_LOCK = HRESULT(0x8007009EL);           // ERROR_NOT_LOCKED
constexpr HRESULT STIERR_UNSUPPORTED = HRESULT(0x80070032L);          // ERROR_NOT_SUPPORTED

// Version argument of StiCreateInstanceW.
constexpr DWORD STI_VERSION_REAL = 2;

// Device types: the kind in the high 16 bits, a subtype in the low ones.
constexpr DWORD StiDeviceTypeDefault = 0;     // GetDeviceList: every kind
constexpr DWORD StiDeviceTypeScanner = 1;
constexpr DWORD StiDeviceTypeDigitalCamera = 2;
constexpr DWORD StiDeviceKind(DWORD deviceType) { return deviceType >> 16; }

// CreateDevice modes.
constexpr DWORD STI_DEVICE_CREATE_STATUS = 1;
constexpr DWORD STI_DEVICE_CREATE_DATA = 2;
constexpr DWORD STI_DEVICE_CREATE_BOTH = 3;

// GetStatus: what to fill (StatusMask) and the online state.
constexpr DWORD STI_DEVSTATUS_ONLINE_STATE = 1;
constexpr DWORD STI_DEVSTATUS_EVENTS_STATE = 2;
constexpr DWORD STI_ONLINESTATE_OPERATIONAL = 1;

constexpr size_t STI_MAX_INTERNAL_NAME_LENGTH = 128;

#pragma pack(push, 4)

// One record of GetDeviceList and GetDeviceInfo. The block that holds the
// records holds their strings too and is freed with LocalFree.
struct StiDeviceInformation {
    DWORD dwSize;                                        // 292
    DWORD DeviceType;                                    // kind << 16 | subtype
    WCHAR szDeviceInternalName[STI_MAX_INTERNAL_NAME_LENGTH];
    DWORD DeviceCapabilities;
    DWORD dwHardwareConfiguration;
    LPWSTR pszVendorDescription;
    LPWSTR pszDeviceDescription;
    LPWSTR pszPortName;
    LPWSTR pszPropProvider;
    LPWSTR pszLocalName;
};
static_assert(sizeof(StiDeviceInformation) == 292);
static_assert(offsetof(StiDeviceInformation, DeviceType) == 4);
static_assert(offsetof(StiDeviceInformation, szDeviceInternalName) == 8);
static_assert(offsetof(StiDeviceInformation, pszVendorDescription) == 272);
static_assert(offsetof(StiDeviceInformation, pszDeviceDescription) == 276);

struct StiDeviceStatus {
    DWORD dwSize;
    DWORD StatusMask;
    DWORD dwOnlineState;
    DWORD dwHardwareStatusCode;
    DWORD dwEventHandlingState;
    DWORD dwPollingInterval;
};
static_assert(sizeof(StiDeviceStatus) == 24);

#pragma pack(pop)

// IStiDevice: one opened device. Methods the driver library does not call
// answer STIERR_UNSUPPORTED in the stand-in; their arguments are kept opaque.
struct IStiDevice {
    virtual HRESULT __stdcall QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG __stdcall AddRef() = 0;
    virtual ULONG __stdcall Release() = 0;
    virtual HRESULT __stdcall Initialize(HINSTANCE instance, LPCWSTR deviceName, DWORD version, DWORD mode) = 0;
    virtual HRESULT __stdcall GetCapabilities(void* capabilities) = 0;
    virtual HRESULT __stdcall GetStatus(StiDeviceStatus* status) = 0;
    virtual HRESULT __stdcall DeviceReset() = 0;
    virtual HRESULT __stdcall Diagnostic(void* diagnostic) = 0;
    virtual HRESULT __stdcall Escape(DWORD escapeFunction, void* inData, DWORD inDataSize, void* outData,
                                     DWORD outDataSize, DWORD* actualData) = 0;
    virtual HRESULT __stdcall GetLastError(DWORD* lastDeviceError) = 0;
    virtual HRESULT __stdcall LockDevice(DWORD timeout) = 0;
    virtual HRESULT __stdcall UnLockDevice() = 0;
    virtual HRESULT __stdcall RawReadData(void* buffer, DWORD* bytes, OVERLAPPED* overlapped) = 0;
    virtual HRESULT __stdcall RawWriteData(void* buffer, DWORD bytes, OVERLAPPED* overlapped) = 0;
    virtual HRESULT __stdcall RawReadCommand(void* buffer, DWORD* bytes, OVERLAPPED* overlapped) = 0;
    virtual HRESULT __stdcall RawWriteCommand(void* buffer, DWORD bytes, OVERLAPPED* overlapped) = 0;
    virtual HRESULT __stdcall Subscribe(void* subscribe) = 0;
    virtual HRESULT __stdcall GetLastNotificationData(void* notify) = 0;
    virtual HRESULT __stdcall UnSubscribe() = 0;
    virtual HRESULT __stdcall GetLastErrorInfo(void* errorInfo) = 0;

protected:
    ~IStiDevice() = default;
};

// IStillImage (the wide-character IStillImageW): the Still Image service.
struct IStillImage {
    virtual HRESULT __stdcall QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG __stdcall AddRef() = 0;
    virtual ULONG __stdcall Release() = 0;
    virtual HRESULT __stdcall Initialize(HINSTANCE instance, DWORD version) = 0;
    virtual HRESULT __stdcall GetDeviceList(DWORD type, DWORD flags, DWORD* itemsReturned, void** buffer) = 0;
    virtual HRESULT __stdcall GetDeviceInfo(LPWSTR deviceName, void** buffer) = 0;
    virtual HRESULT __stdcall CreateDevice(LPWSTR deviceName, DWORD mode, IStiDevice** device, IUnknown* outer) = 0;
    virtual HRESULT __stdcall GetDeviceValue(LPWSTR deviceName, LPWSTR valueName, DWORD* type, BYTE* data,
                                             DWORD* dataSize) = 0;
    virtual HRESULT __stdcall SetDeviceValue(LPWSTR deviceName, LPWSTR valueName, DWORD type, BYTE* data,
                                             DWORD dataSize) = 0;
    virtual HRESULT __stdcall GetSTILaunchInformation(LPWSTR deviceName, DWORD* eventCode, LPWSTR eventName) = 0;
    virtual HRESULT __stdcall RegisterLaunchApplication(LPWSTR appName, LPWSTR commandLine) = 0;
    virtual HRESULT __stdcall UnregisterLaunchApplication(LPWSTR appName) = 0;
    virtual HRESULT __stdcall EnableHwNotifications(LPCWSTR deviceName, BOOL newState) = 0;
    virtual HRESULT __stdcall GetHwNotificationState(LPCWSTR deviceName, BOOL* currentState) = 0;
    virtual HRESULT __stdcall RefreshDeviceBus(LPCWSTR deviceName) = 0;
    virtual HRESULT __stdcall LaunchApplicationForDevice(LPWSTR deviceName, LPWSTR appName, void* notify) = 0;
    virtual HRESULT __stdcall SetupDeviceParameters(StiDeviceInformation* information) = 0;
    virtual HRESULT __stdcall WriteToErrorLog(DWORD messageType, LPCWSTR message) = 0;

protected:
    ~IStillImage() = default;
};

// StiCreateInstanceW(module of the caller, STI_VERSION_REAL, out instance, outer
// object (must be null)).
using StiCreateInstanceWFn = HRESULT(__stdcall*)(HINSTANCE instance, DWORD version, IStillImage** stillImage,
                                                 IUnknown* outer);

constexpr const char* kStiLibrary = "STI.DLL";
constexpr const char* kStiCreateInstanceW = "StiCreateInstanceW";

// ---- test-only exports of the stand-in (stdcall, undecorated) --------------
//
// Without them the stand-in lists the prefix's configured Still Image scanners
// (the Windows folder's vesksim.ini, read when the first instance is created):
// those of transport sti on simulators of its own, those of transport usd as
// devices served by their installed driver, as StiSimAttachDriver describes,
// with the class id (USDClass) and port (DeviceData\CreateFileName) of the
// device's registration under the Image class key named by its internal name
// (a scanner without a complete registration is not listed, and said on the
// debugger output).
// The first call of StiSimAttach, StiSimDetachAll or StiSimSetCallResult drops
// those: from then on the process has only the devices it attaches itself.
// StiSimAttach(type, internal name, vendor text, description, target): lists a
//   device (appended after those attached before). type is kind << 16 |
//   subtype; the description is what GetDeviceList points pszDeviceDescription
//   at (pszLocalName too), the vendor text pszVendorDescription. target may be
//   null (a camera, or a scanner that does not answer: its Escape leaves the
//   status 0). An internal name already attached (compared ignoring case) is
//   replaced. The caller keeps ownership of the target and detaches it before
//   destroying it. Answers FALSE for a missing or too long name.
// StiSimAttachDriver(type, internal name, vendor text, description, class
//   id, port name): lists a device served as the service serves a device
//   with a driver: CreateDevice loads the in-process server registered for the
//   class (HKCR\CLSID\{class}\InprocServer32), makes its IStiUSD object and
//   initialises it with a device control answering the port name; the
//   device's Escape, GetStatus, DeviceReset, Diagnostic, LockDevice,
//   UnLockDevice, GetLastError, GetLastErrorInfo and the raw transfers go to
//   the driver (the log
//   and the injected results still apply); the device's last Release releases
//   the driver and frees the server when its DllCanUnloadNow allows.
// StiSimDetachAll(): removes every device, clears the log, the call results
//   and the locks; opened device objects stay usable but reach no target.
// StiSimSetCallResult(call, result): every later call of that kind answers
//   the result (a failure) without acting; S_OK restores the normal answer.
//   Kinds: StiSimCall values CreateInstance, GetDeviceList, GetDeviceInfo,
//   CreateDevice, LockDevice, DeviceReset, GetStatus, Escape.
// StiSimReadLog(entries, max): copies the log of calls in arrival order;
//   answers the number logged.
// StiSimLiveObjects(): instances and devices created and not yet released.
enum class StiSimCall : uint8_t {
    CreateInstance = 1,
    GetDeviceList,
    GetDeviceInfo,
    CreateDevice,
    LockDevice,
    UnLockDevice,
    DeviceReset,
    GetStatus,
    Escape,
    ReleaseDevice,     // the last Release of a device
    ReleaseInstance,   // the last Release of an instance
};

#pragma pack(push, 4)
struct StiSimLogEntry {
    StiSimCall call;
    uint8_t opcode;     // Escape: CDB byte 0
    uint16_t device;    // device calls: the attach order of the device (0 first), else 0
    DWORD argument;     // LockDevice: time-out; CreateDevice: mode; GetDeviceList: type; Escape: function
};
#pragma pack(pop)
static_assert(sizeof(StiSimLogEntry) == 8);

namespace sim { class ScsiTarget; }

using StiSimAttachFn = BOOL(__stdcall*)(DWORD type, LPCWSTR internalName, LPCWSTR vendor, LPCWSTR description,
                                        sim::ScsiTarget* target);
using StiSimAttachDriverFn = BOOL(__stdcall*)(DWORD type, LPCWSTR internalName, LPCWSTR vendor,
                                              LPCWSTR description, const GUID* classId, LPCWSTR portName);
using StiSimDetachAllFn = void(__stdcall*)();
using StiSimSetCallResultFn = void(__stdcall*)(StiSimCall call, HRESULT result);
using StiSimReadLogFn = int(__stdcall*)(StiSimLogEntry* entries, int max);
using StiSimLiveObjectsFn = int(__stdcall*)();

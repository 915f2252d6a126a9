// The Still Image driver side of the service: IStiUSD, the interface of a
// scanner's user-mode driver (a COM in-process server the service loads by
// class id), and IStiDeviceControl, the service's object a driver gets at
// Initialize. Vtables in the platform's order, with the records their slots
// take.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstddef>
#include <cstdint>

#include "still_image.h"

// {0C9BB460-51AC-11D0-90EA-00AA0060F86C}
constexpr GUID kIidStiUsd = {0x0C9BB460, 0x51AC, 0x11D0, {0x90, 0xEA, 0x00, 0xAA, 0x00, 0x60, 0xF8, 0x6C}};
// {128A9860-52DC-11D0-9EDF-444553540000}
constexpr GUID kIidStiDeviceControl = {0x128A9860, 0x52DC, 0x11D0, {0x9E, 0xDF, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// The same bit as STI_DEVSTATUS_ONLINE_STATE in still_image.h, taken from it so that a status mask
// means the same on the driver's side and on the caller's.
constexpr DWORD STI_DEVSTATUS_ONLINE = STI_DEVSTATUS_ONLINE_STATE;
constexpr DWORD STI_EVENTHANDLING_PENDING = 4;
constexpr size_t MAX_NOTIFICATION_DATA = 64;
constexpr size_t MAX_PATH_WIDE = 260;
constexpr size_t STI_MAX_ERROR_TEXT = 255;

#pragma pack(push, 8)

// StiUsdCaps is what GetCapabilities of a driver fills. The asserts after these records pin their
// layout, because the driver is a separately built binary that reads and writes them by offset.
struct StiUsdCaps {
    DWORD dwVersion;
    DWORD dwGenericCaps;
};
static_assert(sizeof(StiUsdCaps) == 8);

// Three DWORDs and 255 wide characters make 12 + 510 = 522 bytes, which DWORD alignment rounds up
// to 524. The text length is therefore part of the binary layout.
struct StiErrorInfo {
    DWORD dwSize;
    HRESULT dwGenericError;
    DWORD dwVendorError;
    WCHAR szExtendedErrorText[STI_MAX_ERROR_TEXT];
};
static_assert(sizeof(StiErrorInfo) == 524);
static_assert(offsetof(StiErrorInfo, szExtendedErrorText) == 12);

// The error record is embedded, not pointed to: 16 bytes of DWORDs and the 524 of StiErrorInfo
// give 540, so a change to that record moves this one too.
struct StiDiag {
    DWORD dwSize;
    DWORD dwBasicDiagCode;
    DWORD dwVendorDiagCode;
    DWORD dwStatusMask;
    StiErrorInfo sErrorInfo;
};
static_assert(sizeof(StiDiag) == 540);
static_assert(offsetof(StiDiag, sErrorInfo) == 16);

// The GUID needs only 4-byte alignment, so it follows dwSize directly and the data starts at 4 +
// 16 = 20, even under the 8-byte packing.
struct StiNotify {
    DWORD dwSize;
    GUID guidNotificationCode;
    BYTE abNotificationData[MAX_NOTIFICATION_DATA];
};
static_assert(sizeof(StiNotify) == 84);
static_assert(offsetof(StiNotify, abNotificationData) == 20);

#pragma pack(pop)

// The service's side, one per device: the driver asks it for the port.
struct IStiDeviceControl {
    // Callers reach these methods by vtable slot, so the declaration order is the contract.
    // Inserting, removing or reordering a method makes an already built driver call the wrong one;
    // GetMyDevicePortName has to stay the eleventh slot.
    virtual HRESULT __stdcall QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG __stdcall AddRef() = 0;
    virtual ULONG __stdcall Release() = 0;
    virtual HRESULT __stdcall Initialize(DWORD deviceType, DWORD mode, LPCWSTR portName, DWORD flags) = 0;
    virtual HRESULT __stdcall RawReadData(void* buffer, DWORD* bytes, OVERLAPPED* overlapped) = 0;
    virtual HRESULT __stdcall RawWriteData(void* buffer, DWORD bytes, OVERLAPPED* overlapped) = 0;
    virtual HRESULT __stdcall RawReadCommand(void* buffer, DWORD* bytes, OVERLAPPED* overlapped) = 0;
    virtual HRESULT __stdcall RawWriteCommand(void* buffer, DWORD bytes, OVERLAPPED* overlapped) = 0;
    virtual HRESULT __stdcall RawDeviceControl(DWORD code, void* inData, DWORD inSize, void* outData,
                                               DWORD outSize, DWORD* actual) = 0;
    virtual HRESULT __stdcall GetLastError(DWORD* lastError) = 0;
    virtual HRESULT __stdcall GetMyDevicePortName(LPWSTR portName, DWORD length) = 0;
    virtual HRESULT __stdcall GetMyDeviceHandle(HANDLE* handle) = 0;
    virtual HRESULT __stdcall GetMyDeviceOpenMode(DWORD* mode) = 0;
    virtual HRESULT __stdcall WriteToErrorLog(DWORD messageType, LPCWSTR message, HRESULT error) = 0;

protected:
    // Protected and not virtual: nobody can delete through the interface, so Release is the way to
    // let go, and no destructor slots enter the vtable.
    ~IStiDeviceControl() = default;
};

// The driver: the service passes the device calls of IStiDevice to it.
struct IStiUSD {
    virtual HRESULT __stdcall QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG __stdcall AddRef() = 0;
    virtual ULONG __stdcall Release() = 0;
    virtual HRESULT __stdcall Initialize(IStiDeviceControl* control, DWORD stiVersion, HKEY parameters) = 0;
    virtual HRESULT __stdcall GetCapabilities(StiUsdCaps* caps) = 0;
    virtual HRESULT __stdcall GetStatus(StiDeviceStatus* status) = 0;
    virtual HRESULT __stdcall DeviceReset() = 0;
    virtual HRESULT __stdcall Diagnostic(StiDiag* diag) = 0;
    virtual HRESULT __stdcall Escape(DWORD function, void* inData, DWORD inSize, void* outData, DWORD outSize,
                                     DWORD* actual) = 0;
    virtual HRESULT __stdcall GetLastError(DWORD* lastError) = 0;
    virtual HRESULT __stdcall LockDevice() = 0;
    virtual HRESULT __stdcall UnLockDevice() = 0;
    virtual HRESULT __stdcall RawReadData(void* buffer, DWORD* bytes, OVERLAPPED* overlapped) = 0;
    virtual HRESULT __stdcall RawWriteData(void* buffer, DWORD bytes, OVERLAPPED* overlapped) = 0;
    virtual HRESULT __stdcall RawReadCommand(void* buffer, DWORD* bytes, OVERLAPPED* overlapped) = 0;
    virtual HRESULT __stdcall RawWriteCommand(void* buffer, DWORD bytes, OVERLAPPED* overlapped) = 0;
    virtual HRESULT __stdcall SetNotificationHandle(HANDLE event) = 0;
    virtual HRESULT __stdcall GetNotificationData(StiNotify* notify) = 0;
    virtual HRESULT __stdcall GetLastErrorInfo(StiErrorInfo* info) = 0;

protected:
    ~IStiUSD() = default;
};

// The in-process server's exports, bound by name.
using DllGetClassObjectFn = HRESULT(__stdcall*)(REFCLSID classId, REFIID iid, void** object);
using DllCanUnloadNowFn = HRESULT(__stdcall*)();
// LoadDriver cannot do without this export and answers CO_E_ERRORINDLL when it is absent.
constexpr char kDllGetClassObject[] = "DllGetClassObject";
// This one is optional: UnloadServer frees a server that lacks it without asking.
constexpr char kDllCanUnloadNow[] = "DllCanUnloadNow";

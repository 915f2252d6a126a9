// The driver's system calls in Win32.
#include "usd_io.h"

#include <winioctl.h>
#include <ddk/scsiscan.h>

namespace usd_io {

static_assert(IOCTL_SCSISCAN_CMD == 0x190012);

HANDLE OpenPort(const char* name)
{
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_SYSTEM, nullptr);
}

void ClosePort(HANDLE port)
{
    CloseHandle(port);
}

HANDLE CreateRequestEvent()
{
    return CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

void CloseRequestEvent(HANDLE event)
{
    CloseHandle(event);
}

bool SendCommand(HANDLE port, HANDLE event, const void* command, DWORD commandLength, void* data, DWORD length,
                 DWORD* returned, DWORD waitMs)
{
    void* in = const_cast<void*>(command);
    if (event == nullptr)
        return DeviceIoControl(port, IOCTL_SCSISCAN_CMD, in, commandLength, data, length, returned, nullptr);
    OVERLAPPED overlapped = {};
    overlapped.hEvent = event;
    if (DeviceIoControl(port, IOCTL_SCSISCAN_CMD, in, commandLength, data, length, returned, &overlapped))
        return true;
    // Any other error means that no request is under way, so nothing would ever signal the event.
    if (GetLastError() != ERROR_IO_PENDING)
        return false;
    const DWORD start = GetTickCount();
    while (!HasOverlappedIoCompleted(&overlapped)) {
        // The unsigned difference survives a wrap of the tick count: from 0xFFFFFFF0 to 0x10 is 32
        // ms. After a stale wake at 5 ms of 1000, the next wait is for the remaining 995.
        const DWORD waited = GetTickCount() - start;
        if (waited >= waitMs || WaitForSingleObject(event, waitMs - waited) != WAIT_OBJECT_0) {
            // CancelIo reaches only requests issued by the calling thread, and all of those on
            // this port.
            CancelIo(port);
            break;
        }
    }
    // Until a cancelled request has ended the class driver may still write
    // the status byte and the buffers.
    while (!HasOverlappedIoCompleted(&overlapped))
        WaitForSingleObject(event, INFINITE);
    // The result is taken after the end, so a request that completed just before the cancel still
    // counts as a success.
    return GetOverlappedResult(port, &overlapped, returned, FALSE);
}

void Sleep(DWORD ms)
{
    ::Sleep(ms);
}

}  // namespace usd_io

/*
 * Carries the module's bridge traffic to the kernel driver through Win32 file handles, device
 * control requests and the system tick count. Plain transfers block until the driver ends them;
 * the overlapped pair starts a transfer and hands it to FinishOverlapped, which bounds the wait.
 * Only a pipe opened with the overlapped flag suits that pair. No state is kept here, so the
 * caller owns a handle from Open until Close.
 */
#include "bridge_io.h"

#include <windows.h>

namespace bridge_io {

namespace {

HANDLE AsHandle(Handle h) { return reinterpret_cast<HANDLE>(h); }

// An overlapped transfer on Windows 95: the wait is on the pipe handle
// itself, as the bridge driver signals it there.
bool FinishOverlapped(Handle pipe, BOOL started, OVERLAPPED* overlapped, uint32_t* count, uint32_t waitMs)
{
    DWORD done = 0;
    if (!started && GetLastError() != ERROR_IO_PENDING)
        return false;
    // A transfer that completed at once skips the wait. For a pending one the OVERLAPPED sits in
    // the caller's stack frame, so after CancelIo the blocking GetOverlappedResult has to see the
    // request end before that frame goes; the count stays 0, as the caller set it.
    if (!started && WaitForSingleObject(AsHandle(pipe), waitMs) != WAIT_OBJECT_0) {
        CancelIo(AsHandle(pipe));
        GetOverlappedResult(AsHandle(pipe), overlapped, &done, TRUE);
        return false;
    }
    if (!GetOverlappedResult(AsHandle(pipe), overlapped, &done, FALSE))
        return false;
    *count = done;
    return true;
}

}  // namespace

Handle Open(const char* name, bool overlapped)
{
    const DWORD flags = overlapped ? FILE_FLAG_OVERLAPPED : 0;
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, flags, nullptr);
    // CreateFileA reports failure as INVALID_HANDLE_VALUE, which is not zero, so it is mapped to
    // the seam's own kNoHandle.
    return h == INVALID_HANDLE_VALUE ? kNoHandle : reinterpret_cast<Handle>(h);
}

void Close(Handle handle)
{
    CloseHandle(AsHandle(handle));
}

bool Control(Handle device, uint32_t code, uint8_t record[8])
{
    DWORD returned = 0;
    return DeviceIoControl(AsHandle(device), code, record, 8, record, 8, &returned, nullptr) != 0;
}

bool Read(Handle pipe, uint8_t* buffer, uint32_t length, uint32_t* count)
{
    DWORD done = 0;
    const BOOL ok = ReadFile(AsHandle(pipe), buffer, length, &done, nullptr);
    *count = done;
    return ok != 0;
}

bool Write(Handle pipe, const uint8_t* buffer, uint32_t length, uint32_t* count)
{
    DWORD done = 0;
    const BOOL ok = WriteFile(AsHandle(pipe), buffer, length, &done, nullptr);
    *count = done;
    return ok != 0;
}

bool ReadOverlapped(Handle pipe, uint8_t* buffer, uint32_t length, uint32_t* count, uint32_t waitMs)
{
    OVERLAPPED overlapped = {};
    *count = 0;
    const BOOL started = ReadFile(AsHandle(pipe), buffer, length, nullptr, &overlapped);
    return FinishOverlapped(pipe, started, &overlapped, count, waitMs);
}

bool WriteOverlapped(Handle pipe, const uint8_t* buffer, uint32_t length, uint32_t* count, uint32_t waitMs)
{
    OVERLAPPED overlapped = {};
    *count = 0;
    const BOOL started = WriteFile(AsHandle(pipe), buffer, length, nullptr, &overlapped);
    return FinishOverlapped(pipe, started, &overlapped, count, waitMs);
}

uint32_t TickCount()
{
    return GetTickCount();
}

void Sleep(uint32_t ms)
{
    ::Sleep(ms);
}

}  // namespace bridge_io

// Every call of the driver that reaches the system: the port's handle, the
// request events, the class driver's device I/O control with its overlapped
// wait and cancel, and Sleep. The shipped driver has them in Win32
// (usd_io_win32.cpp); the test build puts the class driver stand-in and a
// virtual clock in their place (tests/usd_io_sim.cpp).
#pragma once

#include <windows.h>

namespace usd_io {

// Opens the port for reading and writing, shared, existing only,
// overlapped, with the system attribute; INVALID_HANDLE_VALUE with the
// system's last error set when it does not open.
HANDLE OpenPort(const char* name);
void ClosePort(HANDLE port);

// An unnamed auto-reset event; null when none can be made.
HANDLE CreateRequestEvent();
void CloseRequestEvent(HANDLE event);

// One IOCTL_SCSISCAN_CMD request. With an event: overlapped; a request that
// ends at once is not waited for; one still pending is waited for at most
// waitMs, a wake counting only once the request itself has ended (the
// event may hold the signal of an earlier request that ended at once); a
// request still running then is cancelled and its end awaited, so the
// command's status byte and the buffers are the caller's again on return.
// Without an event: synchronous. False when the request failed, was
// cancelled or did not reach the class driver.
bool SendCommand(HANDLE port, HANDLE event, const void* command, DWORD commandLength, void* data, DWORD length,
                 DWORD* returned, DWORD waitMs);

void Sleep(DWORD ms);

}  // namespace usd_io

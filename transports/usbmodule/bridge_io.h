// Every call that reaches the bridge's kernel driver or the clock: device
// and pipe handles, control requests, pipe transfers and their overlapped
// waits, the tick count and Sleep. The shipped module has them in Win32
// (bridge_io_win32.cpp); the test build puts the simulated bridge and a
// virtual clock in their place (tests/bridge_io_sim.cpp).
#pragma once

#include <cstdint>

namespace bridge_io {

using Handle = intptr_t;
constexpr Handle kNoHandle = 0;

// Opens a device or pipe name for reading and writing, shared, existing
// only (for overlapped transfers when asked); kNoHandle when it does not open.
Handle Open(const char* name, bool overlapped);
void Close(Handle handle);
// One control request with the 8-byte record as input and output; false
// when the driver did not take it.
bool Control(Handle device, uint32_t code, uint8_t record[8]);
// Plain pipe transfers.
bool Read(Handle pipe, uint8_t* buffer, uint32_t length, uint32_t* count);
bool Write(Handle pipe, const uint8_t* buffer, uint32_t length, uint32_t* count);
// Windows 95: one overlapped transfer waited for at most waitMs; past that
// the request is cancelled and its end awaited before the buffer goes.
bool ReadOverlapped(Handle pipe, uint8_t* buffer, uint32_t length, uint32_t* count, uint32_t waitMs);
bool WriteOverlapped(Handle pipe, const uint8_t* buffer, uint32_t length, uint32_t* count, uint32_t waitMs);

uint32_t TickCount();
void Sleep(uint32_t ms);

}  // namespace bridge_io

// Driver-wide state shared by the layers of the library: one device, one
// scan and one error state per process.
#pragma once

#include <cstdint>

#include "kemra32.h"

enum ScanState : uint32_t {
    kScanIdle = 0,
    kScanParametersSet = 1,
    kScanStarted = 2,
    kScanReading = 3,
    kScanEnding = 4,
};

struct DriverState {
    uint32_t peripheralType = kPeripheralScsi;
    uint32_t tryOrder[2] = {kPeripheralUsb, kPeripheralScsi};
    uint32_t scanState = kScanIdle;
    uint8_t currentSelector = 0;
    uint8_t fileSourceMode = 0;
    uint8_t readAheadRunning = 0;
    // The last UD_Open or UD_OpenEx succeeded and no UD_Close followed.
    uint8_t deviceOpen = 0;
    // Debug timings of one scan cycle, in ms.
    uint32_t scanStartTick = 0;
    uint32_t warmupTime = 0;
};

extern DriverState g_driver;

// The one error state; UD_Command and UD_Read clear it first.
extern UdErrorRecord g_error;

void ClearErrorState();

// Writes min(caller size, 20) bytes of the error state into the caller's
// record; a null record or a size below 1 gets nothing.
void CopyErrorRecord(UdErrorRecord* caller);

// Copies at most min(caller size, own size) bytes of a size-prefixed record
// the library owns into the caller's record of the same kind.
void CopySizedRecord(void* callerRecord, const void* own, uint32_t ownSize);

// Copies at most min(caller size, own size) bytes of a caller's
// size-prefixed record into the library's copy; the rest is cleared.
void CopyFromCallerRecord(void* own, uint32_t ownSize, const void* callerRecord);

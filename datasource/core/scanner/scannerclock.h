// The clock the scanner facade waits by: Sleep and the tick count, replaceable
// so tests run the waits without real time passing.
#pragma once

#include <windows.h>

class ScannerClock {
public:
    virtual ~ScannerClock() = default;
    virtual DWORD TickCount() = 0;
    virtual void Sleep(DWORD ms) = 0;
};

// The clock in use; the system's until a test sets another. Setting null
// restores the system clock. Answers the clock in place before.
ScannerClock* SetScannerClock(ScannerClock* clock);
ScannerClock& GetScannerClock();

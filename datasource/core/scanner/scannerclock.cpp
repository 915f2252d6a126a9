/*
 * Keeps the process-wide pointer to the clock in use, which starts at a stateless wrapper over the
 * Win32 tick count and sleep.
 */
#include "scannerclock.h"

namespace {

class SystemClock : public ScannerClock {
public:
    DWORD TickCount() override { return GetTickCount(); }
    // The leading :: is needed: a plain Sleep(ms) would call this method again without end.
    void Sleep(DWORD ms) override { ::Sleep(ms); }
};

SystemClock systemClock;
ScannerClock* current = &systemClock;

}  // namespace

ScannerClock* SetScannerClock(ScannerClock* clock)
{
    ScannerClock* previous = current;
    current = clock ? clock : &systemClock;
    return previous;
}

ScannerClock& GetScannerClock() { return *current; }

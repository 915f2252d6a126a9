// A tick count that moves only when the test advances it, in place of the
// system's for the object's life, so waits of the dialogs take no real time.
#pragma once

#include "scannerclock.h"

#include <windows.h>

class HeldClock : public ScannerClock {
public:
    HeldClock() { previous = SetScannerClock(this); }
    ~HeldClock() override { SetScannerClock(previous); }
    HeldClock(const HeldClock&) = delete;
    HeldClock& operator=(const HeldClock&) = delete;

    DWORD TickCount() override { return now; }
    void Sleep(DWORD ms) override { now += ms; }
    void Advance(DWORD ms) { now += ms; }

private:
    // Away from zero: a phase start of zero reads as a phase never begun.
    DWORD now = 50000;
    ScannerClock* previous = nullptr;
};

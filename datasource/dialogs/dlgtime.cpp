/*
 * Times the phases of a scan on the scanner clock and shows them in seconds. A phase method called
 * with non-zero records a start tick, and the matching call with 0 adds the tick difference to
 * that phase's sum and to the total. Warm-up has to come first: its start tick is also the base of
 * the elapsed time, and it starts the timer that keeps that figure moving until parking ends.
 * While the window is hidden the phase methods return without recording anything.
 */
#include "dlgtime.h"

#include "scannerclock.h"

#include <cstdio>

namespace {

const char kTimeFormat[] = "%.1f sec.";
const char kStatusReady[] = "Ready";
const char kStatusWarmup[] = "Warmup";
const char kStatusCalibrate[] = "Calibrate";
const char kStatusRead[] = "Read";
const char kStatusPark[] = "Park";
const char kStatusFinish[] = "Finish";

// Advances the elapsed time from warm-up to the end of parking.
const UINT_PTR kElapsedTimer = 100;
const UINT kElapsedTimerMs = 500;

} // namespace

// Zero stands for a phase that has not begun; TimedPhase then adds nothing when the phase is
// ended.
uint32_t UDlgTime::calibrateStart = 0;
uint32_t UDlgTime::readStart = 0;
uint32_t UDlgTime::parkStart = 0;

DEFINE_RESPONSE_TABLE1(UDlgTime, TDialog)
    EV_WM_TIMER
END_RESPONSE_TABLE

UDlgTime::UDlgTime(TWindow* parent, TResId resId, TModule* module)
    : TDialog(parent, resId, module), statusText(kStatusReady)
{
    SetBkgndColor(TColor::LtGray);
    Reset();
}

void UDlgTime::SetupWindow()
{
    TDialog::SetupWindow();
    SetBkgndColor(TColor::LtGray);
}

void UDlgTime::ShowTime(int controlId, uint32_t ms)
{
    // The tick difference is in milliseconds, so 12340 becomes "12.3 sec.". The largest 32-bit
    // value gives "4294967.3 sec.", well within the buffer.
    char text[32];
    std::snprintf(text, sizeof text, kTimeFormat, ms * 0.001);
    SetDlgItemTextA(HWindow, controlId, text);
}

// Status, total and the time since warm-up began.
void UDlgTime::RefreshRunning()
{
    SetDlgItemTextA(HWindow, IDC_TIME_STATUS, statusText.c_str());
    ShowTime(IDC_TIME_TOTAL, totalMs);
    ShowTime(IDC_TIME_ELAPSED, GetScannerClock().TickCount() - startTick);
}

void UDlgTime::Reset()
{
    if (!IsWindowVisible())
        return;
    totalMs = warmupMs = calibrateMs = readMs = parkMs = 0;
    ShowTime(IDC_TIME_WARMUP, warmupMs);
    ShowTime(IDC_TIME_CALIBRATE, calibrateMs);
    ShowTime(IDC_TIME_READ, readMs);
    ShowTime(IDC_TIME_PARK, parkMs);
    RefreshRunning();
    // RefreshRunning has just shown the time since the old startTick, so the field is overwritten
    // with zero here.
    ShowTime(IDC_TIME_ELAPSED, 0);
}

void UDlgTime::WarmupPhase(int begin)
{
    if (!IsWindowVisible())
        return;
    uint32_t now = GetScannerClock().TickCount();
    if (begin) {
        // RefreshRunning measures from this tick through all later phases, not just during
        // warm-up.
        startTick = now;
        statusText = kStatusWarmup;
        SetTimer(kElapsedTimer, kElapsedTimerMs);
    } else {
        warmupMs += now - startTick;
        totalMs += now - startTick;
    }
    ShowTime(IDC_TIME_WARMUP, warmupMs);
    RefreshRunning();
}

// Tick differences are unsigned, so a tick-count wrap inside a phase still
// gives its length.
void UDlgTime::TimedPhase(int begin, uint32_t& phaseStart, uint32_t& phaseMs, const char* status, int valueId)
{
    uint32_t now = GetScannerClock().TickCount();
    if (begin) {
        phaseStart = now;
        statusText = status;
    } else if (phaseStart != 0) {
        // With a start of 0xFFFFFF00 and now at 0x00000100 the difference is 0x200, or 512 ms. The
        // start tick is kept afterwards, so each begin must be matched by a single end.
        phaseMs += now - phaseStart;
        totalMs += now - phaseStart;
    }
    ShowTime(valueId, phaseMs);
    RefreshRunning();
}

void UDlgTime::CalibratePhase(int begin)
{
    if (IsWindowVisible())
        TimedPhase(begin, calibrateStart, calibrateMs, kStatusCalibrate, IDC_TIME_CALIBRATE);
}

void UDlgTime::ReadPhase(int begin)
{
    if (IsWindowVisible())
        TimedPhase(begin, readStart, readMs, kStatusRead, IDC_TIME_READ);
}

void UDlgTime::ParkPhase(int begin)
{
    if (!IsWindowVisible())
        return;
    // TimedPhase sets the status only on a begin, so the text stored here survives the call below.
    if (!begin) {
        // Finish shows with the last refresh of the phase.
        statusText = kStatusFinish;
        KillTimer(kElapsedTimer);
    }
    TimedPhase(begin, parkStart, parkMs, kStatusPark, IDC_TIME_PARK);
}

void UDlgTime::EvTimer(UINT)
{
    DefaultProcessing();
    RefreshRunning();
}

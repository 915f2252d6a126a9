// The scan time window: a small modeless diagnostic window showing how long
// the phases of a scan take. Built from its resource unchanged (English, no
// localisation); while it is hidden every operation does nothing.
#pragma once

#include "dialog_ids.h"

#include <owl/dialog.h>

#include <cstdint>
#include <string>

class UDlgTime : public TDialog {
public:
    UDlgTime(TWindow* parent, TResId resId = IDD_SCAN_TIME, TModule* module = nullptr);

    void SetupWindow() override;

    // Zeroes the five totals (when visible).
    void Reset();
    // Non-zero begins the phase, 0 ends it and adds its time.
    void WarmupPhase(int begin);
    void CalibratePhase(int begin);
    void ReadPhase(int begin);
    void ParkPhase(int begin);

    void EvTimer(UINT timerId);

    DECLARE_RESPONSE_TABLE(UDlgTime);

private:
    // A phase other than warm-up: its start tick is class-wide.
    void TimedPhase(int begin, uint32_t& phaseStart, uint32_t& phaseMs, const char* status, int valueId);
    void ShowTime(int controlId, uint32_t ms);
    void RefreshRunning();

    std::string statusText;
    uint32_t startTick = 0;
    uint32_t totalMs = 0;
    uint32_t warmupMs = 0;
    uint32_t calibrateMs = 0;
    uint32_t readMs = 0;
    uint32_t parkMs = 0;

    static uint32_t calibrateStart;
    static uint32_t readStart;
    static uint32_t parkStart;
};

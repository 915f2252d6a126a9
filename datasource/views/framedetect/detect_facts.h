// What frame detection needs to know of the scanner, filled by the caller
// from the scanner facade so that detection needs no main frame.
#pragma once

#include <windows.h>

#include <cstdint>

class UScanJob;
class UScanner;

struct AfdScannerFacts {
    int32_t modelId = 35;
    bool hasAlternativeLens = false;   // at least two lenses
    bool highPowerLensInUse = false;   // the current job asks for the high-power lens
    bool hasAltSlideTray = false;      // models 31-34
    RECT transparencyArea[2] = {};     // normal and high-power lens, 1/1200 inch
    int32_t baseResolution = 1200;

    // The job's scan area for a holder original: the transparency area of
    // the lens the job uses.
    RECT ScanAreaFor(const UScanJob& job) const;
    bool HighPowerLens() const { return hasAlternativeLens && highPowerLensInUse; }
};

AfdScannerFacts ReadScannerFacts(UScanner& scanner, const UScanJob& currentJob);

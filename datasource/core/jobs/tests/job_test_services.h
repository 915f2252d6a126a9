// Scanner and host answers for the job tests, installed for one test and
// removed at its end.
#pragma once

#include "jobs/job_services.h"
#include "jobs/scan_job.h"

#include <string>

// Tests change the public fields to steer the answers and read the last... fields to see what the
// job asked for. The destructor installs null and not an earlier scanner, so only one should live
// at a time.
class TestScanner : public UJobScanner {
public:
    TestScanner() { SetJobScanner(this); }
    ~TestScanner() override { SetJobScanner(nullptr); }

    bool IsDriverLoaded() override { return driverLoaded; }
    bool HasAlternativeLens() override { return alternativeLens; }
    bool SupportsMoreBits() override { return moreBits; }
    int GetOpticalResolutionX(bool alt) override { return alt ? 4800 : opticalX; }
    TRect GetScanAreaIn1200(int lightPath, bool alt) override
    {
        // Recorded for both lenses, before the area is chosen.
        lastLightPath = lightPath;
        return alt ? highPowerArea : normalArea;
    }
    void GetDefaultLevels(int lightPath, int& highlight, int& shadow, int& gamma100) override
    {
        // The two highlights differ so that a test can tell from the level which light path the
        // job passed.
        highlight = lightPath == 2 ? 175 : 210;
        shadow = 0;
        gamma100 = 150;
    }
    int GetDefaultLineartBrightness() override { return 20; }
    int GetToneCurveValue(int level, int channel) override
    {
        lastToneChannel = channel;
        // Halving uses integer division, so level 77 would give 38.
        return toneCurveHalves ? level / 2 : level;
    }

    bool driverLoaded = true;
    bool alternativeLens = true;
    bool moreBits = true;
    bool toneCurveHalves = false;
    int opticalX = 1200;
    TRect normalArea{0, 0, 10200, 14040};
    TRect highPowerArea{1000, 1000, 5000, 5000};
    int lastLightPath = -1;
    int lastToneChannel = -1;
};

// Must be created before a job whose defaults depend on the host. Like the scanner, it leaves null
// behind.
class TestHost : public UJobHost {
public:
    TestHost() { SetJobHost(this); }
    ~TestHost() override { SetJobHost(nullptr); }

    int GetHostKind() override { return hostKind; }
    int GetControlMode() override { return controlMode; }
    std::string GetProcessorOutputFolder() override { return processorFolder; }
    void LoadFactoryPreset(UScanJob& job, bool reportMissing) override
    {
        presetLoads++;
        presetReportMissing = reportMissing;
        // The value 42 marks the caller's own job, which arrives by reference, so a test can see
        // that the preset reached it.
        job.Brightness = 42;
    }
    HMENU GetRgbPrinterProfileMenu() override { return rgbMenu; }
    HMENU GetCmykPrinterProfileMenu() override { return cmykMenu; }

    int hostKind = 4;
    int controlMode = kControlFull;
    std::string processorFolder = "C:\\ipm\\out\\";
    int presetLoads = 0;
    bool presetReportMissing = false;
    HMENU rgbMenu = nullptr;
    HMENU cmykMenu = nullptr;
};

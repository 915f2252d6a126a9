// What a scan job asks of the rest of the data source: the scanner, the
// host, the main frame's settings and menus, the outside processor's folders
// and the factory presets. The data source installs its answers when it
// opens; until then (and in tests without their own) the answers of a data
// source with no scanner, no host and no menus stand in.
#pragma once

#include "bindings/ipm.h"

#include <owl/geometry.h>

#include <windows.h>

#include <string>

class UScanJob;

class UJobScanner {
public:
    virtual ~UJobScanner() = default;
    virtual bool IsDriverLoaded() = 0;
    virtual bool HasAlternativeLens() = 0;
    virtual bool SupportsMoreBits() = 0;
    virtual int GetOpticalResolutionX(bool alternativeLens) = 0;
    // Light path 0 reflective, 1 document feeder, 2 transmissive.
    virtual TRect GetScanAreaIn1200(int lightPath, bool alternativeLens) = 0;
    virtual void GetDefaultLevels(int lightPath, int& highlight, int& shadow, int& gamma100) = 0;
    virtual int GetDefaultLineartBrightness() = 0;
    virtual int GetToneCurveValue(int level, int channel) = 0;
};

class UJobHost {
public:
    virtual ~UJobHost() = default;
    virtual int GetHostKind() = 0;
    // The settings' control mode: 1940, 1941 or 1942.
    virtual int GetControlMode() = 0;
    // The outside image-processing program's output folder.
    virtual std::string GetProcessorOutputFolder() = 0;
    virtual void LoadFactoryPreset(UScanJob& job, bool reportMissing) = 0;
    // The main frame's printer-profile pop-up menus; null before they exist.
    virtual HMENU GetRgbPrinterProfileMenu() = 0;
    virtual HMENU GetCmykPrinterProfileMenu() = 0;
};

// Null restores the stand-in answers.
void SetJobScanner(UJobScanner* scanner);
UJobScanner& GetJobScanner();
void SetJobHost(UJobHost* host);
UJobHost& GetJobHost();

// Host kinds that jobs tell apart: kHostKindProcessingKit.

// Control modes of the settings.
inline constexpr int kControlFull = 1940;
inline constexpr int kControlProcessor = 1941;
inline constexpr int kControlColorMatch = 1942;

// The application settings that the main frame carries as its first base:
// control mode, units, preview area and options, tool-window places, monitor
// gamma, preferences and the colour profiles in use; also where the data
// source keeps its files and what the product is called.
#pragma once

#include <owl/geometry.h>

#include "bindings/color_match.h"
#include "support/support.h"

#include <cstdint>
#include <string>

class ULookupTable;

inline constexpr const char kSettingsSection[] = "Setting";
inline constexpr const char kSettingsFileName[] = "velora32.ini";
inline constexpr const char kDefaultJobFileName[] = "velora32d.ini";
inline constexpr const char kPreviewCacheFileName[] = "UPREVIEW.TMP";
inline constexpr const char kHelpSection[] = "VESK_TWAIN";
inline constexpr const char kHelpFileKey[] = "Help File";
inline constexpr const char kDefaultHelpPath[] = "\\VESK\\TWAIN.HLP";
inline constexpr const char kControlVersionKey[] = "ControlVersion";
inline constexpr const char kNetworkSection[] = "VeskScanner";
inline constexpr const char kProductBaseName[] = "VeloraScan";
inline constexpr const char kProductBits[] = "32";
inline constexpr const char kNetworkSuffix[] = "/Network";

// Control modes.
inline constexpr int kOperatorFull = 1940;
inline constexpr int kOperatorProcessor = 1941;
inline constexpr int kOperatorColorMatch = 1942;
inline constexpr int kPreviewSizeMax = 1018;
inline constexpr int kPreviewSizeCustom = 1019;

bool GetProgramVersion(int& major, int& minor);
bool GetVersionText(std::string& text);

class UControl {
public:
    UControl();
    UControl(const UControl&) = default;
    UControl& operator=(const UControl&) = default;

    virtual std::string GetSectionName();
    virtual std::string GetSettingsFile(bool defaultJobFile);
    virtual std::string GetHelpFile();
    virtual std::string GetPreviewCacheFile();
    virtual bool GetCaptionName(std::string& text);
    virtual bool GetProductName(std::string& text);
    virtual bool IsNetworkMode();

    void SetDefaults();
    void ReadSettings(const char* file, const char* section, bool showErrors);
    void ReadPreferences(const char* file, const char* section);
    void WritePreferences(const char* file, const char* section);
    void WriteSettings(const char* file, const char* section);

    // Passes a 256-entry table through the monitor gamma of a channel (0-2;
    // above 2 the mean of red, green and blue).
    void ApplyMonitorGamma(int channel, ULookupTable& table) const;

    int32_t scanType;
    int32_t operatorType;
    int32_t currentTool;
    int32_t viewUnit;
    int32_t scaleUnit;
    TRect previewRect;
    TRect wndControlRect;
    TRect wndPreviewRect;
    TRect wndJobListRect;
    TRect wndPixelInfoRect;
    int32_t showPreviewWndOnly;
    int32_t showRuler;
    int32_t sameMonitorGamma;
    ChannelValues monitorGamma;
    int32_t wholeHistogram;
    int32_t applyToPreview;
    int32_t keepPreviewImage;
    int32_t keepCurrentSetting;
    int32_t enableTip;
    int32_t scanQuality;
    int32_t previewSizeId;
    int32_t previewAlignId;
    int32_t previewDpi;
    ColorProfileInfo monitorProfile;
    ColorProfileInfo reflectiveInputProfile;
    ColorProfileInfo transparencyInputProfile;
    ColorProfileInfo srgbProfile;
    int32_t pixelPickerType;
};

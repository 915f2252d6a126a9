// Application settings: defaults, section "Setting" of velora32.ini, file
// places, product name and network mode.
#include "control.h"

#include "jobs/ini_values.h"
#include "local/msgbox.h"
#include "tone/lookup_table.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kProgramMajor = 4;
constexpr int kProgramMinor = 71;
// ReadSettings refuses sections with a lower number, so raising this makes existing files out of
// date.
constexpr float kControlVersion = 1.0f;

constexpr int kTextSettingOutOfDate = 24539;
constexpr int kTextSettingInvalid = 24540;

// Monitor gamma is stored in hundredths: 160 means 1.6, and the limits 10 and 1000 mean 0.1 and
// 10.
constexpr int kDefaultMonitorGamma = 160;
constexpr int kMinMonitorGamma = 10;
constexpr int kMaxMonitorGamma = 1000;
constexpr int kMinPreviewDpi = 50;

// Keys of section "Setting".
constexpr char kScanType[] = "ScanType";
constexpr char kOperatorType[] = "OperatorType";
constexpr char kViewUnit[] = "ViewUnit";
constexpr char kScaleUnit[] = "ScaleUnit";
constexpr char kPreviewRect[] = "PreviewRect";
constexpr char kWndControlRect[] = "WndControlRect";
constexpr char kWndPreviewRect[] = "WndPreviewRect";
constexpr char kWndJobListRect[] = "WndJobListRect";
constexpr char kWndPixelInfoRect[] = "WndPixelInfoRect";
constexpr char kShowPreviewWndOnly[] = "ShowPreviewWndOnly";
constexpr char kShowRuler[] = "ShowRuler";
constexpr char kSameMonitorGamma[] = "SameMonitorGamma";
constexpr char kMonitorGamma[] = "MonitorGamma";
constexpr char kWholeHistogram[] = "WholeHistogram";
constexpr char kApplyToPreview[] = "ApplyToPreview";
constexpr char kPreviewSizeId[] = "PreviewSizeId";
constexpr char kPreviewAlignId[] = "PreviewAlignId";
constexpr char kPreviewDpi[] = "PreviewDpi";
constexpr char kPixelPickerType[] = "PixelPickerType";
constexpr char kKeepPreviewImage[] = "KeepPreviewImage";
constexpr char kKeepCurrentSetting[] = "KeepCurrentSetting";
constexpr char kEnableTip[] = "EnableTip";
constexpr char kScanQuality[] = "ScanQuality";

// The defaults.
constexpr int kDefaultScanType = 1970;
constexpr int kDefaultTool = 1820;
constexpr int kDefaultViewUnit = 1031;
constexpr int kDefaultScaleUnit = 2036;
constexpr int kDefaultPreviewAlign = 1021;
constexpr int kDefaultPreviewDpi = 100;
constexpr int kDefaultPixelPicker = 2041;
constexpr LONG kDefaultPreviewExtent = 2400;

bool InRange(int32_t value, int32_t low, int32_t high)
{
    return value >= low && value <= high;
}

// A key whose stored value lies outside its valid set gives the default:
// a damaged file must not put the menus or views on a code they do not know.
void ReadChecked(const char* file, const char* section, const char* key, int32_t& field,
                 int32_t low, int32_t high, int32_t fallback)
{
    // If the read fails the field keeps its present value; only a value that was read and lies out
    // of range gives the fallback. A stored ViewUnit of 1040 therefore becomes 1031.
    int32_t value = field;
    if (!ReadIniInt(file, section, key, value))
        return;
    field = InRange(value, low, high) ? value : fallback;
}

// Takes the stored number without a range check.
void ReadFlag(const char* file, const char* section, const char* key, int32_t& field)
{
    ReadIniInt(file, section, key, field);
}

std::string InWindowsFolder(const char* name)
{
    std::string path = WindowsDir();
    // A drive root such as "C:\" already ends in a backslash, other folders do not. The empty test
    // must come first, as back() needs at least one character.
    if (path.empty() || path.back() != '\\')
        path += '\\';
    return path + name;
}

} // namespace

bool GetProgramVersion(int& major, int& minor)
{
    major = kProgramMajor;
    minor = kProgramMinor;
    return true;
}

bool GetVersionText(std::string& text)
{
    int major = 0;
    int minor = 0;
    if (!GetProgramVersion(major, minor))
        return false;
    char buffer[32];
    // The minor number is padded to two digits so that 5 reads "4.05" and cannot be taken for 50.
    std::snprintf(buffer, sizeof buffer, minor ? "%d.%02d" : "%d.%d", major, minor);
    text = buffer;
    // Drops one trailing zero, so 4.70 becomes "4.7". In "4.0" the zero follows the point and
    // stays.
    if (text.size() > 1 && text.back() == '0' && text[text.size() - 2] != '.')
        text.pop_back();
    return true;
}

UControl::UControl()
{
    // Fields are valid before any file is read, and settings missing from the file rely on that.
    SetDefaults();
}

// Each setting that is read or written below gets its starting value here; a new one needs a line
// here as well as in the read and write methods.
void UControl::SetDefaults()
{
    scanType = kDefaultScanType;
    operatorType = kOperatorFull;
    currentTool = kDefaultTool;
    viewUnit = kDefaultViewUnit;
    scaleUnit = kDefaultScaleUnit;
    previewRect = TRect(0, 0, kDefaultPreviewExtent, kDefaultPreviewExtent);
    wndControlRect = TRect(0, 0, 0, 0);
    wndPreviewRect = TRect(0, 0, 0, 0);
    wndJobListRect = TRect(0, 0, 0, 0);
    wndPixelInfoRect = TRect(0, 0, 0, 0);
    showPreviewWndOnly = 0;
    showRuler = 1;
    sameMonitorGamma = 1;
    monitorGamma.Fill(kDefaultMonitorGamma);
    wholeHistogram = 0;
    applyToPreview = 1;
    keepPreviewImage = 1;
    keepCurrentSetting = 1;
    enableTip = 1;
    scanQuality = 0;
    previewSizeId = kPreviewSizeMax;
    previewAlignId = kDefaultPreviewAlign;
    previewDpi = kDefaultPreviewDpi;
    pixelPickerType = kDefaultPixelPicker;
}

std::string UControl::GetSectionName()
{
    return kSettingsSection;
}

std::string UControl::GetSettingsFile(bool defaultJobFile)
{
    // True selects the default job file, false the settings file; both lie in the Windows folder.
    return InWindowsFolder(defaultJobFile ? kDefaultJobFileName : kSettingsFileName);
}

std::string UControl::GetHelpFile()
{
    char buffer[256] = {};
    const std::string file = GetSettingsFile(false);
    // The call returns the number of characters copied, so a missing or empty entry falls through
    // to the default path.
    if (GetPrivateProfileStringA(kHelpSection, kHelpFileKey, "", buffer, sizeof buffer,
                                 file.c_str()) > 0)
        return buffer;
    // The first two characters of the Windows folder are its drive, such as "C:". On an empty
    // string substr(0, 2) gives an empty string and does not throw.
    return WindowsDir().substr(0, 2) + kDefaultHelpPath;
}

std::string UControl::GetPreviewCacheFile()
{
    return InWindowsFolder(kPreviewCacheFileName);
}

bool UControl::GetCaptionName(std::string& text)
{
    if (!GetProductName(text))
        return false;
    // The suffix is added here and not in GetProductName, because IsNetworkMode builds its lookup
    // key from the product name.
    if (IsNetworkMode())
        text += kNetworkSuffix;
    return true;
}

bool UControl::GetProductName(std::string& text)
{
    text = std::string(kProductBaseName) + kProductBits;
    std::string version;
    // With version 4.71 this appends " V4.71".
    if (GetVersionText(version))
        text += " V" + version;
    return true;
}

bool UControl::IsNetworkMode()
{
    std::string product;
    // GetCaptionName must not be used here: it calls this method and the two would recurse without
    // end.
    GetProductName(product);
    // The key is at most the first 20 characters of the name; a shorter name is used whole. A
    // change of name or version within those characters changes the key that is looked up.
    const std::string key = product.substr(0, 20);
    char server[32] = {};
    // GetProfileStringA reads win.ini, not the settings file. Any non-empty entry turns network
    // mode on.
    GetProfileStringA(kNetworkSection, key.c_str(), "", server, sizeof server);
    return server[0] != '\0';
}

// Nothing is changed unless the section carries a recent enough version, so a refused file leaves
// the present settings whole. The error boxes are optional; the refusal is not.
void UControl::ReadSettings(const char* file, const char* section, bool showErrors)
{
    char version[64] = {};
    GetPrivateProfileStringA(section, kControlVersionKey, "", version, sizeof version, file);
    if (version[0] == '\0') {
        if (showErrors)
            ShowError(kTextSettingInvalid);
        return;
    }
    // strtod gives 0 for text that is no number, so such a version counts as out of date, just as
    // "0.9" does. Higher versions than the current one are accepted.
    if (std::strtod(version, nullptr) < kControlVersion) {
        if (showErrors)
            ShowError(kTextSettingOutOfDate);
        return;
    }
    ReadChecked(file, section, kScanType, scanType, 1970, 1971, kDefaultScanType);
    // The range test accepts each code from the first constant to the second, so operator codes
    // have to stay within these two.
    ReadChecked(file, section, kOperatorType, operatorType, kOperatorFull, kOperatorColorMatch,
                kOperatorFull);
    ReadChecked(file, section, kViewUnit, viewUnit, 1031, 1036, kDefaultViewUnit);
    ReadChecked(file, section, kScaleUnit, scaleUnit, 2030, 2036, kDefaultScaleUnit);
    ReadIniRect(file, section, kPreviewRect, previewRect);
    ReadIniRect(file, section, kWndControlRect, wndControlRect);
    ReadIniRect(file, section, kWndPreviewRect, wndPreviewRect);
    ReadIniRect(file, section, kWndJobListRect, wndJobListRect);
    ReadIniRect(file, section, kWndPixelInfoRect, wndPixelInfoRect);
    ReadFlag(file, section, kShowPreviewWndOnly, showPreviewWndOnly);
    ReadFlag(file, section, kShowRuler, showRuler);
    ReadFlag(file, section, kSameMonitorGamma, sameMonitorGamma);
    ChannelValues gamma;
    if (ReadIniChannels(file, section, kMonitorGamma, gamma)) {
        // Each of the five values is checked on its own: a stored 5 is below 10 and becomes 160,
        // while its neighbours are kept.
        for (int i = 0; i < 5; ++i)
            monitorGamma.At(i) = InRange(gamma.At(i), kMinMonitorGamma, kMaxMonitorGamma)
                                     ? gamma.At(i)
                                     : kDefaultMonitorGamma;
    }
    ReadFlag(file, section, kWholeHistogram, wholeHistogram);
    ReadFlag(file, section, kApplyToPreview, applyToPreview);
    ReadChecked(file, section, kPreviewSizeId, previewSizeId, 1011, 1019, kPreviewSizeMax);
    ReadFlag(file, section, kPreviewAlignId, previewAlignId);
    // Only the lower limit is checked here, since the highest useful value depends on the scanner
    // and the preview area.
    ReadChecked(file, section, kPreviewDpi, previewDpi, kMinPreviewDpi, INT32_MAX,
                kDefaultPreviewDpi);
    ReadChecked(file, section, kPixelPickerType, pixelPickerType, 2041, 2045,
                kDefaultPixelPicker);
    // The preferences come last and have their own method, so they can also be read alone; that
    // method makes no version check.
    ReadPreferences(file, section);
}

void UControl::ReadPreferences(const char* file, const char* section)
{
    ReadFlag(file, section, kKeepPreviewImage, keepPreviewImage);
    ReadFlag(file, section, kKeepCurrentSetting, keepCurrentSetting);
    ReadFlag(file, section, kEnableTip, enableTip);
    ReadFlag(file, section, kScanQuality, scanQuality);
}

void UControl::WritePreferences(const char* file, const char* section)
{
    // The version is written with the preferences too, so a section holding nothing else still
    // passes the check in ReadSettings.
    WriteIniFloat(file, section, kControlVersionKey, kControlVersion);
    WriteIniInt(file, section, kKeepPreviewImage, keepPreviewImage);
    WriteIniInt(file, section, kKeepCurrentSetting, keepCurrentSetting);
    WriteIniInt(file, section, kEnableTip, enableTip);
    WriteIniInt(file, section, kScanQuality, scanQuality);
}

// Writes each key that ReadSettings reads, with the preferences first. A key added on one side
// only would be lost or never restored.
void UControl::WriteSettings(const char* file, const char* section)
{
    WritePreferences(file, section);
    WriteIniFloat(file, section, kControlVersionKey, kControlVersion);
    WriteIniInt(file, section, kScanType, scanType);
    WriteIniInt(file, section, kOperatorType, operatorType);
    WriteIniInt(file, section, kViewUnit, viewUnit);
    WriteIniInt(file, section, kScaleUnit, scaleUnit);
    WriteIniRect(file, section, kPreviewRect, previewRect);
    WriteIniRect(file, section, kWndControlRect, wndControlRect);
    WriteIniRect(file, section, kWndPreviewRect, wndPreviewRect);
    WriteIniRect(file, section, kWndJobListRect, wndJobListRect);
    WriteIniRect(file, section, kWndPixelInfoRect, wndPixelInfoRect);
    WriteIniInt(file, section, kShowPreviewWndOnly, showPreviewWndOnly);
    WriteIniInt(file, section, kShowRuler, showRuler);
    WriteIniInt(file, section, kSameMonitorGamma, sameMonitorGamma);
    // Written in hundredths, as held in memory; ApplyMonitorGamma does the division.
    WriteIniChannels(file, section, kMonitorGamma, monitorGamma);
    WriteIniInt(file, section, kWholeHistogram, wholeHistogram);
    WriteIniInt(file, section, kApplyToPreview, applyToPreview);
    WriteIniInt(file, section, kPreviewSizeId, previewSizeId);
    WriteIniInt(file, section, kPreviewAlignId, previewAlignId);
    WriteIniInt(file, section, kPreviewDpi, previewDpi);
    WriteIniInt(file, section, kPixelPickerType, pixelPickerType);
}

void UControl::ApplyMonitorGamma(int channel, ULookupTable& table) const
{
    float gamma = 0.0f;
    // Channels 0 to 2 use their own gamma. A higher number takes the mean of the three: 150, 160
    // and 170 add up to 480, and 480 / 300 is 1.6.
    if (channel > 2)
        gamma = static_cast<float>(monitorGamma.At(0) + monitorGamma.At(1) + monitorGamma.At(2)) /
                300.0f;
    else
        gamma = static_cast<float>(monitorGamma.At(channel)) / 100.0f;
    ULookupTable curve(256);
    curve.SetGamma(gamma);
    // The gamma is applied to the table's results, not to its input. The mask keeps the index
    // inside the curve's 256 entries by wrapping, so 256 would read entry 0.
    for (int i = 0; i < table.Count(); ++i)
        table.At(i) = curve.At(table.At(i) & 0xFF);
}

// A job as one ini section, and the header of job-list files.
#include "scan_job.h"

#include "ini_values.h"
#include "job_manager.h"
#include "job_services.h"
#include "msgbox.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr char kJobVersionKey[] = "JobVersion";
// Sections with a lower version are refused on reading, so raising this shuts out the sections
// written before.
constexpr float kJobVersion = 1.0f;
constexpr DWORD kVersionTextSize = 64;

constexpr int kMsgSettingOutOfDate = 24539;
constexpr int kMsgSettingInvalid = 24540;

// The key texts are the file format: after renaming one, its values in existing files count as
// missing and the job keeps what it had.
constexpr char kAutoAdjustKey[] = "AutoAdjust";
constexpr char kImageInvertKey[] = "ImageInvert";
constexpr char kMoreBitsScanKey[] = "MoreBitsScan";
constexpr char kScanToFileKey[] = "ScanToFile";
constexpr char kAutoLampDensityKey[] = "AutoLampDensity";
constexpr char kDocFocusKey[] = "DocFocus";
constexpr char kContrastKey[] = "Contrast";
constexpr char kBrightnessKey[] = "Brightness";
constexpr char kOriginalKey[] = "Original";
constexpr char kScanModeKey[] = "ScanMode";
constexpr char kResolutionIdKey[] = "ResolutionID";
constexpr char kDescreenIdKey[] = "DescreenID";
constexpr char kFilterIdKey[] = "FilterID";
constexpr char kUsmWeightKey[] = "UsmWeight";
constexpr char kFlipRotateIdKey[] = "FlipRotateID";
constexpr char kFileFormatIdKey[] = "FileFormatID";
// This spelling is what stands in the files, so changing it would lose the value from sections
// already written.
constexpr char kJpegOptionIdKey[] = "JPEGOoptionID";
constexpr char kActiveChannelKey[] = "ActiveChannel";
constexpr char kCalLampDensityKey[] = "CalLampDensity";
constexpr char kScanLampDensityKey[] = "ScanLampDensity";
constexpr char kLensControlKey[] = "LensControl";
constexpr char kRotationKey[] = "Rotation";
constexpr char kScanRectPrefix[] = "ScanRect";
constexpr char kHighlightPrefix[] = "Highlight";
constexpr char kShadowPrefix[] = "Shadow";
constexpr char kGammaPrefix[] = "Gamma";
constexpr char kOutHighlightPrefix[] = "OutHighlight";
constexpr char kOutShadowPrefix[] = "OutShadow";
constexpr char kCustomResPrefix[] = "CustomResDPI";
constexpr char kCustomDescreenPrefix[] = "CustomDescreenLpi";
constexpr char kJobNameKey[] = "JobName";
constexpr char kJobPathKey[] = "JobPath";
// The profile prefixes are joined with the words of kProfileKeyWords, as in
// RGBPrinterProfileManufacture.
constexpr char kRgbProfilePrefix[] = "RGBPrinterProfile";
constexpr char kCmykProfilePrefix[] = "CMYKPrinterProfile";
constexpr char kAdjustPrefix[] = "Adjust";
constexpr char kNeutralizePrefix[] = "Neutralize";
constexpr char kBalancePrefix[] = "Balance";
constexpr char kMasterCurvePrefix[] = "MasterCurve";
constexpr char kRedCurvePrefix[] = "RedCurve";
constexpr char kGreenCurvePrefix[] = "GreenCurve";
constexpr char kBlueCurvePrefix[] = "BlueCurve";
constexpr char kScalePrefix[] = "Scale";

constexpr char kEmptyNameBase[] = "VESK0";

// The integer keys of the section, in their order.
struct IntKey {
    const char* key;
    // A member pointer lets WriteSection and ReadSection run through the same table, so one new
    // row is both written and read.
    int32_t UScanJob::*field;
};

constexpr IntKey kFlagKeys[] = {
    {kAutoAdjustKey, &UScanJob::AutoAdjust},
    {kImageInvertKey, &UScanJob::ImageInvert},
    {kMoreBitsScanKey, &UScanJob::MoreBitsScan},
    {kScanToFileKey, &UScanJob::ScanToFile},
    {kAutoLampDensityKey, &UScanJob::AutoLampDensity},
    {kDocFocusKey, &UScanJob::DocFocus},
    {kContrastKey, &UScanJob::Contrast},
    {kBrightnessKey, &UScanJob::Brightness},
    {kOriginalKey, &UScanJob::Original},
};

constexpr IntKey kCodeKeys[] = {
    {kScanModeKey, &UScanJob::ScanMode},
    {kResolutionIdKey, &UScanJob::ResolutionID},
    {kDescreenIdKey, &UScanJob::DescreenID},
    {kFilterIdKey, &UScanJob::FilterID},
    {kUsmWeightKey, &UScanJob::UsmWeight},
    {kFlipRotateIdKey, &UScanJob::FlipRotateID},
    {kFileFormatIdKey, &UScanJob::FileFormatID},
    {kJpegOptionIdKey, &UScanJob::JPEGOoptionID},
    {kActiveChannelKey, &UScanJob::ActiveChannel},
    {kCalLampDensityKey, &UScanJob::CalLampDensity},
    {kScanLampDensityKey, &UScanJob::ScanLampDensity},
    {kLensControlKey, &UScanJob::LensControl},
};

struct ChannelKey {
    const char* prefix;
    ChannelValues UScanJob::*field;
    bool (*valid)(int32_t);
};

bool IsLevel(int32_t v) { return v >= 0 && v <= 255; }
bool IsPositive(int32_t v) { return v > 0; }

// Levels index tone tables and gamma divides, so values that would break
// them keep the field's current value.
constexpr ChannelKey kChannelKeys[] = {
    {kHighlightPrefix, &UScanJob::Highlight, IsLevel},
    {kShadowPrefix, &UScanJob::Shadow, IsLevel},
    {kGammaPrefix, &UScanJob::Gamma, IsPositive},
    {kOutHighlightPrefix, &UScanJob::OutHighlight, IsLevel},
    {kOutShadowPrefix, &UScanJob::OutShadow, IsLevel},
};

template <size_t N>
bool AllOf(const int32_t (&values)[N], bool (*valid)(int32_t))
{
    for (int32_t v : values) {
        if (!valid(v))
            return false;
    }
    return true;
}

bool IsKitHost()
{
    // Asks the host in force at the time of the call, so SetJobHost has to come before a section
    // is read for the kit rules to apply.
    return GetJobHost().GetHostKind() == kHostKindProcessingKit;
}

// The version of a section; false when the key is missing or empty.
bool ReadJobVersion(const char* file, const char* section, float& version)
{
    char text[kVersionTextSize] = {};
    // The empty default makes a missing file, section or key look the same as an empty value.
    GetPrivateProfileStringA(section, kJobVersionKey, "", text, kVersionTextSize, file);
    if (!text[0])
        return false;
    // Text that is no number converts to 0, which the callers then treat as an outdated version,
    // not a missing one.
    version = static_cast<float>(std::strtod(text, nullptr));
    return true;
}

// A name read from a section restarts its number: the digit group becomes
// zeros, and the first free number from 1 up is taken.
std::string RenumberReadName(const std::string& name, const std::string& folder)
{
    // "scan007.tif" becomes "scan000.tif", and MakeUniqueFileName, which starts one above the
    // digits it is given, tries "scan001.tif" first.
    std::string zeroed;
    if (name.empty()) {
        zeroed = std::string(kEmptyNameBase) + "0";
    } else {
        const NumberedName parts = SplitNumberedName(name);
        // A name without digits gets one zero: "scan.tif" becomes "scan0.tif" and is tried as
        // "scan1.tif".
        const size_t width = parts.digits.empty() ? 1 : parts.digits.size();
        zeroed = parts.stem + std::string(width, '0') + parts.extension;
    }
    // With an empty manager only files on disk make a number taken; a clash with a listed job is
    // settled later, when AddJob takes the job in.
    const UJobManager noJobs;
    return noJobs.MakeUniqueFileName(folder, zeroed);
}

}  // namespace

void UScanJob::WriteSection(const char* file, const char* section) const
{
    // ReadSection refuses a section without this key, so it has to be written with every section.
    WriteIniFloat(file, section, kJobVersionKey, kJobVersion);
    for (const IntKey& k : kFlagKeys)
        WriteIniInt(file, section, k.key, this->*k.field);
    for (const IntKey& k : kCodeKeys)
        WriteIniInt(file, section, k.key, this->*k.field);
    WriteIniFloat(file, section, kRotationKey, Rotation);
    WriteIniRect(file, section, kScanRectPrefix, ScanRect);
    for (const ChannelKey& k : kChannelKeys)
        WriteIniChannels(file, section, k.prefix, this->*k.field);
    WriteIniCustomValues(file, section, kCustomResPrefix, CustomResDPI);
    WriteIniCustomValues(file, section, kCustomDescreenPrefix, CustomDescreenLpi);
    WriteIniString(file, section, kJobNameKey, JobName.c_str());
    WriteIniString(file, section, kJobPathKey, JobPath.c_str());
    WriteIniProfileRef(file, section, kRgbProfilePrefix, RGBPrinterProfile);
    WriteIniProfileRef(file, section, kCmykProfilePrefix, CMYKPrinterProfile);
    WriteIniHsl(file, section, kAdjustPrefix, Adjust);
    WriteIniHsl(file, section, kNeutralizePrefix, Neutralize);
    WriteIniBalance(file, section, kBalancePrefix, Balance);
    WriteIniCurve(file, section, kMasterCurvePrefix, MasterCurve);
    WriteIniCurve(file, section, kRedCurvePrefix, RedCurve);
    WriteIniCurve(file, section, kGreenCurvePrefix, GreenCurve);
    WriteIniCurve(file, section, kBlueCurvePrefix, BlueCurve);
    WriteIniScale(file, section, kScalePrefix, Scale);
}

// Lays the section over the job's present values: apart from the kit rules and the job name, a key
// that is missing or fails its check leaves its field alone, so defaults belong in the job before
// the call. The version is tested before anything is assigned, which leaves a refused section
// without effect. Nothing is returned; IsSectionOutdated tells beforehand whether the section
// would be refused.
void UScanJob::ReadSection(const char* file, const char* section, bool showMessages)
{
    float version = 0.0f;
    if (!ReadJobVersion(file, section, version)) {
        if (showMessages)
            ShowError(kMsgSettingInvalid);
        return;
    }
    if (version < kJobVersion) {
        if (showMessages)
            ShowError(kMsgSettingOutOfDate);
        return;
    }

    // Original is read in this loop, so the loop has to run before the film type correction below.
    for (const IntKey& k : kFlagKeys) {
        ReadIniInt(file, section, k.key, this->*k.field);
        // On the kit host the flag is forced on whatever the key says, even when it is missing.
        if (k.field == &UScanJob::ScanToFile && IsKitHost())
            ScanToFile = 1;
    }
    // The processing kit knows no film types: they read as plain negatives.
    if (IsKitHost() && Original >= kOriginalNegativeFirst && Original <= kOriginalNegativeLast)
        Original = kOriginalNegativeDefault;
    for (const IntKey& k : kCodeKeys)
        ReadIniInt(file, section, k.key, this->*k.field);
    ReadIniFloat(file, section, kRotationKey, Rotation);
    ReadIniRect(file, section, kScanRectPrefix, ScanRect);

    for (const ChannelKey& k : kChannelKeys) {
        // Read into a local first, because one bad channel must reject the whole group: a single
        // 256 in Highlight keeps all the old Highlight levels.
        ChannelValues read;
        if (ReadIniChannels(file, section, k.prefix, read) && AllOf(read.values, k.valid))
            this->*k.field = read;
    }
    // The same detour for resolutions: a zero or negative value in any place keeps the whole old
    // triple.
    ValueTriple resolutions;
    if (ReadIniCustomValues(file, section, kCustomResPrefix, resolutions) &&
        AllOf(resolutions.values, IsPositive))
        CustomResDPI = resolutions;
    ReadIniCustomValues(file, section, kCustomDescreenPrefix, CustomDescreenLpi);

    ReadIniString(file, section, kJobNameKey, JobName);
    ReadIniString(file, section, kJobPathKey, JobPath);
    // Needs both name and path read, since free numbers are looked up in that folder. It also runs
    // when the name key was missing, and then renumbers the name the job already had.
    JobName = RenumberReadName(JobName, JobPath);

    // Each profile is replaced as a whole or, when one of its four texts is not read, not at all.
    ReadIniProfileRef(file, section, kRgbProfilePrefix, RGBPrinterProfile);
    ReadIniProfileRef(file, section, kCmykProfilePrefix, CMYKPrinterProfile);
    ReadIniHsl(file, section, kAdjustPrefix, Adjust);
    ReadIniHsl(file, section, kNeutralizePrefix, Neutralize);
    ReadIniBalance(file, section, kBalancePrefix, Balance);
    ReadIniCurve(file, section, kMasterCurvePrefix, MasterCurve);
    ReadIniCurve(file, section, kRedCurvePrefix, RedCurve);
    ReadIniCurve(file, section, kGreenCurvePrefix, GreenCurve);
    ReadIniCurve(file, section, kBlueCurvePrefix, BlueCurve);

    // Both sides must be above zero, a test that a NaN fails too; otherwise the old scale stays
    // whole.
    UScale scale;
    if (ReadIniScale(file, section, kScalePrefix, scale) && scale.width > 0.0f &&
        scale.height > 0.0f)
        Scale = scale;
}

bool UScanJob::IsSectionOutdated(const char* file, const char* section)
{
    float version = 0.0f;
    // Here a missing version counts as outdated, while ReadSection has a separate message for it.
    return !ReadJobVersion(file, section, version) || version < kJobVersion;
}

BOOL WriteJobCount(const char* file, int count)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", count);
    return WritePrivateProfileStringA(kJobListSection, kJobCountKey, text, file);
}

int ReadJobCount(const char* file)
{
    // A missing file or key gives 0, so it reads as an empty list.
    return static_cast<int>(GetPrivateProfileIntA(kJobListSection, kJobCountKey, 0, file));
}

std::string JobSectionName(int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s%d", kJobSectionPrefix, index);
    return name;
}

// One scan job: every setting of one frame, with its defaults, code tables,
// geometry in 1/1200 inch, tone values, output file and printer profiles.
// A plain value record, copied freely.
#pragma once

#include <owl/geometry.h>

#include "bindings/color_match.h"
#include "image/rotation_map.h"
#include "support/support.h"
#include "support/units.h"
#include "tone/balance.h"
#include "tone/curve.h"

#include <cstdint>
#include <string>

// A forward declaration is enough here because the table functions take references only.
class ULookupTable;

// Scan modes.
enum ScanModeCode : int32_t {
    kModeRgb = 1241,
    kModeCmyk = 1242,
    kModeGray = 1243,
    kModeLineart = 1244,
    kModePalette = 1247,
    // This code through kModeLineartBlue must stay consecutive, without another mode in between:
    // UsesAllChannels tests them as one range.
    kModeGrayRed = 1248,
    kModeGrayGreen = 1249,
    kModeGrayBlue = 1250,
    kModeLineartRed = 1251,
    kModeLineartGreen = 1252,
    kModeLineartBlue = 1253,
    kModeColorToGray = 1254,
    // This and the next code count as colour and as CMYK in the classifiers, whereas
    // kModeColorToGray counts as gray.
    kModeColorToCmykBw = 1255,
    kModeGrayToCmykBw = 1256,
    kModeSrgb = 1257,
    kModeLab = 1258,
};

// Document sources and light paths.
enum OriginalCode : int32_t {
    kOriginalFlatbed = 1271,
    kOriginalTransmissive = 1272,
    kOriginalNegative = 1273,
    kOriginalAdf = 1274,
    kOriginalFrameHolder = 1275,
    kOriginalSlideTray = 1276,
    kOriginalStripHolder = 1277,
    // Also what GetNegativeFilmCode returns for an original that is not a negative.
    kOriginalNegativeDefault = 1281,
    // First and last bound an inclusive range, so 1283 to 1286 are all negatives. Code 1282 lies
    // outside it.
    kOriginalNegativeFirst = 1283,
    kOriginalNegativeLast = 1286,
    // The holder codes from here on belong to three groups at once: negative, holder and
    // transparency.
    kOriginalNegativeHolderDefault = 2131,
    kOriginalNegativeHolderFirst = 2133,
    kOriginalNegativeHolderLast = 2136,
};

enum ResolutionCode : int32_t {
    kResolution100 = 1302,
    // The three custom codes must stay consecutive, since their distance from the first is the
    // index into CustomResDPI.
    kResolutionCustom1 = 1306,
    kResolutionCustom2 = 1307,
    kResolutionCustom3 = 1308,
};

enum DescreenCode : int32_t {
    kDescreenNone = 1461,
    kDescreenArt = 1462,
    kDescreenMagazine = 1463,
    kDescreenNewspaper = 1464,
    // Codes 1467 to 1469 index CustomDescreenLpi in the same way, so 1468 means its second value.
    kDescreenCustom1 = 1467,
    kDescreenCustom3 = 1469,
};

enum FilterCode : int32_t { kFilterNone = 1481 };

enum LensCode : int32_t {
    kLensAuto = 1061,
    kLensHighPower = 1062,
    kLensLowPower = 1063,
};

// Light paths of the scanner's areas and default levels.
enum LightPath : int {
    // These numbers go to the job scanner as its light path argument and have to match the values
    // listed there.
    kLightReflective = 0,
    kLightFeeder = 1,
    kLightTransmissive = 2,
};

// Command id of the first printer profile item; items are 1523 + list index.
inline constexpr int kProfileMenuBase = 1523;

inline constexpr const char kDefaultJobName[] = "vesk0.tif";

bool IsColorMode(int32_t mode);
bool IsRgbMode(int32_t mode);
bool IsSrgbMode(int32_t mode);
bool IsLabMode(int32_t mode);
bool IsCmykMode(int32_t mode);
bool IsPaletteMode(int32_t mode);
bool IsGrayMode(int32_t mode);
bool IsLineartMode(int32_t mode);
bool IsNegativeOriginal(int32_t original);
bool IsNegativeHolderOriginal(int32_t original);
bool IsHolderOriginal(int32_t original);
bool IsTransparencyOriginal(int32_t original);
bool IsAdfOriginal(int32_t original);
bool IsQuarterTurnOrientation(int32_t orientation);

// Dpi of a resolution code; 0 for a code outside the table.
int32_t ResolutionFromId(int32_t id);
// The smallest frame, 120 x 120 (1/1200 inch).
void GetMinFrameSize(TPoint& size);
// "%-.2f Kb" up to 1048576 bytes, "%-.2f Mb" above.
std::string FormatByteSize(float bytes);
// The process's current directory with a trailing backslash.
std::string GetCurrentFolder();

// The fields are public and can be written directly. Only SetHighlight and SetShadow keep a
// channel's shadow below its highlight, so code that writes the entries itself has to keep that
// order.
class UScanJob {
public:
    UScanJob();
    // Copying takes the fields as they are and asks no service.
    UScanJob(const UScanJob& other) = default;
    UScanJob& operator=(const UScanJob& other) = default;
    ~UScanJob() = default;

    void SetDefaults(bool full);
    void ResetToneSettings();

    bool IsColor() const { return IsColorMode(ScanMode); }
    bool IsRgb() const { return IsRgbMode(ScanMode); }
    bool IsSrgb() const { return IsSrgbMode(ScanMode); }
    bool IsLab() const { return IsLabMode(ScanMode); }
    bool IsCmyk() const { return IsCmykMode(ScanMode); }
    bool IsPalette() const { return IsPaletteMode(ScanMode); }
    bool IsGray() const { return IsGrayMode(ScanMode); }
    bool IsLineart() const { return IsLineartMode(ScanMode); }
    bool AllowsMoreBits() const;
    // The stored flag outlives a change of mode, so a job switched to line art or CMYK keeps it
    // set while this answers false. Ask here rather than reading the field.
    bool IsMoreBitsScan() const { return MoreBitsScan && AllowsMoreBits(); }
    bool UsesAllChannels() const;
    bool IsNegative() const { return IsNegativeOriginal(Original); }
    bool IsNegativeHolder() const { return IsNegativeHolderOriginal(Original); }
    bool IsHolder() const { return IsHolderOriginal(Original); }
    bool IsTransparency() const { return IsTransparencyOriginal(Original); }
    // False only for transparencies that are not in a holder.
    bool IsReflectiveOrHolder() const { return !IsTransparency() || IsHolder(); }
    bool IsAdf() const { return IsAdfOriginal(Original); }
    bool IsHighPowerLens() const { return LensControl == kLensHighPower; }
    bool IsAutoLens() const { return LensControl == kLensAuto; }
    bool IsQuarterTurn() const { return IsQuarterTurnOrientation(FlipRotateID); }
    bool IsOriented() const { return FlipRotateID != kOrientNone; }
    bool IsImageInvert() const { return ImageInvert != 0; }

    // Gives the job's own original code when it is a negative, and otherwise the default negative
    // code.
    int32_t GetNegativeFilmCode() const;
    int32_t GetResolution() const;
    void SetCustomResolution(int32_t dpi);
    // The chosen resolution after scaling. X follows the scale's width and the frame's width, Y
    // the two heights, so they may differ.
    int32_t GetOutputResolutionX() const;
    int32_t GetOutputResolutionY() const;
    int32_t GetDescreenLpi() const;
    float EstimateImageBytes() const;
    std::string FormatImageSize() const;

    // The area in 1/1200 inch for the job's light path, or a default rectangle while no driver is
    // loaded.
    TRect GetScanArea() const;
    bool FitsHighPowerLensArea() const;
    bool UsesHighPowerLens() const;

    void SetHighlight(int32_t value, int channel);
    void SetShadow(int32_t value, int channel);
    void SetGamma(int32_t value, int channel);
    void SetCurve(int channel, const UCurve& curve);
    UCurve& GetCurve(int channel);
    const UCurve& GetCurve(int channel) const;

    void SetPrinterProfile(const ColorProfileInfo& profile);
    const ColorProfileInfo& GetPrinterProfile() const;
    void ResolveProfileMenuIndexes();

    int ApplyFactoryPreset(bool reportMissing);
    int SetScannerDefaultLevels();
    int ResetLevels();

    // Tone tables.
    bool BuildChannelTable(int channel, ULookupTable& table, bool invert) const;
    // Each table is reset to identity first, so nothing the caller left in them carries over.
    void BuildRgbTables(ULookupTable& red, ULookupTable& green, ULookupTable& blue,
                        bool invert) const;
    bool BuildGrayTable(ULookupTable& table, bool invert) const;
    void BuildThresholdTable(ULookupTable& table, bool invert) const;
    // The tables an image view shows the job through: colour its three
    // tables, gray its gray table, line art its threshold table, on all three.
    void BuildViewTables(ULookupTable& red, ULookupTable& green, ULookupTable& blue, bool invert) const;

    // Ini sections.
    void WriteSection(const char* file, const char* section) const;
    void ReadSection(const char* file, const char* section, bool showMessages);
    static bool IsSectionOutdated(const char* file, const char* section);

    // SetDefaults turns this on for negatives and off for other originals.
    int32_t AutoAdjust = 0;
    int32_t ImageInvert = 0;
    int32_t MoreBitsScan = 0;
    int32_t ScanToFile = 0;
    int32_t AutoLampDensity = 1;
    int32_t DocFocus = 1;
    int32_t pixelFlavor = 1;
    int32_t Contrast = 128;
    // Drives the line art threshold. The values -100 to 100 span its whole range, and anything
    // beyond acts like the nearer end.
    int32_t Brightness = 0;
    int32_t Original = kOriginalFlatbed;
    int32_t ScanMode = kModeRgb;
    // A code, not a dpi value; GetResolution translates it.
    int32_t ResolutionID = kResolution100;
    int32_t DescreenID = kDescreenNone;
    int32_t FilterID = kFilterNone;
    int32_t UsmWeight = 50;
    int32_t FlipRotateID = kOrientNone;
    int32_t FileFormatID = 1;
    int32_t JPEGOoptionID = 0;
    int32_t ActiveChannel = kChannelMaster;
    int32_t CalLampDensity = 0;
    int32_t ScanLampDensity = 0;
    int32_t LensControl = kLensAuto;
    // Exactly 0 means the frame is used as it stands; any other value makes the lens test use the
    // turned frame's bounding box.
    float Rotation = 0.0f;
    // In 1/1200 inch whatever the resolution, and held before rotation and scaling.
    TRect ScanRect;
    // Holds one entry per channel plus a master entry. Colour tables apply the master entry and
    // then the channel's; gray tables read the gray entry alone.
    ChannelValues Highlight;
    ChannelValues Shadow;
    // In hundredths, so 100 is a gamma of 1.0 and leaves the levels alone.
    ChannelValues Gamma;
    ChannelValues OutHighlight;
    ChannelValues OutShadow;
    ValueTriple CustomResDPI;
    ValueTriple CustomDescreenLpi;
    std::string JobName;
    std::string JobPath;
    // Used in every mode but plain CMYK, which has its own profile below. Each keeps its value
    // while the other is active.
    ColorProfileInfo RGBPrinterProfile;
    ColorProfileInfo CMYKPrinterProfile;
    // This, Neutralize and Balance enter the colour tables only; a gray or line art job keeps them
    // without effect.
    UAdjust2 Adjust;
    UAdjust2 Neutralize;
    UBalance Balance;
    // Applied to every colour channel before its own curve, and used as the only curve for gray.
    UCurve MasterCurve;
    UCurve RedCurve;
    UCurve GreenCurve;
    UCurve BlueCurve;
    // When it is not scaled, the output resolution equals the chosen one.
    UScale Scale;

private:
    int LightPath() const;
    TRect FrameOnBed() const;
    // Shared by the X and Y versions, which pass the matching side of the scale and frame; the
    // extent is in 1/1200 inch.
    int32_t OutputResolution(float scaleValue, LONG frameExtent) const;
};

// Job lists (".TWN"): [JobListInfo] JobCount and sections JobSection0 ...
inline constexpr const char kJobListSection[] = "JobListInfo";
inline constexpr const char kJobCountKey[] = "JobCount";
inline constexpr const char kJobSectionPrefix[] = "JobSection";
// Pairs of description and pattern, each closed by a bar.
inline constexpr const char kJobListFilter[] = "TWAIN Setting (*.TWN)|*.twn|";

BOOL WriteJobCount(const char* file, int count);
int ReadJobCount(const char* file);
// "JobSection" followed by the index.
std::string JobSectionName(int index);

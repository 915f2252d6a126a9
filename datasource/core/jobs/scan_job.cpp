/*
 * Implements the scan job's defaults, code classification, geometry, size estimate, level setters
 * and printer profile lookup. Most answers are worked out afresh from the job's public fields: the
 * mode and original codes pass through the free classifiers, which then steer the light path, lens
 * choice, byte count and default levels. Whatever depends on the device or the application is
 * asked of the job scanner and job host at the time of the call, so the same job can answer
 * differently once other services are installed. Frame coordinates stay in 1/1200 inch until a
 * resolution turns them into pixels.
 */
#include "scan_job.h"

#include "job_services.h"
#include "rotate_rect.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kUnitsPerInch = 1200;
// Used when the resolution code is neither custom nor in the table, so that GetResolution does not
// pass on the lookup's 0.
constexpr int32_t kFallbackDpi = 100;
constexpr float kMegabyte = 1048576.0f;

bool InList(int32_t code, std::initializer_list<int32_t> codes)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool InRange(int32_t code, int32_t low, int32_t high)
{
    return code >= low && code <= high;
}

struct ResolutionEntry {
    int32_t id;
    int32_t dpi;
};

// Codes 1306 to 1308 are left out on purpose: they are the custom resolutions, which GetResolution
// reads from the job before it comes here. The codes do not follow the order of the dpi values, so
// the table is searched by id.
constexpr ResolutionEntry kResolutions[] = {
    {1291, 1400}, {1292, 1200}, {1293, 1000}, {1294, 800},   {1295, 700},   {1296, 600},
    {1297, 500},  {1298, 400},  {1299, 300},  {1300, 200},   {1301, 150},   {1302, 100},
    {1303, 75},   {1310, 1600}, {1311, 1800}, {1312, 2000},  {1313, 2100},  {1314, 2400},
    {1315, 2800}, {1316, 3000}, {1317, 3200}, {1318, 3500},  {1319, 3600},  {1320, 4000},
    {1321, 4200}, {1322, 4800}, {1323, 5000}, {1324, 5600},  {1325, 6000},  {1326, 6400},
    {1327, 7000}, {1328, 7200}, {1329, 8000}, {1330, 8400},  {1331, 9000},  {1332, 9600},
    {1333, 9800}, {1334, 10000}, {1335, 2440}, {1336, 3660}, {1337, 4880},  {1338, 6100},
    {1339, 7320}, {1340, 8540}, {1341, 9760}, {1342, 3048},  {1343, 6096},  {1344, 9144},
    {1345, 12192}, {1346, 15240},
};

}  // namespace

// The CMYK, palette and Lab modes count as colour too. Code that treats CMYK differently has to
// test for it before it tests for colour.
bool IsColorMode(int32_t m)
{
    return InList(m, {kModeRgb, kModeSrgb, kModePalette, kModeCmyk, kModeColorToCmykBw,
                      kModeGrayToCmykBw, kModeLab});
}
bool IsRgbMode(int32_t m) { return m == kModeRgb || m == kModeSrgb; }
bool IsSrgbMode(int32_t m) { return m == kModeSrgb; }
bool IsLabMode(int32_t m) { return m == kModeLab; }
bool IsCmykMode(int32_t m) { return InList(m, {kModeCmyk, kModeColorToCmykBw, kModeGrayToCmykBw}); }
bool IsPaletteMode(int32_t m) { return m == kModePalette; }
bool IsGrayMode(int32_t m)
{
    return InList(m, {kModeGray, kModeGrayRed, kModeGrayGreen, kModeGrayBlue, kModeColorToGray});
}
bool IsLineartMode(int32_t m)
{
    return InList(m, {kModeLineart, kModeLineartRed, kModeLineartGreen, kModeLineartBlue});
}

bool IsNegativeHolderOriginal(int32_t o)
{
    return o == kOriginalNegativeHolderDefault ||
           InRange(o, kOriginalNegativeHolderFirst, kOriginalNegativeHolderLast);
}
// The negative holder codes count as negatives, and through this function as transparencies as
// well.
bool IsNegativeOriginal(int32_t o)
{
    return o == kOriginalNegative || o == kOriginalNegativeDefault ||
           InRange(o, kOriginalNegativeFirst, kOriginalNegativeLast) || IsNegativeHolderOriginal(o);
}
bool IsHolderOriginal(int32_t o)
{
    return IsNegativeHolderOriginal(o) ||
           InList(o, {kOriginalFrameHolder, kOriginalSlideTray, kOriginalStripHolder});
}
bool IsTransparencyOriginal(int32_t o)
{
    return IsNegativeOriginal(o) ||
           InList(o, {kOriginalTransmissive, kOriginalFrameHolder, kOriginalSlideTray,
                      kOriginalStripHolder});
}
bool IsAdfOriginal(int32_t o) { return o == kOriginalAdf; }
bool IsQuarterTurnOrientation(int32_t o)
{
    return IsQuarterTurn(o);
}

int32_t ResolutionFromId(int32_t id)
{
    for (const ResolutionEntry& e : kResolutions) {
        if (e.id == id)
            return e.dpi;
    }
    return 0;
}

void GetMinFrameSize(TPoint& size)
{
    size = {120, 120};
}

std::string FormatByteSize(float bytes)
{
    char text[64];
    if (bytes > kMegabyte)
        std::snprintf(text, sizeof text, "%-.2f Mb", bytes / 1024.0 / 1024.0);
    else
        std::snprintf(text, sizeof text, "%-.2f Kb", bytes / 1024.0);
    return text;
}

std::string GetCurrentFolder()
{
    char buffer[256] = {};
    const DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
    // When the buffer is too small, the call returns the size it needs, which is not below the
    // buffer size, so the path is dropped rather than read half filled. A failed call returns 0
    // and is dropped too; both leave a lone backslash as the folder.
    std::string folder = n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    return folder;
}

UScanJob::UScanJob()
{
    SetDefaults(true);
}

// With full false, the original, mode, resolution, file name and path, frame and custom values
// survive, and the rest is reset.
void UScanJob::SetDefaults(bool full)
{
    UJobHost& host = GetJobHost();
    const bool kitHost = host.GetHostKind() == kHostKindProcessingKit;
    if (full) {
        MoreBitsScan = 0;
        Original = kOriginalFlatbed;
        ScanMode = kModeRgb;
        ResolutionID = kResolution100;
        FileFormatID = 1;
        JobName = kDefaultJobName;
        JobPath = GetCurrentFolder();
        JPEGOoptionID = 0;
        // A frame of 2 by 2 inches, one inch from the left and top edges: (3600 - 1200) / 1200 =
        // 2.
        ScanRect = TRect(1200, 1200, 3600, 3600);
        CustomResDPI.Set(50, 100, 200);
        CustomDescreenLpi.Set(85, 130, 175);
        // Replaces the current folder set above when the host is the processing kit.
        if (kitHost)
            JobPath = host.GetProcessorOutputFolder();
    }
    Scale.SetDefaults();
    // Depends on Original, so it has to follow the full block, which may just have changed it.
    AutoAdjust = IsNegative() ? 1 : 0;
    ImageInvert = 0;
    ScanToFile = kitHost ? 1 : 0;
    AutoLampDensity = 1;
    DocFocus = 1;
    pixelFlavor = 1;
    DescreenID = kDescreenNone;
    FilterID = kFilterNone;
    UsmWeight = 50;
    FlipRotateID = kOrientNone;
    ActiveChannel = kChannelMaster;
    CalLampDensity = 0;
    ScanLampDensity = 0;
    LensControl = kLensAuto;
    Rotation = 0.0f;
    ResetToneSettings();
}

// These are the neutral values the table builder tests for: with highlight 255, shadow 0 and gamma
// 100 the level steps are skipped, and a freshly reset job alters no level there.
void UScanJob::ResetToneSettings()
{
    Highlight.Fill(255);
    Shadow.Fill(0);
    Gamma.Fill(100);
    OutHighlight.Fill(255);
    OutShadow.Fill(0);
    Adjust = UAdjust2();
    Neutralize = UAdjust2();
    Balance.Clear();
    MasterCurve.Reset();
    RedCurve.Reset();
    GreenCurve.Reset();
    BlueCurve.Reset();
    Contrast = 128;
    Brightness = 0;
}

bool UScanJob::AllowsMoreBits() const
{
    return IsGray() || ScanMode == kModeRgb || ScanMode == kModeSrgb;
}

bool UScanJob::UsesAllChannels() const
{
    // The six single-channel gray and line art modes have consecutive codes, so one range test
    // covers them. Plain gray and plain line art lie outside it and answer true.
    return !InRange(ScanMode, kModeGrayRed, kModeLineartBlue);
}

int32_t UScanJob::GetNegativeFilmCode() const
{
    return IsNegative() ? Original : kOriginalNegativeDefault;
}

int32_t UScanJob::GetResolution() const
{
    // The custom codes double as indexes: 1307 - 1306 = 1 picks the second custom value.
    if (InRange(ResolutionID, kResolutionCustom1, kResolutionCustom3))
        return CustomResDPI.At(ResolutionID - kResolutionCustom1);
    const int32_t dpi = ResolutionFromId(ResolutionID);
    return dpi ? dpi : kFallbackDpi;
}

void UScanJob::SetCustomResolution(int32_t dpi)
{
    // Overwrites the first custom value and selects it, so the previous first value is lost.
    CustomResDPI.At(0) = dpi;
    ResolutionID = kResolutionCustom1;
}

int32_t UScanJob::OutputResolution(float scaleValue, LONG frameExtent) const
{
    const int32_t dpi = GetResolution();
    if (!Scale.IsScaled())
        return dpi;
    // The transfer object gets the frame's length in inches, for example 2400 / 1200 = 2, and
    // works out the scale as a percentage.
    const UUnitXfer xfer(Scale.unit, scaleValue,
                         static_cast<float>(frameExtent) / kUnitsPerInch, dpi);
    const float percent = xfer.GetPercent();
    // The fraction is cut off, not rounded: 300 dpi at 150 percent gives 450, and 75 dpi at 150
    // percent gives 112.
    return static_cast<int32_t>(percent * dpi * 0.01);
}

int32_t UScanJob::GetOutputResolutionX() const
{
    return OutputResolution(Scale.width, ScanRect.Width());
}

int32_t UScanJob::GetOutputResolutionY() const
{
    return OutputResolution(Scale.height, ScanRect.Height());
}

int32_t UScanJob::GetDescreenLpi() const
{
    switch (DescreenID) {
    case kDescreenArt:
        return 175;
    case kDescreenMagazine:
        return 133;
    case kDescreenNewspaper:
        return 175;  // the same ruling as art print, whatever the menu says
    default:
        break;
    }
    if (InRange(DescreenID, kDescreenCustom1, kDescreenCustom3))
        return CustomDescreenLpi.At(DescreenID - kDescreenCustom1);
    // No descreening, or an unknown code, gives 0.
    return 0;
}

float UScanJob::EstimateImageBytes() const
{
    float pixels;
    if (Scale.IsScaled() && Scale.unit == kUnitPixel) {
        // In pixel units the scale already holds the output size, so neither the frame nor the
        // resolution enters.
        pixels = Scale.width * Scale.height;
    } else {
        // Dividing by 1200 twice turns the frame's area into square inches. The default frame at
        // 100 dpi gives 100 * 100 * 2 * 2 = 40000 pixels, so 120000 bytes in RGB or 5000 in line
        // art. The factors are floats because their product soon exceeds 32-bit integers.
        pixels = static_cast<float>(GetOutputResolutionY()) *
                 static_cast<float>(GetOutputResolutionX()) *
                 static_cast<float>(ScanRect.Width()) * static_cast<float>(ScanRect.Height()) /
                 kUnitsPerInch / kUnitsPerInch;
    }

    float bytes = pixels;
    // CMYK comes first because IsColor is true for it as well and would count three bytes instead
    // of four. Gray matches no branch and keeps one byte per pixel.
    if (IsCmyk())
        bytes = pixels * 4;
    else if (IsColor())
        bytes = pixels * 3;
    else if (IsLineart())
        bytes = pixels * 0.125f;

    if (IsMoreBitsScan() && GetJobScanner().SupportsMoreBits()) {
        const int mode = GetJobHost().GetControlMode();
        const bool matchedDeep = mode == kControlColorMatch &&
                                 GetColorMatchState().engineVersionsOk && !IsLab() && !IsCmyk();
        // Deep data doubles the size under full control, or under colour matching when the engine
        // versions are in order. In processor mode the estimate stays at the normal depth.
        if (mode == kControlFull || matchedDeep)
            bytes *= 2;
    }
    return bytes;
}

std::string UScanJob::FormatImageSize() const
{
    return FormatByteSize(EstimateImageBytes());
}

int UScanJob::LightPath() const
{
    if (IsTransparency())
        return kLightTransmissive;
    return IsAdf() ? kLightFeeder : kLightReflective;
}

TRect UScanJob::FrameOnBed() const
{
    if (Rotation == 0.0f)
        return ScanRect;
    // A rotated frame covers more of the bed than its own rectangle, so the lens test has to use
    // the bounding box.
    return URotateRect(ScanRect, Rotation, 0.0f).GetBoundingRect();
}

bool UScanJob::FitsHighPowerLensArea() const
{
    // Both in 1/1200 inch: the frame is kept in that unit whatever the
    // driver's own area unit is.
    const TRect area = GetJobScanner().GetScanAreaIn1200(LightPath(), true);
    const TRect frame = FrameOnBed();
    // Touching an edge of the area still counts as fitting.
    return frame.left >= area.left && frame.right <= area.right && frame.top >= area.top &&
           frame.bottom <= area.bottom;
}

bool UScanJob::UsesHighPowerLens() const
{
    UJobScanner& scanner = GetJobScanner();
    if (!scanner.HasAlternativeLens())
        return false;
    // An explicit choice of the high-power lens wins without checking whether the frame fits.
    if (LensControl == kLensHighPower)
        return true;
    // Automatic choice needs both a frame that fits and a resolution beyond the normal lens. If
    // that lens resolves 600 dpi, a 1200 dpi job switches and a 600 dpi job does not. The chosen
    // resolution counts here, not the scaled output resolution.
    if (LensControl == kLensAuto)
        return FitsHighPowerLensArea() && scanner.GetOpticalResolutionX(false) < GetResolution();
    return false;
}

TRect UScanJob::GetScanArea() const
{
    UJobScanner& scanner = GetJobScanner();
    if (!scanner.IsDriverLoaded())
        return {};
    // Only an explicit high-power choice selects that lens's area. Automatic mode reports the
    // normal lens's area, even where UsesHighPowerLens would answer true.
    const bool alt = scanner.HasAlternativeLens() && LensControl == kLensHighPower;
    return scanner.GetScanAreaIn1200(LightPath(), alt);
}

void UScanJob::SetHighlight(int32_t value, int channel)
{
    const int32_t shadow = Shadow.At(channel);
    // Keeps the highlight at least one above the shadow: with shadow 100, a value of 90 becomes
    // 101 and 300 becomes 255. When both change, the order of the two setters matters, since each
    // is limited by the other's current value.
    Highlight.At(channel) = value >= shadow + 1 ? std::min(value, 255) : shadow + 1;
}

void UScanJob::SetShadow(int32_t value, int channel)
{
    // The mirror of SetHighlight: with highlight 200, a value of 250 becomes 199 and -5 becomes 0.
    Shadow.At(channel) = value < 0 ? 0 : std::min(value, Highlight.At(channel) - 1);
}

void UScanJob::SetGamma(int32_t value, int channel)
{
    // Stored as given, without limits, unlike highlight and shadow.
    Gamma.At(channel) = value;
}

void UScanJob::SetCurve(int channel, const UCurve& curve)
{
    GetCurve(channel) = curve;
}

UCurve& UScanJob::GetCurve(int channel)
{
    switch (channel) {
    case kChannelRed:
        return RedCurve;
    case kChannelGreen:
        return GreenCurve;
    case kChannelBlue:
        return BlueCurve;
    // Gray, master and unknown channels share the master curve, so SetCurve with such a channel
    // overwrites it.
    default:
        return MasterCurve;
    }
}

const UCurve& UScanJob::GetCurve(int channel) const
{
    // The cast is harmless because the other overload only picks a reference and changes nothing.
    return const_cast<UScanJob*>(this)->GetCurve(channel);
}

void UScanJob::SetPrinterProfile(const ColorProfileInfo& profile)
{
    (ScanMode == kModeCmyk ? CMYKPrinterProfile : RGBPrinterProfile) = profile;
}

const ColorProfileInfo& UScanJob::GetPrinterProfile() const
{
    // Tests for the plain CMYK mode alone; the two black-and-white CMYK modes use the RGB profile,
    // although IsCmyk is true for them.
    return ScanMode == kModeCmyk ? CMYKPrinterProfile : RGBPrinterProfile;
}

namespace {

// Menu texts are cut to 127 characters plus the terminator, so a longer description finds no
// match.
constexpr int kMenuTextSize = 128;
constexpr int kFirstSearchedRgbPosition = 2;
constexpr int32_t kNoProfile = -1;
constexpr int32_t kPlainCommandReached = -2;

// Searches the items of a submenu for the profile's description; answers
// the list index of the first equal item, or nothing.
bool FindProfileInSubmenu(HMENU submenu, const char* description, int32_t& index)
{
    const int count = GetMenuItemCount(submenu);
    for (int i = 0; i < count; ++i) {
        char text[kMenuTextSize] = {};
        GetMenuStringA(submenu, i, text, kMenuTextSize, MF_BYPOSITION);
        if (std::strcmp(text, description) == 0) {
            // Command ids count up from the menu base, so id 1530 means list index 7.
            index = static_cast<int32_t>(GetMenuItemID(submenu, i)) - kProfileMenuBase;
            return true;
        }
    }
    return false;
}

}  // namespace

// Finds each stored profile again in the current menus by its description and records its list
// index. Without a menu, or for RGB without a manufacturer or model, the old index stays.
void UScanJob::ResolveProfileMenuIndexes()
{
    UJobHost& host = GetJobHost();

    HMENU rgbMenu = host.GetRgbPrinterProfileMenu();
    if (rgbMenu && RGBPrinterProfile.GetManufacturer()[0] && RGBPrinterProfile.GetModel()[0]) {
        int32_t index = kNoProfile;
        // Runs from the last position down, so a match in a later submenu wins. Positions 0 and 1
        // are not searched.
        for (int pos = GetMenuItemCount(rgbMenu) - 1; pos >= kFirstSearchedRgbPosition; --pos) {
            HMENU submenu = GetSubMenu(rgbMenu, pos);
            if (submenu && FindProfileInSubmenu(submenu, RGBPrinterProfile.GetDescription(), index))
                break;
        }
        RGBPrinterProfile.SetIndex(index);
    }

    HMENU cmykMenu = host.GetCmykPrinterProfileMenu();
    if (!cmykMenu)
        return;
    for (int pos = GetMenuItemCount(cmykMenu) - 1; pos >= 0; --pos) {
        HMENU submenu = GetSubMenu(cmykMenu, pos);
        if (!submenu) {
            // A plain command met on the way up ends the search with -2, distinct from the -1 that
            // stands for no profile.
            CMYKPrinterProfile.SetIndex(kPlainCommandReached);
            return;
        }
        int32_t index;
        if (FindProfileInSubmenu(submenu, CMYKPrinterProfile.GetDescription(), index)) {
            CMYKPrinterProfile.SetIndex(index);
            return;
        }
    }
    // Nothing matched: the first profile of the first submenu.
    HMENU first = GetSubMenu(cmykMenu, 0);
    // GetMenuItemID itself answers -1 for a missing item or one that opens a submenu, so an empty
    // menu and an unusable first entry both end as no profile.
    const UINT id = first ? GetMenuItemID(first, 0) : static_cast<UINT>(-1);
    CMYKPrinterProfile.SetIndex(id == static_cast<UINT>(-1)
                                    ? kNoProfile
                                    : static_cast<int32_t>(id) - kProfileMenuBase);
}

int UScanJob::ApplyFactoryPreset(bool reportMissing)
{
    GetJobHost().LoadFactoryPreset(*this, reportMissing);
    // The result is 1 whatever the host did, so it does not tell whether a preset was found.
    return 1;
}

int UScanJob::SetScannerDefaultLevels()
{
    UJobScanner& scanner = GetJobScanner();
    int highlight, shadow, gamma;
    // A document feeder job takes the reflective levels, as only transparencies ask for the
    // others.
    scanner.GetDefaultLevels(IsTransparency() ? kLightTransmissive : kLightReflective, highlight,
                             shadow, gamma);
    const int brightness = scanner.GetDefaultLineartBrightness();
    // Negatives ignore the scanner's levels and get neutral ones.
    if (IsNegative()) {
        highlight = 255;
        shadow = 0;
        gamma = 100;
    }
    if (IsColor()) {
        for (int c : {kChannelRed, kChannelGreen, kChannelBlue}) {
            Highlight.At(c) = highlight;
            Shadow.At(c) = shadow;
        }
        // Gamma goes to the master entry while highlight and shadow go to each colour. The tables
        // apply master and channel entries in turn, so setting gamma in both would apply it twice.
        Gamma.At(kChannelMaster) = gamma;
    } else if (IsGray()) {
        Highlight.At(kChannelGray) = highlight;
        Shadow.At(kChannelGray) = shadow;
        Gamma.At(kChannelGray) = gamma;
    } else if (IsLineart()) {
        Brightness = brightness;
    }
    return 1;
}

int UScanJob::ResetLevels()
{
    int highlight, shadow, gamma;
    GetJobScanner().GetDefaultLevels(kLightReflective, highlight, shadow, gamma);
    Highlight.Fill(255);
    OutHighlight.Fill(255);
    Shadow.Fill(0);
    OutShadow.Fill(0);
    Gamma.Fill(100);
    // Only the scanner's gamma is used, and it has to be written after the fill, which would
    // otherwise put the master entry back to 100.
    Gamma.At(kChannelMaster) = gamma;
    return 1;
}

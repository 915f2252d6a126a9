/*
 * The tests set public fields of a UScanJob and check what it derives from them: size estimates,
 * resolutions, lens and scan area, levels, curves and printer profiles. Where an answer depends on
 * the scanner or the host, a TestScanner or TestHost is created first, since its constructor
 * installs it; other tests run with neither. Many tests walk a table of cases and print the code
 * of the failing row. The ProfileMenus fixture builds real Windows menus, in which a job looks up
 * the list index of its profile.
 */
#include "jobs/scan_job.h"

#include "job_test_services.h"

#include <gtest/gtest.h>

namespace {

TEST(ScanJob, NewJobDefaultsAndSizeEstimate)
{
    UScanJob job;
    EXPECT_EQ(job.GetResolution(), 100);
    EXPECT_EQ(job.ScanRect, TRect(1200, 1200, 3600, 3600));
    EXPECT_EQ(job.ScanMode, kModeRgb);
    // The rectangle is in 1200ths of an inch: 2400 units are 2 inches, or 200 pixels at 100 dpi.
    // 120000 / 1024 = 117.1875, shown as 117.19.
    EXPECT_FLOAT_EQ(job.EstimateImageBytes(), 120000.0f);  // 200 x 200 x 3
    EXPECT_EQ(job.FormatImageSize(), "117.19 Kb");
    EXPECT_EQ(job.JobName, "vesk0.tif");
    EXPECT_EQ(job.ScanToFile, 0);
    EXPECT_EQ(job.RGBPrinterProfile.GetIndex(), -1);
    EXPECT_EQ(job.Adjust, UAdjust2());
    EXPECT_TRUE(job.MasterCurve.IsIdentity());
    EXPECT_FALSE(job.Scale.IsScaled());
    // ASSERT and not EXPECT, because back() on an empty string is undefined and the test must stop
    // here.
    ASSERT_FALSE(job.JobPath.empty());
    EXPECT_EQ(job.JobPath.back(), '\\');

    char cwd[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, cwd);
    // The current directory ends in a backslash only when it is a drive's root, so the separator
    // is added just for the other paths.
    EXPECT_EQ(job.JobPath, std::string(cwd) + (std::string(cwd).back() == '\\' ? "" : "\\"));
}

TEST(ScanJob, ProcessingKitHostWritesToItsFolder)
{
    TestHost host;
    // The host kind has to be set before the job is built, because the job takes its folder and
    // ScanToFile from the host while setting its defaults.
    host.hostKind = kHostKindProcessingKit;
    UScanJob job;
    EXPECT_EQ(job.ScanToFile, 1);
    EXPECT_EQ(job.JobPath, host.processorFolder);
}

TEST(ScanJob, SizeEstimateByModeAndDepth)
{
    TestScanner scanner;
    TestHost host;
    // Each row uses the default area of 200 x 200 = 40000 pixels. Lineart takes one bit per pixel
    // (5000 bytes), gray one byte, RGB three and CMYK four. The deep size doubles gray and RGB
    // only if the job asks for it, the scanner supports it and the control mode allows it: full
    // control does so without the engine, colour match needs engineVersionsOk, and the processor
    // mode refuses even with it.
    struct Case {
        int32_t mode;
        int32_t moreBits;
        bool scannerDeep;
        int controlMode;
        bool engineOk;
        float bytes;
    } cases[] = {
        {kModeLineart, 0, true, kControlFull, false, 5000.0f},
        {kModeColorToCmykBw, 0, true, kControlFull, false, 160000.0f},
        {kModeCmyk, 1, true, kControlFull, false, 160000.0f},  // CMYK takes no more bits
        {kModeGray, 0, true, kControlFull, false, 40000.0f},
        {kModeGray, 1, true, kControlFull, false, 80000.0f},
        {kModeGray, 1, false, kControlFull, false, 40000.0f},
        {kModeGray, 1, true, kControlProcessor, true, 40000.0f},
        {kModeGray, 1, true, kControlColorMatch, false, 40000.0f},
        {kModeGray, 1, true, kControlColorMatch, true, 80000.0f},
        {kModeRgb, 1, true, kControlColorMatch, true, 240000.0f},
        {kModePalette, 1, true, kControlFull, false, 120000.0f},
    };
    // The engine flag is global state shared with other tests, so it is put back at the end. The
    // loop uses EXPECT, which lets a failing row continue to that line; ASSERT would return before
    // it.
    const bool savedEngine = GetColorMatchState().engineVersionsOk;
    for (const Case& c : cases) {
        UScanJob job;
        job.ScanMode = c.mode;
        job.MoreBitsScan = c.moreBits;
        scanner.moreBits = c.scannerDeep;
        host.controlMode = c.controlMode;
        GetColorMatchState().engineVersionsOk = c.engineOk;
        EXPECT_FLOAT_EQ(job.EstimateImageBytes(), c.bytes) << "mode " << c.mode;
    }
    GetColorMatchState().engineVersionsOk = savedEngine;
}

TEST(ScanJob, SizeEstimateFollowsScale)
{
    UScanJob job;
    job.Scale.unit = kUnitPercent;
    job.Scale.width = 200.0f;
    job.Scale.height = 50.0f;
    // Percent scaling multiplies the 100 dpi of the job on each axis, giving 200 across and 50
    // down. The 2 inch square then becomes 400 x 100 pixels.
    EXPECT_EQ(job.GetOutputResolutionX(), 200);
    EXPECT_EQ(job.GetOutputResolutionY(), 50);
    EXPECT_FLOAT_EQ(job.EstimateImageBytes(), 200.0f * 2 * 50 * 2 * 3);

    // In pixel units the width and height are the output size itself, so neither resolution nor
    // scan rectangle enters: 640 x 480 x 3 = 921600 bytes.
    job.Scale.unit = kUnitPixel;
    job.Scale.width = 640.0f;
    job.Scale.height = 480.0f;
    EXPECT_FLOAT_EQ(job.EstimateImageBytes(), 640.0f * 480 * 3);
}

TEST(ScanJob, ByteSizeTextSwitchesAboveOneMegabyte)
{
    // Exactly one megabyte still prints in Kb; the unit changes only above it.
    EXPECT_EQ(FormatByteSize(1048576.0f), "1024.00 Kb");
    EXPECT_EQ(FormatByteSize(1048576.0f * 3.5f), "3.50 Mb");
    EXPECT_EQ(FormatByteSize(0.0f), "0.00 Kb");
}

TEST(ScanJob, ResolutionAndDescreenCodes)
{
    UScanJob job;
    // Code 1307 picks the second of these three values, 123.
    job.CustomResDPI.Set(50, 123, 200);
    struct Res {
        int32_t id, fromId, resolution;
    } res[] = {{1307, 0, 123}, {1290, 0, 100}, {1305, 0, 100}, {1291, 1400, 1400},
               {1303, 75, 75}, {1334, 10000, 10000}, {1346, 15240, 15240}, {1309, 0, 100}};
    for (const Res& r : res) {
        job.ResolutionID = r.id;
        // ResolutionFromId knows nothing of a job, so it gives 0 for the custom code 1307 and for
        // codes without a resolution. GetResolution then takes the custom value or falls back to
        // 100.
        EXPECT_EQ(ResolutionFromId(r.id), r.fromId) << r.id;
        EXPECT_EQ(job.GetResolution(), r.resolution) << r.id;
    }
    // Setting a custom value also selects the code that reads it, so no separate change of
    // ResolutionID is needed.
    job.SetCustomResolution(333);
    EXPECT_EQ(job.ResolutionID, 1306);
    EXPECT_EQ(job.GetResolution(), 333);

    // Codes 1467 to 1469 return these three values in order, while 1463 gives 133 whatever is set
    // here. A result of 0 means no screen ruling.
    job.CustomDescreenLpi.Set(85, 130, 175);
    const std::pair<int32_t, int32_t> lpi[] = {{1461, 0}, {1462, 175}, {1463, 133}, {1464, 175},
                                               {1466, 0}, {1467, 85},  {1468, 130}, {1469, 175},
                                               {1470, 0}};
    for (const auto& [id, value] : lpi) {
        job.DescreenID = id;
        EXPECT_EQ(job.GetDescreenLpi(), value) << id;
    }
}

TEST(ScanJob, LevelSettersKeepHighlightAboveShadow)
{
    UScanJob job;
    job.SetHighlight(0, kChannelRed);
    // The shadow is 0, so the lowest highlight allowed is 1.
    EXPECT_EQ(job.Highlight.At(kChannelRed), 1);
    job.SetHighlight(300, kChannelRed);
    EXPECT_EQ(job.Highlight.At(kChannelRed), 255);
    job.SetShadow(-5, kChannelGray);
    EXPECT_EQ(job.Shadow.At(kChannelGray), 0);
    job.SetShadow(300, kChannelGray);
    // The highlight is still 255, so a shadow of 300 ends one below it.
    EXPECT_EQ(job.Shadow.At(kChannelGray), 254);
    job.SetHighlight(100, kChannelGray);
    EXPECT_EQ(job.Highlight.At(kChannelGray), 255);  // at most shadow + 1 below: 254 + 1
    job.SetGamma(-7, kChannelMaster);
    // Gamma is stored as given, without the limits the two level setters apply.
    EXPECT_EQ(job.Gamma.At(kChannelMaster), -7);
    job.SetHighlight(99, 7);  // past the end: the first channel
    EXPECT_EQ(job.Highlight.At(kChannelRed), 99);
}

TEST(ScanJob, PartialDefaultsKeepSourceModeAndFile)
{
    UScanJob job;
    job.Original = 1283;
    job.ScanMode = kModeGray;
    job.JobName = "x.tif";
    job.ScanRect = TRect(1, 2, 3, 4);
    job.FilterID = 1484;
    job.Highlight.Fill(200);
    // A partial reset keeps the source, mode, file name and scan rectangle but clears the filter
    // and the levels. It also turns AutoAdjust on, where the full reset below leaves it off.
    job.SetDefaults(false);
    EXPECT_EQ(job.AutoAdjust, 1);
    EXPECT_EQ(job.Original, 1283);
    EXPECT_EQ(job.ScanMode, kModeGray);
    EXPECT_EQ(job.JobName, "x.tif");
    EXPECT_EQ(job.ScanRect, TRect(1, 2, 3, 4));
    EXPECT_EQ(job.FilterID, kFilterNone);
    EXPECT_EQ(job.Highlight.At(kChannelGray), 255);

    job.SetDefaults(true);
    EXPECT_EQ(job.Original, 1271);
    EXPECT_EQ(job.AutoAdjust, 0);
    EXPECT_EQ(job.JobName, "vesk0.tif");
}

TEST(ScanJob, ClassificationOfCodes)
{
    // In these rows more bits go with exactly the RGB and gray modes. Codes 1247 and 1258 are
    // colour without being RGB or CMYK, so IsColor cannot be replaced by testing those two. Only
    // 1249 and 1252 do not use all channels.
    struct Mode {
        int32_t code;
        bool colour, rgb, cmyk, gray, lineart, moreBits, allChannels;
    } modes[] = {
        {1241, true, true, false, false, false, true, true},
        {1242, true, false, true, false, false, false, true},
        {1243, false, false, false, true, false, true, true},
        {1244, false, false, false, false, true, false, true},
        {1247, true, false, false, false, false, false, true},
        {1249, false, false, false, true, false, true, false},
        {1252, false, false, false, false, true, false, false},
        {1254, false, false, false, true, false, true, true},
        {1255, true, false, true, false, false, false, true},
        {1256, true, false, true, false, false, false, true},
        {1257, true, true, false, false, false, true, true},
        {1258, true, false, false, false, false, false, true},
    };
    UScanJob job;
    for (const Mode& m : modes) {
        job.ScanMode = m.code;
        EXPECT_EQ(job.IsColor(), m.colour) << m.code;
        EXPECT_EQ(job.IsRgb(), m.rgb) << m.code;
        EXPECT_EQ(job.IsCmyk(), m.cmyk) << m.code;
        EXPECT_EQ(job.IsGray(), m.gray) << m.code;
        EXPECT_EQ(job.IsLineart(), m.lineart) << m.code;
        EXPECT_EQ(job.AllowsMoreBits(), m.moreBits) << m.code;
        EXPECT_EQ(job.UsesAllChannels(), m.allChannels) << m.code;
    }

    // A negative source returns its own code as film code and every other row returns 1281. The
    // holder codes 1276, 2131 and 2136 count both as transparency and as reflective or holder, so
    // those two answers do not exclude each other.
    struct Source {
        int32_t code;
        bool negative, holder, transparency, reflectiveOrHolder;
        int32_t filmCode;
    } sources[] = {
        {1271, false, false, false, true, 1281}, {1272, false, false, true, false, 1281},
        {1273, true, false, true, false, 1273},  {1274, false, false, false, true, 1281},
        {1276, false, true, true, true, 1281},   {1285, true, false, true, false, 1285},
        {2131, true, true, true, true, 2131},    {2136, true, true, true, true, 2136},
        {2132, false, false, false, true, 1281},
    };
    for (const Source& s : sources) {
        job.Original = s.code;
        EXPECT_EQ(job.IsNegative(), s.negative) << s.code;
        EXPECT_EQ(job.IsHolder(), s.holder) << s.code;
        EXPECT_EQ(job.IsTransparency(), s.transparency) << s.code;
        EXPECT_EQ(job.IsReflectiveOrHolder(), s.reflectiveOrHolder) << s.code;
        EXPECT_EQ(job.GetNegativeFilmCode(), s.filmCode) << s.code;
    }
    // Of the eight orientation codes, 1872, 1874, 1877 and 1878 are the quarter turns.
    for (int32_t o : {1871, 1872, 1873, 1874, 1875, 1876, 1877, 1878})
        EXPECT_EQ(IsQuarterTurnOrientation(o), o == 1872 || o == 1874 || o >= 1877) << o;
}

TEST(ScanJob, LensChoiceAndScanArea)
{
    TestScanner scanner;  // high-power area (1000, 1000)-(5000, 5000), normal optical 1200
    UScanJob job;
    job.ScanRect = TRect(1000, 1000, 5000, 5000);  // touches every edge
    // The rectangle equals the area, so the edges count as inside.
    EXPECT_TRUE(job.FitsHighPowerLensArea());
    job.ResolutionID = 1292;  // 1200 dpi, the normal lens's own
    // With automatic choice, fitting the area is not enough: 1200 dpi does not exceed the normal
    // lens's 1200, while the 1600 dpi set next does.
    EXPECT_FALSE(job.UsesHighPowerLens());
    job.ResolutionID = 1310;  // 1600 dpi
    EXPECT_TRUE(job.UsesHighPowerLens());
    job.LensControl = kLensLowPower;
    EXPECT_FALSE(job.UsesHighPowerLens());
    job.LensControl = kLensHighPower;
    job.ScanRect = TRect(0, 0, 9000, 9000);
    // Forcing the high-power lens skips the test of the area, which this rectangle would fail. The
    // scanner must still have that lens, as the next step shows.
    EXPECT_TRUE(job.UsesHighPowerLens());
    scanner.alternativeLens = false;
    EXPECT_FALSE(job.UsesHighPowerLens());

    // A quarter turn is tested by its turned bounding box.
    scanner.alternativeLens = true;
    job.LensControl = kLensAuto;
    job.ScanRect = TRect(1000, 2500, 5000, 3500);
    EXPECT_TRUE(job.FitsHighPowerLensArea());
    job.Rotation = 90.0f;
    EXPECT_FALSE(job.FitsHighPowerLensArea());
    EXPECT_FALSE(job.UsesHighPowerLens());

    job.Original = kOriginalSlideTray;
    // Called only for its side effect: the scanner records which light path it was asked about.
    job.FitsHighPowerLensArea();
    EXPECT_EQ(scanner.lastLightPath, 2);
    job.Original = kOriginalAdf;
    EXPECT_EQ(job.GetScanArea(), scanner.normalArea);
    EXPECT_EQ(scanner.lastLightPath, 1);
    // The scan area follows the forced lens only while the scanner has it, and otherwise falls
    // back to the normal area. Without a loaded driver it is an empty rectangle.
    job.LensControl = kLensHighPower;
    EXPECT_EQ(job.GetScanArea(), scanner.highPowerArea);
    scanner.alternativeLens = false;
    EXPECT_EQ(job.GetScanArea(), scanner.normalArea);
    scanner.driverLoaded = false;
    EXPECT_EQ(job.GetScanArea(), TRect());
}

TEST(ScanJob, PrinterProfileFollowsCmykModeOnly)
{
    UScanJob job;
    ColorProfileInfo p;
    p.SetDescription("proof");
    p.SetIndex(3);
    for (int32_t mode : {kModeRgb, kModeColorToCmykBw, kModeGrayToCmykBw}) {
        job.ScanMode = mode;
        // Addresses are compared because the job must hand out its own member and not a copy. The
        // two CmykBw modes use the RGB profile despite their names.
        EXPECT_EQ(&job.GetPrinterProfile(), &job.RGBPrinterProfile) << mode;
    }
    job.ScanMode = kModeCmyk;
    EXPECT_EQ(&job.GetPrinterProfile(), &job.CMYKPrinterProfile);
    job.SetPrinterProfile(p);
    EXPECT_STREQ(job.CMYKPrinterProfile.GetDescription(), "proof");
    EXPECT_EQ(job.CMYKPrinterProfile.GetIndex(), 3);
    // The setter follows the same choice by mode, so the profile not in use keeps its index of -1.
    EXPECT_EQ(job.RGBPrinterProfile.GetIndex(), -1);
}

TEST(ScanJob, CurvesByChannelAndDeepCopies)
{
    UScanJob job;
    UCurve bent;
    bent.AddPoint(100, 160, true);
    job.SetCurve(kChannelGreen, bent);
    // A channel without a curve of its own falls back to the master curve, for setting as for
    // reading.
    job.SetCurve(9, bent);
    EXPECT_EQ(job.GreenCurve, bent);
    EXPECT_EQ(job.MasterCurve, bent);
    EXPECT_TRUE(job.RedCurve.IsIdentity());
    EXPECT_EQ(&job.GetCurve(kChannelBlue), &job.BlueCurve);
    EXPECT_EQ(&job.GetCurve(kChannelGray), &job.MasterCurve);

    UScanJob copy(job);
    // Copies of a job must not share curve points, or resetting the copy would flatten the
    // original too.
    copy.GreenCurve.Reset();
    copy.JobName = "other.tif";
    EXPECT_EQ(job.GreenCurve, bent);
    EXPECT_EQ(job.JobName, "vesk0.tif");
}

TEST(ScanJob, ScannerDefaultLevelsByKindOfJob)
{
    TestScanner scanner;
    UScanJob colour;
    colour.Original = kOriginalTransmissive;
    // TestScanner answers 175 for light path 2. The highlight goes to the colour channels but the
    // gamma only to the master, so the gamma is not applied twice.
    colour.SetScannerDefaultLevels();
    EXPECT_EQ(colour.Highlight.At(kChannelBlue), 175);
    EXPECT_EQ(colour.Highlight.At(kChannelMaster), 255);
    EXPECT_EQ(colour.Gamma.At(kChannelMaster), 150);
    EXPECT_EQ(colour.Gamma.At(kChannelRed), 100);

    UScanJob gray;
    gray.ScanMode = kModeGray;
    // For a gray job, highlight and gamma both go to the gray channel. The 210 shows that the job
    // did not ask for light path 2.
    gray.SetScannerDefaultLevels();
    EXPECT_EQ(gray.Highlight.At(kChannelGray), 210);
    EXPECT_EQ(gray.Gamma.At(kChannelGray), 150);
    EXPECT_EQ(gray.Highlight.At(kChannelRed), 255);

    UScanJob negative;
    negative.Original = kOriginalNegativeDefault;
    // Negatives do not take the scanner's levels: highlight stays at 255 and gamma at 100.
    negative.SetScannerDefaultLevels();
    EXPECT_EQ(negative.Highlight.At(kChannelRed), 255);
    EXPECT_EQ(negative.Gamma.At(kChannelMaster), 100);

    UScanJob lineart;
    lineart.ScanMode = kModeLineart;
    // Lineart takes only a default brightness from the scanner, which is 20 here.
    EXPECT_EQ(lineart.SetScannerDefaultLevels(), 1);
    EXPECT_EQ(lineart.Brightness, 20);

    colour.OutShadow.Fill(9);
    colour.Gamma.Fill(120);
    // A reset returns the highlights to 255 and not to the scanner's 175, yet the master gamma
    // comes back as the scanner's 150. Filling with 9 and 120 first makes each restored value
    // visible.
    EXPECT_EQ(colour.ResetLevels(), 1);
    EXPECT_EQ(colour.Highlight.At(kChannelBlue), 255);
    EXPECT_EQ(colour.OutShadow.At(kChannelGray), 0);
    EXPECT_EQ(colour.Gamma.At(kChannelRed), 100);
    EXPECT_EQ(colour.Gamma.At(kChannelMaster), 150);
}

TEST(ScanJob, FactoryPresetGoesToTheHost)
{
    TestHost host;
    UScanJob job;
    EXPECT_EQ(job.ApplyFactoryPreset(true), 1);
    // The host is asked exactly once, and the flag reaches it unchanged.
    EXPECT_EQ(host.presetLoads, 1);
    EXPECT_TRUE(host.presetReportMissing);
    EXPECT_EQ(job.Brightness, 42);
}

// Menus of printer profiles: items are 1523 + list index.
class ProfileMenus : public ::testing::Test {
protected:
    // The host member is built before this body runs, so it is already installed. The RGB menu has
    // two plain items and then three submenus, with "Proof B" in two of them to reveal the search
    // order. The CMYK menu starts empty and each test fills it.
    ProfileMenus()
    {
        host.rgbMenu = CreatePopupMenu();
        AppendMenuA(host.rgbMenu, MF_STRING, 1500, "None");
        AppendMenuA(host.rgbMenu, MF_STRING, 1501, "Setup");
        AppendSubmenu(host.rgbMenu, {{1523, "Proof A"}, {1524, "Proof B"}});
        AppendSubmenu(host.rgbMenu, {{1525, "Proof B"}, {1526, "Proof C"}});
        AppendSubmenu(host.rgbMenu, {{1527, "Glossy"}});

        host.cmykMenu = CreatePopupMenu();
    }
    ~ProfileMenus() override
    {
        // Destroying a menu also destroys the submenus attached to it, so they need no cleanup of
        // their own.
        DestroyMenu(host.rgbMenu);
        DestroyMenu(host.cmykMenu);
    }

    static void AppendSubmenu(HMENU menu, std::initializer_list<std::pair<UINT, const char*>> items)
    {
        HMENU sub = CreatePopupMenu();
        for (const auto& [id, text] : items)
            AppendMenuA(sub, MF_STRING, id, text);
        // With MF_POPUP the id argument carries the submenu's handle, and the parent menu owns the
        // submenu from then on.
        AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "maker");
    }

    // Manufacturer and model are filled because a profile without them is not searched for. The
    // description is what the tests vary to find an item.
    static ColorProfileInfo Profile(const char* description)
    {
        ColorProfileInfo p;
        p.SetManufacturer("Maker");
        p.SetModel("Model");
        p.SetDescription(description);
        return p;
    }

    TestHost host;
};

TEST_F(ProfileMenus, RgbSearchWalksSubmenusFromTheLast)
{
    UScanJob job;
    job.RGBPrinterProfile = Profile("Proof B");
    job.ResolveProfileMenuIndexes();
    EXPECT_EQ(job.RGBPrinterProfile.GetIndex(), 2);  // 1525, the later submenu first

    job.RGBPrinterProfile = Profile("Setup");  // positions 0 and 1 are not searched
    // The index is set to 5 first to show that a failed search overwrites it with -1.
    job.RGBPrinterProfile.SetIndex(5);
    job.ResolveProfileMenuIndexes();
    EXPECT_EQ(job.RGBPrinterProfile.GetIndex(), -1);

    job.RGBPrinterProfile = Profile("proof a");  // case counts
    job.ResolveProfileMenuIndexes();
    EXPECT_EQ(job.RGBPrinterProfile.GetIndex(), -1);

    ColorProfileInfo anonymous;  // no manufacturer or model: not searched
    anonymous.SetDescription("Glossy");
    anonymous.SetIndex(7);
    job.RGBPrinterProfile = anonymous;
    job.ResolveProfileMenuIndexes();
    // A skipped search leaves the old index alone, unlike a failed one.
    EXPECT_EQ(job.RGBPrinterProfile.GetIndex(), 7);
}

TEST_F(ProfileMenus, CmykSearchStopsAtFirstPlainItem)
{
    AppendMenuA(host.cmykMenu, MF_STRING, 1600, "None");
    AppendSubmenu(host.cmykMenu, {{1530, "Coated"}, {1531, "Uncoated"}});
    UScanJob job;
    job.CMYKPrinterProfile = Profile("Uncoated");
    job.ResolveProfileMenuIndexes();
    // "Uncoated" has id 1531, and 1531 - 1523 = 8. The submenu is found although a plain item
    // stands before it.
    EXPECT_EQ(job.CMYKPrinterProfile.GetIndex(), 8);

    job.CMYKPrinterProfile = Profile("Newsprint");
    job.ResolveProfileMenuIndexes();
    // Without a match the search ends at the plain item and gives -2, which differs from the -1 of
    // the RGB search.
    EXPECT_EQ(job.CMYKPrinterProfile.GetIndex(), -2);
}

TEST_F(ProfileMenus, CmykWithoutMatchTakesFirstProfile)
{
    AppendSubmenu(host.cmykMenu, {{1540, "Coated"}, {1541, "Uncoated"}});
    AppendSubmenu(host.cmykMenu, {{1542, "Matte"}});
    UScanJob job;
    job.CMYKPrinterProfile = Profile("Newsprint");
    job.ResolveProfileMenuIndexes();
    // With no plain item in the menu, a failed search falls back to the first item of the first
    // submenu: 1540 - 1523 = 17.
    EXPECT_EQ(job.CMYKPrinterProfile.GetIndex(), 17);
}

}  // namespace

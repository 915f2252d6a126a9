// What the facade answers from the capability records, the driver
// configuration and win.ini.
#include "scanner_testing.h"

namespace {

using namespace scanner_testing;

// Most tests here write the driver records by hand and never open a scanner. The records belong to
// the process, not to the facade, so a test sets the fields its answers depend on and does not
// count on them being zero.
class Capabilities : public ::testing::Test {
protected:
    // A null key deletes the whole win.ini section. With the driver's own ini file deleted as
    // well, nothing one test stored can change the answers of the next.
    void TearDown() override
    {
        WriteProfileStringA(kWinIniSectionVesk, nullptr, nullptr);
        DeleteFileA(scanner.GetDriverIniPath().c_str());
    }
    // The product text selects the model. "JarvoWend 6000" brings in the lens offset rules, which
    // "JarvoWend 5000" does not have.
    void SetProduct(const char* text)
    {
        CopyText(scanner.DeviceIdentity().product, sizeof scanner.DeviceIdentity().product, text);
    }
    void SetRevision(const char* text)
    {
        CopyText(scanner.DeviceIdentity().revision, sizeof scanner.DeviceIdentity().revision, text);
    }
    UScanner scanner;
};

// The two depths come from separate fields, and in each the highest depth flagged wins. 0x0A81
// carries both the 0x0200 of the 10-bit row and the 0x0800 of the 12-bit row and answers 12. The
// last row sets them apart: depthFlags still says 8 while gammaInputDepths alone lifts the capture
// depth to 14.
TEST_F(Capabilities, BitDepthsFromTheAbilityFlags)
{
    struct Case {
        uint16_t depthFlags;
        uint8_t gammaInputs;
        int maxDepth;
        int captureDepth;
    } cases[] = {
        {0x0081, 0x01, 8, 8},
        {0x0281, 0x03, 10, 10},
        {0x0881, 0x05, 12, 12},
        {0x0A81, 0x07, 12, 12},
        {0x2081, 0x09, 14, 14},
        {0x2A81, 0x0F, 14, 14},
        {0x0081, 0x08, 8, 14},
    };
    for (const Case& c : cases) {
        scanner.Abilities().depthFlags = c.depthFlags;
        scanner.Abilities().gammaInputDepths = c.gammaInputs;
        EXPECT_EQ(scanner.GetMaxBitDepth(), c.maxDepth) << std::hex << c.depthFlags;
        EXPECT_EQ(scanner.GetCaptureBitDepth(), c.captureDepth) << std::hex << int(c.gammaInputs);
        EXPECT_EQ(scanner.SupportsMoreBits(), c.maxDepth > 8);
    }
}

TEST_F(Capabilities, FlagAnswers)
{
    UdDeviceAbilities& a = scanner.Abilities();
    // With all flags zero each answer must be false; joining them with || makes a single true one
    // fail the check.
    a = {};
    EXPECT_FALSE(scanner.IsOnePassColor() || scanner.HasLampDensityControl() ||
                 scanner.SupportsBatchFrames() || scanner.IsSVariant() || scanner.UsesFilmHolder() ||
                 scanner.HasFocusControl() || scanner.HasAlternativeLens());
    a.compositionFlags = 0x0F;
    a.featureFlags = 0x0C;
    a.variant = 1;
    a.holderFlags = 0x11;
    a.lensCount = 2;
    EXPECT_TRUE(scanner.IsOnePassColor() && scanner.HasLampDensityControl() &&
                scanner.SupportsBatchFrames() && scanner.IsSVariant() && scanner.UsesFilmHolder() &&
                scanner.HasFocusControl() && scanner.HasAlternativeLens());
    // Focus control only with the film holder.
    a.holderFlags = 0x10;
    EXPECT_FALSE(scanner.HasFocusControl());
    // The variant is compared with exactly 1, so 2 is not an S variant although it is nonzero.
    a.variant = 2;
    EXPECT_FALSE(scanner.IsSVariant());
}

// The records hold left, top, width and height, while the answer is a RECT with right and bottom
// edges. The alternative flatbed {2000, 300, 4000, 5000} therefore comes back as right 2000 + 4000
// = 6000 and bottom 300 + 5000 = 5300.
TEST_F(Capabilities, ScanAreasBySourceAndLens)
{
    UdDeviceAbilities& a = scanner.Abilities();
    UdSourceAreas& s = scanner.SourceAreas();
    a.areaUnit = 1200;
    a.flatbed = {0, 0, 10200, 14040};
    a.altFlatbed = {2000, 300, 4000, 5000};
    s.feeder = {10, 20, 10200, 16800};
    s.altFeeder = {0, 0, 0, 0};
    s.transparency = {1200, 600, 3000, 4800};
    s.altTransparency = {1500, 700, 2000, 4800};
    // On the 6000 a stored lens offset can move the alternative flatbed. Naming another model
    // keeps the expected areas equal to the record's own numbers.
    SetProduct("JarvoWend 5000");

    struct Case {
        int source;
        bool alt;
        uint8_t lenses;
        RECT area;
    } cases[] = {
        {0, false, 2, {0, 0, 10200, 14040}},
        {0, true, 2, {2000, 300, 6000, 5300}},
        {0, true, 1, {0, 0, 10200, 14040}},   // no alternative lens: the normal one
        {1, false, 2, {10, 20, 10210, 16820}},
        {1, true, 2, {0, 0, 0, 0}},
        {2, false, 2, {1200, 600, 4200, 5400}},
        {2, true, 2, {1500, 700, 3500, 5500}},
        {2, true, 1, {1200, 600, 4200, 5400}},
    };
    // The fall-back to the normal area hangs on lensCount alone. With two lenses an all-zero
    // alternative feeder area is answered as zeros and is not replaced by the normal feeder.
    for (const Case& c : cases) {
        a.lensCount = c.lenses;
        RECT area = scanner.GetScanArea(c.source, c.alt);
        EXPECT_EQ(area.left, c.area.left) << c.source << c.alt << int(c.lenses);
        EXPECT_EQ(area.top, c.area.top) << c.source << c.alt << int(c.lenses);
        EXPECT_EQ(area.right, c.area.right) << c.source << c.alt << int(c.lenses);
        EXPECT_EQ(area.bottom, c.area.bottom) << c.source << c.alt << int(c.lenses);
    }

    // Areas of a scanner counting in 600ths come back in 1200ths.
    a.areaUnit = 600;
    a.lensCount = 1;
    // The factor is 1200 / 600 = 2, applied to the edges and not to the sizes: right is (1200 +
    // 3000) x 2 = 8400 and bottom (600 + 4800) x 2 = 10800.
    RECT area = scanner.GetScanAreaIn1200(2, false);
    EXPECT_EQ(area.left, 2400);
    EXPECT_EQ(area.top, 1200);
    EXPECT_EQ(area.right, 8400);
    EXPECT_EQ(area.bottom, 10800);
    // The base resolution is the unit the areas are counted in, so it follows areaUnit.
    EXPECT_EQ(scanner.GetBaseResolution(), 600);
}

// The record's maximum belongs to the normal lens. For the alternative lens it is scaled by the
// ratio of the optical resolutions: 4800 x 2400 / 1200 = 9600. A result above 10000 is replaced by
// the optical resolution times the larger of 4 and the whole quotient 10000 / optical. 10000 is
// thus a threshold and not a ceiling: at 4800 optical the quotient is only 2, so 4 applies and
// 19200 comes out.
TEST_F(Capabilities, OpticalAndMaximumResolutions)
{
    UdDeviceAbilities& a = scanner.Abilities();
    struct Case {
        uint16_t maxResolution, opticalX, altOpticalX;
        uint8_t lenses;
        bool alt;
        int expected;
    } cases[] = {
        {9600, 1200, 2400, 2, false, 9600},
        {4800, 1200, 2400, 2, true, 9600},
        {9600, 1200, 2400, 2, true, 9600},    // 19200 is above 10000: 2400 x max(4, 4)
        {9600, 1200, 2400, 1, true, 9600},    // one lens: alt changes nothing
        {12000, 1200, 0, 1, false, 9600},     // 1200 x (10000 / 1200)
        {12000, 4800, 0, 1, false, 19200},    // 4800 x 4
        {3000, 1000, 3000, 2, true, 9000},
    };
    for (const Case& c : cases) {
        a.maxResolution = c.maxResolution;
        a.opticalX = c.opticalX;
        a.altOpticalX = c.altOpticalX;
        a.lensCount = c.lenses;
        EXPECT_EQ(scanner.GetMaxResolution(c.alt), c.expected) << c.maxResolution << " " << c.alt;
    }
    a.opticalX = 1200;
    a.opticalY = 2400;
    a.altOpticalX = 3200;
    a.altOpticalY = 6400;
    a.lensCount = 2;
    EXPECT_EQ(scanner.GetOpticalResolutionX(true), 3200);
    EXPECT_EQ(scanner.GetOpticalResolutionY(true), 6400);
    EXPECT_EQ(scanner.GetOpticalResolutionY(false), 2400);
    // With one lens the alternative fields are ignored even though they are still filled, so
    // asking for the alternative lens gives the normal 1200.
    a.lensCount = 1;
    EXPECT_EQ(scanner.GetOpticalResolutionX(true), 1200);
}

// Many results are the optical resolution halved one or more times, with fractions dropped: 1000 /
// 2 = 500, 2200 / 4 = 550, 6100 / 8 = 762. Others stay as they are, such as 400 and 800. 1220
// gives 762, which no halving of it reaches, so a plain halving formula cannot stand in for the
// rule.
TEST_F(Capabilities, FloorResolution)
{
    const std::pair<uint16_t, int> cases[] = {
        {300, 300},   {400, 400},   {600, 600},   {4800, 600}, {800, 800},
        {1000, 500},  {1400, 700},  {1100, 550},  {2200, 550}, {2600, 650},
        {1220, 762},  {3048, 762},  {2540, 1270}, {450, 225},  {6100, 762},
    };
    for (auto [optical, floor] : cases) {
        scanner.Abilities().opticalX = optical;
        EXPECT_EQ(scanner.GetFloorResolution(), floor) << optical;
    }
}

// The short text drops the second decimal only where one digit and a point come first: "1.23"
// becomes "1.2", while "12.3", ".123" and "V2.1" stay whole. The version is the number in that
// short text, so "1.05" counts as 1.0. A leading letter is skipped, and a text without a number
// gives 1.0.
TEST_F(Capabilities, FirmwareTextRules)
{
    struct Case {
        const char* revision;
        const char* shortText;
        double version;
    } cases[] = {
        {"1.23", "1.2", 1.2},
        {"1.2", "1.2", 1.2},
        {"1.05", "1.0", 1.0},
        {"V2.1", "V2.1", 2.1},
        {".123", ".123", 0.123},
        {"12.3", "12.3", 12.3},
        {"ABCD", "ABCD", 1.0},
        {"", "", 1.0},
    };
    // A null value deletes the key, so the loop runs with the setting absent, which must mean the
    // short text.
    WriteProfileStringA(kWinIniSectionVesk, kWinIniKeyFullFwVersion, nullptr);
    for (const Case& c : cases) {
        SetRevision(c.revision);
        EXPECT_EQ(scanner.GetFirmwareText(), c.shortText) << c.revision;
        EXPECT_DOUBLE_EQ(scanner.GetFirmwareVersion(), c.version) << c.revision;
    }
    // With the key at 1 the revision is passed on uncut, and the version gains the second decimal
    // too.
    WriteProfileStringA(kWinIniSectionVesk, kWinIniKeyFullFwVersion, "1");
    SetRevision("1.23");
    EXPECT_EQ(scanner.GetFirmwareText(), "1.23");
    EXPECT_DOUBLE_EQ(scanner.GetFirmwareVersion(), 1.23);
    // A stored 0 must act like an absent key; the presence of the key alone does not switch to the
    // full text.
    WriteProfileStringA(kWinIniSectionVesk, kWinIniKeyFullFwVersion, "0");
    EXPECT_EQ(scanner.GetFirmwareText(), "1.2");
}

// Three millimetres at 1200 units an inch are 3 / 25.4 x 1200 = 141.7, rounded to 142. The limits
// are therefore 3060 - 142 = 2918 and 3060 + 142 = 3202, both included.
TEST_F(Capabilities, LensOffsetRangeIsThreeMillimetresAroundTheLensEdge)
{
    scanner.Abilities().areaUnit = 1200;
    SetProduct("JarvoWend 6000");
    const std::pair<int, bool> cases[] = {
        {3060, true}, {2918, true}, {2917, false}, {3202, true}, {3203, false}, {0, false},
    };
    for (auto [value, inRange] : cases)
        EXPECT_EQ(scanner.IsLensOffsetInRange(value), inRange) << value;
    // Only the tolerance scales with the unit (70.9, rounded to 71). The centre stays at 3060.
    scanner.Abilities().areaUnit = 600;   // 3 mm is 71 units
    EXPECT_TRUE(scanner.IsLensOffsetInRange(3060 + 71));
    EXPECT_FALSE(scanner.IsLensOffsetInRange(3060 + 72));
    // Other models have no range to keep, so even 0 passes.
    SetProduct("JarvoWend 5000");
    EXPECT_TRUE(scanner.IsLensOffsetInRange(0));
}

// The peripheral type is looked at first and in any case of letters, so the parallel port and USB
// win on every system listed. After them comes the system: Windows 98 SE and NT 5 answer Still
// Image whatever the card. Only on the older systems does the card name decide.
TEST(InterfaceType, FromTheDriverConfigurationAndTheSystem)
{
    struct Case {
        const char* peripheral;
        const char* card;
        int osClass;
        int type;
    } cases[] = {
        {"VESKEPP", "KRV-ZR25", kOsNt5, kInterfaceParallel},
        {"veskepp", "", kOsWin95, kInterfaceParallel},
        {"USB", "KRV-ZR25", kOsWin98SE, kInterfaceUsb},
        {"VESKSCSI", "KRV-ZR25", kOsNt5, kInterfaceStillImage},
        {"VESKSCSI", "KRV-ZR25", kOsWin98SE, kInterfaceStillImage},
        {"VESKSCSI", "KRV-ZR25", kOsWin98, kInterfaceOlderCard},
        {"VESKSCSI", "krv-zr27", kOsNt4, kInterfaceNewerCard},
        {"VESKSCSI", "KRV_ZR27", kOsWin95, kInterfaceOtherScsi},
        {"", "ADAPTEC", kOsWin95, kInterfaceOtherScsi},
    };
    // Hyphen and underscore differ in the card name: "krv-zr27" is the newer card, while
    // "KRV_ZR27", the default text, ends as other SCSI.
    for (const Case& c : cases)
        EXPECT_EQ(UScanner::InterfaceTypeFor(c.peripheral, c.card, c.osClass), c.type)
            << c.peripheral << " " << c.card << " " << c.osClass;
}

TEST_F(Capabilities, DriverConfigurationFile)
{
    std::string ini = scanner.GetDriverIniPath();
    EXPECT_EQ(ini, WindowsDir() + "VESKDRV.INI");
    // The first checks need the file to be absent, so that the answers come from the built-in
    // defaults.
    DeleteFileA(ini.c_str());
    bool stillImageSystem = GetOsClass() == kOsWin98SE || GetOsClass() == kOsNt5;
    // The default texts name no parallel, USB or known card interface, which leaves the choice to
    // the system the test runs on.
    EXPECT_EQ(scanner.ReadInterfaceType(), stillImageSystem ? kInterfaceStillImage : kInterfaceOtherScsi);
    EXPECT_EQ(scanner.ReadPortAddress(), 0);

    // Section and key names are found whatever their case.
    WritePrivateProfileStringA("VESK_Drivers", "peripheraltype", "USB", ini.c_str());
    WritePrivateProfileStringA("Vesk_Scsi", "PORTADDRESS", "800", ini.c_str());
    EXPECT_EQ(scanner.ReadInterfaceType(), kInterfaceUsb);
    // The list is a lone count of 0 with no ports after it, even though a port address is now
    // stored. The stored one is answered only by ReadPortAddress.
    EXPECT_EQ(scanner.GetPortAddressList(), std::vector<uint16_t>{0});
    EXPECT_EQ(scanner.ReadPortAddress(), 800);
    EXPECT_EQ(scanner.GetDiagnosticsProgram(), "");
    EXPECT_FALSE(scanner.IsStiInterface());
    EXPECT_FALSE(scanner.NeedsInterfaceChoice());
    EXPECT_FALSE(scanner.IsCardDiagnosticsAvailable());

    // The value is read back from the file itself, since the switch has to arrive there as the
    // text 1 or 0.
    scanner.SetVxdAllocateMemory(true);
    char text[8] = {};
    GetPrivateProfileStringA(kIniSectionScsi, kIniKeyVxdAllocateMemory, "", text, sizeof text, ini.c_str());
    EXPECT_STREQ(text, "1");
    scanner.SetVxdAllocateMemory(false);
    GetPrivateProfileStringA(kIniSectionScsi, kIniKeyVxdAllocateMemory, "", text, sizeof text, ini.c_str());
    EXPECT_STREQ(text, "0");
}

// These tests open the fake driver, because the offset is used and saved over the life of a
// connection and not just computed from the records.
class LensOffset : public FakeDriverFixture {
protected:
    void TearDown() override
    {
        WriteProfileStringA(kWinIniSectionVesk, nullptr, nullptr);
        FakeDriverFixture::TearDown();
    }
    // altLeft is the left edge the driver reports for the alternative flatbed. The area is 2400
    // wide, so its right edge is altLeft + 2400. The product text keeps trailing blanks, and the
    // model must still be recognised.
    void ScriptFilmScanner(uint16_t altLeft)
    {
        FakeUdScript s = DefaultScript();
        CopyText(s.identity.product, sizeof s.identity.product, "JarvoWend 6000  ");
        s.abilities.lensCount = 2;
        s.abilities.altOpticalX = 2400;
        s.abilities.altFlatbed = {altLeft, 0, 2400, 3600};
        Script(s);
    }
    // Runs one whole scan, as a lens counts as used only through scanning. A failed ASSERT here
    // leaves this helper, not the calling test.
    void ScanWithLens(UScanner& scanner, uint8_t lens)
    {
        FillColourScan(scanner.ScanParameters());
        scanner.ScanParameters().lens = lens;
        ASSERT_TRUE(scanner.SetScanParameters(&scanner.ParameterRequest()));
        ASSERT_TRUE(scanner.StartScan());
        ASSERT_TRUE(scanner.EndScan(false, true));
    }
};

TEST_F(LensOffset, StoredOffsetShiftsTheAlternativeFlatbedWhenInRange)
{
    ScriptFilmScanner(3060);
    WriteProfileStringA(kWinIniSectionVesk, kWinIniKeyLensOffset, "3100");
    {
        // The inner block destroys this facade and so closes the shared connection before the
        // second value is tried on a new one.
        UScanner scanner;
        ASSERT_TRUE(scanner.OpenByPort(0));
        EXPECT_EQ(scanner.GetModelId(), 25);
        EXPECT_EQ(scanner.GetReadyTimeout(), 300);
        EXPECT_EQ(scanner.GetLensOffset(), 3100);
        RECT area = scanner.GetScanArea(0, true);
        // The stored 3100 replaces the driver's 3060. The width is kept, so the right edge moves
        // by the same 40 units.
        EXPECT_EQ(area.left, 3100);
        EXPECT_EQ(area.right, 3100 + 2400);
        EXPECT_EQ(scanner.GetScanArea(0, false).left, 0);
    }
    // 3300 lies 240 units from 3060, outside the three millimetres, so the driver's own edge is
    // used.
    WriteProfileStringA(kWinIniSectionVesk, kWinIniKeyLensOffset, "3300");
    UScanner scanner;
    ASSERT_TRUE(scanner.OpenByPort(0));
    EXPECT_EQ(scanner.GetScanArea(0, true).left, 3060);
}

TEST_F(LensOffset, LastCloseAfterScansWithBothLensesSavesTheNewOffset)
{
    ScriptFilmScanner(3080);
    {
        UScanner scanner;
        ASSERT_TRUE(scanner.OpenByPort(0));
        ScanWithLens(scanner, 2);
        // One lens scanned is not enough.
        EXPECT_FALSE(scanner.UpdateLensOffset());
        ScanWithLens(scanner, 1);
        // Clearing here, just before the facade is destroyed, leaves only the events of the last
        // close to compare.
        Events().clear();
    }
    // Re-read before closing: status, capabilities, then the usual close.
    EXPECT_EQ(EventTexts(), (std::vector<std::string>{"UD_Command 3 0", "UD_Command 4",
                                                      "UD_Command 65 33", "UD_Close 23063"}));
    EXPECT_EQ(GetProfileIntA(kWinIniSectionVesk, kWinIniKeyLensOffset, -1), 3080);
}

TEST_F(LensOffset, AnOffsetOutOfRangeIsNotSaved)
{
    // 3400 is 340 units from the neutral 3060. Both lenses are scanned as in the saving case, so
    // the range alone prevents the save.
    ScriptFilmScanner(3400);
    {
        UScanner scanner;
        ASSERT_TRUE(scanner.OpenByPort(0));
        ScanWithLens(scanner, 2);
        ScanWithLens(scanner, 1);
    }
    // -1 is the default handed to the read, so getting it back shows that the key was never
    // written.
    EXPECT_EQ(GetProfileIntA(kWinIniSectionVesk, kWinIniKeyLensOffset, -1), -1);
}

class StillImage : public FakeDriverFixture {};

TEST_F(StillImage, AChosenDeviceIsOpenedByName)
{
    // The interface depends on the system as well as on the ini file, so the test is skipped where
    // Still Image is not the answer.
    if (UScanner().ReadInterfaceType() != kInterfaceStillImage)
        GTEST_SKIP() << "the system offers no Still Image interface";
    UScanner scanner;
    UdDeviceList list{};
    list.size = sizeof list;
    EXPECT_TRUE(scanner.EnumerateDevices(&list));
    EXPECT_STREQ(list.names[0], "FAKE0000");
    // The name has to be set before Open. It makes Open use UD_OpenEx with that name instead of a
    // port; the lock, the status check and the capability read then follow as in an open by port.
    scanner.SetDeviceName("FAKE0000");
    EXPECT_TRUE(scanner.Open());
    EXPECT_EQ(EventTexts(), (std::vector<std::string>{"UD_Enum", "UD_OpenEx FAKE0000", "UD_Command 1",
                                                      "UD_Command 3 0", "UD_Command 4"}));
}

}  // namespace

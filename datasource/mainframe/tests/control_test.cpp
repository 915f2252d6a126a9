// Application settings through the settings file, the product name and the
// file places.
#include "control.h"

#include "jobs/ini_values.h"
#include "support/support.h"
#include "tone/lookup_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

namespace {

// Each test gets its own settings file in the temp folder, named by process id so that two test
// runs at once do not share it. Put and Get go straight to the profile API, while Read goes
// through UControl, so a test can compare what the control does with the raw text in the file.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        path = std::string(folder) + "settings" + std::to_string(GetCurrentProcessId()) + ".ini";
        // A file left by an aborted run with the same process id would otherwise feed old keys
        // into the test.
        DeleteFileA(path.c_str());
    }
    void TearDown() override
    {
        // With section, key and value all null the call flushes the profile API's cached copy of
        // the file. It comes before the delete so that no held data is written after it.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str());
        DeleteFileA(path.c_str());
    }
    void Put(const char* key, const char* value)
    {
        WritePrivateProfileStringA("Setting", key, value, path.c_str());
    }
    std::string Get(const char* key)
    {
        char buffer[128] = {};
        GetPrivateProfileStringA("Setting", key, "<none>", buffer, sizeof buffer, path.c_str());
        return buffer;
    }
    void Read(UControl& control) { control.ReadSettings(path.c_str(), "Setting", false); }

    std::string path;
};

// The tests below recognise a refused or missing setting by these numbers, so a changed default
// has to be changed there as well.
TEST(ControlDefaults, MatchTheDocumentedValues)
{
    UControl c;
    EXPECT_EQ(c.scanType, 1970);
    EXPECT_EQ(c.operatorType, 1940);
    EXPECT_EQ(c.currentTool, 1820);
    EXPECT_EQ(c.viewUnit, 1031);
    EXPECT_EQ(c.scaleUnit, 2036);
    EXPECT_EQ(c.previewRect, TRect(0, 0, 2400, 2400));
    EXPECT_EQ(c.wndControlRect, TRect(0, 0, 0, 0));
    EXPECT_EQ(c.showRuler, 1);
    EXPECT_EQ(c.sameMonitorGamma, 1);
    // The entries are red, green, blue, master and gray, held in hundredths: 160 is a gamma of
    // 1.6.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(c.monitorGamma.At(i), 160);
    EXPECT_EQ(c.applyToPreview, 1);
    EXPECT_EQ(c.keepPreviewImage, 1);
    EXPECT_EQ(c.keepCurrentSetting, 1);
    EXPECT_EQ(c.enableTip, 1);
    EXPECT_EQ(c.scanQuality, 0);
    EXPECT_EQ(c.previewSizeId, 1018);
    EXPECT_EQ(c.previewAlignId, 1021);
    EXPECT_EQ(c.previewDpi, 100);
    EXPECT_EQ(c.pixelPickerType, 2041);
}

TEST(ControlNames, ProductVersionAndFiles)
{
    std::string version;
    // The version is asserted first because the product name below ends in the same text:
    // "VeloraScan32 V" followed by "4.71".
    ASSERT_TRUE(GetVersionText(version));
    EXPECT_EQ(version, "4.71");
    UControl c;
    std::string name;
    ASSERT_TRUE(c.GetProductName(name));
    EXPECT_EQ(name, "VeloraScan32 V4.71");
    EXPECT_EQ(c.GetSectionName(), "Setting");
    const std::string windows = WindowsDir();
    // A Windows folder at a drive root already ends in a backslash, any other does not. Adding one
    // only where it is missing gives the same form for both, so the file names can simply be
    // appended.
    const std::string folder = windows.back() == '\\' ? windows : windows + "\\";
    EXPECT_EQ(c.GetSettingsFile(false), folder + "velora32.ini");
    EXPECT_EQ(c.GetSettingsFile(true), folder + "velora32d.ini");
    EXPECT_EQ(c.GetPreviewCacheFile(), folder + "UPREVIEW.TMP");
}

TEST_F(SettingsFile, VersionDecidesWhetherAnythingIsRead)
{
    struct Case {
        const char* version;  // null: key absent
        bool read;
    };
    // The cases close in on the lowest version that is read: 0.9 is refused and 1 is taken,
    // however many decimals it is written with. An absent version and one that is not a number
    // count as refused.
    const Case cases[] = {{nullptr, false}, {"0.9", false}, {"garbage", false},
                          {"1", true},      {"1.000000", true}, {"2.5", true}};
    for (const Case& k : cases) {
        // Without a fresh file, a ControlVersion from the case before would still be there for a
        // case that writes none.
        DeleteFileA(path.c_str());
        if (k.version)
            Put("ControlVersion", k.version);
        // Both values are valid and differ from the defaults 1970 and 1, so a skipped read and a
        // real one give different results.
        Put("ScanType", "1971");
        Put("EnableTip", "0");
        UControl c;
        Read(c);
        EXPECT_EQ(c.scanType, k.read ? 1971 : 1970) << (k.version ? k.version : "(absent)");
        EXPECT_EQ(c.enableTip, k.read ? 0 : 1) << (k.version ? k.version : "(absent)");
    }
}

// A rectangle needs its four edges and the monitor gamma its five entries; one missing key rejects
// the whole group, so no mixture of stored and default values arises. Here PreviewRectBottom and
// MonitorGammaGray are missing.
TEST_F(SettingsFile, IncompleteRecordsKeepTheirValues)
{
    Put("ControlVersion", "1.0");
    Put("PreviewRectLeft", "10");
    Put("PreviewRectTop", "20");
    Put("PreviewRectRight", "30");
    Put("MonitorGammaRed", "200");
    Put("MonitorGammaGreen", "200");
    Put("MonitorGammaBlue", "200");
    Put("MonitorGammaMaster", "200");
    Put("WndControlRectLeft", "1");
    // This rectangle is complete, and its -1 must arrive as a real coordinate and not be taken for
    // a missing key.
    Put("WndControlRectTop", "-1");
    Put("WndControlRectRight", "3");
    Put("WndControlRectBottom", "4");
    UControl c;
    Read(c);
    EXPECT_EQ(c.previewRect, TRect(0, 0, 2400, 2400));
    EXPECT_EQ(c.monitorGamma.At(0), 160);
    EXPECT_EQ(c.wndControlRect, TRect(1, -1, 3, 4));
}

// Values outside their valid sets come back as the defaults.
TEST_F(SettingsFile, OutOfRangeValuesFallBackToDefaults)
{
    // The member pointer lets one loop check different fields of the control.
    struct Case {
        const char* key;
        const char* value;
        int32_t UControl::*field;
        int32_t expected;
    };
    // Most rows sit at the edge of a valid set: operator type 1942 is kept and 1943 is not. A bad
    // value is replaced by the default and not moved to the nearest limit, so a dpi of 49 becomes
    // 100 and not 50.
    const Case cases[] = {
        {"OperatorType", "1939", &UControl::operatorType, 1940},
        {"OperatorType", "1942", &UControl::operatorType, 1942},
        {"OperatorType", "1943", &UControl::operatorType, 1940},
        {"ScanType", "1969", &UControl::scanType, 1970},
        {"ScanType", "1971", &UControl::scanType, 1971},
        {"ViewUnit", "1037", &UControl::viewUnit, 1031},
        {"ViewUnit", "1036", &UControl::viewUnit, 1036},
        {"ScaleUnit", "2029", &UControl::scaleUnit, 2036},
        {"ScaleUnit", "2030", &UControl::scaleUnit, 2030},
        {"PreviewSizeId", "1010", &UControl::previewSizeId, 1018},
        {"PreviewSizeId", "1020", &UControl::previewSizeId, 1018},
        {"PreviewSizeId", "1019", &UControl::previewSizeId, 1019},
        {"PixelPickerType", "2046", &UControl::pixelPickerType, 2041},
        {"PixelPickerType", "2045", &UControl::pixelPickerType, 2045},
        {"PreviewDpi", "49", &UControl::previewDpi, 100},
        {"PreviewDpi", "50", &UControl::previewDpi, 50},
        {"PreviewDpi", "junk", &UControl::previewDpi, 100},
    };
    for (const Case& k : cases) {
        DeleteFileA(path.c_str());
        Put("ControlVersion", "1.0");
        Put(k.key, k.value);
        UControl c;
        Read(c);
        EXPECT_EQ(c.*k.field, k.expected) << k.key << "=" << k.value;
    }

    // The gamma needs a test of its own because its five keys must all be present before any of
    // them is used.
    DeleteFileA(path.c_str());
    Put("ControlVersion", "1.0");
    // Both limits are inclusive and each entry is judged alone: 10 and 1000 are kept, while 9 and
    // 1001 turn into 160 without spoiling their neighbours.
    const char* gammas[5][2] = {{"MonitorGammaRed", "9"},     {"MonitorGammaGreen", "10"},
                                {"MonitorGammaBlue", "1000"}, {"MonitorGammaMaster", "1001"},
                                {"MonitorGammaGray", "180"}};
    for (auto& g : gammas)
        Put(g[0], g[1]);
    UControl c;
    Read(c);
    EXPECT_EQ(c.monitorGamma.At(0), 160);
    EXPECT_EQ(c.monitorGamma.At(1), 10);
    EXPECT_EQ(c.monitorGamma.At(2), 1000);
    EXPECT_EQ(c.monitorGamma.At(3), 160);
    EXPECT_EQ(c.monitorGamma.At(4), 180);
}

TEST_F(SettingsFile, WrittenSettingsReadBackAndUseDecimalKeys)
{
    UControl written;
    // The values that follow are valid and differ from the defaults checked above, so a field lost
    // on the way out or back shows up as its default.
    written.scanType = 1971;
    written.operatorType = 1942;
    written.viewUnit = 1033;
    written.previewRect = TRect(12, 34, 5600, 7800);
    written.wndPreviewRect = TRect(5, -1, 400, 500);
    written.monitorGamma.At(2) = 220;
    written.previewSizeId = 1019;
    written.previewDpi = 75;
    written.pixelPickerType = 2043;
    written.keepPreviewImage = 0;
    written.scanQuality = 1;
    written.WriteSettings(path.c_str(), "Setting");
    // Flushes the profile cache so that the checks below see what reached the file.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str());

    // The version goes out with six decimals, a form the reader accepts; without it the reader
    // would ignore the rest of the file.
    EXPECT_EQ(Get("ControlVersion"), "1.000000");
    EXPECT_EQ(Get("PreviewRectLeft"), "12");
    EXPECT_EQ(Get("PreviewRectBottom"), "7800");
    EXPECT_EQ(Get("WndPreviewRectTop"), "-1");
    EXPECT_EQ(Get("MonitorGammaBlue"), "220");
    // The gray entry was not changed above, yet it is written too. A gamma record with a key
    // missing would be dropped when read.
    EXPECT_EQ(Get("MonitorGammaGray"), "160");
    EXPECT_EQ(Get("KeepPreviewImage"), "0");

    // A new control starts from the defaults, so the values below can only have come from the
    // file.
    UControl read;
    Read(read);
    EXPECT_EQ(read.scanType, 1971);
    EXPECT_EQ(read.operatorType, 1942);
    EXPECT_EQ(read.viewUnit, 1033);
    EXPECT_EQ(read.previewRect, TRect(12, 34, 5600, 7800));
    EXPECT_EQ(read.wndPreviewRect, TRect(5, -1, 400, 500));
    EXPECT_EQ(read.monitorGamma.At(2), 220);
    EXPECT_EQ(read.previewSizeId, 1019);
    EXPECT_EQ(read.previewDpi, 75);
    EXPECT_EQ(read.pixelPickerType, 2043);
    EXPECT_EQ(read.keepPreviewImage, 0);
    EXPECT_EQ(read.scanQuality, 1);
}

// A damaged file changes nothing it cannot read and is left as it was.
TEST_F(SettingsFile, GarbageFileGivesDefaultsAndStaysUntouched)
{
    {
        // The enclosing block closes the stream before the file is read, and binary mode keeps the
        // bytes exactly as given.
        std::ofstream out(path, std::ios::binary);
        // The one well-formed section has a ScanType that is not a number and no ControlVersion.
        out << "\x01\x02garbage\n[Setting\nControlVersion==\xff\xfe\n[Setting]\nScanType=zz\n";
    }
    // The bytes are taken before the control reads the file, so the last check can show that
    // reading did not rewrite or repair it.
    const std::string before = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    UControl c;
    Read(c);
    EXPECT_EQ(c.scanType, 1970);
    EXPECT_EQ(c.operatorType, 1940);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
}

TEST(ControlGamma, MonitorGammaComposesIntoTheTable)
{
    UControl c;
    c.monitorGamma.At(0) = 200;
    c.monitorGamma.At(1) = 100;
    c.monitorGamma.At(2) = 300;
    ULookupTable table(256);
    for (int i = 0; i < 256; ++i)
        table.At(i) = 255 - i;  // an inverted table shows the order of composition
    c.ApplyMonitorGamma(0, table);
    for (int i : {0, 64, 128, 200, 255}) {
        const int level = 255 - i;
        // The gamma must act on what the table already holds. At index 64 the table holds 191, and
        // 256 * sqrt(191 / 255) + 0.5 gives 222. Applied in the other order, the gamma of 64 is
        // 128 and its inverse 127, far outside the tolerance of 1.
        const int expected = static_cast<int>(256.0 * std::pow(level / 255.0, 1.0 / 2.0) + 0.5);
        // Index 0 holds level 255, for which the formula gives 256, so the expected value is
        // capped at 255.
        EXPECT_NEAR(table.At(i), std::min(expected, 255), 1) << i;
    }
    // Channel 3 takes the mean of the first three gammas and not its own entry, which still holds
    // 160. The new table is expected to map each level to itself, so level 64 comes out as 128.
    ULookupTable mean(256);
    c.ApplyMonitorGamma(3, mean);  // (200 + 100 + 300) / 300 = 2.0
    EXPECT_NEAR(mean.At(64), static_cast<int>(256.0 * std::pow(64 / 255.0, 0.5) + 0.5), 1);
}

// Network mode and the help file come from win.ini and velora32.ini.
TEST(ControlWindowsFolder, NetworkModeAndHelpFile)
{
    UControl c;
    const char* section = "VeskScanner";
    // The key in win.ini is the full product name with its version, so a new version looks for a
    // key of its own.
    const char* key = "VeloraScan32 V4.71";
    WriteProfileStringA(section, key, "SCANSERVER");
    EXPECT_TRUE(c.IsNetworkMode());
    std::string caption;
    ASSERT_TRUE(c.GetCaptionName(caption));
    EXPECT_EQ(caption, "VeloraScan32 V4.71/Network");
    // An empty value means no network. The same control changes its answer, so the mode is looked
    // up on each call and not remembered.
    WriteProfileStringA(section, key, "");
    EXPECT_FALSE(c.IsNetworkMode());
    ASSERT_TRUE(c.GetCaptionName(caption));
    EXPECT_EQ(caption, "VeloraScan32 V4.71");
    // A null key removes the whole section, which keeps the test's entry out of the shared
    // win.ini.
    WriteProfileStringA(section, nullptr, nullptr);

    const std::string settings = c.GetSettingsFile(false);
    // A null value deletes the key, which forces the fallback path: the drive of the Windows
    // folder, such as "C:", followed by a fixed folder and file name.
    WritePrivateProfileStringA("VESK_TWAIN", "Help File", nullptr, settings.c_str());
    EXPECT_EQ(c.GetHelpFile(), WindowsDir().substr(0, 2) + "\\VESK\\TWAIN.HLP");
    WritePrivateProfileStringA("VESK_TWAIN", "Help File", "D:\\help\\x.hlp", settings.c_str());
    EXPECT_EQ(c.GetHelpFile(), "D:\\help\\x.hlp");
    WritePrivateProfileStringA("VESK_TWAIN", nullptr, nullptr, settings.c_str());
}

} // namespace

/*
 * Checks how the setup reads its start data: the language keyword on the command line, comma
 * lists, and the settings, disks, adapters and folders taken from the inf files, ini files and
 * registry. Most tests write SETUP.INF and ADAPTER.INF into a scratch folder, call LoadSetupInf
 * and compare the globals it fills, such as gSetting, gDiskInfo and gAdapterInfo. Message boxes
 * are captured, so a refused load can be told by its text. The fixture resets the globals before
 * and after each of its tests, and a second load within a test also shows that old results are
 * replaced.
 */
#include "setup_fixture.h"

#include "msgbox_capture.h"

#include <cstring>
#include <string>

using namespace setup_test;

namespace {

// The entries differ on purpose: blanks around a name, copy operations in mixed case, empty middle
// fields, and a last adapter with neither Driver16 nor Driver32.
constexpr char kAdapterInf[] = "[VeskSetup]\r\n"
                               "Adapters=KRV-ZR25, KRV-ZR27 ,PCI-328\r\n"
                               "DefaultAdapter=KRV-ZR27\r\n"
                               "[KRV-ZR25]\r\nDescription=Older ISA card\r\nDriver16=veskmini.386\r\n"
                               "DriverNT=veskmini.sys\r\nDriver32=veskmini.mpd, veskmini.inf, x, checkdate\r\n"
                               "[KRV-ZR27]\r\nDescription=Newer ISA card\r\nDriver16=vzr27.sys\r\n"
                               "DriverNT=veskzr27.sys,,,CheckInUse\r\nDriver32=veskzr27.mpd,veskzr27.inf,,CheckVersion32\r\n"
                               "[PCI-328]\r\nDescription=PCI card\r\nDriverNT=dtc328x.sys\r\n";

// Points the setup at a scratch source folder. Tests call WriteSource first, then change single
// files if they need to, then load.
class InstallData : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSetupGlobals();
        // Has to follow the reset, which empties the source folder's name.
        SetSourceDirectory(source.Path().c_str());
        // The ini lies in the real Windows folder, so the process id keeps it apart from other
        // runs.
        iniName = "vsktest" + std::to_string(GetCurrentProcessId()) + ".ini";
    }
    void TearDown() override
    {
        DeleteFileA((WindowsFolder() + iniName).c_str());
        ResetSetupGlobals();
    }
    // Writes both files anew, so a test that wants another ADAPTER.INF must write or delete it
    // after this call. The ini name always comes first in [Settings], ahead of the test's own
    // lines.
    void WriteSource(const std::string& settings, const std::string& media = "1,Disk one,DISK1.TAG\r\n")
    {
        source.Write("SETUP.INF", "[Settings]\r\nVeloraScan32Ini=" + iniName + "\r\n" + settings +
                                      "\r\n[Source Media Descriptions]\r\n" + media);
        source.Write("ADAPTER.INF", kAdapterInf);
    }

    ScratchFolder source{"setupsrc"};
    std::string iniName;
    MessageBoxCapture boxes;
};

// The order in which keywords are looked for decides, not their place in the text: "FRENCH GERMAN"
// gives German. SCHINESE contains CHINESE and must therefore be looked for before it.
TEST(LanguageKeyword, FirstKeywordInSearchOrderWins)
{
    struct Case {
        const char* commandLine;
        int language;
    };
    const Case cases[] = {
        {"", -1},
        {"/s english", -1},  // case-sensitive
        {"LOC_ON_DISK", kLangEnglish},
        {"ENGLISH", kLangEnglish},
        {"SCHINESE", kLangSChinese},
        {"CHINESE", kLangChinese},
        {"FRENCH GERMAN", kLangGerman},
        {"x SWEDISH", kLangSwedish},
        {"PORTUGUESE", kLangPortuguese},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindLanguageKeyword(c.commandLine), c.language) << c.commandLine;

    // This test has no fixture, so it clears the settings itself. SupportLocalize starts at 1 to
    // make its change to 0 visible.
    gSetting = SETTING{};
    gSetting.SupportLocalize = 1;
    ApplyCommandLineLanguage("-q SCHINESE");
    EXPECT_EQ(gSetting.Language, kLangSChinese);
    EXPECT_EQ(gSetting.LanguageFixed, 1);
    EXPECT_EQ(gSetting.SupportLocalize, 0);
}

// GetList returns the number of fields and leaves them in the shared gszList, so each call
// overwrites the fields of the one before.
TEST(CommaList, SplitsTrimsAndBounds)
{
    EXPECT_EQ(GetList(""), 0);
    EXPECT_EQ(GetList(nullptr), 0);

    ASSERT_EQ(GetList("  a, b c ,d"), 3);
    EXPECT_STREQ(gszList[0], "a");
    EXPECT_STREQ(gszList[1], "b c");
    EXPECT_STREQ(gszList[2], "d");

    // Every comma opens another field, even an empty one at the end: two commas give three fields.
    ASSERT_EQ(GetList("x,,"), 3);
    EXPECT_STREQ(gszList[1], "");
    EXPECT_STREQ(gszList[2], "");

    // Fields past the count keep what an earlier list left.
    GetList("one,two,three");
    // Callers must go by the count, as the old second field is still there.
    ASSERT_EQ(GetList("four"), 1);
    EXPECT_STREQ(gszList[1], "two");

    // A field holds 63 characters; the other 17 of these 80 are dropped and do not spill into the
    // next field.
    std::string longField(80, 'z');
    ASSERT_EQ(GetList((longField + ",y").c_str()), 2);
    EXPECT_EQ(std::string(gszList[0]), std::string(63, 'z'));
    EXPECT_STREQ(gszList[1], "y");

    // The closing comma makes 121 fields of these 120 numbers; the list stops at 100, so index 99
    // holds the last one kept.
    std::string many;
    for (int i = 0; i < 120; ++i)
        many += std::to_string(i) + ",";
    EXPECT_EQ(GetList(many.c_str()), 100);
    EXPECT_STREQ(gszList[99], "99");
}

// Whatever is not FALSE counts as on, including "0", "NO" and an empty value. The default text
// matters only when the key is missing: F is present but empty and gives 1 despite its default of
// FALSE.
TEST_F(InstallData, SwitchIsOffOnlyForFalseInAnyCase)
{
    WriteSource("A=FALSE\r\nB=false\r\nC=FaLsE\r\nD=0\r\nE=NO\r\nF=\r\nG=FALSE \r\n");
    std::string inf = source.File("SETUP.INF");
    struct Case {
        const char* key;
        const char* defaultText;
        int value;
    };
    const Case cases[] = {
        {"A", "TRUE", 0},  {"B", "TRUE", 0},     {"C", "TRUE", 0},      {"D", "FALSE", 1},
        {"E", "FALSE", 1}, {"F", "FALSE", 1},    {"G", "TRUE", 0},      {"Missing", "FALSE", 0},
        {"Missing", "TRUE", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetSettingBool(c.key, c.defaultText, inf.c_str()), c.value) << c.key;
}

TEST_F(InstallData, MissingFilesAndBadDisksEndTheStartWithTheirMessage)
{
    // Nothing has been written yet, so the first load fails for want of SETUP.INF.
    ASSERT_EQ(LoadSetupInf(), 0);
    // Stops the test here if no box appeared, since the next lines read the first one.
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Setup information file " + source.File("SETUP.INF") + " not found!");
    EXPECT_EQ(boxes.boxes()[0].caption, "Error");

    boxes.clear();
    // The second disk has no tag file field, which makes the whole disk list invalid.
    WriteSource("", "1,Disk one,DISK1.TAG\r\n2,Disk two\r\n");
    ASSERT_EQ(LoadSetupInf(), 0);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "The disk information in the setup information file " +
                                         source.File("SETUP.INF") + " is invalid.");

    boxes.clear();
    WriteSource("");
    // Only this file is taken away, so settings and disks load and the adapter step is the one
    // that fails.
    DeleteFileA(source.File("ADAPTER.INF").c_str());
    ASSERT_EQ(LoadSetupInf(), 0);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Adapter information file " + source.File("ADAPTER.INF") + " not found!");
}

TEST_F(InstallData, ReadsSettingsDisksAndAdapters)
{
    // The first disk names a folder as its fourth field and the second does not, which must leave
    // its folder empty. The blanks around the second disk's fields must be trimmed.
    WriteSource("ShowLicense=false\r\nInstallMatch=FALSE\r\nDsVersion=2.5\r\nInstallUninstaller=FALSE\r\n",
                "1,Disk one,DISK1.TAG,DISK1\r\n2 , Disk two , DISK2.TAG\r\n");
    ASSERT_EQ(LoadSetupInf(), 1);
    EXPECT_TRUE(boxes.boxes().empty());

    EXPECT_EQ(gSetting.ShowLicense, 0);
    // Not set in the file, so this is the default, as are SupportWin31, VeloraScan16Ini and the
    // language below.
    EXPECT_EQ(gSetting.ShowUserPath, 1);
    EXPECT_EQ(gSetting.InstallUninstaller, 0);
    EXPECT_EQ(gSetting.SupportWin31, 0);
    EXPECT_STREQ(gSetting.DsVersion, "2.5");
    EXPECT_STREQ(gSetting.VeloraScan32Ini, iniName.c_str());
    EXPECT_STREQ(gSetting.VeloraScan16Ini, "vlds16.ini");
    EXPECT_EQ(gSetting.Language, kLangEnglish);
    // InstallMatch=FALSE takes the component out of the typical set; the guide has no such line
    // and stays in.
    EXPECT_EQ(gComponent[kCompMatch].typical, 0);
    EXPECT_EQ(gComponent[kCompGuide].typical, 1);
    EXPECT_EQ(gComponent[kCompVeloraScan].custom, 1);
    EXPECT_EQ(gComponent[kCompGuide].custom, 0);
    EXPECT_EQ(gComponent[kCompNetwork].nameId, 24224);

    ASSERT_EQ(gDiskInfo.count, 2);
    EXPECT_EQ(gDiskInfo.disks[0]->nDisk, 1);
    EXPECT_STREQ(gDiskInfo.disks[0]->folder, "DISK1");
    EXPECT_EQ(gDiskInfo.disks[1]->nDisk, 2);
    EXPECT_STREQ(gDiskInfo.disks[1]->label, "Disk two");
    EXPECT_STREQ(gDiskInfo.disks[1]->tagFile, "DISK2.TAG");
    EXPECT_STREQ(gDiskInfo.disks[1]->folder, "");

    ASSERT_EQ(gAdapterInfo.count, 3);
    // DefaultAdapter names KRV-ZR27, the second in the list, and the selection starts there.
    EXPECT_EQ(gAdapterInfo.defaultIndex, 1);
    EXPECT_EQ(gAdapterInfo.nSelected, 1);
    const ADAPTER& older = gAdapterInfo.adapters[0];
    // The Driver16 name is stored in upper case, while the Driver32 names keep the case of the
    // file.
    EXPECT_STREQ(older.Driver16, "VESKMINI.386");
    EXPECT_STREQ(older.Driver32.file, "veskmini.mpd");
    EXPECT_STREQ(older.Driver32.secondFile, "veskmini.inf");
    EXPECT_STREQ(older.Driver32.thirdField, "x");
    EXPECT_EQ(older.Driver32.copyOp, kCheckDate);
    const ADAPTER& newer = gAdapterInfo.adapters[1];
    EXPECT_STREQ(newer.Description, "Newer ISA card");
    // The two empty fields in "veskzr27.sys,,,CheckInUse" keep their places, so the operation is
    // still read as the fourth.
    EXPECT_EQ(newer.DriverNT.copyOp, kCheckInUse);
    EXPECT_EQ(newer.Driver32.copyOp, kCheckVersion32);
    EXPECT_STREQ(gAdapterInfo.adapters[2].DriverNT.file, "dtc328x.sys");
    // This adapter has no Driver32 line, which gives no copy operation.
    EXPECT_EQ(gAdapterInfo.adapters[2].Driver32.copyOp, 0);
}

// GCC 12 reports a false overlap in the standard library's inlined string
// concatenation.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
TEST_F(InstallData, AdapterListKeepsTenAndPrinterPortSelectsNone)
{
    // Builds CARD0 to CARD11, two more than the setup keeps.
    std::string names;
    for (int i = 0; i < 12; ++i)
        names += (i ? "," : "") + std::string("CARD") + std::to_string(i);
    WriteSource("");
    source.Write("ADAPTER.INF", "[VeskSetup]\r\nAdapters=" + names + "\r\nDefaultAdapter=CARD11\r\n");
    ASSERT_EQ(LoadSetupInf(), 1);
    EXPECT_EQ(gAdapterInfo.count, 10);
    EXPECT_STREQ(gAdapterInfo.adapters[9].name, "CARD9");
    // CARD11 is beyond the ten adapters kept, so the default is not found and the selection falls
    // back to the first.
    EXPECT_EQ(gAdapterInfo.nSelected, 0);

    WriteSource("InstallSCSIDriver=FALSE\r\nInstallEPPDriver=TRUE\r\n");
    ASSERT_EQ(LoadSetupInf(), 1);
    // ADAPTER.INF lists three adapters again, yet none is kept once the SCSI driver is switched
    // off. The ten from the load before must be gone too.
    EXPECT_EQ(gAdapterInfo.count, 0);
    // An index of -1 stands for no adapter, as with the printer port.
    EXPECT_EQ(gAdapterInfo.nSelected, -1);
    EXPECT_EQ(gAdapterInfo.defaultIndex, -1);
}
#pragma GCC diagnostic pop

TEST_F(InstallData, InstallationFolderFromDataSourceIniOnlyForItsVersion)
{
    WriteSource("DsVersion=3.0\r\n");
    std::string ini = WindowsFolder() + iniName;
    // Version 2.9 differs from the DsVersion 3.0 above, so the stored path must be ignored.
    WritePrivateProfileStringA("VeloraScan", "SettingVer", "2.9", ini.c_str());
    WritePrivateProfileStringA("VeloraScan", "UserPath", "D:\\Scans\\Velora", ini.c_str());
    ASSERT_EQ(LoadSetupInf(), 1);
    // The fall-back is the folder VESK on the drive that holds Windows.
    std::string expected = std::string(1, WindowsFolder()[0]) + ":\\VESK";
    EXPECT_STREQ(gszUserPath, expected.c_str());

    WritePrivateProfileStringA("VeloraScan", "SettingVer", "3.0", ini.c_str());
    // Flushes the cached ini, so the next load reads the new version from the file.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, ini.c_str());
    ASSERT_EQ(LoadSetupInf(), 1);
    EXPECT_STREQ(gszUserPath, "D:\\Scans\\Velora");
}

// The colour engine's folders: registry first, then KPCMS.INI in the
// Windows folder, then the fall-backs.
class ColorEngineFolders : public InstallData {
protected:
    // Clears the registry keys and KPCMS.INI, which would otherwise decide the folders in later
    // tests, then calls the base class's TearDown, which an override does not run by itself.
    void TearDown() override
    {
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kDriveKey);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kCpKey);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kIccKey);
        // Flushes the cache before the file is deleted, so no pending write is left for it.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, Kpcms().c_str());
        DeleteFileA(Kpcms().c_str());
        InstallData::TearDown();
    }
    static std::string Kpcms() { return WindowsFolder() + "KPCMS.INI"; }
    // Creates the key, or opens it if it is there already. The size counts the closing zero, as
    // REG_SZ data needs.
    static void SetValue(const char* keyName, const char* name, const std::string& value)
    {
        HKEY key;
        ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, keyName, &key), ERROR_SUCCESS);
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
        RegCloseKey(key);
    }
    // Each of the three is a lowest key, so RegDeleteKeyA can remove it; the keys above them stay.
    static constexpr char kDriveKey[] = "SOFTWARE\\Kodak\\IniFileMapping\\kpcms.ini\\KEPS Precision";
    static constexpr char kCpKey[] = "SOFTWARE\\Kodak\\IniFileMapping\\kpcms.ini\\KCP";
    static constexpr char kIccKey[] = "SOFTWARE\\Kodak\\IniFileMapping\\kpcms.ini\\ICC Profiles";
};

// "C:" and "\KCMS\CP" are joined and closed with a backslash. No PT_DIR is set, so PtDir takes the
// same folder as CpDir.
TEST_F(ColorEngineFolders, FromRegistry)
{
    WriteSource("");
    SetValue(kDriveKey, "DRIVE", "C:");
    SetValue(kCpKey, "CP_DIR", "\\KCMS\\CP");
    SetValue(kIccKey, "Default Path", source.Path() + "icc");
    // The profile folder is made before the load, so the registry names one that exists. It is
    // kept without a closing backslash, unlike the other two.
    CreateDirectoryA(source.File("icc").c_str(), nullptr);
    ASSERT_EQ(LoadSetupInf(), 1);
    EXPECT_EQ(std::string(gSetting.IccProfileDir), source.Path() + "icc");
    EXPECT_STREQ(gSetting.CpDir, "C:\\KCMS\\CP\\");
    EXPECT_STREQ(gSetting.PtDir, "C:\\KCMS\\CP\\");
}

TEST_F(ColorEngineFolders, FromKpcmsIniThenFallbacks)
{
    WriteSource("");
    WritePrivateProfileStringA("KEPS Precision", "DRIVE", "D:", Kpcms().c_str());
    WritePrivateProfileStringA("KCP", "CP_DIR", "\\CPX", Kpcms().c_str());
    // PT_DIR has no leading backslash; one is put between drive and folder, giving "D:\PTX\".
    WritePrivateProfileStringA("API", "PT_DIR", "PTX", Kpcms().c_str());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, Kpcms().c_str());
    // A profile folder that is no valid path falls back to the system's.
    SetValue(kIccKey, "Default Path", "no folder");
    ASSERT_EQ(LoadSetupInf(), 1);
    EXPECT_STREQ(gSetting.CpDir, "D:\\CPX\\");
    EXPECT_STREQ(gSetting.PtDir, "D:\\PTX\\");
    EXPECT_EQ(std::string(gSetting.IccProfileDir), SystemFolder() + "color");

    WritePrivateProfileStringA(nullptr, nullptr, nullptr, Kpcms().c_str());
    // With neither registry values nor an ini for them, both folders must fall back to PHOTOCD
    // below the Windows folder, replacing those of the first load.
    DeleteFileA(Kpcms().c_str());
    ASSERT_EQ(LoadSetupInf(), 1);
    EXPECT_EQ(std::string(gSetting.CpDir), WindowsFolder() + "PHOTOCD\\");
    EXPECT_EQ(std::string(gSetting.PtDir), WindowsFolder() + "PHOTOCD\\");
}

} // namespace

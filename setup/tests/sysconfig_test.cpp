/*
 * Runs the setup's system changes against the real Windows folder, registry and C:\CONFIG.SYS and
 * compares the results entry by entry or byte by byte. Each test fills the globals gSetting,
 * gComponent, gAdapterInfo and gszUserPath as a setup run would, calls one of the writers, then
 * reads back what was written. Because the targets are shared with the machine, KeptFile and
 * KeptMapping members save them when the fixture is built, before SetUp runs, and restore them
 * when it is destroyed, after TearDown. The groups cover the driver and data source ini files, the
 * colour engine's configuration, and line edits in ini files and CONFIG.SYS.
 */
#include "system_fixture.h"
#include "windows_kinds.h"

#include "msgbox_capture.h"
#include "profile_folder.h"
#include "scanner/scanner.h"
#include "support/support.h"

#include <string>
#include <vector>

using namespace setup_test;

namespace {

using Lines = std::vector<std::string>;

// Sections and entries of an ini file as the profile functions read them.
Lines IniContent(const std::string& path)
{
    Lines lines;
    std::vector<char> names(8192);
    // The names come back as one block, each ended by a null and the list by an empty name; the
    // loop steps over them with strlen + 1 and stops at the empty name or at the returned length.
    // A file holding [A] and B=1 gives the two lines "[A]" and "B=1", in file order.
    DWORD got = GetPrivateProfileSectionNamesA(names.data(), static_cast<DWORD>(names.size()), path.c_str());
    for (const char* name = names.data(); name < names.data() + got && *name; name += std::strlen(name) + 1) {
        lines.push_back(std::string("[") + name + "]");
        std::vector<char> entries(32768);
        DWORD size = GetPrivateProfileSectionA(name, entries.data(), static_cast<DWORD>(entries.size()), path.c_str());
        for (const char* e = entries.data(); e < entries.data() + size && *e; e += std::strlen(e) + 1)
            lines.push_back(e);
    }
    return lines;
}

// Both failure results start with '<', which no folder or drive text does; KeptMapping tells a
// missing value from a saved one by that character.
std::string RegistryText(const char* keyName, const char* value)
{
    HKEY key;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, keyName, &key) != ERROR_SUCCESS)
        return "<no key>";
    char text[MAX_PATH] = "";
    DWORD size = sizeof text;
    DWORD type = 0;
    LONG status = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    // The stored size has to include the terminating null, so "C:" must be stored as 3 bytes. A
    // value of another type or size is reported as missing.
    if (status != ERROR_SUCCESS || type != REG_SZ || size != std::strlen(text) + 1)
        return "<no value>";
    return text;
}

// Fixture for the driver ini and the data source ini. The data source files get names of their
// own, while veskdrv.ini and the WIN.INI entry are shared and have to be put back.
class SystemConfig : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSetupGlobals();
        // The process id in the names keeps test programs running side by side from using each
        // other's files.
        const std::string id = std::to_string(GetCurrentProcessId());
        std::strcpy(gSetting.DsVersion, "4.0");
        std::strcpy(gSetting.VeloraScan32Ini, ("vskds32_" + id + ".ini").c_str());
        std::strcpy(gSetting.VeloraScan16Ini, ("vskds16_" + id + ".ini").c_str());
        std::strcpy(gszUserPath, "C:\\VESK\\");
        gComponent[kCompVeloraScan].selected = 1;
        winIni = GetWinIniValue();
    }
    void TearDown() override
    {
        // The paths are built from the names in gSetting, so the files have to be deleted before
        // the globals are reset.
        DeleteFileA(Ds32().c_str());
        DeleteFileA(Ds16().c_str());
        // A null value deletes the entry, which restores the state in which it was missing.
        WriteProfileStringA("VESK", "JW6000HiLensOffset", winIni == "<none>" ? nullptr : winIni.c_str());
        // Three nulls flush the cached WIN.INI.
        WriteProfileStringA(nullptr, nullptr, nullptr);
        ResetSetupGlobals();
    }
    static std::string GetWinIniValue()
    {
        char value[64];
        GetProfileStringA("VESK", "JW6000HiLensOffset", "<none>", value, sizeof value);
        return value;
    }
    std::string Ds32() const { return WindowsFolder() + gSetting.VeloraScan32Ini; }
    std::string Ds16() const { return WindowsFolder() + gSetting.VeloraScan16Ini; }

    KeptFile driverIni{WindowsFolder() + "veskdrv.ini"};
    std::string winIni;
};

TEST_F(SystemConfig, DriverIniPerWindowsKindAndAdapter)
{
    struct Case {
        const char* what;
        int kind;
        int selected;
        BOOL allCards;
        Lines driverIni;
    };
#ifdef VESK_SETUP_OLDER_BUILD
    const Lines usbTail = {"PeripheralType=VESKSCSI"};
#else
    const Lines usbTail = {"PeripheralType=VESK_SCSI_USB", "FirmwareModule=JW5000FU.DLL"};
#endif
    // Builds the expected file for a SCSI card: the driver type, the lines that depend on the
    // build, then the card's own section. The order matters because the comparison is line by
    // line.
    auto scsi = [&](const char* driverType, Lines scsiSection) {
        Lines lines = {"[VESK_DRIVERS]", std::string("DriverType=") + driverType};
        lines.insert(lines.end(), usbTail.begin(), usbTail.end());
        lines.push_back("[VESK_SCSI]");
        lines.insert(lines.end(), scsiSection.begin(), scsiSection.end());
        return lines;
    };
    // On 3.1 the 16-bit driver decides: card 0 has a .386 file and gives VVESKD, card 1 has a .SYS
    // file and gives VESKASPI plus the memory entry. 9x gives VESKASPI without that entry and NT
    // gives VESKNT. Registering every card still names only the selected one, and selection -1
    // means the printer port, with neither a driver type nor a SCSI section.
    const Case cases[] = {
        {"3.1 with a VxD", kWindows31, 0, FALSE, scsi("VVESKD", {"InterfaceType=KRV-ZR25"})},
        {"3.1 with a DOS driver", kWindows31, 1, FALSE,
         scsi("VESKASPI", {"InterfaceType=KRV-ZR27", "VXDALLOCATEMEMORY=0"})},
        {"9x", kWindows9x, 1, FALSE, scsi("VESKASPI", {"InterfaceType=KRV-ZR27"})},
        {"NT", kWindowsNT, 2, FALSE, scsi("VESKNT", {"InterfaceType=DTC-PCI"})},
        {"NT, every card registered", kWindowsNT, 1, TRUE, scsi("VESKNT", {"InterfaceType=KRV-ZR27"})},
        {"printer port", kWindows9x, -1, FALSE, {"[VESK_DRIVERS]", "PeripheralType=VESKEPP"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gSetting.WindowsKind = c.kind;
        UseShippedAdapters(c.selected, c.allCards);
        // A stale driver ini of an earlier install goes whole.
        WriteBytes(driverIni.path(), "[VESK_SCSI]\r\nPortAddress=816\r\n[Old]\r\nA=1\r\n");
        // Starts from a value other than "0", so the later check proves that the entry was
        // written.
        WriteProfileStringA("VESK", "JW6000HiLensOffset", "12");
        // The guide is selected for 9x only, and only then is the HTML File entry expected below.
        gComponent[kCompGuide].selected = c.kind == kWindows9x;
        EXPECT_EQ(CreateIniFiles(), 1);
        EXPECT_EQ(IniContent(driverIni.path()), c.driverIni);
        EXPECT_EQ(GetWinIniValue(), "0");
        Lines dataSource = {"[VeloraScan]", "SettingVer=4.0", "UserPath=C:\\VESK\\"};
        if (c.kind == kWindows9x)
            dataSource.insert(dataSource.end(), {"[VESK_TWAIN]", "HTML File=C:\\VESK\\HELP\\"});
        // Windows 3.1 gets the 16-bit ini and the other kinds the 32-bit one; the next check makes
        // sure the other file was not created.
        EXPECT_EQ(IniContent(c.kind == kWindows31 ? Ds16() : Ds32()), dataSource);
        EXPECT_EQ(Exists(c.kind == kWindows31 ? Ds32() : Ds16()), false);
        // Both files go before the next case; one left behind would upset its check for the file
        // that must not exist.
        DeleteFileA(Ds32().c_str());
        DeleteFileA(Ds16().c_str());
    }
}

TEST_F(SystemConfig, NothingWrittenWithoutTheDataSource)
{
    gComponent[kCompVeloraScan].selected = 0;
    UseShippedAdapters(1);
    WriteBytes(driverIni.path(), "[VESK_SCSI]\r\nPortAddress=816\r\n");
    // The call reports success although it has nothing to do; the stale driver ini keeps its
    // bytes, where a selected data source would have it replaced.
    EXPECT_EQ(WriteDriverIni(), 1);
    EXPECT_EQ(ReadBytes(driverIni.path()), "[VESK_SCSI]\r\nPortAddress=816\r\n");
    EXPECT_FALSE(Exists(Ds32()));
    EXPECT_EQ(GetWinIniValue(), winIni);
}

// The card the data source uses is the one the setup chose, by name alone.
TEST_F(SystemConfig, DataSourceReadsTheChosenCard)
{
    gSetting.WindowsKind = kWindows9x;
    // Indexed by the adapter's position in UseShippedAdapters: KRV-ZR25, KRV-ZR27, DTC-PCI.
    const int expected[] = {kInterfaceOlderCard, kInterfaceNewerCard, kInterfaceOtherScsi};
    for (int selected = 0; selected < 3; ++selected) {
        UseShippedAdapters(selected);
        WriteDriverIni();
        char peripheral[64], card[64];
        // Takes the two entries from the file just written and hands them to the scanner code, so
        // a name that the setup writes and the scanner does not recognise fails here.
        GetPrivateProfileStringA("VESK_DRIVERS", "PeripheralType", "", peripheral, sizeof peripheral,
                                 driverIni.path().c_str());
        GetPrivateProfileStringA("VESK_SCSI", "InterfaceType", "", card, sizeof card, driverIni.path().c_str());
        EXPECT_EQ(UScanner::InterfaceTypeFor(peripheral, card, kOsWin95), expected[selected])
            << gAdapterInfo.adapters[selected].name;
    }
}

TEST_F(SystemConfig, ReinstallKeepsTheDataSourceSettingsAndProposesTheFolder)
{
    const std::string kept = "[Setting]\r\nOperatorType=1941\r\nMonitorGamma=160 170 180 160 160\r\n"
                             "[JobSection]\r\nJobCount=2\r\nJob0=C:\\Scans\\a.tif\r\n";
    // The sections in front must survive, while [VeloraScan] is replaced whole: version 3.0
    // becomes 4.0, the folder changes and Stale=1 disappears.
    WriteBytes(Ds32(), kept + "[VeloraScan]\r\nSettingVer=3.0\r\nUserPath=C:\\OLD\\\r\nStale=1\r\n");
    gSetting.WindowsKind = kWindows9x;
    std::strcpy(gszUserPath, "C:\\Program Files\\VESK\\");
    UseShippedAdapters(1);
    WriteDriverIni();
    const std::string after = ReadBytes(Ds32());
    // Compares raw bytes, so even a change of spacing or line ends in the kept sections would
    // show, which the profile functions would hide.
    EXPECT_EQ(after.substr(0, kept.size()), kept);
    EXPECT_EQ(IniContent(Ds32()), (Lines{"[Setting]", "OperatorType=1941", "MonitorGamma=160 170 180 160 160",
                                          "[JobSection]", "JobCount=2", "Job0=C:\\Scans\\a.tif", "[VeloraScan]",
                                          "SettingVer=4.0", "UserPath=C:\\Program Files\\VESK\\"}));

    // The next start proposes that folder.
    const std::string ini = gSetting.VeloraScan32Ini;
    // Simulates a new start: the globals are reset, but the ini file with the new UserPath is
    // still on disk.
    ResetSetupGlobals();
    ScratchFolder source("setupsrc");
    // Names the same ini file, which is how LoadSetupInf gets to the folder stored there.
    source.Write("SETUP.INF", "[Settings]\r\nDsVersion=4.0\r\nVeloraScan32Ini=" + ini +
                                  "\r\n[Source Media Descriptions]\r\n1,Disk one,DISK1.TAG\r\n");
    source.Write("ADAPTER.INF", "[VeskSetup]\r\nAdapters=KRV-ZR27\r\n[KRV-ZR27]\r\nDriverNT=VESKZR27.SYS\r\n");
    SetSourceDirectory(source.Path().c_str());
    ASSERT_EQ(LoadSetupInf(), 1);
    EXPECT_STREQ(gszUserPath, "C:\\Program Files\\VESK\\");
    // TearDown builds the path of the file to delete from this name.
    std::strcpy(gSetting.VeloraScan32Ini, ini.c_str());
}

// --- Colour engine --------------------------------------------------------------

constexpr char kMappingKey[] = "SOFTWARE\\Kodak\\IniFileMapping\\kpcms.ini";

// The colour engine's mapping as it was, put back at the end; in between
// the three subkeys start out missing.
class KeptMapping {
public:
    KeptMapping()
    {
        for (Entry& e : entries_) {
            // Has to be read before the key is deleted in the next step.
            e.text = RegistryText((std::string(kMappingKey) + "\\" + e.subkey).c_str(), e.value);
            Delete(e.subkey);
        }
    }
    ~KeptMapping()
    {
        // Deletes first, so that keys and values created by a test do not remain, then writes back
        // those that had a text. An entry that was missing stays missing.
        for (const Entry& e : entries_) {
            Delete(e.subkey);
            if (e.text[0] != '<')
                WriteIccValue(e.subkey, e.value, e.text);
        }
    }

private:
    // After construction, text holds either the old value or one of RegistryText's markers.
    struct Entry {
        const char* subkey;
        const char* value;
        std::string text;
    };
    static void Delete(const char* subkey)
    {
        const std::string name = std::string(kMappingKey) + "\\" + subkey;
        HKEY key;
        // A test may have locked the key; its owner may open it up again.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, name.c_str(), 0, WRITE_DAC, &key) == ERROR_SUCCESS) {
            // A DACL that is present but null grants access to everyone, unlike an empty one,
            // which grants it to nobody. This undoes the lock set in
            // UnwritableProfileFolderRemovesTheMapping, without which the key could not be
            // deleted.
            SECURITY_DESCRIPTOR open;
            InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
            SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
            RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &open);
            RegCloseKey(key);
        }
        // A key that does not exist makes this fail, and the result is ignored on purpose because
        // missing is the wanted state.
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, name.c_str());
    }
    // Writes whichever value it is given, not only the ICC one. The size counts the terminating
    // null, as RegistryText expects.
    static void WriteIccValue(const char* subkey, const char* value, const std::string& text)
    {
        HKEY key;
        if (RegCreateKeyA(HKEY_LOCAL_MACHINE, (std::string(kMappingKey) + "\\" + subkey).c_str(), &key) ==
            ERROR_SUCCESS) {
            RegSetValueExA(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>(text.size() + 1));
            RegCloseKey(key);
        }
    }
    Entry entries_[3] = {{"KEPS Precision", "DRIVE", ""}, {"KCP", "CP_DIR", ""}, {"ICC Profiles", "Default Path", ""}};
};

// Adds the colour engine's folders to the system fixture, all inside a scratch folder, so that
// only the ini files and the registry mapping touch shared places.
class ColorConfig : public SystemConfig {
protected:
    void SetUp() override
    {
        // Comes first because it resets the globals; settings made before it would be lost.
        SystemConfig::SetUp();
        gComponent[kCompMatch].selected = 1;
        // CpDir ends with a backslash and IccProfileDir does not; the expected texts below depend
        // on both forms.
        std::snprintf(gSetting.CpDir, sizeof gSetting.CpDir, "%sCP\\", tables.Path().c_str());
        std::strcpy(gSetting.PtDir, tables.Path().c_str());
        std::snprintf(gSetting.IccProfileDir, sizeof gSetting.IccProfileDir, "%sICC", tables.Path().c_str());
    }

    KeptMapping mapping;
    ScratchFolder tables{"kptables"};
    KeptFile kpcms{WindowsFolder() + "KPCMS.INI"};
    KeptFile hautil32{WindowsFolder() + "hautil32.ini"};
};

TEST_F(ColorConfig, KpcmsIniMappingAndPrefs)
{
    gSetting.WindowsKind = kWindows9x;
    // An ini left from an earlier install, which CreateIniFiles is expected to remove.
    WriteBytes(hautil32.path(), "[Old]\r\n");
    ASSERT_EQ(CreateIniFiles(), 1);

    const std::string pt = gSetting.PtDir;  // "X:\...\kptablesNNN\"
    // Drops the two characters of the drive: "C:\T\" becomes "\T\". The engine's configuration
    // keeps the drive in DRIVE and the folders without it.
    const std::string ptFolder = pt.substr(2);
    EXPECT_EQ(IniContent(kpcms.path()),
              (Lines{"[KEPS Precision]", std::string("DRIVE=") + pt[0] + ":", "[API]", "PT_DIR=" + ptFolder,
                     "CFG_FILE=KPPrefs.cfg", "[KCP]", "CP_DIR=" + ptFolder + "CP\\", "CTE_NAME=KCME1.DLL",
                     "[ICC Profiles]", std::string("DefaultPath=") + gSetting.IccProfileDir}));
    const std::string mapping = kMappingKey;
    EXPECT_EQ(RegistryText((mapping + "\\KEPS Precision").c_str(), "DRIVE"), std::string(1, pt[0]) + ":");
    EXPECT_EQ(RegistryText((mapping + "\\KCP").c_str(), "CP_DIR"), ptFolder + "CP\\");
    // The registry value is spelled "Default Path" with a blank, the entry in kpcms.ini
    // "DefaultPath" without one.
    EXPECT_EQ(RegistryText((mapping + "\\ICC Profiles").c_str(), "Default Path"), gSetting.IccProfileDir);

    // The folder goes in without its trailing backslash. The null byte is appended as a single
    // character, because a string literal would end at it.
    std::string prefs = " 1.00=" + pt.substr(0, pt.size() - 1) + "\n";
    prefs += '\0';
    prefs += '\n';
    EXPECT_EQ(ReadBytes(tables.File("kpprefs.cfg")), prefs);
    EXPECT_FALSE(Exists(hautil32.path()));

    // The setup's own reader at the next start sees the same folders.
    char drive[8], cp[MAX_PATH], icc[MAX_PATH];
    ASSERT_EQ(ReadKcmsRegistry(drive, sizeof drive, cp, sizeof cp), 1);
    // Drive and folder were stored apart, so joining them has to give the full CpDir again.
    EXPECT_EQ(std::string(drive) + cp, gSetting.CpDir);
    ASSERT_EQ(ReadIccProfileRegistry(icc, sizeof icc), 1);
    EXPECT_STREQ(icc, gSetting.IccProfileDir);
    // The colour-management library looks for profiles there.
    EXPECT_EQ(qex::ProfileFolder(), gSetting.IccProfileDir);
}

TEST_F(ColorConfig, PrefsBytesOfTheUsualFolderAndNoMappingOnWindows31)
{
    const std::string photoCd = "C:\\WINDOWS\\PHOTOCD\\";
    // Remembers whether the test created the folder, so that one which was already there is not
    // removed afterwards.
    const bool made = !IsDirectoryExist(photoCd.c_str()) && MyCreateDirectory(photoCd.c_str());
    gSetting.WindowsKind = kWindows31;
    std::strcpy(gSetting.PtDir, photoCd.c_str());
    ASSERT_EQ(WriteColorConfig(), 1);
    const std::string prefs = ReadBytes(photoCd + "kpprefs.cfg");
    DeleteFileA((photoCd + "kpprefs.cfg").c_str());
    if (made)
        RemoveDirectoryA(photoCd.c_str());
    // The length is given because the text contains a null: 6 characters of " 1.00=", 18 of the
    // folder, then line feed, null and line feed make 27.
    EXPECT_EQ(prefs, std::string(" 1.00=C:\\WINDOWS\\PHOTOCD\n\0\n", 27));
    // Index 3 is the fourth line, after [KEPS Precision], DRIVE and [API].
    EXPECT_EQ(IniContent(kpcms.path())[3], "PT_DIR=\\WINDOWS\\PHOTOCD\\");
    // KeptMapping removed the keys beforehand, so finding none shows that nothing was mapped on
    // 3.1.
    EXPECT_EQ(RegistryText((std::string(kMappingKey) + "\\KCP").c_str(), "CP_DIR"), "<no key>");
    EXPECT_EQ(RegistryText((std::string(kMappingKey) + "\\ICC Profiles").c_str(), "Default Path"), "<no key>");
}

// A profile folder that cannot be written takes the other two mapping keys
// back out; kpcms.ini is written all the same.
TEST_F(ColorConfig, UnwritableProfileFolderRemovesTheMapping)
{
    const std::string icc = std::string(kMappingKey) + "\\ICC Profiles";
    HKEY key;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, icc.c_str(), &key), ERROR_SUCCESS);
    SECURITY_DESCRIPTOR denyAll;
    InitializeSecurityDescriptor(&denyAll, SECURITY_DESCRIPTOR_REVISION);
    // An ACL without entries denies everyone, so WriteColorConfig cannot open this key for
    // writing.
    ACL empty;
    InitializeAcl(&empty, sizeof empty, ACL_REVISION);
    SetSecurityDescriptorDacl(&denyAll, TRUE, &empty, FALSE);
    ASSERT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &denyAll), ERROR_SUCCESS);
    RegCloseKey(key);
    // Checks that the lock really works. Where the key still opens for writing, the failure cannot
    // be produced and the test is skipped; KeptMapping restores the registry in that case too.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, icc.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegCloseKey(key);
        GTEST_SKIP() << "the registry grants what the key's security denies";
    }

    gSetting.WindowsKind = kWindows9x;
    // A failed mapping does not make the whole call fail.
    EXPECT_EQ(WriteColorConfig(), 1);
    EXPECT_EQ(RegistryText((std::string(kMappingKey) + "\\KCP").c_str(), "CP_DIR"), "<no key>");
    EXPECT_EQ(RegistryText((std::string(kMappingKey) + "\\KEPS Precision").c_str(), "DRIVE"), "<no key>");
    // Ten lines are the complete file: four section headers and six entries, as listed in
    // KpcmsIniMappingAndPrefs.
    EXPECT_EQ(IniContent(kpcms.path()).size(), 10u);
}

TEST_F(ColorConfig, NothingWithoutColourMatchingOrTables)
{
    gSetting.WindowsKind = kWindows9x;
    // Two conditions are tried in turn: first colour matching is off with the tables folder set,
    // then it is on with an empty folder. Either one alone must keep both functions from touching
    // a file.
    gComponent[kCompMatch].selected = 0;
    WriteBytes(hautil32.path(), "[Old]\r\n");
    const std::string before = ReadBytes(kpcms.path());
    WriteColorConfig();
    RemoveOldUtilityIni();
    gComponent[kCompMatch].selected = 1;
    gSetting.PtDir[0] = '\0';
    WriteColorConfig();
    RemoveOldUtilityIni();
    EXPECT_TRUE(Exists(hautil32.path()));
    EXPECT_FALSE(Exists(tables.File("kpprefs.cfg")));
    EXPECT_EQ(ReadBytes(kpcms.path()), before);
}

// --- Line edits -------------------------------------------------------------------

class LineEdits : public ::testing::Test {
protected:
    void SetUp() override { ResetSetupGlobals(); }
    void TearDown() override { ResetSetupGlobals(); }
    // Runs one edit on a fresh file and returns the resulting bytes. The edit must report 1 even
    // if it found no line or section to change; only a file that is missing gives 0.
    std::string Edit(bool insert, const std::string& before, const char* value)
    {
        folder.Write("fixture.ini", before);
        const std::string path = folder.File("fixture.ini");
        int result = insert ? InsertIniLine("386Enh", "device", value, path.c_str())
                            : RemoveIniLine("386Enh", "device", value, path.c_str());
        EXPECT_EQ(result, 1);
        return ReadBytes(path);
    }

    ScratchFolder folder{"lineedit"};
    KeptFile temp{WindowsFolder() + "SYSTEM.TMP"};
};

TEST_F(LineEdits, RemoveByPrefixInsideTheSectionOnly)
{
    struct Case {
        const char* what;
        const char* value;
        std::string before;
        std::string after;
    };
    // Longer than one read of the line reader, so the test also shows that the pieces are written
    // back as one unbroken line.
    const std::string longLine(1500, 'x');
    // The value matches as a prefix, so "vesktool.386" also removes "vesktool.386.old". Only the
    // first matching section counts: once [y] has begun, a second [386Enh] is left alone.
    const Case cases[] = {
        {"blanks and upper case", "veskzr27.386",
         "[boot]\r\ndevice=veskzr27.386\r\n[386Enh]\r\n  DEVICE=VESKZR27.386\r\nkeyboard=*vkd\r\n[x]\r\ndevice=veskzr27.386\r\n",
         "[boot]\r\ndevice=veskzr27.386\r\n[386Enh]\r\nkeyboard=*vkd\r\n[x]\r\ndevice=veskzr27.386\r\n"},
        {"prefix match", "vesktool.386", "[386Enh]\r\ndevice=vesktool.386.old\r\ndevice=other.386\r\n",
         "[386Enh]\r\ndevice=other.386\r\n"},
        {"no section", "vesktool.386", "[boot]\r\ndevice=vesktool.386\r\n", "[boot]\r\ndevice=vesktool.386\r\n"},
        {"the section closes for good", "a.386", "[386ENH]\r\ndevice=a.386\r\n[y]\r\n[386Enh]\r\ndevice=a.386\r\n",
         "[386ENH]\r\n[y]\r\n[386Enh]\r\ndevice=a.386\r\n"},
        // A long line is read in pieces; its second piece is not an entry.
        {"long line", "a.386", "[386Enh]\r\n" + longLine + "\r\ndevice=a.386\r\n", "[386Enh]\r\n" + longLine + "\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Edit(false, c.before, c.value), c.after) << c.what;
}

TEST_F(LineEdits, InsertAfterTheFirstHeader)
{
    // The new line goes directly below the header, which may be indented and in another case; the
    // second [386Enh] gets nothing. Without the section the text stays as it was, and a header
    // that ends the file is first given its line end.
    EXPECT_EQ(Edit(true, "[boot]\r\nshell=x\r\n  [386enh]\r\nkeyboard=*vkd\r\n[386Enh]\r\n", "vzr27.386"),
              "[boot]\r\nshell=x\r\n  [386enh]\r\ndevice=vzr27.386\r\nkeyboard=*vkd\r\n[386Enh]\r\n");
    EXPECT_EQ(Edit(true, "[boot]\r\nshell=x\r\n", "vzr27.386"), "[boot]\r\nshell=x\r\n");
    EXPECT_EQ(Edit(true, "[386Enh]", "a.386"), "[386Enh]\r\ndevice=a.386\r\n");
}

TEST_F(LineEdits, MissingFileFailsAndChangesNothing)
{
    const std::string missing = folder.File("missing.ini");
    EXPECT_EQ(RemoveIniLine("386Enh", "device", "a.386", missing.c_str()), 0);
    EXPECT_EQ(InsertIniLine("386Enh", "device", "a.386", missing.c_str()), 0);
    // Neither call may create the file as a side effect.
    EXPECT_FALSE(Exists(missing));
}

// CONFIG.SYS of the first fixed drive: C: in the prefix.
class ConfigSys : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSetupGlobals();
        std::strcpy(gszUserPath, "C:\\VESK\\");
        std::strcpy(adapter.name, "KRV-ZR27");
        std::strcpy(adapter.Driver16, "VZR27.SYS");
    }
    void TearDown() override { ResetSetupGlobals(); }

    // These are the machine's real files; both are saved before the test and put back after it.
    KeptFile config{"C:\\CONFIG.SYS"};
    KeptFile backup{"C:\\Config.vsk"};
    ADAPTER adapter{};
};

TEST_F(ConfigSys, DeviceLineReplacedAppendedOrCreated)
{
    const std::string comment = "REM ********** Added by VESK Setup **********\r\n";
    const std::string device = "DEVICEHIGH=C:\\VESK\\VZR27.SYS\r\n";
    struct Case {
        const char* what;
        const char* before;  // null: no CONFIG.SYS
        std::string after;
    };
    // The first line loading the driver is replaced where it stands and the second is dropped,
    // whatever their folder, case, blanks or switches. The name has to be the whole file name on a
    // device line: a remark, a folder VZR27.SYS.DIR or a file OLDVZR27.SYS does not match. Without
    // a match, the comment and the device line are appended, after completing an unfinished last
    // line.
    const Case cases[] = {
        {"missing", nullptr, comment + device},
        {"two device lines", "FILES=40\r\ndevice=c:\\old\\vzr27.sys /p\r\nDEVICEHIGH = D:\\VZR27.SYS\r\nBUFFERS=20\r\n",
         "FILES=40\r\n" + device + "BUFFERS=20\r\n"},
        {"unrelated lines holding the name",
         "REM vzr27.sys removed\r\nDEVICE=C:\\VZR27.SYS.DIR\\X.SYS\r\nDEVICE=C:\\OLDVZR27.SYS\r\n",
         "REM vzr27.sys removed\r\nDEVICE=C:\\VZR27.SYS.DIR\\X.SYS\r\nDEVICE=C:\\OLDVZR27.SYS\r\n" + comment +
             device},
        {"last line without its end", "FILES=40", "FILES=40\r\n" + comment + device},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the backup of the previous case, so the content checked below must come from
        // this run.
        DeleteFileA(backup.path().c_str());
        if (c.before)
            WriteBytes(config.path(), c.before);
        else
            DeleteFileA(config.path().c_str());
        // Each case is a run of its own: the backup is made before its first edit.
        gAdapterInfo.nSelected = -1;
        RegisterAdapterDrivers();
        EXPECT_EQ(AddConfigSysDevice(&adapter), 1);
        EXPECT_EQ(ReadBytes(config.path()), c.after);
        // The backup holds the text from before the edit; with no CONFIG.SYS to copy it reads as
        // empty.
        EXPECT_EQ(ReadBytes(backup.path()), c.before ? c.before : "");
    }
}

// Reports each drive as a network drive, so the search for a fixed one finds nothing.
UINT WINAPI NetworkDrivesOnly(LPCSTR) { return DRIVE_REMOTE; }

TEST_F(ConfigSys, NoFixedDriveFails)
{
    SetupSys().getDriveType = NetworkDrivesOnly;
    WriteBytes(config.path(), "FILES=40\r\n");
    // Without a fixed drive there is no CONFIG.SYS to choose: the call returns 0 and the existing
    // file keeps its content.
    EXPECT_EQ(AddConfigSysDevice(&adapter), 0);
    EXPECT_EQ(ReadBytes(config.path()), "FILES=40\r\n");
}

} // namespace

// What the setup writes into the system after copying: the driver and
// data-source ini files, the help path, the colour engine's configuration,
// the SYSTEM.INI and CONFIG.SYS lines and the adapter drivers' registration.
#include "setup.h"
#include "setuputil.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Records the finished installation in the system through two entry points. CreateIniFiles writes
// the settings files: the driver and data-source inis, the help path, the colour engine's registry
// keys and KPCMS.INI, and the uninstall ini. RegisterAdapterDrivers makes Windows load the adapter
// drivers: by SYSTEM.INI or CONFIG.SYS lines on Windows 3.1, with SYSTEM.INI clean-up and a helper
// program on 9x, and through services otherwise. Both work from the shared gSetting, gComponent
// and gAdapterInfo, which must be filled in first. Line edits go through a temporary file that is
// copied over the original only once it is complete.
constexpr char kDriverIni[] = "veskdrv.ini";
constexpr char kDriversSection[] = "VESK_DRIVERS";
constexpr char kScsiSection[] = "VESK_SCSI";
constexpr char kDataSourceSection[] = "VeloraScan";
constexpr char kHelpSection[] = "VESK_TWAIN";
constexpr char kKcmsMappingKey[] = "SOFTWARE\\Kodak\\IniFileMapping\\kpcms.ini";
constexpr char kSystemIni[] = "system.ini";
constexpr char kSystemIniBackup[] = "system.vsk";
constexpr char kLineEditTemp[] = "SYSTEM.TMP";
constexpr char kEnhSection[] = "386Enh";
constexpr char kDeviceKey[] = "device";
constexpr char kConfigComment[] = "REM ********** Added by VESK Setup **********\r\n";
// CONFIG.SYS is a small boot file; one larger than this is left alone.
constexpr size_t kConfigSysLimit = 1 << 20;

#ifdef VESK_SETUP_OLDER_BUILD
constexpr bool kOlderBuild = true;
#else
constexpr bool kOlderBuild = false;
#endif

// CONFIG.SYS is saved once per run, before its first edit.
bool gConfigSysSaved;

// The name is appended directly, so MyGetWindowsDirectory has to deliver the folder with its
// trailing backslash.
std::string WindowsPath(const char* name)
{
    char windows[MAX_PATH];
    MyGetWindowsDirectory(windows, sizeof windows);
    return std::string(windows) + name;
}

std::string DataSourceIni()
{
    return WindowsPath(gSetting.WindowsKind == kWindows31 ? gSetting.VeloraScan16Ini : gSetting.VeloraScan32Ini);
}

bool StartsWithNoCase(const char* text, const std::string& prefix)
{
    return _strnicmp(text, prefix.c_str(), prefix.size()) == 0;
}

const char* SkipBlanks(const char* text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    return text;
}

// "C:\A\B\" -> "\A\B\"; a text shorter than a drive stays empty.
const char* WithoutDrive(const char* path)
{
    return std::strlen(path) >= 2 ? path + 2 : "";
}

// Creates the key or opens an existing one. The size passed includes the terminating zero, as
// REG_SZ data requires.
bool SetRegistryText(HKEY root, const std::string& keyName, const char* value, const char* text)
{
    HKEY key;
    if (RegCreateKeyA(root, keyName.c_str(), &key) != ERROR_SUCCESS)
        return false;
    LONG status = RegSetValueExA(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                 static_cast<DWORD>(std::strlen(text) + 1));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// Null stands for no adapter: a negative selection or one beyond the list.
const ADAPTER* SelectedAdapter()
{
    int index = gAdapterInfo.nSelected;
    return index >= 0 && index < gAdapterInfo.count ? &gAdapterInfo.adapters[index] : nullptr;
}

enum class LineEdit { Remove, Insert };

// One pass over an ini file into SYSTEM.TMP, then the copy back.
int EditIniLine(LineEdit edit, const char* section, const char* key, const char* value, const char* iniPath)
{
    const std::string temp = WindowsPath(kLineEditTemp);
    const std::string header = std::string("[") + section + "]";
    const std::string entry = std::string(key) + "=" + value;
    std::FILE* in = std::fopen(iniPath, "rt");
    if (!in)
        return 0;
    std::FILE* out = std::fopen(temp.c_str(), "wt");
    if (!out) {
        std::fclose(in);
        return 0;
    }
    bool ok = true;
    bool inSection = false;
    bool sectionClosed = false;
    bool inserted = false;
    char line[1024];
    // A line over 1023 characters arrives in several pieces; each is tested and written by itself.
    while (ok && std::fgets(line, sizeof line, in)) {
        const char* text = SkipBlanks(line);
        bool drop = false;
        bool insertAfter = false;
        if (edit == LineEdit::Remove) {
            // The next header ends the section. It is never tested as an entry, and sectionClosed
            // keeps a later section of the same name from being opened.
            if (inSection && *text == '[') {
                inSection = false;
                sectionClosed = true;
            } else if (inSection) {
                drop = StartsWithNoCase(text, entry);
            } else if (!sectionClosed && StartsWithNoCase(text, header)) {
                inSection = true;
            }
        } else if (!inserted && StartsWithNoCase(text, header)) {
            insertAfter = inserted = true;
        }
        if (!drop && std::fputs(line, out) < 0)
            ok = false;
        if (insertAfter) {
            // A header on the file's last line has no line end of its own.
            if (line[std::strlen(line) - 1] != '\n' && std::fputc('\n', out) == EOF)
                ok = false;
            if (std::fprintf(out, "%s\n", entry.c_str()) < 0)
                ok = false;
        }
    }
    if (std::ferror(in))
        ok = false;
    std::fclose(in);
    // Buffered output may fail only at closing, so the result of fclose decides as well.
    if (std::fclose(out) != 0)
        ok = false;
    if (!ok)
        return 0;
    // MyCopyFile takes the destination first, then the source.
    return MyCopyFile(iniPath, temp.c_str(), kCopyAlways);
}

// Whether a CONFIG.SYS line loads that driver file: DEVICE= or DEVICEHIGH=
// (options before the equals sign allowed) whose path ends in the name.
bool IsDeviceLineFor(const std::string& line, const char* driver)
{
    const char* text = SkipBlanks(line.c_str());
    size_t word = 0;
    while (text[word] && text[word] != '=' && text[word] != ' ' && text[word] != '\t')
        ++word;
    std::string command(text, word);
    if (_stricmp(command.c_str(), "DEVICE") != 0 && _stricmp(command.c_str(), "DEVICEHIGH") != 0)
        return false;
    const char* equals = std::strchr(text, '=');
    if (!equals)
        return false;
    const char* path = SkipBlanks(equals + 1);
    size_t length = 0;
    while (path[length] && path[length] != ' ' && path[length] != '\t' && path[length] != '\r' &&
           path[length] != '\n')
        ++length;
    std::string file(path, length);
    size_t cut = file.find_last_of("\\/:");
    if (cut != std::string::npos)
        file.erase(0, cut + 1);
    return !file.empty() && _stricmp(file.c_str(), driver) == 0;
}

// Appends to bytes, which must come in empty. Reading stops once the size passes the limit, and
// such a file is reported as a failure, so the caller never edits a partial copy.
bool ReadSmallFile(const std::string& path, std::string& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0 && bytes.size() <= kConfigSysLimit)
        bytes.append(chunk, got);
    bool ok = !std::ferror(f) && bytes.size() <= kConfigSysLimit;
    std::fclose(f);
    return ok;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write.
    return std::fclose(f) == 0 && ok;
}

// Returns 0 for A: up to 25 for Z:, or -1 when none is fixed.
int FirstFixedDrive()
{
    for (int drive = 0; drive < 26; ++drive)
        if (GetDriveKind(drive) == DRIVE_FIXED)
            return drive;
    return -1;
}

} // namespace

// --- Ini-file step ----------------------------------------------------------------

int WriteDriverIni()
{
    if (!gComponent[kCompVeloraScan].selected)
        return 1;
    // Only the setup's own section is replaced: the data source keeps its
    // settings in the same file.
    const std::string dataSourceIni = DataSourceIni();
    // A null key deletes the whole section, so no old entries survive beside the two written next.
    WritePrivateProfileStringA(kDataSourceSection, nullptr, nullptr, dataSourceIni.c_str());
    WritePrivateProfileStringA(kDataSourceSection, "SettingVer", gSetting.DsVersion, dataSourceIni.c_str());
    WritePrivateProfileStringA(kDataSourceSection, "UserPath", gszUserPath, dataSourceIni.c_str());
    // A call with only the file name flushes Windows' cached copy of the ini file to disk.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, dataSourceIni.c_str());

    const std::string driverIni = WindowsPath(kDriverIni);
    const char* ini = driverIni.c_str();
    // The cache is flushed before the deletion, so old cached entries are not written back into
    // the new file. Unlike the data-source ini, this one is rebuilt from nothing.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, ini);
    DeleteFileA(ini);
    const ADAPTER* adapter = SelectedAdapter();
    if (!adapter) {
        WritePrivateProfileStringA(kDriversSection, "PeripheralType", "VESKEPP", ini);
    } else {
        const char* driverType = "VESKNT";
        bool noAllocation = false;
        if (gSetting.WindowsKind == kWindows31) {
            // On Windows 3.1 the driver's file name decides: one containing ".386" selects VVESKD,
            // another selects VESKASPI and gets the VXDALLOCATEMEMORY entry. The test is
            // case-sensitive. Windows 9x uses VESKASPI as well, without that entry, and the
            // remaining systems keep VESKNT.
            bool vxd = std::strstr(adapter->Driver16, ".386") != nullptr;
            driverType = vxd ? "VVESKD" : "VESKASPI";
            noAllocation = !vxd;
        } else if (gSetting.WindowsKind == kWindows9x) {
            driverType = "VESKASPI";
        }
        WritePrivateProfileStringA(kDriversSection, "DriverType", driverType, ini);
        WritePrivateProfileStringA(kScsiSection, "InterfaceType", adapter->name, ini);
        if (noAllocation)
            WritePrivateProfileStringA(kScsiSection, "VXDALLOCATEMEMORY", "0", ini);
        WritePrivateProfileStringA(kDriversSection, "PeripheralType", kOlderBuild ? "VESKSCSI" : "VESK_SCSI_USB", ini);
        if (!kOlderBuild)
            WritePrivateProfileStringA(kDriversSection, "FirmwareModule", "JW5000FU.DLL", ini);
    }
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, ini);
    WriteProfileStringA("VESK", "JW6000HiLensOffset", "0");
    WriteProfileStringA(nullptr, nullptr, nullptr);
    return 1;
}

// Writes to the same file as WriteDriverIni but in another section, so neither disturbs the
// other's entries. gszUserPath must end with a backslash.
void WriteHelpPath()
{
    if (!gComponent[kCompGuide].selected)
        return;
    const std::string ini = DataSourceIni();
    const std::string help = std::string(gszUserPath) + "HELP\\";
    WritePrivateProfileStringA(kHelpSection, "HTML File", help.c_str(), ini.c_str());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, ini.c_str());
}

int WriteKcmsRegistry(const char* drive, const char* cpDir)
{
    const std::string mapping = std::string(kKcmsMappingKey) + "\\";
    // Both values are tried even if the first fails; the result is true only when both were
    // written.
    bool driveWritten = SetRegistryText(HKEY_LOCAL_MACHINE, mapping + "KEPS Precision", "DRIVE", drive);
    bool cpWritten = SetRegistryText(HKEY_LOCAL_MACHINE, mapping + "KCP", "CP_DIR", cpDir);
    return driveWritten && cpWritten;
}

int WriteIccProfileRegistry(const char* folder)
{
    return SetRegistryText(HKEY_LOCAL_MACHINE, std::string(kKcmsMappingKey) + "\\ICC Profiles", "Default Path",
                           folder)
               ? 1
               : 0;
}

int WriteColorConfig()
{
    // An empty PtDir means there is no folder to configure, which counts as success.
    if (!gComponent[kCompMatch].selected || !gSetting.PtDir[0])
        return 1;
    if (gSetting.WindowsKind != kWindows31) {
        char drive[8];
        // The colour engine's paths are stored in two parts: "C:\A\B\" becomes the drive "C:" and
        // the path "\A\B\".
        std::snprintf(drive, sizeof drive, "%c:", gSetting.CpDir[0]);
        WriteKcmsRegistry(drive, WithoutDrive(gSetting.CpDir));
        // If the profile path can't be registered, the two keys written just before are deleted
        // again, so the registry isn't left with part of the mapping. KPCMS.INI is written in
        // either case.
        if (!WriteIccProfileRegistry(gSetting.IccProfileDir)) {
            HKEY mapping;
            if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kKcmsMappingKey, &mapping) == ERROR_SUCCESS) {
                RegDeleteKeyA(mapping, "KCP");
                RegDeleteKeyA(mapping, "KEPS Precision");
                RegCloseKey(mapping);
            }
        }
    }

    const std::string kpcms = WindowsPath("KPCMS.INI");
    const char* ini = kpcms.c_str();
    char drive[8];
    std::snprintf(drive, sizeof drive, "%c:", gSetting.PtDir[0]);
    WritePrivateProfileStringA("KEPS Precision", "DRIVE", drive, ini);
    WritePrivateProfileStringA("API", "PT_DIR", WithoutDrive(gSetting.PtDir), ini);
    WritePrivateProfileStringA("API", "CFG_FILE", "KPPrefs.cfg", ini);
    WritePrivateProfileStringA("KCP", "CP_DIR", WithoutDrive(gSetting.CpDir), ini);
    WritePrivateProfileStringA("KCP", "CTE_NAME", "KCME1.DLL", ini);
    WritePrivateProfileStringA("ICC Profiles", "DefaultPath", gSetting.IccProfileDir, ini);
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, ini);

    // The entry names the folder without its trailing backslash, while the file path below needs
    // one, hence the removal here and WithBackslash there.
    std::string folder = gSetting.PtDir;
    if (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    std::string prefs = std::string(" 1.00=") + folder + "\n";
    // The zero byte has to be appended as a character: inside a literal it would end the text.
    // WriteWholeFile writes in binary by length, so it and the bare line feeds reach the file
    // unchanged.
    prefs += '\0';
    prefs += '\n';
    WriteWholeFile(WithBackslash(gSetting.PtDir) + "kpprefs.cfg", prefs);
    return 1;
}

// Runs under the same condition as WriteColorConfig. Files that don't exist are no error, since
// the deletion's result is ignored.
int RemoveOldUtilityIni()
{
    if (gComponent[kCompMatch].selected && gSetting.PtDir[0]) {
        DeleteFileA(WindowsPath("hautil32.ini").c_str());
        DeleteFileA(WindowsPath("hautil16.ini").c_str());
    }
    return 1;
}

// The steps' results are not passed on: a failed one neither stops the later ones nor changes the
// return value.
int CreateIniFiles()
{
    WriteDriverIni();
    WriteHelpPath();
    WriteColorConfig();
    RemoveOldUtilityIni();
    CreateUninstallIni();
    return 1;
}

// --- Line edits ---------------------------------------------------------------------

int RemoveIniLine(const char* section, const char* key, const char* value, const char* iniPath)
{
    return EditIniLine(LineEdit::Remove, section, key, value, iniPath);
}

int InsertIniLine(const char* section, const char* key, const char* value, const char* iniPath)
{
    return EditIniLine(LineEdit::Insert, section, key, value, iniPath);
}

// Removing the driver's own line before inserting it keeps a repeated install from adding a second
// one. Each step rewrites the whole file, and the chain stops at the first failure with the
// earlier edits kept. Driver16 must not be empty, since an empty value would match every device
// line.
int AddSystemIniDevice(const ADAPTER* adapter)
{
    const std::string ini = WindowsPath(kSystemIni);
    const char* path = ini.c_str();
    return RemoveIniLine(kEnhSection, kDeviceKey, "vveskd.386", path) &&
                   RemoveIniLine(kEnhSection, kDeviceKey, "veskzr27.386", path) &&
                   RemoveIniLine(kEnhSection, kDeviceKey, adapter->Driver16, path) &&
                   InsertIniLine(kEnhSection, kDeviceKey, adapter->Driver16, path)
               ? 1
               : 0;
}

// Puts the driver's DEVICEHIGH line into CONFIG.SYS on the first fixed drive. An existing line for
// the same driver file is replaced where it stands, because load order can matter in CONFIG.SYS;
// otherwise the line is appended below a comment. Without a CONFIG.SYS a new one is created with
// just these lines.
int AddConfigSysDevice(const ADAPTER* adapter)
{
    int drive = FirstFixedDrive();
    if (drive < 0)
        return 0;
    char root[8];
    std::snprintf(root, sizeof root, "%c:\\", 'A' + drive);
    const std::string config = std::string(root) + "CONFIG.SYS";
    const std::string backup = std::string(root) + "Config.vsk";
    const std::string temp = std::string(root) + "CONFIG.TMP";
    const std::string deviceLine = std::string("DEVICEHIGH=") + gszUserPath + adapter->Driver16 + "\r\n";

    if (!IsFileExist(config.c_str()))
        return WriteWholeFile(config, kConfigComment + deviceLine) ? 1 : 0;
    // With several adapters this runs once for each. Only the first pass copies the file, so
    // Config.vsk keeps the state from before the setup's edits.
    if (!gConfigSysSaved) {
        if (!MyCopyFile(backup.c_str(), config.c_str(), kCopyAlways))
            return 0;
        gConfigSysSaved = true;
    }
    std::string bytes;
    if (!ReadSmallFile(config, bytes))
        return 0;

    std::string edited;
    bool replaced = false;
    for (size_t start = 0; start < bytes.size();) {
        // Each piece keeps its own line end, so untouched lines are written back byte for byte.
        // "A\r\nB" is split into "A\r\n" and "B".
        size_t end = bytes.find('\n', start);
        end = end == std::string::npos ? bytes.size() : end + 1;
        std::string line = bytes.substr(start, end - start);
        start = end;
        if (!IsDeviceLineFor(line, adapter->Driver16)) {
            edited += line;
        } else if (!replaced) {
            // Only the first match becomes the new line; further lines for the same driver are
            // dropped, so it isn't loaded twice.
            edited += deviceLine;
            replaced = true;
        }
    }
    if (!replaced) {
        // Without this, a last line that has no line end would run into the added comment.
        if (!edited.empty() && edited.back() != '\n')
            edited += "\r\n";
        edited += kConfigComment + deviceLine;
    }
    // The new text is first written completely to CONFIG.TMP, so a failure there leaves CONFIG.SYS
    // as it was. The copy itself can still fail halfway, which is why the backup is put back
    // below.
    bool ok = WriteWholeFile(temp, edited) && MyCopyFile(config.c_str(), temp.c_str(), kCopyAlways);
    DeleteFileA(temp.c_str());
    if (!ok) {
        MyCopyFile(config.c_str(), backup.c_str(), kCopyAlways);
        return 0;
    }
    return 1;
}

// A name containing "SYS" in capitals goes to CONFIG.SYS as a DOS device driver, any other to
// SYSTEM.INI. The comparison is case-sensitive.
int RegisterAdapter16(const ADAPTER* adapter)
{
    return std::strstr(adapter->Driver16, "SYS") ? AddConfigSysDevice(adapter) : AddSystemIniDevice(adapter);
}

// Applies only to the KRV-ZR27 on Windows 9x; everything else passes as success. The program's own
// result is not looked at.
int RunZr27Utility(const ADAPTER* adapter)
{
    if (gSetting.WindowsKind != kWindows9x || std::strcmp(adapter->name, "KRV-ZR27") != 0)
        return 1;
    const std::string utility = WindowsPath("zr27_16.exe");
    // The quotes keep a Windows folder with blanks in its name in one piece. The program must have
    // ended before its file is deleted, because Windows won't delete a running executable.
    RunAndWait(("\"" + utility + "\"").c_str());
    DeleteFileA(utility.c_str());
    return 1;
}

// Registers the selected adapter, or the whole list with InstallAllSCSICard, and stops at the
// first one that fails. A negative selection means nothing to register and returns 1, even when
// the whole list was asked for.
int RegisterAdapterDrivers()
{
    // Each run takes its own CONFIG.SYS backup.
    gConfigSysSaved = false;
    if (gAdapterInfo.nSelected < 0)
        return 1;
    const std::string systemIni = WindowsPath(kSystemIni);
    const std::string backup = WindowsPath(kSystemIniBackup);
    const char* ini = systemIni.c_str();
    if (gSetting.InstallStiDriver)
        RemoveOldClassDriver();

    int first = gAdapterInfo.nSelected;
    int last = gAdapterInfo.nSelected;
    if (gSetting.InstallAllSCSICard) {
        first = 0;
        last = gAdapterInfo.count - 1;
    }
    // Guards the array against a selection beyond the list. With the whole list chosen and no
    // adapters, last is -1, the loop doesn't run and the result is success.
    if (last >= gAdapterInfo.count)
        return 0;
    int result = 1;
    for (int i = first; i <= last; ++i) {
        const ADAPTER& adapter = gAdapterInfo.adapters[i];
        const bool isFirst = i == first;
        switch (gSetting.WindowsKind) {
        case kWindows31:
            // Saved once, before the first edit: a later copy would hold an
            // already edited file.
            if (isFirst)
                MyCopyFile(backup.c_str(), ini, kCopyAlways);
            if (adapter.Driver16[0])
                result = RegisterAdapter16(&adapter);
            // The tool driver is added once, on the first adapter, unless that adapter's driver is
            // itself a .386 file. Removing it first prevents a duplicate line.
            if (result && isFirst && !std::strstr(adapter.Driver16, "386")) {
                RemoveIniLine(kEnhSection, kDeviceKey, "vesktool.386", ini);
                result = InsertIniLine(kEnhSection, kDeviceKey, "vesktool.386", ini);
            }
            break;
        case kWindows9x:
            if (isFirst) {
                // The SYSTEM.INI work on 9x is the same whatever the adapter, so it is done once:
                // save the file, then take out the lines an earlier setup may have left.
                MyCopyFile(backup.c_str(), ini, kCopyAlways);
                RemoveIniLine(kEnhSection, kDeviceKey, "vesktool.386", ini);
                result = RemoveIniLine(kEnhSection, kDeviceKey, "veskzr27.386", ini);
            }
            if (adapter.Driver32.file[0])
                result = RunZr27Utility(&adapter);
            break;
        default:
            // One service class serves all adapters, so it is created before the first is
            // registered, and not at all when the STI driver is installed.
            if (isFirst && !gSetting.InstallStiDriver)
                CreateClassService("KEMRANT");
            result = RegisterAdapterNT(adapter.DriverNT.file);
            break;
        }
        // The breaks inside the switch leave only the switch; this one ends the loop, so a later
        // success can't cover an earlier failure.
        if (!result)
            break;
    }
    return result;
}

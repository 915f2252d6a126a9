// Install data of the source folder: SETUP.INF, ADAPTER.INF and the
// settings every other step reads.
#include "setup.h"
#include "setuplocal.h"
#include "setuputil.h"

#include "msgseam.h"
#include "res/resource.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Holds the setup's global state and fills it from the INF files, the registry and older ini
// files. LoadSetupInf drives the load: it frees the previous data, gets the shared buffer, reads
// the disk list, then the settings, and last the folders and adapters that depend on them. The
// profile readers share gpBuffer for raw text and gszList for split fields, so a result must be
// copied out before the next GetList call. The source folder must be set first, and a command-line
// language must be applied before the load to have effect.
HINSTANCE ghInstance;
// LoadSetupInf assigns the fields one by one and does not zero the record, which is how a language
// fixed on the command line survives the load.
SETTING gSetting;
SW_COMPONENT gComponent[kComponentCount];
ADAPTERINFO gAdapterInfo;
DISKLIST gDiskInfo;
char gszSourceDir[MAX_PATH];
char gszSetupInf[MAX_PATH];
char gszAdapterInf[MAX_PATH];
char gszUserPath[kUserPathChars];
// Pointer, handle and size belong together: AllocSharedBuffer sets them, and FreeSetupData clears
// them. A size of 0 means there is no buffer.
void* gpBuffer;
HGLOBAL ghBuffer;
DWORD gdwBufferSize;
// Scratch fields of the latest GetList call. Entries past the returned count still hold text from
// earlier calls.
char gszList[kMaxListFields][kListFieldChars];
BOOL gbSetupFailed;
BOOL gbRestart;
BOOL ScannerFound;
char ScannerModelName[64];
BOOL DriverLibraryUsable;

namespace {

constexpr char kSettings[] = "Settings";
constexpr char kSourceMedia[] = "Source Media Descriptions";
constexpr char kVeskSetup[] = "VeskSetup";
constexpr char kSetupInfName[] = "SETUP.INF";
constexpr char kAdapterInfName[] = "ADAPTER.INF";
constexpr char kKpcmsIni[] = "KPCMS.INI";
constexpr char kDataSourceSection[] = "VeloraScan";
constexpr DWORD kFirstBufferSize = 32767;

// Keywords in the order they are searched; "SCHINESE" before "CHINESE".
struct LanguageKeyword {
    const char* keyword;
    int language;
};
constexpr LanguageKeyword kLanguageKeywords[] = {
    {"LOC_ON_DISK", kLangEnglish}, {"ENGLISH", kLangEnglish}, {"SCHINESE", kLangSChinese},
    {"CHINESE", kLangChinese},     {"GERMAN", kLangGerman},   {"FRENCH", kLangFrench},
    {"DUTCH", kLangDutch},         {"ITALIAN", kLangItalian}, {"SPANISH", kLangSpanish},
    {"JAPANESE", kLangJapanese},   {"CZECH", kLangCzech},     {"DANISH", kLangDanish},
    {"KOREAN", kLangKorean},       {"PORTUGUESE", kLangPortuguese}, {"SWEDISH", kLangSwedish},
};

struct CopyOpName {
    const char* name;
    int op;
};
constexpr CopyOpName kCopyOpNames[] = {
    {"CheckDate", kCheckDate},           {"CheckExist", kCheckExist}, {"CheckVersion32", kCheckVersion32},
    {"CheckVersion16", kCheckVersion16}, {"CheckInUse", kCheckInUse},
};

// Reads from gszSetupInf, so that path must be built first. One character is added for the
// terminator, and the text is then cut to the length reported, which drops the unused zeros.
std::string ReadSetting(const char* key, const char* defaultText, size_t maxChars)
{
    std::string value(maxChars + 1, '\0');
    DWORD got = GetPrivateProfileStringA(kSettings, key, defaultText, value.data(),
                                         static_cast<DWORD>(value.size()), gszSetupInf);
    value.resize(got);
    return value;
}

// Halves the request after each failure: 32767, 16383, 8191, then 4095 bytes. Readers must
// therefore use gdwBufferSize and not assume the first size.
bool AllocSharedBuffer()
{
    DWORD size = kFirstBufferSize;
    for (int attempt = 0; attempt < 4; ++attempt, size /= 2) {
        if (AllocBuffer(&ghBuffer, &gpBuffer, size)) {
            gdwBufferSize = size;
            return true;
        }
    }
    gdwBufferSize = 0;
    return false;
}

void ReadComponents()
{
    struct Row {
        const char* key;
        int nameId;
        int descriptionId;
    };
    // Rows follow the order of ComponentIndex, because the loop uses the row number as the index
    // into gComponent.
    static constexpr Row kRows[kComponentCount] = {
        {"InstallVeloraScan", 24222, 24230}, {"InstallGuide", 24226, 24235}, {"InstallMatch", 24223, 24231},
        {"InstallNetwork", 24224, 24232},    {"InstallAuto", 24225, 24233},
    };
    for (int i = 0; i < kComponentCount; ++i) {
        SW_COMPONENT& c = gComponent[i];
        c = SW_COMPONENT{};
        // A component without a key counts as TRUE, so an INF file has to say FALSE to leave it
        // out of the typical install.
        c.typical = GetSettingBool(kRows[i].key, "TRUE", gszSetupInf);
        c.custom = i == kCompVeloraScan;
        c.selected = c.typical;
        c.nameId = kRows[i].nameId;
        c.descriptionId = kRows[i].descriptionId;
    }
}

// The colour engine's folders from the registry or KPCMS.INI.
void ReadColorEngineFolders()
{
    char windows[MAX_PATH];
    MyGetWindowsDirectory(windows, sizeof windows);
    // The name is appended without a separator, so this relies on the folder text ending in a
    // backslash.
    std::string kpcms = std::string(windows) + kKpcmsIni;
    char system[MAX_PATH];
    MyGetSystemDirectory(system, sizeof system);
    const bool win31 = gSetting.WindowsKind == kWindows31;

    char icc[256] = "";
    if (win31)
        GetPrivateProfileStringA("ICC Profiles", "DefaultPath", "", icc, sizeof icc, kpcms.c_str());
    else if (!ReadIccProfileRegistry(icc, sizeof icc))
        icc[0] = '\0';
    // A folder that is missing from the settings or fails the directory check is replaced by
    // "color" under the system folder.
    if (!icc[0] || !IsDirectoryValid(icc))
        std::snprintf(icc, sizeof icc, "%scolor", system);
    CopyText(gSetting.IccProfileDir, sizeof gSetting.IccProfileDir, icc);

    char drive[256] = "";
    char cpDir[256] = "";
    bool registry = !win31 && ReadKcmsRegistry(drive, sizeof drive, cpDir, sizeof cpDir);
    if (!registry && !win31) {
        // A failed read may leave half a value behind.
        drive[0] = '\0';
        cpDir[0] = '\0';
    }
    std::string driveText = drive;
    // Each value falls back to KPCMS.INI on its own: a registry read that gave a folder but no
    // drive takes just the drive from the file.
    if (driveText.empty()) {
        char fromFile[256] = "";
        GetPrivateProfileStringA("KEPS Precision", "DRIVE", "", fromFile, sizeof fromFile, kpcms.c_str());
        driveText = fromFile;
    }
    driveText = WithBackslash(driveText);

    std::string processor = cpDir;
    if (processor.empty()) {
        char fromFile[256] = "";
        GetPrivateProfileStringA("KCP", "CP_DIR", "", fromFile, sizeof fromFile, kpcms.c_str());
        processor = fromFile;
    }
    std::string table;
    // A processor folder from the registry serves for the tables too; PT_DIR of the ini file is
    // read only without one.
    if (registry && cpDir[0]) {
        table = cpDir;
    } else {
        char fromFile[256] = "";
        GetPrivateProfileStringA("API", "PT_DIR", "", fromFile, sizeof fromFile, kpcms.c_str());
        table = fromFile;
    }

    // Joins drive and subfolder with a single backslash: drive "C:\" with "\KPCMS" or "KPCMS"
    // gives "C:\KPCMS\". Without a subfolder it gives "C:\PHOTOCD\"; without a drive the subfolder
    // is dropped and PHOTOCD goes under the Windows folder.
    auto folder = [&](const std::string& sub) {
        std::string path;
        if (!driveText.empty() && !sub.empty())
            path = driveText + (sub[0] == '\\' ? sub.substr(1) : sub);
        else
            path = (driveText.empty() ? std::string(windows) : driveText) + "PHOTOCD";
        return WithBackslash(path);
    };
    CopyText(gSetting.CpDir, sizeof gSetting.CpDir, folder(processor).c_str());
    CopyText(gSetting.PtDir, sizeof gSetting.PtDir, folder(table).c_str());
}

// Sets the default on the Windows drive first, such as "C:\VESK", and replaces it with the saved
// path only if that was written by the same data-source version. Needs WindowsKind, DsVersion and
// both ini names already loaded.
void ReadUserPath()
{
    char windows[MAX_PATH];
    MyGetWindowsDirectory(windows, sizeof windows);
    std::snprintf(gszUserPath, sizeof gszUserPath, "%c:\\%s", windows[0], "VESK");
    std::string ini = std::string(windows) +
                      (gSetting.WindowsKind == kWindows31 ? gSetting.VeloraScan16Ini : gSetting.VeloraScan32Ini);
    char version[64] = "";
    GetPrivateProfileStringA(kDataSourceSection, "SettingVer", "", version, sizeof version, ini.c_str());
    // A missing ini file or key leaves version empty, which differs from a DsVersion such as "1.0"
    // and so keeps the default path.
    if (std::strcmp(version, gSetting.DsVersion) != 0)
        return;
    char path[kUserPathChars] = "";
    GetPrivateProfileStringA(kDataSourceSection, "UserPath", "", path, sizeof path, ini.c_str());
    CopyText(gszUserPath, sizeof gszUserPath, path);
}

} // namespace

// Finds the keyword anywhere in the text, in upper case only. With two keywords the table order
// decides, not their position: "GERMAN ENGLISH" gives English.
int FindLanguageKeyword(const char* commandLine)
{
    if (!commandLine)
        return -1;
    for (const LanguageKeyword& k : kLanguageKeywords)
        if (std::strstr(commandLine, k.keyword))
            return k.language;
    return -1;
}

void ApplyCommandLineLanguage(const char* commandLine)
{
    int language = FindLanguageKeyword(commandLine);
    if (language < 0)
        return;
    gSetting.Language = language;
    // LoadSetupInf checks this flag before it reads SupportLocalize or falls back to English, so
    // the choice made here stands.
    gSetting.LanguageFixed = 1;
    gSetting.SupportLocalize = 0;
}

void SetSourceDirectory(const char* folder)
{
    std::string path = folder ? folder : "";
    path = WithBackslash(path);
    CopyText(gszSourceDir, sizeof gszSourceDir, path.c_str());
}

void GetSourceDirectory()
{
    char path[MAX_PATH] = "";
    DWORD got = GetModuleFileNameA(ghInstance, path, sizeof path);
    // A returned length equal to the buffer size means the path was cut, so the current folder is
    // used instead.
    if (got > 0 && got < sizeof path) {
        if (char* slash = std::strrchr(path, '\\'))
            slash[1] = '\0';
        SetSourceDirectory(path);
        return;
    }
    GetCurrentDirectoryA(sizeof path, path);
    SetSourceDirectory(path);
}

// Only the word FALSE, in any case, gives 0. Values such as "0", "no" or an empty text count as 1,
// so defaultText matters just when the key is missing.
int GetSettingBool(const char* key, const char* defaultText, const char* file)
{
    char name[32];
    CopyText(name, sizeof name, key);
    char value[64] = "";
    GetPrivateProfileStringA(kSettings, name, defaultText, value, sizeof value, file);
    return lstrcmpiA(value, "FALSE") == 0 ? 0 : 1;
}

// Splits at commas into gszList and returns the number of fields, with blanks around each one
// removed. Empty fields count: "1, Disk , ,x" gives "1", "Disk", "" and "x", so 4. Null or empty
// text gives 0 and leaves gszList untouched. Fields are cut to 63 characters and those after the
// hundredth are ignored.
int GetList(const char* text)
{
    if (!text || !*text)
        return 0;
    int count = 0;
    const char* p = text;
    while (count < kMaxListFields) {
        while (*p == ' ' || *p == '\t')
            ++p;
        const char* end = std::strchr(p, ',');
        size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
        while (length > 0 && (p[length - 1] == ' ' || p[length - 1] == '\t'))
            --length;
        if (length > kListFieldChars - 1)
            length = kListFieldChars - 1;
        std::memcpy(gszList[count], p, length);
        gszList[count][length] = '\0';
        ++count;
        if (!end)
            break;
        p = end + 1;
    }
    return count;
}

// Null, empty and unknown names all end as kCopyAlways, so a driver line without a fourth field
// copies unconditionally.
int CopyOpFromName(const char* name)
{
    for (const CopyOpName& n : kCopyOpNames)
        if (name && lstrcmpiA(name, n.name) == 0)
            return n.op;
    return kCopyAlways;
}

// The caller fills in adapter->name beforehand, since it is the section name. Each driver line is
// split into file, second file, third field and copy operation.
void ReadAdapterEntry(ADAPTER* adapter, const char* adapterInf)
{
    const char* section = adapter->name;
    GetPrivateProfileStringA(section, "Description", "", adapter->Description, sizeof adapter->Description,
                             adapterInf);
    GetPrivateProfileStringA(section, "Driver16", "", adapter->Driver16, sizeof adapter->Driver16, adapterInf);
    CharUpperA(adapter->Driver16);

    auto readDriver = [&](const char* key, DRIVER32& driver) {
        char* value = static_cast<char*>(gpBuffer);
        std::string local;
        // Works before the shared buffer exists too, using a local one of 512 characters.
        if (!value || gdwBufferSize == 0) {
            local.assign(512, '\0');
            value = local.data();
        }
        DWORD size = value == local.data() ? static_cast<DWORD>(local.size()) : gdwBufferSize;
        GetPrivateProfileStringA(section, key, "", value, size, adapterInf);
        // GetList writes only the fields it finds; without this a line with one field would pick
        // up the rest from the previous driver.
        for (int i = 0; i < 4; ++i)
            gszList[i][0] = '\0';
        GetList(value);
        CopyText(driver.file, sizeof driver.file, gszList[0]);
        CopyText(driver.secondFile, sizeof driver.secondFile, gszList[1]);
        CopyText(driver.thirdField, sizeof driver.thirdField, gszList[2]);
        driver.copyOp = CopyOpFromName(gszList[3]);
    };
    readDriver("DriverNT", adapter->DriverNT);
    readDriver("Driver32", adapter->Driver32);
}

int LoadAdapterList(const char* adapterInf, ADAPTERINFO* info)
{
    char adapters[512] = "";
    char defaultAdapter[64] = "";
    GetPrivateProfileStringA(kVeskSetup, "Adapters", "", adapters, sizeof adapters, adapterInf);
    GetPrivateProfileStringA(kVeskSetup, "DefaultAdapter", "", defaultAdapter, sizeof defaultAdapter, adapterInf);
    // Without an adapter list this still counts as success and leaves info as the caller passed
    // it.
    if (!adapters[0])
        return 1;
    *info = ADAPTERINFO{};
    int count = GetList(adapters);
    info->count = count < kMaxAdapters ? count : kMaxAdapters;
    for (int i = 0; i < info->count; ++i) {
        // All names are copied out before the loop below, because ReadAdapterEntry splits its own
        // lines into gszList and would overwrite the names still waiting there.
        CopyText(info->adapters[i].name, sizeof info->adapters[i].name, gszList[i]);
        // The comparison is case-sensitive. If nothing matches, both indexes keep the 0 from the
        // reset, which is the first adapter.
        if (std::strcmp(info->adapters[i].name, defaultAdapter) == 0)
            info->defaultIndex = info->nSelected = i;
    }
    for (int i = 0; i < info->count; ++i)
        ReadAdapterEntry(&info->adapters[i], adapterInf);
    return 1;
}

// Appends to the list and does not clear it, so the caller frees the old records first. On failure
// the records already added stay in the list until FreeSourceMedia.
int LoadSourceMedia(const char* setupInf, DISKLIST* list)
{
    char* buffer = static_cast<char*>(gpBuffer);
    if (!buffer || gdwBufferSize < 2)
        return 0;
    DWORD got = GetPrivateProfileSectionA(kSourceMedia, buffer, gdwBufferSize, setupInf);
    // Windows reports a section that did not fit as the buffer size less 2, for example 32765 for
    // 32767, so a cut disk list is refused here.
    if (got == gdwBufferSize - 2)
        return 0;
    // The section arrives as zero-terminated lines followed by an empty one, which ends the loop.
    for (const char* line = buffer; *line; line += std::strlen(line) + 1) {
        int fields = GetList(line);
        // Number, label and tag file are required; the folder is optional. One short line rejects
        // the whole list.
        if (fields <= 2)
            return 0;
        // Lines beyond the hundredth disk are still checked for their fields but not stored.
        if (list->count >= kMaxDisks)
            continue;
        HGLOBAL handle = nullptr;
        void* data = nullptr;
        if (!AllocBuffer(&handle, &data, sizeof(DISKINFO)))
            return 0;
        DISKINFO* disk = static_cast<DISKINFO*>(data);
        disk->nDisk = std::atoi(gszList[0]);
        CopyText(disk->label, sizeof disk->label, gszList[1]);
        CopyText(disk->tagFile, sizeof disk->tagFile, gszList[2]);
        CopyText(disk->folder, sizeof disk->folder, fields > 3 ? gszList[3] : "");
        // The record keeps the handle of its own memory block, which FreeSourceMedia needs to
        // release it.
        disk->hHandle = handle;
        list->disks[list->count++] = disk;
    }
    return 1;
}

void FreeSourceMedia(DISKLIST* list)
{
    for (int i = 0; i < list->count; ++i) {
        // FreeBuffer clears the handle after freeing the block. The record lies inside that block,
        // so a local copy is passed to avoid writing to freed memory.
        HGLOBAL handle = list->disks[i]->hHandle;
        void* data = list->disks[i];
        FreeBuffer(&handle, &data);
        list->disks[i] = nullptr;
    }
    list->count = 0;
}

// Returns a pointer into gDiskInfo's records; it is invalid once FreeSourceMedia or LoadSetupInf
// has run.
DISKINFO* FindDisk(int nDisk)
{
    for (int i = 0; i < gDiskInfo.count; ++i)
        if (gDiskInfo.disks[i]->nDisk == nDisk)
            return gDiskInfo.disks[i];
    return nullptr;
}

// The block is zeroed and stays locked until FreeBuffer, so the pointer remains usable. On failure
// both outputs are null and nothing is left allocated.
int AllocBuffer(HGLOBAL* handle, void** pointer, DWORD bytes)
{
    *handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    *pointer = *handle ? GlobalLock(*handle) : nullptr;
    if (*pointer)
        return 1;
    if (*handle)
        GlobalFree(*handle);
    *handle = nullptr;
    return 0;
}

// Accepts a null handle and resets both values, so a second call does nothing.
int FreeBuffer(HGLOBAL* handle, void** pointer)
{
    if (*handle) {
        if (*pointer)
            GlobalUnlock(*handle);
        GlobalFree(*handle);
    }
    *handle = nullptr;
    *pointer = nullptr;
    return 1;
}

void FreeSetupData()
{
    FreeCopyList();
    FreeBuffer(&ghBuffer, &gpBuffer);
    gdwBufferSize = 0;
    FreeSourceMedia(&gDiskInfo);
}

// A null value shows the string resource as it is, without filling anything in.
void ShowSetupError(int stringId, const char* value)
{
    HINSTANCE module = ghInstance ? ghInstance : GetModuleHandleA(nullptr);
    char format[256] = "";
    char caption[64] = "";
    LoadStringA(module, stringId, format, sizeof format);
    LoadStringA(module, IDS_ERROR, caption, sizeof caption);
    std::string text = value ? FormatLocalText(format, value) : std::string(format);
    MessageBeep(MB_OK);
    ShowMessageBox(GetFocus(), text.c_str(), caption, MB_OK);
}

// Returns 0 after showing an error when memory, either INF file or the disk list fails; settings
// are touched only after these checks. It can be called again, as the old data is freed first.
int LoadSetupInf()
{
    FreeSetupData();
    if (!AllocSharedBuffer()) {
        ShowSetupError(IDS_NO_MEMORY, nullptr);
        return 0;
    }
    std::snprintf(gszSetupInf, sizeof gszSetupInf, "%s%s", gszSourceDir, kSetupInfName);
    if (!IsFileExist(gszSetupInf)) {
        ShowSetupError(IDS_NO_SETUP_INF, gszSetupInf);
        return 0;
    }
    if (!LoadSourceMedia(gszSetupInf, &gDiskInfo)) {
        ShowSetupError(IDS_BAD_DISK_INFO, gszSetupInf);
        return 0;
    }
    std::snprintf(gszAdapterInf, sizeof gszAdapterInf, "%s%s", gszSourceDir, kAdapterInfName);
    if (!IsFileExist(gszAdapterInf)) {
        ShowSetupError(IDS_NO_ADAPTER_INF, gszAdapterInf);
        return 0;
    }

    SETTING& s = gSetting;
    // Set before the other settings because the MMX test, the colour folders and the user path all
    // branch on it.
    s.WindowsKind = GetWindowsKind();
    s.SupportNT = GetSettingBool("SupportNT", "TRUE", gszSetupInf);
    s.SupportWin31 = GetSettingBool("SupportWin31", "FALSE", gszSetupInf);
    CopyText(s.DsVersion, sizeof s.DsVersion, ReadSetting("DsVersion", "1.0", sizeof s.DsVersion - 1).c_str());
    CopyText(s.VeloraScan32Ini, sizeof s.VeloraScan32Ini,
             ReadSetting("VeloraScan32Ini", "vlds32.ini", sizeof s.VeloraScan32Ini - 1).c_str());
    CopyText(s.VeloraScan16Ini, sizeof s.VeloraScan16Ini,
             ReadSetting("VeloraScan16Ini", "vlds16.ini", sizeof s.VeloraScan16Ini - 1).c_str());

    ReadComponents();

    if (!s.LanguageFixed)
        s.SupportLocalize = GetSettingBool("SupportLocalize", "FALSE", gszSetupInf);
    if (s.SupportLocalize) {
        int language = GetSystemLanguage();
        // An unrecognised system language is reported as a negative number and becomes English.
        s.Language = language < 0 ? kLangEnglish : language;
    } else if (!s.LanguageFixed) {
        s.Language = kLangEnglish;
    }
    s.UseDetectedLanguage = 1;

    s.ShowLicense = GetSettingBool("ShowLicense", "TRUE", gszSetupInf);
    s.ShowUserPath = GetSettingBool("ShowUserPath", "TRUE", gszSetupInf);
    s.InstallUninstaller = GetSettingBool("InstallUninstaller", "TRUE", gszSetupInf);
    s.SupportCustomInstall = GetSettingBool("SupportCustomInstall", "TRUE", gszSetupInf);
    s.InstallVedudUzorezu = GetSettingBool("InstallVedudUzorezu", "FALSE", gszSetupInf);

    s.InstallSCSIDriver = GetSettingBool("InstallSCSIDriver", "TRUE", gszSetupInf);
    s.InstallEPPDriver = GetSettingBool("InstallEPPDriver", "FALSE", gszSetupInf);
    s.Install1394Driver = GetSettingBool("Install1394Driver", "FALSE", gszSetupInf);
    s.InstallUSBDriver = GetSettingBool("InstallUSBDriver", "FALSE", gszSetupInf);
    // On a system with still-image support the 1394 driver brings the STI driver with it, whatever
    // the INF file says.
    if (s.Install1394Driver && IsStillImageWindows())
        s.InstallStiDriver = 1;
    else
        s.InstallStiDriver = GetSettingBool("InstallStiDriver", "FALSE", gszSetupInf);
    s.InstallAllSCSICard = GetSettingBool("InstallAllSCSICard", "TRUE", gszSetupInf);
    s.ShowHelp = GetSettingBool("ShowHelp", "FALSE", gszSetupInf);
    s.SupportMMX = GetSettingBool("SupportMMX", "FALSE", gszSetupInf);
    // The INF file can only permit MMX here; the processor test then decides. On Windows 3.1 the
    // test is skipped and the file's value stays.
    if (s.SupportMMX && s.WindowsKind != kWindows31)
        s.SupportMMX = IsMmxProcessor();

    ReadColorEngineFolders();

    gpCopyList = nullptr;
    gpNextCopyItem = nullptr;
    gbSetupFailed = 0;

    ReadUserPath();

    // Adapters are read only for a SCSI install. If both driver settings are on, SCSI wins and the
    // printer port's -1 is not set.
    gAdapterInfo = ADAPTERINFO{};
    if (s.InstallSCSIDriver) {
        LoadAdapterList(gszAdapterInf, &gAdapterInfo);
    } else if (s.InstallEPPDriver) {
        gAdapterInfo.defaultIndex = -1;
        gAdapterInfo.nSelected = -1;
    }

    gbRestart = 0;
    ScannerFound = 0;
    ScannerModelName[0] = '\0';
    return 1;
}

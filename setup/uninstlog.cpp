// The uninstall log uninstal.ini: per component group the files copied and
// the program items made.
#include "setup.h"

#include <cstdio>
#include <string>

namespace {

constexpr char kLogName[] = "uninstal.ini";
constexpr char kUninstallerName[] = "uninstal.exe";
constexpr char kDisplayName[] = "VESK VeloraScan";
constexpr char kSettingSection[] = "Setting";
constexpr char kVersionKey[] = "Version";
constexpr char kVersion[] = "1.0";

// Builds a numbered key: format "File%d" with index 3 writes File3.
void WriteKey(const char* section, const char* format, int index, const char* value, const char* ini)
{
    char key[32];
    std::snprintf(key, sizeof key, format, index);
    WritePrivateProfileStringA(section, key, value, ini);
}

void WriteCount(const char* section, const char* key, int count, const char* ini)
{
    char value[16];
    std::snprintf(value, sizeof value, "%d", count);
    WritePrivateProfileStringA(section, key, value, ini);
}

std::string UserFolder()
{
    std::string folder = gszUserPath;
    // The empty test must come first, since back() may not be called on an empty string. An empty
    // path becomes a single backslash.
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    return folder;
}

// The group's section and one more File key naming a file that is not in
// the copy list.
void WriteGroupWithExtraFile(int group, const char* section, const std::string& extra, const char* ini)
{
    // Numbers start at 0, so the count returned is also the next free index. After File0 to File2
    // the extra file becomes File3 and NumOfFiles is rewritten as 4; for an empty group it becomes
    // File0 with a count of 1.
    int files = CreateGroupUninstallIni(group, section, ini);
    WriteKey(section, "File%d", files, extra.c_str(), ini);
    WriteCount(section, "NumOfFiles", files + 1, ini);
}

} // namespace

// Logs the group's entries marked for copying and returns the number of files, not of program
// items. A group without any writes nothing, not even a count.
int CreateGroupUninstallIni(int nGroupId, const char* section, const char* iniPath)
{
    int files = 0;
    for (const COPYITEM* item = gpCopyList; item; item = item->pNext) {
        if (!item->bCopy || item->nGroupId != nGroupId)
            continue;
        std::string path = std::string(item->szDesPath) + item->szDesFile;
        WriteKey(section, "File%d", files++, path.c_str(), iniPath);
    }
    if (files > 0)
        WriteCount(section, "NumOfFiles", files, iniPath);

    // A second pass with its own counter, because not every file has a program item. Group and
    // Item keys with the same number belong together, so the index moves on only after both are
    // written.
    int items = 0;
    for (const COPYITEM* item = gpCopyList; item; item = item->pNext) {
        if (!item->bCopy || item->nGroupId != nGroupId || !item->szGroup[0] || !item->szItem[0])
            continue;
        WriteKey(section, "Group%d", items, item->szGroup, iniPath);
        WriteKey(section, "Item%d", items++, item->szItem, iniPath);
    }
    if (items > 0)
        WriteCount(section, "NumOfItems", items, iniPath);
    return files;
}

void CreateUninstallIni()
{
    if (!gSetting.InstallUninstaller)
        return;
    const std::string folder = UserFolder();
    const std::string ini = folder + kLogName;

    char version[16] = "";
    GetPrivateProfileStringA(kSettingSection, kVersionKey, "", version, sizeof version, ini.c_str());
    // A missing log or one of another version is started afresh; one of the same version is kept,
    // with this run's sections written into it.
    if (lstrcmpiA(version, kVersion) != 0) {
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, ini.c_str());  // drop the cached file
        DeleteFileA(ini.c_str());
        WritePrivateProfileStringA(kSettingSection, kVersionKey, kVersion, ini.c_str());
    }

    struct Group {
        int component;
        int group;
        const char* section;
    };
    static constexpr Group kGroups[] = {
        {kCompAuto, kGroupAuto, "Auto"},
        {kCompMatch, kGroupMatch, "Match"},
        {kCompGuide, kGroupGuide, "Guide"},
        {kCompNetwork, kGroupNetwork, "Network"},
    };
    for (const Group& g : kGroups)
        if (gComponent[g.component].selected)
            CreateGroupUninstallIni(g.group, g.section, ini.c_str());

    // Written whatever components are selected, with the log itself as the extra file.
    WriteGroupWithExtraFile(kGroupUninstaller, "Uninstaller", ini, ini.c_str());

    if (gComponent[kCompVeloraScan].selected) {
        char windows[MAX_PATH];
        MyGetWindowsDirectory(windows, sizeof windows);
        const char* dataSourceIni =
            gSetting.WindowsKind == kWindows31 ? gSetting.VeloraScan16Ini : gSetting.VeloraScan32Ini;
        // Joined without a separator, so the Windows directory must end with a backslash.
        WriteGroupWithExtraFile(kGroupVeloraScan, "Velora", std::string(windows) + dataSourceIni, ini.c_str());
    }
    // Flushes the cached entries to disk once the log is complete.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, ini.c_str());

    if (gSetting.WindowsKind == kWindows9x)
        RegisterUninstaller(kDisplayName, (folder + kUninstallerName).c_str());
}

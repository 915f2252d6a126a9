// uninstal.exe: removes what uninstal.ini beside it lists. Per section the
// files File0.. below NumOfFiles, the program items Group/Item, the groups
// and folders left empty (never the Windows or system folder), then the
// Uninstall entry; its own file goes at the next start of Windows.
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr char kLogName[] = "uninstal.ini";
constexpr char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VESK VeloraScan";
// The uninstaller's own section goes last: it holds the log itself.
const char* const kSections[] = {"Auto", "Match", "Guide", "Network", "Velora", "Uninstaller"};

std::string Lower(std::string text)
{
    CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string ReadKey(const char* section, const std::string& key, const std::string& ini)
{
    char value[MAX_PATH] = "";
    GetPrivateProfileStringA(section, key.c_str(), "", value, sizeof value, ini.c_str());
    return value;
}

std::string SystemFolderOf(UINT (WINAPI* query)(LPSTR, UINT))
{
    char path[MAX_PATH] = "";
    query(path, sizeof path);
    std::string folder = path;
    while (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    return Lower(folder);
}

// Removes the folder and its parents while they are empty, stopping at a
// drive root and at the Windows and system folders.
void RemoveEmptyFolders(std::string folder, const std::set<std::string>& kept)
{
    while (folder.size() > 3 && !kept.count(Lower(folder))) {
        if (!RemoveDirectoryA(folder.c_str()))
            return;
        folder = FolderOf(folder);
    }
}

} // namespace

int main()
{
    char self[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, self, sizeof self);
    const std::string own = self;
    const std::string ini = FolderOf(own) + "\\" + kLogName;
    if (GetFileAttributesA(ini.c_str()) == INVALID_FILE_ATTRIBUTES)
        return 1;

    char programs[MAX_PATH] = "";
    SHGetSpecialFolderPathA(nullptr, programs, CSIDL_PROGRAMS, FALSE);
    const std::set<std::string> kept = {SystemFolderOf(GetWindowsDirectoryA), SystemFolderOf(GetSystemDirectoryA),
                                        Lower(programs)};

    std::vector<std::string> folders;
    for (const char* section : kSections) {
        int files = GetPrivateProfileIntA(section, "NumOfFiles", 0, ini.c_str());
        for (int i = 0; i < files; ++i) {
            std::string path = ReadKey(section, "File" + std::to_string(i), ini);
            if (path.empty())
                continue;
            folders.push_back(FolderOf(path));
            if (Lower(path) == Lower(own)) {
                MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
                continue;
            }
            if (Lower(path) == Lower(ini))
                continue;  // read to the end first
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(path.c_str());
        }
        int items = GetPrivateProfileIntA(section, "NumOfItems", 0, ini.c_str());
        for (int i = 0; i < items; ++i) {
            std::string group = ReadKey(section, "Group" + std::to_string(i), ini);
            std::string item = ReadKey(section, "Item" + std::to_string(i), ini);
            if (group.empty() || item.empty() || !programs[0])
                continue;
            std::string groupFolder = std::string(programs) + "\\" + group;
            DeleteFileA((groupFolder + "\\" + item + ".lnk").c_str());
            folders.push_back(groupFolder);
        }
    }
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, ini.c_str());
    DeleteFileA(ini.c_str());

    // Deepest folders first, so a parent is tried after its children.
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& folder : folders)
        RemoveEmptyFolders(folder, kept);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUninstallKey);
    return 0;
}

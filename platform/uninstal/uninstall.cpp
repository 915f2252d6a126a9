// The uninstaller's work on its log: see uninstall.h.
#include "uninstall.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VESK VeloraScan";
// The uninstaller's own section goes last: it holds the log itself.
const char* const kSections[] = {"Auto", "Match", "Guide", "Network", "Velora", "Uninstaller"};

// Lower-cases with the ANSI code page, so that paths can be compared as Windows treats file names,
// without regard to case.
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

// The lines of a section: a log never lists more files or items than that,
// whatever its counts say.
int LineCount(const char* section, const std::string& ini)
{
    std::vector<char> lines(4096);
    DWORD got = 0;
    for (;;) {
        got = GetPrivateProfileSectionA(section, lines.data(), DWORD(lines.size()), ini.c_str());
        // A section that does not fit comes back cut, with a length two below the buffer size:
        // 4094 for 4096 bytes. 4094 + 2 is not below 4096, so the buffer doubles to 8192 and the
        // section is read again; growth ends at 16 MB.
        if (got + 2 < lines.size() || lines.size() >= (1u << 24))
            break;
        lines.resize(lines.size() * 2);
    }
    int count = 0;
    // The section is a run of null-terminated strings closed by an empty one, so each step jumps
    // over one string and its null.
    for (DWORD at = 0; at < got && lines[at]; at += DWORD(std::strlen(&lines[at])) + 1)
        ++count;
    return count;
}

std::string SystemFolderOf(UINT (WINAPI* query)(LPSTR, UINT))
{
    char path[MAX_PATH] = "";
    query(path, sizeof path);
    std::string folder = path;
    // FolderOf gives folders without a closing backslash, so the kept ones must lose theirs to
    // match in RemoveEmptyFolders.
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

int Uninstall(const std::string& own, const std::string& ini)
{
    if (GetFileAttributesA(ini.c_str()) == INVALID_FILE_ATTRIBUTES)
        return 1;

    char programs[MAX_PATH] = "";
    SHGetSpecialFolderPathA(nullptr, programs, CSIDL_PROGRAMS, FALSE);
    const std::set<std::string> kept = {SystemFolderOf(GetWindowsDirectoryA), SystemFolderOf(GetSystemDirectoryA),
                                        Lower(programs)};

    std::vector<std::string> folders;
    for (const char* section : kSections) {
        const int lines = LineCount(section, ini);
        // The count in the log is only an upper limit: NumOfFiles=100000 in a section of 5 lines
        // makes 5 passes, and a negative count none.
        const int files = std::min<int>(GetPrivateProfileIntA(section, "NumOfFiles", 0, ini.c_str()), lines);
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
            // DeleteFileA refuses a read-only file, so the attributes are cleared first.
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(path.c_str());
        }
        const int items = std::min<int>(GetPrivateProfileIntA(section, "NumOfItems", 0, ini.c_str()), lines);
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
    // All nulls make Windows flush its cached copy of the ini file before the log is deleted.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, ini.c_str());
    DeleteFileA(ini.c_str());

    // Deepest folders first, so a parent is tried after its children.
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    // With C:\App\A and C:\App\B, removing A leaves C:\App in place because B is there; removing B
    // then takes C:\App as well. A folder listed twice fails the second time and ends at once.
    for (const std::string& folder : folders)
        RemoveEmptyFolders(folder, kept);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUninstallKey);
    return 0;
}

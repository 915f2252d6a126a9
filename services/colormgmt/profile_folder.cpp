#include "profile_folder.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace qex {
namespace {

constexpr char kMappingKey[] = "SOFTWARE\\Kodak\\IniFileMapping\\kpcms.ini\\ICC Profiles";
constexpr char kMappingValue[] = "Default Path";
constexpr char kIniFile[] = "kpcms.ini";
constexpr char kIniSection[] = "ICC Profiles";
constexpr char kIniKey[] = "DefaultPath";
constexpr char kColorSubfolder[] = "\\color";
constexpr char kProfilePattern[] = "\\*.icm";

bool IsWin32s()
{
    DWORD v = GetVersion();
    if (v & 0x80000000) {
        char text[16];
        std::snprintf(text, sizeof text, "%d.%d", int(LOBYTE(LOWORD(v))), int(HIBYTE(LOWORD(v))));
        if (std::strtod(text, nullptr) < 3.5)
            return true;
    }
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32s;
}

bool ReadMappedFolder(std::string& folder)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMappingKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    char value[MAX_PATH] = "";
    DWORD type = 0;
    DWORD size = sizeof value - 1;
    LONG rc = RegQueryValueExA(key, kMappingValue, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    value[size < sizeof value ? size : sizeof value - 1] = '\0';
    folder = value;
    return true;
}

}  // namespace

std::string ProfileFolder()
{
    char value[MAX_PATH] = "";
    if (IsWin32s()) {
        GetPrivateProfileStringA(kIniSection, kIniKey, "", value, sizeof value, kIniFile);
        return value;
    }
    std::string folder;
    if (ReadMappedFolder(folder))
        return folder;
    char system[MAX_PATH] = "";
    UINT n = GetSystemDirectoryA(system, sizeof system);
    std::string fallback = (n && n < sizeof system ? std::string(system) : std::string()) + kColorSubfolder;
    GetPrivateProfileStringA(kIniSection, kIniKey, fallback.c_str(), value, sizeof value, kIniFile);
    return value;
}

uint32_t CountProfileFiles(const std::string& folder)
{
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA((folder + kProfilePattern).c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    uint32_t count = 0;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            ++count;
    } while (FindNextFileA(find, &fd));
    FindClose(find);
    return count;
}

}  // namespace qex

// What the setup asks of the system: Windows kind and version, drives, the
// processor, programs it starts, version texts of files and the registry.
#include "setup.h"

#include "support/support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// GetVersion sets this top bit on the Windows 9x line and leaves it clear on NT. GetWindowsKind
// and IsWindows2000 branch on it before they ask for the extended version.
constexpr DWORD kWin9xFlag = 0x80000000u;
constexpr char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr char kKcmsDriveKey[] = "SOFTWARE\\Kodak\\IniFileMapping\\kpcms.ini\\KEPS Precision";
constexpr char kKcmsCpKey[] = "SOFTWARE\\Kodak\\IniFileMapping\\kpcms.ini\\KCP";
constexpr char kKcmsIccKey[] = "SOFTWARE\\Kodak\\IniFileMapping\\kpcms.ini\\ICC Profiles";
// Windows 98 Second Edition: version 4.10, build 2222.
constexpr DWORD kWin98SEBuild = (4u << 24) | (10u << 16) | 2222u;

DWORD WINAPI SystemVersion() { return GetVersion(); }
UINT WINAPI SystemDriveType(LPCSTR root) { return GetDriveTypeA(root); }

// One table of system calls, built at the first use and handed out by reference, so a caller can
// swap a single entry and the functions below follow at once. The initializers go by field order.
// The null second entry makes QueryVersionEx look the call up in kernel32.
SetupSystem& System()
{
    static SetupSystem system{SystemVersion, nullptr, SystemDriveType, GetDiskFreeSpaceA};
    return system;
}

// The extended version query, found by name in the system folder's kernel32
// unless a test put its own in place.
bool QueryVersionEx(OSVERSIONINFOA& info)
{
    // The size field must be set before the call, because GetVersionExA uses it to tell which
    // structure it was given and fails on an unknown size.
    info = OSVERSIONINFOA{};
    info.dwOSVersionInfoSize = sizeof info;
    // Five DWORDs and the 128-byte service pack text: 20 + 128 = 148.
    static_assert(sizeof(OSVERSIONINFOA) == 148);
    if (System().getVersionEx)
        return System().getVersionEx(&info) != 0;
    char path[MAX_PATH];
    GetSystemDirectoryA(path, sizeof path);
    std::string kernel = std::string(path) + "\\kernel32.dll";
    HMODULE module = LoadLibraryA(kernel.c_str());
    if (!module)
        return false;
    auto query = reinterpret_cast<VersionExQuery>(GetProcAddress(module, "GetVersionExA"));
    // The pointer leads into the loaded module, so the call has to come before FreeLibrary. A
    // missing export gives false, like a failed query.
    bool ok = query && query(&info);
    FreeLibrary(module);
    return ok;
}

// The platform is read after the query has succeeded. Callers chain their own tests behind this
// one with && for the same reason: on false, info holds nothing to rely on.
bool Is9xPlatform(OSVERSIONINFOA& info)
{
    return QueryVersionEx(info) && info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

int ReadRegistryText(const char* keyName, const char* value, char* buffer, DWORD size)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    DWORD type = 0;
    // Goes in as the room in the buffer and comes back as the number of bytes stored.
    DWORD bytes = size;
    LONG status = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
    RegCloseKey(key);
    // A value of another type, REG_EXPAND_SZ included, counts as missing. The zero test matters
    // for the next step, where bytes - 1 would wrap around.
    if (status != ERROR_SUCCESS || type != REG_SZ || bytes == 0 || bytes > size)
        return 0;
    // The registry does not guarantee a terminator in stored text, so the last byte is forced to
    // zero.
    buffer[bytes - 1] = '\0';
    return 1;
}

bool HasCpuid()
{
    // The ID flag (bit 21) of EFLAGS can be toggled when CPUID exists.
    unsigned long before, after;
    // Reads the flags, writes them back with bit 21 flipped, reads them again and then restores
    // the first value. If the flip lasted, the two readings differ in that bit.
    __asm__ volatile("pushfl\n\tpopl %0\n\tmovl %0, %1\n\txorl $0x200000, %1\n\tpushl %1\n\tpopfl\n\t"
                     "pushfl\n\tpopl %1\n\tpushl %0\n\tpopfl"
                     : "=&r"(before), "=&r"(after));
    return ((before ^ after) & 0x200000) != 0;
}

} // namespace

SetupSystem& SetupSys() { return System(); }

// Assigns into the existing object instead of making a new one, so references obtained from
// SetupSys stay valid and see the restored calls.
void ResetSetupSystem() { System() = SetupSystem{SystemVersion, nullptr, SystemDriveType, GetDiskFreeSpaceA}; }

int GetWindowsKind()
{
    DWORD version = System().getVersion();
    if (version == 0)
        return kWindows9x;
    // With the top bit clear the platform id decides. If the extended query fails, NT is assumed,
    // as the clear bit suggests.
    if (!(version & kWin9xFlag)) {
        OSVERSIONINFOA info;
        if (!QueryVersionEx(info))
            return kWindowsNT;
        switch (info.dwPlatformId) {
        case VER_PLATFORM_WIN32_NT:
            return kWindowsNT;
        case VER_PLATFORM_WIN32_WINDOWS:
            return kWindows9x;
        default:
            return kWindows31;
        }
    }
    // The low byte is the major version and the next byte the minor one. 0x0A03 becomes "3.10",
    // which reads as 3.1 and is below 3.5, so kWindows31; 0x0A04 becomes "4.10" and gives
    // kWindows9x.
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d", int(version & 0xFF), int((version >> 8) & 0xFF));
    return std::strtod(text, nullptr) < 3.5 ? kWindows31 : kWindows9x;
}

UINT GetDriveKind(int drive)
{
    // Drives count from zero: 0 gives "A:\" and 2 gives "C:\". The backslash is part of what
    // GetDriveTypeA expects of a root.
    char root[8];
    std::snprintf(root, sizeof root, "%c:\\", 'A' + drive);
    return System().getDriveType(root);
}

int IsWindowsMillennium()
{
    OSVERSIONINFOA info;
    // Millennium reports itself as 4.90, which sets it apart from 95 (4.0) and 98 (4.10).
    return Is9xPlatform(info) && info.dwMajorVersion >= 4 && info.dwMinorVersion >= 90;
}

int IsWindows98SE()
{
    OSVERSIONINFOA info;
    // On the 9x line the build number carries the version in its upper half, so 4.10.2222 is
    // 0x040A08AE. A later 9x version such as 4.90 has a larger upper half and passes as well.
    return Is9xPlatform(info) && info.dwBuildNumber >= kWin98SEBuild;
}

int IsWindows2000()
{
    // The top bit rules out the 9x line before the major version is compared. Versions after 2000
    // also pass, since the test is 5 or above.
    if (System().getVersion() & kWin9xFlag)
        return 0;
    OSVERSIONINFOA info;
    return QueryVersionEx(info) && info.dwMajorVersion >= 5;
}

int IsStillImageWindows()
{
    return IsWindows2000() || IsWindowsMillennium() || IsWindows98SE();
}

int IsMmxProcessor()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    // CPUID is an illegal instruction on processors without it, so both tests must pass before it
    // runs.
    if (info.dwProcessorType < 586 || !HasCpuid())
        return 0;
    unsigned int eax = 1, ebx, ecx = 0, edx;
    // The instruction overwrites all four registers, so each is named as an output even though the
    // answer, bit 23 of EDX for MMX, needs just one.
    __asm__ volatile("cpuid" : "+a"(eax), "=b"(ebx), "+c"(ecx), "=d"(edx));
    return (edx >> 23) & 1;
}

int RunAndWait(const char* commandLine)
{
    // CreateProcessA takes a writable command line, so it gets a private copy. A null argument
    // becomes an empty string.
    std::string command = commandLine ? commandLine : "";
    STARTUPINFOA startup{};
    static_assert(sizeof(STARTUPINFOA) == 68);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE,
                        CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &process))
        return 0;
    // Waits without a time limit. The result 1 means the program was started and has ended; its
    // exit code is not looked at.
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 1;
}

int GetFileVersionString(const char* path, char* text, UINT size)
{
    return ReadFileVersionText(path, text, size) ? 1 : 0;
}

int RegisterUninstaller(const char* displayName, const char* command)
{
    // The display name serves twice, as the name of the key and as its DisplayName value.
    std::string keyName = std::string(kUninstallKey) + displayName;
    HKEY key;
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, keyName.c_str(), &key) != ERROR_SUCCESS)
        return 0;
    // A path with a blank is quoted, so the system does not start a program
    // named by its first part.
    std::string uninstall = command;
    // The whole text goes inside the quotes, so command is expected to be a bare path: arguments
    // after it would become part of the quoted name.
    if (uninstall.find(' ') != std::string::npos)
        uninstall = "\"" + uninstall + "\"";
    // The size counts the terminating zero, which REG_SZ data should include.
    auto write = [&](const char* name, const std::string& value) {
        return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
    };
    // A failed first write skips the second. The key is closed either way, and it stays in the
    // registry even when the result is 0.
    bool ok = write("DisplayName", displayName) && write("UninstallString", uninstall);
    RegCloseKey(key);
    return ok ? 1 : 0;
}

int ReadKcmsRegistry(char* drive, DWORD driveSize, char* cpDir, DWORD cpDirSize)
{
    // Both values are read before the results are combined, so cpDir is still filled when the
    // drive entry is missing.
    int gotDrive = ReadRegistryText(kKcmsDriveKey, "DRIVE", drive, driveSize);
    int gotCp = ReadRegistryText(kKcmsCpKey, "CP_DIR", cpDir, cpDirSize);
    return gotDrive && gotCp;
}

int ReadIccProfileRegistry(char* folder, DWORD size)
{
    return ReadRegistryText(kKcmsIccKey, "Default Path", folder, size);
}

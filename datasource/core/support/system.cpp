/*
 * Answers questions about the system, its disks and file versions, creates directories and pumps
 * messages. The Windows class and free disk space each have an overload taking the system query as
 * a parameter, so the decision logic runs on whatever query the caller supplies; the short forms
 * pass the real one. Failures come back as false, zero, an empty string or a default class, not as
 * exceptions of this code's own.
 */
#include "support.h"

#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kKernelFile[] = "kernel32.dll";
constexpr char kVersionExName[] = "GetVersionExA";
constexpr char kFileVersionFormat[] = "\\StringFileInfo\\%04x%04x\\FileVersion";
constexpr char kTranslationKey[] = "\\VarFileInfo\\Translation";

static_assert(sizeof(OSVERSIONINFOA) == 148);

constexpr DWORD kWin9xFlag = 0x80000000;
constexpr double kWin32sBelow = 3.5;
// Windows 9x builds, major, minor and build packed 8, 8, 16 bits.
constexpr DWORD kWin98FirstBuild = 0x040A07CE;   // 4.10.1998
constexpr DWORD kWin98LastBuild = 0x040A08AD;    // 4.10.2221; later ones are 98 SE or ME

constexpr int kDiskFreeTries = 5;
constexpr ULONGLONG kMaxKb = 0xFFFFFFFF;
constexpr DWORD kVersionTextBytes = 32;
constexpr DWORD kPumpLimitMs = 100;

// A system folder query's answer with a trailing backslash; empty on failure.
std::string FolderWithBackslash(UINT(WINAPI* query)(LPSTR, UINT))
{
    char dir[MAX_PATH];
    UINT n = query(dir, sizeof dir);
    // On success the count excludes the terminator; when the buffer is too small it is the size
    // needed, so a count at or above the buffer size also means failure.
    if (n == 0 || n >= sizeof dir)
        return {};
    std::string path(dir, n);
    if (path.back() != '\\')
        path += '\\';
    return path;
}

// The extended query of the system's own kernel32, looked up by name: the
// oldest systems do not have it.
VersionExQuery SystemVersionExQuery()
{
    // The full path is tried first, so that a module of the same name from another folder is not
    // picked. The handle adds no reference and needs no release.
    HMODULE kernel = GetModuleHandleA((FolderWithBackslash(GetSystemDirectoryA) + kKernelFile).c_str());
    if (!kernel)
        kernel = GetModuleHandleA(kKernelFile);
    if (!kernel)
        return nullptr;
    return reinterpret_cast<VersionExQuery>(GetProcAddress(kernel, kVersionExName));
}

bool QueryVersionEx(VersionExQuery queryEx, OSVERSIONINFOA& info)
{
    info = {};
    // The system checks this size to tell which structure it was given, so it must be set before
    // the call.
    info.dwOSVersionInfoSize = sizeof info;
    return queryEx && queryEx(&info);
}

int NtClass(const OSVERSIONINFOA& info) { return info.dwMajorVersion < 5 ? kOsNt4 : kOsNt5; }

// Packing lets one comparison order major, minor and build together: 4.0.950 is 0x040003B6 and
// gives 95, 4.10.2222 is 0x040A08AE and gives 98 SE.
int Win9xClassByBuild(DWORD packedBuild)
{
    if (packedBuild > kWin98LastBuild)
        return kOsWin98SE;
    if (packedBuild < kWin98FirstBuild)
        return kOsWin95;
    return kOsWin98;
}

}  // namespace

int GetOsClass() { return GetOsClass(GetVersion(), SystemVersionExQuery()); }

int GetOsClass(DWORD version, VersionExQuery queryEx)
{
    OSVERSIONINFOA info;
    // A clear top bit means the NT family; if the extended query fails there, the older NT class
    // is assumed.
    if (!(version & kWin9xFlag))
        return QueryVersionEx(queryEx, info) ? NtClass(info) : kOsNt4;

    char text[16];
    // The low byte is the major version and the next one the minor: 0x80000A03 becomes "3.10",
    // read as 3.1, which is below 3.5 and means Win32s.
    std::snprintf(text, sizeof text, "%d.%d", int(version & 0xFF), int((version >> 8) & 0xFF));
    if (std::strtod(text, nullptr) < kWin32sBelow)
        return kOsWin32s;

    // Build 0 lies below the first 98 build, so without the extended query the answer is Windows
    // 95.
    if (!QueryVersionEx(queryEx, info))
        return Win9xClassByBuild(0);
    switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32_WINDOWS:
        // On Windows 9x the high word of the build number repeats the version, so only the low
        // word is the build.
        return Win9xClassByBuild((info.dwMajorVersion & 0xFF) << 24 |
                                 (info.dwMinorVersion & 0xFF) << 16 | LOWORD(info.dwBuildNumber));
    case VER_PLATFORM_WIN32_NT:
        return NtClass(info);
    default:
        return kOsWin32s;
    }
}

DWORD GetDriveFreeKb(int drive) { return GetDriveFreeKb(drive, GetDiskFreeSpaceA); }

DWORD GetDriveFreeKb(int drive, DiskFreeQuery query)
{
    // Also turns away what GetFreeDiskKb computes for a path without a drive letter: a leading
    // backslash gives 92 - 65 + 1 = 28.
    if (drive < 1 || drive > 26)
        return 0;
    const char root[] = {char('A' + drive - 1), ':', '\\', '\0'};
    // A failed query is repeated at once, without a pause; the first success returns.
    for (int i = 0; i < kDiskFreeTries; ++i) {
        DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
        if (!query(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters))
            continue;
        // Large drives overflow 32 bits long before the kilobytes do.
        ULONGLONG kb = ULONGLONG(bytesPerSector) * sectorsPerCluster / 16 * freeClusters / 64;
        // The divisions by 16 and 64 together make 1024. With 4096-byte clusters and 1,000,000
        // free: 4096 / 16 = 256, times 1,000,000, divided by 64 is 4,000,000 KB.
        return DWORD(kb < kMaxKb ? kb : kMaxKb);
    }
    return 0;
}

DWORD GetFreeDiskKb(const char* path)
{
    if (!path)
        return 0;
    int letter = static_cast<unsigned char>(path[0]);
    if (letter >= 'a' && letter <= 'z')
        letter -= 'a' - 'A';
    return GetDriveFreeKb(letter - 'A' + 1);
}

std::string WindowsDir() { return FolderWithBackslash(GetWindowsDirectoryA); }

bool ReadFileVersionText(const char* path, char* buffer, UINT bufferSize)
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0)
        return false;
    std::string block(size, '\0');
    if (!GetFileVersionInfoA(path, 0, size, block.data()))
        return false;

    void* translation = nullptr;
    UINT translationBytes = 0;
    if (!VerQueryValueA(block.data(), kTranslationKey, &translation, &translationBytes) ||
        translationBytes < 2 * sizeof(WORD))
        return false;
    // The block holds pairs of language and code page. The first pair, for example 0x0409 and
    // 0x04B0, yields the key \StringFileInfo\040904b0\FileVersion.
    const WORD* langCodePage = static_cast<const WORD*>(translation);

    char key[64];
    std::snprintf(key, sizeof key, kFileVersionFormat, langCodePage[0], langCodePage[1]);
    void* text = nullptr;
    UINT textChars = 0;
    if (!VerQueryValueA(block.data(), key, &text, &textChars) || !text)
        return false;
    size_t length = strnlen(static_cast<const char*>(text), textChars);
    // A text that does not fit with its terminator is refused, not cut, and the buffer stays
    // untouched.
    if (length + 1 > bufferSize)
        return false;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return true;
}

namespace {

// Reads the leading digits of one field and moves p past the separators after it. In "4.10b, 2"
// the fields are 4, 10 and 2. At the end of the text it returns false with value 0, which lets a
// shorter version be compared as if padded with zeros.
bool NextVersionField(const char*& p, unsigned long& value)
{
    value = 0;
    if (!*p)
        return false;
    while (*p && std::isdigit(static_cast<unsigned char>(*p)))
        value = value * 10 + (*p++ - '0');
    while (*p && !(*p == '.' || *p == ',' || *p == ' ' || *p == '\t'))
        ++p;  // trailing letters of a field do not count
    while (*p == '.' || *p == ',' || *p == ' ' || *p == '\t')
        ++p;
    return true;
}

} // namespace

bool VersionTextAtLeast(const char* text, const char* minimum)
{
    const char* a = text ? text : "";
    const char* b = minimum ? minimum : "";
    for (;;) {
        unsigned long x = 0, y = 0;
        bool moreA = NextVersionField(a, x);
        bool moreB = NextVersionField(b, y);
        if (!moreA && !moreB)
            return true;
        // The first differing field decides: 4.10 beats 4.9 because 10 > 9, and 4 loses to 4.0.1
        // in the third field.
        if (x != y)
            return x > y;
    }
}

bool FileVersionAtLeast(const char* path, const char* minimum)
{
    char text[kVersionTextBytes];
    if (!ReadFileVersionText(path, text, sizeof text))
        return false;
    return lstrcmpA(text, minimum) >= 0;
}

// Works from the top down by recursion: C:\a\b first handles C:\a, which has a single backslash
// and ends the recursion.
bool CreateDirectoryPath(const char* path)
{
    if (!path || !*path)
        return false;
    std::string dir(path);
    if (dir.back() == '\\')
        dir.pop_back();
    size_t lastSlash = dir.rfind('\\');
    if (dir.size() >= 4 && lastSlash != std::string::npos && dir.find('\\') != lastSlash) {
        if (!CreateDirectoryPath(dir.substr(0, lastSlash).c_str()))
            return false;
    }
    // Changing into the directory doubles as the test that it exists.
    if (SetCurrentDirectoryA(dir.c_str()))
        return true;
    return CreateDirectoryA(dir.c_str(), nullptr) != FALSE;
}

bool EnsureDirectory(const char* path)
{
    if (!path || !*path)
        return false;
    // The first call returns the size including the terminator, the second the length without it,
    // so the resize drops the spare character.
    DWORD n = GetCurrentDirectoryA(0, nullptr);
    std::string saved(n, '\0');
    n = GetCurrentDirectoryA(n, saved.data());
    saved.resize(n);

    bool exists = SetCurrentDirectoryA(path) || CreateDirectoryPath(path);
    // Restored after failure too, since both calls above can move the current directory.
    if (!saved.empty())
        SetCurrentDirectoryA(saved.c_str());
    return exists;
}

void PumpPendingMessages()
{
    DWORD start = GetTickCount();
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms. The limit is tested only after a message is handled, so one slow window
        // procedure can exceed it.
        if (GetTickCount() - start > kPumpLimitMs)
            break;
    }
}

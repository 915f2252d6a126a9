// Windows versions the setup tests put behind the setup's version queries.
#pragma once

#include "setup.h"

#include <windows.h>

namespace setup_test {

struct FakeWindows {
    const char* name;
    DWORD version;  // as GetVersion answers
    DWORD platform;
    DWORD major;
    DWORD minor;
    DWORD build;    // as GetVersionEx fills it
};

// 9x builds carry major and minor version in the high word.
inline constexpr FakeWindows kWin31{"win31", 0x80000A03, VER_PLATFORM_WIN32s, 3, 10, 0};
inline constexpr FakeWindows kWin95{"win95", 0xC3B60004, VER_PLATFORM_WIN32_WINDOWS, 4, 0, 0x040003B6};
inline constexpr FakeWindows kWin98{"win98", 0xC0000A04, VER_PLATFORM_WIN32_WINDOWS, 4, 10, 0x040A07CE};
inline constexpr FakeWindows kWin98SE{"win98se", 0xC0000A04, VER_PLATFORM_WIN32_WINDOWS, 4, 10, 0x040A08AE};
inline constexpr FakeWindows kWinMe{"winme", 0xC0005A04, VER_PLATFORM_WIN32_WINDOWS, 4, 90, 0x045A0BB8};
inline constexpr FakeWindows kNt40{"nt40", 0x05650004, VER_PLATFORM_WIN32_NT, 4, 0, 1381};
inline constexpr FakeWindows kWin2000{"win2k", 0x08930005, VER_PLATFORM_WIN32_NT, 5, 0, 2195};

inline const FakeWindows*& CurrentFake()
{
    static const FakeWindows* current = nullptr;
    return current;
}

inline DWORD WINAPI FakeVersion() { return CurrentFake()->version; }

inline BOOL WINAPI FakeVersionEx(OSVERSIONINFOA* info)
{
    const FakeWindows& w = *CurrentFake();
    info->dwMajorVersion = w.major;
    info->dwMinorVersion = w.minor;
    info->dwBuildNumber = w.build;
    info->dwPlatformId = w.platform;
    return TRUE;
}

// The setup's version queries answer as that Windows from now on.
inline void UseWindows(const FakeWindows& windows)
{
    CurrentFake() = &windows;
    SetupSys().getVersion = FakeVersion;
    SetupSys().getVersionEx = FakeVersionEx;
}

} // namespace setup_test

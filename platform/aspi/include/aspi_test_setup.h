// Test-side set-up for programs that reach the WNASPI32.DLL stand-in the way
// the driver library does (LoadLibrary from the system folder, ASPI only on
// Windows 9x). Usage, once per test program, at namespace scope:
//
//     #include "aspi_test_setup.h"
//     VESK_ASPI_TEST_PROGRAM();                 // runs as "win95"
//     VESK_ASPI_TEST_PROGRAM_AS("win98");       // or another Wine version name
//
// Wine's "win98" is Windows 98 Second Edition (4.10.2222, build field
// 0x040A08AE), where the driver library prefers Still Image to ASPI; "win95"
// (4.0.950) is the Windows 9x on which it takes ASPI.
//
// and in CMake:
//
//     vesk_add_gtest(my_tests SOURCES ... LIBS aspi32_headers advapi32 ...
//                    LOCK wnaspi32 DEPENDS wnaspi32)
//
// Before main() this
//   - copies WNASPI32.DLL from the test program's folder (build/bin) into the
//     prefix's system folder when the copy there differs (the LOCK keeps two
//     programs from replacing it while the other has it loaded);
//   - sets HKCU\Software\Wine\AppDefaults\<program>.exe: Version (the name
//     given) and
//     DllOverrides\wnaspi32 "native,builtin" (Wine has a builtin wnaspi32);
//   - since Wine reads both only when a process starts, runs the program once
//     more as a child with the same command line and standard handles when
//     the settings were not in effect yet, and leaves with the child's exit
//     code. Later runs find them in place and go straight on.
// aspi_test::RunsAsWindows9x() and RunsAs(name) tell a test whether the
// settings took effect.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace aspi_test {

constexpr char kStandInFile[] = "WNASPI32.DLL";
constexpr char kAppDefaultsKey[] = "Software\\Wine\\AppDefaults\\";
constexpr char kRelaunchMarker[] = "VESK_ASPI_TEST_CHILD";

constexpr char kDefaultVersion[] = "win95";

inline bool RunsAsWindows9x() { return (GetVersion() & 0x80000000u) != 0; }

// Whether the process runs as the Wine version of that name (the Windows 9x
// names are told apart by their minor version; others only by the platform).
inline bool RunsAs(const char* version)
{
    struct Known {
        const char* name;
        DWORD minor;
    };
    static constexpr Known kKnown[] = {{"win95", 0}, {"win98", 10}, {"winme", 90}};
    for (const Known& k : kKnown) {
        if (std::strcmp(k.name, version) != 0)
            continue;
        OSVERSIONINFOA info{};
        info.dwOSVersionInfoSize = sizeof info;
        return RunsAsWindows9x() && GetVersionExA(&info) && info.dwMajorVersion == 4 &&
               info.dwMinorVersion == k.minor;
    }
    return !RunsAsWindows9x();
}

inline std::string ProgramPath()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

inline std::string SystemFolderStandIn()
{
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, MAX_PATH);
    return std::string(folder) + "\\" + kStandInFile;
}

inline std::vector<char> ReadWholeFile(const std::string& path)
{
    std::vector<char> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    return bytes;
}

// Copies the built stand-in next to the program into the system folder.
inline bool InstallStandIn()
{
    const std::string program = ProgramPath();
    const std::string built = program.substr(0, program.find_last_of('\\') + 1) + kStandInFile;
    const std::vector<char> wanted = ReadWholeFile(built);
    if (wanted.empty())
        return false;
    const std::string installed = SystemFolderStandIn();
    if (ReadWholeFile(installed) == wanted)
        return true;
    return CopyFileA(built.c_str(), installed.c_str(), FALSE) != 0;
}

inline bool SetStringValue(HKEY root, const std::string& key, const char* name, const char* value)
{
    HKEY handle;
    if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) != ERROR_SUCCESS)
        return false;
    LONG rc = RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                             DWORD(std::strlen(value) + 1));
    RegCloseKey(handle);
    return rc == ERROR_SUCCESS;
}

// The Windows version and the native wnaspi32 for this program only.
inline bool SetProgramDefaults(const char* version)
{
    const std::string program = ProgramPath();
    const std::string key = kAppDefaultsKey + program.substr(program.find_last_of('\\') + 1);
    return SetStringValue(HKEY_CURRENT_USER, key, "Version", version) &&
           SetStringValue(HKEY_CURRENT_USER, key + "\\DllOverrides", "wnaspi32", "native,builtin");
}

// Runs this program again with the same command line and standard handles;
// answers the child's exit code, or -1 when it could not be started.
inline int RunAgainAsChild()
{
    SetEnvironmentVariableA(kRelaunchMarker, "1");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    std::string commandLine = GetCommandLineA();
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = DWORD(-1);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return int(code);
}

inline bool PrepareProgram(const char* version = kDefaultVersion)
{
    InstallStandIn();
    SetProgramDefaults(version);
    if (RunsAs(version) || GetEnvironmentVariableA(kRelaunchMarker, nullptr, 0) != 0)
        return RunsAs(version);
    std::fflush(stdout);
    int code = RunAgainAsChild();
    if (code != -1)
        ExitProcess(UINT(code));
    return false;
}

}  // namespace aspi_test

#define VESK_ASPI_TEST_PROGRAM_AS(version) \
    [[maybe_unused]] static const bool veskAspiTestProgramReady = ::aspi_test::PrepareProgram(version)
#define VESK_ASPI_TEST_PROGRAM() VESK_ASPI_TEST_PROGRAM_AS(::aspi_test::kDefaultVersion)

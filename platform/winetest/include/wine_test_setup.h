// Helpers for test programs that need per-program Wine settings. Wine reads
// HKCU\Software\Wine\AppDefaults\<program>.exe (Version, DllOverrides) when a
// process starts, so a program that writes them runs itself once more as a
// child, with the same command line and standard handles, to have them in
// effect (see aspi_test_setup.h and sti_test_setup.h).
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace wine_test {

constexpr char kAppDefaultsKey[] = "Software\\Wine\\AppDefaults\\";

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

// The program's folder with a trailing backslash (build/bin).
inline std::string ProgramFolder()
{
    const std::string program = ProgramPath();
    return program.substr(0, program.find_last_of('\\') + 1);
}

// A program in the program's folder, quoted for a command line.
inline std::string QuotedProgram(const std::string& file)
{
    std::string line = "\"";
    line += ProgramFolder();
    line += file;
    line += '"';
    return line;
}

inline std::string AppDefaultsKey()
{
    const std::string program = ProgramPath();
    return kAppDefaultsKey + program.substr(program.find_last_of('\\') + 1);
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

// Copies a file from the program's folder to `destination` unless the copy
// there already has the same bytes.
inline bool InstallFromProgramFolder(const char* file, const std::string& destination)
{
    const std::string built = ProgramFolder() + file;
    const std::vector<char> wanted = ReadWholeFile(built);
    if (wanted.empty())
        return false;
    if (ReadWholeFile(destination) == wanted)
        return true;
    return CopyFileA(built.c_str(), destination.c_str(), FALSE) != 0;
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

// The Windows version Wine reports to this program ("win95", "win98", ...).
inline bool SetProgramVersion(const char* version)
{
    return SetStringValue(HKEY_CURRENT_USER, AppDefaultsKey(), "Version", version);
}

// Load order of one library for this program, e.g. ("sti", "native,builtin").
inline bool SetProgramDllOverride(const char* library, const char* order)
{
    return SetStringValue(HKEY_CURRENT_USER, AppDefaultsKey() + "\\DllOverrides", library, order);
}

// This program's own path: the marker's value, so that another program this
// one starts, which inherits the environment, is not taken for the child.
inline std::string OwnProgramPath()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

inline bool IsRelaunchedChild(const char* marker)
{
    char value[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableA(marker, value, MAX_PATH);
    return n > 0 && n < MAX_PATH && lstrcmpiA(value, OwnProgramPath().c_str()) == 0;
}

// Runs a command line with this program's standard handles and waits for
// it; answers its exit code, or -1 when it could not be started.
inline int RunToExit(std::string commandLine)
{
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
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

// Runs this program again with the same command line and standard handles and
// `marker` set to its path in its environment; answers the child's exit code,
// or -1 when it could not be started.
inline int RunAgainAsChild(const char* marker)
{
    SetEnvironmentVariableA(marker, OwnProgramPath().c_str());
    return RunToExit(GetCommandLineA());
}

// Leaves with the exit code of a child run of this program (when it started).
inline void RelaunchAndExit(const char* marker)
{
    std::fflush(stdout);
    const int code = RunAgainAsChild(marker);
    if (code != -1)
        ExitProcess(UINT(code));
}

}  // namespace wine_test

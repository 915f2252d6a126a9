// Helpers for the tests of the command interface: the library bound by
// name, ini sections in the Windows folder, and a second process.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "../kemra32.h"
#include "canned_layers.h"

// The command interface over the test double of the lower layers.
inline constexpr char kCannedDriverFile[] = "KEMRACAN.DLL";
inline constexpr char kDriverIni[] = "veskdrv.ini";
inline constexpr char kDebugIni[] = "UDDEBUG.INI";
inline constexpr char kDebugLog[] = "uddebug.log";
inline constexpr char kLogSection[] = "UD Debug Log File";

// The entry points are raw addresses inside the loaded module, so they may be called only between
// a successful Load and the matching Unload. The object owns one load reference.
class DriverLibrary {
public:
    // The result of Load is dropped here, so a test learns of a missing library through Loaded().
    explicit DriverLibrary(const char* file = kCannedDriverFile) { Load(file); }
    ~DriverLibrary() { Unload(); }
    // A copy would hold the same module handle and free its one reference a second time.
    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;

    bool Load(const char* file)
    {
        module_ = LoadLibraryA(file);
        if (!module_)
            return false;
        open = Bind<UdOpenFn>("UD_Open");
        openEx = Bind<UdOpenExFn>("UD_OpenEx");
        close = Bind<UdCloseFn>("UD_Close");
        command = Bind<UdCommandFn>("UD_Command");
        read = Bind<UdReadFn>("UD_Read");
        enumerate = Bind<UdEnumFn>("UD_Enum");
        // A library without this export is accepted too. canned then stays null, so code that uses
        // it needs the test double.
        if (auto control = Bind<CannedLayersControlFn>("CannedLayersControl"))
            canned = control();
        return true;
    }
    void Unload()
    {
        if (module_)
            FreeLibrary(module_);
        // Clearing the handle makes a second Unload do nothing, including the one the destructor
        // runs after an explicit Unload.
        module_ = nullptr;
        canned = nullptr;
    }
    bool Loaded() const { return module_ != nullptr; }

    UdOpenFn open = nullptr;
    UdOpenExFn openEx = nullptr;
    UdCloseFn close = nullptr;
    UdCommandFn command = nullptr;
    UdReadFn read = nullptr;
    UdEnumFn enumerate = nullptr;
    CannedLayers* canned = nullptr;

private:
    template <typename Fn>
    Fn Bind(const char* name)
    {
        // GetProcAddress gives null for a name the library does not export, and Load still answers
        // true in that case.
        return reinterpret_cast<Fn>(GetProcAddress(module_, name));
    }
    HMODULE module_ = nullptr;
};

inline std::string WindowsFolderPath(const char* name)
{
    char folder[MAX_PATH] = {};
    GetWindowsDirectoryA(folder, sizeof folder);
    std::string path = folder;
    if (path.back() != '\\')
        path += '\\';
    return path + name;
}

// Sections of an ini file in the Windows folder that a test writes; they
// are removed when the test starts and again when it ends. Everything goes
// through the profile functions, so their cache stays coherent.
class IniSections {
public:
    // Clearing first removes what an interrupted run left behind. Only the sections listed here
    // are removed, so a test must list each section that it or the driver writes.
    IniSections(const char* file, std::vector<std::string> sections)
        : path_(WindowsFolderPath(file)), sections_(std::move(sections))
    {
        Clear();
    }
    ~IniSections() { Clear(); }
    void Set(const char* section, const char* key, const char* value)
    {
        // A null value deletes the key instead of writing an empty one.
        WritePrivateProfileStringA(section, key, value, path_.c_str());
    }
    std::string Get(const char* section, const char* key) const
    {
        // A missing key and an empty value both come back as an empty string, and a value longer
        // than 255 characters is cut.
        char value[256] = {};
        GetPrivateProfileStringA(section, key, "", value, sizeof value, path_.c_str());
        return value;
    }
    // The lines of a section as the file holds them.
    std::vector<std::string> Lines(const char* section) const
    {
        // The call with all names null flushes the profile cache. Without it the direct read below
        // could miss values that were just set.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, path_.c_str());
        std::vector<std::string> lines;
        HANDLE f = CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE)
            return lines;
        std::string text;
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(f, chunk, sizeof chunk, &got, nullptr) && got > 0)
            text.append(chunk, got);
        CloseHandle(f);
        const std::string header = std::string("[") + section + "]";
        bool inside = false;
        size_t pos = 0;
        // A last line without a newline still counts: find gives npos, the rest of the text
        // becomes the line, and pos moves to the end to stop the loop.
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            pos = end == std::string::npos ? text.size() : end + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // Any header line ends the previous section, and the match is exact, including case.
            // For "A", the text "[A] x=1 [B] y=2", with one item per line, gives just "x=1".
            if (!line.empty() && line[0] == '[')
                inside = line == header;
            else if (inside && !line.empty())
                lines.push_back(line);
        }
        return lines;
    }

private:
    void Clear()
    {
        // A null key removes the whole section with its header line.
        for (const std::string& s : sections_)
            WritePrivateProfileStringA(s.c_str(), nullptr, nullptr, path_.c_str());
    }
    std::string path_;
    std::vector<std::string> sections_;
};

// The helper program kemra_peer.exe as a second process; ready and release
// are named events unique to this peer.
class Peer {
public:
    explicit Peer(const std::string& arguments)
    {
        // The process id separates test programs running side by side, and the serial separates
        // peers within one program. The second peer of process 1234 waits on
        // KemraPeer-1234-2-release.
        static int serial = 0;
        std::string tag = "KemraPeer-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
        readyName_ = tag + "-ready";
        releaseName_ = tag + "-release";
        // Both events must exist before the process starts, because the peer opens them by name
        // and exits with 81 if it can't. Manual reset keeps a signal that arrives before the other
        // side waits.
        ready_ = CreateEventA(nullptr, TRUE, FALSE, readyName_.c_str());
        release_ = CreateEventA(nullptr, TRUE, FALSE, releaseName_.c_str());
        std::string command = "\"" + PeerPath() + "\" " + readyName_ + " " + releaseName_ + " " + arguments;
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        // CreateProcessA takes the command line as a non-const buffer, hence the terminated copy.
        std::vector<char> line(command.begin(), command.end());
        line.push_back('\0');
        if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &process_))
            CloseHandle(process_.hThread);
        else
            process_.hProcess = nullptr;
    }
    ~Peer()
    {
        // This also runs when an assertion ends the test early, so a peer still holding a mutex is
        // released and gone before the next test. It is terminated only after 30 seconds without
        // an exit.
        if (process_.hProcess) {
            SetEvent(release_);
            if (WaitForSingleObject(process_.hProcess, 30000) != WAIT_OBJECT_0)
                TerminateProcess(process_.hProcess, 99);
            CloseHandle(process_.hProcess);
        }
        CloseHandle(ready_);
        CloseHandle(release_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool Started() const { return process_.hProcess != nullptr; }
    // Only the event is waited for, so a peer that exits before signalling costs the full 30
    // seconds and gives false.
    bool WaitReady() { return WaitForSingleObject(ready_, 30000) == WAIT_OBJECT_0; }
    void Release() { SetEvent(release_); }
    // Exit code, or -1 when the peer did not end in time.
    int Finish()
    {
        // Setting the event again after Release is harmless. The process handle stays open for the
        // destructor. A peer that never started also gives -1, since the wait on a null handle
        // fails.
        SetEvent(release_);
        if (WaitForSingleObject(process_.hProcess, 30000) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return static_cast<int>(code);
    }

private:
    static std::string PeerPath()
    {
        char self[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, self, sizeof self);
        std::string path = self;
        // The helper must lie in the same folder as the running test program; the + 1 keeps the
        // backslash.
        return path.substr(0, path.find_last_of('\\') + 1) + "kemra_peer.exe";
    }
    std::string readyName_;
    std::string releaseName_;
    HANDLE ready_ = nullptr;
    HANDLE release_ = nullptr;
    PROCESS_INFORMATION process_ = {};
};

// An error record filled with a marker byte, its size field set.
inline UdErrorRecord MarkedRecord(int32_t size = sizeof(UdErrorRecord), uint8_t marker = 0xAB)
{
    // The whole record is filled whatever size says, so a 32-bit field that a call leaves alone
    // still reads 0xABABABAB.
    UdErrorRecord r;
    std::memset(&r, marker, sizeof r);
    r.size = size;
    return r;
}

inline bool SameBytes(const UdErrorRecord& a, const UdErrorRecord& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline uint32_t ElapsedSince(DWORD start)
{
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives
    // 0x20, or 32 ms.
    return GetTickCount() - start;
}

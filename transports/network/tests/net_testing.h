// Shared pieces of the network client's tests: the scan server process, the
// client library installed in the Windows folder, win.ini naming the caller
// and the server, the NetBIOS stand-in's log of this process, and a clock
// the test build of the client reads.
#pragma once

#include <windows.h>
#include <nb30.h>

#include <gtest/gtest.h>

#include <lanvok32.h>
#include <netbios_test_setup.h>
#include <sim/simulated_scanner.h>
#include <sti_test_setup.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "box_closer.h"
#include "scanner.h"
#include "support/support.h"

namespace net_testing {

inline constexpr char kSection[] = "VeskScanner";
inline constexpr char kCallerKey[] = "Caller";
inline constexpr char kProductKey[] = "VeloraScan32";
inline constexpr char kServerProgram[] = "scanserver.exe";
// What the client's calls answer when no exchange took place or one failed: a lost session, a
// length over the limit, a call nested in another's wait, or a quit message.
inline constexpr int kNoSession = -11;

using NetbiosFn = UCHAR(__stdcall*)(NCB*);

// The process id sets apart test programs that run side by side. The remainder has at most five
// digits: id 123456 gives CLIENT23456. With the fixtures' prefixes of up to eight letters, the
// result stays below the 15 characters NetName keeps.
inline std::string UniqueName(const char* prefix)
{
    return prefix + std::to_string(GetCurrentProcessId() % 100000);
}

// A NetBIOS name as the client builds it: blank-padded, the suffix last.
inline std::vector<uint8_t> NetName(const std::string& text, uint8_t suffix)
{
    std::vector<uint8_t> name(NCBNAMSZ, ' ');
    // Longer text is cut at 15 characters so that byte 15 stays free for the suffix; CLIENT1234
    // leaves blanks at 10 to 14.
    std::memcpy(name.data(), text.data(), std::min<size_t>(text.size(), 15));
    name[15] = suffix;
    return name;
}

// The scan server, started with its knobs and ended through its process handle.
class ServerProcess {
public:
    ServerProcess(const std::string& name, const std::string& knobs)
    {
        // Settings the server would write for itself, so it needs no second start.
        const std::string key = std::string(wine_test::kAppDefaultsKey) + kServerProgram + "\\DllOverrides";
        wine_test::SetStringValue(HKEY_CURRENT_USER, key, "sti", "native,builtin");
        wine_test::SetStringValue(HKEY_CURRENT_USER, key, "netapi32", "native,builtin");
        const std::string readyName = "VeskScanServerReady" + std::to_string(GetCurrentProcessId());
        // Manual reset and created before the process, so a server that signals at once is still
        // seen as ready when the wait begins.
        HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
        std::string line = wine_test::QuotedProgram(kServerProgram) + " --name " + name + " --ready " +
                           readyName + " " + knobs;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
            // The process handle is in the wait so that a server which exits early ends it at once
            // instead of after 60 seconds. Only the event, index 0, counts as started; an exit, a
            // time-out or a failed CreateProcessA leaves started false.
            HANDLE waits[2] = {ready, process.hProcess};
            started = WaitForMultipleObjects(2, waits, FALSE, 60000) == WAIT_OBJECT_0;
        }
        CloseHandle(ready);
    }
    ~ServerProcess()
    {
        if (!process.hProcess)
            return;
        TerminateProcess(process.hProcess, 0);
        // TerminateProcess does not wait for the end. The next test may start a server under the
        // same name, so the old one has to be gone first.
        WaitForSingleObject(process.hProcess, 10000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool Started() const { return started; }

private:
    PROCESS_INFORMATION process{};
    bool started = false;
};

// This process's view of the NetBIOS stand-in.
class NetbiosView {
public:
    // A library is mapped once per process, so the view reads the log and counters of the same
    // copy that other code here loads. Without the library, Proc answers null for each function
    // and Ready reports false.
    NetbiosView() : module(LoadLibraryA(kNetbiosLibrary))
    {
        count = Proc<NetbiosSimLogCountFn>("NetbiosSimLogCount");
        get = Proc<NetbiosSimGetLogFn>("NetbiosSimGetLog");
        clear = Proc<NetbiosSimClearLogFn>("NetbiosSimClearLog");
        inject = Proc<NetbiosSimInjectFn>("NetbiosSimInject");
        pending = Proc<NetbiosSimCountersFn>("NetbiosSimPending");
        names = Proc<NetbiosSimCountersFn>("NetbiosSimNames");
        sessions = Proc<NetbiosSimCountersFn>("NetbiosSimSessions");
        served = Proc<NetbiosSimCountFn>("NetbiosSimCount");
        netbios = Proc<NetbiosFn>("Netbios");
    }
    ~NetbiosView() { FreeLibrary(module); }
    // Log, Commands and the tests call these pointers without a check, so a fixture has to assert
    // Ready before the view is used.
    bool Ready() const { return count && get && clear && inject && pending && names && sessions && served && netbios; }

    std::vector<NetbiosLogEntry> Log() const
    {
        std::vector<NetbiosLogEntry> entries(static_cast<size_t>(count()));
        for (size_t i = 0; i < entries.size(); ++i)
            get(int(i), &entries[i]);
        return entries;
    }
    // The commands of the log, asynchronous bit included.
    std::vector<uint8_t> Commands() const
    {
        std::vector<uint8_t> commands;
        for (const NetbiosLogEntry& entry : Log())
            commands.push_back(entry.command);
        return commands;
    }

    NetbiosSimLogCountFn count = nullptr;
    NetbiosSimGetLogFn get = nullptr;
    NetbiosSimClearLogFn clear = nullptr;
    NetbiosSimInjectFn inject = nullptr;
    NetbiosSimCountersFn pending = nullptr;
    NetbiosSimCountersFn names = nullptr;
    NetbiosSimCountersFn sessions = nullptr;
    NetbiosSimCountFn served = nullptr;
    NetbiosFn netbios = nullptr;

private:
    template <class Fn>
    Fn Proc(const char* name)
    {
        return module ? reinterpret_cast<Fn>(GetProcAddress(module, name)) : nullptr;
    }
    HMODULE module;
};

// The client as the data source finds it: PORVIN32.DLL of the Windows folder,
// copied there from the built file of the given name.
class ClientLibrary {
public:
    // Copies the file first and then loads it by its full path, so the copy just installed is the
    // one asked for. When either step fails the pointers stay null, which Ready reports.
    explicit ClientLibrary(const char* builtFile)
    {
        path = WindowsDir() + kNetClientFile;
        if (!wine_test::InstallFromProgramFolder(builtFile, path))
            return;
        module = LoadLibraryA(path.c_str());
        if (!module)
            return;
        connect = Proc<VeskNetCommandFn>("VeskNetCommand");
        wconnect = Proc<WNetConnectServerFn>("WNetConnectServer");
        disconnect = Proc<WNetDisConnectServerFn>("WNetDisConnectServer");
        command = Proc<NetDmCommandFn>("NET_DM_COMMAND");
        open = Proc<DmOpenFn>("DM_OPEN");
        close = Proc<DmCloseFn>("DM_CLOSE");
        read = Proc<DmReadFn>("DM_READ");
        dmCommand = Proc<DmCommandFn>("DM_COMMAND");
        setTickSource = Proc<LanvokSetTickSourceFn>("LanvokSetTickSource");
    }
    ~ClientLibrary() { Unload(); }
    // Clearing module keeps the destructor from freeing the library twice. The function pointers
    // keep their old values, and Ready with them, so after Unload module is the thing to test
    // before a call.
    void Unload()
    {
        if (module)
            FreeLibrary(module);
        module = nullptr;
    }
    bool Ready() const { return connect && wconnect && disconnect && command && open && close && read && dmCommand; }
    int Connect() { return connect(0, kProductKey); }
    // Operation 1 ends the session and needs no key. The answer is dropped, as the fixtures call
    // this whether or not a session exists.
    void Disconnect() { connect(1, nullptr); }

    std::string path;
    HMODULE module = nullptr;
    VeskNetCommandFn connect = nullptr;
    WNetConnectServerFn wconnect = nullptr;
    WNetDisConnectServerFn disconnect = nullptr;
    NetDmCommandFn command = nullptr;
    DmOpenFn open = nullptr;
    DmCloseFn close = nullptr;
    DmReadFn read = nullptr;
    DmCommandFn dmCommand = nullptr;
    LanvokSetTickSourceFn setTickSource = nullptr;

private:
    template <class Fn>
    Fn Proc(const char* name)
    {
        return reinterpret_cast<Fn>(GetProcAddress(module, name));
    }
};

// The test build's clock: frozen unless a step is set; every read moves it by the step.
struct TestClock {
    static DWORD& Now()
    {
        static DWORD now = 500000;
        return now;
    }
    static DWORD& Step()
    {
        static DWORD step = 0;
        return step;
    }
    // With a step of 1000 the reads give 501000, 502000 and so on, so a time-out of 95 s passes in
    // about 95 reads without real waiting. With step 0 a time-out measured on this clock does not
    // expire.
    static DWORD __stdcall Read() { return Now() += Step(); }
};

inline void WriteNames(const std::string& caller, const std::string& server)
{
    WriteProfileStringA(kSection, kCallerKey, caller.c_str());
    // A null value deletes the key, whereas an empty caller above is written as an empty value.
    // The connect tests use both forms of a missing name.
    WriteProfileStringA(kSection, kProductKey, server.empty() ? nullptr : server.c_str());
}

inline void RemoveNames() { WriteProfileStringA(kSection, nullptr, nullptr); }

inline HWND ClientWindow()
{
    HWND window = nullptr;
    // Each search goes on after the window found last, since another process may own a window of
    // the same class. Null means this process has none.
    while ((window = FindWindowExA(nullptr, window, "_ScanClient_", nullptr)) != nullptr) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId())
            return window;
    }
    return nullptr;
}

// A colour or gray scan of 1 x 0.5 inch, the simulated scanner's pattern.
inline void FillScan(UdScanParameters& p, bool colour, uint32_t dpi, uint32_t width1200, uint32_t height1200)
{
    p = UdScanParameters{};
    p.size = sizeof p;
    p.lens = 1;
    p.source = 0;
    p.composition = colour ? 6 : 2;
    p.bitsPerSample = 8;
    p.xResolution = uint16_t(dpi);
    p.yResolution = uint16_t(dpi);
    p.left = 0;
    p.top = 0;
    // Edges are inclusive and in 1/1200 inch: a width of 1200 gives right = 1199.
    p.right = width1200 - 1;
    p.bottom = height1200 - 1;
    p.speed = 1;
    p.largestTone = 255;
    p.contrast = 128;
    p.brightness = 128;
    p.grayHighlight = p.redHighlight = p.greenHighlight = p.blueHighlight = 255;
    p.colourSequence = 1;
    p.scanMode = 2;
    p.windowFlag = 1;
}

// Opens the scanner, scans the window in bands of the largest read block and
// answers the image bytes.
inline std::vector<uint8_t> ScanThroughFacade(UScanner& scanner, bool colour, uint32_t dpi, uint32_t width1200,
                                              uint32_t height1200)
{
    // Failures are recorded with ADD_FAILURE and answered as an empty image, so callers compare
    // sizes or contents. After a successful Open each path closes the scanner.
    std::vector<uint8_t> image;
    if (!scanner.Open()) {
        ADD_FAILURE() << "open failed: status " << scanner.GetStatus();
        return image;
    }
    FillScan(scanner.ScanParameters(), colour, dpi, width1200, height1200);
    scanner.ParameterRequest().gamma = 1000;
    if (!scanner.SetScanParameters(&scanner.ParameterRequest()) || !scanner.StartScan()) {
        ADD_FAILURE() << "scan not started: status " << scanner.GetStatus();
        scanner.Close();
        return image;
    }
    std::vector<uint8_t> band(scanner.GetMaxReadBlock());
    while (scanner.GetLinesLeft() > 0) {
        // Goes in as the room in the band and comes back as the bytes delivered, so a band may be
        // shorter. Stopping at zero keeps the loop from running on while lines are still reported
        // left.
        uint32_t count = uint32_t(band.size());
        if (!scanner.ReadData(band.data(), count) || count == 0)
            break;
        image.insert(image.end(), band.begin(), band.begin() + count);
    }
    scanner.EndScan(false, true);
    scanner.Close();
    return image;
}

// The pattern the simulated scanner sends for that window (top-left at 0, 0).
inline std::vector<uint8_t> ExpectedPattern(bool colour, uint32_t dpi, uint32_t width1200, uint32_t height1200)
{
    // Multiplied before dividing, so the integer division loses nothing early: 1200 at 200 dpi
    // gives 200 pixels and 600 gives 100 lines, or 60000 bytes in colour and 20000 in gray.
    const uint32_t width = width1200 * dpi / 1200;
    const uint32_t height = height1200 * dpi / 1200;
    std::vector<uint8_t> bytes;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            if (colour)
                for (unsigned c = 0; c < 3; ++c)
                    bytes.push_back(uint8_t(sim::PatternSample(x, y, c, 8)));
            else
                bytes.push_back(uint8_t(sim::PatternSample(x, y, 3, 8)));
        }
    return bytes;
}

}  // namespace net_testing

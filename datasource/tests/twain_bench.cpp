// A4 colour scans at 300 and 600 dpi as a host gets them: the test host
// through the source manager, velora32.ds without its user interface,
// KEMRA32.DLL, the ASPI stand-in and the simulated scanner, by memory
// transfer (the source's preferred strip size) and by native transfer.
// Beside each, in the same run and alternately with it, the same page read
// by UD_Read alone. The image is generated once per case by a first scan and
// then served from memory; the time the simulator took to generate it is
// printed as the device's own production time. Where the time goes comes
// from counters: the device's time in its commands, the time inside the
// source's transfer calls and the host's time between them, the strips and
// their bytes, and within the transfer calls the source's calls out of its
// own code: into the driver (reads, status commands, others), and into the
// system for pumping messages, painting its progress and pausing. What is
// left of the transfer calls is the source's own work on bands and strips.
#include "bench_clock.h"
#include "box_closer.h"
#include "module_patch.h"
#include "windows_files.h"
#include "twain_host.h"

#include <aspi32.h>
#include <aspi_test_setup.h>

#include "scan_bench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

VESK_ASPI_TEST_PROGRAM();

namespace {

constexpr char kVeloraName[] = "VeloraScan32 V4.71";
constexpr char kProduct[] = "Dorvan D-52";
constexpr int kRuns = 3;
// An A4 page in inches.
constexpr double kA4Width = 8.27, kA4Height = 11.69;

// Time and number of calls of one kind.
struct CallCount {
    double seconds = 0;
    uint64_t calls = 0;
};

// What the data source calls out of its own code during a scan. Calls made
// while another counted call runs (painting inside a dispatched message)
// count with the outer one.
struct SourceCalls {
    CallCount read, status, command, pump, paint, pause;
};
SourceCalls g_calls;
bool g_counting = false;

class Counted {
public:
    explicit Counted(CallCount& count) : count(g_counting ? nullptr : &count), start(Now())
    {
        g_counting = true;
    }
    ~Counted()
    {
        if (!count)
            return;
        count->seconds += Now() - start;
        ++count->calls;
        g_counting = false;
    }

private:
    CallCount* count;
    double start;
};

UdReadFn g_read = nullptr;
UdCommandFn g_command = nullptr;
using PeekMessageFn = BOOL(WINAPI*)(LPMSG, HWND, UINT, UINT, UINT);
using DispatchMessageFn = LRESULT(WINAPI*)(const MSG*);
using UpdateWindowFn = BOOL(WINAPI*)(HWND);
using SleepFn = VOID(WINAPI*)(DWORD);
using GetDCFn = HDC(WINAPI*)(HWND);
using ReleaseDCFn = int(WINAPI*)(HWND, HDC);
PeekMessageFn g_peek = nullptr;
DispatchMessageFn g_dispatch = nullptr;
UpdateWindowFn g_update = nullptr;
SleepFn g_sleep = nullptr;
GetDCFn g_getDC = nullptr;
ReleaseDCFn g_releaseDC = nullptr;
double g_drawingSince = 0;  // when the source took a window's device context

int __stdcall CountedRead(int32_t handle, void* buffer, uint32_t size, uint32_t* got, UdErrorRecord* err)
{
    Counted counted(g_calls.read);
    return g_read(handle, buffer, size, got, err);
}
int __stdcall CountedCommand(int32_t handle, uint32_t code, void* in, void* out, UdErrorRecord* err)
{
    Counted counted((code & 0xFFFF) == UC_CHECK_DEVICE_STATUS ? g_calls.status : g_calls.command);
    return g_command(handle, code, in, out, err);
}
BOOL WINAPI CountedPeek(LPMSG msg, HWND window, UINT first, UINT last, UINT remove)
{
    Counted counted(g_calls.pump);
    return g_peek(msg, window, first, last, remove);
}
LRESULT WINAPI CountedDispatch(const MSG* msg)
{
    Counted counted(g_calls.pump);
    return g_dispatch(msg);
}
BOOL WINAPI CountedUpdate(HWND window)
{
    Counted counted(g_calls.paint);
    return g_update(window);
}
// Drawing straight into a window counts from taking its device context to
// giving it back.
HDC WINAPI CountedGetDC(HWND window)
{
    g_drawingSince = Now();
    return g_getDC(window);
}
int WINAPI CountedReleaseDC(HWND window, HDC dc)
{
    const int released = g_releaseDC(window, dc);
    g_calls.paint.seconds += Now() - g_drawingSince;
    ++g_calls.paint.calls;
    return released;
}
VOID WINAPI CountedSleep(DWORD ms)
{
    Counted counted(g_calls.pause);
    g_sleep(ms);
}

// While it lives, the driver's exports found by name are the counted ones:
// the data source binds them when it opens, the reference reads bind the
// driver's own.
class CountedDriverExports {
public:
    explicit CountedDriverExports(HMODULE driver) : driver(driver)
    {
        void* read = module_patch::PatchExport(driver, "UD_Read", reinterpret_cast<void*>(&CountedRead));
        void* command = module_patch::PatchExport(driver, "UD_Command", reinterpret_cast<void*>(&CountedCommand));
        g_read = reinterpret_cast<UdReadFn>(read);
        g_command = reinterpret_cast<UdCommandFn>(command);
    }
    ~CountedDriverExports()
    {
        module_patch::PatchExport(driver, "UD_Read", reinterpret_cast<void*>(g_read));
        module_patch::PatchExport(driver, "UD_Command", reinterpret_cast<void*>(g_command));
    }
    CountedDriverExports(const CountedDriverExports&) = delete;
    CountedDriverExports& operator=(const CountedDriverExports&) = delete;
    bool Ready() const { return g_read && g_command; }

private:
    HMODULE driver;
};

// The data source's own calls into the system for pumping, painting and pausing.
bool CountSystemCalls(HMODULE source)
{
    auto patch = [source](const char* library, const char* name, void* counted) {
        return module_patch::PatchImport(source, library, name, counted);
    };
    g_peek = reinterpret_cast<PeekMessageFn>(patch("USER32.dll", "PeekMessageA", reinterpret_cast<void*>(&CountedPeek)));
    g_dispatch = reinterpret_cast<DispatchMessageFn>(
        patch("USER32.dll", "DispatchMessageA", reinterpret_cast<void*>(&CountedDispatch)));
    g_update = reinterpret_cast<UpdateWindowFn>(patch("USER32.dll", "UpdateWindow", reinterpret_cast<void*>(&CountedUpdate)));
    g_sleep = reinterpret_cast<SleepFn>(patch("KERNEL32.dll", "Sleep", reinterpret_cast<void*>(&CountedSleep)));
    g_getDC = reinterpret_cast<GetDCFn>(patch("USER32.dll", "GetDC", reinterpret_cast<void*>(&CountedGetDC)));
    g_releaseDC =
        reinterpret_cast<ReleaseDCFn>(patch("USER32.dll", "ReleaseDC", reinterpret_cast<void*>(&CountedReleaseDC)));
    return g_peek && g_dispatch && g_update && g_sleep && g_getDC && g_releaseDC;
}

// The device with the time spent in its commands counted.
class TimedDevice final : public sim::ScsiTarget {
public:
    explicit TimedDevice(const sim::SimScannerConfig& config) : inner(config) {}
    uint8_t PeripheralDeviceType() const noexcept override { return inner.PeripheralDeviceType(); }
    sim::ScsiReply Execute(const sim::ScsiCommand& command) noexcept override
    {
        const double start = Now();
        sim::ScsiReply reply = inner.Execute(command);
        seconds += Now() - start;
        if (command.cdb[0] == sim::kOpRead && command.cdb[2] == 0)
            imageBytes += reply.dataInCount, ++reads, readSeconds += Now() - start;
        return reply;
    }
    void Reset() { seconds = 0, readSeconds = 0, imageBytes = 0, reads = 0; }

    bench::CachedScanner inner;
    double seconds = 0;
    double readSeconds = 0;   // in its image reads
    uint64_t imageBytes = 0;
    uint64_t reads = 0;
};

// One scan's counters.
struct Counters {
    double total = 0;      // enable (or set parameters) to the last byte
    double setup = 0;      // until the first transfer call
    double inside = 0;     // inside the source's transfer calls / UD_Read
    double device = 0;     // in the device's commands
    uint64_t bytes = 0;    // delivered to the host
    uint64_t strips = 0;   // transfer calls or UD_Read calls
    uint64_t deviceReads = 0;
    double statusCheck = 0;   // one device-status command of the driver
    double deviceReading = 0; // the device in its image reads
    SourceCalls calls;        // the source's calls out of its own code
    bool ok = false;
};

enum class Mechanism { Memory, Native };

// The data source, opened once per case with the page's settings.
class Source {
public:
    explicit Source(HMODULE driver) : driver(driver) {}

    bool Open(int dpi, Mechanism mechanism)
    {
        {
            const CountedDriverExports counted(driver);
            if (!counted.Ready() || !host.OpenManager() || host.OpenSource(kVeloraName) != TWRC_SUCCESS ||
                !CountSystemCalls(GetModuleHandleA("velora32.ds")))
                return false;
        }
        const TW_UINT32 resolution = Fix32Bits(DoubleToFix32(dpi));
        TW_IMAGELAYOUT layout{};
        layout.Frame = {DoubleToFix32(0), DoubleToFix32(0), DoubleToFix32(kA4Width), DoubleToFix32(kA4Height)};
        return host.SetOneValue(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB) == TWRC_SUCCESS &&
               host.SetOneValue(ICAP_XRESOLUTION, TWTY_FIX32, resolution) == TWRC_SUCCESS &&
               host.SetOneValue(ICAP_YRESOLUTION, TWTY_FIX32, resolution) == TWRC_SUCCESS &&
               host.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout) == TWRC_SUCCESS &&
               host.SetOneValue(ICAP_XFERMECH, TWTY_UINT16,
                                mechanism == Mechanism::Memory ? TWSX_MEMORY : TWSX_NATIVE) == TWRC_SUCCESS;
    }
    ~Source()
    {
        host.CloseSource();
        host.CloseManager();
    }

    // One page from enable to the end of its transfer.
    Counters Scan(Mechanism mechanism, TimedDevice& device)
    {
        const CountedDriverExports counted(driver);   // the source binds some at its first scan
        Counters c;
        device.Reset();
        host.notifications().clear();
        g_calls = {};
        const double start = Now();
        if (host.Enable(false) != TWRC_SUCCESS)
            return c;
        host.Pump(10000, true);
        TW_IMAGEINFO info{};
        if (host.GetImageInfo(info) != TWRC_SUCCESS)
            return c;
        const uint32_t bytesPerLine = BytesPerLine(info);
        c.setup = Now() - start;
        TW_UINT16 rc = TWRC_FAILURE;
        if (mechanism == Mechanism::Memory) {
            TW_SETUPMEMXFER setup{};
            host.Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup);
            std::vector<uint8_t> buffer(std::max<TW_UINT32>(setup.Preferred, bytesPerLine));
            image.resize(size_t(bytesPerLine) * info.ImageLength);
            do {
                TW_IMAGEMEMXFER xfer{};
                xfer.Memory = {TWMF_APPOWNS | TWMF_POINTER, TW_UINT32(buffer.size()), buffer.data()};
                const double in = Now();
                rc = host.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
                c.inside += Now() - in;
                if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE)
                    break;
                ++c.strips;
                c.bytes += xfer.BytesWritten;
                const uint64_t at = uint64_t(xfer.YOffset) * bytesPerLine;
                if (at + xfer.BytesWritten <= image.size())
                    std::memcpy(image.data() + at, buffer.data(), xfer.BytesWritten);
            } while (rc == TWRC_SUCCESS);
        } else {
            TW_UINT32 handle = 0;
            const double in = Now();
            rc = host.Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
            c.inside = Now() - in;
            c.strips = 1;
            if (rc == TWRC_XFERDONE) {
                HGLOBAL dib = reinterpret_cast<HGLOBAL>(uintptr_t(handle));
                c.bytes = uint64_t(bytesPerLine) * info.ImageLength;
                GlobalFree(dib);
            }
        }
        TW_UINT16 pending = 0;
        const bool ended = host.EndTransfer(pending) == TWRC_SUCCESS;
        c.total = Now() - start;
        host.Disable();
        c.device = device.seconds;
        c.deviceReading = device.readSeconds;
        c.deviceReads = device.reads;
        c.calls = g_calls;
        c.ok = rc == TWRC_XFERDONE && ended;
        return c;
    }

private:
    HMODULE driver;
    TwainHost host;
    std::vector<uint8_t> image;
};

// The same page through UD_Read alone, in reads of the largest block.
class DriverAlone : bench::DriverEntries {
public:
    DriverAlone() : DriverEntries(LoadLibraryA("KEMRA32.DLL")) {}
    ~DriverAlone()
    {
        if (handle && close)
            close(handle, &err);
        if (module)
            FreeLibrary(module);
    }
    bool Open() { return open && open(&handle, 0, &err) == UD_OK; }

    Counters Scan(int dpi, TimedDevice& device)
    {
        Counters c;
        UdScanParameters p = bench::A4Parameters(6, uint16_t(dpi));
        UdScanOptions o = {sizeof o};
        UdParameterRequest request = {sizeof request, 1000, nullptr, &p, &o};
        UdImageSize size = {};
        UdImageSizeRequest sizeRequest = {sizeof sizeRequest, 0, 6, 8, 0, uint16_t(dpi), uint16_t(dpi),
                                          0, 0, p.right, p.bottom, 1};
        command(handle, UC_GET_IMAGE_SIZE, &sizeRequest, &size, &err);
        const uint32_t lineBytes = size.values[2], lines = size.values[3];
        if (lineBytes == 0)
            return c;
        std::vector<uint8_t> buffer(std::max<uint32_t>(1, 0xFFFF / lineBytes) * lineBytes);
        device.Reset();
        const double start = Now();
        if (command(handle, UC_SET_PARAMETER, &request, nullptr, &err) != UD_OK ||
            command(handle, UC_START_SCAN, nullptr, nullptr, &err) != UD_OK)
            return c;
        const double firstRead = Now();
        for (uint32_t done = 0; done < lines;) {
            const uint32_t want = std::min<uint32_t>(uint32_t(buffer.size()) / lineBytes, lines - done);
            uint32_t got = 0;
            if (read(handle, buffer.data(), want * lineBytes, &got, &err) != UD_OK || got == 0)
                return c;
            done += got / lineBytes;
            c.bytes += got;
            ++c.strips;
        }
        c.inside = Now() - firstRead;
        // The data source asks for the device's status before every read.
        const double checks = Now();
        for (uint64_t i = 0; i < c.strips; ++i) {
            uint32_t source = 0;
            command(handle, UC_CHECK_DEVICE_STATUS, &source, nullptr, &err);
        }
        c.statusCheck = (Now() - checks) / double(std::max<uint64_t>(c.strips, 1));
        command(handle, UC_END_SCAN, nullptr, nullptr, &err);
        c.total = Now() - start - c.statusCheck * double(c.strips);
        c.device = device.seconds;
        c.deviceReads = device.reads;
        c.ok = true;
        return c;
    }

private:
    int32_t handle = 0;
    UdErrorRecord err = {sizeof err};
};

// Best (shortest) of a series, by total time.
struct Best {
    Counters c;
    double MBps() const { return double(c.bytes) / 1e6 / c.total; }
    void Add(const Counters& n)
    {
        if (n.ok && (!c.ok || n.total < c.total))
            c = n;
    }
};

bool RunCase(const aspi_test::StandInHooks& aspi, HMODULE driver, int dpi, Mechanism mechanism)
{
    const char* label = mechanism == Mechanism::Memory ? "memory" : "native";
    const sim::SimScannerConfig config = sim::SimScannerConfig::ForProduct(kProduct);
    // Each path gets its own device: each caches the page of its own window.
    TimedDevice twainDevice(config), driverDevice(config);
    aspi.detachAll();
    aspi.attach(0, 5, &twainDevice);
    Source source(driver);
    if (!source.Open(dpi, mechanism)) {
        std::printf("TWAIN bench: source not opened\n");
        return false;
    }
    const Counters generated = source.Scan(mechanism, twainDevice);   // fills the device's cache
    if (!generated.ok) {
        std::printf("TWAIN bench: A4 %d dpi %s transfer failed\n", dpi, label);
        return false;
    }
    Best twain, alone;
    double production = 0;
    for (int run = 0; run < kRuns; ++run) {
        twain.Add(source.Scan(mechanism, twainDevice));
        aspi.detachAll();
        aspi.attach(0, 5, &driverDevice);
        DriverAlone driver;
        if (!driver.Open()) {
            std::printf("TWAIN bench: driver not opened alone\n");
            return false;
        }
        const Counters first = driver.Scan(dpi, driverDevice);
        if (run == 0) {
            production = first.device;   // the simulator generating the page
            alone.Add(driver.Scan(dpi, driverDevice));
        } else {
            alone.Add(first);
        }
        aspi.detachAll();
        aspi.attach(0, 5, &twainDevice);
    }
    aspi.detachAll();
    if (!twain.c.ok || !alone.c.ok) {
        std::printf("TWAIN bench: A4 %d dpi %s: a timed scan failed\n", dpi, label);
        return false;
    }
    const Counters& t = twain.c;
    const Counters& a = alone.c;
    // The driver's own work: its reads less the device's time in them.
    const double driverWork = std::max(0.0, a.inside - a.device) * double(t.bytes) / double(a.bytes);
    std::printf("TWAIN A4 %d dpi colour, %s transfer: %.1f MB in %.3f s = %.1f MB/s; UD_Read alone %.1f MB in "
                "%.3f s = %.1f MB/s; ratio TWAIN/UD_Read %.3f (best of %d, alternately)\n",
                dpi, label, t.bytes / 1e6, t.total, twain.MBps(), a.bytes / 1e6, a.total, alone.MBps(),
                twain.MBps() / alone.MBps(), kRuns);
    const SourceCalls& k = t.calls;
    const double outside = k.read.seconds + k.status.seconds + k.command.seconds + k.pump.seconds +
                           k.paint.seconds + k.pause.seconds;
    auto count = [](const CallCount& c) { return static_cast<unsigned long long>(c.calls); };
    std::printf("  where the time goes: device %.3f s (%llu reads; generating the page took the simulator "
                "%.3f s); the driver's reads %.3f s in %llu UD_Read (less the device's reading: %.3f s; "
                "alone it takes %.3f s less the device's); status commands before the reads %.3f s in %llu "
                "(%.0f microseconds each; alone %.0f); other driver commands %.3f s in %llu; pumping messages "
                "%.3f s in %llu calls; painting the progress %.3f s in %llu; pauses %.3f s in %llu; the source's "
                "own work on engine bands and transfer strips %.3f s in %llu transfer calls (%.0f bytes each); "
                "enable and set-up until the first call %.3f s; host between calls %.3f s\n",
                t.device, static_cast<unsigned long long>(t.deviceReads), production, k.read.seconds,
                count(k.read), k.read.seconds - t.deviceReading, driverWork, k.status.seconds, count(k.status),
                k.status.seconds * 1e6 / double(std::max<uint64_t>(k.status.calls, 1)), a.statusCheck * 1e6,
                k.command.seconds, count(k.command), k.pump.seconds, count(k.pump), k.paint.seconds,
                count(k.paint), k.pause.seconds, count(k.pause), std::max(0.0, t.inside - outside),
                static_cast<unsigned long long>(t.strips), double(t.bytes) / double(std::max<uint64_t>(t.strips, 1)),
                t.setup, std::max(0.0, t.total - t.inside - t.setup));
    return true;
}

}  // namespace

// With an argument "memory" or "native", only that transfer runs; with a
// second, only that resolution.
int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    SavedFile driver{"KEMRA32.DLL"};
    SavedFile local{"velora40.loc"};
    SavedFile settings{"velora32.ini"};
    // As a user scans: without a developer's debug settings.
    SavedFile debugSettings{"UDDEBUG.INI"};
    DeleteFileA(debugSettings.path.c_str());
    std::ofstream(local.path, std::ios::binary | std::ios::trunc) << "DlgSearchScanner Searching\n";
    WriteIdentityJob(settings.path);
    BoxCloser boxes;
    if (!aspi_test::RunsAsWindows9x() || !wine_test::InstallFromProgramFolder("KEMRA32.DLL", driver.path)) {
        std::printf("TWAIN bench: not set up as Windows 95 with the driver installed\n");
        return 1;
    }
    // Loaded here by the path the data source loads it by, so both use this one.
    const HMODULE driverModule = LoadLibraryA(driver.path.c_str());
    const aspi_test::StandInHooks aspi;
    if (!aspi.Ready()) {
        std::printf("TWAIN bench: ASPI stand-in not loaded\n");
        return 1;
    }
    bool ok = true;
    for (Mechanism m : {Mechanism::Memory, Mechanism::Native}) {
        if (argc >= 2 && std::strcmp(argv[1], m == Mechanism::Memory ? "memory" : "native") != 0)
            continue;
        for (int dpi : {300, 600})
            if (argc < 3 || std::atoi(argv[2]) == dpi)
                ok = RunCase(aspi, driverModule, dpi, m) && ok;
    }
    for (const std::string& text : boxes.Texts())
        std::printf("TWAIN bench: the source showed \"%s\"\n", text.c_str()), ok = false;
    return ok ? 0 : 1;
}

// UD_Read throughput of A4 scans from the simulated scanner over the ASPI
// stand-in: 600-dpi colour from a model that sends whole colour lines, with
// the read-ahead thread off and on; 600-dpi colour from a model that sends
// one channel line at a time (reassembled); a descreened 300-dpi gray scan.
// The image is generated once by a first scan and then served from memory,
// so the simulator's pattern arithmetic is not counted. The first case runs
// again over the USB module's test build (JW5000FU.DLL on the simulated
// bridge) beside the same run's ASPI figure. Every figure comes with a
// reference timed alternately with it in the same process: a memcpy of the
// same bytes, or for the read-ahead thread also the scan without it. The
// descreened scan is timed again through the driver's test build, against
// the same scan through the stages' plain code. The last case scans from a
// device on a paced bus, where the thread overlaps the transfer with the
// driver's work. The read-ahead cases print a timeline of their last scans
// with and without the thread: when the device's READs ran and on which
// thread, where the reading side paused between them, and how long the
// caller waited inside UD_Read for data the device had not yet sent.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <set>
#include <vector>

#include "../../api/kemra32.h"
#include "aspi32.h"
#include "aspi_test_setup.h"
#include "scan_bench.h"
#include "sim/bus_pacer.h"
#include "sim/simulated_scanner.h"
#include "sim/usb_bridge.h"
#include "usbmodule_sim.h"

#include <functional>

VESK_ASPI_TEST_PROGRAM();

namespace {

constexpr char kDriverIni[] = "veskdrv.ini";
constexpr char kDebugIni[] = "UDDEBUG.INI";
constexpr char kMtd[] = "MTD";
constexpr char kUseMtd[] = "UseMTD";
constexpr int kRuns = 5;
constexpr char kUsbModule[] = "JW5000FU.DLL";
// The fills of the reading side with the default settings: the ring's page
// ("SetThreadPage" 2048 KB) and the raw buffer of a SCSI scanner.
constexpr uint32_t kRingPage = 2048 * 1024;
constexpr uint32_t kRawBuffer = 1024 * 1024;

// Where a bench case's scanner is attached.
struct Transport {
    const char* peripheralType;
    std::function<void(sim::ScsiTarget*)> attach;
    std::function<void()> detachAll;
};

std::string WindowsFile(const char* name)
{
    char folder[MAX_PATH] = {};
    GetWindowsDirectoryA(folder, sizeof folder);
    return std::string(folder) + "\\" + name;
}

template <typename Fn>
Fn Bind(HMODULE module, const char* name)
{
    return reinterpret_cast<Fn>(GetProcAddress(module, name));
}

// The driver library, loaded after the transport is configured: it reads
// the peripheral type when it is loaded. Its test build KEMRATST.DLL also
// switches the stages between their SSE2 rows and the plain code.
struct Driver : bench::DriverEntries {
    explicit Driver(const char* file) : DriverEntries(LoadLibraryA(file)) {}
    void(__stdcall* setSimd)(BOOL) = Bind<void(__stdcall*)(BOOL)>("DatapathSetSimd");
    ~Driver()
    {
        if (module)
            FreeLibrary(module);
    }
};

// How a case's figure is put in proportion: a plain memcpy of the same bytes
// through a buffer of the same size, the same scan without the read-ahead
// thread, or the same scan through the stages' plain code (the driver's test
// build). Each is timed after each scan, alternately with it.
enum class Reference { Memcpy, NoThread, PlainStages };

// One kind of scan to time.
struct BenchCase {
    const char* label;
    sim::SimScannerConfig scanner;
    uint8_t composition = 6;
    uint16_t resolution = 600;
    uint16_t descreen = 0;
    bool readAhead = false;
    Reference reference = Reference::Memcpy;
};

// The sensor rows of a scanner that sends colour lines one channel at a
// time (model code 39 at 600 dpi).
sim::SimScannerConfig LineSequentialScanner()
{
    sim::SimScannerConfig config = sim::SimScannerConfig::ForProduct("Nuvra 200S");
    sim::LineSequentialColour& rows = config.lineSequential;
    rows.enabled = true;
    rows.lineBase = 600;
    rows.offset = 16;
    rows.start = {2, 3, 1};
    rows.twoChannelOrder = {2, 3};
    rows.threeChannelOrder = {2, 1, 3};
    rows.finishOrder = {1, 3};
    return config;
}

// Best and mean of a series of MB/s figures.
struct Rate {
    double best = 0, total = 0;
    void Add(double mbps) { best = std::max(best, mbps), total += mbps; }
    double Mean() const { return total / kRuns; }
};

void SetReadAhead(bool on)
{
    WritePrivateProfileStringA(kMtd, kUseMtd, on ? "1" : nullptr, WindowsFile(kDebugIni).c_str());
}

using Clock = std::chrono::steady_clock;

// One UD_Read call: when it ran and the output lines done after it.
struct ReadCall {
    Clock::time_point began, ended;
    uint32_t linesDone;
};

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The pages (or raw-buffer fills) of a scan's reading side: the READs are
// whole lines, so the greatest common divisor of their sizes is the device
// line, and a fill is fillLimit bytes rounded down to whole lines.
struct Fills {
    uint64_t bytes = 0;                   // one fill
    std::vector<Clock::time_point> done;  // when each fill's last READ ended
    std::vector<bool> endsFill;           // per READ: the last of its fill
};

Fills SplitIntoFills(const std::vector<bench::ImageRead>& reads, uint32_t fillLimit)
{
    uint64_t line = 0;
    for (const bench::ImageRead& r : reads)
        line = std::gcd(line, uint64_t(r.bytes));
    Fills f;
    f.bytes = line ? std::max<uint64_t>(1, fillLimit / line) * line : fillLimit;
    uint64_t at = 0;
    for (size_t i = 0; i < reads.size(); ++i) {
        at += reads[i].bytes;
        const bool last = at % f.bytes == 0 || i + 1 == reads.size();
        f.endsFill.push_back(last);
        if (last)
            f.done.push_back(reads[i].ended);
    }
    return f;
}

// Where one scan's time went. fillLimit is the size of one fill of the
// reading side: the ring's page, or the raw buffer without the thread.
void PrintTimeline(const char* what, const std::vector<bench::ImageRead>& reads, const std::vector<ReadCall>& calls,
                   uint32_t outputLines, uint32_t fillLimit)
{
    if (reads.empty() || calls.empty() || outputLines == 0)
        return;
    const Fills fills = SplitIntoFills(reads, fillLimit);
    std::set<DWORD> readers;
    double device = 0, between = 0, atFillEnds = 0;
    uint64_t total = 0;
    for (size_t i = 0; i < reads.size(); ++i) {
        readers.insert(reads[i].thread);
        device += Ms(reads[i].ended - reads[i].began);
        total += reads[i].bytes;
        if (i == 0)
            continue;
        const double gap = Ms(reads[i].began - reads[i - 1].ended);
        between += gap;
        if (fills.endsFill[i - 1])
            atFillEnds += gap;
    }
    const bool ownThread = readers.count(GetCurrentThreadId()) == 0;
    // A call waits for the fill that holds the last device byte it uses;
    // with the READs on the caller's thread that wait is the call's own
    // reading.
    double inside = 0, waiting = 0;
    size_t waited = 0, ready = 0, firstUnneeded = 0;
    for (const ReadCall& c : calls) {
        inside += Ms(c.ended - c.began);
        const double used = double(c.linesDone) / outputLines * double(total);
        size_t need = size_t(std::ceil(used / double(fills.bytes)));
        need = std::min(std::max<size_t>(need, 1), fills.done.size()) - 1;
        for (; firstUnneeded <= need; ++firstUnneeded)
            ready += fills.done[firstUnneeded] <= c.began;
        const Clock::time_point until = std::min(fills.done[need], c.ended);
        if (ownThread && until > c.began)
            waiting += Ms(until - c.began), ++waited;
    }
    std::printf("  timeline %s: READs on %s; %.1f ms from the first UD_Read to the first READ;"
                " %zu READs in %zu fills of %llu bytes: device %.1f ms, between READs %.1f ms"
                " (%.1f us each; %.1f ms of it after the last READ of a fill)",
                what, ownThread ? "the read-ahead thread" : "the caller's thread",
                Ms(reads.front().began - calls.front().began), reads.size(), fills.done.size(),
                (unsigned long long)fills.bytes, device, between, between * 1000 / double(reads.size()), atFillEnds);
    if (ownThread)
        std::printf("; the caller: %zu UD_Reads, %.1f ms inside them, %.1f ms waiting in %zu of them for a fill"
                    " not yet read, %.1f ms working; %zu of %zu fills read before the caller needed them",
                    calls.size(), inside, waiting, waited, inside - waiting, ready, fills.done.size());
    else
        std::printf("; the caller: %zu UD_Reads, %.1f ms inside them, of it %.1f ms in READs and between them",
                    calls.size(), inside, device + between);
    std::printf("; %.1f ms from the last READ to the last return; %.1f ms in all, %.3f x the reading side's own"
                " (device and between READs)\n",
                Ms(calls.back().ended - reads.back().ended), Ms(calls.back().ended - calls.front().began),
                Ms(calls.back().ended - calls.front().began) / (device + between));
}

// One scan read to its end through buffer; seconds, or < 0 on a failure.
// Each UD_Read call is noted in calls when it is given.
double TimeScan(Driver& d, int32_t handle, UdParameterRequest& request, std::vector<uint8_t>& buffer,
                uint32_t lineBytes, uint32_t lines, std::vector<ReadCall>* calls = nullptr)
{
    UdErrorRecord err = {sizeof err};
    if (d.command(handle, UC_SET_PARAMETER, &request, nullptr, &err) != UD_OK ||
        d.command(handle, UC_START_SCAN, nullptr, nullptr, &err) != UD_OK) {
        std::printf("UD_Read bench: scan set-up failed, error %d\n", err.errorCode);
        return -1;
    }
    const uint32_t linesPerRead = uint32_t(buffer.size() / lineBytes);
    if (calls)
        calls->clear();
    auto start = std::chrono::steady_clock::now();
    for (uint32_t done = 0; done < lines;) {
        uint32_t want = std::min(linesPerRead, lines - done);
        uint32_t got = 0;
        const Clock::time_point began = calls ? Clock::now() : Clock::time_point{};
        if (d.read(handle, buffer.data(), want * lineBytes, &got, &err) != UD_OK || got == 0) {
            std::printf("UD_Read bench: read failed, error %d\n", err.errorCode);
            return -1;
        }
        done += got / lineBytes;
        if (calls)
            calls->push_back({began, Clock::now(), done});
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    d.command(handle, UC_END_SCAN, nullptr, nullptr, &err);
    return seconds;
}

// The same bytes copied from an image-sized source through buffer.
double TimeMemcpy(const std::vector<uint8_t>& image, std::vector<uint8_t>& buffer)
{
    auto start = std::chrono::steady_clock::now();
    for (size_t at = 0; at < image.size(); at += buffer.size())
        std::memcpy(buffer.data(), image.data() + at, std::min(buffer.size(), image.size() - at));
    volatile uint8_t sink = buffer[0];
    (void)sink;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times kRuns scans after one that generates the image, each followed by
// its reference; false on a failure.
bool RunCase(const Transport& t, const BenchCase& c)
{
    SetReadAhead(c.readAhead);
    WritePrivateProfileStringA("VESK_Drivers", "PeripheralType", t.peripheralType, WindowsFile(kDriverIni).c_str());
    t.detachAll();
    bench::CachedScanner scanner(c.scanner);
    t.attach(&scanner);
    Driver d(c.reference == Reference::PlainStages ? "KEMRATST.DLL" : "KEMRA32.DLL");
    if (!d.open || (c.reference == Reference::PlainStages && !d.setSimd)) {
        std::printf("UD_Read bench: driver not loaded\n");
        return false;
    }
    int32_t handle = 0;
    UdErrorRecord err = {sizeof err};
    if (d.open(&handle, 0, &err) != UD_OK) {
        std::printf("UD_Read bench: open failed, error %d\n", err.errorCode);
        return false;
    }
    UdScanParameters p = bench::A4Parameters(c.composition, c.resolution);
    UdScanOptions o = {sizeof o};
    o.descreen = c.descreen;
    UdParameterRequest request = {sizeof request, 1000, nullptr, &p, &o};
    UdImageSize size = {};
    UdImageSizeRequest sizeRequest = {sizeof sizeRequest, 0, c.composition, 8, 0, c.resolution, c.resolution,
                                      0, 0, p.right, p.bottom, 1};
    d.command(handle, UC_GET_IMAGE_SIZE, &sizeRequest, &size, &err);
    const uint32_t lineBytes = size.values[2], lines = size.values[3];
    const uint32_t linesPerRead = (1u << 20) / lineBytes;
    std::vector<uint8_t> buffer(uint64_t(linesPerRead) * lineBytes);
    const double mb = double(lineBytes) * lines / 1e6;
    std::vector<uint8_t> image(c.reference == Reference::Memcpy ? size_t(lineBytes) * lines : 0, 0x5A);

    Rate scan, reference;
    double bus = 0, withThread = 1e9, without = 1e9, work = 1e9;   // seconds, best scans
    std::vector<ReadCall> calls, referenceCalls;                   // the last scans'
    std::vector<bench::ImageRead> reads, referenceReads;
    bool ok = TimeScan(d, handle, request, buffer, lineBytes, lines) > 0;   // generates the image
    for (int run = 0; ok && run < kRuns; ++run) {
        const double s = TimeScan(d, handle, request, buffer, lineBytes, lines, &calls);
        bus = scanner.BusSeconds();
        reads = scanner.Reads();
        double r = 0;
        if (c.reference == Reference::Memcpy) {
            r = TimeMemcpy(image, buffer);
        } else if (c.reference == Reference::PlainStages) {
            d.setSimd(FALSE);
            r = TimeScan(d, handle, request, buffer, lineBytes, lines);
            d.setSimd(TRUE);
        } else {
            SetReadAhead(false);
            r = TimeScan(d, handle, request, buffer, lineBytes, lines, &referenceCalls);
            referenceReads = scanner.Reads();
            if (scanner.Paced()) {
                // The driver's own work: the same scan from an unpaced device.
                scanner.SetPaced(false);
                const double w = TimeScan(d, handle, request, buffer, lineBytes, lines);
                scanner.SetPaced(true);
                ok = w > 0;
                work = std::min(work, w);
            }
            SetReadAhead(c.readAhead);
        }
        ok = ok && s > 0 && r > 0;
        withThread = std::min(withThread, s);
        without = std::min(without, r);
        scan.Add(mb / s);
        reference.Add(mb / r);
    }
    if (ok && scanner.Paced() && c.reference == Reference::NoThread) {
        std::printf("UD_Read, %s: bus %.3f s, work %.3f s; with the thread %.3f s = %.3f x the longer,"
                    " without %.3f s = %.3f x the sum\n",
                    c.label, bus, work, withThread, withThread / std::max(bus, work), without, without / (bus + work));
    }
    if (ok)
        std::printf("UD_Read, %s (%u x %u bytes): best %.0f MB/s, mean %.0f MB/s over %d scans;"
                    " %s best %.0f MB/s, mean %.0f; ratio %.3f (best), %.3f (mean)\n",
                    c.label, lineBytes, lines, scan.best, scan.Mean(), kRuns,
                    c.reference == Reference::Memcpy        ? "memcpy"
                    : c.reference == Reference::NoThread    ? "without the thread"
                                                            : "plain stages",
                    reference.best,
                    reference.Mean(), scan.best / reference.best, scan.Mean() / reference.Mean());
    if (ok && c.reference == Reference::NoThread) {
        PrintTimeline("with the thread", reads, calls, lines, kRingPage);
        PrintTimeline("without", referenceReads, referenceCalls, lines, kRawBuffer);
    }
    d.close(handle, &err);
    t.detachAll();
    SetReadAhead(false);
    return ok;
}

bool RunsAsWindows95()
{
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && info.dwMinorVersion == 0;
}

// The module's test build in the Windows folder as the USB module, its
// bridge without a log; empty when it cannot be installed.
struct UsbModuleCopy {
    HMODULE module = nullptr;
    std::string path = WindowsFile(kUsbModule);
    UsbSimResetFn reset = nullptr;
    sim::UsbBridge* bridge = nullptr;

    UsbModuleCopy()
    {
        char program[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, program, MAX_PATH);
        std::string built = program;
        built = built.substr(0, built.find_last_of('\\') + 1) + "JW5SIM.DLL";
        if (!CopyFileA(built.c_str(), path.c_str(), FALSE) || !(module = LoadLibraryA(path.c_str())))
            return;
        reset = Bind<UsbSimResetFn>(module, kUsbSimReset);
        auto bridgeFn = Bind<UsbSimBridgeFn>(module, kUsbSimBridge);
        bridge = bridgeFn ? bridgeFn() : nullptr;
    }
    ~UsbModuleCopy()
    {
        if (module)
            FreeLibrary(module);
        DeleteFileA(path.c_str());
    }
    Transport Rig()
    {
        return {"VESK_SCSI_USB",
                [this](sim::ScsiTarget* target) {
                    WritePrivateProfileStringA("VESK_Drivers", "FirmwareModule", kUsbModule,
                                               WindowsFile(kDriverIni).c_str());
                    bridge->Knobs().logOff = 1;
                    bridge->Knobs().windows95 = RunsAsWindows95();   // the pipe names the module uses
                    bridge->Attach(target);
                },
                [this] { reset(); }};
    }
};

}  // namespace

// With an argument, only the cases whose label contains it run.
int main(int argc, char** argv)
{
    const std::string ini = WindowsFile(kDriverIni);
    WritePrivateProfileStringA("VESK_Drivers", "PeripheralType", "VESKSCSI", ini.c_str());
    const aspi_test::StandInHooks aspi;
    if (!aspi.Ready()) {
        std::printf("UD_Read bench: stand-in or driver not loaded\n");
        return 1;
    }

    const sim::SimScannerConfig wholeLines = sim::SimScannerConfig::ForProduct("Nuvra 5800S");
    const Transport aspiRig = {"VESKSCSI", [&](sim::ScsiTarget* target) { aspi.attach(0, 4, target); }, aspi.detachAll};
    UsbModuleCopy usb;
    // A device on a 160 MB/s bus with 100 microseconds per command.
    sim::SimScannerConfig fastBus = wholeLines;
    fastBus.busBytesPerSecond = 160e6;
    fastBus.commandLatencyMicroseconds = 100;
    const BenchCase cases[] = {
        {"A4 600 dpi 24-bit colour", wholeLines},
        {"A4 600 dpi 24-bit colour over the USB module", wholeLines},
        {"A4 600 dpi 24-bit colour, read-ahead thread", wholeLines, 6, 600, 0, true},
        {"A4 600 dpi 24-bit colour, read-ahead thread", wholeLines, 6, 600, 0, true, Reference::NoThread},
        {"A4 600 dpi 24-bit colour reassembled from channel lines", LineSequentialScanner()},
        {"A4 300 dpi gray descreened at 150 lpi", wholeLines, 2, 300, 150},
        {"A4 300 dpi gray descreened at 150 lpi, test build", wholeLines, 2, 300, 150, false, Reference::PlainStages},
        {"A4 300 dpi gray descreened at 150 lpi, 160 MB/s bus, read-ahead thread", fastBus, 2, 300, 150, true,
         Reference::NoThread},
    };
    bool ok = true;
    for (const BenchCase& c : cases) {
        if (argc >= 2 && !std::strstr(c.label, argv[1]))
            continue;
        const bool overUsb = std::strstr(c.label, "USB") != nullptr;
        if (overUsb && !usb.bridge) {
            std::printf("UD_Read bench: USB module test build not installed\n");
            ok = false;
            continue;
        }
        ok = RunCase(overUsb ? usb.Rig() : aspiRig, c) && ok;
    }
    aspi.detachAll();
    WritePrivateProfileStringA("VESK_Drivers", "PeripheralType", nullptr, ini.c_str());
    WritePrivateProfileStringA("VESK_Drivers", "FirmwareModule", nullptr, ini.c_str());
    return ok ? 0 : 1;
}

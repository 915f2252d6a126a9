// UD_Read throughput of A4 scans from the simulated scanner over the ASPI
// stand-in: 600-dpi colour from a model that sends whole colour lines, with
// the read-ahead thread off and on; 600-dpi colour from a model that sends
// one channel line at a time (reassembled); a descreened 300-dpi gray scan.
// The image is generated once by a first scan and then served from memory,
// so the simulator's pattern arithmetic is not counted.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "../../api/kemra32.h"
#include "aspi32.h"
#include "aspi_test_setup.h"
#include "sim/simulated_scanner.h"

VESK_ASPI_TEST_PROGRAM();

namespace {

constexpr char kDriverIni[] = "veskdrv.ini";
constexpr char kDebugIni[] = "UDDEBUG.INI";
constexpr char kMtd[] = "MTD";
constexpr char kUseMtd[] = "UseMTD";
constexpr uint8_t kOpRead = 0x28;
constexpr uint8_t kOpScan = 0x1B;
constexpr int kRuns = 5;

// The simulated scanner, with the image READs of its first scan kept and
// served again from memory after every later SCAN.
class CachedScanner final : public sim::ScsiTarget {
public:
    explicit CachedScanner(sim::SimScannerConfig config) : inner_(std::move(config)) {}

    uint8_t PeripheralDeviceType() const noexcept override { return inner_.PeripheralDeviceType(); }

    sim::ScsiReply Execute(const sim::ScsiCommand& command) noexcept override
    {
        const uint8_t opcode = command.cdb[0];
        if (opcode == kOpScan)
            offset_ = 0, cached_ = !image_.empty();
        if (opcode != kOpRead || command.cdb[2] != 0 || !cached_) {
            sim::ScsiReply reply = inner_.Execute(command);
            if (opcode == kOpRead && command.cdb[2] == 0)
                image_.insert(image_.end(), command.data, command.data + reply.dataInCount);
            return reply;
        }
        sim::ScsiReply reply;
        uint64_t left = image_.size() - offset_;
        uint32_t n = uint32_t(std::min<uint64_t>(left, command.dataLength));
        std::memcpy(command.data, image_.data() + offset_, n);
        offset_ += n;
        reply.dataInCount = n;
        return reply;
    }

private:
    sim::SimulatedScanner inner_;
    std::vector<uint8_t> image_;
    uint64_t offset_ = 0;
    bool cached_ = false;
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

struct Driver {
    HMODULE module = nullptr;
    UdOpenFn open = nullptr;
    UdCloseFn close = nullptr;
    UdCommandFn command = nullptr;
    UdReadFn read = nullptr;
};

// One kind of scan to time.
struct BenchCase {
    const char* label;
    sim::SimScannerConfig scanner;
    uint8_t composition = 6;
    uint16_t resolution = 600;
    uint16_t descreen = 0;
    bool readAhead = false;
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

// Times kRuns scans after one that generates the image; false on a failure.
bool RunCase(const Driver& d, AspiSimAttachFn attach, AspiSimDetachAllFn detachAll, const BenchCase& c)
{
    const std::string debugIni = WindowsFile(kDebugIni);
    WritePrivateProfileStringA(kMtd, kUseMtd, c.readAhead ? "1" : nullptr, debugIni.c_str());
    detachAll();
    CachedScanner scanner(c.scanner);
    attach(0, 4, &scanner);
    int32_t handle = 0;
    UdErrorRecord err = {sizeof err};
    if (d.open(&handle, 0, &err) != UD_OK) {
        std::printf("UD_Read bench: open failed, error %d\n", err.errorCode);
        return false;
    }
    UdScanParameters p = {sizeof p};
    p.lens = 1;
    p.composition = c.composition;
    p.bitsPerSample = 8;
    p.xResolution = p.yResolution = c.resolution;
    p.right = 9920 - 1;    // 8.27 x 11.69 inches
    p.bottom = 14028 - 1;
    p.speed = 1;
    p.largestTone = 255;
    p.contrast = p.brightness = 128;
    p.grayHighlight = p.redHighlight = p.greenHighlight = p.blueHighlight = 255;
    p.colourSequence = 1;
    p.scanMode = 2;
    p.windowFlag = 1;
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

    double best = 0, total = 0;
    for (int run = 0; run <= kRuns; ++run) {
        if (d.command(handle, UC_SET_PARAMETER, &request, nullptr, &err) != UD_OK ||
            d.command(handle, UC_START_SCAN, nullptr, nullptr, &err) != UD_OK) {
            std::printf("UD_Read bench: scan set-up failed, error %d\n", err.errorCode);
            return false;
        }
        uint64_t delivered = 0;
        auto start = std::chrono::steady_clock::now();
        for (uint32_t done = 0; done < lines;) {
            uint32_t want = std::min(linesPerRead, lines - done);
            uint32_t got = 0;
            if (d.read(handle, buffer.data(), want * lineBytes, &got, &err) != UD_OK || got == 0) {
                std::printf("UD_Read bench: read failed, error %d\n", err.errorCode);
                return false;
            }
            delivered += got;
            done += got / lineBytes;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        d.command(handle, UC_END_SCAN, nullptr, nullptr, &err);
        if (run == 0)
            continue;   // the scan that generated the image
        double mbps = delivered / seconds / 1e6;
        best = std::max(best, mbps);
        total += mbps;
    }
    std::printf("UD_Read, %s (%u x %u bytes): best %.0f MB/s, mean %.0f MB/s over %d scans\n", c.label, lineBytes,
                lines, best, total / kRuns, kRuns);
    d.close(handle, &err);
    WritePrivateProfileStringA(kMtd, kUseMtd, nullptr, debugIni.c_str());
    return true;
}

}  // namespace

// With an argument, only the cases whose label contains it run.
int main(int argc, char** argv)
{
    const std::string ini = WindowsFile(kDriverIni);
    WritePrivateProfileStringA("VESK_Drivers", "PeripheralType", "VESKSCSI", ini.c_str());
    HMODULE aspi = LoadLibraryA(aspi_test::SystemFolderStandIn().c_str());
    auto attach = aspi ? Bind<AspiSimAttachFn>(aspi, "AspiSimAttach") : nullptr;
    auto detachAll = aspi ? Bind<AspiSimDetachAllFn>(aspi, "AspiSimDetachAll") : nullptr;
    Driver d;
    d.module = LoadLibraryA("KEMRA32.DLL");
    if (!attach || !detachAll || !d.module) {
        std::printf("UD_Read bench: stand-in or driver not loaded\n");
        return 1;
    }
    d.open = Bind<UdOpenFn>(d.module, "UD_Open");
    d.close = Bind<UdCloseFn>(d.module, "UD_Close");
    d.command = Bind<UdCommandFn>(d.module, "UD_Command");
    d.read = Bind<UdReadFn>(d.module, "UD_Read");

    const sim::SimScannerConfig wholeLines = sim::SimScannerConfig::ForProduct("Nuvra 5800S");
    const BenchCase cases[] = {
        {"A4 600 dpi 24-bit colour", wholeLines},
        {"A4 600 dpi 24-bit colour, read-ahead thread", wholeLines, 6, 600, 0, true},
        {"A4 600 dpi 24-bit colour reassembled from channel lines", LineSequentialScanner()},
        {"A4 300 dpi gray descreened at 150 lpi", wholeLines, 2, 300, 150},
    };
    bool ok = true;
    for (const BenchCase& c : cases) {
        if (argc < 2 || std::strstr(c.label, argv[1]))
            ok = RunCase(d, attach, detachAll, c) && ok;
    }
    detachAll();
    FreeLibrary(d.module);
    WritePrivateProfileStringA("VESK_Drivers", "PeripheralType", nullptr, ini.c_str());
    return ok ? 0 : 1;
}

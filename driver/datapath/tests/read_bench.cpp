// UD_Read throughput: an A4 colour scan at 600 dpi from the simulated
// scanner over the ASPI stand-in, on a model that sends whole colour lines.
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

std::string WindowsIni()
{
    char folder[MAX_PATH] = {};
    GetWindowsDirectoryA(folder, sizeof folder);
    return std::string(folder) + "\\" + kDriverIni;
}

template <typename Fn>
Fn Bind(HMODULE module, const char* name)
{
    return reinterpret_cast<Fn>(GetProcAddress(module, name));
}

}  // namespace

int main()
{
    const std::string ini = WindowsIni();
    WritePrivateProfileStringA("VESK_Drivers", "PeripheralType", "VESKSCSI", ini.c_str());
    HMODULE aspi = LoadLibraryA(aspi_test::SystemFolderStandIn().c_str());
    auto attach = aspi ? Bind<AspiSimAttachFn>(aspi, "AspiSimAttach") : nullptr;
    HMODULE driver = LoadLibraryA("KEMRA32.DLL");
    if (!attach || !driver) {
        std::printf("UD_Read bench: stand-in or driver not loaded\n");
        return 1;
    }
    auto open = Bind<UdOpenFn>(driver, "UD_Open");
    auto close = Bind<UdCloseFn>(driver, "UD_Close");
    auto command = Bind<UdCommandFn>(driver, "UD_Command");
    auto read = Bind<UdReadFn>(driver, "UD_Read");

    CachedScanner scanner(sim::SimScannerConfig::ForProduct("Nuvra 5800S"));
    attach(0, 4, &scanner);
    int32_t handle = 0;
    UdErrorRecord err = {sizeof err};
    if (open(&handle, 0, &err) != UD_OK) {
        std::printf("UD_Read bench: open failed, error %d\n", err.errorCode);
        return 1;
    }

    UdScanParameters p = {sizeof p};
    p.lens = 1;
    p.composition = 6;
    p.bitsPerSample = 8;
    p.xResolution = p.yResolution = 600;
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
    UdParameterRequest request = {sizeof request, 1000, nullptr, &p, &o};
    UdImageSize size = {};
    UdImageSizeRequest sizeRequest = {sizeof sizeRequest, 0, 6, 8, 0, 600, 600, 0, 0, p.right, p.bottom, 1};
    command(handle, UC_GET_IMAGE_SIZE, &sizeRequest, &size, &err);
    const uint32_t lineBytes = size.values[2], lines = size.values[3];
    const uint32_t linesPerRead = (1u << 20) / lineBytes;
    std::vector<uint8_t> buffer(uint64_t(linesPerRead) * lineBytes);

    double best = 0, total = 0;
    for (int run = 0; run <= kRuns; ++run) {
        if (command(handle, UC_SET_PARAMETER, &request, nullptr, &err) != UD_OK ||
            command(handle, UC_START_SCAN, nullptr, nullptr, &err) != UD_OK) {
            std::printf("UD_Read bench: scan set-up failed, error %d\n", err.errorCode);
            return 1;
        }
        uint64_t delivered = 0;
        auto start = std::chrono::steady_clock::now();
        for (uint32_t done = 0; done < lines;) {
            uint32_t want = std::min(linesPerRead, lines - done);
            uint32_t got = 0;
            if (read(handle, buffer.data(), want * lineBytes, &got, &err) != UD_OK || got == 0) {
                std::printf("UD_Read bench: read failed, error %d\n", err.errorCode);
                return 1;
            }
            delivered += got;
            done += got / lineBytes;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        command(handle, UC_END_SCAN, nullptr, nullptr, &err);
        if (run == 0)
            continue;   // the scan that generated the image
        double mbps = delivered / seconds / 1e6;
        best = std::max(best, mbps);
        total += mbps;
    }
    std::printf("UD_Read, A4 600 dpi 24-bit colour (%u x %u bytes): best %.0f MB/s, mean %.0f MB/s over %d scans\n",
                lineBytes, lines, best, total / kRuns, kRuns);
    close(handle, &err);
    FreeLibrary(driver);
    WritePrivateProfileStringA("VESK_Drivers", "PeripheralType", nullptr, ini.c_str());
    return 0;
}

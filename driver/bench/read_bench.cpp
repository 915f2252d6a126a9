// Output rate of UD_Read for an A4 600-dpi 24-bit colour scan from the
// simulated scanner over ASPI. The image is generated once before timing
// and served from memory, so the simulator's own cost is not counted.
#include <windows.h>

#include <aspi32.h>
#include <aspi_test_setup.h>
#include <sim/simulated_scanner.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../api/kemra32.h"

// Measures how fast UD_Read hands over image data, apart from the set-up and the first line.
// ScanA4 attaches a target to the ASPI library, loads the driver, sets up and starts a scan
// through UD_Command, then times the remaining reads. PregeneratedImage passes commands on to the
// simulator but answers image reads with a copy from memory. The target has to be attached before
// UD_Open and must live until it is detached. main makes one run for each of two adapter names and
// succeeds only if both give a positive rate.
VESK_ASPI_TEST_PROGRAM();

namespace {

// The simulated scanner with its image read back from memory.
class PregeneratedImage final : public sim::ScsiTarget {
public:
    explicit PregeneratedImage(sim::SimulatedScanner& scanner) : scanner_(scanner) {}

    uint8_t PeripheralDeviceType() const noexcept override { return scanner_.PeripheralDeviceType(); }

    sim::ScsiReply Execute(const sim::ScsiCommand& command) noexcept override
    {
        // 0x1B is the SCSI SCAN command. It reaches the simulator before Generate, which fetches
        // the image through the simulator's own READ. The image is kept afterwards, so one target
        // serves one scan window.
        if (command.cdb[0] == 0x1B) {
            sim::ScsiReply reply = scanner_.Execute(command);
            if (image_.empty())
                Generate();
            offset_ = 0;
            return reply;
        }
        // Only READ (0x28) of image data, type 0 in byte 2, is served from memory, and only once
        // the image exists.
        if (command.cdb[0] != 0x28 || command.cdb[2] != 0 || image_.empty())
            return scanner_.Execute(command);
        // The transfer length is a 24-bit big-endian number: bytes 01 00 00 ask for 65536.
        const uint32_t wanted = command.cdb[6] << 16 | command.cdb[7] << 8 | command.cdb[8];
        // The copy is limited by the request, the caller's buffer and what is left of the image.
        // At the end of the image n is 0 and the reply reports no data.
        uint64_t n = std::min<uint64_t>({uint64_t(wanted), uint64_t(command.dataLength), image_.size() - offset_});
        std::memcpy(command.data, image_.data() + offset_, static_cast<size_t>(n));
        offset_ += n;
        sim::ScsiReply reply;
        reply.dataInCount = static_cast<uint32_t>(n);
        return reply;
    }

private:
    void Generate()
    {
        image_.resize(static_cast<size_t>(scanner_.ImageBytesPerLine()) * scanner_.ImageLines());
        // One MiB per READ fits the 24-bit length field of the command built below.
        const uint32_t chunk = 1 << 20;
        for (size_t at = 0; at < image_.size(); at += chunk) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(chunk, image_.size() - at));
            const uint8_t cdb[10] = {0x28, 0, 0, 0, 0, 0, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 0};
            sim::ScsiCommand read;
            read.cdb = cdb;
            read.cdbLength = 10;
            read.direction = sim::DataDirection::In;
            read.data = image_.data() + at;
            read.dataLength = n;
            scanner_.Execute(read);
        }
    }

    // Held by reference, so the scanner must outlive this object.
    sim::SimulatedScanner& scanner_;
    std::vector<uint8_t> image_;
    uint64_t offset_ = 0;
};

// The members are initialised in the order of declaration, so module has to stay first. There is
// no destructor; ScanA4 frees the module itself.
struct Library {
    HMODULE module = LoadLibraryA("KEMRA32.DLL");
    UdOpenFn open = reinterpret_cast<UdOpenFn>(GetProcAddress(module, "UD_Open"));
    UdCloseFn close = reinterpret_cast<UdCloseFn>(GetProcAddress(module, "UD_Close"));
    UdCommandFn command = reinterpret_cast<UdCommandFn>(GetProcAddress(module, "UD_Command"));
    UdReadFn read = reinterpret_cast<UdReadFn>(GetProcAddress(module, "UD_Read"));
};

// One A4 scan; answers the output rate in MB/s, or a negative value.
double ScanA4(const char* adapter)
{
    HMODULE aspi = LoadLibraryA(aspi_test::SystemFolderStandIn().c_str());
    auto attach = reinterpret_cast<AspiSimAttachFn>(GetProcAddress(aspi, "AspiSimAttach"));
    auto detachAll = reinterpret_cast<AspiSimDetachAllFn>(GetProcAddress(aspi, "AspiSimDetachAll"));
    auto setAdapter = reinterpret_cast<AspiSimSetAdapterFn>(GetProcAddress(aspi, "AspiSimSetAdapter"));
    // Clears targets that an earlier run in this process attached.
    detachAll();
    setAdapter(0, adapter, 7);
    sim::SimulatedScanner scanner(sim::SimScannerConfig::ForProduct("Nuvra 5800S"));
    PregeneratedImage target(scanner);
    attach(0, 5, &target);

    Library dll;
    int32_t handle = 0;
    UdErrorRecord err = {sizeof err};
    // Each stage has its own negative answer: -1 for loading and opening, -2 for the set-up, -3
    // for the first read, -4 for a timed read.
    if (!dll.module || dll.open(&handle, 0, &err) != UD_OK)
        return -1;
    UdScanParameters p = {};
    p.size = sizeof p;
    p.lens = 1;
    p.composition = 6;
    p.bitsPerSample = 8;
    p.xResolution = p.yResolution = 600;
    // Coordinates count 1/1200 inch from 0 and include the last one: 9921 / 1200 inch is 210 mm.
    p.right = 9920;  // 210 mm
    p.bottom = 14030; // 297 mm
    p.speed = 1;
    p.largestTone = 255;
    p.contrast = p.brightness = 128;
    p.grayHighlight = p.redHighlight = p.greenHighlight = p.blueHighlight = 255;
    p.colourSequence = 1;
    p.scanMode = 2;
    p.windowFlag = 1;
    UdScanOptions o = {};
    o.size = sizeof o;
    UdParameterRequest request = {sizeof request, 1000, nullptr, &p, &o};
    // Repeats the window, resolution and composition of p, so that the sizes returned belong to
    // the scan being set up. A change to p has to be made here too.
    UdImageSizeRequest sizeRequest = {sizeof sizeRequest, 0, 6, 8, 0, 600, 600, 0, 0, p.right, p.bottom, 1};
    UdImageSize size = {};
    if (dll.command(handle, UC_SET_PARAMETER, &request, nullptr, &err) != UD_OK ||
        dll.command(handle, UC_GET_IMAGE_SIZE, &sizeRequest, &size, &err) != UD_OK ||
        dll.command(handle, UC_START_SCAN, nullptr, nullptr, &err) != UD_OK)
        return -2;
    const uint32_t lineBytes = size.values[2];
    const uint32_t lines = size.values[3];
    // Whole lines only, up to 4 MiB in one read: lines of 15000 bytes would give 279 per read.
    const uint32_t linesPerRead = (4u << 20) / lineBytes;
    std::vector<uint8_t> buffer(static_cast<size_t>(linesPerRead) * lineBytes);
    // The first read starts the pipeline and runs the scanner's warm-up.
    uint32_t got = 0;
    if (dll.read(handle, buffer.data(), lineBytes, &got, &err) != UD_OK)
        return -3;
    uint64_t delivered = 0;
    // The line read above is left out here and in delivered, so the bytes counted match the time
    // measured.
    uint32_t left = lines - 1;
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    while (left > 0) {
        const uint32_t n = left < linesPerRead ? left : linesPerRead;
        // A successful read without data counts as a failure; otherwise left would not shrink and
        // the loop would not end.
        if (dll.read(handle, buffer.data(), n * lineBytes, &got, &err) != UD_OK || got == 0)
            return -4;
        delivered += got;
        left -= got / lineBytes;
    }
    QueryPerformanceCounter(&end);
    // The clock has stopped by now, so parking and closing are not timed. The driver is closed and
    // freed before the target is detached and the ASPI library released.
    dll.command(handle, UC_END_SCAN, nullptr, nullptr, &err);
    dll.close(handle, &err);
    FreeLibrary(dll.module);
    detachAll();
    FreeLibrary(aspi);
    const double seconds = double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
    std::printf("  %u x %u bytes in %.3f s\n", lines, lineBytes, seconds);
    // Decimal megabytes: 100,000,000 bytes in 0.5 s give 200.
    return delivered / seconds / 1e6;
}

} // namespace

int main()
{
    if (!aspi_test::RunsAsWindows9x()) {
        std::printf("driver read bench: needs the Windows 98 settings\n");
        return 1;
    }
    const double plain = ScanA4("VESK SIM HA");
    std::printf("driver UD_Read, A4 600 dpi 24-bit colour, 64 KB READs: %.0f MB/s\n", plain);
    // Differs from the first run only in the adapter name.
    const double large = ScanA4("SIM ZR27 HA");
    std::printf("driver UD_Read, A4 600 dpi 24-bit colour, 2 MB READs (ZR27 adapter): %.0f MB/s\n", large);
    return plain > 0 && large > 0 ? 0 : 1;
}

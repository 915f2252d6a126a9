// Full A4 colour scans from the simulated scanner through KEMRA32.DLL and
// ReadNextBand: MB/s delivered by the engine, and the driver's own UD_Read
// time for the same scan in the same run.
#include "engine/scan_manager.h"

#include "aspi_test_setup.h"
#include "driver_scanner.h"
#include "engine_testing.h"

#include <windows.h>

#include <cstdio>
#include <vector>

VESK_ASPI_TEST_PROGRAM();

namespace {

double Now()
{
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) / double(f.QuadPart);
}

// An A4 frame: 8.27 x 11.69 inches.
const RECT kA4 = {0, 0, 9924, 14028};

bool Run(DriverScanner& scanner, int dpi)
{
    FakeMainControl control;
    UScanManager manager;
    manager.AddJob(new UScanningJob(MakeJob(kModeRgb, kA4, dpi)), false);
    if (!manager.PrepareScan())
        return false;
    const uint32_t bytesPerLine = uint32_t(manager.GetBytesPerLine());
    // The TWAIN layer's buffers: whole lines of at most the largest read block.
    const uint32_t bandBytes = scanner.GetMaxReadBlock() / bytesPerLine * bytesPerLine;
    std::vector<uint8_t> band(bandBytes);
    scanner.readSeconds = 0;
    uint64_t delivered = 0;
    const double start = Now();
    while (manager.GetCurrentJob()) {
        uint32_t size = bandBytes;
        if (!manager.ReadNextBand(band.data(), size))
            return false;
        delivered += size;
        if (manager.State() == 0)
            break;
    }
    const double total = Now() - start;
    const double mb = double(delivered) / 1048576.0;
    std::printf("engine RGB A4 %d dpi: %.1f MB in %.3f s, %.1f MB/s through ReadNextBand; "
                "driver UD_Read %.3f s (%.1f MB/s); engine adds %.1f %% to the driver's time\n",
                dpi, mb, total, mb / total, scanner.readSeconds, mb / scanner.readSeconds,
                (total - scanner.readSeconds) * 100.0 / scanner.readSeconds);
    return true;
}

}  // namespace

int main()
{
    DriverScanner scanner;
    if (!scanner.Ok()) {
        std::printf("engine bench: driver not opened, error %d\n", scanner.LastError().errorCode);
        return 1;
    }
    TestScanner jobScanner;
    for (int dpi : {300, 600})
        if (!Run(scanner, dpi)) {
            std::printf("engine bench: scan at %d dpi failed, error %d\n", dpi,
                        scanner.LastError().errorCode);
            return 1;
        }
    return 0;
}

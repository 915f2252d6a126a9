// Full A4 colour scans through ReadNextBand against the simulated scanner's
// own read time for the same scan in the same run.
#include "engine/scan_manager.h"
#include "engine_testing.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

double Now()
{
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) / double(f.QuadPart);
}

// Counts the time spent inside the scanner's reads.
class TimedScanner : public FakeScanner {
public:
    bool ReadData(void* buffer, uint32_t& count) override
    {
        const double start = Now();
        const bool ok = FakeScanner::ReadData(buffer, count);
        readSeconds += Now() - start;
        return ok;
    }
    double readSeconds = 0;
};

// An A4 frame: 8.27 x 11.69 inches.
const RECT kA4 = {0, 0, 9924, 14028};

void Run(int dpi)
{
    TimedScanner scanner;
    FakeMainControl control;
    UScanManager manager;
    manager.AddJob(new UScanningJob(MakeJob(kModeRgb, kA4, dpi)), false);
    manager.PrepareScan();
    const uint32_t bytesPerLine = uint32_t(manager.GetBytesPerLine());
    const uint32_t bandBytes = scanner.GetMaxReadBlock() / bytesPerLine * bytesPerLine;
    std::vector<uint8_t> band(bandBytes);

    // The driver alone: the same window, the same reads.
    UdParameterRequest& request = scanner.ParameterRequest();
    manager.SetupScanParameters(*manager.GetCurrentJob(), request);
    scanner.SetScanParameters(&request);
    scanner.StartScan();
    double start = Now();
    uint64_t driverBytes = 0;
    for (;;) {
        uint32_t count = bandBytes;
        if (!scanner.ReadData(band.data(), count) || count == 0)
            break;
        driverBytes += count;
    }
    const double driverSeconds = Now() - start;

    // Through the engine.
    manager.PrepareScan();
    scanner.readSeconds = 0;
    uint64_t delivered = 0;
    start = Now();
    while (manager.GetCurrentJob()) {
        uint32_t size = bandBytes;
        if (!manager.ReadNextBand(band.data(), size))
            break;
        delivered += size;
        if (manager.State() == 0)
            break;
    }
    const double engineSeconds = Now() - start;
    const double mb = double(delivered) / 1048576.0;
    std::printf("engine RGB A4 %d dpi: %.1f MB in %.3f s, %.1f MB/s; driver alone %.3f s "
                "(%.1f MB/s, %.1f MB); engine adds %.1f %% over the driver's read time\n",
                dpi, mb, engineSeconds, mb / engineSeconds, driverSeconds,
                double(driverBytes) / 1048576.0 / driverSeconds, double(driverBytes) / 1048576.0,
                (engineSeconds - driverSeconds) * 100.0 / driverSeconds);
}

}  // namespace

int main()
{
    for (int dpi : {300, 600})
        Run(dpi);
    return 0;
}

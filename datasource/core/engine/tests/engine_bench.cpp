// Full A4 colour scans from the simulated scanner through KEMRA32.DLL and
// ReadNextBand: MB/s delivered by the engine, and the driver's own UD_Read
// time for the same scan in the same run.
#include "bench_clock.h"
#include "engine/scan_manager.h"

#include "engine_testing.h"
#include "facade_scanner_testing.h"

#include <windows.h>

#include <cstdio>
#include <vector>

VESK_ASPI_TEST_PROGRAM();

namespace {

// The facade with the time spent in its reads, and in its other scan
// calls (parameters, start, the ready check with its 100 ms pause, end),
// counted.
class TimedFacade : public UFacadeScanner {
public:
    TimedFacade() { SetEngineScanner(this); }
    ~TimedFacade() override { SetEngineScanner(nullptr); }
    bool ReadData(void* buffer, uint32_t& count) override
    {
        return Timed(readSeconds, [&] { return UFacadeScanner::ReadData(buffer, count); });
    }
    bool SetScanParameters(UdParameterRequest* request) override
    {
        return Timed(otherSeconds, [&] { return UFacadeScanner::SetScanParameters(request); });
    }
    bool StartScan() override
    {
        return Timed(otherSeconds, [&] { return UFacadeScanner::StartScan(); });
    }
    bool IsBusy() override { return Timed(otherSeconds, [&] { return UFacadeScanner::IsBusy(); }); }
    bool EndScan(bool park, bool wait) override
    {
        return Timed(otherSeconds, [&] { return UFacadeScanner::EndScan(park, wait); });
    }
    void Reset() { readSeconds = otherSeconds = 0; }

    double readSeconds = 0;
    double otherSeconds = 0;

private:
    template <typename Call>
    bool Timed(double& total, Call call)
    {
        const double start = Now();
        const bool ok = call();
        total += Now() - start;
        return ok;
    }
};

// An A4 frame: 8.27 x 11.69 inches.
const RECT kA4 = {0, 0, 9924, 14028};

bool Run(TimedFacade& scanner, int dpi)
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
    scanner.Reset();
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
    const double driver = scanner.readSeconds + scanner.otherSeconds;
    std::printf("engine RGB A4 %d dpi: %.1f MB in %.3f s, %.1f MB/s through ReadNextBand; "
                "driver UD_Read %.3f s (%.1f MB/s) and its other scan calls %.3f s; "
                "engine adds %.1f %% to the driver's time\n",
                dpi, mb, total, mb / total, scanner.readSeconds, mb / scanner.readSeconds,
                scanner.otherSeconds, (total - driver) * 100.0 / driver);
    return true;
}

}  // namespace

int main()
{
    FacadeWithSimulator simulator;
    if (!simulator.Ok()) {
        std::printf("engine bench: driver not opened, error %d\n",
                    simulator.Facade().ErrorRecord().errorCode);
        return 1;
    }
    TimedFacade scanner;
    TestScanner jobScanner;
    for (int dpi : {300, 600})
        if (!Run(scanner, dpi)) {
            std::printf("engine bench: scan at %d dpi failed, error %d\n", dpi,
                        simulator.Facade().ErrorRecord().errorCode);
            return 1;
        }
    return 0;
}

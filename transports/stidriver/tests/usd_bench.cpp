// UD_Read throughput of a cached A4 600-dpi colour scan over Still Image:
// through VESKUSD's test build and the class driver stand-in, beside the same
// run's scan with the Still Image stand-in's direct target. Each 64 KB READ
// is one Escape; the driver's kernel-object calls per request are counted.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "../../../driver/datapath/tests/scan_bench.h"
#include "scsiscan_standin.h"
#include "sti_test_setup.h"
#include "veskusd_test_setup.h"

VESK_STI_TEST_PROGRAM();

namespace {

constexpr int kRuns = 3;
constexpr wchar_t kName[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001";

// The INI file in the Windows folder. main sets PeripheralType there before the first scan and
// removes it at the end.
std::string DriverIni()
{
    char folder[MAX_PATH] = {};
    GetWindowsDirectoryA(folder, sizeof folder);
    return std::string(folder) + "\\veskdrv.ini";
}

// A missing export gives a null pointer, not an error, so the caller has to test the result before
// calling it.
template <typename Fn>
Fn Bind(HMODULE module, const char* name)
{
    return reinterpret_cast<Fn>(GetProcAddress(module, name));
}

struct Figures {
    double mbps = 0;
    uint64_t requests = 0;
};

// Best MB/s of kRuns scans after the one that fills the cache.
bool TimeScans(Figures* figures)
{
    const bench::DriverEntries driver(LoadLibraryA("KEMRA32.DLL"));
    const HMODULE module = driver.module;
    const auto [open, close, command, read] = std::tuple(driver.open, driver.close, driver.command, driver.read);
    int32_t handle = 0;
    UdErrorRecord err = {sizeof err};
    if (!open || open(&handle, 0, &err) != UD_OK) {
        std::printf("VESKUSD bench: open failed, error %d\n", err.errorCode);
        if (module)
            FreeLibrary(module);
        return false;
    }
    UdScanParameters p = bench::A4Parameters(6, 600);
    UdScanOptions o = {sizeof o};
    UdParameterRequest request = {sizeof request, 1000, nullptr, &p, &o};
    UdImageSize size = {};
    UdImageSizeRequest sizeRequest = {sizeof sizeRequest, 0, 6, 8, 0, 600, 600, 0, 0, p.right, p.bottom, 1};
    command(handle, UC_GET_IMAGE_SIZE, &sizeRequest, &size, &err);
    // The answer gives the bytes per line and the number of lines; the buffer, the read size and
    // the end of the loop all follow from these two.
    const uint32_t lineBytes = size.values[2], lines = size.values[3];
    // As many whole lines as fit in 1 MB. With lines of 14880 bytes, 1048576 / 14880 gives 70
    // lines, or 1041600 bytes a read.
    const uint32_t linesPerRead = (1u << 20) / lineBytes;
    std::vector<uint8_t> buffer(uint64_t(linesPerRead) * lineBytes);
    bool ok = true;
    // kRuns + 1 passes: pass 0 fills the cache and is not counted. The first failure ends the
    // loop.
    for (int run = 0; run <= kRuns && ok; ++run) {
        ok = command(handle, UC_SET_PARAMETER, &request, nullptr, &err) == UD_OK &&
             command(handle, UC_START_SCAN, nullptr, nullptr, &err) == UD_OK;
        uint64_t delivered = 0;
        // The clock starts after the scan has been started and stops before it is ended, so only
        // the reads are timed.
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t done = 0; ok && done < lines;) {
            uint32_t got = 0;
            // The last read asks just for the lines that are left.
            const uint32_t want = std::min(linesPerRead, lines - done);
            // A read that succeeds with no data counts as a failure; otherwise done would never
            // move and the loop would not end.
            ok = read(handle, buffer.data(), want * lineBytes, &got, &err) == UD_OK && got != 0;
            delivered += got;
            done += got / lineBytes;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        command(handle, UC_END_SCAN, nullptr, nullptr, &err);
        // MB here means 1000000 bytes: 200000000 bytes in half a second are 400 MB/s. The best run
        // is kept because other load on the machine can only slow a run down.
        if (ok && run > 0)
            figures->mbps = std::max(figures->mbps, delivered / seconds / 1e6);
    }
    if (!ok)
        std::printf("VESKUSD bench: scan failed, error %d\n", err.errorCode);
    close(handle, &err);
    FreeLibrary(module);
    return ok;
}

}  // namespace

int main()
{
    const std::string ini = DriverIni();
    WritePrivateProfileStringA("VESK_Drivers", "PeripheralType", "VESKSCSI", ini.c_str());
    veskusd_test::DriverServedScanner served;
    HMODULE sti = LoadLibraryA(kStiLibrary);
    auto attach = Bind<StiSimAttachFn>(sti, "StiSimAttach");
    if (!sti_test::StandInLoads() || !served.Ready() || !attach) {
        std::printf("VESKUSD bench: stand-ins not loaded\n");
        return 1;
    }
    bench::CachedScanner scanner(sim::SimScannerConfig::ForProduct("Nuvra 5800S"));

    Figures direct, driver;
    served.DetachAll();
    // The device type has its major type, scanner, in the high 16 bits; the minor type in the low
    // 16 is 0.
    attach(StiDeviceTypeScanner << 16, kName, L"VESK", L"VESK Nuvra 5800S", &scanner);
    bool ok = TimeScans(&direct);

    served.DetachAll();
    served.Attach(&scanner, kName, L"VESK Nuvra 5800S");
    // TimeScans stands on the left of && so that it runs, and its figures are printed, even when
    // the direct scan failed.
    ok = TimeScans(&driver) && ok;
    // Read before DetachAll. The requests and kernel calls cover the whole of TimeScans, with the
    // open and the pass that fills the cache, while the MB/s figure is from the best pass alone.
    const uint64_t requests = served.Build().classDriver()->Log().size();
    const UsdSimCounters counters = served.Build().Counters();

    std::printf("UD_Read, A4 600 dpi 24-bit colour over Still Image, direct target: best %.0f MB/s over %d scans\n",
                direct.mbps, kRuns);
    // Both ratios fall back to 0 when their divisor is 0, as after a failed scan.
    std::printf("UD_Read, same through VESKUSD and the class driver stand-in: best %.0f MB/s (%.2f of direct), "
                "%.2f kernel-object calls per request over %llu requests\n",
                driver.mbps, direct.mbps > 0 ? driver.mbps / direct.mbps : 0.0,
                requests ? double(counters.kernelCalls) / double(requests) : 0.0,
                static_cast<unsigned long long>(requests));
    served.DetachAll();
    veskusd_test::UnregisterServer();
    FreeLibrary(sti);
    // A null value deletes the key, so the setting does not stay behind for other programs that
    // read the file.
    WritePrivateProfileStringA("VESK_Drivers", "PeripheralType", nullptr, ini.c_str());
    return ok ? 0 : 1;
}

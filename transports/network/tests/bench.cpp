// make bench: an A4 colour scan at 600 dpi through the data source's facade,
// locally (driver library, Still Image stand-in, simulated scanner in this
// process) and in network mode (client, NetBIOS stand-in, scan server
// process), each run once to warm the caches and then timed.
#include "net_testing.h"

VESK_STI_TEST_PROGRAM();
VESK_NETBIOS_PROGRAM();

namespace {

using namespace net_testing;

constexpr uint32_t kWidth1200 = 9920;    // 210 mm
constexpr uint32_t kHeight1200 = 14028;  // 297 mm
constexpr uint32_t kDpi = 600;

double TimedScan(UScanner& facade, size_t& bytes)
{
    ScanThroughFacade(facade, true, kDpi, kWidth1200, kHeight1200);
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    bytes = ScanThroughFacade(facade, true, kDpi, kWidth1200, kHeight1200).size();
    QueryPerformanceCounter(&end);
    return double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
}

}  // namespace

int main()
{
    if (!sti_test::StandInLoads() || !netbios_test::StandInLoads() ||
        !wine_test::InstallFromProgramFolder("KEMRA32.DLL", WindowsDir() + "KEMRA32.DLL")) {
        std::printf("lanvok32 bench: stand-ins not in place\n");
        return 1;
    }
    HMODULE sti = LoadLibraryA(kStiLibrary);
    auto attach = reinterpret_cast<StiSimAttachFn>(GetProcAddress(sti, "StiSimAttach"));
    sim::SimulatedScanner scanner(sim::SimScannerConfig::ForProduct("Dorvan D-52"));
    attach(StiDeviceTypeScanner << 16, L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001", L"VESK",
           L"VESK Dorvan D-52", &scanner);

    const std::string caller = UniqueName("BENCHCLI");
    const std::string server = UniqueName("BENCHSRV");
    WriteNames(caller, server);
    ClientLibrary client(kNetClientFile);
    ServerProcess process(server, "");
    NetbiosView view;
    if (!client.Ready() || !process.Started() || !view.Ready()) {
        std::printf("lanvok32 bench: not ready (client %d, server %d, stand-in %d)\n", client.Ready(),
                    process.Started(), view.Ready());
        RemoveNames();
        return 1;
    }

    // Round trips of the smallest exchange and of the largest read.
    if (client.Connect() == 1) {
        LARGE_INTEGER frequency, start, end;
        QueryPerformanceFrequency(&frequency);
        uint8_t reply[2];
        QueryPerformanceCounter(&start);
        for (int i = 0; i < 500; ++i)
            client.open(reply);
        QueryPerformanceCounter(&end);
        const double small = double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart) / 500;
        std::vector<uint8_t> block(65500);
        QueryPerformanceCounter(&start);
        for (int i = 0; i < 200; ++i)
            client.read(0, block.data(), 65500);
        QueryPerformanceCounter(&end);
        const double large = double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart) / 200;
        std::printf("round trip: %.3f ms empty, %.3f ms with 65500 bytes\n", small * 1000, large * 1000);
        client.Disconnect();
    }

    UScanner facade;
    size_t localBytes = 0, networkBytes = 0;
    const double local = TimedScan(facade, localBytes);
    facade.SetNetworkMode(true);
    int status = 0;
    if (facade.ConnectNetwork(kProductKey) == 1) {
        view.clear();
        const double network = TimedScan(facade, networkBytes);
        const double sends = view.served(NCBSEND), receives = view.served(NCBRECV), posted = view.served(0xFF);
        const double mb = 1024.0 * 1024.0;
        std::printf("A4 colour scan, 600 dpi, %zu bytes\n", localBytes);
        std::printf("  local:   %.3f s  %.1f MB/s (reference)\n", local, localBytes / mb / local);
        std::printf("  network: %.3f s  %.1f MB/s  = %.2f of local (goal at least 0.10)\n", network,
                    networkBytes / mb / network, local / network);
        std::printf("  %.0f exchanges per scan; per exchange %.2f sends, %.2f receives, %.2f posted completions\n",
                    sends / 2, sends / sends, receives / sends, posted / sends);
        if (networkBytes != localBytes)
            status = 1;
        facade.DisconnectNetwork();
    } else {
        std::printf("lanvok32 bench: no connection\n");
        status = 1;
    }
    RemoveNames();
    return status;
}

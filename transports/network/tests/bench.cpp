// make bench: an A4 colour scan at 600 dpi through the data source's facade,
// locally (driver library, Still Image stand-in, simulated scanner in this
// process) and in network mode (client, NetBIOS stand-in, scan server
// process), each run once to warm the caches and then timed.
#include "net_testing.h"

#include <sim/scan_server_times.h>

VESK_STI_TEST_PROGRAM();
VESK_NETBIOS_PROGRAM();

namespace {

using namespace net_testing;

// Both extents count 1/1200 inch: 9920 / 1200 * 25.4 is 209.97 mm. At 600 dpi that halves to 4960
// pixels across and 7014 lines down.
constexpr uint32_t kWidth1200 = 9920;    // 210 mm
constexpr uint32_t kHeight1200 = 14028;  // 297 mm
constexpr uint32_t kDpi = 600;

// Seconds for the second of two identical scans. The first scan's result is dropped, so bytes gets
// the size of the timed one alone, while any counter read around this call sees both.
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

double Seconds(const LARGE_INTEGER& start, const LARGE_INTEGER& end)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
}

// Exchanges of the client's framing made straight through the stand-in on a
// session of the bench's own: what the loopback and the server cost without
// the client. Seconds per exchange, for an empty one and a 65500-byte read.
struct Loopback {
    double empty = 0, large = 0;
    bool ok = false;
    // The cost of n exchanges moving so many bytes, by the two sizes' line.
    double Of(double exchanges, double bytes) const
    {
        // Each exchange pays the empty cost, and the bytes add their share of the extra time a
        // full reply takes, 65504 being 65500 data bytes and a 4-byte head. With 0.1 ms empty and
        // 0.6 ms large, 10 exchanges moving 655040 bytes give 1 + 5 = 6 ms, the same as ten large
        // ones.
        return exchanges * empty + bytes / 65504.0 * (large - empty);
    }
};

// Adds a name, calls the server, times both sizes and takes the session and name down again. A
// failed step leaves ok false, and main then prints neither the round trip nor the figures derived
// from it.
Loopback MeasureLoopback(NetbiosView& view, const std::string& server)
{
    Loopback result;
    const std::vector<uint8_t> own = NetName(UniqueName("BENCHRAW"), 0xE1);
    const std::vector<uint8_t> called = NetName(server, 0xE0);
    NCB ncb{};
    ncb.ncb_command = NCBADDNAME;
    std::memcpy(ncb.ncb_name, own.data(), NCBNAMSZ);
    if (view.netbios(&ncb) != NRC_GOODRET)
        return result;
    // The block is cleared before each new command so that no field of the last one carries over.
    ncb = NCB{};
    ncb.ncb_command = NCBCALL;
    std::memcpy(ncb.ncb_name, own.data(), NCBNAMSZ);
    std::memcpy(ncb.ncb_callname, called.data(), NCBNAMSZ);
    // NetBIOS counts these timeouts in half seconds, so 20 lets a receive or a send wait 10
    // seconds before it fails.
    ncb.ncb_rto = 20;
    ncb.ncb_sto = 20;
    const bool called_ok = view.netbios(&ncb) == NRC_GOODRET;
    // Kept apart because ncb is cleared before the hang-up, which still needs the session number.
    const UCHAR lsn = ncb.ncb_lsn;
    std::vector<uint8_t> reply(65504);
    // One request and its reply: two 16-bit words go out, and up to n bytes behind a 4-byte head
    // come back. With n at 65500 the receive length is 65504, which still fits the 16-bit length
    // field and just fills reply.
    const auto exchange = [&](uint16_t command, uint16_t n) {
        uint16_t head[2] = {command, n};
        NCB send{};
        send.ncb_command = NCBSEND;
        send.ncb_lsn = lsn;
        send.ncb_buffer = reinterpret_cast<PUCHAR>(head);
        send.ncb_length = sizeof head;
        NCB receive{};
        receive.ncb_command = NCBRECV;
        receive.ncb_lsn = lsn;
        receive.ncb_buffer = reply.data();
        receive.ncb_length = WORD(n + 4);
        // Neither command carries the ASYNCH flag, so head can live on the stack. After a failed
        // send the receive is skipped, as there would be no reply to wait for.
        return view.netbios(&send) == NRC_GOODRET && view.netbios(&receive) == NRC_GOODRET;
    };
    // One exchange goes ahead of the clock as a warm-up. The loop stops at the first failure but
    // the time is still divided by all the rounds, so perExchange means something only when this
    // returns true.
    const auto timed = [&](uint16_t command, uint16_t n, int rounds, double& perExchange) {
        exchange(command, n);
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        bool ok = true;
        for (int i = 0; i < rounds && ok; ++i)
            ok = exchange(command, n);
        QueryPerformanceCounter(&end);
        perExchange = Seconds(start, end) / rounds;
        return ok;
    };
    if (called_ok)
        result.ok = timed(0x40, 2, 500, result.empty) && timed(0x42, 65500, 200, result.large);
    // The clean-up also runs after a failed call, since the name was added by then. The session
    // goes first: NetBIOS keeps a name registered while it has active sessions.
    ncb = NCB{};
    ncb.ncb_command = NCBHANGUP;
    ncb.ncb_lsn = lsn;
    view.netbios(&ncb);
    ncb = NCB{};
    ncb.ncb_command = NCBDELNAME;
    std::memcpy(ncb.ncb_name, own.data(), NCBNAMSZ);
    view.netbios(&ncb);
    return result;
}

// The scan server's times as it keeps them; zeros when its block is not there.
sim::ScanServerTimes ServerTimes(const std::string& server)
{
    sim::ScanServerTimes times{};
    // Opened by name and not created, so this fails when the server has not set up its block, and
    // the caller gets the zeros.
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, sim::ScanServerTimesName(server).c_str());
    if (!mapping)
        return times;
    if (const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof times)) {
        std::memcpy(&times, view, sizeof times);
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return times;
}

// The client process's stand-in times of one command, per NCB, in ms.
void PrintTimes(const char* what, NetbiosSimTimesFn times, uint8_t command)
{
    NetbiosSimTiming t{};
    if (!times || !times(command, &t) || t.count == 0)
        return;
    // The sums are in microseconds over all NCBs, so dividing by n and by 1000 gives milliseconds
    // for one: 5000 us over 20 NCBs prints as 0.250. The test above keeps n from being zero.
    const double n = double(t.count);
    std::printf("  stand-in %-8s %6llu NCBs, %7.0f bytes each: the caller's time before it %.3f ms, queued %.3f ms,\n"
                "           run %.3f ms (waiting on the socket %.3f ms, in its calls %.3f ms), posted %.3f ms\n",
                what, (unsigned long long)t.count, double(t.bytes) / n, t.callerUs / n / 1000, t.queuedUs / n / 1000,
                t.runUs / n / 1000, t.waitUs / n / 1000, t.callUs / n / 1000, t.postUs / n / 1000);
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
    // Lives in main and is handed over by address. It is declared before the client, the server
    // process and the facade, so it is destroyed after them.
    sim::SimulatedScanner scanner(sim::SimScannerConfig::ForProduct("Dorvan D-52"));
    attach(StiDeviceTypeScanner << 16, L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001", L"VESK",
           L"VESK Dorvan D-52", &scanner);

    const std::string caller = UniqueName("BENCHCLI");
    const std::string server = UniqueName("BENCHSRV");
    // The names are written before the client and the server start, and each return from here on
    // takes them away again with RemoveNames.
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

    // Runs before the client connects, and its session is hung up by the time it returns, so the
    // two measurements do not overlap.
    const Loopback loopback = MeasureLoopback(view, server);
    if (loopback.ok)
        std::printf("round trip without the client (stand-in and server): %.3f ms empty, %.3f ms with 65500 bytes\n",
                    loopback.empty * 1000, loopback.large * 1000);

    // Round trips of the smallest exchange and of the largest read.
    if (client.Connect() == 1) {
        LARGE_INTEGER frequency, start, end;
        QueryPerformanceFrequency(&frequency);
        uint8_t reply[2];
        QueryPerformanceCounter(&start);
        // The same round counts and data sizes as in MeasureLoopback, so the difference between
        // the two printed lines is what the client adds.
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
    // The local run has to come before SetNetworkMode, as the same facade serves both. Its time is
    // the reference for the ratios below.
    const double local = TimedScan(facade, localBytes);
    facade.SetNetworkMode(true);
    int status = 0;
    if (facade.ConnectNetwork(kProductKey) == 1) {
        // Cleared after connecting, so the exchanges that set up the connection stay out of the
        // counts.
        view.clear();
        const sim::ScanServerTimes before = ServerTimes(server);
        const double network = TimedScan(facade, networkBytes);
        const sim::ScanServerTimes after = ServerTimes(server);
        const double sends = view.served(NCBSEND), receives = view.served(NCBRECV), posted = view.served(0xFF);
        auto times = reinterpret_cast<NetbiosSimTimesFn>(GetProcAddress(GetModuleHandleA(kNetbiosLibrary), "NetbiosSimTimes"));
        const double mb = 1024.0 * 1024.0;
        std::printf("A4 colour scan, 600 dpi, %zu bytes\n", localBytes);
        std::printf("  local:   %.3f s  %.1f MB/s (reference)\n", local, localBytes / mb / local);
        // The ratio is local time over network time, so higher is better: 2 s locally and 8 s over
        // the network print as 0.25.
        std::printf("  network: %.3f s  %.1f MB/s  = %.2f of local (goal at least 0.10)\n", network,
                    networkBytes / mb / network, local / network);
        // The network scan runs twice (warming, then timed): the counts hold both.
        std::printf("  %.0f exchanges per scan; per exchange %.2f sends, %.2f receives, %.2f posted completions\n",
                    sends / 2, sends / sends, receives / sends, posted / sends);
        const double requests = double(after.requests - before.requests);
        // Halved to one scan and turned into seconds, while requests covers both scans; hence the
        // factor 2 in the line printed below. A difference of 6000000 us gives 3 s here, and over
        // 300 requests 3 * 2 / 300 * 1000 = 20 ms each.
        const double serving = double(after.serveUs - before.serveUs) / 2 / 1e6;
        if (requests > 0)
            std::printf("  server   %6.0f requests: serving %.3f ms (the driver and the simulated scanner), "
                        "replying %.3f ms each\n",
                        requests, serving * 2 / requests * 1000, double(after.replyUs - before.replyUs) / requests / 1000);
        PrintTimes("SEND", times, NCBSEND);
        PrintTimes("RECEIVE", times, NCBRECV);
        NetbiosSimTiming sent{}, received{};
        if (loopback.ok && times && times(NCBSEND, &sent) && times(NCBRECV, &received)) {
            // Each exchange has one send, so half the sends are the exchanges of one scan. The
            // bytes of both directions are halved likewise.
            const double wire = loopback.Of(double(sent.count) / 2, double(sent.bytes + received.bytes) / 2);
            const double handOffs = double(sent.queuedUs + sent.postUs + received.queuedUs + received.postUs) / 2 / 1e6;
            // What neither the loopback estimate nor the server's own clock explains: 10 s in all
            // with 3 s wire and 4 s serving leaves 3 s. handOffs is printed beside it for
            // comparison and is not subtracted.
            const double rest = network - wire - serving;
            std::printf("  per scan: %.3f s the server's serving (local does that work too), %.3f s the loopback's "
                        "(by the round trips above),\n"
                        "            %.3f s the rest: the client's, the data source's, the messages' and the "
                        "stand-in's hand-offs to its workers (%.3f s)\n",
                        serving, wire, rest, handOffs);
            std::printf("  network with the loopback counted apart: %.3f s = %.2f of local (goal at least 0.10)\n",
                        network - wire, local / (network - wire));
        }
        // Only a differing image size or a failed connection changes the exit status here; missing
        // the speed goal is just printed.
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

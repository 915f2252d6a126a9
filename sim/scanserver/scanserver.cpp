// A scan server for the tests of the network client: a program that adds its
// NetBIOS name, answers the free query by datagram, takes one session at a
// time and serves its requests: the version and caller of the session, the
// client's own commands 0x40-0x42 and the data source's driver-call packets,
// which go to KEMRA32.DLL of the Windows folder and reach a simulated scanner
// through the Still Image stand-in inside this process. It leaves by itself
// after a minute without traffic, or with --once when its first session ends.
// --from-prefix serves the network scanner of the prefix's vesksim.ini that
// names this server, instead of a plain Dorvan D-52, and says "ready" on its
// output once it takes calls.
//
//   scanserver --name SCANSRV [--ready EVENT] [--version TEXT] [--busy USER]
//              [--refuse] [--ping] [--bad short|long|extra|hangup|noreply]
//              [--idle-ms N] [--once] [--from-prefix]
#include <windows.h>
#include <nb30.h>

#include <netbios_test_setup.h>
#include <prefix_scanners_file.h>
#include <sim/driver_packets.h>
#include <sim/scan_server_times.h>
#include <sim/simulated_scanner.h>
#include <sti_test_setup.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kParentVariable[] = "VESK_SCANSERVER_PARENT";
constexpr char kFreeQuery[] = "QFree";
constexpr char kSignOfLife[7] = "Alive?";
constexpr uint8_t kServerSuffix = 0xE0;
constexpr size_t kDatagramSize = 128;
constexpr size_t kFreeAnswer = 4;
constexpr size_t kBusyAnswer = 16;
constexpr size_t kVersionSize = 6;
constexpr size_t kMessageSize = 0xFFFF;   // the largest NetBIOS message
constexpr uint16_t kVersionCommand = 0x101;
constexpr uint16_t kRegisterCommand = 0x103;
constexpr uint16_t kOpenCommand = 0x40;
constexpr uint16_t kCloseCommand = 0x41;
constexpr uint16_t kReadCommand = 0x42;
constexpr DWORD kTickMs = 500;
constexpr UCHAR kReceiveTimeout = 1;   // 500 ms units
constexpr DWORD kScannerType = StiDeviceTypeScanner << 16;
constexpr wchar_t kInternalName[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001";

enum class BadReply { kNone, kShort, kLong, kExtra, kHangUp, kNoReply };

struct Options {
    std::string name;
    std::string ready;
    std::string version = "2.5";
    std::string busyUser;
    bool refuse = false;
    bool ping = false;
    BadReply bad = BadReply::kNone;
    DWORD idleMs = 60000;
    bool once = false;
    bool fromPrefix = false;
};

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--name" && hasValue)
            options.name = argv[++i];
        else if (arg == "--ready" && hasValue)
            options.ready = argv[++i];
        else if (arg == "--version" && hasValue)
            options.version = argv[++i];
        else if (arg == "--busy" && hasValue)
            options.busyUser = argv[++i];
        else if (arg == "--idle-ms" && hasValue)
            options.idleMs = DWORD(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--refuse")
            options.refuse = true;
        else if (arg == "--ping")
            options.ping = true;
        else if (arg == "--once")
            options.once = true;
        else if (arg == "--from-prefix")
            options.fromPrefix = true;
        else if (arg == "--bad" && hasValue) {
            std::string kind = argv[++i];
            options.bad = kind == "short"    ? BadReply::kShort
                          : kind == "long"   ? BadReply::kLong
                          : kind == "extra"  ? BadReply::kExtra
                          : kind == "hangup" ? BadReply::kHangUp
                                             : BadReply::kNoReply;
        } else
            return false;
    }
    return !options.name.empty() && options.name.size() <= 15;
}

// Writes a 16-byte NetBIOS name: the text, blanks, then the suffix in the last byte. SCANSRV with
// 0xE0 becomes seven letters, eight blanks and 0xE0. The text must not exceed 15 characters, which
// ParseOptions checks for the server's name.
void MakeName(UCHAR* out, const std::string& text, UCHAR suffix)
{
    std::memset(out, ' ', NCBNAMSZ);
    std::memcpy(out, text.data(), text.size());
    out[NCBNAMSZ - 1] = suffix;
}

// One asynchronous NCB completing by its event.
struct PendingNcb {
    // Netbios keeps using this block and the buffer until the command completes, so the object
    // must stay at its address while one is pending.
    NCB ncb{};
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<uint8_t> buffer;
    bool active = false;
    ~PendingNcb() { CloseHandle(event); }
    // Clears the block and prepares a command without starting it. Callers then fill in the name,
    // number or timeout and call Go; fields set before Submit are wiped, as are the previous
    // command's results.
    void Submit(UCHAR command, size_t size)
    {
        std::memset(&ncb, 0, sizeof ncb);
        buffer.assign(size, 0);
        ncb.ncb_command = command | ASYNCH;
        ncb.ncb_buffer = buffer.data();
        ncb.ncb_length = WORD(size);
        ncb.ncb_event = event;
        ResetEvent(event);
        active = true;
    }
    void Go()
    {
        // A command refused at once is not left waiting for a completion: the event is set by
        // hand, so Run still wakes and the return code is looked at.
        if (Netbios(&ncb) != NRC_GOODRET) {
            active = false;
            SetEvent(event);
        }
    }
};

int64_t Ticks()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// The server's times in shared memory; nothing is kept when the block cannot be made.
class TimesBlock {
public:
    explicit TimesBlock(const std::string& serverName)
    {
        QueryPerformanceFrequency(&frequency);
        // Backed by the paging file, so a newly made block starts as zeros. If another process
        // already holds a block of this name, that one is opened with its counts.
        mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(sim::ScanServerTimes),
                                     sim::ScanServerTimesName(serverName).c_str());
        if (mapping)
            times = static_cast<sim::ScanServerTimes*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    }
    ~TimesBlock()
    {
        if (times)
            UnmapViewOfFile(times);
        if (mapping)
            CloseHandle(mapping);
    }
    TimesBlock(const TimesBlock&) = delete;
    TimesBlock& operator=(const TimesBlock&) = delete;

    void Count(int64_t serveTicks, int64_t replyTicks)
    {
        if (!times)
            return;
        ++times->requests;
        times->serveUs += Us(serveTicks);
        times->replyUs += Us(replyTicks);
    }

private:
    // Goes through double because ticks times a million could overflow 64 bits at large counts. At
    // 10 MHz, 25000 ticks give 2500 microseconds; a fraction is cut off.
    uint64_t Us(int64_t ticks) const { return uint64_t(double(ticks) * 1e6 / double(frequency.QuadPart)); }

    LARGE_INTEGER frequency{};
    HANDLE mapping = nullptr;
    sim::ScanServerTimes* times = nullptr;
};

// Runs on one thread as a loop with two states. While lsn is 0 it waits for a datagram or a call;
// CallArrived sets lsn, and Run then receives requests for RequestArrived until HangUp clears lsn
// and listens again. Start must succeed before Run, since it posts the first datagram receive and
// listen.
class Server {
public:
    explicit Server(const Options& options) : options(options), timesBlock(options.name)
    {
        MakeName(name, options.name, kServerSuffix);
    }

    // Resets the adapter first, as Netbios requires before a process's other commands, then adds
    // the name. The name number must be known before the datagram receive is posted, and a name
    // that cannot be added fails the start.
    bool Start()
    {
        NCB ncb{};
        ncb.ncb_command = NCBRESET;
        Netbios(&ncb);
        std::memset(&ncb, 0, sizeof ncb);
        ncb.ncb_command = NCBADDNAME;
        std::memcpy(ncb.ncb_name, name, NCBNAMSZ);
        if (Netbios(&ncb) != NRC_GOODRET)
            return false;
        nameNumber = ncb.ncb_num;
        PostDatagramReceive();
        PostListen();
        return true;
    }

    // Serves until the idle time passed or the parent (when relaunched) left.
    // A session's requests are received right here, without a thread between
    // them and the reply; a receive that times out lets the datagrams in.
    void Run(HANDLE parent)
    {
        // Adds up quiet waits of about 500 ms; traffic sets it back to 0. The default limit of
        // 60000 is reached after 120 quiet waits in a row.
        DWORD idle = 0;
        while (idle < options.idleMs) {
            if (parent && WaitForSingleObject(parent, 0) == WAIT_OBJECT_0)
                return;
            if (lsn) {
                if (WaitForSingleObject(datagram.event, 0) == WAIT_OBJECT_0)
                    DatagramArrived();
                const UCHAR code = ReceiveRequest();
                if (code == NRC_CMDTMO) {
                    idle += kReceiveTimeout * 500u;
                    continue;
                }
                idle = 0;
                // A request needs its four header bytes, which RequestArrived reads without
                // checking. A shorter message is treated like a closed or failed session: it is
                // hung up and, with --once, the server ends.
                if (code == NRC_GOODRET && request.size() >= 4) {
                    RequestArrived();
                    continue;
                }
                HangUp();
                if (options.once)
                    return;
                continue;
            }
            // The parent stands last so that a count of 2 leaves out its null handle. With several
            // events set the lowest index wins, so datagrams go before calls. The parent's exit or
            // a failed wait ends the loop.
            HANDLE events[3] = {datagram.event, listen.event, parent};
            const DWORD count = parent ? 3 : 2;
            DWORD which = WaitForMultipleObjects(count, events, FALSE, kTickMs);
            if (which == WAIT_TIMEOUT) {
                idle += kTickMs;
                continue;
            }
            idle = 0;
            if (which == WAIT_OBJECT_0)
                DatagramArrived();
            else if (which == WAIT_OBJECT_0 + 1)
                CallArrived();
            else
                return;
        }
    }

private:
    void PostDatagramReceive()
    {
        datagram.Submit(NCBDGRECV, kDatagramSize);
        datagram.ncb.ncb_num = nameNumber;
        datagram.Go();
    }
    void PostListen()
    {
        listen.Submit(NCBLISTEN, 0);
        std::memcpy(listen.ncb.ncb_name, name, NCBNAMSZ);
        // This receive timeout passes to the session that the listen opens. Without it
        // ReceiveRequest would block for as long as the client is silent, and neither the idle
        // time nor the datagrams would get a turn.
        listen.ncb.ncb_rto = kReceiveTimeout;
        // A refusing server listens for nobody: every call is turned away.
        if (options.refuse)
            MakeName(listen.ncb.ncb_callname, "NOBODY", 0);
        else
            listen.ncb.ncb_callname[0] = '*';
        listen.Go();
    }
    UCHAR ReceiveRequest()
    {
        // Grown to the full message size for the receive and cut to the received length
        // afterwards; a timeout or failure leaves it empty.
        request.resize(kMessageSize);
        NCB ncb{};
        ncb.ncb_command = NCBRECV;
        ncb.ncb_lsn = lsn;
        ncb.ncb_buffer = request.data();
        ncb.ncb_length = WORD(request.size());
        const UCHAR code = Netbios(&ncb);
        request.resize(code == NRC_GOODRET ? ncb.ncb_length : 0);
        return code;
    }
    void SendDatagram(const UCHAR* to, const void* data, size_t size)
    {
        NCB ncb{};
        ncb.ncb_command = NCBDGSEND;
        ncb.ncb_num = nameNumber;
        std::memcpy(ncb.ncb_callname, to, NCBNAMSZ);
        ncb.ncb_buffer = static_cast<PUCHAR>(const_cast<void*>(data));
        ncb.ncb_length = WORD(size);
        Netbios(&ncb);
    }
    bool Send(const std::vector<uint8_t>& message)
    {
        NCB ncb{};
        ncb.ncb_command = NCBSEND;
        ncb.ncb_lsn = lsn;
        ncb.ncb_buffer = const_cast<PUCHAR>(message.data());
        ncb.ncb_length = WORD(message.size());
        return Netbios(&ncb) == NRC_GOODRET;
    }
    void HangUp()
    {
        NCB ncb{};
        ncb.ncb_command = NCBHANGUP;
        ncb.ncb_lsn = lsn;
        Netbios(&ncb);
        lsn = 0;
        PostListen();
    }

    void DatagramArrived()
    {
        const bool ok = datagram.ncb.ncb_retcode == NRC_GOODRET;
        // Copied out, like the sender's name, before the receive is posted again, because that
        // reuses the same buffer and block.
        const std::vector<uint8_t> bytes(datagram.buffer.begin(), datagram.buffer.begin() + datagram.ncb.ncb_length);
        UCHAR from[NCBNAMSZ];
        std::memcpy(from, datagram.ncb.ncb_callname, NCBNAMSZ);
        PostDatagramReceive();
        if (!ok || bytes.size() != sizeof kFreeQuery || std::memcmp(bytes.data(), kFreeQuery, sizeof kFreeQuery) != 0)
            return;
        // The sign of life goes first and the real answer follows it: the 16-byte user name when
        // busy, otherwise four bytes starting with 1.
        if (options.ping)
            SendDatagram(from, kSignOfLife, sizeof kSignOfLife);
        if (!options.busyUser.empty()) {
            char user[kBusyAnswer] = {};
            std::memcpy(user, options.busyUser.data(), std::min(options.busyUser.size(), kBusyAnswer));
            SendDatagram(from, user, kBusyAnswer);
            return;
        }
        const uint8_t free[kFreeAnswer] = {1, 0, 0, 0};
        SendDatagram(from, free, sizeof free);
    }

    void CallArrived()
    {
        ResetEvent(listen.event);
        if (listen.ncb.ncb_retcode != NRC_GOODRET) {
            PostListen();
            return;
        }
        // From here Run receives on this session. No new listen is posted until HangUp, which is
        // what keeps the server to one session at a time.
        lsn = listen.ncb.ncb_lsn;
    }

    // A request is a 2-byte command, the 2-byte size n of the wanted reply payload, and the data.
    // Serve fills the payload, which is then cut or zero-filled to n bytes.
    void RequestArrived()
    {
        uint16_t command, n;
        std::memcpy(&command, request.data(), 2);
        std::memcpy(&n, request.data() + 2, 2);
        const uint8_t* data = request.data() + 4;
        const uint32_t m = uint32_t(request.size()) - 4u;
        std::vector<uint8_t> payload;
        const int64_t start = Ticks();
        int result = Serve(command, data, m, n, payload);
        const int64_t served = Ticks();
        payload.resize(n, 0);

        std::vector<uint8_t> reply(2, 0);
        const int16_t result16 = int16_t(result);
        std::memcpy(reply.data(), &result16, 2);
        // With n of 0 the reply is the 2-byte result alone. Otherwise two zero bytes follow the
        // result and the payload starts at offset 4: by default a version request with n of 6 gets
        // ten bytes, four zeros, 2.5 and three zeros.
        if (n) {
            reply.resize(4 + size_t(n), 0);
            std::memcpy(reply.data() + 4, payload.data(), n);
        }
        // The version and register commands are left out, so a session can be set up before the
        // bad reply hits a command below 0x101.
        const BadReply bad = command < kVersionCommand && !badUsed ? options.bad : BadReply::kNone;
        badUsed = badUsed || bad != BadReply::kNone;
        switch (bad) {
        case BadReply::kNone:
            Send(reply);
            timesBlock.Count(served - start, Ticks() - served);
            break;
        case BadReply::kShort:
            reply.pop_back();
            Send(reply);
            break;
        case BadReply::kLong:
            reply.resize(reply.size() + 16, 0xEE);
            Send(reply);
            break;
        case BadReply::kExtra:
            Send(reply);
            Send(std::vector<uint8_t>(3, 0xEE));
            break;
        case BadReply::kHangUp:
            HangUp();
            return;
        case BadReply::kNoReply:
            break;
        }
    }

    // Answers the session and client commands here and hands other values to ServeDriverPacket.
    // The payload arrives empty and may come back in a size other than n. RequestArrived cuts the
    // result to 16 bits.
    int Serve(uint16_t command, const uint8_t* data, uint32_t m, uint16_t n, std::vector<uint8_t>& payload)
    {
        switch (command) {
        case kVersionCommand:
            payload.assign(kVersionSize, 0);
            std::memcpy(payload.data(), options.version.data(), std::min(options.version.size(), kVersionSize));
            return 0;
        case kRegisterCommand:
        case kOpenCommand:
        case kCloseCommand:
            return 0;
        case kReadCommand:
            payload.resize(n);
            // A fixed pattern that a test can recompute: 1, 8, 15 and so on, modulo 256, so index
            // 37 gives 260 - 256 = 4.
            for (size_t i = 0; i < payload.size(); ++i)
                payload[i] = uint8_t(i * 7 + 1);
            return 0;
        default:
            return sim::ServeDriverPacket(command, data, m, n, payload);
        }
    }

    // Held by reference, so main's Options must outlive the server.
    const Options& options;
    UCHAR name[NCBNAMSZ];
    UCHAR nameNumber = 0;
    UCHAR lsn = 0;
    bool badUsed = false;   // a bad reply is sent once in the server's life
    TimesBlock timesBlock;
    PendingNcb datagram;
    PendingNcb listen;
    std::vector<uint8_t> request;
};

// A relaunched child leaves with the parent that the test holds.
HANDLE ParentProcess()
{
    char text[32] = {};
    if (!GetEnvironmentVariableA(kParentVariable, text, sizeof text))
        return nullptr;
    const DWORD pid = DWORD(std::strtoul(text, nullptr, 10));
    // The first process finds its own id and has no parent to watch. A failed OpenProcess also
    // gives null, and Run then relies on the idle time or --once.
    return pid == GetCurrentProcessId() ? nullptr : OpenProcess(SYNCHRONIZE, FALSE, pid);
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: scanserver --name NAME [--ready EVENT] [--version TEXT] [--busy USER]\n"
                             "       [--refuse] [--ping] [--bad short|long|extra|hangup|noreply] [--idle-ms N]\n");
        return 2;
    }
    // Done before the preparation, so a process relaunched from there inherits the variable. An
    // existing value is kept, because it names the process that the test holds.
    if (!GetEnvironmentVariableA(kParentVariable, nullptr, 0))
        SetEnvironmentVariableA(kParentVariable, std::to_string(GetCurrentProcessId()).c_str());
    if (!sti_test::PrepareProgram(nullptr) || !netbios_test::PrepareProgram())
        return 3;
    HANDLE parent = ParentProcess();

    HMODULE sti = LoadLibraryA(kStiLibrary);
    auto attach = sti ? reinterpret_cast<StiSimAttachFn>(GetProcAddress(sti, "StiSimAttach")) : nullptr;
    if (!attach)
        return 4;
    std::unique_ptr<sim::SimulatedScanner> scanner;
    if (options.fromPrefix) {
        // The server name is compared without regard to case, and the loop runs on after a match,
        // so the last matching scanner is the one served.
        for (sim::PrefixScanner& p : sim::ReadPrefixScannersFile("scanserver").scanners)
            if (p.transport == sim::ScannerTransport::Network && _stricmp(p.server.c_str(), options.name.c_str()) == 0)
                scanner = std::make_unique<sim::SimulatedScanner>(std::move(p.config));
        if (!scanner) {
            std::fprintf(stderr, "scanserver: vesksim.ini has no network scanner with Server=%s\n",
                         options.name.c_str());
            return 6;
        }
    } else {
        scanner = std::make_unique<sim::SimulatedScanner>(sim::SimScannerConfig::ForProduct("Dorvan D-52"));
    }
    // The attach gets a plain pointer while the unique_ptr keeps ownership, so the scanner lives
    // until main returns. It is attached before Start so that the first driver packet finds it.
    attach(kScannerType, kInternalName, L"VESK", L"VESK Dorvan D-52", scanner.get());

    Server server(options);
    if (!server.Start())
        return 5;
    // Said after Start, when the listen is posted. The flush matters because output to a pipe is
    // buffered and the reader would otherwise wait until the server exits.
    if (options.fromPrefix) {
        std::printf("ready\n");
        std::fflush(stdout);
    }
    // The event must exist already, since it is opened and not created; if it cannot be opened,
    // the server runs on without signalling.
    if (!options.ready.empty())
        if (HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, options.ready.c_str())) {
            SetEvent(ready);
            CloseHandle(ready);
        }
    server.Run(parent);
    return 0;
}

// The network client (its test build, PORVTEST.DLL) against a hostile scan
// server: this program started a second time as the server, which owns the
// server's NetBIOS name on the stand-in (in a process of its own, as the
// client resets the adapter of its own process) and answers the client's
// free query and requests with the input. The client connects, opens, reads,
// runs commands, closes and disconnects. An input is the free answer (a
// length choice and its bytes), then per request a 16-bit reply length and
// the reply's bytes; the server stops answering when the input ends.
//
// The client's clock is the test build's: it stands still while the server
// is about to answer and runs fast once the server only waits or has given
// up, so that no wait of the client costs real seconds.
#include "fuzz.h"

#include <windows.h>
#include <nb30.h>

#include "net_testing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

VESK_NETBIOS_PROGRAM();

namespace {

using fuzz::Bytes;
using namespace net_testing;

constexpr size_t kDatagramChoices[] = {4, 12, 16, 7};
constexpr DWORD kServerWaitMs = 10000;     // the server's longest wait for the client
constexpr DWORD kSlowStep = 100, kFastStep = 4000;

std::unique_ptr<ClientLibrary> g_client;
std::unique_ptr<BoxCloser> g_boxes;   // the client's error boxes, answered
std::string g_caller, g_server;
std::vector<uint8_t> g_serverName;
UCHAR g_serverNum = 0;
// Manual-reset events shared with the server process: it waits for the
// client, it has given up, an input is ready for it.
HANDLE g_serverWaiting = nullptr, g_serverDone = nullptr, g_go = nullptr, g_clientGone = nullptr;
std::string g_inputFile;
DWORD g_now = 1000000;
unsigned g_inputs = 0, g_connects = 0;

bool IsSet(HANDLE event)
{
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

DWORD __stdcall ClientClock()
{
    return g_now += IsSet(g_serverDone) ? kFastStep : IsSet(g_serverWaiting) ? kSlowStep : 0;
}

// Events and the input file named for the client process.
void OpenShared(DWORD client, bool create)
{
    const std::string tag = std::to_string(client);
    auto event = [&](const char* name) {
        const std::string full = std::string("VeskFuzzNetwork") + name + tag;
        return create ? CreateEventA(nullptr, TRUE, FALSE, full.c_str()) : OpenEventA(EVENT_ALL_ACCESS, FALSE, full.c_str());
    };
    g_serverWaiting = event("Waiting");
    g_serverDone = event("Done");
    g_go = event("Go");
    g_clientGone = event("ClientGone");
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    g_inputFile = std::string(folder) + "fuzz-network-" + tag + ".bin";
}

// Runs an NCB and waits for it at most limitMs, or until the client is
// gone; a late one is cancelled.
UCHAR Submit(NCB& ncb, DWORD limitMs)
{
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ncb.ncb_command |= ASYNCH;
    ncb.ncb_lana_num = 0;
    ncb.ncb_event = done;
    if (Netbios(&ncb) != NRC_GOODRET && ncb.ncb_retcode != NRC_PENDING) {
        CloseHandle(done);
        return ncb.ncb_retcode;
    }
    const HANDLE waits[2] = {done, g_clientGone};
    if (WaitForMultipleObjects(g_clientGone ? 2 : 1, waits, FALSE, limitMs) != WAIT_OBJECT_0) {
        NCB cancel{};
        cancel.ncb_command = NCBCANCEL;
        cancel.ncb_buffer = reinterpret_cast<PUCHAR>(&ncb);
        Netbios(&cancel);
        WaitForSingleObject(done, INFINITE);
    }
    CloseHandle(done);
    return ncb.ncb_cmd_cplt;
}

// Waits for the client: its clock runs meanwhile.
UCHAR AwaitClient(NCB& ncb)
{
    SetEvent(g_serverWaiting);
    const UCHAR code = Submit(ncb, kServerWaitMs);
    ResetEvent(g_serverWaiting);
    return code;
}

// The server's answers to one input.
void Serve(const Bytes& input)
{
    fuzz::Reader in(input);
    // The free query, answered with one of the lengths the client knows or
    // another.
    uint8_t query[128] = {};
    NCB receive{};
    receive.ncb_command = NCBDGRECV;
    receive.ncb_num = g_serverNum;
    receive.ncb_buffer = query;
    receive.ncb_length = sizeof query;
    bool asked = false;
    while (!asked && AwaitClient(receive) == NRC_GOODRET) {
        asked = std::memcmp(query, "QFree", 5) == 0;   // not the Ack of a sign of life
        receive.ncb_length = sizeof query;
    }
    if (asked && !in.AtEnd()) {
        const uint8_t choice = in.U8();
        const size_t length = choice < 4 * 50 ? kDatagramChoices[choice % 4] : choice % 129;
        Bytes answer = in.Take(length);
        answer.resize(length);
        NCB send{};
        send.ncb_command = NCBDGSEND;
        send.ncb_num = g_serverNum;
        std::memcpy(send.ncb_callname, receive.ncb_callname, NCBNAMSZ);
        send.ncb_buffer = answer.data();
        send.ncb_length = WORD(answer.size());
        Submit(send, kServerWaitMs);
    }
    NCB listen{};
    listen.ncb_command = NCBLISTEN;
    std::memcpy(listen.ncb_name, g_serverName.data(), NCBNAMSZ);
    std::memset(listen.ncb_callname, ' ', NCBNAMSZ);
    listen.ncb_callname[0] = '*';
    listen.ncb_rto = listen.ncb_sto = 20;
    if (!in.AtEnd() && AwaitClient(listen) == NRC_GOODRET) {
        std::vector<uint8_t> request(0x10000);
        while (!in.AtEnd()) {
            NCB take{};
            take.ncb_command = NCBRECV;
            take.ncb_lsn = listen.ncb_lsn;
            take.ncb_buffer = request.data();
            take.ncb_length = WORD(request.size() - 1);
            if (AwaitClient(take) != NRC_GOODRET)
                break;
            Bytes reply = in.Take(in.U16());
            NCB send{};
            send.ncb_command = NCBSEND;
            send.ncb_lsn = listen.ncb_lsn;
            send.ncb_buffer = reply.data();
            send.ncb_length = WORD(reply.size());
            if (Submit(send, kServerWaitMs) != NRC_GOODRET)
                break;
        }
        SetEvent(g_serverDone);
        NCB hangUp{};
        hangUp.ncb_command = NCBHANGUP;
        hangUp.ncb_lsn = listen.ncb_lsn;
        Submit(hangUp, kServerWaitMs);
    }
    SetEvent(g_serverDone);
}

// The server process: owns the name, then serves each input the client
// process hands over, until that process ends.
int ServerMain(DWORD client)
{
    OpenShared(client, false);
    HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, client);
    if (!g_serverWaiting || !g_serverDone || !g_go || !g_clientGone || !parent)
        return 2;
    NCB add{};
    add.ncb_command = NCBADDNAME;
    std::memcpy(add.ncb_name, g_serverName.data(), NCBNAMSZ);
    if (Submit(add, 10000) != NRC_GOODRET)
        return 2;
    g_serverNum = add.ncb_num;
    SetEvent(g_serverDone);   // ready
    const HANDLE waits[2] = {g_go, parent};
    while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) {
        ResetEvent(g_go);
        Serve(fuzz::ReadFileBytes(g_inputFile));
    }
    return 0;
}

bool Run(const Bytes& input, std::string& why)
{
    if (!fuzz::WriteFileBytes(g_inputFile, input)) {
        why = "cannot write the server's input";
        return false;
    }
    ResetEvent(g_serverWaiting);
    ResetEvent(g_serverDone);
    ResetEvent(g_clientGone);
    SetEvent(g_go);
    ClientLibrary& c = *g_client;
    ++g_inputs;
    if (c.Connect() == 1) {
        ++g_connects;
        fuzz::CheckHeap("the connect");
        uint8_t block[0x1100] = {};
        c.open(block);
        fuzz::CheckHeap("DM_OPEN");
        c.read(0, block, 0x1000);
        fuzz::CheckHeap("DM_READ");
        c.command(0, 0x50, block, 16 | 32 << 16);
        fuzz::CheckHeap("NET_DM_COMMAND");
        const uint16_t words[3] = {8, 8, 0};
        std::memcpy(block, words, sizeof words);
        c.dmCommand(0, 1, block);
        fuzz::CheckHeap("DM_COMMAND");
        c.close(0);
        fuzz::CheckHeap("DM_CLOSE");
    }
    c.Disconnect();
    fuzz::CheckHeap("the disconnect");
    SetEvent(g_clientGone);
    WaitForSingleObject(g_serverDone, INFINITE);
    return true;
}

// A reply: its result word, the client's length word back and the data.
void Reply(fuzz::Writer& w, int16_t result, const Bytes& data, bool noData = false)
{
    const size_t length = noData ? 2 : 4 + data.size();
    w.U16(uint32_t(length)).U16(uint16_t(result));
    if (!noData)
        w.U16(uint32_t(data.size())).Put(data);
}

Bytes Answers(uint8_t datagram, int readBytes)
{
    fuzz::Writer w;
    w.U8(datagram).Put(Bytes(kDatagramChoices[datagram % 4], 'F'));
    Reply(w, 0, Bytes{'2', '.', '5', 0, 0, 0});   // version
    Reply(w, 0, {}, true);                          // register
    Reply(w, 0, Bytes{7, 0});                       // open
    Reply(w, 0, Bytes(size_t(readBytes), 0x5A));    // read
    Reply(w, 0, Bytes(32, 1));                      // a packet command
    Reply(w, 0, Bytes(20, 2));                      // a record command
    Reply(w, 0, {}, true);                          // close
    return w.bytes;
}

std::vector<Bytes> Seeds()
{
    // Free, free with a kept answer, busy (the user's name), a sign of life.
    return {Answers(0, 4096), Answers(1, 100), Answers(2, 10), Answers(3, 0), Bytes{0}};
}

PROCESS_INFORMATION g_serverProcess{};

void SetUp()
{
    g_caller = UniqueName("FZCLIENT");
    OpenShared(GetCurrentProcessId(), true);
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string line = "\"" + std::string(self) + "\" --serve " + std::to_string(GetCurrentProcessId());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &g_serverProcess) ||
        WaitForSingleObject(g_serverDone, 60000) != WAIT_OBJECT_0) {
        std::printf("the server does not start\n");
        std::exit(2);
    }
    g_client = std::make_unique<ClientLibrary>(kNetClientTestFile);
    if (!g_client->Ready() || !g_client->setTickSource) {
        std::printf("the client does not load\n");
        std::exit(2);
    }
    g_client->setTickSource(&ClientClock);
    // Started once the client is loaded: a thread reading windows while the
    // client's start makes its own window can stall that start.
    g_boxes = std::make_unique<BoxCloser>();
    WriteNames(g_caller, g_server);
}

void TearDown()
{
    std::printf("the client connected for %u of %u inputs\n", g_connects, g_inputs);
    g_client->Disconnect();
    g_client->setTickSource(nullptr);
    g_client.reset();
    RemoveNames();
    TerminateProcess(g_serverProcess.hProcess, 0);
    WaitForSingleObject(g_serverProcess.hProcess, 10000);
    CloseHandle(g_serverProcess.hThread);
    CloseHandle(g_serverProcess.hProcess);
    DeleteFileA(g_inputFile.c_str());
    g_boxes.reset();
}

}  // namespace

int main(int argc, char** argv)
{
    // The server's name, the same in both processes: named for the client's.
    const bool serving = argc == 3 && std::strcmp(argv[1], "--serve") == 0;
    const DWORD client = serving ? DWORD(std::strtoul(argv[2], nullptr, 10)) : GetCurrentProcessId();
    g_server = "FZSERVER" + std::to_string(client % 100000);
    g_serverName = NetName(g_server, 0xE0);
    if (serving)
        return ServerMain(client);
    fuzz::Target target{"network", Seeds, Run, SetUp, TearDown};
    target.maxInput = 1 << 14;
    return fuzz::Main(target, argc, argv);
}

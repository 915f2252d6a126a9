// The network client PORVIN32.DLL against the scan server program, through
// the NetBIOS stand-in: the connect as it goes on the wire, the client's
// messages, its own commands and whole scans through the data source's facade.
#include "net_testing.h"

#include <map>

#include "box_screenshot.h"

VESK_STI_TEST_PROGRAM();
VESK_NETBIOS_PROGRAM();

namespace {

using namespace net_testing;

// Asynchronous commands carry the ASYNCH bit 0x80 in the log: NCBSEND 0x14 becomes 0x94. A count
// of the plain command therefore misses them.
constexpr uint8_t kAsyncSend = NCBSEND | ASYNCH;
constexpr uint8_t kAsyncReceive = NCBRECV | ASYNCH;
constexpr uint8_t kAsyncDatagramReceive = NCBDGRECV | ASYNCH;

class NetClient : public ::testing::Test {
protected:
    // An ASSERT that fails here skips the test body, but TearDown still runs. The log is cleared
    // last, so it starts with the test's own traffic.
    void SetUp() override
    {
        ASSERT_TRUE(netbios_test::StandInLoads());
        ASSERT_TRUE(view.Ready());
        ASSERT_TRUE(wine_test::InstallFromProgramFolder("KEMRA32.DLL", WindowsDir() + "KEMRA32.DLL"));
        ASSERT_TRUE(client.Ready());
        WriteNames(caller, server);
        view.clear();
    }
    void TearDown() override
    {
        // Null when the load failed or the test unloaded the client; its function pointers must
        // not be called then.
        if (client.module)
            client.Disconnect();
        RemoveNames();
    }
    // The server runs as long as the returned pointer lives, so a test has to hold it while it
    // needs the server. A failed start is recorded but does not stop the test.
    std::unique_ptr<ServerProcess> StartServer(const std::string& knobs)
    {
        auto process = std::make_unique<ServerProcess>(server, knobs);
        EXPECT_TRUE(process->Started());
        return process;
    }
    // Connects while a user reads and closes the boxes; answers their texts.
    std::vector<std::string> ConnectExpecting(int expected)
    {
        // Has to exist before Connect, which does not return while a message box is open.
        BoxCloser closer;
        EXPECT_EQ(client.Connect(), expected);
        return closer.Texts();
    }
    size_t CountOf(uint8_t command) const
    {
        std::vector<uint8_t> commands = view.Commands();
        return size_t(std::count(commands.begin(), commands.end(), command));
    }
    void ExpectNothingLeft()
    {
        EXPECT_EQ(view.pending(), 0);
        EXPECT_EQ(view.names(), 0);
        EXPECT_EQ(view.sessions(), 0);
        EXPECT_EQ(ClientWindow(), nullptr);
    }

    std::string caller = UniqueName("CLIENT");
    std::string server = UniqueName("SCANSRV");
    NetbiosView view;
    ClientLibrary client{kNetClientFile};
};

std::vector<uint8_t> Bytes(const uint8_t* data, size_t size) { return std::vector<uint8_t>(data, data + size); }

TEST_F(NetClient, ConnectGoesOnTheWireInTheDescribedOrderAndDisconnectLeavesNothing)
{
    auto process = StartServer("");
    ASSERT_EQ(client.Connect(), 1);
    // The free answer is followed by a new datagram receive.
    const std::vector<uint8_t> expected = {NCBRESET,   0,          NCBADDNAME,    kAsyncDatagramReceive,
                                           NCBDGSEND,  kAsyncDatagramReceive,     NCBCALL,
                                           kAsyncSend, kAsyncReceive, kAsyncSend, kAsyncReceive};
    // Indices used below: 0 is the reset, 1 the adapter probe, 2 the added name, 4 the query
    // whether the server is free, 6 the call, 7 and 8 the version exchange, 9 and 10 the
    // registration.
    ASSERT_EQ(view.Commands(), expected);
    const std::vector<NetbiosLogEntry> log = view.Log();
    const std::vector<uint8_t> own = NetName(caller, 0xE1);
    const std::vector<uint8_t> peer = NetName(server, 0xE0);
    EXPECT_EQ(log[1].retcode, NRC_ILLCMD);   // the adapter is there
    EXPECT_EQ(Bytes(log[2].name, 16), own);
    // The number the add-name command returned identifies the name in the datagram commands.
    EXPECT_EQ(log[3].num, log[2].num);
    EXPECT_EQ(Bytes(log[4].callname, 16), peer);
    EXPECT_EQ(log[4].num, log[2].num);
    // Six bytes: the terminating zero of the text is sent too.
    EXPECT_EQ(Bytes(log[4].data, log[4].length), Bytes(reinterpret_cast<const uint8_t*>("QFree"), 6));
    EXPECT_EQ(Bytes(log[6].name, 16), own);
    EXPECT_EQ(Bytes(log[6].callname, 16), peer);
    // NCB time-outs count half seconds, so 180 is 90 s for receives and 60 is 30 s for sends.
    EXPECT_EQ(log[6].rto, 180);
    EXPECT_EQ(log[6].sto, 60);
    EXPECT_EQ(log[6].retcode, NRC_GOODRET);
    // Version: command 0x101, six reply bytes expected, "2.5" and three zeros.
    const uint8_t version[] = {0x01, 0x01, 6, 0, '2', '.', '5', 0, 0, 0};
    EXPECT_EQ(Bytes(log[7].data, log[7].length), Bytes(version, sizeof version));
    // A reply with data is a four-byte head plus the data, here 4 + 6; the registration's reply
    // below, without data, is two bytes.
    EXPECT_EQ(log[8].length, 10);
    // Registration: command 0x103, no reply data, the 28-byte caller record.
    ASSERT_EQ(log[9].length, 32);
    EXPECT_EQ(Bytes(log[9].data, 4), (std::vector<uint8_t>{0x03, 0x01, 0, 0}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(log[9].data + 4), caller.size()), caller);
    EXPECT_EQ(log[10].length, 2);
    EXPECT_NE(ClientWindow(), nullptr);

    // Connected already: nothing goes out.
    EXPECT_EQ(client.Connect(), 0);
    EXPECT_EQ(view.count(), int(log.size()));

    // Operations other than 0 and 1 answer 1 and leave the session up.
    for (int32_t operation : {2, 3, -1, 0x7FFFFFFF}) {
        SCOPED_TRACE(operation);
        EXPECT_EQ(client.connect(operation, kProductKey), 1);
        EXPECT_EQ(view.count(), int(log.size()));
        EXPECT_NE(ClientWindow(), nullptr);
    }
    // Answer 0 again shows that the session is still up, as a fresh connect would answer 1.
    EXPECT_EQ(client.Connect(), 0);

    view.clear();
    EXPECT_EQ(client.connect(1, nullptr), 1);
    // The cancel takes back the datagram receive left waiting since the free answer, and the name
    // goes last, when nothing uses it any more.
    EXPECT_EQ(view.Commands(), (std::vector<uint8_t>{NCBHANGUP, NCBCANCEL, NCBDELNAME}));
    ExpectNothingLeft();

    // The window comes back with the next connect, and an unload ends the session too.
    ASSERT_EQ(client.Connect(), 1);
    EXPECT_NE(ClientWindow(), nullptr);
    view.clear();
    // Leaves client.module null, so TearDown makes no disconnect through the freed library.
    client.Unload();
    EXPECT_EQ(view.Commands(), (std::vector<uint8_t>{NCBHANGUP, NCBCANCEL, NCBDELNAME}));
    ExpectNothingLeft();
}

TEST_F(NetClient, ConnectFailuresShowTheClientsMessages)
{
    struct Case {
        const char* what;
        const char* knobs;      // null: no server runs
        bool callerSet;
        bool serverSet;
        bool nameTaken;         // the name is in the local name table already
        int result;
        std::string box;        // %1 server, %2 caller
    };
    // The older server is the one row that answers 1: the user is warned but the session stands.
    // Rows with null knobs need no server because the client gives up before it asks for one.
    const Case cases[] = {
        {"busy server", "--busy Operator", true, true, false, 0,
         "Server [%1] was requested by User [Operator] now. \nRetry later."},
        {"refused call", "--refuse", true, true, false, 0,
         "Unable to connect server [%1]!\n Server probably is busy or not running"},
        {"older server", "--version 2.4", true, true, false, 1,
         "Version of Cilent does not match with Server.This may cause version incompatibility problem.Please "
         "update new version of Client or Server."},
        {"no caller", nullptr, false, true, false, 0, "No user name defined, run Ravonet to define user name first."},
        {"no server key", nullptr, true, false, false, 0, "No server name defined, run Ravonet to connect server first."},
        {"duplicate name", nullptr, true, true, true, 0, "Name [%2] duplicate in local name table."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Ends with each round, so the next server can take the same name.
        std::unique_ptr<ServerProcess> process = c.knobs ? StartServer(c.knobs) : nullptr;
        WriteNames(c.callerSet ? caller : "", c.serverSet ? server : "");
        view.clear();
        // Makes the add-name command fail as a duplicate without another holder of the name.
        if (c.nameTaken)
            view.inject(NCBADDNAME, NRC_DUPNAME);
        std::vector<std::string> boxes = ConnectExpecting(c.result);
        std::string box = c.box;
        if (size_t at = box.find("%1"); at != std::string::npos)
            box.replace(at, 2, server);
        if (size_t at = box.find("%2"); at != std::string::npos)
            box.replace(at, 2, caller);
        EXPECT_EQ(boxes, std::vector<std::string>{box});
        if (!c.callerSet) {
            EXPECT_EQ(CountOf(NCBADDNAME), 0u);   // stopped before any name was added
        }
        client.Disconnect();
        EXPECT_EQ(view.names(), 0);
        EXPECT_EQ(view.sessions(), 0);
    }
}

TEST_F(NetClient, BusyServerBoxCarriesTheLibrarysNameAndIsSavedAsAPicture)
{
    auto process = StartServer("--busy Operator");
    BoxPicture picture;
    {
        BoxShooter shooter;
        EXPECT_EQ(client.Connect(), 0);
        ASSERT_TRUE(shooter.Taken());
        picture = shooter.Picture();
    }
    EXPECT_EQ(picture.caption, "PORVIN32.DLL");
    EXPECT_EQ(picture.text, "Server [" + server + "] was requested by User [Operator] now. \nRetry later.");
    ASSERT_GT(picture.width, 100);
    ASSERT_GT(picture.height, 50);
    ASSERT_TRUE(WritePng(picture, "lanvok32_server_busy.png"));
    // The box's face covers most of it, and its text is drawn in a dark colour.
    std::map<uint32_t, size_t> counts;
    size_t dark = 0;
    for (uint32_t p : picture.pixels) {
        ++counts[p];
        // Dark means red, green and blue each below 64; the comparison adds 1 or 0.
        dark += ((p >> 16) & 0xFF) < 64 && ((p >> 8) & 0xFF) < 64 && (p & 0xFF) < 64;
    }
    size_t face = 0;
    // The most frequent colour stands for the face, so the check does not depend on the colour
    // scheme.
    for (const auto& [colour, n] : counts)
        face = std::max(face, n);
    EXPECT_GT(face, picture.pixels.size() / 3);
    EXPECT_GT(dark, 50u);
}

TEST_F(NetClient, SignOfLifeIsAnsweredAndANewDatagramReceiveFollows)
{
    auto process = StartServer("--ping");
    ASSERT_EQ(client.Connect(), 1);
    const std::vector<NetbiosLogEntry> log = view.Log();
    auto ack = std::find_if(log.begin(), log.end(), [](const NetbiosLogEntry& e) {
        return e.command == NCBDGSEND && e.length == 4 && std::memcmp(e.data, "Ack", 4) == 0;
    });
    ASSERT_NE(ack, log.end());
    EXPECT_EQ(Bytes(ack->callname, 16), NetName(server, 0xE0));
    // One receive at the name's addition, one after the sign of life, one after the free answer.
    EXPECT_EQ(CountOf(kAsyncDatagramReceive), 3u);
    EXPECT_TRUE(std::any_of(ack + 1, log.end(), [](const NetbiosLogEntry& e) { return e.command == kAsyncDatagramReceive; }));
}

TEST_F(NetClient, OwnCommandsAndLengthLimits)
{
    auto process = StartServer("");
    ASSERT_EQ(client.Connect(), 1);
    uint8_t opened[2] = {0xAA, 0xAA};
    EXPECT_EQ(client.open(opened), 0);
    EXPECT_EQ(client.close(0), 0);

    // The largest read goes out and answers the count of bytes received.
    std::vector<uint8_t> data(65500);
    view.clear();
    EXPECT_EQ(client.read(0, data.data(), 65500), 65500);
    for (size_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(data[i], uint8_t(i * 7 + 1)) << i;
    std::vector<NetbiosLogEntry> log = view.Log();
    ASSERT_EQ(log.size(), 2u);
    // 65500 is 0xFFDC, sent low byte first as DC FF; the reply is 65500 plus the four-byte head.
    EXPECT_EQ(Bytes(log[0].data, log[0].length), (std::vector<uint8_t>{0x42, 0, 0xDC, 0xFF}));
    EXPECT_EQ(log[1].length, 65504);

    // One byte more: the message and no traffic.
    {
        BoxCloser closer;
        EXPECT_EQ(client.read(0, data.data(), 65501), kNoSession);
        EXPECT_EQ(closer.Texts(), std::vector<std::string>{"Packet size large than 64K bytes is not supported!"});
    }
    // Lengths whose message with its head passes 16 bits: refused without
    // traffic, the session kept.
    std::vector<uint8_t> record(0x10000, 0);
    // Each length fits 16 bits but the sum, 80000, does not.
    const uint16_t words[3] = {40000, 40000, 0};
    std::memcpy(record.data(), words, sizeof words);
    EXPECT_EQ(client.dmCommand(0, 1, record.data()), kNoSession);
    // 65532 plus a four-byte head is 65536, one more than 16 bits hold. The length argument packs
    // two lengths, so the low half is tried here and the high half next.
    EXPECT_EQ(client.command(0, 4, record.data(), 65532), kNoSession);
    EXPECT_EQ(client.command(0, 4, record.data(), 65532u << 16), kNoSession);
    // Still the two entries of the large read: none of the four refused calls sent anything.
    EXPECT_EQ(view.count(), 2);
    EXPECT_EQ(view.sessions(), 1);
    // DM_COMMAND code 8: no request data, 12 reply bytes.
    view.clear();
    // Code 0x108 goes out as 8, without its upper byte. The answer 1 comes from the driver, so
    // unlike kNoSession it means that the exchange itself worked: 12 reply bytes plus the head
    // make 16.
    EXPECT_EQ(client.dmCommand(0, 0x108, record.data()), 1);   // the driver refuses code 8
    log = view.Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(Bytes(log[0].data, log[0].length), (std::vector<uint8_t>{8, 0, 12, 0}));
    EXPECT_EQ(log[1].length, 16);
}

// A window of the host whose message, dispatched by the client's wait, calls the client again.
struct NestedCall {
    // The object travels as a pointer in lParam, so it has to outlive the dispatch. Results are
    // stored here and checked by the test after the outer call returns; the log count on both
    // sides of the nested open shows whether it caused traffic.
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message != WM_APP)
            return DefWindowProcA(window, message, wParam, lParam);
        NestedCall* self = reinterpret_cast<NestedCall*>(lParam);
        uint8_t reply[2];
        self->servedBefore = self->view->count();
        self->result = self->client->open(reply);
        self->servedAfter = self->view->count();
        self->dispatched = true;
        return 0;
    }
    // The test fills these two by position; they have to stay first and in this order.
    ClientLibrary* client;
    NetbiosView* view;
    bool dispatched = false;
    int result = 0;
    int servedBefore = 0;
    int servedAfter = 0;
};

TEST_F(NetClient, ACallWhileAnExchangeWaitsAnswersAtOnceWithoutTraffic)
{
    auto process = StartServer("");
    ASSERT_EQ(client.Connect(), 1);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = NestedCall::Proc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "NestedCallHost";
    RegisterClassA(&windowClass);
    HWND host = CreateWindowExA(0, "NestedCallHost", "", 0, 0, 0, 0, 0, nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(host, nullptr);
    NestedCall nested{&client, &view};
    // Posted, not sent: a sent message would reach Proc at once, before any exchange waits.
    // Queued, it runs when the wait inside the open below dispatches messages.
    PostMessageA(host, WM_APP, 0, reinterpret_cast<LPARAM>(&nested));
    uint8_t reply[2] = {0xAA, 0xAA};
    EXPECT_EQ(client.open(reply), 0);
    EXPECT_TRUE(nested.dispatched);   // the wait pumped the host's message
    EXPECT_EQ(nested.result, kNoSession);
    EXPECT_EQ(nested.servedAfter, nested.servedBefore);
    // The session goes on.
    EXPECT_EQ(client.close(0), 0);
    DestroyWindow(host);
    UnregisterClassA("NestedCallHost", windowClass.hInstance);
}

TEST_F(NetClient, AQuitMessageEndsTheWaitAndIsLeftForTheHost)
{
    auto process = StartServer("");
    ASSERT_EQ(client.Connect(), 1);
    BoxCloser closer;
    // The quit stays with this thread's queue until a message loop meets it, here the client's
    // wait.
    PostQuitMessage(7);
    uint8_t reply[2] = {0xAA, 0xAA};
    EXPECT_EQ(client.open(reply), kNoSession);
    MSG quit;
    // Taking the message out shows that it was left for the host, and keeps it from ending the
    // waits of later tests in this process.
    ASSERT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, 7u);
    // The marker value shows that the failed call left the caller's buffer alone.
    EXPECT_EQ(reply[0], 0xAA);
    EXPECT_EQ(view.sessions(), 0);
    EXPECT_EQ(view.pending(), 0);
}

class NetScan : public NetClient {
protected:
    void SetUp() override
    {
        NetClient::SetUp();
        ASSERT_TRUE(sti_test::StandInLoads());
        sti = LoadLibraryA(kStiLibrary);
        auto attach = reinterpret_cast<StiSimAttachFn>(GetProcAddress(sti, "StiSimAttach"));
        detachAll = reinterpret_cast<StiSimDetachAllFn>(GetProcAddress(sti, "StiSimDetachAll"));
        ASSERT_TRUE(attach && detachAll);
        // Starts from an empty device list, so the scanner attached below is the one found.
        detachAll();
        scanner = std::make_unique<sim::SimulatedScanner>(sim::SimScannerConfig::ForProduct("Dorvan D-52"));
        attach(StiDeviceTypeScanner << 16, L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001", L"VESK",
               L"VESK Dorvan D-52", scanner.get());
    }
    void TearDown() override
    {
        if (detachAll)
            detachAll();
        if (sti)
            FreeLibrary(sti);
        NetClient::TearDown();
    }
    HMODULE sti = nullptr;
    StiSimDetachAllFn detachAll = nullptr;
    std::unique_ptr<sim::SimulatedScanner> scanner;
};

TEST_F(NetScan, NetworkScanGivesTheBytesOfTheLocalScanAndThePattern)
{
    auto process = StartServer("");
    UScanner facade;
    const std::vector<uint8_t> pattern = ExpectedPattern(true, 200, 1200, 600);
    std::vector<uint8_t> local = ScanThroughFacade(facade, true, 200, 1200, 600);
    // The sizes are settled first because the mismatch below is given no end for the pattern and
    // would read past a shorter one.
    ASSERT_EQ(local.size(), pattern.size());
    auto wrong = std::mismatch(local.begin(), local.end(), pattern.begin());
    EXPECT_TRUE(wrong.first == local.end()) << "first difference at byte " << (wrong.first - local.begin());

    facade.SetNetworkMode(true);
    ASSERT_EQ(facade.ConnectNetwork(kProductKey), 1);
    std::vector<uint8_t> remote = ScanThroughFacade(facade, true, 200, 1200, 600);
    EXPECT_EQ(remote.size(), local.size());
    EXPECT_TRUE(remote == local);
    // Every driver call was one send and one receive.
    EXPECT_EQ(view.served(NCBSEND), view.served(NCBRECV));
    facade.DisconnectNetwork();
    facade.SetNetworkMode(false);
}

}  // namespace

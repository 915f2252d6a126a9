// The client's waits and its handling of bad replies, with the test build of
// the client (its clock set by the test) installed as PORVIN32.DLL.
#include "net_testing.h"

VESK_NETBIOS_PROGRAM();

namespace {

using namespace net_testing;

constexpr uint32_t kOpenCommand = 0x40;

class NetWaits : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(view.Ready());
        ASSERT_TRUE(wine_test::InstallFromProgramFolder("KEMRA32.DLL", WindowsDir() + "KEMRA32.DLL"));
        ASSERT_TRUE(client.Ready() && client.setTickSource);
        client.setTickSource(&TestClock::Read);
        // Now is not reset between tests, which is why they measure differences.
        TestClock::Step() = 0;
        WriteNames(caller, server);
        view.clear();
    }
    void TearDown() override
    {
        // A test may leave the clock running, so it is frozen before the disconnect. The tick
        // source is taken back once that last client call is done.
        TestClock::Step() = 0;
        client.Disconnect();
        client.setTickSource(nullptr);
        RemoveNames();
    }

    std::string caller = UniqueName("WCLIENT");
    std::string server = UniqueName("WSCANSRV");
    NetbiosView view;
    ClientLibrary client{kNetClientTestFile};
};

// A packet that ends where a no-access page begins, so a copy past its end faults.
class GuardedPacket {
public:
    // Size 8 with 4096-byte pages takes one page plus the guard page, and data starts at offset
    // 4088 so that its last byte is the page's last. The fill 0x30 to 0x37 is what Unchanged looks
    // for.
    explicit GuardedPacket(size_t size) : size(size)
    {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        const size_t page = info.dwPageSize;
        const size_t pages = (size + page - 1) / page;
        base = static_cast<uint8_t*>(VirtualAlloc(nullptr, (pages + 1) * page, MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        VirtualProtect(base + pages * page, page, PAGE_NOACCESS, &old);
        data = base + pages * page - size;
        for (size_t i = 0; i < size; ++i)
            data[i] = uint8_t(0x30 + i);
    }
    ~GuardedPacket() { VirtualFree(base, 0, MEM_RELEASE); }
    bool Unchanged() const
    {
        for (size_t i = 0; i < size; ++i)
            if (data[i] != uint8_t(0x30 + i))
                return false;
        return true;
    }

    uint8_t* data;

private:
    size_t size;
    uint8_t* base;
};

TEST_F(NetWaits, ReceiveTimeOutShowsTheMessageDropsTheSessionAndLaterExchangesFailAtOnce)
{
    ServerProcess process(server, "--bad noreply");
    ASSERT_TRUE(process.Started());
    ASSERT_EQ(client.Connect(), 1);
    uint8_t packet[8] = {};
    {
        BoxCloser closer;
        // Set after the connect, so that its waits do not run on the moving clock. At 1000 ms a
        // read, 95 s pass in 95 reads.
        TestClock::Step() = 1000;
        const DWORD start = TestClock::Now();
        EXPECT_EQ(client.command(0, kOpenCommand, packet, 8 | (8u << 16)), kNoSession);
        // The receive waited its 95 s on the client's clock.
        EXPECT_GE(TestClock::Now() - start, 95000u);
        // 0x15 is NCBRECV and 0x05 the NetBIOS code for a command timed out.
        EXPECT_EQ(closer.Texts(), std::vector<std::string>{"Command timed out.\nApplication Command 0x40\n"
                                                           "Netbios Driver command 0x15  Error Code 0x05"});
    }
    TestClock::Step() = 0;
    std::vector<uint8_t> commands = view.Commands();
    // The receive was cancelled, the session hung up and the name deleted.
    ASSERT_GE(commands.size(), 4u);
    // The first cancel is for the waiting receive, the second for the datagram receive that
    // belongs to the name.
    EXPECT_EQ(std::vector<uint8_t>(commands.end() - 4, commands.end()),
              (std::vector<uint8_t>{NCBCANCEL, NCBHANGUP, NCBCANCEL, NCBDELNAME}));
    const int served = view.count();
    // The clock stands still now, so a call that waited for a time-out would hang; the dropped
    // session has to be noticed before any wait.
    EXPECT_EQ(client.command(0, kOpenCommand, packet, 8 | (8u << 16)), kNoSession);
    EXPECT_EQ(view.count(), served);
    EXPECT_EQ(view.pending(), 0);
    EXPECT_EQ(view.sessions(), 0);
}

TEST_F(NetWaits, NoFreeAnswerWithinThreeSecondsCannotConnect)
{
    // No server runs under the name.
    BoxCloser closer;
    // At least 30 reads make up the 3 s; TearDown sets the step back.
    TestClock::Step() = 100;
    const DWORD start = TestClock::Now();
    EXPECT_EQ(client.Connect(), 0);
    EXPECT_GE(TestClock::Now() - start, 3000u);
    EXPECT_EQ(closer.Texts(), std::vector<std::string>{"Unable to connect server [" + server +
                                                       "]!\n Server probably is busy or not running"});
    EXPECT_EQ(view.names(), 0);
    EXPECT_EQ(ClientWindow(), nullptr);
}

struct BadReplyCase {
    // Goes to the server after --bad and also names the test, so it may hold letters, digits and
    // underscores and nothing else.
    const char* knob;
    int goodExchanges;   // before the one that fails
    const char* box;     // null: none
};

void PrintTo(const BadReplyCase& c, std::ostream* out) { *out << c.knob; }

class BadReplies : public NetWaits, public ::testing::WithParamInterface<BadReplyCase> {};

TEST_P(BadReplies, FailTheExchangeLeaveThePacketDropTheSessionAndANewConnectScans)
{
    const BadReplyCase& c = GetParam();
    ServerProcess process(server, std::string("--bad ") + c.knob);
    ASSERT_TRUE(process.Started());
    ASSERT_EQ(client.Connect(), 1);
    GuardedPacket packet(8);
    // Length 8 sets the low half alone, and the plain answer 0 is expected; the failing call below
    // sets both halves, 0x00080008.
    for (int i = 0; i < c.goodExchanges; ++i)
        ASSERT_EQ(client.command(0, kOpenCommand, packet.data, 8), 0);
    {
        BoxCloser closer;
        // The clock moves for the missing reply alone. The other bad replies have to be noticed
        // without a time-out, because the frozen clock would leave a wait open.
        if (std::string(c.knob) == "noreply")
            TestClock::Step() = 1000;
        EXPECT_EQ(client.command(0, kOpenCommand, packet.data, 8 | (8u << 16)), kNoSession);
        TestClock::Step() = 0;
        std::vector<std::string> boxes = closer.Texts();
        // The text of the second check is built on failure only, so front is not called on an
        // empty list.
        if (c.box)
            EXPECT_EQ(boxes, std::vector<std::string>{c.box});
        else
            EXPECT_TRUE(boxes.empty()) << boxes.front();
    }
    // The guard page catches a copy past the eight bytes, this check one within them.
    EXPECT_TRUE(packet.Unchanged());
    EXPECT_EQ(view.sessions(), 0);
    EXPECT_EQ(view.names(), 0);

    // The data source connects again and scans.
    UScanner facade;
    facade.SetNetworkMode(true);
    // The server was not restarted, so one bad exchange has to leave it fit for a new session and
    // a whole gray scan of 20000 bytes.
    ASSERT_EQ(facade.ConnectNetwork(kProductKey), 1);
    EXPECT_TRUE(ScanThroughFacade(facade, false, 200, 1200, 600) == ExpectedPattern(false, 200, 1200, 600));
    facade.DisconnectNetwork();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BadReplies,
    ::testing::Values(
        BadReplyCase{"short", 0, nullptr},
        BadReplyCase{"long", 0,
                     "Buffer too small to receive data, issue another command.\nApplication Command 0x40\n"
                     "Netbios Driver command 0x15  Error Code 0x06"},
        BadReplyCase{"extra", 1, nullptr},
        BadReplyCase{"hangup", 0, "Session closed.\nApplication Command 0x40\nNetbios Driver command 0x15  Error Code 0x0a"},
        BadReplyCase{"noreply", 0,
                     "Command timed out.\nApplication Command 0x40\nNetbios Driver command 0x15  Error Code 0x05"}),
    [](const ::testing::TestParamInfo<BadReplyCase>& info) { return std::string(info.param.knob); });

}  // namespace

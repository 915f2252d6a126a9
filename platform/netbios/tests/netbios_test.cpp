// The NetBIOS stand-in through its export: names, a session between two names
// of this process, message boundaries, datagrams, cancels and injected codes.
#include <netbios_test_setup.h>
#include <nb30.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

VESK_NETBIOS_PROGRAM();

namespace {

using NetbiosFn = UCHAR(__stdcall*)(NCB*);

// Each test gets its own load of the library and starts from a reset. Run and Connect leave the
// last command's block in ncb, so a test reads the result fields from there and copies what it
// needs before the next Run.
class NetbiosStandIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(netbios_test::StandInLoads());
        module = LoadLibraryA(kNetbiosLibrary);
        netbios = reinterpret_cast<NetbiosFn>(GetProcAddress(module, "Netbios"));
        inject = reinterpret_cast<NetbiosSimInjectFn>(GetProcAddress(module, "NetbiosSimInject"));
        ASSERT_TRUE(netbios && inject);
        // Every test in one process builds the same two names, so a name left registered would
        // make the next NCBADDNAME answer NRC_DUPNAME. The reset here and the one in TearDown keep
        // the tests independent.
        ASSERT_EQ(Run(NCBRESET), NRC_GOODRET);
    }
    void TearDown() override
    {
        Run(NCBRESET);
        FreeLibrary(module);
    }
    static std::string Name(const char* text)
    {
        // NetBIOS names are fixed blocks of NCBNAMSZ (16) bytes padded with blanks, without a
        // terminator: "NOBODY" becomes six letters and ten blanks. The text must not be longer
        // than 16 characters.
        std::string name(NCBNAMSZ, ' ');
        std::memcpy(name.data(), text, std::strlen(text));
        return name;
    }
    UCHAR Run(UCHAR command, const std::string& name = "", const std::string& callname = "", UCHAR lsn = 0,
              void* buffer = nullptr, WORD length = 0, UCHAR lana = 0)
    {
        // The whole block is cleared first, so no LSN, name number or return code of an earlier
        // command carries over.
        ncb = NCB{};
        ncb.ncb_command = command;
        ncb.ncb_lana_num = lana;
        ncb.ncb_lsn = lsn;
        // An empty name copies nothing and leaves the field zero; the minimum keeps a long one
        // inside the field.
        std::memcpy(ncb.ncb_name, name.data(), std::min<size_t>(name.size(), NCBNAMSZ));
        std::memcpy(ncb.ncb_callname, callname.data(), std::min<size_t>(callname.size(), NCBNAMSZ));
        ncb.ncb_buffer = static_cast<PUCHAR>(buffer);
        ncb.ncb_length = length;
        return netbios(&ncb);
    }
    // Two names of this process in one session: answers the caller's and the listener's LSN.
    void Connect(UCHAR& callerLsn, UCHAR& listenerLsn)
    {
        ASSERT_EQ(Run(NCBADDNAME, a), NRC_GOODRET);
        ASSERT_EQ(Run(NCBADDNAME, b), NRC_GOODRET);
        NCB listen{};
        // The listen has to be pending before the call is made, and both come from this one
        // thread. A synchronous listen would block here and the call would never be reached.
        listen.ncb_command = NCBLISTEN | ASYNCH;
        std::memcpy(listen.ncb_name, b.data(), NCBNAMSZ);
        listen.ncb_callname[0] = '*';
        listen.ncb_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ASSERT_EQ(netbios(&listen), NRC_GOODRET);
        ASSERT_EQ(Run(NCBCALL, a, b), NRC_GOODRET);
        // Copied before any further Run, which would clear ncb.
        callerLsn = ncb.ncb_lsn;
        // The return code, caller name and LSN of the listen count only once its event is set;
        // until then the block must stay alive on this stack.
        ASSERT_EQ(WaitForSingleObject(listen.ncb_event, 10000), WAIT_OBJECT_0);
        CloseHandle(listen.ncb_event);
        ASSERT_EQ(listen.ncb_retcode, NRC_GOODRET);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(listen.ncb_callname), NCBNAMSZ), a);
        listenerLsn = listen.ncb_lsn;
    }

    HMODULE module = nullptr;
    NetbiosFn netbios = nullptr;
    NetbiosSimInjectFn inject = nullptr;
    NCB ncb{};
    // Test programs run at once: each uses names of its own.
    std::string a = Name(("NBA" + std::to_string(GetCurrentProcessId())).c_str());
    std::string b = Name(("NBB" + std::to_string(GetCurrentProcessId())).c_str());
};

TEST_F(NetbiosStandIn, AdapterNamesAndInjectedCodes)
{
    EXPECT_EQ(Run(0), NRC_ILLCMD);
    // Only the adapter number differs from the line above: adapter 1 is refused with NRC_BRIDGE
    // before the illegal command matters.
    EXPECT_EQ(Run(0, "", "", 0, nullptr, 0, 1), NRC_BRIDGE);
    ASSERT_EQ(Run(NCBADDNAME, a), NRC_GOODRET);
    EXPECT_GE(ncb.ncb_num, 1);
    EXPECT_EQ(Run(NCBADDNAME, a), NRC_DUPNAME);
    EXPECT_EQ(Run(NCBDELNAME, a), NRC_GOODRET);
    EXPECT_EQ(Run(NCBDELNAME, a), NRC_NOWILD);
    // The injected code is used up by one command. The add after it succeeds, which also shows
    // that the failed add did not register the name, as that would give NRC_DUPNAME.
    inject(NCBADDNAME, NRC_INUSE);
    EXPECT_EQ(Run(NCBADDNAME, a), NRC_INUSE);
    EXPECT_EQ(Run(NCBADDNAME, a), NRC_GOODRET);
    // Nobody listens under that name.
    EXPECT_EQ(Run(NCBCALL, a, Name("NOBODY")), NRC_NOCALL);
}

TEST_F(NetbiosStandIn, MessagesKeepTheirBoundsAndALongOneArrivesInParts)
{
    UCHAR callerLsn = 0, listenerLsn = 0;
    Connect(callerLsn, listenerLsn);
    char first[] = "0123456789";
    char second[] = "xy";
    ASSERT_EQ(Run(NCBSEND, "", "", callerLsn, first, 10), NRC_GOODRET);
    ASSERT_EQ(Run(NCBSEND, "", "", callerLsn, second, 2), NRC_GOODRET);
    char buffer[16] = {};
    // Four of the ten bytes fit: NRC_INCOMP reports a part, and the other six stay at the head of
    // the queue.
    EXPECT_EQ(Run(NCBRECV, "", "", listenerLsn, buffer, 4), NRC_INCOMP);
    EXPECT_EQ(ncb.ncb_length, 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // The buffer has room for 16 bytes, yet only the remaining "456789" arrives; "xy" of the next
    // message must not be joined to it.
    EXPECT_EQ(Run(NCBRECV, "", "", listenerLsn, buffer, 16), NRC_GOODRET);
    EXPECT_EQ(std::string(buffer, ncb.ncb_length), "456789");
    EXPECT_EQ(Run(NCBRECV, "", "", listenerLsn, buffer, 16), NRC_GOODRET);
    EXPECT_EQ(std::string(buffer, ncb.ncb_length), "xy");

    // A hang-up ends the peer's receive.
    ASSERT_EQ(Run(NCBHANGUP, "", "", callerLsn), NRC_GOODRET);
    EXPECT_EQ(Run(NCBRECV, "", "", listenerLsn, buffer, 16), NRC_SCLOSED);
    // A session closed by the peer is still known and gives NRC_SCLOSED, while a number without a
    // session gives NRC_SNUMOUT.
    EXPECT_EQ(Run(NCBHANGUP, "", "", 77), NRC_SNUMOUT);
}

// The times kept for the benchmarks count each command's NCBs and the bytes
// they moved, synchronous and asynchronous alike, from the last log clear on.
TEST_F(NetbiosStandIn, TimesCountEachCommandsNcbsAndBytes)
{
    auto times = reinterpret_cast<NetbiosSimTimesFn>(GetProcAddress(module, "NetbiosSimTimes"));
    auto clear = reinterpret_cast<NetbiosSimClearLogFn>(GetProcAddress(module, "NetbiosSimClearLog"));
    ASSERT_TRUE(times && clear);
    UCHAR callerLsn = 0, listenerLsn = 0;
    Connect(callerLsn, listenerLsn);
    // Clearing after Connect drops the blocks that set up the session, and a command without any
    // block since then makes times answer false.
    clear();
    NetbiosSimTiming t{};
    EXPECT_FALSE(times(NCBSEND, &t));

    char first[] = "0123456789";
    ASSERT_EQ(Run(NCBSEND, "", "", callerLsn, first, 10), NRC_GOODRET);
    // An asynchronous send needs a block of its own that lives until the event is set. It sends
    // the first three bytes, "012".
    NCB send{};
    send.ncb_command = NCBSEND | ASYNCH;
    send.ncb_lsn = callerLsn;
    send.ncb_buffer = reinterpret_cast<PUCHAR>(first);
    send.ncb_length = 3;
    send.ncb_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(netbios(&send), NRC_GOODRET);
    ASSERT_EQ(WaitForSingleObject(send.ncb_event, 10000), WAIT_OBJECT_0);
    CloseHandle(send.ncb_event);
    char buffer[16] = {};
    // The receives bring 4, 6 and 3 bytes: 13 in three blocks, against 10 + 3 = 13 in two sends.
    EXPECT_EQ(Run(NCBRECV, "", "", listenerLsn, buffer, 4), NRC_INCOMP);
    EXPECT_EQ(Run(NCBRECV, "", "", listenerLsn, buffer, 16), NRC_GOODRET);
    EXPECT_EQ(Run(NCBRECV, "", "", listenerLsn, buffer, 16), NRC_GOODRET);

    // Asking with the ASYNCH bit set still finds both sends, since the two forms share one entry.
    ASSERT_TRUE(times(NCBSEND | ASYNCH, &t));
    EXPECT_EQ(t.count, 2u);
    EXPECT_EQ(t.bytes, 13u);
    ASSERT_TRUE(times(NCBRECV, &t));
    EXPECT_EQ(t.count, 3u);
    EXPECT_EQ(t.bytes, 13u);
    EXPECT_GE(t.runUs, t.waitUs);
    EXPECT_EQ(t.queuedUs, 0u);  // nothing queued for a synchronous receive
    clear();
    EXPECT_FALSE(times(NCBRECV, &t));
}

// A post routine gets nothing but the block, so its result goes to a global. It is atomic because
// the routine may run on another thread, and -1 is a value no UCHAR return code can have.
std::atomic<int> postedCode{-1};
void CALLBACK Posted(NCB* done) { postedCode = done->ncb_retcode; }

TEST_F(NetbiosStandIn, DatagramsCarryTheSenderAndACancelCompletesThroughThePostRoutine)
{
    ASSERT_EQ(Run(NCBADDNAME, a), NRC_GOODRET);
    const UCHAR numA = ncb.ncb_num;
    ASSERT_EQ(Run(NCBADDNAME, b), NRC_GOODRET);
    const UCHAR numB = ncb.ncb_num;
    char text[] = "QFree";
    // Datagram commands name the sender or receiver by name number, which Run does not take, so
    // these blocks are filled by hand.
    ncb = NCB{};
    ncb.ncb_command = NCBDGSEND;
    ncb.ncb_num = numA;
    std::memcpy(ncb.ncb_callname, b.data(), NCBNAMSZ);
    ncb.ncb_buffer = reinterpret_cast<PUCHAR>(text);
    // Five letters and the terminator, so the received buffer can be compared as a C string.
    ncb.ncb_length = 6;
    ASSERT_EQ(netbios(&ncb), NRC_GOODRET);
    char buffer[128] = {};
    ncb = NCB{};
    ncb.ncb_command = NCBDGRECV;
    ncb.ncb_num = numB;
    ncb.ncb_buffer = reinterpret_cast<PUCHAR>(buffer);
    ncb.ncb_length = sizeof buffer;
    // The datagram was sent before this receive was posted, so it must have been kept for the
    // name.
    ASSERT_EQ(netbios(&ncb), NRC_GOODRET);
    EXPECT_EQ(ncb.ncb_length, 6);
    EXPECT_STREQ(buffer, "QFree");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ncb.ncb_callname), NCBNAMSZ), a);

    // A pending receive, cancelled: its post routine runs before the cancel returns.
    NCB pending{};
    // The only datagram has been read by now, so this receive finds nothing and stays pending.
    pending.ncb_command = NCBDGRECV | ASYNCH;
    pending.ncb_num = numB;
    pending.ncb_buffer = reinterpret_cast<PUCHAR>(buffer);
    pending.ncb_length = sizeof buffer;
    pending.ncb_post = Posted;
    ASSERT_EQ(netbios(&pending), NRC_GOODRET);
    EXPECT_EQ(pending.ncb_cmd_cplt, NRC_PENDING);
    ncb = NCB{};
    ncb.ncb_command = NCBCANCEL;
    // A cancel points at its target through ncb_buffer, which holds the address of the pending
    // block itself.
    ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&pending);
    EXPECT_EQ(netbios(&ncb), NRC_GOODRET);
    EXPECT_EQ(postedCode.load(), NRC_CMDCAN);
    EXPECT_EQ(pending.ncb_retcode, NRC_CMDCAN);
    // Nothing left to cancel.
    EXPECT_EQ(netbios(&ncb), NRC_CANOCCR);
}

}  // namespace

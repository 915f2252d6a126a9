// The network packets of the driver calls, byte for byte, against the
// stand-in network client; and whole scans in network mode through it.
#include "scanner_testing.h"

#include <functional>


namespace {

using namespace scanner_testing;

// Four different bytes, so a wrong byte order shows: on the wire this has to be 04 03 02 01.
constexpr int32_t kHandle = 0x01020304;

// Little-endian byte strings.
struct Bytes {
    std::vector<uint8_t> v;
    Bytes& u8(uint8_t x) { v.push_back(x); return *this; }
    // Low byte first, so 0x0300 becomes 00 03. u32 builds on this by sending the low half before
    // the high half.
    Bytes& u16(uint16_t x) { return u8(uint8_t(x)).u8(uint8_t(x >> 8)); }
    Bytes& u32(uint32_t x) { return u16(uint16_t(x)).u16(uint16_t(x >> 16)); }
    // Takes the bytes as they lie in memory, which fits records that travel in their own layout.
    Bytes& raw(const void* data, size_t n)
    {
        auto* b = static_cast<const uint8_t*>(data);
        v.insert(v.end(), b, b + n);
        return *this;
    }
    Bytes& fill(size_t n, uint8_t x) { v.insert(v.end(), n, x); return *this; }
};

class Network : public FakeDriverFixture {
protected:
    void SetUp() override
    {
        FakeDriverFixture::SetUp();
        ASSERT_TRUE(InstallNetClient());
        // The control exports tell about the calls under test only if this is the same module
        // those calls go through, hence the path from GetNetClientFile.
        net = std::make_unique<TModule>(GetNetClientFile().c_str());
        ASSERT_TRUE(net->IsLoaded());
        requestCount = Proc<NetSimRequestCountFn>("NetSimRequestCount");
        getRequest = Proc<NetSimGetRequestFn>("NetSimGetRequest");
        queueReply = Proc<NetSimQueueReplyFn>("NetSimQueueReply");
        failNext = Proc<NetSimFailNextFn>("NetSimFailNext");
        sessionUp = Proc<NetSimSessionUpFn>("NetSimSessionUp");
        // A missing export comes back as null; stopping here avoids a call through a null pointer
        // later on.
        ASSERT_TRUE(requestCount && getRequest && queueReply && failNext && sessionUp);
        // Several tests expect a request count of exactly 0 later, so each has to begin from a
        // cleared client.
        Proc<NetSimResetFn>("NetSimReset")();
    }
    // Runs after a failed test as well, so a session or server name isn't carried into the next
    // one. The net member is released only when the fixture is destroyed, after this has finished.
    void TearDown() override
    {
        CallVeskNetCommand(1, nullptr);
        RemoveServerName();
        FakeDriverFixture::TearDown();
    }
    // The cast can't check the signature, so Fn has to match the export, calling convention
    // included.
    template <class Fn>
    Fn Proc(const char* name)
    {
        return reinterpret_cast<Fn>(net->GetProcAddress(name));
    }
    // A fatal assertion in a helper leaves only the helper: the test that called it goes on, with
    // the failure recorded.
    void Connect() { ASSERT_EQ(CallVeskNetCommand(0, kProductKey), 1); }
    // Zeroed beforehand, so a bad index yields an empty request next to the recorded failure
    // instead of random bytes.
    NetSimRequest Request(int index)
    {
        NetSimRequest request{};
        EXPECT_TRUE(getRequest(index, &request)) << index;
        return request;
    }
    // Replies are used up in the order queued, one for each packet. A read sends two packets and
    // so needs two replies.
    void Queue(int result, const Bytes& payload) { queueReply(result, payload.v.data(), uint32_t(payload.v.size())); }

    std::unique_ptr<TModule> net;
    NetSimRequestCountFn requestCount = nullptr;
    NetSimGetRequestFn getRequest = nullptr;
    NetSimQueueReplyFn queueReply = nullptr;
    NetSimFailNextFn failNext = nullptr;
    NetSimSessionUpFn sessionUp = nullptr;
};

// The size has to be filled in because it tells a driver how much of the record it may write; the
// fake driver's SetError writes nothing into a record of size 0.
UdErrorRecord FreshError()
{
    UdErrorRecord error{};
    error.size = sizeof error;
    return error;
}

// packets and replyLengths run in parallel: each packet needs its reply length at the same index,
// since the loop goes by the number of packets.
struct PacketCase {
    const char* name;
    std::function<void()> call;
    std::vector<std::pair<uint32_t, Bytes>> packets;   // code, request payload
    std::vector<uint32_t> replyLengths;
};

// Checks the request side only: code, payload, and how long a reply the client asks for. Most
// replies start with the 20-byte error record, so open expects 20 + 4 = 24 with the handle, and
// capability expects 20 + 4 + 48 + 72 + 52 + 16 + 64 = 276.
TEST_F(Network, EveryPacketGoesOutByteExact)
{
    Connect();
    // Static, so the lambdas in the table can use these variables without capturing them.
    static int32_t handle;
    static UdErrorRecord error;
    static uint32_t value;
    static uint8_t byteValue;
    static UdLinkedDeviceList linked;
    static UdDriverInfoReply info;
    static uint8_t readBuffer[100];
    static uint32_t delivered;

    static UdDeviceIdentity identity;
    static UdDeviceAbilities abilities;
    static UdSourceAreas areas;
    static UdFixedInfo fixed;
    static UdDriverInfo driverInfo;
    static UdCapabilityRequest capability;
    capability = {sizeof capability, &identity, &abilities, &areas, &fixed, &driverInfo, {}};
    // The selector is the only part of the capability blocks that is sent; the packet is the
    // handle plus this one byte.
    identity.selector = 3;

    static UdImageSizeRequest sizeRequest;
    static UdImageSize size;
    sizeRequest = {sizeof sizeRequest, 0, 6, 8, 2, 300, 600, 10, 20, 1209, 2419, 2, {}};

    // Scan records whose addresses must not travel.
    static UdScanParameters scan;
    static UdScanOptions options;
    static SourceFileRecord sourceFile;
    static uint8_t filterRecord[60];
    FillColourScan(scan);
    scan.sourceMode = kUdSourceMultiFrame;
    scan.nextFrameTop = 0x1234;
    options = {};
    options.size = sizeof options;
    options.invert = 1;
    options.rotation = 90;
    options.descreen = 133;
    options.rawFile = &sourceFile;
    options.filterRecord = filterRecord;
    // The expected form of the options: same length and same values, with both addresses as zero.
    UdScanOptions optionsOnWire = options;
    optionsOnWire.rawFile = nullptr;
    optionsOnWire.filterRecord = nullptr;

    // Without a gamma table the packet holds the handle, three 32-bit values with a table length
    // of 0, then 80 bytes of scan and 36 of options: 16 + 80 + 36 = 132 bytes. The 264 bytes of
    // the table below go in between, in front of the scan record.
    static UdParameterRequest plain;
    plain = {sizeof plain, 1000, nullptr, &scan, &options, {}};

    // One table of 8-bit entries for 8-bit input: 8 + 256 bytes.
    static uint8_t gammaBytes[8 + 256];
    UdGammaTable head{8, 1, 0, 8, 8};
    std::memcpy(gammaBytes, &head, sizeof head);
    // A falling ramp has a different value at each place, so a table that is shifted or sent in
    // the wrong order doesn't pass.
    for (int i = 0; i < 256; ++i)
        gammaBytes[8 + i] = uint8_t(255 - i);
    static UdParameterRequest withGamma;
    withGamma = {sizeof withGamma, 1000, reinterpret_cast<UdGammaTable*>(gammaBytes), &scan,
                 &options, {}};

    auto h = [] { return Bytes().u32(kHandle); };
    // A read takes two packets: 82 asks for the data alone, and 83 fetches the error record with
    // the delivered count, 20 + 4 bytes. A read of 0 bytes still sends both.
    const PacketCase cases[] = {
        {"open", [] { NetUdOpen(&handle, 0x0300, &error); }, {{80, Bytes().u16(0x0300)}}, {24}},
        {"close", [] { NetUdClose(kHandle, &error); }, {{81, h()}}, {20}},
        {"lock", [] { NetUdCommand(kHandle, 1, nullptr, &value, &error); }, {{1, h()}}, {24}},
        {"linked devices", [] { NetUdCommand(kHandle, 2, nullptr, &linked, &error); }, {{2, h()}}, {280}},
        {"status", [] { value = 2; NetUdCommand(kHandle, 3, &value, nullptr, &error); },
         {{3, h().u32(2)}}, {20}},
        {"capability", [] { NetUdCommand(kHandle, 4, nullptr, &capability, &error); },
         {{4, h().u8(3)}}, {276}},
        {"image size", [] { NetUdCommand(kHandle, 5, &sizeRequest, &size, &error); },
         {{5, h().raw(&sizeRequest, 24)}}, {36}},
        {"set parameter", [] { NetUdCommand(kHandle, 33, &plain, nullptr, &error); },
         {{33, h().u32(32).u32(1000).u32(0).raw(&scan, 80).raw(&optionsOnWire, 36)}}, {20}},
        {"set parameter with gamma", [] { NetUdCommand(kHandle, 33, &withGamma, nullptr, &error); },
         {{33, h().u32(32).u32(1000).u32(264).raw(gammaBytes, 264).raw(&scan, 80).raw(&optionsOnWire, 36)}},
         {20}},
        {"start", [] { NetUdCommand(kHandle, 49, nullptr, nullptr, &error); }, {{49, h()}}, {20}},
        {"end", [] { byteValue = 255; NetUdCommand(kHandle, 50, &byteValue, nullptr, &error); },
         {{50, h().u8(255)}}, {20}},
        {"unlock", [] { value = 33; NetUdCommand(kHandle, 65, &value, nullptr, &error); },
         {{65, h().u32(33)}}, {20}},
        {"driver info", [] { NetUdCommand(kHandle, 84, nullptr, &info, &error); }, {{84, h()}}, {148}},
        {"read", [] { NetUdRead(kHandle, readBuffer, 100, &delivered, &error); },
         {{82, h().u32(100)}, {83, h()}}, {100, 24}},
        {"read of nothing", [] { NetUdRead(kHandle, readBuffer, 0, &delivered, &error); },
         {{82, h().u32(0)}, {83, h()}}, {0, 24}},
    };
    for (const PacketCase& c : cases) {
        int before = requestCount();
        c.call();
        // Fatal, because the loop below asks for requests by index and would look for ones that
        // were not sent.
        ASSERT_EQ(requestCount() - before, int(c.packets.size())) << c.name;
        for (size_t i = 0; i < c.packets.size(); ++i) {
            NetSimRequest request = Request(before + int(i));
            const std::vector<uint8_t>& expected = c.packets[i].second.v;
            EXPECT_EQ(request.code, c.packets[i].first) << c.name;
            EXPECT_EQ(request.requestLength, expected.size()) << c.name;
            EXPECT_EQ(request.replyLength, c.replyLengths[i]) << c.name;
            // The client's record keeps a limited number of bytes, so the copy is bounded by it.
            // The full length is compared separately above.
            std::vector<uint8_t> sent(request.bytes,
                                      request.bytes + std::min<size_t>(expected.size(), sizeof request.bytes));
            EXPECT_EQ(sent, expected) << c.name;
        }
    }
}

TEST_F(Network, CommandsWithoutAPacketAreRefusedWithoutSending)
{
    Connect();
    UdErrorRecord error = FreshError();
    // A marker: it must still be there at the end, which shows that a refused command leaves the
    // error record alone.
    error.errorCode = 1234;
    uint8_t guid[8];
    UdDeviceIdRecord record{sizeof record, guid, 8};
    EXPECT_EQ(NetUdCommand(kHandle, UC_UPLOAD_GUID, nullptr, &record, &error), 1);
    EXPECT_EQ(NetUdCommand(kHandle, 17, nullptr, nullptr, &error), 1);
    EXPECT_EQ(NetUdCommand(kHandle, 96, nullptr, &error, &error), 1);

    // Scans the server could not carry out: file-source mode, and tables
    // too long for the client's 16-bit counts (3 tables, 14 bits in, 16 out).
    UdScanParameters scan{};
    FillColourScan(scan);
    UdScanOptions options{};
    options.size = sizeof options;
    scan.sourceMode = kUdSourceRawFile;
    UdParameterRequest fileSource{sizeof fileSource, 1000, nullptr, &scan, &options, {}};
    EXPECT_EQ(NetUdCommand(kHandle, UC_SET_PARAMETER, &fileSource, nullptr, &error), 1);
    // Back to a mode that can be sent, so the next refusal is due to the table's length alone. The
    // table takes 8 + 3 * 16384 * 2 = 98312 bytes, and a 16-bit count ends at 65535.
    scan.sourceMode = kUdSourceScanner;
    std::vector<uint8_t> bigGamma(8 + 3 * 16384 * 2);
    UdGammaTable head{8, 3, 0, 14, 16};
    std::memcpy(bigGamma.data(), &head, sizeof head);
    UdParameterRequest tooLong{sizeof tooLong, 1000, reinterpret_cast<UdGammaTable*>(bigGamma.data()),
                               &scan, &options, {}};
    EXPECT_EQ(NetUdCommand(kHandle, UC_SET_PARAMETER, &tooLong, nullptr, &error), 1);

    // A read the client cannot carry in one reply.
    std::vector<uint8_t> buffer(70000);
    // A refused read leaves this value alone, unlike a read that breaks during transfer, which
    // sets it to 0 in the next test.
    uint32_t delivered = 77;
    EXPECT_EQ(NetUdRead(kHandle, buffer.data(), kNetMaxPayload + 1, &delivered, &error), 1);
    EXPECT_EQ(delivered, 77u);

    // No count was taken beforehand: SetUp clears the client, and connecting doesn't count as a
    // request.
    EXPECT_EQ(requestCount(), 0);
    EXPECT_EQ(error.errorCode, 1234);
}

// Covers both ways to the same result: with no session nothing is sent at all, and a transfer that
// fails ends the session it was sent in.
TEST_F(Network, BrokenTransferAnswersMinusElevenAndDropsTheSession)
{
    UdErrorRecord error = FreshError();
    error.errorCode = 4321;
    // No session yet.
    EXPECT_EQ(NetUdCommand(kHandle, UC_START_SCAN, nullptr, nullptr, &error), kNetNoSession);
    EXPECT_EQ(requestCount(), 0);

    Connect();
    failNext();
    EXPECT_EQ(NetUdCommand(kHandle, UC_START_SCAN, nullptr, nullptr, &error), kNetNoSession);
    EXPECT_EQ(error.errorCode, 4321);
    EXPECT_FALSE(sessionUp());
    int32_t handle = 5;
    // Nothing makes this call fail but the session lost just before, so the client doesn't
    // reconnect by itself. A later call needs a new Connect, as the read below does.
    EXPECT_EQ(NetUdOpen(&handle, 0, &error), kNetNoSession);
    EXPECT_EQ(handle, 5);

    // A read that breaks leaves the caller's buffer as it was.
    Connect();
    failNext();
    uint8_t buffer[16];
    std::memset(buffer, 0xEE, sizeof buffer);
    uint32_t delivered = 9;
    EXPECT_EQ(NetUdRead(kHandle, buffer, 16, &delivered, &error), kNetNoSession);
    EXPECT_EQ(delivered, 0u);
    for (uint8_t b : buffer)
        EXPECT_EQ(b, 0xEE);
}

TEST_F(Network, RepliesAreTakenApartIntoTheCallersRecords)
{
    Connect();
    // The 20 bytes of an error record field by field: 4 + 4 + 2 + 2 + 2 + 2 + 1 + 1 + 2. Nearly
    // all values differ, so fields that change places are noticed.
    Bytes errorBytes = Bytes().u32(20).u32(51).u16(3).u16(1).u16(4).u16(0).u8(2).u8(245).u16(0);
    UdErrorRecord expectedError{20, 51, 3, 1, 4, 0, 2, 245, 0};

    // GET_CAPABILITY: the reported size replaces the request's; the blocks
    // land where the request points; its last 8 bytes stay as they were.
    UdDeviceIdentity identity{};
    UdDeviceAbilities abilities{};
    UdSourceAreas areas{};
    UdFixedInfo fixed{};
    UdDriverInfo info{};
    UdCapabilityRequest capability{32, &identity, &abilities, &areas, &fixed, &info,
                                   {1, 2, 3, 4, 5, 6, 7, 8}};
    Bytes reply = errorBytes;
    // Each block gets its own fill byte, so a block that lands at the wrong pointer or with the
    // wrong length fails its check below. The 0x44 differs from the 32 in the request to show that
    // the size was really replaced.
    reply.u32(0x44).fill(48, 0xA1).fill(72, 0xA2).fill(52, 0xA3).fill(16, 0xA4).fill(64, 0xA5);
    Queue(0, reply);
    UdErrorRecord error = FreshError();
    EXPECT_EQ(NetUdCommand(kHandle, UC_GET_CAPABILITY, nullptr, &capability, &error), 0);
    EXPECT_EQ(std::memcmp(&error, &expectedError, 20), 0);
    EXPECT_EQ(capability.size, 0x44);
    // The pointers belong to the caller and have to survive the reply.
    EXPECT_EQ(capability.identity, &identity);
    const uint8_t tail[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(capability.unused, tail, 8), 0);
    auto allBytes = [](const void* block, size_t n, uint8_t value) {
        auto* b = static_cast<const uint8_t*>(block);
        return std::all_of(b, b + n, [value](uint8_t x) { return x == value; });
    };
    EXPECT_TRUE(allBytes(&identity, 48, 0xA1));
    EXPECT_TRUE(allBytes(&abilities, 72, 0xA2));
    EXPECT_TRUE(allBytes(&areas, 52, 0xA3));
    EXPECT_TRUE(allBytes(&fixed, 16, 0xA4));
    EXPECT_TRUE(allBytes(&info, 64, 0xA5));

    // Open: the handle follows the error record. A negative result word
    // comes back signed.
    Queue(-3, Bytes(errorBytes).u32(0x00C0FFEE));
    int32_t handle = 0;
    EXPECT_EQ(NetUdOpen(&handle, 0, &error), -3);
    EXPECT_EQ(handle, 0x00C0FFEE);

    // A nonzero result doesn't stop the unpacking: the caller still gets the lock answer that
    // explains the refusal.
    Queue(1, Bytes(errorBytes).u32(88));
    uint32_t lockAnswer = 0;
    EXPECT_EQ(NetUdCommand(kHandle, UC_LOCK_DRIVER, nullptr, &lockAnswer, &error), 1);
    EXPECT_EQ(lockAnswer, 88u);

    // The four values arrive in index order, device sizes before output sizes, so 900 belongs to
    // kDeviceBytesPerLine and 151 to kOutputLines.
    Queue(0, Bytes(errorBytes).u32(900).u32(150).u32(902).u32(151));
    UdImageSizeRequest sizeRequest{};
    sizeRequest.size = sizeof sizeRequest;
    UdImageSize size{};
    EXPECT_EQ(NetUdCommand(kHandle, UC_GET_IMAGE_SIZE, &sizeRequest, &size, &error), 0);
    EXPECT_EQ(size.values[kDeviceBytesPerLine], 900u);
    EXPECT_EQ(size.values[kOutputLines], 151u);

    Bytes driverInfo = errorBytes;
    // Each text is padded with zeros to 64 bytes: 4 + 60 and 8 + 56. With the error record that
    // makes the 148 bytes asked for.
    driverInfo.raw("SCSI", 4).fill(60, 0).raw("KRV_ZR25", 8).fill(56, 0);
    Queue(0, driverInfo);
    UdDriverInfoReply infoReply{};
    EXPECT_EQ(NetUdCommand(kHandle, UC_GET_VESKDRV_INFO, nullptr, &infoReply, &error), 0);
    EXPECT_STREQ(infoReply.driverType, "SCSI");
    EXPECT_STREQ(infoReply.interfaceType, "KRV_ZR25");
}

// The request is longer than the buffer, handle and size making 8 bytes against 3, so the client
// has to build it elsewhere. The count the server claims must be cut down to the size asked for.
TEST_F(Network, ReadDeliversNoMoreThanWasAskedForIntoAShortBuffer)
{
    Connect();
    // A 3-byte buffer inside guards: the 8-byte request never touches it.
    uint8_t buffer[3 + 16];
    std::memset(buffer, 0xEE, sizeof buffer);
    Queue(0, Bytes().u8(1).u8(2).u8(3));
    // The error record's 20 bytes come first, as 4 for the size and 16 zeros, and then the
    // delivered count.
    Queue(0, Bytes().u32(20).fill(16, 0).u32(5000));   // the server claims 5000 bytes
    uint32_t delivered = 0;
    UdErrorRecord error = FreshError();
    EXPECT_EQ(NetUdRead(kHandle, buffer, 3, &delivered, &error), 0);
    EXPECT_EQ(delivered, 3u);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[1], 2);
    EXPECT_EQ(buffer[2], 3);
    for (size_t i = 3; i < sizeof buffer; ++i)
        EXPECT_EQ(buffer[i], 0xEE) << i;
    NetSimRequest request = Request(0);
    EXPECT_EQ(request.replyLength, 3u);
    EXPECT_EQ(request.requestLength, 8u);
}

// 1800 bytes a line, 300 lines.
void FillColourScan600(UdScanParameters& p)
{
    FillColourScan(p);
    p.xResolution = p.yResolution = 600;
}

// The local scan serves as the reference. At 1800 * 300 = 540000 bytes the image is far beyond
// what a 16-bit count can express, so the network scan has to be split into several reads and put
// together again.
TEST_F(Network, ANetworkScanDeliversTheSameBytesAsALocalScan)
{
    UScanner scanner;
    std::vector<uint8_t> local = ScanThroughFacade(scanner, FillColourScan600, nullptr);
    ASSERT_EQ(local.size(), 1800u * 300u);
    EXPECT_EQ(requestCount(), 0);

    // Sets the fake driver's open and status counters back to zero, so the second scan meets the
    // same scripted answers as the first.
    reset(&script);
    // A real address is put in on purpose, so that the null seen by the driver further down proves
    // it was removed on the way.
    scanner.ScanOptions().rawFile = &scanner.SourceFile();
    scanner.SetNetworkMode(true);
    ASSERT_TRUE(scanner.IsDriverLoaded());
    EXPECT_EQ(scanner.GetDriverLibraryPath(), WindowsDir() + "PORVIN32.DLL");
    EXPECT_EQ(scanner.GetMaxReadBlock(), kNetMaxPayload);
    ASSERT_EQ(scanner.ConnectNetwork(kProductKey), 1);
    EXPECT_TRUE(scanner.IsConnected());
    std::vector<uint32_t> readSizes;
    std::vector<uint8_t> remote = ScanThroughFacade(scanner, FillColourScan600, &readSizes);
    EXPECT_EQ(remote, local);
    // Whole lines, each read within what one reply can carry.
    for (uint32_t size : readSizes) {
        EXPECT_LE(size, kNetMaxPayload);
        EXPECT_EQ(size % 1800, 0u);
    }
    // The id is worked out from the identity block, so this shows that the block arrived through
    // the network too.
    EXPECT_EQ(scanner.GetModelId(), 29);
    EXPECT_GT(requestCount(), 0);

    // The scan went to the driver without this process's addresses.
    FakeUdParameters seen{};
    lastParameters(&seen);
    EXPECT_EQ(seen.options.rawFile, nullptr);
    EXPECT_EQ(seen.scan.xResolution, 600);
    scanner.ScanOptions().rawFile = nullptr;

    scanner.DisconnectNetwork();
    EXPECT_FALSE(scanner.IsConnected());
    EXPECT_FALSE(sessionUp());
}

TEST_F(Network, ConnectNeedsAServerNameAndConnectsOnce)
{
    UScanner scanner;
    scanner.SetNetworkMode(true);
    // No server name is stored for this product, so connecting gives 0 and leaves the facade
    // unconnected; a later attempt with the right key still works.
    EXPECT_EQ(scanner.ConnectNetwork("NoSuchProduct"), 0);
    EXPECT_FALSE(scanner.IsConnected());
    EXPECT_EQ(scanner.ConnectNetwork(kProductKey), 1);
    EXPECT_EQ(scanner.ConnectNetwork(kProductKey), 1);   // no second call
    EXPECT_TRUE(sessionUp());
    // Opening by device name and enumerating are not offered over the network.
    UdDeviceList list{};
    // These three are turned down even with a session up, and the count of 0 below shows that the
    // refusal happens before anything is sent.
    EXPECT_EQ(scanner.DriverEnum(&list), 1);
    EXPECT_EQ(scanner.DriverOpenEx("FAKE0000"), 1);
    EXPECT_FALSE(scanner.OpenByName("FAKE0000"));
    EXPECT_EQ(requestCount(), 0);
}

}  // namespace

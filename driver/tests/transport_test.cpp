// Transport choice by Windows version, and the NT kernel device transport
// over a fake device that hands its requests to the simulated scanner.
#include <gtest/gtest.h>

#include <windows.h>

#include <sim/simulated_scanner.h>

#include <cstring>
#include <vector>

#include "../api/driver_state.h"
#include "../commands/sequences.h"
#include "../device/device_model.h"
#include "../transport/nt_device_io.h"
#include "../transport/transport_internal.h"

namespace {

// One row of the table below. The system name is only printed when a row fails, so it can say
// anything that identifies the row.
struct ChoiceCase {
    const char* system;
    uint32_t peripheralType;
    SystemVersion version;
    bool windows9x;
    Transport transport;
};

TEST(TransportChoice, ByPeripheralTypeAndWindowsVersion)
{
    constexpr uint32_t k9x = VER_PLATFORM_WIN32_WINDOWS;
    constexpr uint32_t kNt = VER_PLATFORM_WIN32_NT;
    // On Windows 9x the build number carries the major and minor version in its high word, so
    // 0x040A08AE is 4.10 build 2222. The two type 0 rows for 98 and 98 SE differ only in the low
    // word (1998 against 2222), which alone moves the choice from Aspi to StillImage. The NT rows
    // hold a plain build number, and type 0 changes with the major version, 4 against 5.
    const ChoiceCase kCases[] = {
        {"95", 0, {k9x, 4, 0x040003B6}, true, Transport::Aspi},
        {"98", 0, {k9x, 4, 0x040A07CE}, true, Transport::Aspi},
        {"98 SE", 0, {k9x, 4, 0x040A08AE}, true, Transport::StillImage},
        {"ME", 4, {k9x, 4, 0x045A0BB8}, true, Transport::StillImage},
        {"NT 4", 0, {kNt, 4, 1381}, false, Transport::NtDevice},
        {"NT 4, Still Image type", 4, {kNt, 4, 1381}, false, Transport::NtDevice},
        {"2000", 0, {kNt, 5, 2195}, false, Transport::StillImage},
        {"XP, both types", 3, {kNt, 5, 2600}, false, Transport::StillImage},
        {"2000, USB", 2, {kNt, 5, 2195}, false, Transport::Module},
        {"98, parallel", 1, {k9x, 4, 0x040A07CE}, true, Transport::Module},
    };
    for (const ChoiceCase& c : kCases)
        EXPECT_EQ(ChooseTransport(c.peripheralType, c.version, c.windows9x), c.transport) << c.system;
}

// A fake NT kernel device in front of one simulated scanner.
sim::SimulatedScanner* g_target = nullptr;
// Copies of the request blocks as they arrived. Their pointers still refer to the caller's
// buffers, so they may be compared, but should not be followed once the call has returned.
std::vector<NtDeviceRequest> g_requests;
// The command bytes copied out while they are still valid. Entry i belongs to g_requests[i], so
// the two lists must be filled and cleared together.
std::vector<std::vector<uint8_t>> g_cdbs;
// Every control code received, including those of calls that then fail.
std::vector<uint32_t> g_codes;
bool g_controlFails = false;

intptr_t FakeOpen()
{
    return 0x4321;
}

bool FakeClose(intptr_t)
{
    return !g_controlFails;
}

// Stands in for the device control call. False means that the call itself failed; a SCSI error
// still returns true and is reported through the status fields of the request.
bool FakeControl(intptr_t device, uint32_t code, void* input, uint32_t inputSize, void* output, uint32_t outputSize)
{
    g_codes.push_back(code);
    if (g_controlFails || device != 0x4321)
        return false;
    if (code == kNtControlMaxTransfer) {
        // Deliberately above 64 KB: the read tests expect smaller chunks even though the device
        // would accept 131072 bytes.
        const uint32_t kDeviceMaximum = 128 * 1024;
        std::memcpy(output, &kDeviceMaximum, sizeof kDeviceMaximum);
        return outputSize == 4;
    }
    // Input and output must be the same block, because the statuses are written back into the
    // request that was passed in.
    if (code != kNtControlExecute || inputSize != sizeof(NtDeviceRequest) || input != output)
        return false;
    auto* request = static_cast<NtDeviceRequest*>(input);
    // Recorded before the command runs, so the copy shows the status fields as sent, not the
    // results.
    g_requests.push_back(*request);
    g_cdbs.emplace_back(request->cdb, request->cdb + request->cdbLength);
    sim::ScsiCommand command;
    command.cdb = request->cdb;
    command.cdbLength = request->cdbLength;
    if (request->dataOut) {
        command.direction = sim::DataDirection::Out;
        command.data = const_cast<uint8_t*>(request->dataOut);
        command.dataLength = request->dataOutLength;
    } else if (request->dataIn) {
        command.direction = sim::DataDirection::In;
        command.data = request->dataIn;
        command.dataLength = request->dataInLength;
    }
    sim::ScsiReply reply = g_target->Execute(command);
    request->scsiStatus = reply.status;
    // These are the SRB codes for success (0x01) and error (0x04). Any status but good counts as
    // an error here, busy included.
    request->srbStatus = reply.status == sim::kStatusGood ? 0x01 : 0x04;
    std::memcpy(request->sense, reply.sense, request->senseLength < 36 ? request->senseLength : 36);
    return true;
}

class NtTransport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The device functions are a global table shared with the transport, so TearDown has to
        // put the saved one back for later tests.
        saved_ = g_ntDeviceIo;
        g_ntDeviceIo = {FakeOpen, FakeClose, FakeControl};
        g_target = &scanner_;
        g_requests.clear();
        g_cdbs.clear();
        g_codes.clear();
        g_controlFails = false;
        g_scanSizes = ScanSizes{};
        ASSERT_EQ(NtOpen(&handle_), 0);
        EXPECT_EQ(handle_, 0x4321);
    }
    void TearDown() override { g_ntDeviceIo = saved_; }

    // Sets a gray 8-bit window with the line geometry in bytes 68-75 and starts the scan.
    void StartScan(uint32_t pixels, uint32_t lines)
    {
        // An 8-byte header, whose last byte gives the descriptor length, followed by one 82-byte
        // window descriptor.
        uint8_t data[8 + 82] = {};
        data[7] = 82;
        uint8_t* d = data + 8;
        d[3] = 100, d[5] = 100;
        d[17] = 12, d[21] = 12;
        d[25] = 2, d[26] = 8;
        // Multi-byte values are big-endian: 1000 pixels are stored as 0x03, 0xE8.
        d[70] = static_cast<uint8_t>(pixels >> 8), d[71] = static_cast<uint8_t>(pixels);
        d[74] = static_cast<uint8_t>(lines >> 8), d[75] = static_cast<uint8_t>(lines);
        const uint8_t setWindow[10] = {0x24, 0, 0, 0, 0, 0, 0, 0, sizeof data, 0};
        ScsiRequest request = {0, 10, sizeof data, 0, 36, setWindow, data, nullptr, sense_};
        ASSERT_EQ(NtExecute(handle_, &request), 0);
        const uint8_t scan[6] = {0x1B, 0, 0, 0, 0, 0x20};
        request = {0, 6, 0, 0, 36, scan, nullptr, nullptr, sense_};
        ASSERT_EQ(NtExecute(handle_, &request), 0);
        // Drops the records of the two setup commands, so that a test sees only the traffic of its
        // own reads.
        g_requests.clear();
        g_cdbs.clear();
        g_codes.clear();
        // At 8-bit gray one pixel is one byte, so the pixel count is also the line length in
        // bytes.
        g_scanSizes.inputBytesPerLine = pixels;
    }

    // Returns the chunk sizes in order, checking that each recorded request is a 10-byte READ
    // whose 24-bit big-endian length in bytes 6-8 matches the buffer length. Call it only when
    // nothing but reads has been recorded since StartScan.
    std::vector<uint32_t> ReadLengths() const
    {
        std::vector<uint32_t> lengths;
        for (size_t i = 0; i < g_requests.size(); ++i) {
            const std::vector<uint8_t>& cdb = g_cdbs[i];
            EXPECT_EQ(cdb.size(), 10u);
            EXPECT_EQ(cdb[0], 0x28);
            EXPECT_EQ(uint32_t(cdb[6] << 16 | cdb[7] << 8 | cdb[8]), g_requests[i].dataInLength);
            lengths.push_back(g_requests[i].dataInLength);
        }
        return lengths;
    }

    NtDeviceIo saved_ = {};
    sim::SimulatedScanner scanner_{sim::SimScannerConfig::ForProduct("Nuvra 5800S")};
    int32_t handle_ = 0;
    uint8_t sense_[36] = {};
};

TEST_F(NtTransport, RequestCarriesTheScsiRequest)
{
    uint8_t inquiry[36] = {};
    const uint8_t cdb[6] = {0x12, 0, 2, 0, 36, 0};
    ScsiRequest request = {3, 6, 0, sizeof inquiry, 36, cdb, nullptr, inquiry, sense_};
    EXPECT_EQ(NtExecute(handle_, &request), 0);
    ASSERT_EQ(g_requests.size(), 1u);
    const NtDeviceRequest& sent = g_requests[0];
    EXPECT_EQ(sent.deviceIndex, 3u);
    EXPECT_EQ(sent.cdbLength, 6u);
    EXPECT_EQ(sent.dataOutLength, 0u);
    EXPECT_EQ(sent.dataInLength, 36u);
    EXPECT_EQ(sent.senseLength, 36u);
    EXPECT_EQ(sent.cdb, cdb);
    EXPECT_EQ(sent.dataOut, nullptr);
    EXPECT_EQ(sent.dataIn, inquiry);
    EXPECT_EQ(sent.sense, sense_);
    // A single code shows that executing a command does not ask for the maximum transfer size
    // first.
    EXPECT_EQ(g_codes, std::vector<uint32_t>{0x89000004});
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 16), 11), "Nuvra 5800S");

    // A check condition comes back with its sense data.
    scanner_.InjectCheckCondition(0x00, sim::FixedSense(5, 0x24, 0));
    const uint8_t testUnitReady[6] = {};
    request = {0, 6, 0, 0, 36, testUnitReady, nullptr, nullptr, sense_};
    // The SCSI status itself is the return value: 2 is check condition. In fixed-format sense data
    // byte 12 holds the additional sense code, here the injected 0x24.
    EXPECT_EQ(NtExecute(handle_, &request), 2);
    EXPECT_EQ(sense_[12], 0x24);

    // From here the control call itself fails, which yields 244 for executing and listing, while a
    // failed close has its own code, 248.
    g_controlFails = true;
    EXPECT_EQ(NtExecute(handle_, &request), 244);
    EXPECT_EQ(NtClose(handle_), 248);
    UdLinkedDeviceList list = {sizeof list};
    EXPECT_EQ(NtListDevices(handle_, &list), 244);
}

TEST_F(NtTransport, ReadsInChunksOfSixtyFourKilobytes)
{
    StartScan(1000, 200);
    std::vector<uint8_t> image(200000);
    ScsiReadRequest read = {0, 0, 200000, 1000, 36, 0, image.data(), sense_};
    ASSERT_EQ(NtRead(handle_, &read), 0);
    EXPECT_EQ(read.bytesRead, 200000u);
    // Chunks hold whole lines: 65 lines of 1000 bytes fit in 65536, giving 65000. Three of them
    // cover 195000 bytes and the last takes the remaining 5000.
    EXPECT_EQ(ReadLengths(), (std::vector<uint32_t>{65000, 65000, 65000, 5000}));
    // The last sample of the last line is right only if the chunks were placed one after another
    // in the buffer.
    EXPECT_EQ(image[199999], sim::PatternSample(999, 199, 3, 8));
    EXPECT_EQ(g_codes.front(), 0x89000008u);
}

TEST_F(NtTransport, NarrowLinesAreReadFiveHundredAtATime)
{
    StartScan(40, 1000);
    std::vector<uint8_t> image(40000);
    ScsiReadRequest read = {0, 0, 40000, 40, 36, 0, image.data(), sense_};
    ASSERT_EQ(NtRead(handle_, &read), 0);
    // 64 KB would hold 1638 lines of 40 bytes, but a chunk stops at 500 lines, so 500 * 40 = 20000
    // bytes.
    EXPECT_EQ(ReadLengths(), (std::vector<uint32_t>{20000, 20000}));
    EXPECT_EQ(image[39999], sim::PatternSample(39, 999, 3, 8));
}

TEST_F(NtTransport, FailingChunkEndsTheRead)
{
    StartScan(1000, 200);
    scanner_.InjectBusy(0x28);
    std::vector<uint8_t> image(200000);
    ScsiReadRequest read = {0, 0, 200000, 1000, 36, 0, image.data(), sense_};
    // The busy status, 8, is returned as it is. The single recorded request shows that the chunk
    // is neither retried nor followed by the next one.
    EXPECT_EQ(NtRead(handle_, &read), 8);
    EXPECT_EQ(read.bytesRead, 0u);
    EXPECT_EQ(g_requests.size(), 1u);
}

} // namespace

// The class driver's device "\\.\KEMRANT" as the prefix's kernel driver
// serves it, over the ISA card's miniport started as a service on the
// simulated card with a scanner at target 5 (run_device_test.py starts
// them): the three control codes, and requests whose pointers or lengths
// the driver must refuse without touching the caller. Also the port device
// "\\.\Scsi0:" the port stand-in gives the miniport's adapter, which any
// program of the prefix can open too.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kemrant_device.h"
#include "scsiport_sim.h"

namespace {

constexpr uint8_t kSrbSuccess = 0x01;
constexpr uint8_t kSrbDataOverrun = 0x12;
constexpr uint8_t kCheckCondition = 0x02;
constexpr uint8_t kIllegalRequest = 0x05;

// Opens the device afresh for each test and closes it afterwards. The close matters to the next
// test, because the device takes one opener at a time.
class KemrantDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        device_ = CreateFileA("\\\\.\\KEMRANT", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(device_, INVALID_HANDLE_VALUE) << GetLastError();
    }
    void TearDown() override
    {
        // TearDown also runs when the ASSERT in SetUp failed, and then there is no handle to
        // close.
        if (device_ != INVALID_HANDLE_VALUE)
            CloseHandle(device_);
    }

    // Answers whether the control code succeeded. The byte count goes through a local, so callers
    // that don't care about it may leave returned out.
    bool Control(uint32_t code, void* input, DWORD inputSize, void* output, DWORD outputSize, DWORD* returned = nullptr)
    {
        DWORD n = 0;
        const bool ok = DeviceIoControl(device_, code, input, inputSize, output, outputSize, &n, nullptr) != 0;
        if (returned)
            *returned = n;
        return ok;
    }
    // The same record is input and output: the driver reads the request from it and writes the
    // statuses back into it, which is why it is taken by reference.
    bool Execute(KemrantRequest& request) { return Control(kKemrantExecute, &request, sizeof request, &request, sizeof request); }

    HANDLE device_ = INVALID_HANDLE_VALUE;
};

// A record with a command and nothing else: all other fields are zero, so it names device index 0
// and has no data and no sense buffer. The cdb is pointed to, not copied, and must outlive the
// record.
KemrantRequest Request(const uint8_t* cdb, uint32_t cdbLength)
{
    KemrantRequest r{};
    r.cdb = cdb;
    r.cdbLength = cdbLength;
    return r;
}

TEST_F(KemrantDevice, ListsTheScannerAndTheAdaptersTransferLimit)
{
    uint8_t list[kKemrantListSize] = {};
    DWORD returned = 0;
    ASSERT_TRUE(Control(kKemrantListDevices, list, sizeof list, list, sizeof list, &returned));
    // The whole list size comes back even though one scanner is listed.
    EXPECT_EQ(returned, kKemrantListSize);
    uint32_t count = 0;
    // The count lies at byte 4 of the list and the first scanner's text at byte 8. Copying the
    // count out avoids reading a uint32_t from a byte array.
    std::memcpy(&count, list + 4, sizeof count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(std::memcmp(list + 8, "VESK    ", 8), 0) << std::string(reinterpret_cast<char*>(list + 8), 24);

    uint32_t maximum = 0;
    ASSERT_TRUE(Control(kKemrantMaxTransfer, nullptr, 0, &maximum, sizeof maximum, &returned));
    EXPECT_EQ(returned, sizeof maximum);
    EXPECT_GT(maximum, 0u);
    // Eight bytes would hold the count but no entry, and the driver must refuse rather than cut
    // the list short.
    EXPECT_FALSE(Control(kKemrantListDevices, list, 8, list, 8));
}

// Data in comes back into the caller's buffer; bytes the device did not
// send stay as the caller left them.
TEST_F(KemrantDevice, InquiryDataAndStatusReachTheCaller)
{
    const uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
    // The buffer is larger than the 36 bytes the command asks for in its byte 4, and filled with
    // 0xA5, so bytes the transfer did not reach can be told from data.
    std::vector<uint8_t> data(64, 0xA5);
    KemrantRequest r = Request(cdb, sizeof cdb);
    r.dataIn = data.data();
    r.dataInLength = uint32_t(data.size());
    ASSERT_TRUE(Execute(r)) << GetLastError();
    EXPECT_EQ(r.scsiStatus, 0u);
    // 36 bytes of 64: a short transfer.
    const uint32_t status = r.srbStatus & 0x3F;
    // Asking for 64 and getting 36 may be reported as a success or as an overrun, depending on the
    // adapter, so both pass. The mask took off the two flag bits above the status code.
    EXPECT_TRUE(status == kSrbSuccess || status == kSrbDataOverrun) << status;
    // The low five bits of the first INQUIRY byte are the device type, 6 for a scanner; the vendor
    // name starts at byte 8.
    EXPECT_EQ(data[0] & 0x1F, 6) << "a scanner";
    EXPECT_EQ(std::memcmp(data.data() + 8, "VESK", 4), 0);
    EXPECT_EQ(data[63], 0xA5);
}

// A command the scanner refuses: CHECK CONDITION, its sense in the caller's
// sense buffer.
TEST_F(KemrantDevice, SenseOfARefusedCommandReachesTheCaller)
{
    const uint8_t cdb[6] = {0xC7, 0, 0, 0, 0, 0};
    uint8_t sense[18] = {};
    KemrantRequest r = Request(cdb, sizeof cdb);
    r.sense = sense;
    r.senseLength = sizeof sense;
    // The call itself succeeds: a command the scanner refuses is an answer, reported in scsiStatus
    // and the sense bytes, not a failure of DeviceIoControl.
    ASSERT_TRUE(Execute(r)) << GetLastError();
    EXPECT_EQ(r.scsiStatus, kCheckCondition);
    // The top bit of byte 0 only says whether the information field is valid, so it is masked off
    // before the comparison with 0x70. The sense key is the low half of byte 2.
    EXPECT_EQ(sense[0] & 0x7F, 0x70);
    EXPECT_EQ(sense[2] & 0x0F, kIllegalRequest);
}

// Records whose pointers or lengths do not hold are refused, and the caller's
// buffers stay as they were.
TEST_F(KemrantDevice, BadRecordsAreRefused)
{
    const uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    const uint8_t write[6] = {0x0A, 0, 0, 0, 8, 0};
    std::vector<uint8_t> data(64, 0x5A);
    // A page the process may not touch.
    auto* guard = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
    ASSERT_NE(guard, nullptr);
    auto* readOnly = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(readOnly, nullptr);
    // Filled while the page can still be written; the protection is changed afterwards. The loop
    // below reads the 0x33 back to show that nothing was written through it.
    std::memset(readOnly, 0x33, 4096);
    DWORD old = 0;
    VirtualProtect(readOnly, 4096, PAGE_READONLY, &old);

    struct Case {
        const char* what;
        KemrantRequest request;
    };
    std::vector<Case> cases;
    // Builds a case from a sound 36-byte INQUIRY and lets change spoil it, so a refusal can be put
    // down to the change alone. The records keep pointers to the local buffers, which live until
    // the end of the test.
    auto add = [&](const char* what, auto change) {
        KemrantRequest r = Request(inquiry, sizeof inquiry);
        r.dataIn = data.data();
        r.dataInLength = 36;
        change(r);
        cases.push_back({what, r});
    };
    add("no command", [](KemrantRequest& r) { r.cdb = nullptr; });
    add("empty command", [](KemrantRequest& r) { r.cdbLength = 0; });
    add("command longer than sixteen bytes", [](KemrantRequest& r) { r.cdbLength = 17; });
    add("command in a page the caller cannot read", [&](KemrantRequest& r) { r.cdb = guard; });
    // The command starts two bytes before the page, so the last four of its six bytes fall into
    // it. A check of the first byte alone would not catch this.
    add("command running off the caller's memory", [&](KemrantRequest& r) { r.cdb = guard - 2; });
    add("data in without a buffer", [](KemrantRequest& r) { r.dataIn = nullptr; });
    add("data in larger than any transfer", [](KemrantRequest& r) { r.dataInLength = 0x80000000u; });
    add("data in to a page the caller cannot write", [&](KemrantRequest& r) { r.dataIn = readOnly; });
    add("data in to an unmapped page", [&](KemrantRequest& r) { r.dataIn = guard; });
    // The data out cases first take the data in away, so that the bad output buffer is what is
    // left to refuse.
    add("data out without a buffer", [&](KemrantRequest& r) {
        r.cdb = write;
        r.dataIn = nullptr;
        r.dataInLength = 0;
        r.dataOutLength = 8;
    });
    add("data out from an unmapped page", [&](KemrantRequest& r) {
        r.cdb = write;
        r.dataIn = nullptr;
        r.dataInLength = 0;
        r.dataOut = guard;
        r.dataOutLength = 8;
    });
    add("sense to an unmapped page", [&](KemrantRequest& r) {
        r.sense = guard;
        r.senseLength = 18;
    });
    // With one scanner on the bus, index 0 is the last valid one.
    add("no scanner at that index", [](KemrantRequest& r) { r.deviceIndex = 1; });

    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Execute(c.request));
        EXPECT_EQ(data[0], 0x5A);
        EXPECT_EQ(readOnly[0], 0x33);
    }
    KemrantRequest r = Request(inquiry, sizeof inquiry);
    // One byte less than the record, with everything in it sound, so the length is the reason for
    // the refusal.
    EXPECT_FALSE(Control(kKemrantExecute, &r, sizeof r - 1, &r, sizeof r)) << "a record cut short";
    EXPECT_FALSE(Control(0x89000010, &r, sizeof r, &r, sizeof r)) << "an unknown code";
    // MEM_RELEASE requires a size of 0 and frees the whole reservation.
    VirtualFree(guard, 0, MEM_RELEASE);
    VirtualFree(readOnly, 0, MEM_RELEASE);
}

// The device has one opener at a time: a second opener gets nothing done,
// and its close leaves the first one's device open.
TEST_F(KemrantDevice, SecondOpenerGetsNothingAndLeavesTheFirstAlone)
{
    uint8_t list[kKemrantListSize] = {};
    HANDLE second = CreateFileA("\\\\.\\KEMRANT", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Two outcomes pass: the second open fails, or it succeeds and its control code is refused. In
    // the latter case its close must not end the first opener's use, which the next call through
    // device_ checks.
    if (second != INVALID_HANDLE_VALUE) {
        DWORD returned = 0;
        EXPECT_FALSE(DeviceIoControl(second, kKemrantListDevices, list, sizeof list, list, sizeof list, &returned,
                                     nullptr));
        CloseHandle(second);
    }
    EXPECT_TRUE(Control(kKemrantListDevices, list, sizeof list, list, sizeof list));
    // Once the first opener closes, the device can be opened again. The new handle goes into
    // device_, so that TearDown closes it.
    CloseHandle(device_);
    device_ = CreateFileA("\\\\.\\KEMRANT", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device_, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Control(kKemrantListDevices, list, sizeof list, list, sizeof list));
}

// One request of the port device: the record and its data in one buffer.
struct PortRequest {
    std::vector<uint8_t> buffer;

    // The data area follows the record directly and starts as zeros: with a dataLength of 36 the
    // buffer is the record's size plus 36. The cdb must fit the record's array, as its length is
    // not checked here.
    PortRequest(std::initializer_list<uint8_t> cdb, uint32_t flags, uint32_t dataLength)
        : buffer(sizeof(ScsiPortDeviceRequest) + dataLength, 0)
    {
        ScsiPortDeviceRequest r{};
        r.targetId = 5;
        r.cdbLength = uint8_t(cdb.size());
        std::copy(cdb.begin(), cdb.end(), r.cdb);
        r.srbFlags = flags;
        r.dataLength = dataLength;
        r.timeOutValue = 10;
        r.senseLength = 18;
        std::memcpy(buffer.data(), &r, sizeof r);
    }
    // Refers into the buffer itself, so changes made through it are what the driver sees and its
    // answers can be read here after the call.
    ScsiPortDeviceRequest& record() { return *reinterpret_cast<ScsiPortDeviceRequest*>(buffer.data()); }
};

class PortDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        port_ = CreateFileA("\\\\.\\Scsi0:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
    }
    void TearDown() override
    {
        if (port_ != INVALID_HANDLE_VALUE)
            CloseHandle(port_);
    }
    // The two sizes are passed separately from the buffer, so a test can claim less than is really
    // there. Input and output share the buffer.
    bool Run(PortRequest& request, DWORD inputSize, DWORD outputSize)
    {
        DWORD returned = 0;
        return DeviceIoControl(port_, kScsiPortDeviceExecute, request.buffer.data(), inputSize, request.buffer.data(),
                               outputSize, &returned, nullptr) != 0;
    }

    HANDLE port_ = INVALID_HANDLE_VALUE;
};

TEST_F(PortDevice, AdapterAndARequestOfItsScanner)
{
    ScsiPortSimAdapter adapter{};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(port_, kScsiPortDeviceAdapter, nullptr, 0, &adapter, sizeof adapter, &returned, nullptr));
    EXPECT_EQ(returned, sizeof adapter);
    EXPECT_TRUE(adapter.found);
    EXPECT_TRUE(adapter.present[5]);
    EXPECT_EQ(adapter.inquiry[5][0] & 0x1F, 6);
    // One byte too few for the adapter's description is refused, not answered in part.
    EXPECT_FALSE(DeviceIoControl(port_, kScsiPortDeviceAdapter, nullptr, 0, &adapter, sizeof adapter - 1, &returned,
                                 nullptr));

    PortRequest inquiry({0x12, 0, 0, 0, 36, 0}, 0x40 /* data in */, 36);
    const DWORD size = DWORD(inquiry.buffer.size());
    ASSERT_TRUE(Run(inquiry, size, size)) << GetLastError();
    EXPECT_EQ(inquiry.record().scsiStatus, 0);
    EXPECT_EQ(inquiry.record().dataLength, 36u);
    // The INQUIRY data starts right after the record, and the vendor name 8 bytes into it.
    EXPECT_EQ(std::memcmp(inquiry.buffer.data() + sizeof(ScsiPortDeviceRequest) + 8, "VESK", 4), 0);
}

// Records that do not fit their buffer or name no request are refused.
TEST_F(PortDevice, RequestsThatDoNotHoldAreRefused)
{
    constexpr uint32_t in = 0x40, out = 0x80;
    const uint32_t record = sizeof(ScsiPortDeviceRequest);
    // Buffers are made from dataLength, while claimedLength is what the record says; the two
    // differ where the record must lie. For example, 37 bytes are claimed where the buffer has
    // room for 36 after the record.
    const struct {
        const char* what;
        std::initializer_list<uint8_t> cdb;
        uint32_t flags;
        uint32_t dataLength;
        uint32_t claimedLength;   // the record's data length
        DWORD inputSize, outputSize;
    } cases[] = {
        {"record cut short", {0x00, 0, 0, 0, 0, 0}, 0, 0, 0, record - 1, record},
        {"no command", {}, 0, 0, 0, record, record},
        {"data in beyond the buffer", {0x12, 0, 0, 0, 36, 0}, in, 36, 37, record + 36, record + 36},
        {"data out beyond what came in", {0x0A, 0, 0, 0, 8, 0}, out, 8, 8, record, record + 8},
        {"both directions", {0x12, 0, 0, 0, 36, 0}, in | out, 36, 36, record + 36, record + 36},
        {"data without a direction", {0x12, 0, 0, 0, 36, 0}, 0, 36, 36, record + 36, record + 36},
        {"data length that wraps", {0x12, 0, 0, 0, 36, 0}, in, 36, 0xFFFFFFF0u, record + 36, record + 36},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PortRequest r(c.cdb, c.flags, c.dataLength);
        // Set after the buffer was made to its real size. In the wrapping case, record +
        // 0xFFFFFFF0 is record - 16 in 32 bits, which would pass a plain comparison with the
        // buffer's size.
        r.record().dataLength = c.claimedLength;
        EXPECT_FALSE(Run(r, c.inputSize, c.outputSize));
    }
    PortRequest farTarget({0x00, 0, 0, 0, 0, 0}, 0, 0);
    // Targets on this bus run from 0 to 7, so 8 is the first one outside it.
    farTarget.record().targetId = 8;
    const DWORD size = DWORD(farTarget.buffer.size());
    EXPECT_FALSE(Run(farTarget, size, size)) << "target beyond the bus";
}

}  // namespace

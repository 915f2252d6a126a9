// Scans with the read-ahead thread ("UseMTD" = 1): the same bytes as the
// direct reads, a failing page, the events after the scan, many scans.
#include "scan_read_fixture.h"

#include <psapi.h>

namespace {

constexpr char kMtd[] = "MTD";
constexpr char kReadEventName[] = "ReadEvent";
constexpr char kWriteEventName[] = "WriteEvent";

// Fails the n-th image READ with a check condition (3/0x14/1, error code
// 0x3D00) and
// passes everything else to the scanner.
class FailingRead final : public sim::ScsiTarget {
public:
    FailingRead(sim::SimulatedScanner& scanner, uint32_t failing) : scanner_(scanner), failing_(failing) {}

    uint8_t PeripheralDeviceType() const noexcept override { return scanner_.PeripheralDeviceType(); }

    sim::ScsiReply Execute(const sim::ScsiCommand& command) noexcept override
    {
        if (command.cdb[0] == sim::kOpRead && command.cdb[2] == 0 && ++reads_ == failing_) {
            sim::ScsiReply reply;
            reply.status = sim::kStatusCheckCondition;
            const sim::SenseData sense = sim::FixedSense(3, 0x14, 1);
            std::memcpy(reply.sense, sense.data(), sense.size());
            return reply;
        }
        return scanner_.Execute(command);
    }

private:
    sim::SimulatedScanner& scanner_;
    uint32_t failing_;
    uint32_t reads_ = 0;
};

class ReadAhead : public ScanRead {
protected:
    ReadAhead() : mtd_(kDebugIni, {kMtd}) {}

    void UseThread(const char* pageKb, const char* bufferMb = "1")
    {
        mtd_.Set(kMtd, "UseMTD", "1");
        mtd_.Set(kMtd, "SetThreadPage", pageKb);
        mtd_.Set(kMtd, "SetThreadBuffer", bufferMb);
    }

    static bool Signalled(const char* name)
    {
        HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name);
        EXPECT_NE(event, nullptr) << name;
        bool set = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
        CloseHandle(event);
        return set;
    }

    // 600-dpi colour, two inches square: 1200 lines of 3600 bytes.
    static ScanRecords ColourRecords()
    {
        ScanRecords records;
        records.parameters.composition = 6;
        records.parameters.xResolution = 600;
        records.parameters.yResolution = 600;
        Window(records, 0, 0, 2400, 2400);
        return records;
    }

    IniSections mtd_;
};

// Pages of 512 KB in a 1 MB ring: the thread fills the ring, waits while it
// is full and goes round it several times.
TEST_F(ReadAhead, SameBytesWithAndWithoutTheThread)
{
    Open();
    ScanRecords records = ColourRecords();
    Image direct = Scan(records, 100);
    UseThread("512");
    Image ahead = Scan(records, 37);
    EXPECT_EQ(scanner_->ImageBytesRead(), uint64_t(1200) * 3600);
    ASSERT_EQ(ahead.bytes.size(), direct.bytes.size());
    EXPECT_TRUE(ahead.bytes == direct.bytes);
    ExpectImage(ahead, 3600, 1, [&](uint32_t s, uint32_t y) { return sim::PatternSample(s / 3, y, s % 3, 8); });
}

// After the first page is taken the thread fills the two-page ring and then
// waits: three pages read, no more, while the caller reads nothing.
TEST_F(ReadAhead, ThreadFillsTheRingAndWaits)
{
    Open();
    UseThread("512");   // 524288 / 3600 = 145 lines a page
    ScanRecords records = ColourRecords();
    ASSERT_NO_FATAL_FAILURE(StartScan(records));
    Bytes buffer(3600 * 10);
    uint32_t got = 0;
    ASSERT_EQ(Read(buffer.data(), uint32_t(buffer.size()), &got), UD_OK);
    const uint64_t threePages = uint64_t(3) * 145 * 3600;
    for (int i = 0; i < 500 && scanner_->ImageBytesRead() < threePages; ++i)
        Sleep(10);
    Sleep(50);
    EXPECT_EQ(scanner_->ImageBytesRead(), threePages);
    EXPECT_EQ(Command(UC_END_SCAN), UD_OK);
}

// An image that ends on a page boundary: 1200 lines in pages of 120 lines.
TEST_F(ReadAhead, ImageEndingOnAPageBoundary)
{
    Open();
    UseThread("422");   // 432128 / 3600 = 120 lines
    ScanRecords records = ColourRecords();
    Image image = Scan(records, 120);
    ExpectImage(image, 3600, 1, [&](uint32_t s, uint32_t y) { return sim::PatternSample(s / 3, y, s % 3, 8); });
}

TEST_F(ReadAhead, FailedThirdPageGivesTwoPagesThenResult3)
{
    scanner_ = std::make_unique<sim::SimulatedScanner>(config_);
    FailingRead failing(*scanner_, 3);
    ASSERT_TRUE(aspi_->attach(0, kScannerTarget, &failing));
    dll_ = std::make_unique<DriverLibrary>(kDriverFile);
    ASSERT_EQ(dll_->open(&handle_, 0, &error_), UD_OK);
    opened_ = true;
    UseThread("36");   // 36864 / 3600 = 10 lines a page
    ScanRecords records = ColourRecords();
    ASSERT_NO_FATAL_FAILURE(StartScan(records));
    Bytes buffer(3600 * 10);
    uint32_t got = 0;
    for (uint32_t page = 0; page < 2; ++page) {
        ASSERT_EQ(Read(buffer.data(), uint32_t(buffer.size()), &got), UD_OK) << "page " << page;
        EXPECT_EQ(got, buffer.size());
        EXPECT_EQ(buffer[3600 * 9 + 4], sim::PatternSample(1, page * 10 + 9, 1, 8));
    }
    EXPECT_EQ(Read(buffer.data(), uint32_t(buffer.size()), &got), UD_DEVICE_FAILED);
    EXPECT_EQ(error_.failedCommand, 7);
    EXPECT_EQ(error_.errorCode, 0x3D00);
    EXPECT_EQ(Command(UC_END_SCAN), UD_OK);
    EXPECT_TRUE(Signalled(kReadEventName));
    EXPECT_FALSE(Signalled(kWriteEventName));
}

// END_SCAN in the middle of the image: the thread stops, the events are back
// in their first states, and the next scan starts afresh.
TEST_F(ReadAhead, EndScanStopsTheThreadAndResetsTheEvents)
{
    Open();
    UseThread("36");
    ScanRecords records = ColourRecords();
    ASSERT_NO_FATAL_FAILURE(StartScan(records));
    Bytes buffer(3600 * 25);
    uint32_t got = 0;
    ASSERT_EQ(Read(buffer.data(), uint32_t(buffer.size()), &got), UD_OK);
    EXPECT_EQ(Command(UC_END_SCAN), UD_OK);
    EXPECT_TRUE(Signalled(kReadEventName));
    EXPECT_FALSE(Signalled(kWriteEventName));
    Image image = Scan(records, 64);
    ExpectImage(image, 3600, 1, [&](uint32_t s, uint32_t y) { return sim::PatternSample(s / 3, y, s % 3, 8); });
}

// 200 scans with the thread end without a deadlock and leave the process's
// handles and private bytes where they were.
TEST_F(ReadAhead, TwoHundredScansLeaveNothingBehind)
{
    Open();
    UseThread("4");
    ScanRecords records;
    Window(records, 0, 0, 1200, 600);   // 150 lines of 300 bytes
    Image first = Scan(records, 16);
    for (int i = 0; i < 4; ++i)
        Scan(records, 16);
    auto privateBytes = [] {
        PROCESS_MEMORY_COUNTERS_EX counters = {sizeof counters};
        GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof counters);
        return uint64_t(counters.PrivateUsage);
    };
    DWORD handlesBefore = 0, handlesAfter = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handlesBefore);
    const uint64_t before = privateBytes();
    for (int i = 0; i < 200; ++i) {
        Image again = Scan(records, 16);
        ASSERT_TRUE(again.bytes == first.bytes) << "scan " << i;
    }
    GetProcessHandleCount(GetCurrentProcess(), &handlesAfter);
    EXPECT_LE(handlesAfter, handlesBefore + 2);
    EXPECT_LT(privateBytes(), before + 1024 * 1024);
}

}  // namespace

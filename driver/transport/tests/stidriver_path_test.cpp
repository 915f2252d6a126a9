// Behind the Still Image driver every command of the library is one request
// of the SCSI scanner class driver, in the direction its opcode implies.
#include <scsiscan_standin.h>
#include <veskusd_test_setup.h>

#include "transport_fixture.h"

namespace {

// Gives the SRB direction flags a command block must carry. Opcode 0x1B sends data only when its
// length in byte 4 is not zero, so the block needs at least five bytes. An unlisted opcode counts
// as moving no data, so one that does must be added here.
uint32_t ExpectedFlags(const Bytes& cdb)
{
    switch (cdb[0]) {
    case 0x03: case 0x12: case 0x1C: case 0x28: case 0x34: case 0x3C: return scsiscan::kSrbFlagsDataIn;
    case 0x1D: case 0x24: case 0x2A: case 0x3B: return scsiscan::kSrbFlagsDataOut;
    case 0x1B: return cdb[4] != 0 ? scsiscan::kSrbFlagsDataOut : 0;
    default: return 0;
    }
}

using StiDriverPath = TransportFixture;

TEST_F(StiDriverPath, EachCommandIsOneRequestInItsDirection)
{
    veskusd_test::TestBuild driver;
    ASSERT_TRUE(driver.Ready());
    Open();
    ScanRecords records;
    records.parameters.composition = 6;
    records.parameters.bitsPerSample = 8;
    records.parameters.xResolution = 300;
    records.parameters.yResolution = 300;
    SetWindow(records, 0, 0, 1200, 400);
    UdImageSize size;
    Scan(records, &size, 10);

    const std::vector<scsiscan::LogEntry> requests = driver.classDriver()->Log();
    const std::vector<sim::CdbLogEntry> commands = scanner_->Log();
    // Equal counts rule out split, repeated or extra requests, and let the loop index both logs
    // together.
    ASSERT_EQ(requests.size(), commands.size());
    bool sawRead = false;
    for (size_t i = 0; i < requests.size(); ++i) {
        const scsiscan::LogEntry& r = requests[i];
        SCOPED_TRACE(testing::Message() << "request " << i << " opcode " << int(r.cdb[0]));
        EXPECT_EQ(r.cdb, commands[i].cdb);
        EXPECT_EQ(r.srbFlags, ExpectedFlags(r.cdb));
        EXPECT_EQ(r.transferLength, r.bufferLength);
        if (r.cdb[0] == 0x28) {
            sawRead = true;
            // The literal data-in flag, so that READ does not rest on the table in ExpectedFlags
            // alone.
            EXPECT_EQ(r.srbFlags, 0x40u);
            EXPECT_NE(r.buffer, nullptr);
            EXPECT_GT(r.bufferLength, 0u);
        }
    }
    // Without a READ in the log the checks on its buffer would pass unseen.
    EXPECT_TRUE(sawRead);
}

}  // namespace

namespace {

TEST_F(StiDriverPath, RequestNeverEndingReadsAsTransportFailure)
{
    veskusd_test::TestBuild driver;
    ASSERT_TRUE(driver.Ready());
    Open();
    const size_t before = scanner_->Log().size();
    // Set after Open(), whose own requests have to complete.
    driver.classDriver()->SetCompletion(scsiscan::Completion::OnlyCancel);
    uint32_t lampOn = 1;
    EXPECT_NE(Command(UC_SET_LAMP_STATUS, &lampOn), UD_OK);
    EXPECT_EQ(error_.transportStatus, 246);
    // The request must not stay pending once the command has failed. The wait is read from the
    // test build's millisecond counter and must reach 60000.
    EXPECT_EQ(driver.classDriver()->Pending(), 0u);
    EXPECT_GE(driver.Counters().virtualMs, 60000u);
    // The lamp command never got to the scanner.
    EXPECT_EQ(scanner_->Log().size(), before);
    // Restored so that TearDown can close the library with requests completing again.
    driver.classDriver()->SetCompletion(scsiscan::Completion::AtOnce);
}

}  // namespace

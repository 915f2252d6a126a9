// Colour scans of scanners that send one channel line at a time: the
// reassembled image is the simulator's RGB pattern, as a scanner sending
// whole RGB lines delivers it.
#include "scan_read_fixture.h"

namespace {

using sim::LineSequentialColour;

// The sensor-row geometry of model code 39: offset 4, 8, 16 steps and line
// base 150, 300, 600 for up to 150, 300 and above; red leads... in colour
// codes: start 2 3 1, orders 2 3 / 2 1 3 / 1 3.
LineSequentialColour Model39Rows(uint32_t y)
{
    LineSequentialColour rows;
    rows.enabled = true;
    rows.lineBase = y <= 150 ? 150 : y <= 300 ? 300 : 600;
    rows.offset = y <= 150 ? 4 : y <= 300 ? 8 : 16;
    rows.start = {2, 3, 1};
    rows.twoChannelOrder = {2, 3};
    rows.threeChannelOrder = {2, 1, 3};
    rows.finishOrder = {1, 3};
    return rows;
}

void ExpectColourPattern(const Image& image, uint16_t left, uint16_t top, uint16_t dpi)
{
    const uint32_t x0 = Origin(left, dpi), y0 = Origin(top, dpi);
    ExpectImage(image, image.size.values[2], 1,
                [&](uint32_t s, uint32_t y) { return sim::PatternSample(x0 + s / 3, y0 + y, s % 3, 8); });
}

class ColourLines : public ScanRead, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(ColourLines, ReassembledImageIsTheRgbPattern)
{
    const uint16_t dpi = GetParam();
    config_ = sim::SimScannerConfig::ForProduct("Nuvra 200S");
    config_.lineSequential = Model39Rows(dpi);
    Open();
    ScanRecords records;
    records.parameters.composition = 6;
    records.parameters.xResolution = dpi;
    records.parameters.yResolution = dpi;
    Window(records, 240, 120, 960, 1200);
    Image image = Scan(records, 13);
    ASSERT_FALSE(scanner_->Windows().empty());
    EXPECT_TRUE(scanner_->Windows()[0].descriptor[57] & 0x20) << "line-sequential mode asked for";
    EXPECT_EQ(image.size.values[3], uint32_t(1200) * dpi / 1200);
    ExpectColourPattern(image, 240, 120, dpi);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, ColourLines, ::testing::Values(100, 150, 300, 600));

// An image no taller than the leading channel's first steps: the channels
// arrive one after the other in full.
TEST_F(ScanRead, ShortColourImageArrivesChannelByChannel)
{
    config_ = sim::SimScannerConfig::ForProduct("Nuvra 200S");
    config_.lineSequential = Model39Rows(300);
    Open();
    ScanRecords records;
    records.parameters.composition = 6;
    Window(records, 0, 0, 600, 20);   // 5 lines, offset 8
    Image image = Scan(records, 2);
    EXPECT_EQ(image.size.values[3], 5u);
    ExpectColourPattern(image, 0, 0, 300);
}

// Model code 80 at 600 dpi: the stream carries filler colour lines among
// its first 72, which are discarded, and 24 extra lines at the end.
TEST_F(ScanRead, FillerLinesAreDiscardedAndExtraLinesRead)
{
    config_ = sim::SimScannerConfig::ForProduct("Nuvra 200P");
    LineSequentialColour rows = Model39Rows(600);
    rows.start = {2, 3, 1};
    rows.twoChannelOrder = {2, 3};
    rows.threeChannelOrder = {2, 3, 1};
    rows.finishOrder = {1, 3};
    rows.endsWithThreeChannels = true;
    rows.startSkip = true;
    rows.extraLines = 24;
    config_.lineSequential = rows;
    Open();
    ScanRecords records;
    records.parameters.composition = 6;
    records.parameters.xResolution = 600;
    records.parameters.yResolution = 600;
    Window(records, 100, 60, 800, 400);
    Image image = Scan(records, 9);
    ExpectColourPattern(image, 100, 60, 600);
    EXPECT_EQ(scanner_->ImageBytesRead(), uint64_t(scanner_->ImageLines() + 24) * scanner_->ImageBytesPerLine());
}

// A model without sensor-row geometry that still asks for line-sequential
// colour (its INQUIRY flag): the read fails instead of waiting for lines
// that never come.
TEST_F(ScanRead, LineSequentialWithoutRowGeometryFailsTheRead)
{
    config_ = sim::SimScannerConfig::ForProduct("Nuvra 285S");
    config_.SetBit(98, 1, true);
    Open();
    ScanRecords records;
    records.parameters.composition = 6;
    records.parameters.xResolution = 600;
    records.parameters.yResolution = 600;
    Window(records, 0, 0, 600, 600);
    ASSERT_NO_FATAL_FAILURE(StartScan(records));
    Bytes buffer(900 * 10);
    uint32_t got = 0;
    EXPECT_EQ(Read(buffer.data(), uint32_t(buffer.size()), &got), UD_REFUSED);
    EXPECT_EQ(error_.errorCode, 144);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(Command(UC_END_SCAN), UD_OK);
}

// A gray scan on the same scanner is never reassembled.
TEST_F(ScanRead, GrayOnALineSequentialModelIsRead)
{
    config_ = sim::SimScannerConfig::ForProduct("Nuvra 200S");
    config_.lineSequential = Model39Rows(300);
    Open();
    ScanRecords records;
    Window(records, 0, 0, 1200, 400);
    Image image = Scan(records);
    ExpectImage(image, 300, 1, [&](uint32_t x, uint32_t y) { return sim::PatternSample(x, y, kGrayChannel, 8); });
}

}  // namespace

// A descreened gray scan through the exports. The simulator's gray pattern
// is a ramp (X + 2Y - 1 at 600 dpi); averaging 2 x 2 blocks keeps it a ramp
// (2x + 4y at 300 dpi), and on a ramp both the adaptive blur and the
// sharpening give back the centre sample. So inside the image, away from the
// pattern's wrap at 256, the scan is the 300-dpi ramp moved down by the
// three lines of the two windows.
#include "scan_read_fixture.h"

namespace {

TEST_F(ScanRead, DescreenedGrayIsTheAveragedRampShiftedByTheWindows)
{
    Open();
    ScanRecords records;
    records.options.descreen = 150;
    Window(records, 0, 0, 1200, 1200);
    Image image = Scan(records, 17);
    ASSERT_FALSE(scanner_->Windows().empty());
    EXPECT_EQ(scanner_->Windows()[0].xResolution, 600);
    EXPECT_EQ(scanner_->Windows()[0].yResolution, 600);
    ASSERT_EQ(image.size.values[2], 300u);
    ASSERT_EQ(image.size.values[3], 300u);
    // Unwrapped 600-dpi sample.
    auto ramp = [](uint32_t x, uint32_t y) { return x + 2 * y + 255; };
    uint32_t checked = 0;
    for (uint32_t k = 6; k < 297; ++k) {
        const uint32_t y = k - 3;
        for (uint32_t x = 3; x < 297; ++x) {
            const uint32_t low = ramp(2 * (x - 3), 2 * (y - 3));
            const uint32_t high = ramp(2 * (x + 3) + 1, 2 * (y + 3) + 1);
            if (low / 256 != high / 256)
                continue;   // the neighbourhood crosses the wrap
            ASSERT_EQ(image.bytes[k * 300 + x], (2 * x + 4 * y) % 256) << "pixel " << x << " of line " << k;
            ++checked;
        }
    }
    EXPECT_GT(checked, 10000u);
}

// Windows whose device lines are odd at 600 dpi, read in pieces to the last
// line: the last output line is made from the last input line again, into
// the caller's buffer and no further.
TEST_F(ScanRead, DescreenedOddWindowsKeepTheHeapIntact)
{
    Open();
    const uint16_t kWindows[][4] = {{120, 240, 1213, 611}, {0, 0, 1201, 1203}, {33, 7, 605, 17}};
    for (const auto& w : kWindows) {
        SCOPED_TRACE(::testing::Message() << w[2] << " x " << w[3] << " at " << w[0] << "," << w[1]);
        ScanRecords records;
        records.options.descreen = 150;
        Window(records, w[0], w[1], w[2], w[3]);
        UdImageSizeRequest request = SizeRequestOf(records.parameters);
        UdImageSize size = {};
        ASSERT_EQ(Command(UC_GET_IMAGE_SIZE, &request, &size), UD_OK);
        ASSERT_NO_FATAL_FAILURE(StartScan(records));
        const uint32_t lineBytes = size.values[2];
        Bytes buffer(lineBytes * 7);
        for (uint32_t lines = 0; lines < size.values[3];) {
            const uint32_t want = std::min(7u, size.values[3] - lines);
            uint32_t got = 0;
            ASSERT_EQ(Read(buffer.data(), want * lineBytes, &got), UD_OK) << "at line " << lines;
            ASSERT_TRUE(HeapsIntact()) << "after the read at line " << lines;
            ASSERT_EQ(got, want * lineBytes) << "at line " << lines;
            lines += want;
        }
        ASSERT_EQ(Command(UC_END_SCAN), UD_OK);
        ASSERT_TRUE(HeapsIntact()) << "after END_SCAN";
    }
}

}  // namespace

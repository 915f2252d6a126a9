// The same scans through every transport: built into each transport's test
// program, so ASPI, Still Image and the scanner modules are held to the same
// bytes, those of the simulator's pattern.
#include "transport_fixture.h"

namespace {

// The pattern channel for one-channel images; colour samples use channels 0 to 2.
constexpr unsigned kGrayChannel = 3;

// Composition, bits and dpi go to the driver; channels and bytesPerSample are what the image is
// expected to hold, so they must agree with the first two.
struct SameScanCase {
    const char* name;
    uint8_t composition;
    uint8_t bits;
    uint16_t dpi;
    uint32_t channels;
    uint32_t bytesPerSample;
};

class SameScan : public TransportFixture, public ::testing::WithParamInterface<SameScanCase> {};

TEST_P(SameScan, GivesThePatternBytes)
{
    const SameScanCase& c = GetParam();
    Open();
    ScanRecords records;
    records.parameters.composition = c.composition;
    records.parameters.bitsPerSample = c.bits;
    records.parameters.xResolution = c.dpi;
    records.parameters.yResolution = c.dpi;
    SetWindow(records, 240, 120, 1200, 800);
    UdImageSize size;
    // 13 divides neither 200 nor 100 lines, so the last read is a short one: 200 lines are 15
    // reads of 13 and one of 5.
    Bytes image = Scan(records, &size, 13);
    const uint32_t x0 = 240u * c.dpi / 1200, y0 = 120u * c.dpi / 1200;
    const uint32_t pixels = 1200u * c.dpi / 1200;
    // Checked before the loop, which takes its line stride and line count from these values.
    // Colour300 gives 300 * 3 * 1 = 900 bytes a line, DeepGray300 300 * 1 * 2 = 600.
    ASSERT_EQ(size.values[2], pixels * c.channels * c.bytesPerSample);
    ASSERT_EQ(size.values[3], 800u * c.dpi / 1200);
    for (uint32_t y = 0; y < size.values[3]; ++y) {
        // Counts samples, not pixels: in Colour300, s = 301 is channel 1 of pixel 100, at pattern
        // column 160.
        for (uint32_t s = 0; s < pixels * c.channels; ++s) {
            const uint8_t* at = image.data() + uint64_t(y) * size.values[2] + s * c.bytesPerSample;
            // Two-byte samples come low byte first.
            uint32_t v = at[0] | (c.bytesPerSample == 2 ? at[1] << 8 : 0);
            const unsigned channel = c.channels == 3 ? s % 3 : kGrayChannel;
            ASSERT_EQ(v, sim::PatternSample(x0 + s / c.channels, y0 + y, channel, c.bits))
                << "sample " << s << " of line " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Transport, SameScan,
                         ::testing::Values(SameScanCase{"Colour300", 6, 8, 300, 3, 1},
                                           SameScanCase{"Gray150", 2, 8, 150, 1, 1},
                                           SameScanCase{"DeepGray300", 2, 12, 300, 1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

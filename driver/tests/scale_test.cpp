// The scaling stage's row, area and line routines.
#include <gtest/gtest.h>

#include <vector>

#include "../datapath/scale_stage.h"

namespace {

// Runs the scaling routines on tiny images whose results can be worked out by hand. Rows are
// enlarged by weighting neighbours or reduced by the area each input pixel covers. The vertical
// routines see one line per call and keep their position and partial sums in variables owned by
// the caller, which must pass the same ones again for the next line. Their return value tells how
// many output lines the call produced. The last test packs gray pixels into bits.
TEST(Scaling, InterpolateRowDoublesWithQuarterWeights)
{
    const std::vector<uint8_t> in = {0, 100, 200, 40};
    std::vector<uint8_t> out(8);
    // The fifth output is 0.75 * 200 + 0.25 * 40 = 160.
    InterpolateRow(out.data(), 600, 8, in.data(), 300, 4, 8, 1);
    // 0.75 x0 + 0.25 x1, 0.25 x0 + 0.75 x1, 0.75 x1 + 0.25 x2, ...; past
    // the last input pixel it stays.
    EXPECT_EQ(out, (std::vector<uint8_t>{25, 75, 125, 175, 160, 80, 40, 40}));
}

TEST(Scaling, AreaReduceRowWeighsOverlaps)
{
    const std::vector<uint8_t> in = {30, 60, 90, 120, 150, 180};
    std::vector<uint8_t> out(4);
    // Each output pixel covers one and a half input pixels, so the second input is shared by the
    // first two outputs: (60 + 60) / 3 = 40 and (60 + 180) / 3 = 80.
    AreaReduceRow(out.data(), 400, 4, in.data(), 600, 6, 8, 1);
    // 600 -> 400 dpi: (2 x0 + x1) / 3, (x1 + 2 x2) / 3, ...
    EXPECT_EQ(out, (std::vector<uint8_t>{(2 * 30 + 60) / 3, (60 + 2 * 90) / 3, (2 * 120 + 150) / 3,
                                         (150 + 2 * 180) / 3}));
    // At equal resolutions each output covers exactly one input, so the row must come through
    // unchanged.
    std::vector<uint8_t> same(6);
    AreaReduceRow(same.data(), 600, 6, in.data(), 600, 6, 8, 1);
    EXPECT_EQ(same, in);
}

TEST(Scaling, HalfReduceAveragesTwoByTwoBlocks)
{
    const std::vector<uint8_t> first = {10, 20, 30, 40, 50};
    const std::vector<uint8_t> second = {50, 60, 70, 80, 90};
    // Sums and remainder carry the first line over to the second call and have to start at 0.
    std::vector<uint32_t> accumulator(5, 0);
    uint32_t remainder = 0;
    std::vector<uint8_t> out(3, 0xEE);
    // Returns 0 because the first of two lines is only added to the sums. The second call
    // completes the block, for instance (10 + 20 + 50 + 60) / 4 = 35.
    EXPECT_EQ(AreaReduce(out.data(), 300, 300, 3, first.data(), 600, 600, 5, 8, 1, accumulator.data(), &remainder), 0u);
    EXPECT_EQ(AreaReduce(out.data(), 300, 300, 3, second.data(), 600, 600, 5, 8, 1, accumulator.data(), &remainder), 1u);
    // The last output pixel repeats the last whole pair.
    EXPECT_EQ(out, (std::vector<uint8_t>{(10 + 20 + 50 + 60) / 4, (30 + 40 + 70 + 80) / 4, (30 + 40 + 70 + 80) / 4}));
}

TEST(Scaling, AreaReduceVerticalThirds)
{
    // 600 -> 400 dpi vertically, same width: (2 l0 + l1) / 3, then (l1 + 2 l2) / 3.
    const std::vector<std::vector<uint8_t>> lines = {{30}, {60}, {90}};
    std::vector<uint32_t> accumulator(1, 0);
    uint32_t remainder = 0;
    std::vector<uint8_t> out;
    // Three lines in, two out. The first call yields nothing; the second line completes the first
    // output and leaves its other half in the accumulator for the third.
    for (const auto& line : lines) {
        uint8_t value = 0;
        if (AreaReduce(&value, 400, 400, 1, line.data(), 400, 600, 1, 8, 1, accumulator.data(), &remainder))
            out.push_back(value);
    }
    EXPECT_EQ(out, (std::vector<uint8_t>{(2 * 30 + 60) / 3, (60 + 2 * 90) / 3}));
}

TEST(Scaling, LineStepperAndInterpolatedLines)
{
    uint32_t state = 0;
    std::vector<uint32_t> reduced;
    for (int i = 0; i < 6; ++i)
        reduced.push_back(LineStepper(400, 600, &state));
    // Four output lines for six input lines, the ratio of 400 to 600. A 0 means that the line was
    // used up without completing an output.
    EXPECT_EQ(reduced, (std::vector<uint32_t>{0, 1, 1, 0, 1, 1}));

    // The start of 750 lies a whole 600 beyond the usual 150, so the first input line yields
    // nothing: there is no earlier line yet to interpolate from. The second then yields two.
    uint32_t phase = 300 / 2 + 600;
    EXPECT_EQ(LineStepper(600, 300, &phase), 0u);
    EXPECT_EQ(LineStepper(600, 300, &phase), 2u);

    const uint8_t previous[2] = {0, 100};
    const uint8_t newest[2] = {100, 200};
    uint8_t out[4] = {};
    // 150 of 600 is a quarter of the way from the previous line to the newest: 0.75 * 0 + 0.25 *
    // 100 = 25. The second line lies 300 further, at three quarters, and gives 75. Another 300
    // less the full 600 brings q back to 150 for the next pair.
    uint32_t q = 150;
    EXPECT_EQ(InterpolateLines(out, 600, 2, previous, newest, 300, &q, 2, 8, 1), 2u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{25, 125, 75, 175}));
    EXPECT_EQ(q, 150u);
}

TEST(Scaling, ThresholdPackSetsBitsAboveTheLevel)
{
    const uint8_t in[10] = {127, 128, 129, 0, 255, 128, 200, 1, 255, 255};
    uint8_t out[2] = {0xEE, 0xEE};
    // The first pixel goes to the highest bit, and a pixel equal to the level stays 0. Of the
    // first eight only 129, 255 and 200 exceed 128, which gives 00101010, or 0x2A.
    ThresholdPack(out, in, 10, 128);
    EXPECT_EQ(out[0], 0x2A);
    EXPECT_EQ(out[1], 0xEE); // only whole bytes are written
}

} // namespace

/*
 * Checks the tone tables by building small ones, running one operation on each and comparing the
 * entries with a formula worked out in the test itself. Entries and Ramp turn tables into vectors,
 * so whole tables can be compared at once. Most cases use 256 entries, where the last level is
 * 255; 1024 entries appear for resampling and assignment. Later cases chain tables, first through
 * composition and finally by running pixel bytes through three of them.
 */
#include "tone/lookup_table.h"

#include "table_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A single changed entry must be enough to lose the property, so the bent tables differ from an
// identity or an inverse in one place.
TEST(LookupTable, NewTableIsIdentityAndInverseIsRecognised)
{
    ULookupTable t(256);
    EXPECT_EQ(Entries(t), Ramp(256));
    EXPECT_TRUE(t.IsIdentityOrInverse());

    t.Invert();
    EXPECT_EQ(t.At(0), 255);
    EXPECT_EQ(t.At(255), 0);
    EXPECT_TRUE(t.IsIdentityOrInverse());

    ULookupTable bent(256);
    bent.At(100) = 101;
    EXPECT_FALSE(bent.IsIdentityOrInverse());
    ULookupTable brokenInverse(256);
    brokenInverse.Invert();
    brokenInverse.At(7) = 7;
    EXPECT_FALSE(brokenInverse.IsIdentityOrInverse());
}

// The shift is cut towards zero, not rounded: 10 percent gives 12.8 and moves entries by 12, and
// -50 percent moves them by -64.
TEST(LookupTable, OffsetShiftsByPercentOfHalfRangeAndClamps)
{
    struct Case { int32_t percent; int32_t shift; };
    // trunc(percent × 1.28) on 256 entries.
    const Case cases[] = {{1, 1}, {-50, -64}, {100, 128}, {-100, -128}, {10, 12}, {0, 0}};
    for (const Case& c : cases) {
        ULookupTable t(256);
        t.Offset(c.percent);
        for (int32_t i = 0; i < 256; ++i)
            ASSERT_EQ(t.At(i), std::clamp(i + c.shift, 0, 255)) << c.percent << " at " << i;
    }
    // These pairs sit at the edge of clamping: 64 - 64 is exactly 0, and 127 + 128 is exactly 255.
    ULookupTable down(256);
    down.Offset(-50);
    EXPECT_EQ(down.At(64), 0);
    EXPECT_EQ(down.At(65), 1);
    ULookupTable up(256);
    up.Offset(100);
    EXPECT_EQ(up.At(126), 254);
    EXPECT_EQ(up.At(127), 255);
}

TEST(LookupTable, GammaCurveBetweenShadowAndHighlight)
{
    ULookupTable unit(256);
    unit.SetGamma(1.0f);
    EXPECT_EQ(Entries(unit), Ramp(256));

    ULookupTable t(256);
    // The arguments are gamma, highlight, shadow, in that order. With 150 steps between 50 and
    // 200, input 125 gives 256 × 75 / 150 = 128, and input 199 gives 254 after truncation.
    t.SetGammaCurve(1.0f, 200, 50);
    for (int32_t i = 0; i < 256; ++i) {
        int32_t expected = i <= 50 ? 0 : i >= 200 ? 255 : 256 * (i - 50) / 150;
        ASSERT_EQ(t.At(i), expected) << i;
    }

    // Gamma 2 lifts the middle: 256 × sqrt(i / 255).
    ULookupTable lifted(256);
    lifted.SetGamma(2.0f);
    EXPECT_EQ(lifted.At(64), 128);
    EXPECT_EQ(lifted.At(128), 181);
    EXPECT_GT(lifted.At(32), 32);

    // Gammas the callers never pass still keep every entry in range.
    for (float odd : {0.0f, -1.0f}) {
        ULookupTable t(256);
        t.SetGamma(odd);
        for (int32_t i = 0; i < 256; ++i)
            ASSERT_TRUE(t.At(i) >= 0 && t.At(i) <= 255) << odd << " at " << i;
    }

    // Highlight at or below the shadow: a step after the shadow.
    ULookupTable step(256);
    // Highlight 50 lies below shadow 100, so there is no slope to compute; inputs up to 100 give 0
    // and the rest 255.
    step.SetGammaCurve(1.0f, 50, 100);
    for (int32_t i = 0; i < 256; ++i)
        ASSERT_EQ(step.At(i), i <= 100 ? 0 : 255) << i;
}

// The level itself stays black, so the first white input is level + 1. Level -1 therefore makes
// the whole table white and level 255 leaves it black.
TEST(LookupTable, ThresholdSplitsAtLevel)
{
    struct Case { int32_t level; int32_t firstWhite; };
    const Case cases[] = {{-1, 0}, {255, 256}, {100, 101}, {0, 1}};
    for (const Case& c : cases) {
        ULookupTable t(256);
        t.SetThreshold(c.level);
        for (int32_t i = 0; i < 256; ++i)
            ASSERT_EQ(t.At(i), i < c.firstWhite ? 0 : 255) << c.level << " at " << i;
    }
}

TEST(LookupTable, LinearRampStaysBetweenBounds)
{
    ULookupTable full(256);
    full.SetLinear(0, 255);
    EXPECT_EQ(Entries(full), Ramp(256));

    ULookupTable t(256);
    t.SetLinear(20, 235);
    EXPECT_EQ(t.At(0), 20);
    EXPECT_EQ(t.At(255), 235);
    for (int32_t i = 0; i < 256; ++i)
        ASSERT_EQ(t.At(i), 20 + i * 216 / 256) << i;  // step 216/256 is exact
}

TEST(LookupTable, ResampleKeepsIdentityAndSpreadsTo1024)
{
    ULookupTable t(256);
    std::vector<int32_t> same(256);
    t.ResampleTo(same.data(), 256, 256);
    EXPECT_EQ(same, Ramp(256));

    // The -1 fill exposes entries that ResampleTo leaves unwritten, because they would break the
    // rising order checked below.
    std::vector<int32_t> wide(1024, -1);
    t.ResampleTo(wide.data(), 1024, 1024);
    EXPECT_EQ(wide.front(), 0);
    EXPECT_EQ(wide.back(), 1023);
    int32_t previousDistinct = 0;
    for (int32_t i = 1; i < 1024; ++i) {
        ASSERT_GE(wide[i], wide[i - 1]) << i;
        if (wide[i] != wide[i - 1]) {
            // Stretching 255 steps over 1023 levels gives about 4.01 per step, so a rise is 4 and
            // now and then 5.
            const int32_t rise = wide[i] - previousDistinct;
            EXPECT_TRUE(rise == 4 || rise == 5) << "rise " << rise << " at " << i;
            previousDistinct = wide[i];
        }
    }

    // A table half as tall maps to half the levels.
    ULookupTable half(256);
    half.SetLinear(0, 127);
    std::vector<int32_t> out(2);
    half.ResampleTo(out.data(), 2, 256);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 127);
}

TEST(LookupTable, CompositionAppliesFirstThenSecond)
{
    ULookupTable identity(256);
    ULookupTable t(256);
    t.SetGammaCurve(1.8f, 230, 20);
    EXPECT_EQ(Entries(ComposeTables(identity, t)), Entries(t));
    EXPECT_EQ(Entries(ComposeTables(t, identity)), Entries(t));

    ULookupTable inverse(256);
    inverse.Invert();
    EXPECT_EQ(Entries(ComposeTables(inverse, inverse)), Ramp(256));

    // Invert, then threshold at 99: only inputs whose inverse exceeds 99 are white.
    ULookupTable threshold(256);
    threshold.SetThreshold(99);
    // Input 155 inverts to 100 and turns white, while 156 inverts to 99 and stays black. Applied
    // the other way round, white would end at input 99.
    const ULookupTable composed = ComposeTables(inverse, threshold);
    for (int32_t i = 0; i < 256; ++i)
        ASSERT_EQ(composed.At(i), 255 - i <= 99 ? 0 : 255) << i;

    ULookupTable inPlace(inverse);
    inPlace.ComposeWith(threshold);
    EXPECT_EQ(Entries(inPlace), Entries(composed));
    EXPECT_EQ(Entries(inverse), Entries(ULookupTable(inverse)));  // copy left alone

    // Composing a table with itself reads the unchanged entries.
    ULookupTable plusOne(256);
    plusOne.Offset(1);
    // Source and target are the same table here. If entry 1 were already rewritten to 3 when entry
    // 0 looked it up, entry 0 would become 3 instead of 2.
    plusOne.ComposeWith(plusOne);
    for (int32_t i = 0; i < 256; ++i)
        ASSERT_EQ(plusOne.At(i), std::min(i + 2, 255)) << i;
}

TEST(LookupTable, AssignCopiesCountAndEntries)
{
    ULookupTable big(1024);
    ULookupTable small(256);
    small.Invert();
    big.Assign(small);
    EXPECT_EQ(big.Count(), 256);
    EXPECT_EQ(Entries(big), Entries(small));

    // A larger table than the block holds is not written past its end.
    ULookupTable wide(1024);
    wide.Invert();
    small.Assign(wide);
    EXPECT_EQ(small.Count(), 1024);
    EXPECT_EQ(Entries(small), Entries(wide));
}

TEST(LookupTable, ApplyTablesToRgbMapsEachChannel)
{
    ULookupTable red(256), green(256), blue(256);
    red.Invert();
    green.SetThreshold(127);
    blue.Offset(10);  // + 12

    std::vector<uint8_t> pixels;
    // The values reach both sides of each rule: green passes 127 between 120 and 130, and blue
    // starts at 250, where adding 12 has to clamp.
    for (int i = 0; i < 7; ++i) {  // not a multiple of four pixels
        pixels.push_back(uint8_t(i * 40));
        pixels.push_back(uint8_t(100 + i * 10));
        pixels.push_back(uint8_t(250 - i * 30));
    }
    // The expected bytes are worked out first because ApplyTablesToRgb overwrites the pixels in
    // place.
    std::vector<uint8_t> expected;
    for (size_t p = 0; p < pixels.size(); p += 3) {
        expected.push_back(uint8_t(255 - pixels[p]));
        expected.push_back(pixels[p + 1] <= 127 ? 0 : 255);
        expected.push_back(uint8_t(std::min(pixels[p + 2] + 12, 255)));
    }
    ApplyTablesToRgb(pixels.data(), 7, red, green, blue);
    EXPECT_EQ(pixels, expected);

    // Entries wider than a byte give their low byte.
    ULookupTable wide(256);
    for (int32_t i = 0; i < 256; ++i)
        wide.At(i) = 0x100 + i;
    uint8_t pixel[3] = {1, 2, 3};
    ApplyTablesToRgb(pixel, 1, wide, wide, wide);
    EXPECT_EQ(pixel[0], 1);
    EXPECT_EQ(pixel[2], 3);
}

} // namespace

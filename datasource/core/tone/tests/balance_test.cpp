/*
 * Checks that balance values and colour adjustments turn into the expected lookup tables, and that
 * the colour conversions behind them give known results. Most table tests fill a 256-entry table
 * through BuildTable and compare all its entries with a reference made by ULookupTable itself, so
 * they test which gamma was chosen and not the curve arithmetic. Refused calls are checked for
 * leaving the table as it was.
 */
#include "tone/balance.h"
#include "tone/lookup_table.h"

#include "table_values.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Reference table for a gamma over the full range. Comparison is exact, so the expected gammas
// must be given with the same two decimals the tested code arrives at.
std::vector<int32_t> GammaTable(float gamma)
{
    ULookupTable t(256);
    t.SetGamma(gamma);
    return Entries(t);
}

std::vector<int32_t> Identity()
{
    return Entries(ULookupTable(256));
}

TEST(Balance, ZeroBalanceLeavesIdentityAndRefusesOtherChannels)
{
    UBalance balance;
    EXPECT_TRUE(balance.IsZero());
    for (int32_t c = 0; c < 3; ++c) {
        ULookupTable t(256);
        EXPECT_TRUE(balance.BuildTable(c, t));
        EXPECT_EQ(Entries(t), Identity());
    }
    // Inverted first, so that a refused call which still wrote an identity table would show up at
    // entry 0.
    ULookupTable t(256);
    t.Invert();
    EXPECT_FALSE(balance.BuildTable(3, t));
    EXPECT_FALSE(balance.BuildTable(-1, t));
    EXPECT_EQ(t.At(0), 255);  // untouched
}

TEST(Balance, ToneValuesGiveGammaCurves)
{
    struct Case { int32_t tone, value; float gamma; };
    const Case cases[] = {
        {1, 50, 1.41f},    // midtone: U[50]
        {1, -50, 0.71f},   // midtone: D[50]
        {1, 100, 2.0f},    // U[100]
        {1, -100, 0.5f},   // D[100]
        {0, 50, 1.19f},    // shadow, positive counts half: U[25]
        {0, -50, 0.71f},   // shadow, negative counts whole: D[50]
        {2, 100, 1.41f},   // highlight: U[50]
        {2, -1, 1.0f},     // D[1]
        {0, -3, 0.98f},    // D[3]
    };
    for (const Case& c : cases) {
        UBalance balance;
        // The first index is the tone, the second the colour channel. Just channel 0 is set, so
        // green must come out as the identity.
        balance.Value(c.tone, 0) = c.value;
        // Holds for the -1 row too: its gamma of 1.0 gives an identity table, yet the balance does
        // not count as zero.
        EXPECT_FALSE(balance.IsZero());
        ULookupTable red(256), green(256);
        ASSERT_TRUE(balance.BuildTable(0, red));
        ASSERT_TRUE(balance.BuildTable(1, green));
        EXPECT_EQ(Entries(red), GammaTable(c.gamma)) << c.tone << " " << c.value;
        EXPECT_EQ(Entries(green), Identity());
    }
}

TEST(Balance, MidtoneThenShadowThenHighlightCompose)
{
    UBalance balance;
    // The values are set shadow first, while the expected table starts with the midtone curve.
    balance.Value(0, 2) = 50;   // shadow of blue: U[25]
    balance.Value(1, 2) = -50;  // midtone of blue: D[50]
    balance.Value(2, 2) = 20;   // highlight of blue: U[10] = 107
    ULookupTable blue(256);
    ASSERT_TRUE(balance.BuildTable(2, blue));

    // The three curves are chained as tables instead of multiplying their gammas, because each
    // table truncates to whole levels and a single curve could differ by a level.
    ULookupTable expected(256);
    expected.SetGamma(0.71f);
    ULookupTable shadow(256), highlight(256);
    shadow.SetGamma(1.19f);
    highlight.SetGamma(1.07f);
    expected.ComposeWith(shadow);
    expected.ComposeWith(highlight);
    EXPECT_EQ(Entries(blue), Entries(expected));

    UBalance same(balance);
    EXPECT_TRUE(same == balance);
    // Clearing the copy must make the two differ, which also shows that the original keeps its
    // values.
    same.Clear();
    EXPECT_FALSE(same == balance);
}

TEST(Colour, HslToRgbExamples)
{
    struct Case { float h, s, l; int32_t r, g, b; };
    // Coloured results round to nearest while grays truncate: 0.25 × 255 = 63.75 gives 64 and
    // 127.5 gives 128 in the hue 60 row, but the gray row gives 127.
    const Case cases[] = {
        {0, 1, 0.5f, 255, 0, 0},
        {120, 1, 0.5f, 0, 255, 0},
        {240, 1, 0.5f, 0, 0, 255},
        {77, 0, 0.5f, 127, 127, 127},  // no saturation: trunc(L × 255)
        {0, 0, 1, 255, 255, 255},
        {0, 0.5f, 0.5f, 191, 64, 64},  // m2 0.75, m1 0.25
        {60, 1, 0.25f, 128, 128, 0},   // m2 0.5, m1 0
        {30, 1, 0.5f, 255, 128, 0},    // green halfway up its ramp
    };
    for (const Case& c : cases) {
        int32_t r, g, b;
        HslToRgb(c.h, c.s, c.l, r, g, b);
        EXPECT_EQ(r, c.r) << c.h << " " << c.s << " " << c.l;
        EXPECT_EQ(g, c.g) << c.h << " " << c.s << " " << c.l;
        EXPECT_EQ(b, c.b) << c.h << " " << c.s << " " << c.l;
    }
    // The value climbs from the first argument to the second over hues 0 to 60 and falls back over
    // 180 to 240. So 30 is halfway up, 210 halfway down, and 300 lies past the fall.
    EXPECT_FLOAT_EQ(HueToValue(0.0f, 1.0f, 390.0f), 0.5f);  // 30 after reduction
    EXPECT_FLOAT_EQ(HueToValue(0.0f, 1.0f, -60.0f), 0.0f);  // 300
    EXPECT_FLOAT_EQ(HueToValue(0.0f, 1.0f, 210.0f), 0.5f);
}

TEST(Colour, RgbToHslExamples)
{
    struct Case { int32_t r, g, b, h, s, l; };
    // Saturation is a percentage, and lightness runs from -100 for black to 100 for white. For
    // (191, 64, 64) the extremes add up to 255, so lightness is 0, and 127 / 255 rounds to 50
    // percent saturation.
    const Case cases[] = {
        {255, 0, 0, 0, 100, 0},
        {0, 0, 0, 0, 0, -100},
        {255, 255, 255, 0, 0, 100},
        {0, 255, 0, 120, 100, 0},
        {0, 0, 255, 240, 100, 0},
        {128, 128, 128, 0, 0, 0},
        {255, 0, 1, 360, 100, 0},  // just below a full turn rounds to 360
        {191, 64, 64, 0, 50, 0},
    };
    for (const Case& c : cases) {
        int32_t h, s, l;
        RgbToHsl(c.r, c.g, c.b, h, s, l);
        EXPECT_EQ(h, c.h) << c.r << " " << c.g << " " << c.b;
        EXPECT_EQ(s, c.s) << c.r << " " << c.g << " " << c.b;
        EXPECT_EQ(l, c.l) << c.r << " " << c.g << " " << c.b;
    }
}

TEST(Colour, ClampInt)
{
    EXPECT_EQ(ClampInt(-5, 0, 255), 0);
    EXPECT_EQ(ClampInt(300, 0, 255), 255);
    EXPECT_EQ(ClampInt(7, 1, 254), 7);
}

TEST(Adjust, DefaultsAndSet)
{
    UAdjust2 a;
    EXPECT_EQ(a.hue, 0);
    EXPECT_EQ(a.saturation, 0);
    EXPECT_EQ(a.lightness, 100);
    EXPECT_TRUE(a.IsDefault(0));
    EXPECT_TRUE(a.IsDefault(1));

    // The argument of IsDefault is the mode. Mode 0 sees a change here, while mode 1 has nothing
    // to do without saturation.
    a.Set(30, 0, 150);
    EXPECT_FALSE(a.IsDefault(0));
    EXPECT_TRUE(a.IsDefault(1));  // saturation 0, whatever the lightness
    // In mode 1 both ends of the lightness scale, 0 and 200, count as default even with a
    // saturation set.
    a.Set(30, 40, 0);
    EXPECT_TRUE(a.IsDefault(1));
    a.Set(30, 40, 200);
    EXPECT_TRUE(a.IsDefault(1));
    a.Set(30, 40, 100);
    EXPECT_FALSE(a.IsDefault(1));
    EXPECT_FALSE(a.IsDefault(2));

    UAdjust2 b;
    b.Set(30, 40, 100);
    EXPECT_TRUE(a == b);
    b.hue = 31;
    EXPECT_FALSE(a == b);
}

TEST(Adjust, ColourAdjustmentGivesGammaPerChannel)
{
    UAdjust2 neutral;
    for (int32_t c = 0; c < 3; ++c) {
        ULookupTable t(256);
        ASSERT_TRUE(neutral.BuildTable(c, t, 0));
        EXPECT_EQ(Entries(t), Identity());
    }

    // Pure red: (255, 0, 0) → percentages 100, -100, -100.
    UAdjust2 red;
    red.Set(0, 100, 100);
    // Full percentages of 100 and -100 map to the same gammas as midtone values of 100 and -100 in
    // the balance test.
    const float gammas[] = {2.0f, 0.5f, 0.5f};
    for (int32_t c = 0; c < 3; ++c) {
        ULookupTable t(256);
        ASSERT_TRUE(red.BuildTable(c, t, 0));
        EXPECT_EQ(Entries(t), GammaTable(gammas[c])) << c;
    }

    ULookupTable t(256);
    // Neither channel 3 nor mode 2 exists; the identity check that follows covers both refusals.
    EXPECT_FALSE(red.BuildTable(3, t, 0));
    EXPECT_FALSE(red.BuildTable(0, t, 2));
    EXPECT_EQ(Entries(t), Identity());
}

TEST(Adjust, NeutralizeCarriesPickedLevelToGray)
{
    // Hue 0, saturation 50, lightness 100 is (191, 64, 64); its gray is 128.
    UAdjust2 pick;
    pick.Set(0, 50, 100);
    // The picked colour per channel. Red has to come down to 128 and the other two up to it, while
    // 0 and 255 stay in place, so each channel needs its own curve.
    const int32_t levels[] = {191, 64, 64};
    for (int32_t c = 0; c < 3; ++c) {
        ULookupTable t(256);
        ASSERT_TRUE(pick.BuildTable(c, t, 1));
        EXPECT_EQ(t.At(levels[c]), 128) << c;
        EXPECT_EQ(t.At(0), 0);
        EXPECT_EQ(t.At(255), 255);
    }

    // Lightness 0 is black: the picked level (kept at least 1) goes to 0.
    UAdjust2 black;
    black.Set(0, 50, 0);
    ULookupTable t(256);
    ASSERT_TRUE(black.BuildTable(0, t, 1));
    EXPECT_EQ(t.At(1), 0);
}

} // namespace

#include "tone/histogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>

namespace {

UHistogram Make(std::initializer_list<std::pair<int32_t, uint32_t>> levels)
{
    UHistogram h(256);
    h.Clear();
    for (auto [level, n] : levels)
        h.Bin(level) = n;
    return h;
}

TEST(Histogram, SingleLevelStatisticsAndEndPoints)
{
    UHistogram h = Make({{200, 1000}});
    EXPECT_EQ(h.Total(), 1000u);
    EXPECT_EQ(h.HighlightPoint(), 199);  // limit 996 takes level 200's bin away
    EXPECT_EQ(h.ShadowPoint(), 200);     // candidate 199 lies within 3 of level 200
    EXPECT_EQ(h.Median(), 200);
    EXPECT_DOUBLE_EQ(h.Mean(), 200.0);
    EXPECT_DOUBLE_EQ(h.StdDev(), 0.0);
    EXPECT_EQ(h.Cumulative(199), 0u);
    EXPECT_EQ(h.Cumulative(200), 1000u);
    EXPECT_EQ(h.MaxCount(), 1000u);
}

TEST(Histogram, ShadowPointLimits)
{
    // trunc(0.0035 × 100) is 0, met at level 0.
    EXPECT_EQ(Make({{200, 100}}).ShadowPoint(), 0);

    UHistogram spread(256);
    spread.Clear();
    for (int32_t i = 0; i < 100; ++i)
        spread.Bin(i) = 10;
    EXPECT_EQ(spread.ShadowPoint(), 0);

    // A few dark pixels well below the bulk: the candidate wins.
    UHistogram dark = Make({{10, 2}, {60, 998}});
    EXPECT_EQ(dark.ShadowPoint(), 59);

    // Every pixel black: the highlight walk goes below level 0.
    EXPECT_EQ(Make({{0, 500}}).HighlightPoint(), -1);
}

TEST(Histogram, EmptyHistogramAnswers)
{
    UHistogram h = Make({});
    EXPECT_EQ(h.Total(), 0u);
    EXPECT_EQ(h.Mean(), 0.0);
    EXPECT_EQ(h.StdDev(), 0.0);
    EXPECT_EQ(h.Median(), 0);
    EXPECT_EQ(h.HighlightPoint(), 255);
    EXPECT_EQ(h.ShadowPoint(), 0);
    EXPECT_EQ(h.OtsuThreshold(), 113);
}

TEST(Histogram, MeanAndDeviationOfTwoLevels)
{
    UHistogram h = Make({{100, 50}, {200, 50}});
    EXPECT_DOUBLE_EQ(h.Mean(), 150.0);
    EXPECT_DOUBLE_EQ(h.StdDev(), 50.0);
    EXPECT_EQ(h.Median(), 100);  // first level reaching half the total

    // Large counts: sums are exact, no 32-bit wrap.
    UHistogram big = Make({{255, 4000000000u}});
    EXPECT_DOUBLE_EQ(big.Mean(), 255.0);
    EXPECT_DOUBLE_EQ(big.StdDev(), 0.0);
}

TEST(Histogram, NthLargestCountSkipsRepeats)
{
    UHistogram h(4);
    h.Clear();
    const uint32_t bins[] = {5, 9, 9, 3};
    for (int32_t i = 0; i < 4; ++i)
        h.Bin(i) = bins[i];
    EXPECT_EQ(h.NthLargestCount(1), 9u);
    EXPECT_EQ(h.NthLargestCount(2), 5u);
    EXPECT_EQ(h.NthLargestCount(3), 3u);
    EXPECT_EQ(h.NthLargestCount(4), 0u);
}

TEST(Histogram, AutoGammaDecisions)
{
    struct Case {
        const char* name;
        std::initializer_list<std::pair<int32_t, uint32_t>> bins;
        int32_t shadow, highlight;
        float gamma;
    };
    // g24 = log(L24/255)/log(0.25), g48 = log(L48/255)/log(0.5), g72 = log(L72/255)/log(0.75).
    const Case cases[] = {
        // L24 128, L48 129, L72 130: g24, g48 < 1, g72 > 1.
        {"one level", {{128, 1000}}, 0, 255, 1.4f},
        // L24 20, L48 40: min(1.84, 2.67) × 1.25 > 2 becomes 1.6.
        {"too dark", {{20, 300}, {40, 300}, {200, 400}}, 0, 255, 1.6f},
        // All three points above their targets: 1.2.
        {"bright", {{240, 1000}}, 0, 255, 1.2f},
        // L24 64 (g24 ≈ 0.997 < 1), L48 140 (g48 ≈ 0.865 < 1), L72 250 (g72 < 1): 1.2.
        {"both below", {{64, 300}, {140, 300}, {250, 400}}, 0, 255, 1.2f},
        // L24 30 (g24 ≈ 1.54), L48 140 (g48 < 1): g24 × 1.15.
        {"g48 only", {{30, 300}, {140, 300}, {250, 400}}, 0, 255,
         float(std::log(30 / 255.0) / std::log(0.25) * 1.15)},
        // L24 80 (g24 ≈ 0.84), L48 110 (g48 ≈ 1.21): g48 × 1.15.
        {"g24 only", {{80, 300}, {110, 300}, {250, 400}}, 0, 255,
         float(std::log(110 / 255.0) / std::log(0.5) * 1.15)},
    };
    for (const Case& c : cases) {
        UHistogram h = Make(c.bins);
        EXPECT_NEAR(h.AutoGamma(c.shadow, c.highlight), c.gamma, 1e-5) << c.name;
    }

    // The shadow and highlight stretch the histogram first: level 70 of a
    // 50..150 range lands on 256 × 20 / 100 = 51.
    UHistogram stretched = Make({{70, 1000}});
    const double g24 = std::log(51 / 255.0) / std::log(0.25);  // > 1
    const double g48 = std::log(52 / 255.0) / std::log(0.5);   // > 1
    const double expected = std::min(g24, g48) * 1.25;
    EXPECT_NEAR(stretched.AutoGamma(50, 150), expected > 2.0 ? 1.6 : expected, 1e-5);
}

TEST(Histogram, OtsuThresholdOfTwoPeaks)
{
    EXPECT_EQ(Make({{30, 500}, {220, 500}}).OtsuThreshold(), 15);
    EXPECT_EQ(Make({{100, 500}, {200, 500}}).OtsuThreshold(), 85);
    // A single level has no between-class variance: 128 − 15.
    EXPECT_EQ(Make({{90, 700}}).OtsuThreshold(), 113);
    // Clamped at 0 below level 15.
    EXPECT_EQ(Make({{5, 500}, {250, 500}}).OtsuThreshold(), 0);
}

TEST(Histogram, SmoothFillsGapsThenBlurs)
{
    UHistogram h = Make({{100, 160}});
    h.Smooth();
    const uint32_t expected[] = {5, 25, 75, 110, 75, 25, 5};
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(h.Bin(97 + i), expected[i]) << 97 + i;
    EXPECT_EQ(h.Bin(96), 0u);
    EXPECT_EQ(h.Bin(104), 0u);

    // The two bins at each end keep their values.
    UHistogram ends = Make({{0, 16}, {1, 32}, {2, 0}, {253, 0}, {254, 48}, {255, 64}});
    ends.Smooth();
    EXPECT_EQ(ends.Bin(0), 16u);
    EXPECT_EQ(ends.Bin(1), 32u);
    EXPECT_EQ(ends.Bin(254), 48u);
    EXPECT_EQ(ends.Bin(255), 64u);
    // Level 2: gap filled with (32 + 0) / 2 = 16 in the copy; then
    // (16 + 3 × 32 + 8 × 16 + 3 × 0 + 0) / 16 = 15.
    EXPECT_EQ(ends.Bin(2), 15u);
}

TEST(Histogram, AssignCopiesBinsAndResizes)
{
    UHistogram source = Make({{10, 3}, {20, 4}});
    UHistogram target(16);
    target.Assign(source);
    EXPECT_EQ(target.Count(), 256);
    EXPECT_EQ(target.Bin(10), 3u);
    EXPECT_EQ(target.Total(), 7u);
    EXPECT_DOUBLE_EQ(target.ClipFraction(), 0.0035);
}

} // namespace

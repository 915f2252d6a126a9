/*
 * The tests build lookup tables from a UScanJob and compare them, mostly entry by entry, with
 * tables put together by hand from single ULookupTable steps. Compose feeds the output of one step
 * into the next, so the expected vectors fix the order of the steps as well as their values. Most
 * tests need only a job. The threshold tests first create a TestScanner, because the shift they
 * check comes from the scanner's tone curve.
 */
#include "jobs/scan_job.h"

#include "job_test_services.h"
#include "tone/lookup_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Copies the entries out, so the result can be compared as a vector and stays as it was when the
// table is rebuilt later.
std::vector<int32_t> Entries(const ULookupTable& t)
{
    return std::vector<int32_t>(t.Entries(), t.Entries() + t.Count());
}

std::vector<int32_t> Identity(int32_t n)
{
    std::vector<int32_t> v(n);
    for (int32_t i = 0; i < n; ++i)
        v[i] = i;
    return v;
}

// The table of one step, as the tone models build it.
ULookupTable GammaCurve(int32_t n, float gamma, int32_t highlight, int32_t shadow)
{
    ULookupTable t(n);
    t.SetGammaCurve(gamma, highlight, shadow);
    return t;
}

// Each output of the first table becomes an index into the second, so the values in first must lie
// within the range of then. Swapping the arguments generally gives another table.
std::vector<int32_t> Compose(const std::vector<int32_t>& first, const ULookupTable& then)
{
    std::vector<int32_t> out(first.size());
    for (size_t i = 0; i < first.size(); ++i)
        out[i] = then.At(first[i]);
    return out;
}

TEST(JobTables, DefaultJobGivesIdentityOrInverse)
{
    UScanJob job;
    for (int channel : {kChannelRed, kChannelGreen, kChannelBlue, kChannelGray}) {
        ULookupTable t(256);
        // Filling the table with something other than identity first proves that the build
        // rewrites it even when it returns false.
        t.SetThreshold(100);
        EXPECT_FALSE(job.BuildChannelTable(channel, t, false)) << channel;
        EXPECT_EQ(Entries(t), Identity(256)) << channel;

        // Inversion alone counts as a change, so the result is true although all levels are
        // neutral: entry 0 becomes 255 and entry 255 becomes 0.
        EXPECT_TRUE(job.BuildChannelTable(channel, t, true)) << channel;
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(t.At(i), 255 - i) << channel;
    }
}

TEST(JobTables, MasterLevelsReachColourChannelsOnly)
{
    UScanJob job;
    job.Highlight.At(kChannelMaster) = 200;
    ULookupTable red(256), green(256), blue(256), gray(256);
    job.BuildRgbTables(red, green, blue, false);
    const std::vector<int32_t> expected = Entries(GammaCurve(256, 1.0f, 200, 0));
    EXPECT_EQ(Entries(red), expected);
    EXPECT_EQ(Entries(green), expected);
    EXPECT_EQ(Entries(blue), expected);
    // The gray table reads the gray levels and not the master's, so a master highlight of 200
    // leaves it at identity.
    EXPECT_FALSE(job.BuildGrayTable(gray, false));
    EXPECT_EQ(Entries(gray), Identity(256));
}

TEST(JobTables, MasterAndChannelGammaApplyInTurn)
{
    UScanJob job;
    job.Gamma.At(kChannelMaster) = 150;
    job.Gamma.At(kChannelRed) = 150;
    ULookupTable red(256), green(256), blue(256);
    job.BuildRgbTables(red, green, blue, false);
    // The job holds gamma in hundredths, so 150 stands for a curve of 1.5.
    const ULookupTable once = GammaCurve(256, 1.5f, 255, 0);
    EXPECT_EQ(Entries(green), Entries(once));
    EXPECT_EQ(Entries(blue), Entries(once));
    // Red passes through the same curve twice, with whole numbers in between. A single curve of
    // gamma 2.25 could round differently, so the expectation composes the two steps.
    EXPECT_EQ(Entries(red), Compose(Entries(once), once));
}

TEST(JobTables, DeepTablesScaleTheLevels)
{
    UScanJob job;
    // Levels are held on a scale of 0 to 255 whatever the table size, and are scaled by 4095 / 255
    // for a table of 4096 entries.
    job.Highlight.At(kChannelRed) = 200;
    ULookupTable red(4096);
    EXPECT_TRUE(job.BuildChannelTable(kChannelRed, red, false));
    EXPECT_EQ(red.Count(), 4096);
    // trunc(200 x 4095 / 255 + 0.5) = 3212
    EXPECT_EQ(Entries(red), Entries(GammaCurve(4096, 1.0f, 3212, 0)));

    job.Highlight.At(kChannelRed) = 255;
    job.OutHighlight.At(kChannelGray) = 128;
    ULookupTable gray(4096);
    EXPECT_TRUE(job.BuildGrayTable(gray, false));
    ULookupTable linear(4096);
    linear.SetLinear(0, 2056);  // trunc(128 x 4095 / 255 + 0.5)
    EXPECT_EQ(Entries(gray), Entries(linear));
}

TEST(JobTables, CurvesByChannelAndOrderOfSteps)
{
    UScanJob job;
    job.MasterCurve.AddPoint(64, 120, true);
    job.RedCurve.AddPoint(128, 60, true);
    ULookupTable master(256), redCurve(256);
    job.MasterCurve.BuildTable(master);
    job.RedCurve.BuildTable(redCurve);

    ULookupTable red(256), green(256), blue(256), gray(256);
    job.BuildRgbTables(red, green, blue, false);
    // The master curve comes first and the channel's own curve second. Green has no bent curve of
    // its own and so shows the master step alone.
    EXPECT_EQ(Entries(red), Compose(Entries(master), redCurve));
    EXPECT_EQ(Entries(green), Entries(master));
    EXPECT_TRUE(job.BuildGrayTable(gray, false));
    EXPECT_EQ(Entries(gray), Entries(master));  // gray takes the master curve once

    // Inversion comes first, output levels after the input levels.
    UScanJob levels;
    levels.OutShadow.At(kChannelGreen) = 20;
    levels.Shadow.At(kChannelGreen) = 40;
    ULookupTable g(256);
    levels.BuildChannelTable(kChannelGreen, g, true);
    std::vector<int32_t> inverse(256);
    for (int i = 0; i < 256; ++i)
        inverse[i] = 255 - i;
    ULookupTable out(256);
    out.SetLinear(20, 255);
    // The expected chain is inversion, then the input shadow of 40, then the output range from 20
    // to 255. Another order would move the levels to the other end of the scale.
    EXPECT_EQ(Entries(g), Compose(Compose(inverse, GammaCurve(256, 1.0f, 255, 40)), out));
}

TEST(JobTables, BalanceAndAdjustmentOnColourOnly)
{
    UScanJob job;
    job.Balance.Value(1, 0) = 40;
    job.Adjust.Set(120, 50, 100);
    ULookupTable red(256), gray(256);
    EXPECT_TRUE(job.BuildChannelTable(kChannelRed, red, false));
    ULookupTable balance(256), adjust(256);
    // Both tables start from identity, so each holds its own step alone and Compose can show that
    // balance comes before adjustment.
    balance.SetIdentity();
    job.Balance.BuildTable(kChannelRed, balance);
    adjust.SetIdentity();
    job.Adjust.BuildTable(kChannelRed, adjust, UAdjust2::kAdjustment);
    EXPECT_EQ(Entries(red), Compose(Entries(balance), adjust));
    // Balance and adjustment are still set on this job, yet the gray build reports no change.
    EXPECT_FALSE(job.BuildGrayTable(gray, false));
}

TEST(JobTables, OtherChannelsLeaveTheTable)
{
    UScanJob job;
    job.Highlight.At(kChannelMaster) = 100;
    // The master is only an input to other tables and cannot be built itself. The cast gives the
    // braced list a single element type.
    for (int channel : {int(kChannelMaster), 5, -1}) {
        ULookupTable t(256);
        t.SetThreshold(77);
        const std::vector<int32_t> before = Entries(t);
        // False here means the table was not touched, even with inversion asked for. For a valid
        // channel, false comes with a table reset to identity.
        EXPECT_FALSE(job.BuildChannelTable(channel, t, true)) << channel;
        EXPECT_EQ(Entries(t), before) << channel;
    }
}

TEST(JobTables, ThresholdShiftFollowsBrightness)
{
    TestScanner scanner;
    UScanJob job;
    job.ScanMode = kModeLineart;
    struct Case {
        int32_t brightness;
        int32_t shift;  // on 256 levels: trunc(d x 1.28)
    } cases[] = {{0, 0}, {100, 126}, {-100, -126}, {40, 0}};
    // Brightness 40: pos = 256 - trunc(51 + 128) = 77, d = trunc(179 x 200 / 255 - 100) = 40,
    // a shift of trunc(40 x 1.28) = 51.
    cases[3].shift = 51;
    // Each entry is its index plus one constant shift, held within 0 to 255. With a shift of 126,
    // entries from 129 upward are all 255; with -126, entries up to 126 are all 0.
    for (const Case& c : cases) {
        job.Brightness = c.brightness;
        ULookupTable t(256);
        job.BuildThresholdTable(t, false);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(t.At(i), std::clamp(i + c.shift, 0, 255)) << c.brightness << " at " << i;
    }

    job.Brightness = 0;
    ULookupTable inverted(256);
    job.BuildThresholdTable(inverted, true);
    EXPECT_EQ(inverted.At(0), 255);
    EXPECT_EQ(inverted.At(255), 0);
}

TEST(JobTables, ThresholdUsesTheModelCurveOfTheModeChannel)
{
    TestScanner scanner;
    scanner.toneCurveHalves = true;  // c = pos / 2
    UScanJob job;
    // Red modes ask for tone channel 0 and blue modes for 2; plain lineart shares channel 1 with
    // green.
    const std::pair<int32_t, int> modes[] = {
        {kModeLineartRed, 0}, {kModeGrayRed, 0}, {kModeLineartBlue, 2}, {kModeGrayBlue, 2},
        {kModeLineart, 1},    {kModeLineartGreen, 1}};
    for (const auto& [mode, channel] : modes) {
        job.ScanMode = mode;
        ULookupTable t(256);
        job.BuildThresholdTable(t, false);
        EXPECT_EQ(scanner.lastToneChannel, channel) << mode;
        // Brightness 0: pos 128, c 64, d = trunc(192 x 200 / 255 - 100) = 50, shift 64.
        EXPECT_EQ(t.At(0), 64) << mode;
    }
}

}  // namespace

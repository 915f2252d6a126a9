// The value-changing stages run on small images through the stage
// interface, the descreen tables, the read-ahead ring's sizes and the stage
// table the scan parameters give.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <vector>

#include "../../api/driver_state.h"
#include "../../api/tests/driver_test_support.h"
#include "../../device/device_model.h"
#include "../colour_lines.h"
#include "../descreen_stages.h"
#include "../filter_stages.h"
#include "../read_ahead.h"
#include "../read_pipeline.h"
#include "../scale_stage.h"

namespace {

using Samples = std::vector<uint32_t>;

// One gray or colour image, samples row after row.
struct Picture {
    uint32_t width;
    uint32_t height;
    uint32_t bits;
    Samples samples;
};

uint32_t BytesPerSample(uint32_t bits)
{
    return bits > 8 ? 2 : 1;
}

std::vector<uint8_t> Pack(const Samples& samples, uint32_t bits)
{
    std::vector<uint8_t> bytes;
    for (uint32_t v : samples) {
        bytes.push_back(uint8_t(v));
        if (bits > 8)
            bytes.push_back(uint8_t(v >> 8));
    }
    return bytes;
}

Samples Unpack(const uint8_t* bytes, size_t count, uint32_t bits)
{
    Samples samples;
    for (size_t i = 0; i < count; ++i)
        samples.push_back(bits > 8 ? uint32_t(bytes[2 * i]) | uint32_t(bytes[2 * i + 1]) << 8 : bytes[i]);
    return samples;
}

StageContext GrayContext(const Picture& p)
{
    StageContext c = {};
    c.deviceComposition = 2;
    c.deviceBits = int32_t(p.bits);
    c.deviceXResolution = c.deviceYResolution = 300;
    c.outputXResolution = c.outputYResolution = 300;
    c.deviceLines = c.outputLines = p.height;
    c.deviceBytesPerLine = c.outputBytesPerLine = p.width * BytesPerSample(p.bits);
    c.scanXResolution = 300;
    return c;
}

// Runs a stage over the whole picture, one line per produce pass, working
// in place (the output already claimed by a later stage) or into a caller
// buffer when `claim`; answers the output samples.
Samples RunStage(StageFunction stage, StageContext c, const Picture& p, bool claim = false)
{
    c.outputClaimed = claim ? 0 : 1;
    c.phase = PhaseInit;
    EXPECT_EQ(stage(&c), UD_OK);
    c.phase = PhaseStart;
    EXPECT_EQ(stage(&c), UD_OK);
    const uint32_t lineBytes = c.deviceBytesPerLine;
    std::vector<uint8_t> input = Pack(p.samples, p.bits);
    std::vector<uint8_t> caller(input.size() + 16, 0xEE);
    Samples out;
    for (uint32_t y = 0; y < p.height; ++y) {
        c.phase = PhaseProduce;
        c.data = input.data() + uint64_t(y) * lineBytes;
        c.byteCount = int32_t(lineBytes);
        c.callerBuffer = caller.data();
        c.callerSize = int32_t(caller.size());
        EXPECT_EQ(stage(&c), UD_OK);
        EXPECT_EQ(c.byteCount, int32_t(lineBytes));
        EXPECT_EQ(c.data, claim ? caller.data() : input.data() + uint64_t(y) * lineBytes);
        Samples line = Unpack(c.data, lineBytes / BytesPerSample(p.bits), p.bits);
        out.insert(out.end(), line.begin(), line.end());
    }
    c.phase = PhaseEnd;
    EXPECT_EQ(stage(&c), UD_OK);
    return out;
}

Picture Flat(uint32_t width, uint32_t height, uint32_t value, uint32_t bits = 8)
{
    return {width, height, bits, Samples(size_t(width) * height, value)};
}

uint32_t At(const Samples& s, uint32_t width, uint32_t x, uint32_t y)
{
    return s[size_t(y) * width + x];
}

// A 5 x 5 black picture with one white dot at (2, 2).
Picture Dot()
{
    Picture p = Flat(5, 5, 0);
    p.samples[2 * 5 + 2] = 255;
    return p;
}

struct FilterCase {
    uint32_t code;
    uint32_t strength;
    Picture picture;
    uint32_t x, y;       // the input pixel whose result is checked
    uint32_t expected;
};

TEST(FilterStages, NeighbourFilterFormulas)
{
    // Left half 100, right half 200: at the edge pixel (3, 2) of the bright
    // side the neighbours average (200 + 200 + 100 + 200) / 4 = 175.
    Picture edge = Flat(6, 5, 100);
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 3; x < 6; ++x)
            edge.samples[y * 6 + x] = 200;
    const FilterCase cases[] = {
        {2, 0, Flat(5, 5, 77), 2, 2, 77},
        {2, 0, Dot(), 2, 2, (4 * 255) >> 3},
        {2, 0, Dot(), 2, 1, 255 >> 3},
        {3, 0, Dot(), 2, 2, 0},
        {3, 0, Dot(), 1, 2, 255 >> 2},
        {4, 0, Dot(), 2, 2, 255},          // 16 * 255 / 12, clamped
        {4, 0, Dot(), 2, 1, 0},            // -255 / 12, clamped
        {5, 0, Dot(), 2, 2, 255},
        {5, 0, Flat(5, 5, 90), 2, 2, 90},
        {6, 100, edge, 3, 2, 225},         // 200 + (200 - 175)
        {6, 50, edge, 2, 2, 100 - 50 * 25 / 100},   // dark side: 100 + 50 * (100 - 125) / 100
    };
    for (const FilterCase& t : cases) {
        StageContext c = GrayContext(t.picture);
        c.filterCode = t.code;
        c.filterStrength = t.strength;
        Samples out = RunStage(NeighbourFilterStage, c, t.picture);
        // The filtered image is one line lower than its input.
        EXPECT_EQ(At(out, t.picture.width, t.x, t.y + 1), t.expected)
            << "code " << t.code << " at " << t.x << "," << t.y;
    }
}

TEST(FilterStages, FirstTwoLinesAreComputedAroundTheFirstInputLine)
{
    Picture rows = {3, 4, 8, {10, 10, 10, 50, 50, 50, 90, 90, 90, 130, 130, 130}};
    StageContext c = GrayContext(rows);
    c.filterCode = 3;   // the mean of the four neighbours
    Samples out = RunStage(NeighbourFilterStage, c, rows, true);
    // Line 0: above and below are both line 0. Line 1: above line 0, below
    // line 1. Line 2 is centred on input line 1.
    EXPECT_EQ(At(out, 3, 1, 0), 10u);
    EXPECT_EQ(At(out, 3, 1, 1), (10 + 10 + 10 + 50) / 4u);
    EXPECT_EQ(At(out, 3, 1, 2), (10 + 50 + 50 + 90) / 4u);
    // The margins repeat the first and last pixel.
    EXPECT_EQ(At(out, 3, 0, 3), (50 + 90 + 90 + 130) / 4u);
}

TEST(FilterStages, SixteenBitSamplesClampAtTheirTop)
{
    Picture dot = Flat(5, 5, 1000, 16);
    dot.samples[12] = 60000;
    StageContext c = GrayContext(dot);
    c.filterCode = 4;
    Samples out = RunStage(NeighbourFilterStage, c, dot);
    EXPECT_EQ(At(out, 5, 2, 3), 65535u);   // (16 * 60000 - 4000) / 12 > 65535
    EXPECT_EQ(At(out, 5, 2, 2), 0u);       // (16000 - 3000 - 60000) / 12 < 0
    EXPECT_EQ(At(out, 5, 0, 1), 1000u);    // (16000 - 4000) / 12
}

TEST(FilterStages, InvertComplementsEverySample)
{
    Picture gray16 = {3, 2, 16, {0, 1, 0x1234, 65535, 40000, 300}};
    StageContext c = GrayContext(gray16);
    Samples out = RunStage(InvertStage, c, gray16, true);
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i], 65535 - gray16.samples[i]);
    Picture lineArt = {2, 1, 8, {0x0F, 0xA5}};
    StageContext bits = GrayContext(lineArt);
    bits.deviceComposition = 0;
    bits.deviceBits = 1;
    EXPECT_EQ(RunStage(InvertStage, bits, lineArt), (Samples{0xF0, 0x5A}));
}

TEST(FilterStages, DepthExpandKeepsFlatAreasAndWeighsTheDiamond)
{
    Samples flat = RunStage(DepthExpandStage, GrayContext(Flat(6, 6, 0x1234, 16)), Flat(6, 6, 0x1234, 16));
    for (uint32_t v : flat)
        ASSERT_EQ(v, 0x1230u);
    // One sample of 0xFFF0 in 0x0100: at the spot the 12-bit sums are
    // 12 * 0x10 + 52 * 0xFFF, at a distance-1 neighbour 0xFFF + 11 * 0x10
    // + 52 * 0x10, at a diagonal 0xFFF + 63 * 0x10.
    Picture spot = Flat(7, 7, 0x0100, 16);
    spot.samples[3 * 7 + 3] = 0xFFF0;
    Samples out = RunStage(DepthExpandStage, GrayContext(spot), spot);
    auto expect = [](uint32_t sum12) { return (sum12 >> 4) << 2; };
    EXPECT_EQ(At(out, 7, 3, 5), expect(12 * 0x10 + 52 * 0xFFF));
    EXPECT_EQ(At(out, 7, 4, 5), expect(0xFFF + 63 * 0x10));
    EXPECT_EQ(At(out, 7, 4, 6), expect(0xFFF + 63 * 0x10));
    EXPECT_EQ(At(out, 7, 0, 5), 0x0100u);
}

TEST(FilterStages, WindowStagesRefuseBiLevelData)
{
    for (StageFunction stage : {NeighbourFilterStage, DepthExpandStage, GaussianStage, DescreenSharpenStage,
                                Resample300Stage}) {
        StageContext c = GrayContext(Flat(8, 2, 0));
        c.deviceComposition = 0;
        c.deviceBits = 1;
        c.phase = PhaseInit;
        g_error = UdErrorRecord{};
        EXPECT_EQ(stage(&c), UD_REFUSED);
        EXPECT_EQ(g_error.errorCode, 146);
        EXPECT_NE(g_error.stage, 0);
    }
}

TEST(DescreenStages, SharpeningStrengthByOutputResolution)
{
    const std::pair<uint32_t, uint32_t> cases[] = {
        {75, 140}, {300, 50}, {600, 323}, {1200, 487}, {50, 130}, {100, 150}, {2460, 700}, {4800, 700},
    };
    for (auto [resolution, strength] : cases)
        EXPECT_EQ(DescreenSharpenStrength(resolution), strength) << resolution << " dpi";
}

TEST(DescreenStages, GaussianWeightsForAScreenRuling)
{
    // 150 lpi scanned at 600, worked at 300: centre 3800 / 100 = 38,
    // amplitude floor(sqrt(300 / 90000) * 5000) = 288, widths 25 and 57;
    // far entries fall to 288 / 5 = 57.
    uint8_t table[512];
    GaussianWeightTable(table, 150, 300, 600, 300);
    EXPECT_EQ(table[38], 255);   // 289, cut
    EXPECT_EQ(table[0], 91);     // 288 * exp(-1444 / 1250) + 1
    EXPECT_EQ(table[100], 160);  // 288 * exp(-3844 / 6498) + 1
    EXPECT_EQ(table[142], 57);
    EXPECT_EQ(table[511], 57);
    // Below 65 lpi the centre is 255: amplitude floor(sqrt(1 / 60) * 5000)
    // = 645, left width 170.
    GaussianWeightTable(table, 60, 300, 300, 300);
    EXPECT_EQ(table[0], 210);   // 645 * exp(-65025 / 57800) + 1
    EXPECT_EQ(table[255], 255);
}

TEST(DescreenStages, ResampleAveragesTwoByTwoBlocks)
{
    Picture p = {4, 4, 8, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160}};
    StageContext c = GrayContext(p);
    c.deviceXResolution = c.deviceYResolution = 600;
    c.outputXResolution = c.outputYResolution = 300;
    c.outputLines = 2;
    c.outputBytesPerLine = 2;
    c.phase = PhaseInit;
    ASSERT_EQ(Resample300Stage(&c), UD_OK);
    EXPECT_EQ(c.deviceXResolution, 300);
    EXPECT_EQ(c.deviceLines, 2u);
    EXPECT_EQ(c.deviceBytesPerLine, 2u);
    c.phase = PhaseStart;
    ASSERT_EQ(Resample300Stage(&c), UD_OK);
    c.phase = PhaseBlock;
    c.lineCount = 2;
    ASSERT_EQ(Resample300Stage(&c), UD_OK);
    EXPECT_EQ(c.lineCount, 4);
    std::vector<uint8_t> in = Pack(p.samples, 8);
    std::vector<uint8_t> caller(8, 0xEE);
    c.phase = PhaseProduce;
    c.data = in.data();
    c.byteCount = 16;
    c.callerBuffer = caller.data();
    ASSERT_EQ(Resample300Stage(&c), UD_OK);
    EXPECT_EQ(c.byteCount, 4);
    EXPECT_EQ(c.data, caller.data());
    EXPECT_EQ(Unpack(caller.data(), 4, 8), (Samples{(10 + 20 + 50 + 60) / 4, (30 + 40 + 70 + 80) / 4,
                                                    (90 + 100 + 130 + 140) / 4, (110 + 120 + 150 + 160) / 4}));
    c.phase = PhaseEnd;
    EXPECT_EQ(Resample300Stage(&c), UD_OK);
    // Below 300 dpi there is nothing to resample from.
    StageContext low = GrayContext(p);
    low.deviceYResolution = 200;
    low.phase = PhaseInit;
    EXPECT_EQ(Resample300Stage(&low), UD_REFUSED);
}

TEST(DescreenStages, GaussianLeavesFlatAreasAndBlursTheScreen)
{
    auto context = [](const Picture& p) {
        StageContext c = GrayContext(p);
        c.descreen = 150;
        c.scanXResolution = 600;
        return c;
    };
    EXPECT_EQ(RunStage(GaussianStage, context(Flat(6, 6, 120)), Flat(6, 6, 120)), Samples(36, 120));
    // A dot: gradient 0 at the centre; w = table[0] = 91 there.
    Picture dot = Flat(7, 7, 0);
    dot.samples[3 * 7 + 3] = 240;
    Samples out = RunStage(GaussianStage, context(dot), dot);
    EXPECT_EQ(At(out, 7, 3, 5), uint32_t((256 - 91) * 240) >> 8);
    // Beside it the gradient is 240, far past the centre: w = 57, and the
    // dot is one of the 12 others.
    EXPECT_EQ(At(out, 7, 4, 5), uint32_t(57 * 240 / 12) >> 8);
}

// The SIMD rows of the descreen stages (SSE2 alone, and with AVX2 where
// the processor has it) against the per-sample code, on
// gray and colour images of widths around the eight-sample step and past a
// row's 256-sample chunk; 615 x 4 dpi sharpens at the strongest, 700 %.
struct SimdCase {
    StageFunction stage;
    uint32_t width;
    uint32_t channels;
    uint32_t descreen;      // ruling (Gaussian) or output dpi (sharpening strength)
    int content;            // 0 flat, 1 noise, 2 full-range steps
};

Picture SimdPicture(const SimdCase& t)
{
    Picture p = Flat(t.width * t.channels, 9, 131);
    uint32_t state = t.width * 977 + t.channels;
    for (size_t i = 0; i < p.samples.size(); ++i) {
        state = state * 1103515245u + 12345;
        const uint32_t x = uint32_t(i % (t.width * t.channels)), y = uint32_t(i / (t.width * t.channels));
        if (t.content == 1)
            p.samples[i] = state >> 24;
        else if (t.content == 2)
            p.samples[i] = ((x / 3 + y) & 1) ? 255 : 0;
    }
    return p;
}

TEST(DescreenStages, Sse2RowsMatchThePerSampleCode)
{
    std::vector<SimdCase> cases;
    for (StageFunction stage : {GaussianStage, DescreenSharpenStage})
        for (uint32_t width : {1u, 7u, 8u, 9u, 17u, 63u, 300u})
            for (uint32_t channels : {1u, 3u})
                for (uint32_t descreen : {65u, 85u, 150u, 200u, 615u})
                    for (int content : {0, 1, 2})
                        cases.push_back({stage, width, channels, descreen, content});
    for (const SimdCase& t : cases) {
        const Picture p = SimdPicture(t);
        StageContext c = GrayContext(p);
        if (t.channels == 3) {
            c.deviceComposition = 6;
            c.outputBytesPerLine = c.deviceBytesPerLine = t.width * 3;
        }
        c.descreen = t.descreen;
        c.scanXResolution = 600;
        // The sharpening strength comes from the output resolution.
        c.outputXResolution = t.stage == DescreenSharpenStage ? int32_t(t.descreen * 4) : 300;
        SetStageSimd(false);
        const Samples plain = RunStage(t.stage, c, p);
        for (int level : {kSimdSse2, kSimdAvx2}) {
            SetStageSimdLevel(level);
            const Samples fast = RunStage(t.stage, c, p);
            EXPECT_EQ(fast, plain) << (t.stage == GaussianStage ? "Gaussian " : "sharpen ") << t.width << " pixels, "
                                   << t.channels << " channels, " << t.descreen << ", content " << t.content
                                   << ", SIMD level " << level;
        }
        SetStageSimd(true);
    }
}

TEST(DescreenStages, Sse2HalvingMatchesThePerSampleCode)
{
    // Output lines as wide as the input's half rounded up (the last pixel
    // repeated) or cut shorter.
    for (uint32_t channels : {1u, 3u})
        for (uint32_t pixels : {1u, 2u, 15u, 16u, 17u, 33u, 64u, 101u})
            for (uint32_t po : {(pixels + 1) / 2, pixels / 3}) {
                const uint32_t samples = pixels * channels;
                std::vector<uint8_t> in(samples * 4);
                uint32_t state = pixels * 31 + channels;
                for (uint8_t& b : in)
                    b = uint8_t((state = state * 1103515245u + 12345) >> 24);
                std::vector<uint8_t> out[3];
                for (int simd : {kSimdNone, kSimdSse2, kSimdAvx2}) {
                    SetStageSimdLevel(simd);
                    std::vector<uint32_t> accumulator(samples, 0);
                    uint32_t remainder = 0;
                    out[simd].assign(po * channels * 2, 0xEE);
                    for (uint32_t line = 0; line < 4; ++line)
                        AreaReduce(out[simd].data() + (line / 2) * po * channels, 150, 150, po, in.data() + line * samples,
                                   300, 300, pixels, 8, channels, accumulator.data(), &remainder);
                }
                SetStageSimd(true);
                EXPECT_EQ(out[1], out[0]) << pixels << " pixels, " << po << " out, " << channels << " channels, SSE2";
                EXPECT_EQ(out[2], out[0]) << pixels << " pixels, " << po << " out, " << channels << " channels, AVX2";
            }
}

// Channel lines interleaved to RGB by the SIMD shuffles and by the plain
// code, 8- and 16-bit samples, widths around the shuffles' steps.
TEST(ColourLineInterleave, SimdMatchesThePlainCodeAndTheRgbOrder)
{
    for (bool wide : {false, true})
        for (uint32_t pixels : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 33u, 64u, 101u}) {
            const uint32_t bytes = pixels * (wide ? 2 : 1);
            std::vector<uint8_t> channel[3];
            uint32_t state = pixels * 7 + wide;
            for (std::vector<uint8_t>& c : channel) {
                c.resize(bytes);
                for (uint8_t& b : c)
                    b = uint8_t((state = state * 1103515245u + 12345) >> 24);
            }
            std::vector<uint8_t> expected;
            for (uint32_t x = 0; x < pixels; ++x)
                for (const std::vector<uint8_t>& c : channel)
                    for (uint32_t b = 0; b < (wide ? 2u : 1u); ++b)
                        expected.push_back(c[x * (wide ? 2 : 1) + b]);
            for (bool simd : {false, true}) {
                SetStageSimd(simd);
                std::vector<uint8_t> out(3 * bytes + 16, 0xEE);
                InterleaveRgb(out.data(), channel[0].data(), channel[1].data(), channel[2].data(), pixels, wide);
                EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 3 * bytes), expected)
                    << pixels << " pixels, " << (wide ? "16" : "8") << " bits, simd " << simd;
                EXPECT_EQ(out[3 * bytes], 0xEE) << pixels << " pixels";
            }
            SetStageSimd(true);
        }
}

// The stage table a scan's parameters give.
class StageList : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_model = DeviceModel{};
        g_model.invertsMultiLevel = true;
        g_scanOptions = UdScanOptions{};
        g_depthEmulatedScan = false;
        for (UdScanParameters* p : {&g_deviceParameters, &g_requestedParameters}) {
            *p = UdScanParameters{};
            p->composition = 2;
            p->bitsPerSample = 8;
            p->xResolution = p->yResolution = 300;
        }
    }

    static std::vector<StageFunction> Built()
    {
        EXPECT_EQ(BuildStageList(), UD_OK);
        std::vector<StageFunction> stages;
        for (int i = 0; i < StageCount(); ++i)
            stages.push_back(StageAt(i));
        return stages;
    }
};

TEST_F(StageList, DescreenedScaledGray)
{
    g_scanOptions.descreen = 133;
    g_deviceParameters.xResolution = g_deviceParameters.yResolution = 600;
    g_requestedParameters.xResolution = g_requestedParameters.yResolution = 600;
    EXPECT_EQ(Built(), (std::vector<StageFunction>{ReadStage, Resample300Stage, GaussianStage, ScaleStage,
                                                   DescreenSharpenStage, OutputStage}));
    // Scanned at 300 already: no resampling, no scaling.
    g_deviceParameters.xResolution = g_deviceParameters.yResolution = 300;
    g_requestedParameters.xResolution = g_requestedParameters.yResolution = 300;
    EXPECT_EQ(Built(), (std::vector<StageFunction>{ReadStage, GaussianStage, DescreenSharpenStage, OutputStage}));
}

TEST_F(StageList, InversionFiltersAndDepth)
{
    g_scanOptions.invert = 1;
    g_scanOptions.filterCode = 4;
    EXPECT_EQ(Built(), (std::vector<StageFunction>{ReadStage, NeighbourFilterStage, OutputStage}));
    g_model.invertsMultiLevel = false;
    g_scanOptions.filterCode = 1;   // no formula: no filter
    EXPECT_EQ(Built(), (std::vector<StageFunction>{ReadStage, InvertStage, OutputStage}));
    g_scanOptions.invert = 0;
    g_scanOptions.filterCode = 0;
    g_depthEmulatedScan = true;
    EXPECT_EQ(Built(), (std::vector<StageFunction>{ReadStage, DepthExpandStage, OutputStage}));
}

// The ring's sizes from the debug ini.
TEST(ReadAheadRing, PagesAndBlockFromTheSettings)
{
    IniSections mtd("UDDEBUG.INI", {"MTD"});
    g_scanSizes = ScanSizes{};
    // Defaults (2048 KB pages, 8 MB block): 349 lines of 6000 bytes a page,
    // four pages.
    EXPECT_EQ(ReadAheadSettings(6000), 2094000u);
    EXPECT_EQ(ReadAheadPages(), 4u);
    // A page of one line in a 1024 MB block would need a million pages.
    mtd.Set("MTD", "SetThreadPage", "1");
    mtd.Set("MTD", "SetThreadBuffer", "1024");
    EXPECT_EQ(ReadAheadSettings(1000), 1000u);
    EXPECT_EQ(ReadAheadPages(), 512u);
}

}  // namespace

// Strip-holder detection: marks, missing marks, boxes, blank test, levels
// and the detector choice for strip and negative film holders.
#include "blank_area.h"
#include "detect_frames.h"
#include "jobs/scan_job.h"
#include "strip_holder.h"
#include "tray_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

using namespace tray_testing;
using sim::holders::HolderScene;
using sim::holders::MakeStripHolder;
using sim::holders::SlideLook;
using sim::holders::SlideOptions;
using sim::holders::StripHolderOptions;

// The two originals passed to the detector: strip holders run with 1277, while 2131 selects
// inverted marks and per-frame levels only together with control mode 1940.
constexpr int32_t kStripHolder = 1277;
constexpr int32_t kNegativeHolder = 2131;
// Strip jobs are compared with the film windows themselves, so CheckFrames shrinks no window
// before measuring.
constexpr int32_t kNoInset = 0;

// Twelve windows less the empty ones at 2, 6 and 11 leave nine films. The fixed seed gives every
// call with the same arguments the same options, which lets tests compare separate runs job by
// job.
StripHolderOptions NineOfTwelve(bool rowLayout, bool negative)
{
    StripHolderOptions o;
    o.rowLayout = rowLayout;
    o.negative = negative;
    o.seed = 11;
    o.windows.resize(12);
    o.windows[2].empty = o.windows[6].empty = o.windows[11].empty = true;
    o.windows[3].look = SlideLook::Dark;
    o.windows[8].look = SlideLook::Overexposed;
    return o;
}

TEST(StripMarks, MissingMarksAreFilledAlongThePitch)
{
    struct Case {
        const char* name;
        std::array<bool, 5> found;
        std::array<float, 5> expectedY;  // all found marks at x 100, y 50 + 150 k
    };
    // In each case the found marks are a whole number of pitches apart, so dividing a gap evenly
    // and stepping by 150 agree. With 1, 2 and 3 found at 200, 350 and 500, mark 0 becomes 200 -
    // 150 = 50 and mark 4 becomes 500 + 150 = 650.
    const Case cases[] = {
        {"0, 2, 4: the gaps halfway", {true, false, true, false, true}, {50, 200, 350, 500, 650}},
        {"1, 2, 3: the ends a pitch out", {false, true, true, true, false}, {50, 200, 350, 500, 650}},
        {"0, 1, 4", {true, true, false, false, true}, {50, 200, 350, 500, 650}},
    };
    for (const Case& c : cases) {
        for (bool alongX : {false, true}) {
            std::array<MarkCentre, 5> marks{};
            for (int k = 0; k < 5; ++k) {
                // A skipped mark stays at (0, 0) and not found, so its expected position can only
                // come from the fill.
                if (!c.found[size_t(k)])
                    continue;
                marks[size_t(k)].found = true;
                (alongX ? marks[size_t(k)].x : marks[size_t(k)].y) = 50.0f + 150.0f * k;
                (alongX ? marks[size_t(k)].y : marks[size_t(k)].x) = 100.0f;
            }
            FillMissingMarks(marks, 150.0f, alongX);
            for (int k = 0; k < 5; ++k) {
                EXPECT_FLOAT_EQ(alongX ? marks[size_t(k)].x : marks[size_t(k)].y, c.expectedY[size_t(k)])
                    << c.name << " mark " << k;
                EXPECT_FLOAT_EQ(alongX ? marks[size_t(k)].y : marks[size_t(k)].x, 100.0f) << c.name;
            }
        }
    }
    // A slanted line of marks: the filled ones follow it across too.
    std::array<MarkCentre, 5> slant{};
    // Across the line x grows by 8 over four pitches, 2 for each, so mark 2 belongs at 10 + 2 * 2
    // = 14, with y at 2 * 150 = 300.
    slant[0] = {10, 0, true};
    slant[4] = {18, 600, true};
    FillMissingMarks(slant, 150.0f, false);
    EXPECT_FLOAT_EQ(slant[2].x, 14.0f);
    EXPECT_FLOAT_EQ(slant[2].y, 300.0f);
}

// Checks the two steps from marks to a job separately: StripFrameBox gives a box in preview
// pixels, and StripJobFrame scales it to 1/1200 inch and clamps it to the area.
TEST(StripFrames, BoxesAndJobFramesFollowTheMarks)
{
    std::array<MarkCentre, 5> marks{};
    // The marks lie at y 190, 340, 490, 640 and 790, so the constants in the checks below show
    // which mark a frame hangs from.
    for (int k = 0; k < 5; ++k)
        marks[size_t(k)] = {260.0f, 190.0f + 150.0f * k, true};
    // Left strip frame 0 and right strip frame 5 at 100 dpi.
    const FrameBox left0 = StripFrameBox(marks, 0, 0, 100, 100, false);
    // At 100 dpi the offsets are hundredths of an inch: the box is 0.945 inch across and 1.378
    // inch along, here from (132.75, 47.4) to (227.25, 185.2).
    EXPECT_FLOAT_EQ(left0.left, 260.0f - 127.25f);
    EXPECT_FLOAT_EQ(left0.right, 260.0f - 127.25f + 94.5f);
    EXPECT_FLOAT_EQ(left0.top, 190.0f - 142.6f);
    EXPECT_FLOAT_EQ(left0.bottom, 190.0f - 142.6f + 137.8f);
    // Six frames share five marks, so the last one is measured from mark 4 at y 790: its bottom is
    // 790 + 144.4 = 934.4.
    const FrameBox right5 = StripFrameBox(marks, 1, 5, 100, 100, false);
    EXPECT_FLOAT_EQ(right5.right, 260.0f + 128.25f);
    EXPECT_FLOAT_EQ(right5.bottom, 790.0f + 144.4f);
    // The row layout reads the same marks across: side 0 above the centre
    // line at 1.2825 inch, frames along x from the mark.
    const FrameBox above1 = StripFrameBox(marks, 0, 1, 100, 100, true);
    // Frame 1 takes its centre line from marks 0 and 1: (190 + 340 + 0.5) / 2 = 265.25, less
    // 128.25 gives a top of 137.
    EXPECT_FLOAT_EQ(above1.top, (190.0f + 340.0f + 0.5f) * 0.5f - 128.25f);
    EXPECT_FLOAT_EQ(above1.left, 260.0f - 142.6f);

    struct Case {
        const char* name;
        FrameBox box;
        TRect frame;
    };
    // 100 dpi, area 1000 x 2000.
    const Case cases[] = {
        {"inside", {10.0f, 20.0f, 50.0f, 60.0f}, {120, 240, 600, 720}},
        {"top above zero", {10.0f, -5.0f, 50.0f, 60.0f}, {120, 0, 600, 720}},
        {"past the right edge", {60.0f, 20.0f, 95.0f, 60.0f}, {720, 240, 999, 720}},
        {"wholly right of it", {90.0f, 20.0f, 95.0f, 60.0f}, {999, 240, 999, 720}},
        {"past the bottom", {10.0f, 150.0f, 50.0f, 190.0f}, {120, 1800, 600, 1999}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StripJobFrame(c.box, 100, 100, RECT{0, 0, 1000, 2000}, POINT{}), c.frame) << c.name;
}

// Below 28 dpi there is nothing to reduce from, so 27 is refused. At exactly 28 the factor is one
// and the reduction must equal the preview byte for byte.
TEST(StripFrames, ReductionNeeds28Dpi)
{
    StripHolderOptions o;
    const HolderScene scene = MakeStripHolder(o);
    StripReduction reduction;
    EXPECT_FALSE(ReduceForStrips(*MakePreview(scene, 27), reduction));
    auto preview = MakePreview(scene, 28);
    ASSERT_TRUE(ReduceForStrips(*preview, reduction));
    // The sizes are asserted before the loop, because the row comparison reads the reduction by
    // the preview's line length.
    ASSERT_EQ(reduction.width, preview->PixelsPerLine());
    ASSERT_EQ(reduction.height, preview->Header().lines);
    std::vector<uint8_t> line(size_t(preview->Header().bytesPerLine));
    // Every seventh row is enough to catch a row offset that grows down the image.
    for (int y = 0; y < reduction.height; y += 7) {
        preview->ReadLines(y, line.data(), uint32_t(line.size()));
        ASSERT_EQ(0, std::memcmp(line.data(), reduction.Pixel(0, y), line.size())) << y;
    }
    // Gray previews are not strip input.
    EXPECT_FALSE(ReduceForStrips(*MakePreview(scene, 100, true), reduction));
}

// The allowance is a thousandth of the area's pixels: 100 x 10 gives 1, so one mid-tone value is
// still blank and two are film. The limits are strict on both sides, and the cases sit directly on
// them.
TEST(BlankArea, MidTonesAboveOneThousandthHoldFilm)
{
    struct Case {
        const char* name;
        BlankThresholds set;
        uint8_t rgb[3];
        int count;  // pixels of that colour in a 100 x 10 area of 255
        bool blank;
    };
    // With PerChannel each colour has its own range: red counts from 11 to 129, green up to 49 and
    // blue up to 34. With Uniform all three share 21 to 234. The 255 in the other channels keeps
    // them out of the count.
    const Case cases[] = {
        {"one mid-tone byte allowed", BlankThresholds::PerChannel, {100, 255, 255}, 1, true},
        {"two are film", BlankThresholds::PerChannel, {100, 255, 255}, 2, false},
        {"red 10 ignored", BlankThresholds::PerChannel, {10, 255, 255}, 5, true},
        {"red 11 counts", BlankThresholds::PerChannel, {11, 255, 255}, 5, false},
        {"red 130 is light", BlankThresholds::PerChannel, {130, 255, 255}, 5, true},
        {"green 5 ignored, 49 counts", BlankThresholds::PerChannel, {255, 49, 255}, 5, false},
        {"green 50 is light", BlankThresholds::PerChannel, {255, 50, 255}, 5, true},
        {"blue 34 counts", BlankThresholds::PerChannel, {255, 255, 34}, 5, false},
        {"blue 35 is light", BlankThresholds::PerChannel, {255, 5, 35}, 5, true},
        {"uniform 20 ignored", BlankThresholds::Uniform, {20, 20, 20}, 5, true},
        {"uniform 21 counts", BlankThresholds::Uniform, {255, 21, 255}, 5, false},
        {"uniform 235 is light", BlankThresholds::Uniform, {235, 235, 235}, 5, true},
    };
    for (const Case& c : cases) {
        UImage image;
        ASSERT_TRUE(image.Create(ColourHeader(100, 10, 100)));
        std::vector<uint8_t> line(300, 255);
        // The coloured pixels are put 10 pixels, or 30 bytes, apart; at most five are used, so
        // they stay within the 300-byte line.
        for (int i = 0; i < c.count; ++i)
            std::copy(c.rgb, c.rgb + 3, line.begin() + 30 * i);
        // Only row 3 is written. The remaining rows must hold no mid tone, or the exact counts
        // above would not decide the result.
        image.WriteLines(3, line.data(), 300);
        EXPECT_EQ(IsAreaBlank(image, {0, 0, 100, 10}, c.set), c.blank) << c.name;
    }
    // An area reaching outside: only the part inside is read; the
    // allowance still comes from the whole area.
    UImage small;
    ASSERT_TRUE(small.Create(ColourHeader(10, 10, 100)));
    std::vector<uint8_t> grey(30, 100);
    for (int y = 0; y < 10; ++y)
        small.WriteLines(y, grey.data(), 30);
    // The area is 110 x 110 = 12100 pixels, which allows about 12, while the 100 grey pixels
    // inside exceed that, so it holds film.
    EXPECT_FALSE(IsAreaBlank(small, {-50, -50, 60, 60}, BlankThresholds::Uniform));
    // No pixel of this area lies in the image, so nothing is counted and it is blank.
    EXPECT_TRUE(IsAreaBlank(small, {20, 20, 60, 60}, BlankThresholds::Uniform));
    // Zero width means zero pixels and a zero allowance; this must still be blank, so an empty box
    // never passes for film.
    EXPECT_TRUE(IsAreaBlank(small, {5, 5, 5, 9}, BlankThresholds::Uniform));
}

// Runs one whole detection in its constructor and keeps the inputs beside the result, so that a
// test can compare the jobs with the scene. The preview is built from the scene, so scene must
// stay declared before it: members are initialised in declaration order.
struct StripRun {
    HolderScene scene;
    std::unique_ptr<UImage> preview;
    TrayJobs list;
    FrameDetectResult result;
    StripRun(const StripHolderOptions& o, int32_t original, int modelId, int controlMode,
             int dpi = 100, bool highPowerLens = false, int32_t highPowerLeft = 0)
        : scene(MakeStripHolder(o)), preview(MakePreview(scene, dpi)), list(highPowerLens)
    {
        AfdScannerFacts facts = FactsFor(modelId, {0, 0, 12000, 14000}, highPowerLens);
        // Only the second area's left edge moves; the first keeps its zero origin. A job offset by
        // this value therefore shows that the second area was used.
        facts.transparencyArea[1].left = highPowerLeft;
        result = DetectFramesAfterPreview(original, preview.get(), list.jobs, facts, controlMode);
    }
};

// CheckFrames expects job i on film window i, so this covers the order of the jobs as well as
// their places.
TEST(StripDetection, NineFilmsGiveNineJobsLeftStripFirst)
{
    StripRun run(NineOfTwelve(false, false), kStripHolder, 30, 1940);
    ASSERT_EQ(run.result, FrameDetectResult::Found);
    const FrameCheck check = CheckFrames(run.scene, run.list.jobs, 100, kNoInset);
    EXPECT_EQ(check.slides, 9);
    EXPECT_TRUE(check.AllRight()) << check.detail;
    // No levels of their own for a strip holder.
    const UScanJob defaults;
    // A new UScanJob supplies the reference levels, so the check holds whatever the defaults are.
    for (int i = 0; i < run.list.jobs.Count(); ++i) {
        EXPECT_EQ(run.list.jobs.JobAt(i)->Highlight.At(kChannelRed), defaults.Highlight.At(kChannelRed));
        EXPECT_EQ(run.list.jobs.JobAt(i)->Shadow.At(kChannelRed), defaults.Shadow.At(kChannelRed));
    }
    EXPECT_EQ(run.list.Names().back(), "SLIDE09.TIF");
    // After detection the last job added is the current one.
    EXPECT_EQ(run.list.jobs.GetCurrentJob(), run.list.jobs.JobAt(8));
}

// Three of the five marks are enough, whether the gaps lie between them or at the ends; two are
// not. The found cases also check the frames, since a badly filled mark would shift its boxes.
TEST(StripDetection, MarksThatCountAndMarksThatDoNot)
{
    struct Case {
        const char* name;
        std::array<bool, 5> missing;
        bool found;
    };
    const Case cases[] = {
        {"marks 0, 2, 4", {false, true, false, true, false}, true},
        {"marks 1, 2, 3", {true, false, false, false, true}, true},
        {"two marks", {true, false, true, false, true}, false},
    };
    for (const Case& c : cases) {
        StripHolderOptions o = NineOfTwelve(false, false);
        std::copy(c.missing.begin(), c.missing.end(), o.missingMarks);
        StripRun run(o, kStripHolder, 30, 1940);
        if (!c.found) {
            EXPECT_EQ(run.result, FrameDetectResult::NotFound) << c.name;
            // A failed detection must leave the starting job as it was, not a partly built list.
            EXPECT_TRUE(Untouched(run.list.jobs)) << c.name;
            continue;
        }
        ASSERT_EQ(run.result, FrameDetectResult::Found) << c.name;
        const FrameCheck check = CheckFrames(run.scene, run.list.jobs, 100, kNoInset);
        EXPECT_TRUE(check.AllRight()) << c.name << ": " << check.detail;
    }
}

TEST(StripDetection, MarksWithoutBrightPixelsOnThePreviewAreMissing)
{
    // Marks of 200: the reduction's template finds them (a byte total of
    // 600 in the middle), but their centre windows hold no pixel above
    // 675, so no mark has a centre and the detection fails.
    StripHolderOptions o = NineOfTwelve(false, false);
    // Three channels of 200 sum to 600, under the 675 that a centre pixel must exceed.
    o.markLevel = 200;
    StripRun run(o, kStripHolder, 30, 1940);
    EXPECT_EQ(run.result, FrameDetectResult::NotFound);
    EXPECT_TRUE(Untouched(run.list.jobs));
    StripReduction reduction;
    ASSERT_TRUE(ReduceForStrips(*run.preview, reduction));
    // This search succeeds on the same preview, which ties the failure above to the centre step
    // and not to the template.
    EXPECT_TRUE(FindStripMark(reduction, TRect(45, 44, reduction.width - 52, 56), false).Found());
}

// A preview whose origin is not the bed's corner (a transparency area away
// from it) puts every frame on its film.
TEST(StripDetection, HighPowerLensAddsItsOffsetAndTheOriginMovesTheFrames)
{
    StripRun normal(NineOfTwelve(false, false), kStripHolder, 30, 1940);
    StripRun hp(NineOfTwelve(false, false), kStripHolder, 30, 1940, 100, true, 3000);
    StripHolderOptions moved = NineOfTwelve(false, false);
    // At 100 dpi these are 50 and 75 whole pixels, so no rounding comes between the two runs and
    // the frames can be compared for equality.
    moved.originX = 600;
    moved.originY = 900;
    StripRun origin(moved, kStripHolder, 30, 1940);
    // The counts are asserted first because the loop dereferences nine jobs from each list.
    ASSERT_EQ(normal.list.jobs.Count(), 9);
    ASSERT_EQ(hp.list.jobs.Count(), 9);
    ASSERT_EQ(origin.list.jobs.Count(), 9);
    for (int i = 0; i < 9; ++i) {
        const TRect a = normal.list.jobs.JobAt(i)->ScanRect;
        // The lens offset is horizontal only; top and bottom stay the same.
        EXPECT_EQ(hp.list.jobs.JobAt(i)->ScanRect, TRect(a.left + 3000, a.top, a.right + 3000, a.bottom));
        EXPECT_EQ(origin.list.jobs.JobAt(i)->ScanRect, TRect(a.left + 600, a.top + 900, a.right + 600, a.bottom + 900));
    }
    // Equal shifts alone would not show that the frames lie on film, so the moved run is also
    // compared with its own scene.
    const FrameCheck check = CheckFrames(origin.scene, origin.list.jobs, 100, kNoInset);
    EXPECT_EQ(check.framed, 9);
    EXPECT_TRUE(check.AllRight()) << check.detail;
}

// The 28-dpi reduction's size is the exact quotient rounded up: 1700 lines
// at 100 dpi are 476 rows, not one more from a rounding of the factor.
TEST(StripFrames, ReductionSizeIsTheExactQuotient)
{
    struct Case {
        int pixels, lines, dpi;
        int32_t width, height;
    } cases[] = {
        {850, 1700, 100, 238, 476},
        {851, 1701, 100, 239, 477},
        {1275, 2550, 150, 238, 476},
        {600, 900, 28, 600, 900},
    };
    for (const Case& c : cases) {
        UImage preview;
        ASSERT_TRUE(preview.Create(ColourHeader(c.pixels, c.lines, c.dpi)));
        StripReduction reduction;
        ASSERT_TRUE(ReduceForStrips(preview, reduction)) << c.lines;
        EXPECT_EQ(reduction.width, c.width) << c.pixels << " at " << c.dpi;
        EXPECT_EQ(reduction.height, c.height) << c.lines << " at " << c.dpi;
    }
}

// The two runs differ only in the model and the hasAltSlideTray flag that FactsFor derives from
// it: set for 34, clear for 30. Without the variant the row layout must fail and change nothing.
TEST(StripDetection, RowLayoutThroughTheVariantOnModel34)
{
    StripRun m34(NineOfTwelve(true, false), kStripHolder, 34, 1940);
    ASSERT_EQ(m34.result, FrameDetectResult::Found);
    const FrameCheck check = CheckFrames(m34.scene, m34.list.jobs, 100, kNoInset);
    EXPECT_EQ(check.slides, 9);
    EXPECT_TRUE(check.AllRight()) << check.detail;
    StripRun other(NineOfTwelve(true, false), kStripHolder, 30, 1940);
    EXPECT_EQ(other.result, FrameDetectResult::NotFound);
    EXPECT_TRUE(Untouched(other.list.jobs));
}

// The frame levels go into the colour channels, while the master channel stays neutral at 255, 0
// and 100. Gray's highlight follows green's.
TEST(StripDetection, NegativeHoldersGetLevelsPerFrameInFullControl)
{
    StripRun full(NineOfTwelve(false, true), kNegativeHolder, 30, 1940);
    ASSERT_EQ(full.result, FrameDetectResult::Found);
    const FrameCheck check = CheckFrames(full.scene, full.list.jobs, 100, kNoInset);
    EXPECT_TRUE(check.AllRight()) << check.detail;
    std::set<std::pair<int, int>> redLevels;
    for (int i = 0; i < full.list.jobs.Count(); ++i) {
        const UScanJob& job = *full.list.jobs.JobAt(i);
        EXPECT_EQ(job.Highlight.At(kChannelMaster), 255);
        EXPECT_EQ(job.Shadow.At(kChannelMaster), 0);
        EXPECT_EQ(job.Gamma.At(kChannelMaster), 100);
        EXPECT_EQ(job.Highlight.At(kChannelGray), job.Highlight.At(kChannelGreen));
        for (int c : {kChannelRed, kChannelGreen, kChannelBlue}) {
            EXPECT_LT(job.Shadow.At(c), job.Highlight.At(c));
            EXPECT_GE(job.Shadow.At(c), 0);
            EXPECT_LE(job.Highlight.At(c), 255);
            EXPECT_EQ(job.Gamma.At(c), 100);
        }
        // Pairs of highlight and shadow go into a set, so equal frames collapse and its size is
        // the number of different results.
        redLevels.insert({job.Highlight.At(kChannelRed), job.Shadow.At(kChannelRed)});
    }
    // Dark, normal and overexposed frames: not one level for all.
    EXPECT_GE(redLevels.size(), 3u);

    StripRun processor(NineOfTwelve(false, true), kNegativeHolder, 30, 1941);
    ASSERT_EQ(processor.result, FrameDetectResult::NotFound)
        << "without the negative flag the inverted marks are not looked for";
    // With mode 1941 the same original is searched for ordinary marks, so a positive holder is
    // found and its jobs keep the default levels.
    StripRun positive(NineOfTwelve(false, false), kNegativeHolder, 30, 1941);
    ASSERT_EQ(positive.result, FrameDetectResult::Found);
    const UScanJob defaults;
    EXPECT_EQ(positive.list.jobs.JobAt(0)->Highlight.At(kChannelRed), defaults.Highlight.At(kChannelRed));
}

// Calls SetFrameLevels directly, because detection clamps its frames to the area and would not
// pass one so far out: 100000 units are over 83 inches.
TEST(StripDetection, LevelsStayInRange)
{
    // A frame outside the preview: empty histograms.
    StripHolderOptions o;
    const HolderScene scene = MakeStripHolder(o);
    auto preview = MakePreview(scene, 50);
    UScanJob job;
    SetFrameLevels(job, *preview, TRect(100000, 100000, 101000, 101000));
    for (int c : {kChannelRed, kChannelGreen, kChannelBlue, kChannelGray}) {
        EXPECT_GE(job.Shadow.At(c), 0);
        EXPECT_LE(job.Highlight.At(c), 255);
        // The strict comparison matters: equal shadow and highlight would leave the job no tonal
        // range.
        EXPECT_LT(job.Shadow.At(c), job.Highlight.At(c));
    }
}

// 500 lines at 100 dpi reduce to 140 rows. Model 34 is used so that the row variant gets its turn
// as well, and neither layout may read past the end or report frames.
TEST(StripDetection, PreviewTooSmallForTheBandsFails)
{
    // The top 5 inches of a column holder: three marks, but the bands of
    // the lower two reach past the reduction.
    StripHolderOptions o = NineOfTwelve(false, false);
    const HolderScene scene = MakeStripHolder(o);
    const RawImageHeader h = ColourHeader(scene.PixelWidth(100), 500, 100);
    UImage crop;
    ASSERT_TRUE(crop.Create(h));
    std::vector<uint8_t> line(size_t(h.bytesPerLine));
    for (int y = 0; y < h.lines; ++y) {
        scene.Render(100, 0, 0, scene.PixelWidth(100), y, 1, line.data());
        crop.WriteLines(y, line.data(), uint32_t(line.size()));
    }
    TrayJobs list;
    const AfdScannerFacts facts = FactsFor(34, {0, 0, 12000, 14000}, false);
    // The preview lives on the stack, so the detector only borrows it.
    EXPECT_EQ(DetectFramesAfterPreview(kStripHolder, &crop, list.jobs, facts, 1940),
              FrameDetectResult::NotFound);
    EXPECT_TRUE(Untouched(list.jobs));
}

}  // namespace

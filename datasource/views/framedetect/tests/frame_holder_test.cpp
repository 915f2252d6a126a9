// The frame-holder detector: its steps as tables, then whole holders.
#include "detect_frames.h"
#include "frame_holder.h"
#include "jobs/scan_job.h"
#include "tray_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace {

using namespace tray_testing;
using sim::holders::FrameHolderOptions;
using sim::holders::HolderFrame;
using sim::holders::HolderScene;

// Flattens pairs of count and score into single marks: {{2, 22}, {1, 31}} gives marks scored 22,
// 22 and 31 at x 0, 10 and 20, as the size is read before the mark is added.
HolderMarkList MarksWithScores(std::initializer_list<std::pair<int, int>> countAndScore)
{
    HolderMarkList marks;
    for (auto [count, score] : countAndScore)
        for (int i = 0; i < count; ++i)
            marks.push_back({int32_t(marks.size()) * 10, 5, 0, score});
    return marks;
}

TEST(FrameHolderMarks, ThresholdRisesToAHundredAndStepsBackBelow54)
{
    // The threshold starts at 22 and rises while more than a hundred marks remain. The first case
    // loses 15 a step, 150, 135, 120, 105, 90, and stops at 26. In the second, 23 would leave 50,
    // fewer than 54, so it steps back to 22 and keeps 150. It does not rise past 31, so 120 marks
    // of that score stay.
    struct Case {
        const char* name;
        HolderMarkList marks;
        int32_t threshold;
        int left;
    };
    const Case cases[] = {
        {"150 spread over 22..31", MarksWithScores({{15, 22}, {15, 23}, {15, 24}, {15, 25}, {15, 26},
                                                     {15, 27}, {15, 28}, {15, 29}, {15, 30}, {15, 31}}),
         26, 90},
        {"50 good ones: one step back", MarksWithScores({{100, 22}, {50, 31}}), 22, 150},
        {"90 left at 23", MarksWithScores({{60, 22}, {40, 25}, {50, 31}}), 23, 90},
        {"the score base is the top", MarksWithScores({{120, 31}}), 31, 120},
        {"few marks keep 22", MarksWithScores({{30, 22}, {20, 30}}), 22, 50},
    };
    // Taken by value, as ApplyMarkThreshold removes marks from the list it is given and the table
    // is const.
    for (Case c : cases) {
        EXPECT_EQ(ApplyMarkThreshold(c.marks), c.threshold) << c.name;
        EXPECT_EQ(int(c.marks.size()), c.left) << c.name;
    }
    // Two of the five marks reach 23. DropMarksBelow returns how many are left, not the three it
    // removed.
    HolderMarkList marks = MarksWithScores({{3, 22}, {2, 25}});
    EXPECT_EQ(CountMarksAbove(marks, 23), 2);
    EXPECT_EQ(DropMarksBelow(marks, 23), 2);
}

// Distances are compared after rounding: up to 3 apart, a window belongs to a mark already listed,
// which keeps its place and takes the better of the two scores.
TEST(FrameHolderMarks, CloseWindowsMergeIntoTheEarlierMark)
{
    HolderMarkList marks = {{10, 10, 0, 25}};
    EXPECT_FALSE(IsNewMark(marks, {12, 12}, 30));  // 2.83: 3 apart
    EXPECT_FALSE(IsNewMark(marks, {13, 10}, 23));
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].x, 10);
    EXPECT_EQ(marks[0].y, 10);
    // The first window raised 25 to 30, and the later 23 did not lower it again.
    EXPECT_EQ(marks[0].score, 30);
    EXPECT_TRUE(IsNewMark(marks, {14, 10}, 30));  // 4 apart
    // 4.24 rounds to 4. This also shows that the call before did not add (14, 10) to the list:
    // that mark would be 3.16 away and would take this window in.
    EXPECT_TRUE(IsNewMark(marks, {13, 13}, 30));  // 4.24

    // A mark on a reduced image: found once, at its window, with the full
    // score; the blue byte is read.
    HandDib dib(40, 30, 24);
    // Draws a blob of 2 + 4 + 4 + 2 dots in byte 0 of the pixels, columns 14 to 17 and rows 18 up
    // to 15, so that the window with its bottom-left at (12, 20) is the aligned one.
    const int left = 12, bottom = 20;
    const int rows[4][2] = {{3, 4}, {2, 5}, {2, 5}, {3, 4}};  // window rows 2..5
    for (int r = 0; r < 4; ++r)
        for (int x = rows[r][0]; x <= rows[r][1]; ++x)
            dib.SetByte(left + x, bottom - 2 - r, 0, 255);
    const HolderMarkList found = FindHolderMarks(dib.View(), 1272, ClassifyBright100);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].score, 31);
    // The first window that scores, top to bottom, left to right, one row
    // above the mark, keeps its place; the aligned one gives its score.
    EXPECT_LE(std::abs(found[0].x - left) + std::abs(found[0].y - bottom), 2);
    // The same dots under 1273 must give nothing: the original decides how the image is searched.
    EXPECT_TRUE(FindHolderMarks(dib.View(), 1273, ClassifyBright100).empty());
}

// Three marks form a group when two neighbours stand at a right angle about the centre one, at
// distances close to 9.
TEST(FrameHolderGroups, CornersOfNineAndTenPixelsGroup)
{
    struct Case {
        int first, second;
        bool grouped;
    };
    // Arms of 7 to 10 are accepted. 6 is too short and 11 too long, even when the other arm is
    // exactly 9.
    for (const Case c : {Case{9, 10, true}, Case{7, 8, true}, Case{6, 9, false}, Case{9, 11, false}}) {
        HolderMarkList marks = {{50, 50, 0, 31}, {50 + c.first, 50, 0, 31}, {50, 50 + c.second, 0, 31}};
        const MarkGroupList groups = GroupMarks(marks);
        ASSERT_EQ(groups.size(), c.grouped ? 1u : 0u) << c.first << " " << c.second;
        if (c.grouped) {
            // The closer to 9 is the best neighbour.
            EXPECT_EQ(groups[0].centre.x, 50);
            // With arms of 7 and 8 the longer wins: its mark is (50, 58), sum 108. The centre puts
            // 100 into the sum whichever axis the arm lies on, so one check serves both.
            const int nearer = std::abs(c.first - 9) <= std::abs(c.second - 9) ? c.first : c.second;
            EXPECT_EQ(groups[0].best.x + groups[0].best.y, 100 + nearer);
        }
    }
    // In a straight line there is no corner.
    HolderMarkList line = {{50, 50, 0, 31}, {59, 50, 0, 31}, {41, 50, 0, 31}};
    EXPECT_TRUE(GroupMarks(line).empty());
    // Zero is the best value. The steps are uneven: 10 is one off and gives 2, the same as 7,
    // which is two off. The lengths that give 3 are the ones refused above.
    EXPECT_EQ(MarkCloseness({0, 0}, {9, 0}), 0);
    EXPECT_EQ(MarkCloseness({0, 0}, {10, 0}), 2);
    EXPECT_EQ(MarkCloseness({0, 0}, {7, 0}), 2);
    EXPECT_EQ(MarkCloseness({0, 0}, {11, 0}), 3);
    EXPECT_EQ(MarkCloseness({0, 0}, {6, 0}), 3);
}

// A corner whose two arms run diagonally, 6 across and 6 up or down, so that it opens to the right
// or to the left along its row. The remaining fields start empty.
MarkGroup FacingGroup(int x, int y, bool right)
{
    const int d = right ? 6 : -6;
    return {{x, y}, {x + d, y + 6}, {x + d, y - 6}, {}, 0.0f, 0};
}

TEST(FrameHolderPairs, GroupsFacingEachOtherPairByClass)
{
    struct Case {
        int distance;
        int kind;  // -1: no pair
    };
    // The distance between the centres picks the class: 70 and 75 give class 0, 93 class 3 and 166
    // class 2, while 81 falls into a gap and gives no pair.
    for (const Case c : {Case{75, 0}, Case{70, 0}, Case{81, -1}, Case{93, 3}, Case{166, 2}}) {
        MarkGroupList groups = {FacingGroup(100, 100, true), FacingGroup(100 + c.distance, 100, false)};
        // Has to come before the pairing, as FacingGroup supplies just the centre and the arms.
        SetGroupReferencePoints(groups);
        const FrameCandidateList pairs = PairMarkGroups(groups);
        ASSERT_EQ(pairs.size(), c.kind < 0 ? 0u : 1u) << c.distance;
        if (c.kind < 0)
            continue;
        EXPECT_EQ(pairs[0].kind, c.kind);
        EXPECT_EQ(pairs[0].x1, 100);
        EXPECT_EQ(pairs[0].x2, 100 + c.distance);
        EXPECT_EQ(pairs[0].angle, 0.0f);
    }
    // Both looking the same way: no pair.
    MarkGroupList same = {FacingGroup(100, 100, true), FacingGroup(175, 100, true)};
    SetGroupReferencePoints(same);
    EXPECT_TRUE(PairMarkGroups(same).empty());
    // Angles count anticlockwise although y grows downwards: (0, -5) lies above the start and
    // gives a quarter turn.
    EXPECT_FLOAT_EQ(DirectionAngle({0, 0}, {0, -5}), 1.570796f);
    EXPECT_FLOAT_EQ(DirectionAngle({0, 0}, {-5, 0}), 3.141592f);
    EXPECT_FLOAT_EQ(DirectionAngle({0, 0}, {5, -5}), 0.78539819f);
}

TEST(FrameHolderPlacement, CorrectionsFoldingAndSquares)
{
    struct Case {
        const char* name;
        int32_t x;      // both group centres, reduced pixels; y 50
        float angle;
        TRect rect;
    };
    // cx = x * 1200 / 28 + 171, cy = 50 * 1200 / 28 - 128 = 2014.86.
    const Case cases[] = {
        {"bin 4: 10 right", 110, 0.0f, {4895 - 783, 2014 - 523, 4895 + 783, 2014 + 523}},
        {"bin 12: 30 left", 333, 0.0f, {14412 - 783, 2014 - 523, 14412 + 783, 2014 + 523}},
        {"beyond the table", 400, 0.0f, {17313 - 783, 2014 - 523, 17313 + 783, 2014 + 523}},
        {"vertical: halves exchanged", 110, 1.570796f, {4895 - 523, 2014 - 783, 4895 + 523, 2014 + 783}},
    };
    // For x 110, 110 * 1200 / 28 + 171 = 4885.29; ten to the right makes 4895.29, cut to 4895. For
    // 333 the sum is 14442.43, and 30 to the left makes 14412. The last case differs from the
    // first in its angle alone, which exchanges 783 and 523.
    for (const Case& c : cases) {
        FrameCandidateList list(1);
        list[0].x1 = list[0].x2 = c.x;
        list[0].y1 = list[0].y2 = 50;
        list[0].angle = c.angle;
        PlaceHolderFrames(list);
        EXPECT_EQ(list[0].rect, c.rect) << c.name;
        // The upright pair ends at angle 0 too: its quarter turn is expressed by the exchanged
        // halves.
        EXPECT_EQ(list[0].angle, 0.0f) << c.name;
        EXPECT_EQ(FrameAngleDegrees(list[0]), 0.0f) << c.name;
    }
    // Turned pairs: 0.3 rad keeps its halves and turns to 2 pi - 0.3;
    // 1.0 rad exchanges them and turns to 7.85398 - 1.0 - 2 pi.
    FrameCandidateList turned(2);
    turned[0].angle = 0.3f;
    turned[1].angle = 1.0f;
    PlaceHolderFrames(turned);
    EXPECT_NEAR(turned[0].angle, 6.283184f - 0.3f, 1e-5);
    EXPECT_EQ(turned[0].rect.Width(), 2 * 783);
    EXPECT_NEAR(turned[1].angle, 7.85398f - 1.0f - 6.283184f, 1e-5);
    EXPECT_EQ(turned[1].rect.Width(), 2 * 523);
    // 5.983 rad is about 342.8 degrees: a small turn one way is reported as nearly a full circle
    // the other way.
    EXPECT_NEAR(FrameAngleDegrees(turned[0]), (6.283184 - 0.3) * 180 * 0.3183099497965817, 1e-3);

    // Half the side of the square for classes 0 to 6. The centre is cut to whole pixels, (90 +
    // 111) / 2 = 100, and the -3 of class 6 gives an inside-out square that runs from 103 to 97.
    const int halves[7] = {6, 18, 31, 18, 12, 27, -3};
    for (int k = 0; k < 7; ++k) {
        FrameCandidate c;
        c.kind = k;
        c.x1 = 90;
        c.x2 = 111;
        c.y1 = c.y2 = 40;
        EXPECT_EQ(ContentSquare(c), TRect(100 - halves[k], 40 - halves[k], 100 + halves[k], 40 + halves[k])) << k;
    }
}

TEST(FrameHolderPlacement, ClassZeroSquareNeedsMoreThanOneThousandthMidTones)
{
    // The square (94, 94)-(106, 106) is 335..378 on a 100-dpi preview:
    // 43 x 43 pixels, one mid-tone byte allowed.
    const RawImageHeader h = ColourHeader(500, 500, 100);
    // The square has 1849 pixels, a thousandth of which is 1.849: one mid-tone byte still passes
    // as blank, two do not.
    for (int midTones : {0, 1, 2}) {
        UImage image;
        ASSERT_TRUE(image.Create(h));
        std::vector<uint8_t> line(size_t(h.bytesPerLine), 255);
        for (int i = 0; i < midTones; ++i)
            line[size_t(340 + i) * 3] = 100;
        image.WriteLines(350, line.data(), uint32_t(line.size()));
        EXPECT_EQ(IsCandidateBlank(image, {94, 94, 106, 106}), midTones <= 1) << midTones;
    }
    UImage any;
    ASSERT_TRUE(any.Create(h));
    // Right 97 lies before left 100, so the square holds no pixels and counts as blank.
    EXPECT_TRUE(IsCandidateBlank(any, {100, 100, 97, 103}));
}

// Where the detector should put a frame: the Part's placement applied to
// the marks' windows as the 28-dpi reduction of this preview shows them
// (continuous, not rounded to pixels).
struct ExpectedFrame {
    // In 1/1200 inch on the bed, with the preview's origin added.
    TRect rect;
    float degrees;
};

// A mark keeps the first window that scores, scanning from the top: the
// aligned one or, with noise, the one a row above; rowShift moves both
// group centres by that much.
ExpectedFrame Expect(const sim::holders::SlotTruth& truth, const UImage& preview, int sizeClass,
                     double rowShift = 0.0)
{
    const RawImageHeader& h = preview.Header();
    // Bed units per preview pixel, 12 at 100 dpi; fx and fy are preview pixels per reduced pixel,
    // 3.571 there.
    const double s = 1200.0 / h.xResolution;
    const double fx = h.xResolution / 28.0, fy = h.yResolution / 28.0;
    const double height = std::ceil(h.lines / fy);
    // Maps a mark's centre on the bed to the bottom-left of its window. The half takes pixel edges
    // to pixel centres, and 3.5 is the way from the mark's middle to the window's edge. Rows are
    // counted from the last preview line, so the row that rounding up the height adds lies at the
    // top. At 100 dpi with origin 0, bx 1200 gives column 99.5 and x = 27.86 - 3.5 = 24.36.
    auto window = [&](double bx, double by, double& x, double& y) {
        const double column = (bx - h.originX) / s - 0.5;
        const double line = (by - h.originY) / s - 0.5;
        x = column / fx - 3.5;
        y = height - (h.lines - 1 - line) / fy + 3.5 + rowShift;
    };
    double x1, y1, x2, y2;
    window(truth.window.left, truth.window.top, x1, y1);
    window(truth.window.right, truth.window.bottom, x2, y2);
    // Puts the left mark first, so that x2 - x1 is not negative and the angle stays within a
    // quarter turn either way.
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // The rows are subtracted the other way round because they grow downwards: a right mark that
    // lies higher gives a positive angle.
    double a = std::atan2(y1 - y2, x2 - x1);
    const double r = 1200.0 / 28.0;
    double cx = (x1 + x2) / 2 * r + 171, cy = (y1 + y2) / 2 * r - 128;
    // Level or upright to within 0.01 rad, about 0.57 degrees.
    const bool axis = std::fabs(a) < 0.01 || std::fabs(std::fabs(a) - 1.570796) < 0.01;
    // Straight frames take the position table, in steps of ten units. Turned ones are moved by
    // their angle instead: at 30 degrees 8.66 to the right and 10 up.
    if (axis)
        cx += 10.0 * HolderPositionCorrection(true, int32_t(cx));
    else {
        cx += std::fabs(std::cos(a)) * 10;
        cy -= std::fabs(std::sin(a)) * 20;
    }
    const HolderClass& k = HolderClassOf(sizeClass);
    double hw = k.halfWidth, hh = k.halfHeight;
    // Turned by more than 45 degrees either way: the halves change places.
    if (std::fabs(a) >= 0.785398)
        std::swap(hw, hh);
    double degrees = 0;
    if (!axis) {
        // An angle of 0.3 gives 5.983, or 342.8 degrees. 1.0 gives 6.854, which less a full turn
        // is 0.571, or 32.7 degrees. -1.0 gives 5.712, or 327.3 degrees.
        double folded = std::fabs(a) >= 0.785398 ? (a > 0 ? 7.85398 - a : 7.85398 - (3.141592 + a))
                                                 : 6.283184 - a;
        if (folded >= 6.283184)
            folded -= 6.283184;
        degrees = folded * 180 / 3.14159;
    }
    // The edges are cut to whole units before the origin is added.
    return {TRect(LONG(cx - hw) + h.originX, LONG(cy - hh) + h.originY, LONG(cx + hw) + h.originX,
                  LONG(cy + hh) + h.originY),
            float(degrees)};
}

// Every edge within one reduced pixel.
bool PlacedWithin(const TRect& r, const TRect& e)
{
    // One reduced pixel is 1200 / 28 = 42.86 units, hence 43.
    return std::abs(r.left - e.left) <= 43 && std::abs(r.top - e.top) <= 43 &&
           std::abs(r.right - e.right) <= 43 && std::abs(r.bottom - e.bottom) <= 43;
}

// Takes the shorter way round the circle: 359.5 and 0.5 differ by 359, so their gap is 1.
double AngleGap(float a, float b)
{
    double d = std::fmod(std::fabs(double(a) - double(b)), 360.0);
    return std::min(d, 360.0 - d);
}

TEST(FrameHolderDetection, EveryClassAtEveryTurnFramesItsFilm)
{
    const double turns[] = {0, 90, 10, -10, 30, -30};
    int checked = 0;
    // Six classes, six turns and two origins make the 72 runs counted at the end.
    for (int sizeClass = 0; sizeClass < 6; ++sizeClass) {
        for (double turn : turns) {
            for (int32_t origin : {0, 1800}) {
                FrameHolderOptions o;
                // The 50 keeps the sum from going negative: class 0 at -30 gives 20.
                o.seed = uint32_t(sizeClass * 100 + int(turn) + 50);
                o.originX = origin;
                o.originY = origin / 2;
                o.frames.push_back({sizeClass, 4.25, 5.5, turn, sim::holders::SlideLook::Normal, false});
                const HolderScene scene = sim::holders::MakeFrameHolder(o);
                auto preview = MakePreview(scene, 100);
                TrayJobs list;
                const FrameDetectResult result = DetectFramesAfterPreview(
                    1275, preview.get(), list.jobs, FactsFor(30, {0, 0, 14400, 21600}, false), 1940);
                ASSERT_EQ(result, FrameDetectResult::Found) << sizeClass << " " << turn << " " << origin;
                ASSERT_EQ(list.jobs.Count(), 1);
                const UScanJob& job = *list.jobs.JobAt(0);
                const ExpectedFrame e = Expect(scene.Slots()[0], *preview, sizeClass);
                const TRect r = job.ScanRect;
                EXPECT_TRUE(PlacedWithin(r, e.rect)) << sizeClass << " " << turn << " " << origin;
                // The frame's centre lies on the film's (to a few pixels: the
                // placement's fixed offsets).
                const sim::holders::BedRect film = scene.Slots()[0].film;
                // Compares with the film itself and not with Expect, which repeats the placement
                // rules. 100 units are a twelfth of an inch.
                EXPECT_LE(std::abs((r.left + r.right) / 2 - (film.left + film.right) / 2), 100);
                EXPECT_LE(std::abs((r.top + r.bottom) / 2 - (film.top + film.bottom) / 2), 100);
                EXPECT_LE(AngleGap(job.Rotation, e.degrees), 1.0)
                    << sizeClass << " " << turn << ": " << job.Rotation << " vs " << e.degrees;
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 72);
}

TEST(FrameHolderDetection, BlankFramesAndSpecksMakeNoJobs)
{
    FrameHolderOptions o;
    o.seed = 9;
    o.noise = 2.0;
    o.specks = 200;
    // Two of the six are marked blank, whatever their look, so four jobs are due.
    o.frames = {{0, 2.2, 2.0, 0, sim::holders::SlideLook::Normal, false},
                {0, 6.2, 2.0, 0, sim::holders::SlideLook::Dark, false},
                {0, 2.2, 5.0, 0, sim::holders::SlideLook::Normal, true},
                {0, 6.2, 5.0, 20, sim::holders::SlideLook::Overexposed, false},
                {3, 2.7, 8.6, 0, sim::holders::SlideLook::Normal, false},
                {4, 6.3, 8.6, -15, sim::holders::SlideLook::Normal, true}};
    const HolderScene scene = sim::holders::MakeFrameHolder(o);
    auto preview = MakePreview(scene, 100);
    TrayJobs list;
    ASSERT_EQ(DetectFramesAfterPreview(1275, preview.get(), list.jobs,
                                       FactsFor(30, {0, 0, 14400, 21600}, false), 1940),
              FrameDetectResult::Found);
    // Classes in turn (0 first), each in the order the groups were found.
    ASSERT_EQ(list.jobs.Count(), 4);
    int matched = 0;
    for (size_t f = 0; f < o.frames.size(); ++f) {
        if (o.frames[f].blank)
            continue;
        const ExpectedFrame e = Expect(scene.Slots()[f], *preview, o.frames[f].sizeClass);
        // The jobs come in class order, not in the order of o.frames, so a frame is looked for in
        // the whole list.
        for (int i = 0; i < list.jobs.Count(); ++i) {
            const TRect r = list.jobs.JobAt(i)->ScanRect;
            if (PlacedWithin(r, e.rect) && AngleGap(list.jobs.JobAt(i)->Rotation, e.degrees) <= 1.0)
                ++matched;
        }
    }
    EXPECT_EQ(matched, 4);

    // Only blank frames and specks: nothing found, nothing changed.
    FrameHolderOptions blank = o;
    // Positions, turns and looks stay as they were, so the marks are still there but must not make
    // a job by themselves.
    for (HolderFrame& f : blank.frames)
        f.blank = true;
    const HolderScene empty = sim::holders::MakeFrameHolder(blank);
    auto emptyPreview = MakePreview(empty, 100);
    TrayJobs untouched;
    EXPECT_EQ(DetectFramesAfterPreview(1275, emptyPreview.get(), untouched.jobs,
                                       FactsFor(30, {0, 0, 14400, 21600}, false), 1940),
              FrameDetectResult::NotFound);
    EXPECT_TRUE(Untouched(untouched.jobs));
}

// The scored check of frame holders: every film frame framed once, within
// one reduced pixel (43 units) of the rectangle the placement rules give
// for its marks and within 1 degree of its angle; blank frames and specks
// give no job (a mark's window may be the aligned one or one a row above,
// see Expect). Turns are drawn at random over the whole circle; film 40..200,
// dark 12..60, overexposed 200..250 with darker dots (the per-channel film
// test needs red below 130 somewhere); noise 2 levels; 200 specks of about
// score 23.
class FrameHolderScore : public ::testing::TestWithParam<int> {};

TEST_P(FrameHolderScore, GeneratedSetScoresFull)
{
    const int dpi = GetParam();
    int right = 0, total = 0;
    uint32_t seed = 900;
    for (int sizeClass = 0; sizeClass < 6; ++sizeClass) {
        // Classes 0, 3 and 4 get two frames on the bed, the others one.
        const bool two = sizeClass == 0 || sizeClass == 3 || sizeClass == 4;
        // Variant 0 is normal film without noise; 1 is dark film with noise, specks and a moved
        // origin; 2 is overexposed film with noise. Above 100 dpi variant 1 runs alone.
        for (int variant = 0; variant < 3; ++variant) {
            if (dpi > 100 && variant != 1)
                continue;
            FrameHolderOptions o;
            // Raised after the skip, so the seeds run on without gaps: 901 to 918 at 100 dpi, 901
            // to 906 at 300.
            o.seed = ++seed;
            o.noise = variant == 0 ? 0.0 : 2.0;
            o.specks = variant == 1 ? 200 : 0;
            o.originX = variant == 1 ? 1800 : 0;
            o.originY = variant == 1 ? 900 : 0;
            std::mt19937 random(seed);
            std::uniform_real_distribution<double> turn(-180.0, 180.0);
            const sim::holders::SlideLook look = variant == 1   ? sim::holders::SlideLook::Dark
                                                 : variant == 2 ? sim::holders::SlideLook::Overexposed
                                                                : sim::holders::SlideLook::Normal;
            if (two) {
                o.frames.push_back({sizeClass, 4.25, 2.9, turn(random), look, false});
                o.frames.push_back({sizeClass, 4.25, 8.1, turn(random), look, variant == 2});
            } else {
                // In variant 2 the single frame is blank, so no film is left and the list must
                // stay as it was.
                o.frames.push_back({sizeClass, 4.25, 5.5, turn(random), look, variant == 2});
            }
            const HolderScene scene = sim::holders::MakeFrameHolder(o);
            auto preview = MakePreview(scene, dpi);
            TrayJobs list;
            DetectFramesAfterPreview(1275, preview.get(), list.jobs,
                                     FactsFor(30, {0, 0, 14400, 21600}, false), 1940);
            // A detection that finds nothing leaves the list's first job in place, which must not
            // be counted as a frame.
            const bool failed = Untouched(list.jobs);
            int framed = 0, films = 0;
            std::string detail;
            for (size_t f = 0; f < o.frames.size(); ++f) {
                ++total;
                int hits = 0;
                for (int i = 0; !failed && i < list.jobs.Count(); ++i) {
                    const UScanJob& job = *list.jobs.JobAt(i);
                    const TRect r = job.ScanRect;
                    bool placed = false;
                    ExpectedFrame e{};
                    // One mark kept a row above moves the centre by half a row, both by a whole
                    // one. The shift does not change the angle, so the e left by the last round
                    // serves the angle check as well.
                    for (double shift : {0.0, -0.5, -1.0}) {
                        e = Expect(scene.Slots()[f], *preview, sizeClass, shift);
                        placed = placed || PlacedWithin(r, e.rect);
                    }
                    if (placed && AngleGap(job.Rotation, e.degrees) <= 1.0)
                        ++hits;
                    else
                        detail += " job (" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                                  std::to_string(r.right) + "," + std::to_string(r.bottom) + ") " +
                                  std::to_string(job.Rotation) + " want (" + std::to_string(e.rect.left) +
                                  "," + std::to_string(e.rect.top) + "," + std::to_string(e.rect.right) +
                                  "," + std::to_string(e.rect.bottom) + ") " + std::to_string(e.degrees);
                }
                if (o.frames[f].blank) {
                    // A blank frame is right when no job lies on it.
                    right += hits == 0;
                    continue;
                }
                ++films;
                // Two jobs on one film frame are as wrong as none.
                framed += hits == 1;
                right += hits == 1;
            }
            const int jobs = failed ? 0 : list.jobs.Count();
            EXPECT_EQ(framed, films) << "class " << sizeClass << " #" << variant << " at " << dpi << detail;
            // Catches extra jobs that fit no frame, which the hits do not show.
            EXPECT_EQ(jobs, films) << "class " << sizeClass << " #" << variant << " at " << dpi;
        }
    }
    // The total is 27 at 100 dpi, from three classes with two frames and three with one over three
    // variants, and 9 at 300.
    std::printf("frame-holder score at %d dpi: %d of %d (%.1f %%)\n", dpi, right, total,
                100.0 * right / total);
    RecordProperty("score", std::to_string(right) + "/" + std::to_string(total));
}

INSTANTIATE_TEST_SUITE_P(Dpi, FrameHolderScore, ::testing::Values(100, 300));

}  // namespace

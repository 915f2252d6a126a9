/*
 * Finds film frames by matching a small mark pattern over the reduced image and building up from
 * the hits: three marks form a corner group, two groups facing each other form a candidate of one
 * size class, and the candidate gets a rectangle and a turn. FindFrameHolderFrames runs the steps,
 * and their order matters: pairing needs the reference points of the groups, and blank candidates
 * must go before jobs are made. The used flags keep a mark or group from serving twice. Marks and
 * groups are in 28-dpi pixels, frame rectangles in 1/1200 inch.
 */
#include "frame_holder.h"

#include "blank_area.h"
#include "image/image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// A small bright mark, 4 x 4 without its corners. Row 0 is the bottom row.
const uint8_t kMarkTemplate[3 + 49] = {
    3, 7, 7,
    0, 0, 0,   0,   0,   0,   0,
    0, 0, 0,   0,   0,   0,   0,
    0, 0, 0,   255, 255, 0,   0,
    0, 0, 255, 255, 255, 255, 0,
    0, 0, 255, 255, 255, 255, 0,
    0, 0, 0,   255, 255, 0,   0,
    0, 0, 0,   0,   0,   0,   0,
};

const uint8_t kMarkMask[5 + 49] = {
    5, 9, 1, 31, 22,
    1, 1, 1, 1, 1, 1, 1,
    1, 1, 0, 0, 0, 0, 1,
    1, 0, 0, 0, 0, 0, 0,
    1, 0, 0, 2, 0, 0, 0,
    1, 0, 0, 0, 0, 0, 0,
    1, 0, 0, 0, 0, 0, 0,
    1, 1, 0, 0, 0, 0, 1,
};

// PairMarkGroups tries the classes in this order, so an earlier one takes a pair that a later one
// would also accept. The last class has no size: its side of 0 gives an inverted content square,
// and its candidates are dropped as blank.
constexpr HolderClass kClasses[kHolderClasses] = {
    {74.96062992125985f, 19.67f, 783.1496f, 523.3071f, 24.0f},
    {113.54330708661418f, 28.53f, 1545.8661f, 1262.4016f, 55.5f},
    {166.45669291338584f, 43.08f, 2644.2913f, 2030.1182f, 90.0f},
    {92.5984251968504f, 24.02f, 1262.4016f, 1262.4016f, 55.5f},
    {101.41732283464567f, 26.25f, 1226.9685f, 919.8819f, 41.0f},
    {122.36220472440945f, 31.67f, 1817.5197f, 2526.1812f, 79.0f},
    {145.51181102362204f, 37.66f, 0.0f, 0.0f, 0.0f},
};

constexpr int32_t kCorrectionX[14] = {-1, -1, -1, 0, 1, 1, 1, 1, 1, 1, -1, -1, -3, -3};

constexpr int32_t kOriginalTransmissive = 1272;
constexpr int32_t kOriginalNegative = 1273;
constexpr int32_t kOriginalFlatbed = 1271;
constexpr int32_t kMinimumScore = 22;
constexpr int32_t kScoreBase = 31;
constexpr int kMarksWanted = 100;
constexpr int kMarksTooFew = 54;
constexpr int32_t kMergeDistance = 4;
// Lies above the cost of a fitting pair: the largest radius is 43.08, so the two rounded distances
// are at most 43 each and their sum at most 86.
constexpr int32_t kImpossiblePair = 87;
constexpr float kPairCostLimit = 86.16f;

constexpr float kHalfPi = 1.570796f;
constexpr float kPi = 3.141592f;
constexpr float kThreeHalfPi = 4.712388f;

// Brings an angle within 0.01 radians of a listed direction to the exact constant, because
// PlaceHolderFrames tests for those with ==.
float Snap(float a)
{
    for (float exact : {0.0f, kHalfPi, kPi})
        if (std::fabs(a - exact) < 0.01f)
            return exact;
    if (std::fabs(double(a) - 4.712388000000001) < 0.01)
        return kThreeHalfPi;
    return a;
}

}  // namespace

bool IsNewMark(HolderMarkList& marks, MarkPoint at, int32_t score)
{
    for (HolderMark& m : marks) {
        if (MarkDistance({m.x, m.y}, at) < kMergeDistance) {
            m.score = std::max(m.score, score);
            return false;
        }
    }
    return true;
}

DetectorTemplate HolderMarkTemplate() { return {kMarkTemplate}; }
DetectorMask HolderMarkMask() { return {kMarkMask}; }
const HolderClass& HolderClassOf(int k) { return kClasses[k]; }

// The index is the whole inch of a 1/1200-inch position, and PlaceHolderFrames multiplies the
// entry by 10: position 5000 is inch 4, entry 1, a shift of 10 units. Positions below 0 or from 14
// inches on get no correction.
int32_t HolderPositionCorrection(bool xTable, int32_t position)
{
    // The y table (18 inches) holds only zeros.
    if (position < 0 || !xTable)
        return 0;
    const int32_t inch = position / 1200;
    return inch < 14 ? kCorrectionX[inch] : 0;
}

PixelClassifier HolderClassifier(int32_t original, int32_t mode)
{
    if (original == kOriginalTransmissive)
        return ClassifyBright100;
    if (original == kOriginalNegative)
        return ClassifyDark200;
    if (original == kOriginalFlatbed) {
        switch (mode) {
        case 1243: case 1244: case 1249: case 1252: return ClassifyDark185;
        case 1248: case 1251: return ClassifyDark170;
        default: return ClassifyDark200;
        }
    }
    return ClassifyDark200;
}

HolderMarkList FindHolderMarks(const ReducedImage& image, int32_t original, PixelClassifier classifier)
{
    HolderMarkList marks;
    const DetectorTemplate pattern = HolderMarkTemplate();
    const DetectorMask mask = HolderMarkMask();
    // Blue, the first byte; red for negatives.
    const int32_t channel = image.bytesPerPixel == 3 && original == kOriginalNegative ? 2 : 0;
    // The DIB is bottom-up, so adding the stride moves up the picture, and the 7 rows of the
    // window cover y = bottom - 6 to bottom. Starting at 8 puts its top row at y = 2, inside the
    // image.
    for (int32_t bottom = 8; bottom <= image.height; ++bottom) {
        for (int32_t left = 0; left < image.width - 7;) {
            const int score = MatchTemplate(image.Pixel(left, bottom) + channel, pattern, mask,
                                            image.stride, classifier, image.bytesPerPixel);
            if (score >= kMinimumScore && IsNewMark(marks, {left, bottom}, score)) {
                marks.push_back({left, bottom, 0, score});
                // Windows one to four columns on still overlap this mark, so the scan jumps past
                // them. A hit merged into a listed mark moves on by one column instead.
                left += 5;
                continue;
            }
            ++left;
        }
    }
    return marks;
}

int CountMarksAbove(const HolderMarkList& marks, int32_t threshold)
{
    return int(std::count_if(marks.begin(), marks.end(),
                             [threshold](const HolderMark& m) { return m.score >= threshold; }));
}

int DropMarksBelow(HolderMarkList& marks, int32_t threshold)
{
    marks.erase(std::remove_if(marks.begin(), marks.end(),
                               [threshold](const HolderMark& m) { return m.score < threshold; }),
                marks.end());
    return int(marks.size());
}

// With 130 marks scoring 22 or more, 110 scoring 23 or more and 40 scoring 24 or more, d climbs to
// 24, finds fewer than 54 there and steps back to 23, so 110 marks stay. The step back can thus
// leave more than 100.
int32_t ApplyMarkThreshold(HolderMarkList& marks)
{
    int32_t d = kMinimumScore;
    while (CountMarksAbove(marks, d) > kMarksWanted && d < kScoreBase)
        ++d;
    if (CountMarksAbove(marks, d) < kMarksTooFew && d > kMinimumScore)
        --d;
    if (d > kMinimumScore)
        DropMarksBelow(marks, d);
    return d;
}

// Rounded to the nearest whole pixel, which the comparisons elsewhere rely on: an offset of (3, 1)
// counts as 3 and merges two marks, (3, 2) counts as 4 and keeps them apart.
int32_t MarkDistance(MarkPoint a, MarkPoint b)
{
    const float dx = float(a.x - b.x), dy = float(a.y - b.y);
    return int32_t(std::floor(std::sqrt(dx * dx + dy * dy) + 0.5f));
}

// Lower is better, with 0 at a distance of 9. Distances 8, 7 and 10 give 1, 2 and 2; 6 and 11 give
// 3, which GroupMarks turns down.
int32_t MarkCloseness(MarkPoint a, MarkPoint b)
{
    const int32_t e = MarkDistance(a, b);
    if (e <= 9)
        return 9 - e;
    return e == 10 ? 2 : 3;
}

// Accepts an angle at c between about 83.3 and 117.3 degrees.
bool IsCornerAngle(MarkPoint c, MarkPoint p, MarkPoint q)
{
    const int32_t g = MarkDistance(c, p), h = MarkDistance(c, q);
    if (g == 0 || h == 0)
        return false;
    float cosine = float((p.x - c.x) * (q.x - c.x) + (p.y - c.y) * (q.y - c.y)) / float(g * h);
    // The lengths are rounded, so the quotient can pass 1: two points both at offset (7, 1) give
    // 50 / 49, for which acos has no value.
    cosine = std::clamp(cosine, -1.0f, 1.0f);
    return std::fabs(std::acos(cosine) - 1.7512477777777777) < 0.29655555555555557;
}

// Image y grows downward, so the y difference is reversed and a positive angle points up. The axis
// directions return the exact constants that later == tests look for.
float DirectionAngle(MarkPoint a, MarkPoint b)
{
    const int32_t dx = b.x - a.x, dy = a.y - b.y;
    if (dx == 0)
        return dy > 0 ? kHalfPi : -kHalfPi;
    if (dy == 0)
        return dx > 0 ? 0.0f : kPi;
    return std::atan2(float(dy), float(dx));
}

// Takes the marks in list order as corner centres and looks for the two free marks whose distance
// suits best. A centre that fails leaves its marks free for later ones; only a finished group
// marks its three as used.
MarkGroupList GroupMarks(HolderMarkList& marks)
{
    MarkGroupList groups;
    for (size_t r = 0; r < marks.size(); ++r) {
        if (marks[r].used)
            continue;
        const MarkPoint centre{marks[r].x, marks[r].y};
        int32_t best = 3, second = 3;
        size_t s1 = marks.size(), s2 = marks.size();
        for (size_t m = 0; m < marks.size(); ++m) {
            if (m == r || marks[m].used)
                continue;
            const int32_t c = MarkCloseness(centre, {marks[m].x, marks[m].y});
            if (c < best) {
                second = best;
                s2 = s1;
                best = c;
                s1 = m;
            } else if (c == best || c < second) {
                // A mark as good as the best becomes the runner-up, even in place of an earlier
                // one that was equally good.
                second = c;
                s2 = m;
            }
        }
        // Both partners need a closeness of 2 or less, that is a distance of 7 to 10.
        if (second > 2 || s1 == marks.size() || s2 == marks.size())
            continue;
        const MarkPoint p1{marks[s1].x, marks[s1].y}, p2{marks[s2].x, marks[s2].y};
        if (!IsCornerAngle(centre, p1, p2))
            continue;
        MarkGroup g{};
        g.centre = centre;
        g.second = p2;
        g.best = p1;
        groups.push_back(g);
        marks[r].used = marks[s1].used = marks[s2].used = 1;
    }
    return groups;
}

// The direction runs from the centre to the midpoint of the two partners, and each reference point
// is where the opposite group should sit for that class. Centre (10, 100) with partners (18, 100)
// and (10, 92) points up at 45 degrees, so class 0, at distance 74.96, expects it at (63, 47).
void SetGroupReferencePoints(MarkGroupList& groups)
{
    for (MarkGroup& g : groups) {
        const MarkPoint mid{g.centre.x + ((g.second.x - g.centre.x) + (g.best.x - g.centre.x)) / 2,
                            g.centre.y + ((g.second.y - g.centre.y) + (g.best.y - g.centre.y)) / 2};
        g.direction = DirectionAngle(g.centre, mid);
        for (int k = 0; k < kHolderClasses; ++k) {
            g.reference[k] = {g.centre.x + int32_t(std::cos(g.direction) * kClasses[k].distance),
                              g.centre.y - int32_t(std::sin(g.direction) * kClasses[k].distance)};
        }
    }
}

// Small when the groups face each other: each centre must lie within the class radius of the point
// the other group predicts.
int32_t PairCost(const MarkGroup& s, const MarkGroup& t, int k)
{
    const int32_t e = MarkDistance(s.centre, t.centre);
    // The difference is cut to a whole number before the test, so class 0 with 74.96 accepts
    // distances 69 to 80.
    if (std::abs(int32_t(float(e) - kClasses[k].distance)) > 5)
        return kImpossiblePair;
    const int32_t u1 = MarkDistance(s.centre, t.reference[k]);
    const int32_t u2 = MarkDistance(t.centre, s.reference[k]);
    if (float(u1) >= kClasses[k].radius || float(u2) >= kClasses[k].radius)
        return kImpossiblePair;
    return u1 + u2;
}

FrameCandidateList PairMarkGroups(MarkGroupList& groups)
{
    FrameCandidateList candidates;
    for (int k = 0; k < kHolderClasses; ++k) {
        for (size_t s = 0; s < groups.size(); ++s) {
            if (groups[s].used)
                continue;
            int32_t lowest = kImpossiblePair;
            size_t t = groups.size();
            // The cost is the same in both directions, so looking at later groups covers each
            // pair.
            for (size_t o = s + 1; o < groups.size(); ++o) {
                if (groups[o].used)
                    continue;
                const int32_t cost = PairCost(groups[s], groups[o], k);
                if (cost < lowest) {
                    lowest = cost;
                    t = o;
                }
            }
            if (t == groups.size() || float(lowest) > kPairCostLimit)
                continue;
            const MarkPoint a = groups[s].centre, b = groups[t].centre;
            // Putting the left group first keeps the angle between minus and plus a quarter turn.
            const bool tFirst = b.x <= a.x;
            const MarkPoint first = tFirst ? b : a, last = tFirst ? a : b;
            FrameCandidate c;
            c.kind = k;
            c.x1 = first.x;
            c.y1 = first.y;
            c.x2 = last.x;
            c.y2 = last.y;
            c.angle = Snap(DirectionAngle(first, last));
            candidates.push_back(c);
            groups[s].used = groups[t].used = 1;
        }
    }
    return candidates;
}

// Needs the snapped angle from PairMarkGroups and replaces it with the turn that FrameAngleDegrees
// later converts, so it must run once per candidate. The group centres stay in reduced pixels for
// ContentSquare.
void PlaceHolderFrames(FrameCandidateList& candidates)
{
    for (FrameCandidate& c : candidates) {
        const float x1 = float(c.x1) * 1200.0f / 28.0f, y1 = float(c.y1) * 1200.0f / 28.0f;
        const float x2 = float(c.x2) * 1200.0f / 28.0f, y2 = float(c.y2) * 1200.0f / 28.0f;
        float cx = (x1 + x2) / 2 + 171, cy = (y1 + y2) / 2 - 128;
        float a = c.angle;
        if (a == 0.0f || a == kPi || a == kHalfPi || a == -kHalfPi) {
            cx += 10.0f * float(HolderPositionCorrection(true, int32_t(std::floor(cx))));
            cy -= 10.0f * float(HolderPositionCorrection(false, int32_t(std::floor(cy))));
        } else {
            cx += std::fabs(std::cos(a)) * (std::fabs(a) > kPi + 0.17453289f ? 20.0f : 10.0f);
            cy -= std::fabs(std::sin(a)) * 20.0f;
        }
        float hw = kClasses[c.kind].halfWidth, hh = kClasses[c.kind].halfHeight;
        if (a == 0.0f || a == kPi) {
            a = 0.0f;
        } else if (a == kHalfPi || a == -kHalfPi) {
            // A frame lying on its side is scanned upright with width and height exchanged, not
            // turned.
            a = 0.0f;
            std::swap(hw, hh);
        }
        // Reverses the sense of rotation and swaps the sides of steep frames, so the turn stays
        // within 45 degrees of upright: 0.1 becomes 6.183, and 1.0 becomes 6.854, then 0.571 after
        // the wrap below, with the sides swapped. An angle of 0 becomes 6.283184 and wraps back to
        // 0.
        if (a >= -2.356194f && a < -0.785398f) {
            a = 7.85398f - (kPi + a);
            std::swap(hw, hh);
        } else if (a >= 0.785398f && a < 2.356194f) {
            a = 7.85398f - a;
            std::swap(hw, hh);
        } else if (a >= -0.785398f && a < 0.785398f) {
            a = 6.283184f - a;
        } else if ((a >= -kPi && a < -2.356194f) || (a >= 2.356194f && a < kPi)) {
            a = 6.283184f - (kPi + a);
        }
        if (a >= 6.283184f)
            a -= 6.283184f;
        c.angle = a;
        const LONG x = LONG(cx), y = LONG(cy), w = LONG(hw), h = LONG(hh);
        c.rect = TRect(x - w, y - h, x + w, y + h);
    }
}

// Half the side of the square inscribed in a circle of diameter side, less a margin of 3, so it
// stays inside the frame at whatever turn. Class 0 gives (8.49 - 3) x 28 / 25.4 = 6 pixels each
// way.
TRect ContentSquare(const FrameCandidate& c)
{
    const LONG cx = (c.x1 + c.x2) / 2, cy = (c.y1 + c.y2) / 2;
    const LONG e = LONG((1.4142135f * kClasses[c.kind].side * 0.25f - 3.0f) * 28.0f / 25.4f);
    return {cx - e, cy - e, cx + e, cy + e};
}

bool IsCandidateBlank(const UImage& preview, const TRect& square)
{
    if (square.left >= square.right || square.top >= square.bottom)
        return true;
    const RawImageHeader& h = preview.Header();
    // Scales from 28 dpi to the preview's resolution, in 64 bits so the product can't overflow.
    const RECT area{LONG(int64_t(square.left) * h.xResolution / 28),
                    LONG(int64_t(square.top) * h.yResolution / 28),
                    LONG(int64_t(square.right) * h.xResolution / 28),
                    LONG(int64_t(square.bottom) * h.yResolution / 28)};
    return IsAreaBlank(preview, area, BlankThresholds::PerChannel);
}

float FrameAngleDegrees(const FrameCandidate& c)
{
    const float x = c.angle * 180.0f * 0.3183099497965817f;
    if (x == 0.0f || x == 180.0f || x == 360.0f)
        return 0.0f;
    if (x == 90.0f || x == 270.0f)
        return 90.0f;
    return x;
}

bool FindFrameHolderFrames(const ReducedImage& image, int32_t original, int32_t mode,
                           const UImage& preview, UJobManager& jobs, const AfdScannerFacts& facts)
{
    HolderMarkList marks = FindHolderMarks(image, original, HolderClassifier(original, mode));
    ApplyMarkThreshold(marks);
    MarkGroupList groups = GroupMarks(marks);
    SetGroupReferencePoints(groups);
    FrameCandidateList candidates = PairMarkGroups(groups);
    PlaceHolderFrames(candidates);
    // Blank candidates go before CreateFrameJobs, which empties the job list at the first frame it
    // accepts.
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [&](const FrameCandidate& c) {
                                        return IsCandidateBlank(preview, ContentSquare(c));
                                    }),
                     candidates.end());
    if (candidates.empty())
        return false;
    // Clipping may still reject the remaining candidates; the answer is then false and the old
    // jobs stay.
    return CreateFrameJobs(candidates, preview, FrameJobVariant::FrameHolder, jobs, facts) > 0;
}

/*
 * Finds film strips in a holder on the preview and replaces the job list with one job per frame
 * that is not blank. The preview is first thinned to 28 dpi, where a weighted 7 x 7 window looks
 * for the holder's marks, five down a column or a chain along a row. The marks are then measured
 * again on the full preview, missing ones are computed from the others, and up to twelve boxes are
 * laid out on both sides of them. ReduceForStrips must succeed first, since the later steps read
 * three bytes per pixel without testing the format.
 */
#include "strip_holder.h"

#include "blank_area.h"
#include "reduced_count.h"
#include "image/image.h"
#include "jobs/job_manager.h"
#include "jobs/scan_job.h"
#include "tone/histogram.h"
#include "tone/lookup_table.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr int32_t kStripDpi = 28;
constexpr uint64_t kMaxReductionBytes = 256u << 20;
constexpr int32_t kWindow = 7;
constexpr int32_t kMarkPitch = 42;  // reduced pixels, 1.5 inch
constexpr float kMarkPitchInches = 1.5f;

// Weights, row 0 at the top of the window.
constexpr int32_t kStripWeights[49] = {
    3, 2,  2,  2,  2,  2,  3,
    2, 1,  -1, -1, -1, 1,  2,
    2, -1, -4, -4, -4, -1, 2,
    2, -1, -4, -4, -4, -1, 2,
    2, -1, -4, -4, -4, -1, 2,
    2, 1,  -1, -1, -1, 1,  2,
    3, 2,  2,  2,  2,  2,  3,
};
// The weights add up to 8, so an even area scores low: bytes of 200 everywhere give 8 x 600 =
// 4800, while a negative's mark must exceed 6000 x 3 = 18000. The factor 3 comes from scoring
// pixel totals of three bytes.
constexpr int64_t kPositiveSumThreshold = 6000;
constexpr int64_t kNegativeSumThreshold = -6500;
constexpr int32_t kDarkBorderLimit = 100;
constexpr int32_t kBrightBorderLimit = 155;
// Centre windows on the preview: pixels darker (negatives) or brighter
// than these byte totals belong to the mark.
constexpr int32_t kMarkDarkTotal = 30 * 3;
constexpr int32_t kMarkBrightTotal = 225 * 3;
constexpr int kChainSlots = 10;
// Less than the mark pitch of 42, so neighbouring marks are not merged into one.
constexpr int32_t kChainMerge = 30;
constexpr int32_t kChainReach = 5;

bool OnRing(int cell) { return cell / 7 == 0 || cell / 7 == 6 || cell % 7 == 0 || cell % 7 == 6; }

// Window positions (top-left) whose window lies inside the reduction.
TRect ClipSearch(const StripReduction& image, TRect r)
{
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    // The limits are inclusive: at width 100 the last position is 93, whose window covers columns
    // 93 to 99.
    r.right = std::min<LONG>(r.right, image.width - kWindow);
    r.bottom = std::min<LONG>(r.bottom, image.height - kWindow);
    return r;
}

bool Better(int64_t score, int64_t best, bool negative)
{
    return negative ? score > best : score < best;
}

// The mean position of the mark's pixels in a window around its expected
// centre; false when the window holds none.
bool MarkCentreOnPreview(const UImage& preview, StripPoint mark, bool negative, MarkCentre& out)
{
    const RawImageHeader& h = preview.Header();
    const int32_t xDpi = h.xResolution, yDpi = h.yResolution;
    // Adding 3 goes from the window's corner to its middle cell. For mark.x = 50 at 300 dpi, 53 x
    // 300 / 28 = 567.9, so cx is 568 and the columns searched run from 538 to 627.
    const int32_t cx = int32_t(std::floor(float(mark.x + 3) * float(xDpi) / kStripDpi + 0.5f));
    const int32_t cy = int32_t(std::floor(float(mark.y + 3) * float(yDpi) / kStripDpi + 0.5f));
    const int32_t x0 = int32_t(std::floor(cx - 0.09999999999999998 * xDpi));
    const int32_t x1 = int32_t(std::floor(x0 + 0.3 * xDpi));
    const int32_t y0 = int32_t(std::floor(cy - 0.09999999999999998 * yDpi));
    const int32_t y1 = int32_t(std::floor(y0 + 0.3 * yDpi));
    const int32_t pixels = preview.PixelsPerLine();
    std::vector<uint8_t> line(size_t(h.bytesPerLine));
    double sumX = 0, sumY = 0;
    int64_t count = 0;
    for (int32_t y = std::max(y0, 0); y < std::min(y1, h.lines); ++y) {
        if (!preview.ReadLines(y, line.data(), uint32_t(line.size())))
            return false;
        for (int32_t x = std::max(x0, 0); x < std::min(x1, pixels); ++x) {
            const uint8_t* p = line.data() + size_t(x) * 3;
            const int32_t total = p[0] + p[1] + p[2];
            if (negative ? total < kMarkDarkTotal : total > kMarkBrightTotal) {
                sumX += x - x0;
                sumY += y - y0;
                ++count;
            }
        }
    }
    // out is not touched, so the mark stays missing and FillMissingMarks can supply it.
    if (count == 0)
        return false;
    out.x = float(x0 + sumX / double(count));
    out.y = float(y0 + sumY / double(count));
    out.found = true;
    return true;
}

int32_t RoundToUnits(float pixels, int32_t dpi)
{
    return int32_t(std::floor(pixels * 1200.0f / float(dpi) + 0.5f));
}

// Steps 5-11, shared by both layouts: centres, missing marks, boxes, jobs.
bool MakeStripJobs(const UImage& preview, const std::array<StripPoint, 5>& found, bool negative,
                   bool rowLayout, UJobManager& jobs, const AfdScannerFacts& facts)
{
    std::array<MarkCentre, 5> marks{};
    int usable = 0;
    for (int k = 0; k < 5; ++k)
        if (found[size_t(k)].Found() && MarkCentreOnPreview(preview, found[size_t(k)], negative, marks[size_t(k)]))
            ++usable;
    // Three measured marks are the minimum, and the current job is needed as the model. Both are
    // tested before the job list is changed.
    if (usable < 3 || !jobs.GetCurrentJob())
        return false;
    const RawImageHeader& h = preview.Header();
    FillMissingMarks(marks, kMarkPitchInches * float(rowLayout ? h.xResolution : h.yResolution),
                     rowLayout);

    // A copy, because the list holding the current job is cleared before the first new job is
    // added.
    UScanJob model(*jobs.GetCurrentJob());
    model.FlipRotateID = kOrientNone;
    model.Rotation = 0.0f;
    const RECT& area = facts.transparencyArea[0];
    const POINT origin{h.originX, h.originY};
    const int32_t offset = facts.transparencyArea[1].left;

    int made = 0;
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < 6; ++i) {
            const FrameBox box = StripFrameBox(marks, side, i, h.xResolution, h.yResolution, rowLayout);
            // The blank test looks 0.1 inch inside the box, so the borders of the frame do not
            // count as picture.
            const float insetX = 0.1f * float(h.xResolution), insetY = 0.1f * float(h.yResolution);
            const RECT inner{LONG(box.left + insetX), LONG(box.top + insetY),
                             LONG(box.right - insetX), LONG(box.bottom - insetY)};
            if (IsAreaBlank(preview, inner,
                            negative ? BlankThresholds::Uniform : BlankThresholds::PerChannel))
                continue;
            TRect frame = StripJobFrame(box, h.xResolution, h.yResolution, area, origin);
            // A box wholly past the area leaves nothing to scan.
            if (frame.left >= frame.right || frame.top >= frame.bottom)
                continue;
            // Moved after clamping, because the clamp works within the first transparency area and
            // the offset is the left edge of the second.
            if (model.IsHighPowerLens()) {
                frame.left += offset;
                frame.right += offset;
            }
            auto job = std::make_unique<UScanJob>(model);
            job->ScanRect = frame;
            if (negative)
                SetFrameLevels(*job, preview, frame);
            // Cleared only when a first frame is certain, so a run that finds nothing leaves the
            // existing jobs in place.
            if (made == 0)
                jobs.DeleteAll();
            jobs.AddJob(job.release());
            ++made;
        }
    }
    return made > 0;
}

}  // namespace

// Picks one source pixel for each reduced one, without averaging. Fails on a preview without
// pixels, below 28 dpi, not in colour or with more than 8 bits per sample, and when a line cannot
// be read; out may then be partly filled.
bool ReduceForStrips(const UImage& preview, StripReduction& out)
{
    const RawImageHeader& h = preview.Header();
    if (!preview.HasPixels() || h.xResolution < kStripDpi || h.yResolution < kStripDpi ||
        h.mode != kRawModeColor || h.bitsPerSample > 8 || h.lines <= 0)
        return false;
    const int32_t pixels = preview.PixelsPerLine();
    if (pixels <= 0)
        return false;
    const float fx = float(h.xResolution) / kStripDpi;
    const float fy = float(h.yResolution) / kStripDpi;
    out.width = ReducedCount(pixels, h.xResolution, kStripDpi);
    out.height = ReducedCount(h.lines, h.yResolution, kStripDpi);
    const uint64_t bytes = uint64_t(out.width) * uint64_t(out.height) * 3;
    if (out.width <= 0 || out.height <= 0 || bytes > kMaxReductionBytes)
        return false;
    std::vector<uint8_t> line;
    try {
        out.pixels.assign(size_t(bytes), 0);
        line.resize(size_t(h.bytesPerLine));
    } catch (...) {
        return false;
    }
    for (int32_t i = 0; i < out.height; ++i) {
        const int32_t source = std::min(int32_t(float(i) * fy + 0.5f), h.lines - 1);
        if (!preview.ReadLines(source, line.data(), uint32_t(line.size())))
            return false;
        uint8_t* row = out.pixels.data() + size_t(i) * size_t(out.width) * 3;
        for (int32_t x = 0; x < out.width; ++x) {
            const int32_t p = std::min(int32_t(float(x) * fx + 0.5f), pixels - 1);
            std::copy_n(line.data() + size_t(p) * 3, 3, row + size_t(x) * 3);
        }
    }
    return true;
}

// The window must lie inside the image, as ClipSearch ensures. One ring pixel of the wrong
// brightness rejects it, and score then holds a partial sum that callers must ignore.
bool StripWindowScore(const StripReduction& image, int32_t x, int32_t y, bool negative,
                      int64_t& score)
{
    score = 0;
    for (int cell = 0; cell < 49; ++cell) {
        const uint8_t* p = image.Pixel(x + cell % 7, y + cell / 7);
        const int32_t total = p[0] + p[1] + p[2];
        if (OnRing(cell) &&
            (negative ? total < kBrightBorderLimit * 3 : total > kDarkBorderLimit * 3))
            return false;
        score += int64_t(total) * kStripWeights[cell];
    }
    return true;
}

StripPoint FindStripMark(const StripReduction& image, TRect search, bool negative)
{
    const TRect r = ClipSearch(image, search);
    StripPoint best{-999, -999};
    // Starting from the threshold means a mark must beat it; otherwise the position stays -999. Of
    // equal scores the first in line order is kept.
    int64_t bestScore = negative ? kPositiveSumThreshold * 3 : kNegativeSumThreshold * 3;
    for (int32_t y = r.top; y <= r.bottom; ++y) {
        for (int32_t x = r.left; x <= r.right; ++x) {
            int64_t score = 0;
            if (StripWindowScore(image, x, y, negative, score) && Better(score, bestScore, negative)) {
                bestScore = score;
                best = {x, y};
            }
        }
    }
    return best;
}

// Looks for marks in a horizontal row. On entry count must be at least 5; on success it becomes
// the number of positions filled, 4 to 6, and when no chain fits it becomes 0.
bool FindStripMarkChain(const StripReduction& image, TRect band, bool negative,
                        std::array<StripPoint, 6>& chain, int& count)
{
    chain.fill({-999, -999});
    if (count < 5)
        return false;
    struct Candidate {
        int64_t score = 0;
        StripPoint at{-999, -999};
    };
    std::array<Candidate, kChainSlots> slots{};
    const TRect r = ClipSearch(image, band);
    for (int32_t x = r.left; x <= r.right; ++x) {
        for (int32_t y = r.top; y <= r.bottom; ++y) {
            int64_t score = 0;
            if (!StripWindowScore(image, x, y, negative, score))
                continue;
            // Hits less than 30 pixels away on both axes belong to one mark, whose slot keeps the
            // best. A score of 0 means a free slot; once all ten are taken, new places are
            // dropped.
            auto close = std::find_if(slots.begin(), slots.end(), [&](const Candidate& c) {
                return c.score != 0 && std::abs(c.at.x - x) < kChainMerge &&
                       std::abs(c.at.y - y) < kChainMerge;
            });
            if (close != slots.end()) {
                if (Better(score, close->score, negative))
                    *close = {score, {x, y}};
                continue;
            }
            auto open = std::find_if(slots.begin(), slots.end(),
                                     [](const Candidate& c) { return c.score == 0; });
            if (open != slots.end())
                *open = {score, {x, y}};
        }
    }
    for (size_t c = 0; c < slots.size(); ++c) {
        if (slots[c].score == 0)
            continue;
        std::array<StripPoint, 6> positions;
        positions.fill({-999, -999});
        positions[0] = slots[c].at;
        int length = 1;
        for (int j = 1; j <= 5; ++j) {
            // Distances count from the chain's first mark, not from the previous one, so errors do
            // not add up: from x = 60 the marks are expected at 102, 144, 186, 228 and 270, each
            // within 4 pixels.
            const int32_t wantX = slots[c].at.x + kMarkPitch * j, wantY = slots[c].at.y;
            for (size_t o = 0; o < slots.size(); ++o) {
                if (o == c || slots[o].score == 0)
                    continue;
                if (std::abs(slots[o].at.x - wantX) < kChainReach &&
                    std::abs(slots[o].at.y - wantY) < kChainReach) {
                    positions[size_t(j)] = slots[o].at;
                    ++length;
                    break;
                }
            }
        }
        if (length >= 4) {
            chain = positions;
            count = length;
            return true;
        }
    }
    count = 0;
    return false;
}

// Gives positions to missing marks from the first and last ones found, p being the spacing in
// pixels. With fewer than two found it changes nothing, as there is no span to measure.
void FillMissingMarks(std::array<MarkCentre, 5>& m, float p, bool alongX)
{
    int first = -1, last = -1;
    for (int k = 0; k < 5; ++k) {
        if (m[size_t(k)].found) {
            if (first < 0)
                first = k;
            last = k;
        }
    }
    if (first < 0 || first == last)
        return;
    // Along the axis of the marks (a), across it (b).
    auto a = [alongX](MarkCentre& c) -> float& { return alongX ? c.x : c.y; };
    auto b = [alongX](MarkCentre& c) -> float& { return alongX ? c.y : c.x; };
    // Copies, so ends filled in below do not change the basis of the middle marks.
    MarkCentre cf = m[size_t(first)], cl = m[size_t(last)];
    if (!m[0].found) {
        b(m[0]) = b(cf);
        a(m[0]) = a(cf) - float(first) * p;
    }
    if (!m[4].found) {
        b(m[4]) = b(cl);
        a(m[4]) = a(cl) + float(4 - last) * p;
    }
    const float span = float(last - first);
    for (int k = 1; k < 4; ++k) {
        if (m[size_t(k)].found)
            continue;
        b(m[size_t(k)]) = b(cf) + (b(cl) - b(cf)) * float(k - first) / span;
        // Blends two estimates, one counted forward from the first mark and one back from the
        // last; between them the nearer weighs more. With marks 0 and 4 at 100 and 1940 and p =
        // 450, mark 1 is (550 x 3 + 590 x 1) / 4 = 560.
        a(m[size_t(k)]) = ((a(cf) + float(k - first) * p) * float(last - k) +
                           (a(cl) - float(last - k) * p) * float(k - first)) / span;
    }
    for (MarkCentre& c : m)
        c.found = true;
}

// Needs all five marks filled. They divide six boxes: boxes 0 to 4 end 0.048 inch before the mark
// of the same index, and box 5 starts 0.066 inch after the last mark.
FrameBox StripFrameBox(const std::array<MarkCentre, 5>& c, int side, int i, int xDpi, int yDpi,
                       bool rowLayout)
{
    // Across the marks: the centre line between two marks (at the ends the
    // end mark's); along them: from the mark below (or right of) the box.
    const float across = rowLayout ? float(yDpi) : float(xDpi);
    const float along = rowLayout ? float(xDpi) : float(yDpi);
    auto acrossOf = [rowLayout](const MarkCentre& m) { return rowLayout ? m.y : m.x; };
    auto alongOf = [rowLayout](const MarkCentre& m) { return rowLayout ? m.x : m.y; };
    const float line = i == 0   ? acrossOf(c[0])
                       : i == 5 ? acrossOf(c[4])
                                : (acrossOf(c[size_t(i - 1)]) + acrossOf(c[size_t(i)]) + 0.5f) * 0.5f;
    // The column layout puts side 0 left at 1.2725 inch; the row layout
    // puts side 0 above at 1.2825 inch.
    const float nearSide = rowLayout ? 1.2825f : 1.2725f;
    const float farSide = rowLayout ? 1.2725f : 1.2825f;
    float low, high;
    if (side == 0) {
        low = line - nearSide * across;
        high = low + 0.945f * across;
    } else {
        high = line + farSide * across;
        low = high - 0.945f * across;
    }
    float start, end;
    if (i < 5) {
        start = alongOf(c[size_t(i)]) - 1.426f * along;
        end = start + 1.378f * along;
    } else {
        end = alongOf(c[4]) + 1.444f * along;
        start = end - 1.378f * along;
    }
    return rowLayout ? FrameBox{start, low, end, high} : FrameBox{low, start, high, end};
}

TRect StripJobFrame(const FrameBox& box, int xDpi, int yDpi, const RECT& area, POINT origin)
{
    TRect frame(RoundToUnits(box.left, xDpi) + origin.x, RoundToUnits(box.top, yDpi) + origin.y,
                RoundToUnits(box.right, xDpi) + origin.x, RoundToUnits(box.bottom, yDpi) + origin.y);
    // The last usable coordinate is one less than the area's edge; the maximum keeps the bounds in
    // order for an empty area, which std::clamp requires.
    const LONG lastX = std::max(area.right - 1, area.left), lastY = std::max(area.bottom - 1, area.top);
    frame.left = std::clamp<LONG>(frame.left, area.left, lastX);
    // A box beyond the area shrinks to zero width: with an area of 0 to 1000, 1200 to 1500 becomes
    // 999 to 999, which MakeStripJobs skips.
    frame.right = frame.right < frame.left ? frame.left : std::min<LONG>(frame.right, lastX);
    frame.top = std::clamp<LONG>(frame.top, area.top, lastY);
    frame.bottom = std::clamp<LONG>(frame.bottom, area.top, lastY);
    return frame;
}

void SetFrameLevels(UScanJob& job, const UImage& preview, const TRect& frame)
{
    // 60 units, or 0.05 inch, keep the frame's border out of the histograms.
    const RECT inner{frame.left + 60, frame.top + 60, frame.right - 60, frame.bottom - 60};
    UHistogram red(256), green(256), blue(256);
    ULookupTable identity(256);
    preview.HistogramsInFrame(red, green, blue, inner, 0.0, false, identity, identity, identity);
    job.SetHighlight(255, kChannelMaster);
    job.SetShadow(0, kChannelMaster);
    job.SetGamma(100, kChannelMaster);
    struct Colour {
        UHistogram* histogram;
        std::vector<int> channels;
    };
    const Colour colours[] = {{&red, {kChannelRed}},
                              {&green, {kChannelGreen, kChannelGray}},
                              {&blue, {kChannelBlue}}};
    for (const Colour& colour : colours) {
        int32_t h = colour.histogram->HighlightPoint();
        int32_t s = colour.histogram->ShadowPoint();
        // Shadow must stay below highlight: 120 and 120 become 119 and 120, while 0 and 0 become 0
        // and 1.
        if (s >= h) {
            if (h <= 0)
                h = s + 1;
            else
                s = h - 1;
        }
        // Levels stay within 0..255.
        if (h > 255) {
            h = 255;
            s = 254;
        }
        for (int channel : colour.channels) {
            // Opening the highlight to 255 first keeps the new shadow, at most 254, below it
            // whatever highlight the model had.
            job.SetHighlight(255, channel);
            job.SetShadow(s, channel);
            job.SetHighlight(h, channel);
            job.SetGamma(100, channel);
        }
    }
}

bool DetectStripFrames(const UImage& preview, bool negative, UJobManager& jobs,
                       const AfdScannerFacts& facts)
{
    StripReduction image;
    if (!ReduceForStrips(preview, image))
        return false;
    std::array<StripPoint, 5> found;
    for (int k = 0; k < 5; ++k)
        found[size_t(k)] = FindStripMark(
            image, TRect(45, 44 + kMarkPitch * k, image.width - 52, 56 + kMarkPitch * k), negative);
    return MakeStripJobs(preview, found, negative, false, jobs, facts);
}

bool DetectStripFramesAlt(const UImage& preview, bool negative, UJobManager& jobs,
                          const AfdScannerFacts& facts)
{
    StripReduction image;
    if (!ReduceForStrips(preview, image))
        return false;
    std::array<StripPoint, 6> chain;
    int count = 5;
    // Exactly five of the six positions must be filled. Passing on the first five drops at most
    // one of them, so at least four marks remain to be measured.
    if (!FindStripMarkChain(image, TRect(40, 50, image.width - 47, 65), negative, chain, count) ||
        count != 5)
        return false;
    std::array<StripPoint, 5> found;
    std::copy_n(chain.begin(), 5, found.begin());
    return MakeStripJobs(preview, found, negative, true, jobs, facts);
}

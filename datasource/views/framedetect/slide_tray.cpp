/*
 * Finds the slides of a 35 mm tray on the reduced preview and turns them into scan jobs. Template
 * searches look for two light holes in the tray, whose positions and sideways offset select a slot
 * grid. Slots that lie inside the image and look dark enough get a box, its orientation and place
 * taken from sums of pixel brightness, and the boxes go to CreateFrameJobs. The two entry points
 * differ in the search windows and grids they try, and both give up when no pair of holes is
 * found.
 */
#include "slide_tray.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The anchor: a round hole of light, 5 x 5 without its corners, in the dark
// tray. Row 0 is the bottom row of the window.
const uint8_t kAnchorTemplate[3 + 49] = {
    3, 7, 7,
    0, 0,   0,   0,   0,   0,   0,
    0, 0,   255, 255, 255, 0,   0,
    0, 255, 255, 255, 255, 255, 0,
    0, 255, 255, 255, 255, 255, 0,
    0, 255, 255, 255, 255, 255, 0,
    0, 0,   255, 255, 255, 0,   0,
    0, 0,   0,   0,   0,   0,   0,
};

// Tolerant limit 22, limited limit 2, score base 38, minimum 16. The top row
// keeps its left cell limited like the rows below it.
const uint8_t kAnchorMask[5 + 49] = {
    5, 22, 2, 38, 16,
    1, 1, 1, 1, 1, 1, 1,
    1, 0, 0, 0, 0, 0, 0,
    1, 0, 2, 2, 0, 0, 0,
    1, 0, 2, 2, 0, 0, 0,
    1, 0, 0, 0, 0, 0, 0,
    1, 0, 0, 0, 0, 0, 0,
    1, 0, 0, 0, 0, 0, 0,
};

constexpr int32_t kModelLensOffset = 25;
constexpr int32_t kSlotBox = 40;
constexpr int32_t kSlotPitch = 55;
constexpr int32_t kSlotGridInset = 9;
constexpr uint8_t kEmptySlotLevel = 192;
constexpr int32_t kMaxSlotAdjust = 3;

struct SearchRow {
    int32_t startColumn, rowOffset, columnCount, rowCount;
};

DetectorPoint Search(const ReducedImage& image, SearchRow row)
{
    TemplateSearch search{SlideAnchorTemplate(), SlideAnchorMask(), ClassifyBright100,
                          row.startColumn, row.rowOffset, row.columnCount, row.rowCount};
    return FindTemplate(image, search);
}

// Sideways offset only; how far apart the anchors lie vertically has no part in choosing a grid.
int32_t Distance(DetectorPoint a, DetectorPoint b) { return std::abs(a.x - b.x); }

// Sum of (2 x byte) mod 256 over every byte of the pixels of a block.
uint32_t BandSum(const ReducedImage& image, int32_t left, int32_t top, int32_t columns,
                 int32_t lines)
{
    // The cast drops the ninth bit: a byte of 127 adds 254 and one of 128 adds 0, so this sum does
    // not rise steadily with brightness.
    uint32_t sum = 0;
    for (int32_t y = top; y < top + lines; ++y) {
        const uint8_t* p = image.Pixel(left, y);
        for (int32_t i = 0; i < columns * image.bytesPerPixel; ++i)
            sum += uint8_t(2 * p[i]);
    }
    return sum;
}

// 2 x byte over the pixels of one column from line top on, or of one line
// from column left on.
uint32_t ColumnSum(const ReducedImage& image, int32_t x, int32_t top, int32_t lines)
{
    uint32_t sum = 0;
    for (int32_t y = top; y < top + lines; ++y) {
        const uint8_t* p = image.Pixel(x, y);
        for (int32_t i = 0; i < image.bytesPerPixel; ++i)
            sum += 2u * p[i];
    }
    return sum;
}

uint32_t RowSum(const ReducedImage& image, int32_t left, int32_t y, int32_t pixels)
{
    uint32_t sum = 0;
    const uint8_t* p = image.Pixel(left, y);
    for (int32_t i = 0; i < pixels * image.bytesPerPixel; ++i)
        sum += 2u * p[i];
    return sum;
}

// One edge pair of the box: toward the side above the threshold by one
// pixel. Answers whether the direction is still free (not both sides above).
bool Nudge(uint32_t first, uint32_t second, uint32_t threshold, int32_t& position)
{
    // A sum equal to the threshold moves nothing. When both sides are dark the box stays put, but
    // may still move in a later round after the other axis has shifted.
    if (first < threshold && second > threshold)
        ++position;
    else if (first > threshold && second < threshold)
        --position;
    return !(first > threshold && second > threshold);
}

// Every read of a slot (sample, bands, the box moved by up to three pixels)
// stays inside x - 2 .. x + 40 and y - 3 .. y + 39.
bool SlotInside(const ReducedImage& image, SlotPoint s)
{
    return image.Contains(s.x - (kMaxSlotAdjust - 1), s.y - kMaxSlotAdjust) &&
           image.Contains(s.x + kSlotBox, s.y + kSlotBox - 1);
}

bool MakeJobs(const ReducedImage& image, const SlotGrid& grid, FrameJobVariant variant,
              const FrameDetectTarget& target)
{
    const FrameCandidateList candidates = FindSlotFrames(image, grid);
    return CreateFrameJobs(candidates, target.preview, variant, target.jobs, target.facts) > 0;
}

}  // namespace

DetectorTemplate SlideAnchorTemplate() { return {kAnchorTemplate}; }
DetectorMask SlideAnchorMask() { return {kAnchorMask}; }

SlotGrid DefaultLayout(DetectorPoint top, DetectorPoint bottom)
{
    // An offset of 3 to 7 selects three columns of four slots. The anchor moves left by 77,
    // exactly one column pitch (22 + 55), so with top.x = 100 the slots start at x = 38, 115 and
    // 192.
    const int32_t d = Distance(top, bottom);
    if (d >= 3 && d <= 7)
        return {top.x - 77, top.y, 6, 6, 22, 3, 4};
    // The negative dx also tells SlotPoints to put the gap between rows.
    return {top.x, top.y, -25, 14, 28, 2, 3};
}

SlotGrid AltRegularLayout(DetectorPoint top, DetectorPoint bottom, bool hp)
{
    const int32_t d = Distance(top, bottom);
    // Unlike DefaultLayout this accepts an offset of 8, and with the high-power lens it gives one
    // column based on the anchor itself.
    if (d >= 3 && d <= 8)
        return {hp ? top.x : top.x - 77, top.y, 8, 8, 22, hp ? 1 : 3, 4};
    return {top.x, top.y, -25, 14, 28, 2, 3};
}

SlideTrayFit FitSlideTray(const ReducedImage& image, int32_t modelId, bool hp)
{
    SlideTrayFit fit;
    const bool m25 = modelId == kModelLensOffset;
    int32_t start = m25 ? (hp ? 3 : 45) : (hp ? 13 : 70);
    fit.top = m25 ? Search(image, {start, -1, 55, 11}) : Search(image, {start, -1, 32, 15});
    if (!fit.top.Found() && m25 && !hp) {
        start = 85;
        fit.top = Search(image, {start, -1, 55, 11});
    }
    if (!fit.top.Found())
        return fit;
    // Reuses the start column that found the top anchor, which may be the retry's 85, so both
    // searches cover the same columns.
    fit.bottom = m25 ? Search(image, {start, 250, 60, 15})
                     : Search(image, {hp ? 13 : 65, 237, 32, 15});
    if (!fit.bottom.Found())
        return fit;
    fit.grid = DefaultLayout(fit.top, fit.bottom);
    fit.found = true;
    return fit;
}

SlideTrayFit FitSlideTrayAlt(const ReducedImage& image, bool hp)
{
    SlideTrayFit fit;
    // Kept in locals, so a rejected pair leaves fit untouched for the second attempt below.
    const DetectorPoint a = Search(image, {hp ? 70 : 145, -1, 32, 15});
    if (a.Found()) {
        const DetectorPoint b = Search(image, {hp ? 65 : 140, 455, 32, 15});
        if (b.Found() && Distance(a, b) > 2) {
            fit.top = a;
            fit.bottom = b;
            // Without the high-power lens the shift of 154 is two column pitches: a.x = 200 gives
            // slots at 63, 140, 217 and 294.
            fit.grid = {a.x - (hp ? 74 : 154), a.y, 8, 8, 22, hp ? 2 : 4, 8};
            fit.found = true;
            return fit;
        }
    }
    fit.top = Search(image, {hp ? 28 : 110, -1, 40, 15});
    if (!fit.top.Found())
        return fit;
    fit.bottom = Search(image, {hp ? 28 : 110, 237, 40, 15});
    if (!fit.bottom.Found())
        return fit;
    fit.grid = AltRegularLayout(fit.top, fit.bottom, hp);
    fit.found = true;
    return fit;
}

std::vector<SlotPoint> SlotPoints(const SlotGrid& g)
{
    // The gap widens one direction, chosen by the sign of dx: a gap of 22 with dx 6 gives pitches
    // of 77 across and 55 down, a gap of 28 with dx -25 gives 55 across and 83 down.
    const int32_t columnPitch = g.dx < 0 ? kSlotPitch : g.gap + kSlotPitch;
    const int32_t rowPitch = g.dx < 0 ? g.gap + kSlotPitch : kSlotPitch;
    std::vector<SlotPoint> points;
    for (int32_t i = 0; i < g.columns; ++i)
        for (int32_t j = 0; j < g.rows; ++j)
            points.push_back({g.anchorX + g.dx + kSlotGridInset + i * columnPitch,
                              g.anchorY + g.dy + kSlotGridInset + j * rowPitch});
    return points;
}

// Needs a slot that passed SlotInside. An open slot lets the light through, so a byte of 191
// counts as occupied and 192 as empty.
bool SlotIsOccupied(const ReducedImage& image, SlotPoint slot)
{
    // Three bytes on from pixel (x, y + 2): the blue of the next pixel in
    // colour, the pixel three to the right in gray.
    return image.Pixel(slot.x, slot.y + 2)[3] < kEmptySlotLevel;
}

FrameCandidateList FindSlotFrames(const ReducedImage& image, const SlotGrid& grid)
{
    FrameCandidateList candidates;
    for (const SlotPoint& slot : SlotPoints(grid)) {
        // The bounds test must come first, because the occupancy test already reads a pixel of the
        // slot.
        if (!SlotInside(image, slot) || !SlotIsOccupied(image, slot))
            continue;
        FrameCandidate candidate;
        candidate.rect = FitSlotFrame(slot, image);
        candidates.push_back(candidate);
    }
    return candidates;
}

// Two bands of 26 x 7 pixels at the top and bottom of the 40-pixel square, which a portrait
// picture reaches into. SumSlotColumnBands covers the left and right, where a landscape picture
// reaches.
uint32_t SumSlotRowBands(SlotPoint s, const ReducedImage& image)
{
    return BandSum(image, s.x + 7, s.y, 26, 7) + BandSum(image, s.x + 7, s.y + 33, 26, 7);
}

uint32_t SumSlotColumnBands(SlotPoint s, const ReducedImage& image)
{
    return BandSum(image, s.x, s.y + 7, 7, 26) + BandSum(image, s.x + 33, s.y + 7, 7, 26);
}

TRect FitSlotFrame(SlotPoint slot, const ReducedImage& image)
{
    const bool landscape = SumSlotColumnBands(slot, image) >= SumSlotRowBands(slot, image);
    TRect box = AdjustSlotBox(slot, landscape, image);
    box.left = std::max<LONG>(box.left, 0);
    box.top = std::max<LONG>(box.top, 0);
    return box;
}

// Slides a box of fixed size, 36 x 24 or 24 x 36, by up to three pixels on each axis toward its
// brighter side.
TRect AdjustSlotBox(SlotPoint s, bool landscape, const ReducedImage& image)
{
    const uint32_t e = uint32_t(image.bytesPerPixel);
    const int32_t width = landscape ? 36 : 24;
    const int32_t height = landscape ? 24 : 36;
    int32_t left = landscape ? s.x + 1 : s.x + 7;
    int32_t top = landscape ? s.y + 8 : s.y;
    int32_t right = left + width;
    int32_t bottom = top + height;
    // The sums hold doubled bytes, so 288 over 24 pixels and 432 over 36 both mean 12 per byte, an
    // average byte of 6.
    const uint32_t columnThreshold = (landscape ? 288 : 432) * e;
    const uint32_t rowThreshold = (landscape ? 432 : 288) * e;

    bool horizontal = true, vertical = true;
    for (int round = 0; round < kMaxSlotAdjust && (horizontal || vertical); ++round) {
        if (horizontal) {
            horizontal = Nudge(ColumnSum(image, left, top, height),
                               ColumnSum(image, right, top, height), columnThreshold, left);
            // right follows left at once, so the size stays fixed, and the row sums below already
            // use the moved left.
            right = left + width;
        }
        if (vertical) {
            vertical = Nudge(RowSum(image, left, top, width), RowSum(image, left, bottom, width),
                             rowThreshold, top);
            bottom = top + height;
        }
    }
    return {left, top, right, bottom};
}

bool FindSlideTrayFrames(const ReducedImage& image, int32_t original, bool hp,
                         const FrameDetectTarget& target)
{
    if (original != kSlideTrayOriginal)
        return false;
    const SlideTrayFit fit = FitSlideTray(image, target.facts.modelId, hp);
    return fit.found && MakeJobs(image, fit.grid, FrameJobVariant::SlideTray, target);
}

bool FindSlideTrayFramesAlt(const ReducedImage& image, int32_t original, bool hp,
                            const FrameDetectTarget& target)
{
    if (original != kSlideTrayOriginal)
        return false;
    const SlideTrayFit fit = FitSlideTrayAlt(image, hp);
    return fit.found && MakeJobs(image, fit.grid, FrameJobVariant::SlideTrayAlt, target);
}

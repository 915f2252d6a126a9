// Film strip holders: five marks in a column (a row on model 34) with two
// strips of six frames beside them.
#pragma once

#include "detect_facts.h"

#include <owl/geometry.h>

#include <array>
#include <cstdint>
#include <vector>

class UImage;
class UJobManager;
class UScanJob;

// The strip reduction: 28 dpi, three bytes a pixel in the preview's order,
// rows top first, no padding; (x, y) from the top-left.
struct StripReduction {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
    const uint8_t* Pixel(int32_t x, int32_t y) const
    {
        return pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
    }
};

// False when the preview is below 28 dpi either way or not 24-bit colour.
bool ReduceForStrips(const UImage& preview, StripReduction& out);

struct StripPoint {
    int32_t x, y;
    bool Found() const { return x != -999; }
};

// Score of the 7 x 7 window at top-left (x, y); false when its ring
// rejects it.
bool StripWindowScore(const StripReduction& image, int32_t x, int32_t y, bool negative,
                      int64_t& score);
// Inclusive search rectangle of window positions, clipped to the reduction.
StripPoint FindStripMark(const StripReduction& image, TRect search, bool negative);
// Up to five marks 42 apart along x in the band; true for a chain of four
// or more, with count set to its length.
bool FindStripMarkChain(const StripReduction& image, TRect band, bool negative,
                        std::array<StripPoint, 6>& chain, int& count);

struct MarkCentre {
    float x = 0, y = 0;
    bool found = false;
};
// Fills the marks not found from the first and last found ones, pitch
// apart along y (along x for the row layout). Needs two found marks.
void FillMissingMarks(std::array<MarkCentre, 5>& marks, float pitch, bool alongX);

// Box of frame i on side s, in preview pixels (left, top, right, bottom).
struct FrameBox {
    float left, top, right, bottom;
};
FrameBox StripFrameBox(const std::array<MarkCentre, 5>& marks, int side, int frame, int xDpi,
                       int yDpi, bool rowLayout);

// A job frame on the bed from a box in preview pixels: rounded to 1/1200
// inch, moved by the preview's origin (1/1200 inch) and kept inside the
// transparency area (1/1200 inch).
TRect StripJobFrame(const FrameBox& box, int xDpi, int yDpi, const RECT& area, POINT origin);

// Per-frame levels of a negative: master 255 / 0 / 100, each colour from
// its histogram over the frame shrunk by 60.
void SetFrameLevels(UScanJob& job, const UImage& preview, const TRect& frame);

bool DetectStripFrames(const UImage& preview, bool negative, UJobManager& jobs,
                       const AfdScannerFacts& facts);
bool DetectStripFramesAlt(const UImage& preview, bool negative, UJobManager& jobs,
                          const AfdScannerFacts& facts);

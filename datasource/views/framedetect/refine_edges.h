// Refinement of a slide's frame on the full preview.
#pragma once

#include <owl/geometry.h>

#include <cstdint>
#include <vector>

class UImage;

inline constexpr int32_t kRefineInset = 24;

// The preview's pixels as the refinement reads them: brightness
// Q[red] + Q[green] + Q[blue] at a bed point, 0 outside (the last column and
// line count as outside). Lines are read once, when first needed.
class PreviewBrightness {
public:
    PreviewBrightness(const UImage& preview, bool model25);
    int At(int32_t x, int32_t y);
    float StepX() const { return stepX; }
    float StepY() const { return stepY; }

private:
    const uint8_t* Line(int32_t line);

    const UImage& preview;
    int32_t table[256];
    int32_t originX, originY, xDpi, yDpi, pixels, lines, bytesPerPixel;
    float stepX, stepY;
    std::vector<std::vector<uint8_t>> cache;
    std::vector<bool> loaded;
};

TRect RefineFrameEdges(const TRect& rect, PreviewBrightness& preview, int32_t inset,
                       const TRect& bound);

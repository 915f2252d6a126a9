/*
 * Counts the bytes strictly between two levels, reading line by line the part of the area that
 * lies inside the preview, and answers not blank as soon as the count passes the allowance. An
 * empty area, a preview without pixels or a failed read answers blank, so a caller that drops
 * blank candidates drops those too.
 */
#include "blank_area.h"

#include "image/image.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

struct ByteLevels {
    uint8_t ignoredUpTo;
    uint8_t midBelow;
};

ByteLevels LevelsOf(BlankThresholds set, int byteIndex)
{
    if (set == BlankThresholds::Uniform)
        return {20, 235};
    switch (byteIndex) {
    case 0: return {10, 130};
    case 1: return {5, 50};
    case 2: return {5, 35};
    default: return {0, 255};
    }
}

}  // namespace

bool IsAreaBlank(const UImage& preview, RECT area, BlankThresholds set)
{
    // Taken from the area before clipping, so a frame hanging over the edge needs as many
    // mid-tones as a whole one: 200 x 100 pixels allow 20, and the 21st such byte decides.
    const int64_t allowed = int64_t(double(area.right - area.left) * double(area.bottom - area.top) * 0.001);
    if (area.right <= area.left || area.bottom <= area.top || !preview.HasPixels())
        return true;
    const RawImageHeader& h = preview.Header();
    const int32_t pixels = preview.PixelsPerLine();
    if (pixels <= 0)
        return true;
    const int32_t bytesPerPixel = std::max(h.bytesPerLine / pixels, 1);
    const LONG left = std::max<LONG>(area.left, 0), right = std::min<LONG>(area.right, pixels);
    const LONG top = std::max<LONG>(area.top, 0), bottom = std::min<LONG>(area.bottom, h.lines);
    std::vector<uint8_t> line(size_t(h.bytesPerLine));
    int64_t mid = 0;
    for (LONG y = top; y < bottom; ++y) {
        if (!preview.ReadLines(y, line.data(), uint32_t(line.size())))
            return true;
        for (LONG x = left; x < right; ++x) {
            const uint8_t* p = line.data() + size_t(x) * size_t(bytesPerPixel);
            for (int i = 0; i < bytesPerPixel; ++i) {
                const ByteLevels levels = LevelsOf(set, i);
                if (p[i] > levels.ignoredUpTo && p[i] < levels.midBelow && ++mid > allowed)
                    return false;
            }
        }
    }
    return true;
}

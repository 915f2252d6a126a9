/*
 * Fits a slide's frame to the picture on the full preview, working in 1200ths of an inch.
 * PreviewBrightness turns such points into pixels, maps them through a tone table and keeps the
 * lines it has read, so repeated sampling near an edge costs little. RefineFrameEdges first slides
 * opposite edges in pairs until both sides are about equally bright, then pulls them in and lets
 * each edge grow outward on its own. Each stage reads the edges as the stage before left them, so
 * their order decides the result.
 */
#include "refine_edges.h"

#include "image/image.h"
#include "tone/lookup_table.h"

#include <algorithm>

namespace {

constexpr float kGammaModel25 = 1.8f;
constexpr float kGammaOther = 1.1f;
constexpr int32_t kToneHighlight = 138;
constexpr int kMaxPasses = 102;
// A side is brighter than the other when it leads by more than this per sample.
constexpr int kCentringLead = 4;
constexpr int kGrowthLevels[6] = {90, 150, 210, 270, 450, 630};

int32_t Round(float v) { return int32_t(v + 0.5f); }

}  // namespace

// The image is kept by reference and must outlive this object, since lines are read from it later.
PreviewBrightness::PreviewBrightness(const UImage& image, bool model25) : preview(image)
{
    ULookupTable q(256);
    q.SetGammaCurve(model25 ? kGammaModel25 : kGammaOther, kToneHighlight, 0);
    for (int i = 0; i < 256; ++i)
        table[i] = q.At(i);
    const RawImageHeader& h = image.Header();
    originX = h.originX;
    originY = h.originY;
    xDpi = h.xResolution;
    yDpi = h.yResolution;
    pixels = image.PixelsPerLine();
    // Zero lines make At answer 0 for any point, so an image without pixels is never read.
    lines = image.HasPixels() ? h.lines : 0;
    bytesPerPixel = image.IsColor() ? 3 : 1;
    stepX = xDpi > 0 ? 1200.0f / float(xDpi) : 1.0f;
    stepY = yDpi > 0 ? 1200.0f / float(yDpi) : 1.0f;
    cache.resize(size_t(std::max(lines, 0)));
    loaded.resize(cache.size());
}

const uint8_t* PreviewBrightness::Line(int32_t line)
{
    if (!loaded[size_t(line)]) {
        // Marked before the read, so a line that fails is not tried again; its empty buffer keeps
        // giving null.
        loaded[size_t(line)] = true;
        std::vector<uint8_t>& bytes = cache[size_t(line)];
        bytes.resize(size_t(preview.Header().bytesPerLine));
        if (!preview.ReadLines(line, bytes.data(), uint32_t(bytes.size())))
            bytes.clear();
    }
    const std::vector<uint8_t>& bytes = cache[size_t(line)];
    return bytes.empty() ? nullptr : bytes.data();
}

int PreviewBrightness::At(int32_t x, int32_t y)
{
    // The pixel whose area holds the point, as the image's pixel reads pick it.
    const int32_t column = int32_t(double(x - originX) * xDpi / 1200.0);
    const int32_t line = int32_t(double(y - originY) * yDpi / 1200.0);
    // The casts drop fractions toward zero: at 300 dpi a point 3 units before the origin gives
    // -0.75 and still reads column 0.
    if (column < 0 || column >= pixels - 1 || line < 0 || line >= lines - 1)
        return 0;
    const uint8_t* bytes = Line(line);
    if (!bytes)
        return 0;
    const uint8_t* p = bytes + size_t(column) * size_t(bytesPerPixel);
    if (bytesPerPixel == 1)
        return 3 * table[p[0]];
    return table[p[0]] + table[p[1]] + table[p[2]];
}

namespace {

// Sums along a horizontal line (at y, from x while x <= end) or a vertical
// one, step by step.
struct EdgeSamples {
    PreviewBrightness& preview;
    int32_t xStep, yStep;

    template <typename Visit>
    int AlongRow(int32_t y, int32_t from, float end, Visit visit) const
    {
        int n = 0;
        // From 10 to 20 in steps of 4 this visits 10, 14 and 18 and returns 3; the count scales
        // the limits in Centre and Grow.
        for (int32_t x = from; float(x) <= end + 0.5f; x += xStep, ++n)
            visit(preview.At(x, y));
        return n;
    }
    template <typename Visit>
    int AlongColumn(int32_t x, int32_t from, float end, Visit visit) const
    {
        int n = 0;
        for (int32_t y = from; float(y) <= end + 0.5f; y += yStep, ++n)
            visit(preview.At(x, y));
        return n;
    }
};

// Moves a pair of opposite edges together toward the brighter one until
// they balance, then takes the last move back.
template <typename Sum>
void Centre(float& low, float& high, float step, Sum sums, const TRect* bound)
{
    // The first move locks the direction, so a pair that overshoots stops instead of swinging back
    // and forth.
    int direction = 0;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        int64_t lowSum = 0, highSum = 0;
        const int n = sums(lowSum, highSum);
        // With 100 samples per side the lead must exceed 400.
        if (lowSum - highSum > int64_t(kCentringLead) * n && direction <= 0) {
            low -= step;
            high -= step;
            direction = -1;
        } else if (highSum - lowSum > int64_t(kCentringLead) * n && direction >= 0) {
            low += step;
            high += step;
            direction = 1;
        } else {
            break;
        }
        if (bound && (high > float(bound->right) || low < float(bound->left)))
            break;
    }
    if (direction < 0) {
        low += step;
        high += step;
    } else if (direction > 0) {
        low -= step;
        high -= step;
    }
}

// One edge grows outward while more than a tenth of its samples stay above
// the level one below the brightest one seen last.
template <typename Count>
void Grow(float& edge, float outward, Count count, bool (*stop)(float, const TRect&),
          const TRect& bound)
{
    int level = 0;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        int above[6] = {};
        const int n = count(Round(edge), above);
        bool grown = false;
        // Looking one level lower lets an edge follow a slow fall: after level 3, a line bright
        // enough only for level 2 still counts.
        for (int k = std::max(level - 1, 0); k < 6; ++k) {
            // Integer division: of 45 samples at least 5 must be above. Outside the preview the
            // samples are 0, so growth ends there.
            if (above[k] > n / 10) {
                level = k;
                grown = true;
            }
        }
        if (!grown)
            break;
        edge += outward;
        if (stop && stop(edge, bound))
            break;
    }
}

void CountLevels(int b, int above[6])
{
    // The counts are cumulative: a brightness of 280 adds to the first four levels.
    for (int k = 0; k < 6; ++k)
        above[k] += b > kGrowthLevels[k];
}

}  // namespace

TRect RefineFrameEdges(const TRect& rect, PreviewBrightness& preview, int32_t inset,
                       const TRect& bound)
{
    const float sx = preview.StepX();
    const float sy = preview.StepY();
    // A step of at least one unit, so that previews above 2400 dpi still end.
    const EdgeSamples samples{preview, std::max(Round(sx), 1), std::max(Round(sy), 1)};
    float left = float(rect.left), top = float(rect.top);
    float right = float(rect.right), bottom = float(rect.bottom);

    Centre(top, bottom, sy, [&](int64_t& st, int64_t& sb) {
        samples.AlongRow(Round(bottom), Round(left), right, [&](int b) { sb += b; });
        return samples.AlongRow(Round(top), Round(left), right, [&](int b) { st += b; });
    }, nullptr);
    Centre(left, right, sx, [&](int64_t& sl, int64_t& sr) {
        samples.AlongColumn(Round(right), Round(top), bottom, [&](int b) { sr += b; });
        return samples.AlongColumn(Round(left), Round(top), bottom, [&](int b) { sl += b; });
    }, &bound);

    // Starting two steps inside lets the growth meet the border from the picture's side.
    top += 2 * sy;
    bottom -= 2 * sy;
    left += 2 * sx;
    right -= 2 * sx;

    auto column = [&](int32_t x, int above[6]) {
        return samples.AlongColumn(x, Round(top), bottom, [&](int b) { CountLevels(b, above); });
    };
    // Capturing by reference matters: the rows sampled for top and bottom span the left and right
    // edges already grown.
    auto row = [&](int32_t y, int above[6]) {
        return samples.AlongRow(y, Round(left), right, [&](int b) { CountLevels(b, above); });
    };
    Grow(left, -sx, column, [](float e, const TRect& b) { return e < float(b.left); }, bound);
    Grow(right, sx, column, [](float e, const TRect& b) { return e > float(b.right); }, bound);
    Grow(top, -sy, row, nullptr, bound);
    Grow(bottom, sy, row, nullptr, bound);

    // An inset of 24 takes 0.02 inch off each side.
    return {Round(left) + inset, Round(top) + inset, Round(right) - inset, Round(bottom) - inset};
}

// For the image views' tests: test images, and the pixels the views must
// show, worked out step by step as the drawing rules describe them (a
// display pixel at a time, no shortcuts shared with the views' code).
#pragma once

#include "colour_header.h"
#include "image/image.h"
#include "image/rotation_map.h"
#include "tone/lookup_table.h"
#include "uwndezview.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace image_model {

inline uint32_t Rgb(int r, int g, int b)
{
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// An RGB image of width x height pixels at a resolution whose pixel (x, y)
// is colour(x, y), 0xRRGGBB; null when it cannot be made.
template <class Colour>
std::unique_ptr<UImage> PaintedImage(int width, int height, int dpi, Colour colour)
{
    auto image = std::make_unique<UImage>();
    if (!image->Create(ColourHeader(width, height, dpi)))
        return nullptr;
    std::vector<uint8_t> line(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t rgb = colour(x, y);
            line[size_t(x) * 3] = uint8_t(rgb >> 16);
            line[size_t(x) * 3 + 1] = uint8_t(rgb >> 8);
            line[size_t(x) * 3 + 2] = uint8_t(rgb);
        }
        image->WriteLines(y, line.data(), uint32_t(line.size()));
    }
    return image;
}

// The test image's own bytes at a pixel.
inline void SourcePixel(int x, int y, uint8_t& r, uint8_t& g, uint8_t& b)
{
    r = uint8_t(x * 7 + y * 3);
    g = uint8_t(x * 5 + y * 11 + 40);
    b = uint8_t(x * 13 + y * 2 + 100);
}

// An RGB image of width x height pixels at a resolution, its top-left at
// (left, top) in 1/1200 inch.
inline std::unique_ptr<UImage> MakeImage(int width, int height, int dpi, int left, int top, int mode = kRawModeColor)
{
    RawImageHeader h = EightBitHeader(mode, width, height, dpi);
    h.originX = left;
    h.originY = top;
    auto image = std::make_unique<UImage>();
    if (!image->Create(h))
        return nullptr;
    std::vector<uint8_t> line(size_t(h.bytesPerLine));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < h.bytesPerLine; ++x) {
            if (mode == kRawModeColor && x % 3 == 0)
                SourcePixel(x / 3, y, line[size_t(x)], line[size_t(x) + 1], line[size_t(x) + 2]);
            else if (mode != kRawModeColor)
                line[size_t(x)] = uint8_t(x + y);
        }
        image->WriteLines(y, line.data(), uint32_t(line.size()));
    }
    return image;
}

// Tables that differ per channel and are not the identity.
struct Tables {
    ULookupTable red{256}, green{256}, blue{256};
    Tables()
    {
        for (int i = 0; i < 256; ++i) {
            red.At(i) = 255 - i;
            green.At(i) = std::min(255, i * 3 / 2);
            blue.At(i) = (i * i) / 255;
        }
    }
};

// Entry i of the step table: the image pixels display pixel i of an inch
// moves on, the fractions spread evenly.
inline int Step(int i, int imageDpi, int displayDpi)
{
    const int k = i % displayDpi;
    return int((int64_t(k + 1) * imageDpi) / displayDpi - (int64_t(k) * imageDpi) / displayDpi);
}

// Image pixels covered by the first `count` display pixels, starting at entry 0.
inline int64_t Stepped(int64_t count, int imageDpi, int displayDpi)
{
    return count / displayDpi * imageDpi + (count % displayDpi) * int64_t(imageDpi) / displayDpi;
}

inline int CubeIndex(int r, int g, int b)
{
    return r / 51 * 36 + g / 51 * 6 + b / 51;
}

inline uint32_t CubeColour(int index)
{
    return Rgb(index / 36 * 51, index / 6 % 6 * 51, index % 6 * 51);
}

// Error diffusion of a picture of table outputs (rows of 0xRRGGBB, -1 for a
// pixel that is not dithered) into cube colours; undithered pixels keep -1.
inline std::vector<int64_t> Dither(const std::vector<int64_t>& in, int width, int height)
{
    std::vector<int64_t> out(in.size(), -1);
    std::vector<int> errors(size_t(width) * height * 3, 0);
    auto error = [&](int x, int y, int c) {
        if (x < 0 || y < 0 || x >= width)
            return 0;
        return errors[(size_t(y) * width + x) * 3 + c];
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int64_t v = in[size_t(y) * width + x];
            if (v < 0)
                continue;
            int level[3];
            for (int c = 0; c < 3; ++c) {
                const int value = int(v >> (16 - 8 * c)) & 0xFF;
                int sum = value + (8 * error(x - 1, y, c) + 4 * error(x - 1, y - 1, c) + 2 * error(x, y - 1, c) +
                                   2 * error(x + 1, y - 1, c)) /
                                      16;
                sum = std::clamp(sum, 0, 255);
                level[c] = sum / 51;
                errors[(size_t(y) * width + x) * 3 + c] = sum - level[c] * 51;
            }
            out[size_t(y) * width + x] = CubeColour(level[0] * 36 + level[1] * 6 + level[2]);
        }
    }
    return out;
}

// Table outputs of one image pixel: red, green and blue through their tables
// in the low 24 bits, and in gray and line-art modes, above them, the
// weighted gray (38 R + 76 G + 14 B) / 128 of the image bytes through the
// green table.
inline int64_t Outputs(int32_t mode, const Tables& t, uint8_t r, uint8_t g, uint8_t b)
{
    int64_t v = Rgb(t.red.At(r), t.green.At(g), t.blue.At(b));
    if (UWndEZView::IsGrayMode(mode) || UWndEZView::IsLineartMode(mode))
        v |= int64_t(t.green.At((38 * r + 76 * g + 14 * b) / 128)) << 24;
    return v;
}

// What a mode shows for table outputs v (not dithered): a gray or line-art
// mode of one channel shows that channel's output, the others the weighted
// gray.
inline uint32_t Shown(int32_t mode, int64_t v)
{
    const int r = int(v >> 16) & 0xFF, g = int(v >> 8) & 0xFF, b = int(v) & 0xFF;
    int channel = int(v >> 24) & 0xFF;
    if (mode == kModeGrayRed || mode == kModeLineartRed)
        channel = r;
    if (mode == kModeGrayGreen || mode == kModeLineartGreen)
        channel = g;
    if (mode == kModeGrayBlue || mode == kModeLineartBlue)
        channel = b;
    if (UWndEZView::IsLineartMode(mode))
        return channel >= 128 ? 0xFFFFFF : 0;
    if (UWndEZView::IsGrayMode(mode))
        return Rgb(channel, channel, channel);
    return Rgb(r, g, b);
}

struct Drawing {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// A windowless view's DrawFrameImage on a true-colour screen.
struct FrameCase {
    int32_t mode;
    int width, height;                          // destination
    int frameLeft, frameTop, frameRight, frameBottom;
    float angle;
    int32_t orientation;
};

inline Drawing ExpectedFrame(const FrameCase& c, const UImage& image, const Tables& t, COLORREF background)
{
    Drawing d{c.width, c.height, std::vector<uint32_t>(size_t(c.width) * c.height)};
    const RawImageHeader& h = image.Header();
    const int fw = c.frameRight - c.frameLeft;
    const int fh = c.frameBottom - c.frameTop;
    const int64_t byWidth = int64_t(c.width) * 1200 / fw;
    const int64_t byHeight = int64_t(c.height) * 1200 / fh;
    const int n = int(std::max<int64_t>(1, std::min(byWidth, byHeight)));
    const double sx = h.xResolution / 1200.0, sy = h.yResolution / 1200.0;
    const int wl = int((c.frameLeft - h.originX) * sx), wt = int((c.frameTop - h.originY) * sy);
    const int wr = int((c.frameRight - h.originX) * sx + 0.5), wb = int((c.frameBottom - h.originY) * sy + 0.5);
    double startX = c.frameLeft - h.originX, startY = c.frameTop - h.originY;
    if (byHeight < byWidth)
        startX -= int((double(fh) * c.width / c.height - fw + 0.5) * 0.5);
    else
        startY -= int((double(fw) * c.height / c.width - fh + 0.5) * 0.5);
    const int x0 = int(int(startX) * sx + 0.5), y0 = int(int(startY) * sy + 0.5);
    const RotationMap turn(wl, wt, wr, wb, c.angle, c.orientation);
    const bool turned = c.angle != 0.0f || c.orientation != 1871;
    const bool dithered = c.mode == kModePalette;

    std::vector<int64_t> outputs(d.pixels.size(), -1);
    std::vector<uint8_t> row(size_t(h.bytesPerLine));
    for (int j = 0; j < c.height; ++j) {
        const int y = y0 + int(Stepped(j, h.yResolution, n));
        for (int i = 0; i < c.width; ++i) {
            const int x = x0 + int(Stepped(i, h.xResolution, n));
            bool inside = x >= wl && x < wr && y >= wt && y < wb;
            int mx = x, my = y;
            if (inside && turned)
                turn.MapXY(x, y, mx, my);
            inside = inside && mx >= 0 && mx <= image.PixelsPerLine() - 2 && my >= 0 && my <= h.lines - 2;
            if (!inside)
                continue;
            uint8_t r, g, b;
            SourcePixel(mx, my, r, g, b);
            outputs[size_t(j) * c.width + i] = Outputs(c.mode, t, r, g, b);
        }
    }
    if (dithered)
        outputs = Dither(outputs, c.width, c.height);
    const uint32_t back = Rgb(GetRValue(background), GetGValue(background), GetBValue(background));
    for (size_t k = 0; k < outputs.size(); ++k) {
        const int64_t v = outputs[k];
        if (v < 0) {
            const int g = GetGValue(background);
            d.pixels[k] = UWndEZView::IsGrayMode(c.mode) ? Rgb(g, g, g) : back;
            continue;
        }
        d.pixels[k] = dithered ? uint32_t(v) : Shown(c.mode, v);
    }
    return d;
}

// DrawImage of a view at a display resolution on a true-colour screen:
// destination w x h from a source point (display pixels from the image
// area's top-left).
struct ImageCase {
    int32_t mode;
    int displayDpi;
    RECT area;  // 1/1200 inch
    int srcX, srcY, width, height;
};

inline int UnitsToPixels(int v, int dpi)
{
    return int((v * (long double)dpi + 600) / 1200);
}

inline Drawing ExpectedImage(const ImageCase& c, const UImage& image, const Tables& t, COLORREF background)
{
    Drawing d{c.width, c.height, std::vector<uint32_t>(size_t(c.width) * c.height)};
    const RawImageHeader& h = image.Header();
    const int n = c.displayDpi;
    const int areaLeft = int(c.area.left * (long double)n / 1200);
    const int areaTop = int(c.area.top * (long double)n / 1200);
    const int areaRight = areaLeft + int((c.area.right - c.area.left) * (long double)n / 1200);
    const int areaBottom = areaTop + int((c.area.bottom - c.area.top) * (long double)n / 1200);
    const RECT imageUnits = image.GetAreaRect();
    const int imageLeft = UnitsToPixels(imageUnits.left, n), imageTop = UnitsToPixels(imageUnits.top, n);
    const int visibleLeft = std::max(areaLeft, imageLeft), visibleTop = std::max(areaTop, imageTop);
    const int visibleRight = std::min(areaRight, UnitsToPixels(imageUnits.right, n));
    const int visibleBottom = std::min(areaBottom, UnitsToPixels(imageUnits.bottom, n));
    const bool dithered = c.mode == kModePalette;

    std::vector<int64_t> outputs(d.pixels.size(), -1);  // -1 background, -2 uncovered
    for (int j = 0; j < c.height; ++j) {
        for (int i = 0; i < c.width; ++i) {
            const int px = c.srcX + areaLeft + i, py = c.srcY + areaTop + j;
            if (px < visibleLeft || px >= visibleRight || py < visibleTop || py >= visibleBottom)
                continue;
            // Image pixel of a display pixel: whole inches at the image's
            // resolution, the rest by the steps.
            const int64_t column = Stepped(px - imageLeft, h.xResolution, n);
            const int64_t line = Stepped(py - imageTop, h.yResolution, n);
            if (column >= image.PixelsPerLine() || line >= h.lines) {
                outputs[size_t(j) * c.width + i] = -2;
                continue;
            }
            uint8_t r, g, b;
            SourcePixel(int(column), int(line), r, g, b);
            outputs[size_t(j) * c.width + i] = Outputs(c.mode, t, r, g, b);
        }
    }
    const uint32_t back = Rgb(GetRValue(background), GetGValue(background), GetBValue(background));
    for (size_t k = 0; k < outputs.size(); ++k) {
        const int64_t v = outputs[k];
        if (v == -1)
            d.pixels[k] = back;
        else if (v == -2)
            d.pixels[k] = 0;
        else
            d.pixels[k] = Shown(c.mode, v);
    }
    if (dithered) {
        // The dither runs over the drawn bitmap: the visible part only.
        const int left = std::max(0, visibleLeft - c.srcX - areaLeft), top = std::max(0, visibleTop - c.srcY - areaTop);
        const int right = std::min(c.width, visibleRight - c.srcX - areaLeft);
        const int bottom = std::min(c.height, visibleBottom - c.srcY - areaTop);
        const int w = right - left, hh = bottom - top;
        if (w > 0 && hh > 0) {
            std::vector<int64_t> part(size_t(w) * hh);
            for (int j = 0; j < hh; ++j)
                for (int i = 0; i < w; ++i)
                    part[size_t(j) * w + i] = std::max<int64_t>(-1, outputs[size_t(j + top) * c.width + i + left]);
            part = Dither(part, w, hh);
            for (int j = 0; j < hh; ++j)
                for (int i = 0; i < w; ++i)
                    d.pixels[size_t(j + top) * c.width + i + left] = part[size_t(j) * w + i] < 0 ? 0 : uint32_t(part[size_t(j) * w + i]);
        }
    }
    return d;
}

// A 70 x 50 view window at (10, 10) of a parent, showing the image through
// the tables at 100 dpi from (1200, 600) on; created and shown, not painted.
inline UWndEZView* MakeImageWindow(TWindow& parent, UImage* image, const Tables& t, COLORREF background)
{
    auto* view = new UWndEZView(&parent);
    view->Attr.X = 10;
    view->Attr.Y = 10;
    view->Attr.W = 70;
    view->Attr.H = 50;
    if (!view->Create())
        return nullptr;
    view->SetImage(image, 0);
    view->SetTables(t.red, t.green, t.blue);
    view->backgroundColor = background;
    view->SetDisplayDpi(100);
    view->SetImageArea(1200, 600, 2400, 1200);
    view->ShowWindow(SW_SHOWNOACTIVATE);
    return view;
}

// A 32-bit top-down memory bitmap to draw into and read back.
class MemoryCanvas {
public:
    MemoryCanvas(int width, int height, uint32_t fill = 0x123456) : width_(width), height_(height)
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
        std::fill(bits_, bits_ + size_t(width) * height, fill);
    }
    ~MemoryCanvas()
    {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    MemoryCanvas(const MemoryCanvas&) = delete;
    MemoryCanvas& operator=(const MemoryCanvas&) = delete;

    HDC Dc() const { return dc_; }
    uint32_t At(int x, int y) const
    {
        GdiFlush();
        return bits_[size_t(y) * width_ + x] & 0xFFFFFF;
    }

private:
    int width_, height_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
    uint32_t* bits_ = nullptr;
};

} // namespace image_model

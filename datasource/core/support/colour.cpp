/*
 * Fills colour tables and does the small tone and gray sums that go with them. The templates write
 * through the SetColor overloads, so one fill loop serves both RGBQUAD and PALETTEENTRY despite
 * their different byte order. The caller owns each table and must make it large enough, as no size
 * is passed. The value holders at the end keep an index in range by falling back to their first
 * value.
 */
#include "support.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kCubeSteps = 6;
// Five steps of 51 reach exactly 255.
constexpr BYTE kCubeLevelStep = 51;
constexpr BYTE kLevels3Bit[8] = {0, 36, 73, 109, 146, 182, 218, 255};
constexpr BYTE kLevels2Bit[4] = {0, 85, 171, 255};

// RGB quads hold blue, green, red; palette entries red, green, blue. The
// fourth byte is left as it is.
void SetColor(RGBQUAD& quad, BYTE red, BYTE green, BYTE blue)
{
    quad.rgbRed = red;
    quad.rgbGreen = green;
    quad.rgbBlue = blue;
}

void SetColor(PALETTEENTRY& entry, BYTE red, BYTE green, BYTE blue)
{
    entry.peRed = red;
    entry.peGreen = green;
    entry.peBlue = blue;
}

template <typename Entry>
void FillGray(Entry* entries)
{
    for (int i = 0; i < 256; ++i)
        SetColor(entries[i], BYTE(i), BYTE(i), BYTE(i));
}

// Writes the first two entries only, black at 0 and white at 1.
template <typename Entry>
void FillBlackWhite(Entry* entries)
{
    SetColor(entries[0], 0, 0, 0);
    SetColor(entries[1], 255, 255, 255);
}

// The 6 x 6 x 6 cube, red slowest, blue fastest.
template <typename Entry>
void FillColorCube(Entry* entries)
{
    // A colour lands at 36r + 6g + b, so full red (5, 0, 0) is entry 180. The cube fills 216
    // entries and leaves later ones alone.
    int i = 0;
    for (int r = 0; r < kCubeSteps; ++r)
        for (int g = 0; g < kCubeSteps; ++g)
            for (int b = 0; b < kCubeSteps; ++b)
                SetColor(entries[i++], BYTE(r * kCubeLevelStep), BYTE(g * kCubeLevelStep),
                         BYTE(b * kCubeLevelStep));
}

}  // namespace

void FillGrayRgbQuads(RGBQUAD* quads) { FillGray(quads); }
void FillBlackWhiteRgbQuads(RGBQUAD* quads) { FillBlackWhite(quads); }
void FillColorCubeRgbQuads(RGBQUAD* quads) { FillColorCube(quads); }

void FillRgb332RgbQuads(RGBQUAD* quads)
{
    // The index holds three bits of red, three of green and two of blue. Index 181 (10110101)
    // gives levels 5, 5 and 1: red 182, green 182, blue 85.
    for (int i = 0; i < 256; ++i)
        SetColor(quads[i], kLevels3Bit[i >> 5], kLevels3Bit[(i >> 2) & 7], kLevels2Bit[i & 3]);
}

void FillColorCubePaletteEntries(PALETTEENTRY* entries) { FillColorCube(entries); }
void FillGrayPaletteEntries(PALETTEENTRY* entries) { FillGray(entries); }
void FillBlackWhitePaletteEntries(PALETTEENTRY* entries) { FillBlackWhite(entries); }

int MidtoneLevel(float gamma, int shadow, int highlight)
{
    // The added 0.5 makes the cast round positive levels: 0 to 255 with gamma 2 gives 63.75 + 0.5,
    // so 64.
    double level = shadow + (highlight - shadow) * std::pow(0.5, double(gamma)) + 0.5;
    int result = static_cast<int>(level);
    // Highlight may lie below shadow, and std::clamp needs its lower bound first.
    return std::clamp(result, std::min(shadow, highlight), std::max(shadow, highlight));
}

// Weighted as the gray histogram of raw images: 38, 76 and 14 of 128.
int RgbToGray(int red, int green, int blue) { return (38 * red + 76 * green + 14 * blue) / 128; }

int ColorToGray(COLORREF color)
{
    return RgbToGray(GetRValue(color), GetGValue(color), GetBValue(color));
}

void ValueTriple::Set(int32_t a, int32_t b, int32_t c)
{
    values[0] = a;
    values[1] = b;
    values[2] = c;
}

// An index outside 0 to 2 reaches value 0, so a write through a bad index changes the first value.
int32_t& ValueTriple::At(int index) { return values[index >= 0 && index < 3 ? index : 0]; }
int32_t ValueTriple::At(int index) const { return values[index >= 0 && index < 3 ? index : 0]; }

int32_t& ChannelValues::At(int index) { return values[index >= 0 && index < 5 ? index : 0]; }
int32_t ChannelValues::At(int index) const { return values[index >= 0 && index < 5 ? index : 0]; }

void ChannelValues::Assign(const ChannelValues& other) { std::copy_n(other.values, 5, values); }

void ChannelValues::Fill(int32_t value) { std::fill_n(values, 5, value); }

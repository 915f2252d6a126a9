// The two-level template matcher that finds the marks of a holder on the
// reduced image.
#pragma once

#include "afd.h"

#include <cstdint>

// Byte table: header length, width, height, then width x height cells of 0
// or 255; cell row 0 is the bottom row of the window.
struct DetectorTemplate {
    const uint8_t* table;
    int Width() const { return table[1]; }
    int Height() const { return table[2]; }
    uint8_t Cell(int index) const { return table[table[0] + index]; }
};

// Byte table: header length, tolerant limit, limited limit, score base,
// minimum score, then one class per template cell (0 tolerant, 1 limited,
// anything else strict).
struct DetectorMask {
    const uint8_t* table;
    int TolerantLimit() const { return table[1]; }
    int LimitedLimit() const { return table[2]; }
    int ScoreBase() const { return table[3]; }
    int MinimumScore() const { return table[4]; }
    uint8_t Class(int index) const { return table[table[0] + index]; }
};

using PixelClassifier = uint8_t (*)(uint8_t sample);
uint8_t ClassifyBright100(uint8_t sample);
uint8_t ClassifyDark200(uint8_t sample);
uint8_t ClassifyDark185(uint8_t sample);
uint8_t ClassifyDark170(uint8_t sample);

// Byte of a 24-bit blue-green-red pixel that the template search samples.
inline constexpr int kGreenByte = 1;

struct TemplateSearch {
    DetectorTemplate pattern;
    DetectorMask mask;
    PixelClassifier classifier;
    int32_t startColumn;
    int32_t rowOffset;
    int32_t columnCount;
    int32_t rowCount;
    int32_t channel = kGreenByte;  // byte within a 24-bit pixel
};

struct DetectorPoint {
    int32_t x;
    int32_t y;
    bool Found() const { return x >= 0 && y >= 0; }
};
inline constexpr int32_t kNotFound = -999;

// Score of the window whose bottom-left sample is at `window` (rows go up
// by `stride` bytes, columns by `pixelSize`); 0 when rejected.
int MatchTemplate(const uint8_t* window, DetectorTemplate pattern, DetectorMask mask,
                  int32_t stride, PixelClassifier classifier, int32_t pixelSize);
// The first window, top to bottom then left to right, that scores at least
// the minimum; (-999, -999) when none does.
DetectorPoint FindTemplate(const ReducedImage& image, const TemplateSearch& search);

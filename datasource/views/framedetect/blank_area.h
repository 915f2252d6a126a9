// Whether an area of the preview holds film: it does when more than a
// thousandth of its pixel count of bytes are mid-tones.
#pragma once

#include <windows.h>

class UImage;

enum class BlankThresholds {
    PerChannel,  // red, green, blue each with its own levels
    Uniform,     // the same levels for every byte
};

// Area in preview pixels (right and bottom excluded). The part outside the
// preview counts as holding no film.
bool IsAreaBlank(const UImage& preview, RECT area, BlankThresholds set);

// Draws a job's frame of the preview into a rectangle through the job's
// display tables, turned by its angle and orientation.
#pragma once

#include "tone/lookup_table.h"

#include <owl/geometry.h>

#include <windows.h>

#include <cstdint>

class UImage;

class UFrameView {
public:
    UFrameView(UImage* image, const ULookupTable& red, const ULookupTable& green, const ULookupTable& blue,
               int32_t scanMode, const TRect& imageArea, int32_t displayDpi);

    // 0 when the frame holds no pixels of the image.
    int DrawFrameImage(HDC dc, const TRect& destination, const TRect& frame, float angle, int32_t orientation);

    UImage* image;
    ULookupTable redTable;
    ULookupTable greenTable;
    ULookupTable blueTable;
    int32_t scanMode;
    TRect imageArea;
    int32_t displayDpi;
};

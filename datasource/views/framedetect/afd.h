// The 28-dpi reduction of the preview that the slide-tray and frame-holder
// detectors search, and the object that owns it for one detection.
#pragma once

#include "detect_facts.h"

#include <windows.h>

#include <cstdint>
#include <memory>

class UImage;
class UJobManager;
class UMemory;

inline constexpr int kReducedDpi = 28;
inline constexpr LONG kReducedPelsPerMetre = 336;

// Palette entries of a packed DIB and the address of its pixel rows.
uint32_t DibColorCount(const BITMAPINFOHEADER* dib);
uint8_t* DibBits(BITMAPINFOHEADER* dib);
const uint8_t* DibBits(const BITMAPINFOHEADER* dib);

// A packed bottom-up DIB read in detector coordinates: x the column from 0,
// y = height - bottom-up row, so the top row is y = 1 and the bottom y = H.
struct ReducedImage {
    const uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    int32_t bytesPerPixel = 0;  // 3 (blue, green, red) or 1

    static ReducedImage Of(const BITMAPINFOHEADER* dib);
    bool Contains(int32_t x, int32_t y) const
    {
        return x >= 0 && x < width && y >= 1 && y <= height;
    }
    // First byte of pixel (x, y); the caller keeps (x, y) inside.
    const uint8_t* Pixel(int32_t x, int32_t y) const
    {
        return bits + size_t(height - y) * size_t(stride) + size_t(x) * size_t(bytesPerPixel);
    }
};

class UAfd {
public:
    UAfd(const UImage* preview, UJobManager& jobs, const AfdScannerFacts& facts);
    ~UAfd();
    UAfd(const UAfd&) = delete;
    UAfd& operator=(const UAfd&) = delete;

    bool BuildReducedImage(const UImage* image, int targetXDpi, int targetYDpi);
    bool DetectSlideTray();
    bool DetectSlideTrayAlt();
    bool DetectFrameHolder();

    const BITMAPINFOHEADER* Dib() const;
    bool IsReady() const { return ready != 0; }
    bool HighPowerLens() const { return highPowerLens != 0; }

private:
    std::unique_ptr<UMemory> reducedImage;
    const UImage* preview;
    int32_t highPowerLens;
    int32_t ready;
    UJobManager& jobs;
    AfdScannerFacts facts;
};

// What the main frame's benchmarks share: a clock in seconds and a 300-dpi
// A4 colour preview with a busy pattern.
#pragma once

#include "bench_clock.h"
#include "colour_header.h"
#include "image/image.h"

#include <windows.h>

#include <memory>
#include <vector>

// An A4 page at 300 dpi: 2480 x 3508 pixels.
inline std::unique_ptr<UImage> A4Preview()
{
    const RawImageHeader h = ColourHeader(2480, 3508, 300);
    auto image = std::make_unique<UImage>();
    if (!image->Create(h))
        return nullptr;
    std::vector<uint8_t> line(size_t(h.bytesPerLine));
    for (int y = 0; y < h.lines; ++y) {
        for (size_t i = 0; i < line.size(); ++i)
            line[i] = uint8_t(i * 7 + y * 3 + (i >> 5));
        image->WriteLines(y, line.data(), uint32_t(line.size()));
    }
    return image;
}

// For benchmarks: a colour preview whose bytes change from one to the next
// and from line to line, so that no drawing step can skip a run.
#pragma once

#include "colour_header.h"
#include "image/image.h"

#include <cstdint>
#include <memory>
#include <vector>

inline std::unique_ptr<UImage> BenchPreview(int pixels, int lines, int dpi)
{
    const RawImageHeader h = ColourHeader(pixels, lines, dpi);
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

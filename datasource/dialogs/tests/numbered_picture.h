// For the rotation dialog's tests and pictures: a preview of 3 x 3 blocks
// numbered 1..9 row by row, each block in a colour of its own.
#pragma once

#include "colour_header.h"
#include "image/image.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace numbered_picture {

// Block v as 0x00RRGGBB.
inline uint32_t BlockRgb(int v)
{
    return (uint32_t(v * 25) << 16) | (uint32_t(255 - v * 20) << 8) | uint32_t((v * 70) % 256);
}

// 90 x 90 pixels at 75 dpi: 1440 x 1440 units from the bed's origin. Null
// when the image cannot be made.
inline std::unique_ptr<UImage> Make()
{
    RawImageHeader header = ColourHeader(90, 90, 75);
    auto image = std::make_unique<UImage>();
    if (!image->Create(header))
        return nullptr;
    std::vector<uint8_t> line(90 * 3);
    for (int y = 0; y < 90; ++y) {
        for (int x = 0; x < 90; ++x) {
            const uint32_t c = BlockRgb(1 + (y / 30) * 3 + x / 30);
            line[x * 3] = uint8_t(c >> 16);
            line[x * 3 + 1] = uint8_t(c >> 8);
            line[x * 3 + 2] = uint8_t(c);
        }
        if (!image->WriteLines(y, line.data(), uint32_t(line.size())))
            return nullptr;
    }
    return image;
}

} // namespace numbered_picture

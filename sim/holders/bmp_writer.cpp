/*
 * Writes an uncompressed 24-bit BMP: a 54-byte header filled field by field in little-endian
 * order, then the pixel rows. It answers false for bad sizes, a failed open or a short write, and
 * a write that fails midway leaves the partial file behind.
 */
#include "sim/holders.h"

#include <cstdio>
#include <memory>

namespace sim::holders {

namespace {

void PutLe16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

bool WriteBmp24(const std::string& path, int width, int height, int dpi,
                const std::vector<uint8_t>& rgb)
{
    if (width <= 0 || height <= 0 || rgb.size() < size_t(width) * size_t(height) * 3)
        return false;
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
    const uint32_t stride = (uint32_t(width) * 3 + 3) & ~3u;
    const uint32_t imageBytes = stride * uint32_t(height);
    uint8_t head[54] = {'B', 'M'};
    PutLe32(head + 2, 54 + imageBytes);
    PutLe32(head + 10, 54);
    PutLe32(head + 14, 40);
    PutLe32(head + 18, uint32_t(width));
    PutLe32(head + 22, uint32_t(height));
    PutLe16(head + 26, 1);
    PutLe16(head + 28, 24);
    PutLe32(head + 34, imageBytes);
    // Pixels per metre, rounded: 300 dpi gives 11811.
    const uint32_t perMetre = uint32_t(dpi * 10000.0 / 254.0 + 0.5);
    PutLe32(head + 38, perMetre);
    PutLe32(head + 42, perMetre);

    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file || std::fwrite(head, 1, sizeof head, file.get()) != sizeof head)
        return false;
    std::vector<uint8_t> row(stride, 0);
    // A positive height means the bottom row comes first. Each pixel turns from RGB to BGR, and
    // the padding keeps its initial zeros.
    for (int r = height - 1; r >= 0; --r) {
        const uint8_t* line = rgb.data() + size_t(r) * size_t(width) * 3;
        for (int x = 0; x < width; ++x) {
            row[size_t(x) * 3] = line[size_t(x) * 3 + 2];
            row[size_t(x) * 3 + 1] = line[size_t(x) * 3 + 1];
            row[size_t(x) * 3 + 2] = line[size_t(x) * 3];
        }
        if (std::fwrite(row.data(), 1, stride, file.get()) != stride)
            return false;
    }
    return true;
}

}  // namespace sim::holders

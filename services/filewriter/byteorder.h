// Byte-order helpers for the big-endian (PSD, JPEG) and little-endian (TIFF) fields.
#pragma once

#include <cstdint>
#include <cstring>

// Returns the position after the field, so calls can be chained: 0x0102 is stored as 01 02.
inline uint8_t* PutBe16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
    return p + 2;
}

inline uint8_t* PutBe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
    return p + 4;
}

inline uint8_t* PutBytes(uint8_t* p, const void* src, size_t n)
{
    memcpy(p, src, n);
    return p + n;
}

// Works in place; count is in 16-bit samples, so 2 * count bytes are touched.
inline void SwapBytes16(uint8_t* p, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i, p += 2) {
        uint8_t low = p[0];
        p[0] = p[1];
        p[1] = low;
    }
}

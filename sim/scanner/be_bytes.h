// Big-endian fields of CDBs, INQUIRY data, sense data and window descriptors.
#pragma once

#include <cstdint>

namespace sim {

inline uint16_t readBe16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t readBe24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
inline uint32_t readBe32(const uint8_t* p) { return uint32_t(p[0]) << 24 | readBe24(p + 1); }

inline void writeBe16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

inline void writeBe32(uint8_t* p, uint32_t v)
{
    writeBe16(p, uint16_t(v >> 16));
    writeBe16(p + 2, uint16_t(v));
}

}  // namespace sim

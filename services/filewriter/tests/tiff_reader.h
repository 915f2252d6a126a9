// A small reader for the one-IFD Intel-order files the writer makes.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

struct TiffField {
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t valueField = 0;        // the entry's raw value/offset field
    bool outOfLine = false;
    std::vector<uint8_t> bytes;     // the value, wherever it stands
    // The bytes have no alignment, hence the copy instead of a cast. The index is not checked, so
    // the caller compares count first.
    uint16_t Short(size_t i = 0) const { uint16_t v; memcpy(&v, bytes.data() + 2 * i, 2); return v; }
    uint32_t Long(size_t i = 0) const { uint32_t v; memcpy(&v, bytes.data() + 4 * i, 4); return v; }
};

struct TiffFile {
    bool ok = false;
    std::vector<uint16_t> order;    // tags as they stand in the IFD
    std::map<uint16_t, TiffField> fields;
    uint32_t nextIfd = 0xFFFFFFFF;
};

// SHORT, LONG and RATIONAL have their own sizes; other types, BYTE and ASCII among them, count as
// one byte.
inline uint32_t TiffTypeSize(uint16_t type)
{
    switch (type) {
    case 3: return 2;
    case 4: return 4;
    case 5: return 8;
    default: return 1;
    }
}

// On a bad header or a value beyond the file, ok stays false and the entries read so far remain.
inline TiffFile ParseTiff(const std::vector<uint8_t>& f)
{
    TiffFile t;
    // Both readers give 0 past the end.
    auto u16 = [&](size_t at) { uint16_t v = 0; if (at + 2 <= f.size()) memcpy(&v, &f[at], 2); return v; };
    auto u32 = [&](size_t at) { uint32_t v = 0; if (at + 4 <= f.size()) memcpy(&v, &f[at], 4); return v; };
    if (f.size() < 14 || f[0] != 'I' || f[1] != 'I' || u16(2) != 42)
        return t;
    uint32_t ifd = u32(4);
    uint16_t n = u16(ifd);
    for (uint16_t i = 0; i < n; ++i) {
        size_t e = ifd + 2 + 12u * i;
        TiffField field;
        uint16_t tag = u16(e);
        field.type = u16(e + 2);
        field.count = u32(e + 4);
        field.valueField = u32(e + 8);
        size_t size = size_t(field.count) * TiffTypeSize(field.type);
        // Up to four bytes stand in the entry itself: three SHORTs take six and go elsewhere, one
        // takes two and stays.
        field.outOfLine = size > 4;
        size_t at = field.outOfLine ? field.valueField : e + 8;
        if (at + size > f.size())
            return t;
        field.bytes.assign(f.begin() + at, f.begin() + at + size);
        t.order.push_back(tag);
        // A repeated tag would appear twice in order, but the map keeps the last.
        t.fields[tag] = field;
    }
    t.nextIfd = u32(ifd + 2 + 12u * n);
    t.ok = true;
    return t;
}

// The engine's Lab identity profile: ICC v2, abstract class, Lab to Lab,
// with identity 16-bit lookup tables in both directions.
#include "engine.h"

namespace sprof {
namespace {

// Assembles a complete ICC profile in memory, byte by byte, and hands out one shared copy of it.
// BuildLabIdentity appends header, tag table and tag data in file order through ProfileWriter,
// because a position is simply the number of bytes written so far. Sizes and offsets known only
// afterwards are reserved as zeros and filled in with PatchBe32. LabIdentityProfile is the way in
// from other sources.
class ProfileWriter {
public:
    void Be32(uint32_t v)
    {
        for (int s = 24; s >= 0; s -= 8)
            bytes.push_back(static_cast<uint8_t>(v >> s));
    }
    void Be16(uint16_t v)
    {
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v));
    }
    void Text(const char* s, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            bytes.push_back(static_cast<uint8_t>(s[i]));
    }
    void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
    void Align4()
    {
        while (bytes.size() % 4)
            bytes.push_back(0);
    }
    // Overwrites four bytes that must already exist; it does not grow the buffer.
    void PatchBe32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
    std::vector<uint8_t> bytes;
};

constexpr uint32_t kD50X = 0x0000F6D6;  // s15Fixed16 0.9642
constexpr uint32_t kD50Y = 0x00010000;
constexpr uint32_t kD50Z = 0x0000D32D;  // 0.8249

constexpr char kDescription[] = "Lab identity";

void WriteIdentityLut16(ProfileWriter& w)
{
    w.Text("mft2", 4);
    w.Zeros(4);
    w.bytes.push_back(3);  // input channels
    w.bytes.push_back(3);  // output channels
    w.bytes.push_back(2);  // grid points per dimension
    w.bytes.push_back(0);
    // Identity matrix: 0x00010000 is 1.0 in s15Fixed16.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            w.Be32(r == c ? 0x00010000 : 0);
    w.Be16(2);  // input table entries
    w.Be16(2);  // output table entries
    for (int c = 0; c < 3; ++c)
        w.Be16(0), w.Be16(0xFFFF);
    // Corner 5 is binary 101 and stores FFFF, 0, FFFF: output equals input coordinate.
    for (int i = 0; i < 8; ++i)  // grid corners, first channel slowest
        for (int c = 0; c < 3; ++c)
            w.Be16((i >> (2 - c)) & 1 ? 0xFFFF : 0);
    for (int c = 0; c < 3; ++c)
        w.Be16(0), w.Be16(0xFFFF);
}

std::vector<uint8_t> BuildLabIdentity()
{
    ProfileWriter w;
    w.Be32(0);  // size, patched below
    w.Zeros(4);
    w.Be32(0x02100000);
    w.Text("abstLab Lab ", 12);
    w.Be16(2000), w.Be16(1), w.Be16(1), w.Zeros(6);
    w.Text("acsp", 4);
    w.Zeros(4 + 4 + 4 + 4 + 8 + 4);  // platform, flags, manufacturer, model, attributes, intent
    w.Be32(kD50X), w.Be32(kD50Y), w.Be32(kD50Z);
    // Fills up to the fixed 128-byte header, as the tag count must start right behind it.
    w.Zeros(128 - w.bytes.size());

    const uint32_t tags[] = {0x64657363 /*desc*/, 0x77747074 /*wtpt*/, 0x41324230 /*A2B0*/, 0x42324130 /*B2A0*/};
    w.Be32(4);
    size_t table = w.bytes.size();
    // Reserves four 12-byte entries at offset 132, so the first tag starts at 180.
    w.Zeros(4 * 12);
    for (int i = 0; i < 4; ++i) {
        // Padding precedes start, so it never counts towards a tag's size: desc takes 103 bytes
        // from 180 to 283, and wtpt starts at 284.
        w.Align4();
        size_t start = w.bytes.size();
        if (i == 0) {
            w.Text("desc", 4), w.Zeros(4), w.Be32(sizeof kDescription);
            w.Text(kDescription, sizeof kDescription);
            w.Zeros(4 + 4 + 2 + 1 + 67);  // no Unicode or ScriptCode text
        } else if (i == 1) {
            w.Text("XYZ ", 4), w.Zeros(4), w.Be32(kD50X), w.Be32(kD50Y), w.Be32(kD50Z);
        } else {
            WriteIdentityLut16(w);
        }
        w.PatchBe32(table + i * 12, tags[i]);
        w.PatchBe32(table + i * 12 + 4, static_cast<uint32_t>(start));
        w.PatchBe32(table + i * 12 + 8, static_cast<uint32_t>(w.bytes.size() - start));
    }
    w.Align4();
    w.PatchBe32(0, static_cast<uint32_t>(w.bytes.size()));
    return w.bytes;
}

}  // namespace

const std::vector<uint8_t>& LabIdentityProfile()
{
    // Built on the first call only; later calls return the same bytes.
    static const std::vector<uint8_t> bytes = BuildLabIdentity();
    return bytes;
}

}  // namespace sprof

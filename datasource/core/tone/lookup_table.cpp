/*
 * Builds tone tables, chains them and runs pixels through them. The setters rewrite the entries a
 * table already has, ComposeWith feeds its outputs through a second table, and ApplyTablesToRgb
 * reduces three finished tables to byte maps for the pixel loop. Allocate and Release keep the
 * entry pointer, its memory block, count and capacity in step. A table without entries has count
 * 0, so the loops over it do nothing.
 */
#include "tone/lookup_table.h"

#include "support/support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

ULookupTable::ULookupTable(int32_t count)
{
    Allocate(count);
    SetIdentity();
}

ULookupTable::ULookupTable(const ULookupTable& other)
{
    Allocate(other.count);
    // Without a block count is still 0 and there is nowhere to copy to.
    if (entries)
        std::memcpy(entries, other.entries, sizeof(int32_t) * count);
}

ULookupTable::ULookupTable(ULookupTable&& other) noexcept
    : entries(std::exchange(other.entries, nullptr)),
      memory(std::move(other.memory)),
      count(std::exchange(other.count, 0)),
      capacity(std::exchange(other.capacity, 0))
{
}

ULookupTable::~ULookupTable()
{
    Release();
}

// The entries live in a zero-filled movable block that stays locked for the
// table's life. A table whose block cannot be had has no entries.
void ULookupTable::Allocate(int32_t entryCount)
{
    if (entryCount <= 0)
        return;
    auto block = std::make_unique<UMemory>(DWORD(sizeof(int32_t) * size_t(entryCount)),
                                           GMEM_MOVEABLE | GMEM_ZEROINIT);
    // The members are set after this check, so a failed allocation leaves the table in its empty
    // state.
    if (!block->Data())
        return;
    entries = static_cast<int32_t*>(block->Data());
    memory = std::move(block);
    count = entryCount;
    capacity = entryCount;
}

void ULookupTable::Release()
{
    // The entry pointer leads into this block, so it must be cleared along with it.
    memory.reset();
    entries = nullptr;
    count = 0;
    capacity = 0;
}

void ULookupTable::SetIdentity()
{
    for (int32_t i = 0; i < count; ++i)
        entries[i] = i;
}

ULookupTable ComposeTables(const ULookupTable& first, const ULookupTable& second)
{
    ULookupTable result(first);
    result.ComposeWith(second);
    return result;
}

void ULookupTable::ComposeWith(const ULookupTable& other)
{
    // Read from a copy: other may be this table.
    ULookupTable before(*this);
    // Each entry serves as an index into other, so it must lie within that table: if entry 10
    // holds 40 and other maps 40 to 90, entry 10 becomes 90. The loop runs over the copy's count,
    // so if the copy got no memory the table stays unchanged.
    for (int32_t i = 0; i < before.count; ++i)
        entries[i] = other.entries[before.entries[i]];
}

void ULookupTable::Offset(int32_t percent)
{
    // 100 percent is half the level range: with 256 entries, 50 percent shifts by 64. Results past
    // either end are held at 0 or count - 1.
    const int32_t shift = int32_t(percent * 0.01 * (count * 0.5));
    for (int32_t i = 0; i < count; ++i) {
        int32_t v = entries[i] + shift;
        if (v < 0)
            v = 0;
        else if (v >= count)
            v = count - 1;
        entries[i] = v;
    }
}

void ULookupTable::SetGamma(float gamma)
{
    SetGammaCurve(gamma, count - 1, 0);
}

void ULookupTable::SetGammaCurve(float gamma, int32_t highlight, int32_t shadow)
{
    const int32_t s = shadow;
    const int32_t h = highlight;
    const float span = float(h - s);
    // Scaling by count instead of count - 1 makes up for the truncation below. At gamma 1 over the
    // full range of 256 levels, level i gives 256 × i / 255, a little above i, and is cut back to
    // i.
    const float levels = float(count);

    for (int32_t i = 0; i < count; ++i) {
        if (i <= s) {
            entries[i] = 0;
        } else if (i < h) {
            // Here s < i < h, so the span is positive and the quotient lies strictly between 0 and
            // 1, which keeps the logarithm finite. Gamma 2 over 0 to 255 takes level 64 to 256 ×
            // √0.251 ≈ 128.2, stored as 128.
            const float quotient = float(i - s) / span;
            const float p = float(std::exp(std::log(double(quotient)) / gamma));
            const float v = levels * p;
            // Written so that a gamma of 0 (infinite or undefined levels)
            // still gives entries in range.
            entries[i] = v >= levels ? count - 1 : v >= 0.0f ? int32_t(v) : 0;
        } else {
            entries[i] = count - 1;
        }
    }
}

void ULookupTable::Invert()
{
    for (int32_t i = 0; i < count; ++i)
        entries[i] = count - 1 - entries[i];
}

void ULookupTable::SetThreshold(int32_t level)
{
    // A level of -1 sends all inputs to the top; count - 1 or more sends them all to 0.
    for (int32_t i = 0; i < count; ++i)
        entries[i] = i <= level ? 0 : count - 1;
}

void ULookupTable::SetLinear(int32_t low, int32_t high)
{
    // The + 1 lets the truncated last entry reach high: 100 to 199 over 256 entries has a step of
    // 0.390625, and entry 255 is 199.6, stored as 199.
    const float step = float(high - low + 1) / float(count);
    for (int32_t i = 0; i < count; ++i)
        entries[i] = int32_t(float(low) + float(i) * step);
}

void ULookupTable::Assign(const ULookupTable& other)
{
    if (this == &other)
        return;
    // Callers keep to tables no larger than this one; a larger one gets a
    // new block rather than being written past the end.
    if (other.count > capacity) {
        // Release comes first, so if the new block cannot be had this table ends up empty.
        Release();
        Allocate(other.count);
        if (!entries)
            return;
    }
    // Capacity stays as it was, so a table shrunk here can later take a larger one again without a
    // new block.
    count = other.count;
    std::memcpy(entries, other.entries, sizeof(int32_t) * count);
}

void ULookupTable::ResampleTo(int32_t* out, int32_t n, int32_t levels) const
{
    // Both n - 1 and count - 1 are divisors below. In this case out is left unwritten.
    if (n < 2 || count < 2)
        return;
    for (int32_t i = 0; i < n; ++i) {
        // Picks the nearest entry, then rescales its value the same way. For a 256-entry identity
        // table with n and levels 1024, i = 512 reads entry 128, and 128 × 1023 / 255 ≈ 513.5
        // rounds to 514.
        int32_t index = int32_t(double(i) * (count - 1) / (n - 1) + 0.5);
        if (index > count - 1)
            index = count - 1;
        int32_t value = int32_t(double(entries[index]) * (levels - 1) / (count - 1) + 0.5);
        if (value >= levels)
            value = levels - 1;
        out[i] = value;
    }
}

bool ULookupTable::IsIdentityOrInverse() const
{
    if (count == 0)
        return false;
    // Entry 0 decides which of the two shapes the rest must follow.
    if (entries[0] == 0) {
        for (int32_t i = 0; i < count; ++i)
            if (entries[i] != i)
                return false;
        return true;
    }
    for (int32_t i = 0; i < count; ++i)
        if (entries[i] != count - 1 - i)
            return false;
    return true;
}

namespace {

// Byte map of a table; inputs past a short table's end take its last entry.
void ToByteMap(const ULookupTable& table, uint8_t map[256])
{
    // A table without entries passes bytes through unchanged.
    const int32_t n = table.Count();
    for (int32_t i = 0; i < 256; ++i)
        map[i] = n > 0 ? uint8_t(table.At(std::min(i, n - 1))) : uint8_t(i);
}

} // namespace

void ApplyTablesToRgb(uint8_t* pixels, size_t pixelCount, const ULookupTable& red,
                      const ULookupTable& green, const ULookupTable& blue)
{
    uint8_t r[256], g[256], b[256];
    ToByteMap(red, r);
    ToByteMap(green, g);
    ToByteMap(blue, b);

    uint8_t* p = pixels;
    size_t left = pixelCount;
    // Four pixels are twelve bytes: three words in, twelve lookups, three
    // words out. The channel of a byte repeats every three bytes.
    for (; left >= 4; left -= 4, p += 12) {
        // Copying through local words puts no alignment demand on pixels. The shifts take the low
        // byte as the first in memory, so the words hold RGBR, GBRG and BRGB.
        uint32_t w0, w1, w2;
        std::memcpy(&w0, p, 4);
        std::memcpy(&w1, p + 4, 4);
        std::memcpy(&w2, p + 8, 4);
        w0 = uint32_t(r[w0 & 0xFF]) | uint32_t(g[(w0 >> 8) & 0xFF]) << 8 |
             uint32_t(b[(w0 >> 16) & 0xFF]) << 16 | uint32_t(r[w0 >> 24]) << 24;
        w1 = uint32_t(g[w1 & 0xFF]) | uint32_t(b[(w1 >> 8) & 0xFF]) << 8 |
             uint32_t(r[(w1 >> 16) & 0xFF]) << 16 | uint32_t(g[w1 >> 24]) << 24;
        w2 = uint32_t(b[w2 & 0xFF]) | uint32_t(r[(w2 >> 8) & 0xFF]) << 8 |
             uint32_t(g[(w2 >> 16) & 0xFF]) << 16 | uint32_t(b[w2 >> 24]) << 24;
        std::memcpy(p, &w0, 4);
        std::memcpy(p + 4, &w1, 4);
        std::memcpy(p + 8, &w2, 4);
    }
    // The one to three pixels left over from the groups of four.
    for (; left > 0; --left, p += 3) {
        p[0] = r[p[0]];
        p[1] = g[p[1]];
        p[2] = b[p[2]];
    }
}

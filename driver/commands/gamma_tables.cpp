// Gamma tables for SEND (data type 3): a six-byte head and the tables,
// two-byte entries big-endian.
#include "gamma_tables.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "../api/driver_state.h"
#include "../api/support.h"
#include "../device/device_model.h"
#include "scsi_bytes.h"

namespace {

// Builds the buffer that carries gamma tables to the scanner and reshapes tables already in it. A
// buffer comes either from the caller's record or from a computed default curve, and is released
// with FreeGammaBuffer. ApplyGammaValue and ApplyHighlightShadow decode the head with ShapeOf,
// compute an index list and let Remap pick each new entry from an old one, so output values are
// rearranged, never recalculated. LeftAlignGammaOutput changes the values themselves and shifts
// again on each call, so it must run only once per buffer.
constexpr int32_t kErrorNoMemory = 1;
constexpr int32_t kErrorLockFailed = 2;
constexpr int32_t kErrorHighlightShadow = 120;
constexpr int32_t kErrorGammaValue = 121;
constexpr uint8_t kHeadMark = 0x20;
constexpr uint32_t kCallerHeadSize = 8;

// Depth and entry width described by a buffer head.
struct TableShape {
    uint32_t count;
    uint32_t depth;   // input bits: entries per table = 2^depth
    uint32_t width;   // bytes per entry
    uint32_t entries;
};

uint32_t DepthOfCode(uint8_t code)
{
    switch (code) {
    case 1:
        return 8;
    case 4:
        return 10;
    case 8:
        return 12;
    case 0x10:
        return 14;
    default:
        return 0;
    }
}

uint32_t WidthOfCode(uint8_t code)
{
    if (code == 1)
        return 1;
    if (code == 4 || code == 8 || code == 0x10)
        return 2;
    return 0;
}

// Puts the channel number into bits 2 and 3 of the head byte, where ApplyHighlightShadow reads it
// back: 0x80 gives channel 1, 0x40 channel 2 and 0x20 channel 3.
uint8_t ColourBitsOfFilter(uint8_t filter)
{
    switch (filter) {
    case 0x80:
        return 0x04;
    case 0x40:
        return 0x08;
    case 0x20:
        return 0x0C;
    default:
        return 0;
    }
}

// Reads the head; false when its codes are not a valid input/output pair or
// the buffer is too short for the tables it announces.
bool ShapeOf(const GammaBuffer& buffer, TableShape* shape)
{
    const uint8_t* head = buffer.data;
    shape->count = head[0] & 0x03;
    shape->depth = DepthOfCode(head[2]);
    shape->width = WidthOfCode(head[4]);
    // The codes grow with the depth, so comparing them refuses an output deeper than its input.
    if (shape->count == 0 || shape->depth == 0 || shape->width == 0 || head[2] < head[4])
        return false;
    shape->entries = 1u << shape->depth;
    // Three tables of 10 bits with two-byte entries need 3 * 1024 * 2 = 6144 bytes behind the
    // head.
    uint64_t needed = kGammaHeadSize + static_cast<uint64_t>(shape->count) * shape->entries * shape->width;
    return needed <= buffer.size;
}

uint32_t ReadEntry(const uint8_t* table, uint32_t i, uint32_t width)
{
    return width == 1 ? table[i] : ReadBe16(table + 2 * i);
}

void WriteEntry(uint8_t* table, uint32_t i, uint32_t width, uint32_t value)
{
    if (width == 1)
        table[i] = static_cast<uint8_t>(value);
    else
        WriteBe16(table + 2 * i, value);
}

// new[i] = old[index[i]] for one table.
void Remap(uint8_t* table, const TableShape& shape, const std::vector<uint32_t>& index)
{
    // The table is rewritten in place, so it's read out first; otherwise entries could be
    // overwritten before a later index asks for them. Each index must be below `entries`.
    std::vector<uint32_t> old(shape.entries);
    for (uint32_t i = 0; i < shape.entries; ++i)
        old[i] = ReadEntry(table, i, shape.width);
    for (uint32_t i = 0; i < shape.entries; ++i)
        WriteEntry(table, i, shape.width, old[index[i]]);
}

uint8_t* TableAt(const GammaBuffer& buffer, const TableShape& shape, uint32_t t)
{
    return buffer.data + kGammaHeadSize + t * shape.entries * shape.width;
}

// Both failures return UD_NO_MEMORY and differ only in the error code. On success the block stays
// locked and belongs to `buffer`.
int AllocateBuffer(uint64_t size, GammaBuffer* buffer)
{
    HGLOBAL block = GlobalBlockAlloc(static_cast<uint32_t>(size), 0x0100);
    if (!block) {
        g_error.errorCode = kErrorNoMemory;
        return UD_NO_MEMORY;
    }
    buffer->data = static_cast<uint8_t*>(GlobalBlockLock(block));
    if (!buffer->data) {
        GlobalBlockFree(block);
        g_error.errorCode = kErrorLockFailed;
        return UD_NO_MEMORY;
    }
    buffer->size = static_cast<uint32_t>(size);
    return UD_OK;
}

struct Pair {
    uint32_t highlight;
    uint32_t shadow;
};

Pair PairOfChannel(uint32_t channel)
{
    const UdScanParameters& p = g_deviceParameters;
    switch (channel) {
    case 1:
        return {p.redHighlight & 0xFFu, p.redShadow & 0xFFu};
    case 2:
        return {p.greenHighlight & 0xFFu, p.greenShadow & 0xFFu};
    case 3:
        return {p.blueHighlight & 0xFFu, p.blueShadow & 0xFFu};
    default:
        return {p.grayHighlight & 0xFFu, p.grayShadow & 0xFFu};
    }
}

// Needs shadow below highlight, which ApplyHighlightShadow checks, because the span between them
// is the divisor. The gammaFlag975 curve maps low to 0 and high to the top; the other moves only
// the dark end and reaches the top at the last entry. At 8 bits with high 220, low 20 and i = 120,
// the first gives 100 * 255 / 200 = 127 and the second (220 * 120 - 255 * 20) / 200 = 106.
std::vector<uint32_t> HighlightShadowIndex(Pair pair, uint32_t depth)
{
    // Lowers the shadow in proportion to the highlight, 40 with 200 becoming 31, so it stays below
    // the highlight.
    if (g_model.toneFlag362 && !g_model.gammaFlag975)
        pair.shadow = pair.shadow * pair.highlight / 256;
    const uint32_t entries = 1u << depth;
    const uint32_t top = entries - 1;
    uint32_t high = pair.highlight;
    uint32_t low = pair.shadow;
    if (depth > 8) {
        // A plain shift would turn 255 into 1020 at 10 bits and miss the last entry, 1023.
        high = pair.highlight == 255 ? top : pair.highlight << (depth - 8);
        low = pair.shadow << (depth - 8);
    }
    std::vector<uint32_t> index(entries);
    for (uint32_t i = 0; i < entries; ++i) {
        if (g_model.gammaFlag975) {
            if (i < low)
                index[i] = 0;
            else if (i > high)
                index[i] = top;
            else
                index[i] = (i - low) * top / (high - low);
        } else {
            int64_t stretched = static_cast<int64_t>(high) * i - static_cast<int64_t>(top) * low;
            index[i] = static_cast<uint32_t>((stretched > 0 ? stretched : 0) / (high - low));
        }
        if (index[i] > top)
            index[i] = top;
    }
    return index;
}

bool PairIsIdentity(uint16_t highlight, uint16_t shadow)
{
    return highlight == 255 && shadow == 0;
}

} // namespace

uint8_t GammaDepthCode(uint32_t bits)
{
    switch (bits) {
    case 8:
        return 1;
    case 10:
        return 4;
    case 12:
        return 8;
    case 14:
        return 0x10;
    default:
        return 0;
    }
}

// The record must hold all tables directly behind its own headSize bytes, since the copy takes
// count * 2^inputBits * width bytes from there.
int BuildGammaSendBuffer(const UdGammaTable* table, GammaBuffer* buffer)
{
    const uint32_t count = table->tableCount;
    const uint32_t in = table->inputBits;
    // The caller's head decides how much is read from its record.
    if (count < 1 || count > 3 || GammaDepthCode(in) == 0 || table->headSize < static_cast<int32_t>(kCallerHeadSize))
        return UD_REFUSED;
    const uint32_t width = table->outputBits > 8 ? 2 : 1;
    const uint64_t bytes = static_cast<uint64_t>(count) * (1u << in) * width;
    int result = AllocateBuffer(kGammaHeadSize + bytes, buffer);
    if (result != UD_OK)
        return result;
    // One table for channel 2 gives 0x20 | 0x08 | 0x01 = 0x29.
    buffer->data[0] = static_cast<uint8_t>(count | kHeadMark | ((table->channel & 3) << 2));
    buffer->data[2] = GammaDepthCode(in);
    buffer->data[4] = GammaDepthCode(table->outputBits);
    std::memcpy(buffer->data + kGammaHeadSize, reinterpret_cast<const uint8_t*>(table) + table->headSize,
                static_cast<size_t>(bytes));
    return UD_OK;
}

int BuildDefaultGammaTable(int32_t gammaValue, uint32_t count, uint8_t colourFilter, uint32_t inputBits,
                           uint32_t outputBits, GammaBuffer* buffer)
{
    const uint32_t entries = 1u << inputBits;
    const uint32_t width = (outputBits + 7) / 8;
    int result = AllocateBuffer(kGammaHeadSize + static_cast<uint64_t>(count) * entries * width, buffer);
    if (result != UD_OK)
        return result;
    uint8_t* head = buffer->data;
    head[0] = static_cast<uint8_t>(count | kHeadMark | ColourBitsOfFilter(colourFilter));
    head[2] = GammaDepthCode(inputBits);
    head[4] = GammaDepthCode(outputBits);
    const double top = std::pow(2.0, outputBits);
    const double exponent = gammaValue / 1000.0;
    uint8_t* first = head + kGammaHeadSize;
    // Starts at 1 because log(0) has no finite value.
    for (uint32_t i = 1; i < entries; ++i) {
        // Raises i / entries to the power 1000 / gammaValue. At 8 bits in and out, gammaValue 2000
        // and i = 128 give 0.7071 * 256 + 0.5, cut to 181. Near the end the result would reach
        // 256, so it's capped at 255.
        double value = std::exp(std::log(static_cast<double>(i) / entries) / exponent) * top + 0.5;
        uint32_t entry = value >= top - 1 ? static_cast<uint32_t>(top - 1) : static_cast<uint32_t>(value);
        WriteEntry(first, i, width, entry);
    }
    for (uint32_t t = 1; t < count; ++t)
        std::memcpy(first + t * entries * width, first, entries * width);
    return UD_OK;
}

int ApplyGammaValue(GammaBuffer* buffer, int32_t gammaValue)
{
    TableShape shape;
    // The neutral value returns before the buffer is looked at.
    if (gammaValue == 1000)
        return UD_OK;
    if (gammaValue < 1 || gammaValue > 10000 || !ShapeOf(*buffer, &shape)) {
        g_error.errorCode = kErrorGammaValue;
        return kErrorGammaValue;
    }
    const uint32_t last = shape.entries - 1;
    std::vector<uint32_t> index(shape.entries);
    // With gammaValue 2000 and 256 entries, i = 64 gets the old entry 127. The last entry maps to
    // itself, so no index passes the table's end.
    for (uint32_t i = 0; i < shape.entries; ++i)
        index[i] = static_cast<uint32_t>(last * std::pow(static_cast<double>(i) / last, 1000.0 / gammaValue));
    for (uint32_t t = 0; t < shape.count; ++t)
        Remap(TableAt(*buffer, shape, t), shape, index);
    return UD_OK;
}

int ApplyHighlightShadow(GammaBuffer* buffer)
{
    if (!g_model.gammaFlag974)
        return UD_OK;
    TableShape shape;
    if (!ShapeOf(*buffer, &shape)) {
        g_error.errorCode = kErrorHighlightShadow;
        return UD_NO_MEMORY;
    }
    Pair pairs[3];
    // A single table names its channel in the head; several are taken as red, green, blue in that
    // order.
    if (shape.count == 1)
        pairs[0] = PairOfChannel((buffer->data[0] >> 2) & 3);
    else
        pairs[0] = PairOfChannel(1), pairs[1] = PairOfChannel(2), pairs[2] = PairOfChannel(3);
    // Checks the pairs before any table changes, so a refusal leaves the buffer as it was.
    for (uint32_t t = 0; t < shape.count; ++t) {
        if (pairs[t].shadow >= pairs[t].highlight) {
            g_error.errorCode = kErrorHighlightShadow;
            return UD_NO_MEMORY;
        }
    }
    for (uint32_t t = 0; t < shape.count; ++t)
        Remap(TableAt(*buffer, shape, t), shape, HighlightShadowIndex(pairs[t], shape.depth));
    return UD_OK;
}

void LeftAlignGammaOutput(GammaBuffer* buffer)
{
    unsigned shift;
    switch (buffer->data[4]) {
    case 4:
        shift = 6;
        break;
    case 8:
        shift = 4;
        break;
    case 0x10:
        shift = 2;
        break;
    default:
        return;
    }
    // Moves the highest output bit to bit 15: a 10-bit 1023 becomes 65472. One-byte tables have
    // already returned above.
    for (uint32_t at = kGammaHeadSize; at + 1 < buffer->size; at += 2)
        WriteBe16(buffer->data + at, ReadBe16(buffer->data + at) << shift);
}

bool NeedsToneProcessing()
{
    const UdScanParameters& p = g_deviceParameters;
    const bool clamping = g_model.gammaFlag975;
    const bool driverSide = g_model.gammaFlag974;
    if (p.composition == 2) {
        if (PairIsIdentity(p.grayHighlight, p.grayShadow))
            return false;
        // A moved highlight counts only with clamping: without it and with shadow 0, the curve in
        // HighlightShadowIndex reduces to high * i / high, which is i, so nothing would change.
        return (p.grayHighlight != 255 && clamping) || (p.grayShadow != 0 && driverSide);
    }
    if (p.composition == 6) {
        const Pair pairs[3] = {{p.redHighlight, p.redShadow}, {p.greenHighlight, p.greenShadow},
                               {p.blueHighlight, p.blueShadow}};
        bool identity = true;
        bool highlightMoved = false;
        bool shadowMoved = false;
        for (const Pair& pair : pairs) {
            identity = identity && PairIsIdentity(static_cast<uint16_t>(pair.highlight),
                                                  static_cast<uint16_t>(pair.shadow));
            highlightMoved = highlightMoved || pair.highlight != 255;
            shadowMoved = shadowMoved || pair.shadow != 0;
        }
        if (identity)
            return false;
        return (highlightMoved && clamping) || (shadowMoved && driverSide);
    }
    return false;
}

bool WantsLeftAlignedGamma(uint32_t modelCode)
{
    return IsOneOf(modelCode, {45, 55, 56, 57, 59});
}

void FreeGammaBuffer(GammaBuffer* buffer)
{
    if (buffer->data)
        GlobalBlockFreeLocked(buffer->data);
    // Cleared so that a second call frees nothing.
    buffer->data = nullptr;
    buffer->size = 0;
}

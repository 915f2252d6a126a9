// Gamma tables for SEND: built from the caller's table or from the gamma
// value, then remapped for the gamma value and the highlight and shadow.
#include "gamma_tables.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "../api/driver_state.h"
#include "../api/support.h"
#include "../device/device_model.h"

namespace {

constexpr int32_t kErrorNoMemory = 1;
constexpr int32_t kErrorNoLock = 2;
constexpr int32_t kErrorBadTone = 120;
constexpr int32_t kErrorBadGamma = 121;
constexpr uint8_t kHeadMark = 0x20;
constexpr uint8_t kCompositionGray = 2;
constexpr uint8_t kCompositionColour = 6;

uint8_t DepthCode(uint32_t bits)
{
    switch (bits) {
    case 8:
        return 0x01;
    case 10:
        return 0x04;
    case 12:
        return 0x08;
    case 14:
        return 0x10;
    default:
        return 0;
    }
}

// Bits of a depth code, or 0 for a code outside the four.
uint32_t DepthOfCode(uint8_t code)
{
    switch (code) {
    case 0x01:
        return 8;
    case 0x04:
        return 10;
    case 0x08:
        return 12;
    case 0x10:
        return 14;
    default:
        return 0;
    }
}

uint8_t FilterColourBits(uint8_t filter)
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

int AllocateGammaBuffer(uint64_t size, GammaBuffer& buffer)
{
    buffer.block = GlobalBlockAlloc(static_cast<uint32_t>(size), 0x0100);
    if (!buffer.block) {
        g_error.errorCode = kErrorNoMemory;
        return UD_NO_MEMORY;
    }
    buffer.data = static_cast<uint8_t*>(GlobalBlockLock(buffer.block));
    if (!buffer.data) {
        GlobalBlockFree(buffer.block);
        buffer.block = nullptr;
        g_error.errorCode = kErrorNoLock;
        return UD_NO_MEMORY;
    }
    buffer.size = static_cast<uint32_t>(size);
    return UD_OK;
}

// The layout a head describes: entries per table, bytes per entry, tables.
struct TableLayout {
    uint32_t depth;
    uint32_t entries;
    uint32_t width;
    uint32_t tables;
};

bool LayoutOf(const GammaBuffer& buffer, TableLayout& layout)
{
    const uint8_t* head = buffer.data;
    layout.depth = DepthOfCode(head[2]);
    uint32_t outputDepth = DepthOfCode(head[4]);
    if (layout.depth == 0 || outputDepth == 0 || head[2] < head[4])
        return false;
    layout.entries = 1u << layout.depth;
    layout.width = head[4] == 0x01 ? 1 : 2;
    layout.tables = head[0] & 0x03;
    return uint64_t(layout.tables) * layout.entries * layout.width + kGammaHeadLength <= buffer.size;
}

uint32_t Entry(const uint8_t* table, uint32_t i, uint32_t width)
{
    if (width == 1)
        return table[i];
    return uint32_t(table[2 * i]) << 8 | table[2 * i + 1];
}

void SetEntry(uint8_t* table, uint32_t i, uint32_t width, uint32_t value)
{
    if (width == 1) {
        table[i] = static_cast<uint8_t>(value);
        return;
    }
    table[2 * i] = static_cast<uint8_t>(value >> 8);
    table[2 * i + 1] = static_cast<uint8_t>(value);
}

// new[i] = old[index[i]] for one table.
void Remap(uint8_t* table, const std::vector<uint32_t>& index, uint32_t width)
{
    std::vector<uint32_t> old(index.size());
    for (uint32_t i = 0; i < old.size(); ++i)
        old[i] = Entry(table, i, width);
    for (uint32_t i = 0; i < old.size(); ++i)
        SetEntry(table, i, width, old[index[i]]);
}

struct TonePair {
    uint32_t highlight;
    uint32_t shadow;
};

TonePair PairOfTable(uint32_t colour)
{
    const UdScanParameters& p = g_deviceParameters;
    const TonePair pairs[4] = {{uint8_t(p.grayHighlight), uint8_t(p.grayShadow)},
                               {uint8_t(p.redHighlight), uint8_t(p.redShadow)},
                               {uint8_t(p.greenHighlight), uint8_t(p.greenShadow)},
                               {uint8_t(p.blueHighlight), uint8_t(p.blueShadow)}};
    return pairs[colour & 3];
}

bool ToneIndex(TonePair pair, uint32_t depth, std::vector<uint32_t>& index)
{
    uint32_t highlight = pair.highlight;
    uint32_t shadow = pair.shadow;
    const bool clamping = g_model.gammaFlag975;
    if (!clamping && g_model.toneFlag362)
        shadow = shadow * highlight / 256;
    uint32_t top = 255;
    if (depth > 8) {
        top = (1u << depth) - 1;
        highlight = highlight == 255 ? top : highlight << (depth - 8);
        shadow <<= depth - 8;
    }
    if (highlight <= shadow)
        return false;
    const uint32_t span = highlight - shadow;
    for (uint32_t i = 0; i < index.size(); ++i) {
        if (clamping) {
            if (i < shadow)
                index[i] = 0;
            else if (i > highlight)
                index[i] = top;
            else
                index[i] = (i - shadow) * top / span;
        } else {
            int64_t stretched = int64_t(highlight) * i - int64_t(top) * shadow;
            index[i] = stretched > 0 ? static_cast<uint32_t>(stretched / span) : 0;
            if (index[i] > top)
                index[i] = top;
        }
    }
    return true;
}

}  // namespace

void FreeGammaBuffer(GammaBuffer& buffer)
{
    if (buffer.block) {
        GlobalBlockUnlock(buffer.block);
        GlobalBlockFree(buffer.block);
    }
    buffer = GammaBuffer{};
}

int BuildGammaSendBuffer(const UdGammaTable* table, GammaBuffer& buffer)
{
    const uint32_t count = table->tableCount;
    const uint32_t inputBits = table->inputBits;
    if (count < 1 || count > 3 || DepthCode(inputBits) == 0 || table->headSize < int32_t(sizeof *table)) {
        g_error.errorCode = kErrorBadTone;
        return UD_REFUSED;
    }
    const uint32_t width = table->outputBits > 8 ? 2 : 1;
    const uint64_t entries = uint64_t(count) << inputBits;
    int result = AllocateGammaBuffer(kGammaHeadLength + entries * width, buffer);
    if (result != UD_OK)
        return result;
    static const uint8_t kColourBits[4] = {0, 0x04, 0x08, 0x0C};
    buffer.data[0] = static_cast<uint8_t>(count | kHeadMark | kColourBits[table->channel & 3]);
    buffer.data[2] = DepthCode(inputBits);
    buffer.data[4] = DepthCode(table->outputBits);
    const uint8_t* entriesAt = reinterpret_cast<const uint8_t*>(table) + table->headSize;
    std::memcpy(buffer.data + kGammaHeadLength, entriesAt, static_cast<size_t>(entries * width));
    return UD_OK;
}

int BuildDefaultGammaTable(int32_t gammaValue, uint32_t count, uint8_t colourFilter, uint32_t inputBits,
                           uint32_t outputBits, GammaBuffer& buffer)
{
    const uint32_t entries = 1u << inputBits;
    const uint32_t width = (outputBits + 7) / 8;
    int result = AllocateGammaBuffer(kGammaHeadLength + uint64_t(count) * entries * width, buffer);
    if (result != UD_OK)
        return result;
    uint8_t* head = buffer.data;
    head[0] = static_cast<uint8_t>(count | kHeadMark | FilterColourBits(colourFilter));
    head[2] = DepthCode(inputBits);
    head[4] = DepthCode(outputBits);
    uint8_t* table = head + kGammaHeadLength;
    const double top = double(1u << outputBits);
    const double exponent = double(gammaValue) / 1000.0;
    for (uint32_t i = 1; i < entries; ++i) {
        double value = std::exp(std::log(double(i) / entries) / exponent) * top + 0.5;
        uint32_t entry = static_cast<uint32_t>(value);
        if (entry > top - 1)
            entry = static_cast<uint32_t>(top - 1);
        SetEntry(table, i, width, entry);
    }
    const uint32_t tableBytes = entries * width;
    for (uint32_t t = 1; t < count; ++t)
        std::memcpy(table + t * tableBytes, table, tableBytes);
    return UD_OK;
}

int32_t ApplyGammaValue(GammaBuffer& buffer, int32_t gammaValue)
{
    if (gammaValue < 1 || gammaValue > 10000)
        return kErrorBadGamma;
    if (gammaValue == 1000)
        return 0;
    TableLayout layout;
    if (!LayoutOf(buffer, layout))
        return kErrorBadGamma;
    std::vector<uint32_t> index(layout.entries);
    const double last = layout.entries - 1;
    const double exponent = 1000.0 / gammaValue;
    for (uint32_t i = 0; i < layout.entries; ++i)
        index[i] = static_cast<uint32_t>(last * std::pow(i / last, exponent));
    uint8_t* tables = buffer.data + kGammaHeadLength;
    for (uint32_t t = 0; t < layout.tables; ++t)
        Remap(tables + t * layout.entries * layout.width, index, layout.width);
    return 0;
}

int ApplyHighlightShadow(GammaBuffer& buffer)
{
    if (!g_model.gammaFlag974)
        return UD_OK;
    TableLayout layout;
    if (!LayoutOf(buffer, layout)) {
        g_error.errorCode = kErrorBadTone;
        return UD_NO_MEMORY;
    }
    uint32_t colours[3] = {uint32_t(buffer.data[0] >> 2) & 3, 2, 3};
    if (layout.tables == 3)
        colours[0] = 1;
    std::vector<std::vector<uint32_t>> indexes(layout.tables, std::vector<uint32_t>(layout.entries));
    for (uint32_t t = 0; t < layout.tables; ++t) {
        if (!ToneIndex(PairOfTable(colours[t]), layout.depth, indexes[t])) {
            g_error.errorCode = kErrorBadTone;
            return UD_NO_MEMORY;
        }
    }
    uint8_t* tables = buffer.data + kGammaHeadLength;
    for (uint32_t t = 0; t < layout.tables; ++t)
        Remap(tables + t * layout.entries * layout.width, indexes[t], layout.width);
    return UD_OK;
}

void LeftAlignGammaOutput(GammaBuffer& buffer)
{
    uint32_t shift;
    switch (buffer.data[4]) {
    case 0x04:
        shift = 6;
        break;
    case 0x08:
        shift = 4;
        break;
    case 0x10:
        shift = 2;
        break;
    default:
        return;
    }
    for (uint32_t at = kGammaHeadLength; at + 1 < buffer.size; at += 2) {
        uint32_t value = (uint32_t(buffer.data[at]) << 8 | buffer.data[at + 1]) << shift;
        buffer.data[at] = static_cast<uint8_t>(value >> 8);
        buffer.data[at + 1] = static_cast<uint8_t>(value);
    }
}

bool NeedsToneProcessing()
{
    const UdScanParameters& p = g_deviceParameters;
    const bool clamping = g_model.gammaFlag975;
    const bool driverSide = g_model.gammaFlag974;
    if (p.composition == kCompositionGray) {
        uint8_t h = uint8_t(p.grayHighlight), s = uint8_t(p.grayShadow);
        if (h == 255 && s == 0)
            return false;
        return (h != 255 && clamping) || (s != 0 && driverSide);
    }
    if (p.composition == kCompositionColour) {
        const uint8_t highlights[3] = {uint8_t(p.redHighlight), uint8_t(p.greenHighlight), uint8_t(p.blueHighlight)};
        const uint8_t shadows[3] = {uint8_t(p.redShadow), uint8_t(p.greenShadow), uint8_t(p.blueShadow)};
        bool anyHighlight = false, anyShadow = false;
        for (int c = 0; c < 3; ++c) {
            anyHighlight |= highlights[c] != 255;
            anyShadow |= shadows[c] != 0;
        }
        if (!anyHighlight && !anyShadow)
            return false;
        return (anyHighlight && clamping) || (anyShadow && driverSide);
    }
    return false;
}

bool WantsLeftAlignedGamma(uint32_t modelCode)
{
    return modelCode == 45 || modelCode == 55 || modelCode == 56 || modelCode == 57 || modelCode == 59;
}

uint32_t DeviceGammaInputBits()
{
    const uint16_t depths = g_model.abilities.depthFlags;
    if (depths & 0x2000)
        return 14;
    if (depths & 0x0800)
        return 12;
    if (depths & 0x0200)
        return 10;
    return 8;
}

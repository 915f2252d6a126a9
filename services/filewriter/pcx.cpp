// PCX writer: run-length coded plane lines, palette trailer for gray and
// indexed images.
#include "writer.h"

#include <cstring>

namespace {

constexpr uint32_t kPcxBufferSize = 20480;
constexpr uint32_t kPcxFlushAt = 20470;
constexpr uint8_t kPcxRunFlag = 0xC0;
constexpr uint32_t kPcxMaxRun = 63;
constexpr uint8_t kPcxPaletteMark = 12;

#pragma pack(push, 1)
struct PcxHeader {
    uint8_t manufacturer;
    uint8_t version;
    uint8_t encoding;
    uint8_t bitsPerPlanePixel;
    uint16_t xMin, yMin, xMax, yMax;
    uint16_t hDpi, vDpi;
    uint8_t egaPalette[48];
    uint8_t reserved;
    uint8_t planes;
    uint16_t bytesPerPlaneLine;
    uint16_t paletteKind;
    uint8_t filler[58];
};
#pragma pack(pop)
static_assert(sizeof(PcxHeader) == 128);

struct PcxOutput {
    HANDLE file;
    uint8_t* buffer;
    uint32_t fill = 0;

    bool Flush()
    {
        bool ok = fill == 0 || WriteAll(file, buffer, fill);
        fill = 0;
        return ok;
    }
};

// Appends one run; returns false when flushing the full buffer failed.
bool PcxPutRun(PcxOutput& out, uint8_t value, uint32_t run)
{
    if (run == 1 && value < kPcxRunFlag) {
        out.buffer[out.fill++] = value;
    } else {
        out.buffer[out.fill++] = uint8_t(kPcxRunFlag + run);
        out.buffer[out.fill++] = value;
    }
    return out.fill < kPcxFlushAt || out.Flush();
}

// One plane line: every planes-th byte from src, padded to even length with
// a copy of its last byte.
bool PcxCodePlaneLine(PcxOutput& out, const uint8_t* src, uint32_t count, uint32_t stride)
{
    uint32_t total = count + (count & 1);
    uint32_t i = 0;
    while (i < total) {
        uint8_t value = src[uint64_t(i < count ? i : count - 1) * stride];
        uint32_t run = 1;
        while (i + run < total && run < kPcxMaxRun &&
               src[uint64_t(i + run < count ? i + run : count - 1) * stride] == value)
            ++run;
        if (!PcxPutRun(out, value, run))
            return false;
        i += run;
    }
    return true;
}

} // namespace

namespace {

// Lines coded since command 1: the file holds no more than the height.
uint32_t gPcxLinesLeft = 0;

// Bytes of a coded plane line, rounded up to an even count.
uint64_t PlaneLineBytes(const ImageFileDescriptor& d)
{
    const uint64_t bytes = d.bitsPerPixel ? d.bitsPerSample * ImageBytesPerLine(d) / d.bitsPerPixel : 0;
    return bytes + (bytes & 1);
}

} // namespace

int PcxImageFits(const ImageFileDescriptor& d)
{
    if (d.imageType > kTypeCmyk)
        return kFfBadImageType;
    // The header holds the last column and line and a plane line's bytes in 16 bits.
    if (d.width == 0 || d.height == 0 || d.width > 0x10000 || d.height > 0x10000 || PlaneLineBytes(d) > 0xFFFF)
        return kFfBadImageType;
    return kFfOk;
}

int PcxBegin(HANDLE file, const ImageFileDescriptor& d)
{
    gPcxLinesLeft = 0;
    PcxHeader h{};
    h.manufacturer = 10;
    h.version = 5;
    h.encoding = 1;
    h.bitsPerPlanePixel = uint8_t(d.bitsPerSample);
    h.xMax = uint16_t(d.width - 1);
    h.yMax = uint16_t(d.height - 1);
    h.hDpi = uint16_t(d.xResolution);
    h.vDpi = uint16_t(d.yResolution);
    h.planes = uint8_t(ImageChannels(d));
    h.bytesPerPlaneLine = uint16_t(PlaneLineBytes(d));
    h.paletteKind = d.imageType == kTypeGray ? 2 : 1;
    gPcxLinesLeft = d.height;
    return WriteAll(file, &h, sizeof h) ? kFfOk : kFfHeaderWrite;
}

int PcxWrite(HANDLE file, const ImageFileBlock& b)
{
    uint32_t bpl = ActiveBytesPerLine();
    uint32_t planes = ImageChannels(ActiveImage());
    if (bpl == 0 || planes == 0 || b.byteCount % bpl != 0)
        return kFfNoMemory;
    if (b.byteCount / bpl > gPcxLinesLeft)
        return kFfDataWrite;
    gPcxLinesLeft -= b.byteCount / bpl;
    LockedBuffer buffer;
    if (!buffer.Reserve(kPcxBufferSize))
        return kFfNoMemory;
    PcxOutput out{file, buffer.Data()};
    uint32_t perPlane = bpl / planes;
    uint32_t lines = b.byteCount / bpl;
    bool ok = true;
    for (uint32_t y = 0; y < lines && ok; ++y) {
        const uint8_t* line = b.data + uint64_t(y) * bpl;
        for (uint32_t j = 0; j < planes && ok; ++j)
            ok = perPlane == 0 || PcxCodePlaneLine(out, line + j, perPlane, planes);
    }
    ok = ok && out.Flush();
    return ok ? kFfOk : kFfDataWrite;
}

int PcxEnd(HANDLE file, uint16_t)
{
    const ImageFileDescriptor& d = ActiveImage();
    uint32_t entries = d.paletteEntries & 0xFFFF;
    if ((d.imageType != kTypeGray && d.imageType != kTypeIndexed) || entries == 0)
        return kFfOk;
    return WritePaletteBytes(file, d, PaletteLayout::Rgb, kPcxPaletteMark);
}

// TGA writer: uncompressed, top line first; pixels go through the TIFF block
// writer, which appends them after the header and colour map.
#include "writer.h"

namespace {

#pragma pack(push, 1)
struct TgaHeader {
    uint8_t idLength;
    uint8_t colorMapPresent;
    uint8_t imageKind;
    uint16_t firstMapEntry;
    uint16_t mapLength;
    uint8_t mapEntryBits;
    uint16_t xOrigin, yOrigin;
    uint16_t width, height;
    uint8_t bitsPerPixel;
    uint8_t descriptor;
};
#pragma pack(pop)
static_assert(sizeof(TgaHeader) == 18);

constexpr uint8_t kTgaColorMapped = 1;
constexpr uint8_t kTgaTrueColor = 2;
constexpr uint8_t kTgaGray = 3;
constexpr uint8_t kTgaTopLeft = 0x20;

} // namespace

int TgaImageFits(const ImageFileDescriptor& d)
{
    // CMYK has no TGA form: its four bytes would be read as 24-bit pixels.
    if (d.imageType != kTypeGray && d.imageType != kTypeIndexed && d.imageType != kTypeRgb)
        return kFfBadImageType;
    // The header holds 16-bit sizes.
    if (d.width > 0xFFFF || d.height > 0xFFFF)
        return kFfBadImageType;
    return kFfOk;
}

int TgaBegin(HANDLE file, const ImageFileDescriptor& d)
{
    // Checked before the header goes out, so that a refused file stays as it was.
    if (int space = CheckDiskSpace(d, ImageBytesPerLine(d) * d.height); space != kFfOk)
        return space;
    bool indexed = d.imageType == kTypeIndexed;
    uint32_t entries = indexed ? d.paletteEntries & 0xFFFF : 0;
    TgaHeader h{};
    h.colorMapPresent = indexed ? 1 : 0;
    h.imageKind = indexed ? kTgaColorMapped : d.imageType == kTypeGray ? kTgaGray : kTgaTrueColor;
    h.mapLength = uint16_t(entries);
    h.mapEntryBits = indexed ? 24 : 0;
    h.width = uint16_t(d.width);
    h.height = uint16_t(d.height);
    h.bitsPerPixel = d.imageType == kTypeRgb ? 24 : 8;
    h.descriptor = kTgaTopLeft;
    if (!WriteAll(file, &h, sizeof h))
        return kFfDataWrite;
    if (entries) {
        if (int r = WritePaletteBytes(file, d, PaletteLayout::Bgr, -1); r != kFfOk)
            return r;
    }
    TiffSetImageArea(d, sizeof h + 3ull * entries);
    return kFfOk;
}

int TgaWrite(HANDLE file, const ImageFileBlock& b)
{
    if (ActiveImage().imageType == kTypeRgb) {
        // TGA stores blue, green, red: reversed in the caller's buffer.
        for (uint32_t i = 0; i + 2 < b.byteCount; i += 3) {
            uint8_t red = b.data[i];
            b.data[i] = b.data[i + 2];
            b.data[i + 2] = red;
        }
    }
    return TiffWrite(file, b);
}

int TgaEnd(HANDLE, uint16_t)
{
    return kFfOk;
}

// BMP writer: bottom-up rows padded to 4 bytes, so each block lands just
// above the rows of the block before it.
#include "writer.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <tmmintrin.h>
#endif

namespace {

constexpr uint16_t kBmpMagic = 0x4D42; // "BM"
constexpr uint32_t kBmpHeadersSize = 54;

#pragma pack(push, 1)
struct BmpHeaders {
    uint16_t magic;
    uint32_t fileSize;
    uint16_t reserved1;
    uint16_t reserved2;
    uint32_t pixelOffset;
    uint32_t infoSize;
    int32_t width;
    int32_t height;
    uint16_t planes;
    uint16_t bitsPerPixel;
    uint32_t compression;
    uint32_t imageSize;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t colorsUsed;
    uint32_t colorsImportant;
};
#pragma pack(pop)
static_assert(sizeof(BmpHeaders) == kBmpHeadersSize);

struct BmpState {
    uint64_t rowBytes = 0;
    uint64_t pixelStart = 0;
    uint64_t nextEnd = 0;      // where the next block's rows end
    // Rows of a block, kept for the next block of the file; padding stays zero.
    LockedBuffer rows;
};
BmpState gBmp;

int32_t PelsPerMeter(uint32_t dpi)
{
    return int32_t(uint64_t(dpi) * 10000 / 254 + 1);
}

uint64_t RowBytes(const ImageFileDescriptor& d)
{
    return (ImageBytesPerLine(d) + 3) & ~uint64_t(3);
}

uint64_t PixelStart(const ImageFileDescriptor& d)
{
    return kBmpHeadersSize + 4ull * (d.paletteEntries & 0xFFFF);
}

} // namespace

int BmpImageFits(const ImageFileDescriptor& d)
{
    if (d.imageType > kTypeRgb)
        return kFfBadImageType;
    // The headers hold the file size in 32 bits and the sides as signed values.
    if (d.width > INT32_MAX || d.height > INT32_MAX || RowBytes(d) > UINT32_MAX ||
        PixelStart(d) + RowBytes(d) * d.height > UINT32_MAX)
        return kFfHeaderWrite;
    return kFfOk;
}

int BmpBegin(HANDLE file, const ImageFileDescriptor& d)
{
    gBmp.rows.Free();
    uint32_t entries = d.paletteEntries & 0xFFFF;
    gBmp.rowBytes = RowBytes(d);
    gBmp.pixelStart = PixelStart(d);
    uint64_t imageSize = gBmp.rowBytes * d.height;
    uint64_t fileSize = gBmp.pixelStart + imageSize;
    gBmp.nextEnd = fileSize;
    if (!SeekTo(file, 0))
        return kFfHeaderWrite;
    if (int space = CheckDiskSpace(d, fileSize); space != kFfOk)
        return space;

    BmpHeaders h{};
    h.magic = kBmpMagic;
    h.fileSize = uint32_t(fileSize);
    h.pixelOffset = uint32_t(gBmp.pixelStart);
    h.infoSize = 40;
    h.width = int32_t(d.width);
    h.height = int32_t(d.height);
    h.planes = 1;
    h.bitsPerPixel = d.bitsPerPixel;
    h.imageSize = uint32_t(imageSize);
    h.xPelsPerMeter = PelsPerMeter(d.xResolution);
    h.yPelsPerMeter = PelsPerMeter(d.yResolution);
    h.colorsUsed = entries;
    h.colorsImportant = entries;
    if (!WriteAll(file, &h, sizeof h))
        return kFfHeaderWrite;
    if (entries == 0)
        return kFfOk;
    PaletteView palette(d);
    if (!palette.Ok())
        return kFfNoPalette;
    if (!WriteAll(file, &palette[0], entries * sizeof(RGBQUAD)))
        return kFfHeaderWrite;
    return kFfOk;
}

namespace {

#if defined(__i386__) || defined(__x86_64__)
// Five pixels per 16-byte load; the sixteenth byte is written over by the
// next step, so the loop stops while 16 bytes remain. Answers the pixels done.
__attribute__((target("ssse3"))) uint32_t ReverseRgbSsse3(uint8_t* dst, const uint8_t* src, uint32_t pixels)
{
    const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    uint32_t i = 0;
    for (; i + 6 <= pixels; i += 5, src += 15, dst += 15)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), swap));
    return i;
}
#endif

// BMP stores blue, green, red; four pixels at a time through 32-bit words.
void ReverseRgb(uint8_t* dst, const uint8_t* src, uint32_t pixels)
{
    uint32_t i = 0;
#if defined(__i386__) || defined(__x86_64__)
    if (HasSsse3()) {
        i = ReverseRgbSsse3(dst, src, pixels);
        src += 3 * i;
        dst += 3 * i;
    }
#endif
    for (; i + 4 <= pixels; i += 4, src += 12, dst += 12) {
        uint32_t w[3];
        memcpy(w, src, 12);
        uint32_t o[3] = {
            ((w[0] >> 16) & 0xFF) | (w[0] & 0xFF00) | ((w[0] & 0xFF) << 16) | (((w[1] >> 8) & 0xFF) << 24),
            (w[1] & 0xFF) | ((w[0] >> 24) << 8) | ((w[2] & 0xFF) << 16) | (w[1] & 0xFF000000),
            ((w[1] >> 16) & 0xFF) | ((w[2] >> 24) << 8) | (w[2] & 0xFF0000) | (((w[2] >> 8) & 0xFF) << 24),
        };
        memcpy(dst, o, 12);
    }
    for (; i < pixels; ++i, src += 3, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
}

} // namespace

int BmpWrite(HANDLE file, const ImageFileBlock& b)
{
    const ImageFileDescriptor& d = ActiveImage();
    uint32_t bpl = ActiveBytesPerLine();
    if (bpl == 0 || b.byteCount % bpl != 0)
        return kFfPartialLines;
    uint32_t lines = b.byteCount / bpl;
    uint64_t size = lines * gBmp.rowBytes;
    // More lines than the image holds would overwrite the headers.
    if (size > gBmp.nextEnd - gBmp.pixelStart)
        return kFfDataWrite;
    if (size == 0)
        return kFfOk;
    if (!gBmp.rows.Reserve(size))
        return kFfNoMemory;
    uint8_t* rows = gBmp.rows.Data();
    for (uint32_t i = 0; i < lines; ++i) {
        const uint8_t* src = b.data + uint64_t(i) * bpl;
        uint8_t* dst = rows + uint64_t(lines - 1 - i) * gBmp.rowBytes;
        if (d.imageType == kTypeRgb)
            ReverseRgb(dst, src, bpl / 3);
        else
            memcpy(dst, src, bpl);
    }
    gBmp.nextEnd -= size;
    if (!SeekTo(file, gBmp.nextEnd) || !WriteAll(file, rows, DWORD(size)))
        return kFfDataWrite;
    return kFfOk;
}

int BmpEnd(HANDLE file, uint16_t)
{
    gBmp.rows.Free();
    SeekToEnd(file);
    return kFfOk;
}

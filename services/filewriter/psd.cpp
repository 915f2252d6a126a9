// PSD writer: big-endian header, resolution resource, then one plane per
// channel; blocks are scattered into the planes by their first line.
#include "writer.h"

#include "byteorder.h"

namespace {

// Writes the front matter of a PSD file in one go, then splits interleaved image blocks into
// separate channel planes. PsdBegin computes the sizes in gPsd and writes header, palette and
// resources in file order; PsdWrite depends on those sizes, so PsdBegin has to come first. With
// several channels a block is placed by its first line, so blocks may come in any order. A
// single-channel image has no seek and simply continues at the current file position.
constexpr uint32_t kPsdFixedHeader = 68;
constexpr uint16_t kPsdResolutionInfo = 1005;
// The format's largest side.
constexpr uint32_t kPsdLargestSide = 30000;

struct PsdState {
    uint64_t headerSize = 0;
    uint32_t channels = 0;
    uint32_t sampleBytes = 0;
    uint32_t lineBytes = 0;     // all channels
    uint32_t height = 0;
    uint64_t imageEnd = 0;      // end of the planes in the file
};
PsdState gPsd;

// The other type numbers go into the file unchanged as the mode code; Lab alone needs mapping.
uint16_t PsdColorMode(uint16_t imageType)
{
    return imageType == kTypeLab ? 9 : imageType;
}

// Writes 8 bytes and moves the caller's pointer past them, so two calls fill the 16-byte resource
// body. 300 dpi becomes 01 2C 00 00 00 01 00 01.
void PutResolution(uint8_t*& p, uint32_t dpi)
{
    p = PutBe16(p, uint16_t(dpi));  // fixed point: integer part
    p = PutBe16(p, 0);
    p = PutBe16(p, 1);              // pixels per inch
    p = PutBe16(p, 1);              // width shown in inches
}

} // namespace

int PsdImageFits(const ImageFileDescriptor& d)
{
    if (d.imageType == 5 || d.imageType > kTypeLab)
        return kFfBadImageType;
    if (d.width > kPsdLargestSide || d.height > kPsdLargestSide)
        return kFfHeaderWrite;
    return kFfOk;
}

int PsdBegin(HANDLE file, const ImageFileDescriptor& d)
{
    uint16_t type = d.imageType;
    uint32_t entries = type == kTypeIndexed ? d.paletteEntries & 0xFFFF : 0;
    // The fixed 68 bytes are the 30-byte header plus the 38 resource bytes; the palette sits
    // between them. With 256 entries the planes start at 68 + 768 = 836.
    gPsd.headerSize = kPsdFixedHeader + 3ull * entries;
    gPsd.channels = ImageChannels(d);
    gPsd.sampleBytes = (d.bitsPerSample + 7) / 8;
    gPsd.lineBytes = uint32_t(ImageRawLineBytes(d));  // at most 30000 pixels of 8 bytes
    gPsd.height = d.height;
    gPsd.imageEnd = gPsd.headerSize + uint64_t(gPsd.lineBytes) * d.height;
    uint64_t imageSize = d.bitsPerPixel == 1 ? (uint64_t(d.width) + 7) / 8 * d.height
                                              : uint64_t(d.height) * d.width * gPsd.channels * gPsd.sampleBytes;
    if (CheckDiskSpace(d, gPsd.headerSize + imageSize) != kFfOk)
        return kFfHeaderWrite;

    uint8_t header[30];
    uint8_t* p = header;
    p = PutBytes(p, "8BPS", 4);
    p = PutBe16(p, 1);
    p = PutBytes(p, "\0\0\0\0\0\0", 6);
    p = PutBe16(p, uint16_t(gPsd.channels));
    p = PutBe32(p, d.height);
    p = PutBe32(p, d.width);
    p = PutBe16(p, d.bitsPerSample);
    p = PutBe16(p, PsdColorMode(type));
    p = PutBe32(p, 3 * entries);
    if (!WriteAll(file, header, sizeof header))
        return kFfDataWrite;

    if (entries) {
        if (int r = WritePaletteBytes(file, d, PaletteLayout::Planes, -1); r != kFfOk)
            return r;
    }

    uint8_t resources[38];
    p = resources;
    // Length of the resource section: 4 signature, 2 id, 2 empty name, 4 size and 16 body bytes
    // make 28.
    p = PutBe32(p, 28);
    p = PutBytes(p, "8BIM", 4);
    p = PutBe16(p, kPsdResolutionInfo);
    p = PutBe16(p, 0);
    p = PutBe32(p, 16);
    PutResolution(p, d.xResolution);
    PutResolution(p, d.yResolution);
    p = PutBe32(p, 0);   // no layer and mask information
    p = PutBe16(p, 0);   // raw image data
    return WriteAll(file, resources, sizeof resources) ? kFfOk : kFfDataWrite;
}

namespace {

// Changes the caller's buffer in place before writing, so passing the same buffer again would
// invert or swap it back.
int PsdWriteOneChannel(HANDLE file, const ImageFileBlock& b)
{
    // The lines follow each other up to the end of the plane.
    const uint64_t at = FilePosition(file);
    // The position is compared with imageEnd before the subtraction, which would otherwise wrap to
    // a huge remainder.
    if (at < gPsd.headerSize || at > gPsd.imageEnd || b.byteCount > gPsd.imageEnd - at)
        return kFfDataWrite;
    const ImageFileDescriptor& d = ActiveImage();
    if (d.imageType == kTypeBilevel) {
        // PSD bitmaps mark black with 1.
        for (uint32_t i = 0; i < b.byteCount; ++i)
            b.data[i] = uint8_t(~b.data[i]);
    } else if (gPsd.sampleBytes == 2) {
        SwapBytes16(b.data, b.byteCount / 2);
    }
    return WriteAll(file, b.data, b.byteCount) ? kFfOk : kFfDataWrite;
}

} // namespace

int PsdWrite(HANDLE file, const ImageFileBlock& b)
{
    if (gPsd.channels <= 1)
        return PsdWriteOneChannel(file, b);
    if (b.firstLine < 0)
        return kFfDataWrite;
    const ImageFileDescriptor& d = ActiveImage();
    // The block's share for one channel: 600 bytes of 8-bit RGB give 200 bytes per plane.
    uint32_t planeBytes = b.byteCount / gPsd.channels;
    uint32_t planeLine = gPsd.lineBytes / gPsd.channels;
    uint32_t pixels = planeBytes / gPsd.sampleBytes;
    if (planeBytes == 0)
        return kFfOk;
    const uint64_t planeSize = uint64_t(planeLine) * gPsd.height;
    // Testing firstLine against the height first keeps the subtraction from going below zero.
    if (uint64_t(b.firstLine) > gPsd.height || planeBytes > planeSize - uint64_t(b.firstLine) * planeLine)
        return kFfDataWrite;
    LockedBuffer buffer;
    if (!buffer.Reserve(planeBytes))
        return kFfNoMemory;
    uint8_t* plane = buffer.Data();
    int result = kFfOk;
    for (uint32_t c = 0; c < gPsd.channels && result == kFfOk; ++c) {
        if (gPsd.sampleBytes == 2) {
            const uint8_t* src = b.data + 2 * c;
            for (uint32_t i = 0; i < pixels; ++i, src += 2 * gPsd.channels) {
                plane[2 * i] = src[1];
                plane[2 * i + 1] = src[0];
            }
        } else {
            const uint8_t* src = b.data + c;
            for (uint32_t i = 0; i < pixels; ++i, src += gPsd.channels)
                plane[i] = *src;
        }
        uint64_t at = gPsd.headerSize + (uint64_t(c) * d.height + uint64_t(b.firstLine)) * planeLine;
        if (!SeekTo(file, at) || !WriteAll(file, plane, planeBytes))
            result = kFfDataWrite;
    }
    return result;
}

// Nothing follows the planes, and the header already holds the final sizes.
int PsdEnd(HANDLE, uint16_t)
{
    return kFfOk;
}

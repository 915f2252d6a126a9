// Raw temporary file: the bare lines, so blocks can be placed anywhere.
#include "writer.h"

namespace {

// Stores image lines without header or padding between them, so a line's offset is its number
// times the line size. RawBegin sets the two sizes that RawWrite checks blocks against, and
// rewinds the file. Blocks then continue at the file position, go to a given line, or fill a
// rectangle line by line.
uint32_t gRawLineBytes = 0;
uint32_t gRawLines = 0;

// Whole bytes left of column x: 10 pixels of 16-bit RGB give 10 * 3 * 2 = 60. For 1-bit images x
// rounds down to a byte, so 19 gives 2.
uint64_t XOffsetBytes(const ImageFileDescriptor& d, int32_t x)
{
    if (d.bitsPerSample == 1)
        return uint64_t(x) / 8;
    return uint64_t(x) * ImageChannels(d) * ((d.bitsPerSample + 7) / 8);
}

} // namespace

int RawBegin(HANDLE file, const ImageFileDescriptor& d)
{
    // The real format's checks at command 1 keep a line within 32 bits.
    gRawLineBytes = uint32_t(ImageRawLineBytes(d));
    gRawLines = d.height;
    if (!SeekTo(file, 0))
        return kFfHeaderWrite;
    return CheckDiskSpace(d, uint64_t(gRawLineBytes) * d.height);
}

int RawWrite(HANDLE file, const ImageFileBlock& b)
{
    // Negative values would turn into huge offsets in the unsigned casts below.
    if (b.firstLine < 0 || b.xOffset < 0)
        return kFfDataWrite;
    // The file never grows past the image.
    const uint64_t size = uint64_t(gRawLineBytes) * gRawLines;
    switch (b.mode) {
    case kModeNextLines: {
        const uint64_t at = FilePosition(file);
        if (at > size || b.byteCount > size - at)
            return kFfDataWrite;
        return WriteAll(file, b.data, b.byteCount) ? kFfOk : kFfDataWrite;
    }
    case kModeLinesAt: {
        const uint64_t at = uint64_t(b.firstLine) * b.bytesPerLine;
        if (uint64_t(b.firstLine) >= gRawLines || at > size || b.byteCount > size - at)
            return kFfDataWrite;
        if (!SeekTo(file, at))
            return kFfDataWrite;
        return WriteAll(file, b.data, b.byteCount) ? kFfOk : kFfDataWrite;
    }
    case kModeRectangle: {
        const ImageFileDescriptor& d = ActiveImage();
        if (b.bytesPerLine == 0 || b.bytesPerLine > gRawLineBytes)
            return kFfDataWrite;
        uint64_t at = XOffsetBytes(d, b.xOffset) + uint64_t(b.firstLine) * gRawLineBytes;
        // A trailing part shorter than a line is dropped by the division.
        uint32_t lines = b.byteCount / b.bytesPerLine;
        if (!RectangleInside(b.firstLine, lines, XOffsetBytes(d, b.xOffset), b.bytesPerLine, gRawLines,
                             gRawLineBytes))
            return kFfDataWrite;
        // Seeks per line because the rectangle may be narrower than the image.
        for (uint32_t i = 0; i < lines; ++i, at += gRawLineBytes) {
            if (!SeekTo(file, at) || !WriteAll(file, b.data + uint64_t(i) * b.bytesPerLine, b.bytesPerLine))
                return kFfDataWrite;
        }
        return kFfOk;
    }
    default:
        return kFfDataWrite;
    }
}

// The last block may have ended anywhere, so the file pointer moves to the end.
int RawEnd(HANDLE file, uint16_t)
{
    SeekToEnd(file);
    return kFfOk;
}

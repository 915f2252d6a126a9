// File-source reading. The file's position belongs to the library during the
// scan; the handle is the caller's and is never closed here.
#include "file_source.h"

#include <windows.h>

#include <cstring>

#include "../api/driver_state.h"
#include "../api/support.h"
#include "../device/device_model.h"
#include "scale_stage.h"

namespace {

constexpr int32_t kBaseUnit = 1200;
constexpr uint8_t kGrayFromBlue = 0x20;
constexpr uint8_t kGrayFromGreen = 0x40;
constexpr uint32_t kLineArtLevel = 128;

// Sizes that follow from a header.
struct RawGeometry {
    uint32_t samplesPerPixel = 1;
    uint32_t bitsPerPixel = 0;
    uint32_t bytesPerSample = 1;
    uint32_t bytesPerPixel = 0;
    uint32_t samplesPerLine = 0;
    uint32_t pixelsPerLine = 0;
};

// Works for the file's header and the scan's alike. An 8-bit mode 6 line of 7650 bytes gives 7650
// samples and 2550 pixels; a 12-bit sample takes two bytes. One-bit lines count eight samples to
// the byte and get bytesPerPixel 0, as no whole byte belongs to a pixel.
RawGeometry DeriveRawGeometry(const RawImageHeader& h)
{
    RawGeometry g;
    const uint32_t bits = static_cast<uint32_t>(h.bitsPerSample);
    const uint32_t bytesPerLine = static_cast<uint32_t>(h.bytesPerLine);
    g.samplesPerPixel = h.mode == 6 ? 3 : 1;
    g.bitsPerPixel = bits * g.samplesPerPixel;
    g.bytesPerSample = (bits + 7) / 8;
    g.samplesPerLine = bits == 1 ? bytesPerLine * 8 : bytesPerLine / g.bytesPerSample;
    g.pixelsPerLine = g.samplesPerLine / g.samplesPerPixel;
    g.bytesPerPixel = bits == 1 ? 0 : g.samplesPerPixel * g.bytesPerSample;
    return g;
}

// State of one file scan, kept between reads: OpenFileSource fills it, and each delivered line
// advances remainder, delivered, rowsRead and the file position together.
struct FileSource {
    bool prepared = false;
    bool ready = false;
    HFILE file = HFILE_ERROR;
    RawImageHeader fileHeader = {};
    RawImageHeader scanHeader = {};
    uint8_t grayChannel = 0;
    RawGeometry fileGeometry;
    RawGeometry scanGeometry;
    bool reduceX = false;
    bool reduceY = false;
    bool convert = false;
    uint32_t columns = 0;
    // Length of a full window row in file format; bytesPerRow is the part of it that the file
    // really holds, and ReadRow fills the difference.
    uint32_t segmentBytes = 0;
    uint32_t bytesPerRow = 0;
    uint32_t rows = 0;
    uint32_t availableRows = 0;
    uint32_t remainder = 0;
    uint32_t delivered = 0;
    uint32_t rowsRead = 0;
    DataBuffer row;
    DataBuffer reduced;
    DataBuffer accumulator;
};

FileSource g_source;

// Rounds up so that a partly covered column or row is still read: 100 pixels at 300 dpi from a 400
// dpi file need 134 columns, not 133. The divisor must not be zero.
uint32_t CeilDiv(uint64_t a, uint64_t b)
{
    return static_cast<uint32_t>((a + b - 1) / b);
}

// Puts the requested scan into the form of a file header, so that both can be compared field by
// field. The device parameters and scan sizes must be settled before this runs.
RawImageHeader BuildScanHeader()
{
    const UdScanParameters& d = g_deviceParameters;
    RawImageHeader h = {};
    h.mode = d.composition;
    h.bitsPerSample = d.bitsPerSample;
    h.originUnits = kBaseUnit;
    h.originX = d.left;
    h.originY = d.top;
    h.bytesPerLine = static_cast<int32_t>(g_scanSizes.inputBytesPerLine);
    h.lines = static_cast<int32_t>(g_scanSizes.inputLines);
    h.xResolution = d.xResolution;
    h.yResolution = d.yResolution;
    return h;
}

bool HeaderUsable(const RawImageHeader& f, const RawImageHeader& s)
{
    // The later steps can only reduce resolution and drop sample bytes, so the file has to be at
    // least as fine as the scan in both directions and in depth.
    if (f.xResolution < s.xResolution || f.yResolution < s.yResolution || f.bitsPerSample < s.bitsPerSample ||
        f.originUnits != s.originUnits)
        return false;
    // Line-art files have no whole bytes per pixel to cut a window from.
    if (f.bitsPerSample < 8 || f.bitsPerSample > 16 || f.bytesPerLine <= 0 || f.lines <= 0 || s.xResolution <= 0 ||
        s.yResolution <= 0)
        return false;
    // A window before the file's origin would seek into the header.
    return s.originX >= f.originX && s.originY >= f.originY;
}

// Computes the window; false when it starts at or past the file's right or
// bottom edge (nothing of the file to read).
bool ComputeSourceWindow()
{
    FileSource& s = g_source;
    const RawImageHeader& f = s.fileHeader;
    const RawImageHeader& c = s.scanHeader;
    const RawGeometry& fg = s.fileGeometry;
    s.columns = CeilDiv(uint64_t(s.scanGeometry.pixelsPerLine) * f.xResolution, c.xResolution);
    s.segmentBytes = s.columns * fg.bytesPerPixel;
    // Origins are in 1200ths of an inch: an offset of 600 units in a 300 dpi file is column 150.
    // HeaderUsable has ruled out negative offsets, which would wrap in the unsigned result.
    const auto firstColumn = static_cast<uint64_t>(double(c.originX - f.originX) * f.xResolution / f.originUnits);
    const auto firstRow = static_cast<uint64_t>(double(c.originY - f.originY) * f.yResolution / f.originUnits);
    if (firstColumn >= fg.pixelsPerLine || firstRow >= uint64_t(f.lines))
        return false;
    // Cuts the row at the file's right edge. With 1000 pixels per line, a first column of 900 and
    // 200 columns, 100 pixels lie outside; at three bytes each, 300 of the 600 bytes are read.
    s.bytesPerRow = s.segmentBytes;
    if (firstColumn + s.columns > fg.pixelsPerLine)
        s.bytesPerRow -= static_cast<uint32_t>((firstColumn + s.columns - fg.pixelsPerLine) * fg.bytesPerPixel);
    s.rows = CeilDiv(uint64_t(c.lines) * f.yResolution, c.yResolution);
    s.availableRows = firstRow + s.rows > uint64_t(f.lines) ? static_cast<uint32_t>(f.lines - firstRow) : s.rows;
    const uint64_t skip = firstRow * uint64_t(f.bytesPerLine) + firstColumn * fg.bytesPerPixel;
    const uint64_t end = sizeof(RawImageHeader) + skip;
    // Leaves the file at the first pixel of the window, where ReadRow expects it. Seek offsets are
    // signed 32-bit, so a window starting beyond that range is refused.
    return end <= INT32_MAX && FileSeek(s.file, static_cast<int32_t>(end), FILE_BEGIN) == static_cast<int32_t>(end);
}

bool AllocSourceBuffers()
{
    FileSource& s = g_source;
    // One 32-bit sum per sample of a window row. The block arrives zero-filled, so the first sums
    // start from nothing.
    if (s.reduceY && !AllocDataBuffer(&s.accumulator, s.columns * s.fileGeometry.samplesPerPixel * 4))
        return false;
    if ((s.reduceX || s.convert) && !AllocDataBuffer(&s.row, s.segmentBytes))
        return false;
    // A separate buffer for the reduced line is needed only when conversion follows a reduction.
    // It holds scan pixels still in the file's sample format.
    const uint64_t reduced = uint64_t(s.scanGeometry.pixelsPerLine) * s.fileGeometry.bytesPerPixel;
    return !((s.reduceX || s.reduceY) && s.convert) || AllocDataBuffer(&s.reduced, static_cast<uint32_t>(reduced));
}

// High byte of a sample, for 8-bit output.
uint8_t HighByte(const uint8_t* at, uint32_t bytesPerSample)
{
    return bytesPerSample == 2 ? at[1] : at[0];
}

// HeaderUsable keeps the file at least as deep as the scan, so unequal sizes mean two bytes going
// to one: the stored pair CD AB becomes AB.
void NarrowSamples(uint8_t* out, const uint8_t* in, uint32_t samples, uint32_t fileBytes, uint32_t scanBytes)
{
    if (fileBytes == scanBytes) {
        std::memcpy(out, in, uint64_t(samples) * scanBytes);
        return;
    }
    for (uint32_t i = 0; i < samples; ++i)
        out[i] = HighByte(in + i * fileBytes, fileBytes);
}

void PackLineArt(uint8_t* out, const uint8_t* in, uint32_t pixels, uint32_t step, uint32_t fileBytes)
{
    // Bits are only ever set below, so the old contents must go first; this also leaves any unused
    // bits of the last byte at 0.
    std::memset(out, 0, (pixels + 7) / 8);
    for (uint32_t x = 0; x < pixels; ++x) {
        // The level itself stays 0: 128 gives a clear bit, 129 a set one. The leftmost pixel is
        // the top bit, so pixel 10 sets 0x20 in byte 1.
        if (HighByte(in + x * step, fileBytes) > kLineArtLevel)
            out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
}

// Gray is one channel taken as it stands, not a weighted mix of the three.
void ColourToGray(uint8_t* out, const uint8_t* in, uint32_t pixels, uint32_t fileBytes, uint32_t scanBytes,
                  uint32_t channel)
{
    const uint32_t step = 3 * fileBytes;
    for (uint32_t x = 0; x < pixels; ++x) {
        const uint8_t* sample = in + x * step + channel * fileBytes;
        if (scanBytes == 2)
            std::memcpy(out + 2 * x, sample, 2);
        else
            out[x] = HighByte(sample, fileBytes);
    }
}

// From the file's composition and depth to the scan's; combinations with no
// rule leave the line as it is.
void ConvertFileRow(uint8_t* out, const uint8_t* in)
{
    const FileSource& s = g_source;
    const RawGeometry& fg = s.fileGeometry;
    const RawGeometry& sg = s.scanGeometry;
    const uint32_t pixels = sg.pixelsPerLine;
    const uint32_t fileBytes = fg.bytesPerSample;
    const int32_t scanMode = s.scanHeader.mode;
    const int32_t scanBits = s.scanHeader.bitsPerSample;
    if (s.fileHeader.mode == 6) {
        // The channel setting is compared as a whole value, not bit by bit; whatever matches
        // neither constant selects the first sample of the pixel.
        const uint32_t channel = s.grayChannel == kGrayFromBlue ? 2 : s.grayChannel == kGrayFromGreen ? 1 : 0;
        if (scanMode == 6)
            NarrowSamples(out, in, pixels * 3, fileBytes, sg.bytesPerSample);
        else if (scanMode == 2)
            ColourToGray(out, in, pixels, fileBytes, sg.bytesPerSample, channel);
        else if (scanBits == 1)
            PackLineArt(out, in + channel * fileBytes, pixels, 3 * fileBytes, fileBytes);
        return;
    }
    if (scanMode == 2)
        NarrowSamples(out, in, pixels, fileBytes, sg.bytesPerSample);
    else if (scanBits == 1)
        PackLineArt(out, in, pixels, fileBytes, fileBytes);
}

// Reads the next row of the window; false on a short read.
bool ReadRow(uint8_t* row)
{
    FileSource& s = g_source;
    const uint32_t got = ReadFileChunked(s.file, row, s.bytesPerRow);
    if (got != s.bytesPerRow)
        return false;
    const uint32_t bpp = s.fileGeometry.bytesPerPixel;
    // Repeats the last pixel read up to the full window width, so that reduction and conversion
    // see real samples beyond the file's right edge and not leftovers.
    for (uint32_t at = s.bytesPerRow; bpp && at + bpp <= s.segmentBytes; at += bpp)
        std::memcpy(row + at, row + s.bytesPerRow - bpp, bpp);
    // Counted before the move is chosen: with three available rows, the third read already steps
    // back to its own start, and the fourth gets the third row again. Otherwise the move skips to
    // the same column of the next file line.
    ++s.rowsRead;
    // Past the last available row the same row is read again.
    const int32_t move = s.rowsRead >= s.availableRows
                             ? -static_cast<int32_t>(s.bytesPerRow)
                             : s.fileHeader.bytesPerLine - static_cast<int32_t>(s.bytesPerRow);
    FileSeek(s.file, move, FILE_CURRENT);
    return true;
}

// One scan line into `line`; false on a read failure.
bool DeliverLine(uint8_t* line)
{
    FileSource& s = g_source;
    const RawImageHeader& f = s.fileHeader;
    const RawImageHeader& c = s.scanHeader;
    const RawGeometry& fg = s.fileGeometry;
    // Without horizontal reduction or conversion a window row is no longer than the scan line, so
    // rows are read straight into the caller's line, even when several of them are then reduced
    // into it.
    uint8_t* row = (s.reduceX || s.convert) ? s.row.data : line;
    uint8_t* reducedOut = s.convert ? (s.reduced.data ? s.reduced.data : s.row.data) : line;
    const uint32_t bits = static_cast<uint32_t>(f.bitsPerSample);
    const uint32_t pixels = s.scanGeometry.pixelsPerLine;
    // Repeats until a line is complete. Without vertical reduction one row is enough; with it,
    // AreaReduce takes further rows until it reports a finished line, and handles the width in the
    // same call.
    for (;;) {
        if (!ReadRow(row))
            return false;
        if (s.reduceY) {
            if (!AreaReduce(reducedOut, c.xResolution, c.yResolution, pixels, row, f.xResolution, f.yResolution,
                            s.columns, bits, fg.samplesPerPixel, reinterpret_cast<uint32_t*>(s.accumulator.data),
                            &s.remainder))
                continue;
        } else if (s.reduceX) {
            AreaReduceRow(reducedOut, c.xResolution, pixels, row, f.xResolution, s.columns, bits, fg.samplesPerPixel);
        } else {
            reducedOut = row;
        }
        break;
    }
    // Conversion comes last, so line art is thresholded on the reduced samples and not on single
    // file pixels.
    if (s.convert)
        ConvertFileRow(line, reducedOut);
    ++s.delivered;
    return true;
}

} // namespace

int OpenFileSource()
{
    FileSource& s = g_source;
    // Set before anything can fail, so a refused source is not opened again by each read; ready
    // follows only when every step has succeeded.
    s.prepared = true;
    s.ready = false;
    s.delivered = s.rowsRead = 0;
    const auto* record = static_cast<const SourceFileRecord*>(g_scanOptions.rawFile);
    if (!record)
        return UD_REFUSED;
    s.file = static_cast<HFILE>(record->file);
    s.scanHeader = BuildScanHeader();
    s.grayChannel = g_deviceParameters.channel;
    if (FileSeek(s.file, 0, FILE_BEGIN) != 0 ||
        ReadFileChunked(s.file, &s.fileHeader, sizeof s.fileHeader) != sizeof s.fileHeader)
        return UD_REFUSED;
    const RawImageHeader& f = s.fileHeader;
    const RawImageHeader& c = s.scanHeader;
    // Must come before the geometry: a file depth of 0 would make bytesPerSample 0 and divide by
    // it.
    if (!HeaderUsable(f, c))
        return UD_REFUSED;
    s.fileGeometry = DeriveRawGeometry(f);
    s.scanGeometry = DeriveRawGeometry(c);
    s.reduceX = f.xResolution > c.xResolution;
    s.reduceY = f.yResolution > c.yResolution;
    s.convert = f.mode != c.mode || f.bitsPerSample != c.bitsPerSample;
    // Starts at half the scan resolution, 150 for 300 dpi. AreaReduce carries the value from row
    // to row and line to line, so it is set only once per scan.
    s.remainder = static_cast<uint32_t>(c.yResolution) / 2;
    // The window comes first because the buffer sizes depend on its columns and segmentBytes.
    if (!ComputeSourceWindow() || !AllocSourceBuffers())
        return UD_REFUSED;
    s.ready = true;
    return UD_OK;
}

int ReadFileSource(StageContext*, uint8_t* buffer, uint32_t size, uint32_t* got)
{
    FileSource& s = g_source;
    *got = 0;
    if (!s.prepared)
        OpenFileSource();
    if (!s.ready)
        return UD_REFUSED;
    const uint32_t lineBytes = static_cast<uint32_t>(s.scanHeader.bytesPerLine);
    const uint32_t lines = static_cast<uint32_t>(s.scanHeader.lines);
    // Only whole lines are delivered, and no more than the scan has left. After the last line this
    // gives 0, and the call succeeds with no bytes.
    uint32_t n = lineBytes ? size / lineBytes : 0;
    if (n > lines - s.delivered)
        n = lines - s.delivered;
    for (uint32_t i = 0; i < n; ++i) {
        // On a failed line, got still counts the lines completed before it.
        if (!DeliverLine(buffer + uint64_t(i) * lineBytes))
            return UD_REFUSED;
        *got += lineBytes;
    }
    return UD_OK;
}

void CloseFileSource()
{
    FileSource& s = g_source;
    FreeDataBuffer(&s.row);
    FreeDataBuffer(&s.reduced);
    FreeDataBuffer(&s.accumulator);
    // Makes the next read open the source afresh, with the header read again and new buffers.
    s.prepared = false;
    s.ready = false;
}

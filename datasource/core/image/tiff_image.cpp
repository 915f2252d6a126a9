/*
 * Opens a TIFF file, checks its directory against the real file size and hands out its pixel
 * lines; it also builds the list of image paths for another program. The constructor runs
 * ReadHeader, which fills the geometry fields through ReadEntries and ends with StripsLieInFile;
 * ReadLines refuses to work unless that succeeded. File data is fetched through ReadAt, which
 * tracks the file position between calls. UImageList owns the paths and the array that its host
 * pair points into.
 */
#include "image/tiff_image.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t kLittleEndian = 0x4949;  // "II"
constexpr uint16_t kTiffMagic = 42;

constexpr uint16_t kTagWidth = 256;
constexpr uint16_t kTagLength = 257;
constexpr uint16_t kTagBitsPerSample = 258;
constexpr uint16_t kTagStripOffsets = 273;
constexpr uint16_t kTagSamplesPerPixel = 277;
constexpr uint16_t kTagRowsPerStrip = 278;
constexpr uint16_t kTagXResolution = 282;
constexpr uint16_t kTagYResolution = 283;
constexpr uint16_t kTagResolutionUnit = 296;

constexpr uint16_t kUnitCentimetre = 3;
constexpr uint32_t kEntrySize = 12;

uint16_t ReadLe16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t ReadLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

UTiffImage::UTiffImage(const char* path)
    : file(OpenForReading(path))
{
    if (file.IsOpen())
        valid = ReadHeader();
}

// Reads exactly 'bytes' at 'offset', seeking only when the file is elsewhere.
bool UTiffImage::ReadAt(uint64_t offset, void* out, uint32_t bytes)
{
    if (!file.IsOpen())
        return false;
    if (position != int64_t(offset)) {
        LARGE_INTEGER to;
        to.QuadPart = LONGLONG(offset);
        if (!SetFilePointerEx(file.Get(), to, nullptr, FILE_BEGIN))
            return false;
    }
    DWORD got = 0;
    const BOOL ok = ReadFile(file.Get(), out, bytes, &got, nullptr);
    // ReadFile also succeeds when the file ends early, so got is compared with bytes. Position
    // advances by got alone and stays true after such a short read.
    position = int64_t(offset) + got;
    return ok && got == bytes;
}

bool UTiffImage::ReadHeader()
{
    // The file comes from an outside program: every count and offset is
    // checked against the file before it is used.
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.Get(), &size))
        return false;
    fileSize = uint64_t(size.QuadPart);

    uint8_t header[8];
    if (!ReadAt(0, header, sizeof header))
        return false;
    if (ReadLe16(header) != kLittleEndian || ReadLe16(header + 2) != kTiffMagic)
        return false;
    if (!ReadEntries(ReadLe32(header + 4)))
        return false;

    // Done after the loop, because the unit's tag 296 follows the resolution tags 282 and 283 in a
    // sorted directory. 118 per centimetre becomes 299.
    if (resolutionUnit == kUnitCentimetre) {
        xResolution = uint32_t(xResolution * 2.54);
        yResolution = uint32_t(yResolution * 2.54);
    }

    // Rounds the bits up to whole bytes: 33 pixels of 1 bit give 40 / 8 = 5. The largest values of
    // the three fields still fit in 64 bits. A missing tag leaves its field 0 and so the result 0.
    const uint64_t lineBytes = (uint64_t(samplesPerPixel) * width * bitsPerSample + 7) / 8;
    if (lineBytes == 0 || lineBytes > fileSize)
        return false;
    bytesPerLine = uint32_t(lineBytes);
    if (length == 0 || stripCount == 0 || stripOffsets.size() != stripCount)
        return false;
    return StripsLieInFile();
}

bool UTiffImage::ReadEntries(uint32_t directoryOffset)
{
    uint8_t countBytes[2];
    if (uint64_t(directoryOffset) + 2 > fileSize || !ReadAt(directoryOffset, countBytes, 2))
        return false;
    entryCount = ReadLe16(countBytes);

    // The entries and the next directory's offset after them.
    const uint32_t tableBytes = uint32_t(entryCount) * kEntrySize + 4;
    if (uint64_t(directoryOffset) + 2 + tableBytes > fileSize)
        return false;
    // The table is copied whole before the loop, since some cases below read from other offsets.
    // An entry has its tag at 0, its count at 4 and its value at 8; if a tag occurs twice, the
    // later value stands.
    std::vector<uint8_t> table(tableBytes);
    if (!ReadAt(uint64_t(directoryOffset) + 2, table.data(), tableBytes))
        return false;

    for (uint32_t i = 0; i < entryCount; ++i) {
        const uint8_t* entry = table.data() + i * kEntrySize;
        const uint16_t tag = ReadLe16(entry);
        const uint32_t count = ReadLe32(entry + 4);
        const uint32_t value = ReadLe32(entry + 8);
        switch (tag) {
        case kTagWidth:
            width = value;
            break;
        case kTagLength:
            length = value;
            break;
        case kTagBitsPerSample:
            // Two 16-bit values fit in the entry, so from count 3 on (6 bytes) value is an offset.
            // The first sample's depth then stands for the others too. 64-bit arithmetic keeps a
            // huge count from wrapping.
            if (uint64_t(count) * 2 > 4) {
                uint8_t first[2];
                if (!ReadAt(value, first, 2))
                    return false;
                bitsPerSample = ReadLe16(first);
            } else {
                bitsPerSample = uint16_t(value);
            }
            break;
        case kTagStripOffsets:
            if (!ReadStripOffsets(count, value))
                return false;
            break;
        case kTagSamplesPerPixel:
            samplesPerPixel = uint16_t(value);
            break;
        case kTagRowsPerStrip:
            rowsPerStrip = value;
            break;
        case kTagXResolution:
            if (!ReadResolution(value, xResolution))
                return false;
            break;
        case kTagYResolution:
            if (!ReadResolution(value, yResolution))
                return false;
            break;
        case kTagResolutionUnit:
            resolutionUnit = uint16_t(value);
            break;
        default:
            break;
        }
    }

    // A file of several images is not ours to read.
    return ReadLe32(table.data() + entryCount * kEntrySize) == 0;
}

bool UTiffImage::ReadStripOffsets(uint32_t count, uint32_t value)
{
    // stripCount has 16 bits, and 65536 would be cut to 0. The limit also holds the list below to
    // 262140 bytes.
    if (count == 0 || count > 0xFFFF)
        return false;
    stripCount = uint16_t(count);
    stripOffsets.assign(count, 0);
    if (count == 1) {
        stripOffsets[0] = value;
        return true;
    }
    const uint32_t bytes = count * 4;
    if (uint64_t(value) + bytes > fileSize)
        return false;
    std::vector<uint8_t> raw(bytes);
    if (!ReadAt(value, raw.data(), bytes))
        return false;
    for (uint32_t k = 0; k < count; ++k)
        stripOffsets[k] = ReadLe32(raw.data() + 4 * k);
    return true;
}

// The quotient drops its fraction, 1000 / 3 giving 333. On failure resolution keeps its old value.
bool UTiffImage::ReadResolution(uint32_t offset, uint32_t& resolution)
{
    uint8_t rational[8];
    if (!ReadAt(offset, rational, sizeof rational))
        return false;
    const uint32_t numerator = ReadLe32(rational);
    const uint32_t denominator = ReadLe32(rational + 4);
    if (denominator == 0)
        return false;
    resolution = denominator == 1 ? numerator : numerator / denominator;
    return true;
}

// Every line must have a strip, and every strip's lines must lie in the file.
bool UTiffImage::StripsLieInFile() const
{
    if (stripCount == 1)
        return uint64_t(stripOffsets[0]) + uint64_t(length) * bytesPerLine <= fileSize;
    if (rowsPerStrip == 0)
        return false;
    const uint64_t stripsNeeded = (uint64_t(length) + rowsPerStrip - 1) / rowsPerStrip;
    if (stripsNeeded > stripCount)
        return false;
    // Strips beyond those needed are not checked, as ReadLines does not reach them. With 40 lines
    // at 16 a strip, k stops at 2 and rows is 40 - 32 = 8; k < stripsNeeded keeps the subtraction
    // above zero.
    for (uint64_t k = 0; k < stripsNeeded; ++k) {
        const uint64_t rows = std::min<uint64_t>(rowsPerStrip, length - k * rowsPerStrip);
        if (stripOffsets[k] + rows * bytesPerLine > fileSize)
            return false;
    }
    return true;
}

// buffer must have room for bytes, which may end within a line. On failure it may be partly filled
// and not inverted.
bool UTiffImage::ReadLines(int32_t line, uint8_t* buffer, uint32_t bytes)
{
    if (!valid || line < 0 || uint32_t(line) >= length)
        return false;

    if (stripCount == 1) {
        if (!ReadAt(stripOffsets[0] + uint64_t(line) * bytesPerLine, buffer, bytes))
            return false;
    } else {
        uint32_t done = 0;
        for (uint32_t l = uint32_t(line); done < bytes; ++l) {
            if (l >= length)
                return false;
            const uint64_t offset =
                stripOffsets[l / rowsPerStrip] + uint64_t(l % rowsPerStrip) * bytesPerLine;
            const uint32_t part = std::min(bytesPerLine, bytes - done);
            if (!ReadAt(offset, buffer + done, part))
                return false;
            done += part;
        }
    }

    // The processor stores four-sample images with inverted values.
    if (samplesPerPixel == 4)
        for (uint32_t i = 0; i < bytes; ++i)
            buffer[i] = uint8_t(255 - buffer[i]);
    return true;
}

void UImageList::Add(const char* path, char lightPath)
{
    const size_t n = std::strlen(path) + 1;
    auto text = std::make_unique<char[]>(n);
    std::memcpy(text.get(), path, n);

    UscanImageInfo entry{};
    entry.path = text.get();
    entry.lightPath = uint8_t(lightPath);
    // The text has its owner before an entry points at it. Growth of texts moves the owners but
    // not the characters, so entry.path stays good.
    texts.push_back(std::move(text));
    entries.push_back(entry);

    // Taken anew after each push, since growth may move the array; an entries pointer saved before
    // an Add can go stale.
    hostList.count = int32_t(entries.size());
    hostList.entries = entries.data();
}

UscanImageList* UImageList::GetHostList()
{
    return entries.empty() ? nullptr : &hostList;
}

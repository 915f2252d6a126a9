// TIFF writer: Intel byte order, one IFD, one uncompressed strip. The tag
// values that do not fit their entry follow the IFD in a fixed order; the
// image data follows them.
#include "writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The Software tag counts the terminating zero, as sizeof does: 15 characters give a count of 16.
constexpr char kSoftwareName[] = "Vesk VeloraScan";
constexpr uint32_t kDescriptionTagLength = 48;
constexpr uint32_t kTiffHeaderSize = 8;
// More than the header, IFD and out-of-line values can take (a 65535-entry
// colour map and four 65535-byte private blocks included).
constexpr uint64_t kTiffHeaderRoom = 1 << 20;
// Offsets and byte counts are 32-bit.
constexpr uint64_t kTiffLargestFile = 0xFFFFFFFF;

// The numbers are TIFF's own field type codes and go into the file unchanged.
enum TiffType : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5 };

enum TiffTag : uint16_t {
    kNewSubfileType = 254,
    kImageWidth = 256,
    kImageLength = 257,
    kBitsPerSample = 258,
    kCompression = 259,
    kPhotometric = 262,
    kImageDescription = 270,
    kModel = 272,
    kStripOffsets = 273,
    kSamplesPerPixel = 277,
    kRowsPerStrip = 278,
    kStripByteCounts = 279,
    kXResolution = 282,
    kYResolution = 283,
    kPlanarConfiguration = 284,
    kResolutionUnit = 296,
    kSoftware = 305,
    kDateTime = 306,
    kPredictor = 317,
    kColorMap = 320,
    kDotRange = 336,
    // The four private tags must stay consecutive, because the block slot is computed as tag -
    // kPrivate20.
    kPrivate20 = 37458,
    kPrivate21 = 37459,
    kPrivate22 = 37460,
    kPrivate23 = 37461,
};

// Ascending: the IFD order.
constexpr TiffTag kIfdTags[] = {
    kNewSubfileType, kImageWidth, kImageLength, kBitsPerSample, kCompression, kPhotometric,
    kImageDescription, kModel, kStripOffsets, kSamplesPerPixel, kRowsPerStrip, kStripByteCounts,
    kXResolution, kYResolution, kPlanarConfiguration, kResolutionUnit, kSoftware, kDateTime,
    kPredictor, kColorMap, kDotRange, kPrivate20, kPrivate21, kPrivate22, kPrivate23,
};
// TiffBegin adds each listed tag at most once, so an array of this size cannot overflow.
constexpr int kMaxEntries = sizeof kIfdTags / sizeof kIfdTags[0];

// The order of the out-of-line values.
constexpr TiffTag kDataAreaTags[] = {
    kBitsPerSample, kXResolution, kYResolution, kSoftware, kDateTime, kColorMap, kDotRange,
    kImageDescription, kModel, kPrivate20, kPrivate21, kPrivate22, kPrivate23,
};

#pragma pack(push, 1)
// Written to disk as it lies in memory, hence the packing. The value field holds the value itself
// when that takes up to 4 bytes, otherwise its file offset.
struct TiffEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint8_t value[4];
};
#pragma pack(pop)
static_assert(sizeof(TiffEntry) == 12);

// State of the one image being written. TiffBegin fills it and TiffWrite relies on dataStart,
// imageBytes and bytesPerLine. The TGA writer sets just those three through TiffSetImageArea, so
// nothing on the writing path may depend on the image pointer or the entries.
struct TiffState {
    // Not owned: the descriptor has to stay alive while TiffBegin builds the tags from it.
    const ImageFileDescriptor* image = nullptr;
    TiffEntry entries[kMaxEntries] = {};
    int entryCount = 0;
    uint64_t dataStart = 0;
    uint64_t imageBytes = 0;
    uint32_t bytesPerLine = 0;
    bool fixedClock = false;
    SYSTEMTIME clock{};
};
TiffState gTiff;

uint32_t TypeSize(uint16_t type)
{
    switch (type) {
    case kShort: return 2;
    case kLong: return 4;
    case kRational: return 8;
    default: return 1;
    }
}

// Decides where a value goes. BitsPerSample of a gray image takes 2 bytes and stays in the entry;
// for RGB it takes 3 * 2 = 6 and goes out of line. The largest colour map, 3 * 65535 shorts, is
// far from overflowing 32 bits.
uint32_t ValueSize(const TiffEntry& e)
{
    return e.count * TypeSize(e.type);
}

// A short sits in the first two bytes of the field; the other two keep the zeros the entry was
// created with.
void SetShort(TiffEntry& e, uint16_t v)
{
    memcpy(e.value, &v, 2);
}

void SetLong(TiffEntry& e, uint32_t v)
{
    memcpy(e.value, &v, 4);
}

// The results are TIFF's photometric codes. Bilevel and gray share the default.
uint16_t Photometric(uint16_t imageType)
{
    switch (imageType) {
    case kTypeIndexed: return 3;
    case kTypeRgb: return 2;
    case kTypeCmyk: return 5;
    case kTypeLab: return 8;
    default: return 1;   // black is zero
    }
}

// Reads the 16-bit length in front of the block's data. A slot without a block and a failed lock
// both give 0, the same as an empty block.
uint32_t PrivateBlockLength(int slot)
{
    HGLOBAL block = PrivateBlock(slot);
    if (!block)
        return 0;
    uint16_t n = 0;
    if (auto p = static_cast<const uint8_t*>(GlobalLock(block))) {
        memcpy(&n, p, 2);
        GlobalUnlock(block);
    }
    return n;
}

// Needs room for 20 bytes, 19 characters and the terminator, which is also the count of the
// DateTime tag. The remainders keep each field at its fixed width, so the text cannot be longer.
// Without a fixed clock the time is UTC.
void DateTimeText(char* text)
{
    SYSTEMTIME t;
    if (gTiff.fixedClock)
        t = gTiff.clock;
    else
        GetSystemTime(&t);
    snprintf(text, 20, "%04u:%02u:%02u %02u:%02u:%02u", t.wYear % 10000u, t.wMonth % 100u, t.wDay % 100u,
             t.wHour % 100u, t.wMinute % 100u, t.wSecond % 100u);
}

} // namespace

// Fills type, count and in-entry value of one tag; false when the tag is not
// written for this image.
bool TiffTagEntry(uint16_t tag, TiffEntry& e)
{
    const ImageFileDescriptor& d = *gTiff.image;
    uint32_t samples = ImageChannels(d);
    // The starting point is one short of value 0, so each case below sets only what differs;
    // NewSubfileType keeps its 0.
    e = TiffEntry{tag, kShort, 1, {}};
    switch (tag) {
    case kNewSubfileType: e.type = kLong; break;
    case kImageWidth: e.type = kLong; SetLong(e, d.width); break;
    case kImageLength: e.type = kLong; SetLong(e, d.height); break;
    // With several samples the value set here does not last: the entry then exceeds 4 bytes and
    // TiffTagData puts an offset in its place.
    case kBitsPerSample: e.count = samples; SetShort(e, d.bitsPerSample); break;
    case kCompression: SetShort(e, 1); break;
    case kPhotometric: SetShort(e, Photometric(d.imageType)); break;
    case kImageDescription:
    case kModel: e.type = kAscii; e.count = kDescriptionTagLength; break;
    // The value stays 0 for now. TiffBegin fills it in once the size of all out-of-line values is
    // known.
    case kStripOffsets: e.type = kLong; break;
    case kSamplesPerPixel: SetShort(e, uint16_t(samples)); break;
    case kRowsPerStrip: e.type = kLong; SetLong(e, d.height); break;
    // The cast keeps the whole number only for images that TiffImageFits accepts.
    case kStripByteCounts: e.type = kLong; SetLong(e, uint32_t(gTiff.imageBytes)); break;
    case kXResolution:
    case kYResolution: e.type = kRational; break;
    case kPlanarConfiguration: SetShort(e, 1); break;
    case kResolutionUnit: SetShort(e, 2); break;
    case kSoftware: e.type = kAscii; e.count = sizeof kSoftwareName; break;
    case kDateTime: e.type = kAscii; e.count = 20; break;
    case kPredictor: SetShort(e, 1); break;
    case kColorMap:
        if (d.imageType > kTypeIndexed)
            return false;
        // Three shorts for each palette entry: 256 entries give a count of 768 and 1536 bytes.
        e.count = d.palette ? 3 * (d.paletteEntries & 0xFFFF) : 0;
        break;
    case kDotRange:
        if (d.imageType != kTypeCmyk)
            return false;
        e.count = 2 * samples;
        break;
    default: {   // private blocks
        e.type = kByte;
        uint32_t n = PrivateBlockLength(tag - kPrivate20);
        // An empty or absent block is written as two zero bytes inside the entry. Up to 4 bytes
        // have to be copied here, because TiffBegin makes no TiffTagData call for values that
        // small.
        e.count = n ? n : 2;
        if (n && n <= 4) {
            auto p = static_cast<const uint8_t*>(GlobalLock(PrivateBlock(tag - kPrivate20)));
            if (p) {
                memcpy(e.value, p + 2, n);
                GlobalUnlock(PrivateBlock(tag - kPrivate20));
            }
        }
        break;
    }
    }
    return true;
}

namespace {

// Returns null for a tag that TiffTagEntry left out, such as DotRange on an image that is not
// CMYK.
TiffEntry* FindEntry(uint16_t tag)
{
    for (int i = 0; i < gTiff.entryCount; ++i)
        if (gTiff.entries[i].tag == tag)
            return &gTiff.entries[i];
    return nullptr;
}

// The bytes of an out-of-line value; writes them into buffer (at least size bytes).
bool TiffTagValue(uint16_t tag, uint8_t* buffer, uint32_t size)
{
    const ImageFileDescriptor& d = *gTiff.image;
    switch (tag) {
    case kBitsPerSample:
        for (uint32_t i = 0; i < size / 2; ++i)
            memcpy(buffer + 2 * i, &d.bitsPerSample, 2);
        return true;
    case kXResolution:
    case kYResolution: {
        // A rational is numerator, then denominator: 300 dots per inch is stored as 300 / 1.
        uint32_t rational[2] = {tag == kXResolution ? d.xResolution : d.yResolution, 1};
        memcpy(buffer, rational, 8);
        return true;
    }
    case kSoftware:
        memcpy(buffer, kSoftwareName, sizeof kSoftwareName);
        return true;
    case kDateTime:
        DateTimeText(reinterpret_cast<char*>(buffer));
        return true;
    case kColorMap: {
        PaletteView palette(d);
        if (!palette.Ok())
            return false;
        // The buffer was sized from the entry's count, so this number has to agree with the one
        // TiffTagEntry took from the descriptor.
        uint32_t n = palette.Count();
        for (uint32_t i = 0; i < n; ++i) {
            // Palette bytes move to the high half of a 16-bit value: 255 becomes 65280.
            uint16_t rgb[3] = {uint16_t(palette[i].rgbRed * 256), uint16_t(palette[i].rgbGreen * 256),
                               uint16_t(palette[i].rgbBlue * 256)};
            // TIFF keeps all reds first, then all greens, then all blues. With 256 entries the
            // blue of entry 5 lands at byte 2 * (2 * 256 + 5) = 1034.
            for (int c = 0; c < 3; ++c)
                memcpy(buffer + 2 * (c * n + i), &rgb[c], 2);
        }
        return true;
    }
    case kDotRange: {
        uint16_t range[2] = {uint16_t((1u << d.bitsPerSample) - 1), 0};
        for (uint32_t i = 0; i < size / 4; ++i)
            memcpy(buffer + 4 * i, range, 4);
        return true;
    }
    case kImageDescription:
    case kModel:
        memcpy(buffer, DescriptionText(), kDescriptionTagLength);
        return true;
    default: {   // private blocks
        HGLOBAL block = PrivateBlock(tag - kPrivate20);
        auto p = block ? static_cast<const uint8_t*>(GlobalLock(block)) : nullptr;
        if (!p)
            return false;
        // Skips the two length bytes. The size comes from the entry, so the block must not be
        // replaced between TiffTagEntry and this call.
        memcpy(buffer, p + 2, size);
        GlobalUnlock(block);
        return true;
    }
    }
}

} // namespace

// Writes the tag's out-of-line value at dataOffset and points its entry there;
// returns the next data offset, or 0 when the write failed.
uint64_t TiffTagData(HANDLE file, int entryIndex, uint16_t tag, uint64_t dataOffset)
{
    // The entry must already have its type and count, which give the size. Only its value field
    // changes here.
    TiffEntry& e = gTiff.entries[entryIndex];
    uint32_t size = ValueSize(e);
    LockedBuffer buffer;
    if (!buffer.Reserve(size))
        return 0;
    // The value is built completely before the file is touched. Returning 0 can stand for failure
    // because a real offset lies beyond the header and the IFD.
    bool ok = TiffTagValue(tag, buffer.Data(), size) && SeekTo(file, dataOffset) &&
              WriteAll(file, buffer.Data(), size);
    if (!ok)
        return 0;
    SetLong(e, uint32_t(dataOffset));
    return dataOffset + size;
}

// Also called by the TGA writer, whose pixels begin after its own header and colour map. It has to
// run before TiffWrite, which checks each block against this area.
void TiffSetImageArea(const ImageFileDescriptor& d, uint64_t dataStart)
{
    gTiff.dataStart = dataStart;
    gTiff.bytesPerLine = uint32_t(ImageBytesPerLine(d));
    gTiff.imageBytes = ImageBytesPerLine(d) * d.height;
}

// Null goes back to the system clock. The time is copied, so the caller's structure need not stay
// alive.
void SetTiffClock(const SYSTEMTIME* fixed)
{
    gTiff.fixedClock = fixed != nullptr;
    if (fixed)
        gTiff.clock = *fixed;
}

int TiffImageFits(const ImageFileDescriptor& d)
{
    // Number 5 is refused by itself, everything above kTypeLab by the upper limit.
    if (d.imageType == 5 || d.imageType > kTypeLab)
        return kFfBadImageType;
    // Offsets and the strip's byte count are 32-bit.
    const uint64_t bytesPerLine = ImageBytesPerLine(d);
    // The first test keeps the product below from overflowing 64 bits, since both factors then fit
    // in 32. The added room stands for everything in front of the strip.
    if (bytesPerLine > kTiffLargestFile || bytesPerLine * d.height + kTiffHeaderRoom > kTiffLargestFile)
        return kFfHeaderWrite;
    return kFfOk;
}

int TiffBegin(HANDLE file, const ImageFileDescriptor& d)
{
    // Without its colour map a palette image cannot be read.
    PaletteView palette(d);
    if (d.imageType == kTypeIndexed && !palette.Ok())
        return kFfNoPalette;
    // Both lines come before the tag loop because TiffTagEntry reads the image pointer and the
    // strip size. The data start of 0 is provisional.
    gTiff.image = &d;
    TiffSetImageArea(d, 0);
    // Checked before the header goes out, so that a refused file stays as it was.
    if (int space = CheckDiskSpace(d, gTiff.imageBytes); space != kFfOk)
        return space;

    gTiff.entryCount = 0;
    for (TiffTag tag : kIfdTags) {
        TiffEntry e;
        if (TiffTagEntry(tag, e))
            gTiff.entries[gTiff.entryCount++] = e;
    }

    // The out-of-line values begin behind the header, the entry count, the entries and the
    // next-IFD offset. With 24 entries that is 8 + 2 + 288 + 4 = 302.
    uint64_t offset = kTiffHeaderSize + 2 + 12ull * gTiff.entryCount + 4;
    for (TiffTag tag : kDataAreaTags) {
        TiffEntry* e = FindEntry(tag);
        if (!e || ValueSize(*e) <= 4)
            continue;
        // Each call returns where the next value starts, so the values lie end to end and the last
        // offset is where the strip begins.
        offset = TiffTagData(file, int(e - gTiff.entries), tag, offset);
        if (offset == 0)
            return kFfHeaderWrite;
    }
    // This tag is added for every image, so the lookup cannot return null here.
    SetLong(*FindEntry(kStripOffsets), uint32_t(offset));
    // The second call replaces the provisional start with the real one, which TiffWrite uses for
    // its bounds.
    TiffSetImageArea(d, offset);

    const uint8_t header[kTiffHeaderSize] = {'I', 'I', 42, 0, 8, 0, 0, 0};
    uint16_t count = uint16_t(gTiff.entryCount);
    const uint32_t nextIfd = 0;
    // The IFD goes out after the values because only now do its entries hold their offsets. The
    // closing seek leaves the file pointer at the strip, where the first kModeNextLines block
    // expects it.
    if (!SeekTo(file, 0) || !WriteAll(file, header, sizeof header) || !WriteAll(file, &count, 2) ||
        !WriteAll(file, gTiff.entries, DWORD(sizeof(TiffEntry) * gTiff.entryCount)) ||
        !WriteAll(file, &nextIfd, 4) || !SeekTo(file, offset))
        return kFfHeaderWrite;
    return kFfOk;
}

namespace {

// a* and b* arrive offset by 127 (8 bits) or 32767 (16 bits); TIFF stores them signed.
void LabSignedAB(const ImageFileBlock& b, uint16_t bitsPerSample)
{
    if (bitsPerSample > 8) {
        // Six bytes make a pixel of three 16-bit samples. A block has to begin on a pixel
        // boundary, or other samples than a* and b* would be changed.
        uint32_t pixels = b.byteCount / 6;
        for (uint32_t i = 0; i < pixels; ++i) {
            uint8_t* px = b.data + 6 * uint64_t(i);
            for (int c = 1; c <= 2; ++c) {
                uint16_t v;
                memcpy(&v, px + 2 * c, 2);
                // 65535 would give 32768, one more than an int16_t holds, so the input is capped
                // at 65534. Then 0 becomes -32767, 32767 becomes 0 and 65534 becomes 32767.
                int16_t s = int16_t((v > 65534 ? 65534 : v) - 32767);
                memcpy(px + 2 * c, &s, 2);
            }
        }
        return;
    }
    uint32_t pixels = b.byteCount / 3;
    for (uint32_t i = 0; i < pixels; ++i) {
        uint8_t* px = b.data + 3 * uint64_t(i);
        // Starts at 1 because L* stays as it is. 127 becomes 0, 0 becomes -127 (stored as 129),
        // and 255 is capped to 254, which gives 127.
        for (int c = 1; c <= 2; ++c)
            px[c] = uint8_t((px[c] > 254 ? 254 : px[c]) - 127);
    }
}

} // namespace

int TiffWrite(HANDLE file, const ImageFileBlock& b)
{
    // Taken from ActiveImage() and not from gTiff.image, which a TGA image never sets.
    const ImageFileDescriptor& d = ActiveImage();
    const uint64_t end = gTiff.dataStart + gTiff.imageBytes;
    // Where the block goes; a block reaching outside the image is refused
    // before a byte of it is converted or written.
    uint64_t at = 0;
    uint32_t lines = 1;
    uint32_t lineLength = b.byteCount;
    switch (b.mode) {
    case kModeNextLines:
        // The block goes wherever the file pointer stands, so nothing may move it between blocks.
        // Testing at > end first keeps end - at from wrapping around.
        at = FilePosition(file);
        if (at < gTiff.dataStart || at > end || b.byteCount > end - at)
            return kFfDataWrite;
        break;
    case kModeLinesAt:
        if (b.firstLine < 0 || uint64_t(b.firstLine) > d.height)
            return kFfDataWrite;
        // Counted back from the end, which equals dataStart + firstLine * bytesPerLine. A
        // firstLine equal to the height gives the end itself, where only an empty block fits.
        at = end - (uint64_t(d.height) - uint64_t(b.firstLine)) * gTiff.bytesPerLine;
        if (b.byteCount > end - at)
            return kFfDataWrite;
        break;
    case kModeRectangle: {
        if (b.bytesPerLine == 0)
            return kFfDataWrite;
        // Here bytesPerLine is the width of the rectangle, not of the image. Bytes left over after
        // the last whole line are not written.
        lines = b.byteCount / b.bytesPerLine;
        lineLength = b.bytesPerLine;
        // The offset turns from pixels into bytes: 10 pixels of 24 bits are 30 bytes, and 13
        // bilevel pixels round down to 1. The max keeps a negative offset from becoming a huge
        // number before the next line refuses it.
        const uint64_t x = uint64_t(std::max(b.xOffset, 0)) * d.bitsPerPixel / 8;
        if (b.xOffset < 0 || !RectangleInside(b.firstLine, lines, x, b.bytesPerLine, d.height, gTiff.bytesPerLine))
            return kFfDataWrite;
        at = gTiff.dataStart + uint64_t(b.firstLine) * gTiff.bytesPerLine + x;
        break;
    }
    default:
        return kFfDataWrite;
    }
    // Changes the caller's buffer in place, so sending the same block twice would convert it
    // twice.
    if (d.imageType == kTypeLab)
        LabSignedAB(b, d.bitsPerSample);
    // Only a rectangle has more than one piece, each one image line below the last. The other
    // modes write the block in one go, which leaves the file pointer right behind it for the next
    // block.
    const uint64_t step = b.mode == kModeRectangle ? gTiff.bytesPerLine : 0;
    for (uint32_t i = 0; i < lines; ++i, at += step) {
        if (!SeekTo(file, at) || !WriteAll(file, b.data + uint64_t(i) * lineLength, lineLength))
            return kFfDataWrite;
    }
    return kFfOk;
}

// Nothing is left to patch, because TiffBegin already wrote the strip's offset and byte count.
int TiffEnd(HANDLE, uint16_t)
{
    return kFfOk;
}

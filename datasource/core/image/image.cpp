/*
 * Keeps a scanned picture as a header and a movable global memory block, and loads, saves,
 * inverts, crops, converts and measures it. Line, pixel and byte positions are worked out from the
 * header's sizes and mode, so header and block have to change together. Pixel work goes through a
 * short-lived lock that gives no data when the block is missing or smaller than the header says.
 * Frames arrive in bed units and are turned into pixels before use. Histogram calls clear their
 * bins, walk the frame into a Counter and add its counts at the end.
 */
#include "image/image.h"

#include "image/file_handle.h"
#include "image/rotation_map.h"
#include "msgbox.h"
#include "support/support.h"
#include "tone/histogram.h"
#include "tone/lookup_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

namespace {

constexpr int kMsgErrorOpenFile = 21006;  // "MsgErrorOpenFile"
constexpr int kMsgNoSpaceToSave = 21048;  // "MsgNoSpaceToSave"
constexpr int kMsgMemoryLow = 24511;      // "MemoryLow"

// The header goes to and from disk as the struct's own bytes, so a change to its layout changes
// the file format.
constexpr uint32_t kHeaderBytes = sizeof(RawImageHeader);
// A pixel block must be addressable by a 32-bit process.
constexpr uint64_t kMaxImageBytes = 0x7FFFFFFF;
constexpr uint8_t kBackgroundLevel = 192;  // light gray outside a cropped frame
// This many bed units span as many pixels as the resolution's number: 2400 units at 300 dpi make
// 600 pixels.
constexpr int32_t kBedUnits = 1200;
// Resolutions a scan can have (the driver's fields are 16-bit).
constexpr int32_t kMaxResolution = 65535;
// Pixel coordinates are kept where their differences fit 32 bits.
constexpr int64_t kCoordinateLimit = int64_t(1) << 30;
// Points of a row mapped through a turn at a time.
constexpr int32_t kMapChunk = 256;

LONG ClampCoordinate(int64_t v)
{
    // Clamped while still 64-bit, since casting first could wrap a far point to one inside the
    // image.
    return LONG(std::clamp(v, -kCoordinateLimit, kCoordinateLimit));
}

bool SaneResolution(int32_t dpi)
{
    return dpi > 0 && dpi <= kMaxResolution;
}

// Bytes of a header's pixels, 0 for sizes that are not positive.
uint64_t PixelBytes(const RawImageHeader& h)
{
    if (h.bytesPerLine <= 0 || h.lines <= 0)
        return 0;
    // Both factors are widened first: 65536 bytes by 65536 lines is 2^32, which 32 bits would turn
    // into 0.
    return uint64_t(h.bytesPerLine) * uint64_t(h.lines);
}

// Table outputs as bin indexes; an identity map when the tables are skipped.
struct ByteMap {
    uint8_t level[256];

    // A short table repeats its last entry: with 100 entries, levels 100 to 255 take entry 99.
    // Outputs are clamped to 0..255 because they become bin indexes, and an empty table gives the
    // identity.
    void From(const ULookupTable& table)
    {
        const int32_t n = table.Count();
        for (int32_t i = 0; i < 256; ++i)
            level[i] = n > 0 ? uint8_t(std::clamp(table.At(std::min(i, n - 1)), 0, 255))
                             : uint8_t(i);
    }
    void Identity()
    {
        for (int32_t i = 0; i < 256; ++i)
            level[i] = uint8_t(i);
    }
};

// The test of entry 0 turns down a table that starts elsewhere, such as one running down from 255.
// The count comes first so that an empty table is not asked for an entry.
bool IsPlainIdentity(const ULookupTable& t)
{
    return t.Count() > 0 && t.At(0) == 0 && t.IsIdentityOrInverse();
}

// Finish indexes 256 bins and adds to what they hold, so they must exist and be zero before
// counting starts.
void PrepareHistogram(UHistogram& h)
{
    if (h.Count() != 256)
        h.Resize(256);
    h.Clear();
}

} // namespace

RawImageHeader MakeRawImageHeader()
{
    // The other fields start at zero, so ImageBytes is 0 until real sizes are set.
    RawImageHeader h{};
    std::memcpy(h.signature, kRawImageSignature, sizeof h.signature);
    return h;
}

// Locks the pixel block for one operation; no data when the block is smaller
// than its header says.
class UImage::PixelLock {
public:
    PixelLock(HGLOBAL block, uint64_t needed) : handle(block)
    {
        // GlobalSize can report more than was asked for, so the block may be larger than needed
        // but not smaller. On failure data stays null, which users of the lock have to test.
        if (block && needed > 0 && GlobalSize(block) >= needed)
            data = static_cast<uint8_t*>(GlobalLock(block));
    }
    ~PixelLock()
    {
        // Unlocks only what was locked, which keeps the block's lock count balanced when locks
        // overlap.
        if (data)
            GlobalUnlock(handle);
    }
    PixelLock(const PixelLock&) = delete;
    PixelLock& operator=(const PixelLock&) = delete;

    uint8_t* data = nullptr;

private:
    HGLOBAL handle;
};

// Applies the same size test as PixelLock, so data is null for an image without usable pixels. The
// image must not be reloaded, recreated or destroyed while the lock lives, because that frees the
// block data points into.
UImage::ReadLock::ReadLock(const UImage& image) : handle(image.pixels)
{
    const uint64_t needed = image.ImageBytes();
    if (handle && needed > 0 && GlobalSize(handle) >= needed)
        data = static_cast<const uint8_t*>(GlobalLock(handle));
}

UImage::ReadLock::~ReadLock()
{
    if (data)
        GlobalUnlock(handle);
}

// Follows ReadLock's rules, but the bytes can be written.
UImage::WriteLock::WriteLock(UImage& image) : handle(image.pixels)
{
    const uint64_t needed = image.ImageBytes();
    if (handle && needed > 0 && GlobalSize(handle) >= needed)
        data = static_cast<uint8_t*>(GlobalLock(handle));
}

UImage::WriteLock::~WriteLock()
{
    if (data)
        GlobalUnlock(handle);
}

// Counts pixels into the colour histograms, or into the gray one.
struct UImage::Counter {
    // Finish skips targets left null, so a caller sets just the histograms it wants.
    UHistogram* red = nullptr;
    UHistogram* green = nullptr;
    UHistogram* blue = nullptr;
    UHistogram* gray = nullptr;
    ByteMap r, g, b;

    void SetTables(const ULookupTable& rt, const ULookupTable& gt, const ULookupTable& bt)
    {
        if (IsPlainIdentity(rt) && IsPlainIdentity(gt) && IsPlainIdentity(bt)) {
            r.Identity();
            g.Identity();
            b.Identity();
            return;
        }
        r.From(rt);
        g.From(gt);
        b.From(bt);
    }

    // Neighbouring pixels go to two sets of bins by turns (lane 0 and 1),
    // so that a run of one level does not make each increment wait for the
    // one before; Finish adds them into the histograms.
    uint32_t lanes[2][4][256] = {};
    // These index the second dimension of lanes and must keep the order of the targets array in
    // Finish.
    enum { kRed, kGreen, kBlue, kGray };

    // A gray pixel passes the red table only. With both the colour
    // histograms and the gray one set, a pixel counts in all four.
    void Count(const uint8_t* p, int32_t bytesPerPixel, int32_t lane)
    {
        uint32_t(&bins)[4][256] = lanes[lane];
        if (bytesPerPixel == 3) {
            const uint8_t R = r.level[p[0]], G = g.level[p[1]], B = b.level[p[2]];
            // The weights add up to 128, so the shift by 7 keeps white at 255. Levels of 100, 150
            // and 50 give 15900 >> 7 = 124. They are the levels after the tables, not the raw
            // bytes.
            ++bins[kGray][(38 * R + 76 * G + 14 * B) >> 7];
            ++bins[kRed][R];
            ++bins[kGreen][G];
            ++bins[kBlue][B];
            return;
        }
        const uint8_t v = r.level[p[0]];
        ++bins[kGray][v];
        // The colour bins are filled too, so a colour histogram call on a gray image gives three
        // equal histograms instead of empty ones.
        ++bins[kRed][v];
        ++bins[kGreen][v];
        ++bins[kBlue][v];
    }

    // The pixels at the given addresses, neighbours in different lanes.
    void CountEach(const uint8_t* const* at, int32_t n, int32_t bytesPerPixel)
    {
        // Pixel size is decided once per batch and passed on as a constant, so the branch inside
        // Count can be settled at compile time.
        if (bytesPerPixel == 3)
            CountEachOf<3>(at, n);
        else
            CountEachOf<1>(at, n);
    }
    template <int32_t kBytes>
    void CountEachOf(const uint8_t* const* at, int32_t n)
    {
        int32_t i = 0;
        for (; i + 1 < n; i += 2) {
            Count(at[i], kBytes, 0);
            Count(at[i + 1], kBytes, 1);
        }
        // An odd count leaves one pixel without a partner.
        if (i < n)
            Count(at[i], kBytes, 0);
    }

    // Meant to run once per Counter: the lanes are not cleared, so a second call would add the
    // same counts again.
    void Finish()
    {
        UHistogram* targets[4] = {red, green, blue, gray};
        for (int h = 0; h < 4; ++h) {
            if (!targets[h])
                continue;
            for (int level = 0; level < 256; ++level)
                targets[h]->Bin(level) += lanes[0][h][level] + lanes[1][h][level];
        }
    }
};

UImage::UImage(bool invertedFlag)
    : header(MakeRawImageHeader()), inverted(invertedFlag)
{
}

UImage::~UImage()
{
    FreePixels();
}

void UImage::FreePixels()
{
    if (pixels)
        GlobalFree(pixels);
    // The header keeps its sizes, so ImageBytes can be positive with no block behind it. That is
    // why methods test pixels or the lock's data and not the size alone.
    pixels = nullptr;
}

uint64_t UImage::ImageBytes() const
{
    return PixelBytes(header);
}

// Takes the new header and drops the old pixels before it allocates, so a failure leaves the new
// header without pixels. Sizes that are not positive fail silently, while a block that is too
// large or refused shows the low-memory message. On success each byte is 255.
bool UImage::Create(const RawImageHeader& newHeader)
{
    header = newHeader;
    FreePixels();
    const uint64_t bytes = ImageBytes();
    if (bytes == 0)
        return false;

    HGLOBAL block = bytes <= kMaxImageBytes ? GlobalAlloc(GMEM_MOVEABLE, SIZE_T(bytes)) : nullptr;
    void* data = block ? GlobalLock(block) : nullptr;
    if (!data) {
        if (block)
            GlobalFree(block);
        ShowError(kMsgMemoryLow);
        return false;
    }
    std::memset(data, 255, SIZE_T(bytes));
    GlobalUnlock(block);
    pixels = block;
    return true;
}

// Copies between the image, from the first byte of firstLine on, and the
// caller's bytes; the count is cut at the image's end.
bool UImage::CopyAtLine(int32_t firstLine, uint8_t* bytes, uint32_t byteCount,
                        bool intoImage) const
{
    // A line below header.lines also keeps the offset under ImageBytes, so the subtraction that
    // follows cannot wrap.
    if (!pixels || firstLine < 0 || firstLine >= header.lines)
        return false;
    const uint64_t offset = uint64_t(firstLine) * uint64_t(header.bytesPerLine);
    const uint64_t n = std::min<uint64_t>(byteCount, ImageBytes() - offset);
    PixelLock lock(pixels, ImageBytes());
    if (n == 0 || !lock.data)
        return false;
    if (intoImage)
        std::memcpy(lock.data + offset, bytes, SIZE_T(n));
    else
        std::memcpy(bytes, lock.data + offset, SIZE_T(n));
    return true;
}

bool UImage::WriteLines(int32_t firstLine, const uint8_t* source, uint32_t byteCount)
{
    // The const is cast away only to share CopyAtLine, which just reads these bytes when copying
    // into the image.
    return CopyAtLine(firstLine, const_cast<uint8_t*>(source), byteCount, true);
}

bool UImage::ReadLines(int32_t firstLine, uint8_t* destination, uint32_t byteCount) const
{
    return CopyAtLine(firstLine, destination, byteCount, false);
}

// Checks size, signature and resolutions before freeing the old pixels, so a file turned down
// there leaves the image as it was. A failed allocation or pixel read after that leaves the old
// header without pixels. The messages flag covers opening only; later failures are silent.
bool UImage::ReadRawFile(const char* path, bool messages)
{
    FileHandle file = OpenForReading(path);
    if (!file.IsOpen()) {
        if (messages)
            ShowErrorStr(kMsgErrorOpenFile, path);
        return false;
    }

    LARGE_INTEGER length;
    if (!GetFileSizeEx(file.Get(), &length) || length.QuadPart < LONGLONG(kHeaderBytes))
        return false;
    RawImageHeader read;
    if (!ReadExactly(file.Get(), &read, kHeaderBytes) ||
        std::memcmp(read.signature, kRawImageSignature, sizeof read.signature) != 0)
        return false;

    // The file must hold exactly the lines its header announces; sizes are
    // taken in 64 bits so that no header can wrap into a small file.
    const uint64_t bytes = PixelBytes(read);
    // The upper limit also makes the DWORD cast of the byte count further down exact.
    if (bytes == 0 || bytes > kMaxImageBytes || kHeaderBytes + bytes != uint64_t(length.QuadPart))
        return false;
    if (!SaneResolution(read.xResolution) || !SaneResolution(read.yResolution))
        return false;

    FreePixels();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_T(bytes));
    if (!block)
        return false;
    void* data = GlobalLock(block);
    const bool complete = data && ReadExactly(file.Get(), data, DWORD(bytes));
    if (data)
        GlobalUnlock(block);
    if (!complete) {
        GlobalFree(block);
        return false;
    }
    // Block and header are taken over together, and only after a complete read, so the header does
    // not describe pixels that failed to arrive.
    pixels = block;
    header = read;
    return true;
}

bool UImage::WriteRawFile(const char* path, bool messages) const
{
    if (!pixels)
        return false;
    const uint64_t bytes = ImageBytes();
    // The file's size in kilobytes, rounded up, and half as much again.
    const uint64_t neededKb = (bytes + 1067) / 1024 * 3 / 2;
    // For 1000000 pixel bytes the whole-number steps give 1001067 / 1024 = 977, then 977 * 3 / 2 =
    // 1465 kilobytes.
    if (GetFreeDiskKb(path) < neededKb) {
        if (messages)
            ShowError(kMsgNoSpaceToSave);
        return false;
    }

    // Comes after the space test because CREATE_ALWAYS empties a file that already exists.
    FileHandle file = CreateForWriting(path);
    if (!file.IsOpen())
        return false;
    // A failed write leaves the partial file for the caller to delete.
    PixelLock lock(pixels, bytes);
    return lock.data && WriteExactly(file.Get(), &header, kHeaderBytes) &&
           WriteExactly(file.Get(), lock.data, DWORD(bytes));
}

// Copies through a buffer of one line. An empty source leaves this image untouched, but once
// Create has run the old pixels are gone, and a later failure leaves a partial copy with the old
// inverted flag.
bool UImage::CopyFrom(const UImage& other)
{
    if (&other == this)
        return pixels != nullptr;
    if (!other.pixels || !Create(other.header))
        return false;
    const uint32_t lineBytes = uint32_t(header.bytesPerLine);
    std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[lineBytes]);
    if (!line)
        return false;
    for (int32_t i = 0; i < header.lines; ++i) {
        if (!other.ReadLines(i, line.get(), lineBytes) || !WriteLines(i, line.get(), lineBytes))
            return false;
    }
    inverted = other.inverted;
    return true;
}

bool UImage::IsColor() const
{
    return pixels && (header.mode == 5 || header.mode == kRawModeColor);
}

// Without pixels both this and IsColor are false, so neither can stand for the negation of the
// other.
bool UImage::IsMonochrome() const
{
    return pixels && !IsColor();
}

// Whole division drops padding at the end of a colour line: 301 bytes hold 100 pixels. Line art
// packs eight pixels into a byte, so there padding bits count as pixels.
int32_t UImage::PixelsPerLine() const
{
    if (header.mode == kRawModeColor)
        return header.bytesPerLine / 3;
    if (header.mode == kRawModeLineArt)
        return header.bytesPerLine * 8;
    return header.bytesPerLine;
}

int32_t UImage::BytesPerPixel() const
{
    const int32_t perLine = PixelsPerLine();
    // Line art comes out as 0, for example 100 bytes / 800 pixels. Methods that need 1 or 3 bytes
    // per pixel turn it away by this.
    return perLine > 0 ? header.bytesPerLine / perLine : 0;
}

// Gives the image's place in bed units. An originX of 150 in units of 300 becomes 600, and 2550
// pixels at 300 dpi are 10200 units wide, so the right edge is 10800. A resolution of zero gives
// no extent instead of a division by zero.
RECT UImage::GetAreaRect() const
{
    int64_t left = header.originX;
    int64_t top = header.originY;
    if (header.originUnits != kBedUnits && header.originUnits > 0) {
        left = left * kBedUnits / header.originUnits;
        top = top * kBedUnits / header.originUnits;
    }
    const int64_t width =
        header.xResolution > 0 ? int64_t(PixelsPerLine()) * kBedUnits / header.xResolution : 0;
    const int64_t height =
        header.yResolution > 0 ? int64_t(header.lines) * kBedUnits / header.yResolution : 0;
    return {LONG(left), LONG(top), LONG(left + width), LONG(top + height)};
}

void UImage::PointToPixels(POINT& point) const
{
    // Multiplies in 64 bits before dividing, so no precision is lost early. The division cuts
    // towards zero: 2 units left of the origin at 300 dpi is -600 / 1200 = 0, which is still
    // column 0.
    point.x = ClampCoordinate((int64_t(point.x) - header.originX) * header.xResolution / kBedUnits);
    point.y = ClampCoordinate((int64_t(point.y) - header.originY) * header.yResolution / kBedUnits);
}

void UImage::RectToPixels(RECT& rect) const
{
    POINT topLeft{rect.left, rect.top};
    POINT bottomRight{rect.right, rect.bottom};
    PointToPixels(topLeft);
    PointToPixels(bottomRight);
    rect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

bool UImage::GetPixelBlock(int32_t x, int32_t y, uint32_t* out, int32_t width, int32_t height,
                           uint32_t fill) const
{
    const int32_t bytesPerPixel = BytesPerPixel();
    PixelLock lock(pixels, ImageBytes());
    // With unreadable pixels the loops still run, so the caller gets a block full of the fill
    // value and false, not an untouched buffer.
    const bool readable = lock.data && (bytesPerPixel == 1 || bytesPerPixel == 3);

    const int32_t cx = int32_t(double(x - header.originX) * header.xResolution / kBedUnits);
    const int32_t cy = int32_t(double(y - header.originY) * header.yResolution / kBedUnits);
    const int32_t perLine = PixelsPerLine();
    bool allInside = true;
    for (int32_t j = 0; j < height; ++j) {
        for (int32_t k = 0; k < width; ++k) {
            // Centres the block on the point: a width of 3 covers cx - 1 to cx + 1, a width of 4
            // covers cx - 2 to cx + 1.
            const int32_t px = cx + k - width / 2;
            const int32_t py = cy + j - height / 2;
            // The last column and the last line count as outside.
            const bool inside =
                readable && px >= 0 && px < perLine - 1 && py >= 0 && py < header.lines - 1;
            uint32_t value = fill;
            if (inside) {
                const uint8_t* p = lock.data + size_t(py) * size_t(header.bytesPerLine) +
                                   size_t(px) * size_t(bytesPerPixel);
                // The first byte goes lowest and the third into bits 16 to 23. 65793 is 0x010101,
                // so gray 200 becomes 0xC8C8C8.
                value = bytesPerPixel == 1 ? p[0] * 65793u
                                           : p[0] + p[1] * 256u + p[2] * 65536u;
            } else {
                allInside = false;
            }
            out[size_t(j) * size_t(width) + size_t(k)] = value;
        }
    }
    return allInside;
}

bool UImage::ApplyTables(const ULookupTable& red, const ULookupTable& green,
                         const ULookupTable& blue)
{
    PixelLock lock(pixels, ImageBytes());
    if (!lock.data)
        return false;
    // Images without three bytes per pixel are left unchanged, and that counts as success.
    if (BytesPerPixel() != 3)
        return true;
    const size_t perLine = size_t(PixelsPerLine());
    const size_t lineBytes = size_t(header.bytesPerLine);
    // Without padding the whole image is one run of pixels. Padded lines must go one by one, or
    // the padding would shift the channels against their tables from the second line on.
    if (lineBytes == perLine * 3) {
        ApplyTablesToRgb(lock.data, perLine * size_t(header.lines), red, green, blue);
        return true;
    }
    for (int32_t i = 0; i < header.lines; ++i)
        ApplyTablesToRgb(lock.data + size_t(i) * lineBytes, perLine, red, green, blue);
    return true;
}

bool UImage::Invert()
{
    const uint64_t bytes = ImageBytes();
    PixelLock lock(pixels, bytes);
    if (!lock.data)
        return false;
    // Works on bytes whatever the mode: in line art 255 minus the byte flips all eight pixels.
    // Padding is inverted as well. A second call restores both pixels and flag.
    for (uint64_t i = 0; i < bytes; ++i)
        lock.data[i] = uint8_t(255 - lock.data[i]);
    inverted = !inverted;
    return true;
}

// Walks the output and asks the map where each pixel comes from, so a turn leaves no holes. The
// result has three bytes per pixel even for a gray source. Line art, frames without area and
// failed allocations give null.
std::unique_ptr<UImage> UImage::CropRotated(int32_t left, int32_t top, int32_t right,
                                            int32_t bottom, double angle,
                                            int32_t orientation) const
{
    const int32_t sourceBytesPerPixel = BytesPerPixel();
    if (!pixels || (sourceBytesPerPixel != 1 && sourceBytesPerPixel != 3))
        return nullptr;

    // Converts bed units to pixels and rounds: 600 units at 300 dpi give 150.5, cut to 150.
    int32_t width = int32_t((right - left) / double(kBedUnits) * header.xResolution + 0.5);
    int32_t height = int32_t((bottom - top) / double(kBedUnits) * header.yResolution + 0.5);
    // A quarter turn lays the frame's width along the output's height.
    if (IsQuarterTurn(orientation))
        std::swap(width, height);
    // The tripled width is tested because it becomes bytesPerLine, a signed 32-bit field.
    if (width <= 0 || height <= 0 || uint64_t(width) * 3 > uint64_t(INT32_MAX))
        return nullptr;

    RawImageHeader cropHeader = header;
    if (sourceBytesPerPixel == 1)
        cropHeader.mode = kRawModeColor;
    cropHeader.originX = 0;
    cropHeader.originY = 0;
    cropHeader.bytesPerLine = 3 * width;
    cropHeader.lines = height;
    auto crop = std::make_unique<UImage>(inverted != 0);
    if (!crop->Create(cropHeader))
        return nullptr;

    const int32_t cx = int32_t(((left + right) * 0.5 - header.originX) / kBedUnits *
                                   header.xResolution + 0.5);
    const int32_t cy = int32_t(((top + bottom) * 0.5 - header.originY) / kBedUnits *
                                   header.yResolution + 0.5);
    const RotationMap map(width, height, float(angle), orientation);

    PixelLock source(pixels, ImageBytes());
    PixelLock target(crop->pixels, crop->ImageBytes());
    if (!source.data || !target.data)
        return nullptr;
    const int32_t perLine = PixelsPerLine();
    // Shifts mapped points so that the output's centre falls on the frame's centre in the source.
    // With width 150 and cx 400 the offset is 325, and a mapped x of 75 reads column 400.
    const int32_t offsetX = cx - width / 2, offsetY = cy - height / 2;
    const size_t sourceLine = size_t(header.bytesPerLine);
    int32_t mappedX[kMapChunk], mappedY[kMapChunk];
    for (int32_t j = 0; j < height; ++j) {
        uint8_t* out = target.data + size_t(j) * size_t(cropHeader.bytesPerLine);
        for (int32_t first = 0; first < width; first += kMapChunk) {
            const int32_t n = std::min(kMapChunk, width - first);
            map.MapRow(first, j, 1, n, mappedX, mappedY);
            for (int32_t i = 0; i < n; ++i, out += 3) {
                const int32_t sx = mappedX[i] + offsetX;
                const int32_t sy = mappedY[i] + offsetY;
                if (sx < 0 || sx >= perLine || sy < 0 || sy >= header.lines) {
                    out[0] = out[1] = out[2] = kBackgroundLevel;
                    continue;
                }
                const uint8_t* p = source.data + size_t(sy) * sourceLine +
                                   size_t(sx) * size_t(sourceBytesPerPixel);
                if (sourceBytesPerPixel == 3) {
                    out[0] = p[0];
                    out[1] = p[1];
                    out[2] = p[2];
                } else {
                    out[0] = out[1] = out[2] = p[0];
                }
            }
        }
    }
    return crop;
}

// Runs convertLine once per line with both blocks locked. It must stay within one input line and
// write at most bytesPerLine bytes; output bytes it skips keep the 255 set by Create. Callers
// check the source's pixel format beforehand, as nothing here does.
std::unique_ptr<UImage> UImage::Derive(
    int32_t mode, int32_t bytesPerLine,
    const std::function<void(const uint8_t* in, uint8_t* out)>& convertLine) const
{
    RawImageHeader derived = header;
    derived.mode = mode;
    derived.originX = 0;
    derived.originY = 0;
    derived.bytesPerLine = bytesPerLine;
    auto image = std::make_unique<UImage>();
    if (!image->Create(derived))
        return nullptr;

    PixelLock source(pixels, ImageBytes());
    PixelLock target(image->pixels, image->ImageBytes());
    if (!source.data || !target.data)
        return nullptr;
    for (int32_t i = 0; i < header.lines; ++i)
        convertLine(source.data + size_t(i) * size_t(header.bytesPerLine),
                    target.data + size_t(i) * size_t(bytesPerLine));
    return image;
}

std::unique_ptr<UImage> UImage::ExtractChannel(int32_t channel) const
{
    // kWeightedGray is the highest value accepted; the ones below it pick a byte within the pixel.
    if (channel < 0 || channel > kWeightedGray || !pixels || BytesPerPixel() != 3)
        return nullptr;
    const int32_t grayBytes = header.bytesPerLine / 3;
    return Derive(kRawModeGray, grayBytes, [&](const uint8_t* in, uint8_t* out) {
        for (int32_t k = 0; k < grayBytes; ++k) {
            const uint8_t* p = in + 3 * k;
            out[k] = channel == kWeightedGray ? uint8_t(RgbToGray(p[0], p[1], p[2])) : p[channel];
        }
    });
}

std::unique_ptr<UImage> UImage::GrayToColor() const
{
    // Tripled in 64 bits, so a line too long for the header's 32-bit field is refused before the
    // multiplication below can overflow.
    if (!pixels || BytesPerPixel() != 1 || int64_t(header.bytesPerLine) * 3 > INT32_MAX)
        return nullptr;
    const int32_t grayBytes = header.bytesPerLine;
    return Derive(kRawModeColor, grayBytes * 3, [&](const uint8_t* in, uint8_t* out) {
        for (int32_t k = 0; k < grayBytes; ++k)
            out[3 * k] = out[3 * k + 1] = out[3 * k + 2] = in[k];
    });
}

// Uses one step for both directions where it can. A frame of 2000 by 1000 has a root of 1414 and a
// step of 14, which gives 143 by 72 = 10296 samples. Below 10000 pixels each one is taken.
void UImage::SamplingSteps(int32_t width, int32_t height, bool sample, int32_t& xStep,
                           int32_t& yStep)
{
    xStep = yStep = 1;
    const int64_t area = int64_t(width) * int64_t(height);
    if (!sample || area < 10000)
        return;
    // About ten thousand samples whatever the frame's size.
    const int32_t s = int32_t(std::sqrt(double(area))) / 100;
    // In a thin frame the step can exceed the short side. 100000 by 1 gives s = 3, half the height
    // is 0, and the lower bound of 1 keeps the sampling loops from standing still.
    xStep = s >= width ? width / 2 : s;
    yStep = s >= height ? height / 2 : s;
    xStep = std::max(xStep, 1);
    yStep = std::max(yStep, 1);
}

// Nothing to count is a success: no pixels, a frame off the image or line art all return true.
// False means the line buffer or a read failed.
bool UImage::CountInRect(Counter& counter, RECT frame, bool sample) const
{
    if (!pixels)
        return true;
    const RECT area = GetAreaRect();
    RECT r{std::max(frame.left, area.left), std::max(frame.top, area.top),
           std::min(frame.right, area.right), std::min(frame.bottom, area.bottom)};
    if (r.left >= r.right || r.top >= r.bottom)
        return true;
    RectToPixels(r);
    // Origins in other units than the bed's can put the converted frame
    // past the image; it is kept to the pixels that exist.
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, PixelsPerLine());
    r.bottom = std::min<LONG>(r.bottom, header.lines);

    const int32_t bytesPerPixel = BytesPerPixel();
    if (bytesPerPixel != 1 && bytesPerPixel != 3)
        return true;
    int32_t xStep, yStep;
    SamplingSteps(r.right - r.left, r.bottom - r.top, sample, xStep, yStep);

    std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[size_t(header.bytesPerLine)]);
    if (!line)
        return false;
    for (LONG y = r.top; y < r.bottom; y += yStep) {
        if (!ReadLines(y, line.get(), uint32_t(header.bytesPerLine)))
            return false;
        // The lane is the column's parity. An even step puts a whole row into one lane, which
        // affects speed but not the totals, since Finish adds both.
        for (LONG x = r.left; x < r.right; x += xStep)
            counter.Count(line.get() + size_t(x) * size_t(bytesPerPixel), bytesPerPixel, x & 1);
    }
    return true;
}

// Walks the frame's sample grid, maps its points onto the image in batches and counts those that
// land there. The frame is not clipped to the image's area as in CountInRect, because a turn can
// bring image pixels into parts lying outside it.
bool UImage::CountInFrame(Counter& counter, RECT frame, double angle, bool sample) const
{
    if (!pixels)
        return true;
    if (frame.left == 0 && frame.top == 0 && frame.right == 0 && frame.bottom == 0)
        return true;
    // From here on the frame is in pixels, as the map, the steps and FrameReachingImage need it.
    RectToPixels(frame);
    const RotationMap map(frame.left, frame.top, frame.right, frame.bottom, float(angle),
                          kOrientNone);
    int32_t xStep, yStep;
    SamplingSteps(frame.right - frame.left, frame.bottom - frame.top, sample, xStep, yStep);

    PixelLock lock(pixels, ImageBytes());
    if (!lock.data)
        return false;
    const int32_t bytesPerPixel = BytesPerPixel();
    if (bytesPerPixel != 1 && bytesPerPixel != 3)
        return true;
    const int32_t perLine = PixelsPerLine();
    // Only the part of the frame that the turn brings onto the image can
    // count: the sample grid stays the frame's, its walk is kept to that part.
    const RECT reach = FrameReachingImage(frame, angle);
    // Finds the first grid point not before start. From 10 in steps of 7 with start 25, (15 + 6) /
    // 7 = 3 steps lead to 31, since 24 is too early.
    const auto firstOnGrid = [](LONG from, LONG start, int32_t step) {
        return start <= from ? from : from + LONG((int64_t(start) - from + step - 1) / step * step);
    };
    // Centre, angle and value of pi must match FrameReachingImage, or the two would cut the walk
    // at different places.
    const double radians = angle * 3.14159 / 180.0;
    const double c = std::cos(radians), s = std::sin(radians);
    const double cx = frame.left + (double(frame.right) - frame.left - 1) * 0.5;
    const double cy = frame.top + (double(frame.bottom) - frame.top - 1) * 0.5;
    int32_t mappedX[kMapChunk], mappedY[kMapChunk];
    const uint8_t* at[kMapChunk];
    const size_t lineBytes = size_t(header.bytesPerLine);
    for (LONG y = firstOnGrid(frame.top, reach.top, yStep); y < reach.bottom; y += yStep) {
        // Along a row the source moves on a line: the span of x whose source
        // lies on the image, widened for the map's rounding.
        double low = reach.left, high = reach.right;
        // Narrows low and high to the x for which base + slope * x lies between -2 and limit + 2.
        // With base 10, slope 0.5 and limit 100 the bounds are -24 and 184, so high becomes at
        // most 185.
        const auto keepWhere = [&](double base, double slope, double limit) {
            // With almost no slope the source coordinate stays put along the row, so the row is
            // kept or emptied as a whole and the division is avoided.
            if (std::fabs(slope) < 1e-9) {
                if (base < -2 || base > limit + 2)
                    high = low - 1;
                return;
            }
            double a = (-2 - base) / slope, b = (limit + 2 - base) / slope;
            // A negative slope makes the upper limit come first.
            if (a > b)
                std::swap(a, b);
            low = std::max(low, std::floor(a));
            high = std::min(high, std::ceil(b) + 1);
        };
        // The source point is cx + (x - cx) * c - (y - cy) * s across and cy + (x - cx) * s + (y -
        // cy) * c down. Each call passes the part without x as base and the factor of x as slope.
        keepWhere(cx - cx * c - (y - cy) * s, c, perLine);
        keepWhere(cy - cx * s + (y - cy) * c, s, header.lines);
        // Must come before the casts to LONG: once low is under high, both lie within the reach
        // and fit.
        if (high <= low)
            continue;
        for (LONG x = firstOnGrid(frame.left, LONG(low), xStep); x < LONG(high);) {
            // Rounds up so that the last grid point is kept: from 10 to 100 in steps of 7, (90 +
            // 6) / 7 = 13 points end at 94.
            const int32_t n = int32_t(std::min<int64_t>(kMapChunk, (int64_t(LONG(high)) - x + xStep - 1) / xStep));
            map.MapRow(x, y, xStep, n, mappedX, mappedY);
            x += LONG(n) * xStep;
            int32_t onImage = 0;
            for (int32_t i = 0; i < n; ++i) {
                const int32_t sx = mappedX[i], sy = mappedY[i];
                // Still needed, because the span was widened past the image's edges.
                if (sx < 0 || sx >= perLine || sy < 0 || sy >= header.lines)
                    continue;
                // Packed without gaps, so CountEach alternates lanes over the pixels really
                // counted. The addresses hold only while the lock lives.
                at[onImage++] = lock.data + size_t(sy) * lineBytes + size_t(sx) * size_t(bytesPerPixel);
            }
            counter.CountEach(at, onImage, bytesPerPixel);
        }
    }
    return true;
}

// The four corners are enough, since a turned rectangle has its extremes there. If the image
// misses the frame, clamping puts two opposite edges on the same value and the caller's loops do
// not run.
RECT UImage::FrameReachingImage(const RECT& frame, double angle) const
{
    // The image's corners turned back about the frame's centre (the map's
    // inverse), widened by a pixel or two for the map's rounding.
    const double cx = frame.left + (double(frame.right) - frame.left - 1) * 0.5;
    const double cy = frame.top + (double(frame.bottom) - frame.top - 1) * 0.5;
    const double radians = angle * 3.14159 / 180.0;
    const double c = std::cos(radians), s = std::sin(radians);
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const double x : {0.0, double(PixelsPerLine())}) {
        for (const double y : {0.0, double(header.lines)}) {
            // The signs of s are opposite to those in CountInFrame, which goes from the frame to
            // the image.
            const double px = cx + (x - cx) * c + (y - cy) * s;
            const double py = cy - (x - cx) * s + (y - cy) * c;
            minX = std::min(minX, px), maxX = std::max(maxX, px);
            minY = std::min(minY, py), maxY = std::max(maxY, py);
        }
    }
    const auto within = [](double v, LONG low, LONG high) {
        return LONG(std::clamp(v, double(low), double(high)));
    };
    return {within(std::floor(minX) - 2, frame.left, frame.right), within(std::floor(minY) - 2, frame.top, frame.bottom),
            within(std::ceil(maxX) + 2, frame.left, frame.right), within(std::ceil(maxY) + 2, frame.top, frame.bottom)};
}

bool UImage::CountThrough(Counter& counter, RECT frame, double angle, bool sample,
                          const ULookupTable& redTable, const ULookupTable& greenTable,
                          const ULookupTable& blueTable) const
{
    // Tables have to be set before the walk, as Count looks levels up while it runs. Finish
    // follows even a failed read, so partial counts can reach the histograms along with false. An
    // angle of exactly 0 takes the walk that needs no map.
    counter.SetTables(redTable, greenTable, blueTable);
    const bool read = angle == 0.0 ? CountInRect(counter, frame, sample)
                                   : CountInFrame(counter, frame, angle, sample);
    counter.Finish();
    return read;
}

bool UImage::HistogramsInRect(UHistogram& red, UHistogram& green, UHistogram& blue, RECT frame,
                              bool sample, const ULookupTable& redTable,
                              const ULookupTable& greenTable,
                              const ULookupTable& blueTable) const
{
    // The angle of 0.0 is what leads CountThrough to the upright walk.
    return HistogramsInFrame(red, green, blue, frame, 0.0, sample, redTable, greenTable,
                             blueTable);
}

// The bins are cleared before anything is tested, so old counts do not survive, and true can come
// with empty histograms.
bool UImage::HistogramsInFrame(UHistogram& red, UHistogram& green, UHistogram& blue,
                               RECT frame, double angle, bool sample,
                               const ULookupTable& redTable, const ULookupTable& greenTable,
                               const ULookupTable& blueTable) const
{
    PrepareHistogram(red);
    PrepareHistogram(green);
    PrepareHistogram(blue);
    Counter counter;
    counter.red = &red;
    counter.green = &green;
    counter.blue = &blue;
    return CountThrough(counter, frame, angle, sample, redTable, greenTable, blueTable);
}

// Fills all four in one walk. Gray has to be counted pixel by pixel, because the three channel
// histograms no longer tell which levels belonged together.
bool UImage::AllHistogramsInFrame(UHistogram& red, UHistogram& green, UHistogram& blue,
                                  UHistogram& gray, RECT frame, double angle, bool sample,
                                  const ULookupTable& redTable, const ULookupTable& greenTable,
                                  const ULookupTable& blueTable) const
{
    PrepareHistogram(red);
    PrepareHistogram(green);
    PrepareHistogram(blue);
    PrepareHistogram(gray);
    Counter counter;
    counter.red = &red;
    counter.green = &green;
    counter.blue = &blue;
    counter.gray = &gray;
    return CountThrough(counter, frame, angle, sample, redTable, greenTable, blueTable);
}

bool UImage::GrayHistogramInRect(UHistogram& gray, RECT frame, bool sample,
                                 const ULookupTable& redTable, const ULookupTable& greenTable,
                                 const ULookupTable& blueTable) const
{
    return GrayHistogramInFrame(gray, frame, 0.0, sample, redTable, greenTable, blueTable);
}

// The colour tables matter here too: each channel passes its table before the weighted gray is
// formed.
bool UImage::GrayHistogramInFrame(UHistogram& gray, RECT frame, double angle, bool sample,
                                  const ULookupTable& redTable, const ULookupTable& greenTable,
                                  const ULookupTable& blueTable) const
{
    PrepareHistogram(gray);
    Counter counter;
    counter.gray = &gray;
    return CountThrough(counter, frame, angle, sample, redTable, greenTable, blueTable);
}

#pragma once
// The raw image: a 44-byte header and the lines, top line first, in one
// movable global memory block that is locked only inside each operation.
// The raw image file is the same header followed by the lines.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class ULookupTable;
class UHistogram;

// Same layout in memory and in a file; fields after the signature are
// little-endian.
#pragma pack(push, 1)
struct RawImageHeader {
    char signature[4];      // "VESK", no terminating zero
    int32_t mode;           // 0 line art, 2 gray, 6 colour (5 counts as colour)
    int32_t reserved;
    int32_t bitsPerSample;  // 1, 8, or more (two bytes a sample, low byte first)
    int32_t originUnits;    // units per inch of the origin
    int32_t originX;
    int32_t originY;
    int32_t bytesPerLine;
    int32_t lines;
    int32_t xResolution;    // pixels per inch
    int32_t yResolution;
};
#pragma pack(pop)
static_assert(sizeof(RawImageHeader) == 44);
static_assert(offsetof(RawImageHeader, mode) == 4);
static_assert(offsetof(RawImageHeader, bitsPerSample) == 12);
static_assert(offsetof(RawImageHeader, originUnits) == 16);
static_assert(offsetof(RawImageHeader, originX) == 20);
static_assert(offsetof(RawImageHeader, bytesPerLine) == 28);
static_assert(offsetof(RawImageHeader, lines) == 32);
static_assert(offsetof(RawImageHeader, xResolution) == 36);
static_assert(offsetof(RawImageHeader, yResolution) == 40);

inline constexpr char kRawImageSignature[4] = {'V', 'E', 'S', 'K'};
inline constexpr int32_t kRawModeLineArt = 0;
inline constexpr int32_t kRawModeGray = 2;
inline constexpr int32_t kRawModeColor = 6;

// A header with the signature and everything else zero.
RawImageHeader MakeRawImageHeader();

class UImage {
public:
    explicit UImage(bool inverted = false);
    ~UImage();
    UImage(const UImage&) = delete;
    UImage& operator=(const UImage&) = delete;

    bool Create(const RawImageHeader& header);
    bool WriteLines(int32_t firstLine, const uint8_t* source, uint32_t byteCount);
    bool ReadLines(int32_t firstLine, uint8_t* destination, uint32_t byteCount) const;
    bool ReadRawFile(const char* path, bool messages);
    bool WriteRawFile(const char* path, bool messages) const;
    bool CopyFrom(const UImage& other);

    const RawImageHeader& Header() const { return header; }
    // Moves the image on the bed (origin units of the header).
    void SetOrigin(int32_t x, int32_t y)
    {
        header.originX = x;
        header.originY = y;
    }
    bool HasPixels() const { return pixels != nullptr; }
    bool IsInverted() const { return inverted; }
    bool IsColor() const;
    bool IsMonochrome() const;
    int32_t PixelsPerLine() const;
    RECT GetAreaRect() const;
    void PointToPixels(POINT& point) const;
    void RectToPixels(RECT& rect) const;

    bool GetPixelBlock(int32_t x, int32_t y, uint32_t* out, int32_t width, int32_t height,
                       uint32_t fill) const;
    bool ApplyTables(const ULookupTable& red, const ULookupTable& green,
                     const ULookupTable& blue);
    bool Invert();
    std::unique_ptr<UImage> CropRotated(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                        double angle, int32_t orientation) const;
    // Channel 0, 1 or 2 of a colour image, or kWeightedGray: RgbToGray of
    // each pixel, the gray a scanner delivers without a colour filter.
    static constexpr int32_t kWeightedGray = 3;
    std::unique_ptr<UImage> ExtractChannel(int32_t channel) const;
    std::unique_ptr<UImage> GrayToColor() const;

    bool HistogramsInRect(UHistogram& red, UHistogram& green, UHistogram& blue, RECT frame,
                          bool sample, const ULookupTable& redTable,
                          const ULookupTable& greenTable, const ULookupTable& blueTable) const;
    bool HistogramsInFrame(UHistogram& red, UHistogram& green, UHistogram& blue, RECT frame,
                           double angle, bool sample, const ULookupTable& redTable,
                           const ULookupTable& greenTable, const ULookupTable& blueTable) const;
    // HistogramsInFrame and GrayHistogramInFrame in one pass.
    bool AllHistogramsInFrame(UHistogram& red, UHistogram& green, UHistogram& blue, UHistogram& gray,
                              RECT frame, double angle, bool sample, const ULookupTable& redTable,
                              const ULookupTable& greenTable, const ULookupTable& blueTable) const;
    bool GrayHistogramInRect(UHistogram& gray, RECT frame, bool sample,
                             const ULookupTable& redTable, const ULookupTable& greenTable,
                             const ULookupTable& blueTable) const;
    bool GrayHistogramInFrame(UHistogram& gray, RECT frame, double angle, bool sample,
                              const ULookupTable& redTable, const ULookupTable& greenTable,
                              const ULookupTable& blueTable) const;

    static void SamplingSteps(int32_t width, int32_t height, bool sample, int32_t& xStep,
                              int32_t& yStep);

    // The pixels locked for reading while the object lives (drawing reads
    // them in place); null when the block is missing or smaller than the
    // header says.
    class ReadLock {
    public:
        explicit ReadLock(const UImage& image);
        ~ReadLock();
        ReadLock(const ReadLock&) = delete;
        ReadLock& operator=(const ReadLock&) = delete;
        const uint8_t* Data() const { return data; }

    private:
        HGLOBAL handle;
        const uint8_t* data = nullptr;
    };
    // The same for changing the pixels in place.
    class WriteLock {
    public:
        explicit WriteLock(UImage& image);
        ~WriteLock();
        WriteLock(const WriteLock&) = delete;
        WriteLock& operator=(const WriteLock&) = delete;
        uint8_t* Data() const { return data; }

    private:
        HGLOBAL handle;
        uint8_t* data = nullptr;
    };

private:
    class PixelLock;
    struct Counter;

    int32_t BytesPerPixel() const;
    // A new image with this one's header but another mode and line length,
    // origin 0, 0; each line made from the same line of this image.
    std::unique_ptr<UImage> Derive(
        int32_t mode, int32_t bytesPerLine,
        const std::function<void(const uint8_t* in, uint8_t* out)>& convertLine) const;
    uint64_t ImageBytes() const;
    void FreePixels();
    bool CopyAtLine(int32_t firstLine, uint8_t* bytes, uint32_t byteCount, bool intoImage) const;
    bool CountInRect(Counter& counter, RECT frame, bool sample) const;
    bool CountInFrame(Counter& counter, RECT frame, double angle, bool sample) const;
    // The counter through the tables over a straight or turned frame.
    bool CountThrough(Counter& counter, RECT frame, double angle, bool sample, const ULookupTable& redTable,
                      const ULookupTable& greenTable, const ULookupTable& blueTable) const;
    // The part of a frame (in pixels) that a turn by the angle about its
    // centre maps onto the image, or an empty rectangle.
    RECT FrameReachingImage(const RECT& frame, double angle) const;

    HGLOBAL pixels = nullptr;
    RawImageHeader header;
    int32_t inverted;
};

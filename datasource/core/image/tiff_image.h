#pragma once
// Reader of the outside image processor's result files (one little-endian,
// uncompressed, strip-organised image), and the list of processor files
// handed to that program.

#include "image/file_handle.h"

#include <cstdint>
#include <memory>
#include <vector>

class UTiffImage {
public:
    explicit UTiffImage(const char* path);
    ~UTiffImage() = default;
    UTiffImage(const UTiffImage&) = delete;
    UTiffImage& operator=(const UTiffImage&) = delete;

    bool ReadHeader();
    bool ReadLines(int32_t line, uint8_t* buffer, uint32_t bytes);

    bool IsValid() const { return valid; }
    uint32_t Width() const { return width; }
    uint32_t Length() const { return length; }
    uint16_t SamplesPerPixel() const { return samplesPerPixel; }
    uint16_t BitsPerSample() const { return bitsPerSample; }
    uint32_t BytesPerLine() const { return bytesPerLine; }
    uint32_t XResolution() const { return xResolution; }
    uint32_t YResolution() const { return yResolution; }
    uint16_t StripCount() const { return stripCount; }
    uint32_t RowsPerStrip() const { return rowsPerStrip; }

private:
    bool ReadAt(uint64_t offset, void* out, uint32_t bytes);
    bool ReadEntries(uint32_t directoryOffset);
    bool ReadStripOffsets(uint32_t count, uint32_t value);
    bool ReadResolution(uint32_t offset, uint32_t& resolution);
    bool StripsLieInFile() const;

    bool valid = false;
    uint32_t width = 0;
    uint32_t length = 0;
    uint16_t samplesPerPixel = 0;
    uint16_t bitsPerSample = 0;
    uint32_t bytesPerLine = 0;
    uint32_t xResolution = 0;
    uint32_t yResolution = 0;
    FileHandle file;
    uint16_t entryCount = 0;
    uint16_t stripCount = 0;
    uint32_t rowsPerStrip = 0;
    uint16_t resolutionUnit = 0;
    std::vector<uint32_t> stripOffsets;

    uint64_t fileSize = 0;
    int64_t position = -1;  // after the last read; -1 until the first
};

// One processor file for the outside program: path and light-path letter.
struct UscanImageInfo {
    const char* path;
    uint8_t lightPath;  // 'R' reflective, 'N' negative film, 'T' transparency
    uint8_t unused[3];
};
static_assert(sizeof(UscanImageInfo) == 8);

// The (count, entries) pair handed over.
struct UscanImageList {
    int32_t count;
    UscanImageInfo* entries;
};
static_assert(sizeof(UscanImageList) == 8);

class UImageList {
public:
    static constexpr char kReflective = 'R';
    static constexpr char kNegative = 'N';
    static constexpr char kTransparency = 'T';

    UImageList() = default;
    UImageList(const UImageList&) = delete;
    UImageList& operator=(const UImageList&) = delete;

    void Add(const char* path, char lightPath);
    UscanImageList* GetHostList();

private:
    std::vector<UscanImageInfo> entries;
    std::vector<std::unique_ptr<char[]>> texts;
    UscanImageList hostList{0, nullptr};
};

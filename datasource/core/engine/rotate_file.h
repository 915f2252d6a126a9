// Turning and rescaling a whole raw image file into another raw file, band
// by band through a cache of source lines, so images larger than memory can
// be turned. Every output pixel asks the source where it comes from.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

// abortable: in 1 when the user may abort; out 1 after an abort or a failure
// before the buffers were set up, 0 otherwise.
int RotateRawImageFileScaled(const char* sourcePath, const char* destinationPath, int32_t width,
                             int32_t height, float angle, int32_t orientation,
                             int32_t bytesPerPixel, int& abortable, bool bilinear, float scale,
                             float factorX, float factorY);
int RotateRawImageFile(const char* sourcePath, const char* destinationPath, int32_t width,
                       int32_t height, float angle, int32_t orientation, int32_t bytesPerPixel,
                       int& abortable, bool bilinear);

// Source lines of a raw image file; entry i holds line first + i.
class RawLineCache {
public:
    RawLineCache(HANDLE file, int32_t rowBytes, int32_t lines, int32_t capacity);
    bool IsValid() const { return !block.empty() || capacity == 0; }
    // Brings lines first..last (cut to the image) into the cache, reading only
    // those it does not hold yet; the cache grows when the window needs it.
    bool Load(int32_t first, int32_t last);
    // The row of a source line; read on demand when the window misses it.
    const uint8_t* Row(int32_t line);
    int32_t Capacity() const { return capacity; }
    int32_t ReadCount() const { return reads; }

private:
    bool ReadRawLine(int32_t line, uint8_t* row);
    void Allocate(int32_t rows);

    HANDLE file;
    int32_t rowBytes;
    int32_t lines;
    int32_t capacity = 0;
    int32_t first = 0;
    int32_t reads = 0;
    std::vector<uint8_t> block;
    std::vector<int32_t> lineOf;
    std::vector<uint8_t*> rowOf;
    std::vector<uint8_t> spare;
    int32_t spareLine = -1;
};

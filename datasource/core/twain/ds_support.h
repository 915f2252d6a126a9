// Small helpers of the TWAIN layer: owned global memory, colour tables, free space.
#pragma once

#include <windows.h>

#include <cstdint>

// One movable global memory block, locked while the owner lives.
class GlobalBlock {
public:
    GlobalBlock() = default;
    explicit GlobalBlock(uint64_t size);
    ~GlobalBlock();
    GlobalBlock(const GlobalBlock&) = delete;
    GlobalBlock& operator=(const GlobalBlock&) = delete;

    uint8_t* data() const { return data_; }
    bool valid() const { return data_ != nullptr; }
    // Unlocks the block and hands it over; the caller frees it.
    HGLOBAL Release();

private:
    HGLOBAL handle_ = nullptr;
    uint8_t* data_ = nullptr;
};

void FillGrayQuads(RGBQUAD* quads);
void FillBlackWhiteQuads(RGBQUAD* quads);
// 3-3-2 colours: entry r x 32 + g x 4 + b.
void FillRgb332Quads(RGBQUAD* quads);
// Free space in KB on the drive a path names ("X:..."), or of the path's volume.
uint64_t DriveFreeKb(const char* path);

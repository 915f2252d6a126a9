/*
 * Gives the TWAIN layer owned global memory, ready-made colour tables and a free-space figure. A
 * GlobalBlock is either allocated and locked or wholly empty, so callers test valid() after
 * construction. Release ends the ownership, and the destructor then finds nothing to free.
 */
#include "ds_support.h"

#include <cctype>
#include <string>

namespace {
// Largest block the TWAIN layer allocates for one image or strip.
constexpr uint64_t kMaxBlock = 0x7fff0000;
} // namespace

GlobalBlock::GlobalBlock(uint64_t size)
{
    // Tested on the 64-bit size, before the cast below could cut it to 32 bits.
    if (size == 0 || size > kMaxBlock)
        return;
    handle_ = GlobalAlloc(GHND, static_cast<SIZE_T>(size));
    if (!handle_)
        return;
    data_ = static_cast<uint8_t*>(GlobalLock(handle_));
    if (!data_) {
        GlobalFree(handle_);
        handle_ = nullptr;
    }
}

GlobalBlock::~GlobalBlock()
{
    if (!handle_)
        return;
    GlobalUnlock(handle_);
    GlobalFree(handle_);
}

HGLOBAL GlobalBlock::Release()
{
    HGLOBAL handle = handle_;
    if (handle)
        GlobalUnlock(handle);
    handle_ = nullptr;
    data_ = nullptr;
    return handle;
}

void FillGrayQuads(RGBQUAD* quads)
{
    for (int i = 0; i < 256; ++i)
        quads[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
}

void FillBlackWhiteQuads(RGBQUAD* quads)
{
    quads[0] = RGBQUAD{0, 0, 0, 0};
    quads[1] = RGBQUAD{255, 255, 255, 0};
}

void FillRgb332Quads(RGBQUAD* quads)
{
    static constexpr BYTE levels8[] = {0, 36, 73, 109, 146, 182, 218, 255};
    static constexpr BYTE levels4[] = {0, 85, 171, 255};
    for (int r = 0; r < 8; ++r)
        for (int g = 0; g < 8; ++g)
            for (int b = 0; b < 4; ++b) {
                // The last entry is r 7, g 7, b 3: 224 + 28 + 3 = 255, so the table fills 256
                // entries.
                RGBQUAD& q = quads[r * 32 + g * 4 + b];
                q.rgbRed = levels8[r];
                q.rgbGreen = levels8[g];
                q.rgbBlue = levels4[b];
            }
}

uint64_t DriveFreeKb(const char* path)
{
    std::string root;
    if (path[0] && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
        root = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])))) + ":\\";
    ULARGE_INTEGER available{};
    // Without a drive letter the null asks about the current directory's disk. A failed query
    // answers 0, the same as a full disk.
    if (!GetDiskFreeSpaceExA(root.empty() ? nullptr : root.c_str(), &available, nullptr, nullptr))
        return 0;
    return available.QuadPart / 1024;
}

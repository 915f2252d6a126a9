// Debug dumps: raw image and shading data, and shading lines as a bitmap.
#include <cstring>
#include <memory>
#include <vector>

#include "usbmodule.h"

namespace {

constexpr uint32_t kShadingDpi = 600;
constexpr double kInchesPerMetre = 39.37007874;

#pragma pack(push, 2)
// Two-byte packing keeps fileSize directly behind signature; natural alignment would insert two
// bytes and make the header 16 bytes instead of the 14 the format requires.
struct BitmapFileHeader {
    uint16_t signature;
    uint32_t fileSize;
    uint16_t reserved1, reserved2;
    uint32_t pixelOffset;
};
struct BitmapInfoHeader {
    uint32_t size;
    int32_t width, height;
    uint16_t planes, bitCount;
    uint32_t compression, imageSize;
    int32_t xPixelsPerMetre, yPixelsPerMetre;
    uint32_t coloursUsed, coloursImportant;
};
#pragma pack(pop)
static_assert(sizeof(BitmapFileHeader) == 14);
static_assert(sizeof(BitmapInfoHeader) == 40);

struct FileCloser {
    void operator()(HANDLE h) const { CloseHandle(h); }
};
using File = std::unique_ptr<void, FileCloser>;

File OpenFile(const std::string& path, DWORD disposition)
{
    if (path.empty())
        return nullptr;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    // unique_ptr treats only null as empty, so INVALID_HANDLE_VALUE must become null or the
    // callers' tests would pass and the closer would run on it.
    return File(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

bool WriteAll(HANDLE file, const void* data, uint32_t length)
{
    DWORD written = 0;
    return WriteFile(file, data, length, &written, nullptr) && written == length;
}

}  // namespace

void DumpRaw(const std::string& path, const uint8_t* data, uint32_t length)
{
    // The first dump after a SCAN replaces the file; once a READ has set the reading flag, later
    // blocks are appended, so one scan's reads end up joined in one file.
    File file = OpenFile(path, g_usb.reading ? OPEN_EXISTING : CREATE_ALWAYS);
    if (!file) {
        ShowFileError("Can't opening file", path);
        return;
    }
    if (g_usb.reading && SetFilePointer(file.get(), 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) {
        ShowFileError("Error seek file to end", path);
        return;
    }
    DWORD written = 0;
    if (!WriteFile(file.get(), data, length, &written, nullptr)) {
        ShowFileError("Can't write file", path);
        return;
    }
    if (written != length)
        ShowFileError("Not all data written to file!", path);
}

void DumpShadingBitmap(const uint8_t* data, uint32_t length)
{
    const std::string& path = g_usb.shadingDumpFile;
    File file = OpenFile(path, CREATE_ALWAYS);
    if (!file) {
        ShowFileError("Can't cereate file!", kCaptionModule);
        return;
    }
    // Only the lines the data holds; sizes in 64 bits before they are used.
    const uint64_t lineLength = g_usb.shadingLineLength;
    // Three bytes make a pixel; one or two odd bytes at the end of a line are left out of the
    // picture.
    const uint64_t width = lineLength / 3;
    uint64_t lines = g_usb.shadingLines;
    if (lineLength == 0)
        lines = 0;
    else
        lines = std::min<uint64_t>(lines, length / lineLength);
    // Bitmap rows are padded to a multiple of four bytes: a 100-byte line gives 33 pixels, 99
    // bytes of colour and a 100-byte row.
    const uint64_t rowBytes = (width * 3 + 3) & ~uint64_t(3);
    const uint64_t imageBytes = rowBytes * lines;
    // The headers hold 32-bit sizes, so the total is tested in 64 bits before it is narrowed
    // below. 54 is both headers together, 14 + 40.
    if (imageBytes + 54 > 0x7FFFFFFF)
        return;
    // 600 dpi times 39.37 inches per metre, cut to a whole number, gives 23622.
    const int32_t pixelsPerMetre = int32_t(kShadingDpi * kInchesPerMetre);
    const BitmapFileHeader fileHeader = {0x4D42, uint32_t(54 + imageBytes), 0, 0, 54};
    const BitmapInfoHeader info = {40, int32_t(width), int32_t(lines), 1, 24, 0, uint32_t(imageBytes),
                                   pixelsPerMetre, pixelsPerMetre, 0, 0};
    if (!WriteAll(file.get(), &fileHeader, sizeof fileHeader) || !WriteAll(file.get(), &info, sizeof info))
        return;
    std::vector<uint8_t> row;
    try {
        row.assign(size_t(rowBytes), 0);
    } catch (...) {
        ShowFileError("Failed to allocate memory!", path);
        return;
    }
    // A positive height means the bottom row is stored first, so the lines are written from last
    // to first. The copy covers the pixels only, which leaves the padding bytes at the zeros
    // assigned above.
    for (uint64_t line = lines; line-- > 0;) {
        std::memcpy(row.data(), data + line * lineLength, size_t(width * 3));
        if (!WriteAll(file.get(), row.data(), uint32_t(rowBytes)))
            return;
    }
}

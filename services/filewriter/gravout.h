// Image file writer: the public face of GRAVOUT.DLL.
// The data source binds FileFormat by name and drives one file at a time:
// 13 and 20-23 (optional), then 1, any number of 2, then 3.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// Passed with command 1; the library keeps a copy.
struct ImageFileDescriptor {
    char path[128];            // only the drive letter is read (free-space check)
    uint16_t format;           // FileFormatCode
    uint16_t reserved1;
    uint32_t width;
    uint32_t height;
    uint16_t imageType;        // ImageTypeCode
    uint16_t bitsPerPixel;
    uint16_t bitsPerSample;    // 1, 8 or 16
    uint16_t reserved2;
    uint32_t xResolution;      // dots per inch
    uint32_t yResolution;
    uint16_t reserved3;
    uint16_t jpegQuality;      // 1..5, anything else: default
    uint32_t paletteEntries;   // low 16 bits used
    uint32_t palette;          // HGLOBAL of RGBQUAD entries (blue, green, red, reserved)
    uint32_t useTempFile;      // non-zero: route through the raw temporary file
};
static_assert(sizeof(ImageFileDescriptor) == 172);
static_assert(offsetof(ImageFileDescriptor, format) == 128);
static_assert(offsetof(ImageFileDescriptor, width) == 132);
static_assert(offsetof(ImageFileDescriptor, imageType) == 140);
static_assert(offsetof(ImageFileDescriptor, xResolution) == 148);
static_assert(offsetof(ImageFileDescriptor, jpegQuality) == 158);
static_assert(offsetof(ImageFileDescriptor, paletteEntries) == 160);
static_assert(offsetof(ImageFileDescriptor, palette) == 164);
static_assert(offsetof(ImageFileDescriptor, useTempFile) == 168);

// Passed with command 2.
struct ImageFileBlock {
    int32_t xOffset;           // pixels, mode 1 only
    int32_t firstLine;         // counted from the top
    uint32_t byteCount;
    uint32_t bytesPerLine;     // of the block's lines
    int32_t mode;              // BlockMode
    uint8_t* data;
};
static_assert(sizeof(ImageFileBlock) == 24);
static_assert(offsetof(ImageFileBlock, mode) == 16);
static_assert(offsetof(ImageFileBlock, data) == 20);

#pragma pack(pop)

enum FileFormatCommand : uint32_t {
    kCmdBegin = 1,
    kCmdWrite = 2,
    kCmdEnd = 3,
    kCmdDescription = 13,
    kCmdPrivateBlock20 = 20,
    kCmdPrivateBlock23 = 23,
};

enum FileFormatCode : uint16_t {
    kFormatBmp = 0,
    kFormatTiff = 1,
    kFormatPcx = 2,
    kFormatPsd = 3,
    kFormatTga = 4,
    kFormatJpeg = 5,
    kFormatRaw = 6,
};

enum ImageTypeCode : uint16_t {
    kTypeBilevel = 0,
    kTypeGray = 1,
    kTypeIndexed = 2,
    kTypeRgb = 3,
    kTypeCmyk = 4,
    kTypeLab = 6,
};

enum BlockMode : int32_t {
    kModeNextLines = 0,
    kModeRectangle = 1,
    kModeLinesAt = 2,
};

enum FileFormatResult : int {
    kFfOk = 0,
    kFfBadHandle = -1,
    kFfBadFormat = -2,
    kFfNoDescriptor = -3,     // also: JPEG lines beyond the height
    kFfDiskFull = -4,
    kFfNotBegun = -5,
    kFfBadImageType = -6,
    kFfNoPalette = -7,
    kFfPartialLines = -10,
    kFfNoMemory = -11,
    kFfHeaderWrite = -20,
    kFfDataWrite = -30,
    kFfBadCommand = -50,
};

// file: a handle of the OpenFile family (HFILE), opened and closed by the caller.
extern "C" int __stdcall FileFormat(uint32_t command, HFILE file, void* record);
using FileFormatProc = int(__stdcall*)(uint32_t command, HFILE file, void* record);

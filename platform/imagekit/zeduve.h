// The image-processing kit zeduve.dll: one export, ENTRYPOINT, that takes a
// 20-byte command block. Its records as the callers lay them out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zeduve {

enum KitCommand : int16_t {
    kKitOpen = 1000,
    kKitOutputSize = 1001,
    kKitCorrect = 1002,
    kKitClose = 1010,
    kKitRotate = 1011,
    kKitPassOn = 1020,
};

// Statuses of this kit (the low 16 bits of the answer; 0 is success).
enum KitStatus : uint16_t {
    kKitOk = 0,
    kKitBadCommand = 1,
    kKitUnknownSetting = 2,
    kKitNotOpen = 3,
    kKitBadImage = 4,
    kKitBadContext = 5,
};

#pragma pack(push, 1)
struct KitImage {
    uint16_t bytesPerPixel;   // 3 RGB, 1 one channel
    uint16_t reserved1;
    uint32_t lines;
    uint32_t pixelsPerLine;
    uint16_t bytesPerPixel2;  // the same again
    uint16_t reserved2;
    uint8_t* pixels;
    uint32_t byteCount;
};
static_assert(sizeof(KitImage) == 24);
static_assert(offsetof(KitImage, lines) == 4);
static_assert(offsetof(KitImage, bytesPerPixel2) == 12);
static_assert(offsetof(KitImage, pixels) == 16);
static_assert(offsetof(KitImage, byteCount) == 20);

struct KitCommandBlock {
    int16_t command;
    uint16_t reserved;
    void* params;
    uint32_t context;  // the kit's own word; cleared by the caller's open only
    KitImage* source;
    KitImage* destination;
};
static_assert(sizeof(KitCommandBlock) == 20);
static_assert(offsetof(KitCommandBlock, params) == 4);
static_assert(offsetof(KitCommandBlock, context) == 8);
static_assert(offsetof(KitCommandBlock, source) == 12);
static_assert(offsetof(KitCommandBlock, destination) == 16);

struct IpmKitOpenParams {
    uint32_t reserved0;
    const char* messageFile;
    const char* settingsFolder;
    uint32_t reserved[3];
};
static_assert(sizeof(IpmKitOpenParams) == 24);

// Output size (command 1001): the kit writes the destination buffer size.
struct KitSizeParams {
    float angle;  // degrees
    uint32_t bufferSize;
};
static_assert(sizeof(KitSizeParams) == 8);

// Correction (command 1002) by the setting the 48-character name selects.
struct KitCorrectParams {
    const char* settingName;
    uint32_t word1;
    uint32_t word2;
    uint32_t toneTables;
    uint32_t flag;
};
static_assert(sizeof(KitCorrectParams) == 20);

// The tone tables a correction applies after its named setting (its
// toneTables word points here): the channel count, 1 or 3, then that many
// 256-byte tables; one table serves every sample.
struct KitToneRecord {
    int32_t channelCount;
    uint8_t tables[3][256];
};
static_assert(sizeof(KitToneRecord) == 4 + 3 * 256);
static_assert(offsetof(KitToneRecord, tables) == 4);

struct KitRotateParams {
    float angle;  // degrees, anticlockwise as the image is seen
};
static_assert(sizeof(KitRotateParams) == 4);
#pragma pack(pop)

inline constexpr char kKitFileName[] = "zeduve.dll";
inline constexpr char kKitEntryName[] = "ENTRYPOINT";

using EntryPointFn = int(__stdcall*)(KitCommandBlock* block);

}  // namespace zeduve

extern "C" int __stdcall ENTRYPOINT(zeduve::KitCommandBlock* block);

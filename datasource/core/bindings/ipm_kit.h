// Binding of the image-processing kit zeduve.dll in the Windows folder: one
// process-wide command block and use count; the kit is loaded by the first
// open and unloaded only by a close that takes the count below zero.
#pragma once

#include "image/image.h"

#include <zeduve.h>

#include <windows.h>

#include <cstddef>
#include <cstdint>

// The binding's own answer when the kit, its entry or a buffer is missing.
inline constexpr int kIpmKitUnavailable = 0xFFFE;

#pragma pack(push, 1)
// The caller's arguments of a kit command.
struct KitArgs {
    int32_t pixelsPerLine;  // in; out for the output size
    int32_t lines;          // in; out for the output size
    int32_t byteCount;
    uint16_t bytesPerPixel;
    uint16_t reserved1;
    uint8_t* pixels;
    float angle;            // thousandths of a degree
    uint32_t reserved2;
    uint16_t word1;
    uint16_t word2;
    uint8_t zero[16];
    void* toneTables;
    int32_t flag;
};
#pragma pack(pop)
static_assert(sizeof(KitArgs) == 56);
static_assert(offsetof(KitArgs, bytesPerPixel) == 12);
static_assert(offsetof(KitArgs, pixels) == 16);
static_assert(offsetof(KitArgs, angle) == 20);
static_assert(offsetof(KitArgs, word1) == 28);
static_assert(offsetof(KitArgs, word2) == 30);
static_assert(offsetof(KitArgs, toneTables) == 48);
static_assert(offsetof(KitArgs, flag) == 52);

// Commands 1000 (open), 1001 (output size), 1002 (correction), 1010 (close),
// 1011 (rotate with centre crop) and 1020. Answers the kit's status (low 16
// bits, 0 success) or kIpmKitUnavailable.
int IpmKitCommand(uint16_t command, KitArgs* args);

// Turns the locked image by angle1000 thousandths of a degree inside its own
// size. Always 1; the rectangle is not used.
int IpmRotateImage(HGLOBAL image, const RawImageHeader* header, float angle1000, RECT* rect);
// The kit's correction named by the current job's scanner record. True when
// the kit corrected the image; on failure the image is unchanged.
bool IpmCorrectImage(HGLOBAL image, const RawImageHeader* header, void* toneTables, int flag);

// Opens not yet matched by a close (negative after a close too many).
int IpmKitUseCount();

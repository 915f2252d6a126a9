// The gamma tables SEND (data type 3) carries to the scanner: a six-byte head
// and one or three tables, entries of one byte or two bytes high byte first.
#pragma once

#include <windows.h>

#include <cstdint>

#include "../api/kemra32.h"

constexpr uint32_t kGammaHeadLength = 6;

// A locked movable block holding the SEND data.
struct GammaBuffer {
    HGLOBAL block = nullptr;
    uint8_t* data = nullptr;
    uint32_t size = 0;
};

void FreeGammaBuffer(GammaBuffer& buffer);

// 0, 1 with error 120 for a head the library cannot size, or 2 with error 1
// (allocation) or 2 (locking).
int BuildGammaSendBuffer(const UdGammaTable* table, GammaBuffer& buffer);
int BuildDefaultGammaTable(int32_t gammaValue, uint32_t count, uint8_t colourFilter, uint32_t inputBits,
                           uint32_t outputBits, GammaBuffer& buffer);

// Transforms of a built buffer; a refusal leaves it unchanged.
int32_t ApplyGammaValue(GammaBuffer& buffer, int32_t gammaValue);
int ApplyHighlightShadow(GammaBuffer& buffer);
void LeftAlignGammaOutput(GammaBuffer& buffer);

bool NeedsToneProcessing();
bool WantsLeftAlignedGamma(uint32_t modelCode);

// The largest gamma input depth the device accepts (8 when it names none).
uint32_t DeviceGammaInputBits();

// The gamma tables SEND carries to the scanner, and their transforms.
#pragma once

#include <cstdint>

#include "../api/kemra32.h"

constexpr uint32_t kGammaHeadSize = 6;

// A SEND gamma buffer: locked movable memory, freed by its owner.
struct GammaBuffer {
    uint8_t* data = nullptr;
    uint32_t size = 0;
};

// Depth codes of the buffer head: 8 bits 1, 10 bits 4, 12 bits 8, 14 bits 0x10.
uint8_t GammaDepthCode(uint32_t bits);

int BuildGammaSendBuffer(const UdGammaTable* table, GammaBuffer* buffer);
int BuildDefaultGammaTable(int32_t gammaValue, uint32_t count, uint8_t colourFilter, uint32_t inputBits,
                           uint32_t outputBits, GammaBuffer* buffer);
int ApplyGammaValue(GammaBuffer* buffer, int32_t gammaValue);
int ApplyHighlightShadow(GammaBuffer* buffer);
void LeftAlignGammaOutput(GammaBuffer* buffer);
bool NeedsToneProcessing();
bool WantsLeftAlignedGamma(uint32_t modelCode);
void FreeGammaBuffer(GammaBuffer* buffer);

// Colour-line reassembly: scanners that send a colour scan one channel line
// at a time get their lines buffered per channel and interleaved into RGB
// device lines for the read stage.
#pragma once

#include <cstdint>

#include "read_pipeline.h"

// True when this scan's lines come line-sequentially (colour and the
// scanner's line-sequential mode).
bool ReassemblesColourLines();

// Fills `buffer` with up to size / device bytes per line interleaved device
// lines; got is the bytes made. 0, 1 (no phases for this model, or the
// scanner sent too little), 2 (no memory), or the direct reader's result.
int ReassembleColourLines(StageContext* context, uint8_t* buffer, uint32_t size, uint32_t* got);

// One RGB line from three channel lines of 8-bit or (wide) 16-bit samples;
// SSSE3 shuffles where the processor has them and the stages may use SIMD.
void InterleaveRgb(uint8_t* out, const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint32_t pixels,
                   bool wide);

// END_SCAN: frees the raw buffer, the pattern and the rings; the next scan
// initialises afresh.
void FreeColourLineBuffers();

// The scaling and line-art stage and its row and area routines (also used
// by file-source reading and descreening).
#pragma once

#include <cstdint>

#include "read_pipeline.h"

// Horizontal enlargement of one line by linear interpolation.
void InterpolateRow(uint8_t* out, uint32_t xo, uint32_t po, const uint8_t* in, uint32_t xi, uint32_t pi, uint32_t bits,
                    uint32_t channels);

// Horizontal reduction of one line by area averaging (a copy when xo = xi).
void AreaReduceRow(uint8_t* out, uint32_t xo, uint32_t po, const uint8_t* in, uint32_t xi, uint32_t pi, uint32_t bits,
                   uint32_t channels);

// Adds one input line to the vertical accumulation; 1 when it completed an
// output line written to `out`.
uint32_t AreaReduce(uint8_t* out, uint32_t xo, uint32_t yo, uint32_t po, const uint8_t* in, uint32_t xi, uint32_t yi,
                    uint32_t pi, uint32_t bits, uint32_t channels, uint32_t* accumulator, uint32_t* remainder);

// Output lines between the previous and the newest input line.
uint32_t InterpolateLines(uint8_t* out, uint32_t yo, uint32_t po, const uint8_t* previous, const uint8_t* newest,
                          uint32_t yi, uint32_t* phase, uint32_t count, uint32_t bits, uint32_t channels);

// Output lines the next input line makes (reducing: 0 or 1).
uint32_t LineStepper(uint32_t yo, uint32_t yi, uint32_t* state);

// Packs n 8-bit samples to bits: 1 above the level, first pixel in bit 7.
void ThresholdPack(uint8_t* out, const uint8_t* in, uint32_t n, int32_t level);

// Resolution scaling (area averaging down, linear interpolation up) and
// line-art thresholding of 8-bit gray. The row and area routines work on
// samples of one type: 8-bit, or 16-bit little-endian for deeper data; p is
// the samples per pixel (3 for colour).
#pragma once

#include <cstdint>

template <typename T>
void InterpolateRow(T* out, uint32_t xo, uint32_t po, const T* in, uint32_t xi, uint32_t pi, uint32_t p);

template <typename T>
void AreaReduceRow(T* out, uint32_t xo, uint32_t po, const T* in, uint32_t xi, uint32_t pi, uint32_t p);

// One input line into the accumulator; 1 when it completed an output line.
template <typename T>
int AreaReduce(T* out, uint32_t xo, uint32_t yo, uint32_t po, const T* in, uint32_t xi, uint32_t yi, uint32_t pi,
               uint32_t bits, uint32_t p, uint32_t* accumulator, uint32_t& remainder);

// Lines between the previous and the newest input line; answers how many.
template <typename T>
uint32_t InterpolateLines(T* out, uint32_t stride, uint32_t yo, uint32_t po, const T* previous, const T* newest,
                          uint32_t yi, uint32_t& phase, uint32_t count, uint32_t p);

// Output lines the next input line gives.
uint32_t LineStepper(uint32_t yo, uint32_t yi, uint32_t& state);

// n gray samples to n / 8 bytes, most significant bit first; a bit is set
// for a sample above the level.
void ThresholdPack(uint8_t* out, const uint8_t* in, uint32_t n, int32_t level);

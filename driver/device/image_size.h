// Line sizes and line counts of a scan window, as the scanner counts its
// steps: below its optical step it keeps and drops steps in a fixed pattern.
#pragma once

#include <cstdint>

#include "../api/kemra32.h"

// ComputeImageSize (device_model.h) answers 0, 1 with error 5 for a refused
// request, or 2 with error 1 when a drop pattern could not be had.

// Steps kept over a length in base units; false when the drop pattern
// could not be allocated.
bool CountScanSteps(uint32_t length, uint32_t dpi, uint32_t unit, uint32_t optical, uint32_t maxHorizontal,
                    uint32_t maxVertical, uint32_t verticalBase, uint32_t modelCode, bool horizontal,
                    uint16_t* count);

// Entries 1..n of a pattern of at least E + 2 entries: 1 for a kept step.
void BuildDropPattern(uint8_t* pattern, uint32_t n, uint32_t dpi, uint32_t cycle);

uint16_t WindowDescriptorLength(uint32_t modelCode);

// Descreening: the scan is reduced to 300 dpi, blurred adaptively with
// weights tuned to the screen ruling, scaled to the requested resolution and
// sharpened again.
#pragma once

#include <cstdint>

#include "read_pipeline.h"

int Resample300Stage(StageContext* context);
int GaussianStage(StageContext* context);
int DescreenSharpenStage(StageContext* context);

// Sharpening strength in percent for an output resolution.
uint32_t DescreenSharpenStrength(uint32_t resolution);

// The 512 blur weights for a screen ruling t at the current resolution R,
// scanned at S, for an output of `outputResolution` dpi.
void GaussianWeightTable(uint8_t* table, uint32_t t, uint32_t current, uint32_t scanned, uint32_t outputResolution);

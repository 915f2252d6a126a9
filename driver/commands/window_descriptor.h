// SET WINDOW data and the device-side gamma and OMA decisions.
#pragma once

#include <cstdint>

constexpr uint32_t kWindowHeaderSize = 8;

// Fills a cleared buffer of at least 8 + 3 x L bytes; answers the number of
// bytes to send: 8 + L, or 8 + 3 x L for colour.
uint32_t BuildWindowData(uint8_t* buffer, bool gammaSent);

bool DeviceAppliesGamma(int32_t gammaValue);
uint8_t DeviceGammaCode(int32_t gammaValue);
bool UseOmaMode();
uint8_t WindowSpeedCode();

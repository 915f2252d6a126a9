// The data of SET WINDOW (an 8-byte header and one window descriptor, three
// for colour) and the device's own gamma and speed codes.
#pragma once

#include <cstdint>

// The descriptor as built; the device takes its announced length of it.
constexpr uint32_t kWindowDescriptorBuilt = 82;
constexpr uint32_t kWindowHeaderLength = 8;

// Fills a cleared buffer from the device scan parameters, the scan options,
// the gamma value, the gamma-sent flag, the scan sizes and the device model.
// Answers the bytes to send (8 + L, or 8 + 3 x L for colour), or 0 when that
// is more than `capacity`.
uint32_t BuildWindowData(uint8_t* buffer, uint32_t capacity);

bool DeviceAppliesGamma(int32_t gammaValue);
uint8_t DeviceGammaCode(int32_t gammaValue);
bool UseOmaMode();
uint8_t WindowSpeedCode();

// Set by SN_SetParameter when gamma tables went to the scanner.
extern bool g_gammaSent;

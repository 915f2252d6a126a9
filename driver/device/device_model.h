// The device model: what the library knows about the open scanner, built
// from its INQUIRY data, and the scan set-up derived from the caller's
// records.
#pragma once

#include <cstdint>

#include "../api/kemra32.h"

// Builds the model code, the capability records and the device properties.
// 0, 1 for an unrecognised product (error 49), 3 for a failing INQUIRY.
int UDF_ResetUDDefaultCapability(int32_t handle, uint8_t selector);

// Copies the five capability records into the caller's records.
void CopyCapabilityRecords(const UdCapabilityRequest* request);

// Writes the emulated bit-depth flags when extended-depth emulation is on.
void ApplyDepthOverride(const UdCapabilityRequest* request);

// SET_PARAMETER steps, in the order the command runs them.
void AdjustDepthRequest(UdParameterRequest* request);
void ClearDepthEmulationMark();
int StoreScanRecords(const UdParameterRequest* request);
int CheckScanParameters();
int AdjustDeviceParameters();
int ComputeScanSizes();

// GET_IMAGE_SIZE: 0, or 1 with error 5.
int ComputeImageSize(UdImageSizeRequest* request, UdImageSize* reply);

// Output bytes of one delivered line, computed by ComputeScanSizes.
uint32_t OutputBytesPerLine();

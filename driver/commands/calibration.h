// Calibration run by the driver when the scanner asks for it.
#pragma once

#include <cstdint>

// 0, or the calibration's failure status; ends with its own SCAN.
int CalibrateByDriver(int32_t handle, uint8_t rangeByte);

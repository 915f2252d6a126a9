// The USB ids of the scanner behind the PV8630 bridge: the only pair the
// module accepts, and the pair the simulated bridge answers by default.
#pragma once

#include <cstdint>

constexpr uint16_t kScannerUsbVendorId = 0x0A7C;
constexpr uint16_t kScannerUsbProductId = 0x5A10;

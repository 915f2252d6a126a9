// The records SET_PARAMETER keeps for the scan: the caller's scan parameters
// and options as checked, the gamma value and the filter record.
#pragma once

#include <cstdint>

#include "../api/kemra32.h"

constexpr uint32_t kFilterRecordSize = 60;

struct StoredScan {
    UdScanParameters requested = {};
    UdScanOptions options = {};
    int32_t gammaValue = 1000;
    uint8_t filterRecord[kFilterRecordSize] = {};
    // The scan runs at 12 bits for a deeper request (extended-depth emulation).
    bool depthEmulated = false;
};

extern StoredScan g_scan;

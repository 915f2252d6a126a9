// The driver library's records and exports as the data source uses them: the
// library's public header, and the little the data source adds to it.
#pragma once

#include <cstdint>

#include "driver/api/kemra32.h"

static_assert(sizeof(void*) == 4, "the driver records carry 32-bit pointers");

// Error codes after which a readiness check is tried again.
enum UdErrorCode : int32_t {
    kUdErrorBusy = 50,
    kUdErrorWarmingUp = 51,
};

// Source modes of UdScanParameters::sourceMode.
enum UdSourceMode : uint8_t {
    kUdSourceScanner = 0,
    kUdSourceRawFile = 1,
    kUdSourceMultiFrame = 2,
};

// The raw image file record that file-source mode reads while a scan runs.
struct SourceFileRecord {
    int32_t size;
    uint8_t data[44];
};
static_assert(sizeof(SourceFileRecord) == 48);

// UdImageSize's four values.
enum UdImageSizeValue { kDeviceBytesPerLine, kDeviceLines, kOutputBytesPerLine, kOutputLines };

// Size of the gamma tables of a UdGammaTable head as they travel: the head,
// then tableCount tables of 2^inputBits entries, two bytes each above 8
// output bits.
inline uint32_t GammaTableBytes(const UdGammaTable& table)
{
    if (table.inputBits > 31)
        return 0xFFFFFFFFu;
    uint64_t entries = uint64_t(1) << table.inputBits;
    uint64_t bytes = 8 + uint64_t(table.tableCount) * entries * (table.outputBits > 8 ? 2 : 1);
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(bytes);
}

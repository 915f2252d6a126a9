// SET_PARAMETER's stored records and the scan sizes.
#include "device_model.h"

#include <cstring>

#include "../api/driver_state.h"

namespace {

constexpr uint16_t kFilterRecordCode = 16;

} // namespace

ScanSizes g_scanSizes;
UdScanParameters g_requestedParameters;
UdScanOptions g_scanOptions;
int32_t g_gammaValue = 1000;
uint8_t g_filterRecord[kFilterRecordSize];

int StoreScanRecords(const UdParameterRequest* request)
{
    CopyFromCallerRecord(&g_requestedParameters, sizeof g_requestedParameters, request->parameters);
    CopyFromCallerRecord(&g_scanOptions, sizeof g_scanOptions, request->options);
    g_gammaValue = request->gamma;
    if (g_scanOptions.filterCode == kFilterRecordCode && g_scanOptions.filterRecord)
        CopyFromCallerRecord(g_filterRecord, sizeof g_filterRecord, g_scanOptions.filterRecord);
    return UD_OK;
}

uint32_t OutputBytesPerLine()
{
    return g_scanSizes.outputBytesPerLine;
}

uint32_t InputBytesPerLine()
{
    return g_scanSizes.inputBytesPerLine;
}

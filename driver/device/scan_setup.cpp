// SET_PARAMETER's records and checks, and the image sizes. The checks and
// image sizes are not built yet: every request passes and has no size.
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

void AdjustDepthRequest(UdParameterRequest* request)
{
}

void ClearDepthEmulationMark()
{
}

int StoreScanRecords(const UdParameterRequest* request)
{
    CopyFromCallerRecord(&g_requestedParameters, sizeof g_requestedParameters, request->parameters);
    CopyFromCallerRecord(&g_scanOptions, sizeof g_scanOptions, request->options);
    g_gammaValue = request->gamma;
    if (g_scanOptions.filterCode == kFilterRecordCode && g_scanOptions.filterRecord)
        CopyFromCallerRecord(g_filterRecord, sizeof g_filterRecord, g_scanOptions.filterRecord);
    return UD_OK;
}

int CheckScanParameters()
{
    return UD_OK;
}

int ComputeScanSizes()
{
    return UD_OK;
}

int ComputeImageSize(UdImageSizeRequest* request, UdImageSize* reply)
{
    g_error.errorCode = 5;
    return UD_REFUSED;
}

uint32_t OutputBytesPerLine()
{
    return g_scanSizes.outputBytesPerLine;
}

uint32_t InputBytesPerLine()
{
    return g_scanSizes.inputBytesPerLine;
}

// SET_PARAMETER's checks and the scan geometry. The checks, device scan
// parameters and image sizes are not built yet: every request passes and
// has no size.
#include "device_model.h"

#include "../api/driver_state.h"

ScanSizes g_scanSizes;
UdScanParameters g_deviceParameters;

void AdjustDepthRequest(UdParameterRequest* request)
{
}

void ClearDepthEmulationMark()
{
}

int StoreScanRecords(const UdParameterRequest* request)
{
    return UD_OK;
}

int CheckScanParameters()
{
    return UD_OK;
}

int AdjustDeviceParameters()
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

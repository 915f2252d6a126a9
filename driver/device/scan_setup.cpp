// The scan geometry. The device scan parameters and the scan sizes are not
// built yet: every request has no size.
#include "device_model.h"

#include "../api/driver_state.h"

ScanSizes g_scanSizes;
UdScanParameters g_deviceParameters;

int AdjustDeviceParameters()
{
    return UD_OK;
}

int ComputeScanSizes()
{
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

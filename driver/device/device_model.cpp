// The device model. Without a transport no scanner can be identified yet.
#include "device_model.h"

#include "../api/driver_state.h"
#include "../commands/sequences.h"
#include "../transport/transport.h"

int UDF_ResetUDDefaultCapability(int32_t handle, uint8_t selector)
{
    g_error.stage = 1;
    g_error.failedCommand = 2;
    g_error.transportStatus = kTransportNoDevice;
    MapScsiStatus(kTransportNoDevice);
    return UD_DEVICE_FAILED;
}

void CopyCapabilityRecords(const UdCapabilityRequest* request)
{
}

void ApplyDepthOverride(const UdCapabilityRequest* request)
{
}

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
    return 0;
}

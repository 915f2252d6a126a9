// Scanner command sequences. Without a transport every sequence fails at its
// first command.
#include "sequences.h"

#include "../api/driver_state.h"
#include "../transport/transport.h"

namespace {

uint8_t g_sense[kSenseLength];

int NoDevice(uint8_t failedCommand)
{
    g_error.failedCommand = failedCommand;
    g_error.transportStatus = kTransportNoDevice;
    MapScsiStatus(kTransportNoDevice);
    return UD_DEVICE_FAILED;
}

} // namespace

int SN_SetParameter(int32_t handle, const UdParameterRequest* request)
{
    return NoDevice(1);
}

int SN_Start(int32_t handle)
{
    return NoDevice(1);
}

int SN_Park(int32_t handle, const uint8_t* endScanByte)
{
    return NoDevice(10);
}

int SN_CheckDeviceStatus(int32_t handle, const uint32_t* source)
{
    return NoDevice(1);
}

int SN_QuickRead(int32_t handle, uint8_t* destination, uint32_t bytesWanted, uint32_t* bytesRead)
{
    return NoDevice(7);
}

int SN_UploadGUID(int32_t handle, UdDeviceIdRecord* record)
{
    return UD_REFUSED;
}

int ListLinkedDevices(int32_t handle, UdLinkedDeviceList* list)
{
    return NoDevice(11);
}

int DownloadGuid(int32_t handle, const UdDeviceIdRecord* record)
{
    return UD_REFUSED;
}

int DownloadFirmware(int32_t handle, const UdDeviceIdRecord* record)
{
    return UD_REFUSED;
}

void MapScsiStatus(int transportStatus)
{
    if (transportStatus != kTransportCheckCondition)
        g_error.transportStatus = static_cast<uint8_t>(transportStatus);
    if (transportStatus == kTransportNoDevice)
        g_error.errorCode = kErrorNoDevice;
}

uint8_t* SharedSenseBuffer()
{
    return g_sense;
}

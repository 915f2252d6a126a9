// Transport dispatch. No transport is linked in yet: every operation answers
// that there is no device.
#include "transport.h"

#include <cstring>

int TransportOpen(int32_t* handle, uint32_t port)
{
    return kTransportNoDevice;
}

int TransportClose(int32_t handle)
{
    return kTransportOk;
}

int TransportInfo(int32_t handle, char* buffer)
{
    std::memset(buffer, 0, kTransportInfoSize);
    return kTransportOk;
}

int TransportListDevices(int32_t handle, UdLinkedDeviceList* list)
{
    return kTransportNoDevice;
}

int TransportExecute(int32_t handle, ScsiRequest* request)
{
    return kTransportNoDevice;
}

int TransportRead(int32_t handle, ScsiReadRequest* request)
{
    return kTransportNoDevice;
}

void ArmReadTimeDisplay()
{
}

int ModuleSetLampStatus(uint32_t state)
{
    return 0;
}

uint32_t ModuleGetLampStatus()
{
    return 0;
}

int StiOpenByName(UdLinkedDeviceList* list, const char* name)
{
    return 0;
}

int StiEnumDevices(UdDeviceList* list)
{
    return 0;
}

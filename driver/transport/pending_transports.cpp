// Still Image and the scanner modules are not linked in yet: no device is
// found through them.
#include "transport_internal.h"

int StiTransportOpen(UdLinkedDeviceList* list)
{
    return kTransportNoDevice;
}

void StiTransportClose()
{
}

int StiTransportExecute(const ScsiRequest* request)
{
    return kTransportNoDevice;
}

int StiTransportRead(ScsiReadRequest* request)
{
    return kTransportNoDevice;
}

int StiOpenByName(UdLinkedDeviceList* list, const char* name)
{
    return 0;
}

int StiEnumDevices(UdDeviceList* list)
{
    return 0;
}

int ModuleOpen()
{
    return kTransportNoModule;
}

int ModuleClose()
{
    return kTransportOk;
}

int ModuleExecute(const ScsiRequest* request)
{
    return kTransportNoModule;
}

int ModuleRead(ScsiReadRequest* request)
{
    return kTransportNoModule;
}

int ModuleSetLampStatus(uint32_t state)
{
    return 0;
}

uint32_t ModuleGetLampStatus()
{
    return 0;
}

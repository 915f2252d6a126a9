// The module's bridge seam on the simulated PV8630 bridge: handles are the
// bridge's own, the clock is its virtual one.
#include "../bridge_io.h"
#include "../usbmodule.h"
#include "sim/usb_bridge.h"
#include "usbmodule_sim.h"

namespace {

sim::UsbBridge& Bridge()
{
    static sim::UsbBridge bridge;
    return bridge;
}

int Id(bridge_io::Handle h) { return int(h); }

}  // namespace

namespace bridge_io {

Handle Open(const char* name, bool)
{
    return Handle(Bridge().Open(name));
}

void Close(Handle handle)
{
    Bridge().Close(Id(handle));
}

bool Control(Handle device, uint32_t code, uint8_t record[8])
{
    return Bridge().Control(Id(device), code, record);
}

bool Read(Handle pipe, uint8_t* buffer, uint32_t length, uint32_t* count)
{
    return Bridge().Read(Id(pipe), buffer, length, count);
}

bool Write(Handle pipe, const uint8_t* buffer, uint32_t length, uint32_t* count)
{
    return Bridge().Write(Id(pipe), buffer, length, count);
}

// A stalled transfer takes the whole wait, then is cancelled.
bool ReadOverlapped(Handle pipe, uint8_t* buffer, uint32_t length, uint32_t* count, uint32_t waitMs)
{
    if (!Bridge().ReadStalls())
        return Read(pipe, buffer, length, count);
    *count = 0;
    Bridge().Advance(waitMs);
    Bridge().LogCancel();
    return false;
}

bool WriteOverlapped(Handle pipe, const uint8_t* buffer, uint32_t length, uint32_t* count, uint32_t waitMs)
{
    return Write(pipe, buffer, length, count);
}

uint32_t TickCount()
{
    return Bridge().Clock();
}

void Sleep(uint32_t ms)
{
    Bridge().Advance(ms);
}

}  // namespace bridge_io

extern "C" sim::UsbBridge* __stdcall UsbSimBridge()
{
    return &Bridge();
}

extern "C" void __stdcall UsbSimReset()
{
    Bridge().Reset();
    Bridge().Attach(nullptr);
    CloseBridgeDevice();
    g_usb = ModuleState{};
}

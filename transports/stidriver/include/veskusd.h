// VESKUSD.DLL, the Still Image driver of the maker's SCSI-class scanners: a
// COM in-process server with the one class ScannerUsd answering IStiUSD.
// Exports DllGetClassObject, DllCanUnloadNow and DllMain (also as
// DllEntryPoint).
//
// The test build (VESKUSDT.DLL) reaches the SCSI scanner class driver
// stand-in and a virtual clock instead of the system, and adds the exports
// declared at the end.
#pragma once

#include <windows.h>

#include <cstdint>

#include "sti_usd.h"

// {C0E0CAD1-AEDD-11D3-A05F-0000E840B4B9}
constexpr GUID kClsidScannerUsd = {0xC0E0CAD1, 0xAEDD, 0x11D3, {0xA0, 0x5F, 0x00, 0x00, 0xE8, 0x40, 0xB4, 0xB9}};
constexpr char kClsidScannerUsdText[] = "{C0E0CAD1-AEDD-11D3-A05F-0000E840B4B9}";
constexpr char kVeskUsdFile[] = "VESKUSD.DLL";
constexpr char kVeskUsdTestFile[] = "VESKUSDT.DLL";

// ---- test build only ---------------------------------------------------------
namespace sim { class ScsiTarget; }
namespace scsiscan { class ClassDriver; }

struct UsdSimCounters {
    uint32_t virtualMs;     // the virtual clock: Sleep and the request waits that ran out
    int32_t openPorts;      // port handles opened and not closed
    int32_t liveEvents;     // events made and not closed
    uint32_t kernelCalls;   // calls that would reach a kernel object (events, device I/O, waits)
};

// UsdSimAttach(port name, target): the port opens and its requests reach the
// target; a null target detaches the port.
using UsdSimAttachFn = BOOL(__stdcall*)(const char* port, sim::ScsiTarget* target);
// The class driver stand-in the test build sends its requests to.
using UsdSimClassDriverFn = scsiscan::ClassDriver*(__stdcall*)();
using UsdSimCountersFn = void(__stdcall*)(UsdSimCounters* counters);
// Detaches every port, clears the log and the pending requests, sets the
// clock and the call count to 0 (open handles and events are still counted).
using UsdSimResetFn = void(__stdcall*)();

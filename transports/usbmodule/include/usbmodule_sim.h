// Test-only exports of the module's test build (JW5SIM.DLL): the same
// module with its bridge seam on the simulated PV8630 bridge and a virtual
// millisecond clock.
//
// UsbSimBridge(): the simulated bridge, for knobs, firmware state, the log,
//   the last command and the clock. Tests link sim_usbbridge themselves and
//   call it directly (same compiler, same heap).
// UsbSimReset(): the bridge reset (knobs, log, clock, no target) and the
//   module unlinked with its state as loaded.
#pragma once

#include <windows.h>

namespace sim { class UsbBridge; }

using UsbSimBridgeFn = sim::UsbBridge*(__stdcall*)();
using UsbSimResetFn = void(__stdcall*)();

constexpr char kUsbSimBridge[] = "UsbSimBridge";
constexpr char kUsbSimReset[] = "UsbSimReset";

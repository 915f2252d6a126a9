// Module state shared by the factory and the driver objects.
#pragma once

#include <windows.h>

#include "sti_usd.h"

namespace usd {

// The module's lock count: factory references, LockServer locks and live
// driver objects.
void LockModule();
void UnlockModule();

// Makes a driver object (one reference) controlled by outer, or by its own
// non-delegating IUnknown when outer is null; null when out of memory.
IUnknown* CreateScannerUsd(IUnknown* outer);

}  // namespace usd

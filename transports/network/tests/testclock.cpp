// The client's clock for the test build: the tests move it.
#include "client_clock.h"
#include "lanvok32.h"

namespace {
DWORD(__stdcall* tickSource)() = nullptr;
}

DWORD ClientTicks() { return tickSource ? tickSource() : GetTickCount(); }

extern "C" void __stdcall LanvokSetTickSource(DWORD(__stdcall* source)()) { tickSource = source; }

/*
 * Reads the client's clock from the system's millisecond tick count.
 */
#include "client_clock.h"

DWORD ClientTicks() { return GetTickCount(); }

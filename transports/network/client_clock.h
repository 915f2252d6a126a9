// The millisecond clock of the client's waits: the system's, or in the test
// build one the tests set.
#pragma once

#include <windows.h>

DWORD ClientTicks();

// Test build of the file writer: the same library plus a fixed TIFF clock,
// so files written at different times compare byte for byte, and a switch
// to the plain code paths.
#include "../writer.h"

extern "C" void __stdcall FileFormatSetClock(const SYSTEMTIME* fixed)
{
    SetTiffClock(fixed);
}

extern "C" void __stdcall FileFormatSetSimd(int level)
{
    SetSimdLevel(level);
}

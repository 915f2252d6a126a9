// Test build of the file writer: the same library plus a fixed TIFF clock,
// so files written at different times compare byte for byte.
#include "../writer.h"

extern "C" void __stdcall FileFormatSetClock(const SYSTEMTIME* fixed)
{
    SetTiffClock(fixed);
}

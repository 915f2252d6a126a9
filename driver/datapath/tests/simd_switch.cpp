// The switch of the driver's test build between the SSE2 rows and the plain
// per-sample code of the stages, for a bench to time both in one run.
#include <windows.h>

#include "../filter_stages.h"

extern "C" void __stdcall DatapathSetSimd(BOOL allowed)
{
    SetStageSimd(allowed != FALSE);
}

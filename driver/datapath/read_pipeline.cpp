// The read pipeline. No stage is built yet: a read delivers nothing.
#include "read_pipeline.h"

#include "../api/driver_state.h"

int BuildStageList()
{
    return UD_OK;
}

int StartReadPipeline()
{
    return UD_OK;
}

int RunBlockPhase(uint32_t lines)
{
    return UD_OK;
}

int RunProducePhase(uint8_t* buffer, uint32_t size, uint32_t* delivered)
{
    *delivered = 0;
    return UD_OK;
}

int EndScanData(int32_t handle)
{
    return UD_OK;
}

void ResetColourLineBlock()
{
}

void ArmReadAhead()
{
}

void TerminateReadAheadThread()
{
}

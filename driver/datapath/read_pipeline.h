// The read pipeline behind UD_Read: a list of stages built at SET_PARAMETER
// and run in phases. Results: 0, 1 refused or failed, 2 no memory, 3 device.
#pragma once

#include <cstdint>

int BuildStageList();

// First read of a scan: fills the stage context, then runs the init and
// start phases from the first stage.
int StartReadPipeline();

// Block phase from the last stage for this many output lines.
int RunBlockPhase(uint32_t lines);

// Produce phase from the first stage into the caller's buffer.
int RunProducePhase(uint8_t* buffer, uint32_t size, uint32_t* delivered);

// END_SCAN: end phase of the stages; every data-path buffer freed.
int EndScanData(int32_t handle);

// Marks the colour-line reader's block buffer empty for the next scan.
void ResetColourLineBlock();

// Arms the read-ahead start for the first read of a scan.
void ArmReadAhead();

// Library unload: ends a running read-ahead thread without waiting.
void TerminateReadAheadThread();

// The read pipeline behind UD_Read: a table of stages built at SET_PARAMETER
// and run in phases by a small runner. Results: 0, 1 refused or failed,
// 2 no memory, 3 device or transport failure.
#pragma once

#include <cstdint>

enum StagePhase : uint32_t {
    PhaseInit = 0,
    PhaseStart = 2,
    PhaseBlock = 3,
    PhaseProduce = 4,
    PhaseEnd = 5,
};

enum StageStep : int32_t {
    StepNext = 0,
    StepPrevious = 1,
    StepStop = 2,
    StepRestart = 3,
};

// What the stages share: the format of the data entering the next stage,
// the output asked for, and the arguments of the current call.
struct StageContext {
    int32_t deviceComposition;
    int32_t deviceBits;
    int32_t deviceXResolution;
    int32_t deviceYResolution;
    uint32_t outputComposition;
    uint32_t outputBits;
    uint32_t outputXResolution;
    uint32_t outputYResolution;
    int32_t thresholdLevel;
    uint8_t outputClaimed;
    uint32_t deviceLines;
    uint32_t deviceBytesPerLine;
    uint32_t outputLines;
    uint32_t outputBytesPerLine;
    uint32_t scanXResolution;
    uint32_t descreen;
    uint32_t filterStrength;
    uint32_t filterCode;
    int32_t lineCount;
    uint8_t* data;
    int32_t byteCount;
    uint8_t* callerBuffer;
    int32_t callerSize;
    uint32_t phase;
    int32_t step;
    int32_t handle; // the transport handle of the current call
};

using StageFunction = int (*)(StageContext* context);

// Runs the stage table from `start` as the stages' steps direct.
int RunStages(StageContext* context, int start);

int BuildStageList();

// First read of a scan: fills the stage context, then runs the init and
// start phases from the first stage.
int StartReadPipeline(int32_t handle);

// Block phase from the last stage for this many output lines.
int RunBlockPhase(uint32_t lines);

// Produce phase from the first stage into the caller's buffer.
int RunProducePhase(int32_t handle, uint8_t* buffer, uint32_t size, uint32_t* delivered);

// END_SCAN: end phase of the stages; every data-path buffer freed.
int EndScanData(int32_t handle);

// Stage table as built, for inspection.
int StageCount();
StageFunction StageAt(int index);

// Data-path buffers: movable blocks, zero-filled, locked while in use.
struct DataBuffer {
    void* handle = nullptr;
    uint8_t* data = nullptr;
};
bool AllocDataBuffer(DataBuffer* buffer, uint32_t bytes);
void FreeDataBuffer(DataBuffer* buffer);

int ReadStage(StageContext* context);
int OutputStage(StageContext* context);
int ScaleStage(StageContext* context);

// Marks the colour-line reader's block buffer empty for the next scan.
void ResetColourLineBlock();

// Arms the read-ahead start for the first read of a scan.
void ArmReadAhead();

// Library unload: ends a running read-ahead thread without waiting.
void TerminateReadAheadThread();

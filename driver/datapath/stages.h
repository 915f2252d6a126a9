// The stage model of the read pipeline: one context shared by the stages,
// each stage one function called with a phase, leaving a step for the runner.
#pragma once

#include <windows.h>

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

// Describes the data entering the next stage ("device" fields, rewritten by
// stages that change it) and what the caller receives ("output" fields).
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
    uint32_t descreenValue;
    uint32_t filterStrength;
    uint32_t filterCode;
    // Per call.
    int32_t lineCount;
    uint8_t* data;
    int32_t byteCount;
    uint8_t* callerBuffer;
    int32_t callerSize;
    uint32_t phase;
    int32_t step;
};

// Stage results: 0, 1 refused or failed, 2 no memory, or a reader's result.
using StageFn = int (*)(int32_t handle, StageContext& context);

int ReadStage(int32_t handle, StageContext& context);
int ScaleStage(int32_t handle, StageContext& context);
int OutputStage(int32_t handle, StageContext& context);

// A movable global block of the data path, zero-filled and locked while in
// use.
struct DataBuffer {
    HGLOBAL block = nullptr;
    uint8_t* data = nullptr;
};

// False (error 1) when the block could not be had; frees what it got.
bool AllocDataBuffer(DataBuffer& buffer, uint64_t bytes);
void FreeDataBuffer(DataBuffer& buffer);

// Values of UdErrorRecord::stage for the data path.
enum DataPathStage : uint16_t {
    kStageTable = 3,
    kStageEndScan = 4,
    kStageRead = 5,
    kStageScale = 10,
};

constexpr int32_t kErrorLineAccounting = 144;
constexpr int32_t kErrorOutputClaimed = 145;

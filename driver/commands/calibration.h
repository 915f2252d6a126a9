// Calibration run by the driver when the scanner asks for it: the scanner
// has scanned its white reference into shading lines, the driver reduces
// them to one robust value per sample position and sends that line back.
#pragma once

#include <windows.h>

#include <cstdint>

// Reads the shading description from the shared sense buffer; 0, 2 (memory,
// error code 1) or 3 (a command failed). Ends with its own SCAN. `rangeByte`
// is the tolerance the scanner gave with its request (0: none).
int CalibrateByDriver(int32_t handle, uint8_t rangeByte);
int ShadingProcessByMemory(int32_t handle);
int ShadingProcessByFile(int32_t handle);

// The range byte the last calibration of a SCAN was given: a calibration
// asked for at a status check uses it again.
uint8_t LastCalibrationRange();

// The robust mean of one sample position's N values (bytes for 1 byte per
// sample, else 16-bit values): the mean of the values within the tolerance
// of the most frequent value of the busiest window of 2R + 1 histogram bins.
uint32_t ShadingSampleMean(const uint16_t* values, uint32_t count, uint32_t bytesPerSample, uint32_t range);

// The shading engines: one per storage kind, four operations by number.
enum ShadingEngineOperation : int {
    kShadingSize = 0,
    kShadingAttach = 1,
    kShadingProcess = 2,
    kShadingResult = 3,
};

enum ShadingEngineKind : int {
    kShadingEngineMemory = 0,
    kShadingEngineFile = 1,
};

// Refusals of the engine operations (the callers do not act on them).
constexpr uint32_t kShadingAlreadyAttached = 0x10000;
constexpr uint32_t kShadingBufferTooSmall = 0x20000;
constexpr uint32_t kShadingNoBuffer = 0x30000;
constexpr uint32_t kShadingWrongLine = 0x40000;

struct ShadingEngineCall {
    uint32_t modelCode;
    uint32_t lineLength;       // L
    uint32_t lines;            // N
    uint32_t bytesPerSample;   // B
    uint32_t range;            // R, for the process operation
    // Size: the preferred and minimal work-buffer sizes (out).
    uint32_t preferredSize;
    uint32_t minimalSize;
    // Attach: the work buffer and its size.
    uint32_t* work;
    uint32_t workSize;
    // Process: the N lines in memory (memory engine) or SHADING.DAT open
    // after its header (file engine).
    const uint8_t* data;
    HANDLE file;
    // Result: the line of L bytes and its size.
    uint8_t* line;
    uint32_t lineSize;
};

uint32_t ShadingEngine(ShadingEngineKind kind, ShadingEngineOperation operation, ShadingEngineCall* call);

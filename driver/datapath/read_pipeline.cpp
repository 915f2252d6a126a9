// The read pipeline: the stage table, its runner, the read stage that fills
// the raw buffer with whole device lines and the output stage that places
// whole output lines in the caller's buffer.
#include "read_pipeline.h"

#include <cstring>

#include "../api/driver_config.h"
#include "../api/driver_state.h"
#include "../commands/sequences.h"
#include "../commands/window_descriptor.h"
#include "../device/device_model.h"
#include "stages.h"

namespace {

constexpr uint32_t kMaxStages = 9;
constexpr uint32_t kKilobyte = 1024;
constexpr uint32_t kMegabyte = 1024 * 1024;
constexpr uint8_t kCompositionLineArt = 0;
constexpr char kSetBufferSizeKey[] = "SetBufferSize";
constexpr char kSetBufferSizeByLineKey[] = "SetBufferSizeByLine";
constexpr char kOmaKey[] = "OMA";

StageFn g_stages[kMaxStages];
uint8_t g_stageCount = 0;
StageContext g_context;
// The transport handle of the scan's first read.
int32_t g_readHandle = 0;

// Whether the last produce pass moved any line through the read stage.
bool g_passReadLines = false;

struct ReadStageState {
    bool lineArtInput = false;
    uint32_t linesRead = 0;
    uint32_t wanted = 0;
    uint32_t delivered = 0;
    uint32_t totalLines = 0;
    uint32_t lineBytes = 0;
    DataBuffer raw;
    uint32_t fillSize = 0;
    uint32_t filled = 0;
    uint32_t readPosition = 0;
};

ReadStageState g_read;

struct OutputStageState {
    uint32_t lineBytes = 0;
    bool copying = false;
    uint32_t wanted = 0;
    uint32_t got = 0;
};

OutputStageState g_output;

int RunStages(int32_t handle, StageContext& context, int32_t index)
{
    int result = UD_OK;
    while (g_stageCount >= 2 && index >= 0 && index < g_stageCount) {
        result = g_stages[index](handle, context);
        if (result != UD_OK)
            break;
        if (context.step == StepNext)
            ++index;
        else if (context.step == StepPrevious)
            --index;
        else if (context.step == StepRestart)
            context.step = StepNext, index = 0;
        else
            break;
    }
    return result;
}

void InitStageContext(StageContext& c, const UdScanOptions& options, const UdScanParameters& device,
                      const UdScanParameters& requested)
{
    c = StageContext{};
    c.deviceComposition = device.composition;
    c.deviceBits = device.bitsPerSample;
    c.deviceXResolution = device.xResolution;
    c.deviceYResolution = device.yResolution;
    c.outputComposition = requested.composition;
    c.outputBits = requested.bitsPerSample;
    c.outputXResolution = requested.xResolution;
    c.outputYResolution = requested.yResolution;
    c.thresholdLevel = 255 - int32_t(device.brightness);
    c.outputClaimed = 0;
    c.deviceLines = g_scanSizes.inputLines;
    c.deviceBytesPerLine = g_scanSizes.inputBytesPerLine;
    c.outputLines = g_scanSizes.outputLines;
    c.outputBytesPerLine = g_scanSizes.outputBytesPerLine;
    c.scanXResolution = device.xResolution;
    c.descreenValue = options.descreen;
    c.filterStrength = options.filterStrength;
    c.filterCode = options.filterCode;
}

uint8_t ReverseBits(uint8_t value)
{
    uint8_t reversed = 0;
    for (int bit = 0; bit < 8; ++bit)
        reversed = static_cast<uint8_t>(reversed | ((value >> bit) & 1) << (7 - bit));
    return reversed;
}

// Film scanners send line art with the first pixel in bit 0.
void ReverseBitOrder(uint8_t* data, uint32_t bytes)
{
    static uint8_t table[256];
    static bool built = false;
    if (!built) {
        for (int i = 0; i < 256; ++i)
            table[i] = ReverseBits(static_cast<uint8_t>(i));
        built = true;
    }
    for (uint32_t i = 0; i < bytes; ++i)
        data[i] = table[data[i]];
}

// The raw buffer size in bytes, each rule overriding the ones before.
uint64_t RawBufferSize(uint32_t lineBytes)
{
    const UdScanParameters& p = g_deviceParameters;
    const uint32_t model = g_model.modelCode;
    const bool preview = p.scanMode <= 1;
    uint64_t size = g_scanOptions.rawBufferKb != 0 ? uint64_t(g_scanOptions.rawBufferKb) * kKilobyte : kMegabyte;
    if (g_driver.peripheralType == kPeripheralParallel || g_driver.peripheralType == kPeripheralUsb)
        size = 512 * kKilobyte;
    if (model == 58)
        size = 2 * kMegabyte;
    if (model == 112 && g_driver.peripheralType == kPeripheralUsb)
        size = 4 * kMegabyte;
    if ((model == 84 || model == 85 || model == 128) && preview)
        size = 40 * kKilobyte;
    if (DebugIniInt(kDebugScan, kSetBufferSizeKey, 0) == 1)
        size = uint64_t(uint32_t(DebugIniInt(kDebugWindowSection, kSetBufferSizeKey, 512))) * kKilobyte;
    if (DebugIniInt(kDebugScan, kSetBufferSizeByLineKey, 0) == 1)
        size = uint64_t(uint32_t(DebugIniInt(kDebugWindowSection, kSetBufferSizeByLineKey, 20))) * lineBytes;
    if (DebugIniInt(kDebugScan, kOmaKey, 0) == 1)
        size = lineBytes;
    return size;
}

int StartRawBuffer()
{
    const uint32_t lineBytes = g_read.lineBytes;
    if (lineBytes == 0) {
        g_error.errorCode = kErrorLineAccounting;
        return UD_REFUSED;
    }
    uint64_t lines = RawBufferSize(lineBytes) / lineBytes;
    if (lines == 0)
        lines = 1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (AllocDataBuffer(g_read.raw, lines * lineBytes)) {
            g_read.fillSize = static_cast<uint32_t>(lines * lineBytes);
            return UD_OK;
        }
        lines = lines / 2 ? lines / 2 : 1;
    }
    g_error.errorCode = 1;
    return UD_NO_MEMORY;
}

int RefillRawBuffer(int32_t handle)
{
    uint32_t got = 0;
    int result = SN_QuickRead(handle, g_read.raw.data, g_read.fillSize, &got);
    if (result != UD_OK)
        return result;
    if (g_model.filmModel && g_read.lineArtInput)
        ReverseBitOrder(g_read.raw.data, got);
    g_read.filled = got;
    g_read.readPosition = 0;
    return UD_OK;
}

int ReadProduce(int32_t handle, StageContext& c)
{
    uint32_t remaining = g_read.wanted - g_read.delivered;
    c.step = StepNext;
    if (remaining == 0)
        return UD_OK;
    if (g_read.delivered >= g_read.wanted || uint64_t(g_read.linesRead) + remaining > g_read.totalLines) {
        g_error.errorCode = kErrorLineAccounting;
        return UD_REFUSED;
    }
    if (g_read.readPosition == 0 || g_read.readPosition + g_read.lineBytes > g_read.filled) {
        int result = RefillRawBuffer(handle);
        if (result != UD_OK)
            return result;
    }
    uint32_t linesInBuffer = (g_read.filled - g_read.readPosition) / g_read.lineBytes;
    if (linesInBuffer == 0) {
        // The scanner had no whole line left for a scan that should have one.
        g_error.errorCode = kErrorLineAccounting;
        return UD_REFUSED;
    }
    if (remaining > linesInBuffer)
        remaining = linesInBuffer;
    c.data = g_read.raw.data + g_read.readPosition;
    c.byteCount = static_cast<int32_t>(remaining * g_read.lineBytes);
    g_read.readPosition += remaining * g_read.lineBytes;
    g_read.delivered += remaining;
    g_read.linesRead += remaining;
    g_passReadLines = true;
    return UD_OK;
}

}  // namespace

int ReadStage(int32_t handle, StageContext& c)
{
    g_error.stage = kStageRead;
    int result = UD_OK;
    switch (c.phase) {
    case PhaseInit:
        g_read.lineArtInput = c.deviceBits == 1;
        g_read.linesRead = 0;
        g_read.delivered = 0;
        g_read.totalLines = c.deviceLines;
        g_read.lineBytes = c.deviceBytesPerLine;
        g_read.readPosition = 0;
        g_read.filled = 0;
        break;
    case PhaseStart:
        result = StartRawBuffer();
        break;
    case PhaseBlock:
        g_read.wanted = c.lineCount > 0 ? uint32_t(c.lineCount) : 0;
        g_read.delivered = 0;
        c.step = StepStop;
        break;
    case PhaseProduce:
        result = ReadProduce(handle, c);
        break;
    case PhaseEnd:
        FreeDataBuffer(g_read.raw);
        break;
    }
    if (result == UD_OK)
        g_error.stage = 0;
    return result;
}

int OutputStage(int32_t handle, StageContext& c)
{
    switch (c.phase) {
    case PhaseInit:
        g_output.lineBytes = c.outputBytesPerLine;
        c.step = StepStop;
        break;
    case PhaseStart:
        g_output.copying = !c.outputClaimed;
        c.outputClaimed = 1;
        c.step = StepStop;
        break;
    case PhaseBlock:
        g_output.wanted = c.lineCount > 0 ? uint32_t(c.lineCount) : 0;
        g_output.got = 0;
        break;
    case PhaseProduce: {
        const uint32_t bytes = c.byteCount > 0 ? uint32_t(c.byteCount) : 0;
        const uint32_t lines = g_output.lineBytes ? bytes / g_output.lineBytes : 0;
        g_output.got += lines;
        if (g_output.copying && bytes)
            std::memcpy(c.callerBuffer, c.data, bytes);
        // A pass in which no line came from the scanner and none came out
        // would restart for ever: the read ends with what it has.
        bool stalled = lines == 0 && !g_passReadLines;
        g_passReadLines = false;
        if (g_output.got < g_output.wanted && !stalled) {
            c.callerSize -= static_cast<int32_t>(bytes);
            c.callerBuffer += bytes;
            c.byteCount = 0;
            c.lineCount = static_cast<int32_t>(g_output.wanted - g_output.got);
            c.step = StepRestart;
        } else {
            if (g_output.got > g_output.wanted)
                g_output.got = g_output.wanted;
            c.byteCount = static_cast<int32_t>(g_output.got * g_output.lineBytes);
            c.step = StepStop;
        }
        break;
    }
    case PhaseEnd:
        c.step = StepStop;
        break;
    }
    return UD_OK;
}

int BuildStageList()
{
    g_error.stage = kStageTable;
    const UdScanParameters& device = g_deviceParameters;
    const UdScanParameters& requested = g_requestedParameters;
    g_stageCount = 0;
    g_stages[g_stageCount++] = ReadStage;
    bool resample = device.xResolution != requested.xResolution || device.yResolution != requested.yResolution;
    bool threshold = requested.composition == kCompositionLineArt && device.composition != kCompositionLineArt;
    if (resample || threshold)
        g_stages[g_stageCount++] = ScaleStage;
    g_stages[g_stageCount++] = OutputStage;
    g_error.stage = 0;
    return UD_OK;
}

int StartReadPipeline(int32_t handle)
{
    g_readHandle = handle;
    InitStageContext(g_context, g_scanOptions, g_deviceParameters, g_requestedParameters);
    g_context.phase = PhaseInit;
    g_context.step = StepNext;
    int result = RunStages(handle, g_context, 0);
    if (result != UD_OK)
        return result;
    g_context.phase = PhaseStart;
    g_context.step = StepNext;
    return RunStages(handle, g_context, 0);
}

int RunBlockPhase(uint32_t lines)
{
    g_context.phase = PhaseBlock;
    g_context.lineCount = static_cast<int32_t>(lines);
    g_context.step = StepPrevious;
    return RunStages(g_readHandle, g_context, g_stageCount - 1);
}

int RunProducePhase(uint8_t* buffer, uint32_t size, uint32_t* delivered)
{
    g_context.phase = PhaseProduce;
    g_context.data = nullptr;
    g_context.byteCount = 0;
    g_context.callerBuffer = buffer;
    g_context.callerSize = static_cast<int32_t>(size);
    g_context.step = StepNext;
    g_passReadLines = false;
    int result = RunStages(g_readHandle, g_context, 0);
    *delivered = result == UD_OK ? static_cast<uint32_t>(g_context.byteCount) : 0;
    return result;
}

int EndScanData(int32_t handle)
{
    g_error.stage = kStageEndScan;
    g_context.phase = PhaseEnd;
    g_context.step = StepNext;
    int result = RunStages(handle, g_context, 0);
    if (result != UD_OK) {
        g_stageCount = 0;
        return result;
    }
    g_stageCount = 0;
    ReleaseQuickReadBuffer();
    g_error.stage = 0;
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

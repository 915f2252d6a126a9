// The read pipeline: the stage runner, the stage table, the read stage and
// the output stage.
#include "read_pipeline.h"

#include <windows.h>

#include <cstring>

#include "../api/driver_config.h"
#include "../api/driver_state.h"
#include "../api/support.h"
#include "../commands/sequences.h"
#include "../commands/window_descriptor.h"
#include "../device/device_model.h"
#include "../transport/transport.h"
#include "colour_lines.h"
#include "descreen_stages.h"
#include "file_source.h"
#include "filter_stages.h"
#include "read_ahead.h"

namespace {

// The longest table BuildStageList can make: read, invert, resample, Gaussian, scale, sharpen,
// neighbour filter, depth expansion and output. AddStage drops a stage past this limit silently,
// so a new kind of stage needs a larger value here.
constexpr int kMaxStages = 9;
constexpr int32_t kErrorNoMemory = 1;
constexpr int32_t kErrorLineAccounting = 144;
constexpr uint16_t kStageTable = 3;
constexpr uint16_t kStageEndOfScan = 4;
constexpr uint16_t kStageRead = 5;
constexpr uint32_t kDescreenResolution = 300;
constexpr uint32_t kKilobyte = 1024;
constexpr uint32_t kMegabyte = 1024 * 1024;
constexpr char kSetBufferSizeKey[] = "SetBufferSize";
constexpr char kSetBufferSizeByLineKey[] = "SetBufferSizeByLine";
constexpr char kOmaKey[] = "OMA";

// One table and one context serve the whole process, so one scan runs at a time. Only entries
// below g_stageCount are valid.
StageFunction g_stages[kMaxStages];
uint8_t g_stageCount = 0;
StageContext g_context;

// Read stage state.
struct ReadState {
    bool lineArt = false;
    uint32_t linesRead = 0;
    uint32_t wanted = 0;
    uint32_t delivered = 0;
    uint32_t totalLines = 0;
    uint32_t lineBytes = 0;
    uint32_t fillSize = 0;
    // Byte offset of the next line to hand on; 0 means nothing of a fill has been used yet, which
    // makes ReadProduce ask for a new one.
    uint32_t readPosition = 0;
    uint32_t filled = 0;
    uint32_t lastPassLines = 0; // lines handed on by the latest produce pass
    bool readAhead = false;      // the read-ahead thread serves this scan
    bool reassembles = false;    // colour lines are reassembled in this scan
    DataBuffer raw;
    uint8_t* source = nullptr;   // the filled lines: raw, or the read-ahead thread's page
};

ReadState g_read;

// Output stage state.
struct OutputState {
    uint32_t bytesPerLine = 0;
    bool copying = false;
    uint32_t wanted = 0;
    uint32_t got = 0;
};

OutputState g_output;

void AddStage(StageFunction stage)
{
    if (g_stageCount < kMaxStages)
        g_stages[g_stageCount++] = stage;
}

bool ScannerModulePort()
{
    return g_driver.peripheralType == kPeripheralParallel || g_driver.peripheralType == kPeripheralUsb;
}

// Raw buffer size of a scan read straight from the transport.
uint32_t RawBufferSize(uint32_t lineBytes)
{
    const UdScanParameters& p = g_requestedParameters;
    const uint32_t model = g_model.modelCode;
    // Later tests override earlier ones, so their order is the priority. A USB scan on model 112
    // first gets 512 KB from the port test and then 4 MB; rawBufferKb counts only when no later
    // test matches.
    uint32_t size = kMegabyte;
    if (g_scanOptions.rawBufferKb != 0)
        size = g_scanOptions.rawBufferKb * kKilobyte;
    else if (TransportLargeTransfer() && !UseOmaMode() && p.scanMode > 1)
        size = 2 * kMegabyte;
    if (ScannerModulePort())
        size = 512 * kKilobyte;
    if (model == 58)
        size = 2 * kMegabyte;
    if (model == 112 && g_driver.peripheralType == kPeripheralUsb)
        size = 4 * kMegabyte;
    if (IsOneOf(model, {84, 85, 128}) && p.scanMode <= 1)
        size = 40 * kKilobyte;
    if (DebugSwitchOn(kDebugScan, kSetBufferSizeKey))
        size = static_cast<uint32_t>(DebugIniInt(kDebugWindowSection, kSetBufferSizeKey, 512)) * kKilobyte;
    if (DebugSwitchOn(kDebugScan, kSetBufferSizeByLineKey))
        size = static_cast<uint32_t>(DebugIniInt(kDebugWindowSection, kSetBufferSizeByLineKey, 20)) * lineBytes;
    if (DebugSwitchOn(kDebugScan, kOmaKey))
        size = lineBytes;
    return size;
}

// Cuts a size to whole lines, but not below one line: 1048576 bytes at 2550 per line give 411
// lines, 1048050 bytes. A line size of 0 gives 0.
uint32_t WholeLines(uint32_t bytes, uint32_t lineBytes)
{
    uint32_t lines = lineBytes ? bytes / lineBytes : 0;
    return (lines ? lines : 1) * lineBytes;
}

uint8_t ReversedBits(uint8_t b)
{
    uint8_t r = 0;
    // Bit 0 of b goes in first and ends up as bit 7: 0x06 becomes 0x60.
    for (int i = 0; i < 8; ++i)
        r = static_cast<uint8_t>(r << 1 | ((b >> i) & 1));
    return r;
}

// Film models send line art with the first pixel in the lowest bit.
void ReverseBitOrder(uint8_t* data, uint32_t bytes)
{
    static uint8_t table[256];
    static bool built = false;
    if (!built) {
        for (int i = 0; i < 256; ++i)
            table[i] = ReversedBits(static_cast<uint8_t>(i));
        built = true;
    }
    for (uint32_t i = 0; i < bytes; ++i)
        data[i] = table[data[i]];
}

int ReadAheadStart()
{
    // The pages are handed over: no raw buffer.
    const uint32_t page = ReadAheadSettings(g_read.lineBytes);
    if (!AllocPageBlock()) {
        g_error.errorCode = kErrorNoMemory;
        return UD_NO_MEMORY;
    }
    g_read.fillSize = page;
    return UD_OK;
}

int ReadStart()
{
    // Decided once per scan: the test looks at the debug settings file, and
    // a profile lookup per refill costs as much as a third of the refill.
    g_read.reassembles = ReassemblesColourLines();
    g_read.readAhead = ReadAheadWanted();
    if (g_read.readAhead)
        return ReadAheadStart();
    const uint32_t lineBytes = g_read.lineBytes;
    uint32_t fill = WholeLines(RawBufferSize(lineBytes), lineBytes);
    // Each retry halves the size and cuts it to whole lines again, so 2 MB falls to about 1 MB and
    // then 512 KB before the start fails for lack of memory.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (AllocDataBuffer(&g_read.raw, fill)) {
            g_read.fillSize = fill;
            return UD_OK;
        }
        fill = WholeLines(fill / 2, lineBytes);
    }
    g_error.errorCode = kErrorNoMemory;
    return UD_NO_MEMORY;
}

// Fills the raw buffer from the scan's source.
int FillRaw(StageContext* c, uint32_t* got)
{
    // The raw buffer is the default; ReadAheadRead can point source at its own page, which spares
    // a copy. ReadProduce therefore has to read through source and not through raw.
    g_read.source = g_read.raw.data;
    if (g_driver.fileSourceMode)
        return ReadFileSource(c, g_read.raw.data, g_read.fillSize, got);
    if (g_read.reassembles)
        return ReassembleColourLines(c, g_read.raw.data, g_read.fillSize, got);
    int result = g_read.readAhead ? ReadAheadRead(c, &g_read.source, got)
                                  : SN_QuickRead(c->handle, g_read.raw.data, g_read.fillSize, got);
    // Reversal works in place and must run once per fill; a second run would restore the old
    // order.
    if (result == UD_OK && g_model.filmModel && g_read.lineArt)
        ReverseBitOrder(g_read.source, *got);
    return result;
}

int Refill(StageContext* c)
{
    uint32_t got = 0;
    int result = FillRaw(c, &got);
    if (result != UD_OK)
        return result;
    // Position and fill change only after a good read. After a failure the test in ReadProduce
    // still asks for a refill, so old lines are not handed on again.
    g_read.readPosition = 0;
    g_read.filled = got;
    return UD_OK;
}

// Hands on the lines still wanted, at most those left in the current fill, as a pointer into the
// buffer. With 100 wanted and 60 in the fill it hands on 60; OutputStage then restarts the table
// and the next pass fetches the other 40.
int ReadProduce(StageContext* c)
{
    uint32_t remaining = g_read.wanted - g_read.delivered;
    g_read.lastPassLines = 0;
    if (remaining == 0)
        return UD_OK;
    // Were delivered above wanted, the unsigned remaining would have wrapped to a huge number; the
    // first test catches that. The second keeps reads within the lines the scan has.
    if (g_read.delivered >= g_read.wanted || g_read.linesRead + remaining > g_read.totalLines) {
        g_error.errorCode = kErrorLineAccounting;
        return UD_REFUSED;
    }
    // Refill when no whole line is left: with 1000-byte lines and 5000 bytes filled, position 4000
    // still has one line, position 5000 has none.
    if (g_read.readPosition == 0 || g_read.readPosition + g_read.lineBytes > g_read.filled) {
        int result = Refill(c);
        if (result != UD_OK)
            return result;
    }
    const uint32_t linesLeft = (g_read.filled - g_read.readPosition) / g_read.lineBytes;
    if (remaining > linesLeft)
        remaining = linesLeft;
    c->data = g_read.source + g_read.readPosition;
    c->byteCount = static_cast<int32_t>(remaining * g_read.lineBytes);
    g_read.readPosition += remaining * g_read.lineBytes;
    g_read.delivered += remaining;
    g_read.linesRead += remaining;
    g_read.lastPassLines = remaining;
    return UD_OK;
}

void InitStageContext()
{
    const UdScanParameters& d = g_deviceParameters;
    const UdScanParameters& r = g_requestedParameters;
    StageContext& c = g_context;
    c = StageContext{};
    // A stage that changes the format rewrites the device fields in its init phase, as ScaleStage
    // does, so later stages set themselves up for its output.
    c.deviceComposition = d.composition;
    c.deviceBits = d.bitsPerSample;
    c.deviceXResolution = d.xResolution;
    c.deviceYResolution = d.yResolution;
    c.outputComposition = r.composition;
    c.outputBits = r.bitsPerSample;
    c.outputXResolution = r.xResolution;
    c.outputYResolution = r.yResolution;
    // ThresholdPack sets a bit for gray above this level, so more brightness sets more bits: 128
    // gives a level of 127, 155 gives 100.
    c.thresholdLevel = 255 - static_cast<int32_t>(d.brightness);
    c.deviceLines = g_scanSizes.inputLines;
    c.deviceBytesPerLine = g_scanSizes.inputBytesPerLine;
    c.outputLines = g_scanSizes.outputLines;
    c.outputBytesPerLine = g_scanSizes.outputBytesPerLine;
    c.scanXResolution = d.xResolution;
    c.descreen = g_scanOptions.descreen;
    c.filterStrength = g_scanOptions.filterStrength;
    c.filterCode = g_scanOptions.filterCode;
}

} // namespace

bool AllocDataBuffer(DataBuffer* buffer, uint32_t bytes)
{
    // Frees what the buffer held, so a repeated call does not leak; after a failure the buffer
    // stays empty.
    FreeDataBuffer(buffer);
    HGLOBAL block = GlobalBlockAlloc(bytes, 0x0100);
    if (!block)
        return false;
    buffer->data = static_cast<uint8_t*>(GlobalBlockLock(block));
    if (!buffer->data) {
        GlobalBlockFree(block);
        return false;
    }
    buffer->handle = block;
    return true;
}

void FreeDataBuffer(DataBuffer* buffer)
{
    if (buffer->handle) {
        GlobalBlockUnlock(buffer->handle);
        GlobalBlockFree(buffer->handle);
    }
    buffer->handle = nullptr;
    buffer->data = nullptr;
}

// context->step outlives each stage: a stage that leaves it alone keeps the walk going the same
// way. Init, start, produce and end walk forward until OutputStage stops them, the block phase
// walks backward until ReadStage does. A failing stage ends the walk at once.
int RunStages(StageContext* context, int start)
{
    int result = UD_OK;
    int index = start;
    // With fewer than two stages nothing runs and the answer is UD_OK, as after EndScanData has
    // emptied the table.
    while (g_stageCount >= 2 && index >= 0 && index < g_stageCount) {
        result = g_stages[index](context);
        if (result != UD_OK)
            return result;
        switch (context->step) {
        case StepNext:
            ++index;
            break;
        case StepPrevious:
            --index;
            break;
        case StepRestart:
            // Back to walking forward; otherwise the first stage that leaves step alone would
            // restart the table again.
            context->step = StepNext;
            index = 0;
            break;
        default:
            return result;
        }
    }
    return result;
}

int ReadStage(StageContext* c)
{
    g_error.stage = kStageRead;
    int result = UD_OK;
    switch (c->phase) {
    case PhaseInit:
        g_read.lineArt = c->deviceBits == 1;
        g_read.linesRead = 0;
        g_read.delivered = 0;
        g_read.totalLines = c->deviceLines;
        g_read.lineBytes = c->deviceBytesPerLine;
        g_read.readPosition = 0;
        g_read.filled = 0;
        break;
    case PhaseStart:
        result = ReadStart();
        break;
    case PhaseBlock:
        // The backward walk ends here. By now the stages behind have turned lineCount from output
        // lines into lines to read.
        g_read.wanted = c->lineCount > 0 ? static_cast<uint32_t>(c->lineCount) : 0;
        g_read.delivered = 0;
        c->step = StepStop;
        break;
    case PhaseProduce:
        result = ReadProduce(c);
        break;
    case PhaseEnd:
        if (g_read.readAhead)
            StopReadAhead();
        g_read.readAhead = false;
        FreeDataBuffer(&g_read.raw);
        break;
    }
    if (result == UD_OK)
        g_error.stage = 0;
    return result;
}

int OutputStage(StageContext* c)
{
    switch (c->phase) {
    case PhaseInit:
        g_output.bytesPerLine = c->outputBytesPerLine;
        c->step = StepStop;
        break;
    case PhaseStart:
        // A claim made in the init phase, such as ScaleStage's, means that stage writes to the
        // caller's buffer itself. This is why the init walk has to be complete before the start
        // walk begins.
        g_output.copying = !c->outputClaimed;
        if (g_output.copying)
            c->outputClaimed = 1;
        c->step = StepStop;
        break;
    case PhaseBlock:
        g_output.wanted = c->lineCount > 0 ? static_cast<uint32_t>(c->lineCount) : 0;
        g_output.got = 0;
        break;
    case PhaseProduce: {
        const uint32_t lineBytes = g_output.bytesPerLine;
        const uint32_t bytes = c->byteCount > 0 ? static_cast<uint32_t>(c->byteCount) : 0;
        const uint32_t lines = lineBytes ? bytes / lineBytes : 0;
        g_output.got += lines;
        if (g_output.copying && bytes > 0)
            std::memcpy(c->callerBuffer, c->data, bytes);
        // Input read without an output line also counts as progress: at half resolution a pass of
        // one input line may complete no output line yet.
        const bool progress = lines > 0 || g_read.lastPassLines > 0;
        if (g_output.got < g_output.wanted && progress) {
            // The next pass writes behind the lines just delivered. byteCount must be cleared
            // because ReadProduce leaves it alone when it has nothing to read, and the old bytes
            // would be counted again.
            c->callerSize -= static_cast<int32_t>(bytes);
            c->callerBuffer += bytes;
            c->byteCount = 0;
            c->lineCount = static_cast<int32_t>(g_output.wanted - g_output.got);
            c->step = StepRestart;
        } else {
            // A pass that moved nothing ends the read with what it has.
            c->byteCount = static_cast<int32_t>((g_output.got < g_output.wanted ? g_output.got : g_output.wanted) *
                                                lineBytes);
            c->step = StepStop;
        }
        break;
    }
    case PhaseEnd:
        c->step = StepStop;
        break;
    }
    return UD_OK;
}

int BuildStageList()
{
    g_error.stage = kStageTable;
    g_stageCount = 0;
    AddStage(ReadStage);
    const UdScanParameters& d = g_deviceParameters;
    const UdScanParameters& r = g_requestedParameters;
    const bool biLevel = d.composition == 0 || d.composition == 1;
    const bool invertsHere = biLevel ? !g_model.invertsBiLevel : !g_model.invertsMultiLevel;
    if (g_scanOptions.invert == 1 && invertsHere)
        AddStage(InvertStage);
    uint32_t workingX = d.xResolution;
    uint32_t workingY = d.yResolution;
    const bool descreen = g_scanOptions.descreen != 0;
    if (descreen) {
        // A scan already at 300 x 300 goes to the Gaussian stage without resampling.
        if (workingX != kDescreenResolution || workingY != kDescreenResolution)
            AddStage(Resample300Stage);
        AddStage(GaussianStage);
        workingX = workingY = kDescreenResolution;
    }
    // Compared with the working resolution, not the scan's: a 600 scan with descreening and 300
    // asked for needs no further scaling. Line art from gray needs ScaleStage even at equal
    // resolution, because the thresholding is done there.
    const bool otherResolution = workingX != r.xResolution || workingY != r.yResolution;
    const bool lineArtFromGray = r.composition == 0 && d.composition != 0;
    if (otherResolution || lineArtFromGray)
        AddStage(ScaleStage);
    if (descreen)
        AddStage(DescreenSharpenStage);
    // Code 1 has no formula of its own: it filters nothing.
    if (g_scanOptions.filterCode > 1)
        AddStage(NeighbourFilterStage);
    if (g_depthEmulatedScan)
        AddStage(DepthExpandStage);
    AddStage(OutputStage);
    g_error.stage = 0;
    return UD_OK;
}

int StartReadPipeline(int32_t handle)
{
    InitStageContext();
    g_context.handle = handle;
    g_context.phase = PhaseInit;
    g_context.step = StepNext;
    int result = RunStages(&g_context, 0);
    if (result != UD_OK)
        return result;
    // OutputStage left step at StepStop, so it is set anew before each walk. After a failure,
    // buffers already allocated stay until EndScanData runs the end phase.
    g_context.phase = PhaseStart;
    g_context.step = StepNext;
    return RunStages(&g_context, 0);
}

// Turns output lines into lines to read, stage by stage from the end: scanned at 600 and asked for
// at 300, 10 lines become 20 for ReadStage. It has to run before RunProducePhase, which works from
// the counts set here.
int RunBlockPhase(uint32_t lines)
{
    g_context.phase = PhaseBlock;
    g_context.lineCount = static_cast<int32_t>(lines);
    g_context.step = StepPrevious;
    return RunStages(&g_context, g_stageCount - 1);
}

int RunProducePhase(int32_t handle, uint8_t* buffer, uint32_t size, uint32_t* delivered)
{
    g_context.handle = handle;
    g_context.phase = PhaseProduce;
    g_context.data = nullptr;
    g_context.byteCount = 0;
    g_context.callerBuffer = buffer;
    g_context.callerSize = static_cast<int32_t>(size);
    g_context.step = StepNext;
    // OutputStage leaves the bytes of all passes together in byteCount. After a failure *delivered
    // keeps its old value.
    int result = RunStages(&g_context, 0);
    if (result != UD_OK)
        return result;
    *delivered = g_context.byteCount > 0 ? static_cast<uint32_t>(g_context.byteCount) : 0;
    return UD_OK;
}

int EndScanData(int32_t handle)
{
    g_error.stage = kStageEndOfScan;
    g_context.handle = handle;
    g_context.phase = PhaseEnd;
    g_context.step = StepNext;
    int result = RunStages(&g_context, 0);
    // The table is emptied and the other sources are released even when a stage failed; the
    // failure is reported afterwards.
    g_stageCount = 0;
    CloseFileSource();
    FreeColourLineBuffers();
    if (result != UD_OK)
        return result;
    g_error.stage = 0;
    return UD_OK;
}

int StageCount()
{
    return g_stageCount;
}

StageFunction StageAt(int index)
{
    return index >= 0 && index < g_stageCount ? g_stages[index] : nullptr;
}


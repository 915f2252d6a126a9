// Calibration by the driver: shading lines read from the scanner, reduced to
// one robust value per sample position, adjusted and sent back.
#include "calibration.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../api/debug_log.h"
#include "../api/driver_config.h"
#include "../api/driver_state.h"
#include "../api/support.h"
#include "../device/device_model.h"
#include "../transport/transport.h"
#include "scsi_bytes.h"
#include "sequences.h"

namespace {

// Turns the scanner's shading data into one correction line on the host, sends that line back and
// starts the scan again. CalibrateByDriver records the range byte and scale factors, then chooses
// between holding the data in memory and passing it through SHADING.DAT. Both ways run the engine
// operations in the order size, attach, process, result, and share the steps before and after
// them. Description and factors come from the shared sense buffer, so they are taken before a read
// command hands that buffer to the transport again. Scale, range byte and engine state are
// globals, so two calibrations must not overlap.
constexpr char kCalibrationSection[] = "CalibrationByDriver";
constexpr char kStoreByFileKey[] = "StoreByFile";
constexpr char kKeepFileKey[] = "KeepFile";
constexpr char kLevelRangeKey[] = "LevelRange";
constexpr char kRangeValueKey[] = "RangeValue";
constexpr char kShowElapsedTimeKey[] = "ShowElapsedTime";
constexpr const char* kScaleKeys[3] = {"ScaleShad_R", "ScaleShad_G", "ScaleShad_B"};

constexpr char kShadingFile[] = "SHADING.DAT";
constexpr char kResultFile[] = "RESULT.DAT";

constexpr char kByFileText[] = "Calibration By File";
constexpr char kMemoryReadText[] = "SCSI_Read in ShadingProcessByMemory for get Shadingdata";
constexpr char kMemorySendText[] = "USCSI_SEND in ShadingProcessByMemory for sending shading curve.";
constexpr char kMemoryScanText[] = "USCSI_SCAN in ShadingProcessByMemory";
constexpr char kMemoryTimeFormat[] = "                  Calibration By Driver(Memory) Time ======> %ld ms";
constexpr char kFileReadText[] = "USCSI_Read in ShadingProcessByFile for get shading data";
constexpr char kFileSendText[] = "USCSI_SEND in ShadingProcessByFile for sending shading curve";
constexpr char kFileScanText[] = "USCSI_SCAN in ShadingProcessByFile";
constexpr char kFileTimeFormat[] = "                  Calibration By Driver(File) Time ======> %ld ms";

constexpr uint8_t kDataTypeShading = 0x80;
constexpr uint32_t kFileHeaderSize = 6;
constexpr uint32_t kHistogramBins = 256;
constexpr uint32_t kDefaultRange = 10;
constexpr uint32_t kNarrowRange = 2;
constexpr int32_t kErrorMemory = 1;
constexpr uint32_t kScaleOne = 256;

// The scanner states the shading size in its sense data: L x N can wrap a
// 32-bit product. Larger descriptions than this are refused.
constexpr uint64_t kMaxShadingBytes = 64ull * 1024 * 1024;
constexpr uint32_t kMaxLineLength = 0xFFFFFF;   // the 24-bit length of READ and SEND

// Scale state, kept from one calibration to the next.
struct ShadingScale {
    bool on = false;
    uint32_t channels = 1;
    uint32_t factors[3] = {kScaleOne, kScaleOne, kScaleOne};
};

ShadingScale g_scale;
uint8_t g_rangeByte = 0;

// The shading lines the scanner describes.
struct ShadingDescription {
    uint32_t lineLength;       // L
    uint32_t lines;            // N
    uint32_t bytesPerSample;   // B
    uint32_t Samples() const { return lineLength / bytesPerSample; }
    uint64_t Bytes() const { return static_cast<uint64_t>(lineLength) * lines; }
};

// Answers false for a description the later steps can't work with. The tests keep B at 1 or 2, ask
// for at least one sample and one line, hold L within the 24-bit command field, and cap the total
// so that the later casts of Bytes() to 32 bits lose nothing.
bool ReadDescription(ShadingDescription* description)
{
    const uint8_t* sense = SharedSenseBuffer();
    description->lineLength = ReadBe32(sense + 24);
    description->lines = ReadBe16(sense + 28);
    description->bytesPerSample = sense[30];
    const ShadingDescription& d = *description;
    return (d.bytesPerSample == 1 || d.bytesPerSample == 2) && d.lineLength >= d.bytesPerSample &&
           d.lineLength <= kMaxLineLength && d.lines > 0 && d.Bytes() <= kMaxShadingBytes;
}

int MemoryFailure()
{
    g_error.errorCode = kErrorMemory;
    return UD_NO_MEMORY;
}

bool KeepFiles()
{
    return DebugSwitchOn(kCalibrationSection, kKeepFileKey);
}

uint32_t ValueAt(const uint8_t* p, uint32_t bytesPerSample)
{
    return bytesPerSample == 2 ? static_cast<uint32_t>(p[0] | p[1] << 8) : p[0];
}

void StoreValue(uint8_t* p, uint32_t value, uint32_t bytesPerSample)
{
    p[0] = static_cast<uint8_t>(value);
    if (bytesPerSample == 2)
        p[1] = static_cast<uint8_t>(value >> 8);
}

// A zero-filled movable block, locked while the calibration runs.
class Block {
public:
    // A size of zero or one beyond 32 bits allocates nothing and leaves get() null, the same sign
    // as a failed allocation, so callers need only one test.
    explicit Block(uint64_t bytes)
    {
        if (bytes > 0 && bytes <= UINT32_MAX)
            data_ = static_cast<uint8_t*>(GlobalBlockAllocLocked(static_cast<uint32_t>(bytes), 0x0100));
    }
    ~Block() { Free(); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    void Free()
    {
        if (data_)
            GlobalBlockFreeLocked(data_);
        data_ = nullptr;
    }
    uint8_t* get() const { return data_; }

private:
    uint8_t* data_ = nullptr;
};

class File {
public:
    // The share mode is 0, so the file can't be opened a second time or deleted while this handle
    // is open; callers must close it first.
    File(const std::string& path, DWORD access, DWORD disposition)
        : handle_(CreateFileA(path.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~File() { Close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    void Close()
    {
        if (Open())
            CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
    bool Open() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    bool WriteAt(uint64_t offset, const void* data, uint32_t size)
    {
        LONG high = static_cast<LONG>(offset >> 32);
        // 0xFFFFFFFF is also a valid low half of a position, so the seek has failed only if
        // GetLastError says so too.
        if (SetFilePointer(handle_, static_cast<LONG>(offset), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
            GetLastError() != NO_ERROR)
            return false;
        DWORD written = 0;
        return WriteFile(handle_, data, size, &written, nullptr) && written == size;
    }

private:
    HANDLE handle_;
};

// Three 16-bit fields, low byte first: 300 lines are stored as 2C 01. ProcessFile takes its sizes
// from the engine call, not from here.
void WriteFileHeader(File& file, const ShadingDescription& d)
{
    uint8_t header[kFileHeaderSize];
    const uint32_t fields[3] = {d.lines, d.Samples(), d.bytesPerSample};
    for (int i = 0; i < 3; ++i) {
        header[2 * i] = static_cast<uint8_t>(fields[i]);
        header[2 * i + 1] = static_cast<uint8_t>(fields[i] >> 8);
    }
    file.WriteAt(0, header, sizeof header);
}

// Writes lines [first, first + count) of `chunk` into SHADING.DAT column by
// column: each sample position's values lie together.
void WriteColumns(File& file, const ShadingDescription& d, const uint8_t* chunk, uint32_t first, uint32_t count)
{
    const uint32_t b = d.bytesPerSample;
    std::vector<uint8_t> column(static_cast<size_t>(count) * b);
    for (uint32_t p = 0; p < d.Samples(); ++p) {
        for (uint32_t n = 0; n < count; ++n)
            std::memcpy(&column[static_cast<size_t>(n) * b], chunk + static_cast<size_t>(n) * d.lineLength + p * b, b);
        // A column starts p * N samples into the data and this chunk's part lies `first` samples
        // further on, so chunks can be added one by one. With N = 100, B = 2, p = 3 and first = 40
        // the offset is 6 + 340 * 2 = 686.
        uint64_t offset = kFileHeaderSize + (static_cast<uint64_t>(p) * d.lines + first) * b;
        file.WriteAt(offset, column.data(), static_cast<uint32_t>(column.size()));
    }
}

// ---- the engines -----------------------------------------------------------

struct EngineState {
    uint32_t* work = nullptr;
    uint32_t workSize = 0;
};

EngineState g_engines[2];

void DeleteEngineFiles()
{
    if (KeepFiles())
        return;
    DeleteFileA(WindowsFile(kShadingFile).c_str());
    DeleteFileA(WindowsFile(kResultFile).c_str());
}

void ProcessMemory(const ShadingEngineCall& call, uint32_t* work)
{
    const uint32_t b = call.bytesPerSample;
    const uint32_t samples = call.lineLength / b;
    std::vector<uint16_t> values(call.lines);
    for (uint32_t p = 0; p < samples; ++p) {
        for (uint32_t n = 0; n < call.lines; ++n)
            values[n] = static_cast<uint16_t>(ValueAt(call.data + static_cast<size_t>(n) * call.lineLength + p * b, b));
        work[p] = ShadingSampleMean(values.data(), call.lines, b, call.range);
    }
}

// Needs the file pointer just behind the header: the columns are read in sequence, which works
// because WriteColumns laid them out by sample position.
void ProcessFile(const ShadingEngineCall& call, uint32_t* work)
{
    if (call.file == INVALID_HANDLE_VALUE || !call.file)
        return;
    const uint32_t b = call.bytesPerSample;
    const uint32_t samples = call.lineLength / b;
    const uint32_t columnBytes = call.lines * b;
    std::vector<uint8_t> column(columnBytes);
    std::vector<uint16_t> values(call.lines);
    for (uint32_t p = 0; p < samples; ++p) {
        DWORD got = 0;
        // ReadFile also succeeds at the end of the file, with fewer bytes, so the count is tested
        // too. Stopping here leaves the remaining work entries as they were.
        if (!ReadFile(call.file, column.data(), columnBytes, &got, nullptr) || got < columnBytes)
            return;
        for (uint32_t n = 0; n < call.lines; ++n)
            values[n] = static_cast<uint16_t>(ValueAt(&column[static_cast<size_t>(n) * b], b));
        work[p] = ShadingSampleMean(values.data(), call.lines, b, call.range);
    }
}

// Called from the result operation, so RESULT.DAT holds the means before AdjustForModel and
// ApplyScale change the line.
void WriteResultFile(const ShadingEngineCall& call)
{
    File file(WindowsFile(kResultFile), GENERIC_WRITE, CREATE_ALWAYS);
    if (!file.Open())
        return;
    ShadingDescription d = {call.lineLength, call.lines, call.bytesPerSample};
    WriteFileHeader(file, d);
    file.WriteAt(kFileHeaderSize, call.line, call.lineLength);
}

uint32_t RunEngine(ShadingEngineKind kind, ShadingEngineOperation operation, ShadingEngineCall* call)
{
    EngineState& engine = g_engines[kind];
    const uint32_t b = call->bytesPerSample;
    switch (operation) {
    case kShadingSize:
        // Room for one 32-bit result per sample. With L = 1000 that is 4000 bytes for 1-byte
        // samples, and 2000 bytes for the 500 samples of two bytes.
        call->minimalSize = b == 1 ? call->lineLength * 4 : call->lineLength * 2;
        call->preferredSize = call->modelCode == 52 ? call->lineLength * 12 : call->minimalSize;
        // Forgets the buffer of an earlier run. Without this reset the next attach would be
        // refused as already attached.
        engine = EngineState{};
        return 0;
    case kShadingAttach: {
        if (engine.work)
            return kShadingAlreadyAttached;
        const uint32_t minimal = b == 1 ? call->lineLength * 4 : call->lineLength * 2;
        if (call->workSize < minimal)
            return kShadingBufferTooSmall;
        engine.work = call->work;
        engine.workSize = call->workSize;
        return 0;
    }
    case kShadingProcess:
        if (!engine.work)
            return kShadingNoBuffer;
        if (kind == kShadingEngineMemory)
            ProcessMemory(*call, engine.work);
        else
            ProcessFile(*call, engine.work);
        return 0;
    case kShadingResult:
        if (!engine.work)
            return kShadingNoBuffer;
        if (call->lineSize != call->lineLength)
            return kShadingWrongLine;
        for (uint32_t p = 0; p < call->lineLength / b; ++p)
            StoreValue(call->line + p * b, engine.work[p], b);
        if (KeepFiles())
            WriteResultFile(*call);
        return 0;
    }
    return 0;
}

// ---- steps the two processes share -----------------------------------------

uint32_t CallerSource()
{
    return g_requestedParameters.source;
}

// R of the process operation.
uint32_t ShadingRange(ShadingEngineKind kind)
{
    const uint32_t model = g_model.modelCode;
    const uint32_t source = CallerSource();
    const bool filmSource = source == 2 || source == 3;
    uint32_t range = kDefaultRange;
    // A nonzero range byte from the scanner counts on models 55 and 56 only. Without one, model 56
    // takes 2, and model 55 chooses between 2 and 10 by storage kind and source. Other models
    // start from 10.
    if (model == 55 || model == 56) {
        if (g_rangeByte != 0)
            range = g_rangeByte;
        else if (model == 56)
            range = kNarrowRange;
        else if (kind == kShadingEngineMemory)
            range = filmSource ? kNarrowRange : kDefaultRange;
        else
            range = filmSource ? kDefaultRange : kNarrowRange;
    }
    // These overrides come after the model rules and so win over the range byte; the debug setting
    // is tested last and wins over both.
    if (kind == kShadingEngineMemory) {
        if (g_model.reflectiveRange && source == 0)
            range = kDefaultRange;
        if (DebugSwitchOn(kCalibrationSection, kLevelRangeKey))
            range = static_cast<uint32_t>(DebugIniInt(kDebugWindowSection, kRangeValueKey, 0));
    }
    return range;
}

ShadingEngineCall EngineCall(const ShadingDescription& d, ShadingEngineKind kind)
{
    ShadingEngineCall call = {};
    call.modelCode = g_model.modelCode;
    call.lineLength = d.lineLength;
    call.lines = d.lines;
    call.bytesPerSample = d.bytesPerSample;
    call.range = ShadingRange(kind);
    call.file = INVALID_HANDLE_VALUE;
    return call;
}

// Operation 0 and 1: the work buffer, preferred size else minimal.
bool AttachWorkBuffer(ShadingEngineKind kind, ShadingEngineCall* call, std::unique_ptr<Block>* work)
{
    // Preferred and minimal size differ on model 52 only. The attach answer can be dropped: size
    // has just cleared the slot and both sizes reach the minimum, so neither refusal can occur.
    ShadingEngine(kind, kShadingSize, call);
    uint32_t size = call->preferredSize;
    *work = std::make_unique<Block>(size);
    if (!(*work)->get()) {
        size = call->minimalSize;
        *work = std::make_unique<Block>(size);
    }
    if (!(*work)->get())
        return false;
    call->work = reinterpret_cast<uint32_t*>((*work)->get());
    call->workSize = size;
    ShadingEngine(kind, kShadingAttach, call);
    return true;
}

bool AdjustedModel()
{
    const DeviceModel& m = g_model;
    return m.modelCode == 41 || (m.modelCode == 39 && (m.firmwareMajor > 1 || m.firmwareMinor >= 2));
}

// Models whose shading values the driver inverts into gain factors.
void AdjustForModel(uint8_t* line, const ShadingDescription& d)
{
    if (!AdjustedModel())
        return;
    const uint32_t b = d.bytesPerSample;
    for (uint32_t p = 0; p < d.Samples(); ++p) {
        const uint32_t v = ValueAt(line + p * b, b);
        // Zero can't be a divisor below, so it stays zero.
        if (v == 0)
            continue;
        uint32_t adjusted;
        // Darker samples get larger factors. An 8-bit 200 gives 55 * 25600 / (200 * 195) = 36, and
        // a 16-bit 32768 gives 32767 * 25600 / (32768 * 195) = 131, both rounded down.
        if (b == 1) {
            adjusted = (255 - v) * 25600 / (v * 195);
        } else {
            // 16-bit samples: the full scale is 65535.
            int64_t value = (65535 - static_cast<int64_t>(v)) * 25600 / (static_cast<int64_t>(v) * 195);
            // Very dark samples exceed two bytes: v = 1 gives 8603437, which is stored as 65535.
            adjusted = static_cast<uint32_t>(value < 0 ? 0 : value > 65535 ? 65535 : value);
        }
        StoreValue(line + p * b, adjusted, b);
    }
}

void ApplyScale(uint8_t* line, const ShadingDescription& d)
{
    if (!g_scale.on)
        return;
    const uint32_t b = d.bytesPerSample;
    const uint32_t perChannel = d.lineLength / g_scale.channels / b;
    if (perChannel == 0)
        return;
    const bool swapped = b == 2 && (g_model.inquiry[130] & 0x20) != 0;
    for (uint32_t p = 0; p < d.Samples(); ++p) {
        const uint32_t v = ValueAt(line + p * b, b);
        if (v == 0)
            continue;
        uint32_t channel = p / perChannel;
        // The line holds the channels one after another. If three doesn't divide the sample count,
        // the samples left over go to the last channel: ten samples give three per channel, and p
        // = 9 would otherwise select factor 3, past the array's end.
        if (channel > 2)
            channel = 2;
        // Factors from the sense data are single bytes, at most 255, so they can only lower a
        // value: 128 * 200 / 256 = 100.
        const uint32_t scaled = g_scale.factors[channel] * v / kScaleOne;
        StoreValue(line + p * b, scaled, b);
        // Swapping has to come last, as ValueAt and StoreValue both work low byte first.
        if (swapped)
            std::swap(line[p * b], line[p * b + 1]);
    }
}

// Steps 7 to 11 of both processes: adjust, send the line, scan again.
struct ProcessTexts {
    const char* send;
    const char* scan;
    const char* time;
};

int SendAndRescan(int32_t handle, uint8_t* line, const ShadingDescription& d, const ProcessTexts& texts,
                  std::vector<std::unique_ptr<Block>>& buffers, DWORD start)
{
    AdjustForModel(line, d);
    // Scaling follows the inversion, so on adjusted models the factors act on the gain values and
    // not on the measured ones.
    ApplyScale(line, d);
    uint8_t send[10] = {0x2A, 0, kDataTypeShading, 0, 0, 0, 0, 0, 0, 0};
    WriteBe24(send + 6, d.lineLength);
    ShowScsiCommandText(texts.send);
    int status = ExecuteScsi(handle, send, sizeof send, line, d.lineLength, nullptr, 0);
    if (status != kTransportOk)
        return CommandFailed(kFailedSend, status);
    // The line has been sent, so the memory is given back before the SCAN is issued; `line`
    // dangles from here on.
    buffers.clear();
    const uint8_t scan[6] = {0x1B, 0, 0, 0, 0, ScanCommandModeByte()};
    ShowScsiCommandText(texts.scan);
    status = ExecuteScsi(handle, scan, sizeof scan, nullptr, 0, nullptr, 0);
    if (status != kTransportOk)
        return CommandFailed(kFailedScan, status);
    g_error.detailStep = 0;
    if (DebugSwitchOn(kCalibrationSection, kShowElapsedTimeKey)) {
        char text[96];
        std::snprintf(text, sizeof text, texts.time, static_cast<long>(GetTickCount() - start));
        DebugLog(text);
    }
    return UD_OK;
}

int ReadShading(int32_t handle, uint8_t* destination, uint32_t bytes, uint32_t lineLength, const char* text)
{
    ScsiReadRequest request = {};
    request.deviceIndex = g_driver.currentSelector;
    request.dataType = kDataTypeShading;
    request.bytesWanted = bytes;
    request.bytesPerLine = lineLength;
    request.senseLength = kSenseLength;
    request.destination = destination;
    request.sense = SharedSenseBuffer();
    ShowScsiCommandText(text);
    int status = TransportRead(handle, &request);
    if (status != kTransportOk)
        return CommandFailed(kFailedReadShading, status);
    return UD_OK;
}

// Byte 7 of fixed-format sense data is the length after the first eight bytes: 26 means 34 bytes,
// ending with a single factor in byte 33, and 28 means 36 bytes, ending with three factors in
// bytes 33 to 35. With any other length g_scale keeps the factors of an earlier calibration.
void TakeScaleFactors()
{
    const uint8_t* sense = SharedSenseBuffer();
    if (sense[7] == 26) {
        g_scale.channels = 1;
        g_scale.on = sense[33] != 0;
        for (uint32_t& factor : g_scale.factors)
            factor = sense[33];
    } else if (sense[7] == 28) {
        g_scale.channels = 3;
        g_scale.on = true;
        for (int c = 0; c < 3; ++c) {
            g_scale.factors[c] = sense[33 + c];
            if (sense[33 + c] == 0)
                g_scale.on = false;
        }
    }
    uint32_t debug[3];
    for (int c = 0; c < 3; ++c)
        debug[c] = static_cast<uint32_t>(DebugIniInt(kCalibrationSection, kScaleKeys[c], 0));
    // The debug factors replace the scanner's only as a full set; a single zero leaves all of them
    // unused.
    if (debug[0] && debug[1] && debug[2]) {
        g_scale.channels = 3;
        g_scale.on = true;
        std::memcpy(g_scale.factors, debug, sizeof debug);
    }
}

// What one calibration process holds: the description, the engine call and
// the work, line and data buffers (freed when it ends).
struct ShadingRun {
    DWORD start = GetTickCount();
    ShadingDescription d = {};
    ShadingEngineCall call = {};
    // Slot 0 is the work buffer, 1 the line and 2 the shading data.
    std::vector<std::unique_ptr<Block>> buffers = std::vector<std::unique_ptr<Block>>(3);
    uint8_t* line = nullptr;
};

// Steps 1 to 3 up to the data buffer: false when memory is short.
bool BeginShading(ShadingEngineKind kind, ShadingRun* run)
{
    g_error.detailStep = 2;
    // A refused description looks the same to the callers as missing memory, and they report both
    // as a memory failure.
    if (!ReadDescription(&run->d))
        return false;
    run->call = EngineCall(run->d, kind);
    if (!AttachWorkBuffer(kind, &run->call, &run->buffers[0]))
        return false;
    run->buffers[1] = std::make_unique<Block>(run->d.lineLength);
    run->line = run->buffers[1]->get();
    return run->line != nullptr;
}

// The result line, then adjust, send and scan again.
int FinishShading(int32_t handle, ShadingEngineKind kind, ShadingRun* run, const ProcessTexts& texts)
{
    run->call.line = run->line;
    run->call.lineSize = run->d.lineLength;
    // The result operation copies from the work buffer, so it has to run before SendAndRescan
    // frees the buffers.
    ShadingEngine(kind, kShadingResult, &run->call);
    return SendAndRescan(handle, run->line, run->d, texts, run->buffers, run->start);
}

} // namespace

// Finds the crowded part of the histogram first and averages only around its peak, so outliers
// don't pull the result. With range 2 the byte values 100, 100, 101, 103 and 200 give a window of
// five bins; the first to hold four values starts at 99. Its peak is bin 100, the values within 2
// of it are 100, 100 and 101, and 301 / 3 rounds to 100.
uint32_t ShadingSampleMean(const uint16_t* values, uint32_t count, uint32_t bytesPerSample, uint32_t range)
{
    // Two-byte values are sorted into bins by their high byte; bin and range are scaled back by
    // 256 further down. Bin 128 with range 2 thus has the center 32768 and takes values from 32256
    // to 33280.
    const uint32_t shift = bytesPerSample == 2 ? 8 : 0;
    uint32_t histogram[kHistogramBins] = {};
    for (uint32_t i = 0; i < count; ++i)
        ++histogram[(values[i] >> shift) & 0xFF];

    // Computed in 64 bits because a range from the debug settings can be large. From range 128 on,
    // one window covers the whole histogram and the sliding loop doesn't run.
    const uint64_t width64 = 2ull * range + 1;
    const uint32_t width = width64 > kHistogramBins ? kHistogramBins : static_cast<uint32_t>(width64);
    uint32_t windowCount = 0;
    for (uint32_t i = 0; i < width; ++i)
        windowCount += histogram[i];
    uint32_t bestStart = 0;
    uint32_t bestCount = windowCount;
    for (uint32_t start = 1; start + width <= kHistogramBins; ++start) {
        // Adds the bin that enters and takes off the one that leaves. The difference may wrap
        // below zero, but unsigned arithmetic still brings the sum out right.
        windowCount += histogram[start + width - 1] - histogram[start - 1];
        // Strictly greater, so among equal windows the lowest one stays; the search for the peak
        // settles ties the same way.
        if (windowCount > bestCount) {
            bestCount = windowCount;
            bestStart = start;
        }
    }
    uint32_t mode = bestStart;
    for (uint32_t bin = bestStart; bin < bestStart + width; ++bin) {
        if (histogram[bin] > histogram[mode])
            mode = bin;
    }
    const int64_t center = static_cast<int64_t>(mode) << shift;
    const int64_t tolerance = static_cast<int64_t>(range) << shift;
    uint64_t sum = 0;
    uint32_t taken = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t difference = static_cast<int64_t>(values[i]) - center;
        if (difference <= tolerance && -difference <= tolerance) {
            sum += values[i];
            ++taken;
        }
    }
    // Happens with no values at all, giving 0, and with two-byte values at range 0, where only the
    // bin's first value can match: a lone 0x8012 falls in bin 0x80 and gives 0x8000.
    if (taken == 0)
        return static_cast<uint32_t>(center);
    return static_cast<uint32_t>(static_cast<double>(sum) / taken + 0.5);
}

uint32_t ShadingEngine(ShadingEngineKind kind, ShadingEngineOperation operation, ShadingEngineCall* call)
{
    uint32_t answer = RunEngine(kind, operation, call);
    // Runs after each file operation. During process the caller still has SHADING.DAT open without
    // sharing, so that attempt fails and the file survives; the result operation, run after the
    // handle is closed, removes it.
    if (kind == kShadingEngineFile)
        DeleteEngineFiles();
    return answer;
}

uint8_t LastCalibrationRange()
{
    return g_rangeByte;
}

// The range byte and factors have to be in place before a process starts, since ShadingRange and
// ApplyScale read them from the globals.
int CalibrateByDriver(int32_t handle, uint8_t rangeByte)
{
    g_rangeByte = rangeByte;
    TakeScaleFactors();
    if (DebugSwitchOn(kCalibrationSection, kStoreByFileKey)) {
        DebugLog(kByFileText);
        return ShadingProcessByFile(handle);
    }
    ShadingDescription d;
    if (!ReadDescription(&d)) {
        g_error.detailStep = 2;
        return MemoryFailure();
    }
    // Only tests whether one block could hold the shading data plus the largest work buffer, 12 *
    // L. Should the real allocations still fail, the memory process reports the error and doesn't
    // fall back to files.
    HGLOBAL probe = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(d.Bytes() + 12ull * d.lineLength));
    if (!probe)
        return ShadingProcessByFile(handle);
    GlobalFree(probe);
    return ShadingProcessByMemory(handle);
}

int ShadingProcessByMemory(int32_t handle)
{
    ShadingRun run;
    if (!BeginShading(kShadingEngineMemory, &run))
        return MemoryFailure();
    const ShadingDescription& d = run.d;
    run.buffers[2] = std::make_unique<Block>(d.Bytes());
    uint8_t* data = run.buffers[2]->get();
    if (!data)
        return MemoryFailure();
    int result = ReadShading(handle, data, static_cast<uint32_t>(d.Bytes()), d.lineLength, kMemoryReadText);
    if (result != UD_OK)
        return result;
    if (KeepFiles()) {
        File file(WindowsFile(kShadingFile), GENERIC_WRITE, CREATE_ALWAYS);
        if (file.Open()) {
            WriteFileHeader(file, d);
            WriteColumns(file, d, data, 0, d.lines);
        }
    }
    run.call.data = data;
    ShadingEngine(kShadingEngineMemory, kShadingProcess, &run.call);
    return FinishShading(handle, kShadingEngineMemory, &run, {kMemorySendText, kMemoryScanText, kMemoryTimeFormat});
}

int ShadingProcessByFile(int32_t handle)
{
    ShadingRun run;
    if (!BeginShading(kShadingEngineFile, &run))
        return MemoryFailure();
    const ShadingDescription& d = run.d;
    ShadingEngineCall& call = run.call;
    std::vector<std::unique_ptr<Block>>& buffers = run.buffers;
    // As much of the shading data at once as memory allows, down to one line.
    uint64_t dataSize = d.Bytes();
    buffers[2] = std::make_unique<Block>(dataSize);
    // Tries a half, a quarter, an eighth and a sixteenth, but never less than a line. For 60000000
    // bytes the attempts are 30000000, 15000000, 7500000 and 3750000; a single line is the last
    // resort.
    for (uint32_t divisor = 2; !buffers[2]->get() && divisor <= 16; divisor *= 2) {
        dataSize = d.Bytes() / divisor > d.lineLength ? d.Bytes() / divisor : d.lineLength;
        buffers[2] = std::make_unique<Block>(dataSize);
    }
    if (!buffers[2]->get()) {
        dataSize = d.lineLength;
        buffers[2] = std::make_unique<Block>(dataSize);
    }
    uint8_t* data = buffers[2]->get();
    if (!data)
        return MemoryFailure();

    const std::string path = WindowsFile(kShadingFile);
    {
        File file(path, GENERIC_WRITE, CREATE_ALWAYS);
        if (file.Open()) {
            WriteFileHeader(file, d);
            std::vector<uint8_t> zeros(d.lineLength);
            // Brings the file to its full size first, because WriteColumns then writes small
            // pieces at scattered offsets.
            for (uint32_t n = 0; n < d.lines; ++n)
                file.WriteAt(kFileHeaderSize + static_cast<uint64_t>(n) * d.lineLength, zeros.data(), d.lineLength);
        }
        // At least 1, since dataSize is never below L, so the loop below always advances. 100
        // lines in chunks of 30 are read as 30, 30, 30 and 10.
        const uint32_t chunkLines = static_cast<uint32_t>(dataSize / d.lineLength);
        for (uint32_t first = 0; first < d.lines;) {
            const uint32_t count = d.lines - first < chunkLines ? d.lines - first : chunkLines;
            int result = ReadShading(handle, data, count * d.lineLength, d.lineLength, kFileReadText);
            if (result != UD_OK) {
                file.Close();
                DeleteEngineFiles();
                return result;
            }
            if (file.Open())
                WriteColumns(file, d, data, first, count);
            first += count;
        }
    }
    {
        // Opening works only because the writing handle was closed at the end of the block above.
        File file(path, GENERIC_READ, OPEN_EXISTING);
        if (file.Open())
            SetFilePointer(file.get(), kFileHeaderSize, nullptr, FILE_BEGIN);
        call.file = file.get();
        ShadingEngine(kShadingEngineFile, kShadingProcess, &call);
        call.file = INVALID_HANDLE_VALUE;
    }
    return FinishShading(handle, kShadingEngineFile, &run, {kFileSendText, kFileScanText, kFileTimeFormat});
}

/*
 * Queues scan jobs, works out the geometry of the current one and turns its settings into the
 * requests the scanner takes. While state is zero, the size and resolution getters ask the scanner
 * driver afresh; PrepareScan stores their answers and raises state, after which they return the
 * stored values. SetupScanParameters then fills the window, parameters and options held by the
 * shared scanner object, and builds the tone tables either for the scanner or for software.
 * EndCurrentJob drops the finished job and moves to the front of the queue, while EndScan empties
 * the queue and deletes the temporary files.
 */
#include "engine/scan_manager.h"

#include "engine/engine_texts.h"
#include "image/image.h"
#include "image/tiff_image.h"
#include "jobs/job_manager.h"
#include "local/msgbox.h"
#include "support/support.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The outside processor's result file, read while its job is delivered.
std::unique_ptr<UTiffImage>& EngineProcessorReader()
{
    // Created on the first call and shared by all callers. It must be released before the
    // processor file is deleted, since Windows refuses to delete a file held open without delete
    // sharing.
    static std::unique_ptr<UTiffImage> reader;
    return reader;
}

namespace {

constexpr int kLensOffsetModel = 25;
constexpr int kSlowReadyModel = 25;
constexpr DWORD kPumpSlice = 100;

std::unique_ptr<UTiffImage>& ProcessorReader() { return EngineProcessorReader(); }

bool InRange(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }

// Gives 2 for film, 1 for the feeder and 0 otherwise. Film is tested first, so a job that answers
// yes to both film and feeder counts as film.
int LightSource(const UScanJob& job)
{
    if (job.IsNegative() || job.IsTransparency())
        return 2;
    return job.IsAdf() ? 1 : 0;
}

// One bit for a mode that scans a single colour, 0 for the rest. BuildGammaBlock translates the
// same bits into table channels 1, 2 and 3.
uint8_t ChannelByte(int32_t mode)
{
    if (mode == kModeGrayRed || mode == kModeLineartRed)
        return 0x80;
    if (mode == kModeGrayGreen || mode == kModeLineartGreen)
        return 0x40;
    if (mode == kModeGrayBlue || mode == kModeLineartBlue)
        return 0x20;
    return 0;
}

// The scanner applies the window's highlight and shadow to its raw samples,
// before the tables: the channel pairs go there only when nothing in the
// tables comes before the channel levels.
bool MasterLevelsAreIdentity(const UScanJob& job)
{
    return job.Highlight.At(kChannelMaster) == 255 && job.Shadow.At(kChannelMaster) == 0 &&
           job.Gamma.At(kChannelMaster) == 100 && job.OutHighlight.At(kChannelMaster) == 255 &&
           job.OutShadow.At(kChannelMaster) == 0;
}

int FilmMaker(int32_t original)
{
    switch (original) {
    case 1283: case 2133: return 1;
    case 1284: case 2134: return 2;
    case 1285: case 2135: return 3;
    case 1286: case 2136: return 4;
    default: return 0;
    }
}

// The value 1 that ResetRunState puts into groupPassCode falls to the default, so an ordinary job
// gets pass code 0.
uint8_t PassCode(int32_t groupPassCode)
{
    switch (groupPassCode) {
    case 0: return 15;
    case 2: return 4;
    case 3: return 3;
    case 4: return 1;
    default: return 0;
    }
}

// Codes 2 to 5 carry no weight. Code 6 takes the job's own UsmWeight, except that 1490, 1491 and
// 1492 replace it with the fixed strengths 150, 100 and 50.
void FilterCodeOf(const UScanJob& job, uint16_t& code, uint16_t& weight)
{
    code = 0;
    weight = 0;
    switch (job.FilterID) {
    case 1482: code = 4; break;
    case 1483: code = 5; break;
    case 1484: code = 2; break;
    case 1485: code = 3; break;
    case 1487: case 1490: case 1491: case 1492: case 1493: code = 6; break;
    default: break;
    }
    if (code != 6)
        return;
    weight = uint16_t(job.UsmWeight);
    if (job.FilterID == 1490)
        weight = 150;
    else if (job.FilterID == 1491)
        weight = 100;
    else if (job.FilterID == 1492)
        weight = 50;
}

void DeleteIfPresent(const std::string& path) { DeleteFileA(path.c_str()); }

}  // namespace

// ---------------------------------------------------------------- UScanningJob

UScanningJob::UScanningJob() = default;

UScanningJob::UScanningJob(const UScanJob& job) : UScanJob(job)
{
    // The reset must come first because it clears sourceJob. The pointer set afterwards is not
    // owned, and AdvanceToNextJob hands it to the job manager, so the original job has to outlive
    // this copy.
    ResetRunState();
    sourceJob = const_cast<UScanJob*>(&job);
}

void UScanningJob::ResetRunState()
{
    preview = 0;
    normalQuality = 1;
    groupPassCode = 1;
    inFramePass = 0;
    nextFrameTop = 0;
    lastOfGroup = 0;
    sourceJob = nullptr;
    colorMatch = 0;
    useProcessor = 0;
    sourcePath.clear();
    hasSource = 0;
    sourceReader = kReaderDriver;
    scanPath.clear();
    hasScanFile = 0;
}

void UScanningJob::ResetToDefaults() { SetDefaults(false); }

void UScanningJob::SetSourceFile(const std::string& path, int32_t reader)
{
    hasSource = 1;
    sourceReader = reader;
    sourcePath = path;
}

// Clearing leaves the old path in place; hasSource, not the path, tells whether there is a source.
void UScanningJob::SetSourceToScratch(bool set, int32_t reader)
{
    sourceReader = reader;
    hasSource = set;
    if (set)
        sourcePath = UScanManager::GetScratchFilePath();
}

void UScanningJob::SetScanFile(const std::string& path)
{
    hasScanFile = 1;
    scanPath = path;
}

void UScanningJob::SetScanToScratch(bool set)
{
    hasScanFile = set;
    if (set)
        scanPath = UScanManager::GetScratchFilePath();
}

// ---------------------------------------------------------------- queue

UScanManager::UScanManager() = default;

UScanManager::~UScanManager() { EndScan(); }

std::string UScanManager::GetScratchFilePath() { return WindowsDir() + kScratchFileName; }
std::string UScanManager::GetRotatedFilePath() { return WindowsDir() + kRotatedFileName; }
std::string UScanManager::GetProcessorFilePath() { return WindowsDir() + kProcessorFileName; }
std::string UScanManager::GetRotationSourcePath()
{
    return WindowsDir() + kRotationSourceFileName;
}

// The queue takes ownership of the job and deletes it when it is removed. The new job becomes the
// current one even when it is added at the back.
int UScanManager::AddJob(UScanningJob* job, bool atFront)
{
    if (atFront)
        queue.emplace_front(job);
    else
        queue.emplace_back(job);
    currentJob = job;
    return 1;
}

bool UScanManager::IsQueued(const UScanningJob* job) const
{
    for (const auto& queued : queue)
        if (queued.get() == job)
            return true;
    return false;
}

// Hands back the job that was current, so a caller can select it again later. A null result means
// that the job is not queued or that none was current before.
UScanningJob* UScanManager::SelectJob(UScanningJob* job)
{
    if (!IsQueued(job))
        return nullptr;
    UScanningJob* previous = currentJob;
    currentJob = job;
    return previous;
}

// Counts queued jobs that were copied from a user's job and still point to it; others are skipped.
int UScanManager::CountJobsToScan() const
{
    int count = 0;
    for (const auto& queued : queue)
        if (queued->sourceJob)
            ++count;
    return count;
}

// Counts the index down along the queue; a negative index or one past the end gives null.
UScanningJob* UScanManager::JobAt(int index) const
{
    for (const auto& queued : queue)
        if (index-- == 0)
            return queued.get();
    return nullptr;
}

void UScanManager::EndCurrentJob()
{
    // Zeroing state afterwards makes the size getters compute for the new current job instead of
    // returning the finished job's numbers.
    AdvanceToNextJob();
    state = 0;
}

void UScanManager::AdvanceToNextJob()
{
    // The processor file belongs to the job that is leaving, so this has to run before the job is
    // destroyed below.
    if (currentJob && currentJob->useProcessor && currentJob->IsSourceReadDirectly()) {
        ProcessorReader().reset();
        DeleteIfPresent(GetProcessorFilePath());
    }
    // Removal destroys the job, so currentJob dangles until the next line gives it the front of
    // the queue or null.
    queue.remove_if([&](const auto& queued) { return queued.get() == currentJob; });
    currentJob = queue.empty() ? nullptr : queue.front().get();

    UMainControl& control = GetMainControl();
    // With another user's job waiting, the job manager and the controls follow it. Otherwise the
    // preview and its colours are brought up to date, since no further scan of a user's job comes
    // next.
    if (currentJob && currentJob->sourceJob) {
        if (UJobManager* jobs = control.GetJobManager())
            jobs->SetCurrent(currentJob->sourceJob);
        control.RefreshControls(true);
        PumpPendingMessages();
    } else {
        PumpPendingMessages();
        if (control.ApplyColorMatchToPreview(0)) {
            control.UpdatePreviewImage(0);
            control.RefreshJob(control.GetJobManager() ? control.GetJobManager()->GetCurrentJob()
                                                       : nullptr,
                               false, false);
        } else if (control.HasInfoWindow()) {
            control.UpdateColorTransform();
        }
    }
    // Both buffers were made for the finished job and must not reach the next one.
    FreeGamma();
    diffusionBuffer.clear();
}

void UScanManager::EndScan()
{
    // A nonzero state means a scan was prepared, so the scanner is told to end it first. State
    // goes back to zero at the end, which makes a second call, such as the one from the
    // destructor, skip this step.
    if (state != 0)
        GetEngineScanner().EndScan(false, false);
    queue.clear();
    FreeGamma();
    diffusionBuffer.clear();
    // The handle and the reader go before the files are deleted, as an open file could make the
    // delete fail.
    if (readFile != INVALID_HANDLE_VALUE)
        CloseHandle(readFile);
    readFile = INVALID_HANDLE_VALUE;
    progressBox.reset();
    ProcessorReader().reset();
    DeleteIfPresent(GetScratchFilePath());
    DeleteIfPresent(GetRotatedFilePath());
    DeleteIfPresent(GetProcessorFilePath());
    currentJob = nullptr;
    state = 0;
}

void UScanManager::FreeGamma()
{
    // Clearing alone would keep the memory. Three tables of 65536 two-byte entries take 393216
    // bytes, so the vector is asked to give them back.
    gammaBuffer.clear();
    gammaBuffer.shrink_to_fit();
    hasGammaBuffer = false;
}

void UScanManager::FreeTables()
{
    sourceTables.Free();
    matchTables.Free();
}

// ---------------------------------------------------------------- geometry

bool UScanManager::MoreBits(const UScanJob& job) const
{
    return GetEngineScanner().SupportsMoreBits() && job.IsMoreBitsScan();
}

// 0 is one bit a pixel, 2 is one gray sample and 6 is three colours. Modes not named here, CMYK
// and palette among them, are scanned in colour, and 6 is what makes the table builders produce
// three tables.
int UScanManager::Composition(int32_t mode) const
{
    if (mode == kModeGray || InRange(mode, kModeGrayRed, kModeGrayBlue) || mode == kModeGrayToCmykBw)
        return 2;
    if (mode == kModeLineart || InRange(mode, kModeLineartRed, kModeLineartBlue))
        return 0;
    return 6;
}

// This is the depth asked of the scanner, which may lie between 8 and 16. GetBitsPerSample gives
// the depth of the stored samples, which is then 16.
int UScanManager::WindowBits(const UScanJob& job) const
{
    if (Composition(job.ScanMode) == 0)
        return 1;
    return MoreBits(job) ? GetEngineScanner().GetMaxBitDepth() : 8;
}

int UScanManager::GetPixelTypeCode() const
{
    if (!currentJob)
        return -1;
    const UScanJob& job = *currentJob;
    if (job.IsLineart())
        return 0;
    if (job.IsGray())
        return 1;
    if (job.IsCmyk())
        return 5;
    if (job.IsPalette())
        return 3;
    if (job.IsRgb() || job.IsSrgb())
        return 2;
    if (job.IsLab())
        return 8;
    return -1;
}

int UScanManager::GetBitsPerSample() const
{
    if (!currentJob)
        return 8;
    if (currentJob->IsLineart())
        return 1;
    return MoreBits(*currentJob) ? 16 : 8;
}

// An RGB job with deep samples gives 3 * 16 = 48 bits. A palette pixel stays at 8 bits whatever
// the sample depth.
int UScanManager::GetBitsPerPixel() const
{
    if (!currentJob)
        return 8;
    const UScanJob& job = *currentJob;
    const int bits = GetBitsPerSample();
    if (job.IsRgb() || job.IsSrgb() || job.IsLab())
        return 3 * bits;
    if (job.IsCmyk())
        return 4 * bits;
    if (job.IsPalette())
        return 8;
    return bits;
}

int UScanManager::GetResolution() const
{
    return currentJob ? currentJob->GetResolution() : 0;
}

int UScanManager::BuildScanWindow(const UScanningJob& job, UdImageSizeRequest& request, int xRes,
                                  int yRes)
{
    // Fills the caller's request from the job's rectangle, which is in 1200ths of an inch, at the
    // given resolutions. The fields are 16 bits wide, so the final coordinates must fit in that
    // range.
    UEngineScanner& scanner = GetEngineScanner();
    request.size = sizeof(UdImageSizeRequest);
    request.selector = 0;
    if (!InRange(job.ScanMode, 1245, 1246))
        request.composition = uint8_t(Composition(job.ScanMode));
    request.bitsPerSample = uint8_t(WindowBits(job));
    request.alignment = 0;
    request.xResolution = uint16_t(xRes);
    request.yResolution = uint16_t(yRes);
    const int base = scanner.GetBaseResolution();
    int32_t left = job.ScanRect.left, top = job.ScanRect.top;
    int32_t right = job.ScanRect.right - 1, bottom = job.ScanRect.bottom - 1;
    // Converts to the scanner's own units: at a base of 600, a left edge of 300 becomes 150.
    if (base != 1200) {
        left = job.ScanRect.left * base / 1200;
        top = job.ScanRect.top * base / 1200;
        right = job.ScanRect.right * base / 1200;
        bottom = job.ScanRect.bottom * base / 1200;
    }
    request.lens = 1;
    if (job.UsesHighPowerLens()) {
        request.lens = 2;
        RECT area = scanner.GetScanAreaIn1200(LightSource(job) == 2 ? 2 : (job.IsAdf() ? 1 : 0),
                                              true);
        // This model slides a window that sticks out of the lens area back inside, keeping its
        // width where it fits. With an area from 1000 to 5000, a window from 800 to 2800 moves to
        // 1000 to 3000, and one from 4200 to 5200 moves to 3999 to 4999.
        if (scanner.GetModelId() == kLensOffsetModel) {
            const int32_t width = right - left;
            if (left < area.left) {
                left = area.left;
                right = std::min<int32_t>(left + width, area.right - 1);
            }
            if (right >= area.right - 1) {
                right = area.right - 1;
                left = std::max<int32_t>(right - width, area.left);
            }
        }
        // Under the high power lens the window is measured from the corner of the lens area, not
        // from the corner of the glass.
        left -= area.left;
        right -= area.left;
        top -= area.top;
        bottom -= area.top;
    }
    request.left = uint16_t(left);
    request.top = uint16_t(top);
    request.right = uint16_t(right);
    request.bottom = uint16_t(bottom);
    return 1;
}

// Overwrites the scanner's shared size request, so a window built there earlier does not survive
// this call. SetupScanParameters therefore builds its window again.
bool UScanManager::QueryImageSize(const UScanningJob& job, int xRes, int yRes, int32_t& bytes,
                                  int32_t& lines)
{
    UEngineScanner& scanner = GetEngineScanner();
    UdImageSizeRequest& request = scanner.ImageSizeRequest();
    BuildScanWindow(job, request, xRes, yRes);
    return scanner.GetImageSize(&request, bytes, lines);
}

// Undoes the driver's sample layout for the current job: 15300 bytes of deep RGB give 5100 samples
// a colour and 2550 pixels. Line art counts eight pixels a byte, padding bits included.
int32_t UScanManager::PixelsFromDriverBytes(int32_t bytes) const
{
    if (!currentJob)
        return bytes;
    const UScanJob& job = *currentJob;
    if (job.IsLineart())
        return bytes * 8;
    int32_t pixels = bytes;
    // The two mixed modes follow what is scanned, not what is delivered: colour to gray arrives
    // with three samples a pixel, gray to CMYK with one.
    if ((job.IsColor() || job.ScanMode == kModeColorToGray) && job.ScanMode != kModeGrayToCmykBw)
        pixels /= 3;
    if (MoreBits(job))
        pixels /= 2;
    return pixels;
}

static bool IsPixelScale(const UScanJob& job)
{
    return job.Scale.IsScaled() && job.Scale.unit == kUnitPixel;
}

// For a size given in pixels, raises the resolution by one until the driver would deliver enough.
// If 100 gives 995 pixels and 101 gives 1005, a wish for 1000 returns 101. After 50 steps the last
// value is returned even when it still falls short. There must be a current job.
int UScanManager::SearchResolution(bool horizontal)
{
    UScanningJob& job = *currentJob;
    int x = job.GetOutputResolutionX();
    int y = job.GetOutputResolutionY();
    if (!IsPixelScale(job))
        return horizontal ? x : y;
    const int32_t wanted = int32_t(horizontal ? job.Scale.width : job.Scale.height);
    // A reference to the searched axis, so that raising it also changes what the next query asks
    // for.
    int& value = horizontal ? x : y;
    for (int i = 0; i < 50; ++i) {
        int32_t bytes = 0, lines = 0;
        QueryImageSize(job, x, y, bytes, lines);
        const int32_t got = horizontal ? PixelsFromDriverBytes(bytes) : lines;
        if (got >= wanted)
            break;
        ++value;
    }
    return value;
}

// Before the scan is prepared, a call may query the driver many times; afterwards it costs nothing
// and cannot change in the middle of a scan.
int UScanManager::GetXResolution()
{
    if (state != 0)
        return xResolution;
    return currentJob ? SearchResolution(true) : 0;
}

int UScanManager::GetYResolution()
{
    if (state != 0)
        return yResolution;
    return currentJob ? SearchResolution(false) : 0;
}

bool UScanManager::UncachedSize(int32_t& pixels, int32_t& lines)
{
    // The stored values go in first, so the early returns below still hand back a size.
    pixels = pixelsPerLine;
    lines = lineCount;
    if (state != 0 || !currentJob)
        return true;
    // An unturned job that reads the processor's result takes its size from the stored values,
    // because the driver would describe the scan window instead.
    UScanningJob& job = *currentJob;
    if (job.useProcessor && job.IsSourceReadDirectly() && job.sourceJob &&
        job.sourceJob->Rotation == 0.0f)
        return true;
    // The output has exactly the wanted pixels, although SearchResolution may make the scanner
    // deliver somewhat more.
    if (IsPixelScale(job)) {
        pixels = int32_t(job.Scale.width);
        lines = int32_t(job.Scale.height);
        return true;
    }
    int32_t bytes = 0;
    QueryImageSize(job, GetXResolution(), GetYResolution(), bytes, lines);
    pixels = PixelsFromDriverBytes(bytes);
    return true;
}

int UScanManager::GetPixelsPerLine()
{
    int32_t pixels, lines;
    UncachedSize(pixels, lines);
    return pixels;
}

int UScanManager::GetLineCount()
{
    int32_t pixels, lines;
    UncachedSize(pixels, lines);
    return lines;
}

// Lines are packed without padding to a larger unit. Line art rounds up to whole bytes, so 2551
// pixels take 319 bytes; 2550 pixels of deep RGB take 2550 * 3 * 2 = 15300.
int UScanManager::GetBytesPerLine()
{
    if (state != 0 || !currentJob)
        return bytesPerLine;
    const UScanJob& job = *currentJob;
    const int32_t pixels = GetPixelsPerLine();
    if (job.IsLineart())
        return (pixels + 7) / 8;
    int32_t bytes = pixels;
    if (job.IsCmyk())
        bytes *= 4;
    else if (job.IsRgb() || job.IsSrgb() || job.IsLab())
        bytes *= 3;
    if (MoreBits(job))
        bytes *= 2;
    return bytes;
}

int UScanManager::PrepareScan()
{
    if (!currentJob)
        return 0;
    UScanningJob& job = *currentJob;
    // Must come before the getters below, which would otherwise return the values stored for the
    // previous scan.
    state = 0;
    // One bit a pixel cannot be turned: a turned line-art job would get no
    // bytes a line and its rotation would fail anyway.
    if (job.IsLineart() && (job.IsOriented() || job.Rotation != 0.0f)) {
        ShowError(kTextScanAreaTooSmall);
        return 0;
    }
    bytesPerLine = GetBytesPerLine();
    lineCount = GetLineCount();
    pixelsPerLine = GetPixelsPerLine();
    linesDelivered = 0;
    xResolution = GetXResolution();
    yResolution = GetYResolution();
    // A failed size query keeps what the driver values held before.
    QueryImageSize(job, xResolution, yResolution, driverBytesPerLine, driverLines);
    driverPixelsPerLine = PixelsFromDriverBytes(driverBytesPerLine);
    // The stored sizes describe the turned image. An RGB scan of 2550 pixels by 3300 lines becomes
    // 3300 by 2550, and its line grows to 3 * 3300 = 9900 bytes. Dividing the bits by 8 is exact
    // because line art was refused above.
    if (job.IsQuarterTurn()) {
        std::swap(lineCount, pixelsPerLine);
        std::swap(xResolution, yResolution);
        std::swap(driverPixelsPerLine, driverLines);
        bytesPerLine = GetBitsPerPixel() / 8 * pixelsPerLine;
    }
    startCount = 0;
    aborted = 0;
    FreeGamma();
    FreeTables();
    // Raised once the values are in place, since the getters return the stored numbers from here
    // on. A refused job leaves state at zero.
    state = 1;
    ResetScanTime();
    return 1;
}

// ---------------------------------------------------------------- scan parameters

bool UScanManager::BuildGammaBlock(UScanningJob& job, UScanningJob* substitute,
                                   UdParameterRequest& request, const FilmPreset& preset)
{
    // Builds the block the scanner reads: an 8-byte head, then one table for gray or three for
    // colour. With 12 bits in and out, three tables take 8 + 3 * 4096 * 2 = 24584 bytes. False
    // means that memory ran out; a block that is not needed still counts as success.
    UEngineScanner& scanner = GetEngineScanner();
    const bool threeTables = Composition(job.ScanMode) == 6;
    const int inBits = scanner.GetCaptureBitDepth();
    const int outBits = MoreBits(job) ? inBits : 8;
    const int count = threeTables ? 3 : 1;
    const uint32_t entries = 1u << inBits;
    const uint32_t entryBytes = (uint32_t(outBits) + 7) / 8;
    try {
        gammaBuffer.assign(8 + size_t(count) * entries * entryBytes, 0);
    } catch (...) {
        FreeGamma();
        return false;
    }
    hasGammaBuffer = true;
    auto* head = reinterpret_cast<UdGammaTable*>(gammaBuffer.data());
    head->headSize = 8;
    head->tableCount = uint8_t(count);
    const uint8_t channelByte = ChannelByte(job.ScanMode);
    // A single-colour scan names its channel, 1 to 3; 0 stands for three tables or plain gray.
    head->channel = threeTables ? 0 : (channelByte == 0x80 ? 1 : channelByte == 0x40 ? 2
                                                          : channelByte == 0x20 ? 3 : 0);
    head->inputBits = uint8_t(inBits);
    head->outputBits = uint8_t(outBits);

    const int* ph = preset.highlight;
    const int* ps = preset.shadow;
    const int* pg = preset.gamma;

    const int channels[3] = {kChannelRed, kChannelGreen, kChannelBlue};
    bool built = false;
    uint8_t* out = gammaBuffer.data() + 8;
    for (int i = 0; i < count; ++i) {
        const int channel = threeTables ? channels[i] : kChannelGray;
        ULookupTable table{int32_t(entries)};
        table.SetIdentity();
        if (substitute) {
            // Inverting twice changes nothing, so the table is inverted when exactly one of the
            // two jobs asks for it.
            built |= substitute->BuildChannelTable(
                channel, table, (substitute->ImageInvert != 0) != (job.ImageInvert != 0));
        } else {
            built |= job.BuildChannelTable(channel, table, job.ImageInvert != 0);
            if (job.IsNegative()) {
                // A gray scan of a negative uses the green film values, at index 1.
                const int p = threeTables ? i : 1;
                ULookupTable film{int32_t(entries)};
                // Neutral levels need a plain gamma curve only. SetupScanParameters makes them
                // neutral for colour negatives once it has given them to the scanner.
                if (ph[p] == 255 && ps[p] == 0)
                    film.SetGamma(pg[p] * 0.01f);
                else
                    film.SetGammaCurve(pg[p] * 0.01f, ph[p] << (inBits - 8),
                                       ps[p] << (inBits - 8));
                film.Invert();
                ULookupTable composed = ComposeTables(film, table);
                table.Assign(composed);
                built = true;
            }
        }
        // Entries go out as one byte, or as two with the high byte first. Narrowing drops the low
        // bits: 4095 from a 12-bit table becomes 255.
        for (uint32_t e = 0; e < entries; ++e) {
            int32_t v = table.At(int32_t(e));
            if (inBits == 8) {
                *out++ = uint8_t(v);
            } else if (outBits == 8) {
                *out++ = uint8_t(std::clamp(v >> (inBits - 8), 0, 255));
            } else {
                *out++ = uint8_t(v >> 8);
                *out++ = uint8_t(v);
            }
        }
    }
    // Not one table changed anything, so the block is dropped and the request carries a null
    // pointer.
    if (!built) {
        FreeGamma();
        request.gammaTable = nullptr;
        return true;
    }
    // Points into gammaBuffer, so the buffer must not be freed or resized while the request is in
    // use.
    request.gammaTable = head;
    return true;
}

int UScanManager::SetupScanParameters(UScanningJob& job, UdParameterRequest& request)
{
    UEngineScanner& scanner = GetEngineScanner();
    UMainControl& control = GetMainControl();
    UdImageSizeRequest& window = scanner.ImageSizeRequest();
    BuildScanWindow(job, window, xResolution ? xResolution : GetXResolution(),
                    yResolution ? yResolution : GetYResolution());
    UdScanParameters& p = scanner.ScanParameters();
    UdScanOptions& o = scanner.ScanOptions();
    // The size field is filled in elsewhere and has to survive the clearing. The zeroing also
    // gives the shadows their neutral value.
    const int32_t keepSize = p.size;
    std::memset(&p, 0, sizeof(p));
    p.size = keepSize;
    p.lens = window.lens;
    p.source = uint8_t(LightSource(job));
    p.composition = window.composition;
    p.channel = ChannelByte(job.ScanMode);
    p.bitsPerSample = window.bitsPerSample;
    p.xResolution = window.xResolution;
    p.yResolution = window.yResolution;
    p.left = window.left;
    p.top = window.top;
    p.right = window.right;
    p.bottom = window.bottom;
    p.speed = 1;
    p.largestTone = 255;
    p.contrast = 128;
    p.brightness = 128;
    p.grayHighlight = p.redHighlight = p.greenHighlight = p.blueHighlight = 255;
    p.colourSequence = 1;
    p.scanMode = 2;
    p.windowFlag = 1;
    request.gamma = 1000;
    request.gammaTable = nullptr;
    request.parameters = &p;
    request.options = &o;

    FilmPreset preset;
    int* ph = preset.highlight;
    int* ps = preset.shadow;
    if (job.IsNegative())
        scanner.GetFilmPresets(preset.highlight, preset.shadow, preset.gamma,
                               FilmMaker(job.Original), job.IsNegativeHolder());

    // With the processor or colour matching, the scan runs on a copy with neutral or factory
    // settings. The job's own tones stay untouched, ready for the matching tables further down.
    std::unique_ptr<UScanningJob> substitute;
    if (job.useProcessor || job.colorMatch) {
        substitute = std::make_unique<UScanningJob>(job);
        substitute->ResetToDefaults();
        if (job.useProcessor)
            substitute->ApplyFactoryPreset(false);
        else
            substitute->ResetLevels();
    }
    UScanJob& tone = substitute ? static_cast<UScanJob&>(*substitute) : job;

    const bool colour = job.IsColor();
    // Levels go to the scanner for a live scan only. Apart from line art, an inverted positive
    // keeps its levels in the tables, as does a frame pass on a scanner without batch frames.
    if (!job.HasSourceFile() &&
        (job.IsLineart() ||
         ((!job.inFramePass || scanner.UsesBatchFrames()) && (!job.ImageInvert || job.IsNegative())))) {
        if (job.IsLineart()) {
            // Turns brightness into a black and white threshold: 0 gives 127, 100 gives 255, and
            // -100 gives 0, which is raised to 1. An inverted image turns the sign around.
            int32_t t = job.ImageInvert ? job.Brightness : -job.Brightness;
            int32_t threshold = 255 - int32_t(t * 255.0 * 0.005 + 128.0);
            p.brightness = uint16_t(std::clamp(threshold, 1, 255));
            job.Brightness = 0;
        } else if (job.IsNegative() && !job.colorMatch && !job.useProcessor) {
            if (colour) {
                p.redHighlight = uint16_t(ph[0]);
                p.redShadow = uint16_t(ps[0]);
                p.greenHighlight = uint16_t(ph[1]);
                p.greenShadow = uint16_t(ps[1]);
                p.blueHighlight = uint16_t(ph[2]);
                p.blueShadow = uint16_t(ps[2]);
                // The scanner now applies these levels, so the film curves in BuildGammaBlock are
                // left with the gamma alone.
                for (int i = 0; i < 3; ++i) {
                    ph[i] = 255;
                    ps[i] = 0;
                }
            } else {
                p.grayHighlight = uint16_t(ph[1]);
                p.grayShadow = uint16_t(ps[1]);
            }
        } else if (colour && MasterLevelsAreIdentity(tone)) {
            p.grayHighlight = uint16_t(tone.Highlight.At(kChannelMaster));
            p.grayShadow = uint16_t(tone.Shadow.At(kChannelMaster));
            p.redHighlight = uint16_t(tone.Highlight.At(kChannelRed));
            p.redShadow = uint16_t(tone.Shadow.At(kChannelRed));
            p.greenHighlight = uint16_t(tone.Highlight.At(kChannelGreen));
            p.greenShadow = uint16_t(tone.Shadow.At(kChannelGreen));
            p.blueHighlight = uint16_t(tone.Highlight.At(kChannelBlue));
            p.blueShadow = uint16_t(tone.Shadow.At(kChannelBlue));
            for (int c : {kChannelRed, kChannelGreen, kChannelBlue}) {
                tone.Highlight.At(c) = 255;
                tone.Shadow.At(c) = 0;
            }
        } else if (job.IsGray()) {
            const uint16_t h = uint16_t(tone.Highlight.At(kChannelGray));
            const uint16_t s = uint16_t(tone.Shadow.At(kChannelGray));
            // The same pair goes to every channel, so it also holds when the gray scan uses a
            // single colour.
            p.grayHighlight = p.redHighlight = p.greenHighlight = p.blueHighlight = h;
            p.grayShadow = p.redShadow = p.greenShadow = p.blueShadow = s;
            tone.Highlight.At(kChannelGray) = 255;
            tone.Shadow.At(kChannelGray) = 0;
        }
    }

    FreeGamma();
    const bool threeTables = Composition(job.ScanMode) == 6;
    // Deep samples are 16 bits wide in memory, so their software tables need an entry for each of
    // the 65536 values.
    const int32_t softwareSize = MoreBits(job) ? 65536 : 256;
    const int channels[3] = {kChannelRed, kChannelGreen, kChannelBlue};

    if (!job.IsLineart() && !job.HasSourceFile()) {
        if (!BuildGammaBlock(job, substitute.get(), request, preset)) {
            ShowError(kTextMemoryLow);
            return 0;
        }
        // The inversion and the tones are now inside the scanner's tables.
        job.ImageInvert = 0;
        tone.ResetToneSettings();
    }

    // Tables of the set: 0 gray, 1 red, 2 green, 3 blue.
    auto buildSet = [&](ToneTableSet& set, UScanJob& from, bool invert) {
        // All four tables are made even for gray, so that the indices stay fixed. A set that
        // changes nothing is emptied again and marked as not in use.
        set.Free();
        bool any = false;
        for (int i = 0; i < 4; ++i)
            set.tables.emplace_back(softwareSize);
        if (threeTables) {
            for (int i = 0; i < 3; ++i)
                any |= from.BuildChannelTable(channels[i], set.tables[size_t(i + 1)], invert);
        } else {
            any |= from.BuildChannelTable(kChannelGray, set.tables[0], invert);
        }
        set.inUse = any;
        if (!any)
            set.Free();
    };
    // Data from a file does not pass through the scanner's tables, so the tones go into software
    // tables instead.
    if (!job.IsLineart() && job.HasSourceFile()) {
        if (substitute)
            buildSet(sourceTables, *substitute,
                     (substitute->ImageInvert != 0) != (job.ImageInvert != 0));
        else
            buildSet(sourceTables, job, job.ImageInvert != 0);
        job.ImageInvert = 0;
        tone.ResetToneSettings();
    }
    if (!job.IsLineart() && job.colorMatch)
        buildSet(matchTables, job, false);
    substitute.reset();

    const int base = scanner.GetBaseResolution();
    if (scanner.UsesFilmHolder() && job.IsTransparency() &&
        !(InRange(job.Original, kOriginalFrameHolder, kOriginalStripHolder) ||
          job.IsNegativeHolder()))
        p.flags |= 0x01;
    if (scanner.HasFocusControl() && job.DocFocus && !job.preview)
        p.flags |= 0x10;
    if (scanner.SupportsBatchFrames() && job.inFramePass) {
        p.nextFrameTop = uint16_t(base == 1200 ? job.nextFrameTop : job.nextFrameTop * base / 1200);
        p.sourceMode = kUdSourceMultiFrame;
    }
    o.rawFile = nullptr;
    // Comes after the frame pass, so a source file wins over the multiple frame mode.
    if (job.HasSourceFile()) {
        p.sourceMode = kUdSourceRawFile;
        o.rawFile = &scanner.SourceFile();
    }
    p.passCode = PassCode(job.groupPassCode);

    const int model = scanner.GetModelId();
    const bool qualityModel = model == 20 || model == 23 || model == 25 || model == 27 ||
                              model == 28 || model == 29;
    // A preview starts at mode 0, and certain models rise to 1 when a scan quality is set. The
    // test for negatives comes last because it overrides both with 2 or 3.
    if (job.preview) {
        p.scanMode = 0;
        if ((model == 20 || model == 27 || model == 28 || model == 29 || model == 34) &&
            control.GetScanQuality() != 0)
            p.scanMode = 1;
        if (control.GetControlMode() == 1940 && job.IsNegative() && qualityModel)
            p.scanMode = control.GetScanQuality() == 0 ? 2 : 3;
    } else if (job.normalQuality == 0) {
        p.scanMode = 3;
        // On this model, mode 3 needs firmware above 1.4; otherwise the job falls back to 2.
        if (model == 25 && !(scanner.GetFirmwareVersion() > 1.4))
            p.scanMode = 2;
    }

    if (scanner.HasLampDensityControl() && !job.AutoLampDensity) {
        // Maps -100..100 to 1..255, with a complement running the other way: 0 gives 128 and 128,
        // 100 gives 255 and 1.
        int32_t d = int32_t((job.ScanLampDensity + 100) * 255.0 * 0.005 + 0.5);
        d = std::clamp(d, 1, 255);
        p.lampDensity = uint16_t(d);
        p.lampDensityComplement = uint16_t(std::clamp(256 - d, 1, 255));
    }

    const int32_t keepOptionsSize = o.size;
    // The raw file pointer was chosen above and is carried over the clearing together with the
    // size.
    void* rawFile = o.rawFile;
    std::memset(&o, 0, sizeof(o));
    o.size = keepOptionsSize;
    o.rawFile = rawFile;
    o.invert = job.IsLineart() && job.pixelFlavor == 0 ? 1 : 0;
    // Sharpening and descreening need samples of 8 bits or more, so line art gets neither.
    if (window.bitsPerSample >= 8) {
        FilterCodeOf(job, o.filterCode, o.filterStrength);
        o.descreen = uint16_t(job.GetDescreenLpi());
    }
    if (job.preview)
        o.rawBufferKb = uint16_t((uint32_t(bytesPerLine) * uint32_t(yResolution) + 1023) / 1024);
    return 1;
}

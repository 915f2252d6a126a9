/*
 * Delivers a scanned image to the caller in bands of whole lines. ReadNextBand prepares a job when
 * none is running, has StartJobScan open the file or start the scanner before the first line, and
 * hands the band to the reader that fits the job. The readers fetch lines from the scanner or a
 * file; scanner lines then pass through tone tables, colour transform or dithering as the job
 * asks. The member linesDelivered ties the calls together: it marks the first band, gives the row
 * in a processed file and tells when EndImage must close the image and return state to 0.
 */
#include "engine/scan_manager.h"

#include "engine/engine_texts.h"
#include "image/image.h"
#include "image/tiff_image.h"
#include "local/msgbox.h"
#include "scanner/scannerclock.h"
#include "support/support.h"

#include <algorithm>
#include <cstring>

// Returns the owning pointer by reference: StartJobScan puts a new reader in, which frees the old
// one, and ReadBandFromFile reads through it.
std::unique_ptr<UTiffImage>& EngineProcessorReader();

namespace {

// Pixel layouts of the colour-management library.
constexpr int kKindRgb = 1;
constexpr int kKindCmyk = 4;
// Levels of a 3-bit field, about 36 apart. The ends are exactly 0 and 255, so pure black and pure
// white dither without an error.
constexpr int kRedGreenLevels[8] = {0, 36, 73, 109, 146, 182, 218, 255};
constexpr int kBlueLevels[4] = {0, 85, 171, 255};
// A band reads in well under a millisecond while a pump costs a trip to the
// window system; looking at the messages this often keeps the windows and
// the Abort button responsive. Input or a posted message (the Abort
// button's click) waiting in the queue is seen at the next band.
constexpr DWORD kBandPumpInterval = 10;

// Times one step in the scan-time window.
class PhaseTimer {
public:
    // The destructor closes the phase, so it also ends when the timed step returns early.
    explicit PhaseTimer(int phase) : phase(phase) { ScanTimePhase(phase, true); }
    ~PhaseTimer() { ScanTimePhase(phase, false); }

private:
    int phase;
};

}  // namespace

// Splits an index into three bits of red, three of green and two of blue. Index 0x6D holds 3, 3
// and 1 and gives the levels 109, 109 and 85.
void Palette332Levels(uint8_t index, int& red, int& green, int& blue)
{
    red = kRedGreenLevels[index >> 5];
    green = kRedGreenLevels[(index >> 2) & 7];
    blue = kBlueLevels[index & 3];
}

// On entry count is the room in the buffer; the callers take it afterwards as the number of bytes
// delivered, which may be less.
bool UScanManager::TimedRead(void* buffer, uint32_t& count)
{
    PhaseTimer timer(kPhaseRead);
    return GetEngineScanner().ReadData(buffer, count);
}

bool UScanManager::BandPumpDue()
{
    const DWORD now = GetScannerClock().TickCount();
    // The first band of an image pumps regardless of the time. The unsigned difference stays right
    // when the tick counter wraps, and the high word of GetQueueStatus tells what is in the queue
    // now, not just what is new since the last look.
    if (linesDelivered != 0 && now - lastBandPump < kBandPumpInterval &&
        HIWORD(GetQueueStatus(QS_INPUT | QS_POSTMESSAGE)) == 0)
        return false;
    lastBandPump = now;
    return true;
}

// Waits until the scanner is ready; false means an abort or a timeout. The abort is not stored
// here: ReadNextBand pumps the box again before its first band and sets aborted then, which keeps
// the scanner error dialog away.
bool UScanManager::WaitForScanner()
{
    UEngineScanner& scanner = GetEngineScanner();
    // The timeout is in seconds: 30 gives a limit of 30000 ms.
    const DWORD limit = DWORD(scanner.GetReadyTimeout()) * 1000;
    const DWORD start = GetTickCount();
    for (;;) {
        if (!scanner.IsBusy())
            return true;
        if (progressBox->PumpMessages())
            return false;
        if (GetTickCount() - start > limit)
            return false;
        PumpPendingMessages();
    }
}

// Brings the job to the point where lines can be read, and stops at the first step that fails.
// errorDialog is cleared where the scanner's error record has nothing to explain the failure, and
// left set for the driver calls, so that ReadNextBand can show the scanner's error.
bool UScanManager::StartJobScan(bool& errorDialog)
{
    UMainControl& control = GetMainControl();
    UEngineScanner& scanner = GetEngineScanner();
    bool ok = true;
    {
        UScanningJob& job = *currentJob;
        // At most one of the two stagings is called here, and the processor comes before the
        // rotation.
        if (job.useProcessor && !job.ScanToFile) {
            ok = StageProcessor(errorDialog);
            errorDialog = false;
        } else if (job.Rotation != 0.0f || job.FlipRotateID != kOrientNone) {
            ok = StageRotation(errorDialog);
        }
    }
    // Fetched anew because a staging prepares the job again; the reference of the inner block must
    // not be used past it. Whether the source is read directly is likewise asked after the
    // staging.
    UScanningJob& job = *currentJob;
    const bool direct = job.IsSourceReadDirectly();
    // The scanner delivers RGB for CMYK; only colour matching turns it into CMYK.
    if (ok && !direct && job.IsCmyk() && !job.colorMatch) {
        ShowError(kTextErrorMatchCommand);
        errorDialog = false;
        ok = false;
    }
    if (ok && !direct && job.colorMatch && job.IsColor()) {
        ok = control.SetupColorTransform(job, 0);
        if (!ok)
            errorDialog = false;
    }
    // Zeroed for a new image, so no error of the previous one spills into its first line. The two
    // spare pixels that the upper neighbours need are covered by the added 3.
    if (ok && !direct && job.IsPalette())
        diffusionBuffer.assign((size_t(std::max(driverBytesPerLine, 0)) + 3) * 3, 0);
    if (ok) {
        if (startCount == 0)
            progressBox->ShowStatus(true);
        // An abort of an earlier scan must not count for this one.
        aborted = 0;
        ++startCount;
        progressBox->SetTextById(kTextStatusProcessing);
    }
    if (ok && direct) {
        errorDialog = false;
        if (job.useProcessor) {
            EngineProcessorReader() = std::make_unique<UTiffImage>(job.sourcePath.c_str());
            ok = EngineProcessorReader()->IsValid();
        } else {
            // readFile owns one handle at a time, so an earlier one is closed before it is
            // replaced.
            if (readFile != INVALID_HANDLE_VALUE)
                CloseHandle(readFile);
            readFile = CreateFileA(job.sourcePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            // Leaves the file position on the first pixel byte; ReadBandFromFile then reads on
            // from there without seeking.
            ok = readFile != INVALID_HANDLE_VALUE &&
                 SetFilePointer(readFile, sizeof(RawImageHeader), nullptr, FILE_BEGIN) !=
                     INVALID_SET_FILE_POINTER;
        }
    }
    if (ok && !direct) {
        UdParameterRequest& request = scanner.ParameterRequest();
        ok = SetupScanParameters(job, request) != 0;
        if (!ok)
            errorDialog = false;
        if (ok && scanner.ScanOptions().rawFile) {
            if (readFile != INVALID_HANDLE_VALUE)
                CloseHandle(readFile);
            readFile = CreateFileA(job.sourcePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (readFile == INVALID_HANDLE_VALUE) {
                ok = false;
                errorDialog = false;
            } else {
                // Windows handles have 32 significant bits even in a 64-bit process, so four bytes
                // carry the handle to the driver. readFile remains the owner.
                const uint32_t handle = uint32_t(reinterpret_cast<uintptr_t>(readFile));
                std::memcpy(scanner.SourceFile().data, &handle, sizeof(handle));
            }
        }
        if (ok) {
            PhaseTimer timer(kPhaseWarmup);
            ok = scanner.SetScanParameters(&request);
        }
    }
    if (ok && !direct) {
        if (!job.HasSourceFile())
            progressBox->SetTextById(kTextStatusScanning);
        {
            // The block ends the calibration timing before WaitForScanner, whose waiting would
            // otherwise be counted in.
            PhaseTimer timer(kPhaseCalibrate);
            ok = scanner.StartScan();
        }
        if (ok && !job.HasSourceFile())
            ok = WaitForScanner();
    }
    return ok;
}

void UScanManager::EndImage(bool ok)
{
    UScanningJob* job = currentJob;
    // A source read directly never started the scanner, so there is no scan to end.
    if (job && !job->IsSourceReadDirectly()) {
        if (!job->HasSourceFile())
            progressBox->SetTextById(kTextStatusParking);
        // Parking is left out after a good image that has others of its group to follow; a failure
        // parks in any case.
        const bool park = !ok || job->lastOfGroup;
        const bool wait = aborted || (ok && queue.size() > 1) || IsScanTimeVisible();
        PhaseTimer timer(kPhasePark);
        GetEngineScanner().EndScan(park, wait);
    }
    progressBox->ShowStatus(false);
    // Makes the next ReadNextBand prepare a job instead of going on with this one.
    state = 0;
}

// On entry size is the room in the buffer, on return the bytes delivered, which is 0 on failure.
// The call that delivers the last line ends the image but still answers 1, so the caller must use
// that band too.
int UScanManager::ReadNextBand(void* buffer, uint32_t& size)
{
    bool ok = true;
    bool errorDialog = true;
    if (state == 0) {
        ok = PrepareScan() != 0;
        if (!ok)
            errorDialog = false;  // a refused job has shown its own message
    }
    // With no job there is nothing to end, so EndImage is passed over. A refused job that is still
    // current goes on with ok false and reaches EndImage below.
    if (!currentJob) {
        size = 0;
        return 0;
    }
    state = 2;
    if (!progressBox)
        progressBox = GetMainControl().CreateStatusBox(false);

    if (ok && linesDelivered == 0) {
        ok = StartJobScan(errorDialog);
        state = 2;  // a staging prepared the job again
    }
    if (BandPumpDue() && progressBox->PumpMessages()) {
        ok = false;
        aborted = 1;
    }
    UScanningJob& job = *currentJob;
    uint32_t room = size;
    size = 0;
    if (ok && bytesPerLine > 0) {
        // Taken in 64 bits, as lines times bytes can pass 32 bits in a large scan.
        const uint64_t left = uint64_t(std::max(LinesLeft(), 0)) * uint64_t(bytesPerLine);
        room = uint32_t(std::min<uint64_t>(room, left));
        // The caller gets whole lines: with 65536 bytes of room and lines of 2550 bytes, 63750
        // bytes or 25 lines are asked for. A buffer shorter than one line leaves 0.
        room -= room % uint32_t(bytesPerLine);
        auto* bytes = static_cast<uint8_t*>(buffer);
        const bool sixteen = MoreBits(job);
        size = room;
        // Asked first, because a file read directly gets no tone tables, transform or dithering
        // here, whatever the job's colour mode.
        if (job.IsSourceReadDirectly()) {
            ok = ReadBandFromFile(bytes, size);
            if (!ok)
                ShowErrorStr(kTextErrorReadFile, job.sourcePath.c_str());
            errorDialog = false;
        } else if (job.IsCmyk() && job.colorMatch) {
            ok = ReadBandCmyk(bytes, size, sixteen);
        } else if (job.IsPalette()) {
            ok = ReadBandIndexed(bytes, size);
        } else {
            ok = ReadBandDirect(bytes, size, sixteen);
        }
        // A driver answering success without a line would keep the caller's
        // loop going for ever; its error record holds nothing to explain.
        if (ok && size == 0) {
            ok = false;
            errorDialog = false;
        }
        if (ok) {
            const int32_t lines = int32_t(size / uint32_t(bytesPerLine));
            const int progress =
                lineCount > 0 ? int((linesDelivered + lines) * 100.0 / lineCount) : 100;
            progressBox->SetProgress(progress, true);
            linesDelivered += lines;
        }
    } else if (ok) {
        ok = false;
    }
    if (!ok)
        size = 0;
    // The last pump catches an Abort click that came in during the read; the user then sees no
    // scanner error.
    if (!ok && errorDialog && !aborted && !progressBox->PumpMessages())
        GetMainControl().ShowScannerError(GetMainControl().GetDialogParent());
    // driverLines can end the image too, since the driver has no more lines to give even if
    // lineCount is larger.
    if (!ok || linesDelivered >= lineCount || linesDelivered >= driverLines)
        EndImage(ok);
    return ok ? 1 : 0;
}

// Reads lines at the scanner's own width into a scratch block. got may be lower than lines, and a
// partial line at the end is not counted.
bool UScanManager::ReadDriverLines(std::vector<uint8_t>& block, uint32_t lines, uint32_t& got)
{
    try {
        block.assign(size_t(lines) * size_t(std::max(driverBytesPerLine, 0)), 0);
    } catch (...) {
        ShowError(kTextMemoryLow);
        return false;
    }
    uint32_t count = uint32_t(block.size());
    if (!TimedRead(block.data(), count))
        return false;
    got = count / uint32_t(std::max(driverBytesPerLine, 1));
    return true;
}

bool UScanManager::ReadBandDirect(uint8_t* buffer, uint32_t& size, bool sixteenBit)
{
    UScanningJob& job = *currentJob;
    // A scanner line wider than the job's goes through a scratch block, and the left part of it is
    // kept. Otherwise the lines go straight into the caller's buffer.
    if (pixelsPerLine < driverPixelsPerLine && driverBytesPerLine > 0) {
        std::vector<uint8_t> wide;
        uint32_t got = 0;
        if (!ReadDriverLines(wide, size / uint32_t(bytesPerLine), got))
            return false;
        for (uint32_t i = 0; i < got; ++i)
            std::memcpy(buffer + size_t(i) * bytesPerLine, wide.data() + size_t(i) * driverBytesPerLine,
                        size_t(bytesPerLine));
        size = got * uint32_t(bytesPerLine);
    } else {
        uint32_t count = size;
        if (!TimedRead(buffer, count))
            return false;
        size = count - count % uint32_t(bytesPerLine);
    }
    if (job.IsLineart() && job.ImageInvert)
        for (uint32_t i = 0; i < size; ++i)
            buffer[i] = uint8_t(~buffer[i]);
    // The order counts: source tables first, then the transform. The match tables come before the
    // transform for Lab and after it for other colour jobs, so they apply once in both cases.
    ApplyToneTables(sourceTables, buffer, size);
    if (job.colorMatch && job.IsLab())
        ApplyToneTables(matchTables, buffer, size);
    bool result = true;
    if (job.colorMatch && job.IsColor()) {
        result = GetMainControl().ApplyColorTransform(uint32_t(bytesPerLine),
                                                      int(size / uint32_t(bytesPerLine)), kKindRgb,
                                                      kKindRgb, sixteenBit ? 2 : 1, buffer, buffer);
        if (!job.IsLab())
            ApplyToneTables(matchTables, buffer, size);
    }
    return result;
}

// Widens RGB to CMYK inside the caller's buffer. The RGB lines are placed against the end of the
// space the CMYK lines will fill, so that writing from the front does not overtake the samples
// still to be read.
bool UScanManager::ReadBandCmyk(uint8_t* buffer, uint32_t& size, bool sixteenBit)
{
    UScanningJob& job = *currentJob;
    const uint32_t lines = size / uint32_t(bytesPerLine);
    const uint32_t rgbLine = uint32_t(bytesPerLine) / 4 * 3;
    const uint32_t rgbBytes = lines * uint32_t(driverBytesPerLine);
    const bool graySamples = job.ScanMode == kModeGrayToCmykBw;
    uint32_t got = 0;
    uint8_t* rgb = nullptr;
    if (!graySamples && uint32_t(driverBytesPerLine) == rgbLine) {
        // With 10 lines of 400 CMYK bytes, the 3000 RGB bytes start at offset 1000 and end at
        // 4000, the end of the band.
        uint8_t* at = buffer + rgbBytes / 3;
        uint32_t count = rgbBytes;
        if (!TimedRead(at, count))
            return false;
        got = count / uint32_t(driverBytesPerLine);
        // Fewer lines need a nearer start: 6 lines fill 2400 CMYK bytes, so their 1800 RGB bytes
        // move from offset 1000 to 600. The ranges overlap, hence memmove.
        rgb = buffer + size_t(got) * bytesPerLine / 4;
        if (rgb != at)
            std::memmove(rgb, at, size_t(got) * rgbLine);
    } else {
        // A wider scanner line, or one gray sample a pixel that becomes three.
        std::vector<uint8_t> read;
        if (!ReadDriverLines(read, lines, got))
            return false;
        rgb = buffer + size_t(got) * bytesPerLine / 4;
        const uint32_t sampleBytes = sixteenBit ? 2 : 1;
        for (uint32_t i = 0; i < got; ++i) {
            const uint8_t* from = read.data() + size_t(i) * driverBytesPerLine;
            uint8_t* to = rgb + size_t(i) * rgbLine;
            if (!graySamples) {
                std::memcpy(to, from, rgbLine);
                continue;
            }
            // Repeats a gray sample for red, green and blue, so 90 becomes 90, 90, 90; a 16-bit
            // sample is copied as a pair of bytes.
            for (uint32_t x = 0; x < rgbLine / (3 * sampleBytes); ++x)
                for (int c = 0; c < 3; ++c)
                    std::memcpy(to + (x * 3 + c) * sampleBytes, from + x * sampleBytes,
                                sampleBytes);
        }
    }
    ApplyToneTables(sourceTables, rgb, got * rgbLine);
    // Both sets go before the transform, as its output has four samples a pixel and no longer fits
    // the three colour tables.
    ApplyToneTables(matchTables, rgb, got * rgbLine);
    const bool result = GetMainControl().ApplyColorTransform(
        rgbLine, int(got), kKindRgb, kKindCmyk, sixteenBit ? 2 : 1, rgb, buffer);
    size = got * uint32_t(bytesPerLine);
    return result;
}

bool UScanManager::ReadBandIndexed(uint8_t* buffer, uint32_t& size)
{
    UScanningJob& job = *currentJob;
    std::vector<uint8_t> rgb;
    uint32_t got = 0;
    if (!ReadDriverLines(rgb, size / uint32_t(bytesPerLine), got))
        return false;
    // The output has one byte a pixel, so its RGB source is three times as long.
    const uint32_t rgbLine = 3 * uint32_t(bytesPerLine);
    if (uint32_t(driverBytesPerLine) > rgbLine)
        for (uint32_t i = 1; i < got; ++i)
            std::memmove(rgb.data() + size_t(i) * rgbLine,
                         rgb.data() + size_t(i) * driverBytesPerLine, rgbLine);
    bool result = true;
    if (job.colorMatch && job.IsColor())
        result = GetMainControl().ApplyColorTransform(rgbLine, int(got), kKindRgb, kKindRgb, 1,
                                                      rgb.data(), rgb.data());
    ApplyToneTables(sourceTables, rgb.data(), got * rgbLine);
    // Dithering comes last, since tone tables and the transform work on samples, not on palette
    // indexes.
    DitherTo332(buffer, rgb.data(), rgbLine, int(got));
    size = got * uint32_t(bytesPerLine);
    return result;
}

bool UScanManager::ReadBandFromFile(uint8_t* buffer, uint32_t& size)
{
    size -= size % uint32_t(bytesPerLine);
    if (currentJob->useProcessor) {
        auto& reader = EngineProcessorReader();
        // The processed file is addressed by row, so linesDelivered must not yet include this
        // band; ReadNextBand adds it afterwards.
        return reader && reader->ReadLines(linesDelivered, buffer, size);
    }
    DWORD got = 0;
    // A short read counts as a failure, since the file should hold all the lines still asked for.
    return ReadFile(readFile, buffer, size, &got, nullptr) && got == size;
}

// Maps samples in place through table 0 for gray or tables 1 to 3 for colour. The choice by i % 3
// needs a buffer that starts on a pixel and has no padding between lines. Lineart is left alone,
// as its bytes hold bits and not samples.
void UScanManager::ApplyToneTables(const ToneTableSet& set, uint8_t* samples, uint32_t count) const
{
    if (!set.inUse || set.tables.size() < 4 || currentJob->IsLineart())
        return;
    const bool colour = Composition(currentJob->ScanMode) == 6;
    const ULookupTable& gray = set.tables[0];
    const ULookupTable* rgb[3] = {&set.tables[1], &set.tables[2], &set.tables[3]};
    if (MoreBits(*currentJob)) {
        const uint32_t n = count / 2;
        for (uint32_t i = 0; i < n; ++i) {
            const ULookupTable& table = colour ? *rgb[i % 3] : gray;
            // Samples are stored low byte first: 0x34, 0x12 is 0x1234. A value beyond the end of
            // the table passes unchanged.
            uint16_t v = uint16_t(samples[2 * i] | (samples[2 * i + 1] << 8));
            int32_t r = v < uint32_t(table.Count()) ? table.At(v) : v;
            samples[2 * i] = uint8_t(r);
            samples[2 * i + 1] = uint8_t(r >> 8);
        }
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const ULookupTable& table = colour ? *rgb[i % 3] : gray;
        samples[i] = uint8_t(table.At(samples[i]));
    }
}

// Turns packed RGB lines into 3-3-2 indexes by error diffusion. diffusionBuffer holds the errors
// of the line above and lives on between calls, so no seam appears where two bands meet.
void UScanManager::DitherTo332(uint8_t* output, const uint8_t* input, uint32_t inputBytesPerLine,
                               int lines)
{
    if (diffusionBuffer.empty())
        return;
    const uint32_t pixels = inputBytesPerLine / 3;
    if (diffusionBuffer.size() < (size_t(pixels) + 3) * 3)
        diffusionBuffer.resize((size_t(pixels) + 3) * 3, 0);
    int32_t* E = diffusionBuffer.data();
    for (int line = 0; line < lines; ++line) {
        const uint8_t* in = input + size_t(line) * inputBytesPerLine;
        uint8_t* out = output + size_t(line) * pixels;
        int32_t carried[3] = {0, 0, 0};
        for (uint32_t x = 0; x < pixels; ++x) {
            int32_t value[3];
            for (int c = 0; c < 3; ++c) {
                // Slot x + 1 holds the error of pixel x in the line above, so slot 0 is the left
                // border and the slots past the last pixel are the right one.
                const int32_t upLeft = E[x * 3 + c];
                const int32_t up = E[(x + 1) * 3 + c];
                const int32_t upRight = E[(x + 2) * 3 + c];
                // The weights 8, 4, 2 and 2 add up to 16. After an error of -9 on the left and
                // none above, an input of 100 becomes 100 - 72 / 16 = 96.
                value[c] = in[x * 3 + c] + (8 * carried[c] + 4 * upLeft + 2 * up + 2 * upRight) / 16;
                // Keeps the value within a byte for the masks below and stops errors from piling
                // up in very dark or bright areas.
                value[c] = std::clamp(value[c], 0, 255);
            }
            // For 100, 100, 100 the parts are 96, 12 and 1, which make index 109.
            const uint8_t index =
                uint8_t((value[0] & 0xE0) | ((value[1] & 0xE0) >> 3) | (value[2] >> 6));
            out[x] = index;
            // Stores the error of the pixel to the left. Its slot served as the upper left
            // neighbour just now and is not read again in this line, so one line of storage is
            // enough.
            for (int c = 0; c < 3; ++c)
                E[x * 3 + c] = carried[c];
            int levels[3];
            Palette332Levels(index, levels[0], levels[1], levels[2]);
            // What the palette level missed goes on to the neighbours: 100 shown as 109 carries
            // -9.
            for (int c = 0; c < 3; ++c)
                carried[c] = value[c] - levels[c];
        }
    }
}

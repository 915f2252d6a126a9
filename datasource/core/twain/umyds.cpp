/*
 * Answers the TWAIN side's questions and requests by passing them to the scanner program's main
 * frame and to the job, scanner and scan engine reached through it. These objects are looked up
 * afresh on each call, and most operations report failure when the one they need is absent, so
 * SetMainFrame has to come first. For an image, GetImageInfo prepares the scan, TransferStrip
 * reads it strip by strip, and EndTransfer closes the job or drops the scan. The line buffer, its
 * position and the image information count carry state between these calls. The remaining methods
 * translate capability values into job settings and back.
 */
#include "umyds.h"

#include "local.h"
#include "msgbox.h"
#include "support/support.h"

#include <algorithm>
#include <cstring>

namespace {

// Shared by all UMyDS objects and not owned here: nothing in these methods deletes it, so whoever
// sets it must replace or clear it before the frame goes away.
UDsMainFrame* mainFrame = nullptr;

constexpr TW_UINT16 kCustomMessage = 0x8000;
constexpr int kMsgWidthOutOfRange = 21025;

// Scan modes (command ids).
constexpr int kModeRgb = 1241;
constexpr int kModeCmyk = 1242;
constexpr int kModeGray = 1243;
constexpr int kModeLineArt = 1244;
constexpr int kModePalette = 1247;
// The filtered gray modes 1248 to 1250 and line-art modes 1251 to 1253 are consecutive.
// ModeChannel and the range tests in GetPixelType depend on that.
constexpr int kModeGrayRed = 1248;
constexpr int kModeGrayBlue = 1250;
constexpr int kModeLineArtRed = 1251;
constexpr int kModeLineArtBlue = 1253;
constexpr int kModeRgb48 = 1257;
constexpr int kModeLab = 1258;

// Document sources.
constexpr int kFlatbed = 1271;
constexpr int kTransparencyUnit = 1272;
constexpr int kDocumentFeeder = 1274;
constexpr int kFrameHolder = 1275;

constexpr int kOrientationNormal = 1871;
constexpr int kScalePercent = 6;
// Job frames are stored in this unit; ImageLayout tests for empty frames at the same resolution.
constexpr int kFrameUnitsPerInch = 1200;

// Filter and light-source values that choose the single-channel modes, in the
// order none/white, cyan/red, magenta/green, yellow/blue.
constexpr int kFilterValues[] = {TWFT_NONE, TWFT_CYAN, TWFT_MAGENTA, TWFT_YELLOW};
constexpr int kLightSourceValues[] = {TWLS_WHITE, TWLS_RED, TWLS_GREEN, TWLS_BLUE};
// The filter, light-source and mode arrays share one index, so their order must be changed
// together. TWLS_GREEN has index 2, which selects 1249 for gray and 1252 for line art.
constexpr int kGrayModes[] = {kModeGray, 1248, 1249, 1250};
constexpr int kLineArtModes[] = {kModeLineArt, 1251, 1252, 1253};

// Boxes for the transfer errors, by kind.
constexpr int kTransferErrorIds[] = {21004, 21003, 21006, 21008, 21007};

// Returns the shared array index, or -1 for a value not in the list, which SetSingleChannelMode
// refuses.
int ChoiceIndex(const int (&values)[4], int value)
{
    for (int i = 0; i < 4; ++i)
        if (values[i] == value)
            return i;
    return -1;
}

// The reverse of the mode arrays: 1249 gives 1249 - 1248 + 1 = 2. Modes without a single channel,
// colour modes included, give 0 and so read as no filter and white light.
int ModeChannel(int mode)
{
    if (mode >= kModeGrayRed && mode <= kModeGrayBlue)
        return mode - kModeGrayRed + 1;
    if (mode >= kModeLineArtRed && mode <= kModeLineArtBlue)
        return mode - kModeLineArtRed + 1;
    return 0;
}

} // namespace

void UMyDS::SetMainFrame(UDsMainFrame* frame)
{
    mainFrame = frame;
}

UDsMainFrame* UMyDS::GetMainFrame()
{
    return mainFrame;
}

// May return null, either without a main frame or without a current job; callers test the result
// each time.
UDsJob* UMyDS::Job() const
{
    return mainFrame ? mainFrame->GetCurrentJob() : nullptr;
}

UDsScanEngine* UMyDS::Engine() const
{
    return mainFrame ? mainFrame->GetScanManager() : nullptr;
}

UDsScanner* UMyDS::Scanner() const
{
    return mainFrame ? mainFrame->GetScanner() : nullptr;
}

// For the OemLayout host the indicators are reported as hidden, whatever the indicator setting
// says.
int UMyDS::AreIndicatorsShown() const
{
    if (GetHostKind() == HostKind::OemLayout)
        return 0;
    return AreIndicatorsOn() ? 1 : 0;
}

bool UMyDS::GetSourceName(std::string& text)
{
    return mainFrame && mainFrame->GetProductName(text);
}

bool UMyDS::IsNetworkMode()
{
    return mainFrame && mainFrame->IsNetworkMode();
}

// Only the ProcessingKit host has its own message here; other hosts go to the base class. The data
// pointer is handed to the main frame as the callback, and the frame answers with a processor
// mode.
TW_UINT16 UMyDS::CustomDat(TW_UINT16 msg, TW_MEMREF data)
{
    if (GetHostKind() != HostKind::ProcessingKit)
        return CDS::CustomDat(msg, data);
    if (msg != kCustomMessage || !mainFrame)
        return TWRC_FAILURE;
    int mode = mainFrame->SetIpmHostCallback(data);
    if (mode == -1)
        return TWRC_FAILURE;
    // A mode of -1 has already failed above; any other value outside 0 to 2 falls back to 0.
    mainFrame->SetHostProcessorMode(mode >= 0 && mode <= 2 ? mode : 0);
    return TWRC_SUCCESS;
}

bool UMyDS::ProcessEvent(MSG& message)
{
    return mainFrame && mainFrame->PreProcessMsg(message);
}

bool UMyDS::GetProductName(std::string& text)
{
    return mainFrame && mainFrame->GetCaptionName(text);
}

bool UMyDS::OpenSource()
{
    return mainFrame && mainFrame->InitMainFrame();
}

bool UMyDS::EnableSource(TW_BOOL showUI, TW_HANDLE)
{
    return mainFrame && mainFrame->BuildMainUi(showUI);
}

// Succeeds even without a main frame, so that shutting down is not held up; CloseSource does the
// same.
bool UMyDS::DisableSource(TW_BOOL)
{
    if (mainFrame)
        mainFrame->HideMainUi();
    return true;
}

bool UMyDS::CloseSource()
{
    if (mainFrame)
        mainFrame->CloseSource();
    return true;
}

// A minimum of 0x10000 or more is used as it is, so that one whole line fits. Anything smaller
// becomes 0xFFFF: a minimum of 7650 gives 65535, and one of 100002 stays 100002.
TW_UINT32 UMyDS::GetPreferredBufferSize()
{
    TW_UINT32 min = GetMinBufferSize();
    return min >= 0x10000 ? min : 0xFFFF;
}

// The line length counts only if the scanner reads blocks above 0xFFFF and a job is queued. In all
// other cases the answer is the fixed 0xFFFF.
TW_UINT32 UMyDS::GetMinBufferSize()
{
    UDsScanner* scanner = Scanner();
    UDsScanEngine* engine = Engine();
    if (!scanner || !engine || scanner->GetMaxReadBlock() <= 0xFFFF)
        return 0xFFFF;
    if (engine->QueuedCount() >= 1)
        return static_cast<TW_UINT32>(engine->GetBytesPerLine());
    return 0xFFFF;
}

bool UMyDS::GetImageInfo(int& pixelType, int& bitsPerSample, int& width, int& height, int& xResolution,
                         int& yResolution, int& planar)
{
    UDsScanEngine* engine = Engine();
    // The order matters: PrepareScan acts on the engine and must run only when there is a job to
    // scan.
    if (!engine || engine->CountJobsToScan() <= 0 || !engine->PrepareScan())
        return false;
    pixelType = engine->GetPixelTypeCode();
    bitsPerSample = engine->GetBitsPerSample();
    width = engine->GetPixelsPerLine();
    height = engine->GetLineCount();
    xResolution = yResolution = engine->GetResolution();
    planar = 0;
    if (GetHostKind() != HostKind::ImageEditor)
        return true;
    // This host asks again and again; it gets one answer per image.
    if (imageInfoCount_ > 0)
        return false;
    // Watching starts with the answer and is switched off again by TransferStrip, GetPendingCount
    // or ResetTransfers.
    WatchHost(true);
    // Blocks a second answer for the same image. EndTransfer resets the count for the next one,
    // and BeginBitmapTransfer resets it before asking for itself.
    imageInfoCount_ = 1;
    return true;
}

// Delivers the next part of the image in one of two ways. Normally the engine reads whole lines
// straight into the caller's buffer. If the ImageEditor host brings a buffer shorter than a line,
// each line is read into lineBuffer_ and given out in pieces. On entry length is the capacity, on
// return the bytes delivered.
TW_UINT16 UMyDS::TransferStrip(void* buffer, TW_UINT32& length, TW_UINT32& xOffset, TW_UINT32& yOffset,
                               TW_UINT32& columns, TW_UINT32& rows)
{
    WatchHost(false);
    UDsScanEngine* engine = Engine();
    if (!engine)
        return TWRC_FAILURE;
    const uint64_t bpl = static_cast<uint64_t>(std::max(engine->GetBytesPerLine(), 0));
    const int lines = engine->GetLineCount();
    if (bpl == 0)
        return TWRC_FAILURE;

    // All lines still unread means a new image, so what remains of an earlier line is dropped and
    // the way of delivery is chosen for the whole image.
    if (engine->LinesLeft() == lines) {
        FreeLineBuffer();
        if (GetHostKind() == HostKind::ImageEditor && length < bpl) {
            lineBuffer_.assign(static_cast<size_t>(bpl), 0);
            // Minus one means that no line is held yet, which makes the first call read one.
            linePosition_ = -1;
        }
    }
    // A buffer shorter than a line is usable only with the line buffer; without it not even one
    // row could be delivered.
    if (length < bpl && lineBuffer_.empty()) {
        ShowError(kMsgWidthOutOfRange);
        SetCondition(TWCC_BADVALUE);
        return TWRC_FAILURE;
    }

    xOffset = 0;
    // Taken before the read, so it is the number of lines already read, which is the index of the
    // line about to be read.
    yOffset = static_cast<TW_UINT32>(lines - engine->LinesLeft());
    columns = static_cast<TW_UINT32>(engine->GetPixelsPerLine());
    bool readOk = true;

    if (!lineBuffer_.empty()) {
        // The held line is used up or none is held, so the next one is read. Otherwise its
        // remainder goes out, and the line already counts as read in yOffset, which is why one is
        // taken off below.
        if (linePosition_ < 0 || static_cast<uint64_t>(linePosition_) >= bpl) {
            unsigned long got = static_cast<unsigned long>(bpl);
            readOk = engine->ReadNextBand(lineBuffer_.data(), got);
            linePosition_ = readOk ? 0 : -1;
        } else if (yOffset > 0) {
            --yOffset; // the line partly delivered already
        }
        if (readOk) {
            const int bitsPerPixel = engine->GetBitsPerPixel();
            const int bitsPerSample = engine->GetBitsPerSample();
            uint64_t left = bpl - static_cast<uint64_t>(linePosition_);
            uint64_t n = std::min<uint64_t>(length, left);
            // Eight pixels share a byte, so byte positions and lengths are multiplied by 8 to give
            // columns.
            if (bitsPerPixel == 1) {
                xOffset = static_cast<TW_UINT32>(linePosition_ * 8);
                columns = static_cast<TW_UINT32>(n * 8);
            } else {
                // Bytes per pixel: 24 bits with 8-bit samples give 3 * 1 = 3, and 48 bits with
                // 16-bit samples give 3 * 2 = 6.
                uint64_t perPixel = static_cast<uint64_t>(bitsPerPixel / std::max(bitsPerSample, 1)) *
                                    ((static_cast<uint64_t>(bitsPerSample) + 7) / 8);
                perPixel = std::max<uint64_t>(perPixel, 1);
                // Cuts the piece to whole pixels. An RGB line of 33334 pixels has 100002 bytes; a
                // 65535-byte buffer takes 21845 pixels first, and the second piece starts at
                // column 21845 with the other 11489.
                n = n / perPixel * perPixel;
                xOffset = static_cast<TW_UINT32>(linePosition_ / perPixel);
                columns = static_cast<TW_UINT32>(n / perPixel);
            }
            std::memcpy(buffer, lineBuffer_.data() + linePosition_, static_cast<size_t>(n));
            rows = 1;
            length = static_cast<TW_UINT32>(n);
            linePosition_ += static_cast<long>(n);
            // The engine has no lines left as soon as the last line is read, while pieces of it
            // may still be waiting. Both conditions are needed or the end of that line would be
            // lost.
            if (engine->LinesLeft() == 0 && static_cast<uint64_t>(linePosition_) >= bpl)
                return TWRC_XFERDONE;
            return TWRC_SUCCESS;
        }
    } else {
        unsigned long got = length;
        // got enters as the capacity and is used afterwards as the bytes read, from which the
        // number of whole lines follows.
        readOk = engine->ReadNextBand(buffer, got);
        if (readOk) {
            length = got;
            rows = static_cast<TW_UINT32>(got / bpl);
            return engine->LinesLeft() == 0 ? TWRC_XFERDONE : TWRC_SUCCESS;
        }
    }
    // Both ways of reading arrive here after a failed read. No data is reported, and a scan
    // stopped by an abort is told apart from an error.
    length = 0;
    rows = 0;
    return engine->IsAborted() ? TWRC_CANCEL : TWRC_FAILURE;
}

bool UMyDS::FillPalette(RGBQUAD* palette)
{
    FillRgb332RgbQuads(palette);
    return true;
}

// Finishes one image. An incomplete transfer ends the whole scan, while a complete one ends only
// the current job, so the remaining queued jobs can follow. The tool windows come back once the
// queue is empty.
void UMyDS::EndTransfer()
{
    imageInfoCount_ = 0;
    if (UDsScanEngine* engine = Engine()) {
        if (engine->IsTransferIncomplete())
            ResetTransfers(false);
        else
            engine->EndCurrentJob();
        if (engine->QueuedCount() == 0 && mainFrame)
            mainFrame->EnableToolWindows(true);
    }
    if (GetHostKind() == HostKind::ImageEditor)
        FreeLineBuffer();
}

// An empty buffer is also what tells TransferStrip to read directly into the caller's memory, so
// clearing it changes the way of delivery. Shrinking asks for the memory to be given back.
void UMyDS::FreeLineBuffer()
{
    lineBuffer_.clear();
    lineBuffer_.shrink_to_fit();
    linePosition_ = -1;
}

// Reports success with a count of zero when there is no engine.
bool UMyDS::GetPendingCount(int& count)
{
    WatchHost(false);
    UDsScanEngine* engine = Engine();
    count = engine ? engine->QueuedCount() : 0;
    return true;
}

// With keepScan the engine is left as it is; the tool windows are enabled in either case.
bool UMyDS::ResetTransfers(bool keepScan)
{
    WatchHost(false);
    if (!keepScan)
        if (UDsScanEngine* engine = Engine())
            engine->EndScan();
    if (mainFrame)
        mainFrame->EnableToolWindows(true);
    return true;
}

bool UMyDS::IsTransparencyReady()
{
    UDsScanner* scanner = Scanner();
    return scanner && scanner->WaitTransparencyReady();
}

bool UMyDS::IsAdfInstalled()
{
    UDsScanner* scanner = Scanner();
    return scanner && scanner->IsAdfInstalled();
}

bool UMyDS::HasPalette() { return true; }
bool UMyDS::HasCmyk() { return true; }

// Several scan modes share one type: 48-bit and Lab modes are reported as RGB, and the filtered
// modes as plain gray or black-and-white. An unknown mode fails and leaves type unset.
bool UMyDS::GetPixelType(int& type)
{
    UDsJob* job = Job();
    if (!job)
        return false;
    int mode = job->GetScanMode();
    if (mode == kModeRgb || mode == kModeRgb48 || mode == kModeLab)
        type = TWPT_RGB;
    else if (mode == kModeCmyk)
        type = TWPT_CMYK;
    else if (mode == kModeGray || (mode >= kModeGrayRed && mode <= kModeGrayBlue))
        type = TWPT_GRAY;
    else if (mode == kModeLineArt || (mode >= kModeLineArtRed && mode <= kModeLineArtBlue))
        type = TWPT_BW;
    else if (mode == kModePalette)
        type = TWPT_PALETTE;
    else
        return false;
    return true;
}

// Gray and black-and-white select the unfiltered mode, so a filter or light source chosen earlier
// is lost and has to be set after the pixel type.
bool UMyDS::SetPixelType(int type)
{
    UDsJob* job = Job();
    if (!job)
        return false;
    switch (type) {
    case TWPT_BW: job->SetScanMode(kModeLineArt); return true;
    case TWPT_GRAY: job->SetScanMode(kModeGray); return true;
    case TWPT_RGB: job->SetScanMode(kModeRgb); return true;
    case TWPT_PALETTE: job->SetScanMode(kModePalette); return true;
    case TWPT_CMYK: job->SetScanMode(kModeCmyk); return true;
    default: return false;
    }
}

bool UMyDS::GetMaxBitDepth(int& bits)
{
    UDsScanner* scanner = Scanner();
    if (!scanner)
        return false;
    bits = scanner->GetMaxBitDepth();
    return true;
}

bool UMyDS::GetBitDepth(int& bits)
{
    UDsJob* job = Job();
    UDsScanner* scanner = Scanner();
    if (!job || !scanner)
        return false;
    if (job->IsLineArt())
        bits = 1;
    else
        bits = scanner->SupportsMoreBits() && job->IsMoreBitsScan() ? 16 : 8;
    return true;
}

// The depth must suit the scan mode already chosen. One bit changes nothing and merely confirms a
// line-art job; 8 bits is refused for line art.
bool UMyDS::SetBitDepth(int bits)
{
    UDsJob* job = Job();
    UDsScanner* scanner = Scanner();
    if (!job || !scanner)
        return false;
    if (bits == 1)
        return job->IsLineArt();
    if (bits == 8) {
        if (job->IsLineArt())
            return false;
        job->SetMoreBitsScan(false);
        return true;
    }
    // Any depth above 8 selects the same deep mode: a request for 12 is accepted, and GetBitDepth
    // then reports 16.
    if (bits > 8 && (job->IsRgb() || job->IsGray()) && scanner->SupportsMoreBits()) {
        job->SetMoreBitsScan(true);
        return true;
    }
    return false;
}

bool UMyDS::GetFeederEnabled(int& flag)
{
    UDsJob* job = Job();
    if (!job)
        return false;
    flag = job->GetOriginal() == kDocumentFeeder ? 1 : 0;
    return true;
}

// Switching off selects the flatbed whatever the source was before. Switching on needs a feeder
// that is installed and ready, otherwise the job stays unchanged.
bool UMyDS::SetFeederEnabled(int flag)
{
    UDsJob* job = Job();
    UDsScanner* scanner = Scanner();
    if (!job || !scanner)
        return false;
    if (!flag) {
        job->SetOriginal(kFlatbed);
        return true;
    }
    if (!scanner->IsAdfInstalled() || !scanner->IsAdfReady())
        return false;
    job->SetOriginal(kDocumentFeeder);
    return true;
}

// Reports loaded only if the feeder is both the job's source and ready; a ready feeder that is not
// selected gives 0.
bool UMyDS::GetFeederLoaded(int& flag)
{
    int enabled = 0;
    UDsScanner* scanner = Scanner();
    if (!GetFeederEnabled(enabled) || !scanner)
        return false;
    flag = enabled && scanner->IsAdfReady() ? 1 : 0;
    return true;
}

bool UMyDS::SetFeederLoaded(int) { return false; }

bool UMyDS::GetAutofeed(int& flag)
{
    return GetFeederEnabled(flag);
}

bool UMyDS::SetAutofeed(int) { return false; }

bool UMyDS::GetBrightness(int& value)
{
    UDsJob* job = Job();
    if (!job)
        return false;
    // The job's -100 to 100 is mapped to 0 to 1000: a job value of 20 becomes 20 * 5 + 500 = 600.
    value = std::clamp(job->GetBrightness() * 5 + 500, 0, 1000);
    return true;
}

bool UMyDS::SetBrightness(int value)
{
    UDsJob* job = Job();
    if (!job)
        return false;
    // The reverse mapping: 600 * 0.2 - 100 = 20. The cast drops fractions toward zero, so
    // neighbouring values can share one job setting.
    job->SetBrightness(std::clamp(static_cast<int>(value * 0.2 - 100), -100, 100));
    return true;
}

// Gray jobs keep their levels in the gray entry, the others in the master entry.
bool UMyDS::ToneEntry(UDsJob::Channel& channel) const
{
    // Line art has no tone levels here, so the tone getters and setters all fail for it. They may
    // use Job() without a test after success.
    UDsJob* job = Job();
    if (!job || job->IsLineArt())
        return false;
    channel = job->IsGray() ? UDsJob::Gray : UDsJob::Master;
    return true;
}

bool UMyDS::GetHighlight(int& value)
{
    UDsJob::Channel ch;
    if (!ToneEntry(ch))
        return false;
    value = Job()->GetTone(UDsJob::Highlight, ch);
    return true;
}

bool UMyDS::SetHighlight(int value)
{
    UDsJob::Channel ch;
    if (!ToneEntry(ch))
        return false;
    UDsJob* job = Job();
    // Keeps the highlight between the shadow and 255: with a shadow of 30, a request for 20 is
    // stored as 30 and still succeeds.
    value = std::max(value, job->GetTone(UDsJob::Shadow, ch));
    value = std::min(value, 255);
    job->SetTone(UDsJob::Highlight, ch, value);
    return true;
}

bool UMyDS::GetShadow(int& value)
{
    UDsJob::Channel ch;
    if (!ToneEntry(ch))
        return false;
    value = Job()->GetTone(UDsJob::Shadow, ch);
    return true;
}

bool UMyDS::SetShadow(int value)
{
    UDsJob::Channel ch;
    if (!ToneEntry(ch))
        return false;
    UDsJob* job = Job();
    // Keeps the shadow between 0 and the highlight: with a highlight of 200, a request for 250 is
    // stored as 200.
    value = std::max(value, 0);
    value = std::min(value, job->GetTone(UDsJob::Highlight, ch));
    job->SetTone(UDsJob::Shadow, ch, value);
    return true;
}

bool UMyDS::GetGamma(float& gamma)
{
    UDsJob::Channel ch;
    if (!ToneEntry(ch))
        return false;
    // The job holds gamma in hundredths, so 180 is reported as 1.8.
    gamma = Job()->GetTone(UDsJob::Gamma, ch) * 0.01f;
    return true;
}

bool UMyDS::SetGamma(float gamma)
{
    UDsJob::Channel ch;
    if (!ToneEntry(ch))
        return false;
    Job()->SetTone(UDsJob::Gamma, ch, static_cast<int>(gamma * 100));
    return true;
}

bool UMyDS::GetXResolution(int& dpi)
{
    UDsJob* job = Job();
    if (!job)
        return false;
    dpi = job->GetResolution();
    return true;
}

bool UMyDS::SetXResolution(int dpi)
{
    UDsJob* job = Job();
    if (!job)
        return false;
    job->SetCustomResolution(dpi);
    return true;
}

// The job has a single resolution. Setting either direction changes both, and the last call wins.
bool UMyDS::GetYResolution(int& dpi) { return GetXResolution(dpi); }
bool UMyDS::SetYResolution(int dpi) { return SetXResolution(dpi); }

bool UMyDS::GetXNativeResolution(int& dpi)
{
    UDsScanner* scanner = Scanner();
    if (!scanner)
        return false;
    dpi = scanner->GetOpticalResolutionX();
    return true;
}

bool UMyDS::GetYNativeResolution(int& dpi)
{
    UDsScanner* scanner = Scanner();
    if (!scanner)
        return false;
    dpi = scanner->GetOpticalResolutionY();
    return true;
}

bool UMyDS::GetRotation(float& degrees)
{
    UDsJob* job = Job();
    if (!job)
        return false;
    // Orientation codes are consecutive quarter turns from kOrientationNormal: 1873 is step 2, or
    // 180 degrees. A code outside the four fails.
    int step = job->GetOrientation() - kOrientationNormal;
    if (step < 0 || step > 3)
        return false;
    degrees = step * 90.0f;
    return true;
}

bool UMyDS::SetRotation(float degrees)
{
    UDsJob* job = Job();
    if (!job)
        return false;
    // Only exactly 0, 90, 180 and 270 match, all of which a float holds exactly. Other angles,
    // such as -90 or 360, are refused rather than rounded.
    for (int step = 0; step < 4; ++step)
        if (degrees == step * 90.0f) {
            job->SetOrientation(kOrientationNormal + step);
            return true;
        }
    return false;
}

bool UMyDS::GetFilter(int& filter)
{
    UDsJob* job = Job();
    if (!job)
        return false;
    filter = kFilterValues[ModeChannel(job->GetScanMode())];
    return true;
}

// With apply false only the value is tested, without looking at the job. Otherwise the job must be
// gray or line art, and index 0 brings back its unfiltered mode.
bool UMyDS::SetSingleChannelMode(int index, bool apply)
{
    if (index < 0)
        return false;
    if (!apply)
        return true;
    UDsJob* job = Job();
    if (!job || !(job->IsGray() || job->IsLineArt()))
        return false;
    job->SetScanMode(job->IsGray() ? kGrayModes[index] : kLineArtModes[index]);
    return true;
}

// Filter and light source are two views of the same scan mode: setting the cyan filter makes
// GetLightSource report red, and the later of two calls replaces the earlier.
bool UMyDS::SetFilter(int filter, bool apply)
{
    return SetSingleChannelMode(ChoiceIndex(kFilterValues, filter), apply);
}

bool UMyDS::GetLightSource(int& source)
{
    UDsJob* job = Job();
    if (!job)
        return false;
    source = kLightSourceValues[ModeChannel(job->GetScanMode())];
    return true;
}

bool UMyDS::SetLightSource(int source, bool apply)
{
    return SetSingleChannelMode(ChoiceIndex(kLightSourceValues, source), apply);
}

bool UMyDS::GetLightPath(int& path)
{
    UDsJob* job = Job();
    if (!job)
        return false;
    path = job->IsTransparency() ? TWLP_TRANSMISSIVE : TWLP_REFLECTIVE;
    return true;
}

bool UMyDS::SetLightPath(int path)
{
    UDsJob* job = Job();
    UDsScanner* scanner = Scanner();
    if (!job || !scanner)
        return false;
    if (path == TWLP_REFLECTIVE) {
        job->SetOriginal(kFlatbed);
        return true;
    }
    if (path != TWLP_TRANSMISSIVE || !scanner->WaitTransparencyReady())
        return false;
    // The original selected for transmissive light depends on the scanner: the frame holder for
    // one that uses a film holder, the transparency unit for the rest.
    job->SetOriginal(scanner->UsesFilmHolder() ? kFrameHolder : kTransparencyUnit);
    return true;
}

bool UMyDS::CanUseTransmissive()
{
    UDsJob* job = Job();
    UDsScanner* scanner = Scanner();
    if (!job || !scanner)
        return false;
    // A job already set to transparency counts as well, so its current light path remains among
    // the possible ones.
    return job->IsTransparency() || scanner->HasTransparencyUnit() || scanner->UsesFilmHolder();
}

bool UMyDS::GetPhysical(bool width, float& inches)
{
    UDsScanner* scanner = Scanner();
    RECT area;
    // The base resolution is the divisor below, so zero or less has to fail here.
    if (!scanner || !scanner->GetScanArea(area) || scanner->GetBaseResolution() <= 0)
        return false;
    long extent = width ? area.right - area.left : area.bottom - area.top;
    // The scan area is in dots at the base resolution: 10200 dots at 1200 per inch are 8.5 inches.
    inches = static_cast<float>(extent) / scanner->GetBaseResolution();
    return true;
}

bool UMyDS::GetPhysicalWidth(float& inches) { return GetPhysical(true, inches); }
bool UMyDS::GetPhysicalHeight(float& inches) { return GetPhysical(false, inches); }

bool UMyDS::GetFrame(float& left, float& top, float& right, float& bottom)
{
    UDsJob* job = Job();
    if (!job)
        return false;
    RECT frame;
    job->GetFrame(frame);
    // Job units become inches: 10200 / 1200 gives 8.5.
    left = frame.left / float(kFrameUnitsPerInch);
    top = frame.top / float(kFrameUnitsPerInch);
    right = frame.right / float(kFrameUnitsPerInch);
    bottom = frame.bottom / float(kFrameUnitsPerInch);
    return true;
}

bool UMyDS::SetFrame(float left, float top, float right, float bottom)
{
    UDsJob* job = Job();
    if (!job)
        return false;
    // The casts drop fractions of a unit. Nothing is checked here; ImageLayout clips the frame and
    // refuses an empty one before calling.
    RECT frame{static_cast<LONG>(left * kFrameUnitsPerInch), static_cast<LONG>(top * kFrameUnitsPerInch),
               static_cast<LONG>(right * kFrameUnitsPerInch), static_cast<LONG>(bottom * kFrameUnitsPerInch)};
    job->SetFrame(frame);
    return true;
}

bool UMyDS::GetPixelFlavorFlag(int& flag)
{
    UDsJob* job = Job();
    if (!job)
        return false;
    flag = job->GetPixelFlavor();
    return true;
}

bool UMyDS::SetPixelFlavorFlag(int flag)
{
    UDsJob* job = Job();
    if (!job)
        return false;
    job->SetPixelFlavor(flag);
    return true;
}

bool UMyDS::GetScaling(bool x, float& factor)
{
    UDsJob* job = Job();
    if (!job)
        return false;
    // An unscaled job is reported as 1.0 in both directions without reading its stored size.
    if (!job->IsScaled()) {
        factor = 1.0f;
        return true;
    }
    factor = static_cast<float>((x ? job->ScaleWidthPercent() : job->ScaleHeightPercent()) * 0.01);
    return true;
}

// The job stores both directions together with one unit, so setting one means writing the other
// again. On an unscaled job, a factor of 1.5 for x stores 150 and 100 percent.
bool UMyDS::SetScaling(bool x, float factor)
{
    UDsJob* job = Job();
    if (!job)
        return false;
    double percent = factor * 100.0;
    if (!job->IsScaled()) {
        job->SetScale(kScalePercent, x ? percent : 100.0, x ? 100.0 : percent);
        return true;
    }
    // With percent already in use the other direction is passed on as stored, with no conversion.
    if (job->GetScaleUnit() == kScalePercent) {
        job->SetScale(kScalePercent, x ? percent : job->GetScaleWidth(), x ? job->GetScaleHeight() : percent);
        return true;
    }
    // The other direction keeps its size, now said in percent.
    double other = x ? job->ScaleHeightPercent() : job->ScaleWidthPercent();
    job->SetScale(kScalePercent, x ? percent : other, x ? other : percent);
    return true;
}

bool UMyDS::SetXScaling(float factor) { return SetScaling(true, factor); }
bool UMyDS::GetXScaling(float& factor) { return GetScaling(true, factor); }
bool UMyDS::SetYScaling(float factor) { return SetScaling(false, factor); }
bool UMyDS::GetYScaling(float& factor) { return GetScaling(false, factor); }

// The same fixed table goes into palette bitmaps through FillColourTable, so the host's palette
// and the file's agree.
bool UMyDS::GetPalette8(RGBQUAD* palette)
{
    FillRgb332RgbQuads(palette);
    return true;
}

bool UMyDS::IsDeviceOnline()
{
    UDsScanner* scanner = Scanner();
    return scanner && scanner->WaitReady(0, 60, true);
}

// The transfers use kind 0 for size or disk space, 1 for memory, 2 for opening the file and 4 for
// writing it. A kind outside the table shows nothing and returns false.
bool UMyDS::ShowTransferError(int kind)
{
    if (kind < 0 || kind >= static_cast<int>(std::size(kTransferErrorIds)))
        return false;
    // The open, read and write messages name the transfer's file.
    if (kind >= 2)
        ShowErrorStr(kTransferErrorIds[kind], TransferPath().c_str());
    else
        ShowError(kTransferErrorIds[kind]);
    return true;
}

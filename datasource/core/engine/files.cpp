/*
 * Puts the current scan job on disk as a finished image made by the file-writer library, as a raw
 * header followed by lines, or as the input file of the outside processor. The writers call
 * PrepareScan before they read pixelsPerLine, lineCount and bytesPerLine, which size their buffers
 * and headers. The two Stage methods build on them: they queue a copy of the job, scan it to a
 * temporary file, have that turned or processed, and point the original job at the outcome.
 * Scanning the copy ends it, so the original is made current again afterwards.
 */
#include "engine/scan_manager.h"

#include "bindings/ipm.h"
#include "bindings/ipm_record.h"
#include "engine/engine_texts.h"
#include "engine/file_format.h"
#include "engine/rotate_file.h"
#include "image/image.h"
#include "jobs/job_manager.h"
#include "local/local.h"
#include "local/msgbox.h"
#include "support/support.h"

#include <owl/geometry.h>
#include <rotate_rect.h>

#include <gravout.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.14159f;

// Pixel types without a writer type, such as 4, 6 or 7, give 0xFFFF, which FillDescriptor turns
// into a failure.
uint16_t ImageTypeFor(int pixelType)
{
    switch (pixelType) {
    case 0: return kTypeBilevel;
    case 1: return kTypeGray;
    case 2: return kTypeRgb;
    case 3: return kTypeIndexed;
    case 5: return kTypeCmyk;
    case 8: return kTypeLab;
    default: return 0xFFFF;
    }
}

// Sharing is 0, so nothing else can open or delete the file while the handle is open. With
// exclusive set, an existing file makes the call fail; otherwise it is emptied and reused.
HANDLE CreateImageFile(const std::string& path, bool exclusive)
{
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                       exclusive ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A movable palette block for the file writer.
struct PaletteBlock {
    // Owned here and freed with the object, so the object has to outlive the library calls that
    // use the handle.
    HGLOBAL handle = nullptr;
    ~PaletteBlock()
    {
        if (handle)
            GlobalFree(handle);
    }
    // Types 1 and 3 get 256 entries and type 0 gets 2. Other types succeed with entries at 0 and
    // no block, so false means that memory ran out. Call it once per object, since a second block
    // would replace the first handle.
    bool Fill(int pixelType, uint16_t& entries)
    {
        entries = pixelType == 3 || pixelType == 1 ? 256 : pixelType == 0 ? 2 : 0;
        if (entries == 0)
            return true;
        handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, entries * sizeof(RGBQUAD));
        if (!handle)
            return false;
        auto* quads = static_cast<RGBQUAD*>(GlobalLock(handle));
        if (pixelType == 3)
            FillRgb332RgbQuads(quads);
        else if (pixelType == 1)
            FillGrayRgbQuads(quads);
        else
            FillBlackWhiteRgbQuads(quads);
        GlobalUnlock(handle);
        return true;
    }
};

// Gives both axes the same percentage and leaves the scale's locked flag as it was.
void SetPercentScale(UScale& scale, float percent)
{
    scale.unit = kUnitPercent;
    scale.width = scale.height = percent;
}

// Rectangles that merely touch count as not overlapping and give the zero rectangle, so callers do
// not see negative widths or heights.
TRect Intersect(const TRect& a, const TRect& b)
{
    TRect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom));
    if (r.left >= r.right || r.top >= r.bottom)
        return TRect(0, 0, 0, 0);
    return r;
}

}  // namespace

// Reads the sizes the last PrepareScan left in the manager, so it must follow that call. On false
// the bit depths and resolution are still zero.
bool UScanManager::FillDescriptor(ImageFileDescriptor& d, const std::string& path, int format)
{
    std::memset(&d, 0, sizeof(d));
    // The memset above leaves the last byte zero, so a path cut to fit still ends properly.
    strncpy(d.path, path.c_str(), sizeof(d.path) - 1);
    d.format = uint16_t(format);
    d.width = uint32_t(pixelsPerLine);
    d.height = uint32_t(lineCount);
    d.imageType = ImageTypeFor(GetPixelTypeCode());
    if (d.imageType == 0xFFFF)
        return false;
    d.bitsPerPixel = uint16_t(GetBitsPerPixel());
    d.bitsPerSample = uint16_t(GetBitsPerSample());
    d.xResolution = d.yResolution = uint32_t(GetResolution());
    d.jpegQuality = format == kFormatJpeg ? uint16_t(currentJob->JPEGOoptionID) : 0;
    return true;
}

// Bands of the current job into an open image file through command 2;
// 1 only when every line of the image reached the file.
int UScanManager::WriteBandsToFile(HANDLE file, const std::string& path)
{
    // Whole lines that fit one read block: a block of 65536 bytes and lines of 2550 bytes give 25
    // lines. The divisor is held at 1 or more against a line length of zero, and the band is then
    // cut to the lines still to come.
    uint32_t bandLines = GetEngineScanner().GetMaxReadBlock() / uint32_t(std::max(bytesPerLine, 1));
    bandLines = std::min<uint32_t>(bandLines, uint32_t(std::max(LinesLeft(), 0)));
    // Zero means that a single line is longer than the read block or that no lines are left.
    if (int32_t(bandLines) <= 0) {
        ShowError(kTextWidthOutOfRange);
        return 0;
    }
    std::vector<uint8_t> band;
    try {
        band.assign(size_t(bandLines) * size_t(bytesPerLine), 0);
    } catch (...) {
        ShowError(kTextMemoryLow);
        return 0;
    }
    int32_t linesWritten = 0;
    const int32_t total = lineCount;
    while (linesWritten < total) {
        // Goes in as the size of the whole band. What it holds after the read sets both the byte
        // count given to the writer and the number of lines counted as done.
        uint32_t size = uint32_t(band.size());
        if (!ReadNextBand(band.data(), size))
            return 0;
        ImageFileBlock block{};
        block.firstLine = linesWritten;
        block.byteCount = size;
        block.bytesPerLine = uint32_t(bytesPerLine);
        block.mode = kModeNextLines;
        block.data = band.data();
        if (CallFileFormat(kCmdWrite, int(reinterpret_cast<intptr_t>(file)), &block) != 0) {
            ShowErrorStr(kTextErrorWriteFile, path.c_str());
            return 0;
        }
        linesWritten += int32_t(size / uint32_t(bytesPerLine));
        if (state == 0 && linesWritten < total)
            return 0;  // the driver ended the image early: the file is cut short
    }
    return 1;
}

// Common exit of the two scan-to-file methods. The handle is closed before the delete, because a
// file opened without sharing cannot be deleted while it is open. If no file was opened, nothing
// at the path is touched.
int UScanManager::FinishFileJob(HANDLE file, const std::string& path, int result)
{
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        if (!result)
            DeleteFileA(path.c_str());
    }
    if (currentJob)
        EndCurrentJob();
    return result;
}

// Runs the library's sequence: kCmdBegin with the descriptor, the bands, then kCmdEnd. A failure
// at any step leaves result at 0, and FinishFileJob then removes the partial file.
int UScanManager::ScanJobToFile(const std::string& path)
{
    if (!IsFileFormatLoaded()) {
        ShowErrorStr(kTextFileNotFound, GetFileFormatPath().c_str());
        return 0;
    }
    int result = 0;
    HANDLE file = INVALID_HANDLE_VALUE;
    // Declared at function level so that the palette handle in the descriptor stays valid until
    // kCmdEnd has returned.
    PaletteBlock palette;
    if (PrepareScan() && pixelsPerLine >= 4 && lineCount >= 4) {
        file = CreateImageFile(path, false);
        if (file == INVALID_HANDLE_VALUE) {
            ShowErrorStr(kTextErrorOpenFile, path.c_str());
        } else {
            ImageFileDescriptor d;
            uint16_t entries = 0;
            if (!FillDescriptor(d, path, currentJob->FileFormatID)) {
                // no image type: fails without a message
            } else if (!palette.Fill(GetPixelTypeCode(), entries)) {
                ShowError(kTextMemoryLow);
            } else {
                d.paletteEntries = entries;
                d.palette = uint32_t(reinterpret_cast<uintptr_t>(palette.handle));
                const int handle = int(reinterpret_cast<intptr_t>(file));
                if (CallFileFormat(kCmdBegin, handle, &d) != 0) {
                    ShowErrorStr(kTextErrorOpenFile, path.c_str());
                } else {
                    result = WriteBandsToFile(file, path);
                    if (result) {
                        int32_t zero = 0;
                        // The writer flushes and finishes the file only here.
                        if (CallFileFormat(kCmdEnd, handle, &zero) != 0) {
                            ShowErrorStr(kTextErrorWriteFile, path.c_str());
                            result = 0;
                        }
                    }
                }
            }
        }
    } else if (currentJob && state == 1) {
        // Shown only when a job exists and state is 1; other failures of PrepareScan add no
        // message here.
        ShowError(kTextScanAreaTooSmall);
    }
    return FinishFileJob(file, path, result);
}

// Writes a RawImageHeader and then the lines top to bottom, without the file-writer library, so it
// also works when that library is not loaded.
int UScanManager::ScanToRawTempFile(const std::string& path)
{
    int result = 0;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (PrepareScan()) {
        UEngineScanner& scanner = GetEngineScanner();
        UdImageSizeRequest window{};
        BuildScanWindow(*currentJob, window, xResolution, yResolution);
        RawImageHeader header = MakeRawImageHeader();
        header.mode = window.composition;
        header.bitsPerSample = window.bitsPerSample;
        header.originUnits = scanner.GetBaseResolution();
        header.originX = window.left;
        header.originY = window.top;
        header.bytesPerLine = bytesPerLine;
        header.lines = lineCount;
        header.xResolution = xResolution;
        header.yResolution = yResolution;
        file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD put = 0;
        if (file == INVALID_HANDLE_VALUE) {
            ShowErrorStr(kTextErrorOpenFile, path.c_str());
        } else if (!WriteFile(file, &header, sizeof(header), &put, nullptr) ||
                   put != sizeof(header)) {
            ShowErrorStr(kTextErrorWriteFile, path.c_str());
        } else if (PrepareScan()) {
            // The line size and count used from here on come from the second PrepareScan, while
            // the header holds those of the first. Both calls must give the same sizes for the
            // file to match its header.
            const uint32_t bandLines = GetRawBandLimit() / uint32_t(std::max(bytesPerLine, 1));
            std::vector<uint8_t> band;
            if (bandLines == 0) {
                ShowError(kTextWidthOutOfRange);
            } else {
                band.assign(size_t(bandLines) * size_t(bytesPerLine), 0);
                int32_t remaining = lineCount;
                result = 1;
                while (remaining > 0) {
                    // The last request is cut to what remains: 60 lines in bands of 25 are asked
                    // for as 25, 25 and 10.
                    uint32_t size =
                        std::min<uint32_t>(uint32_t(remaining), bandLines) * uint32_t(bytesPerLine);
                    if (!ReadNextBand(band.data(), size)) {
                        result = 0;
                        break;
                    }
                    // WriteFile can succeed with fewer bytes than asked for, so the count is
                    // checked as well.
                    if (!WriteFile(file, band.data(), size, &put, nullptr) || put != size) {
                        ShowErrorStr(kTextErrorWriteFile, path.c_str());
                        result = 0;
                        break;
                    }
                    // Counts by the size after the read, so a band that came back shorter lowers
                    // the remainder by its own lines only.
                    remaining -= int32_t(size / uint32_t(bytesPerLine));
                    if (state == 0 && remaining > 0) {
                        result = 0;  // the image ended early
                        break;
                    }
                }
            }
        }
    }
    return FinishFileJob(file, path, result);
}

// Answers 0 without scanning when there is no job or the job has no scan file.
int UScanManager::ScanCurrentToScanFile()
{
    if (!currentJob || !currentJob->hasScanFile)
        return 0;
    return ScanToRawTempFile(currentJob->scanPath);
}

// Turns the job in software. A copy scans the upright box around the turned frame,
// RotateRawImageFileScaled cuts the turned picture out of it, and the original job then reads the
// rotated file. False means that the stage failed or the final PrepareScan did.
bool UScanManager::StageRotation(bool& errorDialog)
{
    UScanningJob* job = currentJob;
    // The size the finished picture must have. It is saved now because preparing the copy
    // overwrites both members.
    const int32_t w = pixelsPerLine;
    const int32_t h = lineCount;
    const float angle = job->Rotation;
    const int32_t orientation = job->FlipRotateID;

    auto copy = std::make_unique<UScanningJob>(*job);
    const TRect before = job->ScanRect;
    URotateRect turned(job->ScanRect, angle, 0.0f);
    // The box around a turned frame can reach past the scan area, so it is clipped. Output pixels
    // that fall well outside the scanned part are later filled with 255.
    copy->ScanRect = Intersect(turned.GetBoundingRect(), copy->GetScanArea());
    copy->Rotation = 0.0f;
    copy->FlipRotateID = kOrientNone;

    // s is the scale the copy is scanned at, and fx and fy are the scales the job asks for. The
    // rotation steps s / fx and s / fy source pixels per output pixel, so three ones mean no
    // resampling of size.
    float s = 1.0f, fx = 1.0f, fy = 1.0f;
    if (copy->Scale.IsScaled()) {
        const int32_t res = copy->GetResolution();
        auto percentOf = [&](float value, LONG extent) {
            return UUnitXfer(copy->Scale.unit, value, extent / 1200.0f, uint32_t(res)).GetPercent();
        };
        const float px = percentOf(copy->Scale.width, copy->ScanRect.Width());
        // The copy's percentages are worked out over the enlarged frame, but fx and fy over the
        // original one, because the output has to match the job as it was set.
        const float py = percentOf(copy->Scale.height, copy->ScanRect.Height());
        fx = percentOf(copy->Scale.width, before.Width()) * 0.01f;
        fy = percentOf(copy->Scale.height, before.Height()) * 0.01f;
        float p;
        if (copy->Scale.locked) {
            // The extra 0.1 keeps the scan slightly larger than the output. If the percentages
            // come out at 50, s is 0.501 and the step is 1.002, so pixels are reduced rather than
            // stretched.
            p = std::max(px, py) + 0.1f;
        } else {
            // With unequal scales the two axes mix under the turn, so the scan takes the larger
            // blend. For 100 and 200 percent at 30 degrees the blends are 186.6 and 223.2, which
            // gives 223.3.
            const float c = std::fabs(std::cos(angle * kPi / 180));
            const float n = std::fabs(std::sin(angle * kPi / 180));
            p = std::max(px * c + py * n, px * n + py * c) + 0.1f;
        }
        SetPercentScale(copy->Scale, p);
        s = p * 0.01f;
    }
    const bool scaled = job->Scale.IsScaled();
    // Ownership passes to the job queue. The scan below ends this job, so the pointer must not be
    // used after it.
    UScanningJob* staged = copy.release();
    staged->SetScanFile(GetRotationSourcePath());
    AddJob(staged, true);
    PrepareScan();
    if (!ScanToRawTempFile(GetRotationSourcePath())) {
        SelectJob(job);
        return false;
    }
    currentJob = job;  // the copy left the queue; the job is current again
    PrepareScan();
    // The bytes per pixel must match the raw file, because the rotation derives the source width
    // from them: a line of 6000 bytes is 2000 pixels at 3 bytes but 1000 at 6.
    const bool sixteen = MoreBits(*job);
    int32_t bpp = 3;
    if (job->IsPalette())
        bpp = 1;
    else if (job->IsCmyk())
        bpp = sixteen ? 8 : 4;
    else if (job->IsGray())
        bpp = sixteen ? 2 : 1;
    else
        bpp = sixteen ? 6 : 3;
    // Palette indexes cannot be averaged, as the mean of two indexes is an unrelated colour. An
    // unscaled quarter turn moves whole pixels, so blending would add nothing.
    const bool bilinear = !(job->IsPalette() || (!scaled && std::fmod(angle, 90.0f) == 0.0f));
    // Passed by reference. It is still 1 after the user cancels and is 0 after a failed write,
    // which is how aborted below tells the two apart.
    int abortable = 1;
    const int ok = RotateRawImageFileScaled(GetRotationSourcePath().c_str(),
                                            GetRotatedFilePath().c_str(), w, h, angle, orientation,
                                            bpp, abortable, bilinear, s, fx, fy);
    DeleteFileA(GetRotationSourcePath().c_str());
    if (!ok) {
        aborted = abortable;
        errorDialog = false;
        return false;
    }
    // The reset comes first, since it would undo the settings that follow. Rotation and
    // orientation are then cleared because the file already contains the turn.
    job->ResetToDefaults();
    job->Scale.unit = kUnitPixel;
    job->Scale.width = float(w);
    job->Scale.height = float(h);
    job->SetSourceFile(GetRotatedFilePath(), kReaderDataSource);
    job->Rotation = 0.0f;
    job->FlipRotateID = kOrientNone;
    SelectJob(job);
    return PrepareScan() != 0;
}

namespace {

// The engine's progress box as the processor's result wait drives it.
class ProcessorWaitBox : public IpmStatusBox {
public:
    explicit ProcessorWaitBox(UScanStatusBox& box) : box(box) {}
    void ShowStatus(bool show) override { box.ShowStatus(show); }
    bool IsShown() const override { return box.IsShown(); }
    void SetText(const char* text) override { box.SetText(text); }
    void SetTextById(int textId) override { box.SetTextById(textId); }
    void SetProgress(int percent, bool showText) override { box.SetProgress(percent, showText); }
    // Does nothing, because the wait may ask for it but the engine's box is not raised here.
    void BringToTop() override {}
    bool PumpMessages() override { return box.PumpMessages(); }

private:
    // Borrowed, not owned; the manager's progress box must outlive this adapter.
    UScanStatusBox& box;
};

}  // namespace

// Hands the turning and colour work to the outside program: writes its input file, waits for its
// result, then makes the job read that result.
bool UScanManager::StageProcessor(bool& errorDialog)
{
    UMainControl& control = GetMainControl();
    const UIpm ipm;
    UScanningJob* job = currentJob;
    auto copy = std::make_unique<UScanningJob>(*job);
    copy->ScanToFile = 1;
    // Removes the result of an earlier run, so that the wait below cannot take it for the new one.
    DeleteFileA(GetProcessorFilePath().c_str());
    AddJob(copy.release(), true);
    PrepareScan();
    const std::string input = ipm.GetTempFolder() + kProcessorFileName;
    // Needed because the input file is created exclusively, and a leftover would make that fail.
    DeleteFileA(input.c_str());
    DeleteFileA(ipm.GetResultFilePath().c_str());
    errorDialog = false;
    // The writer changes the mode, scale, frame and tone settings of currentJob, which is why it
    // is given a copy.
    const int ok = WriteProcessorInputTiff(input, GetProcessorFilePath(), 1);
    // The writer has ended the copy on success and failure alike, so the original is put back
    // before either path goes on.
    currentJob = job;
    if (!ok)
        return false;
    if (!progressBox)
        progressBox = control.CreateStatusBox(false);
    ProcessorWaitBox box(*progressBox);
    // Anything but Complete counts as an abort.
    if (WaitForProcessorResult(box, GetProcessorFilePath()) != IpmWaitResult::Complete) {
        aborted = 1;
        return false;
    }
    // Saved because the reset below would lose these three settings, which still apply when the
    // result is read.
    const int32_t orientation = job->FlipRotateID;
    const UScale scale = job->Scale;
    const int32_t lens = job->LensControl;
    job->ResetToDefaults();
    job->FlipRotateID = orientation;
    job->Scale = scale;
    job->LensControl = lens;
    job->SetSourceFile(GetProcessorFilePath(), kReaderDataSource);
    SelectJob(job);
    return PrepareScan() != 0;
}

// Puts a plain, unturned scan in the input file and describes the remaining work in a
// ProcessorJobRecord. Each return ends the current job, so the caller must not use that job again.
int UScanManager::WriteProcessorInputTiff(const std::string& input, const std::string& result,
                                          int /*flag*/)
{
    UScanningJob& job = *currentJob;
    UMainControl& control = GetMainControl();
    // The scan mode is replaced below, so the requested one is kept to choose the channel count
    // and colour code.
    const int32_t originalMode = job.ScanMode;
    job.FilterID = kFilterNone;
    // The scan is taken in a mode the input file can hold. CMYK and colour-to-gray jobs are
    // scanned as RGB, and kModeGrayToCmykBw as gray.
    if (job.IsCmyk() && job.ScanMode != kModeGrayToCmykBw)
        job.ScanMode = kModeRgb;
    if (job.ScanMode == kModeColorToGray)
        job.ScanMode = kModeRgb;
    if (job.ScanMode == kModeGrayToCmykBw)
        job.ScanMode = kModeGray;
    PrepareScan();
    // Measured while the turn is still set, so this is the size wanted after the program has
    // finished; the crop below is centred on it.
    const int32_t w = pixelsPerLine, h = lineCount;
    int ok = 0;
    HANDLE file = INVALID_HANDLE_VALUE;
    ProcessorJobRecord record;
    if (!IsFileFormatLoaded()) {
        ShowErrorStr(kTextFileNotFound, GetFileFormatPath().c_str());
        EndCurrentJob();
        return 0;
    }
    float a = job.Rotation;
    bool quarter = false;
    switch (job.FlipRotateID) {
    case kOrientTurnLeft: a -= 90; quarter = true; break;
    case kOrientTurnHalf: a -= 180; break;
    case kOrientTurnRight: a -= 270; quarter = true; break;
    case kOrientMirrorX: record.mirrorX = 1; break;
    case kOrientMirrorY: record.mirrorY = 1; break;
    case kOrientMirrorXLeft: a -= 90; record.mirrorX = 1; quarter = true; break;
    case kOrientMirrorXRight: a -= 270; record.mirrorX = 1; quarter = true; break;
    default: break;
    }
    // std::fmod keeps the sign of its input, hence the added 360. A rotation of 30 with
    // kOrientTurnLeft gives -60 and so 300 degrees.
    a = std::fmod(a, 360.0f);
    if (a < 0)
        a += 360.0f;
    // The processor turns by the free angle: a scale in force grows so the
    // turned frame keeps its size.
    const int32_t resolution = job.GetResolution();
    float px = 100.0f, py = 100.0f;
    bool unequal = false;
    if (job.Scale.IsScaled()) {
        px = UUnitXfer(job.Scale.unit, job.Scale.width, job.ScanRect.Width() / 1200.0f,
                       uint32_t(resolution)).GetPercent();
        py = UUnitXfer(job.Scale.unit, job.Scale.height, job.ScanRect.Height() / 1200.0f,
                       uint32_t(resolution)).GetPercent();
        if (job.Rotation != 0.0f && job.Scale.locked) {
            SetPercentScale(job.Scale, std::max(px, py) + 0.1f);
        } else if (job.Rotation != 0.0f && px != py) {
            // The scan uses the larger scale plus one percent, and the program shrinks the other
            // axis. For 200 and 100 percent, zoomY becomes 50, zoomX stays 100 and the scan runs
            // at 202 percent.
            unequal = true;
            const float m = std::max(px, py);
            if (px > py)
                record.zoomY = int32_t(py / m * 100);
            else
                record.zoomX = int32_t(px / m * 100);
            SetPercentScale(job.Scale, m * 1.01f);
        }
    }
    if (job.Rotation != 0.0f || quarter) {
        const TRect r0 = job.ScanRect;
        const TRect r1 = job.Rotation != 0.0f ? URotateRect(r0, job.Rotation, 0).GetBoundingRect() : r0;
        job.ScanRect = r1;
        // r1 is the box to scan around the wanted frame, and r2 is the box around r1 after the
        // program has turned it. The wanted picture lies in the middle of r2. A 1200 square at 45
        // degrees gives about 1697 for r1 and 2400 for r2.
        const TRect r2 = URotateRect(r1, job.Rotation, 0).GetBoundingRect();
        if (unequal) {
            // After a quarter turn the axes change places, so the zooms follow them.
            if (quarter)
                std::swap(record.zoomX, record.zoomY);
            const int32_t W = int32_t(r2.Width() * px * 0.01f);
            const int32_t H = int32_t(r2.Height() * py * 0.01f);
            int32_t pixelsW = int32_t(int64_t(W) * resolution / 1200);
            int32_t pixelsH = int32_t(int64_t(H) * resolution / 1200);
            if (quarter)
                std::swap(pixelsW, pixelsH);
            const int32_t cx = std::max<int32_t>((pixelsW - w) / 2, 0);
            const int32_t cy = std::max<int32_t>((pixelsH - h) / 2, 0);
            record.cropLeft = cx;
            record.cropTop = cy;
            record.cropRight = std::min(cx + w, pixelsW);
            record.cropBottom = std::min(cy + h, pixelsH);
        } else {
            LONG w2 = r2.Width(), h2 = r2.Height(), w0 = r0.Width(), h0 = r0.Height();
            if (quarter) {
                std::swap(w2, h2);
                std::swap(w0, h0);
            }
            // Half the excess on each side, held at zero or more. In the example above cx is 600,
            // which at an output resolution of 300 becomes a left edge of 150 pixels.
            const int32_t cx = std::max<int32_t>((w2 - w0) / 2, 0);
            const int32_t cy = std::max<int32_t>((h2 - h0) / 2, 0);
            record.cropLeft = int32_t(int64_t(cx) * job.GetOutputResolutionX() / 1200);
            record.cropTop = int32_t(int64_t(cy) * job.GetOutputResolutionY() / 1200);
            record.cropRight = record.cropLeft + w;
            record.cropBottom = record.cropTop + h;
        }
        // A whole quarter turn adds no corners to cut away, so four zeros are sent in place of a
        // crop.
        if (std::fmod(a, 90.0f) == 0.0f)
            record.cropLeft = record.cropTop = record.cropRight = record.cropBottom = 0;
    }
    // The record hands every turn and mirror to the program; the scan itself
    // is taken unturned, or a half turn or mirror would be applied twice.
    job.Rotation = 0.0f;
    job.FlipRotateID = kOrientNone;
    // The angle is not negative here, so adding a half and truncating rounds it: 12.3456 degrees
    // becomes 12346.
    record.angle = int32_t(a * 1000 + 0.5f);
    if (pixelsPerLine < 10 || lineCount < 10) {
        ShowError(kTextScanAreaTooSmall);
        EndCurrentJob();
        return 0;
    }
    file = CreateImageFile(input, true);
    if (file == INVALID_HANDLE_VALUE) {
        ShowErrorStr(kTextErrorOpenFile, input.c_str());
        EndCurrentJob();
        return 0;
    }
    // Repeated because the frame, scale and turn have changed, and the descriptor needs the new
    // sizes.
    PrepareScan();
    ImageFileDescriptor d;
    FillDescriptor(d, input, job.FileFormatID);
    const int handle = int(reinterpret_cast<intptr_t>(file));
    // Taken from the replaced scan mode. A mode outside these three marks the job as failed, and
    // the input file is deleted at the end.
    const uint16_t type = job.ScanMode == kModeRgb ? kTypeRgb
                          : job.ScanMode == kModeGray ? kTypeGray
                          : job.ScanMode == kModeLineart ? kTypeBilevel : 0xFFFF;
    std::vector<uint8_t> tables;
    bool failed = type == 0xFFFF;
    d.imageType = type;
    // The description and the three blocks are sent for TIFF alone, ahead of kCmdBegin.
    if (!failed && job.FileFormatID == kFormatTiff) {
        const bool colour = originalMode == kModeRgb || originalMode == kModeCmyk ||
                            originalMode == kModeColorToGray || originalMode == kModeColorToCmykBw;
        record.channels = colour ? 3 : 1;
        strncpy(record.outputPath, result.c_str(), sizeof(record.outputPath) - 1);
        const int16_t points[4] = {655, 305, 605, 302};
        const bool kitHost = control.GetHostKind() == 1;
        for (int i = 0; i < 4; ++i)
            record.curvePoints[i] =
                kitHost && originalMode == kModeColorToGray && UIpm().GetVersion() >= 4.2f
                    ? int16_t(-1000)
                    : points[i];
        // Chosen by the requested mode, because the scan mode no longer tells them apart: RGB and
        // CMYK are both scanned as RGB but send 2 and 6.
        switch (originalMode) {
        case kModeRgb: record.colourCode = 2; break;
        case kModeCmyk: record.colourCode = 6; break;
        case kModeGray: record.colourCode = 1; break;
        case kModeLineart: record.colourCode = 2; break;
        case kModeColorToGray: record.colourCode = 3; break;
        case kModeColorToCmykBw: record.colourCode = 7; break;
        case kModeGrayToCmykBw: record.colourCode = 5; break;
        default: break;
        }
        record.xResolution = record.yResolution = job.GetResolution();
        const int channels[3] = {kChannelRed, kChannelGreen, kChannelBlue};
        for (int c = 0; c < record.channels; ++c) {
            ULookupTable table(256);
            job.BuildChannelTable(record.channels == 3 ? channels[c] : kChannelGray, table, false);
            for (int i = 0; i < 256; ++i)
                tables.push_back(uint8_t(table.At(i)));
        }
        // Taken after the last push_back, since a growing vector may move its data. The vector
        // must live until the tone block is built.
        record.toneTables = tables.data();
        // Must follow the table building. The curves now travel in the record, and leaving them in
        // the job would apply them to the scan as well.
        job.ResetToneSettings();
        BuildIpmScannerRecord(record.scannerRecord);
        // One character longer than the record, so the text passed on ends with a zero.
        char text[kIpmScannerRecordSize + 1] = {};
        std::memcpy(text, record.scannerRecord, kIpmScannerRecordSize);
        CallFileFormat(kCmdDescription, handle, text);
        // Passes a locked pointer for the length of the call; the block stays with the builder
        // that keeps it. A length of 0 means no block was made, and the command is left out.
        auto send = [&](int command, int length) {
            if (length == 0)
                return;
            HGLOBAL block = KeptBinuBlock(command);
            void* data = GlobalLock(block);
            CallFileFormat(command, handle, data);
            GlobalUnlock(block);
        };
        send(20, BuildBinuNameBlock(record, kitHost));
        send(21, BuildBinuToneBlock(record));
        send(22, BuildBinuGeometryBlock(record));
    }
    if (!failed && CallFileFormat(kCmdBegin, handle, &d) != 0) {
        ShowErrorStr(kTextErrorOpenFile, input.c_str());
        failed = true;
    }
    if (!failed) {
        ok = WriteBandsToFile(file, input);
        int32_t zero = 0;
        if (ok && CallFileFormat(kCmdEnd, handle, &zero) != 0) {
            ShowErrorStr(kTextErrorWriteFile, input.c_str());
            ok = 0;
        }
    }
    // Closed before the delete, as the unshared handle would block it.
    CloseHandle(file);
    if (!ok)
        DeleteFileA(input.c_str());
    EndCurrentJob();
    return ok;
}

// Display tables of a job, and the colour-matched copy of the preview.
#include "velora_control.h"
#include "uwndinfo.h"

#include <algorithm>
#include <cmath>

#include "bindings/color_match.h"
#include "image/image.h"
#include "jobs/job_manager.h"
#include "local/msgbox.h"
#include "tone/lookup_table.h"

namespace {

constexpr int kTextMatchCommandError = 21052;
constexpr int kTextMatchCompose = 21060;
constexpr int kTextMatchConvert = 21061;
constexpr int kTextProcessing = 21063;
constexpr int kNoPrinterProfile = -1;
constexpr int kDefaultCmykProfile = -2;
constexpr int kNoDefaultCmyk = -3;

// Transform kinds of the colour-management library.
constexpr int kToMonitor = 0;
constexpr int kToPrinter = 1;
constexpr int kToPrinterOnMonitor = 2;
constexpr int kToColorSpace = 3;
constexpr int kToLab = 4;
constexpr int kInputRgb = 1;
constexpr int kOutputRgb = 1;
constexpr int kDepth8 = 1;

// Shared by the whole program, not kept per object. It stays false until the first
// SyncReferenceJob, so the reference job is not compared before it has been filled.
bool referenceSynchronised = false;

// this[i] = outer[this[i]].
void PassThrough(ULookupTable& table, const ULookupTable& outer)
{
    // The index is clamped to the outer table: with 256 entries, 300 reads entry 255 and -5 reads
    // entry 0.
    for (int i = 0; i < table.Count(); ++i)
        table.At(i) = outer.At(std::min(std::max(table.At(i), 0), outer.Count() - 1));
}

} // namespace

void UVeloraControl::BuildDisplayTables(const UScanJob& job, ULookupTable& red, ULookupTable& green,
                                        ULookupTable& blue, bool withMonitorGamma,
                                        bool composeReference, bool noInvert)
{
    // noInvert is for callers that have put the inversion into their own tables.
    const bool invert = !noInvert && operatorType != kOperatorColorMatch && job.IsImageInvert();
    if (operatorType == kOperatorProcessor && composeReference) {
        SyncReferenceJob(job);
        referenceJob.BuildViewTables(red, green, blue, referenceJob.IsImageInvert());
        ULookupTable r(256), g(256), b(256);
        job.BuildViewTables(r, g, b, invert);
        // The reference tables are applied first and the job's tables to their result. If the
        // reference turns 10 into 40 and the job turns 40 into 90, the final entry 10 is 90.
        PassThrough(red, r);
        PassThrough(green, g);
        PassThrough(blue, b);
    }
    else {
        job.BuildViewTables(red, green, blue, invert);
    }
    // Monitor gamma comes last, as it corrects finished values for the screen. Line art and the
    // colour-match operator go without it.
    if (!job.IsLineart() && operatorType != kOperatorColorMatch && withMonitorGamma) {
        ApplyMonitorGamma(0, red);
        ApplyMonitorGamma(1, green);
        ApplyMonitorGamma(2, blue);
    }
}

void UVeloraControl::SyncReferenceJob(const UScanJob& job)
{
    // The reference depends only on scan mode and original; other changes to the job do not
    // rebuild it.
    if (referenceSynchronised && referenceJob.ScanMode == job.ScanMode &&
        referenceJob.Original == job.Original)
        return;
    referenceJob = job;
    referenceJob.SetDefaults(false);
    referenceJob.ApplyFactoryPreset(true);
    referenceSynchronised = true;
}

// Compares only what affects the matched preview, so that a change elsewhere in the job does not
// cause a new conversion.
bool UVeloraControl::JobColorSettingsDiffer(const UScanJob& a, const UScanJob& b)
{
    if (a.IsTransparency() != b.IsTransparency() || a.ImageInvert != b.ImageInvert ||
        a.ScanMode != b.ScanMode ||
        a.GetPrinterProfile().GetIndex() != b.GetPrinterProfile().GetIndex())
        return true;
    // Tone settings count only for CMYK and Lab jobs, because ApplyColorMatchToPreview works the
    // job's tables into the copy only for those two.
    if (!a.IsCmyk() && !a.IsLab())
        return false;
    for (int channel = 0; channel < 4; ++channel) {
        if (a.Highlight.At(channel) != b.Highlight.At(channel) ||
            a.Shadow.At(channel) != b.Shadow.At(channel) || a.Gamma.At(channel) != b.Gamma.At(channel))
            return true;
    }
    return !(a.Adjust == b.Adjust) || !(a.Neutralize == b.Neutralize) || !(a.Balance == b.Balance) ||
           !(a.RedCurve == b.RedCurve) || !(a.GreenCurve == b.GreenCurve) ||
           !(a.BlueCurve == b.BlueCurve) || !(a.MasterCurve == b.MasterCurve);
}

bool UVeloraControl::MatchedPreviewOutdated(const UScanJob& job)
{
    // With no job recorded yet there is no finished copy, which counts as outdated.
    return !colorMatchJob || JobColorSettingsDiffer(*colorMatchJob, job);
}

// Chooses the transform by the job's colour type. It returns false without a message where a
// needed profile is missing; the error box appears only when CreateTransform itself fails.
bool UVeloraControl::SetupColorTransform(const UScanJob& job, bool forPreview)
{
    if (!colorMatch)
        return false;
    const ColorProfileInfo& input = job.IsTransparency() ? transparencyInputProfile : reflectiveInputProfile;
    if (input.GetIndex() == kNoPrinterProfile && job.IsTransparency())
        return false;
    const int in = input.GetIndex();
    const int monitor = monitorProfile.GetIndex();
    bool ok = false;
    if (job.IsSrgb()) {
        ok = colorMatch->CreateTransform(kToColorSpace, in, -1, -1, srgbProfile.GetIndex());
    }
    else if (job.IsLab()) {
        // A preview cannot show Lab values directly, so it goes to sRGB if available and otherwise
        // to the monitor profile.
        if (!forPreview)
            ok = colorMatch->CreateTransform(kToLab, in, -1, -1, -1);
        else if (SrgbAvailable)
            ok = colorMatch->CreateTransform(kToColorSpace, in, -1, -1, srgbProfile.GetIndex());
        else
            ok = colorMatch->CreateTransform(kToMonitor, in, monitor, -1, -1);
    }
    else {
        int printer = job.GetPrinterProfile().GetIndex();
        if (printer == kNoPrinterProfile) {
            ok = colorMatch->CreateTransform(kToMonitor, in, monitor, -1, -1);
        }
        else {
            // The default is resolved before the next test, because it may itself be absent: -2
            // becomes DefaultCmykProfileIndex, and if that is -3 the method stops before using it
            // as a profile index.
            if (printer == kDefaultCmykProfile)
                printer = DefaultCmykProfileIndex;
            if (printer == kNoDefaultCmyk)
                return false;
            // The preview imitates the printer's colours on the monitor; otherwise the data goes
            // to the printer profile itself.
            ok = forPreview ? colorMatch->CreateTransform(kToPrinterOnMonitor, in, monitor, printer, -1)
                            : colorMatch->CreateTransform(kToPrinter, in, -1, printer, -1);
        }
    }
    if (!ok)
        ShowError(kTextMatchCommandError);
    return ok;
}

bool UVeloraControl::ApplyColorMatchToPreview(bool force)
{
    if (operatorType != kOperatorColorMatch || !colorMatch || !colorMatch->IsModuleLoaded() ||
        !colorMatch->IsOpen() || !previewImage || !previewImage->HasPixels())
        return false;
    UScanJob* job = GetCurrentJob();
    // force skips only the comparison with the last matched job; the conditions above and a
    // current job are still required.
    if (!job || (!force && !MatchedPreviewOutdated(*job)))
        return false;
    // However the build ends, the picker's own transform is in force again.
    struct RenewPicker {
        // The destructor runs at each return below, including the failures, since
        // SetupColorTransform replaces the transform in use. A null window is allowed.
        UWndInfo* window;
        ~RenewPicker()
        {
            if (window)
                window->UpdateColorTransform();
        }
    } renewPicker{infoWindow};
    UMainDialogs& dialogs = GetMainFactory().Dialogs();
    {
        // The inner block closes this box before the next one is shown.
        std::unique_ptr<UMainStatusBox> box = dialogs.ShowStatus(GetHandle(), kTextMatchCompose);
        if (!SetupColorTransform(*job, true))
            return false;
    }
    std::unique_ptr<UMainStatusBox> box = dialogs.ShowStatus(GetHandle(), kTextMatchConvert);
    if (!matchedPreviewImage)
        matchedPreviewImage = new UImage();
    // All changes are made on this copy; previewImage keeps its unmatched pixels for later builds.
    if (!matchedPreviewImage->CopyFrom(*previewImage))
        return false;
    ULookupTable tables[3] = {ULookupTable(256), ULookupTable(256), ULookupTable(256)};
    const float gamma = Scanner().GetDefaultGamma(0);
    // The order matters: inversion first, then the scanner's default gamma, then the job's own
    // tables. They are joined into one table per colour, so the pixels are run through once.
    for (ULookupTable& table : tables) {
        if (job->IsImageInvert())
            table.Invert();
        if (gamma != 1.0f) {
            ULookupTable curve(256);
            curve.SetGamma(gamma);
            PassThrough(table, curve);
        }
    }
    if (job->IsCmyk() || job->IsLab()) {
        ULookupTable red(256), green(256), blue(256);
        // The last argument is noInvert, as the inversion is already in the tables. Monitor gamma
        // is off because the colour transform follows.
        BuildDisplayTables(*job, red, green, blue, false, false, true);
        PassThrough(tables[0], red);
        PassThrough(tables[1], green);
        PassThrough(tables[2], blue);
    }
    matchedPreviewImage->ApplyTables(tables[0], tables[1], tables[2]);
    box.reset();
    // No job is passed, so the transform set up above is used as it stands.
    if (!ColorMatchImage(*matchedPreviewImage, nullptr, false))
        return false;
    // Recorded only after success; MatchedPreviewOutdated compares later jobs with this copy.
    if (!colorMatchJob)
        colorMatchJob = new UScanJob();
    *colorMatchJob = *job;
    return true;
}

bool UVeloraControl::ColorMatchBuffer(uint8_t* bytes, uint32_t count, const UScanJob* job, bool withBox)
{
    if (!colorMatch || !colorMatch->IsOpen())
        return false;
    std::unique_ptr<UMainStatusBox> box;
    if (withBox)
        box = GetMainFactory().Dialogs().ShowStatus(GetHandle(), kTextProcessing);
    // With a null job the transform already in force is used, and the picker is not renewed
    // afterwards.
    if (job && !SetupColorTransform(*job, true))
        return false;
    // The same buffer is source and target, so the data is converted in place.
    const bool matched = colorMatch->ApplyTransform(count, 1, kInputRgb, kOutputRgb, kDepth8, bytes, bytes);
    // The picker's own transform is in force again afterwards.
    if (job && infoWindow)
        infoWindow->UpdateColorTransform();
    return matched;
}

bool UVeloraControl::ColorMatchImage(UImage& image, const UScanJob* job, bool withBox)
{
    const RawImageHeader& header = image.Header();
    // Multiplied in 64 bits so that a large image is refused rather than wrapped: 70000 bytes by
    // 70000 lines is 4,900,000,000, above the 32-bit limit of 4,294,967,295.
    const uint64_t size = static_cast<uint64_t>(header.bytesPerLine) * static_cast<uint64_t>(header.lines);
    if (header.bytesPerLine <= 0 || header.lines <= 0 || size > 0xFFFFFFFFu)
        return false;
    UImage::WriteLock lock(image);
    if (!lock.Data())
        return false;
    return ColorMatchBuffer(lock.Data(), static_cast<uint32_t>(size), job, withBox);
}

// Finds the resolution at which the preview area holds about 12 million pixels. The rectangle is
// in 1/1200 inch: 10200 by 14040 is 8.5 by 11.7 inches, and sqrt(12000000 / 99.45) gives 347.
int UVeloraControl::GetMaxPreviewDpi()
{
    constexpr double kPreviewPixels = 12000000.0;
    constexpr int kFloorDpi = 100;
    const double width = (previewRect.right - previewRect.left) / 1200.0;
    const double height = (previewRect.bottom - previewRect.top) / 1200.0;
    // An empty or reversed rectangle would otherwise divide by zero or give a meaningless root.
    if (width <= 0 || height <= 0)
        return kFloorDpi;
    const int x = int(std::sqrt(kPreviewPixels / (width * height)));
    const int optical = std::min(Scanner().GetOpticalResolutionX(false), Scanner().GetOpticalResolutionY(false));
    // Only the computed value is rounded down to hundreds: 347 becomes 300 with 600 dpi optics,
    // but an optical limit of 250 stays 250. The floor of 100 applies last, even over a lower
    // optical limit.
    const int dpi = optical < x ? optical : x / 100 * 100;
    return std::max(dpi, kFloorDpi);
}

// Answers true only if previewDpi was lowered, so the caller can tell that the value changed.
bool UVeloraControl::ClampPreviewDpi()
{
    const int highest = GetMaxPreviewDpi();
    if (previewDpi <= highest)
        return false;
    previewDpi = highest;
    return true;
}

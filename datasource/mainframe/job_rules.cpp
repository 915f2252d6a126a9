// Which scan modes and originals the control mode and the scanner offer, and
// how jobs are made to fit them, the scan area and the lenses.
#include "velora_control.h"

#include "jobs/job_manager.h"
#include "local/local.h"
#include "local/msgbox.h"

#include <algorithm>

namespace {

constexpr int kTextPromptChangeLens = 24914;
constexpr int kTextWarning = 21001;
constexpr int kFileFormatTiff = 1;
constexpr char kTiffExtension[] = ".tif";
constexpr int kModelFeederNoRgb1 = 20;
constexpr int kModelFeederNoRgb2 = 29;
constexpr int kOptionDialogMode = 1246;
// With this optical resolution AdjustResolutionForLens uses its fixed pairs of menu ids; with
// another one it goes by the Higher menu.
constexpr int kOpticalHighPower3048 = 3048;

bool InList(int value, std::initializer_list<int> list)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool Between(int value, int low, int high)
{
    return value >= low && value <= high;
}

// Applies the rule to each job and tells whether it returned true for at least one. A null manager
// counts as an empty list.
template <class Rule>
bool ForEachJob(UJobManager* jobs, Rule rule)
{
    bool any = false;
    // The rule stands before the "||" so that it runs for each job; the other way round, the jobs
    // after the first change would be skipped.
    for (int i = 0; jobs && i < jobs->Count(); ++i)
        any = rule(*jobs->JobAt(i)) || any;
    return any;
}

} // namespace

// The answer depends on operatorType, the scanner model and the current job. Without a current job
// the feeder limits do not apply.
bool UVeloraControl::IsScanModeAvailable(int mode)
{
    const UScanJob* job = GetCurrentJob();
    const int model = Scanner().GetModelId();
    const bool feederModel = job && job->IsAdf() &&
                             (model == kModelFeederNoRgb1 || model == kModelFeederNoRgb2);
    // On these two models the feeder rules out RGB in every control mode; two of the modes below
    // take away one further mode each.
    if (feederModel && mode == kModeRgb)
        return false;
    switch (operatorType) {
    case kOperatorFull:
        if (feederModel && mode == kOptionDialogMode)
            return false;
        return InList(mode, {kModeRgb, kModeGray, kModeLineart, kOptionDialogMode}) ||
               Between(mode, kModePalette, kModeLineartBlue);
    case kOperatorProcessor:
        if (feederModel && mode == kModeCmyk)
            return false;
        // CMYK modes depend on the host level alone and return here, so the list below need not
        // name them.
        if (IsCmykMode(mode))
            return processorHostLevel == 2 || processorHostLevel == 3;
        return InList(mode, {kModeRgb, kModeGray, kModeColorToGray});
    case kOperatorColorMatch:
        return InList(mode, {kModeRgb, kModeCmyk, kModeSrgb, kModeLab});
    default:
        return false;
    }
}

bool UVeloraControl::IsOriginalAvailable(int original)
{
    switch (operatorType) {
    case kOperatorFull:
        // The holder originals are settled by the scanner and return before the ranges below are
        // tried, so no range can let them in on a scanner without the holder.
        if (IsNegativeHolderOriginal(original))
            return Scanner().SupportsNegativeFilmHolder();
        if (original == kOriginalStripHolder)
            return Scanner().SupportsStripHolder();
        return Between(original, kOriginalFlatbed, kOriginalSlideTray) ||
               InList(original, {1280, kOriginalNegativeDefault}) ||
               Between(original, kOriginalNegativeFirst, kOriginalNegativeLast);
    case kOperatorProcessor:
        return Between(original, kOriginalFlatbed, kOriginalStripHolder) ||
               InList(original, {kOriginalNegativeDefault, kOriginalNegativeHolderDefault});
    case kOperatorColorMatch:
        return InList(original, {kOriginalFlatbed, kOriginalTransmissive, kOriginalAdf,
                                 kOriginalFrameHolder, kOriginalSlideTray, kOriginalStripHolder});
    default:
        return false;
    }
}

bool UVeloraControl::FixScanMode(UScanJob& job)
{
    // A negative cannot be scanned in palette or line art mode, even where the control mode offers
    // these.
    const bool negativeConflict =
        job.IsNegative() && (job.ScanMode == kModePalette || IsLineartMode(job.ScanMode));
    if (IsScanModeAvailable(job.ScanMode) && !negativeConflict)
        return false;
    job.ScanMode = kModeRgb;
    return true;
}

// The result is true whether or not a job changed, unlike that of FixOriginalsOfAllJobs.
bool UVeloraControl::FixScanModesOfAllJobs()
{
    ForEachJob(jobManager, [this](UScanJob& job) { return FixScanMode(job); });
    return true;
}

bool UVeloraControl::FixOriginal(UScanJob& job)
{
    if (IsOriginalAvailable(job.Original))
        return false;
    job.Original = kOriginalFlatbed;
    return true;
}

bool UVeloraControl::FixOriginalsOfAllJobs()
{
    return ForEachJob(jobManager, [this](UScanJob& job) { return FixOriginal(job); });
}

// Acts in processor mode only. The format id is set along with the name, so a second call finds
// TIFF and returns false.
bool UVeloraControl::ForceTiffOutput(UScanJob& job)
{
    if (operatorType != kOperatorProcessor || job.FileFormatID == kFileFormatTiff)
        return false;
    std::string name = job.JobName;
    // Only the part from the last dot on is replaced: "page.one.jpg" becomes "page.one.tif". A
    // name without a dot just gets the extension added.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    job.JobName = name + kTiffExtension;
    job.FileFormatID = kFileFormatTiff;
    return true;
}

bool UVeloraControl::ForceTiffOfAllJobs()
{
    ForEachJob(jobManager, [this](UScanJob& job) { return ForceTiffOutput(job); });
    return true;
}

// Returns inner moved into outer with its size kept where it fits; an axis that is too long takes
// outer's full extent. With outer 0 to 100, inner 80 to 120 moves to 60 to 100, while -20 to 130
// becomes 0 to 100.
TRect FitRectInto(const TRect& outer, const TRect& inner)
{
    const bool overlap = outer.left < inner.right && inner.left < outer.right &&
                         outer.top < inner.bottom && inner.top < outer.bottom;
    if (overlap) {
        TRect cut;
        IntersectRect(&cut, &outer, &inner);
        // A common part equal to inner means that inner lies wholly inside, so nothing has to
        // move.
        if (EqualRect(&cut, &inner))
            return inner;
    }
    // The tests below look at inner, not at the moved copy. An axis that sticks out on both sides
    // is therefore shifted twice, and the size check afterwards puts it right.
    TRect moved = inner;
    if (inner.right > outer.right)
        OffsetRect(&moved, outer.right - inner.right, 0);
    if (inner.left < outer.left)
        OffsetRect(&moved, outer.left - inner.left, 0);
    if (inner.top < outer.top)
        OffsetRect(&moved, 0, outer.top - inner.top);
    if (inner.bottom > outer.bottom)
        OffsetRect(&moved, 0, outer.bottom - inner.bottom);
    // Shifting does not change the size, so a frame wider than outer is still too wide here and is
    // set to outer's edges.
    if (moved.right - moved.left > outer.right - outer.left) {
        moved.left = outer.left;
        moved.right = outer.right;
    }
    if (moved.bottom - moved.top > outer.bottom - outer.top) {
        moved.top = outer.top;
        moved.bottom = outer.bottom;
    }
    return moved;
}

bool UVeloraControl::FitFrameToScanArea(UScanJob& job)
{
    const TRect fitted = FitRectInto(job.GetScanArea(), job.ScanRect);
    if (EqualRect(&fitted, &job.ScanRect))
        return false;
    job.ScanRect = fitted;
    return true;
}

bool UVeloraControl::FitAllFramesToScanArea()
{
    ForEachJob(jobManager, [this](UScanJob& job) { return FitFrameToScanArea(job); });
    return true;
}

TRect UVeloraControl::CurrentScanArea()
{
    const UScanJob* job = GetCurrentJob();
    // Without a job the scanner's own area serves, so the preview can be fitted before a job
    // exists.
    return job ? job->GetScanArea() : Scanner().GetScanAreaIn1200(0, false);
}

bool UVeloraControl::FitPreviewRectToScanArea()
{
    const TRect area = CurrentScanArea();
    // At the largest preview size the rectangle follows the scan area, growing with it as well as
    // shrinking, and the result is true even if nothing changed.
    if (previewSizeId == kPreviewSizeMax) {
        previewRect = area;
        return true;
    }
    const TRect fitted = FitRectInto(area, previewRect);
    if (EqualRect(&fitted, &previewRect))
        return false;
    previewRect = fitted;
    return true;
}

bool UVeloraControl::ClearFocusIfUnsupported(UScanJob& job)
{
    if (!job.DocFocus || Scanner().HasFocusControl())
        return false;
    job.DocFocus = 0;
    return true;
}

bool UVeloraControl::ClearFocusOfAllJobs()
{
    ForEachJob(jobManager, [this](UScanJob& job) { return ClearFocusIfUnsupported(job); });
    return true;
}

bool UVeloraControl::ClampCustomResolution(UScanJob& job)
{
    const bool highPower = job.LensControl == kLensHighPower;
    // Custom values may go up to four times the optical resolution of the chosen lens: with 3048
    // the limit is 12192, and a value of 15000 is cut to that.
    const int32_t limit = 4 * Scanner().GetOpticalResolutionX(highPower);
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
        if (job.CustomResDPI.At(i) > limit) {
            job.CustomResDPI.At(i) = limit;
            changed = true;
        }
    }
    // GetMenuState gives -1 for an id that the menu does not hold. A missing or empty menu is left
    // out of the test, since every id would look unknown there and be reset.
    if (mainMenu && GetMenuItemCount(mainMenu) > 0 &&
        GetMenuState(mainMenu, job.ResolutionID, MF_BYCOMMAND) == static_cast<UINT>(-1)) {
        job.ResolutionID = kResolution100;
        changed = true;
    }
    return changed;
}

bool UVeloraControl::ClampCustomResolutionOfAllJobs()
{
    ForEachJob(jobManager, [this](UScanJob& job) { return ClampCustomResolution(job); });
    return true;
}

// Moves the chosen resolution to one that suits the lens in use. Scanners without an alternative
// lens are left alone.
void UVeloraControl::AdjustResolutionForLens(UScanJob& job)
{
    if (!Scanner().HasAlternativeLens())
        return;
    // With the automatic setting the lens depends on the frame: a job that fits the high power
    // lens area counts as high power, a larger one as normal.
    const bool normalLens = (job.LensControl == kLensAuto && !job.FitsHighPowerLensArea()) ||
                            (job.LensControl != kLensAuto && job.LensControl != kLensHighPower);
    int32_t& id = job.ResolutionID;
    if (Scanner().GetOpticalResolutionX(true) != kOpticalHighPower3048) {
        // The normal lens stops at the third Higher item; custom values are left alone.
        HMENU higher = GetHigherMenu();
        if (!normalLens || !higher || GetMenuItemCount(higher) < 3 || Between(id, 1306, 1308))
            return;
        // Menu positions count from zero, so 2 is the third item.
        const int32_t third = int32_t(GetMenuItemID(higher, 2));
        // The resolutions behind the ids are compared, not the ids themselves.
        if (ResolutionFromId(id) > ResolutionFromId(third))
            id = third;
        return;
    }
    // Several ids share one partner, so switching back and forth need not restore the first
    // choice: 1346 becomes 1341 for the normal lens, and 1341 becomes 1344 for the other. Ids not
    // named here stay as they are.
    if (normalLens) {
        if (id == 1342)
            id = 1335;
        else if (id == 1343)
            id = 1338;
        else if (Between(id, 1344, 1346))
            id = 1341;
    }
    else {
        if (id == 1335)
            id = 1342;
        else if (Between(id, 1336, 1338))
            id = 1343;
        else if (Between(id, 1339, 1341))
            id = 1344;
    }
}

void UVeloraControl::AdjustResolutionForLensOfAllJobs()
{
    ForEachJob(jobManager, [this](UScanJob& job) {
        AdjustResolutionForLens(job);
        return false;
    });
}

// Only warns and leaves the job unchanged. A null pointer stands for the current job.
void UVeloraControl::CheckLensResolution(UScanJob* job)
{
    if (!job)
        job = GetCurrentJob();
    if (!job)
        return;
    const bool highPower = job->UsesHighPowerLens();
    const int optical = Scanner().GetOpticalResolutionX(highPower);
    const bool exceeds = job->GetOutputResolutionX() > optical || job->GetOutputResolutionY() > optical;
    // The prompt is for a lens fixed to normal: with the high power or automatic setting there is
    // nothing for the user to change.
    if (exceeds && Scanner().HasAlternativeLens() && !job->IsHighPowerLens() && !job->IsAutoLens()) {
        MessageBeep(0);
        ULocal local;
        ShowMessageWithCaption(local.Text(kTextPromptChangeLens).c_str(), kTextWarning);
    }
}

// A single job keeps its other settings and is just refitted to the new original. With several
// jobs, each is also put back to its defaults.
bool UVeloraControl::SetOriginalOfAllJobs(int original)
{
    const bool several = jobManager && jobManager->Count() > 1;
    ForEachJob(jobManager, [&](UScanJob& job) {
        job.Original = original;
        if (several) {
            // SetDefaults may overwrite this choice, so it is kept aside and put back, except
            // under the processing kit host.
            const int32_t scanToFile = job.ScanToFile;
            job.SetDefaults(false);
            if (operatorType == kOperatorFull)
                job.SetScannerDefaultLevels();
            if (operatorType != kOperatorProcessor && Scanner().GetModelId() == 25)
                job.FilterID = 1491;
            if (GetHostKind() != kHostKindProcessingKit)
                job.ScanToFile = scanToFile;
        }
        // Comes after the defaults, so that the mode and frame finally held by the job are the
        // ones checked.
        FitJobToOriginal(job);
        if (operatorType == kOperatorFull && job.IsNegative())
            job.AutoAdjust = 1;
        return false;
    });
    // The unit belongs to the control and not to a job, so it is set once after the loop.
    if (several)
        scaleUnit = 2036;
    return true;
}

bool UVeloraControl::FitJobToOriginal(UScanJob& job)
{
    FixScanMode(job);
    FitFrameToScanArea(job);
    return true;
}

// Derives the dependent side of a locked scale from the leading one. The result tells whether the
// scale is locked, not whether a value changed.
bool UVeloraControl::UpdateScaleAspect(UScanJob& job)
{
    UScale& scale = job.Scale;
    if (!scale.locked)
        return false;
    const float w = static_cast<float>(job.ScanRect.right - job.ScanRect.left);
    const float h = static_cast<float>(job.ScanRect.bottom - job.ScanRect.top);
    // A frame without width or height keeps the scale as it is.
    if (w <= 0.0f || h <= 0.0f)
        return true;
    // In percent both sides are equal. In other units the frame's proportions apply: for a frame
    // of 2400 by 1200, a leading height of 5 gives a width of 10, and a leading width of 10 gives
    // a height of 5.
    if (scale.heightLeads) {
        scale.width = scale.unit == kUnitPercent ? scale.height : scale.height * w / h;
    }
    else {
        scale.height = scale.unit == kUnitPercent ? scale.width : scale.width * h / w;
    }
    return true;
}

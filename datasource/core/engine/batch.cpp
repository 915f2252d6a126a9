/*
 * Turns a job list into the scan manager's queue and checks that the queue can be scanned and
 * stored. QueueJobs copies the listed jobs, sorts the copies and hands them to the manager. For a
 * batch on a scanner without batch frames, MergeJobs adds one job covering all the others and
 * switches those to read from the scratch scan. CheckBatchJobs then selects and prepares the
 * queued jobs in turn, so it changes the manager's current job, and QueueJobs selects the first
 * one again afterwards.
 */
#include "engine/scan_manager.h"

#include "bindings/ipm.h"
#include "engine/engine_texts.h"
#include "jobs/job_manager.h"
#include "jobs/job_services.h"
#include "local/msgbox.h"
#include "support/support.h"

#include <rotate_rect.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <vector>

namespace {

// Relies on the mode values running without a gap from kModeGrayRed to kModeLineartBlue; a mode
// inserted between them would count as single-channel too.
bool IsSingleChannelMode(int32_t mode) { return mode >= kModeGrayRed && mode <= kModeLineartBlue; }

// A rotated job yields the upright box around its turned rectangle, so a frame merged from these
// boxes also covers the turned corners.
TRect FrameOf(const UScanJob& job)
{
    if (job.Rotation == 0.0f)
        return job.ScanRect;
    return URotateRect(job.ScanRect, job.Rotation, 0.0f).GetBoundingRect();
}

// Drive letter of a folder, 0 when it begins with none.
int DriveLetter(const std::string& folder)
{
    if (folder.empty())
        return 0;
    // The cast keeps toupper defined for characters above 127. Upper-casing makes "d:\scans" and
    // "D:\out" share one drive total, while a path starting with a backslash gives 0.
    const int c = std::toupper(static_cast<unsigned char>(folder[0]));
    return c >= 'A' && c <= 'Z' ? c : 0;
}

}  // namespace

// Returns 1 with the first queued job selected, or 0 after ending the scan.
int UScanManager::QueueJobs(UScanManager& manager, UJobManager& jobs)
{
    UMainControl& control = GetMainControl();
    UEngineScanner& scanner = GetEngineScanner();
    const int count = jobs.Count();
    bool multiFrame = false, merge = false;
    // A single job takes the plain path even in batch mode. Otherwise at most one of the two flags
    // is set, depending on whether the scanner handles batch frames itself.
    if (count > 1 && control.GetScanType() == kScanTypeBatch) {
        if (scanner.SupportsBatchFrames())
            multiFrame = true;
        else
            merge = true;
    }
    manager.EndScan();

    const int mode = control.GetControlMode();
    std::vector<UScanningJob*> copies;
    for (int i = 0; i < count; ++i) {
        UScanJob* job = jobs.JobAt(i);
        // The manager works on copies, so the quality, colour-match and filter settings made here
        // stay out of the job list; MoreBitsScan is the one field also written to the listed job.
        auto* copy = new UScanningJob(*job);
        if (mode == kControlProcessor)
            job->MoreBitsScan = 0;
        else if (mode == kControlColorMatch &&
                 !(GetColorMatchState().engineVersionsOk && !job->IsLab() && !job->IsCmyk()))
            job->MoreBitsScan = 0;
        if (control.GetScanQuality() == 1)
            copy->normalQuality = 0;
        if (mode == kControlColorMatch)
            copy->colorMatch = 1;
        if (mode == kControlProcessor) {
            copy->useProcessor = 1;
            copy->FilterID = kFilterNone;
            copy->MoreBitsScan = 0;
        }
        copies.push_back(copy);
    }
    // The multi-frame loop compares each copy only with its successor, so it depends on this order
    // to bring jobs with equal LensKey together.
    SortJobsByPriority(reinterpret_cast<UScanJob**>(copies.data()), int(copies.size()),
                       multiFrame ? CompareForMultiFrame : CompareFileOutput);

    if (multiFrame) {
        // The group's code starts at 4; a gray job lowers it to 3, and a colour or single-channel
        // job to 2, which then sticks. A group of gray, RGB, gray goes 3, 2, 2, and its first job
        // receives 2 while the others keep 0.
        int code = 4;
        UScanningJob* head = nullptr;
        for (size_t i = 0; i < copies.size(); ++i) {
            UScanningJob* copy = copies[i];
            const bool first = !head;
            if (first) {
                head = copy;
                code = 4;
            } else {
                copy->groupPassCode = 0;
            }
            const bool nextInGroup =
                i + 1 < copies.size() && LensKey(*copies[i + 1]) == LensKey(*copy);
            copy->inFramePass = 1;
            copy->hasScanFile = 0;
            copy->nextFrameTop = nextInGroup ? copies[i + 1]->ScanRect.top : 0;
            copy->lastOfGroup = nextInGroup ? 0 : 1;
            manager.AddJob(copy, false);
            if (copy->IsColor() || IsSingleChannelMode(copy->ScanMode))
                code = 2;
            else if (copy->IsGray() && code != 2)
                code = 3;
            if (!nextInGroup) {
                // The head is already in the manager's queue by now, so its code is written late
                // through the same pointer, once the whole group has been seen.
                head->groupPassCode = code;
                head = nullptr;
            }
        }
    } else {
        for (UScanningJob* copy : copies)
            manager.AddJob(copy, false);
    }

    int ok = 1;
    // Merging precedes the check because it changes the source and lens of the queued jobs, and
    // the check must prepare them in that final form.
    if (merge)
        ok = MergeJobs(manager);
    if (ok)
        ok = CheckBatchJobs(manager);
    // The merged pass is scanned before returning, since the other jobs now take their data from
    // the scratch scan.
    if (ok && merge) {
        manager.SelectJob(manager.JobAt(0));
        ok = manager.ScanCurrentToScanFile();
    }
    if (ok)
        manager.SelectJob(manager.JobAt(0));
    else
        manager.EndScan();
    return ok;
}

// Needs a current job, which serves as the template for the merged one. The caller merges only
// when more than one job was listed.
int MergeJobs(UScanManager& manager)
{
    UEngineScanner& scanner = GetEngineScanner();
    auto* merged = new UScanningJob(*manager.GetCurrentJob());
    // With no source job, a failed check on the merged job leaves the job list's selection alone.
    merged->sourceJob = nullptr;
    // Frame, resolution and descreen state are read before ResetToDefaults can overwrite them.
    TRect frame = merged->ScanRect;
    int32_t x = merged->GetOutputResolutionX();
    int32_t y = merged->GetOutputResolutionY();
    bool descreen = merged->GetDescreenLpi() != 0;
    merged->ResetToDefaults();
    merged->colorMatch = 0;
    merged->useProcessor = 0;
    merged->SetScanToScratch(true);
    merged->ScanMode = kModeGray;
    merged->Rotation = 0.0f;

    // Collects the union of the frames and the highest resolution on each axis: frames spanning
    // 100-300 and 200-500 give 100-500. The merged job is queued only after this loop, so it is
    // not itself switched to read from scratch.
    for (int i = 0; i < manager.PendingCount(); ++i) {
        UScanningJob& job = *manager.JobAt(i);
        const TRect r = FrameOf(job);
        frame = TRect(std::min(frame.left, r.left), std::min(frame.top, r.top),
                      std::max(frame.right, r.right), std::max(frame.bottom, r.bottom));
        if (job.IsColor())
            merged->ScanMode = kModeRgb;
        x = std::max(x, job.GetOutputResolutionX());
        y = std::max(y, job.GetOutputResolutionY());
        if (job.GetDescreenLpi() != 0)
            descreen = true;
        if (job.IsNegative())
            merged->Original = kOriginalTransmissive;
        job.SetSourceToScratch(true, kReaderDriver);
        job.LensControl = kLensLowPower;
    }
    const TRect area = merged->GetScanArea();
    // The box of a rotated job can reach beyond the scan area, so the union is clipped to it.
    frame = TRect(std::max(frame.left, area.left), std::max(frame.top, area.top),
                  std::min(frame.right, area.right), std::min(frame.bottom, area.bottom));
    merged->ScanRect = frame;
    // Descreening raises the resolution to at least the floor value; the optical limit is applied
    // afterwards and therefore wins over both the jobs' wishes and the floor.
    if (descreen) {
        x = std::max(x, scanner.GetFloorResolution());
        y = std::max(y, scanner.GetFloorResolution());
    }
    x = std::min(x, scanner.GetOpticalResolutionX(false));
    y = std::min(y, scanner.GetOpticalResolutionY(false));
    merged->Scale.SetDefaults();
    if (x == y) {
        merged->SetCustomResolution(x);
    } else {
        // One custom resolution serves both axes, so the smaller value is set and the other axis
        // is scaled up. For x = 600 and y = 300, the resolution is 300 with width 200% and height
        // 100%.
        const int32_t small = std::min(x, y), large = std::max(x, y);
        merged->SetCustomResolution(small);
        merged->Scale.unit = kUnitPercent;
        const float ratio = float(large) / float(small) * 100.0f;
        merged->Scale.width = x > y ? ratio : 100.0f;
        merged->Scale.height = y > x ? ratio : 100.0f;
    }
    merged->SetScanToScratch(true);
    manager.AddJob(merged, true);
    return 1;
}

// Stops at the first failure, shows its message and returns 0; returns 1 without a message when
// all checks pass.
int CheckBatchJobs(UScanManager& manager)
{
    UMainControl& control = GetMainControl();
    UEngineScanner& scanner = GetEngineScanner();
    std::map<int, uint64_t> driveTotals;
    int failure = 0;
    UScanningJob* last = nullptr;

    // An empty folder passes and adds nothing. A folder without a drive letter is tested only
    // against its own job's need.
    auto checkFolder = [&](const std::string& folder, uint64_t need) {
        if (folder.empty())
            return true;
        if (GetFreeDiskKb(folder.c_str()) < need)
            return false;
        // Jobs that fit one by one may not fit together: two needing 600 KB each pass alone with
        // 1000 KB free, but their total of 1200 fails below.
        if (const int drive = DriveLetter(folder))
            driveTotals[drive] += need;
        return true;
    };

    for (int i = 0; i < manager.PendingCount() && !failure; ++i) {
        UScanningJob* job = manager.JobAt(i);
        last = job;
        // The job must be current before PrepareScan, whose line sizes are tested right after.
        manager.SelectJob(job);
        const bool prepared = manager.PrepareScan() != 0;
        const TRect& r = job->ScanRect;
        if (!prepared || r.left >= r.right || r.top >= r.bottom || manager.pixelsPerLine < 10 ||
            manager.lineCount < 10) {
            failure = kTextScanAreaTooSmall;
            break;
        }
        // One scan line has to fit into a single read block. A negative byte count is raised to 0
        // first, as the unsigned cast would turn it into a huge number.
        if (scanner.GetMaxReadBlock() < uint32_t(std::max(manager.driverBytesPerLine, 0))) {
            failure = kTextWidthOutOfRange;
            break;
        }
        if (job->ScanToFile || job->hasScanFile || job->useProcessor) {
            // The need is in KB with a tenth added: 10,240,000 bytes become about 11,000.
            const uint64_t need = uint64_t(job->EstimateImageBytes() * 1.1 / 1024);
            // A processor job that also saves to a file is counted twice, once for the temporary
            // folder and once for JobPath, even on the same drive.
            if (job->useProcessor && !checkFolder(UIpm().GetTempFolder(), need))
                failure = kTextNoSpaceToSave;
            else if ((job->ScanToFile || job->hasScanFile) && !checkFolder(job->JobPath, need))
                failure = kTextNoSpaceToSave;
        }
    }
    if (!failure) {
        // Drives are numbered from 1 here, so 'C' becomes 3.
        for (const auto& [drive, total] : driveTotals)
            if (GetDriveFreeKb(drive - 'A' + 1) < total) {
                failure = kTextNoSpaceToSave;
                break;
            }
    }
    if (!failure)
        return 1;
    // Selects the listed job behind the failure. When a drive total fails, that is simply the last
    // job examined.
    if (last && last->sourceJob) {
        if (UJobManager* jobs = control.GetJobManager())
            jobs->SetCurrent(last->sourceJob);
        control.RefreshControls(false);
    }
    ShowError(failure);
    return 0;
}

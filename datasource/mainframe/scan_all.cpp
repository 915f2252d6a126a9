// The final scan of every job: file jobs written at once, the others left
// queued for the host's transfers.
#include "velora_control.h"
#include "uwndjoblist.h"

#include "bindings/ipm.h"
#include "bindings/ipm_preset.h"
#include "image/tiff_image.h"
#include "jobs/job_manager.h"
#include "local/msgbox.h"
#include "umyds.h"
#include "ds_entry.h"

#include <memory>

namespace {

constexpr int kTextUnableLaunchProcessor = 24832;

// Negatives are tested first, so an original that is both negative and transparent counts as
// negative.
char LightPathLetter(int32_t original)
{
    if (IsNegativeOriginal(original) || IsNegativeHolderOriginal(original))
        return UImageList::kNegative;
    if (IsTransparencyOriginal(original))
        return UImageList::kTransparency;
    return UImageList::kReflective;
}

std::string OutputPath(const QueuedJobInfo& info)
{
    std::string path = info.jobPath;
    // The directory is created from the path as the job holds it, before the separator is added.
    // The separator is added only when it is not there yet.
    if (!path.empty())
        EnsureDirectory(path.c_str());
    if (path.empty() || path.back() != '\\')
        path += '\\';
    return path + info.jobName;
}

} // namespace

void UVeloraControl::ShowJobAsCurrent(UScanJob* job)
{
    if (!job || !jobManager)
        return;
    // The job must be current before the refresh, because RefreshControls reads the current job.
    // The tool windows are disabled before messages are pumped, so waiting clicks find them
    // disabled.
    jobManager->SetCurrent(job);
    RefreshControls(true);
    EnableToolWindows(false);
    PumpPendingMessages();
}

bool UVeloraControl::ScanAllJobs(bool announce)
{
    if (!jobManager || !scanManager)
        return false;
    const bool processor = operatorType == kOperatorProcessor;
    UIpm ipm;
    std::unique_ptr<UImageList> images;
    if (processor) {
        if (!ipm.IsInstalled()) {
            InstallIpmFromCd();
            return false;
        }
        if (!ipm.IsRunning() && !ipm.Launch()) {
            ShowError(kTextUnableLaunchProcessor);
            return false;
        }
        // A null list marks that no image list is wanted; both the adding and the sending below
        // depend on it.
        if (processorHostLevel != 3)
            images = std::make_unique<UImageList>();
    }

    EnableToolWindows(false);
    bool result = scanManager->QueueJobs(*jobManager, processor);
    QueuedJobInfo info;
    if (result && scanManager->GetCurrentJob(info) && info.sourceJob)
        ShowJobAsCurrent(info.sourceJob);

    // Each pass asks for the first file job again, so the loop ends when none is found or a write
    // fails.
    while (result && scanManager->SelectFirstFileJob(info)) {
        ShowJobAsCurrent(info.sourceJob);
        const std::string path = OutputPath(info);
        if (info.forProcessor) {
            std::string input = ipm.GetTempFolder();
            if (!input.empty() && input.back() != '\\')
                input += '\\';
            input += info.jobName;
            result = scanManager->WriteProcessorInputTiff(input.c_str(), path.c_str());
            if (result && images)
                images->Add(input.c_str(), LightPathLetter(info.original));
        }
        else {
            result = scanManager->ScanJobToFile(path.c_str());
        }
        if (!result)
            break;
        UScanJob* source = info.sourceJob;
        // The job takes a new unique name once its file is written, so its next scan does not
        // reuse the name just written.
        if (source && source->ScanToFile) {
            source->JobName = jobManager->MakeUniqueFileName(source->JobPath, source->JobName);
            if (jobListWindow)
                jobListWindow->RefreshJob(source, true, false);
        }
    }
    // The list is sent after a failed write too; it holds only the files whose write succeeded.
    if (images)
        ipm.SendImageList(*images);

    // Jobs still waiting for transfer keep the scan open: this return skips EndScan and leaves the
    // tool windows disabled. With announce false the host is not told here, and the caller only
    // gets true.
    if (result && scanManager->CountJobsToScan() > 0) {
        if (announce)
            TheMyDS().XferReady();
        return true;
    }
    // Reached after a failure or when no job is left to scan, so both ways close the scan and
    // enable the tool windows again.
    scanManager->EndScan();
    EnableToolWindows(true);
    return result;
}

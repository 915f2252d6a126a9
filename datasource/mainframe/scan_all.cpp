// The final scan of every job: file jobs written at once, the others left
// queued for the host's transfers.
#include "velora_control.h"
#include "uwndjoblist.h"

#include "jobs/job_manager.h"
#include "umyds.h"
#include "ds_entry.h"

namespace {

std::string OutputPath(const QueuedJobInfo& info)
{
    std::string path = info.jobPath;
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
    jobManager->SetCurrent(job);
    RefreshControls(true);
    EnableToolWindows(false);
    PumpPendingMessages();
}

bool UVeloraControl::ScanAllJobs(bool announce)
{
    if (!jobManager || !scanManager)
        return false;
    // The outside processor's binding is not part of this build: its mode
    // cannot scan.
    if (operatorType == kOperatorProcessor)
        return false;

    EnableToolWindows(false);
    bool result = scanManager->QueueJobs(*jobManager, false);
    QueuedJobInfo info;
    if (result && scanManager->GetCurrentJob(info) && info.sourceJob)
        ShowJobAsCurrent(info.sourceJob);

    while (result && scanManager->SelectFirstFileJob(info)) {
        ShowJobAsCurrent(info.sourceJob);
        const std::string path = OutputPath(info);
        result = scanManager->ScanJobToFile(path.c_str());
        if (!result)
            break;
        UScanJob* source = info.sourceJob;
        if (source && source->ScanToFile) {
            source->JobName = jobManager->MakeUniqueFileName(source->JobPath, source->JobName);
            if (jobListWindow)
                jobListWindow->RefreshJob(source, true, false);
        }
    }

    if (result && scanManager->CountJobsToScan() > 0) {
        if (announce)
            TheMyDS().XferReady();
        return true;
    }
    scanManager->EndScan();
    EnableToolWindows(true);
    return result;
}

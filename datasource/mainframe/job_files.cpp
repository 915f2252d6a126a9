// Jobs in files: the settings file's current job, the user's default job,
// job-list files (.TWN), and the two resets of jobs to defaults.
#include "velora_control.h"
#include "uwndpreview.h"
#include "uwndinfo.h"
#include "uwndjoblist.h"

#include "jobs/job_manager.h"
#include "uwndcontrol.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kScaleUnitPercent = 2036;
constexpr int kModelLensOffset = 25;
constexpr int kFilterUsmMedium = 1491;
constexpr char kTempSuffix[] = ".new";

// The last choice of the load dialog: Append or Overwrite.
bool lastLoadAppend = false;

// Makes the profile functions write their cached text to disk.
void FlushIni(const char* file)
{
    // Three null pointers turn this call into a request to flush the file's cached text; no entry
    // is written.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file);
}

// Sections of the file named by the prefix and a number: no list holds more
// jobs than that, whatever its count says.
int CountNumberedSections(const char* file, const char* prefix)
{
    std::vector<char> names(64 * 1024);
    for (;;) {
        const DWORD got = GetPrivateProfileSectionNamesA(names.data(), DWORD(names.size()), file);
        // When the buffer is too small the call returns its size minus 2, so a smaller result
        // means that the list is complete. Otherwise the buffer grows fourfold, from 64 KB up to
        // 256 MB at most, and the names are read again.
        if (got < names.size() - 2 || names.size() >= (1u << 28))
            break;
        names.resize(names.size() * 4);
    }
    const size_t prefixLength = std::strlen(prefix);
    int count = 0;
    // The names lie one after another, each with its own terminating zero; an empty name ends the
    // list.
    for (const char* name = names.data(); *name; name += std::strlen(name) + 1) {
        const size_t length = std::strlen(name);
        // The name must be longer than the prefix, so the bare prefix does not count. With the
        // prefix "Job", the sections "Job0" and "job12" count, "Job" and "Job1a" do not.
        if (length > prefixLength && _strnicmp(name, prefix, prefixLength) == 0 &&
            std::all_of(name + prefixLength, name + length, [](char c) { return c >= '0' && c <= '9'; }))
            ++count;
    }
    return count;
}

} // namespace

bool UVeloraControl::LoadSettingsFile(HWND owner)
{
    std::string path;
    bool append = lastLoadAppend;
    // The dialog starts from the last choice; a cancelled dialog returns before that choice is
    // updated.
    if (!GetMainFactory().Dialogs().AskLoadFile(owner, path, append))
        return false;
    lastLoadAppend = append;
    ReadJobListFile(path.c_str(), kJobSectionPrefix, !append);
    RefreshControls(true);
    return true;
}

// Reads the sections numbered from 0 and adds them to the list, all with one common original. If
// the file yields no section, the loop does not run and the present list stays, even with replace
// set.
void UVeloraControl::ReadJobListFile(const char* file, const char* prefix, bool replace)
{
    if (!jobManager)
        return;
    // In append mode the present list decides the original that the new jobs must take.
    int32_t original = GetCurrentJob() ? GetCurrentJob()->Original : kOriginalFlatbed;
    const int count = std::min(ReadJobCount(file), CountNumberedSections(file, prefix));
    UJobManager::ManyJobsScope adding(*jobManager);
    for (int i = 0; i < count; ++i) {
        auto job = std::make_unique<UScanJob>();
        char section[64];
        std::snprintf(section, sizeof section, "%s%d", prefix, i);
        job->ReadSection(file, section, true);
        // The old list is deleted only once the first new job has been read, and only in this
        // first pass, so later passes do not remove jobs just added.
        if (i == 0 && replace) {
            // The thumbnails go first: they point at the jobs about to be freed.
            if (jobListWindow)
                jobListWindow->Clear();
            jobManager->DeleteAll();
            // FixOriginal does not ask for the transparency unit, so a transparency job on a
            // scanner without one is turned to flatbed before it.
            if (job->IsTransparency() && !Scanner().IsTransparencyUnitInstalled())
                job->Original = kOriginalFlatbed;
            FixOriginal(*job);
            original = job->Original;
        }
        // In append mode this can apply to the first job too; with replace, only later jobs can
        // differ. FixOriginal may change the original once more, so it comes before the frame is
        // fitted.
        if (job->Original != original) {
            job->Original = original;
            FixOriginal(*job);
            FitFrameToScanArea(*job);
            ClampCustomResolution(*job);
            ClearFocusIfUnsupported(*job);
        }
        FixScanMode(*job);
        // Until here the unique_ptr frees the job if something throws. From here on the manager
        // holds it, and the job list window gets the same pointer.
        UScanJob* added = job.release();
        jobManager->AddJob(added);
        if (jobListWindow)
            jobListWindow->AddJob(added);
    }
}

void UVeloraControl::SaveSettings()
{
    if (const UScanJob* job = GetCurrentJob())
        SaveSettingsAndJob(*job);
}

void UVeloraControl::SaveSettingsAndJob(const UScanJob& job)
{
    const std::string file = GetSettingsFile(false);
    // The unit chosen in the scale panel is fetched first, so that scaleUnit is current when the
    // settings are written.
    if (previewWindow && previewWindow->scalePanel)
        scaleUnit = previewWindow->scalePanel->GetUnitCommand();
    SaveControlSettings(file.c_str(), GetSectionName().c_str());
    job.WriteSection(file.c_str(), kJobSectionName);
}

void UVeloraControl::SaveControlSettings(const char* file, const char* section)
{
    if (uiShown) {
        struct Place {
            TWindow* window;
            TRect* rect;
        };
        for (const Place& place : {Place{controlPanel, &wndControlRect}, Place{previewWindow, &wndPreviewRect},
                                   Place{jobListWindow, &wndJobListRect}, Place{infoWindow, &wndPixelInfoRect}}) {
            // A window that was not created keeps the rectangle it had before.
            if (!place.window || !place.window->GetHandle())
                continue;
            ::GetWindowRect(place.window->GetHandle(), place.rect);
            // A top of -1 marks a minimised window. The same rectangles go into
            // ComputeToolWindowLayout when the windows are next built.
            if (IsIconic(place.window->GetHandle()))
                place.rect->top = -1;
        }
    }
    WriteSettings(file, section);
}

// The list goes to a file beside the target first; the target is replaced
// only when every section was written, so a failing disk keeps the old list.
bool UVeloraControl::WriteJobList(const std::string& path, bool allJobs)
{
    if (!jobManager || !GetCurrentJob())
        return false;
    // Being in the target's folder, the file can be moved by a plain rename; MoveFileExA is not
    // given the flag that allows copying to another volume.
    const std::string temp = path + kTempSuffix;
    // Profile writes merge into an existing file, so sections left by an interrupted save would
    // otherwise stay in the new list.
    DeleteFileA(temp.c_str());
    const int count = allJobs ? jobManager->Count() : 1;
    bool written = WriteJobCount(temp.c_str(), count) != FALSE;
    for (int i = 0; written && i < count; ++i) {
        const UScanJob* job = allJobs ? jobManager->JobAt(i) : GetCurrentJob();
        const std::string section = JobSectionName(i);
        job->WriteSection(temp.c_str(), section.c_str());
    }
    FlushIni(temp.c_str());
    // The section writes give no result here, so success is judged by reading back: each section
    // must be found current, and then the count must match.
    for (int i = 0; written && i < count; ++i)
        written = !UScanJob::IsSectionOutdated(temp.c_str(), JobSectionName(i).c_str());
    written = written && ReadJobCount(temp.c_str()) == count;
    if (!written || !MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(temp.c_str());
        return false;
    }
    return true;
}

bool UVeloraControl::SaveSettingsAs(HWND owner)
{
    std::string path;
    bool allJobs = true;
    if (!GetMainFactory().Dialogs().AskSaveFile(owner, path, allJobs))
        return false;
    return WriteJobList(path, allJobs);
}

void UVeloraControl::LoadUserDefaultJob()
{
    UScanJob* job = GetCurrentJob();
    if (!job)
        return;
    const std::string file = GetSettingsFile(true);
    if (UScanJob::IsSectionOutdated(file.c_str(), kJobSectionName))
        ResetCurrentJob();
    else
        job->ReadSection(file.c_str(), kJobSectionName, true);
    // Needed on both paths: neither the stored section nor the defaults are bound to hold a scan
    // mode that the control mode offers.
    FixScanMode(*job);
}

void UVeloraControl::SaveUserDefaultJob()
{
    if (const UScanJob* job = GetCurrentJob())
        job->WriteSection(GetSettingsFile(true).c_str(), kJobSectionName);
}

void UVeloraControl::ResetCurrentJob()
{
    UScanJob* job = GetCurrentJob();
    if (!job)
        return;
    // The defaults come first, because the scanner levels and the filter below are set on top of
    // them.
    job->SetDefaults(false);
    if (operatorType == kOperatorFull)
        job->SetScannerDefaultLevels();
    if (operatorType != kOperatorProcessor && Scanner().GetModelId() == kModelLensOffset)
        job->FilterID = kFilterUsmMedium;
    scaleUnit = kScaleUnitPercent;
    RefreshControls(false);
}

// Takes the mode as a parameter instead of reading operatorType. Without a job manager the loop
// ends at once.
void UVeloraControl::ResetToneOfAllJobs(int controlMode)
{
    for (int i = 0; jobManager && i < jobManager->Count(); ++i) {
        UScanJob* job = jobManager->JobAt(i);
        job->ResetToneSettings();
        if (controlMode == kOperatorFull)
            job->SetScannerDefaultLevels();
    }
}

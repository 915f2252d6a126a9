/*
 * Connects the scan jobs and the outside program's binding to the live scanner, the current job,
 * the TWAIN host and the progress dialog. InstallCoreServices registers small adapters and plain
 * functions; from then on the jobs and the binding call through them, and each call looks up its
 * answer afresh. RemoveCoreServices clears the same registrations. The registered host is held by
 * address, so it has to stay alive between the two calls.
 */
#include "wiring/core_services.h"

#include "engine/engine_services.h"
#include "jobs/job_manager.h"
#include "jobs/scan_job.h"
#include "scanner/scanner.h"

#include <dlgscanstatus.h>
#include <ds_entry.h>
#include <umyds.h>

// The facade keeps no state of its own; a UScanner is made for each question
// so that holding the answers never keeps the scanner connection open.

bool UFacadeJobScanner::IsDriverLoaded() { return UScanner().IsDriverLoaded(); }
bool UFacadeJobScanner::HasAlternativeLens() { return UScanner().HasAlternativeLens(); }
bool UFacadeJobScanner::SupportsMoreBits() { return UScanner().SupportsMoreBits(); }
int UFacadeJobScanner::GetOpticalResolutionX(bool alternativeLens)
{
    return UScanner().GetOpticalResolutionX(alternativeLens);
}
// The jobs' light paths number the document sources as the facade does.
TRect UFacadeJobScanner::GetScanAreaIn1200(int lightPath, bool alternativeLens)
{
    return UScanner().GetScanAreaIn1200(lightPath, alternativeLens);
}
// The results land in the caller's ints before the temporary UScanner is destroyed at the end of
// the statement, so nothing refers back to it.
void UFacadeJobScanner::GetDefaultLevels(int lightPath, int& highlight, int& shadow, int& gamma100)
{
    UScanner().GetDefaultLevels(lightPath, highlight, shadow, gamma100);
}
int UFacadeJobScanner::GetDefaultLineartBrightness() { return UScanner().GetDefaultLineartBrightness(); }
int UFacadeJobScanner::GetToneCurveValue(int level, int channel)
{
    return UScanner().GetToneCurveValue(level, channel);
}

int UCoreJobHost::GetHostKind() { return CurrentHostKind(); }
std::string UCoreJobHost::GetProcessorOutputFolder() { return UIpm().GetOutputFolder(); }
void UCoreJobHost::LoadFactoryPreset(UScanJob& job, bool reportMissing)
{
    // Wraps the caller's job by reference, so the preset's changes land in it directly. The
    // leading :: on the call below is needed: a plain name would find this member function, which
    // does not accept the wrapper.
    UScanJobPreset preset(job);
    ::LoadFactoryPreset(preset, reportMissing);
}

int UScanJobPreset::GetScanMode() const { return job.ScanMode; }
void UScanJobPreset::SetScanMode(int mode) { job.ScanMode = mode; }
bool UScanJobPreset::IsNegative() const { return job.IsNegative(); }
bool UScanJobPreset::IsTransmissive() const { return job.IsTransparency(); }
bool UScanJobPreset::IsColor() const { return job.IsColor(); }
void UScanJobPreset::SetBrightness(int32_t value) { job.Brightness = value; }
void UScanJobPreset::SetAutoAdjust(int32_t value) { job.AutoAdjust = value; }
void UScanJobPreset::SetHighlight(int32_t value, int channel) { job.SetHighlight(value, channel); }
void UScanJobPreset::SetShadow(int32_t value, int channel) { job.SetShadow(value, channel); }
// Gamma stays an integer scaled by 100 all the way into the job: 113 stands for 1.13.
void UScanJobPreset::SetGamma(int32_t gamma100, int channel) { job.SetGamma(gamma100, channel); }
void UScanJobPreset::SetImageInvert(int32_t value) { job.ImageInvert = value; }
// Hands out a reference, so the preset edits the curve in place and no setter is needed.
UCurve& UScanJobPreset::GetCurve(int channel) { return job.GetCurve(channel); }
// Written straight into the channel's entry, unlike SetHighlight, which goes through the job's own
// setter.
void UScanJobPreset::SetOutHighlight(int32_t value, int channel) { job.OutHighlight.At(channel) = value; }
void UScanJobPreset::SetOutShadow(int32_t value, int channel) { job.OutShadow.At(channel) = value; }
void UScanJobPreset::SetDefaults(bool full) { job.SetDefaults(full); }

// Both UCoreJobHost and the binding's host kind query come through here, so they cannot disagree.
int CurrentHostKind() { return static_cast<int>(TheMyDS().GetHostKind()); }

// Fills two independent groups of facts. A group whose source is absent is left untouched, so the
// caller should pass initialised facts: with a job but no scanner the result is true, yet modelId
// keeps its old value.
bool CurrentScanFacts(IpmScanFacts& facts)
{
    // One named scanner serves all the questions below and is let go on return.
    UScanner scanner;
    const bool scannerOpen = scanner.IsDriverLoaded();
    if (scannerOpen) {
        facts.modelId = scanner.GetModelId();
        facts.sVariant = scanner.IsSVariant();
        facts.firmware = scanner.GetFirmwareText();
        facts.hasTwoLenses = scanner.HasAlternativeLens();
        facts.opticalResolution = scanner.GetOpticalResolutionX(false);
        facts.altOpticalResolution = scanner.GetOpticalResolutionX(true);
    }
    UJobManager* jobs = GetMainControl().GetJobManager();
    // Without a job manager there is no job either, and the job facts are skipped.
    const UScanJob* job = jobs ? jobs->GetCurrentJob() : nullptr;
    if (job) {
        facts.scanMode = job->ScanMode;
        facts.negative = job->IsNegative();
        facts.transmissive = job->IsTransparency();
        facts.highPowerLens = job->UsesHighPowerLens();
        facts.outputResolutionX = job->GetOutputResolutionX();
        facts.outputResolutionY = job->GetOutputResolutionY();
    }
    return scannerOpen || job;
}

namespace {

// Adapts the source's status dialog to the binding's interface, turning bools into the dialog's
// int flags.
class ScanStatusBox : public IpmStatusBox {
public:
    ScanStatusBox(TWindow* parent, bool showProgressBar, bool hideAbort)
        : box(std::make_unique<UDlgScanStatus>(parent))
    {
        // Both flags are set before Create so that the window is built with them in place.
        box->showProgressBar = showProgressBar ? 1 : 0;
        box->hideAbort = hideAbort ? 1 : 0;
        box->Create();
    }
    void ShowStatus(bool show) override { box->ShowStatus(show ? 1 : 0); }
    bool IsShown() const override { return box->IsWindowVisible(); }
    void SetText(const char* text) override { box->SetText(text); }
    void SetTextById(int textId) override { box->SetTextById(textId); }
    void SetProgress(int percent, bool showText) override { box->SetProgress(percent, showText ? 1 : 0); }
    void BringToTop() override
    {
        // Skipped when there is no window. The zero position and size are ignored because of the
        // flags, and the box is raised without taking the focus from the active window.
        if (box->GetHandle())
            ::SetWindowPos(box->GetHandle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    bool PumpMessages() override { return box->PumpMessages() != 0; }

private:
    // Sole owner of the dialog, which therefore ends with this wrapper.
    std::unique_ptr<UDlgScanStatus> box;
};

// Static lifetime keeps the pointer given to SetJobScanner valid for as long as it is registered.
UFacadeJobScanner facadeJobScanner;

}  // namespace

std::unique_ptr<IpmStatusBox> MakeIpmStatusBox(bool showProgressBar, bool hideAbort)
{
    // The parent is looked up when a box is made, not at installation, so it is the frame window
    // of that moment.
    return std::make_unique<ScanStatusBox>(GetMainControl().GetFrameWindow(), showProgressBar, hideAbort);
}

void InstallCoreServices(UJobHost& host)
{
    SetJobScanner(&facadeJobScanner);
    SetJobHost(&host);
    SetIpmScanFactsSource(CurrentScanFacts);
    SetIpmHostKindQuery(CurrentHostKind);
    SetIpmStatusBoxFactory(MakeIpmStatusBox);
}

// Clears the registrations in the reverse order of installing. Call it before the host is
// destroyed, or the jobs would be left with a dangling pointer.
void RemoveCoreServices()
{
    SetIpmStatusBoxFactory(nullptr);
    SetIpmHostKindQuery(nullptr);
    SetIpmScanFactsSource(nullptr);
    SetJobHost(nullptr);
    SetJobScanner(nullptr);
}

// The data source's answers to what the scan jobs, the outside program's
// binding and its progress box ask of the rest of the source: the scanner
// facade, the TWAIN host, the current job and the dialogs. The main frame
// installs them when the source opens and removes them when it unloads.
#pragma once

#include "bindings/ipm.h"
#include "bindings/ipm_preset.h"
#include "bindings/ipm_record.h"
#include "jobs/job_services.h"

#include <memory>

class UScanJob;

// The job's scanner questions answered by the scanner facade.
class UFacadeJobScanner : public UJobScanner {
public:
    bool IsDriverLoaded() override;
    bool HasAlternativeLens() override;
    bool SupportsMoreBits() override;
    int GetOpticalResolutionX(bool alternativeLens) override;
    TRect GetScanAreaIn1200(int lightPath, bool alternativeLens) override;
    void GetDefaultLevels(int lightPath, int& highlight, int& shadow, int& gamma100) override;
    int GetDefaultLineartBrightness() override;
    int GetToneCurveValue(int level, int channel) override;
};

// The host questions that need no main frame: the TWAIN host's kind, the
// outside program's output folder and the factory presets. The control mode
// and the printer-profile menus are the main frame's, in its subclass.
class UCoreJobHost : public UJobHost {
public:
    int GetHostKind() override;
    std::string GetProcessorOutputFolder() override;
    void LoadFactoryPreset(UScanJob& job, bool reportMissing) override;
};

// A scan job as the factory presets change it.
class UScanJobPreset : public IpmPresetJob {
public:
    explicit UScanJobPreset(UScanJob& job) : job(job) {}
    int GetScanMode() const override;
    void SetScanMode(int mode) override;
    bool IsNegative() const override;
    bool IsTransmissive() const override;
    bool IsColor() const override;
    void SetBrightness(int32_t value) override;
    void SetAutoAdjust(int32_t value) override;
    void SetHighlight(int32_t value, int channel) override;
    void SetShadow(int32_t value, int channel) override;
    void SetGamma(int32_t gamma100, int channel) override;
    void SetImageInvert(int32_t value) override;
    UCurve& GetCurve(int channel) override;
    void SetOutHighlight(int32_t value, int channel) override;
    void SetOutShadow(int32_t value, int channel) override;
    void SetDefaults(bool full) override;

private:
    UScanJob& job;
};

// The TWAIN host's kind as the data source object recognised it at open.
int CurrentHostKind();
// The descriptor's facts: the current job of the main frame's job manager
// and the open scanner; false when there is neither.
bool CurrentScanFacts(IpmScanFacts& facts);
// The data source's progress box (dialog 304), owned by the main frame's
// window, created hidden.
std::unique_ptr<IpmStatusBox> MakeIpmStatusBox(bool showProgressBar, bool hideAbort);

// Installs the facade as the jobs' scanner, host (the main frame's subclass
// of UCoreJobHost) as the jobs' host, and the facts, host kind and progress
// box of the program binding.
void InstallCoreServices(UJobHost& host);
// Puts every stand-in answer back.
void RemoveCoreServices();

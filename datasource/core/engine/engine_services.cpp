/*
 * Keeps two process-wide pointers, one to the scanner and one to the main frame's services, and
 * looks them up on each call, so a newly installed object takes effect at once. While a pointer is
 * null, its getter answers with a built-in object instead, so callers need no null test. The
 * scan-time helpers reach their window through the main control, and the default dialogs and
 * colour conversion are built here on demand.
 */
#include "engine/engine_services.h"

#include "bindings/color_match.h"
#include "scanner/scanner.h"

#include <dlgscannererror.h>
#include <dlgscanstatus.h>
#include <dlgtime.h>

namespace {

// The engine's box as the dialogs make it.
class ScanStatusDialog : public UScanStatusBox {
public:
    ScanStatusDialog(TWindow* parent, bool hideAbort) : box(std::make_unique<UDlgScanStatus>(parent))
    {
        // Set before Create so that the window is built with the flag already in place.
        box->hideAbort = hideAbort ? 1 : 0;
        box->Create();
    }
    void ShowStatus(bool show) override { box->ShowStatus(show ? 1 : 0); }
    // The handle is tested first, so a box without a window counts as not shown.
    bool IsShown() override { return box->GetHandle() && box->IsWindowVisible(); }
    void SetText(const char* text) override { box->SetText(text); }
    void SetTextById(int textId) override { box->SetTextById(textId); }
    void SetProgress(int percent, bool showText) override { box->SetProgress(percent, showText); }
    bool PumpMessages() override { return box->PumpMessages() != 0; }

private:
    std::unique_ptr<UDlgScanStatus> box;
};

// A data source without windows, in full-control mode.
class NoMainControl : public UMainControl {
public:
    bool SetupColorTransform(UScanJob&, int) override { return false; }
    bool ApplyColorMatchToPreview(int) override { return false; }
    void UpdatePreviewImage(int) override {}
    void RefreshControls(bool) override {}
    TWindow* GetDialogParent() override { return nullptr; }
    TWindow* GetFrameWindow() override { return nullptr; }
    void RefreshJob(UScanJob*, bool, bool) override {}
    bool HasInfoWindow() override { return false; }
    bool UpdateColorTransform() override { return false; }
    // Callers have to test for null, as the batch check does before selecting a failed job.
    UJobManager* GetJobManager() override { return nullptr; }
    int GetControlMode() override { return 1940; }
    // Not the batch type, so queueing neither groups nor merges jobs while this control is in
    // force.
    int GetScanType() override { return kScanTypeMultiple; }
    // Queueing changes a copy's normalQuality only for the value 1, so 0 leaves it as the job had
    // it.
    int GetScanQuality() override { return 0; }
    int GetHostKind() override { return 4; }
    // Null turns the scan-time helpers below into no-ops.
    UDlgTime* GetScanTimeWindow() override { return nullptr; }
};

// Neither pointer owns its object: whoever installs one must keep it alive until another, or null,
// is set.
UEngineScanner* installedScanner = nullptr;
UMainControl* installedControl = nullptr;

}  // namespace

void SetEngineScanner(UEngineScanner* scanner) { installedScanner = scanner; }

// The facade is created on first use and lives until the process ends. A caller that stores the
// reference would miss a later SetEngineScanner.
UEngineScanner& GetEngineScanner()
{
    static UFacadeScanner facade;
    return installedScanner ? *installedScanner : facade;
}

// The caller owns the box, and destroying it destroys the dialog. Without a main frame the parent
// is null.
std::unique_ptr<UScanStatusBox> UMainControl::CreateStatusBox(bool hideAbort)
{
    return std::make_unique<ScanStatusDialog>(GetFrameWindow(), hideAbort);
}

bool UMainControl::ApplyColorTransform(uint32_t bytesPerLine, int lines, int inKind, int outKind,
                                       int sampleSize, void* input, void* output)
{
    // Each band gets a fresh UColorMatch, so nothing kept in the object itself carries over from
    // one band to the next.
    return UColorMatch().ApplyTransform(bytesPerLine, lines, inKind, outKind, sampleSize, input,
                                        output);
}

void UMainControl::ShowScannerError(TWindow* parent)
{
    // The dialog lives only for this statement; Execute returns once the user has closed it.
    UDlgScannerError(parent).Execute();
}

void ResetScanTime()
{
    if (UDlgTime* window = GetMainControl().GetScanTimeWindow())
        window->Reset();
}

// Forwards the start (begin true) or end of a phase to the matching window step. Calls without a
// window are dropped, so the engine can report phases unconditionally.
void ScanTimePhase(int phase, bool begin)
{
    UDlgTime* window = GetMainControl().GetScanTimeWindow();
    if (!window)
        return;
    switch (phase) {
    case kPhaseWarmup: window->WarmupPhase(begin); break;
    case kPhaseCalibrate: window->CalibratePhase(begin); break;
    case kPhaseRead: window->ReadPhase(begin); break;
    // Takes kPhasePark and also any value outside the enum.
    default: window->ParkPhase(begin); break;
    }
}

bool IsScanTimeVisible()
{
    UDlgTime* window = GetMainControl().GetScanTimeWindow();
    // The order matters: the window must exist, then have a handle, before its visibility is asked
    // for.
    return window && window->GetHandle() && window->IsWindowVisible();
}

void SetMainControl(UMainControl* control) { installedControl = control; }

UMainControl& GetMainControl()
{
    static NoMainControl none;
    return installedControl ? *installedControl : none;
}

// The facade keeps no state of its own: every call works on the process's
// one connection and records.
bool UFacadeScanner::GetImageSize(UdImageSizeRequest* request, int32_t& bytesPerLine,
                                  int32_t& lines)
{
    // A temporary UScanner per call is enough here, and in the forwarders below, because it holds
    // nothing that the next call needs.
    return UScanner().GetImageSize(request, bytesPerLine, lines);
}
bool UFacadeScanner::SetScanParameters(UdParameterRequest* request)
{
    return UScanner().SetScanParameters(request);
}
bool UFacadeScanner::StartScan() { return UScanner().StartScan(); }
bool UFacadeScanner::IsBusy() { return UScanner().IsBusy(); }
bool UFacadeScanner::ReadData(void* buffer, uint32_t& count)
{
    return UScanner().ReadData(buffer, count);
}
bool UFacadeScanner::EndScan(bool park, bool wait) { return UScanner().EndScan(park, wait); }
int UFacadeScanner::GetReadyTimeout() { return UScanner().GetReadyTimeout(); }
uint32_t UFacadeScanner::GetMaxReadBlock() { return UScanner().GetMaxReadBlock(); }
int UFacadeScanner::GetBaseResolution() { return UScanner().GetBaseResolution(); }
int UFacadeScanner::GetMaxBitDepth() { return UScanner().GetMaxBitDepth(); }
int UFacadeScanner::GetCaptureBitDepth() { return UScanner().GetCaptureBitDepth(); }
bool UFacadeScanner::SupportsMoreBits() { return UScanner().SupportsMoreBits(); }
bool UFacadeScanner::HasLampDensityControl() { return UScanner().HasLampDensityControl(); }
bool UFacadeScanner::SupportsBatchFrames() { return UScanner().SupportsBatchFrames(); }
bool UFacadeScanner::UsesBatchFrames() { return UScanner().UsesBatchFrames(); }
bool UFacadeScanner::UsesFilmHolder() { return UScanner().UsesFilmHolder(); }
bool UFacadeScanner::HasFocusControl() { return UScanner().HasFocusControl(); }
double UFacadeScanner::GetFirmwareVersion() { return UScanner().GetFirmwareVersion(); }
int UFacadeScanner::GetModelId() { return UScanner().GetModelId(); }
int UFacadeScanner::GetOpticalResolutionX(bool alt) { return UScanner().GetOpticalResolutionX(alt); }
int UFacadeScanner::GetOpticalResolutionY(bool alt) { return UScanner().GetOpticalResolutionY(alt); }
int UFacadeScanner::GetFloorResolution() { return UScanner().GetFloorResolution(); }
RECT UFacadeScanner::GetScanAreaIn1200(int source, bool alt)
{
    return UScanner().GetScanAreaIn1200(source, alt);
}
void UFacadeScanner::GetFilmPresets(int highlight[3], int shadow[3], int gamma100[3], int maker,
                                    bool onHolder)
{
    UScanner().GetFilmPresets(highlight, shadow, gamma100, maker, onHolder);
}
// The references returned from here on outlive the temporary UScanner they come from; that holds
// only while the records belong to the process and not to the object.
UdImageSizeRequest& UFacadeScanner::ImageSizeRequest() { return UScanner().ImageSizeRequest(); }
UdParameterRequest& UFacadeScanner::ParameterRequest() { return UScanner().ParameterRequest(); }
UdScanParameters& UFacadeScanner::ScanParameters() { return UScanner().ScanParameters(); }
UdScanOptions& UFacadeScanner::ScanOptions() { return UScanner().ScanOptions(); }
SourceFileRecord& UFacadeScanner::SourceFile() { return UScanner().SourceFile(); }

#include "engine/engine_services.h"

#include "scanner/scanner.h"

namespace {

class NoStatusBox : public UScanStatusBox {
public:
    void ShowStatus(bool show) override { shown = show; }
    bool IsShown() override { return shown; }
    void SetText(const char*) override {}
    void SetTextById(int) override {}
    void SetProgress(int, bool) override {}
    bool PumpMessages() override { return false; }

private:
    bool shown = false;
};

// A data source without windows, in full-control mode.
class NoMainControl : public UMainControl {
public:
    bool SetupColorTransform(UScanJob&, int) override { return false; }
    bool ApplyColorMatchToPreview(int) override { return false; }
    void UpdatePreviewImage(int) override {}
    void RefreshControls(bool) override {}
    HWND GetDialogParent() override { return nullptr; }
    HWND GetFrameWindow() override { return nullptr; }
    void RefreshJob(UScanJob*, bool, bool) override {}
    bool HasInfoWindow() override { return false; }
    bool UpdateColorTransform() override { return false; }
    UJobManager* GetJobManager() override { return nullptr; }
    int GetControlMode() override { return 1940; }
    int GetScanType() override { return kScanTypeMultiple; }
    int GetScanQuality() override { return 0; }
    int GetHostKind() override { return 4; }
    bool ApplyColorTransform(uint32_t, int, int, int, int, void*, void*) override
    {
        return false;
    }
    std::unique_ptr<UScanStatusBox> CreateStatusBox(bool) override
    {
        return std::make_unique<NoStatusBox>();
    }
    void ShowScannerError(HWND) override {}
    void ResetScanTime() override {}
    void ScanTimePhase(int, bool) override {}
    bool IsScanTimeVisible() override { return false; }
};

UEngineScanner* installedScanner = nullptr;
UMainControl* installedControl = nullptr;

}  // namespace

void SetEngineScanner(UEngineScanner* scanner) { installedScanner = scanner; }

UEngineScanner& GetEngineScanner()
{
    static UFacadeScanner facade;
    return installedScanner ? *installedScanner : facade;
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
UdImageSizeRequest& UFacadeScanner::ImageSizeRequest() { return UScanner().ImageSizeRequest(); }
UdParameterRequest& UFacadeScanner::ParameterRequest() { return UScanner().ParameterRequest(); }
UdScanParameters& UFacadeScanner::ScanParameters() { return UScanner().ScanParameters(); }
UdScanOptions& UFacadeScanner::ScanOptions() { return UScanner().ScanOptions(); }
SourceFileRecord& UFacadeScanner::SourceFile() { return UScanner().SourceFile(); }

#include "engine/engine_services.h"

namespace {

// A data source without a scanner: every call fails, every ability is absent.
class NoScanner : public UEngineScanner {
public:
    bool GetImageSize(UdImageSizeRequest*, int32_t&, int32_t&) override { return false; }
    bool SetScanParameters(UdParameterRequest*) override { return false; }
    bool StartScan() override { return false; }
    bool IsBusy() override { return false; }
    bool ReadData(void*, uint32_t& count) override
    {
        count = 0;
        return false;
    }
    bool EndScan(bool, bool) override { return true; }
    int GetReadyTimeout() override { return 60; }
    uint32_t GetMaxReadBlock() override { return 2097152; }
    int GetBaseResolution() override { return 1200; }
    int GetMaxBitDepth() override { return 8; }
    int GetCaptureBitDepth() override { return 8; }
    bool SupportsMoreBits() override { return false; }
    bool HasLampDensityControl() override { return false; }
    bool SupportsBatchFrames() override { return false; }
    bool UsesBatchFrames() override { return false; }
    bool UsesFilmHolder() override { return false; }
    bool HasFocusControl() override { return false; }
    double GetFirmwareVersion() override { return 0.0; }
    int GetModelId() override { return 35; }
    int GetOpticalResolutionX(bool) override { return 1200; }
    int GetOpticalResolutionY(bool) override { return 1200; }
    int GetFloorResolution() override { return 0; }
    RECT GetScanAreaIn1200(int, bool) override { return RECT{0, 0, 10200, 14040}; }
    void GetFilmPresets(int h[3], int s[3], int g[3], int, bool) override
    {
        for (int i = 0; i < 3; ++i) {
            h[i] = 255;
            s[i] = 0;
            g[i] = 100;
        }
    }
    UdImageSizeRequest& ImageSizeRequest() override { return imageSize; }
    UdParameterRequest& ParameterRequest() override { return parameters; }
    UdScanParameters& ScanParameters() override { return scan; }
    UdScanOptions& ScanOptions() override { return options; }
    SourceFileRecord& SourceFile() override { return sourceFile; }

private:
    UdImageSizeRequest imageSize{};
    UdParameterRequest parameters{};
    UdScanParameters scan{};
    UdScanOptions options{};
    SourceFileRecord sourceFile{};
};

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
    static NoScanner none;
    return installedScanner ? *installedScanner : none;
}

void SetMainControl(UMainControl* control) { installedControl = control; }

UMainControl& GetMainControl()
{
    static NoMainControl none;
    return installedControl ? *installedControl : none;
}

// What the scan engine asks of the rest of the data source: the scanner
// facade, the main frame's services and windows, and the dialogs it shows.
// The scanner calls go to the facade and the main frame installs its
// answers; tests put their own in place of either. Until the main frame's
// are installed, those of a data source without windows stand in.
#pragma once

#include "scanner/udrecords.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

class UScanJob;
class UJobManager;
class TWindow;
class UDlgTime;

// The scanner facade's calls that the engine makes, under the facade's names.
class UEngineScanner {
public:
    virtual ~UEngineScanner() = default;
    virtual bool GetImageSize(UdImageSizeRequest* request, int32_t& bytesPerLine,
                              int32_t& lines) = 0;
    virtual bool SetScanParameters(UdParameterRequest* request) = 0;
    virtual bool StartScan() = 0;
    virtual bool IsBusy() = 0;
    virtual bool ReadData(void* buffer, uint32_t& count) = 0;
    virtual bool EndScan(bool park, bool wait) = 0;
    // Seconds.
    virtual int GetReadyTimeout() = 0;
    virtual uint32_t GetMaxReadBlock() = 0;
    virtual int GetBaseResolution() = 0;
    virtual int GetMaxBitDepth() = 0;
    virtual int GetCaptureBitDepth() = 0;
    virtual bool SupportsMoreBits() = 0;
    virtual bool HasLampDensityControl() = 0;
    virtual bool SupportsBatchFrames() = 0;
    virtual bool UsesBatchFrames() = 0;
    virtual bool UsesFilmHolder() = 0;
    virtual bool HasFocusControl() = 0;
    virtual double GetFirmwareVersion() = 0;
    virtual int GetModelId() = 0;
    virtual int GetOpticalResolutionX(bool alt) = 0;
    virtual int GetOpticalResolutionY(bool alt) = 0;
    virtual int GetFloorResolution() = 0;
    virtual RECT GetScanAreaIn1200(int source, bool alt) = 0;
    virtual void GetFilmPresets(int highlight[3], int shadow[3], int gamma100[3], int maker,
                                bool onHolder) = 0;
    // The facade's wired records.
    virtual UdImageSizeRequest& ImageSizeRequest() = 0;
    virtual UdParameterRequest& ParameterRequest() = 0;
    virtual UdScanParameters& ScanParameters() = 0;
    virtual UdScanOptions& ScanOptions() = 0;
    virtual SourceFileRecord& SourceFile() = 0;
};

// The progress and abort box.
class UScanStatusBox {
public:
    virtual ~UScanStatusBox() = default;
    virtual void ShowStatus(bool show) = 0;
    virtual bool IsShown() = 0;
    virtual void SetText(const char* text) = 0;
    virtual void SetTextById(int textId) = 0;
    virtual void SetProgress(int percent, bool showText) = 0;
    // Dispatches waiting messages; answers the abort flag.
    virtual bool PumpMessages() = 0;
};

// Phases of the scan-time window.
enum ScanTimePhase : int { kPhaseWarmup, kPhaseCalibrate, kPhaseRead, kPhasePark };

// The main frame's services and settings as the engine uses them. The
// dialogs are the data source's own unless a test puts others in place.
class UMainControl {
public:
    virtual ~UMainControl() = default;
    virtual bool SetupColorTransform(UScanJob& job, int flag) = 0;
    virtual bool ApplyColorMatchToPreview(int flag) = 0;
    virtual void UpdatePreviewImage(int flag) = 0;
    virtual void RefreshControls(bool partial) = 0;
    // The preview window when it exists, else the main frame's window.
    virtual TWindow* GetDialogParent() = 0;
    virtual TWindow* GetFrameWindow() = 0;
    // UWndJobList::RefreshJob.
    virtual void RefreshJob(UScanJob* job, bool showPath, bool flag) = 0;
    virtual bool HasInfoWindow() = 0;
    // UWndInfo::UpdateColorTransform.
    virtual bool UpdateColorTransform() = 0;
    virtual UJobManager* GetJobManager() = 0;
    // Settings: control mode 1940-1942, scan type 1970-1971, scan quality 0-1.
    virtual int GetControlMode() = 0;
    virtual int GetScanType() = 0;
    virtual int GetScanQuality() = 0;
    virtual int GetHostKind() = 0;
    // The main frame's scan-time window; null when there is none.
    virtual UDlgTime* GetScanTimeWindow() = 0;

    // Converts a band through the transform SetupColorTransform built
    // (UColorMatch::ApplyTransform).
    virtual bool ApplyColorTransform(uint32_t bytesPerLine, int lines, int inKind, int outKind,
                                     int sampleSize, void* input, void* output);

    // The progress and abort box (dialog 304), its window created hidden,
    // owned by the main frame's window.
    virtual std::unique_ptr<UScanStatusBox> CreateStatusBox(bool hideAbort);
    // The scanner-error dialog (dialog 310), modal.
    virtual void ShowScannerError(TWindow* parent);
};

// The scan-time window's steps; nothing without the window.
void ResetScanTime();
void ScanTimePhase(int phase, bool begin);
bool IsScanTimeVisible();

// The engine's calls answered by the scanner facade: the answers in force
// until a test installs its own.
class UFacadeScanner : public UEngineScanner {
public:
    bool GetImageSize(UdImageSizeRequest* request, int32_t& bytesPerLine, int32_t& lines) override;
    bool SetScanParameters(UdParameterRequest* request) override;
    bool StartScan() override;
    bool IsBusy() override;
    bool ReadData(void* buffer, uint32_t& count) override;
    bool EndScan(bool park, bool wait) override;
    int GetReadyTimeout() override;
    uint32_t GetMaxReadBlock() override;
    int GetBaseResolution() override;
    int GetMaxBitDepth() override;
    int GetCaptureBitDepth() override;
    bool SupportsMoreBits() override;
    bool HasLampDensityControl() override;
    bool SupportsBatchFrames() override;
    bool UsesBatchFrames() override;
    bool UsesFilmHolder() override;
    bool HasFocusControl() override;
    double GetFirmwareVersion() override;
    int GetModelId() override;
    int GetOpticalResolutionX(bool alt) override;
    int GetOpticalResolutionY(bool alt) override;
    int GetFloorResolution() override;
    RECT GetScanAreaIn1200(int source, bool alt) override;
    void GetFilmPresets(int highlight[3], int shadow[3], int gamma100[3], int maker,
                        bool onHolder) override;
    UdImageSizeRequest& ImageSizeRequest() override;
    UdParameterRequest& ParameterRequest() override;
    UdScanParameters& ScanParameters() override;
    UdScanOptions& ScanOptions() override;
    SourceFileRecord& SourceFile() override;
};

// Null restores the facade.
void SetEngineScanner(UEngineScanner* scanner);
UEngineScanner& GetEngineScanner();
void SetMainControl(UMainControl* control);
UMainControl& GetMainControl();

// Settings values.
inline constexpr int kScanTypeMultiple = 1970;
inline constexpr int kScanTypeBatch = 1971;

// What the main frame needs of the scanner facade, the scan engine and the
// dialogs, as seams: the data source installs the real ones; tests install
// their own. Dialogs that are not built yet answer Cancel.
#pragma once

#include <owl/geometry.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

class TWindow;
class UDsScanEngine;
class UDsScanner;
class UJobManager;
class UScanJob;
class UScanningJob;
struct UFileOptionRequest;

// One entry of the Still Image device list.
struct ScannerDevice {
    std::string description;
    std::string name;
};

// The scanner facade (one process-wide connection shared by every user).
class UMainScanner {
public:
    virtual ~UMainScanner() = default;
    virtual void SetNetworkMode(bool network) = 0;
    virtual bool IsDriverLoaded() = 0;
    virtual std::string GetDriverLibraryPath() = 0;
    virtual bool ConnectNetwork(const char* productName) = 0;
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual bool IsOpened() = 0;
    virtual bool IsStiInterface() = 0;
    // The still-image device list; false when none is listed.
    virtual bool EnumerateDevices(std::vector<ScannerDevice>& devices) = 0;
    virtual void SetDeviceName(const char* name) = 0;
    virtual bool WaitReady(int source, int retries, bool retryWhileBusy) = 0;
    virtual TRect GetScanAreaIn1200(int source, bool alternativeLens) = 0;
    virtual int GetModelId() = 0;
    virtual bool HasAlternativeLens() = 0;
    virtual int GetOpticalResolutionX(bool alternativeLens) = 0;
    virtual int GetOpticalResolutionY(bool alternativeLens) = 0;
    virtual bool HasFocusControl() = 0;
    virtual bool SupportsNegativeFilmHolder() = 0;
    virtual bool SupportsStripHolder() = 0;
    // Transparencies are taken on film holders.
    virtual bool UsesFilmHolder() = 0;
    virtual bool IsTransparencyUnitInstalled() = 0;
    virtual bool HandlesDeviceChange() = 0;
    virtual bool GetDeviceIdText(std::string& text) = 0;
    virtual bool SupportsMoreBits() = 0;
    virtual void GetDefaultLevels(int source, int& highlight, int& shadow, int& gamma100) = 0;
    virtual int GetDefaultLineartBrightness() = 0;
    virtual float GetDefaultGamma(int source) = 0;
    virtual int GetToneCurveValue(int level, int channel) = 0;
    // The TWAIN layer's view of the same scanner.
    virtual UDsScanner* ForTwain() = 0;
    // The largest resolution the scanner offers; 0 when unknown.
    virtual int GetMaxResolution(bool alternativeLens) { return 0; }

    // --- What the preview scan and the colour set-up read of the scanner.
    // The name the scanner's own input profiles carry as their model.
    virtual std::string GetDisplayName() { return {}; }
    // Reads the lens offset again; true when it changed.
    virtual bool UpdateLensOffset() { return false; }

    // --- What the enable step reads to fit the menus.
    virtual bool HasLampDensityControl() { return true; }
    virtual bool HasDocumentFeeder() { return true; }
    // --- What the scanner information shows.
    virtual std::string GetVendorText() { return {}; }
    virtual std::string GetProductText() { return {}; }
    virtual std::string GetFirmwareText() { return {}; }
    virtual std::string GetDriverVersionText() { return {}; }
    virtual std::string GetTransportText() { return {}; }
    virtual bool IsOnePassColor() { return true; }
    // 0 when the capabilities are not read.
    virtual int GetBaseResolution() { return 0; }
};

// A queued copy as the main frame sees it.
struct QueuedJobInfo {
    UScanJob* sourceJob = nullptr;
    bool toFile = false;
    bool forProcessor = false;
    std::string jobPath;
    std::string jobName;
    int32_t original = 0;
};

// The scan and transfer engine of one open.
class UMainScanEngine {
public:
    virtual ~UMainScanEngine() = default;
    virtual bool QueueJobs(UJobManager& jobs, bool forProcessor) = 0;
    virtual bool GetCurrentJob(QueuedJobInfo& info) = 0;
    // Makes the first queued copy that goes to a file current; false when none.
    virtual bool SelectFirstFileJob(QueuedJobInfo& info) = 0;
    virtual bool ScanJobToFile(const char* path) = 0;
    virtual bool WriteProcessorInputTiff(const char* inputPath, const char* outputPath) = 0;
    virtual int CountJobsToScan() = 0;
    virtual void EndScan() = 0;
    virtual UDsScanEngine* ForTwain() = 0;

    // One copy of a job run on its own, as the preview and the proof do:
    // queued at the front and made current, then prepared, read band by band
    // or into a raw file, and ended.
    virtual bool AddJob(const UScanJob& job, bool preview) = 0;
    virtual bool PrepareScan() = 0;
    virtual int GetBitsPerSample() = 0;
    virtual int GetBytesPerLine() = 0;
    virtual int GetLineCount() = 0;
    virtual int GetXResolution() = 0;
    // size in: the buffer's room; out: the bytes delivered.
    virtual bool ReadNextBand(void* buffer, uint32_t& size) = 0;
    virtual void EndCurrentJob() = 0;
    virtual bool ScanToRawTempFile(const char* path) = 0;
    virtual std::string GetScratchFilePath() = 0;
    virtual std::string GetRotatedFilePath() = 0;

    // A scanning job made ready by its caller (source and output files,
    // colour matching) queued at the front and made current; false when the
    // engine takes none.
    virtual bool AddScanningJob(const UScanningJob& job) { return false; }
};

// A modeless status box (dialog 304) shown while it lives.
class UMainStatusBox {
public:
    virtual ~UMainStatusBox() = default;
    // Switches the progress bar on or off, and moves it (0-100).
    virtual void ShowBar(bool on) {}
    virtual void SetProgress(int percent) {}
};

class UMainDialogs {
public:
    virtual ~UMainDialogs() = default;
    // Dialog 304 without Abort, showing a localised text.
    virtual std::unique_ptr<UMainStatusBox> ShowStatus(HWND parent, int textId) = 0;
    // The scanner link test dialog (311): 1 OK, 2 Cancel, 0 not built.
    virtual int RunScannerTest(HWND parent) = 0;
    // The scanner choice (394): true after OK with the chosen index.
    virtual bool SelectScanner(HWND parent, const std::vector<ScannerDevice>& devices, int& index) = 0;
    // The job-list file dialogs: true after OK with the path and the
    // Append (load) or All Job (save) choice.
    virtual bool AskLoadFile(HWND parent, std::string& path, bool& append) = 0;
    virtual bool AskSaveFile(HWND parent, std::string& path, bool& allJobs) = 0;
    // The modeless scan-time window (383), created hidden unless shown.
    virtual std::unique_ptr<TWindow> CreateScanTimeWindow(TWindow* parent, bool show) = 0;
    // The save dialog with JPEG options (the file dialogs bring it); Cancel
    // until then.
    virtual bool AskFileOptions(HWND parent, UFileOptionRequest& request) { return false; }
};

// Makes a scanner facade user, and the engine of one open.
class UMainFactory {
public:
    virtual ~UMainFactory() = default;
    virtual std::unique_ptr<UMainScanner> MakeScanner() = 0;
    virtual std::unique_ptr<UMainScanEngine> MakeScanEngine() = 0;
    virtual UMainDialogs& Dialogs() = 0;
};

// Null restores the built-in answers (the facade, the engine when it is
// built in, the dialogs there are).
void SetMainFactory(UMainFactory* factory);
UMainFactory& GetMainFactory();

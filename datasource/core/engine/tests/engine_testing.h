// A scanner that renders a known pattern over the bed, and a main frame that
// records what the engine asks of it.
#pragma once

#include "engine/engine_services.h"
#include "engine/scan_manager.h"
#include "jobs/tests/job_test_services.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

// Sample c of pixel (x, y) of a scan window, counted from the window's corner.
inline uint8_t PatternSample(int x, int y, int c) { return uint8_t(x * 7 + y * 13 + c * 50); }

class FakeScanner : public UEngineScanner {
public:
    FakeScanner()
    {
        SetEngineScanner(this);
        jobScanner.alternativeLens = false;
        jobScanner.moreBits = false;
    }
    ~FakeScanner() override { SetEngineScanner(nullptr); }
    // The same scanner as the jobs see it: one lens, eight bits.
    TestScanner jobScanner;

    // Pixels across the window at the resolution, as the driver renders it.
    static int32_t Pixels(int32_t from, int32_t to, int32_t res) { return (to - from + 1) * res / 1200; }
    static int32_t BytesFor(const UdImageSizeRequest& r, int32_t pixels);
    static void WindowSize(const UdImageSizeRequest& r, int32_t& bytesPerLine, int32_t& lines);

    bool GetImageSize(UdImageSizeRequest* request, int32_t& bytesPerLine, int32_t& lines) override;
    bool SetScanParameters(UdParameterRequest* request) override;
    bool StartScan() override;
    bool IsBusy() override
    {
        if (onBusyPoll)
            onBusyPoll();
        return busyPolls-- > 0;
    }
    bool ReadData(void* buffer, uint32_t& count) override;
    bool EndScan(bool park, bool wait) override
    {
        endScans.push_back({park, wait});
        return true;
    }
    int GetReadyTimeout() override { return 60; }
    uint32_t GetMaxReadBlock() override { return maxReadBlock; }
    int GetBaseResolution() override { return 1200; }
    int GetMaxBitDepth() override { return 8; }
    int GetCaptureBitDepth() override { return 8; }
    bool SupportsMoreBits() override { return false; }
    bool HasLampDensityControl() override { return false; }
    bool SupportsBatchFrames() override { return batchFrames; }
    bool UsesBatchFrames() override { return batchFrames; }
    bool UsesFilmHolder() override { return false; }
    bool HasFocusControl() override { return false; }
    double GetFirmwareVersion() override { return 1.0; }
    int GetModelId() override { return 30; }
    int GetOpticalResolutionX(bool) override { return 1200; }
    int GetOpticalResolutionY(bool) override { return 1200; }
    int GetFloorResolution() override { return 300; }
    RECT GetScanAreaIn1200(int, bool) override { return RECT{0, 0, 10200, 14040}; }
    void GetFilmPresets(int h[3], int s[3], int g[3], int, bool) override
    {
        for (int i = 0; i < 3; ++i) {
            h[i] = 200;
            s[i] = 20;
            g[i] = 150;
        }
    }
    UdImageSizeRequest& ImageSizeRequest() override { return sizeRequest; }
    UdParameterRequest& ParameterRequest() override { return parameters; }
    UdScanParameters& ScanParameters() override { return scan; }
    UdScanOptions& ScanOptions() override { return options; }
    SourceFileRecord& SourceFile() override { return sourceFile; }

    // Knobs.
    int busyPolls = 0;
    std::function<void()> onBusyPoll;
    bool failStart = false;
    bool zeroLines = false;
    // Line counts the driver answers to its next size queries, one each, before
    // it answers the window's own again; its image ends at the last answer.
    std::deque<int32_t> scriptedLines;
    bool batchFrames = false;
    uint32_t maxReadBlock = 2097152;
    // Seen.
    int setParameterCalls = 0;
    std::vector<uint8_t> gammaSent;
    std::vector<std::pair<bool, bool>> endScans;

private:
    UdImageSizeRequest sizeRequest{};
    UdParameterRequest parameters{};
    UdScanParameters scan{};
    UdScanOptions options{};
    SourceFileRecord sourceFile{};
    UdImageSizeRequest scanning{};
    int32_t line = 0;
    int32_t imageLines = INT32_MAX;  // the last scripted answer
};

class FakeStatusBox : public UScanStatusBox {
public:
    explicit FakeStatusBox(int* abortAfter) : abortAfter(abortAfter) {}
    void ShowStatus(bool show) override { shown = show; }
    bool IsShown() override { return shown; }
    void SetText(const char*) override {}
    void SetTextById(int) override {}
    void SetProgress(int, bool) override {}
    bool PumpMessages() override
    {
        if (*abortAfter < 0)
            return false;
        if (*abortAfter == 0)
            return true;
        --*abortAfter;
        return false;
    }

private:
    int* abortAfter;
    bool shown = false;
};

class FakeMainControl : public UMainControl {
public:
    FakeMainControl() { SetMainControl(this); }
    ~FakeMainControl() override { SetMainControl(nullptr); }
    bool SetupColorTransform(UScanJob&, int) override { return true; }
    bool ApplyColorMatchToPreview(int) override { return false; }
    void UpdatePreviewImage(int) override {}
    void RefreshControls(bool) override { ++refreshes; }
    TWindow* GetDialogParent() override { return nullptr; }
    TWindow* GetFrameWindow() override { return nullptr; }
    void RefreshJob(UScanJob*, bool, bool) override {}
    bool HasInfoWindow() override { return false; }
    bool UpdateColorTransform() override { return false; }
    UJobManager* GetJobManager() override { return jobs; }
    int GetControlMode() override { return controlMode; }
    int GetScanType() override { return scanType; }
    int GetScanQuality() override { return 0; }
    int GetHostKind() override { return 4; }
    // RGB to RGB unchanged; RGB to CMYK as the complements with no black.
    bool ApplyColorTransform(uint32_t bytesPerLine, int lines, int, int outKind, int,
                             void* input, void* output) override;
    std::unique_ptr<UScanStatusBox> CreateStatusBox(bool) override
    {
        return std::make_unique<FakeStatusBox>(&abortAfterPumps);
    }
    void ShowScannerError(TWindow*) override { ++scannerErrors; }
    UDlgTime* GetScanTimeWindow() override { return nullptr; }

    UJobManager* jobs = nullptr;
    int controlMode = 1940;
    int scanType = kScanTypeMultiple;
    int abortAfterPumps = -1;  // -1 never
    int scannerErrors = 0;
    int refreshes = 0;
};

// Localised texts of the engine's messages: each message shows its key.
extern const char kEngineTexts[];

// A job over a frame in 1/1200 inch at a resolution code's dpi.
UScanJob MakeJob(int32_t mode, const RECT& frame, int32_t dpi);

// The current job's image, band after band until it ends or a band fails.
std::vector<uint8_t> DeliverImage(UScanManager& manager, uint32_t bandBytes);

// Every sample of an RGB pattern window of w x h pixels.
std::vector<uint8_t> ExpectedRgb(int w, int h);

// A file writer of the build (GRAVOUT.DLL, or the recording RECGRAV.DLL)
// copied into the Windows folder as GRAVOUT.DLL for the test's life.
class FileWriterInWindowsFolder {
public:
    explicit FileWriterInWindowsFolder(const char* buildFile = "GRAVOUT.DLL");
    ~FileWriterInWindowsFolder();
    FileWriterInWindowsFolder(const FileWriterInWindowsFolder&) = delete;
    FileWriterInWindowsFolder& operator=(const FileWriterInWindowsFolder&) = delete;
};

// The folder of the test program, with a trailing backslash.
std::string BuildFolder();
// A file in the temp folder, named apart for this process.
std::string TempFilePath(const char* name);

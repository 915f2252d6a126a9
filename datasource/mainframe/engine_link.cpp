// The scan engine bound to the main frame and the scanner facade.
#include "engine_link.h"

#include "velora_control.h"
#include "uwndpreview.h"
#include "uwndinfo.h"
#include "uwndjoblist.h"

#include "bindings/color_match.h"
#include "dlgtime.h"
#include "engine/ds_scan_engine.h"
#include "engine/engine_services.h"
#include "engine/scan_manager.h"
#include "jobs/job_manager.h"
#include "scanner/scanner.h"

namespace {

// Joins the scan engine to the main frame in both directions. Two thin forwarding objects let the
// engine reach the scanner facade and the frame, while EngineAdapter turns the frame's and the
// TWAIN layer's requests into calls on a UScanManager it owns. InstallEngineServices creates the
// forwarders, keeps them in this file's two static pointers and registers them with the engine as
// raw pointers. MakeEngine is independent of that and gives its caller an adapter with a manager
// of its own. Integer results and flags are turned into bool on the way, nonzero meaning true.
class FacadeForEngine : public UEngineScanner {
public:
    bool GetImageSize(UdImageSizeRequest* request, int32_t& bytesPerLine, int32_t& lines) override
    {
        return facade.GetImageSize(request, bytesPerLine, lines);
    }
    bool SetScanParameters(UdParameterRequest* request) override { return facade.SetScanParameters(request); }
    bool StartScan() override { return facade.StartScan(); }
    bool IsBusy() override { return facade.IsBusy(); }
    bool ReadData(void* buffer, uint32_t& count) override { return facade.ReadData(buffer, count); }
    bool EndScan(bool park, bool wait) override { return facade.EndScan(park, wait); }
    int GetReadyTimeout() override { return facade.GetReadyTimeout(); }
    uint32_t GetMaxReadBlock() override { return facade.GetMaxReadBlock(); }
    int GetBaseResolution() override { return facade.GetBaseResolution(); }
    int GetMaxBitDepth() override { return facade.GetMaxBitDepth(); }
    int GetCaptureBitDepth() override { return facade.GetCaptureBitDepth(); }
    bool SupportsMoreBits() override { return facade.SupportsMoreBits(); }
    bool HasLampDensityControl() override { return facade.HasLampDensityControl(); }
    bool SupportsBatchFrames() override { return facade.SupportsBatchFrames(); }
    bool UsesBatchFrames() override { return facade.UsesBatchFrames(); }
    bool UsesFilmHolder() override { return facade.UsesFilmHolder(); }
    bool HasFocusControl() override { return facade.HasFocusControl(); }
    double GetFirmwareVersion() override { return facade.GetFirmwareVersion(); }
    int GetModelId() override { return facade.GetModelId(); }
    int GetOpticalResolutionX(bool alt) override { return facade.GetOpticalResolutionX(alt); }
    int GetOpticalResolutionY(bool alt) override { return facade.GetOpticalResolutionY(alt); }
    int GetFloorResolution() override { return facade.GetFloorResolution(); }
    RECT GetScanAreaIn1200(int source, bool alt) override { return facade.GetScanAreaIn1200(source, alt); }
    void GetFilmPresets(int highlight[3], int shadow[3], int gamma100[3], int maker, bool onHolder) override
    {
        facade.GetFilmPresets(highlight, shadow, gamma100, maker, onHolder);
    }
    UdImageSizeRequest& ImageSizeRequest() override { return facade.ImageSizeRequest(); }
    UdParameterRequest& ParameterRequest() override { return facade.ParameterRequest(); }
    UdScanParameters& ScanParameters() override { return facade.ScanParameters(); }
    UdScanOptions& ScanOptions() override { return facade.ScanOptions(); }
    SourceFileRecord& SourceFile() override { return facade.SourceFile(); }

private:
    // Held by value, so this facade user lives exactly as long as the forwarder, from one
    // InstallEngineServices call to the one that replaces or removes it.
    UScanner facade;
};

// Answers the engine from the live frame and copies none of its state, so a changed scan type or
// quality shows at the next call. Calls that go through the frame's child windows or its color
// match object test the pointer first, since each of them can be absent.
class FrameForEngine : public UMainControl {
public:
    explicit FrameForEngine(UVeloraControl& frame) : frame(frame) {}

    bool SetupColorTransform(UScanJob& job, int flag) override { return frame.SetupColorTransform(job, flag != 0); }
    bool ApplyColorMatchToPreview(int flag) override { return frame.ApplyColorMatchToPreview(flag != 0); }
    void UpdatePreviewImage(int force) override { frame.UpdatePreviewImage(force != 0); }
    void RefreshControls(bool partial) override { frame.RefreshControls(partial); }
    TWindow* GetDialogParent() override
    {
        // The preview window object can exist without a window handle. It is used as the parent
        // only when it has one; otherwise the frame itself takes that place.
        TWindow* preview = frame.previewWindow;
        return preview && preview->GetHandle() ? preview : &frame;
    }
    TWindow* GetFrameWindow() override { return &frame; }
    void RefreshJob(UScanJob* job, bool showPath, bool flag) override
    {
        // Without a job list window the request is dropped, and the engine is not told.
        if (frame.jobListWindow)
            frame.jobListWindow->RefreshJob(job, showPath, flag);
    }
    bool HasInfoWindow() override { return frame.infoWindow != nullptr; }
    // False means either that there is no information window or that its update returned 0;
    // HasInfoWindow tells the two cases apart.
    bool UpdateColorTransform() override { return frame.infoWindow && frame.infoWindow->UpdateColorTransform() != 0; }
    UJobManager* GetJobManager() override { return frame.GetJobManager(); }
    int GetControlMode() override { return frame.operatorType; }
    int GetScanType() override { return frame.scanType; }
    int GetScanQuality() override { return frame.scanQuality; }
    int GetHostKind() override { return frame.GetHostKind(); }
    bool ApplyColorTransform(uint32_t bytesPerLine, int lines, int inKind, int outKind, int sampleSize,
                             void* input, void* output) override
    {
        // Without a color match object this returns false before input or output is touched. The
        // caller gets the same answer when the transform itself reports 0.
        return frame.colorMatch &&
               frame.colorMatch->ApplyTransform(bytesPerLine, lines, inKind, outKind, sampleSize, input, output);
    }
    // The frame keeps ownership. The cast gives null when there is no window and also when the
    // window is not a UDlgTime, so callers must test the result.
    UDlgTime* GetScanTimeWindow() override { return dynamic_cast<UDlgTime*>(frame.scanTimeWindow.get()); }

private:
    // A reference, so the frame must outlive this object. InstallEngineServices(nullptr) therefore
    // has to run before the frame is destroyed.
    UVeloraControl& frame;
};

// Reads the job without a null test; both callers check the pointer first.
void Fill(const UScanningJob* job, QueuedJobInfo& info)
{
    info.sourceJob = job->sourceJob;
    info.toFile = job->ScanToFile != 0;
    info.forProcessor = job->useProcessor != 0;
    info.jobPath = job->JobPath;
    info.jobName = job->JobName;
    info.original = job->Original;
}

class EngineAdapter : public UMainScanEngine {
public:
    // The unnamed bool is ignored, so queueing runs the same way for either value.
    bool QueueJobs(UJobManager& jobs, bool) override { return UScanManager::QueueJobs(manager, jobs) != 0; }
    // On false, info is left as the caller passed it.
    bool GetCurrentJob(QueuedJobInfo& info) override
    {
        const UScanningJob* job = manager.GetCurrentJob();
        if (!job)
            return false;
        Fill(job, info);
        return true;
    }
    // Searches the pending jobs in index order and stops at the first one that scans to file. With
    // ScanToFile values 0, 1, 1 the job at index 1 is selected and index 2 is not examined. Null
    // entries are skipped; if nothing matches, the selection and info stay unchanged.
    bool SelectFirstFileJob(QueuedJobInfo& info) override
    {
        for (int i = 0; i < manager.PendingCount(); ++i) {
            UScanningJob* job = manager.JobAt(i);
            if (job && job->ScanToFile) {
                manager.SelectJob(job);
                Fill(job, info);
                return true;
            }
        }
        return false;
    }
    bool ScanJobToFile(const char* path) override { return manager.ScanJobToFile(path) != 0; }
    bool WriteProcessorInputTiff(const char* input, const char* output) override
    {
        return manager.WriteProcessorInputTiff(input, output, 0) != 0;
    }
    int CountJobsToScan() override { return manager.CountJobsToScan(); }
    void EndScan() override { manager.EndScan(); }
    UDsScanEngine* ForTwain() override { return &forTwain; }

    bool AddJob(const UScanJob& job, bool preview) override
    {
        // The manager gets a heap copy, so the caller's job is not the object that is queued. The
        // pointer is handed to AddJob and not kept here.
        auto* copy = new UScanningJob(job);
        // Set before AddJob, so the manager receives the job with its preview flag already in
        // place.
        copy->preview = preview ? 1 : 0;
        return manager.AddJob(copy, true) != 0;
    }
    bool AddScanningJob(const UScanningJob& job) override
    {
        // The source is already a scanning job, so there is no preview argument; the flag is
        // whatever the copy carries over.
        return manager.AddJob(new UScanningJob(job), true) != 0;
    }
    bool PrepareScan() override { return manager.PrepareScan() != 0; }
    int GetBitsPerSample() override { return manager.GetBitsPerSample(); }
    int GetBytesPerLine() override { return manager.GetBytesPerLine(); }
    int GetLineCount() override { return manager.GetLineCount(); }
    int GetXResolution() override { return manager.GetXResolution(); }
    bool ReadNextBand(void* buffer, uint32_t& size) override { return manager.ReadNextBand(buffer, size) != 0; }
    void EndCurrentJob() override { manager.EndCurrentJob(); }
    bool ScanToRawTempFile(const char* path) override { return manager.ScanToRawTempFile(path) != 0; }
    std::string GetScratchFilePath() override { return UScanManager::GetScratchFilePath(); }
    std::string GetRotatedFilePath() override { return UScanManager::GetRotatedFilePath(); }

private:
    UScanManager manager;
    // Must stay declared after manager. Members are built in declaration order and destroyed in
    // reverse, so the manager exists for the whole life of this object. Both work on the same
    // manager, which lets the frame and the TWAIN layer see the same jobs.
    UScanManagerEngine forTwain{manager};
};

// These two own the forwarders, while the engine is lent only the raw pointers.
std::unique_ptr<FacadeForEngine> engineScanner;
std::unique_ptr<FrameForEngine> engineFrame;

} // namespace

std::unique_ptr<UMainScanEngine> MakeEngine()
{
    return std::make_unique<EngineAdapter>();
}

void InstallEngineServices(UVeloraControl* frame)
{
    if (!frame) {
        // The engine's pointers are cleared before the objects are destroyed; in the other order
        // it would briefly hold pointers to freed objects.
        SetEngineScanner(nullptr);
        SetMainControl(nullptr);
        engineScanner.reset();
        engineFrame.reset();
        return;
    }
    engineScanner = std::make_unique<FacadeForEngine>();
    engineFrame = std::make_unique<FrameForEngine>(*frame);
    // Registration comes last, when both forwarders exist.
    SetEngineScanner(engineScanner.get());
    SetMainControl(engineFrame.get());
}

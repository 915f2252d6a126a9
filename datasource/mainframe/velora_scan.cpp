// The application object, the library's attach and detach, and the main
// frame's answers to the TWAIN layer and to the jobs.
#include "velora_control.h"
#include "main_ui.h"
#include "uwndpreview.h"
#include "uwndinfo.h"
#include "uwndjoblist.h"
#include "uwndproof.h"
#include "engine/scan_manager.h"
#include "tone/lookup_table.h"

#include "ds_entry.h"
#include "jobs/job_manager.h"
#include "help_launcher.h"
#include "helptopic.h"
#include "mainframe_services.h"
#include "processor.h"
#include "umyds.h"

#include "engine_link.h"
#include "wiring/core_services.h"

namespace {

constexpr char kApplicationName[] = "VeloraScan";

// Set between library attach and detach. GetVeloraControl reads it, so this pointer decides
// whether the adapters below find a frame.
UVeloraScan* application = nullptr;
TModule* libraryModule = nullptr;

// The current job as the TWAIN layer reads and sets it.
class TwainJob : public UDsJob {
public:
    // Keeps a reference and no copy: each setter changes the live job at once, and the adapter
    // must not be used after the job is deleted.
    explicit TwainJob(UScanJob& job) : job(job) {}

    int GetScanMode() override { return job.ScanMode; }
    void SetScanMode(int mode) override { job.ScanMode = mode; }
    int GetOriginal() override { return job.Original; }
    void SetOriginal(int original) override { job.Original = original; }
    bool IsTransparency() override { return job.IsTransparency(); }
    bool IsRgb() override { return job.IsRgb(); }
    bool IsGray() override { return job.IsGray(); }
    bool IsLineArt() override { return job.IsLineart(); }
    int GetBrightness() override { return job.Brightness; }
    void SetBrightness(int value) override { job.Brightness = value; }
    // Both tone methods go through Values, which picks the set for the tone; the channel then
    // selects one entry in it.
    int GetTone(Tone tone, Channel channel) override { return Values(tone).At(channel); }
    void SetTone(Tone tone, Channel channel, int value) override { Values(tone).At(channel) = value; }
    // Reading gives the resolution the job works out, while writing goes through its custom
    // resolution.
    int GetResolution() override { return job.GetResolution(); }
    void SetCustomResolution(int dpi) override { job.SetCustomResolution(dpi); }
    int GetOrientation() override { return job.FlipRotateID; }
    void SetOrientation(int orientation) override { job.FlipRotateID = orientation; }
    int GetPixelFlavor() override { return job.pixelFlavor; }
    void SetPixelFlavor(int flag) override { job.pixelFlavor = flag; }
    // The frame is passed in the job's own unit, 1/1200 inch, and the setter stores it without
    // fitting it to the scan area.
    void GetFrame(RECT& frame) override { frame = job.ScanRect; }
    void SetFrame(const RECT& frame) override { job.ScanRect = frame; }
    // The getter asks the job's own test, whereas the setter writes the stored flag as 0 or 1.
    bool IsMoreBitsScan() override { return job.IsMoreBitsScan(); }
    void SetMoreBitsScan(bool on) override { job.MoreBitsScan = on ? 1 : 0; }
    bool IsScaled() override { return job.Scale.IsScaled(); }
    int GetScaleUnit() override { return job.Scale.unit; }
    double GetScaleWidth() override { return job.Scale.width; }
    double GetScaleHeight() override { return job.Scale.height; }
    double ScaleWidthPercent() override
    {
        // Compares the wanted width with the frame's width. The height is handled the same way
        // with its own extent, so the two percentages may differ.
        return Percent(job.Scale.width, job.ScanRect.right - job.ScanRect.left);
    }
    double ScaleHeightPercent() override
    {
        return Percent(job.Scale.height, job.ScanRect.bottom - job.ScanRect.top);
    }
    // Unit, width and height are stored together because the two sizes have meaning only in that
    // unit. They are narrowed to float, the type the job keeps.
    void SetScale(int unit, double width, double height) override
    {
        job.Scale.unit = unit;
        job.Scale.width = static_cast<float>(width);
        job.Scale.height = static_cast<float>(height);
    }

private:
    // Returns a reference into the job, which is what lets SetTone write through it. A tone that
    // is neither Highlight nor Shadow selects Gamma.
    ChannelValues& Values(Tone tone)
    {
        return tone == Highlight ? job.Highlight : tone == Shadow ? job.Shadow : job.Gamma;
    }
    // The frame's extent is turned from 1/1200 inch into inches before the comparison, so an
    // extent of 2400 goes in as 2.0. The resolution is passed along with the value and its unit,
    // and UUnitXfer works out the percentage.
    double Percent(float value, LONG extent1200)
    {
        const UUnitXfer xfer(job.Scale.unit, value, static_cast<float>(extent1200) / 1200.0f,
                             static_cast<uint32_t>(job.GetResolution()));
        return xfer.GetPercent();
    }

    UScanJob& job;
};

// The main frame's steps for the TWAIN layer.
class TwainMainFrame : public UDsMainFrame {
public:
    // Like the steps below, this looks the frame up at the time of the call and answers false
    // while there is none, so the TWAIN layer may hold this object before the frame exists.
    bool InitMainFrame() override { return Frame() && Frame()->InitMainFrame(); }
    bool BuildMainUi(unsigned short showUI) override
    {
        // The frame itself serves as the parent for the windows to be built.
        return Frame() && Frame()->BuildMainUi(showUI != 0, Frame());
    }
    // The frame's int answer becomes a bool here: nonzero means done.
    bool HideMainUi() override { return Frame() && Frame()->HideMainUi(); }
    bool CloseSource() override { return Frame() && Frame()->CloseSource(); }
    bool PreProcessMsg(MSG& message) override { return Frame() && Frame()->PreProcessMsg(message); }
    void EnableToolWindows(bool enable) override
    {
        if (Frame())
            Frame()->EnableToolWindows(enable);
    }
    bool GetProductName(std::string& text) override { return Frame() && Frame()->GetProductName(text); }
    bool GetCaptionName(std::string& text) override { return Frame() && Frame()->GetCaptionName(text); }
    bool IsNetworkMode() override { return Frame() && Frame()->IsNetworkMode(); }
    // Only stores the level in the frame; without a frame the value is dropped and the field's
    // default of 3 applies later.
    void SetHostProcessorMode(int mode) override
    {
        if (Frame())
            Frame()->processorHostLevel = mode;
    }
    // Goes straight to the processor code and therefore works without a frame.
    int SetIpmHostCallback(void* query) override { return SetProcessorHostQuery(query); }
    // Wraps the current job for the TWAIN layer. The wrapper is reused while the same job stays
    // current, so repeated calls return the same pointer.
    UDsJob* GetCurrentJob() override
    {
        UScanJob* job = Frame() ? Frame()->GetCurrentJob() : nullptr;
        if (!job)
            return nullptr;
        // A different current job replaces the wrapper, which deletes the old one: a pointer
        // handed out for the previous job must not be used after this.
        if (!twainJob || twainJobTarget != job) {
            twainJob = std::make_unique<TwainJob>(*job);
            twainJobTarget = job;
        }
        return twainJob.get();
    }
    // Two things may be absent, the frame and its engine, which InitMainFrame creates. Either way
    // the caller gets null.
    UDsScanEngine* GetScanManager() override
    {
        UMainScanEngine* engine = Frame() ? Frame()->GetScanManager() : nullptr;
        return engine ? engine->ForTwain() : nullptr;
    }
    // The scanner belongs to the frame, so what is returned here must not be used once the frame
    // is deleted.
    UDsScanner* GetScanner() override { return Frame() ? Frame()->Scanner().ForTwain() : nullptr; }

private:
    static UVeloraControl* Frame() { return GetVeloraControl(); }

    // Owned here, together with the address of the job it was made for, which GetCurrentJob
    // compares on each call.
    std::unique_ptr<TwainJob> twainJob;
    UScanJob* twainJobTarget = nullptr;
};

// What jobs ask of the scanner, through the main frame's scanner.
class MainJobScanner : public UJobScanner {
public:
    // Answers whether the device is open, which asks for more than a loaded driver library.
    bool IsDriverLoaded() override { return Device() && Device()->IsOpened(); }
    bool HasAlternativeLens() override { return Device() && Device()->HasAlternativeLens(); }
    bool SupportsMoreBits() override { return Device() && Device()->SupportsMoreBits(); }
    // Without a frame the answer is 0, so a caller that divides by the resolution has to test it
    // first.
    int GetOpticalResolutionX(bool alternativeLens) override
    {
        return Device() ? Device()->GetOpticalResolutionX(alternativeLens) : 0;
    }
    // An empty rectangle stands for no scanner; a job must not take it for a real scan area.
    TRect GetScanAreaIn1200(int lightPath, bool alternativeLens) override
    {
        return Device() ? Device()->GetScanAreaIn1200(lightPath, alternativeLens) : TRect(0, 0, 0, 0);
    }
    // The three results are filled before the device is asked, so they hold the full range 0 to
    // 255 and a gamma of 100, that is 1.00, even when there is no frame.
    void GetDefaultLevels(int lightPath, int& highlight, int& shadow, int& gamma100) override
    {
        highlight = 255;
        shadow = 0;
        gamma100 = 100;
        if (Device())
            Device()->GetDefaultLevels(lightPath, highlight, shadow, gamma100);
    }
    int GetDefaultLineartBrightness() override
    {
        return Device() ? Device()->GetDefaultLineartBrightness() : 0;
    }
    // Without a scanner the curve is a straight line: level 128 gives 128.
    int GetToneCurveValue(int level, int channel) override
    {
        return Device() ? Device()->GetToneCurveValue(level, channel) : level;
    }

private:
    // Testing the frame is enough, because its constructor makes the scanner and keeps it for the
    // frame's life.
    static UMainScanner* Device()
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame ? &frame->Scanner() : nullptr;
    }
};

// The main frame's part of the jobs' host questions; the rest are answered
// by the core's own host.
class MainJobHost : public UCoreJobHost {
public:
    // The full control mode is the answer until there is a frame, the same mode InitMainFrame
    // falls back to when the processor is missing.
    int GetControlMode() override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame ? frame->operatorType : kOperatorFull;
    }
    // The frame owns both profile menus and destroys them in its destructor; callers borrow the
    // handle. It is null until the menus are built.
    HMENU GetRgbPrinterProfileMenu() override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame ? frame->rgbProfileMenu : nullptr;
    }
    HMENU GetCmykPrinterProfileMenu() override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame ? frame->cmykProfileMenu : nullptr;
    }
};

// What the windows, controls and dialogs ask of the main frame.
class MainFrameForDialogs : public UDialogMainFrame {
public:
    // The font belongs to the frame, and each BuildMainUi deletes it and makes a new one. A window
    // must not delete it, nor go on using the handle past the next enable step.
    HFONT GetInterfaceFont() override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame ? frame->uiFont : nullptr;
    }
    // Null covers two cases: no frame, and a frame whose preview window has not been built.
    HWND GetPreviewWindow() override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame && frame->previewWindow ? frame->previewWindow->GetHandle() : nullptr;
    }
    bool UsesFilmHolder() override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame && frame->Scanner().UsesFilmHolder();
    }
    HWND GetDialogParent() override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame ? frame->GetDialogParent() : nullptr;
    }
    // Names the same file the open step reads, because both pass false; without a frame the base
    // class gives its default.
    std::string GetSettingsFile() override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame ? frame->GetSettingsFile(false) : UDialogMainFrame::GetSettingsFile();
    }
    // The last argument is false, so the conversion runs without a box, while ColorMatchImage
    // below lets its caller choose.
    bool ColorMatchBuffer(uint8_t* bytes, uint32_t count, const UScanJob* job) override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame && frame->ColorMatchBuffer(bytes, count, job, false);
    }
    int GetMaxPreviewDpi() override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame ? frame->GetMaxPreviewDpi() : UDialogMainFrame::GetMaxPreviewDpi();
    }
    // Sends a command to the frame method that fits the kind of its data. Kinds without a case of
    // their own go out by id alone, and without a frame the base class handles the command.
    LRESULT Dispatch(const UDispatchedCommand& c) override
    {
        UVeloraControl* frame = GetVeloraControl();
        if (!frame)
            return UDialogMainFrame::Dispatch(c);
        switch (c.kind) {
        case UDispatchedCommand::kRect: return frame->DispatchRectCommand(c.id, c.rect);
        case UDispatchedCommand::kValue: return frame->DispatchValueCommand(c.id, c.value);
        case UDispatchedCommand::kAngle: return frame->DispatchAngleCommand(c.id, c.angle);
        case UDispatchedCommand::kRecord:
            // The record is passed as a pointer and a number of elements. The storage stays with
            // the command, so a handler has to copy what it wants to keep.
            return frame->DispatchRecordCommand(c.id, c.record.data(), int(c.record.size()));
        default: return frame->DispatchCommand(c.id);
        }
    }
    UJobManager* GetJobManager() override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame ? frame->GetJobManager() : nullptr;
    }
    // Returned by value, so changing the result does not touch the frame; SetPreviewRect is the
    // way to write it back.
    TRect GetPreviewRect() override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame ? frame->previewRect : TRect(0, 0, 0, 0);
    }
    // Stores the rectangle as given, with no fitting to the scan area and no redraw; both are left
    // to the caller.
    void SetPreviewRect(const TRect& rect) override
    {
        if (UVeloraControl* frame = GetVeloraControl())
            frame->previewRect = rect;
    }
    // Returns 0 as the tool number when there is no frame.
    int32_t GetCurrentTool() override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame ? frame->currentTool : 0;
    }
    UTooltip* GetTooltip() override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame ? frame->tooltip : nullptr;
    }
    // The handle is null until the interface has been built, so it needs a test even when the
    // frame exists.
    HMENU GetMainMenu() override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame ? frame->mainMenu : nullptr;
    }
    void UpdateWindowMenuChecks() override
    {
        if (UVeloraControl* frame = GetVeloraControl())
            frame->UpdateWindowMenuChecks();
    }
    TRect GetScanAreaIn1200(int source, bool alternativeLens) override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame ? frame->Scanner().GetScanAreaIn1200(source, alternativeLens) : TRect(0, 0, 0, 0);
    }
    bool HasAlternativeLens() override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame && frame->Scanner().HasAlternativeLens();
    }
    // Null is possible with a frame too, since the job manager does not exist before the first
    // open.
    UScanJob* GetCurrentJob() override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame ? frame->GetCurrentJob() : nullptr;
    }
    // The image stays the frame's property and may be exchanged by SwapPreviewImage, so the
    // pointer should be fetched again after a new preview.
    UImage* GetPreviewImage(bool matched) override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame ? frame->GetPreviewImage(matched) : nullptr;
    }
    int GetControlMode() override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame ? frame->operatorType : kOperatorFull;
    }
    bool ApplyColorMatchToPreview(bool force) override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame && frame->ApplyColorMatchToPreview(force);
    }
    void UpdatePreviewImage(bool force) override
    {
        if (UVeloraControl* frame = GetVeloraControl())
            frame->UpdatePreviewImage(force);
    }
    void UpdatePreviewTables() override
    {
        if (UVeloraControl* frame = GetVeloraControl())
            frame->UpdatePreviewTables();
    }
    // The return value does not report success. It says whether the job is line art, and false
    // also comes back when there is no frame and the tables were left as they were.
    bool BuildDisplayTables(const UScanJob& job, ULookupTable& red, ULookupTable& green, ULookupTable& blue,
                            bool withMonitorGamma, bool composeReference, bool noInvert) override
    {
        UVeloraControl* frame = GetVeloraControl();
        if (!frame)
            return false;
        frame->BuildDisplayTables(job, red, green, blue, withMonitorGamma, composeReference, noInvert);
        return job.IsLineart();
    }
    // The job list window's thumbnails.
    void RefreshJob(UScanJob* job, bool showPath, bool erase) override
    {
        // The list window is built later than the frame, so both are tested; without the list
        // there is no row to redraw.
        UVeloraControl* frame = GetVeloraControl();
        if (frame && frame->jobListWindow)
            frame->jobListWindow->RefreshJob(job, showPath, erase);
    }
    // The comparison is a static function on two jobs and needs no frame.
    bool JobColorSettingsDiffer(const UScanJob& a, const UScanJob& b) override
    {
        return UVeloraControl::JobColorSettingsDiffer(a, b);
    }
    // A gamma of 1.0, which leaves levels unchanged, is the answer without a scanner.
    float GetScannerDefaultGamma(int source) override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame ? frame->Scanner().GetDefaultGamma(source) : 1.0f;
    }
    // The information window's readouts and transform.
    void ShowCursorPosition(float x, float y, bool whole) override
    {
        // The information window exists only with a user interface, so each readout finds it anew
        // and is skipped when it is absent.
        if (UWndInfo* info = InfoWindow())
            info->ShowCursorPosition(x, y, whole);
    }
    // When this returns false without a window, columns and rows have not been written, so they
    // may be read only after true.
    bool GetMicroGridSize(int& columns, int& rows) override
    {
        UWndInfo* info = InfoWindow();
        return info && info->GetMicroGridSize(columns, rows);
    }
    void SetMicroColors(const COLORREF* colours, int columns, int rows) override
    {
        if (UWndInfo* info = InfoWindow())
            info->SetMicroColors(colours, columns, rows);
    }
    void FormatPixelValues(int red, int green, int blue, int redAfter, int greenAfter, int blueAfter) override
    {
        // The values are narrowed to bytes without clamping: 300 would become 44. Callers have to
        // keep them within 0 to 255.
        const uint8_t before[3] = {uint8_t(red), uint8_t(green), uint8_t(blue)};
        const uint8_t after[3] = {uint8_t(redAfter), uint8_t(greenAfter), uint8_t(blueAfter)};
        if (UWndInfo* info = InfoWindow())
            info->FormatPixelValues(before, after);
    }
    // A result of 0 also covers the case that there is no information window.
    int UpdateColorTransform() override
    {
        UWndInfo* info = InfoWindow();
        return info ? info->UpdateColorTransform() : 0;
    }
    // The preview window and its scaling panel.
    SIZE GetDefaultPreviewSize() override
    {
        // Taken from the frame's fields, which start at 360 by 470; the base class supplies a size
        // when there is no frame.
        UVeloraControl* frame = GetVeloraControl();
        return frame ? SIZE{frame->defaultPreviewWidth, frame->defaultPreviewHeight}
                     : UDialogMainFrame::GetDefaultPreviewSize();
    }
    int32_t GetScaleUnit() override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame ? frame->scaleUnit : UDialogMainFrame::GetScaleUnit();
    }
    int32_t GetPreviewDpi() override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame ? frame->previewDpi : UDialogMainFrame::GetPreviewDpi();
    }
    // Written without a limit. GetMaxPreviewDpi gives the bound, and the frame's ClampPreviewDpi
    // is the step that enforces it.
    void SetPreviewDpi(int32_t dpi) override
    {
        if (UVeloraControl* frame = GetVeloraControl())
            frame->previewDpi = dpi;
    }
    int32_t GetMaxResolution() override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame ? frame->Scanner().GetMaxResolution(false) : 0;
    }
    int32_t GetScannerModelId() override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame ? frame->Scanner().GetModelId() : 0;
    }
    bool IsNetworkMode() override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame && frame->IsNetworkMode();
    }
    void LocalizeMenu(HMENU menu) override
    {
        if (UVeloraControl* frame = GetVeloraControl())
            frame->LocalizeMenu(menu);
    }
    // The enhancement dialog's operations.
    int32_t GetApplyToPreview() override
    {
        // The answer is 1, meaning on, until a frame can supply the stored choice.
        UVeloraControl* frame = GetVeloraControl();
        return frame ? frame->applyToPreview : 1;
    }
    void SetApplyToPreview(int32_t on) override
    {
        if (UVeloraControl* frame = GetVeloraControl())
            frame->applyToPreview = on;
    }
    // Without a frame the table is left unchanged, so the caller goes on with the values it
    // already had.
    void ApplyMonitorGamma(int channel, ULookupTable& table) override
    {
        if (UVeloraControl* frame = GetVeloraControl())
            frame->ApplyMonitorGamma(channel, table);
    }
    // False means that no transform was set up, which includes having no frame, so the caller must
    // not count on one.
    bool SetupColorTransform(const UScanJob& job, bool forDisplay) override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame && frame->SetupColorTransform(job, forDisplay);
    }
    void RefreshControls(bool jobOnly) override
    {
        if (UVeloraControl* frame = GetVeloraControl())
            frame->RefreshControls(jobOnly);
    }

    // The proof window's uses of the main frame.
    void EnableToolWindows(bool enable) override
    {
        if (UVeloraControl* frame = GetVeloraControl())
            frame->EnableToolWindows(enable);
    }
    bool ColorMatchImage(UImage& image, const UScanJob* job, bool withBox) override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame && frame->ColorMatchImage(image, job, withBox);
    }
    // This turn, like the correction below, takes a whole image and answers false without a frame,
    // in which case the image has not been touched.
    bool KitRotateImage(UImage& image, float angle, RECT& rect) override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame && frame->KitRotateImage(image, angle, rect);
    }
    bool KitProcessImage(UImage& image, void* toneTables, int flag) override
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame && frame->KitProcessImage(image, toneTables, flag);
    }
    // Queues one job and runs it at once, into an image file or a raw temporary file. It does not
    // end the scan: EndScan is a separate call that the user of the result makes.
    bool RunScanningJob(const UScanningJob& job, const std::string& path, bool toImageFile) override
    {
        UVeloraControl* frame = GetVeloraControl();
        UMainScanEngine* engine = frame ? frame->GetScanManager() : nullptr;
        if (!engine)
            return false;
        // If the engine refuses the job, the && stops here and no scan starts, so false can mean
        // either a refused job or a failed scan.
        return engine->AddScanningJob(job) &&
               (toImageFile ? engine->ScanJobToFile(path.c_str()) : engine->ScanToRawTempFile(path.c_str()));
    }
    void EndScan() override
    {
        // Does nothing when the frame or its engine is missing, so it may be called after a
        // RunScanningJob that found no engine.
        UVeloraControl* frame = GetVeloraControl();
        if (UMainScanEngine* engine = frame ? frame->GetScanManager() : nullptr)
            engine->EndScan();
    }
    bool AskFileOptions(HWND owner, UFileOptionRequest& request) override
    {
        // Needs no main frame; the dialog factory gets the owner window and fills in the request.
        return GetMainFactory().Dialogs().AskFileOptions(owner, request);
    }
    // Clears the frame's pointer so that its destructor does not delete a proof window that is
    // already gone. The comparison keeps a late call from an older window from wiping out the
    // pointer to a newer one.
    void ForgetProofWindow(UWndProof* window) override
    {
        UVeloraControl* frame = GetVeloraControl();
        if (frame && frame->proofWindow == window)
            frame->proofWindow = nullptr;
    }

private:
    // Shared lookup for the readouts above; null means no frame or no information window.
    static UWndInfo* InfoWindow()
    {
        UVeloraControl* frame = GetVeloraControl();
        return frame ? frame->infoWindow : nullptr;
    }
};

// The adapters are static objects, so the pointers registered at attach stay valid while the
// library is loaded. They keep no frame pointer and look the frame up on each call, which is why
// they can be registered before it exists.
TwainMainFrame twainMainFrame;
MainFrameForDialogs mainFrameForDialogs;
MainJobScanner mainJobScanner;
MainJobHost mainJobHost;

} // namespace

UVeloraScan::UVeloraScan(TModule& module) : TApplication(kApplicationName, module)
{
    // Started inside a host, the frame stays hidden until a user interface is built.
    nCmdShow = SW_HIDE;
    // Made before the main frame and released after it, so the device keeps a user while the
    // frame's scanner and the temporary one of InitMainFrame come and go.
    lifetimeScanner = GetMainFactory().MakeScanner();
}

UVeloraScan::~UVeloraScan()
{
    // The main frame goes before the lifetime scanner: the last scanner user
    // closes the device.
    delete SetMainWindow(nullptr);
    mainControl = nullptr;
    lifetimeScanner.reset();
}

void UVeloraScan::InitMainWindow()
{
    // The field is assigned after the constructor has finished, so anything that asks for the main
    // frame during construction still gets null.
    mainControl = new UVeloraControl();
    // The application object now holds the window; the destructor takes it back with
    // SetMainWindow(nullptr) and deletes it.
    SetMainWindow(mainControl);
}

// Two stages can yield null: no application object, or one whose InitMainWindow has not run yet.
// The adapters test the result for this reason.
UVeloraControl* GetVeloraControl()
{
    return application ? application->mainControl : nullptr;
}

// Builds the module, the application and the frame, then connects the other layers to them. The
// order matters, because later steps use what earlier ones made.
void VeloraLibraryAttach(HINSTANCE instance)
{
    // A repeated attach keeps the running application and does not register the services again.
    if (application)
        return;
    libraryModule = new TModule(kApplicationName, instance);
    application = new UVeloraScan(*libraryModule);
    // These registrations come before Start. They can, since the adapters give neutral answers
    // until the frame exists.
    UMyDS::SetMainFrame(&twainMainFrame);
    SetDialogMainFrame(&mainFrameForDialogs);
    SetHelpTopicLauncher(ShowHelpTopic);
    // Starting the application runs InitMainWindow, which sets the mainControl that the next line
    // passes on.
    application->Start();
    InstallEngineServices(application->mainControl);
    // The core's services read the main control, so they come after it; the
    // jobs ask the scanner through the main frame's own scanner.
    InstallCoreServices(mainJobHost);
    SetJobScanner(&mainJobScanner);
}

// Undoes the attach. The links from the other layers are cut first, so that they no longer call in
// while the frame is being deleted; only then do the application and its module go.
void VeloraLibraryDetach()
{
    UMyDS::SetMainFrame(nullptr);
    SetDialogMainFrame(nullptr);
    SetHelpTopicLauncher(nullptr);
    // The core services read the main control, so they are removed before the engine loses it and
    // before the frame is deleted, the reverse of the order at attach.
    RemoveCoreServices();
    InstallEngineServices(nullptr);
    // Deletes the main frame as well, through the application's destructor. Clearing the pointer
    // afterwards makes GetVeloraControl answer null and lets a later attach start afresh.
    delete application;
    application = nullptr;
    // The application was constructed on this module and refers to it, so the module has to
    // outlive it.
    delete libraryModule;
    libraryModule = nullptr;
    ForgetAppliedState();
}

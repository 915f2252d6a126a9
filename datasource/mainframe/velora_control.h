// The data source's main frame: an off-screen frame window that owns the
// settings (its UControl base), the job and scan managers, the preview
// images, the colour-matching state and the tool windows, and answers the
// host's open, enable, disable and close steps.
#pragma once

#include <owl/applicat.h>
#include <owl/framewin.h>

#include "control.h"
#include "ds_services.h"
#include "jobs/job_services.h"
#include "jobs/scan_job.h"
#include "main_services.h"
#include "mainframe_services.h"

#include <memory>
#include <string>

class UColorMatch;
class UWndInfo;
class UWndJobList;
class UImage;
class UJobManager;
class ULookupTable;
class UTooltip;
class UWndControl;
class UWndPreview;
class UWndPreviewView;
class UWndProof;
struct RawImageHeader;

inline constexpr const char kDeviceChangeMutexName[] = "MutexToVeskDeviceChange";
inline constexpr const char kMainFrameTitle[] = "VeloraScan V4.0";
inline constexpr const char kJobSectionName[] = "JobSection";

// Window timers of the main frame.
inline constexpr UINT kTimerDeviceRecheck = 109;
inline constexpr UINT kDeviceRecheckDelay = 2000;
inline constexpr DWORD kDeviceChangeWait = 10000;

// Moves (and cuts) a rectangle so that it lies inside another.
TRect FitRectInto(const TRect& outer, const TRect& inner);

class UVeloraControl : public UControl, public TFrameWindow {
public:
    UVeloraControl();
    ~UVeloraControl() override;

    void SetupWindow() override;
    bool PreProcessMsg(MSG& msg) override;

    // --- Host steps
    bool InitMainFrame();
    bool BuildMainUi(bool showUI, TWindow* parent);
    int HideMainUi();
    int CloseSource();
    int EvDeviceChange(UINT event, ULONG_PTR data);
    bool ReopenScanner(bool showBox);
    void EvTimer(UINT timerId);
    void SetFrameTimer(UINT timerId, UINT milliseconds);

    // --- State updates
    void RefreshControls(bool partial);
    void EnableToolWindows(bool enable);

    // --- Job and settings files
    bool LoadSettingsFile(HWND owner);
    void ReadJobListFile(const char* file, const char* prefix, bool replace);
    void SaveSettings();
    void SaveSettingsAndJob(const UScanJob& job);
    bool SaveSettingsAs(HWND owner);
    void LoadUserDefaultJob();
    void SaveUserDefaultJob();
    void ResetCurrentJob();
    void ResetToneOfAllJobs(int controlMode);
    void SaveControlSettings(const char* file, const char* section);

    // --- Job consistency rules
    bool IsScanModeAvailable(int mode);
    bool IsOriginalAvailable(int original);
    bool FixScanMode(UScanJob& job);
    bool FixScanModesOfAllJobs();
    bool FixOriginal(UScanJob& job);
    bool FixOriginalsOfAllJobs();
    bool ForceTiffOutput(UScanJob& job);
    bool ForceTiffOfAllJobs();
    bool FitFrameToScanArea(UScanJob& job);
    bool FitAllFramesToScanArea();
    bool FitPreviewRectToScanArea();
    bool ClearFocusIfUnsupported(UScanJob& job);
    bool ClearFocusOfAllJobs();
    bool ClampCustomResolution(UScanJob& job);
    bool ClampCustomResolutionOfAllJobs();
    void AdjustResolutionForLens(UScanJob& job);
    void AdjustResolutionForLensOfAllJobs();
    void CheckLensResolution(UScanJob* job = nullptr);
    bool SetOriginalOfAllJobs(int original);
    bool FitJobToOriginal(UScanJob& job);
    bool UpdateScaleAspect(UScanJob& job);

    // --- Scanner choice and registry clean-up
    void SelectScannerAtStart(HWND owner, UMainScanner& scanner);
    bool CleanSbp2DeviceKeys();

    // --- Scanning
    bool ScanAllJobs(bool announce);
    static TRect ComputePreviewRect(int sizeId, const TRect& scanArea);
    // The largest preview resolution for previewRect: about 12 million
    // pixels, limited by the scanner, a multiple of 100 and at least 100.
    int GetMaxPreviewDpi();
    // Lowers previewDpi to GetMaxPreviewDpi; true when it did.
    bool ClampPreviewDpi();

    // --- Display tables and colour matching
    void BuildDisplayTables(const UScanJob& job, ULookupTable& red, ULookupTable& green,
                            ULookupTable& blue, bool withMonitorGamma, bool composeReference,
                            bool noInvert);
    void SyncReferenceJob(const UScanJob& job);
    static bool JobColorSettingsDiffer(const UScanJob& a, const UScanJob& b);
    bool MatchedPreviewOutdated(const UScanJob& job);
    bool SetupColorTransform(const UScanJob& job, bool forPreview);
    bool ApplyColorMatchToPreview(bool force);
    bool ColorMatchBuffer(uint8_t* bytes, uint32_t count, const UScanJob* job, bool withBox);
    bool ColorMatchImage(UImage& image, const UScanJob* job, bool withBox);

    // --- Preview scan and colour-management set-up
    // One colour scan of previewRect at previewDpi into previewImage, shown
    // band by band; true when every band arrived.
    bool RunPreviewScan();
    // Opens colour matching; the first success finds the profiles and builds
    // the printer-profile menus.
    bool InitColorManagement();
    // The pane gets the preview (the matched copy in colour matching).
    void UpdatePreviewImage(bool force);
    // The pane's picker and display tables, and the information window's.
    void UpdatePreviewTables();
    // Every thumbnail of the job list is drawn again.
    void RedrawAllThumbnails();
    // The preview pane among the preview window's children; null without.
    UWndPreviewView* GetPreviewPane();
    static bool ColorManagementReady;
    static bool SrgbAvailable;
    static int32_t DefaultCmykProfileIndex;
    static const char printerMakerNames[8][20];
    // --- Proof
    int ShowProof();
    // The outside kit's turn and correction of a pixel block; the kit is
    // opened and closed around each.
    bool KitRotateImage(HGLOBAL pixels, const RawImageHeader* header, float angle, RECT& rect);
    bool KitProcessImage(HGLOBAL pixels, const RawImageHeader* header, void* parameters, int flag);
    bool KitRotateImage(UImage& image, float angle, RECT& rect);
    bool KitProcessImage(UImage& image, void* parameters, int flag);
    bool IsFileFormatAllowed(int32_t scanMode, int format, bool moreBits) const
    {
        return ::IsFileFormatAllowed(scanMode, format, moreBits);
    }

    HWND GetDialogParent();
    UImage* GetPreviewImage(bool matched) { return matched ? matchedPreviewImage : previewImage; }
    UImage* SwapPreviewImage(UImage* image, bool matched);
    UScanJob* GetCurrentJob();
    UJobManager* GetJobManager() { return jobManager; }
    UMainScanEngine* GetScanManager() { return scanManager; }
    int GetHostKind();
    bool IsUiShown() const { return uiShown != 0; }
    bool IsDeviceChangePending() const { return deviceChangePending != 0; }
    // The scanner the steps use (a facade user kept while the frame lives).
    UMainScanner& Scanner();

    // --- Command dispatcher: each entry point answers 0 (not handled) until
    // the commands are built; every command is recorded (SetDispatchLog).
    LRESULT DispatchCommand(int32_t id);
    LRESULT DispatchRectCommand(int32_t id, const TRect& rect);
    LRESULT DispatchValueCommand(int32_t id, int32_t value);
    LRESULT DispatchAngleCommand(int32_t id, float angle);
    LRESULT DispatchRecordCommand(int32_t id, const int32_t* record, int count);
    // Brings the check marks of the Windows menu up to date.
    void UpdateWindowMenuChecks();
    // Replaces the texts of a menu and all its pop-ups by the localised ones.
    void LocalizeMenu(HMENU menu);

    // --- Enable step with a user interface: menus fitted to the scanner
    void BuildResolutionMenus(int opticalDpi);
    void UpdateLensResolutionMenu(UScanJob& job);
    void UpdateResolutionMenu();
    // The DPI pop-up of the Image menu and its Higher pop-up; null without.
    HMENU GetDpiMenu();
    HMENU GetHigherMenu();
    bool BuildUserInterface(TWindow* parent);
    void RemoveUnservedItems();
    struct UMainLayout ComputeToolWindowLayout();
    void LoadPreviewCache();
    // Deletes the four tool windows and the main menu.
    void DestroyToolWindows();
    // --- Menu and tool-window state updates
    void UpdatePrinterMenu();
    void UpdateToolButton();
    void UpdateUnitMenu();
    void UpdateScalePanel(bool force);
    void UpdateJobButtons();
    void UpdateControlMode();
    void UpdateScanTypeButtons();
    void UpdateJobInfo();
    void InvalidateFrameOutline(const TRect& rect, float angle);
    void RedrawFrames(bool all);
    void InvalidateAreaOutline(const TRect& rect);
    void InvalidatePreviewAreaOutline();
    void UpdateFrameLock();
    void UpdatePreviewSizeMenu();
    int UpdateOriginalMenu();
    void UpdateScanModeMenu();
    void UpdateDescreenMenu();
    void UpdateFilterMenu();
    void UpdateFrameCommands();
    void UpdateRulerItem();
    void UpdateViewFrame();
    void UpdateChannelButtons();
    void UpdateBrightnessSlider();
    void UpdateHighlightSlider();
    void UpdateShadowSlider();
    void UpdateGammaSlider();
    void UpdateMonitorGammaItem();
    bool UpdateAutoAdjust();
    void UpdateMoreBitsItem();
    void UpdateFocusItem();
    void UpdateActionButtons();
    void UpdateLensArea();
    void UpdatePreviewDpiButton();
    // --- Commands: timers, automatic levels, dialog commands, file options
    // Level timers of the frame window.
    static constexpr UINT kTimerHighlight = 100;
    static constexpr UINT kTimerShadow = 101;
    static constexpr UINT kTimerGamma = 102;
    static constexpr UINT kTimerLevels = 103;
    static constexpr UINT kTimerFrame = 106;
    bool AutoLevels(UScanJob& job);
    void AutoLevelsAndRefresh(bool all);
    // Dialog commands on the dialog parent; true after OK with the values
    // copied back.
    bool EditColorModeOption(TWindow* parent);
    bool EditCustomResolution(TWindow* parent);
    bool EditUnsharpMask(TWindow* parent);
    bool EditCustomDescreen(TWindow* parent);
    bool EditMonitorGamma(TWindow* parent);
    bool EditLampDensity(TWindow* parent);
    bool EditPreferences(TWindow* parent);
    bool EditFocus(TWindow* parent);
    bool EditLensControl(TWindow* parent);
    bool EditFlipRotate(TWindow* parent);
    bool EditCustomPreviewSize(TWindow* parent);
    bool NewFrameByNumbers(TWindow* parent);
    void ShowJobInfo(TWindow* parent);
    void ShowAbout(TWindow* parent);
    bool ConfirmJobReset(TWindow* parent);
    void WarnFrameHolderNotFound(TWindow* parent);
    bool EditFileOutputOptions(TWindow* owner, UScanJob& job);
    bool JobOutputExists(const UScanJob& job);
    void ShowScannerInfo(TWindow* owner);
    // The preview window when it exists, else the frame.
    TWindow* DialogParentWindow();
    // Formats (bits 0 BMP .. 5 JPG) a scan mode allows, with or without more bits.
    static unsigned AllowedFormatMask(int mode, bool moreBits);
    // Seams of the commands: the keyboard state the Preview command reads and
    // the clock of its repeat loop.
    bool (*keyDown)(int virtualKey) = nullptr;

    DECLARE_RESPONSE_TABLE(UVeloraControl);

    UTooltip* tooltip = nullptr;
    int networkMode = 0;
    int uiShown = 0;
    int previewTaken = 0;
    int deviceChangePending = 0;
    HFONT uiFont = nullptr;
    int defaultPreviewWidth = 360;
    int defaultPreviewHeight = 470;
    UScanJob* colorMatchJob = nullptr;
    UWndControl* controlPanel = nullptr;
    UWndPreview* previewWindow = nullptr;
    UWndProof* proofWindow = nullptr;
    UWndJobList* jobListWindow = nullptr;
    UWndInfo* infoWindow = nullptr;
    UJobManager* jobManager = nullptr;
    UMainScanEngine* scanManager = nullptr;
    HMENU mainMenu = nullptr;
    HMENU cmykProfileMenu = nullptr;
    HMENU rgbProfileMenu = nullptr;
    UImage* previewImage = nullptr;
    UImage* matchedPreviewImage = nullptr;
    UColorMatch* colorMatch = nullptr;
    std::unique_ptr<UMainStatusBox> deviceStatusBox;
    std::unique_ptr<TWindow> scanTimeWindow;
    int processorHostLevel = 3;
    UScanJob referenceJob;

private:
    bool OpenScannerWithRetry(UMainScanner& scanner);
    bool FindProfilesAndMenus(UMainStatusBox* box);
    void DeleteOpenObjects();
    TRect CurrentScanArea();
    void ShowJobAsCurrent(UScanJob* job);
    bool WriteJobList(const std::string& path, bool allJobs);
    // --- Commands (helpers)
    LRESULT DispatchPrinterProfile(int32_t id, UScanJob& job);
    LRESULT DispatchResolution(int32_t id, UScanJob& job);
    LRESULT DispatchTable(int32_t id, UScanJob& job);
    void PreviewRectChanged();
    void ToggleMoreBits(UScanJob& job);
    void DeleteFrame();
    void DuplicateFrame();
    // The current job (a new copy) gets its thumbnail, selected, and the frames are redrawn.
    void ShowNewFrame();
    void SetFrame(UScanJob& job, const TRect& rect, float angle);
    void ChangeScanMode(int32_t id, UScanJob& job);
    LRESULT ChangeOriginal(int32_t id, UScanJob& job);
    void ChangeControlMode(int32_t id);
    void PreviewCommand(UScanJob& job);
    void ScanCommand();
    void ExitCommand();
    void ToggleScanToFile(UScanJob& job);
    LRESULT EnhanceCommand(int32_t id);
    bool ScannerReadyOrReopened();
    void WritePreviewCache();
    void RefreshLevelViews();
    void RefreshLevelControls();
    void UpdateResolutionMenus();
    void RefreshInfoWindow();
    void PreviewSizeChanged(bool dpiLowered);
    void RefreshJobRow(UScanJob* job);
    void LevelCommandStart(UScanJob& job);
    int LevelChannel(const UScanJob& job) const;
    void OnLevelTimer(UINT timerId);

    HANDLE deviceChangeMutex = nullptr;
    std::unique_ptr<UMainScanner> scanner;
    bool tabMinimized = false;
    bool tabReleased = true;
};

// The application object: made when the library is loaded, deleted when it
// is unloaded; it keeps one scanner user for the library's whole life.
class UVeloraScan : public TApplication {
public:
    explicit UVeloraScan(TModule& module);
    ~UVeloraScan() override;
    void InitMainWindow() override;

    UVeloraControl* mainControl = nullptr;
    std::unique_ptr<UMainScanner> lifetimeScanner;
};

// The main frame of the one application object; null before it is started.
// (The scan engine reaches the same frame through its own GetMainControl
// interface.)
UVeloraControl* GetVeloraControl();

// Library attach and detach of the data source.
void VeloraLibraryAttach(HINSTANCE instance);
void VeloraLibraryDetach();

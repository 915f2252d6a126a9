// The main frame's commands: every menu item, button, pane gesture and panel
// value ends here and changes the current job or the frame's settings.
#include "velora_control.h"
#include "mainframe_services.h"

#include "uwndjoblist.h"
#include "uwndpreviewview.h"
#include "uwndinfo.h"
#include "uwndcontrol.h"
#include "uwndpreview.h"

#include "detect_facts.h"
#include "dlgenhance.h"
#include "detect_frames.h"
#include "ds_entry.h"
#include "engine/engine_services.h"
#include "help_launcher.h"
#include "image/image.h"
#include "jobs/job_manager.h"
#include "local/local.h"
#include "local/msgbox.h"
#include "scanner/models.h"
#include "scanner/scannerclock.h"
#include "umyds.h"
#include "bindings/ipm_preset.h"
#include "processor.h"

#include <cstring>

#include <algorithm>

namespace {

constexpr int kTextUtaNotReady = 21022;
constexpr int kTextInvalidFileFormat = 21068;
constexpr int kTextJobNameExists = 21076;
constexpr int kTextProfileNotFound = 24911;
constexpr int kTextOnlyToFileAsk = 24912;
constexpr int kTextOnlyToFile = 24913;
constexpr int kTextSavePreview = 24547;
constexpr int kHelpContents = 2000;
// Longest wait between two repeated previews, in the clock's ticks. With a sleep of 100 per round
// that is at most about 300 rounds.
constexpr DWORD kRepeatPreviewWait = 30000;
constexpr int kReadyRetries = 60;

// These originals get the full transmissive area as preview in ChangeOriginal, and only they let
// PreviewCommand reuse the picture it already has.
bool IsHolderOrFilmHolder(int32_t original)
{
    return original == kOriginalFrameHolder || original == kOriginalSlideTray ||
           original == kOriginalStripHolder || IsNegativeHolderOriginal(original);
}

// The gaps matter: ids such as 1273, 1282 or 2132 are not originals, and DispatchTable returns 0
// for them.
bool IsOriginalId(int32_t id)
{
    return id == 1271 || id == 1272 || (id >= 1274 && id <= 1277) || id == 1281 ||
           (id >= 1283 && id <= 1286) || id == 2131 || (id >= 2133 && id <= 2136);
}

// 1246 is not a mode itself; it opens the dialog that picks one. A mode such as 1249 can be
// reached only through that dialog and is not a command here.
bool IsScanModeCommand(int32_t id)
{
    return (id >= 1241 && id <= 1244) || id == 1246 || (id >= 1254 && id <= 1258);
}

// Records the command; true when a test's log wants it only recorded.
bool RecordOnly(const UDispatchedCommand& command)
{
    // Every dispatch function calls this before it looks at the job, so with a log installed a
    // command is noted without changing any state, even when there is no job.
    RecordDispatched(command);
    return IsDispatchLogInstalled();
}

bool DefaultKeyDown(int virtualKey)
{
    // The high bit of the key state tells that the key is down; the low bit is only its toggle
    // state.
    return (GetKeyState(virtualKey) & 0x8000) != 0;
}


// Disables the tool windows while it lives.
class ToolWindowsOff {
public:
    // As a guard object it enables the windows again on every way out of the block, early returns
    // included. Its scope is kept short where the refresh that follows should run with the tool
    // windows enabled.
    explicit ToolWindowsOff(UVeloraControl& frame) : frame(frame) { frame.EnableToolWindows(false); }
    ~ToolWindowsOff() { frame.EnableToolWindows(true); }
    ToolWindowsOff(const ToolWindowsOff&) = delete;
    ToolWindowsOff& operator=(const ToolWindowsOff&) = delete;

private:
    UVeloraControl& frame;
};

} // namespace

// Returns 1 for a command that was handled and 0 for one that was unknown, refused or only
// recorded. Without a current job nothing runs, not even commands that touch only the frame's
// settings.
LRESULT UVeloraControl::DispatchCommand(int32_t id)
{
    if (RecordOnly(UDispatchedCommand::Plain(id)))
        return 0;
    UScanJob* job = GetCurrentJob();
    if (!job || !jobManager)
        return 0;
    // The two large id ranges are taken out before the table. 1305, the custom resolution, lies
    // within the second one and is told apart there.
    if (id >= 1520 && id <= 1720)
        return DispatchPrinterProfile(id, *job);
    if (id >= 1290 && id <= 1346)
        return DispatchResolution(id, *job);
    return DispatchTable(id, *job);
}

// The scan mode decides which of the job's two printer profiles is changed: the CMYK one in CMYK
// mode, the RGB one in all others. The refresh at the end runs even if no profile was taken, so
// the controls show what the job really has.
LRESULT UVeloraControl::DispatchPrinterProfile(int32_t id, UScanJob& job)
{
    ColorProfileInfo& target = job.ScanMode == kModeCmyk ? job.CMYKPrinterProfile : job.RGBPrinterProfile;
    // These two choices are no entries of the profile list. The old profile is cleared first and
    // then marked by a negative index, -1 for 1522 and -2 for 1521, which cannot clash with a list
    // position.
    if (id == 1522 || id == 1521) {
        target = ColorProfileInfo();
        target.SetIndex(id == 1522 ? -1 : -2);
    }
    else if (id != 1520 && colorMatch) {
        ColorProfileInfo profile;
        const int index = id - kProfileMenuBase;
        if (colorMatch->GetProfileInfo(qex::ListPrinter, index, &profile)) {
            profile.SetIndex(index);
            // The profile's colour space must suit the scan mode: CMYK with CMYK, RGB with RGB,
            // sRGB or Lab. A profile that does not fit, or that cannot be read, leaves the old one
            // in place.
            const bool fits = profile.IsCmyk() ? job.ScanMode == kModeCmyk
                                               : profile.IsRgb() && (job.ScanMode == kModeRgb ||
                                                                     job.ScanMode == kModeSrgb ||
                                                                     job.ScanMode == kModeLab);
            if (fits)
                target = profile;
        }
    }
    RefreshControls(true);
    ApplyColorMatchToPreview(false);
    UpdatePreviewImage(false);
    RefreshJobRow(&job);
    return 1;
}

LRESULT UVeloraControl::DispatchResolution(int32_t id, UScanJob& job)
{
    // The custom dialog writes the resolution id and the values into the job itself. After Cancel
    // nothing has changed, so the refresh is skipped, but the command still counts as handled.
    if (id == 1305) {
        ToolWindowsOff off(*this);
        if (!EditCustomResolution(DialogParentWindow()))
            return 1;
    }
    else {
        job.ResolutionID = id;
    }
    UpdateResolutionMenus();
    UpdateUnitMenu();
    UpdateScalePanel(true);
    RefreshInfoWindow();
    RefreshJobRow(&job);
    // The lens check comes last, when the job already has its new resolution.
    CheckLensResolution(&job);
    return 1;
}

// Single ids are matched in the switch first, the ranges after it. Custom entries such as 1019,
// 1466 and 1487 therefore have their own cases beside the ranges of standard values, and an id
// that nothing matches returns 0.
LRESULT UVeloraControl::DispatchTable(int32_t id, UScanJob& job)
{
    TWindow* parent = DialogParentWindow();
    // A dialog row: the tool windows are disabled while it runs.
    auto dialog = [this, parent](auto operation) {
        // The guard ends with the lambda, so the tool windows are enabled again before the calling
        // case refreshes them. It passes on the dialog's result, which some cases test and others
        // ignore.
        ToolWindowsOff off(*this);
        return (this->*operation)(parent);
    };
    switch (id) {
    case 1001:
        if (LoadSettingsFile(GetDialogParent())) {
            UpdateFrameCommands();
            UpdateOriginalMenu();
            UpdatePreviewSizeMenu();
        }
        return 1;
    case 1002: SaveSettings(); return 1;
    case 1003: SaveSettingsAs(GetDialogParent()); return 1;
    case 1004:
        LoadUserDefaultJob();
        RefreshControls(true);
        PreviewRectChanged();
        return 1;
    case 1005: SaveUserDefaultJob(); return 1;
    case 1006:
        ResetCurrentJob();
        PreviewRectChanged();
        return 1;
    case 1007: dialog(&UVeloraControl::EditMonitorGamma); return 1;
    case 1009: ToggleMoreBits(job); return 1;
    case 1019:
        // The resolution is clamped only after OK, but the pane and the menu are refreshed after
        // Cancel too. Passing true updates the resolution button in any case.
        if (dialog(&UVeloraControl::EditCustomPreviewSize))
            ClampPreviewDpi();
        if (UWndPreviewView* pane = GetPreviewPane())
            pane->Invalidate(false);
        PreviewSizeChanged(true);
        return 1;
    case 1040: dialog(&UVeloraControl::EditPreferences); return 1;
    case 1060:
        // Another lens can bring another scan area and resolution range. The preview rectangle,
        // the frames and the custom resolutions are brought into range first, since the menus and
        // views refreshed after them show those values.
        if (dialog(&UVeloraControl::EditLensControl)) {
            FitPreviewRectToScanArea();
            FitAllFramesToScanArea();
            ClampCustomResolutionOfAllJobs();
            UpdateResolutionMenus();
            UpdateLensArea();
            UpdateViewFrame();
            RedrawAllThumbnails();
            UpdatePreviewImage(false);
            RefreshInfoWindow();
            if (jobListWindow)
                jobListWindow->RefreshAll(false);
        }
        return 1;
    case 1070: dialog(&UVeloraControl::EditLampDensity); return 1;
    case 1110:
        if (dialog(&UVeloraControl::EditFocus))
            ClearFocusOfAllJobs();
        return 1;
    case 1221: dialog(&UVeloraControl::NewFrameByNumbers); return 1;
    case 1222: DeleteFrame(); return 1;
    case 1223: DuplicateFrame(); return 1;
    case 1224: {
        ToolWindowsOff off(*this);
        if (EditFileOutputOptions(parent, job)) {
            RefreshControls(true);
            RefreshJobRow(&job);
        }
        return 1;
    }
    case 1225: dialog(&UVeloraControl::ShowJobInfo); return 1;
    case 1231: {
        ToolWindowsOff off(*this);
        ShowHelpTopic(kHelpContents);
        return 1;
    }
    case 1232: dialog(&UVeloraControl::ShowScannerInfo); return 1;
    case 1233:
        showRuler = !showRuler;
        UpdateRulerItem();
        return 1;
    case 1234: ShowAbout(parent); return 1;
    case 1466:
        // The controls are refreshed after Cancel as well, so they show the job's setting and not
        // the custom entry just picked.
        dialog(&UVeloraControl::EditCustomDescreen);
        RefreshControls(true);
        return 1;
    case 1487:
        dialog(&UVeloraControl::EditUnsharpMask);
        RefreshControls(true);
        return 1;
    case 1827:
        // Unlike 1820 to 1826, this id is handed to the pane and does not become the current tool.
        if (UWndPreviewView* pane = GetPreviewPane())
            pane->EvCommand(1827, nullptr, 0);
        return 1;
    case 1870:
        if (dialog(&UVeloraControl::EditFlipRotate)) {
            UpdateJobButtons();
            RefreshJobRow(&job);
        }
        return 1;
    case 1880:
        // In colour-match mode the preview has to be matched again for the inverted job before the
        // tables and the picture are refreshed.
        job.ImageInvert = !job.ImageInvert;
        if (operatorType == kOperatorColorMatch)
            ApplyColorMatchToPreview(false);
        RefreshLevelViews();
        UpdateJobButtons();
        RefreshJobRow(&job);
        return 1;
    case 1930: PreviewCommand(job); return 1;
    case 1931: ShowProof(); return 1;
    case 1932: ScanCommand(); return 1;
    case 1933: ExitCommand(); return 1;
    case 1940:
    case 1941:
    case 1942: ChangeControlMode(id); return 1;
    case 1950:
        job.AutoAdjust = !job.AutoAdjust;
        UpdateAutoAdjust();
        // Only switching it on refreshes the sliders and the preview here; the level commands
        // switch it off themselves through LevelCommandStart.
        if (job.AutoAdjust) {
            RefreshLevelControls();
            RefreshLevelViews();
        }
        return 1;
    // The active channel selects which entry the level commands change in a colour job; see
    // LevelChannel.
    case 1960: job.ActiveChannel = kChannelMaster; RefreshControls(true); return 1;
    case 1961: job.ActiveChannel = 0; RefreshControls(true); return 1;
    case 1962: job.ActiveChannel = 1; RefreshControls(true); return 1;
    case 1963: job.ActiveChannel = 2; RefreshControls(true); return 1;
    case 1970:
    case 1971:
        scanType = id;
        if (jobListWindow)
            jobListWindow->SetScanType(scanType);
        return 1;
    case 2046: ToggleScanToFile(job); return 1;
    case 2074:
    case 2075:
    case 2076: {
        // The order follows the ids: 2074 is the control panel, 2075 the job list and 2076 the
        // information window. A minimised window is restored, any other is minimised, and one not
        // created is skipped.
        TWindow* windows[] = {static_cast<TWindow*>(controlPanel), static_cast<TWindow*>(jobListWindow),
                              static_cast<TWindow*>(infoWindow)};
        TWindow* window = windows[id - 2074];
        if (window && window->GetHandle())
            ::ShowWindow(window->GetHandle(), ::IsIconic(window->GetHandle()) ? SW_RESTORE : SW_MINIMIZE);
        UpdateWindowMenuChecks();
        return 1;
    }
    case 2078:
    case 2079: {
        TWindow* window = id == 2078 ? static_cast<TWindow*>(controlPanel) : static_cast<TWindow*>(jobListWindow);
        if (window && window->GetHandle())
            ::SetFocus(window->GetHandle());
        return 1;
    }
    case 2081:
    case 2082:
        if (previewWindow && static_cast<TWindow*>(previewWindow)->GetHandle())
            ::ShowWindow(static_cast<TWindow*>(previewWindow)->GetHandle(), id == 2081 ? SW_RESTORE : SW_MAXIMIZE);
        return 1;
    default:
        break;
    }
    // The standard sizes are stored as their own command ids. That is why other functions can
    // dispatch previewSizeId again to have the preview rectangle computed anew.
    if (id >= 1011 && id <= 1018) {
        previewSizeId = id;
        PreviewRectChanged();
        return 1;
    }
    if (id >= 1031 && id <= 1036) {
        viewUnit = id;
        UpdateUnitMenu();
        RefreshInfoWindow();
        return 1;
    }
    // 1465 is left out on purpose of the ranges and is not handled; 1466 is the custom entry with
    // its dialog above.
    if ((id >= 1461 && id <= 1464) || (id >= 1467 && id <= 1469)) {
        job.DescreenID = id;
        RefreshControls(true);
        return 1;
    }
    if (id >= 1481 && id <= 1485) {
        job.FilterID = id;
        RefreshControls(true);
        return 1;
    }
    if (id >= 1820 && id <= 1826) {
        currentTool = id;
        RefreshControls(true);
        return 1;
    }
    if (id >= 1881 && id <= 1886)
        return EnhanceCommand(id);
    if (IsScanModeCommand(id)) {
        ChangeScanMode(id, job);
        return 1;
    }
    if (IsOriginalId(id))
        return ChangeOriginal(id, job);
    return 0;
}

// --- Rows with flows ----------------------------------------------------------

void UVeloraControl::PreviewRectChanged()
{
    // The old rectangle is kept because both places need repainting: the one the frame leaves and
    // the one it moves to.
    const TRect old = previewRect;
    previewRect = ComputePreviewRect(previewSizeId, CurrentScanArea());
    if (UWndPreviewView* pane = GetPreviewPane()) {
        pane->InvalidateFrame(old);
        pane->InvalidateFrame(previewRect);
    }
    // The clamp runs after the new rectangle is set, and its result tells whether the resolution
    // button must be updated too.
    PreviewSizeChanged(ClampPreviewDpi());
}

void UVeloraControl::ToggleMoreBits(UScanJob& job)
{
    // Only switching on needs the check, since the job's file format may not allow more bits. The
    // flag is set before the options dialog opens, so that the dialog sees the job as it is going
    // to be, and is taken back on Cancel.
    if (!job.MoreBitsScan && !::IsFileFormatAllowed(job.ScanMode, job.FileFormatID, true)) {
        ShowMessageById(kTextInvalidFileFormat);
        job.MoreBitsScan = 1;
        TWindow* owner = controlPanel ? static_cast<TWindow*>(controlPanel) : DialogParentWindow();
        const bool ok = EditFileOutputOptions(owner, job);
        if (!ok) {
            job.MoreBitsScan = 0;
            return;
        }
        // More bits stays on after OK: the dialog was opened for it.
        RefreshJobRow(&job);
    }
    else {
        job.MoreBitsScan = !job.MoreBitsScan;
    }
    RefreshControls(true);
    RefreshJobRow(&job);
}

void UVeloraControl::DeleteFrame()
{
    // The last job cannot be deleted, so there is still a current job after this.
    if (jobManager->Count() < 2)
        return;
    UScanJob* old = jobManager->GetCurrentJob();
    // The row goes first, while the job still exists; after DeleteCurrent the old pointer must not
    // be used.
    if (jobListWindow)
        jobListWindow->RemoveJob(old);
    jobManager->DeleteCurrent();
    if (jobListWindow)
        jobListWindow->SelectJob(jobManager->GetCurrentJob());
    if (jobManager->Count() == 1)
        UpdateOriginalMenu();
    UpdateResolutionMenus();
    // Dispatching the size again recomputes the rectangle for the job that is now current. The
    // custom size is left out because its command, 1019, would open the dialog.
    if (previewSizeId != kPreviewSizeCustom)
        DispatchCommand(previewSizeId);
    if (UWndPreviewView* pane = GetPreviewPane())
        pane->InvalidateAllFrames();
    RefreshControls(true);
}

void UVeloraControl::DuplicateFrame()
{
    jobManager->DuplicateCurrent();
    ShowNewFrame();
}

// Expects that the new job is already the current one, as it is after DuplicateCurrent. The row
// must be added before it can be selected. Duplicating, the numeric dialog and a frame given as a
// rectangle all end here.
void UVeloraControl::ShowNewFrame()
{
    UScanJob* copy = jobManager->GetCurrentJob();
    if (jobListWindow) {
        jobListWindow->AddJob(copy);
        jobListWindow->SelectJob(copy);
    }
    if (UWndPreviewView* pane = GetPreviewPane())
        pane->InvalidateAllFrames();
    RefreshControls(true);
}

// The new mode is written into the job early, because the checks and the options dialog work on
// the job. Each later question that the user cancels must therefore put the old mode back.
// Refreshes that depend on the mode come only after the last point where it can still be
// cancelled.
void UVeloraControl::ChangeScanMode(int32_t id, UScanJob& job)
{
    if (id == job.ScanMode)
        return;
    // Tested before anything is changed, so this refusal has nothing to restore.
    if (id == kModeSrgb && !SrgbAvailable) {
        ShowErrorStr(kTextProfileNotFound, "sRGB");
        return;
    }
    const int32_t oldMode = job.ScanMode;
    const int32_t oldToFile = job.ScanToFile;
    if (id == 1246) {
        // The dialog sets the job's mode itself, so job.ScanMode, and not id, is what counts from
        // here on.
        ToolWindowsOff off(*this);
        if (!EditColorModeOption(DialogParentWindow()))
            return;
    }
    else {
        job.ScanMode = id;
    }
    bool newlyToFile = false;
    // Lab scans go only to a file. A job not yet set so needs the user's consent, and then an
    // output name that is not taken or new file options.
    if (job.ScanMode == kModeLab && !job.ScanToFile) {
        const int answer = ShowMessageBox(::GetFocus(), ULocal().Text(kTextOnlyToFileAsk).c_str(), kProductCaption,
                                          MB_OKCANCEL);
        if (answer == IDCANCEL) {
            job.ScanMode = oldMode;
            return;
        }
        if (JobOutputExists(job)) {
            ShowError(kTextJobNameExists);
            if (!EditFileOutputOptions(DialogParentWindow(), job)) {
                job.ScanMode = oldMode;
                return;
            }
        }
        job.ScanToFile = 1;
        // The job list is told later, because the format check below can still undo the change.
        newlyToFile = true;
    }
    // This applies to every mode of a job that goes to a file, not just to Lab. Cancel restores
    // both the mode and the file setting, which the Lab step may have switched on.
    if (job.ScanToFile && !::IsFileFormatAllowed(job.ScanMode, job.FileFormatID, job.IsMoreBitsScan())) {
        ShowError(kTextInvalidFileFormat);
        if (!EditFileOutputOptions(DialogParentWindow(), job)) {
            job.ScanMode = oldMode;
            job.ScanToFile = oldToFile;
            return;
        }
    }
    const int32_t mode = job.ScanMode;
    if (mode == kModeRgb || mode == kModeCmyk || mode == kModeSrgb || mode == kModeLab)
        ApplyColorMatchToPreview(true);
    // Line art keeps no rotation, so angle and orientation are reset together. The outline is
    // erased while the job still has the old angle and drawn again with 0.
    if (job.IsLineart() && (job.Rotation != 0.0f || job.FlipRotateID != 1871)) {
        UWndPreviewView* pane = GetPreviewPane();
        if (pane)
            pane->EraseFrameOutline();
        job.Rotation = 0.0f;
        job.FlipRotateID = 1871;
        if (pane)
            pane->DrawFrameOutline(job.ScanRect, 0.0f);
    }
    // Tool 1826 is not kept for line art; the choice falls back to 1820.
    if (job.IsLineart() && currentTool == 1826)
        currentTool = 1820;
    if (newlyToFile && jobListWindow)
        jobListWindow->SetScanToFile(1);
    if (infoWindow)
        infoWindow->UpdatePickerMenu(false);
    RefreshControls(true);
    RefreshLevelViews();
    RefreshJobRow(&job);
}

// All checks and the question come before the first change, so a result of 0 leaves the job and
// the frame as they were. Choosing the original already set counts as handled and does nothing.
LRESULT UVeloraControl::ChangeOriginal(int32_t id, UScanJob& job)
{
    if (id == job.Original)
        return 1;
    if (id == kOriginalFlatbed || id == kOriginalAdf) {
        // Flatbed and feeder need a scanner that is ready; every other original needs the
        // transparency unit instead.
        if (!Scanner().WaitReady(0, kReadyRetries, true)) {
            GetMainControl().ShowScannerError(this);
            return 0;
        }
    }
    else if (!Scanner().IsTransparencyUnitInstalled()) {
        ShowError(kTextUtaNotReady);
        return 0;
    }
    if (jobManager->Count() > 1 && !ConfirmJobReset(DialogParentWindow()))
        return 0;
    // Holders always start with the whole transmissive area as preview, and the size id is set to
    // match.
    if (IsHolderOrFilmHolder(id)) {
        previewRect = Scanner().GetScanAreaIn1200(kLightTransmissive, false);
        previewSizeId = kPreviewSizeMax;
    }
    if (operatorType == kOperatorColorMatch && IsTransparencyOriginal(id) != job.IsTransparency()) {
        const int32_t old = job.Original;
        // The match takes no original as an argument, so the job carries the new one for the
        // duration of the call. It is put back because the regular change of original follows
        // below.
        job.Original = id;
        ApplyColorMatchToPreview(true);
        job.Original = old;
    }
    // A single job in processor mode takes the original directly and has its tone reset. In all
    // other cases the change goes to all jobs.
    if (jobManager->Count() == 1 && operatorType == kOperatorProcessor) {
        job.Original = id;
        ResetToneOfAllJobs(kOperatorProcessor);
    }
    else {
        SetOriginalOfAllJobs(id);
    }
    RefreshControls(false);
    if (jobManager->Count() > 1 && previewSizeId != kPreviewSizeCustom)
        DispatchCommand(previewSizeId);
    RedrawAllThumbnails();
    return 1;
}

// The mode is stored before the steps that follow, since functions such as
// ApplyColorMatchToPreview are used with the new mode in force. If the processor is not installed,
// the old mode is put back. Every refusal still refreshes the controls, so they show the mode that
// really applies.
void UVeloraControl::ChangeControlMode(int32_t id)
{
    if (id == operatorType)
        return;
    if (id == kOperatorColorMatch && !InitColorManagement()) {
        RefreshControls(false);
        return;
    }
    const int32_t old = operatorType;
    operatorType = id;
    UScanJob* job = GetCurrentJob();
    if (id == kOperatorProcessor) {
        if (!ProcessorInstalled()) {
            InstallIpmFromCd();
            operatorType = old;
            RefreshControls(false);
            return;
        }
        UScanJob probe(*job);
        probe.ApplyFactoryPreset(false);
        // The preview of a negative is not kept when processor mode is entered or left. The swap
        // hands the old image over to the caller, which has to delete it; without an image the
        // delete does nothing.
        if (job->IsNegative())
            delete SwapPreviewImage(nullptr, true);
    }
    else if (old == kOperatorProcessor && job->IsNegative()) {
        delete SwapPreviewImage(nullptr, true);
    }
    if (id == kOperatorColorMatch)
        ApplyColorMatchToPreview(true);
    if (infoWindow)
        infoWindow->UpdatePickerMenu(true);
    // All jobs are first brought into line with the new mode, then the row, controls and
    // thumbnails are refreshed from them.
    FixScanModesOfAllJobs();
    FixOriginalsOfAllJobs();
    ForceTiffOfAllJobs();
    ResetToneOfAllJobs(id);
    RefreshJobRow(GetCurrentJob());
    RefreshControls(false);
    RedrawAllThumbnails();
}

// Ready, or ready again after a lost scanner was opened anew; otherwise the
// scanner-error dialog.
bool UVeloraControl::ScannerReadyOrReopened()
{
    if (Scanner().WaitReady(0, kReadyRetries, true))
        return true;
    // The order of the tests matters: the scanner is reopened only when a device change is pending
    // and the scanner handles such changes, and the reopened one must then become ready itself.
    if (deviceChangePending && Scanner().HandlesDeviceChange() && ReopenScanner(true) &&
        Scanner().WaitReady(0, kReadyRetries, true))
        return true;
    GetMainControl().ShowScannerError(this);
    return false;
}

// Alt repeats plain previews until one fails; otherwise a single preview is followed by frame
// detection, colour matching, automatic levels and the cache file. With Ctrl held, a holder
// original can skip the scan and have its frames detected again in the existing picture.
void UVeloraControl::PreviewCommand(UScanJob& job)
{
    if (!ScannerReadyOrReopened())
        return;
    // A key test set in the frame takes the place of the real keyboard.
    bool (*down)(int) = keyDown ? keyDown : DefaultKeyDown;
    if (down(VK_MENU)) {
        while (RunPreviewScan()) {
            ScannerClock& clock = GetScannerClock();
            const DWORD start = clock.TickCount();
            bool ready = false;
            // While waiting, messages are still handled so the windows stay alive. The loop ends
            // after kRepeatPreviewWait; if the scanner is not ready by then, the repetition stops
            // without a message.
            while (!(ready = Scanner().WaitReady(0, kReadyRetries, false))) {
                PumpPendingMessages();
                if (clock.TickCount() - start >= kRepeatPreviewWait)
                    break;
                clock.Sleep(100);
            }
            if (!ready)
                break;
        }
        return;
    }
    previewTaken = 1;
    // Disabled by hand and not by the guard, so a return added before the matching call below
    // would leave the tool windows disabled.
    EnableToolWindows(false);
    PumpPendingMessages();
    const bool reuse = down(VK_CONTROL) && previewImage && previewImage->HasPixels() && IsHolderOrFilmHolder(job.Original);
    if (!reuse)
        RunPreviewScan();
    bool found = false;
    // The result of the scan is not used here; whether there is a picture with pixels decides if
    // frames are looked for.
    if (previewImage && previewImage->HasPixels()) {
        AfdScannerFacts facts;
        facts.modelId = Scanner().GetModelId();
        facts.hasAlternativeLens = Scanner().HasAlternativeLens();
        facts.highPowerLensInUse = job.LensControl == kLensHighPower;
        facts.hasAltSlideTray = facts.modelId >= 31 && facts.modelId <= 34;
        facts.transparencyArea[0] = Scanner().GetScanAreaIn1200(kLightTransmissive, false);
        facts.transparencyArea[1] = Scanner().GetScanAreaIn1200(kLightTransmissive, true);
        facts.baseResolution = Scanner().GetOpticalResolutionX(false);
        // Detection works on the whole job list and may replace it, so the parameter job must not
        // be used after this call. The facts that need it are read before.
        const FrameDetectResult result =
            DetectFramesAfterPreview(job.Original, previewImage, *jobManager, facts, operatorType);
        // Only NotFound brings the warning and only Found reloads the job list; another result
        // does neither.
        if (result == FrameDetectResult::NotFound)
            WarnFrameHolderNotFound(DialogParentWindow());
        found = result == FrameDetectResult::Found;
    }
    // This model keeps its lens offset: with automatic choice the Higher
    // items follow the job after every preview.
    // Frame detection may have replaced the jobs: ask for the current one.
    if (const UScanJob* current = GetCurrentJob();
        current && current->LensControl == kLensAuto && Scanner().GetModelId() == kModelLensOffset)
        UpdateResolutionMenus();
    if (found) {
        // The rows are rebuilt from scratch, because the old ones belong to the jobs from before
        // the detection.
        if (jobListWindow) {
            jobListWindow->Clear();
            jobListWindow->LoadJobs(*jobManager);
        }
        AdjustResolutionForLensOfAllJobs();
    }
    if (operatorType == kOperatorColorMatch)
        ApplyColorMatchToPreview(true);
    UpdatePreviewImage(false);
    RedrawAllThumbnails();
    RefreshControls(true);
    EnableToolWindows(true);
    // Only the full mode sets levels automatically after a preview.
    if (operatorType == kOperatorFull)
        AutoLevelsAndRefresh(true);
    WritePreviewCache();
}

void UVeloraControl::WritePreviewCache()
{
    // Nothing is written unless a preview was taken, the user wants to keep it and there are
    // pixels; callers need not test this first.
    if (previewTaken && keepPreviewImage && previewImage && previewImage->HasPixels())
        previewImage->WriteRawFile(GetPreviewCacheFile().c_str(), false);
}

void UVeloraControl::ScanCommand()
{
    // Scan goes on after a lost scanner was found again, as Preview does.
    if (!ScannerReadyOrReopened())
        return;
    // Messages already waiting are handled while the tool windows are disabled, so a click still
    // in the queue does not start another command from them.
    EnableToolWindows(false);
    PumpPendingMessages();
    EnableToolWindows(true);
    // The settings are saved before the scan starts, so they are kept whatever its outcome.
    SaveSettings();
    ScanAllJobs(true);
}

void UVeloraControl::ExitCommand()
{
    EnableToolWindows(false);
    // The same test as in WritePreviewCache, made here as well so that the status box appears only
    // if something is written. The box closes at the end of the block, before the request to
    // close.
    if (previewTaken && keepPreviewImage && previewImage && previewImage->HasPixels()) {
        std::unique_ptr<UMainStatusBox> box = GetMainFactory().Dialogs().ShowStatus(GetHandle(), kTextSavePreview);
        WritePreviewCache();
    }
    TheMyDS().CloseDsRequest();
}

void UVeloraControl::ToggleScanToFile(UScanJob& job)
{
    // A Lab job cannot be switched away from file output. The list is set to 1 again, since its
    // own mark may already have changed.
    if (job.ScanMode == kModeLab && job.ScanToFile) {
        ShowError(kTextOnlyToFile);
        if (jobListWindow)
            jobListWindow->SetScanToFile(1);
        return;
    }
    const int32_t on = !job.ScanToFile;
    if (on) {
        const bool taken = JobOutputExists(job);
        // Switching on needs a free output name and an allowed format. If both fail, only the name
        // is reported; the options dialog then covers both.
        if (taken || !::IsFileFormatAllowed(job.ScanMode, job.FileFormatID, job.IsMoreBitsScan())) {
            ShowError(taken ? kTextJobNameExists : kTextInvalidFileFormat);
            if (!EditFileOutputOptions(DialogParentWindow(), job)) {
                // On Cancel the job and the mark in the list both go back to off.
                job.ScanToFile = 0;
                if (jobListWindow)
                    jobListWindow->SetScanToFile(0);
                RefreshJobRow(&job);
                return;
            }
        }
    }
    job.ScanToFile = on;
    if (jobListWindow)
        jobListWindow->SetScanToFile(on);
    RefreshControls(true);
    RefreshJobRow(&job);
}

LRESULT UVeloraControl::EnhanceCommand(int32_t id)
{
    // The result lives outside the block, so the dialog is gone and the tool windows are enabled
    // before the refresh starts. That refresh runs after Cancel too, but only OK keeps the
    // apply-to-preview choice and returns 1.
    int result = IDCANCEL;
    {
        ToolWindowsOff off(*this);
        UDlgEnhance dialog(DialogParentWindow());
        dialog.SetApplyToPreview(applyToPreview);
        dialog.startPage = EnhanceStartPage(id);
        // The pointer refers to a local object, so it must be cleared before the block ends.
        CurrentEnhanceDialog = &dialog;
        result = dialog.Execute();
        CurrentEnhanceDialog = nullptr;
        if (result == IDOK) {
            UpdateAutoAdjust();
            applyToPreview = dialog.applyToPreview;
        }
    }
    UpdatePreviewTables();
    UpdateHighlightSlider();
    UpdateShadowSlider();
    UpdateGammaSlider();
    UpdatePreviewImage(false);
    if (jobListWindow)
        jobListWindow->RefreshJob(GetCurrentJob(), false, false);
    return result == IDOK ? 1 : 0;
}

// --- Payload commands ------------------------------------------------------------

LRESULT UVeloraControl::DispatchRectCommand(int32_t id, const TRect& rect)
{
    if (RecordOnly(UDispatchedCommand::Rect(id, rect)))
        return 0;
    UScanJob* job = GetCurrentJob();
    if (!job || !jobManager)
        return 0;
    switch (id) {
    case 1221: {
        // Here the rectangle comes with the command, so no dialog opens as it does for the plain
        // 1221. The copy starts without rotation.
        jobManager->DuplicateCurrent();
        UScanJob* copy = jobManager->GetCurrentJob();
        copy->ScanRect = rect;
        copy->Rotation = 0.0f;
        ShowNewFrame();
        return 1;
    }
    case 1226:
        // A change still under way: the rectangle is stored and the remaining work is left to the
        // frame timer. 1227 ends the change through SetFrame, which also adjusts the levels.
        job->ScanRect = rect;
        SetFrameTimer(kTimerFrame, 100);
        RefreshJobRow(job);
        UpdateScaleAspect(*job);
        RefreshControls(true);
        return 1;
    case 1227:
        SetFrame(*job, rect, job->Rotation);
        return 1;
    default:
        return 0;
    }
}

// A frame gesture ends: the outline is drawn anew, the levels follow the new
// frame and a two-lens scanner's custom resolution is kept in range.
void UVeloraControl::SetFrame(UScanJob& job, const TRect& rect, float angle)
{
    UWndPreviewView* pane = GetPreviewPane();
    // Erasing must come before the job's rectangle and angle change, and drawing after it, or the
    // old outline could stay on the pane.
    if (pane)
        pane->EraseFrameOutline();
    job.ScanRect = rect;
    job.Rotation = angle;
    if (pane)
        pane->DrawFrameOutline(job.ScanRect, job.Rotation);
    AutoLevelsAndRefresh(false);
    RefreshJobRow(&job);
    UpdateScaleAspect(job);
    // Only automatic lens choice needs this; a job with a fixed lens keeps its resolution range
    // when the frame moves.
    if (Scanner().HasAlternativeLens() && job.LensControl == kLensAuto) {
        ClampCustomResolution(job);
        UpdateResolutionMenus();
    }
    RefreshControls(true);
}

int UVeloraControl::LevelChannel(const UScanJob& job) const
{
    // Jobs without colour use the gray entry, whatever channel was last active.
    return job.IsColor() ? job.ActiveChannel : kChannelGray;
}

void UVeloraControl::LevelCommandStart(UScanJob& job)
{
    // A level set by hand ends automatic adjustment. It is switched off before the new value is
    // stored, and the controls are refreshed only if it was on.
    if (job.AutoAdjust) {
        job.AutoAdjust = 0;
        RefreshControls(true);
    }
}

// Commands 3000 to 3002 set gamma, highlight and shadow directly. 3010 to 3012 set the same levels
// but check the range: a value outside it is stored, the controls are left alone and a longer
// timer is started, which leaves time to complete an entry.
LRESULT UVeloraControl::DispatchValueCommand(int32_t id, int32_t value)
{
    if (RecordOnly(UDispatchedCommand::Value(id, value)))
        return 0;
    UScanJob* job = GetCurrentJob();
    if (!job || !jobManager)
        return 0;
    // Takes over the custom size without the dialog of the plain command 1019; the value is not
    // used.
    if (id == 1019) {
        previewSizeId = kPreviewSizeCustom;
        PreviewSizeChanged(ClampPreviewDpi());
        return 1;
    }
    if (id == 3200) {
        // A negative index (no selection) is ignored like one past the end.
        if (value < 0 || value >= jobManager->Count())
            return 1;
        // Copied before the selection changes, so that the frame losing the selection can be
        // repainted.
        const TRect oldRect = job->ScanRect;
        jobManager->SelectByIndex(value);
        if (UWndPreviewView* pane = GetPreviewPane())
            pane->InvalidateFrame(oldRect);
        RefreshInfoWindow();
        UpdateResolutionMenus();
        if (previewSizeId != kPreviewSizeCustom)
            DispatchCommand(previewSizeId);
        ApplyColorMatchToPreview(false);
        RefreshControls(true);
        return 1;
    }
    // Ids outside 3000 to 3002 and 3010 to 3012 must leave here, before LevelCommandStart switches
    // off automatic adjustment for them.
    if (id < 3000 || (id > 3002 && id < 3010) || id > 3012)
        return 0;
    LevelCommandStart(*job);
    const int channel = LevelChannel(*job);
    switch (id) {
    case 3010:
        // With 150 being entered, the first digit gives 1, which is below 10: it is stored without
        // SetGamma and waits. 15 and 150 are in range and go on to the direct command.
        if (value < 10 || value > 1000) {
            job->Gamma.At(channel) = value;
            SetFrameTimer(kTimerGamma, 1700);
            return 1;
        }
        [[fallthrough]];
    case 3000:
        job->SetGamma(value, channel);
        break;
    case 3011:
        // For line art this command carries the brightness, valid from -100 to -1 and from 1 to
        // 100. Zero and larger values are stored too, but wait for the timer.
        if (job->IsLineart()) {
            if ((value >= 1 && value <= 100) || (value >= -100 && value <= -1)) {
                job->Brightness = value;
                break;
            }
            job->Brightness = value;
            SetFrameTimer(kTimerHighlight, 1700);
            return 1;
        }
        // The highlight must stay above the shadow and below 256. With a shadow of 20, a value of
        // 20 or 15 waits for the timer, while 21 is applied at once.
        if (value >= 256 || value <= job->Shadow.At(channel)) {
            job->SetHighlight(value, channel);
            SetFrameTimer(kTimerHighlight, 1700);
            return 1;
        }
        job->SetHighlight(value, channel);
        break;
    case 3001:
        if (job->IsLineart())
            job->Brightness = value;
        else
            job->SetHighlight(value, channel);
        break;
    case 3012:
        // The shadow must stay below the highlight: with a highlight of 200, 199 goes on to the
        // direct command and 200 waits.
        if (value < 0 || value >= job->Highlight.At(channel)) {
            job->SetShadow(value, channel);
            SetFrameTimer(kTimerShadow, 1700);
            return 1;
        }
        [[fallthrough]];
    case 3002:
        job->SetShadow(value, channel);
        break;
    default:
        return 0;
    }
    // Every accepted value ends here; the short timer is restarted with each one.
    RefreshControls(true);
    SetFrameTimer(kTimerLevels, 100);
    return 1;
}

LRESULT UVeloraControl::DispatchAngleCommand(int32_t id, float angle)
{
    if (RecordOnly(UDispatchedCommand::Angle(id, angle)))
        return 0;
    UScanJob* job = GetCurrentJob();
    if (!job || !jobManager)
        return 0;
    // 1228 is the angle while it is still changing and 1229 the final one. Only the final one goes
    // through SetFrame, with its outline, levels and resolution check.
    if (id == 1228) {
        job->Rotation = angle;
        SetFrameTimer(kTimerFrame, 1700);
        RefreshInfoWindow();
        RefreshJobRow(job);
        return 1;
    }
    if (id == 1229) {
        SetFrame(*job, job->ScanRect, angle);
        return 1;
    }
    return 0;
}

LRESULT UVeloraControl::DispatchRecordCommand(int32_t id, const int32_t* record, int count)
{
    // A missing record or a count that is not positive is logged with length 0; the null test for
    // real use follows below.
    if (RecordOnly(UDispatchedCommand::Record(id, record, record && count > 0 ? count : 0)))
        return 0;
    UScanJob* job = GetCurrentJob();
    if (!job || !jobManager || !record)
        return 0;
    if (id == 1229) {
        // The count is in 32-bit values and the size in bytes, so a record too short to fill the
        // whole scale is refused before the copy. Its values must be in the order of UScale's
        // fields.
        if (count * int(sizeof(int32_t)) < int(sizeof(UScale)))
            return 0;
        std::memcpy(static_cast<void*>(&job->Scale), record, sizeof(UScale));
        RefreshJobRow(job);
        RefreshControls(true);
        return 1;
    }
    if ((id != 3001 && id != 3002) || count < 5)
        return 0;
    // All five entries are set at once, and highlight stays above shadow in each. Values are first
    // clamped, so 300 becomes 255 and -5 becomes 0.
    for (int c = 0; c < 5; ++c) {
        const int32_t v = std::clamp(record[c], 0, 255);
        if (id == 3001) {
            job->Highlight.At(c) = v;
            // The new highlight gives way to the shadow: with a shadow of 100, a highlight of 80
            // becomes 101. Only a shadow of 255 leaves no room above it, and the pair becomes 254
            // and 255.
            if (job->Highlight.At(c) <= job->Shadow.At(c)) {
                if (job->Shadow.At(c) >= 255) {
                    job->Shadow.At(c) = 254;
                    job->Highlight.At(c) = 255;
                }
                else {
                    job->Highlight.At(c) = job->Shadow.At(c) + 1;
                }
            }
        }
        else {
            job->Shadow.At(c) = v;
            // The mirror case: with a highlight of 200, a shadow of 220 becomes 199. A highlight
            // of 0 leaves no room below it, and the pair becomes 0 and 1.
            if (job->Shadow.At(c) >= job->Highlight.At(c)) {
                if (job->Highlight.At(c) <= 0) {
                    job->Highlight.At(c) = 1;
                    job->Shadow.At(c) = 0;
                }
                else {
                    job->Shadow.At(c) = job->Highlight.At(c) - 1;
                }
            }
        }
    }
    // In these two modes the matched preview has to be made anew for changed levels; the
    // thumbnails are redrawn only if that succeeded.
    if (operatorType == kOperatorColorMatch && (job->ScanMode == kModeCmyk || job->ScanMode == kModeLab) &&
        ApplyColorMatchToPreview(false))
        RedrawAllThumbnails();
    RefreshControls(true);
    RefreshLevelViews();
    RefreshJobRow(job);
    return 1;
}

// --- Refresh helpers ------------------------------------------------------------

// Brightness (line art) or highlight, shadow and gamma of the panel.
void UVeloraControl::RefreshLevelControls()
{
    const UScanJob* job = GetCurrentJob();
    if (job && job->IsLineart())
        UpdateBrightnessSlider();
    else
        UpdateHighlightSlider();
    UpdateShadowSlider();
    UpdateGammaSlider();
}

// The Higher pop-up follows the job's lens, then the DPI items and the panel.
void UVeloraControl::UpdateResolutionMenus()
{
    // The lens menu is skipped without a job, but the DPI items are updated regardless.
    if (UScanJob* job = GetCurrentJob())
        UpdateLensResolutionMenu(*job);
    UpdateResolutionMenu();
}

void UVeloraControl::RefreshInfoWindow()
{
    if (UScanJob* job = GetCurrentJob(); job && infoWindow)
        infoWindow->ShowJobFrame(*job);
}

// The preview-size checks, and the resolution button when the preview
// resolution had to come down.
void UVeloraControl::PreviewSizeChanged(bool dpiLowered)
{
    UpdatePreviewSizeMenu();
    if (dpiLowered)
        UpdatePreviewDpiButton();
}

void UVeloraControl::RefreshLevelViews()
{
    // The tables come before the picture, the same order as in EnhanceCommand.
    UpdatePreviewTables();
    UpdatePreviewImage(false);
}

void UVeloraControl::RefreshJobRow(UScanJob* job)
{
    // Does nothing without a list window or a job, so callers can pass the current job unchecked.
    if (jobListWindow && job)
        jobListWindow->RefreshJob(job, job->ScanToFile != 0, false);
}

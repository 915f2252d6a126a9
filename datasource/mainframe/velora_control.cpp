// The main frame: construction and destruction, the open, enable, disable
// and close steps, device arrival and removal, timers and the message
// pre-filter.
#include "velora_control.h"
#include "main_ui.h"
#include "uwndpreview.h"
#include "uwndproof.h"
#include "uwndinfo.h"
#include "uwndjoblist.h"

#include "mainframe_services.h"

#include "bindings/color_match.h"
#include "image/image.h"
#include "jobs/job_manager.h"
#include "local/local.h"
#include "local/msgbox.h"
#include "processor.h"
#include "tooltip.h"
#include "uwndcontrol.h"
#include "umyds.h"
#include "ds_entry.h"

#include <dbt.h>

namespace {

constexpr int kTextDriverNotFound = 21089;
constexpr int kTextNetworkFail = 24531;
constexpr int kTextSearchScanner = 24110;
// Either of these two answers ends the open loop in OpenScannerWithRetry; any other answer makes
// it try the device again.
constexpr int kScannerTestCancel = 2;
constexpr int kScannerTestNotBuilt = 0;
constexpr int kOsClass98SecondEdition = 4;
// Host kinds, compared as plain ints with what GetHostKind returns: 2 gives up a failed open
// without the test dialog, and 3 forces inverted flatbed scanning of line art when no interface is
// shown.
constexpr int kHostKindOemLayout = 2;
constexpr int kHostKindOcrLimited = 3;
constexpr int kModeRgbCode = 1241;
constexpr int kModeLabCode = 1258;
constexpr int kMainIcon = 101;
// The frame is placed at -100, -100 with a side of 50, so its far corner lies at -50, -50, still
// left of and above the primary monitor's origin.
constexpr int kOffScreen = -100;
constexpr int kOffScreenSize = 50;
constexpr char kScanTimeSection[] = "Vesk";
constexpr char kScanTimeKey[] = "ScanTime";

} // namespace

// WM_DEVICECHANGE has a hand-written entry that passes the raw message parameters on to
// EvDeviceChange; timer messages reach EvTimer.
DEFINE_RESPONSE_TABLE1(UVeloraControl, TFrameWindow)
    EV_WM_TIMER
    {WM_DEVICECHANGE, 0, AnyNotify,
     OWL_HANDLER(return self.EvDeviceChange(UINT(event.WParam), ULONG_PTR(event.LParam));)},
END_RESPONSE_TABLE

UVeloraControl::UVeloraControl()
    : UControl(), TFrameWindow(nullptr, kMainFrameTitle, nullptr, false, nullptr)
{
    // Read once here; InitMainFrame decides on network steps by this copy and does not ask again.
    networkMode = IsNetworkMode() ? 1 : 0;
    tooltip = new UTooltip(this);
    std::string caption;
    if (GetProductName(caption))
        SetCaption(caption.c_str());
    // The style is changed before the window exists, so creating it does not show it.
    Attr.Style &= ~WS_VISIBLE;
    // The name makes this one mutex for every process of the session that loads the library, and
    // FALSE leaves it unowned. If creation fails the handle is null, which EvDeviceChange and
    // EvTimer test before waiting.
    deviceChangeMutex = CreateMutexA(nullptr, FALSE, kDeviceChangeMutexName);
    // Made here so that Scanner() can dereference it without a null test for the frame's whole
    // life.
    scanner = GetMainFactory().MakeScanner();
}

// Owned objects are released while the frame's window still exists, and the handle is destroyed
// after them. The two smart pointers are reset by hand because members are otherwise destroyed
// after this body, which would be after Destroy.
UVeloraControl::~UVeloraControl()
{
    delete proofWindow;
    proofWindow = nullptr;
    delete colorMatch;
    colorMatch = nullptr;
    delete tooltip;
    tooltip = nullptr;
    if (uiFont)
        DeleteObject(uiFont);
    uiFont = nullptr;
    delete previewImage;
    delete matchedPreviewImage;
    previewImage = matchedPreviewImage = nullptr;
    DeleteOpenObjects();
    deviceStatusBox.reset();
    scanTimeWindow.reset();
    if (GetHandle())
        Destroy(0);
    if (deviceChangeMutex)
        CloseHandle(deviceChangeMutex);
    deviceChangeMutex = nullptr;
    // The loop runs over the addresses of the fields, so that clearing through the pointer resets
    // the field itself and not a copy.
    for (HMENU* menu : {&mainMenu, &cmykProfileMenu, &rgbProfileMenu}) {
        if (*menu)
            DestroyMenu(*menu);
        *menu = nullptr;
    }
}

void UVeloraControl::SetupWindow()
{
    TFrameWindow::SetupWindow();
    HINSTANCE module = GetModule() ? GetModule()->GetHandle() : nullptr;
    if (HICON icon = LoadIconA(module, MAKEINTRESOURCEA(kMainIcon))) {
        ::SendMessageA(GetHandle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        ::SendMessageA(GetHandle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    ::SetWindowPos(GetHandle(), nullptr, kOffScreen, kOffScreen, kOffScreenSize, kOffScreenSize,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    // A missing profile entry counts as 0, so the time is shown only when the entry holds a
    // nonzero number.
    const bool showTime = GetProfileIntA(kScanTimeSection, kScanTimeKey, 0) != 0;
    scanTimeWindow = GetMainFactory().Dialogs().CreateScanTimeWindow(this, showTime);
}

UMainScanner& UVeloraControl::Scanner()
{
    return *scanner;
}

int UVeloraControl::GetHostKind()
{
    return static_cast<int>(TheMyDS().GetHostKind());
}

UScanJob* UVeloraControl::GetCurrentJob()
{
    return jobManager ? jobManager->GetCurrentJob() : nullptr;
}

// Puts an image into one of the two preview slots and hands the previous one back. The frame
// deletes what is in the slots at its end, so the caller takes over the returned image, which may
// be null. Passing null empties the slot.
UImage* UVeloraControl::SwapPreviewImage(UImage* image, bool matched)
{
    UImage*& slot = matched ? matchedPreviewImage : previewImage;
    UImage* old = slot;
    slot = image;
    return old;
}

// The preview window is preferred, so dialogs open in front of it; the off-screen frame serves
// until that window has a handle.
HWND UVeloraControl::GetDialogParent()
{
    if (previewWindow && previewWindow->GetHandle())
        return previewWindow->GetHandle();
    return GetHandle();
}

// A second open after a close replaces the managers of the earlier one; the
// engine's scan is ended first so that no transfer refers to a deleted job.
void UVeloraControl::DeleteOpenObjects()
{
    if (scanManager)
        scanManager->EndScan();
    delete scanManager;
    // Each pointer is cleared after its delete, because InitMainFrame and the destructor both come
    // here and a second run must find nothing left.
    scanManager = nullptr;
    delete jobManager;
    jobManager = nullptr;
    delete colorMatchJob;
    colorMatchJob = nullptr;
}

// Tries to open the device until it succeeds or the user gives up in the scanner test dialog,
// which runs between two tries.
bool UVeloraControl::OpenScannerWithRetry(UMainScanner& device)
{
    UMainDialogs& dialogs = GetMainFactory().Dialogs();
    std::unique_ptr<UMainStatusBox> status = dialogs.ShowStatus(GetHandle(), kTextSearchScanner);
    for (;;) {
        const bool opened = device.Open();
        // The box covers the first try and is gone before the test dialog appears. In later rounds
        // the pointer is already empty and the reset does nothing.
        status.reset();
        if (opened)
            return true;
        if (GetHostKind() == kHostKindOemLayout)
            return false;
        // A dialog that could not be built must end the loop like Cancel,
        // or the open would retry for ever.
        const int answer = dialogs.RunScannerTest(GetHandle());
        if (answer == kScannerTestCancel || answer == kScannerTestNotBuilt)
            return false;
    }
}

// Prepares everything a session needs before an interface is built. The driver, network and open
// checks come first and return false before the managers are replaced, so a failed open leaves
// those of an earlier session in place.
bool UVeloraControl::InitMainFrame()
{
    ULocal local;
    if (!local.Load())
        return false;
    std::unique_ptr<UMainScanner> device = GetMainFactory().MakeScanner();
    if (networkMode)
        device->SetNetworkMode(true);
    if (!device->IsDriverLoaded()) {
        ShowMessageByIdStr(kTextDriverNotFound, device->GetDriverLibraryPath().c_str());
        return false;
    }
    if (networkMode) {
        std::string product;
        if (GetProductName(product) && !device->ConnectNetwork(product.c_str())) {
            ShowError(kTextNetworkFail);
            return false;
        }
    }
    SelectScannerAtStart(GetHandle(), *device);
    if (!OpenScannerWithRetry(*device))
        return false;

    // Made at the first successful open and kept for later ones, unlike the managers below.
    if (!colorMatch)
        colorMatch = new UColorMatch();
    const TRect scanArea = device->GetScanAreaIn1200(0, false);
    // Starts as the full scan area; the settings and the named preview size may change it further
    // down.
    previewRect = scanArea;

    DeleteOpenObjects();
    jobManager = new UJobManager();
    // The engine is held as a raw pointer from here on, and DeleteOpenObjects deletes it.
    scanManager = GetMainFactory().MakeScanEngine().release();
    colorMatchJob = new UScanJob();

    ReadSettings(GetSettingsFile(false).c_str(), GetSectionName().c_str(), false);
    // A named size is computed again from this scanner's area, while a custom size keeps the
    // rectangle as it stands after the settings are read.
    if (previewSizeId != kPreviewSizeCustom)
        previewRect = ComputePreviewRect(previewSizeId, scanArea);

    // The job must be in the list before the next lines, which dereference the current job.
    // Defaults go in first and the stored section is read over them.
    jobManager->AddJob(new UScanJob());
    ResetCurrentJob();
    GetCurrentJob()->ReadSection(GetSettingsFile(false).c_str(), kJobSectionName, false);

    // The stored operator type may name a processor that is no longer installed; then the full
    // control mode takes its place.
    if (operatorType == kOperatorProcessor) {
        if (ProcessorInstalled())
            ResetToneOfAllJobs(kOperatorProcessor);
        else
            operatorType = kOperatorFull;
    }
    // These corrections follow the reading of the settings and the job, since stored values need
    // not suit the scanner opened now.
    FitAllFramesToScanArea();
    ClampCustomResolutionOfAllJobs();
    // A damaged job section must not hand the engine codes it does not know.
    FixOriginalsOfAllJobs();
    FixScanModesOfAllJobs();
    CleanSbp2DeviceKeys();
    return true;
}

// The enable step has two courses. Without an interface it adjusts the current job and scans
// within this call; with one it builds the windows, corrects the jobs and returns, leaving the
// scan to later commands.
bool UVeloraControl::BuildMainUi(bool showUI, TWindow* parent)
{
    if (uiFont)
        DeleteObject(uiFont);
    ULocal local;
    LOGFONTA font{};
    local.GetDialogFont(font);
    uiFont = CreateFontIndirectA(&font);
    uiShown = showUI ? 1 : 0;
    UScanJob* job = GetCurrentJob();
    if (!job)
        return false;

    if (!showUI) {
        // With no interface the job is brought to settings that such a scan supports, for example
        // mode 1258 becomes 1241, and then ScanAllJobs gives the result of the whole step.
        job->ScanToFile = 0;
        if (job->ScanMode == kModeLabCode)
            job->ScanMode = kModeRgbCode;
        if (job->LensControl == kLensHighPower)
            job->LensControl = kLensAuto;
        operatorType = kOperatorFull;
        if (GetHostKind() == kHostKindOcrLimited && job->IsLineart()) {
            job->ImageInvert = 1;
            job->Original = kOriginalFlatbed;
        }
        return ScanAllJobs(false);
    }

    // Under hosts other than the processing kit, ScanToFile survives only for a Lab job.
    if (GetHostKind() != kHostKindProcessingKit && job->ScanMode != kModeLabCode)
        job->ScanToFile = 0;
    BuildUserInterface(parent);
    // Fetched again, so the code does not rely on the earlier pointer after the interface has been
    // built.
    job = GetCurrentJob();
    if (!job)
        return true;
    // A source that is not available falls back to the flatbed. The feeder is queried only for a
    // feeder job, because the test stops at IsAdf otherwise.
    if ((job->IsTransparency() && !Scanner().IsTransparencyUnitInstalled()) ||
        (job->IsAdf() && !Scanner().WaitReady(1, 0, false)))
        job->Original = kOriginalFlatbed;
    UColorMatch holdMatch;
    FitAllFramesToScanArea();
    ClampCustomResolutionOfAllJobs();
    FixScanModesOfAllJobs();
    ClearFocusOfAllJobs();
    ForceTiffOfAllJobs();
    RefreshControls(false);
    if (jobListWindow)
        jobListWindow->RefreshAll(false);
    EnableToolWindows(true);
    return true;
}

// Hides the tool windows without destroying them. Clearing uiShown also switches off the Tab
// shortcut in PreProcessMsg.
int UVeloraControl::HideMainUi()
{
    uiShown = 0;
    for (TWindow* window : {static_cast<TWindow*>(controlPanel), static_cast<TWindow*>(previewWindow), static_cast<TWindow*>(jobListWindow), static_cast<TWindow*>(infoWindow)}) {
        if (window && window->GetHandle())
            ::ShowWindow(window->GetHandle(), SW_HIDE);
    }
    CloseProcessingKit();
    return 1;
}

// Nothing is released here: the managers and jobs stay until the next InitMainFrame or the
// destructor.
int UVeloraControl::CloseSource()
{
    return 1;
}

// Does not reopen the scanner itself but starts a timer, and EvTimer does the work once the device
// has had time to settle.
int UVeloraControl::EvDeviceChange(UINT event, ULONG_PTR)
{
    if (!deviceChangeMutex || !Scanner().HandlesDeviceChange())
        return 1;
    if (WaitForSingleObject(deviceChangeMutex, kDeviceChangeWait) != WAIT_OBJECT_0)
        return 1;
    // Apart from one system class, each event that gets this far leads to a recheck. In that class
    // a removal closes the device at once, and an arrival needs the recheck only if the scanner
    // does not become ready.
    bool recheck = true;
    if (GetOsClass() == kOsClass98SecondEdition) {
        recheck = false;
        if (event == DBT_DEVICEREMOVECOMPLETE)
            Scanner().Close();
        else if (event == DBT_DEVICEARRIVAL)
            recheck = !Scanner().WaitReady(0, 60, true);
    }
    if (recheck) {
        if (!deviceStatusBox)
            deviceStatusBox = GetMainFactory().Dialogs().ShowStatus(GetHandle(), kTextSearchScanner);
        deviceChangePending = 1;
        // Setting a running timer again restarts it, so a burst of events gives one recheck:
        // events at 0, 500 and 1500 ms let it fire at about 3500 ms.
        SetFrameTimer(kTimerDeviceRecheck, kDeviceRecheckDelay);
        EnableToolWindows(false);
    }
    ReleaseMutex(deviceChangeMutex);
    return 1;
}

// The answer comes from IsOpened after the try, not from Open's own result. The box, when asked
// for, disappears on return.
bool UVeloraControl::ReopenScanner(bool showBox)
{
    std::unique_ptr<UMainStatusBox> box;
    if (showBox)
        box = GetMainFactory().Dialogs().ShowStatus(GetHandle(), kTextSearchScanner);
    Scanner().Open();
    return Scanner().IsOpened();
}

void UVeloraControl::SetFrameTimer(UINT timerId, UINT milliseconds)
{
    // Without a window, SetTimer would ignore the given number and make a thread timer that
    // EvTimer could not recognise.
    if (GetHandle())
        ::SetTimer(GetHandle(), timerId, milliseconds, nullptr);
}

void UVeloraControl::EvTimer(UINT timerId)
{
    // Windows timers repeat until killed, so this makes each one fire once.
    if (GetHandle())
        ::KillTimer(GetHandle(), timerId);
    if (timerId != kTimerDeviceRecheck) {
        OnLevelTimer(timerId);
        return;
    }
    if (!deviceChangeMutex ||
        WaitForSingleObject(deviceChangeMutex, kDeviceChangeWait) != WAIT_OBJECT_0) {
        deviceStatusBox.reset();
        EnableToolWindows(true);
        return;
    }
    // Only a successful reopen clears the pending mark; after a failure the tool windows are
    // enabled again while IsDeviceChangePending still answers true.
    if (ReopenScanner(false)) {
        deviceChangePending = 0;
        RefreshControls(true);
    }
    deviceStatusBox.reset();
    EnableToolWindows(true);
    ReleaseMutex(deviceChangeMutex);
}

bool UVeloraControl::PreProcessMsg(MSG& msg)
{
    if (enableTip && tooltip && tooltip->GetHandle())
        tooltip->RelayEvent(msg);
    // A held key repeats WM_KEYDOWN, so tabReleased allows one switch per press until the key goes
    // up. The message still goes on to the base class.
    if (uiShown && msg.message == WM_KEYDOWN && msg.wParam == VK_TAB &&
        (GetKeyState(VK_MENU) & 0x8000) == 0 && tabReleased) {
        tabMinimized = !tabMinimized;
        for (TWindow* window : {static_cast<TWindow*>(jobListWindow), static_cast<TWindow*>(controlPanel), static_cast<TWindow*>(infoWindow)}) {
            if (window && window->GetHandle())
                ::ShowWindow(window->GetHandle(), tabMinimized ? SW_MINIMIZE : SW_RESTORE);
        }
        tabReleased = false;
    }
    else if (msg.message == WM_KEYUP && msg.wParam == VK_TAB) {
        tabReleased = true;
    }
    return TFrameWindow::PreProcessMsg(msg);
}

// Places a named size at the top of the scan area, centred across it. In an area from 0 to 10200,
// a width of 4800 gives left (0 + 10200 - 4800) / 2 = 2700 and right 7500. An unknown id keeps the
// area's own size.
TRect UVeloraControl::ComputePreviewRect(int sizeId, const TRect& scanArea)
{
    LONG width = scanArea.right - scanArea.left;
    LONG height = scanArea.bottom - scanArea.top;
    for (const PreviewSizeItem& size : kPreviewSizeItems) {
        if (size.id == sizeId) {
            width = size.width;
            height = size.height;
        }
    }
    const LONG left = (scanArea.left + scanArea.right - width) / 2;
    TRect rect(left, 0, left + width, height);
    TRect clipped;
    // A size wider than the area is cut to it: a width of 12000 in the same area runs from -900 to
    // 11100 and becomes 0 to 10200. If nothing overlaps, the result is an empty rectangle.
    if (!IntersectRect(&clipped, &rect, &scanArea))
        return TRect(0, 0, 0, 0);
    return clipped;
}

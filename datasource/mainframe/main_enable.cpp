// The enable step with a user interface: splash, menus fitted to the
// scanner, the four tool windows at their places, the stored job list, the
// kept preview and the control mode.
#include "velora_control.h"

#include "bindings/color_match.h"
#include "bindings/ipm.h"
#include "image/image.h"
#include "jobs/job_manager.h"
#include "local/local.h"
#include "main_layout.h"
#include "main_ui.h"
#include "support/support.h"
#include "tooltip.h"
#include "uwndabout.h"
#include "uwndcontrol.h"
#include "uwndinfo.h"
#include "uwndjoblist.h"
#include "uwndpreview.h"

#include <cstring>
#include <fstream>

namespace {

// The menu positions count from zero and must match the menu resource: inserting an item before
// one of them shifts it.
enum : int {
    kMainMenuId = 1000,
    kImagePosition = 3,
    kOriginalPosition = 0,
    kDpiPosition = 2,
    kHigherPosition = 0,
    kTextDpiTitle = 20250,     // "PopResolution"
    kTextHigherTitle = 20252,  // "PopResolutionHigher"
    kTextPreviewTitle = 20115,
    kTextControlTitle = 20451,
    kTextJobListTitle = 20117,
    kTextInfoTitle = 20090,
    kTextLoadPreview = 24546,  // "LoadPreviewImage"
    kTipDelay = 1000,
    kTransparencySource = 2,
    kReadyRetries = 60,
};

// Measures what the caption, border and menu add to a window: a client area of 100 by 100 is
// enlarged to the full window and the 100 taken off again. If it grows to 106 by 125, the frame is
// 6 by 25.
TSize FrameOf(bool withMenu)
{
    RECT r{0, 0, 100, 100};
    AdjustWindowRectEx(&r, WS_CAPTION, withMenu ? TRUE : FALSE, WS_EX_DLGMODALFRAME);
    return TSize((r.right - r.left) - 100, (r.bottom - r.top) - 100);
}

// Must be called before Create, which takes the position, size and style from Attr.
void PlaceWindow(TWindow* window, const TRect& r, bool minimised)
{
    window->Attr.X = r.left;
    window->Attr.Y = r.top;
    window->Attr.W = r.Width();
    window->Attr.H = r.Height();
    if (minimised)
        window->Attr.Style |= WS_MINIMIZE;
}

} // namespace

// A preview cache holds what a preview scan writes: line art of 1 bit, gray
// or colour of 8 or 16 bits, whole pixels per line, the origin in 1/1200 inch.
bool IsPreviewCacheHeader(const RawImageHeader& h)
{
    if (std::memcmp(h.signature, kRawImageSignature, sizeof h.signature) != 0)
        return false;
    const bool lineArt = h.mode == kRawModeLineArt && h.bitsPerSample == 1;
    const bool tones = (h.mode == kRawModeGray || h.mode == kRawModeColor) && (h.bitsPerSample == 8 || h.bitsPerSample == 16);
    if (!lineArt && !tones)
        return false;
    // Zero and negative sizes are refused as well, before the line length is divided into pixels.
    if (h.originUnits != 1200 || h.xResolution <= 0 || h.yResolution <= 0 || h.bytesPerLine <= 0 || h.lines <= 0)
        return false;
    if (tones) {
        // A 16-bit colour pixel takes 3 * 2 = 6 bytes, so a line of 6000 bytes passes and one of
        // 6002 does not. Line art is exempt, as its pixels are smaller than a byte.
        const int pixelBytes = (h.mode == kRawModeColor ? 3 : 1) * (h.bitsPerSample / 8);
        if (h.bytesPerLine % pixelBytes != 0)
            return false;
    }
    return true;
}

void UVeloraControl::DestroyToolWindows()
{
    // The job list and information windows are the preview window's children.
    delete infoWindow;
    // Each pointer is cleared after its delete, because other methods take a non-null pointer for
    // a living window.
    infoWindow = nullptr;
    delete jobListWindow;
    jobListWindow = nullptr;
    delete previewWindow;
    previewWindow = nullptr;
    delete controlPanel;
    controlPanel = nullptr;
    if (mainMenu)
        DestroyMenu(mainMenu);
    mainMenu = nullptr;
}

// Needs a loaded mainMenu; the caller checks this. The order of the deletions matters, since some
// items are found by their place at the end of the menu.
void UVeloraControl::RemoveUnservedItems()
{
    UMainScanner& scanner = Scanner();
    if (!scanner.HasAlternativeLens())
        DeleteMenu(mainMenu, 1060, MF_BYCOMMAND);
    if (!scanner.HasLampDensityControl())
        DeleteMenu(mainMenu, 1070, MF_BYCOMMAND);
    if (!scanner.HasFocusControl())
        DeleteMenu(mainMenu, 1110, MF_BYCOMMAND);
    HMENU image = GetSubMenu(mainMenu, kImagePosition);
    HMENU original = image ? GetSubMenu(image, kOriginalPosition) : nullptr;
    if (!original)
        return;
    if (!scanner.HasDocumentFeeder())
        DeleteMenu(original, 1274, MF_BYCOMMAND);
    const bool negativeHolder = scanner.SupportsNegativeFilmHolder();
    const bool stripHolder = scanner.SupportsStripHolder();
    // This item is addressed as the last one, so it has to go while it still is the last.
    if (!negativeHolder)
        DeleteMenu(original, GetMenuItemCount(original) - 1, MF_BYPOSITION);
    if (!stripHolder)
        DeleteMenu(original, 1277, MF_BYCOMMAND);
    // The count is taken anew, so this removes whichever item the deletions above have left at the
    // end. The scanner is asked only if it supports neither holder.
    if (!negativeHolder && !stripHolder && scanner.WaitReady(kTransparencySource, kReadyRetries, true))
        DeleteMenu(original, GetMenuItemCount(original) - 1, MF_BYPOSITION);
}

// Passes on the rectangles kept by SaveControlSettings, including a top of -1 for a window that
// was minimised.
UMainLayout UVeloraControl::ComputeToolWindowLayout()
{
    UMainLayoutInput in;
    in.screenWidth = GetSystemMetrics(SM_CXSCREEN);
    in.screenHeight = GetSystemMetrics(SM_CYSCREEN);
    in.captionFrame = FrameOf(false);
    in.menuFrame = FrameOf(true);
    in.savedControl = wndControlRect;
    in.savedPreview = wndPreviewRect;
    in.savedJobList = wndJobListRect;
    in.savedInfo = wndPixelInfoRect;
    return ComputeMainLayout(in);
}

void UVeloraControl::LoadPreviewCache()
{
    if (!previewImage)
        previewImage = new UImage();
    std::unique_ptr<UMainStatusBox> box =
        GetMainFactory().Dialogs().ShowStatus(previewWindow ? previewWindow->GetHandle() : GetHandle(), kTextLoadPreview);
    if (box)
        box->ShowBar(false);
    const std::string path = GetPreviewCacheFile();
    RawImageHeader header{};
    std::ifstream file(path, std::ios::binary);
    // The header is checked on its own first, so that a missing, short or unsuitable file never
    // reaches ReadRawFile.
    const bool headerRead = file && file.read(reinterpret_cast<char*>(&header), sizeof header);
    // Closed here because ReadRawFile opens the file again by its path.
    file.close();
    if (headerRead && IsPreviewCacheHeader(header) && !previewImage->ReadRawFile(path.c_str(), false)) {
        // A failed read may leave the image partly filled, so an empty one takes its place.
        delete previewImage;
        previewImage = new UImage();
    }
    box.reset();
    // Handed over only now, because the image object may just have been replaced.
    if (UWndPreviewView* pane = GetPreviewPane())
        pane->SetPreviewImage(previewImage, 0);
    UpdatePreviewImage(false);
}

// Builds the menu and windows first, then loads the jobs and the preview, and settles the control
// mode last, because that step changes the loaded jobs.
bool UVeloraControl::BuildUserInterface(TWindow* parent)
{
    // A repeated call starts afresh; otherwise the old windows and menu would be lost when the
    // pointers are overwritten.
    if (previewWindow || controlPanel || mainMenu)
        DestroyToolWindows();
    ULocal local;
    if (GetHandle())
        ::ShowWindow(GetHandle(), SW_SHOWNA);

    // Splash, centred on the work area.
    auto* splash = new UWndAbout(this);
    if (splash->Create()) {
        RECT work{};
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        const TRect r = splash->GetWindowRect();
        ::SetWindowPos(splash->GetHandle(), nullptr, ((work.right - work.left) - r.Width()) / 2,
                       ((work.bottom - work.top) - r.Height()) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        splash->UpdateWindow();
    }

    mainMenu = LoadMenuA(ResourceModule(), MAKEINTRESOURCEA(kMainMenuId));
    UMainScanner& scanner = Scanner();
    // The flag asks for the high power lens where there is one, so the menus reach up to the best
    // optical resolution.
    BuildResolutionMenus(scanner.GetOpticalResolutionX(scanner.HasAlternativeLens()));
    LocalizeMenu(mainMenu);
    if (HMENU image = mainMenu ? GetSubMenu(mainMenu, kImagePosition) : nullptr) {
        std::string text;
        if (local.GetText(kTextDpiTitle, text))
            SetMenuItemText(image, kDpiPosition, true, text);
        // The texts of submenus are set by position, as a popup entry is not found by a command id
        // of its own.
        if (HMENU dpi = GetSubMenu(image, kDpiPosition); dpi && local.GetText(kTextHigherTitle, text))
            SetMenuItemText(dpi, kHigherPosition, true, text);
    }
    if (UScanJob* job = GetCurrentJob())
        UpdateLensResolutionMenu(*job);
    if (mainMenu)
        RemoveUnservedItems();

    const UMainLayout layout = ComputeToolWindowLayout();
    defaultPreviewWidth = layout.defaultPreviewWidth;
    defaultPreviewHeight = layout.defaultPreviewHeight;
    FitPreviewRectToScanArea();

    // Comes first of the four, since the job list and information windows take it as their parent.
    previewWindow = new UWndPreview(parent, local.Text(kTextPreviewTitle).c_str());
    PlaceWindow(previewWindow, layout.preview, false);
    // A window that cannot be created is deleted and its pointer set to null; the build goes on
    // with the others.
    if (!previewWindow->Create()) {
        delete previewWindow;
        previewWindow = nullptr;
    }
    controlPanel = new UWndControl(parent, local.Text(kTextControlTitle).c_str());
    PlaceWindow(controlPanel, layout.control, layout.controlMinimized);
    if (!controlPanel->Create()) {
        delete controlPanel;
        controlPanel = nullptr;
    }
    jobListWindow = new UWndJobList(previewWindow, local.Text(kTextJobListTitle).c_str());
    PlaceWindow(jobListWindow, layout.jobList, layout.jobListMinimized);
    if (jobListWindow->Create()) {
        // Shows the jobs already in the manager. Those read from the settings file below are added
        // to the window by ReadJobListFile itself, so this must come before that call or they
        // would appear twice.
        if (jobManager)
            jobListWindow->LoadJobs(*jobManager);
    } else {
        delete jobListWindow;
        jobListWindow = nullptr;
    }
    infoWindow = new UWndInfo(previewWindow, local.Text(kTextInfoTitle).c_str());
    PlaceWindow(infoWindow, layout.info, layout.infoMinimized);
    if (!infoWindow->Create()) {
        delete infoWindow;
        infoWindow = nullptr;
    }

    // With replace set to false the stored jobs are appended to those present.
    ReadJobListFile(GetSettingsFile(false).c_str(), kJobSectionName, false);
    // The splash stays until the jobs are loaded, and is deleted here even if its window was never
    // created.
    delete splash;

    EnableToolWindows(false);
    RefreshControls(false);
    ::SetFocus(GetDialogParent());
    PumpPendingMessages();

    // Waits until the windows exist, since the image is handed to the preview pane.
    if (keepPreviewImage)
        LoadPreviewCache();
    if (tooltip) {
        tooltip->SetDelayTime(kTipDelay);
        tooltip->Activate(true);
    }

    // Any host level but 3 forces processor mode, and the color match step below is then passed
    // over.
    if (processorHostLevel != 3) {
        operatorType = kOperatorProcessor;
        ResetToneOfAllJobs(kOperatorProcessor);
        std::string folder = UIpm().GetOutputFolder();
        if (!folder.empty() && jobManager) {
            // The path must end in a backslash: "D:\Out" becomes "D:\Out\".
            if (folder.back() != '\\')
                folder += '\\';
            for (int i = 0; i < jobManager->Count(); ++i)
                if (UScanJob* job = jobManager->JobAt(i))
                    job->JobPath = folder;
        }
    }
    if (operatorType == kOperatorColorMatch) {
        if (InitColorManagement()) {
            ResetToneOfAllJobs(kOperatorColorMatch);
            if (UScanJob* job = GetCurrentJob())
                job->ResolveProfileMenuIndexes();
            ApplyColorMatchToPreview(false);
            UpdatePrinterMenu();
            UpdatePreviewImage(true);
        } else {
            // Without color management this mode cannot be used, so control falls back to full
            // mode; the tone settings of the jobs are left as loaded.
            operatorType = kOperatorFull;
        }
    }
    return true;
}

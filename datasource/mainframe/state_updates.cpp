// The menus and tool windows brought in step with the current job: one full
// refresh, the enabling of the tool windows around long operations, and one
// small update per menu group or control.
#include "velora_control.h"

#include "bindings/color_match.h"
#include "image/image.h"
#include "jobs/job_manager.h"
#include "local/local.h"
#include "main_ui.h"
#include "tooltip.h"
#include "uwndcontrol.h"
#include "uwndinfo.h"
#include "uwndjoblist.h"
#include "uwndpreview.h"
#include "uwndpreviewview.h"
#include "uwndscale.h"

#include <cstring>
#include <initializer_list>
#include <memory>

namespace {

// The Position values are zero-based places for GetSubMenu, so they must follow the order of the
// menu's pop-ups. The Panel values are the numbers the control panel takes for its own pop-ups,
// and the two sets overlap without being related.
enum : int {
    kSettingPosition = 0,
    kFramePosition = 1,
    kInfoPosition = 2,
    kImagePosition = 3,
    kPrinterPosition = 5,
    kPanelOriginal = 0,
    kPanelScanMode = 1,
    kPanelDescreen = 3,
    kPanelFilter = 4,
    kPanelPrinter = 5,
    kPixelUnitItem = 1034,
    kTextShowRuler = 20094,   // "MenuInfoShowRuler"
    kTextHideRuler = 20095,   // "MenuInfoHideRuler"
    kTextLpi = 20262,         // "PopResolutionLpi"
    kTextNoPrinter = 20310,   // "PopNoPrinter"
    kTextMoreBits = 24534,    // "XBitsScan"
    kNoPrinterItem = 1520,
    kFirstProfileItem = 1523,
    kCustomSizeItem = 1019,
    kMaxAreaItem = 1018,
    kA3Item = 1016,
    kA3Width = 14031,
    kA3Tolerance = 400,
};

constexpr int kOriginalItems[] = {1271, 1272, 1273, 1274, 1275, 1276, 1280, 1281, 1283,
                                  1284, 1285, 1286, 2131, 2133, 2134, 2135, 2136, 1275};
constexpr int kScanModeItems[] = {1241, 1242, 1243, 1244, 1246, 1254, 1255, 1256, 1257, 1258};

// The last values applied, process-wide.
struct LastApplied {
    // 0 means that no unit has been applied yet, so UpdateUnitMenu has no old item to uncheck.
    int unit = 0;
    std::unique_ptr<UScale> scale;
    // The -1 here and in the frame size below stands for nothing applied, so the first real value
    // differs and is passed on.
    int resolution = -1;
    LONG frameWidth = -1;
    LONG frameHeight = -1;
    int controlMode = 0;
    int scanModeControlMode = -1;
    int scanModeOriginal = -1;
    int descreen = 0;
    bool descreenEnabled = true;
    int filter = 0;
    bool filterEnabled = true;
    TRect scanArea;
    // The window that gets the focus back when the tool windows are enabled; it is recorded when
    // they are disabled.
    HWND focus = nullptr;
};

// The record is built at the first call and shared by the update methods, so a value applied by
// one call is known to the next.
LastApplied& Last()
{
    static LastApplied last;
    return last;
}

// MF_BYCOMMAND also searches the pop-ups below the given menu, so the main menu's handle is enough
// to reach an item at any depth. A null menu is ignored.
void Enable(HMENU menu, UINT id, bool enable)
{
    if (menu)
        EnableMenuItem(menu, id, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

void Check(HMENU menu, UINT id, bool check)
{
    if (menu)
        CheckMenuItem(menu, id, MF_BYCOMMAND | (check ? MF_CHECKED : MF_UNCHECKED));
}

void SetText(HMENU menu, UINT id, const std::string& text)
{
    SetMenuItemText(menu, id, false, text);
}

// For these originals the user may not change the preview area: UpdateFrameLock blocks editing in
// the pane, and UpdatePreviewSizeMenu greys the size items.
bool IsFrameLockedOriginal(int original)
{
    return original == kOriginalSlideTray || original == kOriginalStripHolder ||
           (original >= kOriginalNegativeHolderDefault && original <= kOriginalNegativeHolderLast);
}

// Copies a menu's items, separators and pop-ups with their texts and ids.
void CopyMenuInto(HMENU from, HMENU to)
{
    const int count = GetMenuItemCount(from);
    for (int i = 0; i < count; ++i) {
        char text[256] = {};
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE | MIIM_STRING;
        info.dwTypeData = text;
        // GetMenuItemInfoA overwrites cch with the length of the text, so the structure is set up
        // afresh for each item.
        info.cch = sizeof text;
        if (!GetMenuItemInfoA(from, i, TRUE, &info))
            continue;
        if (info.fType & MFT_SEPARATOR) {
            AppendMenuA(to, MF_SEPARATOR, 0, nullptr);
        } else if (info.hSubMenu) {
            // The target needs a pop-up of its own: DeleteMenu destroys a pop-up together with its
            // item, so a shared handle would be lost to the source menu when UpdatePrinterMenu
            // empties the target.
            HMENU sub = CreatePopupMenu();
            CopyMenuInto(info.hSubMenu, sub);
            AppendMenuA(to, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub), text);
        } else {
            AppendMenuA(to, MF_STRING, info.wID, text);
        }
    }
}

} // namespace

// Fills one number into a localised text: the first "%d" gets the number,
// "%%" becomes "%", anything else stays as it stands.
std::string FillNumberText(const std::string& format, int number)
{
    std::string out;
    bool filled = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            // Only the first number mark is filled. With the number 30, the format "%d%% of %d"
            // gives "30% of %d".
            if (format[i + 1] == 'd' && !filled) {
                out += std::to_string(number);
                filled = true;
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

// After this the record holds its starting values again, so the updates that compare against it
// treat the next state as new, for instance when windows and menus have been built afresh.
void ForgetAppliedState()
{
    LastApplied& last = Last();
    // The old scale is moved out first and freed on return, when the record already holds its
    // defaults.
    std::unique_ptr<UScale> scale = std::move(last.scale);
    last = LastApplied();
}

// Needs the windows to be shown and a current job, otherwise nothing is touched. A partial refresh
// leaves out the settings that belong to the whole program, such as unit, rulers and operator
// type, and runs only the job's part.
void UVeloraControl::RefreshControls(bool partial)
{
    if (!uiShown)
        return;
    UScanJob* job = GetCurrentJob();
    if (!job)
        return;
    if (!partial) {
        if (previewWindow && previewWindow->scalePanel)
            previewWindow->scalePanel->SetUnit(scaleUnit);
        UpdateUnitMenu();
        UpdateRulerItem();
        UpdateControlMode();
        UpdateOriginalMenu();
        UpdatePreviewSizeMenu();
        UpdateWindowMenuChecks();
        UpdateMonitorGammaItem();
    }
    UpdateActionButtons();
    FitPreviewRectToScanArea();
    UpdateFrameLock();
    UpdateViewFrame();
    UpdateMoreBitsItem();
    UpdateFocusItem();
    UpdateToolButton();
    UpdateJobButtons();
    UpdateScalePanel(true);
    UpdateFrameCommands();
    UpdateOriginalMenu();
    UpdateScanTypeButtons();
    if (infoWindow)
        infoWindow->ShowJobFrame(*job);
    RedrawFrames(true);
    UpdateLensArea();
    UpdateScanModeMenu();
    UpdateResolutionMenu();
    UpdateDescreenMenu();
    UpdateFilterMenu();
    // This may replace the job's CMYK profile index, so it comes before the colour matching below.
    UpdatePrinterMenu();
    // Runs before the sliders are set, so they show the job's levels as AutoLevels leaves them.
    UpdateAutoAdjust();
    UpdateChannelButtons();
    // A lineart job shows its brightness where other jobs show the highlight of the chosen
    // channel; shadow and gamma are set for both.
    if (job->IsLineart())
        UpdateBrightnessSlider();
    else
        UpdateHighlightSlider();
    UpdateShadowSlider();
    UpdateGammaSlider();
    // The job list is tested last, so the matching is applied to the preview even when there is no
    // list window. The thumbnails are refreshed only if it answers true.
    if (operatorType == kOperatorColorMatch && ApplyColorMatchToPreview(false) && jobListWindow) {
        for (int i = 0; jobManager && i < jobManager->Count(); ++i)
            jobListWindow->RefreshJob(jobManager->JobAt(i), true, false);
    }
    // The tables are updated before the image, after all the steps above that can still change the
    // job's settings.
    UpdatePreviewTables();
    UpdatePreviewImage(true);
    if (jobListWindow)
        jobListWindow->SelectJob(job);
}

// Calls are not counted: a single enabling call undoes any number of disabling ones. Windows that
// do not exist yet are passed over.
void UVeloraControl::EnableToolWindows(bool enable)
{
    if (!uiShown)
        return;
    LastApplied& last = Last();
    // The focus always returns to the preview window, whichever tool window had it before.
    if (!enable && previewWindow)
        last.focus = previewWindow->GetHandle();
    if (controlPanel && controlPanel->GetHandle())
        controlPanel->EnableWindow(enable);
    if (previewWindow && previewWindow->GetHandle()) {
        previewWindow->EnableWindow(enable);
        previewWindow->EnableButtons(enable);
        // Runs after EnableButtons, so the state of each action button is settled by
        // UpdateActionButtons and not by the general enabling.
        if (enable)
            UpdateActionButtons();
    }
    if (jobListWindow && jobListWindow->GetHandle())
        jobListWindow->EnableWindow(enable);
    if (infoWindow && infoWindow->GetHandle())
        infoWindow->EnableWindow(enable);
    if (tooltip)
        tooltip->Activate(enable);
    // The handle is kept from the disabling call, and the window may have been destroyed since,
    // hence the IsWindow test.
    if (enable && last.focus && IsWindow(last.focus))
        ::SetFocus(last.focus);
}

void UVeloraControl::UpdateToolButton()
{
    if (previewWindow)
        previewWindow->SelectToolButton(currentTool);
}

void UVeloraControl::UpdateUnitMenu()
{
    UScanJob* job = GetCurrentJob();
    UWndPreviewView* pane = GetPreviewPane();
    LastApplied& last = Last();
    // A ruler in pixels depends on the job's resolution, so it is set on each call. Going from 300
    // to 600 dpi sets the ruler again although the unit, and with it the menu check, stays the
    // same. Other units are passed on only when they change.
    if (viewUnit == kPixelUnitItem) {
        if (pane && job)
            pane->SetRulerUnit(viewUnit, job->GetResolution());
    } else if (viewUnit != last.unit) {
        if (pane)
            pane->SetRulerUnit(viewUnit, job ? job->GetResolution() : 0);
    } else {
        return;
    }
    if (viewUnit != last.unit) {
        if (last.unit)
            Check(mainMenu, UINT(last.unit), false);
        Check(mainMenu, UINT(viewUnit), true);
        last.unit = viewUnit;
    }
}

// Each of the three groups (scale, resolution, frame size) is sent to the panel only if it differs
// from the last one sent. With force set all three are sent, which a full refresh needs because
// the panel may show another job's values.
void UVeloraControl::UpdateScalePanel(bool force)
{
    UScanJob* job = GetCurrentJob();
    UWndScale* panel = previewWindow ? previewWindow->scalePanel : nullptr;
    if (!job || !panel || !panel->GetHandle())
        return;
    LastApplied& last = Last();
    if (!last.scale || force || *last.scale != job->Scale) {
        // The scale object is made at first use; until then the null pointer counts as a
        // difference.
        if (!last.scale)
            last.scale = std::make_unique<UScale>();
        *last.scale = job->Scale;
        panel->SetScale(job->Scale);
    }
    const int resolution = job->GetResolution();
    if (force || resolution != last.resolution) {
        last.resolution = resolution;
        panel->SetResolution(resolution);
    }
    const LONG w = job->ScanRect.Width();
    const LONG h = job->ScanRect.Height();
    if (force || w != last.frameWidth || h != last.frameHeight) {
        last.frameWidth = w;
        last.frameHeight = h;
        panel->SetFrameSize(w, h);
    }
}

void UVeloraControl::UpdateJobButtons()
{
    if (previewWindow)
        previewWindow->UpdateJobButtons();
}

void UVeloraControl::UpdateControlMode()
{
    LastApplied& last = Last();
    // Without a panel the record is left alone, so the mode is still applied at the first call
    // after the panel exists.
    if (controlPanel && operatorType != last.controlMode) {
        controlPanel->ApplyMode(operatorType);
        last.controlMode = operatorType;
    }
}

void UVeloraControl::UpdateScanTypeButtons()
{
    if (jobListWindow)
        jobListWindow->SetScanType(scanType);
}

void UVeloraControl::UpdateJobInfo()
{
    UScanJob* job = GetCurrentJob();
    if (!job)
        return;
    if (infoWindow)
        infoWindow->ShowJobFrame(*job);
    if (jobListWindow)
        jobListWindow->RefreshJob(job, false, false);
}

// Marks only the edges of the given rectangle for repainting, widened by the pen. The caller
// passes the rectangle, so it can mark an old position as well as the new one.
void UVeloraControl::InvalidateFrameOutline(const TRect& rect, float angle)
{
    if (UWndPreviewView* pane = GetPreviewPane())
        pane->InvalidateFrameEdges(rect, pane->framePenWidth, angle);
}

// With all false, only the outline of the current job's frame is marked, at its present place and
// rotation.
void UVeloraControl::RedrawFrames(bool all)
{
    UWndPreviewView* pane = GetPreviewPane();
    UScanJob* job = GetCurrentJob();
    if (!pane)
        return;
    if (all)
        pane->InvalidateAllFrames();
    else if (job)
        InvalidateFrameOutline(job->ScanRect, job->Rotation);
}

void UVeloraControl::InvalidateAreaOutline(const TRect& rect)
{
    if (UWndPreviewView* pane = GetPreviewPane())
        pane->InvalidateFrameEdges(rect, pane->framePenWidth, 0.0f);
}

void UVeloraControl::InvalidatePreviewAreaOutline()
{
    InvalidateAreaOutline(previewRect);
}

// The flag is set anew for the current job, since switching to a job with another original can
// lock or free the area.
void UVeloraControl::UpdateFrameLock()
{
    UScanJob* job = GetCurrentJob();
    if (UWndPreviewView* pane = GetPreviewPane(); pane && job)
        pane->previewAreaEditable = IsFrameLockedOriginal(job->Original) ? 0 : 1;
}

void UVeloraControl::UpdatePreviewSizeMenu()
{
    UScanJob* job = GetCurrentJob();
    if (!job || !mainMenu)
        return;
    HMENU setting = GetSubMenu(mainMenu, kSettingPosition);
    // A locked original greys and unchecks the whole range of size items, including the maximum
    // and custom ones.
    if (IsFrameLockedOriginal(job->Original)) {
        for (UINT id = 1011; id <= 1019; ++id) {
            Enable(setting, id, false);
            Check(setting, id, false);
        }
        return;
    }
    // These two may have been greyed by the locked branch in an earlier call, so they are enabled
    // again here; the loop below decides about the sizes in the table.
    Enable(setting, kMaxAreaItem, true);
    Enable(setting, kCustomSizeItem, true);
    const TRect area = job->GetScanArea();
    int selected = previewSizeId;
    for (const PreviewSizeItem& size : kPreviewSizeItems) {
        LONG width = area.Width();
        // A scan area close to the A3 width counts as exactly that width, for the A3 item alone. A
        // width of 13800 is 231 away from 14031, within the tolerance of 400, and is compared as
        // 14031. The height gets no such allowance.
        if (size.id == kA3Item && std::abs(width - kA3Width) < kA3Tolerance)
            width = kA3Width;
        const bool fits = width >= size.width && area.Height() >= size.height;
        Enable(setting, size.id, fits);
        // A chosen size that does not fit is shown as the custom size. Only the local value
        // changes, so previewSizeId comes back into view once the area is large enough.
        if (!fits && size.id == selected)
            selected = kCustomSizeItem;
    }
    for (UINT id = 1011; id <= 1019; ++id)
        Check(setting, id, int(id) == selected);
}

// Answers the current job's original, or 0 without a job. Without a control panel the original is
// still answered, but neither the panel nor the menu is touched.
int UVeloraControl::UpdateOriginalMenu()
{
    UScanJob* job = GetCurrentJob();
    if (!job)
        return 0;
    if (!controlPanel)
        return job->Original;
    controlPanel->CheckPopupItem(kPanelOriginal, UINT(job->Original));
    // Palette and lineart jobs cannot take a negative original. UpdateScanModeMenu keeps the same
    // rule from the other side by greying those modes for a negative job, so the two must be
    // changed together.
    const bool noNegatives = job->IsPalette() || job->IsLineart();
    for (int item : kOriginalItems) {
        const bool offered = IsOriginalAvailable(item) && !(IsNegativeOriginal(item) && noNegatives);
        Enable(mainMenu, UINT(item), offered);
    }
    return job->Original;
}

void UVeloraControl::UpdateScanModeMenu()
{
    UScanJob* job = GetCurrentJob();
    if (!job)
        return;
    LastApplied& last = Last();
    // Which modes are offered depends on the operator type and the original, so the items are gone
    // through again only when one of the two has changed.
    if (operatorType != last.scanModeControlMode || job->Original != last.scanModeOriginal) {
        for (int item : kScanModeItems) {
            const bool negativeLimited =
                job->IsNegative() && (IsLineartMode(item) || IsPaletteMode(item) || item == 1246);
            Enable(mainMenu, UINT(item), IsScanModeAvailable(item) && !negativeLimited);
        }
        const int model = Scanner().GetModelId();
        // This changes the job itself and not just the menu. It stands before the checks are set,
        // so the menu, the panel and the pane all show the grey mode.
        if (job->IsAdf() && (model == 20 || model == 29))
            job->ScanMode = kModeGray;
        for (int item : kScanModeItems)
            Check(mainMenu, UINT(item), item == job->ScanMode);
        last.scanModeControlMode = operatorType;
        last.scanModeOriginal = job->Original;
    }
    if (controlPanel)
        controlPanel->CheckPopupItem(kPanelScanMode, UINT(job->ScanMode));
    if (UWndPreviewView* pane = GetPreviewPane())
        pane->SetScanMode(job->ScanMode);
}

void UVeloraControl::UpdateDescreenMenu()
{
    UScanJob* job = GetCurrentJob();
    if (!job || !controlPanel)
        return;
    LastApplied& last = Last();
    // Lineart cannot be descreened: the panel shows none and the pop-up is greyed, but the job
    // keeps its DescreenID, which is shown again when the job leaves lineart. The record keeps
    // repeated calls from greying the same items again.
    if (job->IsLineart()) {
        if (last.descreen != kDescreenNone) {
            last.descreen = kDescreenNone;
            controlPanel->CheckPopupItem(kPanelDescreen, kDescreenNone);
        }
        if (last.descreenEnabled) {
            last.descreenEnabled = false;
            controlPanel->EnablePopup(kPanelDescreen, false);
            for (UINT id = 1461; id <= 1469; ++id)
                Enable(mainMenu, id, false);
        }
        return;
    }
    if (!last.descreenEnabled) {
        last.descreenEnabled = true;
        controlPanel->EnablePopup(kPanelDescreen, true);
        for (UINT id = 1461; id <= 1469; ++id)
            Enable(mainMenu, id, true);
    }
    const std::string lpi = ULocal().Text(kTextLpi);
    // The last three items of the range, 1467 to 1469, show the job's own screen rulings. A value
    // of 133 gives 133, a space and the localised unit text.
    for (int i = 0; i < 3; ++i)
        SetText(mainMenu, 1467 + i, std::to_string(job->CustomDescreenLpi.At(i)) + " " + lpi);
    last.descreen = job->DescreenID;
    controlPanel->CheckPopupItem(kPanelDescreen, UINT(job->DescreenID));
}

void UVeloraControl::UpdateFilterMenu()
{
    UScanJob* job = GetCurrentJob();
    if (!job || !controlPanel)
        return;
    LastApplied& last = Last();
    const bool enabled = !job->IsLineart() && operatorType != kOperatorProcessor;
    // The job's FilterID is not changed while filters are unavailable; only the display falls back
    // to none, and the job's choice returns when they are allowed again.
    const int value = enabled ? job->FilterID : kFilterNone;
    controlPanel->EnablePopup(kPanelFilter, enabled);
    last.filterEnabled = enabled;
    // Only the panel's check depends on a change. The pop-up and the menu items are enabled or
    // greyed on each call.
    if (value != last.filter) {
        last.filter = value;
        controlPanel->CheckPopupItem(kPanelFilter, UINT(value));
    }
    for (UINT id : {1481u, 1482u, 1483u, 1484u, 1485u, 1487u})
        Enable(mainMenu, id, enabled);
}

void UVeloraControl::UpdatePrinterMenu()
{
    UScanJob* job = GetCurrentJob();
    HMENU image = mainMenu ? GetSubMenu(mainMenu, kImagePosition) : nullptr;
    HMENU printer = image ? GetSubMenu(image, kPrinterPosition) : nullptr;
    if (!job || !printer)
        return;
    // The menu is built anew each time, because its content depends on the job's colour mode.
    // Deleting position 0 until nothing is left avoids skipping items as they move up.
    while (GetMenuItemCount(printer) > 0)
        DeleteMenu(printer, 0, MF_BYPOSITION);
    // An empty pop-up would open as a bare dot: the item is greyed instead.
    const bool matching = operatorType == kOperatorColorMatch;
    EnableMenuItem(image, kPrinterPosition, MF_BYPOSITION | (matching ? MF_ENABLED : MF_GRAYED));
    if (!matching)
        return;
    // An sRGB or Lab job takes no printer profile, so the menu holds the single item saying so and
    // the panel's pop-up is disabled.
    if (job->IsSrgb() || job->IsLab()) {
        AppendMenuA(printer, MF_STRING, kNoPrinterItem, ULocal().Text(kTextNoPrinter).c_str());
        if (controlPanel) {
            controlPanel->CheckPopupItem(kPanelPrinter, kNoPrinterItem);
            controlPanel->EnablePopup(kPanelPrinter, false);
        }
        return;
    }
    HMENU source = job->IsCmyk() ? cmykProfileMenu : rgbProfileMenu;
    if (source)
        CopyMenuInto(source, printer);
    // A CMYK index below -2 is replaced by a usable one in the job itself. The first item of the
    // source's first pop-up is taken: id 1525 gives 1525 - 1523 = 2. If that item is absent or is
    // itself a pop-up, GetMenuItemID answers -1 and the index becomes -2, as it does when
    // DefaultCmykProfileIndex is -3.
    if (job->IsCmyk() && job->CMYKPrinterProfile.GetIndex() < -2) {
        HMENU first = source ? GetSubMenu(source, 0) : nullptr;
        const UINT id = first ? GetMenuItemID(first, 0) : UINT(-1);
        job->CMYKPrinterProfile.SetIndex(DefaultCmykProfileIndex != -3 && id != UINT(-1) ? int32_t(id) - kFirstProfileItem
                                                                                         : -2);
    }
    if (controlPanel) {
        controlPanel->EnablePopup(kPanelPrinter, true);
        // The reverse of the conversion above: index 2 checks item 1525, and index -2 checks item
        // 1521.
        controlPanel->CheckPopupItem(kPanelPrinter, UINT(kFirstProfileItem + job->GetPrinterProfile().GetIndex()));
    }
}

void UVeloraControl::UpdateFrameCommands()
{
    UScanJob* job = GetCurrentJob();
    if (!job)
        return;
    const bool toFile = job->ScanToFile != 0;
    // Deleting needs at least two jobs, so one is always left.
    const bool canDelete = jobManager && jobManager->Count() >= 2;
    Enable(mainMenu, 1224, toFile);
    Enable(mainMenu, 1222, canDelete);
    if (jobListWindow && jobListWindow->GetHandle()) {
        // The buttons in the job list window follow the same two conditions as the menu items, so
        // both ways to a command agree.
        if (HWND rename = jobListWindow->GetDlgItem(UWndJobList::kJobFileOptions))
            ::EnableWindow(rename, toFile);
        if (HWND remove = jobListWindow->GetDlgItem(UWndJobList::kJobDelete))
            ::EnableWindow(remove, canDelete);
    }
}

void UVeloraControl::UpdateRulerItem()
{
    if (UWndPreviewView* pane = GetPreviewPane())
        pane->ShowRulers(showRuler);
    std::string text;
    // The item names what choosing it will do, so visible rulers give the text for hiding them. If
    // the text cannot be loaded, the old one stays.
    if (mainMenu && ULocal().GetText(showRuler ? kTextHideRuler : kTextShowRuler, text))
        SetText(mainMenu, 1233, text);
}

void UVeloraControl::UpdateViewFrame()
{
    UScanJob* job = GetCurrentJob();
    UWndPreviewView* pane = GetPreviewPane();
    if (!job || !pane)
        return;
    const TRect area = job->GetScanArea();
    LastApplied& last = Last();
    // An unchanged scan area ends the update here, so the pane is not given the same area again at
    // each refresh.
    if (area == last.scanArea)
        return;
    last.scanArea = area;
    pane->SetImageArea(area.left, area.top, area.right, area.bottom);
}

void UVeloraControl::UpdateChannelButtons()
{
    UScanJob* job = GetCurrentJob();
    if (!job || !controlPanel)
        return;
    // 0 remains for a job that is neither grey nor lineart and whose active channel lies outside
    // red to blue. Grey and lineart are tested first, so their ActiveChannel value has no effect.
    int mode = 0;
    if (job->IsGray())
        mode = 4;
    else if (job->IsLineart())
        mode = 5;
    else if (job->ActiveChannel >= kChannelRed && job->ActiveChannel <= kChannelBlue)
        mode = job->ActiveChannel + 1;
    controlPanel->SetChannelMode(mode);
}

void UVeloraControl::UpdateBrightnessSlider()
{
    if (UScanJob* job = GetCurrentJob(); job && controlPanel)
        controlPanel->SetBrightnessValue(job->Brightness);
}

void UVeloraControl::UpdateHighlightSlider()
{
    // Highlight, shadow and gamma are stored per channel, and LevelChannel picks the entry for all
    // three sliders; brightness is one value for the job.
    if (UScanJob* job = GetCurrentJob(); job && controlPanel)
        controlPanel->SetHighlightValue(job->Highlight.At(LevelChannel(*job)));
}

void UVeloraControl::UpdateShadowSlider()
{
    if (UScanJob* job = GetCurrentJob(); job && controlPanel)
        controlPanel->SetShadowValue(job->Shadow.At(LevelChannel(*job)));
}

void UVeloraControl::UpdateGammaSlider()
{
    if (UScanJob* job = GetCurrentJob(); job && controlPanel)
        controlPanel->SetGammaValue(job->Gamma.At(LevelChannel(*job)));
}

void UVeloraControl::UpdateMonitorGammaItem()
{
    Enable(mainMenu, 1007, operatorType != kOperatorColorMatch);
}

// Does its work only in the full operator mode. It answers true only when AutoLevels does, and the
// thumbnails are redrawn only then; the panel's auto state is set in either case.
bool UVeloraControl::UpdateAutoAdjust()
{
    UScanJob* job = GetCurrentJob();
    if (!job || operatorType != kOperatorFull)
        return false;
    if (controlPanel)
        controlPanel->SetAutoState(job->AutoAdjust);
    if (!AutoLevels(*job))
        return false;
    RedrawAllThumbnails();
    return true;
}

void UVeloraControl::UpdateMoreBitsItem()
{
    UScanJob* job = GetCurrentJob();
    if (!job || !mainMenu)
        return;
    UMainScanner& scanner = Scanner();
    const int bits = scanner.ForTwain() ? scanner.ForTwain()->GetMaxBitDepth() : 8;
    // Above 8 bits the number is bits per pixel: 12 bits give 36 for a colour job and 12 for
    // another, 16 bits give 48 and 16. A depth of 8 or less, or a scanner without a TWAIN side,
    // shows 30.
    const int number = bits <= 8 ? 30 : bits * (job->IsColor() ? 3 : 1);
    std::string format;
    if (ULocal().GetText(kTextMoreBits, format))
        SetText(mainMenu, 1009, FillNumberText(format, number));
    // Colour matching allows the item only while colour management is ready, and not for Lab or
    // CMYK jobs.
    const bool modeAllows =
        operatorType == kOperatorFull ||
        (operatorType == kOperatorColorMatch && ColorManagementReady && !job->IsLab() && !job->IsCmyk());
    const bool more = scanner.SupportsMoreBits();
    // The check does not look at the job's colour mode but the enabling does, so a lineart job can
    // show the item checked and greyed at once.
    Check(mainMenu, 1009, modeAllows && more && job->MoreBitsScan);
    Enable(mainMenu, 1009, modeAllows && more && (job->IsGray() || job->IsRgb() || job->IsSrgb()));
}

void UVeloraControl::UpdateFocusItem()
{
    // GetMenuState answers -1 for an id the menu does not have, so a menu without the focus item
    // is left alone.
    if (mainMenu && GetMenuState(mainMenu, 1110, MF_BYCOMMAND) != UINT(-1))
        Enable(mainMenu, 1110, Scanner().HasFocusControl());
}

void UVeloraControl::UpdateActionButtons()
{
    if (previewWindow)
        previewWindow->UpdateActionButtons();
}

void UVeloraControl::UpdateLensArea()
{
    UScanJob* job = GetCurrentJob();
    UWndPreviewView* pane = GetPreviewPane();
    UMainScanner& scanner = Scanner();
    if (!job || !pane || !scanner.HasAlternativeLens())
        return;
    // The feeder is tested before transparency, so a job that is both uses source 1.
    const int source = job->IsAdf() ? 1 : job->IsTransparency() ? 2 : 0;
    // The area is given only while the lens is chosen automatically; otherwise an empty rectangle
    // clears the one set before.
    pane->lensArea = job->LensControl == kLensAuto ? scanner.GetScanAreaIn1200(source, true) : TRect();
    pane->Invalidate(false);
}

void UVeloraControl::UpdatePreviewDpiButton()
{
    if (previewWindow)
        previewWindow->SetDpiButtonText(previewDpi);
}

// The setting dialogs run from the commands: the current job's or the
// frame's values in, the dialog run modally, the values back only after OK.
#include "velora_control.h"

#include "uwndabout.h"
#include "uwndjoblist.h"
#include "uwndpreview.h"
#include "uwndpreviewview.h"

#include "custom_value_dialogs.h"
#include "dlgfliprotate.h"
#include "dlgjob.h"
#include "dlgmonitor.h"
#include "dlgnotice.h"
#include "dlgnum.h"
#include "dlgpref.h"
#include "dlgpreview.h"
#include "jobs/job_manager.h"
#include "scan_settings_ids.h"
#include "scanner_setting_dialogs.h"

namespace {

// These ids are also what previewAlignId stores. A stored value that is neither left nor right is
// taken as centre.
constexpr int kAlignLeft = 22222;
constexpr int kAlignCentre = 22223;
constexpr int kAlignRight = 22224;
// Smallest width and height that the preview-size and numeric frame dialogs are given, in the same
// units as the scan area.
constexpr LONG kSmallestFrame = 120;

bool FeederLimitedModel(int model, const UScanJob& job)
{
    // Both conditions must hold: the same model scanning from another original gets neither the
    // fixed colour mode nor the 600 dpi limit below.
    return (model == 20 || model == 29) && job.IsAdf();
}

// The numeric frame dialog's unit code of a view unit.
int32_t NumericUnitCode(int32_t viewUnit)
{
    // A unit without a case, even an unknown one, gets code 0, so the dialog is given a code in
    // every case.
    switch (viewUnit) {
    case kUnitCommandCm: return 1;
    case kUnitCommandMm: return 2;
    case kUnitCommandPica: return 3;
    case kUnitCommandPoint: return 4;
    case kUnitCommandPixel: return 5;
    default: return 0;
    }
}

} // namespace

// The preview window owns the dialogs once it has a real window handle; before that, or without
// one, the frame itself does. The handle test matters because the object can exist before its
// window does.
TWindow* UVeloraControl::DialogParentWindow()
{
    if (previewWindow && static_cast<TWindow*>(previewWindow)->GetHandle())
        return previewWindow;
    return this;
}

// ChangeScanMode runs this for command 1246 and relies on the result: false means that
// job.ScanMode was not touched, so there is nothing to undo.
bool UVeloraControl::EditColorModeOption(TWindow* parent)
{
    UScanJob& job = *GetCurrentJob();
    UDlgColorMode dialog(parent, IDD_COLOR_MODE);
    // A mode the dialog does not offer (RGB, gray...) shows no choice; OK
    // without one keeps the job's mode.
    if (!dialog.SetMode(job.ScanMode))
        dialog.mode = 0;
    // This comes after the job's own mode was set, so for these feeder jobs 1249 is the choice put
    // in last.
    if (FeederLimitedModel(Scanner().GetModelId(), job))
        dialog.SetMode(1249);
    dialog.SetHelpTopic(2007, "", 0);
    if (dialog.Execute() != IDOK || !dialog.GetMode())
        return false;
    job.ScanMode = dialog.GetMode();
    return true;
}

// The upper limit is four times the optical resolution of the lens in use, so an optical 600 gives
// 2400. Only an explicit high-power setting counts as that lens; automatic choice is measured with
// the normal one. The feeder limit replaces the computed value altogether.
bool UVeloraControl::EditCustomResolution(TWindow* parent)
{
    UScanJob& job = *GetCurrentJob();
    const bool highPower = job.LensControl == kLensHighPower;
    int maxDpi = 4 * Scanner().GetOpticalResolutionX(highPower);
    if (FeederLimitedModel(Scanner().GetModelId(), job))
        maxDpi = 600;
    UDlgCusDPI dialog(parent, IDD_CUSTOM_RESOLUTION);
    dialog.SetMaxDpi(maxDpi);
    dialog.SetSelected(job.ResolutionID);
    dialog.SetDpiValues(job.CustomResDPI.At(0), job.CustomResDPI.At(1), job.CustomResDPI.At(2));
    dialog.SetHelpTopic(2008, "", 0);
    if (dialog.Execute() != IDOK)
        return false;
    dialog.GetDpiValues(job.CustomResDPI.values);
    job.ResolutionID = dialog.GetSelected();
    return true;
}

// Preset 1493 is the one that uses the custom weight. With another preset the weight set in the
// dialog is dropped, and the job keeps its earlier weight for the next time 1493 is chosen.
bool UVeloraControl::EditUnsharpMask(TWindow* parent)
{
    UScanJob& job = *GetCurrentJob();
    UDlgUSM dialog(parent, IDD_CUSTOM_USM);
    dialog.SetPreset(job.FilterID);
    dialog.SetCustomWeight(job.UsmWeight);
    dialog.SetHelpTopic(2010, "", 0);
    if (dialog.Execute() != IDOK)
        return false;
    if (dialog.GetPreset() == 1493)
        job.UsmWeight = dialog.GetCustomWeight();
    job.FilterID = dialog.GetPreset();
    return true;
}

// The three custom values are limited to 35 through 400 lpi. Both the selected id and the values
// are written back, so values can change even if a standard entry is selected.
bool UVeloraControl::EditCustomDescreen(TWindow* parent)
{
    UScanJob& job = *GetCurrentJob();
    UDlgDscn dialog(parent, IDD_CUSTOM_DESCREEN);
    dialog.SetMaxLpi(400);
    dialog.SetMinLpi(35);
    dialog.SetSelected(job.DescreenID);
    dialog.SetLpiValues(job.CustomDescreenLpi.At(0), job.CustomDescreenLpi.At(1), job.CustomDescreenLpi.At(2));
    dialog.SetHelpTopic(2009, "", 0);
    if (dialog.Execute() != IDOK)
        return false;
    job.DescreenID = dialog.GetSelected();
    dialog.GetLpiValues(job.CustomDescreenLpi.values);
    return true;
}

// The monitor gamma belongs to the frame, not to a job. After OK the preview tables and picture as
// well as the thumbnails of all jobs have to follow it.
bool UVeloraControl::EditMonitorGamma(TWindow* parent)
{
    UDlgMonitor dialog(parent);
    dialog.SetHelpTopic(2057, "", 0);
    dialog.SetGammas(monitorGamma.At(0), monitorGamma.At(1), monitorGamma.At(2));
    dialog.sameGamma = sameMonitorGamma;
    if (dialog.Execute() != IDOK)
        return false;
    dialog.GetGammas(monitorGamma.At(0), monitorGamma.At(1), monitorGamma.At(2));
    sameMonitorGamma = dialog.sameGamma;
    RefreshLevelViews();
    RedrawAllThumbnails();
    return true;
}

bool UVeloraControl::EditLampDensity(TWindow* parent)
{
    UScanJob& job = *GetCurrentJob();
    UDlgLamp dialog(parent, IDD_LAMP);
    dialog.SetHelpTopic(2056, "", 0);
    dialog.SetAuto(job.AutoLampDensity);
    dialog.SetIntensity(job.ScanLampDensity);
    if (dialog.Execute() != IDOK)
        return false;
    job.AutoLampDensity = dialog.GetAuto();
    job.ScanLampDensity = dialog.GetIntensity();
    return true;
}

bool UVeloraControl::EditPreferences(TWindow* parent)
{
    UDlgPref dialog(parent);
    dialog.SetHelpTopic(2054, "", 0);
    dialog.keepPreview = keepPreviewImage;
    dialog.keepSetting = keepCurrentSetting;
    // The qualified name makes sure that the field of the settings base is meant, here and when
    // the value is written back.
    dialog.enableTip = UControl::enableTip;
    dialog.scanQuality = scanQuality;
    if (dialog.Execute() != IDOK)
        return false;
    keepPreviewImage = dialog.keepPreview;
    keepCurrentSetting = dialog.keepSetting;
    UControl::enableTip = dialog.enableTip;
    scanQuality = dialog.scanQuality;
    // The version key and the four preferences, at once.
    WritePreferences(GetSettingsFile(false).c_str(), kSettingsSection);
    return true;
}

bool UVeloraControl::EditFocus(TWindow* parent)
{
    UScanJob& job = *GetCurrentJob();
    UDlgFocus dialog(parent, IDD_FOCUS);
    dialog.SetHelpTopic(2060, "", 0);
    dialog.focusOn = job.DocFocus;
    if (dialog.Execute() != IDOK)
        return false;
    job.DocFocus = dialog.focusOn;
    return true;
}

bool UVeloraControl::EditLensControl(TWindow* parent)
{
    UScanJob& job = *GetCurrentJob();
    UDlgLensCtrl dialog(parent, IDD_LENS_CONTROL);
    dialog.SetHelpTopic(2055, "", 0);
    // The dialog counts its choices from 0, with kLensAuto as the first. The same offset is added
    // again after OK, so the two lines must change together.
    dialog.lensMode = job.LensControl - kLensAuto;
    if (dialog.Execute() != IDOK)
        return false;
    job.LensControl = dialog.lensMode + kLensAuto;
    return true;
}

bool UVeloraControl::EditFlipRotate(TWindow* parent)
{
    UScanJob& job = *GetCurrentJob();
    UDlgFlipRotate dialog(parent, IDD_FLIP_ROTATE);
    dialog.SetOrientation(job.FlipRotateID);
    dialog.SetHelpTopic(2022, "", 0);
    if (dialog.Execute() != IDOK)
        return false;
    job.FlipRotateID = dialog.GetOrientation();
    if (jobListWindow)
        jobListWindow->RefreshJob(&job, job.ScanToFile != 0, false);
    return true;
}

// Changes only the frame's settings, not the job. The caller still has to clamp the preview
// resolution and repaint, as command 1019 does.
bool UVeloraControl::EditCustomPreviewSize(TWindow* parent)
{
    UScanJob& job = *GetCurrentJob();
    const TRect area = CurrentScanArea();
    UDlgPreview dialog(parent);
    dialog.alignment = previewAlignId == kAlignLeft || previewAlignId == kAlignRight ? previewAlignId : kAlignCentre;
    dialog.unitCommand = viewUnit;
    dialog.resolution = ResolutionFromId(job.ResolutionID);
    dialog.maxSize[0] = area.Width();
    dialog.maxSize[1] = area.Height();
    dialog.minSize[0] = dialog.minSize[1] = kSmallestFrame;
    dialog.size[0] = previewRect.Width();
    dialog.size[1] = previewRect.Height();
    if (dialog.Execute() != IDOK)
        return false;
    previewSizeId = kPreviewSizeCustom;
    const LONG width = dialog.size[0];
    // Centre is the default. In an area from 0 to 10200, a width of 6000 starts at (0 + 10200 -
    // 6000) / 2 = 2100 when centred, at 0 on the left and at 4200 on the right.
    LONG left = (area.left + area.right - width) / 2;
    if (dialog.alignment == kAlignLeft)
        left = area.left;
    else if (dialog.alignment == kAlignRight)
        left = area.right - width;
    previewRect = TRect(left, 0, left + width, dialog.size[1]);
    previewAlignId = dialog.alignment;
    return true;
}

// The dialog works relative to the corner of the scan area, so the offset is taken off before and
// added after. With the area starting at 500, a frame at 800 is shown as 300, and an entered 400
// becomes 900.
bool UVeloraControl::NewFrameByNumbers(TWindow* parent)
{
    UScanJob& job = *GetCurrentJob();
    const TRect area = CurrentScanArea();
    UDlgNum dialog(parent, IDD_NUMERIC_FRAME);
    dialog.frameRect = job.ScanRect.OffsetBy(-area.left, -area.top);
    // Line art has no rotation: the angle starts at 0 and its field is off. ChangeScanMode keeps
    // the same rule when a job becomes line art.
    dialog.angle = job.IsLineart() ? 0.0f : job.Rotation;
    dialog.rotationEnabled = job.IsLineart() ? 0 : 1;
    dialog.aspectLocked = 0;
    dialog.maxRect = TRect(0, 0, area.Width(), area.Height());
    dialog.minRect = TRect(0, 0, kSmallestFrame, kSmallestFrame);
    dialog.unitCode = NumericUnitCode(viewUnit);
    if (dialog.Execute() != IDOK)
        return false;
    // The copy must be made first, because the two commands act on the current job and would
    // otherwise move the original frame. The first one sets the rectangle and keeps the angle, the
    // second sets the angle and keeps the rectangle.
    jobManager->DuplicateCurrent();
    DispatchRectCommand(1227, dialog.GetFrameRect().OffsetBy(area.left, area.top));
    DispatchAngleCommand(1229, dialog.angle);
    ShowNewFrame();
    return true;
}

void UVeloraControl::ShowJobInfo(TWindow* parent)
{
    UDlgJob dialog(parent);
    dialog.SetJob(*GetCurrentJob());
    dialog.Execute();
}

void UVeloraControl::ShowAbout(TWindow* parent)
{
    // The window is created, not run modally, so it is still open when this returns and cannot be
    // a local object like the dialogs.
    auto* about = new UWndAbout(parent);
    about->SetCloseOnClick(1);
    about->Create();
}

// True means go on. Once the user has turned the question off, it counts as answered with OK,
// without a beep.
bool UVeloraControl::ConfirmJobReset(TWindow* parent)
{
    if (!UDlgMessage::ShowAgain)
        return true;
    MessageBeep(MB_OK);
    UDlgMessage dialog(parent);
    return dialog.Execute() == IDOK;
}

void UVeloraControl::WarnFrameHolderNotFound(TWindow* parent)
{
    if (!UDlgNoFrame::ShowAgain)
        return;
    MessageBeep(MB_OK);
    UDlgNoFrame dialog(parent);
    dialog.Execute();
}

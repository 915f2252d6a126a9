// The owners' side of the scan-setting dialogs as the main frame's dialog
// commands use it: the job's values in, the dialog run modally, the values
// back only after OK.
#pragma once

#include "custom_value_dialogs.h"
#include "dlgfliprotate.h"
#include "dlgnum.h"
#include "jobs/scan_job.h"
#include "scan_settings_fixture.h"
#include "scanner_setting_dialogs.h"

#include <functional>

namespace scan_settings_test {

using Driver = std::function<void(HWND)>;

inline bool EditFocus(UScanJob& job, const Driver& drive)
{
    UDlgFocus dialog(nullptr, 381);
    dialog.SetHelpTopic(2060, "", 0);
    dialog.focusOn = job.DocFocus;
    if (RunModal(dialog, drive) != IDOK)
        return false;
    job.DocFocus = dialog.focusOn;
    return true;
}

inline bool EditLensControl(UScanJob& job, const Driver& drive)
{
    UDlgLensCtrl dialog(nullptr, 320);
    dialog.SetHelpTopic(2055, "", 0);
    dialog.lensMode = job.LensControl - 1061;
    if (RunModal(dialog, drive) != IDOK)
        return false;
    job.LensControl = dialog.lensMode + 1061;
    return true;
}

inline bool EditLampDensity(UScanJob& job, const Driver& drive)
{
    UDlgLamp dialog(nullptr, 325);
    dialog.SetHelpTopic(2056, "", 0);
    dialog.SetAuto(job.AutoLampDensity);
    dialog.SetIntensity(job.ScanLampDensity);
    if (RunModal(dialog, drive) != IDOK)
        return false;
    job.AutoLampDensity = dialog.GetAuto();
    job.ScanLampDensity = dialog.GetIntensity();
    return true;
}

inline bool EditCustomDescreen(UScanJob& job, const Driver& drive)
{
    UDlgDscn dialog(nullptr, 340);
    dialog.SetMaxLpi(400);
    dialog.SetMinLpi(35);
    dialog.SetSelected(job.DescreenID);
    dialog.SetLpiValues(job.CustomDescreenLpi.At(0), job.CustomDescreenLpi.At(1), job.CustomDescreenLpi.At(2));
    dialog.SetHelpTopic(2009, "", 0);
    if (RunModal(dialog, drive) != IDOK)
        return false;
    job.DescreenID = dialog.GetSelected();
    dialog.GetLpiValues(job.CustomDescreenLpi.values);
    return true;
}

inline bool EditCustomResolution(UScanJob& job, int maxDpi, const Driver& drive)
{
    UDlgCusDPI dialog(nullptr, 341);
    dialog.SetMaxDpi(maxDpi);
    dialog.SetSelected(job.ResolutionID);
    dialog.SetDpiValues(job.CustomResDPI.At(0), job.CustomResDPI.At(1), job.CustomResDPI.At(2));
    dialog.SetHelpTopic(2008, "", 0);
    if (RunModal(dialog, drive) != IDOK)
        return false;
    dialog.GetDpiValues(job.CustomResDPI.values);
    job.ResolutionID = dialog.GetSelected();
    return true;
}

inline bool EditUnsharpMask(UScanJob& job, const Driver& drive)
{
    UDlgUSM dialog(nullptr, 342);
    dialog.SetPreset(job.FilterID);
    dialog.SetCustomWeight(job.UsmWeight);
    dialog.SetHelpTopic(2010, "", 0);
    if (RunModal(dialog, drive) != IDOK)
        return false;
    if (dialog.GetPreset() == 1493)
        job.UsmWeight = dialog.GetCustomWeight();
    job.FilterID = dialog.GetPreset();
    return true;
}

inline bool EditColorModeOption(UScanJob& job, bool feederLimited, const Driver& drive)
{
    UDlgColorMode dialog(nullptr, 343);
    dialog.SetMode(job.ScanMode);
    if (feederLimited)
        dialog.SetMode(1249);
    dialog.SetHelpTopic(2007, "", 0);
    if (RunModal(dialog, drive) != IDOK)
        return false;
    job.ScanMode = dialog.GetMode();
    return true;
}

inline bool EditFlipRotate(UScanJob& job, const Driver& drive)
{
    UDlgFlipRotate dialog(nullptr, 326);
    dialog.SetOrientation(job.FlipRotateID);
    dialog.SetHelpTopic(2022, "", 0);
    if (RunModal(dialog, drive) != IDOK)
        return false;
    job.FlipRotateID = dialog.GetOrientation();
    return true;
}

// The frame relative to a scan area at `area`; the angle entry off for line art.
inline bool EditFrameByNumbers(UScanJob& job, const TRect& area, int unitCode, const Driver& drive)
{
    UDlgNum dialog(nullptr, 371);
    dialog.frameRect = TRect(job.ScanRect.left - area.left, job.ScanRect.top - area.top,
                             job.ScanRect.right - area.left, job.ScanRect.bottom - area.top);
    dialog.maxRect = TRect(0, 0, area.Width(), area.Height());
    dialog.minRect = TRect(0, 0, 120, 120);
    dialog.unitCode = unitCode;
    dialog.angle = job.IsLineart() ? 0.0f : job.Rotation;
    dialog.rotationEnabled = job.IsLineart() ? 0 : 1;
    if (RunModal(dialog, drive) != IDOK)
        return false;
    TRect frame = dialog.GetFrameRect();
    job.ScanRect = TRect(frame.left + area.left, frame.top + area.top, frame.right + area.left,
                         frame.bottom + area.top);
    job.Rotation = dialog.angle;
    return true;
}

} // namespace scan_settings_test

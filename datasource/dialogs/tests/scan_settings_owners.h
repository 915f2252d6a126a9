// The owners' side of the scan-setting dialogs as the main frame's dialog
// commands use it: the job's values in, the dialog run modally, the values
// back only after OK.
#pragma once

#include "custom_value_dialogs.h"
#include "dlgfliprotate.h"
#include "dlgnum.h"
#include "jobs/scan_job.h"
#include "scan_settings_fixture.h"
#include "scan_settings_ids.h"
#include "scanner_setting_dialogs.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace scan_settings_test {

using Driver = std::function<void(HWND)>;

// The pattern the other owners follow: copy the job's values into the dialog, run it, and return
// before the job is touched unless the result is IDOK. The return value says whether the job was
// written.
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
    // The job stores command ids from 1061 up while the dialog counts from 0, so 1063 opens as
    // mode 2 and mode 0 goes back as 1061. The two offsets must stay the same.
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
    // Both values go back, so a density typed in the same run is stored along with the automatic
    // setting.
    job.AutoLampDensity = dialog.GetAuto();
    job.ScanLampDensity = dialog.GetIntensity();
    return true;
}

// The choice and the three custom values travel together, since typing in one of the edits can
// also change which entry is selected.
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
    // Fills the job's array directly, so it may be called only after the IDOK check.
    dialog.GetLpiValues(job.CustomDescreenLpi.values);
    return true;
}

// The upper limit comes from the caller instead of being fixed here; OwnerCases passes 1200.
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
    // The weight belongs to the custom preset, 1493. With another preset the job keeps the weight
    // it had, so a later change back to custom finds it again.
    if (dialog.GetPreset() == 1493)
        job.UsmWeight = dialog.GetCustomWeight();
    job.FilterID = dialog.GetPreset();
    return true;
}

inline bool EditColorModeOption(UScanJob& job, bool feederLimited, const Driver& drive)
{
    UDlgColorMode dialog(nullptr, 343);
    dialog.SetMode(job.ScanMode);
    // Replaces the job's mode only in the dialog. Cancel leaves the job's own mode alone, while OK
    // without a further choice stores 1249.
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
    // Moves the frame to coordinates that start at the scan area's corner: with area.left at 200,
    // a left edge of 1200 opens as 1000. The same offsets are added again after OK.
    dialog.frameRect = TRect(job.ScanRect.left - area.left, job.ScanRect.top - area.top,
                             job.ScanRect.right - area.left, job.ScanRect.bottom - area.top);
    // Starts at 0, 0 because the frame is already relative; only the size of the area counts.
    dialog.maxRect = TRect(0, 0, area.Width(), area.Height());
    // The smallest frame is 120 units each way. With unit code 0 the dialog shows 1200 units as
    // 1.000, so this is 0.100.
    dialog.minRect = TRect(0, 0, 120, 120);
    dialog.unitCode = unitCode;
    // Line art opens at angle 0 with the entry off, whatever the job holds. The angle stored after
    // OK is the dialog's, not the job's earlier one.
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

// The job values each owner copies in and back.
struct OwnerCase {
    const char* name;
    std::function<void(UScanJob&)> prepare;
    std::function<bool(UScanJob&, const Driver&)> run;
    // Checks the opening values, then changes something.
    Driver change;
    // Flattens the values concerned into integers, so that dialogs with different fields can share
    // one comparison. afterOk lists its numbers in the same order.
    std::function<std::vector<int32_t>(const UScanJob&)> fields;
    std::vector<int32_t> afterOk;
};

// With 1200 units shown as 1.000, this area is 8.5 by 11.7.
inline const TRect kArea(0, 0, 10200, 14040);

inline std::vector<OwnerCase> OwnerCases()
{
    return {
        {"focus", [](UScanJob& j) { j.DocFocus = 1; }, EditFocus,
         [](HWND d) {
             EXPECT_TRUE(Checked(d, IDC_FOCUS_ON));
             Click(d, IDC_FOCUS_OFF);
         },
         [](const UScanJob& j) { return std::vector<int32_t>{j.DocFocus}; }, {0}},
        {"lens", [](UScanJob& j) { j.LensControl = 1063; }, EditLensControl,
         [](HWND d) {
             EXPECT_TRUE(Checked(d, IDC_LENS_LOW));
             EXPECT_FALSE(Checked(d, IDC_LENS_AUTO));
             Click(d, IDC_LENS_AUTO);
         },
         [](const UScanJob& j) { return std::vector<int32_t>{j.LensControl}; }, {1061}},
        {"lamp",
         [](UScanJob& j) {
             j.AutoLampDensity = 1;
             j.ScanLampDensity = 20;
         },
         EditLampDensity,
         [](HWND d) {
             EXPECT_TRUE(Checked(d, IDC_LAMP_AUTO));
             EXPECT_EQ(Text(d, IDC_LAMP_EDIT), "20");
             // Clicking the checked box turns the automatic setting off, which accounts for the 0
             // before the -35 in the expected result.
             Click(d, IDC_LAMP_AUTO);
             Type(d, IDC_LAMP_EDIT, "-35");
         },
         [](const UScanJob& j) { return std::vector<int32_t>{j.AutoLampDensity, j.ScanLampDensity}; }, {0, -35}},
        {"descreen",
         [](UScanJob& j) {
             j.DescreenID = 1468;
             j.CustomDescreenLpi = ValueTriple(60, 120, 200);
         },
         EditCustomDescreen,
         [](HWND d) {
             EXPECT_TRUE(Checked(d, IDC_DSCN_RADIO1 + 1));
             EXPECT_EQ(Text(d, IDC_DSCN_EDIT1 + 2), "200");
             // No radio button is clicked. Typing in the third edit is enough to move the
             // selection from 1468 to 1469, and the other two values stay.
             Type(d, IDC_DSCN_EDIT1 + 2, "150");
         },
         [](const UScanJob& j) {
             return std::vector<int32_t>{j.DescreenID, j.CustomDescreenLpi.values[0], j.CustomDescreenLpi.values[1],
                                         j.CustomDescreenLpi.values[2]};
         },
         {1469, 60, 120, 150}},
        {"resolution",
         [](UScanJob& j) {
             j.ResolutionID = 1306;
             j.CustomResDPI = ValueTriple(100, 200, 300);
         },
         [](UScanJob& j, const Driver& drive) { return EditCustomResolution(j, 1200, drive); },
         [](HWND d) {
             EXPECT_TRUE(Checked(d, IDC_CUSDPI_RADIO1));
             // Typing in the second edit selects 1307 in the same way. 800 lies below the limit of
             // 1200 passed above.
             Type(d, IDC_CUSDPI_EDIT1 + 1, "800");
         },
         [](const UScanJob& j) {
             return std::vector<int32_t>{j.ResolutionID, j.CustomResDPI.values[0], j.CustomResDPI.values[1],
                                         j.CustomResDPI.values[2]};
         },
         {1307, 100, 800, 300}},
        {"unsharp masking",
         [](UScanJob& j) {
             j.FilterID = 1491;
             j.UsmWeight = 50;
         },
         EditUnsharpMask,
         [](HWND d) {
             EXPECT_TRUE(Checked(d, IDC_USM_HIGH + 1));
             EXPECT_FALSE(Enabled(d, IDC_USM_EDIT));
             // Has to come before the typing, as the edit is disabled until the custom entry is
             // chosen.
             Click(d, IDC_USM_CUSTOM);
             Type(d, IDC_USM_EDIT, "120");
         },
         [](const UScanJob& j) { return std::vector<int32_t>{j.FilterID, j.UsmWeight}; }, {1493, 120}},
        {"special scan mode", [](UScanJob& j) { j.ScanMode = 1248; },
         [](UScanJob& j, const Driver& drive) { return EditColorModeOption(j, false, drive); },
         [](HWND d) {
             EXPECT_TRUE(Checked(d, IDC_MODE_FIRST + 1));
             // The second button stands for 1248, so the fourth stands for 1250.
             Click(d, IDC_MODE_FIRST + 3);
         },
         [](const UScanJob& j) { return std::vector<int32_t>{j.ScanMode}; }, {1250}},
        {"rotation and flip", [](UScanJob& j) { j.FlipRotateID = 1873; }, EditFlipRotate,
         [](HWND d) {
             // The cell of 1874 is the middle row's left one (placeholder 3363).
             RECT cell;
             GetWindowRect(GetDlgItem(d, 3363), &cell);
             // GetWindowRect gives screen coordinates, but a mouse message carries client ones.
             // The count of 2 converts both corners of the rectangle in one call.
             MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&cell), 2);
             // Presses in the middle of the cell. No button-up follows, so the choice has to be
             // made on the press alone.
             SendMessageA(d, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2));
         },
         [](const UScanJob& j) { return std::vector<int32_t>{j.FlipRotateID}; }, {1874}},
        {"numeric frame",
         [](UScanJob& j) {
             j.ScanRect = TRect(1200, 2400, 3600, 4800);
             j.Rotation = 30.0f;
         },
         [](UScanJob& j, const Driver& drive) { return EditFrameByNumbers(j, kArea, 0, drive); },
         [](HWND d) {
             EXPECT_EQ(Text(d, IDC_NUM_X), "1.000");
             EXPECT_EQ(Text(d, IDC_NUM_HEIGHT), "2.000");
             EXPECT_EQ(Text(d, IDC_NUM_ANGLE), "30.00");
             // 2.5 times 1200 is a left edge of 3000. The width of 2400 is kept, so the right edge
             // moves to 5400 while top and bottom stay.
             Type(d, IDC_NUM_X, "2.5");
             Type(d, IDC_NUM_ANGLE, "45");
         },
         [](const UScanJob& j) {
             return std::vector<int32_t>{j.ScanRect.left, j.ScanRect.top, j.ScanRect.right, j.ScanRect.bottom,
                                         int32_t(j.Rotation)};
         },
         {3000, 2400, 5400, 4800, 45}},
    };
}

// Each dialog opened on `job` (the current job) and ended with OK, Cancel
// and the close box: only OK stores the change.
inline void RunOwnerCases(UScanJob& job)
{
    // Each dialog runs three times, once for each way to end it, and the traces name the dialog
    // and the ending in a failure message.
    for (const OwnerCase& c : OwnerCases()) {
        SCOPED_TRACE(c.name);
        // OK and Cancel go as commands 22000 and 22001, and the close box as a system command, so
        // each path out of the dialog is taken.
        const std::vector<std::pair<const char*, Driver>> endings = {
            {"OK", [](HWND d) { Command(d, 22000); }},
            {"Cancel", [](HWND d) { Command(d, 22001); }},
            {"close box", [](HWND d) { Close(d); }},
        };
        for (const auto& [how, end] : endings) {
            SCOPED_TRACE(how);
            // Resets the values for every ending; otherwise the result stored by the OK run would
            // be the starting point of the Cancel run.
            c.prepare(job);
            const std::vector<int32_t> before = c.fields(job);
            const bool stored = c.run(job, [&](HWND d) {
                // The change is made before every ending, also before Cancel and the close box, so
                // those runs show that an edit is really dropped.
                c.change(d);
                end(d);
            });
            const bool ok = std::string(how) == "OK";
            EXPECT_EQ(stored, ok);
            EXPECT_EQ(c.fields(job), ok ? c.afterOk : before);
        }
    }
}

} // namespace scan_settings_test

// Pictures of the settings dialogs, the warnings, the rename dialog and the
// job information dialog, with the monitor gamma swatches and the warning's
// check mark checked on the screen's pixels.
#include "dlgjob.h"
#include "dlgmonitor.h"
#include "dlgnotice.h"
#include "dlgpref.h"
#include "dlgpreview.h"
#include "dialog_shot.h"
#include "screen_capture.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

using screen_capture::Capture;
using screen_capture::CaptureWindow;
using screen_capture::Checks;

// The control's rectangle inside the capture of its dialog.
RECT InCapture(HWND dialog, int id)
{
    return screen_capture::ChildInCapture(dialog, GetDlgItem(dialog, id));
}

// Each swatch row: stripes of 16 pixels, a checkerboard of black and the
// full channel colour, then the solid level.
void CheckSwatch(const Capture& c, const RECT& area, uint32_t full, uint32_t solid, const char* what, Checks& checks)
{
    int wrongChecker = 0, wrongSolid = 0, black = 0, checkerPixels = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right - 16; ++x) {
            // The pattern repeats every 32 columns, 16 of checkerboard and then 16 of solid
            // colour: column 40 is 8 into the second repeat and so belongs to a checkerboard. The
            // last 16 columns of the control are not looked at.
            const bool inChecker = (x - area.left) % 32 < 16;
            const uint32_t p = c.At(x, y);
            if (inChecker) {
                ++checkerPixels;
                black += p == 0;
                wrongChecker += p != 0 && p != full;
            } else {
                wrongSolid += p != solid;
            }
        }
    }
    // Black must be more than a third and less than two thirds of the checkerboard, so the exact
    // phase of the pattern does not matter. An empty area fails too, since 0 is not greater than
    // 0.
    checks.Check(wrongChecker == 0 && black > checkerPixels / 3 && black < checkerPixels * 2 / 3,
                 std::string(what) + ": checkerboard stripes (" + std::to_string(black) + " black, " +
                     std::to_string(wrongChecker) + " other, of " + std::to_string(checkerPixels) + ")");
    checks.Check(wrongSolid == 0, std::string(what) + ": solid stripes of the level");
}

void MonitorGamma(Checks& checks)
{
    UDlgMonitor dialog(nullptr);
    dialog.SetGammas(100, 170, 220);
    dialog.sameGamma = 0;
    const Capture c = Shoot(dialog, "monitor_gamma", checks);
    struct Row {
        // The solid colours are the levels for half intensity, shifted into their channel. Gray
        // uses the mean of the three gammas, 490 / 3 cut to 163, whose level is 166, and the
        // factor 0x010101 copies it into all channels.
        uint32_t full, solid;
        const char* what;
    } rows[] = {
        {0xFF0000, 127u << 16, "red 1.00"},
        {0x00FF00, 169u << 8, "green 1.70"},
        {0x0000FF, 186u, "blue 2.20"},
        {0xFFFFFF, 166u * 0x010101, "gray, mean 1.63"},
    };
    for (int i = 0; i < 4; ++i)
        CheckSwatch(c, InCapture(dialog.GetHandle(), IDC_SWATCH_RED + i), rows[i].full, rows[i].solid, rows[i].what, checks);
}

int DarkPixelsOfBox(const Capture& c, HWND dialog, int id)
{
    RECT box = InCapture(dialog, id);
    // Narrows the control to a square as wide as it is high, at its left end, so the dark letters
    // of the label are not counted with the box.
    box.right = box.left + (box.bottom - box.top);
    return screen_capture::CountPixels(c, box, screen_capture::IsDark);
}

void Warnings(Checks& checks)
{
    constexpr int kNeverShow = 24902;
    // The flag is static and is set before the dialog is built: 0 means silenced and shows the box
    // ticked.
    UDlgMessage::ShowAgain = 0;
    UDlgMessage reset(nullptr);
    const Capture marked = Shoot(reset, "reset_warning", checks);
    UDlgNoFrame::ShowAgain = 1;
    UDlgNoFrame noFrame(nullptr);
    const Capture unmarked = Shoot(noFrame, "no_frame_warning", checks);
    const int markedDark = DarkPixelsOfBox(marked, reset.GetHandle(), kNeverShow);
    const int unmarkedDark = DarkPixelsOfBox(unmarked, noFrame.GetHandle(), kNeverShow);
    // Both boxes have a dark outline, so the mark shows only as a difference. With 26 dark pixels
    // in the plain box, 30 is not enough and 31 is.
    checks.Check(markedDark > unmarkedDark + 4, "the silenced warning's box shows its mark: " +
                                                    std::to_string(markedDark) + " dark pixels against " +
                                                    std::to_string(unmarkedDark));
    // A static flag outlives the dialog, so the warning is switched back on for whatever runs
    // later.
    UDlgMessage::ShowAgain = 1;
}

void SizeDialogs(Checks& checks)
{
    UDlgPreview preview(nullptr);
    preview.unitCommand = kUnitCommandCm;
    // Sizes are in 1/1200 inch: 6000 is 5 inches, or 12.70 cm.
    preview.size[0] = 6000;
    preview.size[1] = 7200;
    preview.minSize[0] = preview.minSize[1] = 120;
    preview.maxSize[0] = 10200;
    preview.maxSize[1] = 14040;
    preview.alignment = 22223;
    Shoot(preview, "preview_size", checks);

    UDlgNewFrame frame(nullptr);
    frame.unitCommand = kUnitCommandPixel;
    frame.resolution = 300;
    frame.size[0] = 4800;
    frame.size[1] = 3600;
    frame.minSize[0] = frame.minSize[1] = 120;
    frame.maxSize[0] = 10200;
    frame.maxSize[1] = 14040;
    // At 300 dpi the frame of 4800 by 3600 is 1200 by 900 pixels, taken here with three bytes
    // each.
    frame.imageBytes = 3.0f * 1200 * 900;
    Shoot(frame, "new_frame", checks);
}

void OtherDialogs(Checks& checks)
{
    UDlgPref pref(nullptr);
    pref.keepPreview = 1;
    pref.enableTip = 1;
    pref.scanQuality = 1;
    pref.SetHelpTopic(2054, "", 0);
    Shoot(pref, "preferences", checks);

    UDlgAutoMode autoMode(nullptr);
    autoMode.autoEnabled = 1;
    autoMode.autoCrop = 1;
    Shoot(autoMode, "auto_mode", checks);

    DlgRename rename(nullptr);
    rename.imageName = "scan01";
    Shoot(rename, "rename", checks);

    UScanJob job;
    job.JobName = "slide07.tif";
    job.Original = 1283;
    job.DescreenID = 1462;
    job.FilterID = 1491;
    job.AutoAdjust = 1;
    UDlgJob info(nullptr);
    info.SetJob(job);
    Shoot(info, "job_info", checks);
}

} // namespace

void SettingsDialogScreenshots(Checks& checks)
{
    MonitorGamma(checks);
    Warnings(checks);
    SizeDialogs(checks);
    OtherDialogs(checks);
}

// Pictures of the scan-setting dialogs, with the aspect lock in both states,
// the angle circle and its line, the red selection mark and one turned cell
// checked on the screen's pixels.
#include "custom_value_dialogs.h"
#include "dlgfliprotate.h"
#include "dlgnum.h"
#include "image/image.h"
#include "jobs/scan_job.h"
#include "mainframe_services.h"
#include "numbered_picture.h"
#include "scan_settings_ids.h"
#include "scanner_setting_dialogs.h"
#include "scan_settings_fixture.h"
#include "dialog_shot.h"
#include "screen_capture.h"
#include "tone/lookup_table.h"

#include <windows.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using screen_capture::Capture;
using screen_capture::CaptureWindow;
using screen_capture::Checks;


// GetWindowRect answers in screen coordinates, so the rectangle is mapped into the dialog's client
// area. The result suits Capture::AtClient, while Pixels reads through At and takes its rectangle
// from ChildInCapture.
RECT ControlRect(HWND dialog, int id)
{
    RECT r;
    GetWindowRect(GetDlgItem(dialog, id), &r);
    // The RECT is passed as two points, its top left and bottom right corners, hence the count of
    // 2.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Collects the pixels row by row, leaving out the right and bottom edges as usual for a RECT. The
// order is fixed, so two results for the same rectangle can be compared as whole vectors, as
// NumericFrame does with the lock.
std::vector<uint32_t> Pixels(const Capture& c, const RECT& r)
{
    std::vector<uint32_t> out;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            out.push_back(c.At(x, y));
    return out;
}

int Count(const std::vector<uint32_t>& pixels, uint32_t colour)
{
    int n = 0;
    for (uint32_t p : pixels)
        n += p == colour;
    return n;
}

// Each dialog has a block of its own, so it is destructed before the next one is constructed. Its
// values are set before Shoot takes the picture.
void SmallDialogs(Checks& checks)
{
    {
        UDlgFocus dialog(nullptr, IDD_FOCUS);
        dialog.focusOn = 1;
        Shoot(dialog, "focus", checks);
    }
    {
        UDlgLensCtrl dialog(nullptr, IDD_LENS_CONTROL);
        dialog.lensMode = 1;
        Shoot(dialog, "lens_control", checks);
    }
    {
        UDlgLamp dialog(nullptr, IDD_LAMP);
        dialog.SetAuto(0);
        dialog.SetIntensity(40);
        Shoot(dialog, "lamp", checks);
    }
    {
        UDlgInfo dialog(nullptr, IDD_SCANNER_INFO);
        dialog.manufacturer = "VESK";
        dialog.model = "JarvoWend 5000";
        dialog.firmware = "1.23";
        dialog.driver = "4.00";
        dialog.deviceManager = "VESKASPI";
        dialog.maxScanSize = "8.500/11.700 inch";
        dialog.maxResolution = "9600 dpi";
        dialog.scanModes = "Black & White\nGray\nColor (one pass)";
        dialog.serialNumber = "0012A4F7C3D2E901";
        Shoot(dialog, "scanner_info", checks);
    }
    {
        UDlgDscn dialog(nullptr, IDD_CUSTOM_DESCREEN);
        dialog.SetMinLpi(35);
        dialog.SetMaxLpi(400);
        dialog.SetSelected(1468);
        dialog.SetLpiValues(85, 133, 150);
        Shoot(dialog, "custom_descreen", checks);
    }
    {
        UDlgCusDPI dialog(nullptr, IDD_CUSTOM_RESOLUTION);
        dialog.SetMaxDpi(4800);
        dialog.SetSelected(1306);
        dialog.SetDpiValues(240, 360, 720);
        Shoot(dialog, "custom_resolution", checks);
    }
    {
        UDlgUSM dialog(nullptr, IDD_CUSTOM_USM);
        dialog.SetPreset(1493);
        dialog.SetCustomWeight(80);
        Shoot(dialog, "custom_usm", checks);
    }
    {
        UDlgColorMode dialog(nullptr, IDD_COLOR_MODE);
        dialog.SetMode(1249);
        Shoot(dialog, "scan_mode_option", checks);
    }
}

void NumericFrame(Checks& checks)
{
    UDlgNum dialog(nullptr, IDD_NUMERIC_FRAME);
    // The frame is 2400 by 2400, inside maxRect and larger than minRect, so the picture shows an
    // ordinary frame and not a limit case.
    dialog.frameRect = TRect(1200, 1800, 3600, 4200);
    dialog.maxRect = TRect(0, 0, 10200, 14040);
    dialog.minRect = TRect(0, 0, 120, 120);
    dialog.angle = 30.0f;
    const Capture off = Shoot(dialog, "numeric_frame", checks);
    const RECT lock = screen_capture::ChildInCapture(dialog.GetHandle(), GetDlgItem(dialog.GetHandle(), IDC_NUM_LOCK));
    const std::vector<uint32_t> lockOff = Pixels(off, lock);
    const uint32_t gold = 0xC8A028;
    checks.Check(Count(lockOff, gold) > 50, "open lock: gold body");

    // The circle: its rim black, and the line at 30 degrees in NOT-XOR on the gray.
    const RECT place = ControlRect(dialog.GetHandle(), IDC_NUM_CIRCLE);
    const int side = place.right - place.left;
    const int cx = place.left + side / 2, cy = place.top + side / 2;
    int rim = 0;
    // The rim need not lie exactly on the control's top edge, so four rows in the middle column
    // are searched and one black pixel is enough.
    for (int dy = -1; dy <= 2; ++dy)
        rim += off.AtClient(place.left + side / 2, place.top + dy) == 0;
    checks.Check(rim > 0, "circle: black rim at the top");
    const double a = 30.0 * 3.14159 / 180.0;
    int line = 0;
    // Walks the middle part of the radius, clear of the centre and the rim: with a side of 80, t
    // runs from 10 to 29. Client y grows downwards, so adding the sine looks for the line to the
    // right of the centre and below it.
    for (int t = side / 8; t < side * 3 / 8; ++t) {
        const int x = cx + int(t * std::cos(a)), y = cy + int(t * std::sin(a));
        // The casts cut off fractions, so the rows just above and below count too. NOT-XOR with a
        // black pen turns 0xC0C0C0 into its complement, 0x3F3F3F.
        for (int d = -1; d <= 1; ++d)
            line += off.AtClient(x, y + d) == 0x3F3F3F;
    }
    checks.Check(line > side / 8, "circle: the angle line at 30 degrees (" + std::to_string(line) + " pixels)");

    // The click is sent, not posted, so its handler has returned before the next capture is taken.
    SendMessageA(dialog.GetHandle(), WM_COMMAND, MAKEWPARAM(IDC_NUM_LOCK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog.GetHandle(), IDC_NUM_LOCK)));
    const Capture on = CaptureWindow(dialog.GetHandle());
    checks.Write(on, "numeric_frame_locked.bmp");
    // The rectangle from the first capture is used again, so the comparison relies on the lock
    // button keeping its place.
    const std::vector<uint32_t> lockOn = Pixels(on, lock);
    checks.Check(Count(lockOn, gold) > 50, "closed lock: gold body");
    checks.Check(lockOn != lockOff, "the lock's picture changes with its state");
}

// The caller must have set frame.job, because the scan rectangle is written through it.
void FlipRotate(scan_settings_test::TestMainFrame& frame, Checks& checks)
{
    frame.preview = numbered_picture::Make();
    frame.job->ScanRect = TRect(0, 0, 1440, 1440);
    UDlgFlipRotate dialog(nullptr, IDD_FLIP_ROTATE);
    dialog.SetOrientation(1872);
    const Capture c = Shoot(dialog, "rotate_flip", checks);
    const TRect& cell = dialog.cells[1];
    // The mark lies outside the cell, so it is looked for one pixel above the top edge, at half
    // the width.
    checks.Check(c.AtClient(cell.left + cell.Width() / 2, cell.top - 1) == 0xFF0000, "red mark on the chosen cell");
    checks.Check(c.AtClient(dialog.cells[0].left + dialog.cells[0].Width() / 2, dialog.cells[0].top - 1) != 0xFF0000,
                 "no mark on the normal cell");
    // The cell of 1872 shows 7 4 1 / 8 5 2 / 9 6 3.
    const int blocks[9] = {7, 4, 1, 8, 5, 2, 9, 6, 3};
    int wrong = 0;
    // Samples the centre of each of the nine blocks: with a cell width of 60 the offsets are 10,
    // 30 and 50. The width serves for both directions, so the cell is taken to be square. The
    // expected order is what a clockwise quarter turn makes of 1 2 3 / 4 5 6 / 7 8 9.
    for (int i = 0; i < 9; ++i) {
        const int n = cell.Width();
        wrong += c.AtClient(cell.left + (2 * (i % 3) + 1) * n / 6, cell.top + (2 * (i / 3) + 1) * n / 6) != numbered_picture::BlockRgb(blocks[i]);
    }
    checks.Check(wrong == 0, "turned cell of 1872: 7 4 1 / 8 5 2 / 9 6 3");
    // The first dialog is taken down before the preview it was shown with is released.
    dialog.Destroy();
    frame.preview.reset();
    UDlgFlipRotate plain(nullptr, IDD_FLIP_ROTATE);
    Shoot(plain, "rotate_flip_no_preview", checks);
}

} // namespace

// The job is hooked into the frame before the dialogs run, since FlipRotate reads frame.job.
void ScanSettingDialogScreenshots(Checks& checks)
{
    scan_settings_test::TestMainFrame frame;
    UScanJob job;
    frame.job = &job;
    SmallDialogs(checks);
    NumericFrame(checks);
    FlipRotate(frame, checks);
}

// Shows the progress box, the scanner error dialog and the scan time window
// with the shipped English texts, captures each from the screen into a BMP
// file in the current folder, and checks the painted progress bar. The host
// script turns the files into PNG pictures for a reviewer.
#include "dlgscannererror.h"
#include "dlgscanstatus.h"
#include "dlgtime.h"
#include "file_dialog_driver.h"
#include "file_dialogs.h"
#include "held_clock.h"
#include "icc_fixture.h"
#include "local.h"
#include "msgbox.h"
#include "profile_dialog.h"
#include "screen_capture.h"
#include "wine_test_setup.h"

#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

using screen_capture::Capture;
using screen_capture::CaptureWindow;

// Each function in this file reports here, and the two functions called last in main get the same
// object by reference. A failed check is only counted, so the later pictures are still taken.
screen_capture::Checks checks;

// Captured pixels are compared as 0xRRGGBB. A Windows COLORREF holds red in the low byte instead,
// so system colours must be reordered before they are compared, as ProfileManagerShot does.
const uint32_t kBlue = 0x0000FF;
const uint32_t kWhite = 0xFFFFFF;

// The bar area inside the capture: control 3230 shrunk by the 2-pixel edge.
RECT BarInside(const UDlgScanStatus& box, const Capture& c)
{
    // The rectangle goes from screen to client coordinates and then to capture coordinates,
    // because the picture also holds the frame and c.client is where the client area begins in it.
    // The count of 2 maps the RECT as two corner points.
    RECT area;
    GetWindowRect(GetDlgItem(box.GetHandle(), IDC_STATUS_AREA), &area);
    MapWindowPoints(nullptr, box.GetHandle(), reinterpret_cast<POINT*>(&area), 2);
    OffsetRect(&area, c.client.x, c.client.y);
    InflateRect(&area, -2, -2);
    return area;
}

// The top row of the bar is above the text: blue up to the filled width, white after it.
void CheckBar(const UDlgScanStatus& box, const Capture& c, int percent, const char* what)
{
    RECT bar = BarInside(box, c);
    // The product is truncated, so a bar 201 pixels wide at 40 percent is filled for 80 columns.
    // This has to agree with the painting, or the column at the boundary counts as wrong.
    int filled = int((bar.right - bar.left) * percent * 0.01);
    int wrong = 0;
    for (int x = bar.left; x < bar.right; ++x) {
        uint32_t expected = x < bar.left + filled ? kBlue : kWhite;
        if (c.At(x, bar.top) != expected)
            ++wrong;
    }
    checks.Check(wrong == 0, std::string(what) + ": top row of the bar");
    // The percentage text: white pixels inside the filled part, blue ones in the rest.
    int whiteInBlue = 0, blueInWhite = 0;
    for (int y = bar.top; y < bar.bottom; ++y) {
        for (int x = bar.left; x < bar.right; ++x) {
            bool inFilled = x < bar.left + filled;
            whiteInBlue += inFilled && c.At(x, y) == kWhite;
            blueInWhite += !inFilled && c.At(x, y) == kBlue;
        }
    }
    // The text is centred: at 100% all of it is over the bar, at 40% none.
    checks.Check(percent < 100 || whiteInBlue > 0, std::string(what) + ": white text over the bar");
    // At 100 percent the filled width is the whole bar, so blueInWhite stays 0 and the check has
    // to pass without it.
    checks.Check(percent == 100 || blueInWhite > 0, std::string(what) + ": blue text beside the bar");
}

// Stands in for the scanner: the dialog gets the fixed code given here, and card diagnostics are
// reported as unavailable.
class ShownError : public UScannerErrorSource {
public:
    explicit ShownError(int32_t errorCode) : code(errorCode) {}
    int32_t GetErrorCode() override { return code; }
    int ReadInterfaceType() override { return 1; }
    void SetVxdAllocateMemory(bool) override {}
    bool IsCardDiagnosticsAvailable() override { return false; }
    void RunCardDiagnostics() override {}
    int32_t code;
};

void ProgressBox()
{
    UDlgScanStatus box(nullptr);
    checks.Check(box.Create(), "progress box created");
    box.ShowStatus(1);
    // The pointer would sit on Abort and hide part of it in the picture.
    SetCursorPos(0, 0);
    box.SetProgress(40, 1);
    Capture c = CaptureWindow(box.GetHandle());
    checks.Write(c, "progress_40.bmp");
    CheckBar(box, c, 40, "40%");
    // A progress of 150 must paint as a full bar: CheckBar is given 100 and expects blue over the
    // whole width. The window is captured again because c still holds the pixels of the 40 percent
    // picture.
    box.SetProgress(150, 1);
    c = CaptureWindow(box.GetHandle());
    checks.Write(c, "progress_100.bmp");
    CheckBar(box, c, 100, "100%");
}

void Notice()
{
    UDlgScanStatus box(nullptr);
    // Both fields are set before Create, so the window is already built with them.
    box.showProgressBar = 0;
    box.hideAbort = 1;
    checks.Check(box.Create(), "notice created");
    box.ShowStatus(1);
    box.SetTextById(21065);  // "MsgScanStatusScanning"
    Capture c = CaptureWindow(box.GetHandle());
    checks.Write(c, "notice.bmp");
}

void ErrorDialog(int32_t code, const char* name)
{
    ShownError source(code);
    // The source is installed before the dialog is built and replaced by the previous one at the
    // end. Without that last step the setting would keep pointing at a local object that is gone.
    // The name includes the extension, so messages read "error_49.bmp created".
    UScannerErrorSource* previous = SetScannerErrorSource(&source);
    UDlgScannerError dialog(nullptr);
    checks.Check(dialog.Create(), std::string(name) + " created");
    // Run modally it would be shown by the dialog manager.
    dialog.ShowWindow(SW_SHOWNOACTIVATE);
    checks.Write(CaptureWindow(dialog.GetHandle()), name);
    SetScannerErrorSource(previous);
}

void ScanTime()
{
    HeldClock clock;
    UDlgTime window(nullptr);
    checks.Check(window.Create(), "scan time window created");
    window.ShowWindow(SW_SHOWNOACTIVATE);
    // Each phase is opened with 1 and closed with 0, and the clock is advanced in between: 200 for
    // the warm-up, 100 for the calibration and 300 for the reading. Parking is opened but not
    // closed, so the picture shows the window during that phase.
    window.Reset();
    window.WarmupPhase(1);
    clock.Advance(200);
    window.WarmupPhase(0);
    window.CalibratePhase(1);
    clock.Advance(100);
    window.CalibratePhase(0);
    window.ReadPhase(1);
    clock.Advance(300);
    window.ReadPhase(0);
    window.ParkPhase(1);
    checks.Write(CaptureWindow(window.GetHandle()), "scantime.bmp");
}

// Pixels inside control `id` of `dialog`, as the capture of `window` shows
// it, for which `match` holds.
template <class Match>
int CountPixels(const Capture& c, HWND window, HWND dialog, int id, Match match)
{
    // The captured window and the control's parent are passed separately because in a file dialog
    // the control sits in a child dialog, while the picture is of the common dialog around it.
    return screen_capture::CountPixels(c, screen_capture::ChildInCapture(window, GetDlgItem(dialog, id)), match);
}

int DarkPixels(const Capture& c, HWND window, HWND dialog, int id)
{
    return CountPixels(c, window, dialog, id, screen_capture::IsDark);
}

// The file dialogs are modal: each is captured from a second thread, then
// cancelled.
void FileDialogShot(int childControl, const char* name, const std::function<void()>& run,
                    const std::function<void(const FileDialogWindows&, const Capture&)>& check)
{
    // The driver must exist before run(), which blocks until the dialog closes. The lambda may
    // hold references, since name and check outlive the driver.
    FileDialogDriver driver(childControl, [&](const FileDialogWindows& w) {
        const Capture c = CaptureWindow(w.common);
        checks.Write(c, name);
        check(w, c);
        // Cancel is what lets run() return. It comes last because the capture and the check need
        // the dialog still open.
        w.PressCancel();
    });
    run();
    // If the dialog never appeared, the callback's checks were never made, and this one turns that
    // silence into a failure.
    checks.Check(driver.Ran(), std::string(name) + " shown");
}

void FileDialogs()
{
    constexpr int kFair = 22272;
    FileDialogShot(22321, "file_load.bmp", [] {
        std::string path;
        bool append = false;
        AskJobListToLoad(nullptr, path, append);
    }, [](const FileDialogWindows&, const Capture&) {});
    FileDialogShot(22315, "file_save.bmp", [] {
        std::string path;
        bool allJobs = true;
        AskJobListToSave(nullptr, path, allJobs);
    }, [](const FileDialogWindows&, const Capture&) {});
    // The type is the position in the filter list, counted from 1: 1 is the bitmap entry and 6 the
    // JPEG entry.
    for (int type : {1, 6}) {
        const bool jpeg = type == 6;
        FileDialogShot(22271, jpeg ? "file_output_jpeg.bmp" : "file_output_bmp.bmp", [type] {
            TOpenSaveDialog::TData data(0,
                                        "Bitmap (*.BMP)|*.bmp|TIFF (*.TIF)|*.tif|PCX (*.PCX)|*.pcx|"
                                        "Photoshop 2.5 (*.PSD)|*.psd|Targa (*.TGA)|*.tga|JPEG (*.JPG)|*.jpg|",
                                        nullptr, nullptr, type);
            data.FileName = type == 6 ? "scan01.JPG" : "scan01.BMP";
            int quality = 4;
            AskProofImageFile(nullptr, data, quality);
        }, [jpeg](const FileDialogWindows& w, const Capture& c) {
            // Greyed text must leave no dark pixel at all, so one is enough to tell the enabled
            // text of the JPEG case from the bitmap case.
            const int dark = DarkPixels(c, w.common, w.child, kFair);
            checks.Check(jpeg ? dark > 0 : dark == 0,
                  std::string("quality text ") + (jpeg ? "enabled" : "greyed") + ", dark pixels " + std::to_string(dark));
        });
    }
}

// Answers message boxes with OK at once, so that an unattended run does not wait for a click.
int AnswerOk(HWND, const char*, const char*, UINT)
{
    return IDOK;
}

UINT CdAtC(const char* root)
{
    return root[0] == 'C' ? DRIVE_CDROM : DRIVE_FIXED;
}

bool SetupCdLabel(const char*, std::string& label)
{
    label = "VELORASCAN";
    return true;
}

void ProfileManagerShot()
{
    using namespace icc_fixture;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string installed = std::string(temp) + "shotprofiles\\";
    const std::string cd = "C:\\VeloScan\\Profiles\\printer\\";
    // CreateDirectoryA makes one level at a time, so each parent is listed before its child. A
    // folder that already exists makes the call fail, which does no harm here.
    for (const std::string& folder : {installed, std::string("C:\\VeloScan\\"), std::string("C:\\VeloScan\\Profiles\\"), cd})
        CreateDirectoryA(folder.c_str(), nullptr);
    WriteFile(installed + "glossy.icm", Build(Printer("RGB ", "Glossy RGB", "Inkmaker", "Jet 100")));
    WriteFile(installed + "press.icm", Build(Printer("CMYK", "Press CMYK", "Pressworks", "Offset 4")));
    WriteFile(cd + "matte.icm", Build(Printer("RGB ", "Matte RGB", "Inkmaker", "Jet 200")));
    {
        // The setting gets the folder without its trailing backslash. The inner block destroys the
        // dialog before the files it lists are deleted.
        DefaultPathSetting setting(installed.substr(0, installed.size() - 1));
        MessageBoxHook previousHook = SetMessageBoxHook(AnswerOk);
        // Both hooks are in place before the dialog is built, and the previous ones are put back
        // before the block ends.
        CdDriveProbe previousProbe = SetCdDriveProbe({CdAtC, SetupCdLabel});
        ProfileDialog dialog(nullptr);
        checks.Check(dialog.Create(), "profile manager created");
        dialog.ShowWindow(SW_SHOWNOACTIVATE);
        const Capture c = CaptureWindow(dialog.GetHandle());
        checks.Write(c, "profile_manager.bmp");
        checks.Check(SendDlgItemMessageA(dialog.GetHandle(), 3603, LB_GETCOUNT, 0, 0) == 2, "installed profiles listed");
        const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
        // Turns the COLORREF into the capture's 0xRRGGBB order: a highlight with only blue 0x80 is
        // 0x800000 as a COLORREF and 0x000080 here.
        const uint32_t selected = (uint32_t(GetRValue(highlight)) << 16) | (GetGValue(highlight) << 8) | GetBValue(highlight);
        checks.Check(CountPixels(c, dialog.GetHandle(), dialog.GetHandle(), 3604, [selected](uint32_t p) { return p == selected; }) > 0,
              "CD list shows its entry selected");
        SetCdDriveProbe(previousProbe);
        SetMessageBoxHook(previousHook);
    }
    for (const char* file : {"glossy.icm", "press.icm"})
        DeleteFileA((installed + file).c_str());
    DeleteFileA((cd + "matte.icm").c_str());
    // RemoveDirectoryA removes only empty folders, so children go before their parents, and a
    // folder that holds anything else stays.
    for (const std::string& folder : {installed, cd, std::string("C:\\VeloScan\\Profiles\\"), std::string("C:\\VeloScan\\")})
        RemoveDirectoryA(folder.c_str());
}

} // namespace

// The settings dialogs, warnings, rename and job information.
void SettingsDialogScreenshots(screen_capture::Checks& checks);
void ScanSettingDialogScreenshots(screen_capture::Checks& checks);

int main()
{
    // The texts must be loaded before the first dialog is created. They outlast the temporary
    // ULocal, as the dialogs below use them.
    ULocal::Clear();
    checks.Check(ULocal().LoadFile(LocalKeyIdTable, (wine_test::ProgramFolder() + "velora40.loc").c_str()), "shipped texts loaded");
    ProgressBox();
    Notice();
    ErrorDialog(49, "error_49.bmp");
    ErrorDialog(65, "error_65.bmp");
    ScanTime();
    FileDialogs();
    ProfileManagerShot();
    SettingsDialogScreenshots(checks);
    ScanSettingDialogScreenshots(checks);
    std::printf("%d failure(s)\n", checks.Failures());
    return checks.Failures() ? 1 : 0;
}

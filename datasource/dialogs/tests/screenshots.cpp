// Shows the progress box, the scanner error dialog and the scan time window
// with the shipped English texts, captures each from the screen into a BMP
// file in the current folder, and checks the painted progress bar. The host
// script turns the files into PNG pictures for a reviewer.
#include "dlgscannererror.h"
#include "dlgscanstatus.h"
#include "dlgtime.h"
#include "local.h"
#include "screen_capture.h"
#include "wine_test_setup.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

using screen_capture::Capture;
using screen_capture::CaptureWindow;

screen_capture::Checks checks;

const uint32_t kBlue = 0x0000FF;
const uint32_t kWhite = 0xFFFFFF;

// The bar area inside the capture: control 3230 shrunk by the 2-pixel edge.
RECT BarInside(const UDlgScanStatus& box, const Capture& c)
{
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
    checks.Check(percent == 100 || blueInWhite > 0, std::string(what) + ": blue text beside the bar");
}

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
    box.SetProgress(150, 1);
    c = CaptureWindow(box.GetHandle());
    checks.Write(c, "progress_100.bmp");
    CheckBar(box, c, 100, "100%");
}

void Notice()
{
    UDlgScanStatus box(nullptr);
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
    UDlgTime window(nullptr);
    checks.Check(window.Create(), "scan time window created");
    window.ShowWindow(SW_SHOWNOACTIVATE);
    window.Reset();
    window.WarmupPhase(1);
    Sleep(200);
    window.WarmupPhase(0);
    window.CalibratePhase(1);
    Sleep(100);
    window.CalibratePhase(0);
    window.ReadPhase(1);
    Sleep(300);
    window.ReadPhase(0);
    window.ParkPhase(1);
    checks.Write(CaptureWindow(window.GetHandle()), "scantime.bmp");
}

} // namespace

int main()
{
    ULocal::Clear();
    checks.Check(ULocal().LoadFile(LocalKeyIdTable, (wine_test::ProgramFolder() + "velora40.loc").c_str()), "shipped texts loaded");
    ProgressBox();
    Notice();
    ErrorDialog(49, "error_49.bmp");
    ErrorDialog(65, "error_65.bmp");
    ScanTime();
    std::printf("%d failure(s)\n", checks.Failures());
    return checks.Failures() ? 1 : 0;
}

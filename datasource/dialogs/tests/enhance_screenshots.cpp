// Pictures of the enhancement dialog on its levels page (a colour and a gray
// job) and of the histogram dialog, with the shipped English texts, over a
// test main frame with a synthetic preview. Checked on the screen's pixels:
// the red frame of the current sample, the ramp's end patches and the column
// heights of a known histogram.
#include "enhance_fixture.h"
#include "local.h"
#include "screen_capture.h"
#include "wine_test_setup.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

using namespace enhance_test;
using screen_capture::Capture;
using screen_capture::CaptureWindow;

screen_capture::Checks checks;

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;

// A point of a child window's client area as a point of the capture.
POINT InCapture(HWND top, HWND child, const Capture& c, int x, int y)
{
    POINT p{x, y};
    MapWindowPoints(child, top, &p, 1);
    return {p.x + c.client.x, p.y + c.client.y};
}

void CheckSampleFrame(UDlgEnhance& d, const Capture& c, const std::string& name)
{
    // The selected sample's frame: a red outline two pixels outside its area.
    const RECT& s = d.sampleRects[d.currentSample];
    const int midY = (s.top + s.bottom) / 2;
    checks.Check(c.AtClient(s.left - 2, midY) == kRed && c.AtClient(s.right + 1, midY) == kRed,
                 name + ": red frame of the current sample");
    const RECT& other = d.sampleRects[3 - d.currentSample];
    checks.Check(c.AtClient(other.left - 2, (other.top + other.bottom) / 2) != kRed,
                 name + ": no red frame on the other sample");
}

void CheckRampEnds(UDlgLevel& p, HWND top, const Capture& c, const std::string& name)
{
    const RECT& bar = p.barRect;
    const POINT first = InCapture(top, p.GetHandle(), c, bar.left, bar.top + 1);
    const POINT last = InCapture(top, p.GetHandle(), c, bar.right, bar.top + 1);
    checks.Check(c.At(first.x, first.y) == kBlack, name + ": ramp starts black");
    checks.Check(c.At(last.x, last.y) == kWhite, name + ": ramp's last patch is 255");
}

void LevelsPage(int32_t mode, const char* name)
{
    EnhanceFrame frame;
    frame.preview = MakePreview();
    frame.AddPreviewJob(mode);
    frame.jobs.GetCurrentJob()->Gamma.At(mode == kModeGray ? kChannelGray : kChannelMaster) = 150;
    RunEnhance(frame, 1882, [&](UDlgEnhance& d) {
        screen_capture::Pump(200);
        const Capture c = CaptureWindow(d.GetHandle());
        checks.Write(c, std::string(name) + ".bmp");
        CheckSampleFrame(d, c, name);
        CheckRampEnds(*LevelPage(d), d.GetHandle(), c, name);
        SendMessageA(d.GetHandle(), WM_COMMAND, kIdCancel, 0);
    });
}

void Histogram()
{
    // Three distinct counts: the highest reaches 95 % of the height.
    UHistogram gray, red, green, blue;
    gray.Bin(64) = 100;
    gray.Bin(128) = 50;
    gray.Bin(192) = 25;
    UDlgHistogram dialog(nullptr);
    dialog.SetHistograms(gray, red, green, blue);
    checks.Check(dialog.Create(), "histogram dialog created");
    dialog.ShowWindow(SW_SHOWNOACTIVATE);
    const Capture c = CaptureWindow(dialog.GetHandle());
    checks.Write(c, "histogram.bmp");
    const RECT& r = dialog.GetHistogramRect();
    const int w = r.right - r.left, h = r.bottom - r.top;
    for (int level : {64, 128, 192}) {
        int column = -1;
        for (int i = 0; i < w && column < 0; ++i) {
            if (int(i * 255.0 / (w - 1) + 0.5) == level)
                column = i;
        }
        int black = 0;
        for (int y = r.top; y <= r.bottom; ++y)
            black += c.AtClient(r.left + column, y) == kBlack;
        const int expected = int(gray.Bin(level) * 0.95 * h / 100 + 0.5);
        checks.Check(black == expected, "histogram column of level " + std::to_string(level) + ": " +
                                             std::to_string(black) + " pixels, " + std::to_string(expected) +
                                             " expected");
    }
    const RECT& bar = dialog.GetBarRect();
    checks.Check(c.AtClient(bar.left, bar.top) == kBlack && c.AtClient(bar.right, bar.top) == kWhite,
                 "histogram ramp from black to 255");
    dialog.Destroy();
}

} // namespace

int main()
{
    const std::string texts = wine_test::ProgramFolder() + "velora40.loc";
    ULocal::Clear();
    checks.Check(ULocal().LoadFile(LocalKeyIdTable, texts.c_str()), "shipped texts loaded");
    LevelsPage(kModeRgb, "enhance_levels");
    LevelsPage(kModeGray, "enhance_levels_gray");
    Histogram();
    std::printf("%d failure(s)\n", checks.Failures());
    return checks.Failures() ? 1 : 0;
}

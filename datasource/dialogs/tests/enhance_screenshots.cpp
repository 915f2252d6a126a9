// Pictures of the enhancement dialog on its levels page (a colour and a gray
// job), on its curves, neutralize, colour adjustment and balance pages (a
// colour job), and of the histogram dialog, with the shipped English texts,
// over a test main frame with a synthetic preview. Checked on the screen's
// pixels: the red frame of the current sample, the ramp's end patches, the
// curve and grid, the balance tracks' ends, the hexagon's red corner, the
// swatch and the column heights of a known histogram.
#include "dlgadjust2.h"
#include "dlgbalance.h"
#include "curve_pixels.h"
#include "dlgcurve.h"
#include "enhance_fixture.h"
#include "local.h"
#include "screen_capture.h"
#include "wine_test_setup.h"

#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

using namespace enhance_test;
using screen_capture::Capture;
using screen_capture::CaptureWindow;
using screen_capture::Hex;

// The functions below add to this one record, and main turns its failure count into the exit code.
// A failed check does not stop the run, so later pictures are still written.
screen_capture::Checks checks;

// Capture colours have red in the top byte, 0xRRGGBB. The Windows RGB macro and GetPixel have it
// in the lowest, so comparing the two forms would swap red and blue.
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;

// A point of a child window's client area as a point of the capture.
POINT InCapture(HWND top, HWND child, const Capture& c, int x, int y)
{
    POINT p{x, y};
    // The mapped point is relative to the top window's client area, but the picture also holds the
    // frame and title bar. Adding c.client makes up for them, so c must be a capture of top.
    MapWindowPoints(child, top, &p, 1);
    return {p.x + c.client.x, p.y + c.client.y};
}

void CheckSampleFrame(UDlgEnhance& d, const Capture& c, const std::string& name)
{
    // The selected sample's frame: a red outline two pixels outside its area.
    const RECT& s = d.sampleRects[d.currentSample];
    const int midY = (s.top + s.bottom) / 2;
    // A RECT's right edge is one past the last pixel inside, so right + 1 lies as far outside as
    // left - 2 does.
    checks.Check(c.AtClient(s.left - 2, midY) == kRed && c.AtClient(s.right + 1, midY) == kRed,
                 name + ": red frame of the current sample");
    // 3 minus the current number swaps samples 1 and 2. Index 0 is the Original, so the current
    // sample must be 1 or 2 here.
    const RECT& other = d.sampleRects[3 - d.currentSample];
    checks.Check(c.AtClient(other.left - 2, (other.top + other.bottom) / 2) != kRed,
                 name + ": no red frame on the other sample");
}

void CheckRampEnds(UDlgLevel& p, HWND top, const Capture& c, const std::string& name)
{
    const RECT& bar = p.barRect;
    const POINT first = InCapture(top, p.GetHandle(), c, bar.left, bar.top + 1);
    // The right edge is read itself, not the pixel before it: the ramp's last patch covers just
    // that column.
    const POINT last = InCapture(top, p.GetHandle(), c, bar.right, bar.top + 1);
    checks.Check(c.At(first.x, first.y) == kBlack, name + ": ramp starts black");
    checks.Check(c.At(last.x, last.y) == kWhite, name + ": ramp's last patch is 255");
}

void LevelsPage(int32_t mode, const char* name)
{
    EnhanceFrame frame;
    frame.preview = MakePreview();
    frame.AddPreviewJob(mode);
    // A gray job keeps its levels in a channel slot of its own. Gamma 1.5 puts the midtone near
    // level 90, 0.5 ^ 1.5 of 255, so the picture shows a moved handle.
    frame.jobs.GetCurrentJob()->Gamma.At(mode == kModeGray ? kChannelGray : kChannelMaster) = 150;
    RunEnhance(frame, 1882, [&](UDlgEnhance& d) {
        const Capture c = CaptureWindow(d.GetHandle());
        checks.Write(c, std::string(name) + ".bmp");
        CheckSampleFrame(d, c, name);
        CheckRampEnds(*LevelPage(d), d.GetHandle(), c, name);
        SendMessageA(d.GetHandle(), WM_COMMAND, kIdCancel, 0);
    });
}

// A control's area in its page's client pixels.
RECT PageArea(HWND page, int id)
{
    RECT r;
    GetWindowRect(GetDlgItem(page, id), &r);
    // A null source window means screen coordinates, which is what GetWindowRect returns. A RECT
    // is laid out as two points, so both corners are mapped in one call.
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The dialog opened by a command on a colour job with the page's settings.
void PageInDialog(int command, const char* name, const std::function<void(UScanJob&)>& settings,
                  const std::function<void(UDlgEnhance&, const Capture&)>& check)
{
    EnhanceFrame frame;
    frame.preview = MakePreview();
    // The settings go into the job before the dialog opens, so the page shows them from the start
    // and the capture needs no input by mouse or key.
    settings(*frame.AddPreviewJob());
    RunEnhance(frame, command, [&](UDlgEnhance& d) {
        const Capture c = CaptureWindow(d.GetHandle());
        checks.Write(c, std::string(name) + ".bmp");
        CheckSampleFrame(d, c, name);
        check(d, c);
        SendMessageA(d.GetHandle(), WM_COMMAND, kIdCancel, 0);
    });
}

void CurvesInDialog()
{
    PageInDialog(
        1883, "enhance_curves", [](UScanJob& job) { job.MasterCurve.AddPoint(96, 160, true); },
        [](UDlgEnhance& d, const Capture& c) {
            auto& page = dynamic_cast<UDlgCurve&>(*d.pages[UDlgEnhance::kTabCurves]);
            HWND top = d.GetHandle(), w = page.GetHandle();
            const TRect g = page.GraphRect();
            const int width = g.Width(), s = (width - 2) / 4;
            const auto at = [&](int x, int y) {
                const POINT p = InCapture(top, w, c, x, y);
                return c.At(p.x, p.y);
            };
            int columns = 0;
            const int onCurve = CurveColumnsDrawn(page, 0, at, columns);
            checks.Check(onCurve == columns, "enhance_curves: the curve is drawn in " + std::to_string(onCurve) +
                                                 " of " + std::to_string(columns) + " columns");
            int grid = 0;
            for (int y = g.top + 2; y < g.top + 42; ++y)
                grid += at(g.left + 2 * s, y) == kBlack;
            // Forty rows are looked at. A solid line would give 40 black pixels and a missing one
            // none; dots give about half, and the limits leave room for where they begin.
            checks.Check(grid > 8 && grid < 32, "enhance_curves: the middle grid line is dotted");
            checks.Check(at(g.left + s / 2, g.top + s / 2 + 1) == kWhite, "enhance_curves: the graph is white");
        });
}

void BalanceInDialog()
{
    PageInDialog(
        1884, "enhance_balance", [](UScanJob& job) { job.Balance.Value(1, 0) = -50; },
        [](UDlgEnhance& d, const Capture& c) {
            HWND top = d.GetHandle(), w = d.pages[UDlgEnhance::kTabBalance]->GetHandle();
            // The ends of a track are complementary colours: cyan and red, magenta and green,
            // yellow and blue, each pair adding up to 0xFFFFFF.
            const struct {
                int id;
                uint32_t left, right;
            } rows[] = {{kIdBalanceTrack1, 0x00FFFF, 0xFF0000},
                        {kIdBalanceTrack2, 0xFF00FF, 0x00FF00},
                        {kIdBalanceTrack3, 0xFFFF00, 0x0000FF}};
            for (const auto& row : rows) {
                const RECT t = PageArea(w, row.id);
                const int y = (t.top + t.bottom) / 2;
                const POINT l = InCapture(top, w, c, t.left + 1, y), r = InCapture(top, w, c, t.right, y);
                checks.Check(c.At(l.x, l.y) == row.left && c.At(r.x, r.y) == row.right,
                             "enhance_balance: track " + std::to_string(row.id) + " ends " + Hex(c.At(l.x, l.y)) +
                                 " " + Hex(c.At(r.x, r.y)));
            }
        });
}

// A colour adjustment or neutralize page: the hexagon's right corner is red
// and the swatch shows the triple's colour.
void HexagonInDialog(int command, int tab, const char* name, UAdjust2 UScanJob::*member, int hue, int saturation)
{
    PageInDialog(
        command, name, [&](UScanJob& job) { (job.*member).Set(hue, saturation, 100); },
        [&](UDlgEnhance& d, const Capture& c) {
            HWND top = d.GetHandle(), w = d.pages[tab]->GetHandle();
            const RECT hex = PageArea(w, kIdAdjustHexagon);
            const int cy = (hex.top + hex.bottom) / 2, h = hex.bottom - hex.top;
            // The corner lies 12 pixels less than half the height from the centre, stretched by
            // the control's width over its height. For 120 by 100 that is 38 * 1.2 = 45.6, cut to
            // 45.
            const int right = (hex.left + hex.right) / 2 + int((h / 2 - 12) * float(hex.right - hex.left) / h);
            const POINT corner = InCapture(top, w, c, right - 4, cy + 2);
            const uint32_t red = c.At(corner.x, corner.y);
            // The pixel read lies a little inside the corner, where the colour is no longer pure
            // red, hence limits and not an exact value.
            checks.Check((red >> 16) > 215 && (red >> 8 & 0xFF) < 40 && (red & 0xFF) < 40,
                         std::string(name) + ": the hexagon's right corner is red: " + Hex(red));
            int32_t r, g, b;
            // Lightness 100 in the triple is the neutral middle, so the swatch uses 0.5. In HSL,
            // hue 210 with saturation 40 gives red 0.3, green 0.5 and blue 0.7 of full.
            HslToRgb(float(hue), saturation * 0.01f, 0.5f, r, g, b);
            const RECT swatch = PageArea(w, kIdAdjustSwatch);
            const POINT mid = InCapture(top, w, c, (swatch.left + swatch.right) / 2, (swatch.top + swatch.bottom) / 2);
            const uint32_t want = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
            checks.Check(c.At(mid.x, mid.y) == want, std::string(name) + ": the swatch shows " +
                                                          Hex(c.At(mid.x, mid.y)) + " for " + Hex(want));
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
            // Column 0 stands for level 0 and column w - 1 for 255, with rounding between. In an
            // area 256 wide the column equals the level.
            if (int(i * 255.0 / (w - 1) + 0.5) == level)
                column = i;
        }
        int black = 0;
        for (int y = r.top; y <= r.bottom; ++y)
            black += c.AtClient(r.left + column, y) == kBlack;
        // 100 is the highest count, so in an area 80 high the columns are 76, 38 and 19 pixels for
        // 100, 50 and 25.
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
    CurvesInDialog();
    // Command and tab must name the same page: the command decides which page is captured, the tab
    // which page's controls the check measures.
    HexagonInDialog(1886, UDlgEnhance::kTabNeutralize, "enhance_neutralize", &UScanJob::Neutralize, 210, 40);
    HexagonInDialog(1885, UDlgEnhance::kTabAdjust, "enhance_adjust", &UScanJob::Adjust, 30, 80);
    BalanceInDialog();
    Histogram();
    std::printf("%d failure(s)\n", checks.Failures());
    // The count itself is not returned: where a status keeps 8 bits, 256 failures would read as
    // success.
    return checks.Failures() ? 1 : 0;
}

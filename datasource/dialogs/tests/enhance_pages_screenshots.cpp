// Pictures of the enhancement dialog's curves, neutralize, colour adjustment
// and balance pages for a colour job, each on a plain parent window, with the
// curve and grid, the balance tracks' ends, the hexagon's red corner and the
// swatch checked on the screen's pixels.
#include "dlgadjust2.h"
#include "dlgbalance.h"
#include "curve_pixels.h"
#include "dlgcurve.h"
#include "enhance_page_testing.h"
#include "local.h"
#include "screen_capture.h"
#include "wine_test_setup.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

using screen_capture::Capture;
using screen_capture::CaptureWindow;
using screen_capture::Checks;
using screen_capture::Hex;

// Shared by all the pictures: a failed check is counted and the run goes on, and main turns the
// count into the exit code.
Checks checks;

// Packs red into the high byte, the order of the captured pixels compared here and the reverse of
// a COLORREF: (255, 0, 0) gives 0xFF0000.
uint32_t Rgb(int r, int g, int b)
{
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// Compares channel by channel, so a difference in one cannot carry into the next. The tolerance is
// inclusive: 0xF6F6F6 is near 0xFEFEFE at 8, 0xF5F5F5 is not.
bool Near(uint32_t pixel, uint32_t want, int tolerance)
{
    for (int shift : {0, 8, 16}) {
        const int a = int(pixel >> shift & 0xFF), b = int(want >> shift & 0xFF);
        if (a - b > tolerance || b - a > tolerance)
            return false;
    }
    return true;
}

// A page on a frame of its own; the page sits at the frame's client origin.
template <class Page>
struct Shot {
    // The parent must exist before the page is created on it. Each picture function sets its
    // values after this and before Take, which captures what is then on screen.
    Shot()
    {
        checks.Check(host.Create(), "parent created");
        page = new Page(host.Window());
        checks.Check(page->Create(), "page created");
        page->ShowWindow(SW_SHOWNOACTIVATE);
    }
    // Captures the frame, not the page. As the page starts at the frame's client origin, page
    // coordinates can be passed to AtClient unchanged.
    Capture Take(const char* name)
    {
        Capture c = CaptureWindow(host.Window()->GetHandle());
        checks.Write(c, std::string(name) + ".bmp");
        return c;
    }
    RECT Area(int id) const
    {
        RECT r;
        GetWindowRect(GetDlgItem(page->GetHandle(), id), &r);
        // Two points are mapped, the rectangle's two corners, from screen to page coordinates.
        MapWindowPoints(nullptr, page->GetHandle(), reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    PageHost host{340, 260};
    Page* page;
};

void Curves()
{
    Shot<UDlgCurve> shot;
    UCurve master, red, green, blue;
    // Lifts the master curve off the diagonal, so a plain straight line would not pass the column
    // check.
    master.AddPoint(96, 160, true);
    red.SetFirst(0, 40);
    shot.page->SetCurves(master, red, green, blue);
    const Capture c = shot.Take("curves_page");
    const TRect g = shot.page->GraphRect();
    const int w = g.Width(), s = (w - 2) / 4;
    int columns = 0;
    const int onCurve =
        CurveColumnsDrawn(*shot.page, 0, [&](int x, int y) { return c.AtClient(x, y); }, columns);
    checks.Check(onCurve == columns, "the master curve is drawn: " + std::to_string(onCurve) + " of " +
                                         std::to_string(columns) + " columns");
    // Counts black pixels down 40 rows of that line. A solid line would give 40 and a missing one
    // 0, and the bounds reject both.
    int grid = 0;
    for (int y = g.top + 2; y < g.top + 42; ++y)
        grid += c.AtClient(g.left + 2 * s, y) == 0;
    checks.Check(grid > 8 && grid < 32, "the middle grid line is dotted: " + std::to_string(grid) + " of 40");
    // Half a step in from the left and the top lies between grid lines, so the background itself
    // is read.
    checks.Check(c.AtClient(g.left + s / 2, g.top + s / 2 + 1) == 0xFFFFFF, "the graph is white");
    // The input bar of the master channel: dark to light grey.
    const TRect bar = shot.page->BarRect();
    const uint32_t left = c.AtClient(bar.left + 1, bar.top + 1), right = c.AtClient(bar.right - 1, bar.top + 1);
    checks.Check(Near(left, 0, 8) && Near(right, 0xFEFEFE, 8), "the input bar runs black to white: " + Hex(left) +
                                                                   " " + Hex(right));
}

void Balance()
{
    Shot<UDlgBalance> shot;
    // Each track owns three consecutive values, one per tonal range. The middle ones, at indices
    // 1, 4 and 7, are set to -50, 25 and 80, so the three thumbs stand at different places.
    const int32_t values[9] = {0, -50, 0, 0, 25, 0, 0, 80, 0};
    shot.page->SetBalance(values, 1);
    const Capture c = shot.Take("balance_page");
    // The two ends of a track are complementary colours, and they are compared exactly, without a
    // tolerance.
    const struct {
        int id;
        uint32_t left, right;
        const char* what;
    } rows[] = {{kIdBalanceTrack1, 0x00FFFF, 0xFF0000, "cyan-red"},
                {kIdBalanceTrack2, 0xFF00FF, 0x00FF00, "magenta-green"},
                {kIdBalanceTrack3, 0xFFFF00, 0x0000FF, "yellow-blue"}};
    for (const auto& row : rows) {
        const RECT t = shot.Area(row.id);
        const int y = (t.top + t.bottom) / 2;
        const uint32_t l = c.AtClient(t.left + 1, y), r = c.AtClient(t.right, y);
        checks.Check(l == row.left && r == row.right,
                     std::string(row.what) + " track ends: " + Hex(l) + " " + Hex(r));
    }
    // Each thumb darkens the light grey zone under its tip.
    for (int row = 1; row <= 3; ++row) {
        // The page reports where its thumb is, so the probe 12 pixels below follows the thumb if
        // the values above change.
        const TPoint tip = shot.page->ThumbPosition(row);
        const uint32_t p = c.AtClient(tip.x, tip.y + 12);
        checks.Check(p == 0, "thumb " + std::to_string(row) + " inverts the zone: " + Hex(p));
    }
}

// Serves both page types, which share SetValues and the hexagon and swatch ids. The values go in
// before the capture, since both checks read that one picture.
template <class Page>
void Hexagon(Shot<Page>& shot, const char* name, int hue, int saturation, int lightness)
{
    shot.page->SetValues(hue, saturation, lightness);
    const Capture c = shot.Take(name);
    const RECT hex = shot.Area(kIdAdjustHexagon);
    const int cy = (hex.top + hex.bottom) / 2;
    const int h = hex.bottom - hex.top;
    // Half the height less 12 is scaled by the hexagon's width to height ratio: an area of 120 x
    // 100 gives 38 x 1.2, cut to 45 pixels right of the centre. The probe then steps 4 pixels back
    // inside.
    const int right = (hex.left + hex.right) / 2 + int((h / 2 - 12) * float(hex.right - hex.left) / h);
    const uint32_t corner = c.AtClient(right - 4, cy + 2);
    // Full red is expected only at the middle lightness, so the dark picture, at 40, is checked by
    // its swatch alone.
    if (lightness == 100)
        checks.Check(Near(corner, 0xFF0000, 40), std::string(name) + ": the hexagon's right corner is red: " + Hex(corner));
    int32_t r, g, b;
    // Saturation runs to 100 and lightness to 200 on the page, and both become fractions here: 30,
    // 80, 100 is passed as 30, 0.8 and 0.5.
    HslToRgb(float(hue), saturation * 0.01f, lightness * 0.005f, r, g, b);
    const RECT swatch = shot.Area(kIdAdjustSwatch);
    const uint32_t p = c.AtClient((swatch.left + swatch.right) / 2, (swatch.top + swatch.bottom) / 2);
    checks.Check(p == Rgb(r, g, b), std::string(name) + ": the swatch shows the triple's colour: " + Hex(p) +
                                        " for " + Hex(Rgb(r, g, b)));
}

} // namespace

int main()
{
    // Texts are loaded before the first page is created. A failed load counts as a failure, but
    // the pictures are still taken.
    ULocal::Clear();
    checks.Check(ULocal().LoadFile(LocalKeyIdTable, (wine_test::ProgramFolder() + "velora40.loc").c_str()),
                 "shipped texts loaded");
    Curves();
    {
        // The braces end each Shot, and with it its frame, before the next one opens at the same
        // place on the screen.
        Shot<UDlgNeutralize> shot;
        Hexagon(shot, "neutralize_page", 210, 40, 100);
    }
    {
        Shot<UDlgAdjust2> shot;
        Hexagon(shot, "adjust_page", 30, 80, 100);
    }
    {
        Shot<UDlgAdjust2> shot;
        Hexagon(shot, "adjust_page_dark", 120, 60, 40);
    }
    Balance();
    std::printf("%d failure(s)\n", checks.Failures());
    // Any number of failures gives 1, so the exit code does not depend on how many there were.
    return checks.Failures() ? 1 : 0;
}

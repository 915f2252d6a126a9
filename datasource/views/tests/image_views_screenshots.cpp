// Shows the image views on the screen: one picture in colour, gray, line
// art and dithered; a zoomed view with both scroll bars; top and left rulers
// in inch, cm and pixel with a marker; the magnifier. Each is captured into
// a BMP file in the current folder with some of its pixels checked; the
// host script turns the files into PNG pictures for a reviewer.
#include "image_model.h"
#include "screen_capture.h"
#include "skin_test.h"
#include "uwndruler.h"
#include "uwndview.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

using screen_capture::Capture;
using skin_test::Rgb;

screen_capture::Checks checks;

// A picture of the bed: colour gradients with a dark disc, 320 x 200 at
// 100 dpi.
std::unique_ptr<UImage> Picture()
{
    return image_model::PaintedImage(320, 200, 100, [](int x, int y) {
        const double d = std::hypot(x - 200.0, y - 90.0);
        const double shade = d < 50 ? 0.35 + d / 100 : 1.0;
        return image_model::Rgb(uint8_t((x * 255 / 319) * shade), uint8_t((y * 255 / 199) * shade),
                                uint8_t((255 - x * 200 / 319) * shade));
    });
}

bool IsCube(uint32_t p)
{
    return (p >> 16) % 51 == 0 && ((p >> 8) & 0xFF) % 51 == 0 && (p & 0xFF) % 51 == 0;
}

void Views(UImage& image)
{
    skin_test::Parent panel;
    panel.Attr.W = 4 * 170 + 10;
    panel.Attr.H = 130;
    const int32_t modes[] = {kModeRgb, kModeGray, kModeLineart, kModePalette};
    UWndEZView* views[4];
    for (int i = 0; i < 4; ++i) {
        views[i] = new UWndEZView(&panel);
        views[i]->Attr.X = 10 + 170 * i;
        views[i]->Attr.Y = 10;
        views[i]->Attr.W = 160;
        views[i]->Attr.H = 110;
    }
    checks.Check(panel.Create(), "panel created");
    panel.ShowWindow(SW_SHOWNOACTIVATE);
    for (int i = 0; i < 4; ++i) {
        views[i]->SetImage(&image, 0);
        views[i]->SetScanMode(modes[i]);
        views[i]->SetDisplayDpi(50);
        views[i]->SetImageArea(0, 0, 3840, 2640);
        views[i]->ShowWindow(SW_SHOWNOACTIVATE);
    }
    const Capture c = screen_capture::CaptureWindow(panel.GetHandle());
    checks.Write(c, "image_views.bmp");
    // The picture at half its size: pixel (x, y) of a view shows image pixel (2x, 2y).
    bool colour = true, gray = true, lineart = true, dithered = true;
    for (int y = 5; y < 100; y += 9) {
        for (int x = 3; x < 160; x += 7) {
            uint8_t line[3];
            std::vector<uint8_t> row(320 * 3);
            image.ReadLines(2 * y, row.data(), uint32_t(row.size()));
            std::copy(&row[size_t(2 * x) * 3], &row[size_t(2 * x) * 3] + 3, line);
            // Gray and line art show the scanner's gray, 38, 76 and 14 of 128.
            const int weighted = (38 * line[0] + 76 * line[1] + 14 * line[2]) / 128;
            colour = colour && c.AtClient(10 + x, 10 + y) == Rgb(line[0], line[1], line[2]);
            gray = gray && c.AtClient(180 + x, 10 + y) == Rgb(weighted, weighted, weighted);
            lineart = lineart && c.AtClient(350 + x, 10 + y) == (weighted >= 128 ? 0xFFFFFFu : 0u);
            dithered = dithered && IsCube(c.AtClient(520 + x, 10 + y));
        }
    }
    checks.Check(colour, "colour view shows the picture");
    checks.Check(gray, "gray view shows the weighted gray");
    checks.Check(lineart, "line-art view shows black and white");
    checks.Check(dithered, "dithered view shows cube colours");
    // Past the picture (160 x 100 at this resolution): background.
    checks.Check(c.AtClient(10 + 159, 10 + 105) == 0xFFFFFF, "white background past the picture");
}

void Zoomed(UImage& image)
{
    skin_test::Parent panel;
    panel.Attr.W = 340;
    panel.Attr.H = 240;
    auto* view = new UWndView(&panel);
    view->Attr.X = 10;
    view->Attr.Y = 10;
    view->Attr.W = 320;
    view->Attr.H = 220;
    checks.Check(panel.Create(), "zoom panel created");
    panel.ShowWindow(SW_SHOWNOACTIVATE);
    view->SetImage(&image, 0);
    view->SetDisplayDpi(100);
    view->SetImageArea(0, 0, 3840, 2400);
    view->scrollBars = 1;
    view->ShowWindow(SW_SHOWNOACTIVATE);
    view->ZoomAbout(400, 2400, 1080, true);
    const Capture c = screen_capture::CaptureWindow(panel.GetHandle());
    checks.Write(c, "zoomed_view.bmp");
    checks.Check(view->hScrollShown && view->vScrollShown, "both scroll bars");
    checks.Check(view->GetZoom() == 400, "zoom 400");
    // Four screen pixels per image pixel: the view's centre shows (200, 90),
    // in the dark disc.
    const TRect v = view->GetViewRect();
    const uint32_t centre = c.AtClient(10 + v.Width() / 2, 10 + v.Height() / 2);
    checks.Check((centre >> 16) < 128 && ((centre >> 8) & 0xFF) < 128, "disc at the centre");
    const uint32_t bar = c.AtClient(10 + 100, 10 + v.bottom + 3);
    checks.Check(bar != c.AtClient(10 + 100, 10 + v.bottom - 3), "horizontal bar below the image");
}

void Rulers(const char* name, int32_t unit, int resolution)
{
    skin_test::Parent panel;
    panel.Attr.W = 400;
    panel.Attr.H = 300;
    auto* top = new UWndRuler(&panel, 0);
    top->Attr.X = 24;
    top->Attr.Y = 0;
    top->Attr.W = 376;
    top->Attr.H = 24;
    auto* left = new UWndRuler(&panel, 1);
    left->Attr.X = 0;
    left->Attr.Y = 24;
    left->Attr.W = 24;
    left->Attr.H = 276;
    checks.Check(panel.Create(), "ruler panel created");
    panel.ShowWindow(SW_SHOWNOACTIVATE);
    for (UWndRuler* r : {top, left}) {
        r->SetPixelsPerInch(40);
        r->SetLength(10200);
        r->SetUnit(unit, resolution);
    }
    top->SetMarkers(6000, -1);
    left->SetMarkers(2400, 4800);
    const Capture c = screen_capture::CaptureShown(panel.GetHandle());
    checks.Write(c, std::string(name) + ".bmp");
    int black = 0;
    for (int x = 24; x < 400; ++x)
        black += c.AtClient(x, 24 - 3) == 0;
    checks.Check(black >= 8, std::string(name) + ": ticks on the top ruler");
    // The marker at 5 inches: column 24 + 200, inverted blue over the ruler.
    const uint32_t marker = c.AtClient(24 + 200, 12);
    const uint32_t beside = c.AtClient(24 + 201, 12);
    checks.Check(marker != beside && (marker >> 16) < 128, std::string(name) + ": marker line");
    checks.Check(c.AtClient(300, 200) == skin_test::Texture(300, 200), std::string(name) + ": panel texture");
}

void Magnifier()
{
    skin_test::Parent panel;
    panel.Attr.W = 120;
    panel.Attr.H = 90;
    auto* micro = new UWndMicro(&panel);
    micro->Attr.X = 10;
    micro->Attr.Y = 10;
    micro->Attr.W = 98;
    micro->Attr.H = 70;
    checks.Check(panel.Create(), "magnifier panel created");
    panel.ShowWindow(SW_SHOWNOACTIVATE);
    COLORREF colours[35];
    for (int i = 0; i < 35; ++i)
        colours[i] = RGB(40 + (i % 7) * 30, 60 + (i / 7) * 40, 200 - i * 4);
    micro->SetColors(colours, 7, 5);
    const Capture c = screen_capture::CaptureWindow(panel.GetHandle());
    checks.Write(c, "magnifier.bmp");
    // Cells of 14 x 14.
    bool cells = true;
    for (int i = 0; i < 35; ++i) {
        if (i == 17)
            continue;
        const COLORREF k = colours[i];
        cells = cells && c.AtClient(10 + (i % 7) * 14 + 7, 10 + (i / 7) * 14 + 7) ==
                             Rgb(GetRValue(k), GetGValue(k), GetBValue(k));
    }
    checks.Check(cells, "cells in their colours");
    const COLORREF k = colours[17];
    const uint32_t centre = Rgb(GetRValue(k), GetGValue(k), GetBValue(k));
    checks.Check(c.AtClient(10 + 3 * 14 + 1, 10 + 2 * 14 + 7) == (~centre & 0xFFFFFF), "centre outline");
}

} // namespace

int main()
{
    if (!std::getenv("DISPLAY")) {
        std::printf("no display\n");
        return 77;
    }
    std::unique_ptr<UImage> image = Picture();
    Views(*image);
    Zoomed(*image);
    Rulers("rulers_inch", kRulerInch, 0);
    Rulers("rulers_cm", kRulerCm, 0);
    Rulers("rulers_pixel", kRulerPixel, 300);
    Magnifier();
    std::printf("%d failed checks\n", checks.Failures());
    return checks.Failures() ? 1 : 0;
}

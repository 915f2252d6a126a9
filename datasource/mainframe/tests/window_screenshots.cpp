// Shows the about window (and the information window) on the screen,
// captures them into BMP files in the current folder and checks some of
// their pixels. The host script turns the files into PNG pictures.
#include "uwndabout.h"

#include "screen_capture.h"

#include <windows.h>

#include <cstdio>

namespace {

screen_capture::Checks checks;

void AboutShot()
{
    TWindow owner(nullptr, "owner");
    owner.Attr.Style = WS_POPUP;
    owner.Create();
    auto* about = new UWndAbout(&owner);
    about->Create();
    screen_capture::Capture shot = screen_capture::CaptureWindow(*about);
    checks.Write(shot, "about.bmp");
    int yellow = 0;
    for (int y = 220; y < 270; ++y)
        for (int x = 110; x < 380; ++x)
            yellow += shot.AtClient(x, y) == 0xFFD71Du;
    checks.Check(yellow > 50, "yellow lines near (115, 227)");
    checks.Check(shot.AtClient(0, 0) == 0x0C1246u, "picture at the client origin");
    int white = 0;
    for (int y = 70; y < 98; ++y)
        for (int x = 80; x < 320; ++x)
            white += shot.AtClient(x, y) == 0xFFFFFFu;
    checks.Check(white > 600, "the product name in white across the top");
    ReleaseCapture();
}

} // namespace

int main()
{
    AboutShot();
    std::printf("%d failure(s)\n", checks.Failures());
    return checks.Failures() ? 1 : 0;
}

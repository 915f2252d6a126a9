// Shows a plain tip, a tip with the help mark and the same tip hot over
// skinned buttons, captures each from the screen into BMP files in the
// current folder and checks the mark's and the inversion's pixels.
#include "screen_capture.h"
#include "skin_test.h"
#include "tip_pump.h"
#include "tooltip.h"
#include "ubutton.h"

#include <owl/framewin.h>

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

using screen_capture::Capture;
using skin_test::Rgb;

screen_capture::Checks checks;

// Navy pixels of the help mark as its generator draws it (the 'n' cells).
constexpr int kMarkNavy = 92;

void ShowOn(UTooltip& tip, HWND tool, int x)
{
    POINT p{x, 10};
    ClientToScreen(tool, &p);
    SetCursorPos(p.x, p.y);
    PumpRelaying(tip);
    SendMessageA(tip.GetHandle(), WM_TIMER, kTooltipTimerId, 0);
    UpdateWindow(tip.GetHandle());
}

// Pixels of a colour in the help mark's square of a captured tip.
int InSquare(const Capture& c, HWND tip, uint32_t colour)
{
    RECT client;
    GetClientRect(tip, &client);
    int count = 0;
    for (int y = 2; y < client.bottom - 2; ++y)
        for (int x = client.right - 8 - client.bottom; x < client.right - 8; ++x)
            count += c.AtClient(x, y) == colour;
    return count;
}

} // namespace

int main()
{
    TFrameWindow frame(nullptr, "tools");
    frame.Attr.Style = WS_POPUP | WS_VISIBLE;
    frame.Attr.X = 100;
    frame.Attr.Y = 100;
    frame.Attr.W = 400;
    frame.Attr.H = 200;
    auto* plain = new UButton(&frame, 101, "Scan", 20, 20, 140, 44, 0);
    auto* help = new UButton(&frame, 102, "Preview", 20, 80, 140, 104, 0);
    auto* tip = new UTooltip(&frame);
    if (!frame.Create()) {
        std::printf("no window\n");
        return 1;
    }
    frame.UpdateWindow();
    tip->SetDelayTime(1000);
    tip->AddTool(UToolInfo(frame.GetHandle(), plain->GetHandle(), "Scans all jobs", 0));
    tip->AddTool(UToolInfo(frame.GetHandle(), help->GetHandle(), "Scans a preview", 2029));

    ShowOn(*tip, plain->GetHandle(), 30);
    checks.Check(tip->ShownTool() != nullptr, "plain tip shown");
    Capture shot = screen_capture::CaptureShown(tip->GetHandle());
    checks.Write(shot, "tip_plain.bmp");
    checks.Check(InSquare(shot, tip->GetHandle(), Rgb(0, 0, 128)) == 0, "no help mark on a plain tip");

    ShowOn(*tip, help->GetHandle(), 40);
    if (!tip->ShownTool()) {
        checks.Check(false, "help tip shown");
        return 1;
    }
    shot = screen_capture::CaptureShown(tip->GetHandle());
    checks.Write(shot, "tip_help.bmp");
    checks.Check(InSquare(shot, tip->GetHandle(), Rgb(0, 0, 128)) == kMarkNavy, "help mark in its square");
    RECT client;
    GetClientRect(tip->GetHandle(), &client);
    const int middle = client.bottom / 2;
    const uint32_t background = shot.AtClient(4, middle);

    // The pointer onto the tip makes it hot.
    RECT r;
    GetWindowRect(tip->GetHandle(), &r);
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SendMessageA(tip->GetHandle(), WM_MOUSEMOVE, 0, MAKELPARAM((r.right - r.left) / 2, (r.bottom - r.top) / 2));
    UpdateWindow(tip->GetHandle());
    checks.Check(tip->IsHot(), "tip hot");
    shot = screen_capture::CaptureShown(tip->GetHandle());
    checks.Write(shot, "tip_hot.bmp");
    checks.Check(InSquare(shot, tip->GetHandle(), Rgb(255, 255, 127)) == kMarkNavy, "help mark inverted");
    checks.Check(shot.AtClient(4, middle) == (~background & 0xFFFFFF),
                 "background inverted");
    ReleaseCapture();

    std::printf("%d failure(s)\n", checks.Failures());
    return checks.Failures() ? 1 : 0;
}

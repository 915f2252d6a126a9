// Shows the preview pane over a picture of the bed: three frames (one
// turned, one current with its crawling outline), the preview and lens
// areas and the rulers with their markers; then the same with the Windows
// menu dropped. Each is captured into a BMP file in the current folder with
// some of its pixels checked; the host script turns them into PNG pictures.
#include "image/image.h"
#include "image_model.h"
#include "recording_frame.h"
#include "screen_capture.h"
#include "skin_test.h"
#include "uwndpreviewview.h"
#include "uwndruler.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace {

using screen_capture::Capture;

screen_capture::Checks checks;

constexpr int kUnit = 24;  // 1/1200 inch per view pixel at 50 dpi

// 720 x 480 pixels at 100 dpi: soft gradients with a dark disc.
std::unique_ptr<UImage> Picture()
{
    return image_model::PaintedImage(720, 480, 100, [](int x, int y) {
        const double d = std::hypot(x - 500.0, y - 300.0);
        const double shade = d < 90 ? 0.5 + d / 180 : 1.0;
        return image_model::Rgb(uint8_t((120 + x * 100 / 719) * shade), uint8_t((150 + y * 80 / 479) * shade),
                                uint8_t((200 - x * 60 / 719) * shade));
    });
}

Capture menuShot;
bool menuTaken = false;
int menuTicks = 0;
HWND shotPanel = nullptr;

BOOL CALLBACK FindMenuWindow(HWND window, LPARAM found)
{
    char cls[16] = {};
    GetClassNameA(window, cls, sizeof cls);
    if (std::string(cls) != "#32768" || !IsWindowVisible(window))
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// Runs inside the menu loop at each tick: captures the panel with the menu
// over it once the menu is painted and two ticks read the same pixels, then
// closes the menu. Between ticks the loop waits, which puts what it painted
// on the screen.
void CALLBACK ShootMenu(HWND, UINT, UINT_PTR id, DWORD)
{
    HWND menuWindow = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindMenuWindow, reinterpret_cast<LPARAM>(&menuWindow));
    bool stable = false;
    if (menuWindow) {
        RedrawWindow(menuWindow, nullptr, nullptr, RDW_UPDATENOW);
        Capture c = screen_capture::CaptureScreenArea(shotPanel);
        stable = screen_capture::Painted(menuWindow) && !menuShot.pixels.empty() && c.pixels == menuShot.pixels;
        menuShot = std::move(c);
    }
    if (!stable && ++menuTicks < 500)
        return;
    KillTimer(nullptr, id);
    menuTaken = stable;
    keybd_event(VK_ESCAPE, 0, 0, 0);
    keybd_event(VK_ESCAPE, 0, KEYEVENTF_KEYUP, 0);
}

void Pane(UImage& image)
{
    URecordingMainFrame frame;
    frame.bed = TRect(0, 0, 720 * 12, 480 * 12);
    frame.previewRect = TRect(600, 600, 8040, 5160);
    frame.lens = TRect(2400, 2400, 6000, 4800);
    frame.mainMenu = MainMenuLike();
    frame.font = skin_test::TestFont();
    frame.AddJob(TRect(1200, 1200, 3600, 3000));  // stays the current job
    frame.AddJob(TRect(4800, 1200, 7200, 3000), 20.0f);
    frame.AddJob(TRect(1200, 3600, 3600, 5400));

    skin_test::Parent panel;
    const int ruler = GetSystemMetrics(SM_CXHSCROLL);
    panel.Attr.W = 360 + ruler + 20;
    panel.Attr.H = 240 + ruler + 20;
    auto* pane = new UWndPreviewView(&panel);
    pane->Attr.X = 10;
    pane->Attr.Y = 10;
    pane->Attr.W = 360 + ruler;
    pane->Attr.H = 240 + ruler;
    checks.Check(panel.Create(), "panel created");
    shotPanel = panel.GetHandle();
    panel.ShowWindow(SW_SHOWNOACTIVATE);
    pane->KillTimer(kOutlineTimer);
    pane->SetPreviewImage(&image, 0);
    pane->SetDisplayDpi(50);
    pane->SetImageArea(frame.bed.left, frame.bed.top, frame.bed.right, frame.bed.bottom);
    pane->Invalidate(true);
    pane->UpdateWindow();
    checks.Check(pane->lensArea == frame.lens, "lens area from the scanner");

    // The pointer rests at (250, 200) of the view: markers at 6000 and 4800.
    const TPoint mouse(ruler + 250, ruler + 200);
    POINT pointer = mouse;
    ClientToScreen(pane->GetHandle(), &pointer);
    SetCursorPos(pointer.x, pointer.y);
    pane->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(mouse.x, mouse.y));
    checks.Check(pane->hRuler->markers[0] == 250 * kUnit && pane->vRuler->markers[0] == 200 * kUnit,
                 "ruler markers at the pointer");
    pane->SendMessage(WM_TIMER, kOutlineTimer, 0);
    Capture c = screen_capture::CaptureWindow(panel.GetHandle());
    // The capture repainted the pane: draw the outline again over it.
    screen_capture::ShowPainted(panel.GetHandle());
    pane->SendMessage(WM_TIMER, kOutlineTimer, 0);
    c = screen_capture::CaptureShown(panel.GetHandle());
    checks.Write(c, "preview_pane.bmp");
    const auto at = [&](int x, int y) { return c.AtClient(10 + ruler + x, 10 + ruler + y); };
    // The current frame's outline starts blue at its top-left corner (50, 50).
    checks.Check(at(50, 50) == 0x0000FF, "outline blue at the first corner");
    int yellow = 0;
    for (int x = 50; x < 150; ++x)
        yellow += at(x, 50) == 0xFFFF00;
    checks.Check(yellow >= 30 && yellow <= 36, "outline 4 blue, 2 yellow");
    // Not-XOR drawing: the third job's top edge (row 150) in black shows the
    // picture inverted; the preview area's left edge (column 25) in red keeps
    // red and inverts green and blue. The picture there is image pixel (2x, 2y).
    const auto picture = [&](int x, int y) {
        std::vector<uint8_t> row(720 * 3);
        image.ReadLines(2 * y, row.data(), uint32_t(row.size()));
        return skin_test::Rgb(row[size_t(2 * x) * 3], row[size_t(2 * x) * 3 + 1], row[size_t(2 * x) * 3 + 2]);
    };
    const auto similar = [](uint32_t a, uint32_t b) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 6)
                return false;
        return true;
    };
    checks.Check(similar(at(75, 150), ~picture(75, 150) & 0xFFFFFF), "other frame drawn not-XOR in black");
    bool red = false;
    for (int x = 23; x <= 27; ++x)
        red = red || similar(at(x, 120), picture(x, 120) ^ 0x00FFFF);
    checks.Check(red, "preview area drawn not-XOR in red");
    checks.Check(c.AtClient(10 + ruler + 300, 10 + ruler / 2) != at(300, 5), "horizontal ruler drawn");

    // The same with the Windows menu dropped.
    const TPoint click(ruler + 120, ruler + 60);
    POINT screen = click;
    ClientToScreen(pane->GetHandle(), &screen);
    SetCursorPos(screen.x, screen.y);
    screen_capture::ShowPainted(panel.GetHandle());
    SetTimer(nullptr, 0, 10, ShootMenu);
    pane->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(click.x, click.y));
    screen_capture::Pump(50);
    checks.Check(menuTaken, "menu captured");
    if (menuTaken) {
        checks.Write(menuShot, "preview_pane_menu.bmp");
        int changed = 0;
        for (int y = 0; y < std::min(c.height, menuShot.height); ++y)
            for (int x = 0; x < std::min(c.width, menuShot.width); ++x)
                changed += c.At(x, y) != menuShot.At(x, y);
        checks.Check(changed > 2000, "menu over the pane");
    }
    checks.Check(frame.menuChecks == 1, "window menu checks brought up to date");
    DestroyMenu(frame.mainMenu);
}

} // namespace

int main()
{
    if (!std::getenv("DISPLAY")) {
        std::printf("no display\n");
        return 77;
    }
    std::unique_ptr<UImage> image = Picture();
    Pane(*image);
    std::printf("%d failed checks\n", checks.Failures());
    return checks.Failures() ? 1 : 0;
}

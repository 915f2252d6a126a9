// Pictures of the information window for a reviewer: in full control with a
// picked value, the frame's size, angle and sizes; in colour matching with
// the CMYK model; with the picker menu dropped. Written as BMP files in the
// current folder (the host script makes PNG pictures of them), with the
// texture, a separator and the text colour checked.
#include "frame_fixture.h"
#include "screen_capture.h"
#include "shot_menu.h"
#include "uwndinfo.h"
#include "uwndpopupmenu.h"

#include <cstdlib>

namespace {

using screen_capture::Capture;

// The background texture's pixel (x, y), as the pictures' script draws it.
uint32_t Texture(int x, int y)
{
    x %= 100;
    y %= 100;
    const int h = (x * 7 + y * 13 + (x * y) % 11) % 97;
    return uint32_t((208 + h % 16) << 16 | (214 + h % 12) << 8 | (226 + h % 10));
}

int BlackIn(const Capture& shot, int x0, int y0, int x1, int y1)
{
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            count += shot.AtClient(x, y) == 0;
    return count;
}

class InfoScreenshots : public MainFrameTest {
protected:
    void TearDown() override
    {
        if (frame)
            frame->infoWindow = nullptr;
        delete info;
        MainFrameTest::TearDown();
    }
    void Show()
    {
        frame = Open();
        ASSERT_NE(frame, nullptr);
        job = frame->GetCurrentJob();
        ASSERT_NE(job, nullptr);
        job->ScanRect = TRect(1200, 1200, 4200, 3600);
        job->Rotation = 15.0f;
        frame->viewUnit = 1032;
        info = new UWndInfo(nullptr, "Information");
        RECT outer{0, 0, 100, 240};
        AdjustWindowRectEx(&outer, info->Attr.Style, FALSE, info->Attr.ExStyle);
        info->Attr.X = 40;
        info->Attr.Y = 40;
        info->Attr.W = outer.right - outer.left;
        info->Attr.H = outer.bottom - outer.top;
        ASSERT_TRUE(info->Create());
        frame->infoWindow = info;
    }
    void Fill()
    {
        const uint8_t before[3] = {200, 120, 40};
        const uint8_t after[3] = {220, 140, 60};
        info->FormatPixelValues(before, after);
        info->ShowCursorPosition(3.25f, 4.5f, false);
        info->ShowJobFrame(*job);
        info->SendMessage(WM_TIMER, UWndInfo::kTimerId, 0);
    }
    void CheckWindow(const Capture& shot, const char* name)
    {
        EXPECT_EQ(shot.AtClient(50, 69), Texture(50, 69)) << name << ": texture";
        EXPECT_EQ(shot.AtClient(50, 126), 0x000000u) << name << ": separator";
        EXPECT_EQ(shot.AtClient(50, 127), 0xFFFFFFu) << name << ": separator";
        EXPECT_GT(BlackIn(shot, 17, 73, 97, 86), 5) << name << ": value text";
        EXPECT_GT(BlackIn(shot, 17, 163, 97, 176), 5) << name << ": width text";
    }

    UVeloraControl* frame = nullptr;
    UScanJob* job = nullptr;
    UWndInfo* info = nullptr;
};

TEST_F(InfoScreenshots, FullControlColourMatchingAndMenu)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    Show();
    frame->operatorType = 1940;
    info->UpdatePickerMenu(true);
    Fill();
    Capture full = screen_capture::CaptureWindow(*info);
    screen_capture::WriteBmp(full, "info_full.bmp");
    CheckWindow(full, "full control");

    frame->operatorType = 1942;
    job->ScanMode = kModeCmyk;
    info->UpdatePickerMenu(true);
    info->SendMessage(WM_COMMAND, kPickerCmyk, 0);
    Fill();
    Capture cmyk = screen_capture::CaptureWindow(*info);
    screen_capture::WriteBmp(cmyk, "info_cmyk.bmp");
    CheckWindow(cmyk, "colour matching");
    EXPECT_GT(BlackIn(cmyk, 17, 112, 97, 125), 5) << "fourth (K) line";

    // The window's picker pop-up in place, as the window makes it.
    delete info->pickerPopup;
    auto* shooter = new ShotMenu(info, info->pickerMenu->GetSubMenu(0), 1);
    shooter->Create();
    shooter->SetFont(frame->uiFont, true);
    info->pickerPopup = shooter;
    info->UpdatePickerMenu(false);
    shooter->PostMessage(WM_KEYDOWN, VK_DOWN, 0);
    info->SendMessage(WM_COMMAND, MAKEWPARAM(3514, BN_CLICKED), 0);
    ASSERT_TRUE(shooter->taken);
    const Capture& menuShot = shooter->shot;
    screen_capture::WriteBmp(menuShot, "info_menu.bmp");
    EXPECT_GT(menuShot.width, 20);
    EXPECT_GT(menuShot.height, 40);
    int dark = 0;
    for (uint32_t pixel : menuShot.pixels)
        dark += pixel == 0;
    EXPECT_GT(dark, 20) << "menu item texts";
}

} // namespace

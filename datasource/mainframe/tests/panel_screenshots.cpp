// Pictures of the control panel for a reviewer: full control with a colour
// and a line-art job, the outside processor's and colour matching's layouts.
// Each is captured into a BMP file in the current folder (the host script
// makes PNG pictures of them) and some of its pixels are checked.
#include "control_panel_fixture.h"
#include "jobs/scan_job.h"
#include "screen_capture.h"
#include "tip_pump.h"
#include "wine_test_setup.h"

#include <algorithm>

namespace {

using screen_capture::Capture;

constexpr uint32_t kFieldIcons[] = {0xC87828, 0x288C3C, 0x3C5AC8, 0xA03CA0, 0x1E96A0, 0xB42828};
constexpr uint32_t kHighlightIcon = 0xFFFFFF, kShadowIcon = 0x000000, kGammaIcon = 0x808080;
constexpr uint32_t kBrightnessIcon = 0xFAD200;
// Field tops of template 300; the fields start at x 44.
constexpr int kFieldTops[] = {67, 94, 122, 150, 178, 206};
// Slider tops; the sliders start at x 34.
constexpr int kSliderTops[] = {248, 269, 289};

class PanelPictures : public ControlPanel {
protected:
    Capture Shoot(int mode, bool lineart, const char* file)
    {
        Make();
        frame->GetCurrentJob()->ScanMode = lineart ? kModeLineart : kModeRgb;
        frame->operatorType = mode;
        panel->ApplyMode(mode);
        panel->SetChannelMode(lineart ? UWndControl::kLineartJob : UWndControl::kChannelRed);
        const int checked[] = {1271, 1241, 1296, 1461, 1481, 1521};
        for (int i = 0; i < 6; ++i)
            panel->CheckPopupItem(i, checked[i]);
        panel->SetHighlightValue(lineart ? 10 : 240);
        panel->SetShadowValue(12);
        panel->SetGammaValue(180);
        SetCursorPos(0, 0);
        Capture c = screen_capture::CaptureWindow(panel->GetHandle());
        EXPECT_TRUE(screen_capture::WriteBmp(c, file));
        return c;
    }
    // The centre of a 24 x 24 icon centred left of a control: from x 2 to
    // the control's left + 2, from its top - 5 to its bottom + 5.
    static uint32_t IconCentre(const Capture& c, int left, int top, int height)
    {
        const int x = 2 + (left - 24) / 2 + 12;
        const int y = top - 5 + (height + 10 - 24) / 2 + 12;
        return c.AtClient(x, y);
    }
    // The window's bottom edge in client coordinates.
    int Bottom() const
    {
        POINT origin{0, 0};
        ClientToScreen(panel->GetHandle(), &origin);
        return panel->GetWindowRect().bottom - origin.y;
    }
    static bool Etched(const Capture& c, int y)
    {
        return c.AtClient(100, y) == 0 && c.AtClient(100, y + 1) == 0xFFFFFF;
    }
    static int Ink(const Capture& c, int left, int top, uint32_t colour)
    {
        int n = 0;
        for (int y = top; y < top + 18; ++y)
            for (int x = left; x < left + 30; ++x)
                n += c.AtClient(x, y) == colour;
        return n;
    }
};

TEST_F(PanelPictures, FullControlColourJob)
{
    const Capture c = Shoot(1940, false, "panel_full_colour.bmp");
    EXPECT_TRUE(Etched(c, 55));
    EXPECT_TRUE(Etched(c, 206));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(IconCentre(c, 44, kFieldTops[i], 20), kFieldIcons[i]) << i;
    EXPECT_EQ(IconCentre(c, 34, kSliderTops[0], 15), kHighlightIcon);
    EXPECT_EQ(IconCentre(c, 34, kSliderTops[1], 15), kShadowIcon);
    EXPECT_EQ(IconCentre(c, 34, kSliderTops[2], 15), kGammaIcon);
    // The channel letters in their colours.
    EXPECT_GT(Ink(c, 128, 219, 0xC80000) + Ink(c, 128, 219, 0xFF0000), 5);
    EXPECT_GT(Ink(c, 158, 219, 0x00C800), 5);
    EXPECT_GT(Ink(c, 188, 219, 0x0000C8), 5);
}

TEST_F(PanelPictures, FullControlLineArtJob)
{
    const Capture c = Shoot(1940, true, "panel_full_lineart.bmp");
    EXPECT_EQ(IconCentre(c, 34, kSliderTops[0], 15), kBrightnessIcon);
    EXPECT_NE(IconCentre(c, 34, kSliderTops[1], 15), kShadowIcon);
    EXPECT_NE(IconCentre(c, 34, kSliderTops[2], 15), kGammaIcon);
    EXPECT_FALSE(IsWindowVisible(Control(1961)));
    // The disabled shadow and gamma sliders show the grey thumb (723), the
    // highlight slider the live one (720).
    const auto count = [&](int top, uint32_t colour) {
        int n = 0;
        for (int y = top; y < top + 15; ++y)
            for (int x = 34; x < 34 + 135; ++x)
                n += c.AtClient(x, y) == colour;
        return n;
    };
    constexpr uint32_t kThumb = 0x465AA0, kThumbOff = 0x969696;
    EXPECT_GT(count(kSliderTops[0], kThumb), 0);
    for (int i : {1, 2}) {
        EXPECT_GT(count(kSliderTops[i], kThumbOff), 0) << i;
        EXPECT_EQ(count(kSliderTops[i], kThumb), 0) << i;
    }
}

TEST_F(PanelPictures, OutsideProcessor)
{
    const Capture c = Shoot(1941, false, "panel_processor.bmp");
    EXPECT_TRUE(Etched(c, 55));
    EXPECT_EQ(Bottom(), 208);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(IconCentre(c, 44, kFieldTops[i], 20), kFieldIcons[i]) << i;
}

TEST_F(PanelPictures, ColourMatching)
{
    const Capture c = Shoot(1942, false, "panel_matching.bmp");
    EXPECT_EQ(Bottom(), 236);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(IconCentre(c, 44, kFieldTops[i], 20), kFieldIcons[i]) << i;
    EXPECT_FALSE(Etched(c, 206));
}

// Dark pixels of a rectangle of the capture: the columns they span, or an
// empty span (left > right) when there are none.
std::pair<int, int> InkColumns(const Capture& c, const RECT& r)
{
    int left = r.right, right = r.left - 1;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const uint32_t p = c.At(x, y);
            if (((p >> 16) & 0xFF) < 90 && ((p >> 8) & 0xFF) < 90 && (p & 0xFF) < 90) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    return {left, right};
}

// The panel in the shipped English texts, with the tip of its first mode
// button shown: the caption, the button's label and the tip read whole.
TEST_F(PanelPictures, ShippedTextsWithATip)
{
    ASSERT_TRUE(ULocal().LoadFile(LocalKeyIdTable, (wine_test::ProgramFolder() + "velora40.loc").c_str()));
    Make();
    frame->operatorType = 1940;
    panel->ApplyMode(1940);
    EXPECT_EQ(panel->GetWindowText(), ULocal().Text(20451));
    EXPECT_FALSE(panel->GetWindowText().empty());
    EXPECT_EQ(TextOf(1940), ULocal().Text(24502));

    HWND button = Control(1940);
    RECT r;
    GetClientRect(button, &r);
    POINT p{r.right / 2, r.bottom / 2};
    ClientToScreen(button, &p);
    SetCursorPos(p.x, p.y);
    PumpRelaying(*frame->tooltip);
    frame->tooltip->SendMessage(WM_TIMER, kTooltipTimerId, 0);
    ASSERT_NE(frame->tooltip->ShownTool(), nullptr);
    EXPECT_EQ(frame->tooltip->ShownTool()->text, ULocal().Text(24711));
    HWND tip = frame->tooltip->GetHandle();
    UpdateWindow(tip);
    screen_capture::Pump(300);

    // One picture of the panel and the tip over it.
    RECT panelRect, tipRect, both;
    GetWindowRect(panel->GetHandle(), &panelRect);
    GetWindowRect(tip, &tipRect);
    UnionRect(&both, &panelRect, &tipRect);
    HDC screen = GetDC(nullptr);
    Capture c;
    c.width = both.right - both.left;
    c.height = both.bottom - both.top;
    c.pixels = screen_capture::ReadPixels(screen, both);
    ReleaseDC(nullptr, screen);
    EXPECT_TRUE(screen_capture::WriteBmp(c, "panel_tip.bmp"));

    // The button's label whole: ink, with clear columns at both ends.
    RECT label;
    GetWindowRect(button, &label);
    OffsetRect(&label, -both.left, -both.top);
    const auto [labelLeft, labelRight] = InkColumns(c, label);
    EXPECT_LE(labelLeft, labelRight);
    EXPECT_GT(labelLeft, label.left);
    EXPECT_LT(labelRight, label.right - 1);
    // The tip's text whole: it ends left of the help mark's square, which
    // takes the tip's height at its right end.
    RECT text = tipRect;
    OffsetRect(&text, -both.left, -both.top);
    const int markLeft = text.right - 8 - (tipRect.bottom - tipRect.top);
    text.left += 2;
    text.top += 2;
    text.bottom -= 2;
    text.right = markLeft;
    const auto [tipLeft, tipRight] = InkColumns(c, text);
    EXPECT_LE(tipLeft, tipRight);
    EXPECT_LT(tipRight, markLeft - 1);
}

} // namespace

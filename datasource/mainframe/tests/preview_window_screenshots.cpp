// Pictures of the preview window for a reviewer: the window with an empty
// pane, the scaling panel in inch and in percent, and the preview
// resolution dialog. Each is captured into a BMP file in the current folder
// (the host script makes PNG pictures of them) and some of its pixels are
// checked.
#include "modal_dialog_driver.h"
#include "preview_window_fixture.h"
#include "screen_capture.h"

#include <algorithm>

namespace {

using screen_capture::Capture;
using skin_test::Texture;

constexpr uint32_t kPressedFace = 0x5A6EAA;  // (90, 110, 170)
constexpr uint32_t kNormalFace = 0xC8D0E0;   // (200, 208, 224)
constexpr uint32_t kLockBody = 0xC8A028;     // (200, 160, 40)
constexpr uint32_t kNavy = 0x000080;

int Count(const Capture& c, const TRect& area, uint32_t colour)
{
    int n = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            n += c.AtClient(x, y) == colour;
    return n;
}

int CALLBACK NoteFont(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found)
{
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

// The window system draws the caption buttons' glyphs with this font.
bool MarlettInstalled()
{
    LOGFONTA wanted{};
    lstrcpyA(wanted.lfFaceName, "Marlett");
    wanted.lfCharSet = DEFAULT_CHARSET;
    bool found = false;
    HDC dc = GetDC(nullptr);
    EnumFontFamiliesExA(dc, &wanted, NoteFont, LPARAM(&found), 0);
    ReleaseDC(nullptr, dc);
    return found;
}

class PreviewWindowPictures : public PreviewWindowTest {
protected:
    Capture Shoot(HWND window, const char* file)
    {
        SetCursorPos(600, 700);
        Capture c = screen_capture::CaptureWindow(window);
        EXPECT_TRUE(screen_capture::WriteBmp(c, file));
        return c;
    }
    static bool Etched(const Capture& c, int x, int y)
    {
        return c.AtClient(x, y) == 0 && c.AtClient(x, y + 1) == 0xFFFFFF;
    }
};

TEST_F(PreviewWindowPictures, WindowWithAnEmptyPane)
{
    Make();
    window->ShowWindow(SW_SHOWNOACTIVATE);
    window->SelectToolButton(1822);
    window->UpdateJobButtons();
    const Capture c = Shoot(window->GetHandle(), "preview_window.bmp");
    // The etched separators across the whole width.
    for (int x : {3, 180, 355}) {
        EXPECT_TRUE(Etched(c, x, 21)) << x;
        EXPECT_TRUE(Etched(c, x, 80)) << x;
    }
    // The texture between the panel and the buttons and below the tools.
    for (auto p : {TPoint(180, 40), TPoint(181, 60), TPoint(20, 85), TPoint(25, 350)})
        EXPECT_EQ(c.AtClient(p.x, p.y), Texture(p.x, p.y)) << p.x << "," << p.y;
    // The zoom tool pressed, the frame tool not.
    EXPECT_EQ(c.AtClient(7 + 5, 197 + 5), kPressedFace);
    EXPECT_EQ(c.AtClient(7 + 5, 94 + 5), kNormalFace);
    // The lock closed: the body and the closed shackle (a locked default scale).
    const TRect lock = Place(window->scalePanel->lockButton->GetHandle()).OffsetBy(2, 25);
    EXPECT_GT(Count(c, lock, kLockBody), 50);
}

TEST_F(PreviewWindowPictures, ScalePanelInInchAndPercent)
{
    Make();
    window->ShowWindow(SW_SHOWNOACTIVATE);
    UWndScale* panel = window->scalePanel;
    panel->SetFrameSize(2400, 1200);
    panel->SetResolution(300);
    const TRect lock = Place(panel->lockButton->GetHandle());
    // The shackle's left bar: black when closed, open picture shows the texture.
    const SIZE lockPicture{16, 24};
    const int shackleX = lock.left + (lock.Width() - lockPicture.cx) / 2 + 3;
    const int shackleY = lock.top + (lock.Height() - lockPicture.cy) / 2 + 5;

    UScale scale;
    scale.locked = 1;
    panel->SetScale(scale);
    panel->SetUnit(2030);
    Capture c = Shoot(panel->GetHandle(), "panel_inch.bmp");
    EXPECT_EQ(panel->widthEdit->GetText(), "2.000");
    EXPECT_GT(Count(c, lock, kLockBody), 50);
    EXPECT_EQ(c.AtClient(shackleX, shackleY), 0u);
    // The width and height pictures.
    EXPECT_GT(Count(c, panel->widthLogoRect, kNavy), 10);
    EXPECT_GT(Count(c, panel->heightLogoRect, kNavy), 10);

    scale.locked = 0;
    scale.width = 150;
    panel->SetScale(scale);
    panel->SetUnit(2036);
    c = Shoot(panel->GetHandle(), "panel_percent.bmp");
    EXPECT_EQ(panel->widthEdit->GetText(), "150");
    EXPECT_GT(Count(c, lock, kLockBody), 50);
    EXPECT_NE(c.AtClient(shackleX, shackleY), 0u);
}

// The menu bar with underlined letters: every caption whole inside its
// button, the "&" drawn as a line under the first letter only.
TEST_F(PreviewWindowPictures, MenuBarWithUnderlinedLetters)
{
    // Caption buttons as glyphs, not as the letters of another font.
    EXPECT_TRUE(MarlettInstalled());
    UseMnemonicCaptions();
    Make();
    window->ShowWindow(SW_SHOWNOACTIVATE);
    const Capture c = Shoot(window->GetHandle(), "menu_bar.bmp");
    auto dark = [&](int x, int y) {
        const uint32_t p = c.AtClient(x, y);
        return ((p >> 16) & 0xFF) < 100 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100;
    };
    const char* firstLetters[] = {"S", "F", "I", "I", "W"};
    const std::vector<UWndPopupMenu*> buttons = MenuButtons();
    ASSERT_EQ(buttons.size(), 5u);
    for (size_t i = 0; i < buttons.size(); ++i) {
        const TRect r = Place(buttons[i]->GetHandle());
        int left = r.right, right = r.left - 1, bottom = r.top - 1;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (dark(x, y)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    bottom = std::max(bottom, y);
                }
        ASSERT_LE(left, right) << "no text on button " << i;
        // Whole: a clear column on either side, so no letter is cut.
        EXPECT_GT(left, r.left + 1) << i;
        EXPECT_LT(right, r.right - 2) << i;
        // The underline: the lowest dark row of a caption without descenders
        // runs under the first letter and nowhere else.
        if (i == 1 || i == 2 || i == 4) {
            const int letter = TextWidth(firstLetters[i]);
            int run = 0;
            for (int x = r.left; x < r.right; ++x)
                if (dark(x, bottom)) {
                    EXPECT_LE(x, left + letter) << i;
                    ++run;
                }
            EXPECT_GE(run, letter / 2) << i;
        }
    }
}

TEST_F(PreviewWindowPictures, ResolutionDialog)
{
    Make();
    window->ShowWindow(SW_SHOWNOACTIVATE);
    frame->previewRect = TRect(0, 0, 10200, 13200);
    bool wrote = false;
    ModalDialogDriver driver(3541, [&](HWND dialog) {
        const Capture c = screen_capture::CaptureWindow(dialog);
        wrote = screen_capture::WriteBmp(c, "preview_dpi.bmp");
        ModalDialogDriver::PostClick(dialog, 22001);
    });
    window->SendMessage(WM_COMMAND, MAKEWPARAM(3104, BN_CLICKED), LPARAM(window->dpiButton->GetHandle()));
    EXPECT_TRUE(driver.Ran());
    EXPECT_TRUE(wrote);
    EXPECT_EQ(frame->previewDpi, 150);
}

} // namespace

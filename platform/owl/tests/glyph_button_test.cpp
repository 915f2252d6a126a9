/*
 * Tests a glyph button inside a real frame window: its class name, its press and release handling,
 * and where it paints its bitmap. Mouse messages are sent straight to the button, and the clicks
 * that result come back through the frame's response table into a counter.
 */
#include <owl/framewin.h>
#include <owl/glyphbtn.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// Counts the BN_CLICKED notifications that reach the parent, which is how a click is observed.
struct ClickCounter : TFrameWindow {
    using TFrameWindow::TFrameWindow;
    int clicks = 0;
    void CmPick() { ++clicks; }
    DECLARE_RESPONSE_TABLE(ClickCounter);
};

DEFINE_RESPONSE_TABLE1(ClickCounter, TFrameWindow)
    EV_BN_CLICKED(1824, CmPick)
END_RESPONSE_TABLE

class GlyphButton : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        frame = new ClickCounter(nullptr, "Glyph");
        frame->Attr.X = frame->Attr.Y = 0;
        frame->Attr.W = frame->Attr.H = 200;
        // The button is made before the frame is created, so that Create builds both windows.
        button = new TGlyphButton(frame, 1824, 10, 10, 40, 40);
        ASSERT_TRUE(frame->Create());
        frame->ShowWindow(SW_SHOWNOACTIVATE);
    }
    // Only the frame is deleted here, as the button is its child. After a skipped SetUp frame is
    // still null, and deleting null does nothing.
    void TearDown() override { delete frame; }

    // Coordinates are relative to the button, which is 40 by 40, so x = 80 lies outside it.
    void Mouse(UINT msg, int x, int y) { SendMessageA(button->GetHandle(), msg, msg == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(x, y)); }

    ClickCounter* frame = nullptr;
    TGlyphButton* button = nullptr;
};

TEST_F(GlyphButton, IsOfItsOwnClassAndClicksOnAReleaseOverIt)
{
    char name[32] = {};
    GetClassNameA(button->GetHandle(), name, sizeof name);
    EXPECT_STREQ(name, "OWL_GlyphBtn");

    Mouse(WM_LBUTTONDOWN, 5, 5);
    EXPECT_EQ(SendMessageA(button->GetHandle(), BM_GETSTATE, 0, 0), BST_PUSHED);
    Mouse(WM_LBUTTONUP, 6, 6);
    EXPECT_EQ(frame->clicks, 1);
    EXPECT_EQ(SendMessageA(button->GetHandle(), BM_GETSTATE, 0, 0), 0);

    // Pressed, dragged off and released outside: no click.
    Mouse(WM_LBUTTONDOWN, 5, 5);
    Mouse(WM_MOUSEMOVE, 80, 5);
    // Dragging off must release the pushed look while the mouse button is still down.
    EXPECT_EQ(SendMessageA(button->GetHandle(), BM_GETSTATE, 0, 0), 0);
    Mouse(WM_LBUTTONUP, 80, 5);
    EXPECT_EQ(frame->clicks, 1);
    // The press captures the mouse; a release outside must give it up too.
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(GlyphButton, ShowsItsPictureCentred)
{
    // A 10 x 10 picture, pure blue.
    HDC screen = GetDC(nullptr);
    // Made from the screen DC, because a fresh memory DC holds a monochrome bitmap and would give
    // a picture without colour.
    HBITMAP picture = CreateCompatibleBitmap(screen, 10, 10);
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(memory, picture);
    RECT all{0, 0, 10, 10};
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(memory, &all, blue);
    // A bitmap can be selected into only one DC at a time, so it is taken out before the button
    // has to draw it.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(blue);
    ReleaseDC(nullptr, screen);

    // BM_SETIMAGE returns the previous image, and there was none.
    EXPECT_EQ(SendMessageA(button->GetHandle(), BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture)), 0);
    EXPECT_EQ(reinterpret_cast<HBITMAP>(SendMessageA(button->GetHandle(), BM_GETIMAGE, IMAGE_BITMAP, 0)), picture);
    RedrawWindow(button->GetHandle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = GetDC(button->GetHandle());
    // Centred, the picture starts at (40 - 10) / 2 = 15 and covers pixels 15 to 24. Both corners
    // are checked, as well as the pixels at 14 and 25 just outside.
    EXPECT_EQ(GetPixel(dc, 20, 20), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 15, 15), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 24, 24), RGB(0, 0, 255));
    EXPECT_NE(GetPixel(dc, 14, 20), RGB(0, 0, 255));
    EXPECT_NE(GetPixel(dc, 25, 20), RGB(0, 0, 255));
    ReleaseDC(button->GetHandle(), dc);
    // Takes the picture away from the button before the bitmap is deleted.
    SendMessageA(button->GetHandle(), BM_SETIMAGE, IMAGE_BITMAP, 0);
    DeleteObject(picture);
}

} // namespace

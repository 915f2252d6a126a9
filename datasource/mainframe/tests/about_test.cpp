// The about and splash window: size and place from the product picture, the
// mouse capture, closing by a click, and the yellow lines over the picture.
#include "uwndabout.h"

#include "screen_capture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const uint32_t kYellow = 0xFFD71D;  // RGB(255, 215, 29)

// Yellow pixels of the client area inside [x0, x1) x [y0, y1).
int YellowIn(const screen_capture::Capture& shot, int x0, int y0, int x1, int y1)
{
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            count += shot.AtClient(x, y) == kYellow;
    return count;
}

class AboutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent = std::make_unique<TWindow>(nullptr, "owner");
        parent->Attr.Style = WS_POPUP;
        ASSERT_TRUE(parent->Create());
    }
    void TearDown() override
    {
        ReleaseCapture();
        parent.reset();
    }
    // A window as the creators make one; the parent deletes it.
    UWndAbout* Make()
    {
        auto* about = new UWndAbout(parent.get());
        about->Attr.W = 50;  // any size asked for is replaced by the picture's
        about->Attr.H = 20;
        return about;
    }
    std::unique_ptr<TWindow> parent;
};

TEST_F(AboutTest, TakesThePictureSizeCentredAndCapturesTheMouse)
{
    UWndAbout* about = Make();
    EXPECT_EQ(about->VersionText(), "Version V4.71");
    EXPECT_EQ(about->Subtitle(), "for Microsoft Windows");
    ASSERT_TRUE(about->Create());
    DWORD style = GetWindowLongA(*about, GWL_STYLE);
    EXPECT_EQ(style & (WS_POPUP | WS_VISIBLE | WS_BORDER | WS_CHILD), DWORD(WS_POPUP | WS_VISIBLE | WS_BORDER));
    RECT rect{};
    GetWindowRect(*about, &rect);
    // The picture is drawn 400 x 300 by the pictures' script.
    EXPECT_EQ(rect.right - rect.left, 400);
    EXPECT_EQ(rect.bottom - rect.top, 300);
    EXPECT_EQ(rect.left, (GetSystemMetrics(SM_CXSCREEN) - 400) / 2);
    EXPECT_EQ(rect.top, (GetSystemMetrics(SM_CYSCREEN) - 300) / 2);
    EXPECT_EQ(GetCapture(), about->GetHandle());
}

TEST_F(AboutTest, AClickClosesAndReleasesTheCaptureUnlessClosingIsCleared)
{
    UWndAbout* staying = Make();
    staying->SetCloseOnClick(0);
    ASSERT_TRUE(staying->Create());
    SendMessageA(*staying, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    EXPECT_TRUE(IsWindow(*staying));
    EXPECT_EQ(GetCapture(), staying->GetHandle());

    UWndAbout* closing = Make();
    ASSERT_TRUE(closing->Create());
    HWND handle = *closing;
    ASSERT_EQ(GetCapture(), handle);
    SendMessageA(handle, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(AboutTest, WritesTheTwoLinesInYellowOverThePicture)
{
    UWndAbout* about = Make();
    ASSERT_TRUE(about->Create());
    screen_capture::Capture shot = screen_capture::CaptureWindow(*about);
    ASSERT_EQ(shot.width, 400);
    // Version line from (115, 227), second line from (200, 250).
    EXPECT_GT(YellowIn(shot, 115, 227, 200, 248), 20);
    EXPECT_GT(YellowIn(shot, 200, 250, 360, 268), 20);
    // Nothing yellow left of the lines nor above them; the picture's own
    // pixels show there (its dark field at the origin).
    EXPECT_EQ(YellowIn(shot, 0, 0, 110, 225), 0);
    EXPECT_EQ(shot.AtClient(0, 0), 0x0C1246u);  // (12, 18, 70)
}

TEST_F(AboutTest, PictureNamesTheProduct)
{
    UWndAbout* about = Make();
    ASSERT_TRUE(about->Create());
    screen_capture::Capture shot = screen_capture::CaptureWindow(*about);
    // "VeloraScan" in white letters across the upper half, each of the ten
    // letters its own group of white pixels.
    for (int letter = 0; letter < 10; ++letter) {
        int white = 0;
        for (int y = 70; y < 98; ++y)
            for (int x = 80 + 24 * letter; x < 100 + 24 * letter; ++x)
                white += shot.AtClient(x, y) == 0xFFFFFFu;
        EXPECT_GT(white, 60) << "letter " << letter;
    }
    int outside = 0;
    for (int y = 100; y < 200; ++y)
        for (int x = 0; x < 400; ++x)
            outside += shot.AtClient(x, y) == 0xFFFFFFu;
    EXPECT_EQ(outside, 0);
}

TEST_F(AboutTest, WithoutAVersionTextOnlyThePictureAndTheSecondLineShow)
{
    UWndAbout* about = Make();
    about->SetVersionText("");
    ASSERT_TRUE(about->Create());
    screen_capture::Capture shot = screen_capture::CaptureWindow(*about);
    EXPECT_EQ(YellowIn(shot, 0, 0, 400, 248), 0);
    EXPECT_GT(YellowIn(shot, 200, 250, 360, 268), 20);

    about->SetSubtitle("second");
    about->SetVersionText("first");
    EXPECT_EQ(about->Subtitle(), "second");
    EXPECT_EQ(about->VersionText(), "first");
}

} // namespace

// The image view: windowless drawing into memory contexts checked pixel by
// pixel against the drawing rules, and the view as a window on the screen.
#include "image_model.h"
#include "mainframe_services.h"
#include "skin_test.h"
#include "uwndezview.h"

#include <cstring>
#include <string>

namespace {

using namespace image_model;

// The three channels differ, so a swapped red and blue shows up. COLORREF keeps red in the low
// byte, while the pixels read back keep it in the high byte; that is why the tests compare against
// Rgb(30, 200, 90) and not against this constant.
constexpr COLORREF kBackground = RGB(30, 200, 90);

// A 60 x 40 image at 100 dpi whose top-left lies at (1200, 600).
std::unique_ptr<UImage> TestImage()
{
    // At 1200 units to the inch a pixel of this image covers 12 units, so it spans 1200..1920
    // across and 600..1080 down. The caller owns the result; views get a bare pointer, so the
    // image has to outlive its last drawing.
    return MakeImage(60, 40, 100, 1200, 600);
}

// Sets what both drawing calls need. The display resolution and image area are left alone:
// DrawFrameImage works out its own resolution, but a test that calls DrawImage has to set both
// itself.
void Prepare(UWndEZView& view, UImage* image, const Tables& tables, int32_t mode)
{
    view.SetImage(image, 0);
    view.SetTables(tables.red, tables.green, tables.blue);
    view.SetScanMode(mode);
    view.backgroundColor = kBackground;
}

// Compares row by row from the top and returns a text for the first difference, or an empty string
// when there is none. The total goes to mismatches, which is reset here. The canvas must be at
// least as large as the expected drawing; anything beyond that size is not looked at.
std::string Describe(const Drawing& expected, const MemoryCanvas& canvas, int& mismatches)
{
    std::string first;
    mismatches = 0;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            if (canvas.At(x, y) == expected.At(x, y))
                continue;
            // Counting goes on after the first difference, but only that one is formatted, so a
            // wholly wrong drawing still gives a short message.
            if (mismatches++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "first at (%d, %d): %06X, expected %06X", x, y,
                              unsigned(canvas.At(x, y)), unsigned(expected.At(x, y)));
                first = text;
            }
        }
    }
    return first;
}

TEST(ImageViewFrames, DrawFrameImageGivesThePixelsOfTheRules)
{
    auto image = TestImage();
    ASSERT_TRUE(image);
    const Tables tables;
    // Image pixels (x, y) lie at 1200 + 12 x, 600 + 12 y.
    const FrameCase cases[] = {
        {kModeRgb, 40, 30, 1260, 660, 1740, 1020, 0.0f, 1871},
        {kModeGray, 40, 30, 1260, 660, 1740, 1020, 0.0f, 1871},
        {kModeGrayGreen, 40, 30, 1260, 660, 1740, 1020, 0.0f, 1871},
        {kModeGrayRed, 40, 30, 1260, 660, 1740, 1020, 0.0f, 1871},
        {kModeLineart, 40, 30, 1260, 660, 1740, 1020, 0.0f, 1871},
        {kModePalette, 40, 30, 1260, 660, 1740, 1020, 0.0f, 1871},
        // Enlarged two and a half times; reduced to a third.
        {kModeRgb, 50, 40, 1320, 720, 1560, 912, 0.0f, 1871},
        {kModeRgb, 20, 13, 1200, 600, 1920, 1080, 0.0f, 1871},
        // Turned by 30 degrees, and a quarter turn by orientation.
        {kModeRgb, 48, 36, 1320, 720, 1896, 1152, 30.0f, 1871},
        {kModePalette, 48, 36, 1320, 720, 1896, 1152, 30.0f, 1871},
        {kModeRgb, 36, 36, 1320, 720, 1752, 1152, 0.0f, 1872},
        {kModeRgb, 30, 30, 1320, 720, 1680, 1080, 0.0f, 1875},
        // Twice as wide as high in a square: background above and below.
        {kModeRgb, 40, 40, 1320, 720, 1800, 960, 0.0f, 1871},
        {kModeGray, 40, 40, 1320, 720, 1800, 960, 0.0f, 1871},
        {kModeLineart, 40, 40, 1320, 720, 1800, 960, 0.0f, 1871},
        {kModePalette, 40, 40, 1320, 720, 1800, 960, 0.0f, 1871},
        // Twice as high as wide in a square: background left and right.
        {kModeRgb, 40, 40, 1320, 720, 1560, 1200, 0.0f, 1871},
        // Reaching past the image: background where no pixel is.
        {kModeRgb, 30, 30, 1800, 960, 2160, 1320, 0.0f, 1871},
    };
    // A new view for each case keeps the resolution computed by one DrawFrameImage call from
    // reaching the next.
    for (const FrameCase& c : cases) {
        UWndEZView view(nullptr);
        Prepare(view, image.get(), tables, c.mode);
        // The canvas is four pixels larger each way and the drawing starts at (2, 2), which leaves
        // a two pixel rim that must keep the canvas's initial 0x123456.
        MemoryCanvas canvas(c.width + 4, c.height + 4);
        // Zero is the normal result here, unlike DrawImage, which returns 1 when it has an image
        // and 0 when it has none.
        EXPECT_EQ(view.DrawFrameImage(canvas.Dc(), 2, 2, 2 + c.width, 2 + c.height, c.frameLeft, c.frameTop,
                                      c.frameRight, c.frameBottom, c.angle, c.orientation),
                  0);
        Drawing expected = ExpectedFrame(c, *image, tables, kBackground);
        // The drawing stays inside its destination.
        EXPECT_EQ(canvas.At(1, 1), 0x123456u);
        // Right and bottom are exclusive: the destination ends at 2 + width, so column width + 2
        // is the first one outside it.
        EXPECT_EQ(canvas.At(c.width + 2, c.height + 2), 0x123456u);
        // Drawn a second time at the origin, so that canvas and expected drawing share the same
        // coordinates.
        MemoryCanvas shifted(c.width, c.height);
        view.DrawFrameImage(shifted.Dc(), 0, 0, c.width, c.height, c.frameLeft, c.frameTop, c.frameRight,
                            c.frameBottom, c.angle, c.orientation);
        int mismatches = 0;
        const std::string first = Describe(expected, shifted, mismatches);
        EXPECT_EQ(mismatches, 0) << "mode " << c.mode << " frame " << c.frameLeft << "," << c.frameTop << " "
                                 << c.width << "x" << c.height << " angle " << c.angle << " orientation "
                                 << c.orientation << ": " << first;
    }
}

TEST(ImageViewFrames, CentredFrameHasBackgroundAboveAndBelow)
{
    auto image = TestImage();
    const Tables tables;
    UWndEZView view(nullptr);
    Prepare(view, image.get(), tables, kModeRgb);
    MemoryCanvas canvas(40, 40);
    // The frame is 480 x 240 units, or 0.4 x 0.2 inch. Forty pixels over 0.4 inch give 100 dpi, so
    // the height takes 20 pixels and (40 - 20) / 2 = 10 rows stay free above and below.
    view.DrawFrameImage(canvas.Dc(), 0, 0, 40, 40, 1320, 720, 1800, 960, 0.0f, 1871);
    // 40 x 20 pixels of image, ten rows of background on each side.
    const uint32_t back = Rgb(30, 200, 90);
    for (int x = 0; x < 40; x += 3) {
        EXPECT_EQ(canvas.At(x, 0), back);
        EXPECT_EQ(canvas.At(x, 9), back);
        // Rows 10 and 29 are the first and last of the image, next to background rows 9 and 30, so
        // a shift by a single row fails.
        EXPECT_NE(canvas.At(x, 10), back);
        EXPECT_NE(canvas.At(x, 29), back);
        EXPECT_EQ(canvas.At(x, 30), back);
        EXPECT_EQ(canvas.At(x, 39), back);
    }
    EXPECT_EQ(view.displayDpi, 100);  // 40 pixels over 0.4 inch
}

TEST(ImageViewFrames, NothingIsDrawnWithoutImageFrameOrDestination)
{
    auto image = TestImage();
    const Tables tables;
    UWndEZView view(nullptr);
    view.backgroundColor = kBackground;
    MemoryCanvas canvas(20, 20);
    // The view has no image yet, and even the background is left out: the canvas keeps its initial
    // value.
    view.DrawFrameImage(canvas.Dc(), 0, 0, 20, 20, 1200, 600, 1800, 1200, 0.0f, 1871);
    EXPECT_EQ(canvas.At(5, 5), 0x123456u);
    Prepare(view, image.get(), tables, kModeRgb);
    // First a frame without width, then a destination without width. Both must leave the canvas
    // alone, so one check after the two calls is enough.
    view.DrawFrameImage(canvas.Dc(), 0, 0, 20, 20, 1200, 600, 1200, 1200, 0.0f, 1871);
    view.DrawFrameImage(canvas.Dc(), 0, 0, 0, 20, 1200, 600, 1800, 1200, 0.0f, 1871);
    EXPECT_EQ(canvas.At(5, 5), 0x123456u);
    // A destination narrower in pixels than the frame is wide in inches:
    // the resolution stays at 1 and something is drawn.
    view.DrawFrameImage(canvas.Dc(), 0, 0, 2, 20, 1200, 600, 14400, 1200, 0.0f, 1871);
    // The frame is 13200 units or 11 inches wide, so two pixels give 0.18 dpi, which would be 0 as
    // a whole number.
    EXPECT_EQ(view.GetDisplayDpi(), 1);
    EXPECT_NE(canvas.At(0, 0), 0x123456u);
}

TEST(ImageViewFrames, ImagesThatAreNotRgbAreBlack)
{
    // Such an image still counts as present: its area comes out black, not in the background
    // colour, through DrawFrameImage as well as DrawImage.
    auto gray = MakeImage(60, 40, 100, 1200, 600, kRawModeGray);
    const Tables tables;
    UWndEZView view(nullptr);
    Prepare(view, gray.get(), tables, kModeRgb);
    MemoryCanvas canvas(40, 30);
    view.DrawFrameImage(canvas.Dc(), 0, 0, 40, 30, 1260, 660, 1740, 1020, 0.0f, 1871);
    EXPECT_EQ(canvas.At(10, 10), 0u);
    MemoryCanvas second(40, 30);
    view.SetDisplayDpi(100);
    view.SetImageArea(1200, 600, 2400, 1200);
    EXPECT_EQ(view.DrawImage(second.Dc(), 0, 0, 40, 30, 5, 5), 1);
    EXPECT_EQ(second.At(10, 10), 0u);
}

// DrawImage at several resolutions and modes, from a source point that cuts
// the image and runs past it.
TEST(ImageViewDrawing, DrawImageGivesThePixelsOfTheRules)
{
    auto image = TestImage();
    const Tables tables;
    // The source point counts from the corner of the area. In the row with area {600, 0, 3000,
    // 1800} at 100 dpi, the image begins (1200 - 600) / 12 = 50 pixels in and 50 down, so a source
    // of (40, 40) shows ten columns and ten rows of background first.
    const ImageCase cases[] = {
        {kModeRgb, 100, {1200, 600, 2400, 1200}, 3, 2, 40, 30},
        {kModeGray, 100, {1200, 600, 2400, 1200}, 3, 2, 40, 30},
        {kModeGrayBlue, 100, {1200, 600, 2400, 1200}, 3, 2, 40, 30},
        {kModeLineartRed, 100, {1200, 600, 2400, 1200}, 3, 2, 45, 30},
        {kModeLineart, 100, {1200, 600, 2400, 1200}, 0, 0, 67, 45},
        {kModePalette, 100, {1200, 600, 2400, 1200}, 3, 2, 40, 30},
        // Enlarged (steps of 0 and 1), reduced (steps of 3 and 4), an area
        // beginning left of and above the image.
        {kModeRgb, 250, {1200, 600, 2400, 1200}, 7, 11, 60, 50},
        {kModeRgb, 30, {1200, 600, 2400, 1200}, 0, 0, 30, 20},
        {kModeRgb, 100, {600, 0, 3000, 1800}, 40, 40, 40, 40},
        {kModePalette, 250, {600, 0, 3000, 1800}, 120, 100, 90, 70},
        {kModeLineart, 77, {0, 0, 4000, 3000}, 80, 30, 45, 45},
    };
    for (const ImageCase& c : cases) {
        UWndEZView view(nullptr);
        Prepare(view, image.get(), tables, c.mode);
        view.SetDisplayDpi(c.displayDpi);
        view.SetImageArea(c.area.left, c.area.top, c.area.right, c.area.bottom);
        MemoryCanvas canvas(c.width, c.height);
        EXPECT_EQ(view.DrawImage(canvas.Dc(), 0, 0, c.width, c.height, c.srcX, c.srcY), 1);
        int mismatches = 0;
        const std::string first = Describe(ExpectedImage(c, *image, tables, kBackground), canvas, mismatches);
        EXPECT_EQ(mismatches, 0) << "mode " << c.mode << " at " << c.displayDpi << " dpi from " << c.srcX << ","
                                 << c.srcY << ": " << first;
    }
}

TEST(ImageViewDrawing, StepTablesSpreadTheImageResolution)
{
    auto image = TestImage();
    UWndEZView view(nullptr);
    view.SetImage(image.get(), 0);
    for (int display : {30, 300, 100, 7}) {
        view.SetDisplayDpi(display);
        // The test reads the table directly, so it has the layout recomputed after each change of
        // resolution instead of waiting for a drawing.
        view.UpdateLayout();
        // A fatal check, because the loop below indexes one entry for each display pixel of an
        // inch.
        ASSERT_EQ(view.stepTable.size(), size_t(display));
        int sum = 0;
        for (int i = 0; i < display; ++i) {
            EXPECT_EQ(view.stepTable[size_t(i)], Step(i, 100, display)) << display << " entry " << i;
            sum += view.stepTable[size_t(i)];
        }
        // The steps of one inch add up to the image's 100 pixels, so rounding does not build up
        // from inch to inch.
        EXPECT_EQ(sum, 100);
    }
    view.SetDisplayDpi(30);
    view.UpdateLayout();
    // 100 / 30 is 3.33: twenty steps of 3 and ten of 4 make 100.
    for (int32_t entry : view.stepTable)
        EXPECT_TRUE(entry == 3 || entry == 4);
    view.SetDisplayDpi(300);
    view.UpdateLayout();
    // Enlarged three times, an image pixel is repeated: 100 entries advance by one and the other
    // 200 stay on the same pixel.
    for (int32_t entry : view.stepTable)
        EXPECT_TRUE(entry == 0 || entry == 1);
}

TEST(ImageViewDrawing, RatiosOfMoreThan255Step)
{
    // 2000 dpi shown at 5: 400 image pixels per display pixel.
    auto image = MakeImage(2000, 1000, 2000, 0, 0);
    const Tables tables;
    UWndEZView view(nullptr);
    Prepare(view, image.get(), tables, kModeRgb);
    // A step of 400 does not fit in eight bits; cut to a byte it would become 144 and the columns
    // would come from the wrong places.
    view.SetDisplayDpi(5);
    view.SetImageArea(0, 0, 1200, 600);
    MemoryCanvas canvas(5, 1);
    view.DrawImage(canvas.Dc(), 0, 0, 5, 1, 0, 0);
    for (int x = 0; x < 5; ++x) {
        uint8_t r, g, b;
        // The area is one inch, five display pixels over the image's 2000 columns, so display
        // pixel 4 shows column 1600.
        SourcePixel(400 * x, 0, r, g, b);
        EXPECT_EQ(canvas.At(x, 0), Rgb(tables.red.At(r), tables.green.At(g), tables.blue.At(b))) << x;
    }
}

TEST(ImageViewDrawing, ConversionsAndModes)
{
    UWndEZView view(nullptr);
    EXPECT_EQ(view.displayDpi, 30);
    EXPECT_EQ(view.scanMode, kModeRgb);
    EXPECT_EQ(view.imageArea, TRect(1200, 1200, 2400, 2400));
    // Rounds to the nearest pixel by adding half a unit count before dividing: (1199 * 30 + 600) /
    // 1200 = 30.475, cut to 30. The next line's 29.975 is the same sum for 1179, cut to 29.
    EXPECT_EQ(view.UnitsToPixels(1199), 30);
    EXPECT_EQ(view.UnitsToPixels(1179), 29);  // 29.975
    EXPECT_EQ(view.PixelsToUnits(30), 1200);
    EXPECT_EQ(view.PixelsToUnits(7), 280);    // (8400 + 15) / 30 = 280.5
    view.SetImageArea(1200, 1200, 2399, 2400);
    // The area's edges drop the fraction where UnitsToPixels rounds: 2399 * 30 / 1200 = 59.975
    // gives 59 here.
    EXPECT_EQ(view.GetAreaInPixels(), TRect(30, 30, 59, 60));
    // Zero is raised to 1, since the conversion to units divides by the resolution.
    view.SetDisplayDpi(0);
    EXPECT_EQ(view.GetDisplayDpi(), 1);

    // Each mode belongs to exactly one of the three groups. The group does not settle the depth:
    // 1247 is a colour mode, yet shown with 8 bits.
    const struct {
        int32_t mode;
        bool colour, gray, lineart;
        int bits;
    } modes[] = {
        {1241, true, false, false, 24}, {1242, true, false, false, 24}, {1257, true, false, false, 24},
        {1258, true, false, false, 24}, {1247, true, false, false, 8},  {1243, false, true, false, 8},
        {1248, false, true, false, 8},  {1250, false, true, false, 8},  {1254, false, true, false, 8},
        {1256, false, true, false, 8},  {1244, false, false, true, 1},  {1251, false, false, true, 1},
        {1253, false, false, true, 1},
    };
    for (auto m : modes) {
        view.SetScanMode(m.mode);
        // The group tests are static and take the mode as an argument, while GetDisplayBits
        // answers for the mode set in the view.
        EXPECT_EQ(UWndEZView::IsColorMode(m.mode), m.colour) << m.mode;
        EXPECT_EQ(UWndEZView::IsGrayMode(m.mode), m.gray) << m.mode;
        EXPECT_EQ(UWndEZView::IsLineartMode(m.mode), m.lineart) << m.mode;
        EXPECT_EQ(view.GetDisplayBits(), m.bits) << m.mode;
    }

    const Tables tables;
    view.SetTables(tables.red, tables.green, tables.blue);
    ULookupTable red(256), green(256), blue(256);
    view.GetTables(red, green, blue);
    EXPECT_EQ(red.At(10), 245);
    EXPECT_EQ(blue.At(200), 200 * 200 / 255);
    // For the first sample the gray is (380 + 6384 + 2800) / 128 = 74, and the green table makes
    // it 111; the second gives (9690 + 6536) / 128 = 126, then 189. Blue 200 becomes 40000 / 255 =
    // 156.
    const COLORREF samples[] = {RGB(10, 84, 200), RGB(255, 86, 0)};
    // green 84 -> 126, 86 -> 129; red 10 -> 245, 255 -> 0; weighted gray
    // (38 R + 76 G + 14 B) / 128: 74 -> 111 and 126 -> 189 through green.
    const struct {
        int32_t mode;
        COLORREF first, second;
    } mapped[] = {
        {kModeRgb, RGB(245, 126, 156), RGB(0, 129, 0)},
        {kModeGrayRed, RGB(245, 245, 245), RGB(0, 0, 0)},
        {kModeGrayGreen, RGB(126, 126, 126), RGB(129, 129, 129)},
        {kModeGray, RGB(111, 111, 111), RGB(189, 189, 189)},
        {kModeLineart, RGB(0, 0, 0), RGB(255, 255, 255)},
    };
    for (auto m : mapped) {
        // Copied afresh for each mode, because the mapping overwrites the array it is given.
        COLORREF colours[2] = {samples[0], samples[1]};
        view.SetScanMode(m.mode);
        view.MapColorsThroughTables(colours, 2);
        EXPECT_EQ(colours[0], m.first) << m.mode;
        EXPECT_EQ(colours[1], m.second) << m.mode;
    }
}

TEST(ImageViewDrawing, NoImageDrawsNothingAndSourceBeyondImageIsBackground)
{
    UWndEZView view(nullptr);
    view.backgroundColor = kBackground;
    MemoryCanvas canvas(20, 20);
    EXPECT_EQ(view.DrawImage(canvas.Dc(), 0, 0, 20, 20, 0, 0), 0);
    EXPECT_EQ(canvas.At(4, 4), 0x123456u);

    auto image = TestImage();
    const Tables tables;
    Prepare(view, image.get(), tables, kModeRgb);
    view.SetDisplayDpi(100);
    // The area is 400 pixels wide at 100 dpi, so source column 60 is inside the area though past
    // the image. The call therefore returns 1 and paints background, where a missing image gives 0
    // and paints nothing.
    view.SetImageArea(1200, 600, 6000, 6000);
    // The image is 60 pixels wide: a source from 60 on is past its right edge.
    EXPECT_EQ(view.DrawImage(canvas.Dc(), 0, 0, 20, 20, 60, 0), 1);
    for (int y = 0; y < 20; y += 5)
        for (int x = 0; x < 20; x += 5)
            EXPECT_EQ(canvas.At(x, y), Rgb(30, 200, 90));
}

// --- As a window --------------------------------------------------------------

class ViewWindow : public skin_test::DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        // A skip in the base class only ends the base SetUp, so this one has to stop by itself
        // before it creates a window.
        if (IsSkipped())
            return;
        image = TestImage();
        view = MakeImageWindow(parent, image.get(), tables, kBackground);
        ASSERT_NE(view, nullptr);
    }
    // Ten columns and ten rows more than the image at 100 dpi, so each reading holds both image
    // and background.
    skin_test::Pixels Shown() { return skin_test::ReadClient(view->GetHandle(), TRect(0, 0, 70, 50)); }

    Tables tables;
    std::unique_ptr<UImage> image;
    // Not deleted by this fixture; it is created as a child of the parent window.
    UWndEZView* view = nullptr;
};

TEST_F(ViewWindow, PaintShowsTheImageAndBackgroundWithoutOne)
{
    EXPECT_FALSE(view->GetWindowRect().IsEmpty());
    EXPECT_EQ(view->Attr.Style & WS_VISIBLE, 0u);  // the owner shows it
    view->Redraw(0);
    skin_test::Pixels shown = Shown();
    const Drawing expected = ExpectedImage({kModeRgb, 100, {1200, 600, 2400, 1200}, 0, 0, 70, 50}, *image, tables,
                                           kBackground);
    // Counted, then checked once, so a bad painting gives one failure instead of up to 3500.
    int wrong = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 70; ++x)
            wrong += shown.At(x, y) != expected.At(x, y);
    EXPECT_EQ(wrong, 0);

    view->SetImage(nullptr, 0);
    view->Redraw(1);
    shown = Shown();
    // The background fills the view, outlined by the white pen.
    EXPECT_EQ(shown.At(20, 20), Rgb(30, 200, 90));
    // The outline is one pixel wide: (68, 48) is still background and (69, 49), the last pixel, is
    // white.
    EXPECT_EQ(shown.At(68, 48), Rgb(30, 200, 90));
    EXPECT_EQ(shown.At(69, 49), 0xFFFFFFu);
    EXPECT_EQ(shown.At(0, 25), 0xFFFFFFu);
    MemoryCanvas canvas(10, 10);
    EXPECT_EQ(view->DrawImage(canvas.Dc(), 0, 0, 10, 10, 0, 0), 0);
    // No palette to realise on a true-colour screen.
    EXPECT_EQ(view->SendMessage(WM_QUERYNEWPALETTE), 0);
}

TEST_F(ViewWindow, DitheredPartialRepaintMatchesTheFullOne)
{
    view->SetScanMode(kModePalette);
    view->Redraw(1);
    const skin_test::Pixels full = Shown();
    // The parts start at uneven positions, so a dither pattern counted from the part's corner
    // instead of the view's would not match. The second and third also reach past the image into
    // the background.
    for (TRect part : {TRect(23, 17, 51, 40), TRect(1, 30, 9, 49), TRect(40, 0, 70, 12)}) {
        // Paint the part differently first, so a repaint that misses it shows.
        HDC dc = GetDC(view->GetHandle());
        FillRect(dc, &part, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        ReleaseDC(view->GetHandle(), dc);
        // Drawing through GetDC does not mark anything for repainting, so the part is invalidated
        // by hand, and UpdateWindow paints it before the pixels are read.
        view->InvalidateRect(part, false);
        view->UpdateWindow();
        const skin_test::Pixels again = Shown();
        // The whole view is compared, so a repaint that spills outside its part fails too.
        EXPECT_EQ(again.data, full.data) << part.left << "," << part.top;
    }
    // The dither puts cube colours only where the image is.
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) {
            const uint32_t p = full.At(x, y);
            // A colour that survives the way to a cube index and back is one of the cube's own.
            // The loop stops at 60 x 40, as the background is not dithered.
            EXPECT_EQ(CubeColour(CubeIndex(p >> 16, (p >> 8) & 0xFF, p & 0xFF)), p);
        }
    }
}

TEST_F(ViewWindow, RedrawAreaRepaintsOnlyItsRectangle)
{
    view->Redraw(1);
    const skin_test::Pixels before = Shown();
    const ULookupTable identity(256);
    // The pixels on the screen still come from the old tables, so a changed colour marks exactly
    // what is painted from here on.
    view->SetTables(identity, identity, identity);
    // Units 1440..1800 and 720..960 are display pixels 20..35 and 10..30 of
    // the area shown from 1200, 600.
    view->RedrawArea(TRect(1440, 720, 1620, 960));
    const skin_test::Pixels after = Shown();
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 70; ++x) {
            // (1440 - 1200) / 12 = 20 and (1620 - 1200) / 12 = 35 across, (720 - 600) / 12 = 10
            // and (960 - 600) / 12 = 30 down, with right and bottom exclusive.
            const bool inside = x >= 20 && x < 35 && y >= 10 && y < 30;
            if (inside)
                EXPECT_NE(after.At(x, y), before.At(x, y)) << x << "," << y;
            else
                EXPECT_EQ(after.At(x, y), before.At(x, y)) << x << "," << y;
        }
    }
}

// A main frame that records what it is asked to match and answers inverted
// bytes.
class MatchingFrame : public UDialogMainFrame {
public:
    std::vector<std::vector<uint8_t>> calls;
    const UScanJob* job = nullptr;
    bool ColorMatchBuffer(uint8_t* bytes, uint32_t count, const UScanJob* forJob) override
    {
        // Copied before the bytes are inverted in place, so calls holds what the view passed in,
        // not the answer.
        calls.emplace_back(bytes, bytes + count);
        job = forJob;
        for (uint32_t i = 0; i < count; ++i)
            bytes[i] = uint8_t(255 - bytes[i]);
        return true;
    }
};

TEST_F(ViewWindow, ColourMatchingGoesThroughTheMainFrame)
{
    view->Redraw(1);
    const skin_test::Pixels plain = Shown();
    // Without a main frame nothing is matched.
    view->SetColorMatch(1, nullptr);
    view->Redraw(1);
    EXPECT_EQ(Shown().data, plain.data);

    MatchingFrame frame;
    // The frame is a local object, so the previous one is kept and put back before this function
    // ends.
    UDialogMainFrame* previous = SetDialogMainFrame(&frame);
    auto* job = reinterpret_cast<UScanJob*>(&frame);  // only passed through
    view->SetColorMatch(1, job);
    view->Redraw(1);
    const skin_test::Pixels matched = Shown();
    view->SetColorMatch(0, nullptr);
    view->SetScanMode(kModeGray);
    view->Redraw(1);
    // Two redraws lie behind this count, one with matching on and one in gray with matching off; a
    // count of 1 shows that the second asked for nothing.
    const size_t callsAfterGray = frame.calls.size();
    // Put back ahead of the fatal checks, which leave the function when they fail and would leave
    // a dangling main frame behind.
    SetDialogMainFrame(previous);

    ASSERT_EQ(callsAfterGray, 1u);
    EXPECT_EQ(frame.job, job);
    const std::vector<uint8_t>& rows = frame.calls[0];
    // The image's 60 x 40 pixels of the view, in rows of width x 3 bytes,
    // red, green, blue, top row first; the background is not matched.
    ASSERT_EQ(rows.size(), size_t(60 * 40 * 3));
    EXPECT_EQ(matched.At(65, 45), plain.At(65, 45));
    for (int y : {0, 17, 39}) {
        for (int x : {0, 33, 59}) {
            const uint32_t p = plain.At(x, y);
            // Three bytes a pixel and 60 pixels a row: (33, 17) starts at (17 * 60 + 33) * 3 =
            // 3159.
            const uint8_t* got = &rows[(size_t(y) * 60 + x) * 3];
            EXPECT_EQ(got[0], p >> 16);
            EXPECT_EQ(got[1], (p >> 8) & 0xFF);
            EXPECT_EQ(got[2], p & 0xFF);
            // Inverting the three channels at once equals 255 minus each byte, and the mask clears
            // the unused top byte: 0x1EC85A becomes 0xE137A5.
            EXPECT_EQ(matched.At(x, y), ~p & 0xFFFFFF);
        }
    }
}

} // namespace

// The image view on a 256-colour palette screen: run by palette_screen.py
// on a display of its own at 8 bits; every test is skipped elsewhere.
#include "image_model.h"
#include "skin_test.h"
#include "uwndezview.h"

#include "support/support.h"

namespace {

using namespace image_model;

// The view and the expected drawings must use the same background, because Shown reads past the
// image's edges.
constexpr COLORREF kBackground = RGB(255, 255, 255);

bool PaletteScreen()
{
    HDC screen = GetDC(nullptr);
    // Depth is bits per pixel times planes, since a device may report its colours in either.
    // RC_PALETTE is needed too: an 8-bit screen with fixed colours would not do.
    const bool palette = (GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE) != 0 &&
                         GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES) == 8;
    ReleaseDC(nullptr, screen);
    return palette;
}

HPALETTE MakeTestPalette(const std::vector<PALETTEENTRY>& entries)
{
    // LOGPALETTE already contains one entry, so the block is one entry larger than needed, and an
    // empty list still gives a valid header.
    std::vector<uint8_t> block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * entries.size());
    auto* palette = reinterpret_cast<LOGPALETTE*>(block.data());
    palette->palVersion = 0x300;
    palette->palNumEntries = WORD(entries.size());
    std::copy(entries.begin(), entries.end(), palette->palPalEntry);
    // The caller owns the palette and has to delete it once no DC has it selected.
    return CreatePalette(palette);
}

// The screen's colours for palette indices drawn through a palette: what a
// drawing of those indices must look like on this display.
skin_test::Pixels ThroughPalette(HWND window, HPALETTE palette, const std::vector<uint8_t>& indices, int width,
                                 int height)
{
    // With DIB_PAL_COLORS the colour table holds 16-bit palette indices instead of RGBQUADs, hence
    // 256 WORDs behind the header.
    std::vector<uint8_t> block(sizeof(BITMAPINFOHEADER) + 256 * sizeof(WORD));
    auto* info = reinterpret_cast<BITMAPINFO*>(block.data());
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    // A negative height makes the bitmap top-down, matching the order of the indices, whose first
    // row is the top one.
    info->bmiHeader.biHeight = -height;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = 8;
    info->bmiHeader.biClrUsed = 256;
    auto* table = reinterpret_cast<WORD*>(block.data() + sizeof(BITMAPINFOHEADER));
    // Entry i refers to palette entry i, so each pixel byte is the palette index itself.
    for (int i = 0; i < 256; ++i)
        table[i] = WORD(i);
    // DIB rows are padded to four bytes: a width of 70 takes 72. The indices are packed without
    // padding, so the rows are copied one by one.
    const int stride = (width + 3) & ~3;
    std::vector<uint8_t> bits(size_t(stride) * height);
    for (int y = 0; y < height; ++y)
        std::copy(indices.begin() + y * width, indices.begin() + (y + 1) * width, bits.begin() + y * stride);
    HDC dc = GetDC(window);
    // The palette has to be selected and realised before drawing, since realising is what maps its
    // entries to the screen's. The drawing goes into the window itself, so callers must read the
    // view's own pixels beforehand.
    HPALETTE old = SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
    SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, bits.data(), info, DIB_PAL_COLORS);
    SelectPalette(dc, old, FALSE);
    ReleaseDC(window, dc);
    return skin_test::ReadClient(window, TRect(0, 0, width, height));
}

std::vector<uint8_t> CubeIndices(const Drawing& d)
{
    std::vector<uint8_t> indices;
    // Splits each 0xRRGGBB pixel into its channels and keeps the row order of the drawing.
    for (uint32_t p : d.pixels)
        indices.push_back(uint8_t(CubeIndex(p >> 16, (p >> 8) & 0xFF, p & 0xFF)));
    return indices;
}

class PaletteView : public skin_test::DisplayTest {
protected:
    void SetUp() override
    {
        // The environment is checked first, so the screen is not queried when there is no display.
        // The base SetUp below runs only on a palette screen.
        if (!std::getenv("DISPLAY") || !PaletteScreen())
            GTEST_SKIP() << "no 8-bit palette screen";
        DisplayTest::SetUp();
        // Windows gives a foreground window's palette first claim on the system entries; in the
        // background the colours would only be matched to those already there.
        SetForegroundWindow(parent.GetHandle());
        image = MakeImage(60, 40, 100, 1200, 600);
        view = MakeImageWindow(parent, image.get(), tables, kBackground);
        ASSERT_NE(view, nullptr);
    }
    // The area is ten pixels wider and higher than the 60 by 40 image, so the background beside it
    // is compared as well.
    skin_test::Pixels Shown() { return skin_test::ReadClient(view->GetHandle(), TRect(0, 0, 70, 50)); }

    Tables tables;
    std::unique_ptr<UImage> image;
    UWndEZView* view = nullptr;
};

// First of the tests: the view's cube palette has never been realised.
TEST_F(PaletteView, QueryNewPaletteAnswersWhetherEntriesChanged)
{
    view->SetScanMode(kModeRgb);
    // Clears any waiting repaint, so the update region found below can come only from the palette
    // message.
    ValidateRect(view->GetHandle(), nullptr);
    // The first realisation maps the cube's entries and repaints the view.
    EXPECT_NE(view->SendMessage(WM_QUERYNEWPALETTE), 0);
    RECT update{};
    EXPECT_TRUE(GetUpdateRect(view->GetHandle(), &update, FALSE));
    EXPECT_EQ(TRect(update), view->GetClientRect());
    // Realised again, nothing changes and nothing is repainted.
    ValidateRect(view->GetHandle(), nullptr);
    // Zero says that no entry was mapped anew. Repainting here would be wasted work each time the
    // window gets the focus.
    EXPECT_EQ(view->SendMessage(WM_QUERYNEWPALETTE), 0);
    EXPECT_FALSE(GetUpdateRect(view->GetHandle(), &update, FALSE));
    // A palette change made by the view itself is not answered; one made by
    // another window realises the view's palette again.
    view->SendMessage(WM_PALETTECHANGED, WPARAM(view->GetHandle()));
    // The wParam names the window that changed the palette. Answering one's own change would set
    // off another and could go on without end.
    view->SendMessage(WM_PALETTECHANGED, WPARAM(parent.GetHandle()));
    EXPECT_FALSE(GetUpdateRect(view->GetHandle(), &update, FALSE));
}

TEST_F(PaletteView, ColourModesAreDitheredIntoTheCube)
{
    EXPECT_FALSE(UWndEZView::IsTrueColorDisplay());
    EXPECT_EQ(view->trueColorDisplay, 0);
    // The indices of the 256-colour mode's dither on any screen, shown
    // through the cube palette.
    const Drawing dithered =
        ExpectedImage({kModePalette, 100, {1200, 600, 2400, 1200}, 0, 0, 70, 50}, *image, tables, kBackground);
    HPALETTE cube = nullptr;
    {
        HDC dc = GetDC(view->GetHandle());
        // The view offers no handle in this test, so its palette is selected into a DC and read
        // back from there. The handle still belongs to the view and must not be deleted here.
        view->SelectViewPalette(dc);
        cube = static_cast<HPALETTE>(GetCurrentObject(dc, OBJ_PAL));
        // The stock palette goes back in before the DC is released, so the view's palette is not
        // left selected.
        SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
        ReleaseDC(view->GetHandle(), dc);
    }
    // The expected dither is computed once, in palette mode, because on this screen all three
    // colour modes must give the same indices.
    for (int32_t mode : {kModeRgb, kModeSrgb, kModePalette}) {
        view->SetScanMode(mode);
        EXPECT_EQ(view->GetDisplayBits(), 8) << mode;
        view->Redraw(1);
        // Must be read before ThroughPalette, which draws its reference over the same window.
        const skin_test::Pixels shown = Shown();
        const std::vector<uint8_t> indices = CubeIndices(dithered);
        EXPECT_EQ(shown.data, ThroughPalette(view->GetHandle(), cube, indices, 70, 50).data) << mode;
    }
    // Gray levels through the gray ramp, line art through black and white.
    const struct {
        int32_t mode;
        int bits;
    } others[] = {{kModeGray, 8}, {kModeGrayBlue, 8}, {kModeLineart, 1}};
    for (auto o : others) {
        view->SetScanMode(o.mode);
        EXPECT_EQ(view->GetDisplayBits(), o.bits);
        view->Redraw(1);
        const skin_test::Pixels shown = Shown();
        const Drawing expected =
            ExpectedImage({o.mode, 100, {1200, 600, 2400, 1200}, 0, 0, 70, 50}, *image, tables, kBackground);
        std::vector<uint8_t> indices;
        // The pixels become palette indices: a gray pixel's low byte is its level and so its place
        // in the ramp, while for line art the lowest bit turns white into 1 and black into 0.
        for (uint32_t p : expected.pixels)
            indices.push_back(o.bits == 1 ? uint8_t(p & 1) : uint8_t(p & 0xFF));
        HDC dc = GetDC(view->GetHandle());
        view->SelectViewPalette(dc);
        HPALETTE palette = static_cast<HPALETTE>(GetCurrentObject(dc, OBJ_PAL));
        SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
        ReleaseDC(view->GetHandle(), dc);
        // Only where the image is: the background is drawn as a colour.
        const skin_test::Pixels through = ThroughPalette(view->GetHandle(), palette, indices, 70, 50);
        int wrong = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x)
                wrong += shown.At(x, y) != through.At(x, y);
        EXPECT_EQ(wrong, 0) << o.mode;
    }
}

TEST_F(PaletteView, TheViewPaletteHoldsTheModesColours)
{
    PALETTEENTRY cube[216], grays[256], blackWhite[2];
    FillColorCubePaletteEntries(cube);
    FillGrayPaletteEntries(grays);
    FillBlackWhitePaletteEntries(blackWhite);
    const struct {
        int32_t mode;
        const PALETTEENTRY* entries;
        UINT count;
    } cases[] = {{kModeRgb, cube, 216}, {kModeGray, grays, 256}, {kModeLineart, blackWhite, 2}};
    for (auto c : cases) {
        view->SetScanMode(c.mode);
        HDC dc = GetDC(view->GetHandle());
        view->SelectViewPalette(dc);
        HPALETTE palette = static_cast<HPALETTE>(GetCurrentObject(dc, OBJ_PAL));
        // More room than the largest palette has, so the returned count is the real size and a
        // palette with surplus entries is noticed.
        std::vector<PALETTEENTRY> entries(300);
        const UINT count = GetPaletteEntries(palette, 0, 300, entries.data());
        SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
        ReleaseDC(view->GetHandle(), dc);
        // The loop reads c.entries up to count, so a larger count has to stop the test before it
        // runs past the array.
        ASSERT_EQ(count, c.count) << c.mode;
        for (UINT i = 0; i < count; ++i) {
            EXPECT_EQ(entries[i].peRed, c.entries[i].peRed) << c.mode << " entry " << i;
            EXPECT_EQ(entries[i].peGreen, c.entries[i].peGreen) << c.mode << " entry " << i;
            EXPECT_EQ(entries[i].peBlue, c.entries[i].peBlue) << c.mode << " entry " << i;
        }
    }
    // Realised in the foreground, the cube is in the system palette.
    view->SetScanMode(kModeRgb);
    // Makes the view realise its palette; selecting it into a DC alone would leave the system
    // palette unchanged.
    view->SendMessage(WM_QUERYNEWPALETTE);
    std::vector<PALETTEENTRY> system(256);
    HDC screen = GetDC(nullptr);
    GetSystemPaletteEntries(screen, 0, 256, system.data());
    ReleaseDC(nullptr, screen);
    int found = 0;
    // Each cube colour may stand at any position, because the system decides where entries go.
    // Only the colours are compared, not the flags.
    for (const PALETTEENTRY& e : cube)
        found += std::any_of(system.begin(), system.end(), [&](const PALETTEENTRY& s) {
            return s.peRed == e.peRed && s.peGreen == e.peGreen && s.peBlue == e.peBlue;
        });
    EXPECT_EQ(found, 216);
}

TEST_F(PaletteView, FramesAreDitheredWithTheBackgroundAsAColour)
{
    view->SetScanMode(kModeRgb);
    view->backgroundColor = RGB(255, 255, 255);
    // The frame is 480 wide and 240 high, so in a 40 by 40 square it fills 40 by 20 pixels,
    // centred in rows 10 to 29.
    const FrameCase frame{kModePalette, 40, 40, 1320, 720, 1800, 960, 0.0f, 1871};
    HDC dc = GetDC(view->GetHandle());
    view->DrawFrameImage(dc, 0, 0, 40, 40, frame.frameLeft, frame.frameTop, frame.frameRight, frame.frameBottom,
                         frame.angle, frame.orientation);
    ReleaseDC(view->GetHandle(), dc);
    // Read now, since the reference drawing below covers the same pixels.
    const skin_test::Pixels shown = skin_test::ReadClient(view->GetHandle(), TRect(0, 0, 40, 40));

    // The cube and the background as entry 216.
    const Drawing expected = ExpectedFrame(frame, *image, tables, RGB(255, 255, 255));
    // This also turns the background pixels into cube indices, which the loop below replaces
    // outside the picture.
    std::vector<uint8_t> indices = CubeIndices(expected);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            if (y < 10 || y >= 30)
                indices[size_t(y) * 40 + x] = 216;
    // The cube takes entries 0 to 215, so the background gets 216. White is in the cube too, but a
    // separate entry states that the background is not dithered.
    std::vector<PALETTEENTRY> entries(217);
    FillColorCubePaletteEntries(entries.data());
    entries[216] = {255, 255, 255, 0};
    HPALETTE palette = MakeTestPalette(entries);
    EXPECT_EQ(shown.data, ThroughPalette(view->GetHandle(), palette, indices, 40, 40).data);
    // Allowed here because ThroughPalette has already put the DC's former palette back.
    DeleteObject(palette);
}

} // namespace

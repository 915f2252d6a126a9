/*
 * Checks the drawing and path-fitting helpers of support.h by letting them draw on an in-memory
 * canvas and comparing the result with a computed picture. Canvas supplies the device context and
 * reads pixels back, while PackedDib builds source DIBs in memory. A test typically draws, then
 * hands ExpectCanvas a lambda that maps canvas coordinates back to source pixels or to the
 * background, so stray drawing outside the target fails too. Pens and fonts selected into a canvas
 * have to be deselected before they are deleted.
 */
#include "support/support.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_resources.h"

namespace {

// The test bitmaps (see make_bitmaps.py).
constexpr int kTileWidth = 5;
constexpr int kTileHeight = 4;
// The colour differs at each of the 5 x 4 positions, so a shifted or mirrored copy cannot pass.
// The largest values, 40 * 4 + 10 = 170 for red and 50 * 3 + 20 = 170 for green, stay within a
// byte.
COLORREF TilePixel(int x, int y) { return RGB(40 * x + 10, 50 * y + 20, 77); }

constexpr int kDib8Width = 4;
constexpr int kDib8Height = 3;
constexpr COLORREF kMagenta = RGB(255, 0, 255);
COLORREF Dib8Color(int k) { return k == 5 ? kMagenta : RGB(10 * k + 5, 200 - 10 * k, 3 * k); }
// Pixels are numbered along the rows, 4 being the DIB's width. Pixel (1, 1) gets index 4 * 1 + 1 =
// 5 and is therefore the magenta one.
COLORREF Dib8Pixel(int x, int y) { return Dib8Color(4 * y + x); }

// Differs from what TilePixel, Dib8Color and Dib24Pixel return, so an untouched pixel cannot be
// taken for a drawn one.
constexpr COLORREF kBackground = RGB(1, 2, 3);

// A memory context over a 32-bit top-down section whose pixels the test
// reads back directly.
class Canvas {
public:
    Canvas(int width, int height, COLORREF fill = kBackground) : width(width), height(height)
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        // A negative height makes the section top-down, so row y starts at pixels[y * width]. With
        // a positive height Fill would still work, but At would read the picture upside down.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        // GDI allocates the pixel memory together with the section. The pointer stored in pixels
        // stays valid until the section is deleted.
        section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        pixels = static_cast<DWORD*>(bits);
        previous = SelectObject(dc, section);
        Fill(fill);
    }
    ~Canvas()
    {
        // The section has to leave the context first, because GDI does not delete a bitmap that is
        // still selected.
        SelectObject(dc, previous);
        DeleteObject(section);
        DeleteDC(dc);
    }

    // Writes straight into the section. A COLORREF keeps red in its low byte, a 32-bit DIB pixel
    // keeps blue there, so the channels are swapped: RGB(1, 2, 3) is stored as 0x00010203.
    void Fill(COLORREF color)
    {
        for (int i = 0; i < width * height; ++i)
            pixels[i] = DWORD(GetRValue(color)) << 16 | DWORD(GetGValue(color)) << 8 | GetBValue(color);
    }
    COLORREF At(int x, int y) const
    {
        // GDI may batch drawing calls; without the flush the memory could still lack the latest
        // ones.
        GdiFlush();
        DWORD p = pixels[y * width + x];
        // The pixel's high byte is dropped, so whatever GDI leaves there does not affect
        // comparisons.
        return RGB(p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF);
    }
    HDC Dc() const { return dc; }

    const int width;
    const int height;

private:
    HDC dc;
    HBITMAP section;
    HGDIOBJ previous;
    DWORD* pixels;
};

std::string Hex(COLORREF c)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
}

// Compares every canvas pixel with expected(x, y); reports the first few
// differences.
template <typename Expected>
void ExpectCanvas(const Canvas& canvas, Expected expected)
{
    int failures = 0;
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) {
            // The callback runs exactly once per canvas pixel, row by row. The etched text test
            // relies on this when it counts pixels inside its callback.
            COLORREF want = expected(x, y);
            COLORREF got = canvas.At(x, y);
            if (want != got && failures++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << Hex(got) << ", expected "
                              << Hex(want);
        }
}

// Right and bottom are exclusive, as in GDI rectangles: {1, 1, 5, 5} covers columns and rows 1 to
// 4.
bool Inside(int x, int y, const RECT& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// A packed DIB built row by row from the top; rows are stored bottom-up.
class PackedDib {
public:
    // Lays out header, colour table and pixel rows in one block, as DIB resources do. Rows are
    // rounded up to 4 bytes: two 8-bit pixels take (2 + 3) & ~3 = 4 bytes.
    PackedDib(int width, int height, int bits, const std::vector<COLORREF>& palette = {})
        : width(width), height(height), bits(bits),
          stride((bits * width / 8 + 3) & ~3)
    {
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = width;
        header.biHeight = height;
        header.biPlanes = 1;
        header.biBitCount = WORD(bits);
        header.biCompression = BI_RGB;
        // Tells a reader how long the colour table is, and so where the pixels begin. With 4
        // colours they start at 40 + 16 = 56, not behind a full table of 256 entries.
        header.biClrUsed = DWORD(palette.size());
        // Bytes that no setter writes keep 0xEE, so padding read as pixels would not pass for
        // black.
        bytes.resize(sizeof header + palette.size() * 4 + size_t(stride) * height, 0xEE);
        std::memcpy(bytes.data(), &header, sizeof header);
        for (size_t k = 0; k < palette.size(); ++k) {
            BYTE* q = &bytes[sizeof header + k * 4];
            q[0] = GetBValue(palette[k]);
            q[1] = GetGValue(palette[k]);
            q[2] = GetRValue(palette[k]);
            q[3] = 0;
        }
        rows = sizeof header + palette.size() * 4;
    }
    void Set24(int x, int y, COLORREF c)
    {
        BYTE* p = Row(y) + x * 3;
        p[0] = GetBValue(c);
        p[1] = GetGValue(c);
        p[2] = GetRValue(c);
    }
    void Set8(int x, int y, BYTE index) { Row(y)[x] = index; }
    // The pointer refers into bytes and must not outlive this object.
    const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(bytes.data()); }

private:
    // A positive biHeight means the bottom row is stored first. In a DIB of height 2, row 0
    // therefore lies one stride behind the start and row 1 at the start.
    BYTE* Row(int y) { return &bytes[rows + size_t(height - 1 - y) * stride]; }

    int width, height, bits, stride;
    size_t rows = 0;
    std::vector<BYTE> bytes;
};

// --- Transparent DIBs ---------------------------------------------------------

COLORREF Dib24Pixel(int x, int y) { return RGB(60 * x + 30, 90 * y + 45, 200 - 20 * x); }
// Dib24Pixel cannot return this colour, since its red is at least 30. In the stretching tests no
// source pixel has it, so there nothing is skipped.
constexpr COLORREF kKey = RGB(0, 255, 0);

// 3 x 2 at 24 bits (rows padded from 9 to 12 bytes); pixel (1, 0) is the key.
PackedDib MakeDib24()
{
    PackedDib dib(3, 2, 24);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            dib.Set24(x, y, (x == 1 && y == 0) ? kKey : Dib24Pixel(x, y));
    return dib;
}

// The odd remainders show how centring rounds: (10 - 3) / 2 gives 3 and (7 - 2) / 2 gives 2, with
// the spare pixel left at the right and bottom.
TEST(DrawDibTransparent, CentresDibAndSkipsTransparentColour)
{
    Canvas canvas(12, 9);
    PackedDib dib = MakeDib24();
    const RECT rect{1, 1, 11, 8};  // 10 x 7: the DIB goes to (1 + 3, 1 + 2)
    ASSERT_TRUE(DrawDibTransparent(canvas.Dc(), rect, dib.Info(), false, kKey));
    ExpectCanvas(canvas, [](int x, int y) {
        int dx = x - 4, dy = y - 3;
        // The key pixel (1, 0) is expected to leave the background visible, at canvas position (5,
        // 3).
        if (dx < 0 || dx >= 3 || dy < 0 || dy >= 2 || (dx == 1 && dy == 0))
            return kBackground;
        return Dib24Pixel(dx, dy);
    });
}

TEST(DrawDibTransparent, StretchedPixelsRoundToNearestSource)
{
    // 2 x 2 palette DIB stretched to 4 x 4: destination column j reads source
    // column trunc(j * 2 / 4 + 0.5), the last one never past the DIB.
    const std::vector<COLORREF> palette = {RGB(10, 0, 0), RGB(20, 0, 0), RGB(30, 0, 0), RGB(40, 0, 0)};
    PackedDib dib(2, 2, 8, palette);
    dib.Set8(0, 0, 0);
    dib.Set8(1, 0, 1);
    dib.Set8(0, 1, 2);
    dib.Set8(1, 1, 3);
    Canvas canvas(6, 6);
    const RECT rect{1, 1, 5, 5};
    ASSERT_TRUE(DrawDibTransparent(canvas.Dc(), rect, dib.Info(), true, kKey));
    // The four results of j * 0.5 + 0.5 are 0.5, 1.0, 1.5 and 2.0, truncated to 0, 1, 1 and 2. The
    // last is held at 1 because the DIB has two columns; rows behave alike.
    const int sourceOf[4] = {0, 1, 1, 1};
    ExpectCanvas(canvas, [&](int x, int y) {
        if (!Inside(x, y, rect))
            return kBackground;
        return palette[sourceOf[y - 1] * 2 + sourceOf[x - 1]];
    });
}

TEST(DrawDibTransparent, StretchedDownSkipsSourcePixels)
{
    // 4 x 1 into 2 x 1: columns 0 and trunc(1 * 4 / 2 + 0.5) = 2.
    PackedDib dib(4, 1, 24);
    const COLORREF colors[4] = {RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3), RGB(4, 4, 4)};
    for (int x = 0; x < 4; ++x)
        dib.Set24(x, 0, colors[x]);
    Canvas canvas(2, 1);
    ASSERT_TRUE(DrawDibTransparent(canvas.Dc(), RECT{0, 0, 2, 1}, dib.Info(), true, kKey));
    EXPECT_EQ(canvas.At(0, 0), colors[0]);
    EXPECT_EQ(canvas.At(1, 0), colors[2]);
}

TEST(DrawDibTransparent, OnlyEightAndTwentyFourBitDibs)
{
    for (int bits : {1, 4, 16, 32}) {
        // Depths up to 8 bits get a full colour table, for example 1 << 4 = 16 entries, so the
        // refusal is not caused by a missing palette.
        PackedDib dib(4, 4, bits, bits <= 8 ? std::vector<COLORREF>(1u << bits, RGB(9, 9, 9))
                                            : std::vector<COLORREF>{});
        Canvas canvas(8, 8);
        EXPECT_FALSE(DrawDibTransparent(canvas.Dc(), RECT{0, 0, 8, 8}, dib.Info(), false, kKey)) << bits;
        EXPECT_FALSE(DrawDibTransparent(canvas.Dc(), RECT{0, 0, 8, 8}, dib.Info(), true, kKey)) << bits;
        // A false result alone would not show that nothing was painted before the refusal.
        ExpectCanvas(canvas, [](int, int) { return kBackground; });
    }
}

TEST(DrawDibResourceInRect, DrawsDibOfResourceModule)
{
    // The module setting outlives this test. The next tests load their resources without setting a
    // module themselves.
    SetResourceModule(GetModuleHandleA(nullptr));
    Canvas canvas(10, 9);
    const RECT rect{0, 0, 10, 9};  // the 4 x 3 DIB goes to (3, 3)
    ASSERT_TRUE(DrawDibResourceInRect(canvas.Dc(), rect, IDB_DIB8, false, kMagenta));
    ExpectCanvas(canvas, [](int x, int y) {
        int dx = x - 3, dy = y - 3;
        // The magenta pixel (1, 1) of the DIB is skipped, so the background shows at canvas (4,
        // 4).
        if (dx < 0 || dx >= kDib8Width || dy < 0 || dy >= kDib8Height || Dib8Pixel(dx, dy) == kMagenta)
            return kBackground;
        return Dib8Pixel(dx, dy);
    });
    EXPECT_FALSE(DrawDibResourceInRect(canvas.Dc(), rect, IDB_MISSING, false, kMagenta));
}

TEST(DrawDibResourceInRect, RefusesDibLongerThanItsResource)
{
    Canvas canvas(8, 8);
    EXPECT_FALSE(DrawDibResourceInRect(canvas.Dc(), RECT{0, 0, 8, 8}, IDB_SHORT, true, kMagenta));
    // The refusal has to come before any drawing, hence the check for an untouched canvas.
    ExpectCanvas(canvas, [](int, int) { return kBackground; });
}

// --- Bitmaps ------------------------------------------------------------------

TEST(DrawBitmapResource, TopLeftAtPoint)
{
    Canvas canvas(9, 7);
    DrawBitmapResource(canvas.Dc(), POINT{2, 1}, IDB_TILE24);
    ExpectCanvas(canvas, [](int x, int y) {
        if (x < 2 || x >= 2 + kTileWidth || y < 1 || y >= 1 + kTileHeight)
            return kBackground;
        return TilePixel(x - 2, y - 1);
    });
}

TEST(DrawBitmapResourceInRect, CentredAtOwnSize)
{
    Canvas canvas(14, 12);
    // 12 x 10 rectangle: (12 - 5) / 2 = 3, (10 - 4) / 2 = 3.
    DrawBitmapResourceInRect(canvas.Dc(), RECT{1, 2, 13, 12}, IDB_TILE24, false);
    ExpectCanvas(canvas, [](int x, int y) {
        // The origin is the rectangle's corner plus the centring offset: 1 + 3 = 4 and 2 + 3 = 5.
        int dx = x - 4, dy = y - 5;
        if (dx < 0 || dx >= kTileWidth || dy < 0 || dy >= kTileHeight)
            return kBackground;
        return TilePixel(dx, dy);
    });
}

TEST(DrawBitmapResourceInRect, StretchedOverRectangle)
{
    Canvas canvas(12, 10);
    const RECT rect{1, 1, 11, 9};  // twice the bitmap's size
    DrawBitmapResourceInRect(canvas.Dc(), rect, IDB_TILE24, true);
    ExpectCanvas(canvas, [&](int x, int y) {
        if (!Inside(x, y, rect))
            return kBackground;
        // Each source pixel fills a 2 x 2 block: canvas columns 3 and 4 both read column 1.
        return TilePixel((x - 1) / 2, (y - 1) / 2);
    });
}

// A bitmap larger than the rectangle is neither shrunk nor clipped: all 5 x 4 pixels are expected,
// from (1, 1) on. The negative offsets are cut towards zero, so -3 / 2 is -1; rounding down would
// move the bitmap to column 0.
TEST(DrawBitmap, CentresBitmapLargerThanRectangle)
{
    HBITMAP bitmap = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDB_TILE24));
    ASSERT_NE(bitmap, nullptr);
    Canvas canvas(6, 6);
    // 2 x 2 rectangle at (2, 2): (2 - 5) / 2 = -1, (2 - 4) / 2 = -1.
    DrawBitmap(canvas.Dc(), RECT{2, 2, 4, 4}, bitmap, false);
    // The test owns the loaded bitmap. It can go before the comparison because the canvas holds
    // its own pixels.
    DeleteObject(bitmap);
    ExpectCanvas(canvas, [](int x, int y) {
        int dx = x - 1, dy = y - 1;
        if (dx < 0 || dx >= kTileWidth || dy < 0 || dy >= kTileHeight)
            return kBackground;
        return TilePixel(dx, dy);
    });
}

// The expected start is the rectangle's corner (3, 2) minus the offset modulo the tile size.
// Offset (2, 11) gives 3 - 2 = 1 and 2 - 11 % 4 = -1; a whole tile (5, 4) changes nothing.
struct TileCase {
    int offsetX, offsetY;
    int startX, startY;  // where the first tile's top-left corner lies
};

// GoogleTest calls this to show the parameter in its messages instead of raw bytes.
void PrintTo(const TileCase& c, std::ostream* os)
{
    *os << "offset " << c.offsetX << ", " << c.offsetY;
}

class TileBitmap : public testing::TestWithParam<TileCase> {};

TEST_P(TileBitmap, TilesFromShiftedStart)
{
    const TileCase& c = GetParam();
    // With a null module the tile is still expected to be found.
    SetResourceModule(nullptr);
    Canvas canvas(20, 16);
    const RECT rect{3, 2, 17, 13};
    TileBitmapResource(canvas.Dc(), rect, IDB_TILE24, c.offsetX, c.offsetY);
    ExpectCanvas(canvas, [&](int x, int y) {
        if (!Inside(x, y, rect))
            return kBackground;
        // The start never lies right of or below the rectangle's corner, so both differences are
        // non-negative and % gives a valid tile coordinate.
        return TilePixel((x - c.startX) % kTileWidth, (y - c.startY) % kTileHeight);
    });
}

INSTANTIATE_TEST_SUITE_P(Offsets, TileBitmap,
                         testing::Values(TileCase{0, 0, 3, 2},
                                         TileCase{kTileWidth + 3, 0, 0, 2},
                                         TileCase{0, 1, 3, 1},
                                         TileCase{2, 2 * kTileHeight + 3, 1, -1},
                                         TileCase{kTileWidth, kTileHeight, 3, 2}),
                         [](const testing::TestParamInfo<TileCase>& info) {
                             // Suite names must be unique and may not contain signs or commas. The
                             // offsets are non-negative, so names such as "Offset2x11" are valid.
                             return "Offset" + std::to_string(info.param.offsetX) + "x" +
                                    std::to_string(info.param.offsetY);
                         });

// --- Etched lines and text ------------------------------------------------------

TEST(DrawEtchedLine, BlackLineWithWhiteBeside)
{
    // The rectangles state the expected pixels with exclusive ends: the vertical line from y 2 to
    // 9 covers rows 2 to 8 of column 5, and its white partner the same rows of column 6.
    struct Case {
        int x1, y1, x2, y2;
        bool vertical;
        RECT black;
        RECT white;
    } cases[] = {
        // The other end's unused coordinate is ignored.
        {5, 2, 30, 9, true, {5, 2, 6, 9}, {6, 2, 7, 9}},
        {2, 4, 9, 30, false, {2, 4, 9, 5}, {2, 5, 9, 6}},
    };
    for (const Case& c : cases) {
        Canvas canvas(12, 12, RGB(128, 128, 128));
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
        SelectObject(canvas.Dc(), pen);
        DrawEtchedLine(canvas.Dc(), c.x1, c.y1, c.x2, c.y2, c.vertical);
        // The helper has to put the caller's pen back after using its own.
        EXPECT_EQ(GetCurrentObject(canvas.Dc(), OBJ_PEN), pen);
        // Takes the test's pen out of the context so that it can be deleted.
        SelectObject(canvas.Dc(), GetStockObject(BLACK_PEN));
        DeleteObject(pen);
        SCOPED_TRACE(c.vertical ? "vertical" : "horizontal");
        ExpectCanvas(canvas, [&](int x, int y) {
            if (Inside(x, y, c.black))
                return RGB(0, 0, 0);
            if (Inside(x, y, c.white))
                return RGB(255, 255, 255);
            return RGB(128, 128, 128);
        });
    }
}

TEST(DrawEtchedText, DarkTextOverLightCopyOnePixelLowerRight)
{
    // Without smoothing every text pixel has exactly the text colour.
    HFONT font = CreateFontA(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, "Tahoma");
    ASSERT_NE(font, nullptr);
    const char* text = "Etch 42";
    Canvas etched(80, 30, RGB(255, 255, 255));
    SelectObject(etched.Dc(), font);
    // In opaque mode the second text would paint its background box over the first copy.
    SetBkMode(etched.Dc(), TRANSPARENT);
    DrawEtchedText(etched.Dc(), 5, 6, text);

    // The glyph shape as the same font draws it in black.
    Canvas plain(80, 30, RGB(255, 255, 255));
    SelectObject(plain.Dc(), font);
    SetBkMode(plain.Dc(), TRANSPARENT);
    SetTextColor(plain.Dc(), RGB(0, 0, 0));
    TextOutA(plain.Dc(), 5, 6, text, lstrlenA(text));

    // Positions outside the canvas count as empty. The callback below asks for (x - 1, y - 1),
    // which is (-1, -1) at the corner and would otherwise read outside the pixels.
    auto ink = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < plain.width && y < plain.height && plain.At(x, y) == RGB(0, 0, 0);
    };
    int inked = 0;
    ExpectCanvas(etched, [&](int x, int y) {
        // Tested before the light copy because the dark text lies on top where the two overlap.
        if (ink(x, y)) {
            ++inked;
            return RGB(100, 100, 100);
        }
        if (ink(x - 1, y - 1))
            return RGB(220, 220, 220);
        return RGB(255, 255, 255);
    });
    // Guards against an empty comparison: if no glyph had been drawn, two white canvases would
    // match.
    EXPECT_GT(inked, 20);
    // Both contexts must release the font before it is deleted.
    SelectObject(etched.Dc(), GetStockObject(SYSTEM_FONT));
    SelectObject(plain.Dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

// --- Paths ----------------------------------------------------------------------

int TextWidth(HDC dc, const std::string& text)
{
    // The width depends on the font selected in dc, so it has to be measured in the context that
    // FitPathToWidth gets.
    SIZE size{};
    GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &size);
    return size.cx;
}

TEST(FitPathToWidth, ShortensUntilPathFits)
{
    Canvas canvas(4, 4);
    const std::string full = "C:\\alpha\\beta\\gamma\\file.tif";

    std::string path = full;
    // A width exactly equal to the text's counts as fitting, so the path stays whole.
    FitPathToWidth(canvas.Dc(), TextWidth(canvas.Dc(), full), path);
    EXPECT_EQ(path, full);

    path = full;
    // The path is folded twice, by way of "C:\\alpha\\beta\\...\\file.tif", and folding stops as
    // soon as the result fits.
    FitPathToWidth(canvas.Dc(), TextWidth(canvas.Dc(), "C:\\alpha\\...\\file.tif"), path);
    EXPECT_EQ(path, "C:\\alpha\\...\\file.tif");

    path = full;
    // Nothing fits into width 0. The call must still end, leaving the shortest form.
    FitPathToWidth(canvas.Dc(), 0, path);
    EXPECT_EQ(path, "C:\\...\\file.tif");
}

}  // namespace

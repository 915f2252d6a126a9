/*
 * Draws an image at a chosen display resolution, taking the nearest image pixel and passing it
 * through tone tables into true colour, dithered colour, gray or line art. Paint and DrawImage go
 * through DrawImagePart, which cuts the request to the image, fills the rest with background and
 * has FillDibLines make the pixels. DrawFrameImage instead fits a frame into a rectangle, with
 * rotation, through BuildFrameDib. Both paths depend on a step table that must match the display
 * resolution and the image; layoutDirty marks it as stale.
 */
#include "uwndezview.h"

#include "image/image.h"
#include "image/rotation_map.h"
#include "mainframe_services.h"
#include "support/support.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Units to the inch: pixels are units times the display resolution divided by this.
constexpr int32_t kBedUnits = 1200;
// Each colour has six levels, 0 to 5, because 255 / 51 = 5; the cube then holds 6 * 6 * 6 = 216
// colours.
constexpr int kCubeLevel = 51;
constexpr int kCubeColours = 216;

// How a bitmap's pixels are made.
enum class Kind { Color24, Dithered, Gray, Lineart };

// Intersection that keeps a negative extent when the two do not meet.
TRect Cut(const TRect& a, const TRect& b)
{
    // If a ends at 10 and b starts at 15, the width is -5, so callers must test for 0 or less.
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// Bitmap rows are padded to a multiple of four bytes: 5 pixels of 24 bits take 15 bytes and become
// 16, and 33 pixels of 1 bit take 5 and become 8.
int RowStride(int width, int bits)
{
    const int bytes = bits == 1 ? (width + 7) / 8 : width * bits / 8;
    return (bytes + 3) & ~3;
}

// The low bytes of a tone table, as the pixels are looked up.
struct ByteMaps {
    uint8_t channel[3][256];

    // A table with fewer than 256 entries repeats its last one, and an empty table leaves values
    // unchanged, so every byte value can be looked up without a check.
    ByteMaps(const ULookupTable& red, const ULookupTable& green, const ULookupTable& blue)
    {
        const ULookupTable* tables[3] = {&red, &green, &blue};
        for (int c = 0; c < 3; ++c) {
            const int32_t n = tables[c]->Count();
            for (int i = 0; i < 256; ++i)
                channel[c][i] = n > 0 ? uint8_t(tables[c]->At(std::min(i, n - 1))) : uint8_t(i);
        }
    }
};

// What a gray or line-art mode shows: one image channel through its table,
// or, where the scanner is asked for gray without a colour filter, the
// weighted gray of the three bytes (RgbToGray, the scanner's own gray)
// through the green table.
constexpr int kWeightedGray = 3;

int SourceChannel(int32_t mode)
{
    switch (mode) {
    case kModeGrayRed:
    case kModeLineartRed: return 0;
    case kModeGrayGreen:
    case kModeLineartGreen: return 1;
    case kModeGrayBlue:
    case kModeLineartBlue: return 2;
    default: return kWeightedGray;
    }
}

uint8_t GrayOf(const ByteMaps& maps, int channel, uint8_t red, uint8_t green, uint8_t blue)
{
    if (channel == kWeightedGray)
        return maps.channel[1][RgbToGray(red, green, blue)];
    const uint8_t rgb[3] = {red, green, blue};
    return maps.channel[channel][rgb[channel]];
}

// The pixel loops read three bytes per pixel, so other layouts are not read: FillDibLines then
// leaves the bitmap zero-filled, and BuildFrameDib uses zero samples inside the image.
bool IsRgbImage(const UImage& image)
{
    const RawImageHeader& h = image.Header();
    return image.HasPixels() && h.mode == kRawModeColor && h.bitsPerSample == 8 && h.bytesPerLine >= 3 &&
           h.lines > 0;
}

// Error diffusion into the colour cube, one row after another. Each row sees
// the errors of the row before through a padded row of three integers per
// pixel; the left error starts at 0 on each row. Values and errors are never
// negative and errors stay below 51, so the sixteenths are shifts and the
// clamped levels and errors come from tables.
class CubeDither {
public:
    // Pixel x keeps its error at index (x + 1) * 3. The padding lets the first pixel read an
    // upper-left neighbour and the last an upper-right one without a test.
    explicit CubeDither(int width) : previous(size_t(width + 3) * 3, 0), current(previous.size(), 0)
    {
        // Sums reach 255 + 50; above 255 they are clamped to it.
        for (int v = 0; v < kSums; ++v) {
            // 130 gives level 2 and remainder 28; 305 is clamped to 255 and gives level 5 and
            // remainder 0.
            const int clamped = std::min(v, 255);
            level[v] = uint8_t(clamped / kCubeLevel);
            remainder[v] = uint8_t(clamped - level[v] * kCubeLevel);
        }
    }

    void StartRow()
    {
        // The row just finished becomes the row above. The other buffer still holds errors from
        // two rows back, so every pixel of the new row must be written by Quantize, Row, Skip or
        // EndRow.
        previous.swap(current);
        left[0] = left[1] = left[2] = 0;
    }
    // Pixels from x on were not dithered in this row: they pass no error on.
    void EndRow(int x)
    {
        std::fill(current.begin() + std::min(current.size(), size_t(x + 1) * 3), current.end(), 0);
    }
    // The cube index of pixel x of the row; its error is kept.
    uint8_t Quantize(int x, int red, int green, int blue)
    {
        const int* up = &previous[size_t(x) * 3];  // upper-left at [0], upper at [3], upper-right at [6]
        int* error = &current[size_t(x + 1) * 3];
        const int r = Level(0, red, up, error);
        const int g = Level(1, green, up, error);
        const int b = Level(2, blue, up, error);
        // Levels 5, 0 and 2 give 182, and the highest index is 215, which leaves 216 free for a
        // background colour. The palette and colour table must list the cube in this same order.
        return uint8_t(r * 36 + g * 6 + b);
    }
    // A whole row of image pixels at byte offsets, through the byte maps.
    void Row(const uint8_t* in, const uint32_t* offset, int columns, const ByteMaps& maps, uint8_t* out)
    {
        const uint8_t* red = maps.channel[0];
        const uint8_t* green = maps.channel[1];
        const uint8_t* blue = maps.channel[2];
        const int* up = previous.data();
        int* error = current.data() + 3;
        // The same arithmetic as Quantize, with the left errors in local variables. A change to
        // one must be made in the other, or the window and the framed drawing would dither
        // differently.
        int lr = 0, lg = 0, lb = 0;
        for (int x = 0; x < columns; ++x, up += 3, error += 3) {
            const uint8_t* p = in + offset[x];
            const int r = red[p[0]] + ((8 * lr + 4 * up[0] + 2 * up[3] + 2 * up[6]) >> 4);
            const int g = green[p[1]] + ((8 * lg + 4 * up[1] + 2 * up[4] + 2 * up[7]) >> 4);
            const int b = blue[p[2]] + ((8 * lb + 4 * up[2] + 2 * up[5] + 2 * up[8]) >> 4);
            error[0] = lr = remainder[r];
            error[1] = lg = remainder[g];
            error[2] = lb = remainder[b];
            out[x] = uint8_t(level[r] * 36 + level[g] * 6 + level[b]);
        }
    }
    // A pixel that is not dithered (background) passes no error on.
    void Skip(int x)
    {
        left[0] = left[1] = left[2] = 0;
        int* error = &current[size_t(x + 1) * 3];
        error[0] = error[1] = error[2] = 0;
    }

private:
    int Level(int c, int value, const int* up, int* error)
    {
        // The left error counts 8 sixteenths, upper-left 4, upper and upper-right 2 each. A value
        // of 100 with a left error of 28 and no others becomes 100 + 14 = 114, which is level 2
        // with 12 left over.
        const int sum = value + ((8 * left[c] + 4 * up[c] + 2 * up[c + 3] + 2 * up[c + 6]) >> 4);
        left[c] = error[c] = remainder[sum];
        return level[sum];
    }

    // The weights add up to 16 sixteenths and an error is at most 50, so the largest index is 255
    // + 50 = 305.
    static constexpr int kSums = 256 + kCubeLevel;
    // The constructor sizes current from previous, so previous must stay declared first.
    std::vector<int> previous, current;
    int left[3] = {0, 0, 0};
    uint8_t level[kSums];
    uint8_t remainder[kSums];
};

HPALETTE MakePalette(const PALETTEENTRY* entries, int count)
{
    // LOGPALETTE already contains one entry, so the block has room for one more than needed.
    std::vector<uint8_t> block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * size_t(count));
    auto* palette = reinterpret_cast<LOGPALETTE*>(block.data());
    palette->palVersion = 0x300;
    palette->palNumEntries = WORD(count);
    std::memcpy(palette->palPalEntry, entries, sizeof(PALETTEENTRY) * size_t(count));
    return CreatePalette(palette);
}

// The view palettes, made on first use and kept for the library's life.
HPALETTE ViewPalette(Kind kind)
{
    // The first call builds all three palettes, whichever is asked for. The handles are shared, so
    // callers must not delete them.
    static HPALETTE cube = [] {
        PALETTEENTRY e[kCubeColours] = {};
        FillColorCubePaletteEntries(e);
        return MakePalette(e, kCubeColours);
    }();
    static HPALETTE gray = [] {
        PALETTEENTRY e[256] = {};
        FillGrayPaletteEntries(e);
        return MakePalette(e, 256);
    }();
    static HPALETTE blackWhite = [] {
        PALETTEENTRY e[2] = {};
        FillBlackWhitePaletteEntries(e);
        return MakePalette(e, 2);
    }();
    return kind == Kind::Gray ? gray : kind == Kind::Lineart ? blackWhite : cube;
}

void SetQuad(RGBQUAD& quad, COLORREF colour)
{
    quad.rgbRed = GetRValue(colour);
    quad.rgbGreen = GetGValue(colour);
    quad.rgbBlue = GetBValue(colour);
    quad.rgbReserved = 0;
}

// A zero-filled packed bitmap in one movable block: header, colour table
// (room for RGB quads or palette indices), then the rows.
struct PackedDib {
    // The pointers below lead into this block and live only as long as it does. They stay null if
    // the bitmap is too large or the memory cannot be had, so users check bits before drawing.
    std::unique_ptr<UMemory> block;
    BITMAPINFO* info = nullptr;
    RGBQUAD* colours = nullptr;
    uint8_t* bits = nullptr;

    PackedDib(int width, int height, int bitCount, int colourCount)
    {
        const int stride = RowStride(width, bitCount);
        const size_t tableBytes = sizeof(RGBQUAD) * size_t(colourCount);
        // The sum is done in 64 bits so that a huge bitmap is refused below instead of wrapping
        // round. 100 by 50 pixels of 8 bits with 256 colours take 40 + 1024 + 5000 = 6064 bytes.
        const uint64_t size = sizeof(BITMAPINFOHEADER) + tableBytes + uint64_t(stride) * uint64_t(height);
        if (size > 0x7FFFFFFF)
            return;
        block = std::make_unique<UMemory>(DWORD(size), GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (!block->Data())
            return;
        auto* base = static_cast<uint8_t*>(block->Data());
        info = reinterpret_cast<BITMAPINFO*>(base);
        BITMAPINFOHEADER& h = info->bmiHeader;
        h.biSize = sizeof h;
        h.biWidth = width;
        // A positive height means the bottom row is stored first, which is why the fillers write
        // row y at height - 1 - y.
        h.biHeight = height;
        h.biPlanes = 1;
        h.biBitCount = WORD(bitCount);
        h.biCompression = BI_RGB;
        h.biSizeImage = DWORD(stride) * DWORD(height);
        h.biClrUsed = DWORD(colourCount);
        h.biClrImportant = DWORD(colourCount);
        colours = info->bmiColors;
        bits = base + sizeof(BITMAPINFOHEADER) + tableBytes;
    }
    // The colour table becomes palette indices 0 ... count - 1.
    void UsePaletteIndices()
    {
        // The two-byte indices overwrite the colours in place, so any colours still needed must be
        // read before. The rows do not move.
        auto* indices = reinterpret_cast<WORD*>(colours);
        for (DWORD i = 0; i < info->bmiHeader.biClrUsed; ++i)
            indices[i] = WORD(i);
    }
};

} // namespace

DEFINE_RESPONSE_TABLE1(UWndEZView, TWindow)
    EV_WM_ERASEBKGND
    EV_MESSAGE(WM_QUERYNEWPALETTE, EvQueryNewPalette)
    EV_MESSAGE(WM_PALETTECHANGED, EvPaletteChanged)
END_RESPONSE_TABLE

UWndEZView::UWndEZView(TWindow* parent, const char* title, TModule* module)
    : TWindow(parent, title, module), trueColorDisplay(IsTrueColorDisplay() ? 1 : 0)
{
    Attr.Style &= ~WS_VISIBLE;
}

UWndEZView::~UWndEZView()
{
    if (ownsImage)
        delete image;
    image = nullptr;
}

void UWndEZView::SetupWindow()
{
    TWindow::SetupWindow();
}

// --- Settings -----------------------------------------------------------------

void UWndEZView::SetImage(UImage* newImage, int32_t owned)
{
    // Passing the same image again does not delete it, so the call can also change who owns it.
    if (ownsImage && image && image != newImage)
        delete image;
    image = newImage;
    ownsImage = owned;
    // The step table is computed from the image's resolution, so a new image makes it stale.
    // Nothing is repainted here.
    layoutDirty = 1;
}

void UWndEZView::SetDisplayDpi(int32_t dpi)
{
    // The resolution is a divisor and the length of the step table, so it must be at least 1.
    displayDpi = std::max<int32_t>(1, dpi);
    layoutDirty = 1;
}

void UWndEZView::SetImageArea(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    imageArea = TRect(left, top, right, bottom);
    layoutDirty = 1;
}

// The layout stays valid: each drawing builds its byte maps from these tables, so a change shows
// at the next repaint.
void UWndEZView::SetTables(const ULookupTable& red, const ULookupTable& green, const ULookupTable& blue)
{
    redTable.Assign(red);
    greenTable.Assign(green);
    blueTable.Assign(blue);
}

void UWndEZView::GetTables(ULookupTable& red, ULookupTable& green, ULookupTable& blue) const
{
    red.Assign(redTable);
    green.Assign(greenTable);
    blue.Assign(blueTable);
}

// The job is only kept as a pointer and never deleted here, so it must outlive its use. Matching
// is applied by DrawImagePart to 24-bit output; the framed drawing does not use it.
void UWndEZView::SetColorMatch(int32_t on, UScanJob* job)
{
    matchOn = on;
    matchJob = job;
}

// --- Layout and conversions ---------------------------------------------------

void UWndEZView::UpdateLayout()
{
    BuildStepTable();
}

int32_t UWndEZView::GetDisplayDpi()
{
    return std::max<int32_t>(1, displayDpi);
}

TRect UWndEZView::GetViewRect()
{
    return HWindow ? GetClientRect() : TRect();
}

// Spreads one inch of image pixels over one inch of display pixels, carrying the remainder so that
// the steps add up to exactly the image resolution. For 300 over 72 the steps are 4, 4, 4, 4, 4,
// 5, repeated twelve times: 12 * 25 = 300. Without an image the old table stays.
void UWndEZView::BuildStepTable()
{
    if (!image || !image->HasPixels())
        return;
    const int32_t a = image->Header().xResolution;
    const int32_t n = GetDisplayDpi();
    stepTable.assign(size_t(n), 0);
    int64_t r = 0;
    for (int32_t i = 0; i < n; ++i) {
        stepTable[size_t(i)] = int32_t((a + r) / n);
        r = (a + r) % n;
    }
}

int32_t UWndEZView::UnitsToPixels(int32_t value)
{
    const long double dpi = GetDisplayDpi();
    // 600 is half a divisor and rounds to the nearest pixel: at 100 dpi, 606 units are 50.5 pixels
    // and become 51. The floating-point product cannot overflow as a 32-bit one could.
    return int32_t((value * dpi + 600) / kBedUnits);
}

int32_t UWndEZView::PixelsToUnits(int32_t pixels)
{
    const float dpi = float(GetDisplayDpi());
    return int32_t((pixels * 1200.0L + dpi * 0.5L) / dpi);
}

// The image area's corner lands on the view's corner, less the scroll distance. At 100 dpi, with
// the area starting at 1200 units and a scroll of 20, x = 2400 gives 200 - 100 - 20 = 80.
TPoint UWndEZView::ImageToView(const TPoint& point)
{
    const TRect view = GetViewRect();
    return {UnitsToPixels(point.x) - UnitsToPixels(imageArea.left) + view.left - scrollOrigin.x,
            UnitsToPixels(point.y) - UnitsToPixels(imageArea.top) + view.top - scrollOrigin.y};
}

// Undoes ImageToView by adding scroll and area origin back while still in pixels: 80 + 20 + 100 =
// 200 pixels, or 2400 units at 100 dpi.
TPoint UWndEZView::ViewToImage(const TPoint& point)
{
    const TRect view = GetViewRect();
    return {PixelsToUnits(point.x - view.left + scrollOrigin.x + UnitsToPixels(imageArea.left)),
            PixelsToUnits(point.y - view.top + scrollOrigin.y + UnitsToPixels(imageArea.top))};
}

TRect UWndEZView::RectUnitsToPixels(const TRect& r)
{
    return {UnitsToPixels(r.left), UnitsToPixels(r.top), UnitsToPixels(r.right), UnitsToPixels(r.bottom)};
}

TRect UWndEZView::RectPixelsToUnits(const TRect& r)
{
    return {PixelsToUnits(r.left), PixelsToUnits(r.top), PixelsToUnits(r.right), PixelsToUnits(r.bottom)};
}

TRect UWndEZView::RectImageToView(const TRect& r)
{
    const TPoint topLeft = ImageToView(r.TopLeft());
    const TPoint bottomRight = ImageToView(r.BottomRight());
    return {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

TRect UWndEZView::RectViewToImage(const TRect& r)
{
    const TPoint topLeft = ViewToImage(r.TopLeft());
    const TPoint bottomRight = ViewToImage(r.BottomRight());
    return {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

// Converts the extent separately from the corner, so the size in pixels does not vary with the
// position. It truncates, unlike UnitsToPixels: at 100 dpi, 606 to 1806 units gives 50 to 150.
TRect UWndEZView::GetAreaInPixels()
{
    const long double dpi = GetDisplayDpi();
    const int32_t left = int32_t(imageArea.left * dpi / kBedUnits);
    const int32_t top = int32_t(imageArea.top * dpi / kBedUnits);
    return {left, top, left + int32_t((imageArea.right - imageArea.left) * dpi / kBedUnits),
            top + int32_t((imageArea.bottom - imageArea.top) * dpi / kBedUnits)};
}

void UWndEZView::GetViewport(TRect& rect)
{
    const TRect view = GetViewRect();
    rect = TRect(scrollOrigin.x, scrollOrigin.y, scrollOrigin.x + view.Width(), scrollOrigin.y + view.Height());
}

// --- Modes and palettes -------------------------------------------------------

bool UWndEZView::IsColorMode(int32_t code)
{
    return code == kModeRgb || code == kModeCmyk || code == kModeSrgb || code == kModeLab ||
           code == kModePalette;
}

bool UWndEZView::IsGrayMode(int32_t code)
{
    // The range tests need the mode codes between each pair of ends to stay consecutive and to be
    // gray modes only.
    return code == kModeGray || (code >= kModeGrayRed && code <= kModeGrayBlue) ||
           (code >= kModeColorToGray && code <= kModeGrayToCmykBw);
}

bool UWndEZView::IsLineartMode(int32_t code)
{
    return code == kModeLineart || (code >= kModeLineartRed && code <= kModeLineartBlue);
}

bool UWndEZView::IsTrueColorDisplay()
{
    HDC screen = GetDC(nullptr);
    // If the screen cannot be asked, it is taken to have true colour, which avoids all palette
    // work.
    if (!screen)
        return true;
    const int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    ReleaseDC(nullptr, screen);
    return bits > 8;
}

bool UWndEZView::IsDitheredDisplay()
{
    // Palette mode is dithered on every display; the other colour modes only where the screen has
    // 8 bits or fewer.
    return scanMode == kModePalette || (IsColorMode() && !IsTrueColorDisplay());
}

// This depth fixes the row layout that FillDibLines writes, so its choice of pixel kind has to
// follow the same tests in the same order.
int UWndEZView::GetDisplayBits()
{
    if (IsLineartMode())
        return 1;
    if (IsGrayMode() || IsDitheredDisplay())
        return 8;
    return 24;
}

// Leaves the palette selected in the context and returns how many entries were mapped anew; an
// error counts as 0.
int UWndEZView::SelectViewPalette(HDC dc)
{
    const Kind kind = IsGrayMode() ? Kind::Gray : IsLineartMode() ? Kind::Lineart : Kind::Dithered;
    SelectPalette(dc, ViewPalette(kind), FALSE);
    const UINT mapped = RealizePalette(dc);
    return mapped == GDI_ERROR ? 0 : int(mapped);
}

bool UWndEZView::RealizeViewPalette()
{
    if (IsTrueColorDisplay() || !HWindow)
        return false;
    int changed;
    {
        TClientDC dc(HWindow);
        changed = SelectViewPalette(dc);
        // The shared view palette is taken out again before the context is released.
        SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    }
    // If no entry was mapped anew, the pixels on screen are still right and need no repaint.
    if (changed > 0)
        Invalidate(true);
    return changed > 0;
}

void UWndEZView::PaletteChanged(HWND changer)
{
    // Realizing a palette makes the system announce the change again, so answering one's own
    // announcement could go round without end.
    if (changer == HWindow)
        return;
    RealizeViewPalette();
}

// Puts single colours through the same steps as the image, so they match what the view shows. In
// line art a gray of 127 turns black and 128 turns white.
void UWndEZView::MapColorsThroughTables(COLORREF* colours, int count) const
{
    const ByteMaps maps(redTable, greenTable, blueTable);
    const int channel = SourceChannel(scanMode);
    for (int i = 0; i < count; ++i) {
        const uint8_t red = GetRValue(colours[i]), green = GetGValue(colours[i]), blue = GetBValue(colours[i]);
        if (IsColorMode(scanMode)) {
            colours[i] = RGB(maps.channel[0][red], maps.channel[1][green], maps.channel[2][blue]);
            continue;
        }
        int gray = GrayOf(maps, channel, red, green, blue);
        if (IsLineartMode(scanMode))
            gray = gray >= 128 ? 255 : 0;
        colours[i] = RGB(gray, gray, gray);
    }
}

// --- Drawing ------------------------------------------------------------------

void UWndEZView::FillBackground(HDC dc, const TRect& rect) const
{
    if (rect.IsEmpty())
        return;
    TBrush brush(backgroundColor);
    ::FillRect(dc, &rect, brush);
}

void UWndEZView::Paint(TDC& dc, bool, TRect& rect)
{
    // The caller's rectangle is left untouched; only this copy is widened.
    TRect update = rect;
    // The error diffusion of every repaint starts at the same place, so the
    // dither pattern does not shift between partial repaints. Each pixel
    // also takes error from its upper-right neighbour: the rows run to the
    // client's right edge, or the right edge of a partial repaint would
    // differ from a full one.
    if (IsDitheredDisplay()) {
        const TRect client = GetClientRect();
        update.left = client.left;
        update.top = client.top;
        update.right = client.right;
    }
    if (update.IsEmpty())
        return;
    if (layoutDirty) {
        UpdateLayout();
        layoutDirty = 0;
    }
    if (!image || !image->HasPixels()) {
        TBrush brush(backgroundColor);
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(WHITE_PEN));
        dc.Rectangle(update);
        // A drawing object must not be deleted while selected, so the old ones go back before the
        // brush is destroyed.
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        return;
    }
    const TRect view = GetViewRect();
    const TRect part = Cut(update, view);
    if (part.IsEmpty())
        return;
    TRect viewport;
    GetViewport(viewport);
    // The start in the scrolled image is the scroll position plus the part's distance from the
    // view's corner: scrolled by 40 and repainting from 10 pixels in, it is 50.
    DrawImagePart(dc, part.left, part.top, part.right, part.bottom, viewport.left + part.left - view.left,
                  viewport.top + part.top - view.top, *image);
}

void UWndEZView::Redraw(int32_t force)
{
    const bool hasPixels = image && image->HasPixels();
    // With force set the view repaints even without an image, so that the background replaces an
    // image that was removed.
    if (!force && !hasPixels)
        return;
    if (hasPixels && layoutDirty) {
        UpdateLayout();
        layoutDirty = 0;
    }
    if (!HWindow)
        return;
    // Nothing is erased first, as Paint covers the whole area itself; this avoids flicker.
    InvalidateRect(GetViewRect(), false);
    UpdateWindow();
}

// Takes a rectangle in image units. The layout is brought up to date before the rectangle is
// turned into view pixels.
void UWndEZView::RedrawArea(const TRect& rect)
{
    if (layoutDirty) {
        UpdateLayout();
        layoutDirty = 0;
    }
    if (!HWindow)
        return;
    const TRect part = Cut(RectImageToView(rect), GetViewRect());
    if (part.IsEmpty())
        return;
    InvalidateRect(part, false);
    UpdateWindow();
}

int UWndEZView::DrawImage(HDC dc, int left, int top, int right, int bottom, int srcX, int srcY)
{
    if (!image || !image->HasPixels())
        return 0;
    return DrawImagePart(dc, left, top, right, bottom, srcX, srcY, *image);
}

// The source position is in display pixels from the corner of the image area. Returns 1 once the
// target is covered, even if only by background, and 0 when there are no pixels or no memory for
// the bitmap.
int UWndEZView::DrawImagePart(HDC dc, int left, int top, int right, int bottom, int srcX, int srcY,
                              UImage& source)
{
    const int bits = GetDisplayBits();
    if (!source.HasPixels())
        return 0;
    if (layoutDirty) {
        UpdateLayout();
        layoutDirty = 0;
    }
    const TRect dest(left, top, right, bottom);
    const TRect area = GetAreaInPixels();
    // From here on the rectangles are in display pixels counted from the origin of the bed, so
    // that request, area and image can be cut against each other.
    const TRect wanted(srcX + area.left, srcY + area.top, srcX + area.left + dest.Width(),
                       srcY + area.top + dest.Height());
    const TRect visible = Cut(area, RectUnitsToPixels(source.GetAreaRect()));
    const TRect cut = Cut(wanted, visible);
    if (cut.Width() <= 0 || cut.Height() <= 0) {
        FillBackground(dc, dest);
        return 1;
    }
    // Each side of the target moves in by as much as was cut from the request. For a target 0 to
    // 100 wanting 50 to 150 of an image that ends at 120, the cut is 50 to 120 and the target
    // shrinks to 0 to 70.
    const TRect shrunk(dest.left + cut.left - wanted.left, dest.top + cut.top - wanted.top,
                       dest.right - (wanted.right - cut.right), dest.bottom - (wanted.bottom - cut.bottom));
    if (!(shrunk == dest)) {
        // The upper and lower strips take the full width and the side strips only the height
        // between them, so the four never overlap the image or each other.
        FillBackground(dc, TRect(dest.left, dest.top, dest.right, shrunk.top));
        FillBackground(dc, TRect(dest.left, shrunk.bottom, dest.right, dest.bottom));
        FillBackground(dc, TRect(dest.left, shrunk.top, shrunk.left, shrunk.bottom));
        FillBackground(dc, TRect(shrunk.right, shrunk.top, dest.right, shrunk.bottom));
    }

    const int w = shrunk.Width();
    const int h = shrunk.Height();
    const bool paletteScreen = !IsTrueColorDisplay();
    const int colourCount = bits <= 8 ? 1 << bits : 0;
    PackedDib dib(w, h, bits, colourCount);
    if (!dib.bits)
        return 0;
    // On a palette screen the table holds indices into the palette that SelectViewPalette selects
    // below, so both must be chosen from the same mode.
    if (paletteScreen && colourCount) {
        dib.UsePaletteIndices();
    } else if (bits == 1) {
        FillBlackWhiteRgbQuads(dib.colours);
    } else if (bits == 8) {
        if (IsGrayMode())
            FillGrayRgbQuads(dib.colours);
        else
            FillColorCubeRgbQuads(dib.colours);
    }
    FillDibLines(dib.bits, cut, source);

    if (matchOn && bits > 8) {
        // The main frame matches packed rows, red, green, blue, top row first.
        const int stride = RowStride(w, bits);
        const size_t rowBytes = size_t(w) * 3;
        // The packed rows have no padding, unlike the bitmap's, and run from the top, so rows are
        // flipped and red and blue exchanged on the way out and back.
        std::vector<uint8_t> packed(rowBytes * size_t(h));
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = dib.bits + size_t(h - 1 - y) * stride;
            uint8_t* out = &packed[size_t(y) * rowBytes];
            for (int x = 0; x < w; ++x) {
                out[3 * x] = row[3 * x + 2];
                out[3 * x + 1] = row[3 * x + 1];
                out[3 * x + 2] = row[3 * x];
            }
        }
        // If matching fails, the bitmap still holds the unmatched colours and is drawn with them.
        if (MainFrameServices().ColorMatchBuffer(packed.data(), uint32_t(packed.size()), matchJob)) {
            for (int y = 0; y < h; ++y) {
                uint8_t* row = dib.bits + size_t(h - 1 - y) * stride;
                const uint8_t* in = &packed[size_t(y) * rowBytes];
                for (int x = 0; x < w; ++x) {
                    row[3 * x] = in[3 * x + 2];
                    row[3 * x + 1] = in[3 * x + 1];
                    row[3 * x + 2] = in[3 * x];
                }
            }
        }
    }
    // Palette indices in the bitmap refer to the palette selected in the context, so this must
    // come before the pixels are sent.
    if (paletteScreen)
        SelectViewPalette(dc);
    SetDIBitsToDevice(dc, shrunk.left, shrunk.top, DWORD(w), DWORD(h), 0, 0, 0, UINT(h), dib.bits, dib.info,
                      paletteScreen ? DIB_PAL_COLORS : DIB_RGB_COLORS);
    return 1;
}

// The rectangle is in display pixels and sets the size of the bitmap. Columns and rows beyond the
// image are not written and keep the zeros the bitmap was made with.
int UWndEZView::FillDibLines(uint8_t* bits, const TRect& source, UImage& sourceImage)
{
    if (!IsRgbImage(sourceImage))
        return 0;
    // Held to the end of the function, because the pixel loops read through its pointer.
    const UImage::ReadLock lock(sourceImage);
    if (!lock.Data())
        return 0;
    const RawImageHeader& header = sourceImage.Header();
    const int32_t n = GetDisplayDpi();
    if (stepTable.size() != size_t(n))
        BuildStepTable();
    const int32_t* step = stepTable.data();

    const int w = source.Width();
    const int h = source.Height();
    const int displayBits = GetDisplayBits();
    const int stride = RowStride(w, displayBits);
    const TRect imagePixels = RectUnitsToPixels(sourceImage.GetAreaRect());
    // Distance in display pixels from the image's own edge, never negative, so reading cannot
    // begin before the first pixel.
    const int32_t dx = std::max<int32_t>(0, source.left - imagePixels.left);
    const int32_t dy = std::max<int32_t>(0, source.top - imagePixels.top);
    auto sumOfSteps = [&](int32_t count) {
        int64_t sum = 0;
        for (int32_t i = 0; i < count; ++i)
            sum += step[i];
        return sum;
    };
    // Whole inches are multiplied and only the rest is summed. At 72 dpi on a 300 dpi image, 80
    // pixels are one inch and 8 steps: 300 + 33 = 333.
    const int64_t firstColumn = int64_t(dx / n) * header.xResolution + sumOfSteps(dx % n);
    int64_t line = int64_t(dy / n) * header.yResolution + sumOfSteps(dy % n);

    // Every row reads the same columns: their byte offsets, up to the
    // image's last column.
    const int64_t pixelsPerLine = sourceImage.PixelsPerLine();
    std::vector<uint32_t> offsets;
    offsets.reserve(size_t(w));
    // Stepping starts at the phase that belongs to the first column, so a partial repaint picks
    // the same image columns as a full one.
    for (int64_t column = firstColumn, i = dx % n; int(offsets.size()) < w && column < pixelsPerLine;) {
        offsets.push_back(uint32_t(column * 3));
        column += step[i];
        i = i + 1 == n ? 0 : i + 1;
    }
    const int columns = int(offsets.size());
    const uint32_t* offset = offsets.data();
    // True when neighbouring display pixels are neighbouring image pixels, which permits the
    // word-wise reading below.
    bool contiguous = true;
    for (int x = 1; x < columns && contiguous; ++x)
        contiguous = offset[x] == offset[x - 1] + 3;

    const ByteMaps maps(redTable, greenTable, blueTable);
    const uint8_t* red = maps.channel[0];
    const uint8_t* green = maps.channel[1];
    const uint8_t* blue = maps.channel[2];
    const Kind kind = IsLineartMode()       ? Kind::Lineart
                      : IsGrayMode()        ? Kind::Gray
                      : IsDitheredDisplay() ? Kind::Dithered
                                            : Kind::Color24;
    const int channel = SourceChannel(scanMode);
    // Other kinds need no error rows, so they get the smallest buffers.
    CubeDither dither(kind == Kind::Dithered ? w : 0);

    int32_t rowStep = dy % n;
    for (int y = 0; y < h && line < header.lines; ++y) {
        const uint8_t* in = lock.Data() + size_t(line) * size_t(header.bytesPerLine);
        uint8_t* out = bits + size_t(h - 1 - y) * stride;
        switch (kind) {
        case Kind::Color24: {
            // Four pixels are twelve bytes: three words out, and at one
            // display pixel per image pixel three words in.
            int x = 0;
            if (contiguous) {
                const uint8_t* p = in + offset[0];
                for (; x + 4 <= columns; x += 4, out += 12, p += 12) {
                    uint32_t w0, w1, w2;
                    std::memcpy(&w0, p, 4);
                    std::memcpy(&w1, p + 4, 4);
                    std::memcpy(&w2, p + 8, 4);
                    // The words are little-endian: w0 holds red, green, blue of pixel 0 and red of
                    // pixel 1, and o0 must hold blue, green, red of pixel 0 and blue of pixel 1. A
                    // pixel's bytes can therefore come from two input words.
                    const uint32_t o0 = uint32_t(blue[(w0 >> 16) & 0xFF]) | uint32_t(green[(w0 >> 8) & 0xFF]) << 8 |
                                        uint32_t(red[w0 & 0xFF]) << 16 | uint32_t(blue[(w1 >> 8) & 0xFF]) << 24;
                    const uint32_t o1 = uint32_t(green[w1 & 0xFF]) | uint32_t(red[w0 >> 24]) << 8 |
                                        uint32_t(blue[w2 & 0xFF]) << 16 | uint32_t(green[w1 >> 24]) << 24;
                    const uint32_t o2 = uint32_t(red[(w1 >> 16) & 0xFF]) | uint32_t(blue[w2 >> 24]) << 8 |
                                        uint32_t(green[(w2 >> 16) & 0xFF]) << 16 | uint32_t(red[(w2 >> 8) & 0xFF]) << 24;
                    std::memcpy(out, &o0, 4);
                    std::memcpy(out + 4, &o1, 4);
                    std::memcpy(out + 8, &o2, 4);
                }
            }
            // The same output words when the columns are not adjacent, each pixel being fetched
            // through its own offset. After the loop above, fewer than four pixels are left and
            // this one does not run.
            for (; x + 4 <= columns; x += 4, out += 12) {
                const uint8_t* p0 = in + offset[x];
                const uint8_t* p1 = in + offset[x + 1];
                const uint8_t* p2 = in + offset[x + 2];
                const uint8_t* p3 = in + offset[x + 3];
                const uint32_t w0 = uint32_t(blue[p0[2]]) | uint32_t(green[p0[1]]) << 8 |
                                    uint32_t(red[p0[0]]) << 16 | uint32_t(blue[p1[2]]) << 24;
                const uint32_t w1 = uint32_t(green[p1[1]]) | uint32_t(red[p1[0]]) << 8 |
                                    uint32_t(blue[p2[2]]) << 16 | uint32_t(green[p2[1]]) << 24;
                const uint32_t w2 = uint32_t(red[p2[0]]) | uint32_t(blue[p3[2]]) << 8 |
                                    uint32_t(green[p3[1]]) << 16 | uint32_t(red[p3[0]]) << 24;
                std::memcpy(out, &w0, 4);
                std::memcpy(out + 4, &w1, 4);
                std::memcpy(out + 8, &w2, 4);
            }
            // The last one to three pixels go byte by byte, since a whole group of twelve bytes
            // could run past the row. Of 10 columns, 8 are done in groups and 2 here.
            for (; x < columns; ++x, out += 3) {
                const uint8_t* p = in + offset[x];
                out[0] = blue[p[2]];
                out[1] = green[p[1]];
                out[2] = red[p[0]];
            }
            break;
        }
        case Kind::Gray:
            for (int x = 0; x < columns; ++x) {
                const uint8_t* p = in + offset[x];
                out[x] = GrayOf(maps, channel, p[0], p[1], p[2]);
            }
            break;
        case Kind::Lineart: {
            // Bits most significant first; a byte is stored once its pixels are done.
            int x = 0;
            for (; x + 8 <= columns; x += 8) {
                unsigned byte = 0;
                for (int bit = 0; bit < 8; ++bit) {
                    const uint8_t* p = in + offset[x + bit];
                    // Shifting by 7 leaves 1 for grays of 128 and more, the same limit as in the
                    // tail loop below.
                    byte = byte << 1 | (GrayOf(maps, channel, p[0], p[1], p[2]) >> 7);
                }
                out[x >> 3] = uint8_t(byte);
            }
            for (; x < columns; ++x) {
                const uint8_t* p = in + offset[x];
                // Sets bits in a byte that starts as zero: with 13 columns, pixel 9 sets 0x40 in
                // the second byte.
                if (GrayOf(maps, channel, p[0], p[1], p[2]) >= 128)
                    out[x >> 3] |= uint8_t(0x80 >> (x & 7));
            }
            break;
        }
        case Kind::Dithered:
            dither.StartRow();
            dither.Row(in, offset, columns, maps, out);
            // The unread columns would otherwise keep errors from two rows back and pass them to
            // the next row.
            if (columns < w)
                dither.EndRow(columns);
            break;
        }
        // Rows advance through the table as columns do, with the index wrapping after one inch.
        line += step[rowStep];
        rowStep = rowStep + 1 == n ? 0 : rowStep + 1;
    }
    return 1;
}

struct UWndEZView::FrameDib : PackedDib {
    using PackedDib::PackedDib;
};

// Scales the image so that the frame, in image units, fits into W by H pixels without distortion,
// then centres and turns it. The caller must have checked that there is an image with pixels and
// that all sizes are positive, because they are divisors here. Returns null if there is no memory.
// The display resolution it computes stays set in the view afterwards.
std::unique_ptr<UWndEZView::FrameDib> UWndEZView::BuildFrameDib(int W, int H, const TRect& frame, float angle,
                                                                int32_t orientation)
{
    const int frameLeft = frame.left, frameTop = frame.top, frameRight = frame.right, frameBottom = frame.bottom;
    const int FW = frame.Width();
    const int FH = frame.Height();

    Kind kind = Kind::Color24;
    if (scanMode == kModePalette || (IsColorMode() && !trueColorDisplay))
        kind = Kind::Dithered;
    else if (IsGrayMode())
        kind = Kind::Gray;
    else if (IsLineartMode())
        kind = Kind::Lineart;

    // The resolution at which the frame would just fill each side. A frame of 3600 by 2400 units
    // in 300 by 300 pixels gives 100 by width and 150 by height; the smaller, 100, lets all of it
    // fit.
    const int64_t byWidth = int64_t(W) * kBedUnits / FW;
    const int64_t byHeight = int64_t(H) * kBedUnits / FH;
    const bool fromHeight = byHeight < byWidth;
    SetDisplayDpi(int32_t(std::min<int64_t>(std::min(byWidth, byHeight), INT32_MAX)));
    // Done at once, because the loops below need steps for the new resolution.
    UpdateLayout();
    layoutDirty = 0;
    const int32_t n = GetDisplayDpi();
    if (stepTable.size() != size_t(n))
        BuildStepTable();
    const int32_t* step = stepTable.data();

    // Dithered and line-art bitmaps get one extra colour for the background, at index 216 and 2.
    // Three colours do not fit into one bit, so line art takes 8 bits per pixel here.
    const int colourCount = kind == Kind::Dithered ? kCubeColours + 1
                            : kind == Kind::Gray   ? 256
                            : kind == Kind::Lineart ? 3
                                                    : 0;
    const int bitCount = kind == Kind::Color24 ? 24 : 8;
    auto frameDib = std::make_unique<FrameDib>(W, H, bitCount, colourCount);
    if (!frameDib->bits)
        return nullptr;
    FrameDib& dib = *frameDib;
    switch (kind) {
    case Kind::Dithered:
        FillColorCubeRgbQuads(dib.colours);
        SetQuad(dib.colours[kCubeColours], backgroundColor);
        break;
    case Kind::Gray: FillGrayRgbQuads(dib.colours); break;
    case Kind::Lineart:
        FillBlackWhiteRgbQuads(dib.colours);
        SetQuad(dib.colours[2], backgroundColor);
        break;
    case Kind::Color24: break;
    }

    // The frame's window in image pixels, and the start point centred in
    // the destination along the axis that has room to spare.
    const RawImageHeader& header = image->Header();
    const RECT origin = image->GetAreaRect();
    const double xScale = double(header.xResolution) / kBedUnits;
    const double yScale = double(header.yResolution) / kBedUnits;
    const int32_t windowLeft = int32_t((frameLeft - origin.left) * xScale);
    const int32_t windowTop = int32_t((frameTop - origin.top) * yScale);
    const int32_t windowRight = int32_t((frameRight - origin.left) * xScale + 0.5);
    const int32_t windowBottom = int32_t((frameBottom - origin.top) * yScale + 0.5);
    int32_t startX = frameLeft - origin.left;
    int32_t startY = frameTop - origin.top;
    // Moves the start back by half the spare room. In the example, the width decides, the height
    // covers 3600 units for a frame of 2400, and the start moves up by 600 units, which is 50 of
    // the 300 rows.
    if (fromHeight)
        startX -= int32_t((double(FH) * W / H - FW + 0.5) * 0.5);
    else
        startY -= int32_t((double(FW) * H / W - FH + 0.5) * 0.5);
    // Can be negative or lie before the window; the pixels there fail the inside test and become
    // background.
    const int32_t firstX = int32_t(startX * xScale + 0.5);
    const int32_t firstY = int32_t(startY * yScale + 0.5);

    const RotationMap turn(windowLeft, windowTop, windowRight, windowBottom, angle, orientation);
    const bool turned = angle != 0.0f || orientation != kOrientNone;
    const bool rgb = IsRgbImage(*image);
    const UImage::ReadLock lock(*image);
    const int32_t lastColumn = image->PixelsPerLine() - 2;
    const int32_t lastLine = header.lines - 2;

    const ByteMaps maps(redTable, greenTable, blueTable);
    const int channel = SourceChannel(scanMode);
    // A gray bitmap has no spare colour, so the background is drawn as the gray level of its green
    // byte.
    const uint8_t backgroundGray = GetGValue(backgroundColor);
    const int stride = RowStride(W, bitCount);
    CubeDither dither(kind == Kind::Dithered ? W : 0);

    int32_t y = firstY;
    int32_t rowStep = 0;
    for (int row = 0; row < H; ++row) {
        uint8_t* out = dib.bits + size_t(H - 1 - row) * stride;
        dither.StartRow();
        int32_t x = firstX;
        int32_t columnStep = 0;
        for (int column = 0; column < W; ++column) {
            // The window is tested on the unturned position, so the frame keeps its upright
            // outline while its contents are turned.
            bool inside = x >= windowLeft && x < windowRight && y >= windowTop && y < windowBottom;
            int32_t sx = x;
            int32_t sy = y;
            // Finds the image pixel to show at this place. Only sx and sy are turned; x and y go
            // on in even steps.
            if (inside && turned)
                turn.MapXY(x, y, sx, sy);
            // Turning can lead outside the image even from within the window, so the source
            // position is checked again before it is read.
            inside = inside && sx >= 0 && sx <= lastColumn && sy >= 0 && sy <= lastLine;
            uint8_t r = 0, g = 0, b = 0, v = 0;
            if (inside && rgb && lock.Data()) {
                const uint8_t* p = lock.Data() + size_t(sy) * size_t(header.bytesPerLine) + size_t(sx) * 3;
                r = maps.channel[0][p[0]];
                g = maps.channel[1][p[1]];
                b = maps.channel[2][p[2]];
                v = GrayOf(maps, channel, p[0], p[1], p[2]);
            }
            switch (kind) {
            case Kind::Color24:
                if (!inside) {
                    r = GetRValue(backgroundColor);
                    g = GetGValue(backgroundColor);
                    b = GetBValue(backgroundColor);
                }
                out[3 * column] = b;
                out[3 * column + 1] = g;
                out[3 * column + 2] = r;
                break;
            case Kind::Dithered:
                if (inside) {
                    // Dithered one by one, unlike whole rows in FillDibLines, because background
                    // pixels may lie between image pixels and must stop the error.
                    out[column] = dither.Quantize(column, r, g, b);
                } else {
                    out[column] = kCubeColours;
                    dither.Skip(column);
                }
                break;
            case Kind::Gray:
                out[column] = inside ? v : backgroundGray;
                break;
            case Kind::Lineart:
                out[column] = inside ? (v >= 128 ? 1 : 0) : 2;
                break;
            }
            x += step[columnStep];
            columnStep = columnStep + 1 == n ? 0 : columnStep + 1;
        }
        y += step[rowStep];
        rowStep = rowStep + 1 == n ? 0 : rowStep + 1;
    }

    return frameDib;
}

// Draws through BuildFrameDib and so changes the view's display resolution. The result is 0 on
// every path.
int UWndEZView::DrawFrameImage(HDC dc, int left, int top, int right, int bottom, int frameLeft, int frameTop,
                               int frameRight, int frameBottom, float angle, int32_t orientation)
{
    if (!image || !image->HasPixels())
        return 0;
    const int W = right - left;
    const int H = bottom - top;
    const TRect frame(frameLeft, frameTop, frameRight, frameBottom);
    if (W <= 0 || H <= 0 || frame.Width() <= 0 || frame.Height() <= 0)
        return 0;
    const std::unique_ptr<FrameDib> frameDib = BuildFrameDib(W, H, frame, angle, orientation);
    if (!frameDib)
        return 0;
    FrameDib& dib = *frameDib;
    const int colourCount = int(dib.info->bmiHeader.biClrUsed);

    HPALETTE palette = nullptr;
    HPALETTE oldPalette = nullptr;
    UINT usage = DIB_RGB_COLORS;
    // The palette is made from the bitmap's own colours, as the shared view palettes have no entry
    // set aside for the background.
    if (!trueColorDisplay && colourCount) {
        std::vector<PALETTEENTRY> entries(static_cast<size_t>(colourCount));
        // The colours must be read before UsePaletteIndices writes indices over them.
        for (int i = 0; i < colourCount; ++i)
            entries[size_t(i)] = {dib.colours[i].rgbRed, dib.colours[i].rgbGreen, dib.colours[i].rgbBlue, 0};
        palette = MakePalette(entries.data(), colourCount);
        oldPalette = SelectPalette(dc, palette, FALSE);
        RealizePalette(dc);
        dib.UsePaletteIndices();
        usage = DIB_PAL_COLORS;
    }
    SetDIBitsToDevice(dc, left, top, DWORD(W), DWORD(H), 0, 0, 0, UINT(H), dib.bits, dib.info, usage);
    if (palette) {
        // The palette has to be out of the context before it can be deleted.
        SelectPalette(dc, oldPalette, FALSE);
        DeleteObject(palette);
    }
    return 0;
}

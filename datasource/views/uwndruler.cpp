/*
 * Draws a graduated ruler along one edge of a pane and a grid of coloured cells for a magnifier.
 * The ruler's setters store a value and go through Update, which turns the unit into a tick
 * distance and a label factor and repaints a visible window. Before SetupWindow has made the label
 * font and set setUpDone, Update does nothing, so the setters may run earlier. Markers are
 * inverted onto the strip, and markersShown records whether they are on screen. The magnifier lays
 * out its cells in SetupWindow and gets their colours through SetColors.
 */
#include "uwndruler.h"

#include "support/support.h"
#include "views_ids.h"

#include <owl/uiborder.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr COLORREF kLightGray = RGB(192, 192, 192);
constexpr COLORREF kMarkerColor = RGB(0, 0, 255);
// Ticks start this far inside the ruler's inner edge, clear of its border.
constexpr int kTickInset = 3;
constexpr int kLabelLineSpacing = 8;
// Row 2, column 3 of the 7 by 5 grid, counted row by row: 2 * 7 + 3 = 17. It must follow a change
// of kColumns or kRows.
constexpr int kCentreCell = 17;

std::string Number(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

} // namespace

// --- Ruler ----------------------------------------------------------------------

UWndRuler::UWndRuler(TWindow* parent, int32_t isVertical)
    : TWindow(parent), vertical(isVertical ? 1 : 0), horizontal(isVertical ? 0 : 1)
{
    Attr.Style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    SetBkgndColor(kLightGray);
}

UWndRuler::~UWndRuler() = default;

void UWndRuler::SetupWindow()
{
    TWindow::SetupWindow();
    LOGFONTA font{};
    font.lfHeight = 10;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = ANSI_CHARSET;
    font.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    std::strcpy(font.lfFaceName, "Small Fonts");
    labelFont = std::make_unique<TFont>(font);
    setUpDone = 1;
    Update();
}

void UWndRuler::Update()
{
    if (!setUpDone)
        return;
    constexpr float kCentimetre = 0.5f / 2.54f;
    // halfStep is the distance between ticks in inches, labelFactor the amount a label grows over
    // two ticks. Centimetres and millimetres share the same ticks and differ in their numbers: 1,
    // 2, 3 against 10, 20, 30. An unknown code counts as inches.
    switch (rulerUnit) {
    case kRulerCm: labelFactor = 1; halfStep = kCentimetre; break;
    case kRulerMm: labelFactor = 10; halfStep = kCentimetre; break;
    case kRulerPixel: labelFactor = pixelResolution; halfStep = 0.5f; break;
    case kRulerPica: labelFactor = 6; halfStep = 0.5f; break;
    case kRulerPoint: labelFactor = 72; halfStep = 0.5f; break;
    default: labelFactor = 1; halfStep = 0.5f; break;
    }
    if (IsWindowVisible()) {
        Invalidate(true);
        UpdateWindow();
    }
}

void UWndRuler::SetUnit(int32_t code, int32_t resolution)
{
    rulerUnit = code;
    if (code == kRulerPixel)
        pixelResolution = resolution;
    Update();
}

void UWndRuler::SetOrigin(int32_t pixels)
{
    origin = pixels;
    Update();
}

void UWndRuler::SetLength(int32_t length)
{
    lengthInches = float(length) * (1.0f / 1200.0f);
    Update();
}

void UWndRuler::SetPixelsPerInch(int32_t pixels)
{
    if (pixels == pixelsPerInch)
        return;
    pixelsPerInch = pixels;
    Update();
}

void UWndRuler::SetScrollOffset(int32_t pixels)
{
    if (pixels == scrollOffset)
        return;
    scrollOffset = pixels;
    Update();
}

// Scrolling shortens the strip but leaves its start at origin: 8.5 inches at 28 pixels per inch
// are 238 pixels, and a scroll offset of 100 leaves 138. Scrolled beyond the length, the rectangle
// is empty and Paint draws no strip.
TRect UWndRuler::GetRulerRect() const
{
    TRect r = GetClientRect();
    const int32_t length = int32_t(float(pixelsPerInch) * lengthInches - float(scrollOffset));
    if (horizontal) {
        r.left += origin;
        r.right = std::min<LONG>(r.right, r.left + length);
    } else {
        r.top += origin;
        r.bottom = std::min<LONG>(r.bottom, r.top + length);
    }
    return r;
}

bool UWndRuler::EvEraseBkgnd(HDC dc)
{
    TileBitmapResource(dc, GetClientRect(), IDB_TEXTURE, 0, 0);
    return true;
}

void UWndRuler::Paint(TDC& dc, bool, TRect&)
{
    const TRect ruler = GetRulerRect();
    if (!ruler.IsEmpty()) {
        TileBitmapResource(dc, ruler, IDB_RULER_TEXTURE, 0, 0);
        TUIBorder(ruler, TUIBorder::ButtonUp).Paint(dc);
        DrawTicks(dc, ruler);
    }
    // The strip has just been painted over, so the old markers are gone; DrawMarkers then turns
    // the flag back to 1.
    markersShown = 0;
    DrawMarkers(dc);
}

void UWndRuler::DrawTicks(TDC& dc, const TRect& ruler)
{
    // A step of zero pixels would keep the tick loop below from ever reaching its end.
    if (pixelsPerInch <= 0 || halfStep <= 0.0f || !labelFont)
        return;
    // Zero lies in the middle of a horizontal ruler and at the start of a vertical one. For 8.5
    // inches, half-inch ticks and no scrolling, start is -4.25 and first is -8; t is then 0.25
    // inch, so at 28 pixels per inch the first tick stands 7 pixels after origin and reads 4.
    const float middle = horizontal ? lengthInches * 0.5f : 0.0f;
    const float start = float(scrollOffset) / float(pixelsPerInch) - middle;
    const int32_t first = int32_t(start / halfStep);
    const float t = float(first) * halfStep + middle;
    const int32_t firstPosition = int32_t(t * float(pixelsPerInch) - float(scrollOffset)) + origin;

    HGDIOBJ oldFont = SelectObject(dc, *labelFont);
    // A deliberately wide estimate: it multiplies half steps, not whole ones, and carries a minus
    // sign that the drawn labels lack.
    const int widest = int32_t(-lengthInches / halfStep * float(labelFactor));
    const int textWidth = dc.GetTextExtent(Number(widest)).cx;
    const float span = float(pixelsPerInch) * halfStep * 2.0f;
    // The text width in whole steps, rounded up and doubled to count half steps, so labels fall on
    // even indices. With steps of 28 pixels, a 20-pixel text gives 2, a label at each whole tick;
    // a 40-pixel text gives 4, a label at every second one.
    const int32_t every = int32_t((float(textWidth) + span - 1.0f) / span) * 2;

    const int end = horizontal ? ruler.right : ruler.bottom;
    const int begin = horizontal ? ruler.left : ruler.top;
    const int inner = (horizontal ? ruler.bottom : ruler.right) - kTickInset;
    SetBkMode(dc, TRANSPARENT);
    for (int32_t k = 0;; ++k) {
        const int32_t index = first + k;
        const int position = int32_t(float(pixelsPerInch) * halfStep * float(k)) + firstPosition;
        if (position >= end)
            break;
        // When scrolled, truncation can place the first tick before the visible start.
        if (position < begin)
            continue;
        const bool whole = index % 2 == 0;
        // A text without width makes every 0, which must not reach the modulo.
        const std::string label =
            every != 0 && index % every == 0 ? Number(std::abs(index / 2 * labelFactor)) : std::string();
        // White is drawn first, one pixel further along, then black over it, for an engraved look.
        // With a tickLength of 4, a half tick is 2 pixels long in white and 3 in black.
        for (int pass = 0; pass < 2; ++pass) {
            const bool white = pass == 0;
            const int at = white ? position + 1 : position;
            const int length = whole ? tickLength : tickLength / 2 + (white ? 0 : 1);
            SelectObject(dc, GetStockObject(white ? WHITE_PEN : BLACK_PEN));
            SetTextColor(dc, white ? RGB(255, 255, 255) : RGB(0, 0, 0));
            if (horizontal) {
                dc.MoveTo(at, inner);
                dc.LineTo(at, inner - length);
            } else {
                dc.MoveTo(inner, at);
                dc.LineTo(inner - length, at);
            }
            if (label.empty())
                continue;
            const TSize extent = dc.GetTextExtent(label);
            if (horizontal) {
                dc.TextOut(at - extent.cx / 2, ruler.top, label);
                continue;
            }
            const int characters = int(label.size());
            // Vertical labels are stacked digit by digit: two digits for a tick at 100 start at 94
            // and 102.
            const int x = std::max<int>(ruler.left + 2, inner - length - extent.cx / characters);
            for (int i = 0; i < characters; ++i)
                dc.TextOut(x, at - 3 * characters + i * kLabelLineSpacing, label.substr(size_t(i), 1));
        }
    }
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, oldFont);
}

// Inverting lines: drawing the same pair again removes it.
void UWndRuler::DrawMarkers(HDC dc)
{
    const TRect ruler = GetRulerRect();
    TPen pen(kMarkerColor);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    const int oldMode = SetROP2(dc, R2_NOTXORPEN);
    for (int i = 0; i < 2; ++i) {
        const int32_t m = markers[i];
        // Equal markers are drawn once, since a second inversion would erase the first.
        if (m == -1 || (i == 1 && m == markers[0]))
            continue;
        // From 1/1200 inch to window pixels: 600 at 28 pixels per inch is 14, before scrolling and
        // origin.
        const int position = int32_t(double(m) * pixelsPerInch / 1200.0 - scrollOffset + origin);
        if (horizontal && position >= ruler.left && position < ruler.right) {
            MoveToEx(dc, position, ruler.top, nullptr);
            LineTo(dc, position, ruler.bottom);
        } else if (vertical && position >= ruler.top && position < ruler.bottom) {
            MoveToEx(dc, ruler.left, position, nullptr);
            LineTo(dc, ruler.right, position);
        }
    }
    SetROP2(dc, oldMode);
    SelectObject(dc, oldPen);
    markersShown = !markersShown;
}

void UWndRuler::SetMarkers(int32_t first, int32_t second)
{
    if (!HWindow) {
        markers[0] = first;
        markers[1] = second;
        return;
    }
    TClientDC dc(HWindow);
    // The old lines must be removed while markers still holds their positions; inverting at the
    // new ones would leave them behind.
    if (markersShown)
        DrawMarkers(dc);
    markers[0] = first;
    markers[1] = second;
    DrawMarkers(dc);
}

// --- Magnifier ------------------------------------------------------------------

UWndMicro::UWndMicro(TWindow* parent, const char* caption, TModule* module) : TWindow(parent, caption, module)
{
    SetBkgndColor(kLightGray);
    std::fill(std::begin(cellColors), std::end(cellColors), RGB(255, 255, 255));
}

void UWndMicro::SetupWindow()
{
    TWindow::SetupWindow();
    const TRect client = GetClientRect();
    const int width = client.Width();
    const int height = client.Height();
    const int cellWidth = (width + columns - 1) / columns;
    const int cellHeight = (height + rows - 1) / rows;
    const int dx = (columns * cellWidth - width) / 2;
    const int dy = (rows * cellHeight - height) / 2;
    for (int i = 0; i < columns * rows; ++i) {
        const int row = i / columns;
        const int column = i % columns;
        TRect cell(client.left + column * cellWidth, client.top + row * cellHeight,
                   client.left + (column + 1) * cellWidth, client.top + (row + 1) * cellHeight);
        cellRects[i] = cell.Offset(dx, dy).Inflate(1, 1);
        cellColors[i] = RGB(255, 255, 255);
    }
}

void UWndMicro::Paint(TDC& dc, bool, TRect&)
{
    dc.SaveDC();
    dc.IntersectClipRect(GetClientRect());
    for (int i = 0; i < columns * rows; ++i) {
        TBrush brush(cellColors[i]);
        TPen pen(cellColors[i]);
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        dc.Rectangle(cellRects[i]);
        // Brush and pen must leave the DC before they are destroyed at the end of this pass.
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
    }
    const TRect& centre = cellRects[kCentreCell];
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    // With a black pen this mode inverts the pixels below, so the frame shows on dark and light
    // cells. RestoreDC undoes it together with the clipping.
    dc.SetROP2(R2_NOTXORPEN);
    dc.Rectangle(TRect(centre.left + 2, centre.top + 2, centre.right - 3, centre.bottom - 3));
    dc.RestoreDC();
}

void UWndMicro::SetColors(const COLORREF* colours, int32_t columnCount, int32_t rowCount)
{
    if (columnCount != columns || rowCount != rows)
        return;
    std::copy(colours, colours + columns * rows, cellColors);
    if (!HWindow)
        return;
    Invalidate(false);
    UpdateWindow();
}

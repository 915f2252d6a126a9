/*
 * Turns mouse and key input on a picture-drawn slider into scroll notifications, and moves the
 * thumb when SetPosition is called. The base class runs input, dragging, limits and painting,
 * while the horizontal class supplies the geometry, the hit zones and the track. SetupWindow has
 * to measure the end pictures before a value can be turned into a point. A drag keeps one device
 * context in SliderDrag until EndDrag, and SetPosition draws through it meanwhile. The thumb is
 * moved by copying its screen pixels, so thumbRect and thumbRegion must match what is shown.
 */
#include "uslider.h"

#include "support/support.h"
#include "ubutton.h"
#include "views_ids.h"

#include <utility>

namespace {

// RAII for a region made here.
class Region {
public:
    // CombineRgn needs an existing region as its destination, so an empty one is made here.
    Region() : handle(CreateRectRgn(0, 0, 0, 0)) {}
    ~Region() { DeleteObject(handle); }
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;
    operator HRGN() const { return handle; }

private:
    HRGN handle;
};

} // namespace

// --- USlider -----------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(USlider, TScrollBar)
    EV_MESSAGE(WM_GETDLGCODE, EvGetDlgCode)
    EV_WM_LBUTTONDOWN
    EV_WM_LBUTTONDBLCLK
    EV_WM_MOUSEMOVE
    EV_WM_LBUTTONUP
    EV_WM_KEYDOWN
    EV_MESSAGE(WM_SETFOCUS, EvFocus)
    EV_MESSAGE(WM_KILLFOCUS, EvFocus)
END_RESPONSE_TABLE

USlider::USlider(TWindow* parent, int id, int x, int y, int width, int height, int thumbId, int leftEndId,
                 int rightEndId, int cursorId, TModule* module)
    : TScrollBar(parent, id, x, y, width, height, true, module),
      trackTop(0),
      leftMargin(0),
      rightMargin(0),
      thumbBitmap(thumbId),
      leftEndBitmap(leftEndId),
      rightEndBitmap(rightEndId),
      cursorId(cursorId)
{
}

USlider::~USlider()
{
    EndDrag();
}

void USlider::GetWindowClass(WNDCLASSA& wndClass)
{
    TScrollBar::GetWindowClass(wndClass);
    wndClass.lpszClassName = GetClassName();
    wndClass.hCursor = LoadCursorA(*Module, MAKEINTRESOURCEA(cursorId));
}

void USlider::GetRange(int& min, int& max) const
{
    min = minValue;
    max = maxValue;
}

// Also widens the limits back to the full range, so narrower limits have to be set after this
// call. The position is left as it was.
void USlider::SetRange(int min, int max)
{
    minValue = min;
    maxValue = max;
    // The divisor in PointFromValue, so it must not be 0: 5 to 5 gives 1, while 0 to 100 and 100
    // to 0 both give 100.
    range = max == min ? 1u : (max > min ? uint32_t(max - min) : uint32_t(min - max));
    lowLimit = min;
    highLimit = max;
    if (HWindow)
        Invalidate(true);
}

void USlider::SetTickGap(int32_t gap, bool snapOn)
{
    tickGap = gap;
    snap = snapOn;
    if (HWindow)
        Invalidate(true);
}

// Clamps to the range, then to the limits, then rounds to the nearest tick counted from minValue.
// With minimum 0 and gap 10, 47 becomes (47 + 5) / 10 = 5 ticks, or 50, and 44 becomes 40.
int32_t USlider::SnapValue(int32_t value) const
{
    if (value > maxValue)
        value = maxValue;
    if (value < minValue)
        value = minValue;
    if (value > highLimit)
        value = highLimit;
    if (value < lowLimit)
        value = lowLimit;
    // A gap of 0 or less snaps nothing (it would divide by it).
    if (snap && tickGap > 0)
        value = ((value + tickGap / 2 - minValue) / tickGap) * tickGap + minValue;
    return value;
}

void USlider::SetPosition(int value)
{
    // NotifyOwner packs the value into 16 bits without its sign: -5 travels as 65531, and 65531 -
    // 65536 is -5 again.
    if (value > 60000)
        value -= 65536;
    if (value > highLimit || value < lowLimit)
        return;
    value = SnapValue(value);
    if (HWindow) {
        // During its own drag the slider draws through the context the drag already holds;
        // otherwise a short-lived one will do.
        if (SliderDrag::dc && SliderDrag::window == HWindow) {
            MoveThumb(SliderDrag::dc, value);
        } else {
            TClientDC dc(HWindow);
            MoveThumb(dc, value);
        }
    }
    position = value;
}

void USlider::SetupWindow()
{
    // The scroll bar's own set-up would also move the thumb to 0.
    TControl::SetupWindow();
    SetRange(0, 100);
    leftEndSize = DibResourceSize(leftEndBitmap);
    rightEndSize = DibResourceSize(rightEndBitmap);
    // PointFromValue adds 1 to the left margin, so these two offsets make the thumb run exactly
    // between the end pictures. With a width of 200, ends of 16 and a thumb of 10, the margins are
    // 15 and 17, the travel is 158, and the thumb's left edge goes from 16 to 174, its right edge
    // stopping at 184.
    leftMargin = leftEndSize.cx - 1;
    rightMargin = rightEndSize.cx + 1;
    const int top = int((GetClientRect().Height() - leftEndSize.cy) * 0.5 + 0.5);
    trackTop = top < 0 ? 0 : top;
    const POINT p = PointFromValue(position);
    const SIZE thumb = DibResourceSize(thumbBitmap);
    thumbRect = {p.x, p.y, p.x + thumb.cx, p.y + thumb.cy};
    MakeThumbRegion();
}

// A slider whose window goes while it holds the drag gives the drag up.
void USlider::CleanupWindow()
{
    EndDrag();
    TScrollBar::CleanupWindow();
}

// Makes the region once from thumbRect; afterwards MoveThumb shifts both by the same distance. It
// has to run after thumbRect is set.
void USlider::MakeThumbRegion()
{
    if (!thumbRegion)
        thumbRegion = std::make_unique<TRegion>(TRect(thumbRect));
}

// Moves the thumb by copying it on the screen, then repaints only the part of its old place that
// it no longer covers. A value outside the range changes nothing.
void USlider::MoveThumb(HDC dc, int32_t value)
{
    if (value < minValue || value > maxValue)
        return;
    const POINT p = PointFromValue(value);
    TRect moved(thumbRect);
    moved.Offset(p.x - thumbRect.left, p.y - thumbRect.top);
    if (!thumbRegion) {
        thumbRect = moved;
        DrawTrack(dc);
        DrawThumb(dc);
        return;
    }
    // The old shape is saved first because the thumb region itself is shifted in place.
    Region old;
    CombineRgn(old, *thumbRegion, nullptr, RGN_COPY);
    OffsetRgn(*thumbRegion, moved.left - thumbRect.left, moved.top - thumbRect.top);
    SelectClipRgn(dc, *thumbRegion);
    BitBlt(dc, moved.left, moved.top, moved.Width(), moved.Height(), dc, thumbRect.left, thumbRect.top, SRCCOPY);
    thumbRect = moved;
    Region uncovered;
    // Old shape minus new shape: a 10-pixel thumb moved 3 to the right leaves a strip 3 wide.
    // DrawTrack is clipped to it and cannot paint over the thumb. The clip stays in the context
    // afterwards.
    CombineRgn(uncovered, old, *thumbRegion, RGN_DIFF);
    SelectClipRgn(dc, uncovered);
    DrawTrack(dc);
}

void USlider::DrawThumb(HDC dc)
{
    // While dragging, MoveThumb carries the thumb's pixels along. EvLButtonUp clears the flag
    // before it calls this, or the final redraw would be skipped.
    if (dragging)
        return;
    StretchDibResource(dc, thumbRect, thumbBitmap);
}

// Splits the update area into the thumb's part and the rest, so that the track is never painted
// over the thumb.
void USlider::EvPaint()
{
    TPaintDC dc(HWindow);
    if (!thumbRegion) {
        DrawTrack(dc);
        DrawThumb(dc);
        return;
    }
    Region update;
    SetRectRgn(update, dc.Ps.rcPaint.left, dc.Ps.rcPaint.top, dc.Ps.rcPaint.right, dc.Ps.rcPaint.bottom);
    Region clip;
    CombineRgn(clip, *thumbRegion, update, RGN_AND);
    SelectClipRgn(dc, clip);
    DrawThumb(dc);
    CombineRgn(clip, update, *thumbRegion, RGN_DIFF);
    SelectClipRgn(dc, clip);
    ValidateRgn(HWindow, *thumbRegion);
    DrawTrack(dc);
}

bool USlider::EvEraseBkgnd(HDC dc)
{
    TileSkinTexture(dc, GetClientRect(), *this);
    return true;
}

// Turns a cursor position into the thumb's top-left corner. A thumb gripped 4 pixels from its left
// edge, with the cursor at 104, is at 100, so it does not jump to the cursor.
POINT USlider::DragPoint(const TPoint& point) const
{
    return {point.x - SliderDrag::offset.x, point.y - SliderDrag::offset.y};
}

void USlider::EvLButtonDown(UINT, TPoint point)
{
    if (::GetFocus() != HWindow)
        SetFocus();
    // Zones 0 to 5 are sent as scroll codes of the same number; -1 does nothing.
    const int32_t zone = ZoneAt(point);
    if (zone >= 0 && zone <= 3) {
        NotifyOwner(zone, 0);
    } else if (zone == 4) {
        NotifyOwner(4, SnapValue(ValueFromPoint(point)));
    } else if (zone == 5) {
        // SliderDrag has room for one drag, so an earlier holder must release its context and
        // capture before the fields are overwritten.
        if (SliderDrag::window)
            if (auto* other = dynamic_cast<USlider*>(GetWindowPtr(SliderDrag::window)))
                other->EndDrag();
        dragging = true;
        ::SetCapture(HWindow);
        SliderDrag::window = HWindow;
        SliderDrag::dc = ::GetDC(HWindow);
        DrawThumb(SliderDrag::dc);
        // Must be stored before DragPoint is used below, since DragPoint subtracts it.
        SliderDrag::offset = {point.x - thumbRect.left, point.y - thumbRect.top};
        const int32_t value = SnapValue(ValueFromPoint(DragPoint(point)));
        NotifyOwner(9, value);
        NotifyOwner(5, value);
    }
}

void USlider::EvMouseMove(UINT keys, TPoint point)
{
    if (!dragging || !SliderDrag::dc)
        return;
    // The button came up without this window hearing of it, so the move is treated as the release.
    if (!(keys & MK_LBUTTON)) {
        EvLButtonUp(keys, point);
        return;
    }
    NotifyOwner(5, SnapValue(ValueFromPoint(DragPoint(point))));
}

void USlider::EvLButtonUp(UINT, TPoint point)
{
    const int32_t value = SnapValue(ValueFromPoint(DragPoint(point)));
    if (dragging) {
        dragging = false;
        // The parent may answer by calling SetPosition, which still needs the drag's context;
        // EndDrag therefore comes last.
        NotifyOwner(4, value);
        if (SliderDrag::dc && SliderDrag::window == HWindow) {
            // MoveThumb leaves the context clipped to the strip it uncovered, so the thumb's own
            // clip is set again before drawing.
            if (thumbRegion)
                SelectClipRgn(SliderDrag::dc, *thumbRegion);
            DrawThumb(SliderDrag::dc);
        }
        EndDrag();
    }
    // Sent for a release without a drag too, so clicks on the ends and the track are also closed.
    NotifyOwner(8, value);
}

// Can be called at any time and more than once: if another slider holds the drag, or the window is
// gone, only this slider's own flag is cleared.
void USlider::EndDrag()
{
    dragging = false;
    if (SliderDrag::window != HWindow || !HWindow)
        return;
    if (::GetCapture() == HWindow)
        ::ReleaseCapture();
    if (SliderDrag::dc)
        ::ReleaseDC(HWindow, SliderDrag::dc);
    SliderDrag::dc = nullptr;
    SliderDrag::window = nullptr;
}

void USlider::EvKeyDown(UINT key, UINT repeatCount, UINT)
{
    int code = -1;
    switch (key) {
    case VK_PRIOR: code = SB_PAGEUP; break;
    case VK_NEXT: code = SB_PAGEDOWN; break;
    case VK_END: code = SB_BOTTOM; break;
    case VK_HOME: code = SB_TOP; break;
    case VK_LEFT:
    case VK_UP: code = SB_LINEUP; break;
    case VK_RIGHT:
    case VK_DOWN: code = SB_LINEDOWN; break;
    default: return;
    }
    // A repeat count of 3 sends three notifications and then one end of scroll. The position is
    // read anew each time, since the parent may have moved the slider in between.
    for (UINT i = 0; i < repeatCount; ++i)
        NotifyOwner(code, position);
    NotifyOwner(SB_ENDSCROLL, position);
}

// --- UHSlider ----------------------------------------------------------------

UHSlider::UHSlider(TWindow* parent, int id, int x, int y, int width, int height, int trackTop, int leftMargin,
                   int rightMargin, int thumbId, int leftEndId, int rightEndId, int cursorId, TModule* module)
    : USlider(parent, id, x, y, width, height == 0 ? 32 : height, thumbId, leftEndId, rightEndId, cursorId, module)
{
    this->trackTop = trackTop;
    this->leftMargin = leftMargin;
    this->rightMargin = rightMargin;
    SetTickGap(1, false);
    // Without a border the client area is as large as the window, which the geometry relies on
    // when it uses Attr.W and Attr.H.
    Attr.Style = (Attr.Style | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS) & ~(WS_BORDER | WS_DLGFRAME);
}

void UHSlider::SetupWindow()
{
    USlider::SetupWindow();
    setUp = 1;
}

// The thumb's travel; 0 or less for a slider narrower than its pictures.
int32_t UHSlider::Travel() const
{
    return Attr.W - DibResourceSize(thumbBitmap).cx - leftMargin - rightMargin;
}

POINT UHSlider::PointFromValue(int32_t value)
{
    const int32_t travel = Travel();
    if (travel <= 0)
        return {leftMargin + 1, trackTop};
    // With a travel of 158, a range of 100 and a left margin of 15, value 50 gives 7900 / 100 =
    // 79, so the thumb's left edge is at 15 + 1 + 79 = 95.
    const uint32_t scaled = uint32_t(value - minValue) * uint32_t(travel);
    return {leftMargin + 1 + int32_t(scaled / range), trackTop};
}

// The inverse of PointFromValue: 95 gives 79 * 100 / 158 = 50. Points beyond the track give values
// beyond the range, which callers pass through SnapValue.
int32_t UHSlider::ValueFromPoint(POINT point)
{
    const int32_t travel = Travel();
    if (travel <= 0)
        return minValue;
    return ((point.x - leftMargin - 1) * int32_t(range)) / travel + minValue;
}

void UHSlider::NotifyOwner(int code, int32_t value)
{
    const WPARAM wParam = MAKEWPARAM(code, uint16_t(value));
    ::SendMessageA(GetParentHandle(), WM_HSCROLL, wParam, reinterpret_cast<LPARAM>(HWindow));
}

// The order of the tests matters: the thumb wins over all else, and anything level with its bottom
// or lower asks for a jump to that point. The end zones go by place, even when the end pictures
// are swapped.
int32_t UHSlider::ZoneAt(POINT point)
{
    const TPoint p(point);
    if (thumbRegion ? thumbRegion->Contains(p) : TRect(thumbRect).Contains(p))
        return 5;
    if (p.y >= thumbRect.bottom)
        return 4;
    const int w = Attr.W;
    if (p.x >= w - rightEndSize.cx && p.x < w && p.y >= trackTop && p.y < trackTop + rightEndSize.cy)
        return 1;
    if (p.x >= 0 && p.x < leftEndSize.cx && p.y >= trackTop && p.y < trackTop + leftEndSize.cy)
        return 0;
    if (p.x < thumbRect.left)
        return 2;
    // Above the thumb but within its width, where a click has no direction.
    if (p.x < thumbRect.right)
        return -1;
    return 3;
}

void UHSlider::DrawTrack(HDC dc)
{
    const int w = Attr.W;
    const int h = Attr.H;
    TileSkinTexture(dc, GetClientRect(), *this);
    const TRect track(leftEndSize.cx, trackTop, w - rightEndSize.cx, h - trackTop);
    const int t = track.Width();
    if (t > 0 && channel >= 0 && channel <= 4) {
        // The track is drawn as 64 bands, with the width rounded up: a track of 168 gets bands of
        // 3. The last starts at 166 and is cut at 168 by the intersection.
        const int bandWidth = (t + 63) / 64;
        for (int off = 0; off <= 252; off += 4) {
            const int left = track.left + int(off * (1.0 / 255) * t);
            const TRect band = TRect(left, track.top, left + bandWidth, track.bottom) & track;
            // At offset 100 with dark at the left, white is 100 and a is 25, so a red track gets
            // RGB(100, 25, 25).
            const int white = endOrder ? off : 255 - off;
            const int a = white / 4;
            COLORREF colour = RGB(white, white, white);
            if (channel == 0)
                colour = RGB(white, a, a);
            else if (channel == 1)
                colour = RGB(a, white, a);
            else if (channel == 2)
                colour = RGB(a, a, white);
            HBRUSH brush = CreateSolidBrush(colour);
            FillRect(dc, &band, brush);
            DeleteObject(brush);
        }
    }
    DrawEnds(dc);
}

void UHSlider::DrawEnds(HDC dc)
{
    const int w = Attr.W;
    RECT left{0, trackTop, leftEndSize.cx, trackTop + leftEndSize.cy};
    RECT right{w - rightEndSize.cx, trackTop, w, trackTop + rightEndSize.cy};
    if (endOrder == 0)
        std::swap(left, right);
    StretchDibResource(dc, left, leftEndBitmap);
    StretchDibResource(dc, right, rightEndBitmap);
}

// Before the window exists only the numbers are kept. The end sizes from set-up are not measured
// again, so new end pictures are stretched to the old rectangles.
void UHSlider::SetBitmaps(int thumbId, int leftEndId, int rightEndId, int cursor)
{
    thumbBitmap = thumbId;
    leftEndBitmap = leftEndId;
    rightEndBitmap = rightEndId;
    cursorId = cursor;
    if (!HWindow)
        return;
    {
        TClientDC dc(HWindow);
        DrawThumb(dc);
        DrawEnds(dc);
    }
    // Every slider shows the one slider cursor; the class keeps it.
    SetClassLongPtrA(HWindow, GCLP_HCURSOR,
                     reinterpret_cast<LONG_PTR>(LoadCursorA(*Module, MAKEINTRESOURCEA(cursorId))));
}

void UHSlider::SetChannel(int32_t newChannel)
{
    channel = newChannel;
    if (!HWindow)
        return;
    TClientDC dc(HWindow);
    DrawTrack(dc);
    DrawThumb(dc);
}

void UHSlider::SetEndOrder(int32_t order)
{
    const bool changed = order != endOrder;
    endOrder = order;
    if (changed && setUp)
        SetBitmaps(IDB_THUMB, IDB_LEFT_END, IDB_RIGHT_END, IDC_CURSOR_SLIDER);
}

bool UHSlider::EnableWindow(bool enable)
{
    // The system's answer is non-zero if the window was disabled before the call.
    const bool answer = ::EnableWindow(HWindow, enable) != 0;
    if (enable)
        SetBitmaps(IDB_THUMB, IDB_LEFT_END, IDB_RIGHT_END, IDC_CURSOR_SLIDER);
    else
        SetBitmaps(IDB_THUMB_OFF, IDB_LEFT_END_OFF, IDB_RIGHT_END_OFF, IDC_CURSOR_SLIDER);
    return answer;
}

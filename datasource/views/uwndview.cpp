/*
 * Keeps a zoom and a scroll origin over the image that the base view draws, and turns mouse, key,
 * timer and scroll bar messages into changes of the two. Zooming goes through ZoomAbout and
 * scrolling through ScrollBy; both hold the origin within GetScrollLimits. UpdateLayout decides
 * which bars are needed and clamps the origin again once they are placed. A left press starts a
 * drag with capture, a confined pointer and a timer, and either the release or a lost capture ends
 * it through EndDrag. GetTool decides what the drag or click does.
 */
#include "uwndview.h"

#include <owl/applicat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

constexpr int kAutoScrollMargin = 5;
constexpr int kAutoScrollStep = 5;
constexpr int kAutoScrollGrow = 3;

bool ZoomOutKeys()
{
    // GetKeyState is negative while the key is down.
    return GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_MENU) < 0;
}

TPoint CursorInClient(HWND window)
{
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(window, &p);
    return p;
}

// The 32-bit position of a thumb that the message cut to 16 bits: of the
// positions in the bar's range with the same low bits, the one nearest to
// the bar's own tracking position.
int ThumbPosition(int thumbPos, int trackPos, int minPos, int maxPos)
{
    // With a range of 0 to 200000, a thumb at 70000 arrives as 4464. The candidates are 4464,
    // 70000 and 135536, and a tracking position near 70000 picks the right one.
    const int64_t low = thumbPos & 0xFFFF;
    // Stays the answer when no candidate lies in the range; Scrolled clamps it afterwards.
    int64_t best = low;
    int64_t bestDistance = INT64_MAX;
    // Rounding down also works for a negative minimum, and 64-bit steps cannot overflow near the
    // largest int.
    for (int64_t high = int64_t(minPos) & ~int64_t(0xFFFF); high <= maxPos; high += 0x10000) {
        const int64_t candidate = high + low;
        if (candidate < minPos || candidate > maxPos)
            continue;
        const int64_t distance = std::llabs(candidate - trackPos);
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return int(best);
}

} // namespace

HCURSOR ViewCursor(int id)
{
    // The map owns the cursors until the program exits, so callers must not destroy a handle they
    // get.
    static std::map<int, std::unique_ptr<TCursor>> cursors;
    std::unique_ptr<TCursor>& cursor = cursors[id];
    if (!cursor)
        cursor = std::make_unique<TCursor>(GetGlobalModule(), id);
    return *cursor;
}

DEFINE_RESPONSE_TABLE1(UWndView, UWndEZView)
    EV_WM_HSCROLL
    EV_WM_VSCROLL
    EV_WM_LBUTTONDOWN
    EV_WM_MOUSEMOVE
    EV_WM_RBUTTONUP
    EV_WM_LBUTTONUP
    EV_WM_TIMER
    EV_WM_SETCURSOR
    EV_WM_ERASEBKGND
    EV_WM_KEYDOWN
    EV_MESSAGE(WM_CAPTURECHANGED, EvCaptureChanged)
END_RESPONSE_TABLE

UWndView::UWndView(TWindow* parent, const char* title, TModule* module) : UWndEZView(parent, title, module)
{
    Attr.Style &= ~WS_VISIBLE;
}

UWndView::~UWndView()
{
    // The clip rectangle is shared by the whole desktop and would outlast this window.
    if (dragging)
        ClipCursor(nullptr);
}

void UWndView::SetupWindow()
{
    UWndEZView::SetupWindow();
    // Matches hScrollShown and vScrollShown, which start at 0; PlaceScrollBar relies on these
    // flags to know what is on screen.
    ShowScrollBar(HWindow, SB_BOTH, FALSE);
}

int32_t UWndView::GetDisplayDpi()
{
    return std::max<int32_t>(1, int32_t(displayDpi * static_cast<long double>(zoom) * 0.01));
}

// --- Zoom ---------------------------------------------------------------------

void UWndView::ZoomAbout(int32_t newZoom, int x, int y, bool isImagePoint)
{
    // Clamping comes before the comparison, so a request for 7500 at a zoom of 5000 does nothing.
    newZoom = std::clamp(newZoom, zoomMin, zoomMax);
    if (newZoom == zoom)
        return;
    // The point has to become an image point before zoom changes, because the mapping between view
    // and image changes with it.
    const TPoint point = isImagePoint ? TPoint(x, y) : ViewToImage(TPoint(x, y));
    zoom = newZoom;
    layoutDirty = 1;
    // A first layout at the new zoom settles the bars, so the view size and limits read below are
    // the final ones. The second one, after the origin is set, moves the bars to it.
    UpdateLayout();

    const TRect view = GetViewRect();
    const TRect limits = GetScrollLimits();
    // Brings the point to the middle of the view, not back under the pointer. A point 500 pixels
    // from the image's left edge in a view 400 wide gives 500 - 200 = 300.
    const int sx = UnitsToPixels(point.x) - UnitsToPixels(imageArea.left) - view.Width() / 2;
    const int sy = UnitsToPixels(point.y) - UnitsToPixels(imageArea.top) - view.Height() / 2;
    scrollOrigin = TPoint(std::clamp<LONG>(sx, 0, limits.right), std::clamp<LONG>(sy, 0, limits.bottom));
    UpdateLayout();
    Redraw(1);
    UpdateScrollState();
}

void UWndView::ZoomActualSize()
{
    const TRect view = GetViewRect();
    ZoomAbout(100, view.left + view.Width() / 2, view.top + view.Height() / 2, false);
}

void UWndView::ZoomAtCenter(int32_t newZoom)
{
    const TRect view = GetViewRect();
    const TPoint centre = ViewToImage(TPoint(view.left + view.Width() / 2, view.top + view.Height() / 2));
    ZoomAbout(newZoom, centre.x, centre.y, true);
}

// --- Layout and scrolling -----------------------------------------------------

TRect UWndView::GetScrollLimits()
{
    // An area 1000 wide in a view 400 wide can scroll by 600. An image smaller than the view gives
    // 0, which pins the origin.
    const TRect view = GetViewRect();
    const TRect area = RectImageToView(imageArea);
    return {0, 0, std::max<LONG>(0, area.Width() - view.Width()), std::max<LONG>(0, area.Height() - view.Height())};
}

void UWndView::UpdateLayout()
{
    UWndEZView::UpdateLayout();
    if (!scrollBars || !HWindow)
        return;
    const int barHeight = GetSystemMetrics(SM_CYHSCROLL);
    const int barWidth = GetSystemMetrics(SM_CXHSCROLL);
    const TRect area = GetAreaInPixels();
    // The room of the bars now shown is added back, so the decision starts from the size without
    // bars and does not depend on the previous state.
    TRect view = GetViewRect();
    if (hScrollShown)
        view.bottom += barHeight;
    if (vScrollShown)
        view.right += barWidth;

    // Each bar takes room that can make the other one necessary. With 17-pixel bars, a room of 400
    // x 300 and an area of 395 x 320, the height calls for a vertical bar; that leaves 383 < 395,
    // so the horizontal one is needed too, with a range of 395 - 400 + 17 = 12.
    const bool needV = view.Height() - (view.Width() < area.Width() ? barHeight : 0) < area.Height();
    const bool needH = view.Width() < area.Width() || view.Width() - (needV ? barWidth : 0) < area.Width();

    // Held at 0 while showing or hiding a bar can send a size message from inside this method.
    sizeHandling = 0;
    PlaceScrollBar(SB_HORZ, needH, hScrollShown, area.Width() - view.Width() + (needV ? barWidth : 0), scrollOrigin.x);
    PlaceScrollBar(SB_VERT, needV, vScrollShown, area.Height() - view.Height() + (needH ? barHeight : 0),
                   scrollOrigin.y);
    sizeHandling = 1;
    hScrollShown = needH;
    vScrollShown = needV;

    // Read again because the bars may have changed the client area; an origin that was valid
    // before may now lie past the end.
    const TRect limits = GetScrollLimits();
    const TPoint clamped(std::clamp<LONG>(scrollOrigin.x, 0, limits.right),
                         std::clamp<LONG>(scrollOrigin.y, 0, limits.bottom));
    if (clamped.x != scrollOrigin.x && hScrollShown)
        SetScrollPos(HWindow, SB_HORZ, clamped.x, TRUE);
    if (clamped.y != scrollOrigin.y && vScrollShown)
        SetScrollPos(HWindow, SB_VERT, clamped.y, TRUE);
    scrollOrigin = clamped;
}

// A bar that is needed shows the range and the position; one that is not is
// hidden with an empty range. Showing or hiding resizes the client area.
void UWndView::PlaceScrollBar(int bar, bool needed, int32_t shown, int maxPos, int pos)
{
    if (needed) {
        if (!shown)
            ShowScrollBar(HWindow, bar, TRUE);
        SetScrollRange(HWindow, bar, 0, maxPos, FALSE);
        SetScrollPos(HWindow, bar, pos, TRUE);
        return;
    }
    if (shown)
        ShowScrollBar(HWindow, bar, FALSE);
    SetScrollRange(HWindow, bar, 0, 0, FALSE);
}

// The delta returned can be smaller than asked: from 590 with a limit of 600, a dx of 50 moves by
// 10.
TPoint UWndView::ScrollBy(int dx, int dy)
{
    const TRect limits = GetScrollLimits();
    const TPoint old = scrollOrigin;
    scrollOrigin = TPoint(std::clamp<LONG>(old.x + dx, 0, limits.right), std::clamp<LONG>(old.y + dy, 0, limits.bottom));
    const TPoint delta(scrollOrigin.x - old.x, scrollOrigin.y - old.y);
    if (delta.x == 0 && delta.y == 0)
        return delta;
    if (!HWindow)
        return delta;
    if (scrollBars) {
        SetScrollPos(HWindow, SB_HORZ, scrollOrigin.x, TRUE);
        SetScrollPos(HWindow, SB_VERT, scrollOrigin.y, TRUE);
    }
    const TRect view = GetViewRect();
    ScrollWindow(HWindow, -delta.x, -delta.y, &view, &view);
    // The strips the move uncovered, along the vertical and the horizontal edge.
    TRect strips[2] = {view, view};
    // The contents move against the origin. In a view from 0 to 400 a delta of 30 uncovers 370 to
    // 400 on the right. A delta of 0 makes the strip empty, and it is skipped below.
    if (delta.x > 0)
        strips[0].left = std::max(view.left, view.right - delta.x);
    else
        strips[0].right = std::min(view.right, view.left - delta.x);
    if (delta.y > 0)
        strips[1].top = std::max(view.top, view.bottom - delta.y);
    else
        strips[1].bottom = std::min(view.bottom, view.top - delta.y);
    for (const TRect& strip : strips) {
        if (strip.IsEmpty())
            continue;
        InvalidateRect(strip, false);
        // Painting one strip before the next is invalidated keeps the paint rectangle small; the
        // two together would be bounded by nearly the whole view.
        UpdateWindow();
    }
    return delta;
}

void UWndView::EvHScroll(UINT code, int thumbPos, HWND control)
{
    UWndEZView::EvHScroll(code, thumbPos, control);
    // A non-null control means the message came from a scroll bar control, not from the window's
    // own bar.
    if (!control)
        Scrolled(SB_HORZ, code, thumbPos);
}

void UWndView::EvVScroll(UINT code, int thumbPos, HWND control)
{
    UWndEZView::EvVScroll(code, thumbPos, control);
    if (!control)
        Scrolled(SB_VERT, code, thumbPos);
}

// A line step is a tenth of the view and a page a third: 40 and 133 pixels for a view of 400.
// Codes not listed, such as SB_ENDSCROLL, leave the position alone, so ScrollBy gets 0.
void UWndView::Scrolled(int bar, UINT code, int thumbPos)
{
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_POS | SIF_TRACKPOS;
    GetScrollInfo(HWindow, bar, &info);
    const TRect view = GetViewRect();
    const int extent = bar == SB_HORZ ? view.Width() : view.Height();
    const int current = info.nPos;
    int p = current;
    switch (code) {
    case SB_LINEUP: p = current - extent / 10; break;
    case SB_LINEDOWN: p = current + extent / 10; break;
    case SB_PAGEUP: p = current - extent / 3; break;
    case SB_PAGEDOWN: p = current + extent / 3; break;
    case SB_TOP: p = info.nMin; break;
    case SB_BOTTOM: p = info.nMax; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: p = ThumbPosition(thumbPos, info.nTrackPos, info.nMin, info.nMax); break;
    default: break;
    }
    p = std::clamp(p, info.nMin, std::max(info.nMin, info.nMax));
    SetScrollPos(HWindow, bar, p, TRUE);
    if (bar == SB_HORZ)
        ScrollBy(p - current, 0);
    else
        ScrollBy(0, p - current);
}

// --- Dragging -----------------------------------------------------------------

void UWndView::EvLButtonDown(UINT, const TPoint& point)
{
    DefaultProcessing();
    UpdateToolCursor();
    SetAutoScrollTimer(true);
    lastPoint = point;
    dragging = 1;
    // ClipCursor works in screen coordinates, so both corners are converted first.
    const TRect view = GetViewRect();
    TPoint corners[2] = {view.TopLeft(), view.BottomRight()};
    ClientToScreen(corners[0]);
    ClientToScreen(corners[1]);
    const RECT confine{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    ClipCursor(&confine);
    SetCapture(HWindow);
}

void UWndView::EvMouseMove(UINT keys, const TPoint& point)
{
    DefaultProcessing();
    MouseMove(keys, point);
}

void UWndView::MouseMove(UINT, const TPoint& point)
{
    if (!dragging || GetTool() != kToolHand)
        return;
    // The image follows the pointer, so the origin moves the other way: from x 100 to 90 scrolls
    // by +10.
    ScrollBy(lastPoint.x - point.x, lastPoint.y - point.y);
    lastPoint = point;
}

void UWndView::EndDrag()
{
    ClipCursor(nullptr);
    SetAutoScrollTimer(false);
}

void UWndView::EvLButtonUp(UINT keys, const TPoint& point)
{
    DefaultProcessing();
    UpdateToolCursor();
    // ReleaseCapture sends WM_CAPTURECHANGED before it returns. The flag keeps EvCaptureChanged
    // from ending the drag there, as this method ends it itself.
    releasing = 1;
    ReleaseCapture();
    releasing = 0;
    EndDrag();
    if (clickZoom && GetTool() == kToolZoom && GetViewRect().Contains(point)) {
        const bool out = (keys & MK_SHIFT) || ZoomOutKeys();
        // The fraction is dropped: zooming in goes 100, 150, 225, 337.
        const long double factor = out ? 0.6666666666666666 : 1.5;
        ZoomAbout(int32_t(zoom * factor), point.x, point.y, false);
    }
    dragging = 0;
}

void UWndView::EvRButtonUp(UINT, const TPoint& point)
{
    DefaultProcessing();
    if (GetTool() != kToolZoom)
        return;
    const long double factor = 0.6666666666666666;
    ZoomAbout(int32_t(zoom * factor), point.x, point.y, false);
}

LRESULT UWndView::EvCaptureChanged(WPARAM, LPARAM newCapture)
{
    if (dragging && !releasing && reinterpret_cast<HWND>(newCapture) != HWindow) {
        EndDrag();
        dragging = 0;
    }
    return 0;
}

void UWndView::SetAutoScrollTimer(bool on)
{
    if (!HWindow)
        return;
    KillTimer(kAutoScrollTimer);
    if (on)
        SetTimer(kAutoScrollTimer, kAutoScrollMs);
}

void UWndView::EvTimer(UINT id)
{
    DefaultProcessing();
    if (id != kAutoScrollTimer || GetTool() == kToolZoom)
        return;
    // Grown by 3 and tested with a margin of 5, the active band reaches from 2 pixels inside the
    // view to 8 pixels outside it.
    const TRect edge = GetViewRect().InflatedBy(kAutoScrollGrow, kAutoScrollGrow);
    const TPoint point = CursorInClient(HWindow);
    const int zone = HitZone(edge, point, kAutoScrollMargin);
    if (zone == 0 || zone == 9)
        return;
    const TPoint direction = ZoneDirection(zone);
    // Shifting lastPoint imitates a pointer move. At the right edge with lastPoint on the pointer,
    // it falls 5 behind: other tools scroll by +5 and reveal what lies beyond the edge, while the
    // hand, through MouseMove, scrolls by -5.
    lastPoint.x -= kAutoScrollStep * direction.x;
    lastPoint.y -= kAutoScrollStep * direction.y;
    if (GetTool() != kToolHand)
        ScrollBy(point.x - lastPoint.x, point.y - lastPoint.y);
    MouseMove(0, point);
}

int UWndView::HitZone(const TRect& rect, const TPoint& point, int margin)
{
    const TRect outer = rect.InflatedBy(margin, margin);
    // Shrinks by half the size at most, so a tiny rectangle does not turn inside out. For 0 to 100
    // with a margin of 5, the point (102, 50) lies in zone 5 and (3, 3) in zone 2.
    const TRect inner = rect.InflatedBy(-std::min<LONG>(margin, rect.Width() / 2),
                                        -std::min<LONG>(margin, rect.Height() / 2));
    if (!outer.Contains(point))
        return 0;
    const bool left = point.x < inner.left;
    const bool right = point.x >= inner.right;
    if (point.y < inner.top)
        return left ? 2 : right ? 4 : 3;
    if (point.y >= inner.bottom)
        return left ? 8 : right ? 6 : 7;
    return left ? 1 : right ? 5 : 9;
}

TPoint UWndView::ZoneDirection(int zone)
{
    switch (zone) {
    case 1: return {-1, 0};
    case 2: return {-1, -1};
    case 3: return {0, -1};
    case 4: return {1, -1};
    case 5: return {1, 0};
    case 6: return {1, 1};
    case 7: return {0, 1};
    case 8: return {-1, 1};
    default: return {0, 0};
    }
}

// --- Cursors ------------------------------------------------------------------

int32_t UWndView::UpdateToolCursor()
{
    switch (GetTool()) {
    case kToolZoom:
        // A held right button shows the zoom-out cursor, as its release zooms out.
        SetCursor(ViewCursor(ZoomOutKeys() || GetKeyState(VK_RBUTTON) < 0 ? IDC_CURSOR_ZOOM_OUT : IDC_CURSOR_ZOOM_IN));
        return 1;
    case kToolHand:
        SetCursor(ViewCursor(GetKeyState(VK_LBUTTON) < 0 ? IDC_CURSOR_HAND_CLOSED : IDC_CURSOR_HAND_OPEN));
        return 1;
    default: return 0;
    }
}

// Returning true stops the default handling from putting the class cursor back. The arrow serves
// the area outside the view and the tools without a cursor.
bool UWndView::EvSetCursor(HWND, UINT, UINT)
{
    if (GetViewRect().Contains(CursorInClient(HWindow)) && UpdateToolCursor())
        return true;
    SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)));  // IDC_ARROW
    return true;
}

void UWndView::EvKeyDown(UINT, UINT, UINT)
{
    // Shift changes the direction of the zoom, so the cursor is renewed without waiting for a
    // mouse move.
    if (GetTool() == kToolZoom)
        UpdateToolCursor();
}

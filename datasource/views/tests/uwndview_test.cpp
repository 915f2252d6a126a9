// The zooming view in a window under the private display: zoom, scroll
// bars, the tools' drags with the pointer captured and confined, the
// auto-scroll timer and the tool cursors. The pointer tests move the one
// pointer of the display.
#include "image_model.h"
#include "skin_test.h"
#include "uwndview.h"

namespace {

using namespace image_model;

// The window is 600 by 400, so the 900 by 300 area that SetUp asks for at zoom 100 leaves 300
// pixels to scroll sideways and none downwards.
constexpr int kViewWidth = 600;
constexpr int kViewHeight = 400;

// Counts the calls a derived view gets after zooming.
class CountingView : public UWndView {
public:
    using UWndView::UWndView;
    // Tests read this before and after a call and compare the difference, so calls caused by the
    // layout work in SetUp do not matter.
    int scrollStates = 0;
    void UpdateScrollState() override { ++scrollStates; }
};

// Puts one view in the parent window and gives each test the same start: hand tool, zoom 100,
// scroll bars allowed, nothing scrolled. The view is an OWL child window and so belongs to its
// parent, which is why it is held by a plain pointer and not deleted here.
class ZoomView : public skin_test::DisplayTest {
protected:
    void SetUp() override
    {
        // Large enough for the view at 10, 10: its right edge comes to 610 and its bottom to 410,
        // so the parent cuts off no part that the pointer or pixel tests need.
        parent.Attr.W = 640;
        parent.Attr.H = 440;
        DisplayTest::SetUp();
        // A skip in the base SetUp only leaves that function, so this one has to stop by itself
        // before it creates a view without a display.
        if (IsSkipped())
            return;
        image = MakeImage(300, 200, 100, 0, 0);
        view = new CountingView(&parent);
        view->Attr.X = 10;
        view->Attr.Y = 10;
        view->Attr.W = kViewWidth;
        view->Attr.H = kViewHeight;
        ASSERT_TRUE(view->Create());
        view->SetImage(image.get(), 0);
        view->SetDisplayDpi(100);
        view->scrollBars = 1;
        view->ShowWindow(SW_SHOWNOACTIVATE);
        SetArea(900, 300);
    }
    // Clip, capture and pointer position outlive the test's windows. They are reset even when a
    // failed assertion left a test in the middle of a drag, so that the next test does not start
    // with a confined pointer.
    void TearDown() override
    {
        ClipCursor(nullptr);
        ReleaseCapture();
        SetCursorPos(0, 0);
    }
    // An area of so many display pixels at zoom 100.
    void SetArea(int width, int height)
    {
        // Image areas are in units of which 12 make one display pixel at 100 dpi and zoom 100; a
        // width of 900 becomes 10800 units.
        view->SetImageArea(0, 0, width * 12, height * 12);
        view->UpdateLayout();
        // The layout has just been run by hand, so the flag is cleared to let the test start with
        // no layout pending.
        view->layoutDirty = 0;
    }
    void Scroll(UINT message, UINT code, int thumb = 0)
    {
        // MAKEWPARAM keeps only the low 16 bits of the thumb position, as a real scroll message
        // does.
        view->SendMessage(message, MAKEWPARAM(code, thumb), 0);
    }
    // The point is taken by value, so the caller's client point stays as it was.
    TPoint Screen(TPoint p)
    {
        view->ClientToScreen(p);
        return p;
    }
    // The rectangle the pointer is confined to, in screen coordinates; with no confinement it is
    // the whole screen.
    static RECT Clip()
    {
        RECT r;
        GetClipCursor(&r);
        return r;
    }

    // The fixture keeps ownership; the view is handed only the raw pointer.
    std::unique_ptr<UImage> image;
    CountingView* view = nullptr;
};

TEST_F(ZoomView, ZoomIsClampedAndCentresThePoint)
{
    EXPECT_EQ(view->GetZoom(), 100);
    EXPECT_EQ(view->tool, kToolHand);
    // The rows run in sequence, each starting from the zoom the row before left. 6000 is cut to
    // 5000 and 50 is raised to 100, while the last two rows start at 100 and end at 100, so they
    // must not count as a change.
    const struct {
        int32_t asked, zoom;
    } cases[] = {{6000, 5000}, {50, 100}, {250, 250}, {100, 100}, {100, 100}, {40, 100}};
    for (auto c : cases) {
        const int32_t before = view->GetZoom();
        const int states = view->scrollStates;
        view->ZoomAtCenter(c.asked);
        EXPECT_EQ(view->GetZoom(), c.zoom) << c.asked;
        EXPECT_EQ(view->GetDisplayDpi(), 100 * c.zoom / 100);
        // A derived view hears of every change, and only of changes.
        EXPECT_EQ(view->scrollStates, states + (c.zoom != before ? 1 : 0)) << c.asked;
    }
    // At 300 % this area is 6000 by 4500 pixels, so the scroll limits do not get in the way of
    // centring the point.
    SetArea(2000, 1500);
    // The image point asked for comes to the view's centre.
    view->ZoomAbout(300, 3600, 2400, true);
    const TRect v = view->GetViewRect();
    EXPECT_EQ(view->ImageToView(TPoint(3600, 2400)), TPoint(v.Width() / 2, v.Height() / 2));
    // Image point 3600, 2400 lies at 300, 200 pixels at zoom 100 and at 900, 600 at zoom 300; half
    // the view is taken off to bring it to the centre.
    EXPECT_EQ(view->scrollOrigin, TPoint(900 - v.Width() / 2, 600 - v.Height() / 2));

    // The current zoom changes nothing, not even the scroll position.
    view->ScrollBy(-37, 11);
    const TPoint kept = view->scrollOrigin;
    view->ZoomAbout(300, 5, 5, false);
    EXPECT_EQ(view->scrollOrigin, kept);
    EXPECT_EQ(view->GetZoom(), 300);

    // Zooming in near the top-left keeps the scroll at 0.
    view->ZoomActualSize();
    EXPECT_EQ(view->GetZoom(), 100);
    view->ScrollBy(-5000, -5000);
    // Centring a point this close to the corner would call for a negative scroll position, which
    // must be cut to 0.
    view->ZoomAbout(400, 3, 2, false);
    EXPECT_EQ(view->scrollOrigin, TPoint(0, 0));
}

TEST_F(ZoomView, ZoomToolClicks)
{
    view->tool = kToolZoom;
    // The left button zooms in by half, 100 to 150, and the right button or Shift with the left
    // zooms out by about a third. 300 gives 199, not 200, so the rounding is part of what is
    // checked. The limits hold for clicks too: 150 stops at 100 and 5000 stays.
    const struct {
        UINT message, keys;
        int32_t from, to;
    } cases[] = {
        {WM_RBUTTONUP, 0, 300, 199},
        {WM_RBUTTONUP, 0, 150, 100},
        {WM_LBUTTONUP, 0, 100, 150},
        {WM_LBUTTONUP, 0, 5000, 5000},
        {WM_LBUTTONUP, MK_SHIFT, 300, 199},
    };
    for (auto c : cases) {
        view->ZoomAtCenter(c.from);
        // The click results mean something only if the starting zoom was really reached, hence an
        // assertion that ends the test.
        ASSERT_EQ(view->GetZoom(), c.from);
        view->SendMessage(c.message, c.keys, MAKELPARAM(300, 150));
        EXPECT_EQ(view->GetZoom(), c.to) << c.from;
    }
    // Outside the view, or without click zooming, the left button does not zoom.
    view->ZoomAtCenter(200);
    // x = 700 is beyond the 600-pixel view. The click is ignored although its y is inside.
    view->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(700, 150));
    view->clickZoom = 0;
    view->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(300, 150));
    EXPECT_EQ(view->GetZoom(), 200);
    view->tool = kToolHand;
    view->SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(300, 150));
    EXPECT_EQ(view->GetZoom(), 200);
}

TEST_F(ZoomView, ScrollBarsFollowTheArea)
{
    // The limit is the area's width less the view's 600 pixels: 900 gives 300. An area of exactly
    // 600 still fits without a bar, and 601 is the first to need one.
    const struct {
        int width, height;
        bool horizontal;
        int limit;
    } cases[] = {{900, 300, true, 300}, {500, 300, false, 0}, {600, 300, false, 0}, {601, 300, true, 1}};
    for (auto c : cases) {
        // Back to the start before the area changes, so no case depends on the scroll position the
        // case before left.
        view->ScrollBy(-10000, -10000);
        SetArea(c.width, c.height);
        EXPECT_EQ(view->hScrollShown, c.horizontal ? 1 : 0) << c.width;
        EXPECT_EQ(view->vScrollShown, 0) << c.width;
        EXPECT_EQ(view->GetScrollLimits(), TRect(0, 0, c.limit, 0)) << c.width;
        int low = -1, high = -1;
        GetScrollRange(view->GetHandle(), SB_HORZ, &low, &high);
        EXPECT_EQ(low, 0);
        EXPECT_EQ(high, c.limit);
        // Far more than any of the ranges, so the position has to stop at the limit, and the bar
        // has to agree with it.
        view->ScrollBy(10000, 0);
        EXPECT_EQ(view->scrollOrigin.x, c.limit) << c.width;
        EXPECT_EQ(GetScrollPos(view->GetHandle(), SB_HORZ), c.horizontal ? c.limit : 0);
    }
    // A taller area brings the vertical bar, which narrows the view.
    SetArea(900, 500);
    EXPECT_EQ(view->vScrollShown, 1);
    EXPECT_EQ(view->GetViewRect().Width(), kViewWidth - GetSystemMetrics(SM_CXVSCROLL));
    // The vertical bar takes width from the view and so lengthens the horizontal range. With a bar
    // 16 pixels wide the view keeps 584 and the limit rises from 300 to 316.
    EXPECT_EQ(view->GetScrollLimits().right, 900 - view->GetViewRect().Width());
}

TEST_F(ZoomView, ScrollBarStepsAndThumb)
{
    // The range is 1500 - 600 = 900 pixels.
    SetArea(1500, 300);
    Scroll(WM_HSCROLL, SB_THUMBPOSITION, 100);
    EXPECT_EQ(view->scrollOrigin.x, 100);
    // Each step starts where the one before ended. A line is 60 pixels and a page 200, a tenth and
    // a third of the view's width. Steps past either end stay at 900 or 0, and the end-of-scroll
    // code moves nothing.
    const struct {
        UINT code;
        int position;
    } steps[] = {{SB_LINEDOWN, 160}, {SB_LINEUP, 100}, {SB_PAGEDOWN, 300}, {SB_PAGEUP, 100},
                 {SB_BOTTOM, 900},   {SB_LINEDOWN, 900}, {SB_TOP, 0},      {SB_LINEUP, 0},
                 {SB_ENDSCROLL, 0}};
    for (auto s : steps) {
        Scroll(WM_HSCROLL, s.code);
        EXPECT_EQ(view->scrollOrigin.x, s.position) << s.code;
        EXPECT_EQ(GetScrollPos(view->GetHandle(), SB_HORZ), s.position) << s.code;
    }
    // At 5000 % the range passes what a message carries: 75000 pixels in a
    // 600-pixel view.
    view->ZoomAtCenter(5000);
    view->ScrollBy(-100000, 0);
    // 40000 does not fit a signed 16-bit number, so this fails if the position is read as signed.
    Scroll(WM_HSCROLL, SB_THUMBTRACK, 40000);
    EXPECT_EQ(view->scrollOrigin.x, 40000);
    // The message carries 70000 - 65536 = 4464. Both 4464 and 70000 lie in the range of 74400; the
    // expected one is the nearer to the current 40000.
    Scroll(WM_HSCROLL, SB_THUMBTRACK, 70000 & 0xFFFF);
    EXPECT_EQ(view->scrollOrigin.x, 70000);
    // Here 30000 + 65536 = 95536 would be nearer to 70000 but lies past the end of the range, so
    // the position must be 30000 itself.
    Scroll(WM_HSCROLL, SB_THUMBPOSITION, 30000);
    EXPECT_EQ(view->scrollOrigin.x, 30000);
}

// Takes the pixels left by a scroll, repaints the whole view in the same position and compares the
// two, which shows up any strip that scrolling moved wrongly or failed to paint.
TEST_F(ZoomView, ScrollingShowsWhatAFullRepaintShows)
{
    SetArea(1500, 1000);
    view->Redraw(1);
    // The moves add up. The second is cut short, from 13 back to 0, and the last is wider than the
    // view, so nothing already on screen can be kept.
    for (TPoint by : {TPoint(13, 7), TPoint(-40, 0), TPoint(0, -3), TPoint(700, 500)}) {
        view->ScrollBy(by.x, by.y);
        const TRect v = view->GetViewRect();
        const skin_test::Pixels scrolled = skin_test::ReadClient(view->GetHandle(), v);
        view->Invalidate(false);
        // Paints at once; without it the second reading could still hold the scrolled pixels.
        view->UpdateWindow();
        EXPECT_EQ(skin_test::ReadClient(view->GetHandle(), v).data, scrolled.data) << by.x << "," << by.y;
    }
}

TEST_F(ZoomView, HandDragScrollsByTheMouseMovement)
{
    SetArea(1500, 1000);
    // Leaves room on both axes, so the drag can go either way without meeting a limit.
    view->ScrollBy(100, 100);
    // The real pointer goes along, so that moves the display reports for it
    // come at the same places.
    auto post = [&](UINT message, UINT keys, TPoint at) {
        const TPoint s = Screen(at);
        SetCursorPos(s.x, s.y);
        view->PostMessage(message, keys, MAKELPARAM(at.x, at.y));
        // Dispatches the message before the next is posted, so each step sees the state left by
        // the one before.
        skin_test::Pump();
    };
    post(WM_LBUTTONDOWN, MK_LBUTTON, TPoint(200, 150));
    // The image follows the pointer: 30 left and 20 up take the origin from 100, 100 to 130, 120.
    // The next move, 5 right and 20 down, brings it to 125, 100, where the release leaves it.
    post(WM_MOUSEMOVE, MK_LBUTTON, TPoint(170, 130));
    post(WM_MOUSEMOVE, MK_LBUTTON, TPoint(175, 150));
    EXPECT_EQ(view->dragging, 1);
    EXPECT_EQ(GetCapture(), view->GetHandle());
    const TRect v = view->GetViewRect();
    // The clip rectangle is in screen coordinates, so the corners of the view are converted before
    // the comparison.
    const TPoint topLeft = Screen(v.TopLeft()), bottomRight = Screen(v.BottomRight());
    EXPECT_EQ(TRect(Clip()), TRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y));
    post(WM_LBUTTONUP, 0, TPoint(175, 150));
    EXPECT_EQ(view->scrollOrigin, TPoint(125, 100));
    EXPECT_EQ(view->dragging, 0);
    EXPECT_NE(GetCapture(), view->GetHandle());
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    EXPECT_EQ(TRect(Clip()), TRect(screen));
    // KillTimer fails when there is no such timer, which proves that the end of the drag has
    // already stopped it.
    EXPECT_FALSE(KillTimer(view->GetHandle(), kAutoScrollTimer));
}

TEST_F(ZoomView, LostCaptureEndsTheDrag)
{
    SetArea(1500, 1000);
    SetCursorPos(Screen(TPoint(200, 150)).x, Screen(TPoint(200, 150)).y);
    view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 150));
    ASSERT_EQ(GetCapture(), view->GetHandle());
    // Windows tells the old owner of its loss within this call, so the drag must be over on
    // return, without any messages being pumped.
    SetCapture(parent.GetHandle());
    EXPECT_EQ(view->dragging, 0);
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    EXPECT_EQ(TRect(Clip()), TRect(screen));
    EXPECT_FALSE(KillTimer(view->GetHandle(), kAutoScrollTimer));
    ReleaseCapture();
}

TEST_F(ZoomView, AutoScrollAtTheEdges)
{
    SetArea(1500, 1000);
    // Leaves room to scroll in all four directions.
    view->ScrollBy(200, 200);
    const TRect v = view->GetViewRect();
    // Pixels up to two from an edge scroll by 5 per tick, and a corner moves both axes. Points 3
    // pixels inside the left or top edge, or 4 short of the right or bottom, do nothing.
    const struct {
        int32_t tool;
        TPoint at;
        TPoint moved;
    } cases[] = {
        {kToolSelect, TPoint(v.right - 2, v.top + 1), TPoint(5, -5)},
        {kToolSelect, TPoint(v.right - 1, v.bottom - 1), TPoint(5, 5)},
        {kToolSelect, TPoint(v.left, v.top + 100), TPoint(-5, 0)},
        {kToolSelect, TPoint(v.right - 4, v.top + 3), TPoint(0, 0)},
        {kToolSelect, TPoint(v.left + 3, v.bottom - 4), TPoint(0, 0)},
        // The hand keeps moving the image toward the edge it is held at.
        {kToolHand, TPoint(v.right - 2, v.top + 1), TPoint(-5, 5)},
        {kToolZoom, TPoint(v.right - 2, v.top + 1), TPoint(0, 0)},
    };
    for (auto c : cases) {
        view->tool = c.tool;
        // Sets up the drag by hand, without a button press, so that the timer handler can be
        // tested by itself.
        view->dragging = 1;
        const TPoint s = Screen(c.at);
        SetCursorPos(s.x, s.y);
        // Equal to the pointer position, so the tick sees no mouse movement that could add to the
        // step.
        view->lastPoint = c.at;
        const TPoint before = view->scrollOrigin;
        // Sent directly, so the test does not wait for a real timer. Scrolling is compared with
        // the position before, since the cases add up.
        view->SendMessage(WM_TIMER, kAutoScrollTimer);
        EXPECT_EQ(view->scrollOrigin, TPoint(before.x + c.moved.x, before.y + c.moved.y))
            << c.tool << " at " << c.at.x << "," << c.at.y;
    }
    view->dragging = 0;
}

TEST_F(ZoomView, ToolCursors)
{
    const TPoint inside = Screen(TPoint(100, 100));
    SetCursorPos(inside.x, inside.y);
    // Two key states that differ only in Shift, where 0x80 is the bit for a key held down. Shift
    // is cleared explicitly in the other one, so a key really held does not matter.
    BYTE keys[256];
    GetKeyboardState(keys);
    BYTE shifted[256];
    std::copy(keys, keys + 256, shifted);
    shifted[VK_SHIFT] = 0x80;
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);

    view->tool = kToolZoom;
    view->SendMessage(WM_SETCURSOR, WPARAM(view->GetHandle()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), ViewCursor(IDC_CURSOR_ZOOM_IN));
    // The key state is set before the message, since the message only tells the view to look
    // again.
    SetKeyboardState(shifted);
    view->SendMessage(WM_KEYDOWN, VK_SHIFT, 1);
    EXPECT_EQ(GetCursor(), ViewCursor(IDC_CURSOR_ZOOM_OUT));
    SetKeyboardState(keys);
    // A message for another key brings back the zoom-in cursor, so the choice follows the state of
    // Shift and not the key that arrived.
    view->SendMessage(WM_KEYDOWN, VK_CONTROL, 1);
    EXPECT_EQ(GetCursor(), ViewCursor(IDC_CURSOR_ZOOM_IN));

    view->tool = kToolHand;
    view->SendMessage(WM_SETCURSOR, WPARAM(view->GetHandle()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), ViewCursor(IDC_CURSOR_HAND_OPEN));
    view->tool = kToolNone;
    view->SendMessage(WM_SETCURSOR, WPARAM(view->GetHandle()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)));

    const struct {
        int id;
        DWORD x, y;
    } hotspots[] = {{IDC_CURSOR_ZOOM_OUT, 12, 10}, {IDC_CURSOR_ZOOM_IN, 12, 10}, {IDC_CURSOR_HAND_OPEN, 10, 7},
                    {IDC_CURSOR_HAND_CLOSED, 11, 12}};
    for (auto h : hotspots) {
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(ViewCursor(h.id), &info)) << h.id;
        EXPECT_EQ(info.xHotspot, h.x) << h.id;
        EXPECT_EQ(info.yHotspot, h.y) << h.id;
        // GetIconInfo makes copies of the bitmaps that the caller has to delete; the colour one is
        // null for a monochrome cursor.
        DeleteObject(info.hbmMask);
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
    }
}

// Both functions are static and need no window, so this test does without the display fixture.
TEST(ViewZones, HitZoneAndDirection)
{
    // With a margin of 5 the border band reaches 5 pixels to either side of each edge, its far end
    // excluded: the left zone is x from 5 to 14, the right one 105 to 114. Zones 1 to 8 run
    // clockwise from the left edge, 9 is the inside and 0 the outside.
    const TRect r(10, 10, 110, 60);
    const struct {
        TPoint p;
        int zone;
    } cases[] = {
        {{4, 30}, 0},   {{5, 5}, 2},    {{60, 5}, 3},    {{114, 5}, 4},  {{115, 5}, 0},  {{5, 30}, 1},
        {{14, 30}, 1},  {{15, 30}, 9},  {{60, 30}, 9},   {{104, 30}, 9}, {{105, 30}, 5}, {{114, 30}, 5},
        {{5, 64}, 8},   {{60, 55}, 7},  {{60, 54}, 9},   {{110, 60}, 6}, {{60, 65}, 0},  {{60, 14}, 3},
    };
    for (auto c : cases)
        EXPECT_EQ(UWndView::HitZone(r, c.p, 5), c.zone) << c.p.x << "," << c.p.y;
    // A rectangle narrower than twice the margin shrinks by half its width.
    EXPECT_EQ(UWndView::HitZone(TRect(10, 10, 14, 60), TPoint(11, 30), 5), 1);
    // The width of 4 leaves 2 pixels for each side, so the left zone ends at x = 12 and the right
    // one begins there, with no inside between them.
    EXPECT_EQ(UWndView::HitZone(TRect(10, 10, 14, 60), TPoint(12, 30), 5), 5);

    // Indexed by zone number, as -1, 0 or 1 on each axis; outside and inside have no direction.
    const TPoint directions[] = {{0, 0}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {0, 0}};
    for (int zone = 0; zone <= 9; ++zone)
        EXPECT_EQ(UWndView::ZoneDirection(zone), directions[zone]) << zone;
}

} // namespace

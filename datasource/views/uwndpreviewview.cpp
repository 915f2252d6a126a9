/*
 * Shows the preview image with the job frames over it and turns mouse drags into commands.
 * Presses, moves and releases are routed by the current tool to a Down, Drag and Up method, which
 * dispatch step commands while dragging and a done command at the end; CurrentFrame then reads the
 * result back from the job. Frames are kept in 1200ths of an inch and hit tests run in view
 * pixels, with conversions between the two. A timer animates the current frame's outline and
 * shares its phase, last rectangle and edit rectangle with the drag code, so frame drags stop it
 * and start it again on release.
 */
#include "uwndpreviewview.h"

#include "image/image.h"
#include "jobs/job_manager.h"
#include "local.h"
#include "mainframe_services.h"
#include "preview_ids.h"
#include "tooltip.h"
#include "ubutton.h"
#include "uwndpopupmenu.h"
#include "uwndruler.h"

#include <owl/menu.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// In view pixels, so a handle is equally easy to hit at any zoom.
constexpr int kTolerance = 8;
// One past the hit zones 1 to 9, so MoveToolDrag can tell a newly drawn rectangle from a resize or
// a move.
constexpr int kRubberBand = 10;
constexpr int kUnitButtonSize = 12;
constexpr int kHelpRulers = 2042;
constexpr int kTipRulerX = 20470;
constexpr int kTipRulerY = 20471;
constexpr int kTipRulerUnit = 24703;
// The Windows pop-up of the menu bar; the Unit pop-up of the Setting menu.
constexpr int kWindowsMenuPosition = 4;
constexpr int kUnitMenuPosition = 12;
constexpr COLORREF kOutlineBlue = RGB(0, 0, 255);
constexpr COLORREF kOutlineYellow = RGB(255, 255, 0);

bool ProportionKeys(UINT keys)
{
    // Mouse messages carry flags for Shift and Ctrl but none for Alt, so Alt is asked for
    // separately; a negative key state means the key is down.
    return (keys & MK_SHIFT) || GetKeyState(VK_MENU) < 0;
}

// A drag up or to the left gives edges in reverse order: (50, 80, 20, 10) becomes (20, 10, 50,
// 80).
TRect Normalized(const TRect& r)
{
    return TRect(std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                 std::max(r.top, r.bottom));
}

// Rectangles that don't meet give a negative width or height rather than an empty result;
// MoveToolDrag turns those away with its minimum size test.
TRect Intersection(const TRect& a, const TRect& b)
{
    return TRect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom));
}

// Shared edges count as inside, so a frame may touch the border of the area.
bool Inside(const TRect& outer, const TRect& r)
{
    return r.left >= outer.left && r.top >= outer.top && r.right <= outer.right && r.bottom <= outer.bottom;
}

HCURSOR SystemCursor(LPCSTR id)
{
    return LoadCursorA(nullptr, id);
}

// Reads the live cursor position, for timers and messages that bring no mouse point.
TPoint CursorInClient(HWND window)
{
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(window, &p);
    return p;
}

// The factor of a view unit against the inch; pixel counts the pixel unit's
// resolution.
float UnitFactor(int32_t command, int32_t pixelDpi)
{
    // MouseMove multiplies a position in 1200ths by this and divides by 1200, so 2400 under
    // command 1033 gives 2400 * 25.4 / 1200 = 50.8. A command not listed leaves inches.
    switch (command) {
    case 1032: return 2.54f;
    case 1033: return 25.4f;
    case 1034: return float(pixelDpi);
    case 1035: return 6.0f;
    case 1036: return 72.0f;
    default: return 1.0f;
    }
}

// The main frame's menu bar or one of its pop-ups; null when there is none.
HMENU SubMenu(HMENU menu, int position)
{
    // Passing null through lets calls be nested, as EvCommand does to reach the unit menu.
    return menu ? GetSubMenu(menu, position) : nullptr;
}

} // namespace

DEFINE_RESPONSE_TABLE1(UWndPreviewView, UWndView)
    EV_WM_RBUTTONDOWN
    EV_WM_LBUTTONDOWN
    EV_WM_MOUSEMOVE
    EV_WM_SIZE
    EV_WM_VSCROLL
    EV_WM_HSCROLL
    EV_WM_LBUTTONUP
    EV_WM_SETCURSOR
    EV_WM_TIMER
    EV_WM_ERASEBKGND
    EV_MESSAGE(WM_CAPTURECHANGED, EvPaneCaptureChanged)
END_RESPONSE_TABLE

UWndPreviewView::UWndPreviewView(TWindow* parent, const char* title, TModule* module)
    : UWndView(parent, title, module), rulerSize(GetSystemMetrics(SM_CXHSCROLL))
{
    Attr.Style |= WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    clickZoom = 0;
    otherFramePen = std::make_unique<TPen>(TColor(0, 0, 0), 1, PS_SOLID);
    areaPen = std::make_unique<TPen>(TColor(255, 0, 0), framePenWidth, PS_SOLID);
    // GDI draws dashes only with pens one pixel wide.
    lensAreaPen = std::make_unique<TPen>(TColor(255, 0, 0), 1, PS_DASH);
}

UWndPreviewView::~UWndPreviewView()
{
    // The second image is freed here only if ownership was handed over in SetSecondImage.
    if (ownsSecondImage)
        delete secondImage;
}

// --- The main frame's state ---------------------------------------------------

TRect UWndPreviewView::CurrentFrame(float* angle)
{
    // Without a job the result is an empty rectangle at angle 0, so the callers need no test of
    // their own.
    const UScanJob* job = MainFrameServices().GetCurrentJob();
    if (angle)
        *angle = job ? job->Rotation : 0.0f;
    return job ? job->ScanRect : TRect(0, 0, 0, 0);
}

int32_t UWndPreviewView::GetTool()
{
    // The tool commands run without gaps, and the first one, kCmdToolMove, becomes tool 1. The
    // tool constants must keep the order of the commands.
    const int32_t current = MainFrameServices().GetCurrentTool();
    return current >= kCmdToolMove && current <= kCmdToolRotate ? current - kCmdToolMove + 1 : kToolNone;
}

void UWndPreviewView::SetOutlineTimer(bool on)
{
    if (!HWindow)
        return;
    // Stopping first means that a restart begins a full interval.
    KillTimer(kOutlineTimer);
    if (on)
        SetTimer(kOutlineTimer, kOutlineMs);
}

// The cursor stays in the view where it shows the image area, with a margin.
void UWndPreviewView::ConfineToArea()
{
    // With a view from 0 to 500 and an area from 20 to 400, the cursor may move from 12 to 408.
    // The margin lets the user reach handles that lie right on the area's border.
    const TRect shown = Intersection(GetViewRect(), RectImageToView(imageArea)).InflatedBy(kTolerance, kTolerance);
    TPoint corners[2] = {shown.TopLeft(), shown.BottomRight()};
    ClientToScreen(corners[0]);
    ClientToScreen(corners[1]);
    // ClipCursor works in screen coordinates. The limit stays until a release method calls
    // ClipCursor with null.
    const RECT confine{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    ClipCursor(&confine);
}

// --- Mouse --------------------------------------------------------------------

void UWndPreviewView::EvLButtonDown(UINT keys, const TPoint& point)
{
    // Ctrl+click picks a frame and starts no tool; selectClick makes MouseMove and EvLButtonUp
    // skip the tool code until the button is up.
    if (keys & MK_CONTROL) {
        selectClick = 1;
        SelectFrameAt(point);
        return;
    }
    UWndView::EvLButtonDown(keys, point);
    // The rulers' strips lie outside the view rectangle, so a press there starts nothing.
    if (!GetViewRect().Contains(point))
        return;
    switch (GetTool()) {
    case kToolSelect: {
        float angle = 0.0f;
        const TRect frame = RectImageToView(CurrentFrame(&angle));
        // A turned frame is handled by the rotate code even under the select tool. A press away
        // from it goes to MoveToolDown, which can still grab the preview area or start a new
        // rectangle.
        if (angle != 0.0f && URotateRect(frame, angle, 0.0f).HitTest(point.x, point.y, kTolerance) != kHitOutside)
            RotateToolDown(keys, point.x, point.y);
        else
            MoveToolDown(keys, point.x, point.y);
        break;
    }
    case kToolNewFrame: NewFrameDown(keys, point.x, point.y); break;
    case kToolZoom: ZoomToolDown(keys, point.x, point.y); break;
    case kToolHighlightPicker:
    case kToolShadowPicker: PickerDown(keys, point.x, point.y); break;
    case kToolRotate: RotateToolDown(keys, point.x, point.y); break;
    default: break;
    }
}

// Updates the position readout, passes the move to the drag in progress and then sets the ruler
// markers. The order matters, since the markers read the frame that the drag has just changed.
void UWndPreviewView::MouseMove(UINT keys, const TPoint& point)
{
    if (selectClick)
        return;
    UDialogMainFrame& frame = MainFrameServices();
    const TPoint p = ViewToImage(point);
    // The position from the middle of the area's width and from the bed's top.
    const float f = UnitFactor(unitCommand, pixelUnitDpi);
    const float width = float(imageArea.right - imageArea.left);
    // For an area 10200 wide, the point 6300 in centimetres gives 2.54 * (6300 - 5100) / 1200 =
    // 2.54; left of the middle the result is negative.
    float x = (float(p.x - imageArea.left) * f - f * width * 0.5f) / 1200.0f;
    float y = float(p.y) * f / 1200.0f;
    // Units from 1034 on are shown without a fraction, cut towards zero, so -3.7 becomes -3.
    const bool whole = unitCommand >= 1034;
    if (whole) {
        x = std::trunc(x);
        y = std::trunc(y);
    }
    frame.ShowCursorPosition(x, y, whole);
    // Setting a running timer again restarts its wait, so the pixel readout is refreshed only once
    // the mouse rests.
    if (HWindow)
        SetTimer(kPixelInfoTimer, kPixelInfoMs);

    UWndView::MouseMove(keys, point);
    const int32_t tool = GetTool();
    if (dragging) {
        switch (tool) {
        case kToolSelect:
            if (rotating)
                RotateToolDrag(keys, point.x, point.y);
            else
                MoveToolDrag(keys, point.x, point.y);
            break;
        case kToolRotate: RotateToolDrag(keys, point.x, point.y); break;
        case kToolNewFrame: NewFrameDrag(keys, point.x, point.y); break;
        case kToolZoom: ZoomToolDrag(keys, point.x, point.y); break;
        case kToolHighlightPicker:
        case kToolShadowPicker: PickerDrag(keys, point.x, point.y); break;
        default: break;
        }
    }

    // Rulers: the dragged frame's edges, else the cursor.
    if (!hRuler || !vRuler)
        return;
    // Both edges are marked while a job's frame is being shaped. Dragging the preview area doesn't
    // count, as CurrentFrame would show the wrong rectangle for it.
    const bool frameDragged = dragging && !draggingPreviewArea &&
                              ((tool == kToolSelect && (dragHandle || rotating)) ||
                               (tool == kToolNewFrame && newFrameCreated));
    if (frameDragged) {
        const TRect r = CurrentFrame();
        hRuler->SetMarkers(r.left - imageArea.left, r.right - imageArea.left);
        vRuler->SetMarkers(r.top - imageArea.top, r.bottom - imageArea.top);
    } else {
        hRuler->SetMarkers(p.x - imageArea.left, -1);
        vRuler->SetMarkers(p.y - imageArea.top, -1);
    }
}

void UWndPreviewView::ReleaseByTool(UINT keys, const TPoint& point)
{
    // Shared by the normal release and a lost capture, so both end a drag in the same way.
    switch (GetTool()) {
    case kToolSelect:
        if (rotating)
            RotateToolUp(keys, point.x, point.y);
        else
            MoveToolUp(keys, point.x, point.y);
        break;
    case kToolRotate: RotateToolUp(keys, point.x, point.y); break;
    case kToolNewFrame:
        NewFrameUp(keys, point.x, point.y);
        // The new frame tool works once per choice: after the release the move tool takes over.
        MainFrameServices().DispatchCommand(kCmdToolMove);
        break;
    case kToolZoom: ZoomToolUp(keys, point.x, point.y); break;
    case kToolHighlightPicker:
    case kToolShadowPicker: PickerUp(keys, point.x, point.y); break;
    default: break;
    }
    // Cleared here so that a proportion key held in this drag has no effect on the next.
    keepAspect = 0;
}

void UWndPreviewView::EvLButtonUp(UINT keys, const TPoint& point)
{
    if (selectClick) {
        // Ends a Ctrl+click and lifts the cursor limit that SelectFrameAt has set.
        selectClick = 0;
        ClipCursor(nullptr);
        return;
    }
    // The Up methods call ReleaseCapture, which sends WM_CAPTURECHANGED at once. Without this mark
    // EvPaneCaptureChanged would run the release a second time.
    paneReleasing = 1;
    UWndView::EvLButtonUp(keys, point);
    ReleaseByTool(keys, point);
    paneReleasing = 0;
}

// A drag that loses the mouse ends as its release would.
LRESULT UWndPreviewView::EvPaneCaptureChanged(WPARAM, LPARAM newCapture)
{
    // Ignores the message when no drag is running, when the release is already under way, or when
    // this window itself takes the capture.
    if (!dragging || paneReleasing || reinterpret_cast<HWND>(newCapture) == HWindow)
        return 0;
    paneReleasing = 1;
    ClipCursor(nullptr);
    SetAutoScrollTimer(false);
    dragging = 0;
    // The message has no key state or mouse point, so no keys are passed and the cursor's present
    // place is used.
    ReleaseByTool(0, CursorInClient(HWindow));
    paneReleasing = 0;
    return 0;
}

// --- Select tool --------------------------------------------------------------

void UWndPreviewView::MoveToolDown(UINT keys, int x, int y)
{
    // Decides what the drag will change: zones 1 to 8 resize, 9 moves and kRubberBand draws a new
    // rectangle. NewFrameDrag and the rubber band also call this in the middle of a drag, to carry
    // on as a resize of the frame just made.
    UDialogMainFrame& frame = MainFrameServices();
    const TPoint point(x, y);
    dragHandle = 0;
    lastPoint = point;
    draggingPreviewArea = 0;
    const int b = previewAreaEditable ? HitZone(RectImageToView(frame.GetPreviewRect()), point, kTolerance) : 0;
    float angle = 0.0f;
    const TRect jobFrame = CurrentFrame(&angle);
    // HitZone knows only upright rectangles, so a turned frame is left out and keeps handle 0.
    if (angle == 0.0f)
        dragHandle = HitZone(RectImageToView(jobFrame), point, kTolerance);
    // The job's frame comes before the preview area. Zone 9 of the area is passed over, so a press
    // inside it draws a new frame instead of moving the area.
    if (dragHandle == 0 && b != 0 && b != 9) {
        dragHandle = b;
        draggingPreviewArea = 1;
    }
    const TRect s = draggingPreviewArea ? frame.GetPreviewRect() : jobFrame;
    // A frame of 3000 by 2000 gives the ratio 1.5, kept for the whole drag. The height test
    // prevents a division by zero.
    if (!draggingPreviewArea && ProportionKeys(keys) && s.Height() != 0) {
        keepAspect = 1;
        aspectRatio = float(s.Width()) / float(s.Height());
    }
    if (dragHandle == 0 && !draggingPreviewArea)
        dragHandle = kRubberBand;
    // The anchor is the corner that stays put: dragging the top left, zone 2, holds the bottom
    // right.
    switch (dragHandle) {
    case 1:
    case 8: anchor = TPoint(s.right, s.top); break;
    case 2: anchor = TPoint(s.right, s.bottom); break;
    case 3:
    case 4: anchor = TPoint(s.left, s.bottom); break;
    case 5:
    case 6:
    case 7: anchor = TPoint(s.left, s.top); break;
    default: break;
    }
    // A proportion key is down but no frame ratio was taken, as with the preview area; the drag
    // then keeps a square.
    if (dragHandle != 9 && !keepAspect && ProportionKeys(keys)) {
        keepAspect = 1;
        aspectRatio = 1.0f;
    }
    SetCapture(HWindow);
    ConfineToArea();
    // The drag draws its own outline, and the timer would draw into it between two steps.
    SetOutlineTimer(false);
}

// Works out the new rectangle in image units, turns it away if it breaks the limits, and otherwise
// redraws and dispatches it. lastPoint moves on only with an accepted step, so after a refusal the
// next move is measured from the last good position.
void UWndPreviewView::MoveToolDrag(UINT keys, int x, int y)
{
    if (!dragging || !dragHandle)
        return;
    UDialogMainFrame& frame = MainFrameServices();
    const TRect& area = imageArea;
    const TPoint p = ViewToImage(TPoint(x, y));
    float angle = 0.0f;
    const TRect jobFrame = CurrentFrame(&angle);
    const TRect s = draggingPreviewArea ? frame.GetPreviewRect() : jobFrame;
    TRect r;
    switch (dragHandle) {
    case kRubberBand:
        r = Normalized(RectViewToImage(Normalized(TRect(lastPoint.x, lastPoint.y, x, y))));
        // Makes the rectangle square, holding the edge where the press began. The MoveToolDown
        // call further down then reads the ratio 1 from the new frame, so the shape stays square.
        if (keepAspect) {
            if (lastPoint.y < y)
                r.bottom = r.top + r.Width();
            else
                r.top = r.bottom - r.Width();
        }
        break;
    case 9: {
        // The shift is applied in view pixels, the unit of the mouse, and converted back
        // afterwards.
        TRect moved = RectUnitsToPixels(s);
        moved.Offset(x - lastPoint.x, y - lastPoint.y);
        r = RectPixelsToUnits(moved);
        // A move never resizes: the round trip through pixels may shift an
        // edge by a unit, more so left of or above the bed's origin.
        r.right = r.left + s.Width();
        r.bottom = r.top + s.Height();
        // Pushes the frame back instead of refusing the move: a right edge at 10300 in an area
        // ending at 10200 gives dx = -100, and the frame slides along the border.
        if (!Inside(area, r)) {
            int dx = 0, dy = 0;
            if (r.left < area.left)
                dx = area.left - r.left;
            else if (r.right > area.right)
                dx = area.right - r.right;
            if (r.top < area.top)
                dy = area.top - r.top;
            else if (r.bottom > area.bottom)
                dy = area.bottom - r.bottom;
            r.Offset(dx, dy);
            // Matters only for a frame larger than the area, which no shift can bring inside.
            r = Intersection(r, area);
        }
        break;
    }
    case 1:
    case 5:
        // Only the horizontal edges of the range follow the mouse. Taking the smaller and the
        // larger of cursor and anchor lets the dragged side cross the opposite one.
        r = Normalized(TRect(std::min(p.x, anchor.x), s.top, std::max(p.x, anchor.x), s.bottom));
        if (keepAspect) {
            // The height follows the width and grows downwards. With ratio 1.5, top 0 and width
            // 4500 the bottom would be 3000; if the area ends at 2400, the width drops to 2400 *
            // 1.5 = 3600, measured from the anchored side.
            r.bottom = int32_t(r.top + r.Width() / aspectRatio);
            if (r.bottom > area.bottom) {
                r.bottom = area.bottom;
                const int32_t h = area.bottom - r.top;
                if (p.x < anchor.x)
                    r.left = int32_t(r.right - h * aspectRatio);
                else
                    r.right = int32_t(r.left + h * aspectRatio);
            }
        } else {
            r = Intersection(r, area);
        }
        break;
    case 3:
    case 7:
        // The same as for the left and right edges with the axes swapped: the width follows the
        // height and grows to the right.
        r = Normalized(TRect(s.left, std::min(p.y, anchor.y), s.right, std::max(p.y, anchor.y)));
        if (keepAspect) {
            r.right = int32_t(r.left + r.Height() * aspectRatio);
            if (r.right > area.right) {
                r.right = area.right;
                const int32_t w = area.right - r.left;
                if (p.y < anchor.y)
                    r.top = int32_t(r.bottom - w / aspectRatio);
                else
                    r.bottom = int32_t(r.top + w / aspectRatio);
            }
        } else {
            r = Intersection(r, area);
        }
        break;
    default: {
        // A corner drag is clipped to the area first and then only shrunk to the ratio, so the
        // result can't leave the area again. At ratio 1.5 a box of 3600 by 2000 becomes 3000 by
        // 2000.
        r = Intersection(Normalized(TRect(p.x, p.y, anchor.x, anchor.y)), area);
        if (keepAspect) {
            int32_t w = r.Width();
            int32_t h = r.Height();
            if (w >= h * aspectRatio)
                w = int32_t(h * aspectRatio);
            else
                h = int32_t(w / aspectRatio);
            // Takes the shrinking off the dragged side, so the anchor corner keeps its place.
            if (p.y < anchor.y)
                r.top = r.bottom - h;
            else
                r.bottom = r.top + h;
            if (p.x < anchor.x)
                r.left = r.right - w;
            else
                r.right = r.left + w;
        }
        // The signs tell which diagonal the dragged corner lies on, so the cursor turns over when
        // the drag crosses the anchor.
        SetCursor(SystemCursor((p.x - anchor.x) * (p.y - anchor.y) < 0 ? IDC_SIZENESW : IDC_SIZENWSE));
        break;
    }
    }
    if (!Inside(area, r) || r.Width() < minFrameWidth || r.Height() < minFrameHeight)
        return;

    if (dragHandle == kRubberBand) {
        // A newly drawn frame is upright, so the old angle is cleared before the rectangle is
        // sent.
        frame.DispatchAngleCommand(kCmdAngleStep, 0.0f);
        frame.DispatchRectCommand(kCmdFrameStep, r);
        // The new frame has a corner at the cursor, so this finds that handle and the drag goes on
        // as a resize. The old outline is erased afterwards from its remembered rectangle.
        MoveToolDown(keys, x, y);
        EraseFrameOutline();
    } else if (r != s) {
        if (draggingPreviewArea) {
            // The pen mode inverts itself: drawing the old rectangle again removes it, and then
            // the new one is drawn.
            DrawNotXor(s, *areaPen);
            DrawNotXor(r, *areaPen);
            frame.SetPreviewRect(r);
        } else {
            // Erases from the remembered outline, so it must come before the new outline is drawn
            // and recorded.
            EraseFrameOutline();
            DrawFrameOutline(r, angle);
            frame.DispatchRectCommand(kCmdFrameStep, r);
        }
    }
    lastPoint = TPoint(x, y);
}

void UWndPreviewView::MoveToolUp(UINT, int, int)
{
    UDialogMainFrame& frame = MainFrameServices();
    // Confirms the frame as the job now holds it, even if the mouse never moved.
    frame.DispatchRectCommand(kCmdFrameDone, CurrentFrame());
    dragHandle = 0;
    if (draggingPreviewArea) {
        frame.DispatchValueCommand(kCmdPreviewSizeCustom, 0);
        draggingPreviewArea = 0;
    }
    ReleaseCapture();
    ClipCursor(nullptr);
    SetOutlineTimer(true);
}

// --- New frame tool -----------------------------------------------------------

void UWndPreviewView::NewFrameDown(UINT, int x, int y)
{
    SetCapture(HWindow);
    ConfineToArea();
    // No frame exists yet; the press point is kept so that NewFrameDrag can measure the rectangle
    // from it.
    lastPoint = TPoint(x, y);
    newFrameCreated = 0;
    draggingPreviewArea = 0;
}

void UWndPreviewView::NewFrameDrag(UINT keys, int x, int y)
{
    if (!dragging)
        return;
    // Once the frame is there, the rest of the drag is an ordinary resize.
    if (newFrameCreated) {
        MoveToolDrag(keys, x, y);
        return;
    }
    const TRect r = Normalized(RectViewToImage(Normalized(TRect(lastPoint.x, lastPoint.y, x, y))));
    // Until the drag passes the minimum size nothing is created, so a plain click leaves the jobs
    // alone.
    if (r.Width() > minFrameWidth && r.Height() > minFrameHeight) {
        newFrameCreated = 1;
        // The command goes first, because MoveToolDown looks for a handle on the job that is then
        // current.
        MainFrameServices().DispatchRectCommand(kCmdNewFrame, r);
        MoveToolDown(keys, x, y);
    }
}

void UWndPreviewView::NewFrameUp(UINT keys, int x, int y)
{
    if (newFrameCreated)
        MoveToolUp(keys, x, y);
    ReleaseCapture();
    ClipCursor(nullptr);
    SetOutlineTimer(true);
}

// --- Zoom tool ----------------------------------------------------------------

void UWndPreviewView::ZoomToolDown(UINT, int, int)
{
    // An empty marquee tells ZoomToolDrag that there is nothing to erase yet.
    marquee = TRect(0, 0, 0, 0);
    SetOutlineTimer(false);
}

void UWndPreviewView::ZoomToolDrag(UINT, int x, int y)
{
    if (!dragging)
        return;
    // The old marquee is removed by repainting its edges rather than by drawing it twice, since
    // the repaint may also hit the frame outline; that is drawn again just below.
    if (!marquee.IsEmpty())
        InvalidateFrameEdges(marquee, 1, 0.0f);
    marquee = Normalized(RectViewToImage(Normalized(TRect(lastPoint.x, lastPoint.y, x, y))));
    if (HWindow && !outlineRect.IsEmpty()) {
        HDC dc = GetDC(HWindow);
        // Drawing the outline can advance the dash phase, so it is put back; otherwise the dashes
        // would run faster while the mouse moves.
        const int32_t phase = dashPhase;
        DrawFrameOutlineIn(dc, outlineRect, outlineAngle);
        dashPhase = phase;
        ReleaseDC(HWindow, dc);
    }
    DrawNotXor(marquee, *otherFramePen);
}

void UWndPreviewView::ZoomToolUp(UINT keys, int x, int y)
{
    InvalidateFrameEdges(marquee, 1, 0.0f);
    const TRect m = RectImageToView(marquee);
    const bool out = ProportionKeys(keys);
    TPoint centre(x, y);
    float factor = 0.0f;
    // A marquee of at most 5 pixels each way counts as a click. A larger one is fitted whole: a
    // view of 600 by 400 and a marquee of 200 by 100 give the smaller of 3 and 4, so zoom 500
    // becomes 1500.
    if (m.Width() > 5 || m.Height() > 5) {
        centre = TPoint((m.left + m.right) / 2, (m.top + m.bottom) / 2);
        if (!out) {
            const TRect view = GetViewRect();
            factor = std::min(float(view.Width()) / float(m.Width()), float(view.Height()) / float(m.Height()));
        }
    }
    // A click zooms by 1.5 about the cursor. With Shift or Alt the zoom is always divided by 1.5,
    // so 600 becomes 400, and a marquee then only sets the centre.
    if (factor == 0.0f)
        factor = 1.5f;
    const int32_t newZoom = out ? int32_t(zoom / 1.5f) : int32_t(zoom * factor);
    ZoomAbout(newZoom, centre.x, centre.y, false);
    SetOutlineTimer(true);
}

// --- Pickers ------------------------------------------------------------------

void UWndPreviewView::PickerDown(UINT keys, int x, int y)
{
    // Keeps the tables in use before the pick, so PickerUp can bring them back when nothing is
    // picked.
    GetTables(pressRed, pressGreen, pressBlue);
    // Runs one drag step at once, so a click without any movement picks a colour too.
    if (image && image->HasPixels())
        PickerDrag(keys, x, y);
}

void UWndPreviewView::PickerDrag(UINT, int x, int y)
{
    if (!dragging || !image || !image->HasPixels())
        return;
    const TPoint p = ViewToImage(TPoint(x, y));
    uint32_t pixel = 0;
    // A point that can't be read leaves the last picked colour and the picture as they were.
    if (!image->GetPixelBlock(p.x, p.y, &pixel, 1, 1, 0xFFFFFF))
        return;
    pickedColor = pixel;
    const UScanJob* job = MainFrameServices().GetCurrentJob();
    ULookupTable red(256), green(256), blue(256);
    if (job && job->IsColor()) {
        // Each colour channel gets a threshold at the picked level, so the view shows while
        // dragging how the pick divides the image.
        red.SetThreshold(GetRValue(pixel));
        green.SetThreshold(GetGValue(pixel));
        blue.SetThreshold(GetBValue(pixel));
    } else {
        // The gray the view shows for the pixel.
        red.SetThreshold(ColorToGray(pixel));
        green.SetThreshold(ColorToGray(pixel));
        blue.SetThreshold(ColorToGray(pixel));
    }
    // The qualified call changes only the display tables; the picker tables that ShowPixelInfo
    // reads are not touched.
    UWndEZView::SetTables(red, green, blue);
    Redraw(0);
}

void UWndPreviewView::PickerUp(UINT, int x, int y)
{
    const TPoint p = ViewToImage(TPoint(x, y));
    uint32_t pixel = 0;
    UScanJob* job = MainFrameServices().GetCurrentJob();
    if (!job || !image || !image->HasPixels() || !GetViewRect().Contains(TPoint(x, y)) ||
        !image->GetPixelBlock(p.x, p.y, &pixel, 1, 1, 0xFFFFFF)) {
        // Nothing picked: the thresholds leave the screen.
        UWndEZView::SetTables(pressRed, pressGreen, pressBlue);
        Redraw(0);
        return;
    }
    const bool highlight = GetTool() == kToolHighlightPicker;
    // Starts from the job's present values, so the entries not set below go back unchanged. A
    // colour job sets entries 0 to 2, other jobs only entry 4, from the colour that the last drag
    // step read.
    ChannelValues record = highlight ? job->Highlight : job->Shadow;
    if (job->IsColor()) {
        record.At(0) = GetRValue(pickedColor);
        record.At(1) = GetGValue(pickedColor);
        record.At(2) = GetBValue(pickedColor);
    } else {
        record.At(4) = ColorToGray(pickedColor);
    }
    MainFrameServices().DispatchRecordCommand(highlight ? kCmdHighlightPick : kCmdShadowPick, record.values, 5);
}

// --- Ctrl+click ---------------------------------------------------------------

void UWndPreviewView::SelectFrameAt(const TPoint& point)
{
    // Tests the other jobs in turn, beginning after the current one, so repeated clicks walk
    // through frames that overlap.
    if (!GetViewRect().Contains(point))
        return;
    const TRect view = GetViewRect();
    TPoint corners[2] = {view.TopLeft(), view.BottomRight()};
    ClientToScreen(corners[0]);
    ClientToScreen(corners[1]);
    const RECT confine{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    // Holds the cursor in the view until the button goes up; EvLButtonUp frees it even if no frame
    // was found.
    ClipCursor(&confine);

    UDialogMainFrame& frame = MainFrameServices();
    UJobManager* jobs = frame.GetJobManager();
    if (!jobs || !jobs->GetCurrentJob())
        return;
    const TPoint p = ViewToImage(point);
    const int count = jobs->Count();
    int current = 0;
    while (current < count && jobs->JobAt(current) != jobs->GetCurrentJob())
        ++current;
    for (int step = 1; step < count; ++step) {
        // With four jobs and job 2 current, the order is 3, 0, 1. The current job is never tested,
        // and with a single job the loop doesn't run.
        const int index = (current + step) % count;
        const UScanJob* job = jobs->JobAt(index);
        bool holds;
        if (job->Rotation != 0.0f) {
            TPoint polygon[4];
            URotateRect(job->ScanRect, job->Rotation, 0.0f).GetCorners(polygon);
            // A turned frame is tested as a polygon in image units, and the region must be deleted
            // after each test.
            HRGN region = CreatePolygonRgn(polygon, 4, WINDING);
            holds = PtInRegion(region, p.x, p.y) != 0;
            DeleteObject(region);
        } else {
            const TRect& r = job->ScanRect;
            // The left and top edges belong to the frame, the right and bottom ones don't, so a
            // point between two touching frames hits only one.
            holds = r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom;
        }
        if (holds) {
            frame.DispatchValueCommand(kCmdSelectJob, index);
            return;
        }
    }
}

// --- Rotate tool --------------------------------------------------------------

void UWndPreviewView::RotateToolDown(UINT, int x, int y)
{
    rotating = 1;
    float angle = 0.0f;
    const TRect frame = RectImageToView(CurrentFrame(&angle));
    // The edit rectangle holds view pixels here, and the following drag steps change it without
    // reading the job again.
    editRect->Set(frame.left, frame.top, frame.right, frame.bottom, angle);
    rotateHandle = editRect->HitTest(x, y, kTolerance);
    // A point outside the turned frame but within its upright rectangle moves the frame instead of
    // rotating it.
    if (rotateHandle == kHitOutside && frame.Contains(TPoint(x, y)))
        rotateHandle = kHitInside;
    // Rotating and moving add up steps from the last point, while resizing uses the cursor's place
    // directly.
    if (rotateHandle == kHitOutside || rotateHandle == kHitInside)
        rotateLastPoint = TPoint(x, y);
    SetOutlineTimer(false);
    SetCapture(HWindow);
}

void UWndPreviewView::RotateToolDrag(UINT, int x, int y)
{
    if (!dragging)
        return;
    // Works on a copy, so a step refused below leaves the edit rectangle and the last point as
    // they were.
    URotateRect w(*editRect);
    TPoint last = rotateLastPoint;
    if (rotateHandle == kHitOutside) {
        w.RotateByDrag(rotateLastPoint.x, rotateLastPoint.y, x, y);
        last = TPoint(x, y);
    } else if (rotateHandle == kHitInside) {
        w.Offset(x - rotateLastPoint.x, y - rotateLastPoint.y);
        last = TPoint(x, y);
    } else {
        w.ResizeByHandle(rotateHandle, x, y);
    }
    // The upright box around the turned frame has to fit in the area, not just the frame's own
    // sides.
    const TRect bounds = RectViewToImage(w.GetBoundingRect());
    if (!Inside(imageArea, bounds) || bounds.Width() < minFrameWidth || bounds.Height() < minFrameHeight)
        return;
    // The old outline is painted away before the edit rectangle takes the new shape, as its bounds
    // would be lost afterwards.
    RepaintView(editRect->GetBoundingRect());
    rotateLastPoint = last;
    *editRect = w;
    if (HWindow) {
        TPoint corners[4];
        w.GetCorners(corners);
        HDC dc = GetDC(HWindow);
        DrawDashedPolygon(dc, corners);
        ReleaseDC(HWindow, dc);
    }
    UDialogMainFrame& frame = MainFrameServices();
    if (rotateHandle == kHitOutside) {
        // A rotation sends only the angle; moving and resizing send only the unturned rectangle.
        frame.DispatchAngleCommand(kCmdAngleStep, w.Angle());
        return;
    }
    TRect r = RectViewToImage(w.GetUnrotatedRect());
    // The test above looked at the bounding box, which for a slanted narrow frame is wider than
    // the frame itself, so the sides are brought up to the minimum here.
    if (r.Width() < minFrameWidth)
        r.right = r.left + minFrameWidth;
    if (r.Height() < minFrameHeight)
        r.bottom = r.top + minFrameHeight;
    frame.DispatchRectCommand(kCmdFrameStep, r);
}

void UWndPreviewView::RotateToolUp(UINT, int, int)
{
    rotating = 0;
    UDialogMainFrame& frame = MainFrameServices();
    // Confirms the drag with the same split as the steps: an angle after rotating, a rectangle
    // after all else.
    if (rotateHandle == kHitOutside)
        frame.DispatchAngleCommand(kCmdAngleDone, editRect->Angle());
    else
        frame.DispatchRectCommand(kCmdFrameDone, RectViewToImage(editRect->GetUnrotatedRect()));
    RepaintView(editRect->GetBoundingRect());
    ReleaseCapture();
    ClipCursor(nullptr);
    SetOutlineTimer(true);
}

// --- Cursors ------------------------------------------------------------------

HCURSOR UWndPreviewView::FrameCursor(int hit)
{
    // The zones run clockwise from the left edge: 1 left, 2 top left, 3 top, 4 top right, 5 right,
    // 6 bottom right, 7 bottom, 8 bottom left, and 9 inside.
    switch (hit) {
    case 1:
    case 5: return SystemCursor(IDC_SIZEWE);
    case 2:
    case 6: return SystemCursor(IDC_SIZENWSE);
    case 3:
    case 7: return SystemCursor(IDC_SIZENS);
    case 4:
    case 8: return SystemCursor(IDC_SIZENESW);
    case 9: return ViewCursor(IDC_CURSOR_MOVE);
    default: return SystemCursor(IDC_ARROW);
    }
}

HCURSOR UWndPreviewView::TurnedCursor(int hit, float angle)
{
    if (hit == kHitInside)
        return ViewCursor(IDC_CURSOR_MOVE);
    // What is neither a handle nor the inside rotates the frame, so it gets the rotate cursor.
    if (hit < 1 || hit > 8)
        return ViewCursor(IDC_CURSOR_ROTATE);
    // The cursor of each handle at angle 0, as an index into the list of four directions below.
    static const int base[9] = {0, 2, 3, 0, 1, 2, 3, 0, 1};
    // Brings the angle into 0 to 359, since the remainder of a negative number is negative in C++:
    // -45 becomes 315.
    int o = int(angle) % 360;
    if (o < 0)
        o += 360;
    static const LPCSTR cursors[4] = {IDC_SIZENS, IDC_SIZENESW, IDC_SIZEWE, IDC_SIZENWSE};
    // Each 45 degrees moves one direction on, and the four cursors repeat after half a turn.
    // Handle 2 at 90 degrees gives 2 + 3 = 5, then 5 % 4 = 1, the other diagonal.
    return SystemCursor(cursors[(o / 45 + base[hit]) % 8 % 4]);
}

int32_t UWndPreviewView::UpdateToolCursor()
{
    // Follows the same order of choice as EvLButtonDown and MoveToolDown, so the cursor announces
    // what a press would do; change them together.
    const TPoint cursor = CursorInClient(HWindow);
    switch (GetTool()) {
    case kToolSelect: {
        const int c = previewAreaEditable
                          ? HitZone(RectImageToView(MainFrameServices().GetPreviewRect()), cursor, kTolerance)
                          : 0;
        float angle = 0.0f;
        const TRect frame = RectImageToView(CurrentFrame(&angle));
        if (angle != 0.0f) {
            const int e = URotateRect(frame, angle, 0.0f).HitTest(cursor.x, cursor.y, kTolerance);
            if (e == 0 && c != 0 && c != 9)
                SetCursor(FrameCursor(c));
            else if (e != 0)
                SetCursor(TurnedCursor(e, angle));
            else
                SetCursor(SystemCursor(IDC_ARROW));
            return 1;
        }
        int d = HitZone(frame, cursor, kTolerance);
        // The preview area's handles count only where the job's frame isn't hit, and its inside
        // never does.
        if (d == 0 && c != 0 && c != 9)
            d = c;
        SetCursor(FrameCursor(d));
        return 1;
    }
    case kToolHighlightPicker: SetCursor(ViewCursor(IDC_CURSOR_HIGHLIGHT)); return 1;
    case kToolShadowPicker: SetCursor(ViewCursor(IDC_CURSOR_SHADOW)); return 1;
    case kToolRotate: {
        float angle = 0.0f;
        const TRect frame = RectImageToView(CurrentFrame(&angle));
        // During a rotate drag the handle taken at the press decides, so the cursor doesn't
        // flicker when the mouse runs ahead of the frame.
        const int hit = rotating ? rotateHandle : URotateRect(frame, angle, 0.0f).HitTest(cursor.x, cursor.y, kTolerance);
        SetCursor(TurnedCursor(hit, angle));
        return 1;
    }
    default: return UWndView::UpdateToolCursor();
    }
}

// --- Layout -------------------------------------------------------------------

TRect UWndPreviewView::GetViewRect()
{
    // Before the window exists, the size asked for in Attr stands in for the client size. Shown
    // rulers then take a strip off the left and the top.
    TRect r = HWindow ? GetClientRect() : TRect(0, 0, Attr.W, Attr.H);
    if (rulersShown) {
        r.left += rulerSize;
        r.top += rulerSize;
    }
    return r;
}

void UWndPreviewView::EvSize(UINT sizeType, const TSize& size)
{
    static TSize lastSize(-1, -1);
    if (!sizeHandling || size == lastSize)
        return;
    lastSize = size;
    DefaultProcessing();
    const float width = float(imageArea.Width()) / 1200.0f;
    const float height = float(imageArea.Height()) / 1200.0f;
    if (width > 0.0f && height > 0.0f) {
        const int cx = rulersShown ? size.cx - rulerSize : size.cx;
        const int cy = rulersShown ? size.cy - rulerSize : size.cy;
        // Chooses the resolution at which the whole area fits: 8.5 by 11 inches in 425 by 440
        // pixels gives the smaller of 50 and 40. The next line keeps it at 1 or more.
        const int32_t dpi = std::min(int32_t(cx / width), int32_t(cy / height));
        SetDisplayDpi(std::max<int32_t>(1, dpi));
    }
    Redraw(1);
    UpdateScrollState();
    const TRect client = GetClientRect();
    for (UWndRuler* ruler : {hRuler, vRuler}) {
        if (!ruler || !ruler->GetHandle())
            continue;
        RECT r;
        ::GetWindowRect(ruler->GetHandle(), &r);
        // Converts both corners from screen to client coordinates. Only the far end then moves, so
        // each ruler changes its length but not its thickness.
        MapWindowPoints(HWND_DESKTOP, HWindow, reinterpret_cast<POINT*>(&r), 2);
        if (ruler == hRuler)
            r.right = client.right;
        else
            r.bottom = client.bottom;
        ::MoveWindow(ruler->GetHandle(), r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
        ruler->UpdateWindow();
    }
}

void UWndPreviewView::SetupWindow()
{
    UWndView::SetupWindow();
    UDialogMainFrame& frame = MainFrameServices();
    UTooltip* tooltip = frame.GetTooltip();
    ULocal local;

    unitButton = new UButton(this, kCmdUnitButton, "", 0, 0, kUnitButtonSize, kUnitButtonSize, 0);
    unitButton->normalBitmap = IDB_UNIT_NORMAL;
    unitButton->pressedBitmap = IDB_UNIT_PRESSED;
    unitButton->hoverBitmap = IDB_UNIT_HOVER;
    // The rulers start at half the ruler size and may overlap this button, so it must not paint
    // over them.
    unitButton->Attr.Style |= WS_CLIPSIBLINGS;
    unitButton->Create();
    if (tooltip)
        tooltip->AddTool(UToolInfo(HWindow, unitButton->GetHandle(), local.Text(kTipRulerUnit).c_str(), 0));

    const TRect client = GetClientRect();
    hRuler = new UWndRuler(this, 0);
    // Starts halfway into the corner that both rulers share, leaving room for the unit button.
    hRuler->Attr.X = client.left + rulerSize / 2;
    hRuler->Attr.Y = client.top;
    hRuler->Attr.W = client.right - hRuler->Attr.X;
    hRuler->Attr.H = rulerSize;
    vRuler = new UWndRuler(this, 1);
    vRuler->Attr.X = client.left;
    vRuler->Attr.Y = client.top + rulerSize / 2;
    vRuler->Attr.W = rulerSize;
    vRuler->Attr.H = client.bottom - vRuler->Attr.Y;
    for (UWndRuler* ruler : {hRuler, vRuler}) {
        // Makes up for that early start: with a ruler size of 17 the ruler begins at 8 and its
        // origin lies 9 further on, at 17, where the view rectangle begins.
        ruler->SetOrigin(rulerSize - rulerSize / 2);
        ruler->Create();
    }
    // Applies a setting that may have been made before these windows existed.
    ShowRulers(rulersShown);
    if (tooltip) {
        tooltip->AddTool(UToolInfo(HWindow, hRuler->GetHandle(), local.Text(kTipRulerX).c_str(), kHelpRulers));
        tooltip->AddTool(UToolInfo(HWindow, vRuler->GetHandle(), local.Text(kTipRulerY).c_str(), kHelpRulers));
    }

    const TRect bed = frame.GetScanAreaIn1200(0, false);
    SetImageArea(bed.left, bed.top, bed.right, bed.bottom);
    if (frame.HasAlternativeLens()) {
        const UScanJob* job = frame.GetCurrentJob();
        // The source is 1 for the feeder, 2 for transparency and 0 otherwise, also when there is
        // no job.
        const int source = job && job->IsAdf() ? 1 : job && job->IsTransparency() ? 2 : 0;
        lensArea = frame.GetScanAreaIn1200(source, true);
    }
    scrollBars = 1;
    // Must exist before the outline timer starts, because the outline of a turned frame is worked
    // out in it.
    editRect = std::make_unique<URotateRect>();
    Invalidate(true);
    UpdateWindow();
    SetOutlineTimer(true);
}

void UWndPreviewView::SetImageArea(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    UWndEZView::SetImageArea(left, top, right, bottom);
    // The layout is renewed before the scroll state, which hands the area's size and the viewport
    // on to the rulers.
    UpdateLayout();
    UpdateScrollState();
}

void UWndPreviewView::UpdateScrollState()
{
    TRect viewport;
    GetViewport(viewport);
    // Called whenever the area or the zoom may have changed. Rulers not yet created are skipped,
    // and hidden ones take the values without painting.
    for (UWndRuler* ruler : {hRuler, vRuler}) {
        if (!ruler)
            continue;
        ruler->SetLength(ruler == hRuler ? imageArea.Width() : imageArea.Height());
        ruler->SetPixelsPerInch(GetDisplayDpi());
        ruler->SetScrollOffset(ruler == hRuler ? viewport.left : viewport.top);
        if (ruler->GetHandle() && ::IsWindowVisible(ruler->GetHandle())) {
            ruler->InvalidateRect(ruler->GetClientRect(), false);
            ruler->UpdateWindow();
        }
    }
    // Moves the owner's zoom slider along; a parent that is no UPreviewOwner is left alone.
    if (auto* owner = dynamic_cast<UPreviewOwner*>(Parent))
        owner->ShowZoom(GetZoom());
}

TPoint UWndPreviewView::ScrollBy(int dx, int dy)
{
    const TPoint delta = UWndView::ScrollBy(dx, dy);
    TRect viewport;
    // The viewport is read after the base class has scrolled, so the rulers follow the distance
    // really covered, which is also what is returned.
    GetViewport(viewport);
    if (hRuler)
        hRuler->SetScrollOffset(viewport.left);
    if (vRuler)
        vRuler->SetScrollOffset(viewport.top);
    return delta;
}

void UWndPreviewView::SetRulerUnit(int32_t command, int32_t pixelDpi)
{
    // The rulers number their units from 0, counted from the inch command, so the unit commands
    // must keep the rulers' order.
    for (UWndRuler* ruler : {hRuler, vRuler})
        if (ruler)
            ruler->SetUnit(command - kCmdUnitInch, pixelDpi);
    unitCommand = command;
    pixelUnitDpi = pixelDpi;
    // Refreshes the pixel readout for the middle of the view, without waiting for the next mouse
    // move.
    if (command - kCmdUnitInch == int32_t(kRulerPixel)) {
        const TRect view = GetViewRect();
        const TPoint centre = ViewToImage(TPoint(view.left + view.Width() / 2, view.top + view.Height() / 2));
        ShowPixelInfo(centre.x, centre.y);
    }
}

void UWndPreviewView::ShowRulers(int32_t show)
{
    for (TWindow* w : {static_cast<TWindow*>(hRuler), static_cast<TWindow*>(vRuler), static_cast<TWindow*>(unitButton)})
        if (w && w->GetHandle())
            ::ShowWindow(w->GetHandle(), show ? SW_SHOWNA : SW_HIDE);
    // GetViewRect depends on this flag, so the whole client is repainted after it changes.
    rulersShown = show;
    if (HWindow) {
        Invalidate(true);
        UpdateWindow();
    }
}

// --- Images and tables --------------------------------------------------------

void UWndPreviewView::SetPreviewImage(UImage* newImage, int32_t owned)
{
    SetImage(newImage, owned);
    // The second image belonged to the earlier preview, so it is dropped along with it.
    SetSecondImage(nullptr, 0);
}

void UWndPreviewView::SetSecondImage(UImage* newImage, int32_t owned)
{
    // Passing the same image again only changes who owns it and must not delete it.
    if (ownsSecondImage && secondImage && secondImage != newImage)
        delete secondImage;
    secondImage = newImage;
    ownsSecondImage = owned;
}

void UWndPreviewView::SetTables(const ULookupTable& red, const ULookupTable& green, const ULookupTable& blue,
                                int32_t display)
{
    // With display set, the tables change the picture. Otherwise they only feed the adjusted
    // values in ShowPixelInfo, and nothing is redrawn.
    if (display) {
        UWndEZView::SetTables(red, green, blue);
        return;
    }
    pickerRedTable.Assign(red);
    pickerGreenTable.Assign(green);
    pickerBlueTable.Assign(blue);
}

// --- Drawing ------------------------------------------------------------------

void UWndPreviewView::DrawFrameLines(HDC dc, const TRect& rect, HPEN pen, float angle)
{
    // The saved state puts back the pen, brush, pen mode and clipping together at the end, so the
    // caller's context stays as it was.
    const int saved = SaveDC(dc);
    SelectObject(dc, pen);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    // In this mode a second drawing of the same line restores the pixels, which is what DrawNotXor
    // and the preview area drag build on.
    SetROP2(dc, R2_NOTXORPEN);
    const TRect view = GetViewRect();
    IntersectClipRect(dc, view.left, view.top, view.right, view.bottom);
    if (angle == 0.0f) {
        const TRect r = RectImageToView(rect);
        // Rectangle leaves out its right and bottom edge, so one is added to put the lines exactly
        // on r.right and r.bottom.
        Rectangle(dc, r.left, r.top, r.right + 1, r.bottom + 1);
    } else {
        TPoint corners[5];
        // Turned in image units first and then converted corner by corner. Polyline doesn't close
        // a shape, hence the fifth point.
        URotateRect(rect, angle, 0.0f).GetCorners(corners);
        for (int i = 0; i < 4; ++i)
            corners[i] = ImageToView(corners[i]);
        corners[4] = corners[0];
        Polyline(dc, corners, 5);
    }
    RestoreDC(dc, saved);
}

void UWndPreviewView::DrawNotXor(const TRect& rect, HPEN pen)
{
    if (!HWindow)
        return;
    HDC dc = GetDC(HWindow);
    DrawFrameLines(dc, rect, pen, 0.0f);
    ReleaseDC(HWindow, dc);
}

void UWndPreviewView::Paint(TDC& dc, bool erase, TRect& rect)
{
    UWndEZView::Paint(dc, erase, rect);
    UDialogMainFrame& frame = MainFrameServices();
    if (UJobManager* jobs = frame.GetJobManager()) {
        const UScanJob* current = jobs->GetCurrentJob();
        std::vector<const UScanJob*> drawn;
        for (int i = 0; i < jobs->Count(); ++i) {
            const UScanJob* job = jobs->JobAt(i);
            // The current job is left out because the outline timer draws its frame.
            if (job == current)
                continue;
            // Two equal frames drawn in the inverting mode would cancel each other and vanish, so
            // only the first of them is drawn.
            const bool twin = std::any_of(drawn.begin(), drawn.end(), [job](const UScanJob* other) {
                return other->ScanRect == job->ScanRect && other->Rotation == job->Rotation;
            });
            if (twin)
                continue;
            drawn.push_back(job);
            DrawFrameLines(dc, job->ScanRect, *otherFramePen, job->Rotation);
        }
    }
    DrawFrameLines(dc, frame.GetPreviewRect(), *areaPen, 0.0f);
    if (!lensArea.IsEmpty()) {
        HDC client = GetDC(HWindow);
        const TRect view = GetViewRect();
        IntersectClipRect(client, view.left, view.top, view.right, view.bottom);
        SelectObject(client, *lensAreaPen);
        SelectObject(client, GetStockObject(NULL_BRUSH));
        const TRect r = RectImageToView(lensArea);
        Rectangle(client, r.left, r.top, r.right + 1, r.bottom + 1);
        ReleaseDC(HWindow, client);
    }
    // The repaint has wiped the outline, so the next drawing counts as a first one and records its
    // rectangle.
    outlineDrawn = 0;
}

void UWndPreviewView::DrawDashedPolygon(HDC dc, const TPoint* corners)
{
    const TRect view = GetViewRect();
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, view.left, view.top, view.right, view.bottom);
    const int period = 2 * dashLength;
    // Starting at the phase shifts the whole pattern, which makes the dashes crawl. The counter
    // runs on across the corners, so the pattern doesn't start again at each edge.
    int counter = dashPhase;
    for (int edge = 0; edge < 4; ++edge) {
        const TPoint a = corners[edge];
        const TPoint b = corners[(edge + 1) % 4];
        const int dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
        const int sx = b.x >= a.x ? 1 : -1, sy = b.y >= a.y ? 1 : -1;
        // One pixel per step along the longer direction. The end point is left to the next edge,
        // so no corner is drawn twice.
        const int steps = std::max(dx, dy);
        int x = a.x, y = a.y;
        int error = 0;
        for (int i = 0; i < steps; ++i) {
            SetPixel(dc, x, y, counter <= dashLength ? kOutlineBlue : kOutlineYellow);
            counter = (counter + 1) % period;
            // Adds up the shorter side and steps sideways at each half: with dx 4 and dy 2, y
            // moves on the first and the third step.
            if (dx >= dy) {
                x += sx;
                error += dy;
                if (2 * error >= dx) {
                    y += sy;
                    error -= dx;
                }
            } else {
                y += sy;
                error += dx;
                if (2 * error >= dy) {
                    x += sx;
                    error -= dy;
                }
            }
        }
    }
    RestoreDC(dc, saved);
}

void UWndPreviewView::DrawFrameOutlineIn(HDC dc, const TRect& rect, float angle)
{
    TPoint corners[4];
    const TRect r = RectImageToView(rect);
    if (angle == 0.0f) {
        corners[0] = TPoint(r.left, r.top);
        corners[1] = TPoint(r.right, r.top);
        corners[2] = TPoint(r.right, r.bottom);
        corners[3] = TPoint(r.left, r.bottom);
    } else {
        // Overwrites the edit rectangle, which is why RotateToolDown stops the timer before a drag
        // works on it.
        editRect->Set(r.left, r.top, r.right, r.bottom, angle);
        editRect->GetCorners(corners);
    }
    DrawDashedPolygon(dc, corners);
    // Without a repaint in between, calls alternate: one records the rectangle, the next moves the
    // phase on by 2. If dashLength were 4, the phase would run 0, 2, 4, 6 and back to 0.
    if (outlineDrawn) {
        outlineDrawn = 0;
        dashPhase = (dashPhase + 2) % (2 * dashLength);
    } else {
        outlineRect = rect;
        outlineAngle = angle;
        outlineDrawn = 1;
    }
}

void UWndPreviewView::DrawFrameOutline(const TRect& rect, float angle)
{
    if (!HWindow)
        return;
    HDC dc = GetDC(HWindow);
    DrawFrameOutlineIn(dc, rect, angle);
    ReleaseDC(HWindow, dc);
}

void UWndPreviewView::RepaintView(const TRect& viewRect)
{
    if (!HWindow)
        return;
    // Paints at once through Paint, which also clears outlineDrawn, so callers can draw over the
    // fresh picture right after this.
    InvalidateRect(viewRect, false);
    UpdateWindow();
}

void UWndPreviewView::EraseFrameOutline()
{
    if (!HWindow || outlineRect.IsEmpty())
        return;
    if (outlineAngle == 0.0f) {
        const TRect r = RectImageToView(outlineRect);
        // Repaints four strips one pixel wide instead of the whole frame, so the image inside
        // isn't drawn again at each step.
        const TRect edges[4] = {{r.left, r.top, r.right + 1, r.top + 1},
                                {r.right, r.top, r.right + 1, r.bottom + 1},
                                {r.left, r.bottom, r.right + 1, r.bottom + 1},
                                {r.left, r.top, r.left + 1, r.bottom + 1}};
        for (const TRect& e : edges)
            RepaintView(e);
        return;
    }
    const TRect r = RectImageToView(outlineRect);
    // Loads the outline's rectangle only if the edit rectangle has another angle; the box is then
    // widened by 2 pixels to take in the line itself.
    if (editRect->Angle() != outlineAngle)
        editRect->Set(r.left, r.top, r.right, r.bottom, outlineAngle);
    RepaintView(editRect->GetBoundingRect().InflatedBy(2, 2));
}

void UWndPreviewView::InvalidateFrameEdges(const TRect& rect, int width, float angle)
{
    if (angle != 0.0f) {
        RepaintView(URotateRect(RectImageToView(rect), angle, 0.0f).GetBoundingRect());
        return;
    }
    const TRect r = RectImageToView(rect);
    // These are lines without thickness; the inflation below makes them strips. With width 1 each
    // reaches 3 pixels to both sides.
    const TRect edges[4] = {{r.left, r.top, r.right, r.top},
                            {r.left, r.bottom, r.right, r.bottom},
                            {r.left, r.top, r.left, r.bottom},
                            {r.right, r.top, r.right, r.bottom}};
    for (const TRect& e : edges)
        RepaintView(e.InflatedBy(width + 2, width + 2));
}

void UWndPreviewView::InvalidateFrame(const TRect& rect)
{
    InvalidateFrameEdges(rect, framePenWidth, 0.0f);
}

void UWndPreviewView::InvalidateAllFrames()
{
    UJobManager* jobs = MainFrameServices().GetJobManager();
    // Without a job manager the loop doesn't run at all. Turned frames are repainted by their
    // whole bounding box.
    for (int i = 0; jobs && i < jobs->Count(); ++i)
        InvalidateFrameEdges(jobs->JobAt(i)->ScanRect, 0, jobs->JobAt(i)->Rotation);
}

// --- Readouts -----------------------------------------------------------------

void UWndPreviewView::ShowPixelInfo(int x, int y)
{
    if (!image || !image->HasPixels())
        return;
    UDialogMainFrame& frame = MainFrameServices();
    int columns = 0, rows = 0;
    // The grid is optional: it is filled only if the main frame reports a size above zero both
    // ways. Its colours go through the display tables, so they match the view.
    if (frame.GetMicroGridSize(columns, rows) && columns > 0 && rows > 0) {
        std::vector<uint32_t> block(size_t(columns) * size_t(rows));
        image->GetPixelBlock(x, y, block.data(), columns, rows, 0xFFFFFF);
        std::vector<COLORREF> colours(block.begin(), block.end());
        MapColorsThroughTables(colours.data(), int(colours.size()));
        frame.SetMicroColors(colours.data(), columns, rows);
    }
    // Starts as white, the same colour that is passed as the fill for points outside. The second
    // image, if there is one, supplies the value instead of the shown one.
    uint32_t raw = 0xFFFFFF;
    (secondImage ? secondImage : image)->GetPixelBlock(x, y, &raw, 1, 1, 0xFFFFFF);
    int r = GetRValue(raw), g = GetGValue(raw), b = GetBValue(raw);
    int ra, ga, ba;
    // r, g and b stay the raw values, while ra, ga and ba are those after the picker tables.
    // Outside colour mode the green channel stands for all three.
    if (IsColorMode()) {
        ra = pickerRedTable.At(r);
        ga = pickerGreenTable.At(g);
        ba = pickerBlueTable.At(b);
    } else {
        ra = ga = ba = pickerGreenTable.At(g);
        // Line art has only black and white: 128 gives 255 and 127 gives 0, the same limit as for
        // the raw value below.
        if (IsLineartMode())
            ra = ga = ba = ga >= 128 ? 255 : 0;
    }
    const UScanJob* job = frame.GetCurrentJob();
    if (job && job->IsLineart()) {
        r = g = b = g > 127 ? 255 : 0;
    } else if (job && job->IsGray()) {
        r = b = g;
        ra = ba = ga;
    }
    frame.FormatPixelValues(r, g, b, ra, ga, ba);
}

void UWndPreviewView::EvTimer(UINT id)
{
    if (id == kOutlineTimer) {
        float angle = 0.0f;
        const TRect frame = CurrentFrame(&angle);
        // Each tick draws the outline again, which moves the dashes; without a job nothing is
        // drawn.
        if (MainFrameServices().GetCurrentJob())
            DrawFrameOutline(frame, angle);
        return;
    }
    if (id == kPixelInfoTimer) {
        // Makes the timer fire once. MouseMove sets it again, so the readout comes once after each
        // pause.
        KillTimer(kPixelInfoTimer);
        const TPoint p = ViewToImage(CursorInClient(HWindow));
        ShowPixelInfo(p.x, p.y);
        return;
    }
    UWndView::EvTimer(id);
}

// --- Menus --------------------------------------------------------------------

void UWndPreviewView::DropMenu(std::unique_ptr<UWndPopupMenu>& menu, HMENU source, const TPoint& screenPoint)
{
    // Removes the menu window of the previous call first; the new one stays in the member after
    // this returns.
    menu.reset();
    if (!source)
        return;
    menu = std::make_unique<UWndPopupMenu>(this, source, 1);
    // The window is hidden and has no size, as it only serves to own the pop-up that is opened at
    // the given point.
    menu->Attr.Style &= ~WS_VISIBLE;
    menu->Attr.W = 0;
    menu->Attr.H = 0;
    menu->Create();
    menu->SetFont(MainFrameServices().GetInterfaceFont(), false);
    menu->TrackPopup(screenPoint.x, screenPoint.y);
}

void UWndPreviewView::EvRButtonDown(UINT, const TPoint& point)
{
    // With the zoom tool a right click opens no menu and only refreshes the cursor.
    if (GetTool() == kToolZoom) {
        UpdateToolCursor();
        return;
    }
    UDialogMainFrame& frame = MainFrameServices();
    // The check marks must be right before the pop-up is shown.
    frame.UpdateWindowMenuChecks();
    TPoint screen = point;
    ClientToScreen(screen);
    DropMenu(contextMenu, SubMenu(frame.GetMainMenu(), kWindowsMenuPosition), screen);
}

bool UWndPreviewView::EvCommand(UINT id, HWND control, UINT notifyCode)
{
    if (id == kCmdUnitButton) {
        if (!unitButton || !unitButton->GetHandle())
            return true;
        RECT r;
        ::GetWindowRect(unitButton->GetHandle(), &r);
        // The unit menu is a pop-up within the main menu's first pop-up, opened at the lower left
        // corner of the button. If either is absent, DropMenu gets null and shows nothing.
        DropMenu(unitMenu, SubMenu(SubMenu(MainFrameServices().GetMainMenu(), 0), kUnitMenuPosition),
                 TPoint(r.left, r.bottom));
        return true;
    }
    // The dispatcher's answer is passed on, so a command it doesn't take counts as not handled
    // here.
    return MainFrameServices().DispatchCommand(int32_t(id)) != 0;
}

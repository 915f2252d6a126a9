/*
 * Lets a scan frame be typed as numbers and its angle be typed or dragged. Lengths are held in
 * 1/1200 inch; ShowLength converts them to the view unit and ReadLength converts the text back.
 * Both ways of setting the angle end in MoveLine, which relies on lineEnd matching the line on
 * screen. The ready flag holds back the update handlers until SetupWindow has filled the fields.
 * CmOkValidated replaces frameRect only after every check has passed.
 */
#include "dlgnum.h"

#include "jobs/scan_job.h"
#include "local.h"
#include "mainframe_services.h"
#include "msgbox.h"
#include "rotate_rect.h"
#include "scan_settings_ids.h"
#include "ubutton.h"
#include "support/units.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kCaptionKey = 24526;
constexpr int kMsgWidthOutOfRange = 21025;
constexpr int kMsgHeightOutOfRange = 21024;
constexpr int kMsgWidthUnderRange = 24541;
constexpr int kMsgHeightUnderRange = 24542;
constexpr LONG kLimit = 32766;
constexpr int kCircleUnits = 1000;
constexpr int kCentre = 500;
constexpr double kPi = 3.14159;

// Unit label keys by unit code 0..6.
constexpr int kUnitKeys[] = {20061, 20062, 20063, 20065, 20066, 20064, 20067};

} // namespace

bool CircleAngleOf(const TPoint& point, float& angle, TPoint& lineEnd)
{
    // Y grows downwards, so angles run clockwise. The point (650, 300) has dx 150, dy -200 and d
    // 250, giving a sine of -0.8, an angle of about 306.87 and a line end of (800, 100).
    const double dx = point.x - kCentre;
    const double dy = point.y - kCentre;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d == 0.0)
        return false;
    // The clamps keep the argument within [-1, 1], outside which asin returns NaN.
    double sine = dy / d;
    if (sine > 1.0)
        sine = 1.0;
    if (sine < -1.0)
        sine = -1.0;
    // asin covers only -90 to 90 degrees, so the sign of dx and dy picks the rest: the left half
    // is mirrored about 180, and the upper right quarter is lifted by 360.
    const double g = std::asin(sine) * 180.0 * 0.31831015504887655;
    if (dx < 0)
        angle = float(180.0 - g);
    else if (dy < 0)
        angle = float(360.0 + g);
    else
        angle = float(g);
    lineEnd = TPoint(kCentre + LONG(dx * kCentre / d), kCentre + LONG(dy * kCentre / d));
    return true;
}

DEFINE_RESPONSE_TABLE1(UDlgNum, UDialog)
    EV_WM_PAINT
    EV_WM_LBUTTONDOWN
    EV_WM_MOUSEMOVE
    EV_WM_LBUTTONUP
    EV_BN_CLICKED(kIdOk, CmOkValidated)
    EV_BN_CLICKED(kIdCancel, CmCancel)
    EV_EN_UPDATE(IDC_NUM_ANGLE, EnAngleUpdate)
    EV_EN_UPDATE(IDC_NUM_WIDTH, EnWidthUpdate)
    EV_EN_UPDATE(IDC_NUM_HEIGHT, EnHeightUpdate)
END_RESPONSE_TABLE

UDlgNum::UDlgNum(TWindow* parent, TResId resId, TModule* module)
    : UDialog(parent, resId, module),
      xEdit(new TEdit(this, IDC_NUM_X, 255)),
      yEdit(new TEdit(this, IDC_NUM_Y, 255)),
      widthEdit(new TEdit(this, IDC_NUM_WIDTH, 255)),
      heightEdit(new TEdit(this, IDC_NUM_HEIGHT, 255)),
      angleEdit(new TEdit(this, IDC_NUM_ANGLE, 255)),
      circlePlace(new TButton(this, IDC_NUM_CIRCLE)),
      lockPlace(new TButton(this, IDC_NUM_LOCK_PLACE))
{
    // The filter admits no minus sign, so negative positions and sizes cannot be typed.
    for (TEdit* edit : {xEdit, yEdit, widthEdit, heightEdit, angleEdit})
        edit->SetValidator(new TFilterValidator("0-9."));
    for (int i = 0; i < 4; ++i)
        unitStatics[i] = new TStatic(this, IDC_NUM_UNIT_FIRST + i);
}

int32_t UDlgNum::ShownUnit() const
{
    return unitCode >= kUnitInch && unitCode <= kUnitPixel ? unitCode : kUnitInch;
}

uint32_t UDlgNum::Resolution() const
{
    const UScanJob* job = MainFrameServices().GetCurrentJob();
    // With no current job, the unit conversions are given a resolution of 0.
    return job ? uint32_t(job->GetResolution()) : 0;
}

void UDlgNum::ShowLength(TEdit& edit, LONG length)
{
    const float value = UUnitXfer(kUnitInch, float(length / 1200.0), 0.0f, Resolution()).GetValueIn(ShownUnit());
    edit.SetText(FormatUnitValue(value, ShownUnit()));
}

double UDlgNum::FieldValue(TEdit& edit, int maxChars) const
{
    // maxChars may be at most 63: the count passed below includes the terminator and must fit this
    // buffer. Empty text reads as 0.
    char text[64] = {};
    ::GetWindowTextA(edit.GetHandle(), text, maxChars + 1);
    return std::strtod(text, nullptr);
}

double UDlgNum::ReadLength(TEdit& edit) const
{
    const float value = float(FieldValue(edit, 63));
    // The shown unit goes to inches, then to 1/1200 inch: 2.5 inches become 3000.
    const double units = double(UUnitXfer(ShownUnit(), value, 0.0f, Resolution()).GetValueIn(kUnitInch)) * 1200.0;
    // The conversion passes through a float number of inches: without the
    // rounding, 32766 units would read as 32766.0004 and be refused, and 500
    // as 499.9999 and be cut to 499.
    return std::round(units * 1000.0) / 1000.0;
}

void UDlgNum::ShowAngle()
{
    char text[32];
    std::snprintf(text, sizeof text, "%3.2f", angle);
    // Once ready is set, this text change also reaches EnAngleUpdate, which reads the two decimals
    // back, so after a drag the stored angle equals the one shown.
    angleEdit->SetText(text);
}

void UDlgNum::SetupWindow()
{
    UDialog::SetupWindow();
    // The placeholder button from the resource supplies the rectangle for the lock button,
    // converted from screen to client coordinates.
    const TRect place = lockPlace->GetWindowRect();
    TPoint topLeft(place.left, place.top), bottomRight(place.right, place.bottom);
    ScreenToClient(topLeft);
    ScreenToClient(bottomRight);
    lockButton = new UButton(this, IDC_NUM_LOCK, "", topLeft.x, topLeft.y, bottomRight.x, bottomRight.y, 1);
    lockButton->normalBitmap = IDB_LOCK_OFF;
    lockButton->hoverBitmap = IDB_LOCK_OFF;
    lockButton->disabledBitmap = IDB_LOCK_OFF;
    lockButton->pressedBitmap = IDB_LOCK_ON;
    lockButton->plainBackground = 1;
    lockButton->edge3d = 0;
    lockButton->stretchPicture = 0;
    lockButton->Create();
    lockButton->SetCheck(aspectLocked ? 1 : 0);

    // fmod keeps the sign of its first argument, hence the correction: -90 becomes 270 and 450
    // becomes 90.
    angle = float(std::fmod(double(angle), 360.0));
    if (angle < 0.0f)
        angle += 360.0f;
    ShowAngle();
    ShowLength(*xEdit, frameRect.left);
    ShowLength(*yEdit, frameRect.top);
    ShowLength(*widthEdit, frameRect.Width());
    ShowLength(*heightEdit, frameRect.Height());
    SetLocalizedCaption(kCaptionKey);
    const std::string unitName = ULocal().Text(kUnitKeys[ShownUnit()]);
    for (TStatic* label : unitStatics)
        label->SetText(unitName);
    if (!rotationEnabled)
        angleEdit->EnableWindow(false);
    // Set last: filling the fields above raises update notices, and EnAngleUpdate would otherwise
    // draw the line before the circle has been painted.
    ready = 1;
}

TRect UDlgNum::CircleSquare() const
{
    const TRect place = circlePlace->GetWindowRect();
    TPoint topLeft(place.left, place.top);
    ScreenToClient(topLeft);
    // The width serves for both sides, so the circle stays round even if its placeholder is not
    // square.
    return TRect(topLeft.x, topLeft.y, topLeft.x + place.Width(), topLeft.y + place.Width());
}

template <class Draw>
void UDlgNum::WithCircleDc(HDC dc, Draw draw) const
{
    const TRect square = CircleSquare();
    // The mapping mode comes first because GDI ignores extent changes in fixed modes such as
    // MM_TEXT; for the same reason it is restored last. With a square 100 pixels wide, one pixel
    // spans 10 circle units.
    const int previousMode = ::SetMapMode(dc, MM_ANISOTROPIC);
    POINT previousOrigin;
    SIZE previousWindow, previousViewport;
    ::SetViewportOrgEx(dc, square.left, square.top, &previousOrigin);
    ::SetWindowExtEx(dc, kCircleUnits, kCircleUnits, &previousWindow);
    ::SetViewportExtEx(dc, square.Width(), square.Height(), &previousViewport);
    draw(dc);
    ::SetViewportExtEx(dc, previousViewport.cx, previousViewport.cy, nullptr);
    ::SetWindowExtEx(dc, previousWindow.cx, previousWindow.cy, nullptr);
    ::SetViewportOrgEx(dc, previousOrigin.x, previousOrigin.y, nullptr);
    ::SetMapMode(dc, previousMode);
}

namespace {

// The line from the centre, drawn so that drawing it again removes it.
void XorLine(HDC dc, const TPoint& end)
{
    HPEN pen = ::CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ previousPen = ::SelectObject(dc, pen);
    // With a black pen this mode inverts the pixels beneath, so a second pass restores them only
    // if the end point and mapping are the same.
    const int previousRop = ::SetROP2(dc, R2_NOTXORPEN);
    ::MoveToEx(dc, kCentre, kCentre, nullptr);
    ::LineTo(dc, end.x, end.y);
    ::SetROP2(dc, previousRop);
    ::SelectObject(dc, previousPen);
    ::DeleteObject(pen);
}

TPoint EndOfAngle(float degrees)
{
    // The reverse of CircleAngleOf, with fractions cut off: 60 degrees gives (750, 933).
    const double a = degrees * kPi / 180.0;
    return TPoint(kCentre + LONG(kCentre * std::cos(a)), kCentre + LONG(kCentre * std::sin(a)));
}

} // namespace

void UDlgNum::EvPaint()
{
    // The paint context clips to what was invalid and erased, so the line
    // drawn in NOT-XOR never cancels an unerased copy of itself.
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(HWindow, &ps);
    WithCircleDc(dc, [this](HDC mapped) {
        HPEN pen = ::CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
        HGDIOBJ previousPen = ::SelectObject(mapped, pen);
        HGDIOBJ previousBrush = ::SelectObject(mapped, ::GetStockObject(NULL_BRUSH));
        ::Ellipse(mapped, 0, 0, kCircleUnits, kCircleUnits);
        ::SelectObject(mapped, previousBrush);
        ::SelectObject(mapped, previousPen);
        ::DeleteObject(pen);
        // (0, 0) marks that no line has been drawn yet. It is a corner of the square, well off the
        // circle, so no real line end can equal it.
        if (lineEnd == TPoint(0, 0))
            lineEnd = EndOfAngle(angle);
        XorLine(mapped, lineEnd);
    });
    ::EndPaint(HWindow, &ps);
}

void UDlgNum::MoveLine(const TPoint& end)
{
    HDC dc = ::GetDC(HWindow);
    WithCircleDc(dc, [this, &end](HDC mapped) {
        // The old line must be removed before lineEnd is overwritten, since its end point is
        // needed to draw over it exactly.
        if (!(lineEnd == TPoint(0, 0)))
            XorLine(mapped, lineEnd);
        lineEnd = end;
        XorLine(mapped, lineEnd);
    });
    ::ReleaseDC(HWindow, dc);
}

void UDlgNum::FollowPoint(const TPoint& point)
{
    TPoint logical = point;
    HDC dc = ::GetDC(HWindow);
    // Converts the mouse position from pixels to circle units through the same mapping used for
    // drawing. A drag may leave the circle, as only the direction from the centre counts; at the
    // exact centre the previous angle stays.
    WithCircleDc(dc, [&logical](HDC mapped) { ::DPtoLP(mapped, &logical, 1); });
    ::ReleaseDC(HWindow, dc);
    float newAngle = 0.0f;
    TPoint end;
    if (!CircleAngleOf(logical, newAngle, end))
        return;
    angle = newAngle;
    MoveLine(end);
    ShowAngle();
}

void UDlgNum::EvLButtonDown(UINT, TPoint point)
{
    if (!rotationEnabled)
        return;
    dragging = 0;
    const TRect square = CircleSquare();
    // Hit testing uses an ellipse, so a press in a corner of the square starts no drag.
    HRGN circle = ::CreateEllipticRgn(square.left, square.top, square.right, square.bottom);
    const bool inside = ::PtInRegion(circle, point.x, point.y) != FALSE;
    ::DeleteObject(circle);
    if (!inside)
        return;
    dragging = 1;
    FollowPoint(point);
}

void UDlgNum::EvMouseMove(UINT, TPoint point)
{
    DefaultProcessing();
    if (dragging)
        FollowPoint(point);
}

void UDlgNum::EvLButtonUp(UINT, TPoint)
{
    DefaultProcessing();
    dragging = 0;
}

void UDlgNum::EnAngleUpdate()
{
    if (!ready)
        return;
    // Takes effect while typing, so Cancel does not bring the former angle back. The value is not
    // reduced to one turn here, but sine and cosine place the line correctly for 400 as for 40.
    angle = float(FieldValue(*angleEdit, 19));
    MoveLine(EndOfAngle(angle));
}

void UDlgNum::Follow(TEdit& typed, TEdit& other, LONG typedLength, LONG otherLength)
{
    // IsModified tells typing from text set by the program, which would otherwise send the change
    // back to the first field. Zero lengths are refused because they give no proportion and would
    // divide by zero.
    if (!ready || !aspectLocked || !typed.IsModified() || typedLength == 0 || otherLength == 0)
        return;
    // The ratio comes from frameRect, not from the other field, so rounding does not build up over
    // keystrokes. For a frame of 2400 x 1200, typing a width of 3 sets the height to 1.5.
    const double value = FieldValue(typed, 63) * otherLength / typedLength;
    other.SetText(FormatUnitValue(float(value), ShownUnit()));
}

void UDlgNum::EnWidthUpdate()
{
    Follow(*widthEdit, *heightEdit, frameRect.Width(), frameRect.Height());
}

void UDlgNum::EnHeightUpdate()
{
    Follow(*heightEdit, *widthEdit, frameRect.Height(), frameRect.Width());
}

bool UDlgNum::EvCommand(UINT id, HWND hWndCtl, UINT notifyCode)
{
    // The lock button is created at run time and has no entry in the response table, so its clicks
    // are picked out by id here.
    if (id != IDC_NUM_LOCK)
        return UDialog::EvCommand(id, hWndCtl, notifyCode);
    ToggleLock();
    return true;
}

void UDlgNum::ToggleLock()
{
    aspectLocked = aspectLocked ? 0 : 1;
    if (lockButton)
        lockButton->SetCheck(aspectLocked);
    // A frame without width or height has no proportion to keep.
    if (aspectLocked && frameRect.Width() != 0 && frameRect.Height() != 0) {
        // The width leads when the lock closes: the height is recomputed from it at once,
        // replacing whatever height was typed.
        const double value = FieldValue(*widthEdit, 63) * frameRect.Height() / frameRect.Width();
        heightEdit->SetText(FormatUnitValue(float(value), ShownUnit()));
    }
}

void UDlgNum::CmOkValidated()
{
    const double x = ReadLength(*xEdit);
    const double y = ReadLength(*yEdit);
    const double width = ReadLength(*widthEdit);
    const double height = ReadLength(*heightEdit);
    // Tested as doubles before the casts below, so a huge number is refused here instead of
    // overflowing a LONG.
    if (x < 0 || x + width > kLimit) {
        ShowError(kMsgWidthOutOfRange);
        return;
    }
    if (y < 0 || y + height > kLimit) {
        ShowError(kMsgHeightOutOfRange);
        return;
    }
    const LONG left = LONG(x);
    const LONG top = LONG(y);
    // Position and size are truncated separately, so the size does not depend on the position's
    // fraction: x 10.6 with width 20.6 gives 10 to 30, not 31.
    const TRect candidate(left, top, left + LONG(width), top + LONG(height));
    TRect bounds = candidate;
    const float typedAngle = float(FieldValue(*angleEdit, 19));
    // The limits apply to the upright box around the turned frame: 2400 x 1200 at 90 degrees needs
    // about 1200 x 2400.
    if (typedAngle != 0.0f)
        bounds = URotateRect(candidate, typedAngle, 0.0f).GetBoundingRect();
    if (bounds.left < maxRect.left || bounds.right > maxRect.right) {
        ShowError(kMsgWidthOutOfRange);
        return;
    }
    if (bounds.top < maxRect.top || bounds.bottom > maxRect.bottom) {
        ShowError(kMsgHeightOutOfRange);
        return;
    }
    if (minRect.Width() > bounds.Width()) {
        ShowError(kMsgWidthUnderRange);
        return;
    }
    if (minRect.Height() > bounds.Height()) {
        ShowError(kMsgHeightUnderRange);
        return;
    }
    // The unrotated rectangle is stored, not the bounds that were tested. A refused entry returns
    // earlier, leaving frameRect unchanged and the dialog open.
    frameRect = candidate;
    CmOk();
}

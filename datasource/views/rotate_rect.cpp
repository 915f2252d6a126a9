/*
 * Keeps a rectangle turned about its centre as four whole-number corners, and lets the user hit,
 * resize and turn it. The constructor, Set and Rotate compute the corners from the inherited sides
 * and the angle; hit tests, the centre and the bounds are read from the corners. Each edge also
 * has a line a*x + b*y = c, which resizing shifts and intersects with its neighbours. Any change
 * of the corners must therefore be followed by ComputeEdgeLines.
 */
#include "rotate_rect.h"

#include <owl/gdi.h>

#include <algorithm>
#include <cmath>

static_assert(sizeof(TPoint) == sizeof(POINT), "corner arrays go to GDI as POINT arrays");

namespace {

constexpr double kPi = 3.14159;
constexpr long double kOneBy180 = 1.0L / 180.0L;
// Built from the same shortened pi as kPi, so converting to radians and back cancels out; change
// both together.
constexpr long double kOneByPi = 1.0L / 3.14159L;
constexpr float kRoundAddend = 0.5f;
constexpr double kFullTurn = 360.0;
constexpr float kShortestSide = 5.0f;

// Adds 0.5 and cuts toward zero: 2.5 -> 3, -2.5 -> -2, -3.2 -> -2.
LONG RoundCoord(long double v)
{
    return static_cast<LONG>(v + kRoundAddend);
}

}  // namespace

URotateRect::URotateRect()
{
    ComputeEdgeLines();
}

URotateRect::URotateRect(const TRect& rect, float angle, float snapStep) : TRect(rect), angle(angle)
{
    // Snapping comes before the zero test because it can itself produce zero: 3 degrees with a
    // step of 5 becomes 0. The corners are then copied from the sides without any rounding.
    SnapAngle(snapStep);
    if (this->angle == 0.0f) {
        corners[0] = {left, top};
        corners[1] = {right, top};
        corners[2] = {right, bottom};
        corners[3] = {left, bottom};
    } else {
        ComputeCorners(corners);
    }
    ComputeEdgeLines();
}

// Cuts toward zero to a multiple of the step: with 5, 47 gives 45 and -47 gives -45. Step 0 leaves
// the angle free. The step is kept, as Set and Rotate snap with it again.
void URotateRect::SnapAngle(float step)
{
    snapStep = step;
    if (step != 0.0f)
        angle = std::trunc(angle / step) * step;
}

// With y growing downwards, a positive angle turns clockwise: (10, 0) turned by 90 degrees lands
// at about (0, 10).
UFloatPoint URotateRect::RotateVector(float x, float y, float degrees)
{
    const double radians = static_cast<double>(degrees * kPi * kOneBy180);
    const float c = static_cast<float>(std::cos(radians));
    const float s = static_cast<float>(std::sin(radians));
    return {static_cast<float>(static_cast<long double>(x) * c - static_cast<long double>(y) * s),
            static_cast<float>(static_cast<long double>(x) * s + static_cast<long double>(y) * c)};
}

// Turns each corner about the middle of the inherited sides, in the order top-left, top-right,
// bottom-right, bottom-left as named before turning. For the sides 10, 10, 30, 14 at 90 degrees
// the centre is (20, 12), and the first corner moves from (10, 10) to (22, 2).
void URotateRect::ComputeCorners(TPoint* out) const
{
    const float cx = static_cast<float>(left + right) * 0.5f;
    const float cy = static_cast<float>(top + bottom) * 0.5f;
    const TPoint base[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    for (int i = 0; i < 4; ++i) {
        const UFloatPoint v = RotateVector(static_cast<float>(base[i].x) - cx,
                                           static_cast<float>(base[i].y) - cy, angle);
        out[i] = {RoundCoord(static_cast<long double>(v.x) + cx),
                  RoundCoord(static_cast<long double>(v.y) + cy)};
    }
}

// Edge i runs from corner i to the next one, so 0 is top, 1 right, 2 bottom and 3 left, whatever
// the angle. HitTest and ResizeByHandle rely on this numbering.
void URotateRect::ComputeEdgeLines()
{
    for (int i = 0; i < 4; ++i)
        LineThrough(corners[i], corners[(i + 1) % 4], edgeA[i], edgeB[i], edgeC[i]);
}

void URotateRect::Set(LONG l, LONG t, LONG r, LONG b, float newAngle)
{
    left = l;
    top = t;
    right = r;
    bottom = b;
    angle = newAngle;
    SnapAngle(snapStep);
    ComputeCorners(corners);
    ComputeEdgeLines();
}

void URotateRect::Rotate(float delta)
{
    angle = angle + delta;
    // Brings the angle into 0 up to but excluding 360 before snapping: 350 + 20 gives 10, and 10 -
    // 30 gives 340.
    angle = static_cast<float>(std::fmod(static_cast<double>(angle), kFullTurn));
    if (angle < 0.0f)
        angle += 360.0f;
    // A tiny negative remainder plus 360 rounds to 360 in single precision.
    if (angle >= 360.0f)
        angle = 0.0f;
    SnapAngle(snapStep);
    ComputeCorners(corners);
    ComputeEdgeLines();
}

// Shifts the corners by whole units, so the shape isn't rounded again; the lines change with them.
void URotateRect::Offset(LONG dx, LONG dy)
{
    for (TPoint& p : corners)
        p.Offset(dx, dy);
    ComputeEdgeLines();
}

void URotateRect::GetCorners(TPoint* out) const
{
    std::copy(corners, corners + 4, out);
}

TPoint URotateRect::GetCenter() const
{
    float a1, b1, c1, a2, b2, c2;
    LineThrough(corners[0], corners[2], a1, b1, c1);
    LineThrough(corners[1], corners[3], a2, b2, c2);
    // Degenerate frames have no crossing; their corner midpoint stands in.
    TPoint center(RoundCoord((corners[0].x + static_cast<long double>(corners[2].x)) / 2),
                  RoundCoord((corners[0].y + static_cast<long double>(corners[2].y)) / 2));
    // Writes the centre only if the diagonals cross, so the midpoint set above survives otherwise.
    IntersectLines(a1, b1, c1, a2, b2, c2, center);
    return center;
}

// Turns two opposite corners back by the angle about the crossing of the diagonals; these two are
// enough to give all four sides.
TRect URotateRect::GetUnrotatedRect() const
{
    float a1, b1, c1, a2, b2, c2;
    LineThrough(corners[0], corners[2], a1, b1, c1);
    LineThrough(corners[1], corners[3], a2, b2, c2);
    float cx = static_cast<float>((corners[0].x + static_cast<long double>(corners[2].x)) / 2);
    float cy = static_cast<float>((corners[0].y + static_cast<long double>(corners[2].y)) / 2);
    // The centre stays in floating point here, since rounding a half such as 10.5 would shift the
    // sides.
    IntersectLinesExact(a1, b1, c1, a2, b2, c2, cx, cy);

    const UFloatPoint p0 = RotateVector(static_cast<float>(corners[0].x) - cx,
                                        static_cast<float>(corners[0].y) - cy, -angle);
    const UFloatPoint p2 = RotateVector(static_cast<float>(corners[2].x) - cx,
                                        static_cast<float>(corners[2].y) - cy, -angle);
    const TRect r(RoundCoord(static_cast<long double>(p0.x) + cx),
                  RoundCoord(static_cast<long double>(p0.y) + cy),
                  RoundCoord(static_cast<long double>(p2.x) + cx),
                  RoundCoord(static_cast<long double>(p2.y) + cy));
    // Dragging an edge past the opposite one swaps the sides, so they are put in order.
    return r.Normalized();
}

TRect URotateRect::GetBoundingRect() const
{
    LONG minX = corners[0].x, maxX = corners[0].x;
    LONG minY = corners[0].y, maxY = corners[0].y;
    const TRect u = GetUnrotatedRect();
    // Three corners of the unturned rectangle are enough, as together they contain all four of its
    // sides. The result covers both the turned and the unturned shape, plus a margin of 1.
    const TPoint more[3] = {{u.right, u.top}, {u.right, u.bottom}, {u.left, u.bottom}};
    auto widen = [&](const TPoint& p) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    };
    for (const TPoint& p : corners)
        widen(p);
    for (const TPoint& p : more)
        widen(p);
    return TRect(minX, minY, maxX, maxY).InflatedBy(1, 1);
}

// A line has no area for a region to cover, so the edge is widened by a copy of itself moved one
// unit right and down. The edge (0, 0)-(10, 0) becomes a strip reaching (11, 1).
bool URotateRect::EdgeTouches(int edge, const TRect& square) const
{
    const TPoint& p = corners[edge];
    const TPoint& q = corners[(edge + 1) % 4];
    const TPoint sliver[4] = {p, q, {q.x + 1, q.y + 1}, {p.x + 1, p.y + 1}};
    return PolygonTouchesRect(sliver, 4, square);
}

// Tests a square around the point, first against the whole shape and then against its edges. Two
// touched neighbouring edges make a corner. In a frame so small that opposite edges are both
// touched, top wins over bottom and left over right.
int URotateRect::HitTest(LONG x, LONG y, LONG tolerance) const
{
    const TRect square(x - tolerance, y - tolerance, x + tolerance, y + tolerance);
    if (!PolygonTouchesRect(corners, 4, square))
        return kHitOutside;

    enum { kTop = 0, kRight = 1, kBottom = 2, kLeft = 3 };
    if (EdgeTouches(kTop, square)) {
        if (EdgeTouches(kLeft, square))
            return kHitTopLeft;
        return EdgeTouches(kRight, square) ? kHitTopRight : kHitTop;
    }
    if (EdgeTouches(kBottom, square)) {
        if (EdgeTouches(kLeft, square))
            return kHitBottomLeft;
        return EdgeTouches(kRight, square) ? kHitBottomRight : kHitBottom;
    }
    if (EdgeTouches(kLeft, square))
        return kHitLeft;
    return EdgeTouches(kRight, square) ? kHitRight : kHitInside;
}

// Moves one edge parallel to itself through the point: the direction a, b stays and only c
// changes. The two corners on it become the crossings with the neighbouring edges. A level top
// edge dragged to y = 40 beside a left edge at x = 10 puts their corner at (10, 40).
void URotateRect::MoveEdge(const TPoint& point, int edge, int before, int after,
                           int cornerOnBefore, int cornerOnAfter)
{
    edgeC[edge] = static_cast<float>(static_cast<long double>(point.x) * edgeA[edge] +
                                     static_cast<long double>(point.y) * edgeB[edge]);
    IntersectLines(edgeA[edge], edgeB[edge], edgeC[edge], edgeA[before], edgeB[before],
                   edgeC[before], corners[cornerOnBefore]);
    IntersectLines(edgeA[edge], edgeB[edge], edgeC[edge], edgeA[after], edgeB[after],
                   edgeC[after], corners[cornerOnAfter]);
    // A corner handle moves a second edge next, which has to meet the line in its new place.
    ComputeEdgeLines();
}

// A side handle moves one edge and a corner handle two, one after the other. The plans are indexed
// by the hit value, so their order must match the kHit constants from left to bottom-left.
void URotateRect::ResizeByHandle(int hit, LONG x, LONG y)
{
    if (hit < kHitLeft || hit > kHitBottomLeft)
        return;

    struct Step {
        int edge;        // -1: none
        int sideFrom, sideTo;
    };
    struct Plan {
        Step first, second;
    };
    // Edges 0 top, 1 right, 2 bottom, 3 left; the side whose length the move
    // changes is measured between two corners.
    static const Plan plans[9] = {
        {},
        {{3, 0, 1}, {-1, 0, 0}},  // left
        {{0, 3, 0}, {3, 0, 1}},   // top-left
        {{0, 1, 2}, {-1, 0, 0}},  // top
        {{0, 1, 2}, {1, 0, 1}},   // top-right
        {{1, 0, 1}, {-1, 0, 0}},  // right
        {{2, 1, 2}, {1, 2, 3}},   // bottom-right
        {{2, 1, 2}, {-1, 0, 0}},  // bottom
        {{2, 3, 0}, {3, 2, 3}},   // bottom-left
    };

    // Taken before any edge moves, so restoring it also undoes the first step of a corner drag.
    const TRect saved = GetUnrotatedRect();
    const TPoint point(x, y);
    for (const Step& step : {plans[hit].first, plans[hit].second}) {
        if (step.edge < 0)
            break;
        const int e = step.edge;
        // Corner e joins edge e to the one before it, and corner e + 1 joins it to the one after.
        // For the top edge these are corners 0 and 1, with edges 3 and 1.
        MoveEdge(point, e, (e + 3) % 4, (e + 1) % 4, e, (e + 1) % 4);
        // Refuses a side shorter than 5 units by going back to the saved shape at the same angle.
        if (Distance(corners[step.sideFrom], corners[step.sideTo]) < kShortestSide)
            Set(saved.left, saved.top, saved.right, saved.bottom, angle);
    }
}

// Turns the frame by the angle between the directions from the centre to the old and the new
// pointer position. Its sine is the new point's distance from the old direction's line over its
// distance from the centre: from (10, 0) to (10, 10) about (0, 0) that is 10 / 14.14, or 45
// degrees.
void URotateRect::RotateByDrag(LONG x0, LONG y0, LONG x1, LONG y1)
{
    const TPoint p = GetCenter();
    const TPoint a(x0, y0);
    const TPoint b(x1, y1);
    const float h = DistanceToLine(p, a, b);
    const float pb = Distance(p, b);
    // A pointer exactly on the centre has no direction and would divide by zero.
    if (pb == 0.0f)
        return;

    // Rounding can push the ratio just above 1, where asin has no result.
    const long double r = std::clamp(static_cast<long double>(h) / pb, -1.0L, 1.0L);
    const long double step = std::asin(r) * 180.0L * kOneByPi;

    // The arcsine of a ratio of distances carries no direction, so the sign comes from the side of
    // the line the new point is on. It is reversed for a start left of the centre, where moving
    // down turns the other way.
    float sign = a.x > p.x ? 1.0f : -1.0f;
    float la, lb, lc;
    LineThrough(p, a, la, lb, lc);
    if (static_cast<long double>(la) * b.x + static_cast<long double>(lb) * b.y < lc)
        sign = -sign;
    Rotate(static_cast<float>(sign * step));
}

float URotateRect::Distance(const TPoint& p, const TPoint& q)
{
    const long double dx = static_cast<long double>(p.x) - q.x;
    const long double dy = static_cast<long double>(p.y) - q.y;
    if (dx == 0 && dy == 0)
        return 0.0f;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

// Measures how far b lies from the line through p and a, as the height of their triangle. For p
// (0, 0), a (4, 0), b (0, 3) the sides are 4, 3 and 5, the area is 6 and the height 2 * 6 / 4 = 3.
float URotateRect::DistanceToLine(const TPoint& p, const TPoint& a, const TPoint& b)
{
    const long double g = Distance(p, a);
    const long double pb = Distance(p, b);
    const long double q = Distance(a, b);
    // Points on one line form no triangle, so the distance is 0.
    if (!(pb + q > g))
        return 0.0f;
    const long double s = (g + pb + q) * 0.5L;
    if (s == g || s == pb || s == q || s == 0)
        return 0.0f;
    // Heron's formula; rounding can leave a tiny negative product for points
    // on the line.
    const long double product = s * (s - g) * (s - pb) * (s - q);
    if (product <= 0 || g == 0)
        return 0.0f;
    return static_cast<float>(2.0L * std::sqrt(product) / g);
}

// Gives the line as a*x + b*y = c with b = 1, or a = 1 and b = 0 when vertical. Through (0, 1) and
// (2, 5) it is -2x + y = 1.
void URotateRect::LineThrough(const TPoint& p, const TPoint& q, float& a, float& b, float& c)
{
    // Also catches two equal points, which count as a vertical line and so never cause a division
    // by zero.
    if (p.x == q.x) {
        a = 1.0f;
        b = 0.0f;
        c = static_cast<float>(p.x);
        return;
    }
    const long double dx = static_cast<long double>(p.x) - q.x;
    b = 1.0f;
    a = static_cast<float>(-(static_cast<long double>(p.y) - q.y) / dx);
    c = static_cast<float>((static_cast<long double>(p.x) * q.y -
                            static_cast<long double>(q.x) * p.y) / dx);
}

// Solves the two equations by determinants. Parallel or identical lines have a zero determinant;
// then x and y keep their values, which callers use as a fallback.
bool URotateRect::IntersectLinesExact(float a1, float b1, float c1, float a2, float b2, float c2,
                                      float& x, float& y)
{
    if (a1 * b2 == a2 * b1)
        return false;
    const long double A1 = a1, B1 = b1, C1 = c1, A2 = a2, B2 = b2, C2 = c2;
    x = static_cast<float>((B2 * C1 - B1 * C2) / (A1 * B2 - A2 * B1));
    y = static_cast<float>((A2 * C1 - A1 * C2) / (A2 * B1 - A1 * B2));
    return true;
}

bool URotateRect::IntersectLines(float a1, float b1, float c1, float a2, float b2, float c2,
                                 TPoint& out)
{
    float x, y;
    if (!IntersectLinesExact(a1, b1, c1, a2, b2, c2, x, y))
        return false;
    out = {RoundCoord(x), RoundCoord(y)};
    return true;
}

// Leaves the overlap test to a GDI region; if the region couldn't be created, the answer is no
// touch.
bool URotateRect::PolygonTouchesRect(const TPoint* points, int count, const TRect& rect)
{
    const TRegion region(points, count, WINDING);
    return region.IsValid() && region.Touches(rect);
}

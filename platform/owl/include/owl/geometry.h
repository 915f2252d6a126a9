// Geometry types of the window framework: plain Win32 POINT, SIZE and RECT
// with the operations the windows and dialogs use.
#pragma once

#include <windows.h>

// Adds constructors, arithmetic and comparison to the Win32 SIZE, POINT and RECT structures. The
// classes derive from those structures and add no data members, so their addresses can be passed
// where Win32 expects the plain type, and plain values convert back implicitly. Coordinates are
// stored exactly as given: a rectangle may be inverted until Normalized is called.
class TSize : public SIZE {
public:
    TSize() : SIZE{0, 0} {}
    TSize(LONG w, LONG h) : SIZE{w, h} {}
    TSize(const SIZE& s) : SIZE(s) {}

    bool operator==(const TSize& o) const { return cx == o.cx && cy == o.cy; }
};

class TPoint : public POINT {
public:
    TPoint() : POINT{0, 0} {}
    TPoint(LONG px, LONG py) : POINT{px, py} {}
    TPoint(const POINT& p) : POINT(p) {}

    TPoint& Offset(LONG dx, LONG dy) { x += dx; y += dy; return *this; }
    TPoint operator+(const TSize& s) const { return {x + s.cx, y + s.cy}; }
    TPoint operator-(const TSize& s) const { return {x - s.cx, y - s.cy}; }
    // The difference of two points is a distance, hence a TSize: (10, 7) minus (4, 2) gives 6 by
    // 5.
    TSize operator-(const TPoint& p) const { return {x - p.x, y - p.y}; }
    bool operator==(const TPoint& o) const { return x == o.x && y == o.y; }
};

class TRect : public RECT {
public:
    TRect() : RECT{0, 0, 0, 0} {}
    TRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
    TRect(const RECT& r) : RECT(r) {}
    // Origin (10, 20) with extent 30 by 40 gives the edges 10, 20, 40, 60; right and bottom lie
    // just outside the area.
    TRect(const TPoint& origin, const TSize& extent)
        : RECT{origin.x, origin.y, origin.x + extent.cx, origin.y + extent.cy} {}

    // Negative when the rectangle is inverted, and so is Height; IsEmpty counts such a rectangle
    // as empty.
    LONG Width() const { return right - left; }
    LONG Height() const { return bottom - top; }
    TSize Size() const { return {Width(), Height()}; }
    TPoint TopLeft() const { return {left, top}; }
    TPoint BottomRight() const { return {right, bottom}; }
    bool IsEmpty() const { return left >= right || top >= bottom; }
    // Left and top edges inclusive, right and bottom exclusive, as Win32 has it.
    bool Contains(const TPoint& p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }

    TRect& Offset(LONG dx, LONG dy) { left += dx; right += dx; top += dy; bottom += dy; return *this; }
    // Moves both opposite edges, so the width grows by twice dx: edges 10 and 20 inflated by 2
    // become 8 and 22. Negative values shrink it. Inflate and Offset change this rectangle;
    // InflatedBy and OffsetBy work on a copy.
    TRect& Inflate(LONG dx, LONG dy) { left -= dx; right += dx; top -= dy; bottom += dy; return *this; }
    TRect OffsetBy(LONG dx, LONG dy) const { TRect r(*this); return r.Offset(dx, dy); }
    TRect InflatedBy(LONG dx, LONG dy) const { TRect r(*this); return r.Inflate(dx, dy); }
    TRect Normalized() const;
    TRect operator&(const TRect& o) const;
    TRect operator|(const TRect& o) const;
    bool operator==(const TRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

inline TRect TRect::Normalized() const
{
    // Swaps each pair of edges independently where reversed: (30, 5, 10, 25) becomes (10, 5, 30,
    // 25).
    return {left < right ? left : right, top < bottom ? top : bottom,
            left < right ? right : left, top < bottom ? bottom : top};
}

inline TRect TRect::operator&(const TRect& o) const
{
    TRect r;
    // Without an overlap IntersectRect sets all edges to zero, so the result then tests as
    // IsEmpty.
    IntersectRect(&r, this, &o);
    return r;
}

inline TRect TRect::operator|(const TRect& o) const
{
    TRect r;
    // UnionRect ignores an empty operand, so a running union can start from a default TRect
    // without being stretched to the origin.
    UnionRect(&r, this, &o);
    return r;
}

// A scan frame turned by a free angle about its midpoint. Works in the
// caller's integer unit (1/1200 inch on the bed, pixels in a view).
#pragma once

#include <owl/geometry.h>

struct UFloatPoint {
    float x;
    float y;
};

// Parts of the frame a point touches; left, top, right and bottom turn with
// the frame.
enum URotateHit : int {
    kHitOutside = 0,
    kHitLeft = 1,
    kHitTopLeft = 2,
    kHitTop = 3,
    kHitTopRight = 4,
    kHitRight = 5,
    kHitBottomRight = 6,
    kHitBottom = 7,
    kHitBottomLeft = 8,
    kHitInside = 9,
};

// The base rectangle is the frame before turning. After ResizeByHandle and
// Offset only the corners are current; GetUnrotatedRect gives the frame.
class URotateRect : public TRect {
public:
    URotateRect();
    URotateRect(const TRect& rect, float angle, float snapStep);

    float Angle() const { return angle; }
    float SnapStep() const { return snapStep; }

    void SnapAngle(float step);
    static UFloatPoint RotateVector(float x, float y, float degrees);
    void ComputeCorners(TPoint* out) const;
    void ComputeEdgeLines();
    void Set(LONG l, LONG t, LONG r, LONG b, float newAngle);
    void Rotate(float delta);
    void Offset(LONG dx, LONG dy);
    void GetCorners(TPoint* out) const;
    TPoint GetCenter() const;
    TRect GetUnrotatedRect() const;
    TRect GetBoundingRect() const;
    int HitTest(LONG x, LONG y, LONG tolerance) const;
    void ResizeByHandle(int hit, LONG x, LONG y);
    void RotateByDrag(LONG x0, LONG y0, LONG x1, LONG y1);

    static float Distance(const TPoint& p, const TPoint& q);
    static float DistanceToLine(const TPoint& p, const TPoint& a, const TPoint& b);
    static void LineThrough(const TPoint& p, const TPoint& q, float& a, float& b, float& c);
    static bool IntersectLines(float a1, float b1, float c1, float a2, float b2, float c2,
                               TPoint& out);
    static bool IntersectLinesExact(float a1, float b1, float c1, float a2, float b2, float c2,
                                    float& x, float& y);
    static bool PolygonTouchesRect(const TPoint* points, int count, const TRect& rect);

private:
    void MoveEdge(const TPoint& point, int edge, int before, int after, int cornerOnBefore,
                  int cornerOnAfter);
    bool EdgeTouches(int edge, const TRect& square) const;

    float angle = 0.0f;
    TPoint corners[4];
    float edgeA[4] = {};
    float edgeB[4] = {};
    float edgeC[4] = {};
    float snapStep = 0.0f;
};

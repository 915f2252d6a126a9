/*
 * Checks a rectangle that turns about its centre, using frames small enough for the expected
 * numbers to be worked out by hand. Most checks go through the corners, which the frame gives in
 * the order top-left, top-right, bottom-right, bottom-left of the unturned rectangle, whatever the
 * angle. Angles are in degrees, and since y grows downward a positive turn looks clockwise on the
 * screen. Each test builds its own frames, so they share no state and can run in any order.
 */
#include "rotate_rect.h"

#include <gtest/gtest.h>

namespace {

// Compares corner by corner in the order GetCorners writes them, so a frame with the right points
// but another starting corner fails. The list must hold no more than four points, because the loop
// indexes got by its length.
void ExpectCorners(const URotateRect& r, std::initializer_list<TPoint> expected)
{
    TPoint got[4];
    r.GetCorners(got);
    int i = 0;
    for (const TPoint& p : expected) {
        EXPECT_EQ(got[i].x, p.x) << "corner " << i;
        EXPECT_EQ(got[i].y, p.y) << "corner " << i;
        ++i;
    }
}

void ExpectRect(const TRect& r, LONG l, LONG t, LONG rt, LONG b)
{
    EXPECT_EQ(r.left, l);
    EXPECT_EQ(r.top, t);
    EXPECT_EQ(r.right, rt);
    EXPECT_EQ(r.bottom, b);
}

// Corners and the unrotated rectangle come back exactly, while the bounding rectangle is one unit
// wider on each side: 10 to 110 across becomes 9 to 111.
TEST(RotateRect, UnturnedKeepsItsOwnCornersAndBoundsGrowByOne)
{
    URotateRect r(TRect(10, 20, 110, 220), 0.0f, 0.0f);
    ExpectCorners(r, {{10, 20}, {110, 20}, {110, 220}, {10, 220}});
    ExpectRect(r.GetBoundingRect(), 9, 19, 111, 221);
    ExpectRect(r.GetUnrotatedRect(), 10, 20, 110, 220);

    URotateRect empty;
    ExpectCorners(empty, {{0, 0}, {0, 0}, {0, 0}, {0, 0}});
    EXPECT_EQ(empty.Angle(), 0.0f);
}

// The first corner lies at (19.20, -21.65); adding 0.5 gives (19.70, -21.15), and cutting the
// fraction gives (19, -21). The last one, at x = -5.80, becomes -5 and not the nearer -6, because
// the cut goes toward zero.
TEST(RotateRect, TurnedCornersAreRoundedByHalfAndTruncation)
{
    // Centre (50, 25); (-50, -25) turned by 30 degrees is (-30.80, -46.65).
    URotateRect r(TRect(0, 0, 100, 50), 30.0f, 0.0f);
    ExpectCorners(r, {{19, -21}, {106, 28}, {81, 72}, {-5, 22}});

    // The way back starts from corners already cut to whole units, so each side may be off by one.
    const TRect back = r.GetUnrotatedRect();
    EXPECT_NEAR(back.left, 0, 1);
    EXPECT_NEAR(back.top, 0, 1);
    EXPECT_NEAR(back.right, 100, 1);
    EXPECT_NEAR(back.bottom, 50, 1);

    // The extremes of the corners are -5, -21, 106 and 72, each moved outward by one.
    ExpectRect(r.GetBoundingRect(), -6, -22, 107, 73);
    const TPoint c = r.GetCenter();
    EXPECT_NEAR(c.x, 50, 1);
    EXPECT_NEAR(c.y, 25, 1);
}

// The constructor keeps whole coordinates at angle 0, but Set sends them through the rounding,
// which shifts negative ones by a unit and leaves positive ones alone: 7.5 is cut back to 7. Code
// that swaps one for the other can therefore move a frame that reaches below zero.
TEST(RotateRect, SetRoundsEvenAtZeroAngleButConstructorDoesNot)
{
    URotateRect made(TRect(-3, 0, 7, 10), 0.0f, 0.0f);
    TPoint corners[4];
    made.GetCorners(corners);
    EXPECT_EQ(corners[0].x, -3);

    URotateRect set;
    set.Set(-3, 0, 7, 10, 0.0f);
    set.GetCorners(corners);
    EXPECT_EQ(corners[0].x, -2);  // -3 + 0.5 cut toward zero
    EXPECT_EQ(corners[1].x, 7);
}

TEST(RotateRect, CrossingsRoundNegativeCoordinatesTowardZero)
{
    // Crossing points round like corners: -20 + 0.5 cut toward zero is -19.
    URotateRect r(TRect(0, 0, 100, 100), 0.0f, 0.0f);
    // Only the pointer's y counts for the top edge. The new corners are where the moved edge
    // crosses the two sides.
    r.ResizeByHandle(kHitTop, 50, -20);
    TPoint corners[4];
    r.GetCorners(corners);
    EXPECT_EQ(corners[0], TPoint(0, -19));
    EXPECT_EQ(corners[1], TPoint(100, -19));
}

TEST(RotateRect, RotateKeepsAngleInOneTurn)
{
    struct Case {
        float start, delta, expected;
    } cases[] = {{10, -30, 340}, {0, 370, 10}, {0, -360, 0}, {350, 20, 10}, {0, -720.5f, 359.5f}};
    for (const Case& c : cases) {
        URotateRect r(TRect(0, 0, 100, 100), c.start, 0.0f);
        r.Rotate(c.delta);
        EXPECT_FLOAT_EQ(r.Angle(), c.expected) << c.start << " + " << c.delta;
        EXPECT_GE(r.Angle(), 0.0f);
        EXPECT_LT(r.Angle(), 360.0f);
    }
    // The constructor stores the angle as given.
    EXPECT_EQ(URotateRect(TRect(0, 0, 10, 10), 400.0f, 0.0f).Angle(), 400.0f);
}

// The third constructor argument is the snap step, and 0 turns snapping off. 44 / 15 is 2.93, cut
// to 2 steps, which is 30; -44 gives -30 and not -45. Rotate snaps as well, so 29 degrees falls
// back to 15.
TEST(RotateRect, SnapTruncatesTowardZero)
{
    EXPECT_EQ(URotateRect(TRect(0, 0, 10, 10), 44.0f, 15.0f).Angle(), 30.0f);
    EXPECT_EQ(URotateRect(TRect(0, 0, 10, 10), -44.0f, 15.0f).Angle(), -30.0f);
    EXPECT_EQ(URotateRect(TRect(0, 0, 10, 10), 44.0f, 0.0f).Angle(), 44.0f);

    URotateRect r(TRect(0, 0, 10, 10), 0.0f, 15.0f);
    r.Rotate(29.0f);
    EXPECT_EQ(r.Angle(), 15.0f);
}

// The last argument of HitTest is the reach in units, and it is inclusive: x = 108 is 8 from the
// left edge and still hits it, while 91 is 9 away and falls outside. A point near two edges gives
// the corner's code instead of either edge's.
TEST(RotateRect, HitCodesOfEveryPart)
{
    const URotateRect r(TRect(100, 100, 300, 300), 0.0f, 0.0f);
    struct Case {
        LONG x, y;
        int code;
    } cases[] = {
        {91, 200, kHitOutside}, {200, 309, kHitOutside}, {100, 200, kHitLeft},
        {100, 100, kHitTopLeft}, {200, 100, kHitTop},     {300, 100, kHitTopRight},
        {300, 200, kHitRight},  {300, 300, kHitBottomRight}, {200, 300, kHitBottom},
        {100, 300, kHitBottomLeft}, {200, 200, kHitInside}, {108, 200, kHitLeft},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.HitTest(c.x, c.y, 8), c.code) << c.x << "," << c.y;
}

TEST(RotateRect, HitEdgesTurnWithTheFrame)
{
    // A quarter turn: the unturned top-left corner lies at the screen's top right.
    const URotateRect r(TRect(0, 0, 200, 200), 90.0f, 0.0f);
    TPoint corners[4];
    r.GetCorners(corners);
    EXPECT_EQ(corners[0].x, 200);
    EXPECT_EQ(corners[0].y, 0);
    EXPECT_EQ(r.HitTest(200, 0, 8), kHitTopLeft);
    EXPECT_EQ(r.HitTest(100, 0, 8), kHitLeft);   // the left edge is now on top
    EXPECT_EQ(r.HitTest(200, 100, 8), kHitTop);  // and the top edge on the right
    EXPECT_EQ(r.HitTest(100, 100, 8), kHitInside);
}

// A corner handle moves two edges, and the outcome depends on which side gets too short. A height
// of 3 is undone alone, so the new width of 50 stays; a width of 3 puts the whole frame back, so
// the valid height of 50 is lost too. Edge handles ignore the other coordinate, as the 999 shows,
// and the inside and outside codes change nothing.
TEST(RotateRect, ResizeByHandleMovesEdgesAndUndoesTooShortSides)
{
    struct Case {
        int hit;
        LONG x, y;
        TRect expected;
    } cases[] = {
        {kHitRight, 150, 50, {0, 0, 150, 100}},
        {kHitRight, 3, 50, {0, 0, 100, 100}},          // width 3: undone
        {kHitTopLeft, 10, 20, {10, 20, 100, 100}},
        {kHitBottomRight, 50, 3, {0, 0, 50, 100}},     // height undone, width kept
        {kHitBottomRight, 3, 50, {0, 0, 100, 100}},    // width undone: all lost
        {kHitBottom, 70, 160, {0, 0, 100, 160}},
        {kHitLeft, 40, 999, {40, 0, 100, 100}},
        {kHitInside, 40, 40, {0, 0, 100, 100}},
        {kHitOutside, 40, 40, {0, 0, 100, 100}},
    };
    for (const Case& c : cases) {
        URotateRect r(TRect(0, 0, 100, 100), 0.0f, 0.0f);
        r.ResizeByHandle(c.hit, c.x, c.y);
        const TRect got = r.GetUnrotatedRect();
        EXPECT_EQ(got, c.expected) << "hit " << c.hit << " to " << c.x << "," << c.y << " gives "
                                   << got.left << "," << got.top << "," << got.right << ","
                                   << got.bottom;
    }
}

// Pulling the edge from y = 100 to 80 makes the frame 120 long on the screen, with its centre at
// (150, 140). Turned back about that centre, the length lies across: 90 to 210 by 90 to 190.
TEST(RotateRect, ResizeOfTurnedFrameKeepsItsAngle)
{
    // Turned a quarter, the left edge runs along the screen's top.
    URotateRect r(TRect(100, 100, 200, 200), 90.0f, 0.0f);
    r.ResizeByHandle(kHitLeft, 150, 80);
    ExpectRect(r.GetUnrotatedRect(), 90, 90, 210, 190);
    EXPECT_EQ(r.Angle(), 90.0f);
    // The corners span only 100 to 200 across, so 89 and 211 come from the unrotated rectangle,
    // while 79 and 201 come from the corners, each with the extra unit.
    ExpectRect(r.GetBoundingRect(), 89, 79, 211, 201);
}

// The arguments are the drag's start and end points, and the frame turns by the angle between them
// as seen from its centre (50, 50). Moving from (150, 50) to (150, 150) is 45 degrees; the
// opposite way is -45, kept as 315. An end point on the centre has no direction, so the angle
// stays.
TEST(RotateRect, RotateByDragFollowsThePointer)
{
    URotateRect r(TRect(0, 0, 100, 100), 0.0f, 0.0f);
    r.RotateByDrag(150, 50, 150, 150);  // below the line through centre and A
    EXPECT_NEAR(r.Angle(), 45.0f, 0.01f);

    URotateRect up(TRect(0, 0, 100, 100), 0.0f, 0.0f);
    up.RotateByDrag(150, 50, 150, -50);
    EXPECT_NEAR(up.Angle(), 315.0f, 0.01f);

    URotateRect left(TRect(0, 0, 100, 100), 0.0f, 0.0f);
    left.RotateByDrag(-50, 50, -50, 150);  // A left of the centre: the sign flips
    EXPECT_NEAR(left.Angle(), 315.0f, 0.01f);

    URotateRect still(TRect(0, 0, 100, 100), 10.0f, 0.0f);
    still.RotateByDrag(150, 50, 50, 50);  // onto the centre
    EXPECT_EQ(still.Angle(), 10.0f);
}

// After Offset the frame's place must be read from its corners or GetUnrotatedRect; the left field
// inherited from the base rectangle is stale.
TEST(RotateRect, OffsetMovesCornersOnly)
{
    URotateRect r(TRect(0, 0, 100, 50), 0.0f, 0.0f);
    r.Offset(10, 5);
    ExpectCorners(r, {{10, 5}, {110, 5}, {110, 55}, {10, 55}});
    ExpectRect(r.GetUnrotatedRect(), 10, 5, 110, 55);
    EXPECT_EQ(r.left, 0);  // the base rectangle keeps its old value
}

// Lines are held as a*x + b*y = c, which can also express a vertical one: x = 5 is (1, 0, 5), and
// y = 2x + 1 is (-2, 1, 1).
TEST(RotateRect, LinesDistancesAndCrossings)
{
    float a, b, c;
    URotateRect::LineThrough({5, 0}, {5, 9}, a, b, c);
    EXPECT_EQ(a, 1.0f);
    EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(c, 5.0f);
    URotateRect::LineThrough({0, 1}, {2, 5}, a, b, c);  // y = 2x + 1
    EXPECT_FLOAT_EQ(a, -2.0f);
    EXPECT_EQ(b, 1.0f);
    EXPECT_FLOAT_EQ(c, 1.0f);

    TPoint out(7, 7);
    // Parallel lines return false and leave the output point untouched, which the preset (7, 7)
    // proves. The next pair, x = 3 and y = 2x + 1, meets at (3, 7).
    EXPECT_FALSE(URotateRect::IntersectLines(1, 0, 3, 1, 0, 4, out));
    EXPECT_EQ(out, TPoint(7, 7));
    EXPECT_TRUE(URotateRect::IntersectLines(1, 0, 3, -2, 1, 1, out));
    EXPECT_EQ(out, TPoint(3, 7));

    EXPECT_EQ(URotateRect::Distance({4, 4}, {4, 4}), 0.0f);
    EXPECT_FLOAT_EQ(URotateRect::Distance({0, 0}, {3, 4}), 5.0f);
    EXPECT_NEAR(URotateRect::DistanceToLine({0, 0}, {10, 0}, {5, 7}), 7.0f, 1e-4f);
    // (20, 0) lies beyond both given points yet has distance 0, so the distance is to the endless
    // line, not to the piece between them.
    EXPECT_EQ(URotateRect::DistanceToLine({0, 0}, {10, 0}, {20, 0}), 0.0f);
}

}  // namespace

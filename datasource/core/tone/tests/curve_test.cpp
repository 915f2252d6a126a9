/*
 * Checks how a tone curve keeps its control points and what table it builds from them. Points are
 * added, moved, refused and removed, then read back through GetPoint or judged by the resulting
 * table. Further tests cover tables of other sizes, the clamping of a swinging spline, and the
 * sampling of a table at the control points for drawing.
 */
#include "tone/curve.h"
#include "tone/lookup_table.h"

#include "table_values.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The check inside does not stop the test: after a failed build the caller still gets the table's
// values.
std::vector<int32_t> TableOf(UCurve& curve, int32_t count = 256)
{
    ULookupTable t(count);
    t.SetThreshold(-1);  // anything but the identity, so every entry must be written
    EXPECT_TRUE(curve.BuildTable(t));
    return Entries(t);
}

void ExpectPoint(const UCurve& c, int32_t index, LONG x, LONG y)
{
    const POINT p = c.GetPoint(index);
    EXPECT_EQ(p.x, x) << "point " << index;
    EXPECT_EQ(p.y, y) << "point " << index;
}

TEST(Curve, IdentityAndStraightLineGiveIdentityTable)
{
    UCurve curve;
    EXPECT_TRUE(curve.IsIdentity());
    EXPECT_EQ(curve.Range(), 256);
    EXPECT_EQ(curve.PointCount(), 2);
    EXPECT_EQ(TableOf(curve), Ramp(256));

    // A point on the diagonal leaves the table unchanged, but IsIdentity looks at the points and
    // now says no.
    curve.AddPoint(128, 128, true);
    EXPECT_FALSE(curve.IsIdentity());
    EXPECT_EQ(TableOf(curve), Ramp(256));

    // Two points make a straight line between them.
    UCurve line;
    line.SetFirst(0, 50);
    line.SetLast(255, 200);
    const std::vector<int32_t> t = TableOf(line);
    // Integer division truncates: level 128 expects 50 + 19200 / 255 = 125.
    for (int32_t i = 0; i < 256; ++i)
        ASSERT_EQ(t[i], 50 + i * 150 / 255) << i;
}

TEST(Curve, AddPointMovesNearbyPointUnlessExact)
{
    UCurve curve;
    curve.AddPoint(96, 90, true);
    // Only 4 levels away from x 96, so without the exact flag the existing point moves instead of
    // a third inner position being taken.
    curve.AddPoint(100, 150, false);
    EXPECT_EQ(curve.PointCount(), 3);
    ExpectPoint(curve, 1, 100, 150);

    UCurve exact;
    exact.AddPoint(96, 90, true);
    exact.AddPoint(100, 150, true);
    EXPECT_EQ(exact.PointCount(), 4);
    ExpectPoint(exact, 1, 96, 90);
    ExpectPoint(exact, 2, 100, 150);

    // Inner points stay sorted by x whatever the order of adding.
    exact.AddPoint(50, 20, true);
    ExpectPoint(exact, 1, 50, 20);
    ExpectPoint(exact, 3, 100, 150);
    ExpectPoint(exact, 4, 255, 255);

    struct Refused { int32_t x, y; };
    // The x values 0 and 255 belong to the end points, and the other pairs have a coordinate
    // outside 0 to 255. Each gets a fresh curve, so one wrongly accepted point cannot hide behind
    // another.
    const Refused refused[] = {{0, 10}, {255, 10}, {100, 256}, {-1, 5}, {100, -1}, {256, 0}};
    for (const Refused& r : refused) {
        UCurve c;
        c.AddPoint(r.x, r.y, false);
        EXPECT_TRUE(c.IsIdentity()) << r.x << "," << r.y;
    }
}

TEST(Curve, EndPointsCutInnerPointsAndFlattenTheEnds)
{
    UCurve curve;
    curve.AddPoint(100, 120, true);
    curve.AddPoint(220, 230, true);
    // The new end lies left of the inner point at 220, which is dropped, while the one at 100
    // stays. Levels past the end repeat its output.
    curve.SetLast(200, 255);
    EXPECT_EQ(curve.PointCount(), 3);
    ExpectPoint(curve, 1, 100, 120);
    ExpectPoint(curve, 2, 200, 255);
    const std::vector<int32_t> t = TableOf(curve);
    for (int32_t i = 200; i < 256; ++i)
        ASSERT_EQ(t[i], 255) << i;

    UCurve low;
    low.SetFirst(20, 0);
    const std::vector<int32_t> u = TableOf(low);
    for (int32_t i = 0; i <= 20; ++i)
        ASSERT_EQ(u[i], 0) << i;
    EXPECT_EQ(u[255], 255);

    // Ends that would cross each other are ignored.
    UCurve crossed;
    crossed.SetFirst(100, 0);
    // Equal x already counts as crossing, so the last point stays at 255; the SetFirst below is
    // refused for the same reason.
    crossed.SetLast(100, 255);
    ExpectPoint(crossed, 1, 255, 255);
    crossed.SetFirst(255, 0);
    ExpectPoint(crossed, 0, 100, 0);
}

TEST(Curve, PointAccessOutsideCountAndRemoval)
{
    UCurve curve;
    ExpectPoint(curve, -1, -1, -1);
    ExpectPoint(curve, 2, -1, -1);
    // The coordinates match the first point exactly, yet end points cannot be removed.
    EXPECT_FALSE(curve.RemovePoint(POINT{0, 0}));
    EXPECT_EQ(curve.PointCount(), 2);

    curve.AddPoint(60, 80, true);
    // Both coordinates must match; being one level off in y is not enough.
    EXPECT_FALSE(curve.RemovePoint(POINT{60, 81}));
    EXPECT_TRUE(curve.RemovePoint(POINT{60, 80}));
    EXPECT_TRUE(curve.IsIdentity());
}

TEST(Curve, HitTestsUseTolerance)
{
    UCurve curve;
    // The tolerance is inclusive and applies to each coordinate: 3 away in both still hits, while
    // 4 away in one misses although the other matches.
    EXPECT_TRUE(curve.HitFirst(3, 3, 3));
    EXPECT_FALSE(curve.HitFirst(4, 0, 3));
    EXPECT_TRUE(curve.HitLast(252, 255, 3));
    EXPECT_FALSE(curve.HitLast(255, 251, 3));
}

TEST(Curve, EqualityComparesPointsInOrder)
{
    UCurve a, b;
    EXPECT_TRUE(a == b);
    a.AddPoint(40, 60, true);
    EXPECT_TRUE(a != b);
    b.AddPoint(40, 60, true);
    EXPECT_TRUE(a == b);

    UCurve copy(a);
    EXPECT_TRUE(copy == a);
    // Resetting the copy and then counting the original's points would expose shared storage.
    copy.Reset();
    EXPECT_TRUE(copy.IsIdentity());
    EXPECT_EQ(a.PointCount(), 3);  // the copy owns its own points
    copy = a;
    EXPECT_TRUE(copy == a);
}

TEST(Curve, OvershootIsClampedAndKnotsAreHit)
{
    UCurve curve;
    // A steep rise and fall followed by a long span without points makes the spline overshoot. The
    // control points must still be met exactly.
    curve.AddPoint(30, 200, true);
    curve.AddPoint(60, 40, true);
    const std::vector<int32_t> t = TableOf(curve);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[30], 200);
    EXPECT_EQ(t[60], 40);
    EXPECT_EQ(t[255], 255);
    // Past level 60 the spline swings far below 0.
    for (int32_t i = 70; i <= 240; ++i)
        ASSERT_EQ(t[i], 0) << i;
    for (int32_t v : t) {
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 255);
    }
}

TEST(Curve, BuildTableResamplesToOtherSizes)
{
    UCurve curve;
    const std::vector<int32_t> wide = TableOf(curve, 1024);
    EXPECT_EQ(wide.front(), 0);
    EXPECT_EQ(wide.back(), 1023);
    for (int32_t i = 1; i < 1024; ++i) {
        ASSERT_GE(wide[i], wide[i - 1]) << i;
        // One step of the 256-level curve spans 1023 / 255 ≈ 4.01 levels of the wide table, so
        // rounding can make a jump of 5 but no more.
        ASSERT_LE(wide[i] - wide[i - 1], 5) << i;
    }
}

TEST(Curve, SampleTableAtPointsScalesToDrawingWidth)
{
    UCurve curve;
    curve.AddPoint(100, 30, true);
    std::vector<int32_t> values(128);
    for (int32_t i = 0; i < 128; ++i)
        values[i] = 1000 + i;
    // One pair per control point: the two ends and the added one.
    POINT pairs[3];
    ASSERT_TRUE(curve.SampleTableAtPoints(values.data(), 128, pairs));
    // Step 256 / 128 = 2: x 100 → 50; x 255 → 128, kept at 127.
    EXPECT_EQ(pairs[0].x, 0);
    EXPECT_EQ(pairs[0].y, 1000);
    EXPECT_EQ(pairs[1].x, 50);
    EXPECT_EQ(pairs[1].y, 1050);
    EXPECT_EQ(pairs[2].x, 127);
    EXPECT_EQ(pairs[2].y, 1127);

    // A width of 0 and a missing table are both refused.
    EXPECT_FALSE(curve.SampleTableAtPoints(values.data(), 0, pairs));
    EXPECT_FALSE(curve.SampleTableAtPoints(nullptr, 128, pairs));
}

} // namespace

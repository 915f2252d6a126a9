#include "image/rotation_map.h"

#include <gtest/gtest.h>

namespace {

POINT Map(const RotationMap& map, int32_t x, int32_t y)
{
    return map.MapPoint(x, y);
}

TEST(RotationMap, OrientationCodesMoveCorners)
{
    // A 5 × 3 rectangle; centre (2, 1).
    struct Case { int32_t orientation; POINT topLeftFrom; };
    const Case cases[] = {
        {kOrientNone, {0, 0}},
        {kOrientTurnHalf, {4, 2}},  // turned by 180°: the opposite corner
        {kOrientMirrorX, {4, 0}},   // left and right only
        {kOrientMirrorY, {0, 2}},   // top and bottom only
    };
    for (const Case& c : cases) {
        const RotationMap map(5, 3, 0.0f, c.orientation);
        const POINT p = Map(map, 0, 0);
        EXPECT_EQ(p.x, c.topLeftFrom.x) << c.orientation;
        EXPECT_EQ(p.y, c.topLeftFrom.y) << c.orientation;
    }
    EXPECT_TRUE(IsQuarterTurn(kOrientTurnLeft));
    EXPECT_TRUE(IsQuarterTurn(kOrientMirrorXRight));
    EXPECT_FALSE(IsQuarterTurn(kOrientTurnHalf));
}

TEST(RotationMap, QuarterTurnsAreExact)
{
    // 3 × 3 about (1, 1): 90° takes (x, y) from (1 - (y - 1), 1 + (x - 1)).
    const RotationMap map(3, 3, 90.0f, kOrientNone);
    int32_t x, y;
    EXPECT_TRUE(map.MapXY(0, 0, x, y));
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 0);
    EXPECT_TRUE(map.MapXY(2, 1, x, y));
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);

    // Turning right by code is the same as angle 90.
    const RotationMap right(3, 3, 0.0f, kOrientTurnRight);
    const POINT p = Map(right, 0, 0);
    EXPECT_EQ(p.x, 2);
    EXPECT_EQ(p.y, 0);

    // Points mapped past the bounds answer false.
    const RotationMap shifted(0, 0, 3, 3, 45.0f, kOrientNone);
    EXPECT_FALSE(shifted.MapXY(-3, -3, x, y));
}

TEST(RotationMap, FractionSplitsWholeAndPart)
{
    const RotationMap map(4, 4, 0.0f, kOrientNone);
    int32_t x, y;
    float u, v;
    EXPECT_TRUE(map.MapXYFraction(1, 2, x, y, u, v));
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    EXPECT_FLOAT_EQ(u, 0.0f);
    EXPECT_FLOAT_EQ(v, 0.0f);
    // The last column has no right neighbour.
    EXPECT_FALSE(map.MapXYFraction(4, 0, x, y, u, v));
}

} // namespace

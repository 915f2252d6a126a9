#include "image/rotation_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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

// The FPU's precision control for the time of a scope: hosts run the data
// source with 64-bit or 53-bit mantissas.
class FpuPrecision {
public:
    explicit FpuPrecision(uint16_t bits)
    {
        asm volatile("fnstcw %0" : "=m"(saved));
        const uint16_t changed = uint16_t((saved & ~0x300) | bits);
        asm volatile("fldcw %0" : : "m"(changed));
    }
    ~FpuPrecision() { asm volatile("fldcw %0" : : "m"(saved)); }
    FpuPrecision(const FpuPrecision&) = delete;
    FpuPrecision& operator=(const FpuPrecision&) = delete;

private:
    uint16_t saved = 0;
};
constexpr uint16_t kMantissa64 = 0x300, kMantissa53 = 0x200;

// Walking a row in fixed point lands on the very points MapXY gives one by
// one, at either precision of the FPU: turns that keep the sums short and
// ones that do not, mirrors, sampled steps, rows that reach below zero (where
// MapXY truncates towards zero) and coordinates too large for the walk.
TEST(RotationMap, RowWalkLandsOnMapXYsPoints)
{
    struct Case {
        RECT rect;
        float angle;
        int32_t orientation;
        int32_t step;
    };
    const Case cases[] = {
        {{0, 0, 2400, 1700}, 12.5f, kOrientNone, 1},
        {{60, 60, 2340, 1640}, 12.5f, kOrientNone, 7},
        {{-40, -30, 41, 30}, -7.3f, kOrientNone, 1},
        {{-40, -30, 40, 31}, 0.1f, kOrientMirrorX, 1},
        {{5, 3, 300, 200}, 33.3f, kOrientMirrorY, 2},
        {{0, 0, 301, 200}, 2.0f, kOrientMirrorXLeft, 1},
        {{0, 0, 119, 156}, 0.3f, kOrientMirrorXRight, 1},
        {{0, 0, 300, 201}, 179.5f, kOrientTurnRight, 3},
        {{0, 0, 300, 200}, 45.0f, kOrientTurnHalf, 1},
        {{0, 0, 300, 200}, 0.0f, kOrientTurnLeft, 1},
        {{0, 0, 300, 200}, 0.0001f, kOrientNone, 1},
        {{0, 0, 1 << 29, 1 << 28}, 30.0f, kOrientNone, 1},
        {{-(1 << 20), 0, 1 << 20, 64}, 10.0f, kOrientMirrorX, 2048},
    };
    for (const uint16_t precision : {kMantissa64, kMantissa53}) {
        for (const Case& c : cases) {
            const FpuPrecision fpu(precision);
            const RotationMap map(c.rect.left, c.rect.top, c.rect.right, c.rect.bottom, c.angle,
                                  c.orientation);
            const int32_t width = c.rect.right - c.rect.left, height = c.rect.bottom - c.rect.top;
            const int32_t count = std::min(width / c.step + 2, 600);
            const int32_t lineStep = std::max(height / 40, 1);
            std::vector<int32_t> rowX(count), rowY(count);
            for (int32_t y = c.rect.top - 3; y < c.rect.bottom + 3; y += lineStep) {
                for (const int32_t first : {c.rect.left - 5, c.rect.right - count * c.step / 2}) {
                    map.MapRow(first, y, c.step, count, rowX.data(), rowY.data());
                    for (int32_t i = 0; i < count; ++i) {
                        int32_t x, yy;
                        map.MapXY(first + i * c.step, y, x, yy);
                        ASSERT_EQ(rowX[i], x) << c.angle << "/" << c.orientation << " at " << first + i * c.step
                                              << "," << y << " precision " << precision;
                        ASSERT_EQ(rowY[i], yy) << c.angle << "/" << c.orientation << " at " << first + i * c.step
                                               << "," << y << " precision " << precision;
                    }
                }
            }
        }
    }
}

} // namespace

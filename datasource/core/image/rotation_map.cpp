#include "image/rotation_map.h"

#include <algorithm>
#include <cmath>

namespace {

// Past this a row of any width would leave the 53 bits MapXY's sums are kept
// exact in.
constexpr int32_t kMaxFractionBits = 40;
// Coordinates whose floats and doubled centres are whole numbers.
constexpr double kExactCoordinate = double(1 << 22);

// MapXY's truncation towards zero, of a value with the given fraction bits.
inline int32_t TruncateFixed(int64_t v, int32_t bits)
{
    return v >= 0 ? int32_t(v >> bits) : -int32_t((-v) >> bits);
}

// The same for 32 fraction bits: the floor, one more below zero.
inline int32_t TruncateWord(int64_t v)
{
    const int32_t whole = int32_t(v >> 32);
    return whole + int32_t(whole < 0 && uint32_t(v) != 0);
}

} // namespace

bool IsQuarterTurn(int32_t orientation)
{
    return orientation == kOrientTurnLeft || orientation == kOrientTurnRight ||
           orientation == kOrientMirrorXLeft || orientation == kOrientMirrorXRight;
}

RotationMap::RotationMap(int32_t l, int32_t t, int32_t r, int32_t b, float angle,
                         int32_t orientation)
    : left(l), top(t), right(r), bottom(b)
{
    SetAngle(angle, orientation);
}

RotationMap::RotationMap(int32_t width, int32_t height, float angle, int32_t orientation)
    : RotationMap(0, 0, width, height, angle, orientation)
{
}

void RotationMap::SetAngle(float angle, int32_t orientation)
{
    float a = angle;
    switch (orientation) {
    case kOrientTurnLeft: a -= 90.0f; break;
    case kOrientTurnHalf: a += 180.0f; break;
    case kOrientTurnRight: a += 90.0f; break;
    case kOrientMirrorX: mirrorX = 1; break;
    case kOrientMirrorY: mirrorY = 1; break;
    case kOrientMirrorXLeft: mirrorX = 1; a -= 90.0f; break;
    case kOrientMirrorXRight: mirrorX = 1; a += 90.0f; break;
    default: break;
    }
    while (a < 0.0f)
        a += 360.0f;
    while (a >= 360.0f)
        a -= 360.0f;

    // Quarter turns exactly, so that they move whole pixels.
    if (a == 90.0f) {
        cosA = 0.0f; sinA = 1.0f;
    } else if (a == 180.0f) {
        cosA = -1.0f; sinA = 0.0f;
    } else if (a == 270.0f) {
        cosA = 0.0f; sinA = -1.0f;
    } else {
        const double radians = a * 3.14159 / 180.0;
        cosA = float(std::cos(radians));
        sinA = float(std::sin(radians));
    }
    centreX = float(left) + float(right - left - 1) * 0.5f;
    centreY = float(top) + float(bottom - top - 1) * 0.5f;

    fractionBits = 0;
    for (int32_t bits = 1; bits <= kMaxFractionBits; ++bits) {
        const double c = std::ldexp(double(cosA), bits - 1), s = std::ldexp(double(sinA), bits - 1);
        if (c == std::floor(c) && s == std::floor(s)) {
            fractionBits = bits;
            break;
        }
    }
}

void RotationMap::Mirror(int32_t& x, int32_t& y) const
{
    if (mirrorX)
        x = x - int32_t((float(x) - centreX) * 2.0f);
    if (mirrorY)
        y = y - int32_t((float(y) - centreY) * 2.0f);
}

bool RotationMap::MapXY(int32_t x, int32_t y, int32_t& outX, int32_t& outY) const
{
    Mirror(x, y);
    const float dx = float(x) - centreX;
    const float dy = float(y) - centreY;
    outX = int32_t(centreX + dx * cosA - dy * sinA + 0.5f);
    outY = int32_t(centreY + dx * sinA + dy * cosA + 0.5f);
    return left <= outX && outX <= right && top <= outY && outY <= bottom;
}

// MapXY sums products of floats, each exact, in the FPU's wide registers;
// while the sums need no more than a double's 53 bits they are exact too,
// whatever precision the FPU is set to. The same sums in 64-bit fixed point
// then give the same truncated coordinates, and along a row they only change
// by a constant step.
void RotationMap::MapRow(int32_t x, int32_t y, int32_t step, int32_t count, int32_t* outX,
                         int32_t* outY) const
{
    if (count <= 0)
        return;
    const int32_t bits = fractionBits;
    const double lastX = double(x) + double(step) * double(count - 1);
    const double reach = std::max({std::fabs(double(x)), std::fabs(lastX), std::fabs(double(y)),
                                   std::fabs(double(centreX)), std::fabs(double(centreY))});
    bool exact = bits > 0 && reach < kExactCoordinate;
    int32_t mx = x, my = y;
    if (exact) {
        Mirror(mx, my);
        const double dx = std::fabs(double(mx) - centreX) + std::fabs(lastX - x);
        const double dy = std::fabs(double(my) - centreY);
        const double sum = std::fabs(double(centreX)) + std::fabs(double(centreY)) +
                           (dx + dy) * (std::fabs(double(cosA)) + std::fabs(double(sinA))) + 1.0;
        exact = sum < std::ldexp(1.0, 52 - bits);
    }
    if (!exact) {
        for (int32_t i = 0; i < count; ++i, x += step)
            MapXY(x, y, outX[i], outY[i]);
        return;
    }
    // Doubled distances from the centre are whole; the halved factors are
    // whole by the choice of the fraction bits.
    const int64_t halfCos = int64_t(std::ldexp(double(cosA), bits - 1));
    const int64_t halfSin = int64_t(std::ldexp(double(sinA), bits - 1));
    const int64_t dx2 = 2 * int64_t(mx) - int64_t(2.0f * centreX);
    const int64_t dy2 = 2 * int64_t(my) - int64_t(2.0f * centreY);
    const int64_t half = int64_t(1) << (bits - 1);
    int64_t fx = int64_t(centreX * 2.0f) * half + dx2 * halfCos - dy2 * halfSin + half;
    int64_t fy = int64_t(centreY * 2.0f) * half + dx2 * halfSin + dy2 * halfCos + half;
    // A mirrored row runs backwards through the source.
    const int64_t along = mirrorX ? -int64_t(step) : int64_t(step);
    int64_t stepX = along * 2 * halfCos, stepY = along * 2 * halfSin;
    if (bits > 32) {
        for (int32_t i = 0; i < count; ++i, fx += stepX, fy += stepY) {
            outX[i] = TruncateFixed(fx, bits);
            outY[i] = TruncateFixed(fy, bits);
        }
        return;
    }
    // With a whole word of fraction the high word is the floor.
    const int64_t widen = int64_t(1) << (32 - bits);
    fx *= widen, fy *= widen, stepX *= widen, stepY *= widen;
    for (int32_t i = 0; i < count; ++i, fx += stepX, fy += stepY) {
        outX[i] = TruncateWord(fx);
        outY[i] = TruncateWord(fy);
    }
}

POINT RotationMap::MapPoint(int32_t x, int32_t y) const
{
    int32_t mx, my;
    MapXY(x, y, mx, my);
    return {mx, my};
}

void RotationMap::MapPosition(double x, double y, double& outX, double& outY) const
{
    if (mirrorX)
        x = 2.0 * centreX - x;
    if (mirrorY)
        y = 2.0 * centreY - y;
    const double dx = x - centreX;
    const double dy = y - centreY;
    outX = centreX + dx * cosA - dy * sinA;
    outY = centreY + dx * sinA + dy * cosA;
}

bool RotationMap::MapXYFraction(int32_t x, int32_t y, int32_t& outX, int32_t& outY, float& u,
                                float& v) const
{
    double xr, yr;
    MapPosition(x, y, xr, yr);
    outX = int32_t(std::floor(xr));
    outY = int32_t(std::floor(yr));
    u = float(xr - outX);
    v = float(yr - outY);
    return left <= outX && outX + 1 <= right && top <= outY && outY + 1 <= bottom;
}

#include "image/rotation_map.h"

#include <cmath>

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

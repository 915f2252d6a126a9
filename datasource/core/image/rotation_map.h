#pragma once
// Maps points through a turn by a free angle and an orientation code about
// the centre of a rectangle. Output coordinates are mapped back into the
// source: every output pixel asks where it comes from.

#include <windows.h>

#include <cstdint>

// Orientation codes (a job's flip-and-rotate choice).
enum OrientationCode : int32_t {
    kOrientNone = 1871,
    kOrientTurnLeft = 1872,     // angle − 90
    kOrientTurnHalf = 1873,     // angle + 180
    kOrientTurnRight = 1874,    // angle + 90
    kOrientMirrorX = 1875,
    kOrientMirrorY = 1876,
    kOrientMirrorXLeft = 1877,  // mirror, angle − 90
    kOrientMirrorXRight = 1878, // mirror, angle + 90
};

// True for the codes that swap width and height.
bool IsQuarterTurn(int32_t orientation);

class RotationMap {
public:
    RotationMap(int32_t left, int32_t top, int32_t right, int32_t bottom, float angle,
                int32_t orientation);
    RotationMap(int32_t width, int32_t height, float angle, int32_t orientation);

    void SetAngle(float angle, int32_t orientation);
    bool MapXY(int32_t x, int32_t y, int32_t& outX, int32_t& outY) const;
    POINT MapPoint(int32_t x, int32_t y) const;
    // MapXY of count points of line y, from x on in steps of step, without
    // the bounds check.
    void MapRow(int32_t x, int32_t y, int32_t step, int32_t count, int32_t* outX,
                int32_t* outY) const;
    bool MapXYFraction(int32_t x, int32_t y, int32_t& outX, int32_t& outY, float& u,
                       float& v) const;
    // The unrounded source point of a point given in fractions of a pixel.
    void MapPosition(double x, double y, double& outX, double& outY) const;

private:
    void Mirror(int32_t& x, int32_t& y) const;

    int32_t left, top, right, bottom;
    int32_t mirrorX = 0, mirrorY = 0;
    float centreX = 0.0f, centreY = 0.0f;
    float cosA = 1.0f, sinA = 0.0f;
    // Fraction bits that hold cosA and sinA times half a pixel exactly; 0
    // when that takes too many for a row to be walked in fixed point.
    int32_t fractionBits = 0;
};

/*
 * Declares a curve whose end points are stored apart from its inner points, so that edits can move
 * the ends but never remove them.
 */
#pragma once
// Tone curve through control points, laid out as a cubic spline.

#include <windows.h>

#include <cstdint>
#include <vector>

class ULookupTable;

class UCurve {
public:
    UCurve();
    UCurve(const UCurve& other) = default;
    UCurve& operator=(const UCurve& other) = default;
    ~UCurve() = default;

    int32_t Range() const { return range; }
    int32_t PointCount() const { return pointCount; }
    POINT GetPoint(int32_t index) const;

    void AddPoint(int32_t x, int32_t y, bool exactOnly);
    bool RemovePoint(POINT point);
    void SetFirst(int32_t x, int32_t y);
    void SetLast(int32_t x, int32_t y);
    bool HitFirst(int32_t x, int32_t y, int32_t tolerance) const;
    bool HitLast(int32_t x, int32_t y, int32_t tolerance) const;
    bool IsIdentity() const;
    void Reset();

    bool operator==(const UCurve& other) const;
    bool operator!=(const UCurve& other) const { return !(*this == other); }

    // Not const, since a failed evaluation resets the curve; BuildTable inherits this.
    bool ToTable(ULookupTable& table);
    bool BuildTable(ULookupTable& table);
    bool SampleTableAtPoints(const int32_t* values, int32_t n, POINT* pairs) const;

private:
    bool InRange(int32_t v) const { return v >= 0 && v < range; }

    int32_t range = 256;
    // Equals inner.size() + 2 and must be updated with every change to inner.
    int32_t pointCount = 2;
    POINT first{0, 0};
    POINT last{255, 255};
    // Ascending in x, strictly between first and last.
    std::vector<POINT> inner;
};

/*
 * Keeps a tone curve as two end points plus inner points sorted by x, and lays a cubic spline
 * through them to fill a lookup table. The editing methods hold the inner points between the ends
 * and pointCount at inner.size() + 2, on which GetPoint and the spline depend. ToTable solves for
 * the curvature at the points, then evaluates the levels between the ends and holds the end values
 * flat outside them. BuildTable adapts this to other table sizes, and SampleTableAtPoints reads an
 * array at the curve's x positions.
 */
#include "tone/curve.h"

#include "tone/lookup_table.h"

#include <cmath>
#include <cstdlib>

UCurve::UCurve()
{
    Reset();
}

// Back to the straight line from 0,0 to 255,255. The range is set first because the last point is
// derived from it.
void UCurve::Reset()
{
    range = 256;
    pointCount = 2;
    first = {0, 0};
    last = {range - 1, range - 1};
    inner.clear();
}

POINT UCurve::GetPoint(int32_t index) const
{
    // The point -1,-1 marks a bad index; it cannot be a real point, since coordinates start at 0.
    if (index < 0 || index >= pointCount)
        return {-1, -1};
    if (index == 0)
        return first;
    if (index == pointCount - 1)
        return last;
    return inner[size_t(index) - 1];
}

void UCurve::AddPoint(int32_t x, int32_t y, bool exactOnly)
{
    // Points outside the range, or not strictly between the ends, are silently ignored.
    if (!InRange(x) || !InRange(y) || x <= first.x || x >= last.x)
        return;
    const int32_t tolerance = exactOnly ? 0 : 6;

    bool removed = false;
    for (auto it = inner.begin(); it != inner.end(); ++it) {
        // Only the first match in x order is replaced: with points at 50 and 60, a loose add at 55
        // drops 50 and keeps 60.
        if (std::abs(it->x - x) <= tolerance) {
            inner.erase(it);
            removed = true;
            break;
        }
    }

    inner.push_back({x, y});
    if (!removed)
        ++pointCount;

    // Stable exchange sort by x: points of equal x keep their order.
    for (size_t pass = 0; pass + 1 < inner.size(); ++pass)
        for (size_t i = 0; i + 1 < inner.size() - pass; ++i)
            if (inner[i].x > inner[i + 1].x)
                std::swap(inner[i], inner[i + 1]);
}

// Needs an exact match of x and y and searches the inner points only, so the ends cannot be
// removed.
bool UCurve::RemovePoint(POINT point)
{
    if (pointCount <= 2)
        return false;
    for (auto it = inner.begin(); it != inner.end(); ++it) {
        if (it->x == point.x && it->y == point.y) {
            inner.erase(it);
            --pointCount;
            return true;
        }
    }
    return false;
}

void UCurve::SetLast(int32_t x, int32_t y)
{
    if (!InRange(x) || !InRange(y) || x <= first.x)
        return;
    last = {x, y};
    // Drops inner points the new end has reached or passed, so that they stay strictly left of it;
    // the count is then rebuilt.
    std::erase_if(inner, [x](const POINT& p) { return p.x >= x; });
    pointCount = int32_t(inner.size()) + 2;
}

void UCurve::SetFirst(int32_t x, int32_t y)
{
    if (!InRange(x) || !InRange(y) || x >= last.x)
        return;
    first = {x, y};
    std::erase_if(inner, [x](const POINT& p) { return p.x <= x; });
    pointCount = int32_t(inner.size()) + 2;
}

bool UCurve::HitFirst(int32_t x, int32_t y, int32_t tolerance) const
{
    // The hit area is a square: with tolerance 3 an offset of 3,-3 hits and 4,0 does not.
    return std::abs(x - first.x) <= tolerance && std::abs(y - first.y) <= tolerance;
}

bool UCurve::HitLast(int32_t x, int32_t y, int32_t tolerance) const
{
    return std::abs(x - last.x) <= tolerance && std::abs(y - last.y) <= tolerance;
}

// Judged by the points, not the shape: an extra point at 128,128 lies on the diagonal but makes
// this false.
bool UCurve::IsIdentity() const
{
    return pointCount == 2 && first.x == 0 && first.y == 0 && last.x == range - 1 &&
           last.y == range - 1;
}

bool UCurve::operator==(const UCurve& other) const
{
    for (int32_t i = 0; i < pointCount; ++i) {
        const POINT a = GetPoint(i);
        const POINT b = other.GetPoint(i);
        if (a.x != b.x || a.y != b.y)
            return false;
    }
    return true;
}

// Fills the first 256 entries; a longer table keeps its remaining ones, a shorter one is refused.
bool UCurve::ToTable(ULookupTable& table)
{
    // The spline works on arrays of 256 knots.
    constexpr int kMaxPoints = 256;
    const int n = pointCount - 1;
    if (n < 1 || pointCount > kMaxPoints || table.Count() < range)
        return false;

    float x[kMaxPoints], y[kMaxPoints], h[kMaxPoints];
    float lower[kMaxPoints] = {}, upper[kMaxPoints] = {}, diag[kMaxPoints] = {};
    float rhs[kMaxPoints] = {}, m[kMaxPoints] = {};
    for (int k = 0; k <= n; ++k) {
        const POINT p = GetPoint(k);
        x[k] = float(p.x);
        y[k] = float(p.y);
    }
    for (int k = 0; k < n; ++k)
        h[k] = x[k + 1] - x[k];

    for (int i = 1; i <= n - 1; ++i) {
        lower[i] = h[i - 1];
        upper[i] = h[i];
        diag[i] = 2.0f * (h[i - 1] + h[i]);
        // Six times the change of slope at the point. For 0,0, 100,150 and 200,200 the slopes are
        // 1.5 and 0.5, giving -6, a downward bend.
        rhs[i] = 6.0f * ((y[i - 1] - y[i]) / h[i - 1] + (y[i + 1] - y[i]) / h[i]);
    }

    // End curvatures extrapolated linearly from the inner ones.
    const int s = n - 1;
    if (s >= 1) {
        // Row 1 with m[0] replaced by 2 m[1] - m[2], which removes the unknown end curvature from
        // the system.
        diag[1] += 2.0f * lower[1];
        upper[1] -= lower[1];
        diag[s] += 2.0f * upper[s];
        lower[s] -= upper[s];

        // Forward elimination clears the lower diagonal, then back substitution runs from the last
        // inner point to the first. Zero pivots are skipped here and get a fixed curvature of 255
        // below.
        for (int i = 2; i <= s; ++i) {
            if (diag[i - 1] == 0.0f)
                continue;
            const float f = lower[i] / diag[i - 1];
            diag[i] -= f * upper[i - 1];
            rhs[i] -= f * rhs[i - 1];
        }
        m[s] = diag[s] != 0.0f ? rhs[s] / diag[s] : 255.0f;
        for (int i = s - 1; i >= 1; --i)
            m[i] = diag[i] != 0.0f ? (rhs[i] - upper[i] * m[i + 1]) / diag[i] : 255.0f;
    }
    // The ends follow once the inner curvatures are solved. With two points all curvatures stay 0
    // and the spline is a straight line.
    m[0] = 2.0f * m[1] - m[2];
    m[n] = n >= 2 ? 2.0f * m[n - 1] - m[n - 2] : 2.0f * m[n - 1];

    const int32_t x0 = int32_t(x[0]);
    const int32_t xn = int32_t(x[n]);
    for (int32_t i = 0; i < x0; ++i)
        table.At(i) = int32_t(y[0]);

    int k = 0;
    for (int32_t xi = x0; xi <= xn; ++xi) {
        // A level exactly on a point stays in the segment to its left; both neighbouring segments
        // give the same value there.
        while (k < n - 1 && float(xi) > x[k + 1])
            ++k;
        // Fallback for a level outside its segment: the curve itself loses its points, the table
        // becomes the identity, and the caller gets false.
        if (float(xi) < x[k] || float(xi) > x[k + 1]) {
            Reset();
            for (int32_t i = 0; i < 256 && i < table.Count(); ++i)
                table.At(i) = i;
            return false;
        }
        const double d = double(xi) - x[k];
        const double hk = h[k];
        const float value = float(y[k] + d * ((double(y[k + 1]) - y[k]) / hk -
                                              (2.0 * m[k] + m[k + 1]) * hk / 6.0) +
                                  d * d * d * (double(m[k + 1]) - m[k]) / (6.0 * hk) +
                                  d * d * m[k] / 2.0);
        // Converting NaN or an out-of-range float to an integer is undefined, so both are dealt
        // with first. The conversion then truncates: 99.9 becomes 99.
        float clamped = std::isnan(value) ? 0.0f : value;
        if (clamped < 0.0f)
            clamped = 0.0f;
        else if (clamped > 255.0f)
            clamped = 255.0f;
        table.At(xi) = int32_t(clamped);
    }

    for (int32_t i = xn + 1; i < range; ++i)
        table.At(i) = int32_t(y[n]);
    return true;
}

bool UCurve::BuildTable(ULookupTable& table)
{
    if (table.Count() == range)
        return ToTable(table);
    if (table.Count() < 2)
        return false;
    // The spline works in 256 levels, so other sizes get a temporary table stretched or shrunk to
    // fit. The resampling runs even if ToTable reports failure.
    ULookupTable spline(256);
    const bool ok = ToTable(spline);
    spline.ResampleTo(&table.At(0), table.Count(), table.Count());
    return ok;
}

// The caller's pairs array needs room for PointCount() entries, each receiving an index and the
// value found there.
bool UCurve::SampleTableAtPoints(const int32_t* values, int32_t n, POINT* pairs) const
{
    if (n == 0 || !values)
        return false;
    const float step = float(range) / float(n);
    for (int32_t i = 0; i < pointCount; ++i) {
        int32_t index = int32_t(float(GetPoint(i).x) / step + 0.5f);
        // Rounding can pass the end: with n = 16 the step is 16, and x = 255 gives index 16, which
        // is pulled back to 15.
        if (index > n - 1)
            index = n - 1;
        pairs[i] = {index, values[index]};
    }
    return true;
}

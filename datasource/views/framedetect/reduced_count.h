// The size of a preview reduced to a detection resolution.
#pragma once

#include <cstdint>

// Pixels or lines left of `count` at `resolution` dpi when reduced to
// `targetDpi`: the quotient rounded up, computed exactly in integers. A
// resolution not above the target keeps the count.
inline int32_t ReducedCount(int32_t count, int32_t resolution, int32_t targetDpi)
{
    if (count <= 0 || resolution <= targetDpi || targetDpi <= 0)
        return count;
    return int32_t((int64_t(count) * targetDpi + resolution - 1) / resolution);
}

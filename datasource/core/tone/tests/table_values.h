#pragma once
// Table contents as vectors, for comparing whole tables in the tests.

#include "tone/lookup_table.h"

#include <cstdint>
#include <vector>

inline std::vector<int32_t> Entries(const ULookupTable& t)
{
    return std::vector<int32_t>(t.Entries(), t.Entries() + t.Count());
}

// 0, 1, ..., n − 1: the identity of n entries.
inline std::vector<int32_t> Ramp(int32_t n)
{
    std::vector<int32_t> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        v[size_t(i)] = i;
    return v;
}

// What the main frame's benchmarks share: a clock in seconds and a 300-dpi
// A4 colour preview with a busy pattern.
#pragma once

#include "bench_clock.h"
#include "bench_image.h"
#include "image/image.h"

#include <windows.h>

#include <memory>
#include <vector>

// An A4 page at 300 dpi: 2480 x 3508 pixels.
inline std::unique_ptr<UImage> A4Preview()
{
    return BenchPreview(2480, 3508, 300);
}

// A scan of a few lines as an initiator sends it: SET WINDOW, SCAN and one
// READ of the image, run by the probe through the USB module and by the test
// on the simulated scanner itself.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/window_data.h"

namespace few_lines {

using Bytes = std::vector<uint8_t>;

// 150 gray pixels by 6 lines at 150 dpi, an inch in from the bed's corner.
constexpr uint32_t kLineBytes = 150;
constexpr uint32_t kLines = 6;

// run(cdb, data, length) answers whether the command ended GOOD; the image,
// or nothing when a command failed.
template <typename Run>
Bytes Scan(Run run)
{
    sim::WindowRequest window;
    window.left = window.top = 1200;
    window.pixelsPerLine = kLineBytes;
    window.lines = kLines;
    Bytes windowData = sim::SetWindowData(window, 82);
    Bytes image(kLineBytes * kLines);
    if (!run(sim::Cdb10(0x24, 0, uint32_t(windowData.size())), windowData.data(), uint32_t(windowData.size())) ||
        !run(Bytes{0x1B, 0, 0, 0, 0, 0x80}, nullptr, 0u) ||
        !run(sim::Cdb10(0x28, 0, uint32_t(image.size())), image.data(), uint32_t(image.size())))
        return {};
    return image;
}

}  // namespace few_lines

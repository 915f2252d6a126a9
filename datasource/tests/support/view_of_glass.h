// For real-stack tests with a picture on the simulated scanner's glass: the
// scanned image against what an image view of the data source shows for the
// same area of a preview.
//
// The preview pixel under scan pixel (x, y) is the rounded mean of the
// picture pixels the scan pixel covers (the scanner's own rule, so a preview
// at the scan's resolution). Tolerance. Resampling: the scanner may scan at
// a native resolution of its own and the driver scales the lines after the
// tables, so a pixel can mix the table outputs of the picture pixels around
// it (one picture pixel beyond its own; the white glass past the picture).
// Table precision: the scanner applies tables built at its own depth, a
// channel's highlight and shadow applied by the scanner before them, and
// takes gray per picture pixel before averaging, so its value can lie a level
// from the view's. A sample passes when it lies between the smallest and the
// largest of the view's outputs for those picture pixels and for the preview
// value one level either way, widened by two levels; a line-art bit passes
// when either bit is among them.
#pragma once

#include <sim/simulated_scanner.h>

#include "jobs/scan_job.h"
#include "tone/lookup_table.h"
#include "uwndezview.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace view_of_glass {

// Rows top first, as the host receives them: `channels` bytes a pixel, or
// one bit (line art, first pixel in bit 7).
struct Scanned {
    int width = 0, height = 0;
    uint32_t bytesPerLine = 0;
    int channels = 3;
    bool bilevel = false;
    bool brightIsOne = true;
    std::vector<uint8_t> rows;
};

// What the view shows of channel c (0-2; gray and line art: 0) for a colour.
using ViewOutput = std::function<int(const uint8_t* rgb, int c)>;

// A windowless image view showing a job as the data source does: in the
// job's mode through the tables it builds for views (inverted as it says).
class JobView {
public:
    explicit JobView(const UScanJob& job) : view(nullptr)
    {
        ULookupTable red(256), green(256), blue(256);
        job.BuildViewTables(red, green, blue, job.IsImageInvert());
        view.SetScanMode(job.ScanMode);
        view.SetTables(red, green, blue);
    }
    // What the view shows of channel c for a colour.
    int operator()(const uint8_t* rgb, int c) const
    {
        COLORREF colour = RGB(rgb[0], rgb[1], rgb[2]);
        view.MapColorsThroughTables(&colour, 1);
        return c == 0 ? int(GetRValue(colour)) : c == 1 ? int(GetGValue(colour)) : int(GetBValue(colour));
    }

private:
    UWndEZView view;
};

// Picture pixels [first, last) under scan pixel `at` of a scan at `res` dpi
// whose window starts `start` base units into the bed.
inline std::pair<int64_t, int64_t> Span(int64_t at, uint32_t start, uint32_t res, uint32_t origin, uint32_t dpi)
{
    const int64_t x = at + int64_t(start) * res / 1200;
    auto floorDiv = [](int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); };
    const int64_t d = int64_t(res) * 1200;
    const int64_t first = floorDiv(x * dpi * 1200 - int64_t(origin) * dpi * res, d);
    const int64_t last = floorDiv((x + 1) * dpi * 1200 - int64_t(origin) * dpi * res, d);
    return {first, std::max(last, first + 1)};
}

// Counts the samples outside the tolerance of a scan at `dpi` whose top-left
// lies at (left, top) base units on the bed; `report` gets the first few.
inline int Mismatches(const sim::Glass& glass, uint32_t left, uint32_t top, uint32_t dpi, const Scanned& scan,
                      const ViewOutput& output, std::string& report)
{
    const sim::GlassPicture& picture = *glass.picture;
    static const uint8_t kWhite[3] = {255, 255, 255};
    auto pixel = [&](int64_t i, int64_t j) {
        const bool on = i >= 0 && j >= 0 && i < int64_t(picture.width) && j < int64_t(picture.height);
        return on ? &picture.rgb[(size_t(j) * picture.width + size_t(i)) * 3] : kWhite;
    };
    std::ostringstream out;
    int wrong = 0;
    for (int y = 0; y < scan.height; ++y) {
        const auto [y0, y1] = Span(y, top, dpi, glass.top, glass.dpi);
        const uint8_t* row = &scan.rows[size_t(y) * scan.bytesPerLine];
        for (int x = 0; x < scan.width; ++x) {
            const auto [x0, x1] = Span(x, left, dpi, glass.left, glass.dpi);
            int sums[3] = {0, 0, 0};
            for (int64_t j = y0; j < y1; ++j)
                for (int64_t i = x0; i < x1; ++i)
                    for (int k = 0; k < 3; ++k)
                        sums[k] += pixel(i, j)[k];
            const int n = int((x1 - x0) * (y1 - y0));
            uint8_t preview[3];
            for (int k = 0; k < 3; ++k)
                preview[k] = uint8_t((sums[k] + n / 2) / n);
            for (int c = 0; c < scan.channels; ++c) {
                int lo = 255, hi = 0;
                auto take = [&](int v) {
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                };
                for (int64_t j = y0 - 1; j <= y1; ++j)
                    for (int64_t i = x0 - 1; i <= x1; ++i)
                        take(output(pixel(i, j), c));
                for (int d = -1; d <= 1; ++d) {
                    uint8_t q[3];
                    for (int k = 0; k < 3; ++k)
                        q[k] = uint8_t(std::clamp(preview[k] + (scan.channels == 3 && k != c ? 0 : d), 0, 255));
                    take(output(q, c));
                }
                const int got = scan.bilevel ? ((((row[x / 8] >> (7 - x % 8)) & 1) != 0) == scan.brightIsOne ? 255 : 0)
                                             : row[x * scan.channels + c];
                if ((got < lo - 2 || got > hi + 2) && wrong++ < 5)
                    out << "pixel " << x << "," << y << " channel " << c << " scanned " << got << ", the view gives "
                        << lo << " to " << hi << " around the preview's " << int(preview[0]) << "," << int(preview[1])
                        << "," << int(preview[2]) << "\n";
            }
        }
    }
    report = out.str();
    return wrong;
}

}  // namespace view_of_glass

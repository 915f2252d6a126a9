// Filling the image view's bitmap for a 1024 x 768 update from a 100-dpi
// preview, in each display kind, against the core's three-table pass over
// the same number of pixels; and the time of a whole 800 x 600 repaint,
// SetDIBitsToDevice included.
#include "bench_clock.h"
#include "bench_image.h"
#include "image/image.h"
#include "tone/lookup_table.h"
#include "uwndezview.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

} // namespace

int main()
{
    ULookupTable red(256), green(256), blue(256);
    red.SetGamma(1.8f);
    green.Invert();
    blue.SetLinear(16, 235);

    // The reference: three tables over as many pixels as the update has.
    std::vector<uint8_t> band(size_t(kWidth) * kHeight * 3);
    // The shift changes the pattern every 512 bytes, so the rows of 3072 bytes are not all alike.
    for (size_t i = 0; i < band.size(); ++i)
        band[i] = uint8_t(i * 7 + (i >> 9));
    constexpr int kRounds = 60;
    // An untimed pass first, so that one-off costs such as cold caches stay out of the average.
    ApplyTablesToRgb(band.data(), size_t(kWidth) * kHeight, red, green, blue);
    double start = Now();
    for (int round = 0; round < kRounds; ++round)
        ApplyTablesToRgb(band.data(), size_t(kWidth) * kHeight, red, green, blue);
    const double reference = (Now() - start) / kRounds;
    const double megapixels = double(kWidth) * kHeight / 1e6;
    std::printf("three-table pass (ApplyTablesToRgb), %d x %d: %.2f ms, %.0f Mpixel/s\n", kWidth, kHeight,
                reference * 1e3, megapixels / reference);

    // Letter size, 300 pixels wider so that the band from x = 50 fits.
    UImage* image = BenchPreview(850 + 300, 1100, 100).release();
    UWndEZView view(nullptr);
    view.SetImage(image, 1);
    view.SetTables(red, green, blue);
    view.SetDisplayDpi(100);
    view.SetImageArea(0, 0, 11500, 11000);
    // The view has no parent and its window is never created here, so the layout is brought up to
    // date by an explicit call before the direct fills.
    view.UpdateLayout();
    // Four bytes a pixel, 3,145,728 in all; every kind fills this same buffer.
    std::vector<uint8_t> bits(size_t(kWidth) * 4 * kHeight);
    const TRect source(50, 40, 50 + kWidth, 40 + kHeight);
    const struct {
        int32_t mode;
        const char* name;
        int rounds;
    } kinds[] = {{kModeRgb, "24-bit colour", kRounds},
                 {kModeGray, "gray", kRounds},
                 {kModeLineart, "line art", kRounds},
                 {kModePalette, "dithered into the cube", kRounds / 4}};
    unsigned checksum = 0;
    // Each time is divided by the kind's own rounds, so the dithered kind's 15 rounds compare
    // directly with the 60 of the others.
    for (auto k : kinds) {
        view.SetScanMode(k.mode);
        std::memset(bits.data(), 0, bits.size());
        // Again untimed: the first fill after a mode change may carry set-up work.
        view.FillDibLines(bits.data(), source, *image);
        start = Now();
        for (int round = 0; round < k.rounds; ++round)
            view.FillDibLines(bits.data(), source, *image);
        const double fill = (Now() - start) / k.rounds;
        // Reading two filled bytes, and printing the sum at the end, keeps the results in use.
        checksum += bits[12345] + bits[bits.size() / 3];
        // The last figure is a ratio of speeds: 2.00 means the fill takes half the time of the
        // table pass.
        std::printf("fill %d x %d, %s: %.2f ms, %.0f Mpixel/s, %.2f x the three-table pass\n", kWidth, kHeight,
                    k.name, fill * 1e3, megapixels / fill, reference / fill);
    }

    // A whole repaint into a 32-bit bitmap: allocation, fill, SetDIBitsToDevice.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 800;
    // A negative height makes the bitmap top-down.
    info.bmiHeader.biHeight = -600;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    HDC dc = CreateCompatibleDC(nullptr);
    void* target = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &target, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    view.SetScanMode(kModeRgb);
    view.DrawImage(dc, 0, 0, 800, 600, 50, 40);
    constexpr int kRepaints = 40;
    start = Now();
    for (int round = 0; round < kRepaints; ++round)
        view.DrawImage(dc, 0, 0, 800, 600, 50, 40);
    // GDI may batch calls, so the queue is flushed before the clock is read; otherwise pending
    // drawing could go uncounted.
    GdiFlush();
    const double repaint = (Now() - start) / kRepaints;
    // Scales the reference from 786,432 pixels to 480,000, about 0.61 of its time. The ratio
    // printed next is of times, so here a larger number means slower, the reverse of the fill
    // lines.
    const double referenceSame = reference * (800.0 * 600.0) / (double(kWidth) * kHeight);
    std::printf("whole 800 x 600 repaint, 24-bit colour, SetDIBitsToDevice included: %.2f ms "
                "(%.2f x the time of the three-table pass over as many pixels)\n",
                repaint * 1e3, repaint / referenceSame);
    // The bitmap must be out of the device context before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    std::printf("(check %u)\n", checksum);
    return 0;
}

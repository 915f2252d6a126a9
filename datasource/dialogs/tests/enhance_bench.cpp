// The enhancement dialog's set-up pass over a 4-megapixel RGB preview (the
// cut-out and the levels page's histograms) for an unturned frame and one
// turned by 12.5 degrees, each against one plain 256-bin count of the same
// bytes in the same run; and redrawing both samples at zoom 100 and 2000.
#include "bench_clock.h"
#include "enhance_fixture.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

using namespace enhance_test;

constexpr int kWidth = 2400;
constexpr int kHeight = 1700;  // 4.08 million pixels
constexpr int kDpi = 200;

template <class Run>
double Best(int rounds, Run run)
{
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const double start = Now();
        run();
        best = std::min(best, Now() - start);
    }
    return best;
}

// One 256-bin count of every byte of the image.
uint32_t PlainCount(const UImage& image, uint32_t (&bins)[256])
{
    UImage::ReadLock lock(image);
    const uint8_t* p = lock.Data();
    const size_t bytes = size_t(image.Header().bytesPerLine) * size_t(image.Header().lines);
    std::fill(std::begin(bins), std::end(bins), 0u);
    for (size_t i = 0; i < bytes; ++i)
        ++bins[p[i]];
    return bins[128];
}

} // namespace

int main()
{
    EnhanceFrame frame;
    frame.preview = MakeImage(kWidth, kHeight, kDpi, false, [](int x, int y, uint8_t rgb[3]) {
        rgb[0] = uint8_t(x), rgb[1] = uint8_t(y), rgb[2] = uint8_t(x + y);
    });
    if (!frame.preview) {
        std::printf("enhance_bench: no preview\n");
        return 1;
    }
    UScanJob* job = frame.AddPreviewJob();
    // A frame inside the preview, a little smaller than the whole.
    job->ScanRect = TRect(60, 60, kWidth * 6 - 60, kHeight * 6 - 60);

    uint32_t bins[256];
    volatile uint32_t sink = 0;
    const double plain = Best(5, [&] { sink = sink + PlainCount(*frame.preview, bins); });

    UDlgEnhance dialog(nullptr);
    UHistogram histograms[4];
    auto setUpPass = [&] {
        dialog.CutOutFrame(*job);
        dialog.ComputeHistograms(*job, true, histograms);
    };
    const double unturned = Best(5, setUpPass);
    job->Rotation = 12.5f;
    const double turned = Best(5, setUpPass);
    const double turnedCutOut = Best(5, [&] { dialog.CutOutFrame(*job); });
    const double turnedCounts = Best(5, [&] { dialog.ComputeHistograms(*job, true, histograms); });
    std::printf("enhance_bench: plain 256-bin count of %d bytes: %.1f ms\n", kWidth * kHeight * 3, plain * 1000);
    std::printf("enhance_bench: set-up pass, unturned frame: %.1f ms, ratio %.2f (goal <= 4)\n", unturned * 1000,
                unturned / plain);
    std::printf("enhance_bench: set-up pass, frame turned 12.5 degrees: %.1f ms, ratio %.2f (goal <= 10)\n",
                turned * 1000, turned / plain);
    std::printf("enhance_bench:   of which the turned cut-out %.1f ms (%.2f), the turned frame's histograms %.1f ms (%.2f)\n",
                turnedCutOut * 1000, turnedCutOut / plain, turnedCounts * 1000, turnedCounts / plain);

    // Both samples redrawn as the dialog's paint draws them, into a bitmap
    // of the dialog's size: the Original's view (no window needed to draw)
    // fitted to a sample area of 99 x 88 pixels, its tables swapped for each
    // sample's.
    job->Rotation = 0.0f;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 360, 430);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    UDlgEnhance samples(nullptr);
    auto* view = new UWndSampleView(nullptr);
    samples.sampleView = view;
    for (int i = 0; i < 3; ++i) {
        samples.sampleJobs[i] = *job;
        samples.sampleRects[i] = RECT{10 + 117 * i, 30, 109 + 117 * i, 118};
    }
    samples.sampleJobs[1].Gamma.At(kChannelMaster) = 180;
    samples.sampleJobs[2].Highlight.At(kChannelRed) = 200;
    samples.CutOutFrame(*job);
    ULookupTable r(256), g(256), b(256);
    frame.BuildDisplayTables(*job, r, g, b, true, true, false);
    view->SetTables(r, g, b);
    view->SetImage(frame.preview.get(), 0);
    view->SetScanMode(job->ScanMode);
    const TRect area = job->ScanRect;
    view->SetDisplayDpi(std::min(int32_t(99 / (area.Width() / 1200.0)), int32_t(88 / (area.Height() / 1200.0))));
    view->SetImageArea(area.left, area.top, area.right, area.bottom);
    for (int zoom : {100, 2000}) {
        view->ZoomAtCenter(zoom);
        const double redraw = Best(20, [&] {
            samples.DrawSample(dc, 1, false);
            samples.DrawSample(dc, 2, false);
        });
        std::printf("enhance_bench: both samples redrawn at zoom %d: %.2f ms (goal < 16)\n", zoom, redraw * 1000);
    }
    samples.sampleView = nullptr;
    delete view;
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return 0;
}

// The preview pane's drawing over an 800 x 600 view of a 100-dpi preview,
// into a 32-bit bitmap: one outline tick (the four one-pixel strips of the
// last outline repainted from the image, then the outline drawn pixel by
// pixel) around a frame filling the view, against its 100 ms period; and a
// paint with 20 job frames against the image-only paint of the same view.
#include "bench_clock.h"
#include "bench_image.h"
#include "image/image.h"
#include "recording_frame.h"
#include "uwndpreviewview.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

} // namespace

int main()
{
    URecordingMainFrame frame;
    frame.bed = TRect(0, 0, 10200, 13200);
    frame.previewRect = TRect(600, 600, 9000, 6600);
    // The current frame fills the view; 20 other frames across it.
    frame.AddJob(TRect(12, 12, kWidth * 12 - 24, kHeight * 12 - 24));
    for (int i = 0; i < 20; ++i) {
        const int x = 300 + (i % 5) * 1800, y = 300 + (i / 5) * 1700;
        frame.AddJob(TRect(x, y, x + 1500, y + 1400), i % 4 == 3 ? 15.0f : 0.0f);
    }

    UImage* image = BenchPreview(850, 1100, 100).release();  // letter size
    UWndPreviewView pane(nullptr);
    pane.Attr.W = kWidth;
    pane.Attr.H = kHeight;
    pane.rulersShown = 0;
    pane.SetImage(image, 1);
    pane.SetDisplayDpi(100);
    pane.SetImageArea(frame.bed.left, frame.bed.top, frame.bed.right, frame.bed.bottom);

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = -kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    TMemoryDC dc;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    TRect all(0, 0, kWidth, kHeight);

    // Paints: image only, then with the frames.
    constexpr int kPaints = 30;
    pane.UWndEZView::Paint(dc, false, all);
    double start = Now();
    for (int round = 0; round < kPaints; ++round)
        pane.UWndEZView::Paint(dc, false, all);
    const double imageOnly = (Now() - start) / kPaints;
    pane.Paint(dc, false, all);
    start = Now();
    for (int round = 0; round < kPaints; ++round)
        pane.Paint(dc, false, all);
    GdiFlush();
    const double withFrames = (Now() - start) / kPaints;
    std::printf("paint %d x %d, image only: %.2f ms; with 20 job frames and the preview area: %.2f ms "
                "(%.3f x the image-only paint)\n",
                kWidth, kHeight, imageOnly * 1e3, withFrames * 1e3, withFrames / imageOnly);

    // Outline ticks: erase (the four strips repainted) and draw.
    const TRect outline = frame.jobs.JobAt(0)->ScanRect;
    const TRect r = pane.RectImageToView(outline);
    TRect strips[4] = {{r.left, r.top, r.right + 1, r.top + 1},
                       {r.right, r.top, r.right + 1, r.bottom + 1},
                       {r.left, r.bottom, r.right + 1, r.bottom + 1},
                       {r.left, r.top, r.left + 1, r.bottom + 1}};
    constexpr int kTicks = 100;
    pane.DrawFrameOutlineIn(dc, outline, 0.0f);
    start = Now();
    for (int round = 0; round < kTicks; ++round) {
        for (TRect& strip : strips)
            pane.Paint(dc, false, strip);
        pane.DrawFrameOutlineIn(dc, outline, 0.0f);
    }
    GdiFlush();
    const double tick = (Now() - start) / kTicks;
    std::printf("outline tick around a %d x %d frame (erase and draw): %.3f ms (%.4f of its %u ms period; "
                "%.3f x the image-only paint)\n",
                int(r.Width()), int(r.Height()), tick * 1e3, tick * 1e3 / kOutlineMs, kOutlineMs,
                tick / imageOnly);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    return 0;
}

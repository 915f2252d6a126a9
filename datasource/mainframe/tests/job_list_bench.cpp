// The job list's redraw of every thumbnail (RefreshAll) with 40 jobs over a
// 300-dpi A4 colour preview, against the visible thumbnails' pictures drawn
// directly by the image view into a memory bitmap. Thumbnails out of view
// are parked off the strip and cost nothing to redraw.
#include "bench_support.h"
#include "image/image.h"
#include "job_list_window.h"
#include "recording_frame.h"
#include "uwndezview.h"
#include "uwndjoblist.h"
#include "uwndlist.h"
#include "uwndthumbnail.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Times three kinds of painting and prints milliseconds per round with their ratios: the window's
// own RefreshAll, the same pictures drawn by UWndEZView alone, and empty child windows of the same
// size. BenchFrame feeds the first two with one preview image and the same lookup tables. The job
// list window has to be shown first, because the visible count, the picture area and the slot
// rectangles are read from its strip. The first two loops are preceded by an untimed pass, which
// keeps first-use work out of the average.
constexpr int kJobs = 40;
constexpr int kRounds = 20;

class BenchFrame : public URecordingMainFrame {
public:
    std::unique_ptr<UImage> preview = A4Preview();
    UImage* GetPreviewImage(bool matched) override { return matched ? nullptr : preview.get(); }
    bool BuildDisplayTables(const UScanJob& job, ULookupTable& r, ULookupTable& g, ULookupTable& b, bool, bool,
                            bool) override
    {
        // Three different curves that stay within 0 to 255, so no channel passes through
        // unchanged: entry 128 becomes 127 in red, 128 in green and 64 in blue, and entry 255
        // becomes 0, 191 and 255.
        for (int i = 0; i < 256; ++i) {
            r.At(i) = 255 - i;
            g.At(i) = i / 2 + 64;
            b.At(i) = (i * i) / 255;
        }
        return job.IsLineart();
    }
};

} // namespace

int main()
{
    BenchFrame frame;
    if (!frame.preview) {
        std::printf("no memory for the preview\n");
        return 1;
    }
    for (int i = 0; i < kJobs; ++i) {
        // Five frames to a row, with gaps between them: job 7 starts at x = 300 + 2 * 1800 = 3900
        // and y = 300 + 1 * 1600 = 1900. Every fourth job is turned by 15 degrees, so ten of the
        // 40 time the rotated drawing.
        const int x = 300 + (i % 5) * 1800, y = 300 + (i / 5) * 1600;
        frame.AddJob(TRect(x, y, x + 1500, y + 1400), i % 4 == 3 ? 15.0f : 0.0f);
    }
    std::unique_ptr<UWndJobList> shown = ShowJobList(frame.jobs);
    if (!shown) {
        std::printf("the job list window needs a display\n");
        return 1;
    }
    UWndJobList& window = *shown;
    window.RefreshAll(false);
    double start = Now();
    for (int round = 0; round < kRounds; ++round)
        window.RefreshAll(false);
    // GDI may batch drawing calls; the flush makes the clock include those still queued.
    GdiFlush();
    const double refreshAll = (Now() - start) / kRounds;
    // The reference: the visible thumbnails' pictures, drawn by the image
    // view alone with the same tables.
    UWndList& strip = *window.strip;
    // There can be more slots than thumbnails, and only occupied slots may be asked for their job
    // below.
    const int visible = std::min(strip.GetSlotCount(), strip.GetCount());
    const TRect area = strip.GetItem(0)->GetImageArea();
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // Made from the screen's context, because a fresh memory context holds a monochrome bitmap and
    // would yield another one.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, area.Width(), area.Height());
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(memory, bitmap);
    UWndEZView renderer(nullptr);
    renderer.SetImage(frame.preview.get(), 0);
    ULookupTable r(256), g(256), b(256);
    auto drawVisible = [&] {
        for (int slot = 0; slot < visible; ++slot) {
            const UScanJob& job = *strip.GetSlotOccupant(slot)->job;
            frame.BuildDisplayTables(job, r, g, b, true, true, false);
            renderer.SetScanMode(job.ScanMode);
            renderer.SetTables(r, g, b);
            const TRect f = UWndThumbnail::FrameToDraw(job);
            renderer.DrawFrameImage(memory, 0, 0, area.Width(), area.Height(), f.left, f.top, f.right, f.bottom,
                                    job.Rotation, job.FlipRotateID);
        }
    };
    drawVisible();
    start = Now();
    for (int round = 0; round < kRounds; ++round)
        drawVisible();
    GdiFlush();
    const double reference = (Now() - start) / kRounds;
    // A bitmap cannot be deleted while it is selected into a context, so the old one goes back
    // first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);

    // What the window system alone takes to repaint as many bare windows of
    // the thumbnails' size.
    std::vector<TWindow*> bare;
    for (int slot = 0; slot < visible; ++slot) {
        auto* w = new TWindow(&window);
        const TRect r = strip.GetSlotRect(slot);
        w->Attr.Style = WS_CHILD | WS_VISIBLE;
        w->Attr.X = r.left;
        w->Attr.Y = r.top;
        w->Attr.W = r.Width();
        w->Attr.H = r.Height();
        w->Create();
        bare.push_back(w);
    }
    start = Now();
    for (int round = 0; round < kRounds; ++round) {
        for (TWindow* w : bare) {
            w->Invalidate(false);
            // Forces the paint at once; otherwise repeated invalidations would merge into a single
            // repaint and the rounds would measure nothing.
            w->UpdateWindow();
        }
    }
    const double bareRepaint = (Now() - start) / kRounds;

    std::printf("job list of %d jobs over a 300-dpi A4 colour preview, %d thumbnails in view: RefreshAll "
                "%.2f ms; the visible pictures drawn directly into a memory bitmap: %.2f ms (%.2f x the direct "
                "drawing); %d bare windows repainted: %.2f ms (%.2f x)\n",
                kJobs, visible, refreshAll * 1e3, reference * 1e3, refreshAll / reference, visible,
                bareRepaint * 1e3, refreshAll / bareRepaint);
    return 0;
}

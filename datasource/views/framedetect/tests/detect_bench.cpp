// Slide-tray detection against plain passes over the same preview: every
// line read once through the image and its bytes summed.
#include "detect_frames.h"
#include "jobs/scan_job.h"
#include "tray_testing.h"

#include <windows.h>

#include <cstdio>

namespace {

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b)
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

// Keeps the shortest of the rounds, as other work on the machine can only lengthen a run. With no
// rounds it returns the starting value 1e9.
template <typename Run>
double Best(int rounds, Run run)
{
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        LARGE_INTEGER a, b;
        QueryPerformanceCounter(&a);
        run();
        QueryPerformanceCounter(&b);
        best = std::min(best, Seconds(a, b));
    }
    return best;
}

}  // namespace

// Detection against plain passes over the same preview, at 100 and 300 dpi.
void Compare(const char* name, const sim::holders::HolderScene& scene, int32_t original,
             const AfdScannerFacts& facts)
{
    using namespace tray_testing;
    for (int dpi : {100, 300}) {
        auto preview = MakePreview(scene, dpi);
        const RawImageHeader& h = preview->Header();
        // One line buffer is reused, so its allocation stays out of the timed pass.
        std::vector<uint8_t> line(size_t(h.bytesPerLine));
        unsigned sink = 0;
        // The pass is the yardstick for the detection below. sink gives the summing a visible
        // result and may wrap, being unsigned.
        const double pass = Best(9, [&] {
            for (int y = 0; y < h.lines; ++y) {
                preview->ReadLines(y, line.data(), uint32_t(line.size()));
                for (uint8_t b : line)
                    sink += b;
            }
        });
        int jobs = 0;
        const double detect = Best(9, [&] {
            // A fresh list in each round keeps the jobs of one run out of the next; building it
            // counts towards the time.
            TrayJobs list;
            DetectFramesAfterPreview(original, preview.get(), list.jobs, facts, 1940);
            jobs = list.jobs.Count();
        });
        // Dividing by the pass gives a figure that depends less on the machine: 6 ms against a 2
        // ms pass prints 3.00 plain passes. The low byte of sink is printed so that the optimizer
        // cannot drop the reads.
        std::printf("%s detection at %d dpi (%d x %d, %d jobs): %.2f ms = %.2f plain passes "
                    "(one pass %.2f ms, check %u)\n",
                    name, dpi, h.bytesPerLine / 3, h.lines, jobs, detect * 1e3, detect / pass,
                    pass * 1e3, sink & 0xFF);
    }
}

int main()
{
    using namespace tray_testing;
    sim::holders::SlideTrayOptions tray;
    tray.kind = sim::holders::SlideTrayKind::DefaultB;
    tray.noise = 2.0;
    const auto trayScene = sim::holders::MakeSlideTray(tray);
    Compare("slide-tray", trayScene, kOriginalSlideTray, FactsFor(30, trayScene.Area(), false));
    sim::holders::StripHolderOptions strip;
    strip.noise = 2.0;
    strip.negative = true;
    const auto stripScene = sim::holders::MakeStripHolder(strip);
    Compare("strip-holder (negative)", stripScene, 2131, FactsFor(30, stripScene.Area(), false));
    sim::holders::FrameHolderOptions holder;
    holder.noise = 2.0;
    holder.specks = 200;
    holder.frames = {{0, 2.2, 2.0, 0, sim::holders::SlideLook::Normal, false},
                     {0, 6.2, 2.0, 30, sim::holders::SlideLook::Normal, false},
                     {4, 4.25, 6.5, -20, sim::holders::SlideLook::Normal, false}};
    const auto holderScene = sim::holders::MakeFrameHolder(holder);
    // The scan area here is fixed at 14400 x 21600 units of 1/1200 inch, 12 x 18 inches, where the
    // other two take theirs from the scene.
    Compare("frame-holder", holderScene, 1275, FactsFor(30, {0, 0, 14400, 21600}, false));
    return 0;
}

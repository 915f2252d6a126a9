// The scored check of strip holders: every film frame framed once within 2
// preview pixels of its box, every empty box without a job.
//
// Levels drawn (see the generator): positive film 30..160, dark 15..40,
// overexposed 100..220, each with red below 130 somewhere in the frame so
// the per-channel blank test counts it; inverted negatives 40..200, dark
// 25..60, overexposed 180..240 against the uniform test's 21..234. Noise 2
// levels; a turn of up to 0.8 degree at 100 dpi and 0.3 degree at 300 dpi:
// a frame's box is placed from the marks without turning, 0.8 inch across
// and 0.74 inch along from them, so a larger turn moves the frame more than
// 2 pixels from its box. A missing mark only in columns: the row layout
// needs a chain of all five.
#include "detect_frames.h"
#include "tray_testing.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace tray_testing;
using sim::holders::SlideLook;
using sim::holders::StripHolderOptions;

class StripScore : public ::testing::TestWithParam<int> {};

TEST_P(StripScore, GeneratedSetScoresFull)
{
    const int dpi = GetParam();
    const double tilt = dpi > 100 ? 0.3 : 0.8;
    int right = 0, total = 0;
    uint32_t seed = 500;
    for (bool rowLayout : {false, true}) {
        for (bool negative : {false, true}) {
            for (int variant = 0; variant < 3; ++variant) {
                StripHolderOptions o;
                o.rowLayout = rowLayout;
                o.negative = negative;
                o.seed = ++seed;
                o.noise = 2.0;
                o.tiltDegrees = variant == 0 ? 0.0 : variant == 1 ? tilt : -tilt;
                o.windows.resize(12);
                for (int w = 0; w < 12; ++w) {
                    const int pick = (w + variant * 5) % 6;
                    o.windows[size_t(w)].empty = pick == 4;
                    o.windows[size_t(w)].look = pick == 1   ? SlideLook::Dark
                                                : pick == 2 ? SlideLook::Overexposed
                                                            : SlideLook::Normal;
                }
                if (variant == 2 && !rowLayout)
                    o.missingMarks[1] = true;
                const auto scene = sim::holders::MakeStripHolder(o);
                auto preview = MakePreview(scene, dpi);
                TrayJobs list;
                const AfdScannerFacts facts = FactsFor(rowLayout ? 34 : 30, {0, 0, 12000, 14000}, false);
                DetectFramesAfterPreview(negative ? 2131 : 1277, preview.get(), list.jobs, facts, 1940);
                const FrameCheck check = CheckFrames(scene, list.jobs, dpi, 0);
                const bool failed = Untouched(list.jobs);
                right += failed ? check.emptySlots : check.framed + check.emptyClear;
                total += check.slides + check.emptySlots;
                EXPECT_TRUE(!failed && check.AllRight())
                    << (rowLayout ? "row" : "column") << (negative ? " negative" : " positive")
                    << " #" << variant << " at " << dpi << " dpi: " << check.detail;
            }
        }
    }
    std::printf("strip-holder score at %d dpi: %d of %d (%.1f %%)\n", dpi, right, total,
                100.0 * right / total);
    RecordProperty("score", std::to_string(right) + "/" + std::to_string(total));
}

INSTANTIATE_TEST_SUITE_P(Dpi, StripScore, ::testing::Values(100, 300));

}  // namespace

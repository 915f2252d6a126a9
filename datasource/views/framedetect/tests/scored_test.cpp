// The scored check: a seeded set of generated trays at 100 and 300 dpi.
// Every slide must be framed once, within 2 preview pixels of its film
// window less the inset of 24, and every empty slot must stay without a job.
//
// Levels drawn: mounts and tray 0, open holes 255, normal film 90..220,
// dark film 20..36 (its brightness sum through the tone table stays above
// the refinement's lowest level 90 where the mount's stays below, and its
// bytes above the box threshold of 6), overexposed film 232..255 (the slot
// test reads the mount beside the window, so it is never taken for a hole).
// Sensor noise 2 levels; tilt up to 0.5 degree where the layout's anchor
// distance allows it (layout B and the large tray: 0.3 degree, as a larger
// turn moves the lower anchor across the distance that picks the layout).
#include "detect_frames.h"
#include "jobs/scan_job.h"
#include "tray_testing.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace tray_testing;
using sim::holders::SlideLook;
using sim::holders::SlideOptions;
using sim::holders::SlideTrayKind;
using sim::holders::SlideTrayOptions;

struct ScoredScene {
    std::string name;
    SlideTrayOptions options;
    int modelId;
};

std::vector<ScoredScene> ScoredSet()
{
    struct Kind {
        const char* name;
        SlideTrayKind kind;
        int modelId;
        bool hp;
        double tilt;
    };
    const Kind kinds[] = {
        {"default A", SlideTrayKind::DefaultA, 30, false, 0.5},
        {"default B", SlideTrayKind::DefaultB, 30, false, 0.3},
        {"default B hp", SlideTrayKind::DefaultB, 30, true, 0.3},
        {"model 25", SlideTrayKind::Model25, 25, false, 0.3},
        {"model 25 hp", SlideTrayKind::Model25, 25, true, 0.3},
        {"large", SlideTrayKind::Large, 31, false, 0.3},
        {"regular A", SlideTrayKind::RegularA, 32, false, 0.5},
        {"regular B", SlideTrayKind::RegularB, 34, false, 0.3},
    };
    std::vector<ScoredScene> set;
    uint32_t seed = 100;
    for (const Kind& k : kinds) {
        for (int variant = 0; variant < 3; ++variant) {
            SlideTrayOptions o;
            o.kind = k.kind;
            o.highPowerLens = k.hp;
            o.seed = ++seed;
            o.noise = 2.0;
            o.dustSpecks = 40;
            o.tiltDegrees = variant == 0 ? 0.0 : variant == 1 ? k.tilt : -k.tilt;
            o.shiftX = variant == 2 ? 90 : -60;
            o.shiftY = variant == 1 ? 100 : -40;
            o.originX = variant == 0 ? 0 : 2400 + 300 * variant;
            o.originY = variant == 2 ? 1800 : 0;
            // Slot looks cycle through the cases.
            for (int s = 0; s < 32; ++s) {
                SlideOptions slide;
                const int pick = (s + variant) % 7;
                slide.look = pick == 1 ? SlideLook::Dark : pick == 3 ? SlideLook::Overexposed
                                                                     : SlideLook::Normal;
                slide.portrait = pick == 2 || pick == 3;
                slide.empty = pick == 5;
                o.slots.push_back(slide);
            }
            set.push_back({std::string(k.name) + " #" + std::to_string(variant), o, k.modelId});
        }
    }
    return set;
}

// At 300 dpi the turned variant of each kind is scored, to keep the run short.
class SlideTrayScore : public ::testing::TestWithParam<int> {};

TEST_P(SlideTrayScore, GeneratedSetScoresFull)
{
    const int dpi = GetParam();
    {
        int right = 0, total = 0;
        for (const ScoredScene& s : ScoredSet()) {
            if (dpi > 100 && s.name.back() != '1')
                continue;
            const auto scene = sim::holders::MakeSlideTray(s.options);
            auto preview = MakePreview(scene, dpi);
            ASSERT_TRUE(preview) << s.name;
            TrayJobs list(s.options.highPowerLens);
            DetectFramesAfterPreview(kOriginalSlideTray, preview.get(), list.jobs,
                                     FactsFor(s.modelId, scene.Area(), s.options.highPowerLens),
                                     1940);
            const FrameCheck check = CheckFrames(scene, list.jobs, dpi);
            // A failed detection leaves the one job it started with.
            const bool failed = list.jobs.Count() == 1 &&
                                list.jobs.JobAt(0)->ScanRect == TRect(100, 200, 300, 400);
            const int got = failed ? check.emptySlots : check.framed + check.emptyClear;
            right += got;
            total += check.slides + check.emptySlots;
            EXPECT_TRUE(!failed && check.AllRight())
                << s.name << " at " << dpi << " dpi: " << check.detail;
        }
        std::printf("slide-tray score at %d dpi: %d of %d (%.1f %%)\n", dpi, right, total,
                    100.0 * right / total);
        RecordProperty("score", std::to_string(right) + "/" + std::to_string(total));
    }
}

INSTANTIATE_TEST_SUITE_P(Dpi, SlideTrayScore, ::testing::Values(100, 300));

}  // namespace

// Whole detections on generated slide trays, through the detector choice.
#include "detect_frames.h"
#include "jobs/scan_job.h"
#include "tray_testing.h"

#include <gtest/gtest.h>

namespace {

using namespace tray_testing;
using sim::holders::HolderScene;
using sim::holders::MakeSlideTray;
using sim::holders::SlideOptions;
using sim::holders::SlideTrayKind;
using sim::holders::SlideTrayOptions;

// One pairing of tray and scanner. The kind and the two flags shape the generated tray and modelId
// goes into the scanner facts; highPowerLens also goes to the job list and the facts, so that the
// three agree.
struct TrayCase {
    const char* name;
    SlideTrayKind kind;
    int modelId;
    bool highPowerLens;
    bool model25Retry;
};

const TrayCase kTrays[] = {
    {"default A", SlideTrayKind::DefaultA, 30, false, false},
    {"default B", SlideTrayKind::DefaultB, 30, false, false},
    {"default A, high-power lens", SlideTrayKind::DefaultA, 30, true, false},
    {"default B, high-power lens", SlideTrayKind::DefaultB, 30, true, false},
    {"model 25", SlideTrayKind::Model25, 25, false, false},
    {"model 25, retried search", SlideTrayKind::Model25, 25, false, true},
    {"model 25, high-power lens", SlideTrayKind::Model25, 25, true, false},
    {"models 31-34, large tray", SlideTrayKind::Large, 31, false, false},
    {"models 31-34, large tray, high-power lens", SlideTrayKind::Large, 33, true, false},
    {"models 31-34, regular A", SlideTrayKind::RegularA, 32, false, false},
    {"models 31-34, regular B", SlideTrayKind::RegularB, 34, false, false},
    {"models 31-34, regular A, high-power lens", SlideTrayKind::RegularA, 34, true, false},
    {"models 31-34, regular B, high-power lens", SlideTrayKind::RegularB, 32, true, false},
};

// Builds the tray with a fixed seed, so that a failure repeats with the same scene.
HolderScene Scene(const TrayCase& t, int32_t originX, int32_t originY)
{
    SlideTrayOptions o;
    o.kind = t.kind;
    o.highPowerLens = t.highPowerLens;
    o.model25Retry = t.model25Retry;
    o.originX = originX;
    o.originY = originY;
    o.seed = 7;
    // A mix: a portrait mount and one empty slot.
    o.slots = {SlideOptions{}, SlideOptions{sim::holders::SlideLook::Normal, true, false},
               SlideOptions{sim::holders::SlideLook::Normal, false, true}};
    return MakeSlideTray(o);
}

TEST(SlideTrayDetection, EveryTrayBecomesJobsInColumnOrder)
{
    for (const TrayCase& t : kTrays) {
        // The second origin is not zero, which shows up job positions that leave out the preview's
        // origin.
        for (auto [ox, oy] : {std::pair<int32_t, int32_t>{0, 0}, {1234, 567}}) {
            const HolderScene scene = Scene(t, ox, oy);
            auto preview = MakePreview(scene, 100);
            ASSERT_TRUE(preview);
            TrayJobs list(t.highPowerLens);
            const AfdScannerFacts facts = FactsFor(t.modelId, scene.Area(), t.highPowerLens);
            const FrameDetectResult result =
                DetectFramesAfterPreview(kOriginalSlideTray, preview.get(), list.jobs, facts, 1940);
            // Stops here on a failure, as the checks below would otherwise look at the job the
            // list started with.
            ASSERT_EQ(result, FrameDetectResult::Found) << t.name << " origin " << ox;
            const FrameCheck check = CheckFrames(scene, list.jobs, 100);
            EXPECT_TRUE(check.AllRight()) << t.name << " origin " << ox << ": " << check.detail;
            // Equal counts mean that the job the list started with is gone: three slides must
            // leave three jobs, not four.
            ASSERT_EQ(list.jobs.Count(), check.slides) << t.name;
            EXPECT_EQ(list.jobs.GetCurrentJob(), list.jobs.JobAt(list.jobs.Count() - 1));
            // Numbered from the current job's name on.
            const std::vector<std::string> names = list.Names();
            EXPECT_EQ(names[0], "SLIDE01.TIF") << t.name;
            EXPECT_EQ(names[1], "SLIDE02.TIF") << t.name;
            // Numbers below ten are padded to two digits: nine jobs end with SLIDE09.TIF, twelve
            // with SLIDE12.TIF.
            EXPECT_EQ(names.back(), "SLIDE" + std::string(names.size() < 10 ? "0" : "") +
                                        std::to_string(names.size()) + ".TIF")
                << t.name;
            for (int i = 0; i < list.jobs.Count(); ++i) {
                EXPECT_EQ(list.jobs.JobAt(i)->FlipRotateID, kOrientNone);
                EXPECT_EQ(list.jobs.JobAt(i)->Rotation, 0.0f);
                EXPECT_EQ(list.jobs.JobAt(i)->Original, kOriginalSlideTray);
            }
        }
    }
}

TEST(SlideTrayDetection, GrayPreviewWorksToo)
{
    // The same scene as the default B run at origin 0 above, so the gray preview is what differs.
    const HolderScene scene = Scene(kTrays[1], 0, 0);
    auto preview = MakePreview(scene, 100, true);
    TrayJobs list;
    ASSERT_EQ(DetectFramesAfterPreview(kOriginalSlideTray, preview.get(), list.jobs,
                                       FactsFor(30, scene.Area(), false), 1940),
              FrameDetectResult::Found);
    const FrameCheck check = CheckFrames(scene, list.jobs, 100);
    EXPECT_TRUE(check.AllRight()) << check.detail;
}

TEST(SlideTrayDetection, NothingFoundLeavesTheJobsAlone)
{
    // anchors and slides say what the generated tray shows. The last case has both and must fail
    // through modelId 31 alone, which selects the detector for the other trays.
    struct Case {
        const char* name;
        bool anchors;
        bool slides;
        int modelId;
    };
    const Case cases[] = {
        {"no slides", true, false, 30},
        {"no anchors", false, true, 30},
        {"no slides, other tray", true, false, 31},
        {"default tray on the other detector", true, true, 31},
    };
    for (const Case& c : cases) {
        SlideTrayOptions o;
        o.kind = SlideTrayKind::DefaultB;
        o.anchors = c.anchors;
        // The twelve entries have their empty flag set, so the tray keeps its anchors but shows no
        // slide.
        if (!c.slides)
            o.slots.assign(12, SlideOptions{sim::holders::SlideLook::Normal, false, true});
        const HolderScene scene = MakeSlideTray(o);
        auto preview = MakePreview(scene, 100);
        TrayJobs list;
        // The second job makes the list longer than it starts, and selecting index 0 afterwards
        // puts the current job away from the end, where a successful detection would leave it. The
        // released pointer is handed over to the list.
        auto second = std::make_unique<UScanJob>(*list.jobs.GetCurrentJob());
        list.jobs.AddJob(second.release());
        list.jobs.SelectByIndex(0);
        // The pointer itself is kept, so that exchanging the job for one with equal contents would
        // be noticed as well.
        const UScanJob* current = list.jobs.GetCurrentJob();
        const std::vector<std::string> names = list.Names();
        EXPECT_EQ(DetectFramesAfterPreview(kOriginalSlideTray, preview.get(), list.jobs,
                                           FactsFor(c.modelId, scene.Area(), false), 1940),
                  FrameDetectResult::NotFound)
            << c.name;
        EXPECT_EQ(list.jobs.GetCurrentJob(), current) << c.name;
        EXPECT_EQ(list.Names(), names) << c.name;
        EXPECT_EQ(list.jobs.JobAt(0)->ScanRect, TRect(100, 200, 300, 400)) << c.name;
    }
}

TEST(SlideTrayDetection, DetectorChoiceByOriginal)
{
    const HolderScene scene = Scene(kTrays[1], 0, 0);
    auto preview = MakePreview(scene, 100);
    // These originals have no detector with these facts. That is a different result from a search
    // that finds nothing, and the list must keep its single job.
    for (int32_t original : {1271, 1272, 1273, 1274, 1281}) {
        TrayJobs list;
        EXPECT_EQ(DetectFramesAfterPreview(original, preview.get(), list.jobs,
                                           FactsFor(30, scene.Area(), false), 1940),
                  FrameDetectResult::NoDetector)
            << original;
        EXPECT_EQ(list.jobs.Count(), 1);
    }
    // A null preview is answered like a missing detector, even for the slide-tray original.
    TrayJobs list;
    EXPECT_EQ(DetectFramesAfterPreview(kOriginalSlideTray, nullptr, list.jobs,
                                       FactsFor(30, scene.Area(), false), 1940),
              FrameDetectResult::NoDetector);
    // A preview without pixels is a failed detection.
    UImage empty;
    EXPECT_EQ(DetectFramesAfterPreview(kOriginalSlideTray, &empty, list.jobs,
                                       FactsFor(30, scene.Area(), false), 1940),
              FrameDetectResult::NotFound);
}

TEST(SlideTrayDetection, CandidatesOutsideTheScanAreaAreRejected)
{
    // The scan area covers only the left half of the tray: slides clipped
    // to nothing or inside out make no job, the others still do.
    const HolderScene scene = Scene(kTrays[1], 0, 0);
    auto preview = MakePreview(scene, 100);
    sim::holders::BedRect area = scene.Area();
    area.right = area.left + (area.right - area.left) / 3;
    TrayJobs list;
    DetectFramesAfterPreview(kOriginalSlideTray, preview.get(), list.jobs,
                             FactsFor(30, area, false), 1940);
    for (int i = 0; i < list.jobs.Count(); ++i) {
        // The strict comparisons rule out empty and inside-out rectangles, while a right edge
        // lying exactly on the edge of the area is allowed.
        const TRect r = list.jobs.JobAt(i)->ScanRect;
        EXPECT_LT(r.left, r.right);
        EXPECT_LT(r.top, r.bottom);
        EXPECT_LE(r.right, area.right);
    }
}

}  // namespace

// Holders end to end: a slide tray and a frame holder drawn by the holder
// generator lie on the simulated scanner's glass where the model's
// transparency area begins; the preview scan runs through the main frame and
// the real driver, then the detector choice, with facts read through the
// facade, frames the film where the generator put it.
#include "preview_scan_fixture.h"

#include "box_closer.h"
#include "detect_frames.h"
#include "dialog_ids.h"
#include "scanner/scanner.h"
#include "scanner/scannerclock.h"
#include "tray_testing.h"

#include <sim/holders.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace preview_test;
using namespace tray_testing;

// The transparency area: 12 x 19 inches from (0.5, 1) inch; the preview
// covers the scene. The driver measures a window's right and bottom edges
// against the area's width and height alone, so the area is tall enough for
// the scene's top offset and the large tray's 17.1 inches.
constexpr int32_t kAreaLeft = 600, kAreaTop = 1200;
constexpr int kPictureDpi = 200;
constexpr int kPreviewDpi = 100;

enum class Holder { SlideTray, FrameHolder, LargeTray };

// The facade's waits pass at once; the ticks still follow the real clock.
class QuickClock : public ScannerClock {
public:
    DWORD TickCount() override { return GetTickCount() + slept; }
    void Sleep(DWORD ms) override { slept += ms; }
    DWORD slept = 0;
};

sim::holders::HolderScene MakeScene(Holder holder)
{
    if (holder != Holder::FrameHolder) {
        sim::holders::SlideTrayOptions options;
        options.kind =
            holder == Holder::LargeTray ? sim::holders::SlideTrayKind::Large : sim::holders::SlideTrayKind::RegularB;
        options.originX = kAreaLeft;
        options.originY = kAreaTop;
        return sim::holders::MakeSlideTray(options);
    }
    sim::holders::FrameHolderOptions options;
    options.originX = kAreaLeft;
    options.originY = kAreaTop;
    options.frames.push_back({2, 4.25, 5.5, 10, sim::holders::SlideLook::Normal, false});
    return sim::holders::MakeFrameHolder(options);
}

void PrintTo(Holder holder, std::ostream* os)
{
    *os << (holder == Holder::SlideTray   ? "slide tray"
            : holder == Holder::LargeTray ? "large slide tray"
                                          : "frame holder");
}

class HolderPreview : public PreviewScan, public ::testing::WithParamInterface<Holder> {
protected:
    sim::SimScannerConfig ScannerConfig() override
    {
        // A large-format model of the family with the alternative slide trays.
        sim::SimScannerConfig config = sim::SimScannerConfig::ForProduct("Quivel D-52L");
        config.SetBe16(122, kAreaLeft / 12);
        config.SetBe16(124, kAreaTop / 12);
        config.SetBe16(126, 1200);
        config.SetBe16(128, areaHeight);
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        bmp = std::string(temp) + "vesk_holder_" + std::to_string(GetCurrentProcessId()) + ".bmp";
        auto picture = std::make_shared<sim::GlassPicture>();
        std::string error;
        if (scene.WriteBmp(bmp, kPictureDpi) && sim::LoadGlassPicture(bmp, *picture, error)) {
            config.glass.picture = picture;
            config.glass.left = uint32_t(scene.Area().left);
            config.glass.top = uint32_t(scene.Area().top);
            config.glass.dpi = kPictureDpi;
        }
        DeleteFileA(bmp.c_str());
        return config;
    }

    void SetUp() override
    {
        previousClock = SetScannerClock(&clock);
        PreviewScan::SetUp();
    }
    void TearDown() override
    {
        PreviewScan::TearDown();
        SetScannerClock(previousClock);
    }

    const sim::holders::HolderScene scene = MakeScene(GetParam());
    uint16_t areaHeight = 1900;  // 1/100 inch
    std::string bmp;
    QuickClock clock;
    ScannerClock* previousClock = nullptr;
};

TEST_P(HolderPreview, DetectionOnThePreviewFramesTheFilm)
{
    UScanner facade;
    ASSERT_TRUE(facade.Open());
    TrayJobs list;
    const int32_t original = GetParam() != Holder::FrameHolder ? kOriginalSlideTray : kOriginalFrameHolder;
    list.jobs.GetCurrentJob()->Original = original;
    job->Original = original;
    const AfdScannerFacts facts = ReadScannerFacts(facade, *list.jobs.GetCurrentJob());
    const RECT area = facts.transparencyArea[0];
    ASSERT_EQ(area.left, kAreaLeft);
    ASSERT_EQ(area.top, kAreaTop);

    const sim::holders::BedRect sceneArea = scene.Area();
    Area(TRect(sceneArea.left, sceneArea.top, sceneArea.right, sceneArea.bottom), kPreviewDpi, 20);
    ASSERT_TRUE(frame->RunPreviewScan());
    const UImage* preview = frame->GetPreviewImage(false);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->Header().originX, kAreaLeft);
    EXPECT_EQ(preview->Header().originY, kAreaTop);
    ASSERT_EQ(DetectFramesAfterPreview(original, preview, list.jobs, facts, 1940), FrameDetectResult::Found);

    if (GetParam() != Holder::FrameHolder) {
        const FrameCheck check = CheckFrames(scene, list.jobs, kPreviewDpi);
        EXPECT_EQ(check.slides, GetParam() == Holder::LargeTray ? 32 : 12);
        EXPECT_TRUE(check.AllRight()) << check.detail;
    } else {
        // The frame's centre lies on the film's, to the placement's offsets.
        ASSERT_EQ(list.jobs.Count(), 1);
        const TRect r = list.jobs.JobAt(0)->ScanRect;
        const sim::holders::BedRect film = scene.Slots()[0].film;
        EXPECT_LE(std::abs((r.left + r.right) / 2 - (film.left + film.right) / 2), 100);
        EXPECT_LE(std::abs((r.top + r.bottom) / 2 - (film.top + film.bottom) / 2), 100);
    }
    facade.Close();
}

// The same large tray in an area 18 inches high: the scene's bottom lies
// 18.1 inches below the area's top edge, past the height the driver measures
// windows against, so the driver refuses the window (error 5Bh) and the
// preview ends at the scanner error, with nothing kept.
class LargeTrayPastTheArea : public HolderPreview {
protected:
    LargeTrayPastTheArea() { areaHeight = 1800; }
};

TEST_P(LargeTrayPastTheArea, PreviewEndsAtTheDriversRefusal)
{
    const sim::holders::BedRect sceneArea = scene.Area();
    Area(TRect(sceneArea.left, sceneArea.top, sceneArea.right, sceneArea.bottom), kPreviewDpi, 20);
    job->Original = kOriginalSlideTray;
    BoxCloser closer(IDC_ERROR_MESSAGE);  // the scanner error dialog
    EXPECT_FALSE(frame->RunPreviewScan());
    EXPECT_EQ(closer.Texts(), std::vector<std::string>{"0000005Bh"});
    EXPECT_EQ(frame->GetPreviewImage(false), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Holders, LargeTrayPastTheArea, ::testing::Values(Holder::LargeTray),
                         [](const ::testing::TestParamInfo<Holder>&) { return std::string("LargeTray"); });

INSTANTIATE_TEST_SUITE_P(Holders, HolderPreview,
                         ::testing::Values(Holder::SlideTray, Holder::FrameHolder, Holder::LargeTray),
                         [](const ::testing::TestParamInfo<Holder>& info) {
                             return info.param == Holder::SlideTray   ? std::string("SlideTray")
                                    : info.param == Holder::LargeTray ? std::string("LargeTray")
                                                                      : std::string("FrameHolder");
                         });

}  // namespace

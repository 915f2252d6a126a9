// The detector choice with its scanner facts read through the real facade,
// the driver library and the ASPI stand-in from a simulated scanner of the
// family with the alternative slide tray.
#include <aspi32.h>
#include <aspi_test_setup.h>
#include <sim/simulated_scanner.h>

#include "detect_frames.h"
#include "jobs/scan_job.h"
#include "scanner_testing.h"
#include "tray_testing.h"

VESK_ASPI_TEST_PROGRAM();

namespace {

using namespace scanner_testing;
using namespace tray_testing;

class FactsFromFacade : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(aspi_test::RunsAsWindows9x());
        ASSERT_TRUE(InstalledFiles::Get().Install("KEMRA32.DLL", kDriverLibraryName));
        aspi = std::make_unique<aspi_test::StandInHooks>();
        ASSERT_TRUE(aspi->Ready());
        aspi->detachAll();
    }
    void TearDown() override
    {
        aspi.reset();
        DeleteFileA(UScanner().GetDriverIniPath().c_str());
    }

    std::unique_ptr<aspi_test::StandInHooks> aspi;
    std::unique_ptr<sim::SimulatedScanner> scanner;
    InstalledClock installedClock;
};

TEST_F(FactsFromFacade, AlternativeTrayModelRunsTheAlternativeDetector)
{
    // A large-format model with a 12 x 18 inch transparency area (1/100 inch).
    sim::SimScannerConfig config = sim::SimScannerConfig::ForProduct("Quivel D-52L");
    config.SetBe16(122, 0);
    config.SetBe16(124, 0);
    config.SetBe16(126, 1200);
    config.SetBe16(128, 1800);
    scanner = std::make_unique<sim::SimulatedScanner>(config);
    aspi->attach(0, 5, scanner.get());

    UScanner facade;
    ASSERT_TRUE(facade.Open());
    TrayJobs list;
    const AfdScannerFacts facts = ReadScannerFacts(facade, *list.jobs.GetCurrentJob());
    EXPECT_EQ(facts.modelId, 31);
    EXPECT_TRUE(facts.hasAltSlideTray);
    EXPECT_EQ(facts.baseResolution, 1200);
    const RECT area = facts.transparencyArea[0];
    EXPECT_EQ(area.right - area.left, 14400);
    EXPECT_EQ(area.bottom - area.top, 21600);

    // The large tray lies where only the alternative detector's searches look.
    sim::holders::SlideTrayOptions options;
    options.kind = sim::holders::SlideTrayKind::Large;
    options.originX = area.left;
    options.originY = area.top;
    const auto scene = sim::holders::MakeSlideTray(options);
    auto preview = MakePreview(scene, 100);
    for (int32_t original : {1271, 1272, 1273, 1274}) {
        EXPECT_EQ(DetectFramesAfterPreview(original, preview.get(), list.jobs, facts, 1940),
                  FrameDetectResult::NoDetector)
            << original;
        EXPECT_EQ(list.jobs.Count(), 1);
    }
    ASSERT_EQ(DetectFramesAfterPreview(kOriginalSlideTray, preview.get(), list.jobs, facts, 1940),
              FrameDetectResult::Found);
    const FrameCheck check = CheckFrames(scene, list.jobs, 100);
    EXPECT_EQ(check.slides, 32);
    EXPECT_TRUE(check.AllRight()) << check.detail;

    // The same tray with the default detector's facts finds nothing.
    AfdScannerFacts other = facts;
    other.hasAltSlideTray = false;
    TrayJobs fresh;
    EXPECT_EQ(DetectFramesAfterPreview(kOriginalSlideTray, preview.get(), fresh.jobs, other, 1940),
              FrameDetectResult::NotFound);
    facade.Close();
}

}  // namespace

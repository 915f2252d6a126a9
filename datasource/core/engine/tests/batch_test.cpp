/*
 * Checks how the engine turns a job list into a queue of images: ordering frames into groups,
 * merging several frames into one scan, and refusing frames of an unusable size. Tests fill the
 * list through the fixture, call QueueJobs or MergeJobs and read the queue back with JobAt; no
 * image data is delivered. The fixture starts in batch mode, and the two refusal tests switch to
 * the multiple type before queuing.
 */
#include "engine/scan_manager.h"

#include "engine_testing.h"
#include "jobs/job_manager.h"
#include "local/testing/local_texts.h"
#include "local/testing/msgbox_capture.h"

#include <gtest/gtest.h>

namespace {

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        control.jobs = &jobs;
        control.scanType = kScanTypeBatch;
    }
    // The name uses the count before insertion, so the first job is batch0.tif. Changes through
    // the returned pointer must come before QueueJobs, because the queue holds copies.
    UScanJob* Add(int32_t mode, RECT frame, int32_t dpi)
    {
        auto* job = new UScanJob(MakeJob(mode, frame, dpi));
        job->JobName = "batch" + std::to_string(jobs.Count()) + ".tif";
        jobs.AddJob(job);
        return job;
    }
    FakeScanner scanner;
    FakeMainControl control;
    LocalTextsFile texts{kEngineTexts};
    MessageBoxCapture boxes;
    UJobManager jobs;
    UScanManager manager;
};

TEST_F(BatchTest, MultiFrameGroupsCarryHeadCodes)
{
    scanner.batchFrames = true;
    Add(kModeLineart, RECT{0, 1200, 400, 1440}, 300);
    Add(kModeGray, RECT{0, 0, 400, 240}, 300);
    Add(kModeLineart, RECT{0, 2400, 400, 2640}, 300);
    ASSERT_EQ(UScanManager::QueueJobs(manager, jobs), 1);
    ASSERT_EQ(manager.PendingCount(), 3);
    // One lens: one group, ordered from the top edge down; gray makes it 3.
    EXPECT_EQ(manager.JobAt(0)->ScanRect.top, 0);
    EXPECT_EQ(manager.JobAt(0)->groupPassCode, 3);
    EXPECT_EQ(manager.JobAt(1)->groupPassCode, 0);
    EXPECT_EQ(manager.JobAt(0)->nextFrameTop, 1200);
    EXPECT_EQ(manager.JobAt(1)->nextFrameTop, 2400);
    EXPECT_EQ(manager.JobAt(2)->nextFrameTop, 0);
    EXPECT_EQ(manager.JobAt(2)->lastOfGroup, 1);
    EXPECT_EQ(manager.JobAt(0)->lastOfGroup, 0);
    EXPECT_EQ(manager.GetCurrentJob(), manager.JobAt(0));
}

TEST_F(BatchTest, MultiFrameGroupsByLensNormalLensFirst)
{
    scanner.batchFrames = true;
    scanner.jobScanner.alternativeLens = true;
    auto lens = [](UScanJob* job, int32_t code) { job->LensControl = code; };
    lens(Add(kModeLineart, RECT{1200, 1200, 1600, 1440}, 300), kLensHighPower);
    lens(Add(kModeGray, RECT{0, 2400, 400, 2640}, 300), kLensLowPower);
    lens(Add(kModeLineart, RECT{1200, 3000, 1600, 3240}, 300), kLensHighPower);
    lens(Add(kModeRgb, RECT{0, 0, 400, 240}, 300), kLensLowPower);
    ASSERT_EQ(UScanManager::QueueJobs(manager, jobs), 1);
    ASSERT_EQ(manager.PendingCount(), 4);
    // Low-power frames lead although a high-power one was added first. A head's code follows the
    // richest mode in its group, 2 with colour and 4 with line art alone, while followers have 0.
    // nextFrameTop returns to 0 at the end of each lens group, not just at the end of the queue.
    const int32_t tops[] = {0, 2400, 1200, 3000};
    const int32_t codes[] = {2, 0, 4, 0};
    const int32_t next[] = {2400, 0, 3000, 0};
    const int32_t last[] = {0, 1, 0, 1};
    for (int i = 0; i < 4; ++i) {
        const UScanningJob& job = *manager.JobAt(i);
        EXPECT_EQ(job.ScanRect.top, tops[i]) << i;
        EXPECT_EQ(job.groupPassCode, codes[i]) << i;
        EXPECT_EQ(job.nextFrameTop, next[i]) << i;
        EXPECT_EQ(job.lastOfGroup, last[i]) << i;
        EXPECT_EQ(job.inFramePass, 1) << i;
    }
}

TEST_F(BatchTest, MergeUnitesFramesAndResolutions)
{
    Add(kModeGray, RECT{100, 100, 500, 400}, 300);
    Add(kModeRgb, RECT{600, 50, 900, 300}, 600);
    manager.EndScan();
    for (int i = 0; i < jobs.Count(); ++i)
        manager.AddJob(new UScanningJob(*jobs.JobAt(i)), false);
    ASSERT_EQ(MergeJobs(manager), 1);
    ASSERT_EQ(manager.PendingCount(), 3);
    UScanningJob* merged = manager.JobAt(0);
    EXPECT_EQ(manager.GetCurrentJob(), merged);
    EXPECT_EQ(merged->sourceJob, nullptr);
    // The merged frame is the bounding box of both: top 50 and right 900 come from the second job,
    // left 100 and bottom 400 from the first. Mode and resolution take the higher demand.
    EXPECT_EQ(merged->ScanMode, kModeRgb);
    EXPECT_EQ(merged->ScanRect, TRect(100, 50, 900, 400));
    EXPECT_EQ(merged->GetResolution(), 600);
    EXPECT_EQ(merged->hasScanFile, 1);
    EXPECT_EQ(manager.CountJobsToScan(), 2);
    for (int i = 1; i < 3; ++i) {
        EXPECT_TRUE(manager.JobAt(i)->HasSourceFile());
        EXPECT_EQ(manager.JobAt(i)->sourceReader, kReaderDriver);
        EXPECT_EQ(manager.JobAt(i)->LensControl, kLensLowPower);
    }
}

// The width needs 300 dpi and the height 300 x 200 % = 600 dpi. A job has one resolution, so the
// merged one keeps 300 and carries the difference as a height scale of 600 / 300 = 200 %.
TEST_F(BatchTest, UnequalResolutionsBecomeAScale)
{
    UScanJob* a = Add(kModeGray, RECT{0, 0, 400, 400}, 300);
    a->Scale.unit = kUnitPercent;
    a->Scale.locked = 0;
    a->Scale.height = 200.0f;  // 300 x 600 dpi output
    manager.AddJob(new UScanningJob(*a), false);
    ASSERT_EQ(MergeJobs(manager), 1);
    UScanningJob* merged = manager.JobAt(0);
    EXPECT_EQ(merged->GetResolution(), 300);
    EXPECT_EQ(merged->Scale.unit, kUnitPercent);
    EXPECT_FLOAT_EQ(merged->Scale.width, 100.0f);
    EXPECT_FLOAT_EQ(merged->Scale.height, 200.0f);
}

TEST_F(BatchTest, SmallFrameFailsTheCheckAndEmptiesTheQueue)
{
    control.scanType = kScanTypeMultiple;
    Add(kModeRgb, RECT{0, 0, 400, 240}, 300);
    UScanJob* small = Add(kModeRgb, RECT{0, 0, 36, 240}, 300);  // 9 pixels wide
    jobs.SelectByIndex(0);
    EXPECT_EQ(UScanManager::QueueJobs(manager, jobs), 0);
    EXPECT_EQ(manager.PendingCount(), 0);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "MsgScanAreaTooSmall");
    // The first job was selected before queuing, so this shows that the failed check moves the
    // selection to the offending job.
    EXPECT_EQ(jobs.GetCurrentJob(), small);
}

TEST_F(BatchTest, LineWiderThanTheReadBlockFails)
{
    control.scanType = kScanTypeMultiple;
    scanner.maxReadBlock = 65535;
    // Even a single line exceeds the 65535-byte read limit, so no band of whole lines could be
    // read.
    Add(kModeRgb, RECT{0, 0, 9600, 240}, 3000);  // 24000 pixels, 72000 bytes
    EXPECT_EQ(UScanManager::QueueJobs(manager, jobs), 0);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "MsgWidthOutOfRange");
}

}  // namespace

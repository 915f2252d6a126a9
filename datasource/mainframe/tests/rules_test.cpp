// Job consistency rules on an opened main frame.
#include "frame_fixture.h"

#include "jobs/job_manager.h"

namespace {

using JobRules = MainFrameTest;

// FitRectInto keeps a rectangle's size where it fits and only moves it; a side longer than the
// outer one is cut to the outer edges. Each axis is treated by itself.
TEST(FitRect, MovesAndCutsIntoTheOuterRectangle)
{
    const TRect outer(0, 0, 1000, 2000);
    struct Case {
        TRect inner;
        TRect expected;
    };
    // In the second case the width of 300 is kept: the right edge goes from 1200 to 1000 and the
    // left one follows from 900 to 700. Top and bottom stay.
    const Case cases[] = {
        {{100, 100, 300, 400}, {100, 100, 300, 400}},        // inside: unchanged
        {{900, 100, 1200, 400}, {700, 100, 1000, 400}},      // beyond the right edge
        {{-50, -60, 100, 100}, {0, 0, 150, 160}},            // before left and top
        {{1500, 2500, 1700, 2900}, {800, 1600, 1000, 2000}}, // wholly outside
        {{-100, 100, 1500, 300}, {0, 100, 1000, 300}},       // wider: outer's left and right
        {{100, -10, 200, 2500}, {100, 0, 200, 2000}},        // taller: outer's top and bottom
    };
    for (const Case& k : cases)
        EXPECT_EQ(FitRectInto(outer, k.inner), k.expected)
            << k.inner.left << "," << k.inner.top << "," << k.inner.right << "," << k.inner.bottom;
}

// The offer depends on the control mode and, as the two 1941 rows show, on the host level: level 1
// loses 1242, 1255 and 1256.
TEST_F(JobRules, ScanModesOfferedByControlMode)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    struct Case {
        int control;
        int hostLevel;
        std::vector<int> offered;
    };
    const Case cases[] = {
        {1940, 3, {1241, 1243, 1244, 1246, 1247, 1248, 1249, 1250, 1251, 1252, 1253}},
        {1941, 3, {1241, 1242, 1243, 1254, 1255, 1256}},
        {1941, 1, {1241, 1243, 1254}},
        {1942, 3, {1241, 1242, 1257, 1258}},
    };
    for (const Case& k : cases) {
        frame->operatorType = k.control;
        frame->processorHostLevel = k.hostLevel;
        // Asks for the whole range and not just the listed modes, so a mode offered by mistake
        // fails too. 1245 is in none of the rows.
        for (int mode = 1241; mode <= 1258; ++mode) {
            const bool expected = std::find(k.offered.begin(), k.offered.end(), mode) != k.offered.end();
            EXPECT_EQ(frame->IsScanModeAvailable(mode), expected) << k.control << " " << mode;
        }
    }
    // The feeder of models 20 and 29 offers no RGB and no option dialog.
    fake.scanner.model = 20;
    // The loop left 1942 behind. In 1940 the modes 1241 and 1246 are normally offered, so their
    // refusal below can only come from the feeder (1274) and the model.
    frame->operatorType = 1940;
    frame->GetCurrentJob()->Original = 1274;
    EXPECT_FALSE(frame->IsScanModeAvailable(1241));
    EXPECT_FALSE(frame->IsScanModeAvailable(1246));
    EXPECT_TRUE(frame->IsScanModeAvailable(1243));
}

// The holder originals 1277 and 2133 are refused until the scanner reports its holders. The
// scanner is changed after Open, so the answer must come from its present state.
TEST_F(JobRules, OriginalsOfferedByControlModeAndScanner)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    frame->operatorType = 1940;
    EXPECT_TRUE(frame->IsOriginalAvailable(1276));
    EXPECT_FALSE(frame->IsOriginalAvailable(1277));
    EXPECT_FALSE(frame->IsOriginalAvailable(2133));
    EXPECT_FALSE(frame->IsOriginalAvailable(1282));
    fake.scanner.stripHolder = true;
    fake.scanner.negativeHolder = true;
    EXPECT_TRUE(frame->IsOriginalAvailable(1277));
    EXPECT_TRUE(frame->IsOriginalAvailable(2133));
    // The holders stay set from above; from here on only the control mode changes.
    frame->operatorType = 1941;
    EXPECT_TRUE(frame->IsOriginalAvailable(1277));
    EXPECT_TRUE(frame->IsOriginalAvailable(2131));
    EXPECT_FALSE(frame->IsOriginalAvailable(1283));
    frame->operatorType = 1942;
    EXPECT_TRUE(frame->IsOriginalAvailable(1274));
    EXPECT_FALSE(frame->IsOriginalAvailable(1273));
    EXPECT_FALSE(frame->IsOriginalAvailable(1281));
}

// Each of these methods corrects the job it is given and returns true only if it had to change
// something, so a second call on a corrected job returns false. The job is a local one and not the
// frame's current job.
TEST_F(JobRules, JobsAreFixedToWhatIsOffered)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    UScanJob job;
    job.Original = 1281;
    job.ScanMode = 1244;
    EXPECT_TRUE(frame->FixScanMode(job));  // a negative in line art
    EXPECT_EQ(job.ScanMode, 1241);
    job.ScanMode = 1243;
    EXPECT_FALSE(frame->FixScanMode(job));
    // 1942 does not offer the original 1281, so the job falls back to 1271.
    frame->operatorType = 1942;
    EXPECT_TRUE(frame->FixOriginal(job));
    EXPECT_EQ(job.Original, 1271);

    // In 1941 the name and the format change together: the extension is replaced, or added where
    // there is none, and the format becomes 1.
    frame->operatorType = 1941;
    job.JobName = "holiday.jpg";
    job.FileFormatID = 5;
    EXPECT_TRUE(frame->ForceTiffOutput(job));
    EXPECT_EQ(job.JobName, "holiday.tif");
    EXPECT_EQ(job.FileFormatID, 1);
    EXPECT_FALSE(frame->ForceTiffOutput(job));
    job.JobName = "noext";
    job.FileFormatID = 0;
    EXPECT_TRUE(frame->ForceTiffOutput(job));
    EXPECT_EQ(job.JobName, "noext.tif");
    // The same format 5 is left alone in 1940, so the rule belongs to the control mode and not to
    // the format.
    frame->operatorType = 1940;
    job.FileFormatID = 5;
    EXPECT_FALSE(frame->ForceTiffOutput(job));

    // The focus setting is cleared only while the scanner reports no focus; once it does, the same
    // value is kept.
    job.DocFocus = 1;
    EXPECT_TRUE(frame->ClearFocusIfUnsupported(job));
    EXPECT_EQ(job.DocFocus, 0);
    fake.scanner.focus = true;
    job.DocFocus = 1;
    EXPECT_FALSE(frame->ClearFocusIfUnsupported(job));
}

TEST_F(JobRules, CustomResolutionsStopAtFourTimesTheOptical)
{
    // Set before Open. The limit is 4 x 1200 = 4800: 5000 is cut to it, 4800 lies exactly on it
    // and stays, and 300 is not touched.
    fake.scanner.optical = 1200;
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    UScanJob job;
    job.CustomResDPI.Set(5000, 4800, 300);
    EXPECT_TRUE(frame->ClampCustomResolution(job));
    EXPECT_EQ(job.CustomResDPI.At(0), 4800);
    EXPECT_EQ(job.CustomResDPI.At(1), 4800);
    EXPECT_EQ(job.CustomResDPI.At(2), 300);
    EXPECT_FALSE(frame->ClampCustomResolution(job));
}

TEST_F(JobRules, FramesAndPreviewAreaFitTheScanArea)
{
    // The frame below is 1200 by 2400 and lies wholly outside this area. It keeps its size and
    // moves to the far corner: 10200 - 1200 = 9000 and 14040 - 2400 = 11640.
    fake.scanner.area = TRect(0, 0, 10200, 14040);
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    UScanJob* job = frame->GetCurrentJob();
    job->ScanRect = TRect(20000, 20000, 21200, 22400);
    EXPECT_TRUE(frame->FitFrameToScanArea(*job));
    EXPECT_EQ(job->ScanRect, TRect(9000, 11640, 10200, 14040));
    EXPECT_FALSE(frame->FitFrameToScanArea(*job));

    // With 1018 the answer is true even though the rectangle already equals the scan area, so here
    // true does not mean that something changed.
    frame->previewSizeId = 1018;
    frame->previewRect = TRect(0, 0, 10200, 14040);
    EXPECT_TRUE(frame->FitPreviewRectToScanArea());  // changed or not
    // With 1017 the result tells of a real change: the width of 3000 is kept, the left edge moves
    // to 10200 - 3000 = 7200, and the second call returns false.
    frame->previewSizeId = 1017;
    frame->previewRect = TRect(9000, 0, 12000, 100);
    EXPECT_TRUE(frame->FitPreviewRectToScanArea());
    EXPECT_EQ(frame->previewRect, TRect(7200, 0, 10200, 100));
    EXPECT_FALSE(frame->FitPreviewRectToScanArea());
}

TEST_F(JobRules, NewOriginalForSeveralJobsResetsTheirTones)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    UJobManager* jobs = frame->GetJobManager();
    // Changed before the job is duplicated, so that the copy starts with the same values. The
    // highlight must return to 255 in every job, while ScanToFile must survive, since only the
    // tones are reset.
    jobs->GetCurrentJob()->Highlight.At(3) = 200;
    jobs->GetCurrentJob()->ScanToFile = 1;
    jobs->DuplicateCurrent();
    frame->scaleUnit = 2030;
    EXPECT_TRUE(frame->SetOriginalOfAllJobs(1281));
    for (int i = 0; i < jobs->Count(); ++i) {
        EXPECT_EQ(jobs->JobAt(i)->Original, 1281);
        EXPECT_EQ(jobs->JobAt(i)->Highlight.At(3), 255);
        EXPECT_EQ(jobs->JobAt(i)->AutoAdjust, 1);  // a negative in full control
        EXPECT_EQ(jobs->JobAt(i)->ScanToFile, 1);
    }
    // The scale unit belongs to the frame and not to a job, so it is checked once, outside the
    // loop.
    EXPECT_EQ(frame->scaleUnit, 2036);
}

// The side that leads is kept and the other is worked out from the frame, here 2400 to 1200 or
// 2:1. The lock is never set in this test, so a new job must start with it on.
TEST_F(JobRules, LockedScaleKeepsTheFrameAspect)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    UScanJob job;
    job.ScanRect = TRect(0, 0, 2400, 1200);
    job.Scale.unit = 0;
    job.Scale.width = 4.0f;
    EXPECT_TRUE(frame->UpdateScaleAspect(job));
    EXPECT_FLOAT_EQ(job.Scale.height, 2.0f);
    // Now the height leads: 3.0 x 2 gives a width of 6.0, and the old width of 4.0 is overwritten.
    job.Scale.heightLeads = 1;
    job.Scale.height = 3.0f;
    EXPECT_TRUE(frame->UpdateScaleAspect(job));
    EXPECT_FLOAT_EQ(job.Scale.width, 6.0f);
    // In unit 6 the frame's aspect plays no part: the other side simply takes the same number,
    // 150.
    job.Scale.unit = 6;
    job.Scale.height = 150.0f;
    EXPECT_TRUE(frame->UpdateScaleAspect(job));
    EXPECT_FLOAT_EQ(job.Scale.width, 150.0f);
    job.Scale.locked = 0;
    EXPECT_FALSE(frame->UpdateScaleAspect(job));
}

} // namespace

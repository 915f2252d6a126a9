// Display tables and the colour-matched preview's gate.
#include "colour_header.h"
#include "frame_fixture.h"

#include "image/image.h"
#include "mainframe_services.h"
#include "tone/lookup_table.h"

namespace {

using ColorPreview = MainFrameTest;

TEST(ColorSettings, OnlyColourMattersForRgbButEverythingForCmyk)
{
    UScanJob a;
    UScanJob b;
    EXPECT_FALSE(UVeloraControl::JobColorSettingsDiffer(a, b));
    b.RedCurve = UCurve();
    b.Highlight.At(1) = 200;
    EXPECT_FALSE(UVeloraControl::JobColorSettingsDiffer(a, b));  // RGB: levels do not matter
    a.ScanMode = b.ScanMode = 1242;
    EXPECT_TRUE(UVeloraControl::JobColorSettingsDiffer(a, b));
    b.Highlight.At(1) = a.Highlight.At(1);
    b.Highlight.At(4) = 10;  // the gray channel is not compared
    EXPECT_FALSE(UVeloraControl::JobColorSettingsDiffer(a, b));
    b.ImageInvert = 1;
    EXPECT_TRUE(UVeloraControl::JobColorSettingsDiffer(a, b));
    b.ImageInvert = 0;
    b.Original = 1272;
    EXPECT_TRUE(UVeloraControl::JobColorSettingsDiffer(a, b));
}

TEST_F(ColorPreview, MatchedPreviewOnlyInColourMatchingWithASession)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    RawImageHeader header = ColourHeader(10, 4, 100);
    frame->previewImage = new UImage();
    ASSERT_TRUE(frame->previewImage->Create(header));
    frame->operatorType = 1940;
    EXPECT_FALSE(frame->ApplyColorMatchToPreview(true));
    frame->operatorType = 1942;
    // No colour-management session is open in this process.
    EXPECT_FALSE(frame->ApplyColorMatchToPreview(true));
    EXPECT_EQ(frame->matchedPreviewImage, nullptr);
}

TEST_F(ColorPreview, DisplayTablesInvertOutsideColourMatching)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    UScanJob job;
    job.ScanMode = 1243;
    job.ImageInvert = 1;
    ULookupTable r(256), g(256), b(256);
    frame->operatorType = 1940;
    frame->BuildDisplayTables(job, r, g, b, false, false, false);
    EXPECT_EQ(r.At(0), 255);
    EXPECT_EQ(b.At(255), 0);
    frame->BuildDisplayTables(job, r, g, b, false, false, true);
    EXPECT_EQ(r.At(0), 0);
    frame->operatorType = 1942;
    frame->BuildDisplayTables(job, r, g, b, false, false, false);
    EXPECT_EQ(g.At(0), 0);
    EXPECT_EQ(g.At(255), 255);

    // Monitor gamma 2.0 lifts the middle of a gray job's table.
    frame->operatorType = 1940;
    job.ImageInvert = 0;
    frame->monitorGamma.Fill(200);
    frame->BuildDisplayTables(job, r, g, b, true, false, false);
    EXPECT_NEAR(r.At(64), 128, 1);
}

// What windows and dialogs see of the main frame: the display tables answer
// whether the job is line art, and the colour settings and scanner gamma are
// the frame's own.
TEST_F(ColorPreview, WindowsSeeTheFramesTablesColourSettingsAndGamma)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    UDialogMainFrame& services = MainFrameServices();
    UScanJob job;
    ULookupTable r(256), g(256), b(256);
    job.ScanMode = kModeLineart;
    EXPECT_TRUE(services.BuildDisplayTables(job, r, g, b, true, true, false));
    job.ScanMode = kModeRgb;
    EXPECT_FALSE(services.BuildDisplayTables(job, r, g, b, true, true, false));
    UScanJob other;
    other.ImageInvert = 1;
    EXPECT_TRUE(services.JobColorSettingsDiffer(job, other));
    EXPECT_FALSE(services.JobColorSettingsDiffer(job, job));
    fake.scanner.defaultGamma = 1.5f;
    EXPECT_EQ(services.GetScannerDefaultGamma(0), 1.5f);
}

} // namespace

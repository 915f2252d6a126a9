// The enhancement dialog over the real main frame, opened as the enhancement
// commands open it, with a synthetic preview as the frame's preview image.
#include "enhance_fixture.h"
#include "frame_fixture.h"

namespace {

using namespace enhance_test;

class EnhanceOnFrame : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
    }
    // The opened frame with the synthetic preview and a current job on the
    // whole of it with identity levels.
    UVeloraControl* OpenWithPreview()
    {
        UVeloraControl* frame = Open();
        if (!frame)
            return nullptr;
        frame->previewImage = MakePreview().release();
        MakePreviewJob(*frame->GetCurrentJob(), kModeRgb);
        return frame;
    }
};

TEST_F(EnhanceOnFrame, LevelsDragShowsInSampleOneAndOkMakesItTheJob)
{
    UVeloraControl* frame = OpenWithPreview();
    ASSERT_NE(frame, nullptr);
    frame->operatorType = kOperatorFull;
    frame->applyToPreview = 0;
    UDialogMainFrame& services = MainFrameServices();
    int32_t gammaShown = 0;
    const int result = RunEnhance(services, 1882, [&](UDlgEnhance& d) {
        UDlgLevel& p = *LevelPage(d);
        HWND w = p.GetHandle();
        Drag(w, {p.midX[0], p.inputStrip.top + 2}, {XAtLevel(p, 64), p.inputStrip.top + 2});
        dialog_user::Timer(w, UDlgLevel::kSampleTimer);
        gammaShown = p.gamma[0];
        // The samples as the frame displays their jobs.
        ULookupTable r(256), g(256), b(256);
        frame->BuildDisplayTables(d.sampleJobs[1], r, g, b, true, true, false);
        HDC dc = GetDC(d.GetHandle());
        const RECT& area = d.sampleRects[1];
        const double scale = std::min((area.right - area.left) / 3.0, (area.bottom - area.top) / 2.0);
        for (int patch = 0; patch < 5; ++patch) {
            const int px = (patch % 3) * 100 + 50, py = (patch / 3) * 100 + 50;
            uint8_t rgb[3];
            PatchColour(px, py, rgb);
            const COLORREF expected = RGB(r.At(rgb[0]) & 0xFF, g.At(rgb[1]) & 0xFF, b.At(rgb[2]) & 0xFF);
            EXPECT_EQ(GetPixel(dc, area.left + int(px / 100.0 * scale), area.top + int(py / 100.0 * scale)),
                      expected)
                << patch;
        }
        ReleaseDC(d.GetHandle(), dc);
        // Nothing reaches the job before OK with apply-to-preview off.
        EXPECT_EQ(frame->GetCurrentJob()->Gamma.At(kChannelMaster), 100);
        dialog_user::Click(d.GetHandle(), kIdOk);
    });
    ASSERT_EQ(result, IDOK);
    EXPECT_NE(gammaShown, 100);
    EXPECT_EQ(frame->GetCurrentJob()->Gamma.At(kChannelMaster), gammaShown);
    EXPECT_EQ(frame->GetCurrentJob()->AutoAdjust, 0);
    EXPECT_EQ(frame->applyToPreview, 0);
}

TEST_F(EnhanceOnFrame, ApplyToPreviewAndCancelOnTheFramesJob)
{
    UVeloraControl* frame = OpenWithPreview();
    ASSERT_NE(frame, nullptr);
    frame->applyToPreview = 1;
    const int result = RunEnhance(MainFrameServices(), 1881, [&](UDlgEnhance& d) {
        EXPECT_TRUE(dialog_user::Checked(d.GetHandle(), IDC_APPLY_TO_PREVIEW));
        dialog_user::Type(LevelPage(d)->GetHandle(), IDC_LEVEL_HIGHLIGHT, "220", true);
        EXPECT_EQ(frame->GetCurrentJob()->Highlight.At(kChannelMaster), 220);
        dialog_user::Click(d.GetHandle(), kIdCancel);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(frame->GetCurrentJob()->Highlight.At(kChannelMaster), 255);
    EXPECT_EQ(frame->GetCurrentJob()->AutoAdjust, 1);
}

TEST_F(EnhanceOnFrame, TurnedFrameShowsTheTurnedCutOut)
{
    UVeloraControl* frame = OpenWithPreview();
    ASSERT_NE(frame, nullptr);
    UScanJob* job = frame->GetCurrentJob();
    // Patch 0 and the left of patch 1, turned a quarter: 1 inch across, 1.5 down.
    job->ScanRect = TRect(0, 0, 1800, 1200);
    job->FlipRotateID = 1872;
    RunEnhance(MainFrameServices(), 1881, [&](UDlgEnhance& d) {
        ASSERT_NE(d.frameImage, nullptr);
        EXPECT_EQ(d.sampleView->imageArea, TRect(0, 0, 1200, 1800));
        const RECT area = d.sampleRects[1];
        HDC dc = GetDC(d.GetHandle());
        ULookupTable r(256), g(256), b(256);
        frame->BuildDisplayTables(d.sampleJobs[1], r, g, b, true, true, false);
        // Turned clockwise, the frame's left (patch 0) is now at the top.
        const double scale = std::min((area.right - area.left) / 1.0, (area.bottom - area.top) / 1.5);
        const int x = area.left + int(0.5 * scale), top = area.top + int(0.25 * scale),
                  bottom = area.top + int(1.3 * scale);
        const uint8_t* c0 = kPatches[0];
        const uint8_t* c1 = kPatches[1];
        const COLORREF p0 = RGB(r.At(c0[0]) & 0xFF, g.At(c0[1]) & 0xFF, b.At(c0[2]) & 0xFF);
        const COLORREF p1 = RGB(r.At(c1[0]) & 0xFF, g.At(c1[1]) & 0xFF, b.At(c1[2]) & 0xFF);
        const COLORREF seenTop = GetPixel(dc, x, top), seenBottom = GetPixel(dc, x, bottom);
        EXPECT_EQ(seenTop, p0);
        EXPECT_EQ(seenBottom, p1);
        ReleaseDC(d.GetHandle(), dc);
        dialog_user::Click(d.GetHandle(), kIdCancel);
    });
}

} // namespace

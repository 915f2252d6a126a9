// The enhancement dialog over the real main frame, opened as the enhancement
// commands open it, with a synthetic preview as the frame's preview image.
#include "dlgadjust2.h"
#include "dlgbalance.h"
#include "dlgcurve.h"
#include "enhance_fixture.h"
#include "frame_fixture.h"

#include "tone/balance.h"

#include <array>
#include <functional>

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

// The colours of the five uniform patches as the frame displays them
// through a job's tables.
std::array<COLORREF, 5> PatchesThrough(UVeloraControl& frame, const UScanJob& job)
{
    ULookupTable r(256), g(256), b(256);
    frame.BuildDisplayTables(job, r, g, b, true, true, false);
    std::array<COLORREF, 5> colours{};
    for (int patch = 0; patch < 5; ++patch) {
        const uint8_t* c = kPatches[patch];
        colours[size_t(patch)] = RGB(r.At(c[0]) & 0xFF, g.At(c[1]) & 0xFF, b.At(c[2]) & 0xFF);
    }
    return colours;
}

// Sample 1's pixels at the patches' centres.
std::array<COLORREF, 5> SampleOnePatches(UDlgEnhance& d)
{
    std::array<COLORREF, 5> seen{};
    HDC dc = GetDC(d.GetHandle());
    for (int patch = 0; patch < 5; ++patch) {
        const POINT centre = PatchCentre(patch);
        const POINT at = SamplePoint(d.sampleRects[1], centre.x, centre.y);
        seen[size_t(patch)] = GetPixel(dc, at.x, at.y);
    }
    ReleaseDC(d.GetHandle(), dc);
    return seen;
}

// The triple the neutralize page gets for a preview pixel picked on Sample 1:
// the pixel through the sample job's tables without neutralizing, with the
// monitor gamma, as hue, saturation and lightness 0..200.
std::array<int32_t, 3> PickedTriple(UDlgEnhance& d, const uint8_t rgb[3])
{
    UScanJob job = d.sampleJobs[1];
    job.Neutralize = UAdjust2();
    ULookupTable t[3] = {ULookupTable(256), ULookupTable(256), ULookupTable(256)};
    job.BuildRgbTables(t[0], t[1], t[2], false);
    for (int c = 0; c < 3; ++c)
        MainFrameServices().ApplyMonitorGamma(c, t[c]);
    int32_t h = 0, s = 0, l = 0;
    RgbToHsl(t[0].At(rgb[0]) & 0xFF, t[1].At(rgb[1]) & 0xFF, t[2].At(rgb[2]) & 0xFF, h, s, l);
    return {std::min(h, 359), s, l + 100};
}

std::array<int32_t, 3> Triple(UEnhanceAdjustPage& page)
{
    std::array<int32_t, 3> v{};
    page.GetValues(v[0], v[1], v[2]);
    return v;
}

std::array<int32_t, 3> Triple(const UAdjust2& a)
{
    return {a.hue, a.saturation, a.lightness};
}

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

// A curve point, a balance change and a hue change made on the pages each
// show at once in Sample 1 as the preview through the sample job's display
// tables; with apply-to-preview the frame's job follows, and OK keeps them.
TEST_F(EnhanceOnFrame, CurveBalanceAndHueChangesShowInSampleOne)
{
    UVeloraControl* frame = OpenWithPreview();
    ASSERT_NE(frame, nullptr);
    frame->applyToPreview = 1;
    UScanJob shown;
    const int result = RunEnhance(MainFrameServices(), 1883, [&](UDlgEnhance& d) {
        std::array<COLORREF, 5> before = PatchesThrough(*frame, d.sampleJobs[1]);
        EXPECT_EQ(SampleOnePatches(d), before);
        const auto showsItsJob = [&](const char* step) {
            const std::array<COLORREF, 5> expected = PatchesThrough(*frame, d.sampleJobs[1]);
            EXPECT_EQ(SampleOnePatches(d), expected) << step;
            EXPECT_NE(expected, before) << step << " changed no patch";
            before = expected;
            EXPECT_EQ(frame->GetCurrentJob()->MasterCurve, d.sampleJobs[1].MasterCurve) << step;
            EXPECT_EQ(frame->GetCurrentJob()->Balance, d.sampleJobs[1].Balance) << step;
            EXPECT_EQ(frame->GetCurrentJob()->Adjust, d.sampleJobs[1].Adjust) << step;
        };

        UDlgCurve& curves = dynamic_cast<UDlgCurve&>(*d.pages[UDlgEnhance::kTabCurves]);
        const TRect g = curves.GraphRect();
        const POINT point{g.left + g.Width() / 3, g.top + g.Height() / 4};
        Mouse(curves.GetHandle(), WM_LBUTTONDOWN, point.x, point.y, MK_LBUTTON);
        Mouse(curves.GetHandle(), WM_LBUTTONUP, point.x, point.y);
        ASSERT_EQ(d.sampleJobs[1].MasterCurve.PointCount(), 3);
        showsItsJob("curve point");

        // Midtones (the tone shown first) towards cyan.
        SelectTab(d, UDlgEnhance::kTabBalance);
        dialog_user::Type(d.pages[UDlgEnhance::kTabBalance]->GetHandle(), kIdBalanceEdit1, "-60", true);
        ASSERT_EQ(d.sampleJobs[1].Balance.Value(1, 0), -60);
        showsItsJob("balance");

        SelectTab(d, UDlgEnhance::kTabAdjust);
        HWND adjust = d.pages[UDlgEnhance::kTabAdjust]->GetHandle();
        dialog_user::Type(adjust, kIdAdjustSaturation, "70", true);
        before = PatchesThrough(*frame, d.sampleJobs[1]);
        dialog_user::Type(adjust, kIdAdjustHue, "200", true);
        ASSERT_EQ(Triple(d.sampleJobs[1].Adjust), (std::array<int32_t, 3>{200, 70, 100}));
        showsItsJob("hue");
        shown = d.sampleJobs[1];
        dialog_user::Click(d.GetHandle(), kIdOk);
    });
    ASSERT_EQ(result, IDOK);
    const UScanJob& job = *frame->GetCurrentJob();
    EXPECT_EQ(job.MasterCurve, shown.MasterCurve);
    EXPECT_EQ(job.Balance, shown.Balance);
    EXPECT_EQ(job.Adjust, shown.Adjust);
    // Tone settings other than levels keep automatic levels.
    EXPECT_EQ(job.AutoAdjust, 1);
}

// Reset on each of the four pages gives that page, and only it, its
// defaults, in the page and in the sample's job.
TEST_F(EnhanceOnFrame, ResetPutsEachPageBackToItsDefaults)
{
    UVeloraControl* frame = OpenWithPreview();
    ASSERT_NE(frame, nullptr);
    UScanJob* job = frame->GetCurrentJob();
    job->MasterCurve.AddPoint(100, 160, true);
    job->BlueCurve.AddPoint(128, 60, true);
    job->Balance.Value(0, 2) = 30;
    job->Balance.Value(2, 0) = -45;
    job->Adjust.Set(120, 40, 150);
    job->Neutralize.Set(30, 20, 80);
    const UScanJob start = *job;
    struct Page {
        int tab;
        std::function<bool(const UScanJob&)> isDefault;
    };
    const UCurve identity;
    const Page pages[] = {
        {UDlgEnhance::kTabCurves,
         [&](const UScanJob& j) {
             return j.MasterCurve == identity && j.RedCurve == identity && j.GreenCurve == identity &&
                    j.BlueCurve == identity;
         }},
        {UDlgEnhance::kTabBalance, [](const UScanJob& j) { return j.Balance.IsZero(); }},
        {UDlgEnhance::kTabAdjust, [](const UScanJob& j) { return j.Adjust == UAdjust2(); }},
        {UDlgEnhance::kTabNeutralize, [](const UScanJob& j) { return j.Neutralize == UAdjust2(); }},
    };
    RunEnhance(MainFrameServices(), 1881, [&](UDlgEnhance& d) {
        for (const Page& p : pages)
            ASSERT_FALSE(p.isDefault(d.sampleJobs[1])) << p.tab;
        for (size_t reset = 0; reset < std::size(pages); ++reset) {
            SelectTab(d, pages[reset].tab);
            dialog_user::Click(d.GetHandle(), kIdReset);
            for (size_t p = 0; p < std::size(pages); ++p)
                EXPECT_EQ(pages[p].isDefault(d.sampleJobs[1]), p <= reset) << pages[reset].tab << " " << p;
        }
        // The pages show their defaults.
        HWND balance = d.pages[UDlgEnhance::kTabBalance]->GetHandle();
        for (int id : {kIdBalanceEdit1, kIdBalanceEdit2, kIdBalanceEdit3})
            EXPECT_EQ(dialog_user::Text(balance, id), "0") << id;
        for (int tab : {UDlgEnhance::kTabAdjust, UDlgEnhance::kTabNeutralize}) {
            HWND page = d.pages[tab]->GetHandle();
            for (int id : {kIdAdjustHue, kIdAdjustSaturation, kIdAdjustLightness})
                EXPECT_EQ(dialog_user::Text(page, id), "0") << tab << " " << id;
        }
        UCurve m, r, g, b;
        dynamic_cast<UDlgCurve&>(*d.pages[UDlgEnhance::kTabCurves]).GetCurves(m, r, g, b);
        EXPECT_TRUE(m == identity && b == identity);
        // Levels are not a Reset of these pages.
        EXPECT_EQ(d.sampleJobs[1].Gamma.At(kChannelMaster), start.Gamma.At(kChannelMaster));
        dialog_user::Click(d.GetHandle(), kIdCancel);
    });
    EXPECT_EQ(job->Adjust, start.Adjust);
    EXPECT_EQ(job->MasterCurve, start.MasterCurve);
}

// The picker of the real neutralize page: a pick on Sample 1 gives the page
// the pixel's triple through the sample job's tables and the monitor gamma; a
// right click while picking gives the previous triple back; a gray pixel
// gives saturation 0 and hue 0.
TEST_F(EnhanceOnFrame, PickerSetsTheNeutralizeTripleOfTheSamplesPixel)
{
    UVeloraControl* frame = OpenWithPreview();
    ASSERT_NE(frame, nullptr);
    UScanJob* job = frame->GetCurrentJob();
    // A master gamma keeps grays gray; a red curve does not.
    job->Gamma.At(kChannelMaster) = 150;
    // A triple that its colour does not give back (the hue comes back 11).
    const std::array<int32_t, 3> typed{10, 20, 100};
    job->Neutralize.Set(typed[0], typed[1], typed[2]);
    RunEnhance(MainFrameServices(), 1886, [&](UDlgEnhance& d) {
        HWND w = d.GetHandle();
        auto& page = dynamic_cast<UDlgNeutralize&>(*d.pages[UDlgEnhance::kTabNeutralize]);
        HWND pageWindow = page.GetHandle();
        ASSERT_EQ(Triple(page), typed);
        const auto pick = [&](int patch, UINT release) {
            dialog_user::Click(pageWindow, kIdNeutralizePick);
            EXPECT_EQ(d.picking, 1);
            EXPECT_EQ(Triple(page), Triple(UAdjust2()));
            const POINT centre = PatchCentre(patch);
            const POINT at = SamplePoint(d.sampleRects[1], centre.x, centre.y);
            Mouse(w, WM_LBUTTONDOWN, at.x, at.y, MK_LBUTTON);
            uint8_t rgb[3];
            PatchColour(centre.x, centre.y, rgb);
            EXPECT_EQ(Triple(page), PickedTriple(d, rgb)) << patch;
            Mouse(w, release, at.x, at.y, release == WM_RBUTTONDOWN ? MK_RBUTTON : 0);
            EXPECT_EQ(d.picking, 0);
            // What the page ends with is the sample's.
            EXPECT_EQ(Triple(d.sampleJobs[1].Neutralize), Triple(page)) << patch;
            return Triple(page);
        };

        EXPECT_EQ(pick(3, WM_RBUTTONDOWN), typed);
        const std::array<int32_t, 3> first = pick(1, WM_LBUTTONUP);
        EXPECT_GT(first[1], 0);
        EXPECT_EQ(pick(0, WM_RBUTTONDOWN), first);
        const std::array<int32_t, 3> gray = pick(2, WM_LBUTTONUP);
        EXPECT_EQ(gray[0], 0);
        EXPECT_EQ(gray[1], 0);
        EXPECT_NE(gray[2], 100);  // the master gamma lightens the gray
        dialog_user::Click(w, kIdCancel);
    });
    EXPECT_EQ(Triple(job->Neutralize), typed);
}

} // namespace

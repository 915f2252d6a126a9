// Levels, curves, balance, colour adjustment and neutralize changed in the
// enhancement dialog reach one scan of the simulated scanner through the
// scan engine and KEMRA32.DLL after OK.
#include "engine/scan_manager.h"

#include "dlgadjust2.h"
#include "dlgbalance.h"
#include "dlgcurve.h"
#include "engine_testing.h"
#include "enhance_fixture.h"
#include "facade_scanner_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

VESK_ASPI_TEST_PROGRAM();

namespace {

using namespace enhance_test;

class EnhanceScan : public ::testing::Test {
protected:
    // The members are built before SetUp runs, so the simulated scanner is already there when the
    // display is looked for. Without a display the test counts as skipped and not as failed,
    // because the dialog needs real windows.
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(aspi_test::RunsAs("win95"));
        ASSERT_TRUE(scanner.Ok()) << "driver error " << scanner.Facade().ErrorRecord().errorCode;
    }
    // pixels holds the number of delivered bytes, three for a pixel, so a full image is 50 * 50 *
    // 3 = 7500. wrong counts differing samples, and -1 means that the device did not hold three
    // tables of 256 entries.
    struct ScanResult {
        size_t pixels = 0;
        int wrong = 0;
    };
    // One scan of the job; counts the samples that are not the simulator's
    // pattern through the job's tone tables. The device gets those tables
    // (the jobs here have master levels, so the per-channel highlight and
    // shadow stay in them) and delivers its pattern through them.
    ScanResult ScanJob(const UScanJob& job)
    {
        ScanResult result;
        manager.AddJob(new UScanningJob(job), false);
        if (manager.PrepareScan() != 1)
            return result;
        const auto image = DeliverImage(manager, 16 * uint32_t(manager.GetBytesPerLine()));
        result.pixels = image.size();
        if (image.size() != size_t(50 * 50 * 3))
            return result;
        ULookupTable expected[3] = {ULookupTable(256), ULookupTable(256), ULookupTable(256)};
        job.BuildRgbTables(expected[0], expected[1], expected[2], false);
        const auto tables = scanner.Device().GammaTables();
        // One table a channel, red, green, blue, in the last send.
        std::vector<uint16_t> entries;
        // With fewer than three tables the loop starts at its own end and copies nothing, which
        // also keeps the unsigned subtraction from wrapping. The empty list then fails the size
        // test below.
        for (size_t t = tables.size() >= 3 ? tables.size() - 3 : tables.size(); t < tables.size(); ++t)
            entries.insert(entries.end(), tables[t].entries.begin(), tables[t].entries.end());
        if (entries.size() != size_t(3 * 256)) {
            result.wrong = -1;
            return result;
        }
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 50; ++x)
                for (unsigned c = 0; c < 3; ++c) {
                    const uint8_t delivered = image[size_t(y * 50 + x) * 3 + c];
                    // The offsets are the job's corner in device pixels: left 1200 and top 600, in
                    // 1/1200 inch, at 100 dpi give 100 and 50. The same sum makes 600 units 50
                    // pixels wide. A job with another area or resolution needs other numbers here.
                    const uint16_t pattern = sim::PatternSample(uint32_t(x + 100), uint32_t(y + 50), c, 8);
                    result.wrong += delivered != expected[c].At(pattern);
                }
        return result;
    }
    FacadeWithSimulator scanner;
    FakeMainControl control;
    TestScanner jobScanner;
    UScanManager manager;
    EnhanceFrame frame;
};

TEST_F(EnhanceScan, LevelsChosenInTheDialogShapeTheScan)
{
    frame.preview = MakePreview();
    UScanJob* job = frame.AddPreviewJob();
    *job = MakeJob(kModeRgb, RECT{1200, 600, 1800, 1200}, 100);
    // With apply to preview off the dialog leaves the job alone until OK, so the values found
    // afterwards came through OK and not through an earlier preview update.
    frame.applyToPreviewSetting = 0;
    const int result = RunEnhance(frame, 1882, [](UDlgEnhance& d) {
        HWND page = LevelPage(d)->GetHandle();
        dialog_user::Type(page, IDC_LEVEL_HIGHLIGHT, "200", true);
        dialog_user::Type(page, IDC_LEVEL_GAMMA, "1.8", true);
        // The edit fields serve the channel selected at that moment. The first gamma therefore
        // belongs to the master, and 0.6 goes to blue without touching it.
        dialog_user::Click(page, IDC_CHANNEL_BLUE);
        dialog_user::Type(page, IDC_LEVEL_GAMMA, "0.6", true);
        dialog_user::Click(d.GetHandle(), kIdOk);
    });
    ASSERT_EQ(result, IDOK);
    // The job is asked from the list again, since OK stores the dialog's result there. Gamma is
    // kept in hundredths: 1.8 becomes 180 and 0.6 becomes 60.
    const UScanJob& chosen = *frame.jobs.GetCurrentJob();
    ASSERT_EQ(chosen.Highlight.At(kChannelMaster), 200);
    ASSERT_EQ(chosen.Gamma.At(kChannelMaster), 180);
    ASSERT_EQ(chosen.Gamma.At(kChannelBlue), 60);

    const ScanResult scan = ScanJob(chosen);
    // This has to be asserted first: a scan that never started returns 0 pixels and also 0 wrong
    // samples, so the next check alone would pass on it.
    ASSERT_EQ(scan.pixels, size_t(50 * 50 * 3));
    EXPECT_EQ(scan.wrong, 0);
    ULookupTable expected[3] = {ULookupTable(256), ULookupTable(256), ULookupTable(256)};
    chosen.BuildRgbTables(expected[0], expected[1], expected[2], false);
    EXPECT_NE(expected[2].At(100), expected[0].At(100));  // blue has its own gamma
    // Red has no levels of its own here, so the master highlight alone decides: an input of 200
    // already reaches full output.
    EXPECT_EQ(expected[0].At(200), 255);
    EXPECT_EQ(control.scannerErrors, 0);
}

TEST_F(EnhanceScan, CurvesBalanceAdjustmentAndNeutralizeChosenInTheDialogShapeTheScan)
{
    frame.preview = MakePreview();
    UScanJob* job = frame.AddPreviewJob();
    *job = MakeJob(kModeRgb, RECT{1200, 600, 1800, 1200}, 100);
    frame.applyToPreviewSetting = 0;
    const int result = RunEnhance(frame, 1883, [](UDlgEnhance& d) {
        // A master curve point, then a red one.
        HWND curves = d.pages[UDlgEnhance::kTabCurves]->GetHandle();
        const TRect g = dynamic_cast<UDlgCurve&>(*d.pages[UDlgEnhance::kTabCurves]).GraphRect();
        Mouse(curves, WM_LBUTTONDOWN, g.left + g.Width() / 3, g.top + g.Height() / 4, MK_LBUTTON);
        Mouse(curves, WM_LBUTTONUP, g.left + g.Width() / 3, g.top + g.Height() / 4);
        dialog_user::Click(curves, kIdCurveRed);
        Mouse(curves, WM_LBUTTONDOWN, g.left + 2 * g.Width() / 3, g.top + g.Height() / 2, MK_LBUTTON);
        Mouse(curves, WM_LBUTTONUP, g.left + 2 * g.Width() / 3, g.top + g.Height() / 2);

        SelectTab(d, UDlgEnhance::kTabBalance);
        HWND balance = d.pages[UDlgEnhance::kTabBalance]->GetHandle();
        dialog_user::Type(balance, kIdBalanceEdit3, "40", true);
        // The edits write to the tone range chosen at that time. Edit 3 was typed in the range the
        // page opens with and lands in Value(1, 2); after this click edit 1 lands in Value(2, 0).
        dialog_user::Click(balance, kIdBalanceHighlight);
        dialog_user::Type(balance, kIdBalanceEdit1, "-30", true);

        SelectTab(d, UDlgEnhance::kTabAdjust);
        HWND adjust = d.pages[UDlgEnhance::kTabAdjust]->GetHandle();
        dialog_user::Type(adjust, kIdAdjustSaturation, "30", true);
        dialog_user::Type(adjust, kIdAdjustHue, "60", true);
        dialog_user::Type(adjust, kIdAdjustLightness, "10", true);

        SelectTab(d, UDlgEnhance::kTabNeutralize);
        HWND neutralize = d.pages[UDlgEnhance::kTabNeutralize]->GetHandle();
        dialog_user::Type(neutralize, kIdAdjustSaturation, "25", true);
        dialog_user::Type(neutralize, kIdAdjustHue, "30", true);
        dialog_user::Click(d.GetHandle(), kIdOk);
    });
    ASSERT_EQ(result, IDOK);
    const UScanJob& chosen = *frame.jobs.GetCurrentJob();
    ASSERT_EQ(chosen.MasterCurve.PointCount(), 3);
    ASSERT_EQ(chosen.RedCurve.PointCount(), 3);
    ASSERT_EQ(chosen.Balance.Value(1, 2), 40);
    ASSERT_EQ(chosen.Balance.Value(2, 0), -30);
    ASSERT_EQ(chosen.Adjust.hue, 60);
    ASSERT_EQ(chosen.Adjust.saturation, 30);
    // Lightness is typed as a distance from 100, so 10 is stored as 110, while hue and saturation
    // are stored as typed.
    ASSERT_EQ(chosen.Adjust.lightness, 110);
    ASSERT_EQ(chosen.Neutralize.hue, 30);
    ASSERT_EQ(chosen.Neutralize.saturation, 25);

    const ScanResult scan = ScanJob(chosen);
    ASSERT_EQ(scan.pixels, size_t(50 * 50 * 3));
    EXPECT_EQ(scan.wrong, 0);
    // Each channel's table is far from the identity and its own.
    ULookupTable t[3] = {ULookupTable(256), ULookupTable(256), ULookupTable(256)};
    chosen.BuildRgbTables(t[0], t[1], t[2], false);
    for (int c = 0; c < 3; ++c) {
        int changed = 0;
        for (int e = 0; e < 256; ++e)
            changed += t[c].At(e) != e;
        EXPECT_GT(changed, 128) << c;
    }
    EXPECT_NE(t[0].At(100), t[1].At(100));
    EXPECT_NE(t[1].At(100), t[2].At(100));
    EXPECT_EQ(control.scannerErrors, 0);
}

} // namespace

// Settings made on the curves, balance, colour adjustment and neutralize
// pages reach one scan of the simulated scanner through the scan engine and
// KEMRA32.DLL: the scanner is sent the job's tone tables.
#include "engine/scan_manager.h"

#include "dlgadjust2.h"
#include "dlgbalance.h"
#include "dlgcurve.h"
#include "engine_testing.h"
#include "enhance_page_testing.h"
#include "facade_scanner_testing.h"
#include "tone/lookup_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

VESK_ASPI_TEST_PROGRAM();

namespace {

class EnhancePagesScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(aspi_test::RunsAs("win95"));
        ASSERT_TRUE(scanner.Ok()) << "driver error " << scanner.Facade().ErrorRecord().errorCode;
        ASSERT_TRUE(host.Create());
    }
    template <class Page>
    Page* Show()
    {
        auto* page = new Page(host.Window());
        EXPECT_TRUE(page->Create());
        page->ShowWindow(SW_SHOWNOACTIVATE);
        return page;
    }
    FacadeWithSimulator scanner;
    FakeMainControl control;
    TestScanner jobScanner;
    UScanManager manager;
    FakeEnhanceDialog dialog;
    PageHost host;
};

TEST_F(EnhancePagesScan, ThePagesSettingsShapeTheScannedSamples)
{
    UScanJob job = MakeJob(kModeRgb, RECT{1200, 600, 1800, 1200}, 100);

    // A master curve point by mouse and a red curve point by a second click.
    auto* curves = Show<UDlgCurve>();
    const TRect g = curves->GraphRect();
    const POINT master{g.left + g.Width() / 3, g.top + g.Height() / 4};
    Mouse(curves->GetHandle(), WM_LBUTTONDOWN, master.x, master.y);
    Mouse(curves->GetHandle(), WM_LBUTTONUP, master.x, master.y);
    SendMessageA(GetDlgItem(curves->GetHandle(), kIdCurveRed), BM_CLICK, 0, 0);
    const POINT red{g.left + 2 * g.Width() / 3, g.top + g.Height() / 2};
    Mouse(curves->GetHandle(), WM_LBUTTONDOWN, red.x, red.y);
    Mouse(curves->GetHandle(), WM_LBUTTONUP, red.x, red.y);
    curves->GetCurves(job.MasterCurve, job.RedCurve, job.GreenCurve, job.BlueCurve);
    ASSERT_EQ(job.MasterCurve.PointCount(), 3);
    ASSERT_EQ(job.RedCurve.PointCount(), 3);

    // Midtones towards blue, highlights towards red.
    auto* balance = Show<UDlgBalance>();
    SetDlgItemTextA(balance->GetHandle(), kIdBalanceEdit3, "40");
    SendMessageA(GetDlgItem(balance->GetHandle(), kIdBalanceHighlight), BM_CLICK, 0, 0);
    SetDlgItemTextA(balance->GetHandle(), kIdBalanceEdit1, "-30");
    int32_t values[9];
    balance->GetBalance(values);
    ASSERT_EQ(values[1 + 6], 40);
    ASSERT_EQ(values[2], -30);
    for (int i = 0; i < 9; ++i)
        job.Balance.Value(i % 3, i / 3) = values[i];

    auto* adjust = Show<UDlgAdjust2>();
    adjust->SetValues(60, 30, 110);
    adjust->GetValues(job.Adjust.hue, job.Adjust.saturation, job.Adjust.lightness);

    auto* neutralize = Show<UDlgNeutralize>();
    neutralize->SetPickedColor(RGB(150, 120, 100));
    neutralize->GetValues(job.Neutralize.hue, job.Neutralize.saturation, job.Neutralize.lightness);
    ASSERT_GT(job.Neutralize.saturation, 0);

    manager.AddJob(new UScanningJob(job), false);
    ASSERT_EQ(manager.PrepareScan(), 1);
    const auto image = DeliverImage(manager, 16 * uint32_t(manager.GetBytesPerLine()));
    ASSERT_EQ(image.size(), size_t(50 * 50 * 3));
    // The simulated scanner keeps the tables it is sent (it delivers its
    // pattern as it is): one per colour, each the job's tone table.
    const auto sent = scanner.Device().GammaTables();
    ASSERT_EQ(sent.size(), 3u);
    ULookupTable r(256), gr(256), b(256);
    job.BuildRgbTables(r, gr, b, job.ImageInvert != 0);
    const ULookupTable* tables[3] = {&r, &gr, &b};
    for (size_t c = 0; c < 3; ++c) {
        ASSERT_EQ(sent[c].entries.size(), 256u);
        int changed = 0;
        for (int e = 0; e < 256; ++e) {
            ASSERT_EQ(sent[c].entries[size_t(e)], tables[c]->At(e) & 0xFF) << c << " " << e;
            changed += sent[c].entries[size_t(e)] != e;
        }
        EXPECT_GT(changed, 128) << c;
    }
    // The red table holds the red curve: steeper than green's below its point.
    EXPECT_NE(sent[0].entries[100], sent[1].entries[100]);
    EXPECT_EQ(control.scannerErrors, 0);
}

} // namespace

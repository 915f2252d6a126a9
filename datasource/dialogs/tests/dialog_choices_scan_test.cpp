// A custom resolution and an orientation chosen in their dialogs reach one
// scan of the simulated scanner through the scan engine and KEMRA32.DLL.
#include "engine/scan_manager.h"

#include "engine_testing.h"
#include "facade_scanner_testing.h"
#include "scan_settings_owners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

VESK_ASPI_TEST_PROGRAM();

namespace {

using namespace scan_settings_test;

class DialogChoicesScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(aspi_test::RunsAs("win95"));
        ASSERT_TRUE(scanner.Ok()) << "driver error " << scanner.Facade().ErrorRecord().errorCode;
    }
    FacadeWithSimulator scanner;
    FakeMainControl control;
    TestScanner jobScanner;
    UScanManager manager;
    TestMainFrame frame;
};

TEST_F(DialogChoicesScan, CustomResolutionAndQuarterTurnShapeTheScan)
{
    // Half an inch by a quarter from (1200, 600), at 300 dpi until the dialog.
    UScanJob job = MakeJob(kModeRgb, RECT{1200, 600, 1800, 900}, 300);
    frame.job = &job;
    ASSERT_TRUE(EditCustomResolution(job, 4800, [](HWND d) {
        Type(d, IDC_CUSDPI_EDIT1 + 1, "100");
        Command(d, 22000);
    }));
    ASSERT_TRUE(EditFlipRotate(job, [](HWND d) {
        RECT cell;  // the cell of 1872, turned a quarter clockwise
        GetWindowRect(GetDlgItem(d, 3365), &cell);
        MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&cell), 2);
        SendMessageA(d, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2));
        Command(d, 22000);
    }));
    frame.job = nullptr;
    ASSERT_EQ(job.GetResolution(), 100);
    ASSERT_EQ(job.FlipRotateID, 1872);

    manager.AddJob(new UScanningJob(job), false);
    ASSERT_EQ(manager.PrepareScan(), 1);
    // 50 x 25 pixels scanned, delivered turned: 25 a line, 50 lines.
    EXPECT_EQ(manager.GetPixelsPerLine(), 25);
    EXPECT_EQ(manager.GetLineCount(), 50);
    const auto image = DeliverImage(manager, 16 * uint32_t(manager.GetBytesPerLine()));
    ASSERT_EQ(image.size(), size_t(25 * 50 * 3));
    // The simulator's red sample is X + 2Y (mod 256) at scan pixel (X, Y).
    // Turned a quarter clockwise, a step down the delivered image is a step
    // along the scan's line (+1) and a step right is a scan line back (-2).
    // The engine resamples a turned scan by a pixel (see the report of this
    // change), so the steps are counted, not each sample compared.
    auto red = [&](int x, int y) { return int(image[size_t(y * 25 + x) * 3]); };
    int down = 0, right = 0;
    for (int y = 0; y + 1 < 50; ++y)
        for (int x = 0; x < 25; ++x)
            down += (red(x, y + 1) - red(x, y) + 256) % 256 == 1;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x + 1 < 25; ++x)
            right += (red(x + 1, y) - red(x, y) + 256) % 256 == 254;
    EXPECT_GT(down, 49 * 25 * 9 / 10);
    EXPECT_GT(right, 50 * 24 * 9 / 10);
    // The corners: the scan's first pixel (100, 50) at the top right, within
    // one scan pixel along the line (1) and one line (2).
    const int topRight = sim::PatternSample(100, 50, 0, 8);
    EXPECT_LE(std::abs(red(24, 0) - topRight), 3);
    EXPECT_EQ(control.scannerErrors, 0);
}

} // namespace

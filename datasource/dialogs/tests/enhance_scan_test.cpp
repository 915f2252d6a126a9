// Levels changed in the enhancement dialog reach one scan of the simulated
// scanner through the scan engine and KEMRA32.DLL after OK.
#include "engine/scan_manager.h"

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
    EnhanceFrame frame;
};

TEST_F(EnhanceScan, LevelsChosenInTheDialogShapeTheScan)
{
    frame.preview = MakePreview();
    UScanJob* job = frame.AddPreviewJob();
    *job = MakeJob(kModeRgb, RECT{1200, 600, 1800, 1200}, 100);
    frame.applyToPreviewSetting = 0;
    const int result = RunEnhance(frame, 1882, [](UDlgEnhance& d) {
        HWND page = LevelPage(d)->GetHandle();
        dialog_user::Type(page, IDC_LEVEL_HIGHLIGHT, "200", true);
        dialog_user::Type(page, IDC_LEVEL_GAMMA, "1.8", true);
        dialog_user::Click(page, IDC_CHANNEL_BLUE);
        dialog_user::Type(page, IDC_LEVEL_GAMMA, "0.6", true);
        dialog_user::Click(d.GetHandle(), kIdOk);
    });
    ASSERT_EQ(result, IDOK);
    const UScanJob& chosen = *frame.jobs.GetCurrentJob();
    ASSERT_EQ(chosen.Highlight.At(kChannelMaster), 200);
    ASSERT_EQ(chosen.Gamma.At(kChannelMaster), 180);
    ASSERT_EQ(chosen.Gamma.At(kChannelBlue), 60);

    manager.AddJob(new UScanningJob(chosen), false);
    ASSERT_EQ(manager.PrepareScan(), 1);
    const auto image = DeliverImage(manager, 16 * uint32_t(manager.GetBytesPerLine()));
    ASSERT_EQ(image.size(), size_t(50 * 50 * 3));
    // The device gets the job's tone tables (per-channel highlight and shadow
    // would go to the scan window instead, so the dialog changes master
    // levels and a channel gamma); what it delivers through them is the
    // simulator's pattern through those tables.
    ULookupTable expected[3] = {ULookupTable(256), ULookupTable(256), ULookupTable(256)};
    chosen.BuildRgbTables(expected[0], expected[1], expected[2], false);
    const auto tables = scanner.Device().GammaTables();
    // One table a channel, red, green, blue, in the last send.
    ASSERT_GE(tables.size(), 3u);
    std::vector<uint16_t> entries;
    for (size_t t = tables.size() - 3; t < tables.size(); ++t)
        entries.insert(entries.end(), tables[t].entries.begin(), tables[t].entries.end());
    ASSERT_EQ(entries.size(), size_t(3 * 256));
    int wrong = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            for (unsigned c = 0; c < 3; ++c) {
                const uint8_t delivered = image[size_t(y * 50 + x) * 3 + c];
                const uint16_t pattern = sim::PatternSample(uint32_t(x + 100), uint32_t(y + 50), c, 8);
                wrong += entries[c * 256 + delivered] != uint16_t(expected[c].At(pattern));
            }
    EXPECT_EQ(wrong, 0);
    EXPECT_NE(expected[2].At(100), expected[0].At(100));  // blue has its own gamma
    EXPECT_EQ(expected[0].At(200), 255);
    EXPECT_EQ(control.scannerErrors, 0);
}

} // namespace

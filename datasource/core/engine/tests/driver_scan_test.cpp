// The engine against KEMRA32.DLL driving the simulated scanner.
#include "engine/scan_manager.h"

#include "engine_testing.h"
#include "facade_scanner_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

VESK_ASPI_TEST_PROGRAM();

namespace {

class DriverScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(aspi_test::RunsAs("win95"));
        ASSERT_TRUE(scanner.Ok()) << "driver error " << scanner.Facade().ErrorRecord().errorCode;
    }
    // GetBytesPerLine sizes the buffer and so comes after PrepareScan. At 50 RGB pixels a line has
    // 150 bytes and the buffer 2400; it holds 16 of the 50 lines, so the image has to arrive in
    // several bands.
    std::vector<uint8_t> ScanAll(const UScanJob& job)
    {
        manager.AddJob(new UScanningJob(job), false);
        manager.PrepareScan();
        return DeliverImage(manager, 16 * uint32_t(manager.GetBytesPerLine()));
    }
    // Destruction runs in reverse, so the manager goes while the scanner and the fakes it works
    // with still exist.
    FacadeWithSimulator scanner;
    FakeMainControl control;
    TestScanner jobScanner;
    UScanManager manager;
};

TEST_F(DriverScan, ColourJobDeliversTheSimulatorsImage)
{
    // Half an inch square at 100 dpi from (1200, 600): 50 x 50 pixels whose
    // first pixel is (100, 50) of the scan.
    const auto image = ScanAll(MakeJob(kModeRgb, RECT{1200, 600, 1800, 1200}, 100));
    ASSERT_EQ(image.size(), size_t(50 * 50 * 3));
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            for (unsigned c = 0; c < 3; ++c)
                ASSERT_EQ(image[size_t(y * 50 + x) * 3 + c],
                          sim::PatternSample(uint32_t(x + 100), uint32_t(y + 50), c, 8))
                    << x << "," << y << "," << c;
    EXPECT_EQ(control.scannerErrors, 0);
}

TEST_F(DriverScan, GrayJobCurveReachesTheGammaSend)
{
    UScanJob job = MakeJob(kModeGray, RECT{0, 0, 600, 600}, 100);
    // A gamma of 200 stands for 2.00, hence the exponent 1 / 2 below. Entry 64 gives 256 x sqrt(64
    // / 255) = 128.2, so 128; entry 255 gives 256 and is capped at 255. The last table sent to the
    // device is examined, not the pixels.
    job.Gamma.At(kChannelGray) = 200;
    const auto image = ScanAll(job);
    ASSERT_EQ(image.size(), size_t(50 * 50));
    const auto tables = scanner.Device().GammaTables();
    ASSERT_FALSE(tables.empty());
    const auto& entries = tables.back().entries;
    ASSERT_EQ(entries.size(), 256u);
    // 256 x (i / 255)^(1 / 2), truncated.
    for (int i : {0, 16, 64, 128, 200, 255}) {
        const int expected = std::min(255, int(256.0 * std::sqrt(i / 255.0)));
        EXPECT_NEAR(entries[size_t(i)], expected, 1) << i;
    }
}

}  // namespace

// Jobs for the outside image-processing program: scanned into its input
// TIFF, processed by the stand-in program, delivered from its result.
#include "engine/scan_manager.h"

#include "bindings/ipm.h"
#include "bindings/tests/ipm_testing.h"
#include "engine_testing.h"
#include "local/testing/msgbox_capture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Each test gets its own copy of the program in a scratch folder and points the path setting at
// it. listJob is a template of which the tests queue copies; its frame gives 80 * 300 / 1200 = 20
// pixels a side.
class ProcessorScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        exe = folder.Path() + "\\IPM.EXE";
        ASSERT_TRUE(CopyFileA((BuildFolder() + "IPM.EXE").c_str(), exe.c_str(), FALSE));
        ipmPath.Set(exe.c_str());
        folder.MakeFolder("data");
        folder.MakeFolder("data\\tmp");
        listJob = MakeJob(kModeRgb, RECT{0, 0, 80, 80}, 300);  // 20 x 20
        listJob.FileFormatID = 1;
    }
    void TearDown() override
    {
        manager.EndScan();
        if (HWND window = FindWindowA("UIW_WINDOW", "vuzadado IPM"))
            PostMessageA(window, WM_CLOSE, 0, 0);
        // Windows refuses to delete the file of a running program, and the posted WM_CLOSE returns
        // before the program has ended, so deletion is retried for up to 100 * 50 ms = 5 seconds.
        for (int i = 0; i < 100 && !DeleteFileA(exe.c_str()); ++i)
            Sleep(50);
    }
    // The flag is set on the copy before it enters the queue, so listJob stays as SetUp left it.
    UScanningJob* QueueProcessorJob()
    {
        auto* job = new UScanningJob(listJob);
        job->useProcessor = 1;
        manager.AddJob(job, false);
        return job;
    }

    FakeScanner scanner;
    FakeMainControl control;
    ipmtest::LocalTexts texts{kEngineTexts};
    MessageBoxCapture boxes;
    FileWriterInWindowsFolder writer;
    ipmtest::ScratchFolder folder{"engineipm"};
    ipmtest::IpmPathSetting ipmPath{nullptr};
    std::string exe;
    UScanJob listJob;
    UScanManager manager;
};

TEST_F(ProcessorScan, ResultOfTheProgramIsDelivered)
{
    ASSERT_TRUE(UIpm().Launch());
    QueueProcessorJob();
    std::vector<uint8_t> band(20 * 20 * 3);
    // Goes in as the room in the band and comes out as the bytes delivered. The 1200 bytes hold
    // the whole image, so one call must finish it.
    uint32_t size = uint32_t(band.size());
    ASSERT_EQ(manager.ReadNextBand(band.data(), size), 1)
        << (boxes.boxes().empty() ? "" : boxes.boxes()[0].text);
    ASSERT_EQ(size, band.size());
    // The stand-in program inverts every sample.
    const std::vector<uint8_t> scanned = ExpectedRgb(20, 20);
    for (size_t i = 0; i < band.size(); ++i)
        ASSERT_EQ(band[i], 255 - scanned[i]) << i;
    EXPECT_EQ(manager.State(), 0);
    // Both files must be gone once the job has ended, without waiting for the EndScan in TearDown.
    manager.EndCurrentJob();
    EXPECT_FALSE(Exists(UScanManager::GetProcessorFilePath()));
    EXPECT_FALSE(Exists(UIpm().GetTempFolder() + "UIPM.TIF"));
    EXPECT_EQ(control.scannerErrors, 0);
}

TEST_F(ProcessorScan, AbortDuringTheWaitIsACancelAndLeavesNoResult)
{
    // Tied to how often the engine pumps while it scans these 20 lines: with a smaller count the
    // abort could fall before the input file is complete.
    control.abortAfterPumps = 12;  // past the scan into the input file
    QueueProcessorJob();
    std::vector<uint8_t> band(20 * 20 * 3);
    uint32_t size = uint32_t(band.size());
    EXPECT_EQ(manager.ReadNextBand(band.data(), size), 0);
    EXPECT_TRUE(manager.IsAborted());
    EXPECT_TRUE(manager.IsTransferIncomplete());
    EXPECT_EQ(control.scannerErrors, 0);
    EXPECT_TRUE(Exists(UIpm().GetTempFolder() + "UIPM.TIF"));  // handed over
    manager.EndScan();
    for (const std::string& path : {UScanManager::GetProcessorFilePath(),
                                    UScanManager::GetRotatedFilePath(),
                                    UScanManager::GetScratchFilePath()})
        EXPECT_FALSE(Exists(path)) << path;
}

}  // namespace

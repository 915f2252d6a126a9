// Pictures of the job list window for a reviewer: three jobs with the second
// selected, and more jobs than slots with the strip scrolled. Written as BMP
// files in the current folder (the host script makes PNG pictures of them),
// with the red outline, the texture behind the strip and the etched
// separators checked.
#include "image_model.h"
#include "job_list_window.h"
#include "local_texts.h"
#include "recording_frame.h"
#include "screen_capture.h"
#include "uwndjoblist.h"
#include "uwndlist.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using screen_capture::Capture;

constexpr char kTexts[] =
    "DlgJobMultiple          Multiple Scan\n"
    "DlgJobBatch             Batch Scan\n"
    "DlgJobScanToFile        Scan To File\n"
    "DlgJobTotalJobs         Total jobs:\n";

uint32_t Texture(int x, int y)
{
    x %= 100;
    y %= 100;
    const int h = (x * 7 + y * 13 + (x * y) % 11) % 97;
    return uint32_t((208 + h % 16) << 16 | (214 + h % 12) << 8 | (226 + h % 10));
}

// A main frame with a preview of the bed, shown through identity tables.
class PreviewFrame : public URecordingMainFrame {
public:
    std::unique_ptr<UImage> preview = image_model::MakeImage(400, 500, 50, 0, 0);
    UImage* GetPreviewImage(bool matched) override { return matched ? nullptr : preview.get(); }
    HFONT GetInterfaceFont() override { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }
    bool BuildDisplayTables(const UScanJob& job, ULookupTable& r, ULookupTable& g, ULookupTable& b, bool, bool,
                            bool) override
    {
        for (ULookupTable* table : {&r, &g, &b})
            table->SetIdentity();
        return job.IsLineart();
    }
};

class JobListScreenshots : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
    }
    UWndJobList& Show(int jobs)
    {
        for (int i = 0; i < jobs; ++i) {
            const int x = 600 + (i % 4) * 1500;
            const int y = 600 + (i / 4) * 2400;
            UScanJob* job = frame.AddJob(TRect(x, y, x + 1200 + 100 * i, y + 1800), float(i * 7 % 20));
            job->ScanToFile = 1;
            job->JobPath = "C:\\Scans\\Holiday";
            job->JobName = "page" + std::to_string(i + 1) + ".tif";
        }
        window = ShowJobList(frame.jobs);
        EXPECT_NE(window, nullptr);
        window->SetScanType(1970);
        return *window;
    }
    // The selected thumbnail's outline, the strip's texture left of its
    // first slot and the three etched separators.
    void Check(const Capture& shot, int selectedSlot, const char* name)
    {
        const int slotLeft = 52 + window->strip->GetSlotRect(selectedSlot).left;
        EXPECT_EQ(shot.AtClient(slotLeft + 2, 38 + 46), 0xFF0000u) << name << ": outline";
        EXPECT_EQ(shot.AtClient(slotLeft + 2 + 40, 38 + 4), 0xFF0000u) << name << ": outline";
        EXPECT_EQ(shot.AtClient(52 + 5, 38 + 50), Texture(5, 50)) << name << ": strip texture";
        EXPECT_EQ(shot.AtClient(52 + 310, 38 + 80), Texture(310, 80)) << name << ": strip texture";
        EXPECT_EQ(shot.AtClient(47, 100), 0x000000u) << name << ": vertical separator";
        EXPECT_EQ(shot.AtClient(48, 100), 0xFFFFFFu) << name << ": vertical separator";
        EXPECT_EQ(shot.AtClient(100, 33), 0x000000u) << name << ": horizontal separator";
        EXPECT_EQ(shot.AtClient(100, 34), 0xFFFFFFu) << name << ": horizontal separator";
        EXPECT_EQ(shot.AtClient(232, 10), 0x000000u) << name << ": upper separator";
        EXPECT_EQ(shot.AtClient(233, 10), 0xFFFFFFu) << name << ": upper separator";
    }

    LocalTextsFile texts{kTexts};
    PreviewFrame frame;
    std::unique_ptr<UWndJobList> window;
};

TEST_F(JobListScreenshots, ThreeJobsWithOneSelected)
{
    UWndJobList& w = Show(3);
    w.SelectJob(frame.jobs.JobAt(1));
    const Capture shot = screen_capture::CaptureWindow(w);
    screen_capture::WriteBmp(shot, "joblist_three.bmp");
    Check(shot, 1, "three jobs");
}

TEST_F(JobListScreenshots, MoreJobsThanSlotsScrolled)
{
    UWndJobList& w = Show(8);
    w.SelectJob(frame.jobs.JobAt(5));
    ASSERT_EQ(w.strip->GetFirstVisible(), 5);
    const Capture shot = screen_capture::CaptureWindow(w);
    screen_capture::WriteBmp(shot, "joblist_scrolled.bmp");
    Check(shot, 0, "scrolled");
}

} // namespace

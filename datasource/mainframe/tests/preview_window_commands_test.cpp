// Clicks on the preview window run their commands on the real main frame:
// the tools, invert, Scan writing the file job, and the tool windows enabled
// afterwards.
#include "preview_window_fixture.h"

#include "jobs/job_manager.h"

#include <string>

namespace {

class PreviewWindowCommands : public PreviewWindowTest {
protected:
    void SetUp() override
    {
        PreviewWindowTest::SetUp();
        if (IsSkipped())
            return;
        // No log: the commands run.
        SetDispatchLog(nullptr);
    }
};

TEST_F(PreviewWindowCommands, ToolsInvertAndScanFollowTheClicks)
{
    Make();
    for (int id : {1821, 1822, 1820}) {
        Click(id, false);
        EXPECT_EQ(frame->currentTool, id);
    }
    job->ImageInvert = 0;
    Click(1880, false);
    EXPECT_EQ(job->ImageInvert, 1);

    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    job->ScanToFile = 1;
    job->JobPath = temp;
    job->JobName = "click01.tif";
    frame->uiShown = 1;
    Click(1932, false);
    ASSERT_EQ(fake.engine.written.size(), 1u);
    EXPECT_EQ(fake.engine.written[0], std::string(temp) + "click01.tif");
    EXPECT_EQ(job->JobName, "click02.tif");
    EXPECT_TRUE(IsWindowEnabled(window->GetHandle()));
    frame->uiShown = 0;
}

} // namespace

// Scanning all jobs: file jobs written at once, host jobs left queued, and
// the enable step without a user interface.
#include "frame_fixture.h"

#include "jobs/job_manager.h"

namespace {

class ScanAll : public MainFrameTest {
protected:
    UVeloraControl* OpenWithJobs(std::initializer_list<bool> toFile)
    {
        UVeloraControl* frame = Open();
        if (!frame)
            return nullptr;
        UJobManager* jobs = frame->GetJobManager();
        bool first = true;
        int n = 0;
        for (bool file : toFile) {
            if (!first)
                jobs->DuplicateCurrent();
            first = false;
            UScanJob* job = jobs->GetCurrentJob();
            job->ScanToFile = file ? 1 : 0;
            job->JobPath = folder;
            job->JobName = "scan0" + std::to_string(++n) + ".tif";
        }
        return frame;
    }
    std::string folder = [] {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        return std::string(temp) + "scanall" + std::to_string(GetCurrentProcessId()) + "\\sub";
    }();
};

TEST_F(ScanAll, FileJobsAreWrittenAndRenumbered)
{
    UVeloraControl* frame = OpenWithJobs({true, true});
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->ScanAllJobs(true));
    ASSERT_EQ(fake.engine.written.size(), 2u);
    EXPECT_EQ(fake.engine.written[0], folder + "\\scan01.tif");
    EXPECT_EQ(fake.engine.written[1], folder + "\\scan02.tif");
    EXPECT_NE(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES);
    UJobManager* jobs = frame->GetJobManager();
    EXPECT_EQ(jobs->JobAt(0)->JobName, "scan03.tif");
    EXPECT_EQ(jobs->JobAt(1)->JobName, "scan04.tif");
    EXPECT_EQ(fake.engine.endScans, 1);
    RemoveDirectoryA(folder.c_str());
    RemoveDirectoryA(folder.substr(0, folder.rfind('\\')).c_str());
}

TEST_F(ScanAll, HostJobsStayQueued)
{
    UVeloraControl* frame = OpenWithJobs({false, true});
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->ScanAllJobs(false));
    EXPECT_EQ(fake.engine.written.size(), 1u);
    EXPECT_EQ(fake.engine.queue.size(), 1u);
    EXPECT_EQ(fake.engine.endScans, 0);
    RemoveDirectoryA(folder.c_str());
    RemoveDirectoryA(folder.substr(0, folder.rfind('\\')).c_str());
}

TEST_F(ScanAll, FailedFileJobEndsTheScanAndKeepsItsName)
{
    UVeloraControl* frame = OpenWithJobs({true, true, false});
    ASSERT_NE(frame, nullptr);
    fake.engine.failFileAt = 1;
    EXPECT_FALSE(frame->ScanAllJobs(true));
    UJobManager* jobs = frame->GetJobManager();
    EXPECT_EQ(jobs->JobAt(0)->JobName, "scan04.tif");
    EXPECT_EQ(jobs->JobAt(1)->JobName, "scan02.tif");
    EXPECT_EQ(fake.engine.endScans, 1);
    EXPECT_TRUE(fake.engine.queue.empty());
    RemoveDirectoryA(folder.c_str());
    RemoveDirectoryA(folder.substr(0, folder.rfind('\\')).c_str());
}

TEST_F(ScanAll, FailedQueueingScansNothing)
{
    UVeloraControl* frame = OpenWithJobs({true});
    ASSERT_NE(frame, nullptr);
    fake.engine.queueOk = false;
    EXPECT_FALSE(frame->ScanAllJobs(true));
    EXPECT_TRUE(fake.engine.written.empty());
    EXPECT_EQ(fake.engine.endScans, 1);
}

// Without a user interface the current job goes to the host, Lab as RGB.
TEST_F(ScanAll, EnableWithoutUserInterfaceQueuesForTheHost)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    UScanJob* job = frame->GetCurrentJob();
    job->ScanToFile = 1;
    job->ScanMode = 1258;
    job->LensControl = 1062;
    frame->operatorType = 1942;
    EXPECT_TRUE(frame->BuildMainUi(false, frame));
    EXPECT_EQ(job->ScanToFile, 0);
    EXPECT_EQ(job->ScanMode, 1241);
    EXPECT_EQ(job->LensControl, 1061);
    EXPECT_EQ(frame->operatorType, 1940);
    EXPECT_FALSE(frame->IsUiShown());
    EXPECT_TRUE(fake.engine.written.empty());
    EXPECT_EQ(fake.engine.queue.size(), 1u);
}

} // namespace

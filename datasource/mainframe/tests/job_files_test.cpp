// Job-list files, the settings file's current job and the user's default job.
#include "frame_fixture.h"

#include "jobs/job_manager.h"

namespace {

// Drives a control opened by Open() against profile-format job lists, the settings file and the
// default-job file, then checks what reached the disk and the job manager. List tests fill the
// file through WriteJobCount and PutListJob, and those that save or load through a dialog set
// fake.dialogState first, since the answers must be ready when the call is made. An all-null
// WritePrivateProfileStringA pushes cached profile writes to disk before the file is read another
// way. SetUp and TearDown both delete the list, so no test starts with another's sections.
class JobFiles : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        // The process id keeps test programs running side by side apart: process 512 uses
        // jobs512.twn. GetTempPathA ends its result with a backslash, so none is added.
        list = std::string(folder) + "jobs" + std::to_string(GetCurrentProcessId()) + ".twn";
        DeleteFileA(list.c_str());
    }
    void TearDown() override
    {
        // Nulls for section, key and value flush the cached profile, so that nothing pending is
        // written after the delete.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, list.c_str());
        DeleteFileA(list.c_str());
        // Removes the directory that FailedSaveAsKeepsTheOldList creates; in the other tests the
        // call simply fails.
        RemoveDirectoryA((list + ".new").c_str());
        MainFrameTest::TearDown();
    }
    void PutListJob(int index, const char* key, const char* value)
    {
        PutJob(JobSectionName(index).c_str(), key, value, list);
    }
    // A transmissive job and a negative one in line art.
    void WriteTransmissiveList()
    {
        WriteJobCount(list.c_str(), 2);
        // The version entry matters: DefaultJobWithoutVersionResetsTheCurrentJob shows that a job
        // section without one is not taken over.
        PutListJob(0, "JobVersion", "1.0");
        PutListJob(0, "Original", "1272");
        PutListJob(1, "JobVersion", "1.0");
        PutListJob(1, "Original", "1281");
        PutListJob(1, "ScanMode", "1244");
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, list.c_str());
    }
    std::string Get(const char* section, const char* key)
    {
        char buffer[128] = {};
        GetPrivateProfileStringA(section, key, "<none>", buffer, sizeof buffer, list.c_str());
        return buffer;
    }

    std::string list;
};

TEST_F(JobFiles, SaveAsCurrentJobReplacesAWholeEarlierList)
{
    // Ten sections are on disk before one job is saved, so a save that only overwrote JobSection0
    // would leave JobSection1 to JobSection9 behind.
    WriteJobCount(list.c_str(), 10);
    for (int i = 0; i < 10; ++i)
        PutListJob(i, "JobVersion", "1.0");
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, list.c_str());
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    frame->GetCurrentJob()->ScanMode = 1243;
    fake.dialogState.fileOk = true;
    fake.dialogState.filePath = list;
    fake.dialogState.allJobs = false;
    ASSERT_TRUE(frame->SaveSettingsAs(frame->GetHandle()));
    EXPECT_EQ(Get("JobListInfo", "JobCount"), "1");
    EXPECT_EQ(Get("JobSection0", "ScanMode"), "1243");
    EXPECT_EQ(Get("JobSection1", "JobVersion"), "<none>");
    // After a successful save the temporary neighbour must be gone too, not just the old sections.
    EXPECT_EQ(GetFileAttributesA((list + ".new").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(JobFiles, SaveAsAllJobsReadsBackInOrder)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    UJobManager* jobs = frame->GetJobManager();
    jobs->GetCurrentJob()->ResolutionID = 1299;
    // The duplicate becomes the current job, so each following assignment changes the newest copy
    // and the list ends up as 1299, 1300, 1301.
    jobs->DuplicateCurrent();
    jobs->GetCurrentJob()->ResolutionID = 1300;
    jobs->DuplicateCurrent();
    jobs->GetCurrentJob()->ResolutionID = 1301;
    fake.dialogState.fileOk = true;
    fake.dialogState.filePath = list;
    ASSERT_TRUE(frame->SaveSettingsAs(frame->GetHandle()));
    EXPECT_EQ(Get("JobListInfo", "JobCount"), "3");

    jobs->GetCurrentJob()->Original = 1271;
    frame->ReadJobListFile(list.c_str(), "JobSection", true);
    // Three and not six: passing true replaces the jobs in memory instead of adding the file's
    // jobs to them.
    ASSERT_EQ(jobs->Count(), 3);
    EXPECT_EQ(jobs->JobAt(0)->ResolutionID, 1299);
    EXPECT_EQ(jobs->JobAt(1)->ResolutionID, 1300);
    EXPECT_EQ(jobs->JobAt(2)->ResolutionID, 1301);
}

// The list is written beside the old one first: when that fails, the old
// list is still there, whole.
TEST_F(JobFiles, FailedSaveAsKeepsTheOldList)
{
    WriteJobCount(list.c_str(), 2);
    PutListJob(0, "JobVersion", "1.0");
    PutListJob(1, "JobVersion", "1.0");
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, list.c_str());
    const std::string before = FileText(list);
    // A directory that already holds the ".new" name keeps the save from creating its file there,
    // which forces the failure.
    ASSERT_TRUE(CreateDirectoryA((list + ".new").c_str(), nullptr));
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    fake.dialogState.fileOk = true;
    fake.dialogState.filePath = list;
    EXPECT_FALSE(frame->SaveSettingsAs(frame->GetHandle()));
    EXPECT_EQ(FileText(list), before);
}

TEST_F(JobFiles, CancelledSaveAsWritesNothing)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    fake.dialogState.fileOk = false;
    // The path is filled in although the dialog is cancelled, so only the false fileOk can be what
    // stops the write.
    fake.dialogState.filePath = list;
    EXPECT_FALSE(frame->SaveSettingsAs(frame->GetHandle()));
    EXPECT_EQ(GetFileAttributesA(list.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(JobFiles, AppendGivesLoadedJobsTheCurrentOriginal)
{
    WriteTransmissiveList();
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    fake.dialogState.fileOk = true;
    fake.dialogState.filePath = list;
    fake.dialogState.append = true;
    ASSERT_TRUE(frame->LoadSettingsFile(frame->GetHandle()));
    UJobManager* jobs = frame->GetJobManager();
    // One job from Open() plus two from the file. Their originals 1272 and 1281 give way to the
    // current job's 1271, while the last job keeps its own scan mode.
    ASSERT_EQ(jobs->Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(jobs->JobAt(i)->Original, 1271) << i;
    EXPECT_EQ(jobs->JobAt(2)->ScanMode, 1244);
}

TEST_F(JobFiles, OverwriteWithoutTransparencyUnitLoadsFlatbedJobs)
{
    WriteTransmissiveList();
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    frame->ReadJobListFile(list.c_str(), "JobSection", true);
    UJobManager* jobs = frame->GetJobManager();
    ASSERT_EQ(jobs->Count(), 2);
    EXPECT_EQ(jobs->JobAt(0)->Original, 1271);
    EXPECT_EQ(jobs->JobAt(1)->Original, 1271);

    // With the unit installed the first job's original is every job's.
    fake.scanner.transparencyUnit = true;
    frame->ReadJobListFile(list.c_str(), "JobSection", true);
    // The second read replaces the first one's jobs, so the count stays 2. The file still says
    // 1281 for the second job, yet it takes 1272 from the first.
    ASSERT_EQ(jobs->Count(), 2);
    EXPECT_EQ(jobs->JobAt(0)->Original, 1272);
    EXPECT_EQ(jobs->JobAt(1)->Original, 1272);
}

TEST_F(JobFiles, ListWithoutJobListInfoLoadsAndDeletesNothing)
{
    PutListJob(0, "JobVersion", "1.0");
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, list.c_str());
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    frame->ReadJobListFile(list.c_str(), "JobSection", true);
    // The section is there but no count announces it, so nothing is loaded and the job that Open()
    // provided survives the overwrite.
    EXPECT_EQ(frame->GetJobManager()->Count(), 1);
}

// A count far beyond the sections present loads the jobs the file holds and
// leaves the file as it was.
TEST_F(JobFiles, HugeJobCountLoadsTheSectionsPresent)
{
    WriteJobCount(list.c_str(), 3850);
    for (int i = 0; i < 3; ++i) {
        PutListJob(i, "JobVersion", "1.0");
        PutListJob(i, "ResolutionID", std::to_string(1299 + i).c_str());
    }
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, list.c_str());
    // Taken after the flush, so that the comparison at the end shows whether loading wrote to the
    // file.
    const std::string before = FileText(list);
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    frame->ReadJobListFile(list.c_str(), "JobSection", true);
    UJobManager* jobs = frame->GetJobManager();
    ASSERT_EQ(jobs->Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(jobs->JobAt(i)->ResolutionID, 1299 + i) << i;
    EXPECT_EQ(FileText(list), before);
}

TEST_F(JobFiles, SettingsAndCurrentJobGoToTheSettingsFile)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    frame->GetCurrentJob()->ScanMode = 1244;
    frame->viewUnit = 1035;
    frame->SaveSettings();
    // The current job lands in a plain "JobSection" without an index, unlike the numbered sections
    // of a list. The flush comes before reading both values back.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, settings.path.c_str());
    char text[32] = {};
    GetPrivateProfileStringA("Setting", "ViewUnit", "", text, sizeof text, settings.path.c_str());
    EXPECT_STREQ(text, "1035");
    GetPrivateProfileStringA("JobSection", "ScanMode", "", text, sizeof text, settings.path.c_str());
    EXPECT_STREQ(text, "1244");
}

TEST_F(JobFiles, DefaultJobWithoutVersionResetsTheCurrentJob)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    UScanJob* job = frame->GetCurrentJob();
    job->Highlight.At(0) = 100;
    job->ScanMode = 1243;
    // Only a scan mode is stored, with no JobVersion. The load therefore resets the job: Highlight
    // goes from 100 to 255, and the stored 1244 is ignored.
    PutJob("JobSection", "ScanMode", "1244", defaults.path);
    frame->LoadUserDefaultJob();
    EXPECT_EQ(job->Highlight.At(0), 255);
    EXPECT_EQ(job->ScanMode, 1243);  // a reset leaves the mode alone

    job->ScanMode = 1244;
    frame->SaveUserDefaultJob();
    // Changed after the save, so that getting 1244 back proves the value came from the file.
    job->ScanMode = 1241;
    frame->LoadUserDefaultJob();
    EXPECT_EQ(job->ScanMode, 1244);
}

TEST_F(JobFiles, ToneResetTouchesEveryJob)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    UJobManager* jobs = frame->GetJobManager();
    // Set before duplicating, so that the copy carries 40 as well and the reset has two jobs to
    // clear.
    jobs->GetCurrentJob()->Shadow.At(1) = 40;
    jobs->DuplicateCurrent();
    frame->ResetToneOfAllJobs(1942);
    for (int i = 0; i < jobs->Count(); ++i)
        EXPECT_EQ(jobs->JobAt(i)->Shadow.At(1), 0);
}

} // namespace

// Load and Save As of job lists through the real file dialogs, worked as a
// user would: a name typed, a choice clicked, OK or Cancel.
#include "file_dialog_driver.h"
#include "file_dialogs.h"
#include "frame_fixture.h"

#include "jobs/job_manager.h"

namespace {

// Drives the real load and save dialogs from the main frame, then checks the list file on disk and
// the jobs in memory. The fixture swaps in a factory whose file dialogs are the real ones while
// the scanner, engine and other dialogs stay fake. A test passes its user actions as steps to a
// driver, which is created before the frame call that opens the dialog. Three jobs with resolution
// ids 1299, 1300 and 1301 serve as markers, so a value read back tells which job landed where. The
// tests are skipped without a display.
constexpr int kSaveCurrentJob = 22314;
constexpr int kSaveAllJobs = 22315;
constexpr int kLoadOverwrite = 22320;
constexpr int kLoadAppend = 22321;

// The fakes, with the real file dialogs.
class RealFileDialogs : public FakeDialogs {
public:
    using FakeDialogs::FakeDialogs;
    bool AskLoadFile(HWND owner, std::string& path, bool& append) override
    {
        return AskJobListToLoad(owner, path, append);
    }
    bool AskSaveFile(HWND owner, std::string& path, bool& allJobs) override
    {
        return AskJobListToSave(owner, path, allJobs);
    }
};

// Adds a list file of its own to the frame fixture and helpers that run one dialog each.
class JobListDialogs : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        // Done after the base set-up, so that this factory is the one in force whatever the base
        // registered.
        SetMainFactory(&factory);
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        // The temp path ends in a backslash, so the name can be appended directly. The process id
        // keeps parallel runs apart, while tests in one process share the name; hence the delete
        // before and after each test.
        list = std::string(folder) + "dialogjobs" + std::to_string(GetCurrentProcessId()) + ".twn";
        DeleteFileA(list.c_str());
    }
    void TearDown() override
    {
        // With all three strings null this call flushes the cached profile data for the file, so
        // that no stale values outlast the delete below.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, list.c_str());
        DeleteFileA(list.c_str());
        MainFrameTest::TearDown();
    }
    std::string Get(const char* section, const char* key)
    {
        char buffer[128] = {};
        // The default marks a missing key or section, which an empty default could not tell from
        // an empty value.
        GetPrivateProfileStringA(section, key, "<none>", buffer, sizeof buffer, list.c_str());
        return buffer;
    }
    // Three jobs told apart by their resolution; the last is current.
    UVeloraControl* OpenWithThreeJobs()
    {
        // Failure is passed on as null because a fatal assertion cannot be used in a function that
        // returns a value; callers assert on it.
        UVeloraControl* frame = Open();
        if (!frame)
            return nullptr;
        UJobManager* jobs = frame->GetJobManager();
        jobs->GetCurrentJob()->ResolutionID = 1299;
        // The copy becomes the current job, so the next assignment marks the copy and leaves the
        // original at 1299.
        jobs->DuplicateCurrent();
        jobs->GetCurrentJob()->ResolutionID = 1300;
        jobs->DuplicateCurrent();
        jobs->GetCurrentJob()->ResolutionID = 1301;
        return frame;
    }
    // Runs Save As with the dialog worked by `steps`.
    bool SaveAs(UVeloraControl* frame, const FileDialogDriver::Steps& steps)
    {
        // Must exist before the call below, which returns only after the dialog has closed.
        FileDialogDriver driver(kSaveAllJobs, steps);
        const bool saved = frame->SaveSettingsAs(frame->GetHandle());
        // Without this check, a dialog that never opened would look like a cancelled one, since
        // both make the save return false.
        EXPECT_TRUE(driver.Ran());
        return saved;
    }
    bool SaveList(UVeloraControl* frame)
    {
        return SaveAs(frame, [&](const FileDialogWindows& w) {
            w.TypeName(list);
            w.PressOk();
        });
    }
    bool Load(UVeloraControl* frame, const FileDialogDriver::Steps& steps)
    {
        FileDialogDriver driver(kLoadAppend, steps);
        const bool loaded = frame->LoadSettingsFile(frame->GetHandle());
        EXPECT_TRUE(driver.Ran());
        return loaded;
    }

    // FakeFactory's dialogs replaced by the real file dialogs.
    class Factory : public FakeFactory {
    public:
        // The state lives in the base class and is therefore ready when the dialogs take their
        // reference to it.
        Factory() : realDialogs(dialogState) {}
        UMainDialogs& Dialogs() override { return realDialogs; }
        RealFileDialogs realDialogs;
    };
    Factory factory;
    std::string list;
};

TEST_F(JobListDialogs, SaveAsWritesAllJobsOrOnlyTheCurrentOne)
{
    UVeloraControl* frame = OpenWithThreeJobs();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(SaveAs(frame, [&](const FileDialogWindows& w) {
        EXPECT_TRUE(w.Checked(kSaveAllJobs));
        EXPECT_FALSE(w.Checked(kSaveCurrentJob));
        w.TypeName(list);
        w.PressOk();
    }));
    EXPECT_EQ(Get("JobListInfo", "JobCount"), "3");
    EXPECT_EQ(Get("JobSection0", "ResolutionID"), "1299");
    EXPECT_EQ(Get("JobSection2", "ResolutionID"), "1301");

    // Starting without a file makes the next checks depend on the second save alone; a JobSection1
    // left from the first could not be told from a newly written one.
    DeleteFileA(list.c_str());
    ASSERT_TRUE(SaveAs(frame, [&](const FileDialogWindows& w) {
        w.Click(kSaveCurrentJob);
        EXPECT_TRUE(w.Checked(kSaveCurrentJob));
        EXPECT_FALSE(w.Checked(kSaveAllJobs));
        w.TypeName(list);
        w.PressOk();
    }));
    EXPECT_EQ(Get("JobListInfo", "JobCount"), "1");
    // The current job was third in the frame, but sections are numbered by their place in the
    // file, so it is written as section 0.
    EXPECT_EQ(Get("JobSection0", "ResolutionID"), "1301");
    EXPECT_EQ(Get("JobSection1", "ResolutionID"), "<none>");

    // The save dialog opens on All jobs whatever was chosen before.
    EXPECT_FALSE(SaveAs(frame, [&](const FileDialogWindows& w) {
        EXPECT_TRUE(w.Checked(kSaveAllJobs));
        w.PressCancel();
    }));
}

TEST_F(JobListDialogs, LoadOverwritesOrAppendsAndRemembersTheChoice)
{
    UVeloraControl* frame = OpenWithThreeJobs();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(SaveList(frame));
    UJobManager* jobs = frame->GetJobManager();
    // Leaves a single job marked 1302, an id absent from the file, so existing and loaded jobs can
    // be told apart.
    jobs->DeleteAll();
    jobs->AddJob(new UScanJob);
    jobs->GetCurrentJob()->ResolutionID = 1302;

    ASSERT_TRUE(Load(frame, [&](const FileDialogWindows& w) {
        EXPECT_TRUE(w.Checked(kLoadOverwrite));
        EXPECT_FALSE(w.Checked(kLoadAppend));
        w.Click(kLoadAppend);
        w.TypeName(list);
        w.PressOk();
    }));
    // One existing job plus three loaded ones. The old job stays at index 0 and the loaded ones
    // follow in file order, which puts 1301 at index 3.
    ASSERT_EQ(jobs->Count(), 4);
    EXPECT_EQ(jobs->JobAt(0)->ResolutionID, 1302);
    EXPECT_EQ(jobs->JobAt(3)->ResolutionID, 1301);

    ASSERT_TRUE(Load(frame, [&](const FileDialogWindows& w) {
        EXPECT_TRUE(w.Checked(kLoadAppend));
        w.Click(kLoadOverwrite);
        w.TypeName(list);
        w.PressOk();
    }));
    // Overwriting drops all four jobs first, so the count is three and 1299 moves to index 0.
    ASSERT_EQ(jobs->Count(), 3);
    EXPECT_EQ(jobs->JobAt(0)->ResolutionID, 1299);

    EXPECT_FALSE(Load(frame, [&](const FileDialogWindows& w) {
        EXPECT_TRUE(w.Checked(kLoadOverwrite));
        w.PressCancel();
    }));
}

TEST_F(JobListDialogs, MenuCommandsSaveAndLoadTheList)
{
    UVeloraControl* frame = OpenWithThreeJobs();
    ASSERT_NE(frame, nullptr);
    {
        // The inner scope ends this driver before the load dialog gets its own.
        FileDialogDriver driver(kSaveAllJobs, [&](const FileDialogWindows& w) {
            w.TypeName(list);
            w.PressOk();
        });
        EXPECT_EQ(frame->DispatchCommand(1003), 1);
        EXPECT_TRUE(driver.Ran());
    }
    EXPECT_EQ(Get("JobListInfo", "JobCount"), "3");
    UJobManager* jobs = frame->GetJobManager();
    jobs->DeleteAll();
    jobs->AddJob(new UScanJob);
    {
        FileDialogDriver driver(kLoadAppend, [&](const FileDialogWindows& w) {
            w.TypeName(list);
            w.PressOk();
        });
        EXPECT_EQ(frame->DispatchCommand(1001), 1);
        EXPECT_TRUE(driver.Ran());
    }
    // No load option is clicked, so this relies on the dialog opening on Overwrite; appending to
    // the one blank job would give four.
    ASSERT_EQ(jobs->Count(), 3);
    EXPECT_EQ(jobs->JobAt(2)->ResolutionID, 1301);
}

TEST_F(JobListDialogs, CancelChangesNothingAndWritesNothing)
{
    UVeloraControl* frame = OpenWithThreeJobs();
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(SaveAs(frame, [&](const FileDialogWindows& w) {
        w.TypeName(list);
        w.PressCancel();
    }));
    // The name had been typed before Cancel, so a file here would mean that it was created without
    // OK.
    EXPECT_EQ(GetFileAttributesA(list.c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(SaveList(frame));
    EXPECT_FALSE(Load(frame, [&](const FileDialogWindows& w) {
        w.Click(kLoadOverwrite);
        w.TypeName(list);
        w.PressCancel();
    }));
    EXPECT_EQ(frame->GetJobManager()->Count(), 3);
}

} // namespace

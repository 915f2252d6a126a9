// Scanning all jobs: file jobs written at once, host jobs left queued, and
// the enable step without a user interface.
#include "frame_fixture.h"

#include "engine/engine_services.h"
#include "bindings/ipm.h"
#include "image/tiff_image.h"
#include "job_list_window.h"
#include "jobs/job_manager.h"
#include "mainframe_services.h"
#include "uwndjoblist.h"
#include "ubutton.h"
#include "uwndthumbnail.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Each test opens a frame with a known row of jobs, calls ScanAllJobs, and compares what the fake
// engine recorded (files written, queue left, number of scan ends) with the names the jobs hold
// afterwards. No test creates the target folder, so a successful file scan has to make it.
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
            // The opened frame already has a current job, which takes the first entry; only later
            // entries duplicate it. The fields are then set through GetCurrentJob, which relies on
            // the duplicate having become current. {true, true, false} gives scan01, scan02 and
            // scan03, so host jobs use up a number too.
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
    // The process id keeps parallel runs apart. The path is two levels deep and neither level
    // exists beforehand, so tests must remove both. GetTempPathA ends its result with a backslash,
    // hence no separator before "scanall".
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
    // A written job moves on to the next number no other job holds. The first passes scan02, still
    // held by its neighbour, and becomes scan03; the second then passes scan03 and becomes scan04.
    EXPECT_EQ(jobs->JobAt(0)->JobName, "scan03.tif");
    EXPECT_EQ(jobs->JobAt(1)->JobName, "scan04.tif");
    EXPECT_EQ(fake.engine.endScans, 1);
    // RemoveDirectoryA takes only empty directories, so "sub" goes first and then its parent,
    // found by cutting the path at the last backslash.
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
    // With false as the argument the engine is not told to end the scan, so the host job can stay
    // in the queue.
    EXPECT_EQ(fake.engine.endScans, 0);
    RemoveDirectoryA(folder.c_str());
    RemoveDirectoryA(folder.substr(0, folder.rfind('\\')).c_str());
}

TEST_F(ScanAll, FailedFileJobEndsTheScanAndKeepsItsName)
{
    UVeloraControl* frame = OpenWithJobs({true, true, false});
    ASSERT_NE(frame, nullptr);
    // The index counts from zero: the first file job succeeds and the second fails. The first is
    // renamed to scan04 because scan02 and scan03 belong to the other two jobs.
    fake.engine.failFileAt = 1;
    EXPECT_FALSE(frame->ScanAllJobs(true));
    UJobManager* jobs = frame->GetJobManager();
    EXPECT_EQ(jobs->JobAt(0)->JobName, "scan04.tif");
    EXPECT_EQ(jobs->JobAt(1)->JobName, "scan02.tif");
    EXPECT_EQ(fake.engine.endScans, 1);
    // The third job goes to the host, yet it must not stay queued once a file job before it has
    // failed.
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
    // Even when queueing fails before any file is written, the scan is still ended once.
    EXPECT_EQ(fake.engine.endScans, 1);
}

// Without a user interface the current job goes to the host, Lab as RGB.
TEST_F(ScanAll, EnableWithoutUserInterfaceQueuesForTheHost)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    UScanJob* job = frame->GetCurrentJob();
    // Every field starts at a value the enable step has to change, so a step that left the job
    // alone would fail each of the checks below.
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


// The job list window of an opened frame, its rows refreshed through the
// frame's seams.
class ScanAllWithJobList : public ScanAll {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp at once, so neither the frame nor the list is set up.
        // TearDown still runs after a skip and therefore checks that there is a frame.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        ScanAll::SetUp();
    }
    void TearDown() override
    {
        // The frame holds only a plain pointer to the window that the fixture owns. It is cleared
        // before the window is destroyed, so the frame cannot reach a dead window during the rest
        // of the tear-down.
        if (UVeloraControl* frame = GetVeloraControl())
            frame->jobListWindow = nullptr;
        list.reset();
        RemoveDirectoryA(folder.c_str());
        RemoveDirectoryA(folder.substr(0, folder.rfind('\\')).c_str());
        ScanAll::TearDown();
    }
    // Takes the place of the frame's own way of showing the list. Call it after OpenWithJobs,
    // since the rows come from the frame's job manager; ownership stays with the fixture.
    UWndJobList* ShowJobs(UVeloraControl& frame)
    {
        list = ShowJobList(*frame.GetJobManager());
        frame.jobListWindow = list.get();
        return list.get();
    }
    // Reads the label from the job's row in the window, not from the job, so it shows whether a
    // repaint happened. It needs ShowJobs to have run.
    std::string SizeShown(UScanJob* job) const { return list->FindThumbnail(job)->GetSizeLabel()->GetText(); }
    std::unique_ptr<UWndJobList> list;
};

TEST_F(ScanAllWithJobList, AWrittenFileJobsRowShowsItsNewName)
{
    UVeloraControl* frame = OpenWithJobs({true});
    ASSERT_NE(frame, nullptr);
    UWndJobList* jobs = ShowJobs(*frame);
    ASSERT_NE(jobs, nullptr);
    // The folder differs between machines and runs, so only the last 11 characters are compared,
    // the length of "\\scan01.tif". A shorter text is compared whole.
    auto tail = [jobs] {
        const std::string shown = jobs->pathText->GetText();
        return shown.substr(shown.size() > 11 ? shown.size() - 11 : 0);
    };
    EXPECT_EQ(tail(), "\\scan01.tif");
    EXPECT_TRUE(frame->ScanAllJobs(true));
    EXPECT_EQ(tail(), "\\scan02.tif");
}

TEST_F(ScanAllWithJobList, EngineAndDialogsRepaintAJobsThumbnail)
{
    UVeloraControl* frame = OpenWithJobs({false, false});
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(ShowJobs(*frame), nullptr);
    UScanJob* job = frame->GetJobManager()->JobAt(0);
    job->ScanRect = TRect(0, 0, 12000, 12000);
    // Writing ScanRect directly repaints nothing, so the label is still the old one. Without this
    // check the later comparisons could pass with no refresh at all.
    EXPECT_NE(SizeShown(job), job->FormatImageSize());
    GetMainControl().RefreshJob(job, false, false);
    EXPECT_EQ(SizeShown(job), job->FormatImageSize());
    job->ScanRect = TRect(0, 0, 1200, 1200);
    // The second rectangle differs from the first, so this route must repaint by itself and cannot
    // pass on the earlier refresh.
    MainFrameServices().RefreshJob(job, false, true);
    EXPECT_EQ(SizeShown(job), job->FormatImageSize());
}

// --- The outside processor ------------------------------------------------

// The processor as host: its folders, and the image list it is handed.
struct ProcessorHost {
    // The callback is a plain function without an object, so its state is static and outlives a
    // test; the fixture's SetUp resets it.
    static inline std::string temp;
    static inline std::vector<std::pair<std::string, char>> received;
    static inline int lists = 0;
    // For most codes the answer is written to *answer, and 1 means the code was handled. Code 12
    // runs the other way: *answer already points to the image list being handed over. The mode and
    // version are static because their addresses are used after the call returns.
    static int16_t WINAPI Query(int16_t code, void** answer)
    {
        static int16_t mode = 1;
        static int32_t version = 300;
        switch (code) {
        case 10: *answer = const_cast<char*>(temp.c_str()); return 1;
        case 11: *answer = &mode; return 1;
        case 13: *answer = const_cast<char*>(temp.c_str()); return 1;
        case 14: *answer = &version; return 1;
        case 12: {
            // The call is counted even when the list is null, while received holds only the latest
            // list. Checking both tells one complete list from several partial ones.
            ++lists;
            received.clear();
            const auto* list = static_cast<const UscanImageList*>(*answer);
            for (int i = 0; list && i < list->count; ++i)
                received.emplace_back(list->entries[i].path, char(list->entries[i].lightPath));
            return 1;
        }
        default: return 0;
        }
    }
    static int Running() { return kHostKindProcessingKit; }
};

int CancelBoxes(HWND, const char*, const char*, UINT) { return IDCANCEL; }
std::vector<std::string> g_shown;
int RecordOk(HWND, const char* text, const char*, UINT)
{
    g_shown.push_back(text ? text : "");
    return IDOK;
}

// Install is separate from SetUp so that a test can begin with no processor configured. The path
// setting lives in the Windows profile, outside the process, so TearDown has to remove it.
class ScanAllProcessor : public ScanAll {
protected:
    void SetUp() override
    {
        ScanAll::SetUp();
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        program = std::string(temp) + "ipmstand" + std::to_string(GetCurrentProcessId()) + ".exe";
        // Two bytes are enough for the file to exist at the configured path, but not for Windows
        // to start it as a program.
        std::ofstream(program, std::ios::binary) << "MZ";
        ProcessorHost::temp = std::string(temp);
        ProcessorHost::received.clear();
        ProcessorHost::lists = 0;
        g_shown.clear();
    }
    void TearDown() override
    {
        // A null value deletes the entry, so the next test starts without a configured processor.
        WriteProfileStringA("vuzadado", "ipm_path", nullptr);
        SetIpmHostKindQuery(nullptr);
        DeleteFileA(program.c_str());
        ScanAll::TearDown();
    }
    void Install() { WriteProfileStringA("vuzadado", "ipm_path", program.c_str()); }
    std::string program;
};

TEST_F(ScanAllProcessor, InputFilesReachTheHostWithTheirLetters)
{
    Install();
    UVeloraControl* frame = OpenWithJobs({true, true, true, false});
    ASSERT_NE(frame, nullptr);
    // The processor runs as the processing kit's host.
    SetIpmHostKindQuery(ProcessorHost::Running);
    UIpm().SetHostCallback(ProcessorHost::Query);
    frame->operatorType = kOperatorProcessor;
    frame->processorHostLevel = 1;
    UJobManager* jobs = frame->GetJobManager();
    jobs->JobAt(0)->Original = kOriginalFlatbed;
    jobs->JobAt(1)->Original = kOriginalNegativeDefault;
    jobs->JobAt(2)->Original = kOriginalTransmissive;
    fake.engine.failFileAt = -1;
    EXPECT_TRUE(frame->ScanAllJobs(false));
    // The fourth job goes to the host and gets no processor input, so four jobs give three inputs.
    ASSERT_EQ(fake.engine.processorInputs.size(), 3u);
    // The engine gets two paths for one job: an input in the host's temporary folder and the
    // output in the job's own folder, both under the job's file name.
    EXPECT_EQ(fake.engine.processorInputs[0], ProcessorHost::temp + "scan01.tif");
    EXPECT_EQ(fake.engine.written[0], folder + "\\scan01.tif");
    EXPECT_EQ(ProcessorHost::lists, 1);
    // The letter follows the job's original: flatbed gives R, negative gives N and transmissive
    // gives T.
    const std::vector<std::pair<std::string, char>> expected = {{ProcessorHost::temp + "scan01.tif", 'R'},
                                                                {ProcessorHost::temp + "scan02.tif", 'N'},
                                                                {ProcessorHost::temp + "scan03.tif", 'T'}};
    EXPECT_EQ(ProcessorHost::received, expected);
    RemoveDirectoryA(folder.c_str());
    RemoveDirectoryA(folder.substr(0, folder.rfind('\\')).c_str());
}

TEST_F(ScanAllProcessor, ListIsHandedOverAfterAFailedJob)
{
    Install();
    UVeloraControl* frame = OpenWithJobs({true, true});
    ASSERT_NE(frame, nullptr);
    SetIpmHostKindQuery(ProcessorHost::Running);
    UIpm().SetHostCallback(ProcessorHost::Query);
    frame->operatorType = kOperatorProcessor;
    frame->processorHostLevel = 1;
    fake.engine.failFileAt = 1;
    EXPECT_FALSE(frame->ScanAllJobs(true));
    // The failure of the second job must not lose the first one's input: the list is still handed
    // over, once, holding just that entry.
    EXPECT_EQ(ProcessorHost::lists, 1);
    ASSERT_EQ(ProcessorHost::received.size(), 1u);
    EXPECT_EQ(ProcessorHost::received[0].first, ProcessorHost::temp + "scan01.tif");
    EXPECT_EQ(fake.engine.endScans, 1);
    RemoveDirectoryA(folder.c_str());
    RemoveDirectoryA(folder.substr(0, folder.rfind('\\')).c_str());
}

TEST_F(ScanAllProcessor, MissingOrUnstartableProcessorScansNothing)
{
    UVeloraControl* frame = OpenWithJobs({true});
    ASSERT_NE(frame, nullptr);
    frame->operatorType = kOperatorProcessor;
    // Not installed: the installer is offered (and declined here).
    SetMessageBoxHook(CancelBoxes);
    EXPECT_FALSE(frame->ScanAllJobs(true));
    EXPECT_TRUE(fake.engine.written.empty());
    EXPECT_TRUE(fake.engine.queue.empty());
    // Installed but its program does not start.
    Install();
    // The hook changes between the two attempts, so g_shown counts only the boxes of the second
    // one, where the failed start is reported exactly once.
    SetMessageBoxHook(RecordOk);
    EXPECT_FALSE(frame->ScanAllJobs(true));
    EXPECT_EQ(g_shown.size(), 1u);
    EXPECT_TRUE(fake.engine.queue.empty());
}

} // namespace

// A file job's output options through the real save dialog: the offered
// types, the starting type and name, a name another file job writes refused
// with the dialog shown again, and Cancel storing nothing.
#include "file_dialog_driver.h"
#include "frame_fixture.h"

#include "jobs/job_manager.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Checks how the frame edits the output options of a file job through the real save dialog, both
// when called directly and through a menu command. Message boxes go to a hook that records the
// text and answers OK. When a refused name makes the dialog open a second time, that hook also
// starts the driver for the new dialog, because the test itself is still waiting inside the first
// call. The hook is a plain function and cannot capture anything, so its records and steps are
// globals that must be reset around each test.
constexpr int kFirstQualityButton = 3530;

std::vector<std::string> g_messages;
std::unique_ptr<FileDialogDriver> g_again;
FileDialogDriver::Steps g_againSteps;

// Every message is answered OK; the first one starts the driver of the
// dialog that opens after it.
int AnswerAndDriveAgain(HWND, const char* text, const char*, UINT)
{
    // A null text is replaced because a string cannot be built from a null pointer.
    g_messages.push_back(text ? text : "");
    // Starts at most one driver, and only if the test has supplied steps; later messages are just
    // recorded and answered.
    if (g_againSteps && !g_again)
        g_again = std::make_unique<FileDialogDriver>(kFirstQualityButton, g_againSteps);
    return IDOK;
}

class FileOptions : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        SetMessageBoxHook(AnswerAndDriveAgain);
        g_messages.clear();
        g_again.reset();
        // Cleared so that steps of an earlier test cannot start a driver here.
        g_againSteps = nullptr;
        frame = Open();
        ASSERT_NE(frame, nullptr);
        job = frame->GetCurrentJob();
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        folder = std::string(temp);
        job->JobPath = folder;
        // Makes the job a file job, and the folder above gives it a known place to write to.
        job->ScanToFile = 1;
    }
    void TearDown() override
    {
        g_again.reset();
        // The steps capture locals of the test body by reference, and those are gone by now, so
        // they must not be run again.
        g_againSteps = nullptr;
        MainFrameTest::TearDown();
    }
    bool Edit(const FileDialogDriver::Steps& steps)
    {
        FileDialogDriver driver(kFirstQualityButton, steps);
        const bool ok = frame->EditFileOutputOptions(frame, *job);
        // Tells a cancelled dialog from one that never opened, as both can give false.
        EXPECT_TRUE(driver.Ran());
        return ok;
    }
    static int TypeCount(const FileDialogWindows& w)
    {
        return int(SendMessageA(GetDlgItem(w.common, FileDialogWindows::kTypeList), CB_GETCOUNT, 0, 0));
    }
    UVeloraControl* frame = nullptr;
    UScanJob* job = nullptr;
    std::string folder;
};

TEST_F(FileOptions, CmykJpegOpensOnTiffAndCancelStoresNothing)
{
    job->ScanMode = kModeCmyk;
    job->FileFormatID = 5;
    job->JobName = "card07.jpg";
    std::string type, name;
    int types = 0;
    EXPECT_FALSE(Edit([&](const FileDialogWindows& w) {
        type = w.TypeText();
        name = w.FileName();
        types = TypeCount(w);
        w.PressCancel();
    }));
    EXPECT_EQ(type, "TIFF (*.TIF)");
    // The extension follows the type the dialog starts on: card07.jpg is offered as card07.TIF,
    // while the job keeps its old name and format after Cancel.
    EXPECT_EQ(name, "card07.TIF");
    EXPECT_EQ(types, 2);  // TIF and PSD
    EXPECT_EQ(job->FileFormatID, 5);
    EXPECT_EQ(job->JobName, "card07.jpg");
}

TEST_F(FileOptions, ProcessorModeOffersOnlyTiff)
{
    frame->operatorType = kOperatorProcessor;
    job->ScanMode = kModeRgb;
    job->FileFormatID = 1;
    job->JobName = "proc01.tif";
    int types = 0;
    EXPECT_FALSE(Edit([&](const FileDialogWindows& w) {
        types = TypeCount(w);
        w.PressCancel();
    }));
    EXPECT_EQ(types, 1);
}

TEST_F(FileOptions, ANameAnotherFileJobWritesIsAskedAgain)
{
    job->ScanMode = kModeRgb;
    job->FileFormatID = 1;
    job->JobName = "mine01.tif";
    frame->GetJobManager()->DuplicateCurrent();
    UScanJob* other = frame->GetCurrentJob();
    other->JobName = "TAKEN.TIF";
    other->JobPath = folder;
    other->ScanToFile = 1;
    // Duplicating made the copy current, so the job under edit is put back as current.
    frame->GetJobManager()->SetCurrent(job);

    std::string shownAgain;
    // Set before the edit, because the hook needs these steps as soon as the refusal message
    // appears.
    g_againSteps = [&](const FileDialogWindows& w) {
        shownAgain = w.FileName();
        w.TypeName(folder + "free01.tif");
        w.PressOk();
    };
    EXPECT_TRUE(Edit([&](const FileDialogWindows& w) {
        // The other job holds TAKEN.TIF in the same folder, so the refusal also shows that names
        // are compared without regard to case.
        w.TypeName(folder + "taken.tif");
        w.PressOk();
    }));
    ASSERT_NE(g_again, nullptr);
    g_again.reset();
    EXPECT_EQ(g_messages.size(), 1u);
    // The second dialog offers the refused name again, without its folder.
    EXPECT_EQ(shownAgain, "taken.tif");
    EXPECT_EQ(job->JobName, "free01.tif");
    EXPECT_EQ(job->JobPath, folder);
    EXPECT_EQ(job->FileFormatID, 1);

    // A job that does not scan to file does not hold its name.
    other->ScanToFile = 0;
    g_messages.clear();
    g_againSteps = nullptr;
    EXPECT_TRUE(Edit([&](const FileDialogWindows& w) {
        w.TypeName(folder + "taken.tif");
        w.PressOk();
    }));
    EXPECT_TRUE(g_messages.empty());
    EXPECT_EQ(job->JobName, "taken.tif");
}

TEST_F(FileOptions, MoreBitsOnAJpegJobAsksForAnotherFormat)
{
    job->ScanMode = kModeRgb;
    job->FileFormatID = 5;
    job->JobName = "deep01.jpg";
    job->MoreBitsScan = 0;
    std::string type;
    {
        FileDialogDriver driver(kFirstQualityButton, [&](const FileDialogWindows& w) {
            type = w.TypeText();
            w.PressCancel();
        });
        // The command would turn more bits on, but the job's JPEG format brings up one message and
        // then the dialog. Cancel leaves both the flag at 0 and the format at 5.
        EXPECT_EQ(frame->DispatchCommand(1009), 1);
        EXPECT_TRUE(driver.Ran());
    }
    EXPECT_EQ(type, "TIFF (*.TIF)");
    EXPECT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(job->MoreBitsScan, 0);
    EXPECT_EQ(job->FileFormatID, 5);
    {
        FileDialogDriver driver(kFirstQualityButton, [&](const FileDialogWindows& w) {
            // The .tif name moves the job from format 5 to 1, which lets more bits stay on.
            w.TypeName(folder + "deep01.tif");
            w.PressOk();
        });
        EXPECT_EQ(frame->DispatchCommand(1009), 1);
        EXPECT_TRUE(driver.Ran());
    }
    // After OK more bits stay on.
    EXPECT_EQ(job->MoreBitsScan, 1);
    EXPECT_EQ(job->FileFormatID, 1);
    EXPECT_EQ(job->JobName, "deep01.tif");
    // Switching off never asks.
    g_messages.clear();
    // The flag is 1 now, so the same command turns it off; no driver is needed since no dialog is
    // expected.
    EXPECT_EQ(frame->DispatchCommand(1009), 1);
    EXPECT_EQ(job->MoreBitsScan, 0);
    EXPECT_TRUE(g_messages.empty());
}

} // namespace

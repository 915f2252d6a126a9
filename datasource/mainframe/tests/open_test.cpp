// The application object and main frame lifecycle, and the open step.
#include "frame_fixture.h"

#include "help_launcher.h"
#include "helptopic.h"
#include "jobs/job_manager.h"
#include "mainframe_services.h"

#include <algorithm>

namespace {

using Lifecycle = MainFrameTest;
using OpenStep = MainFrameTest;

// Windows, controls and dialogs reach the main frame through its installed
// services while the library is loaded.
TEST_F(Lifecycle, AttachInstallsTheServicesOfTheUserInterface)
{
    // MainFrameServices() can be called before any attach and then answers false, while
    // GetDialogMainFrame() is null.
    EXPECT_EQ(GetDialogMainFrame(), nullptr);
    EXPECT_FALSE(MainFrameServices().UsesFilmHolder());
    UVeloraControl* frame = Attach();
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(GetDialogMainFrame(), nullptr);
    EXPECT_EQ(&MainFrameServices(), GetDialogMainFrame());
    EXPECT_FALSE(MainFrameServices().UsesFilmHolder());
    // The flag changes after the attach and the next call sees it, so the answer follows the
    // scanner's present state and is not one kept from the attach.
    fake.scanner.filmHolder = true;
    EXPECT_TRUE(MainFrameServices().UsesFilmHolder());
    EXPECT_EQ(MainFrameServices().GetPreviewWindow(), nullptr);
    EXPECT_EQ(MainFrameServices().GetDialogParent(), frame->GetDialogParent());
    EXPECT_EQ(MainFrameServices().GetSettingsFile(), frame->GetSettingsFile(false));
    // Every dialog's Help button reaches the help launcher.
    EXPECT_EQ(SetHelpTopicLauncher(ShowHelpTopic), &ShowHelpTopic);
    // Without a colour-management session nothing is matched.
    uint8_t row[6] = {1, 2, 3, 250, 251, 252};
    // A refusal must leave the caller's pixels as they were; the first and last bytes are compared
    // to show it.
    EXPECT_FALSE(MainFrameServices().ColorMatchBuffer(row, 6, nullptr));
    EXPECT_EQ(row[0], 1);
    EXPECT_EQ(row[5], 252);
    VeloraLibraryDetach();
    EXPECT_EQ(GetDialogMainFrame(), nullptr);
    EXPECT_EQ(SetHelpTopicLauncher(nullptr), nullptr);
}

TEST_F(Lifecycle, AttachMakesTheHiddenOffScreenFrameAndDetachRemovesIt)
{
    UVeloraControl* frame = Attach();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(GetVeloraControl(), frame);
    // The handle is kept apart from the frame because IsWindow is asked about it after the detach,
    // when the frame pointer must no longer be used.
    HWND window = frame->GetHandle();
    ASSERT_TRUE(IsWindow(window));
    EXPECT_FALSE(IsWindowVisible(window));
    RECT rect;
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, -100);
    EXPECT_EQ(rect.top, -100);
    // A captioned window is never smaller than the system's tracking minimum.
    EXPECT_EQ(rect.right - rect.left, std::max(50, GetSystemMetrics(SM_CXMINTRACK)));
    EXPECT_EQ(rect.bottom - rect.top, std::max(50, GetSystemMetrics(SM_CYMINTRACK)));
    char caption[64] = {};
    GetWindowTextA(window, caption, sizeof caption);
    EXPECT_STREQ(caption, "VeloraScan32 V4.71");
    EXPECT_EQ(fake.dialogState.scanTimeWindows, 1);
    EXPECT_FALSE(fake.dialogState.scanTimeShown);

    // A named mutex lives until its last handle is closed. The test therefore closes the handle it
    // opens here, or the check after the detach would still find the name even if the library had
    // let go of it.
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, "MutexToVeskDeviceChange");
    EXPECT_NE(mutex, nullptr);
    if (mutex)
        CloseHandle(mutex);

    VeloraLibraryDetach();
    EXPECT_EQ(GetVeloraControl(), nullptr);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "MutexToVeskDeviceChange"), nullptr);
}

TEST_F(Lifecycle, ScanTimeWindowShownWhenWinIniAsks)
{
    // The key has to be in win.ini before Attach, which decides whether the window is shown.
    // Writing a null value afterwards deletes the key, so tests that expect a hidden window are
    // not affected.
    WriteProfileStringA("Vesk", "ScanTime", "1");
    Attach();
    WriteProfileStringA("Vesk", "ScanTime", nullptr);
    EXPECT_TRUE(fake.dialogState.scanTimeShown);
}

TEST_F(OpenStep, WithoutTheLocalisationFileNoScannerIsTouched)
{
    // Attach still gives a frame without the file; it is InitMainFrame that fails, with one
    // message box and before the scanner is opened.
    DeleteFileA(local.path.c_str());
    UVeloraControl* frame = Attach();
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->InitMainFrame());
    EXPECT_EQ(fake.scanner.opens, 0);
    ASSERT_EQ(Boxes().size(), 1u);
}

TEST_F(OpenStep, MissingDriverNamesItsPathAndFails)
{
    // A missing driver stops the open before the first try at the scanner, and no job manager is
    // left behind.
    fake.scanner.driverLoaded = false;
    fake.scanner.driverPath = "C:\\windows\\KEMRA32.DLL";
    UVeloraControl* frame = Attach();
    EXPECT_FALSE(frame->InitMainFrame());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "Driver C:\\windows\\KEMRA32.DLL missing");
    EXPECT_EQ(fake.scanner.opens, 0);
    EXPECT_EQ(frame->GetJobManager(), nullptr);
}

TEST_F(OpenStep, ScannerOpeningAtOnceShowsOnlyTheSearchBox)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(fake.scanner.opens, 1);
    // One status box was made and none is still up, so the search box is taken down once the
    // scanner has opened.
    EXPECT_EQ(fake.dialogState.statusBoxes, 1);
    EXPECT_EQ(fake.dialogState.liveStatusBoxes, 0);
    EXPECT_EQ(fake.dialogState.tests, 0);
    ASSERT_NE(frame->GetJobManager(), nullptr);
    EXPECT_EQ(frame->GetJobManager()->Count(), 1);
    EXPECT_NE(frame->GetScanManager(), nullptr);
    EXPECT_NE(frame->colorMatchJob, nullptr);
    EXPECT_NE(frame->colorMatch, nullptr);
    EXPECT_TRUE(Boxes().empty());
}

// The link-test dialog's answer decides: OK retries, Cancel and a dialog that
// could not be built end the open.
TEST_F(OpenStep, FailedOpenRunsTheLinkTestUntilItGivesUp)
{
    // With failOpens 2, the first two opens fail and each is answered by 1 (IDOK), then the third
    // succeeds: 3 opens, 2 tests. With -1 every open fails, so 1 then 2 (IDCANCEL) gives 2 opens
    // and 2 tests. An answer of 0, or no answer at all, ends it after one of each.
    struct Case {
        int failOpens;
        std::vector<int> answers;
        bool opened;
        int opens;
        int tests;
    };
    const Case cases[] = {
        {2, {1, 1}, true, 3, 2},
        {-1, {1, 2}, false, 2, 2},
        {-1, {0}, false, 1, 1},
        {-1, {}, false, 1, 1},
    };
    for (const Case& k : cases) {
        // The fakes count across attaches, so both are made new for each case before Attach;
        // otherwise the counts of the case before would be added.
        fake.scanner = FakeScannerState{};
        fake.scanner.failOpens = k.failOpens;
        fake.dialogState = FakeDialogState{};
        fake.dialogState.testAnswers = k.answers;
        UVeloraControl* frame = Attach();
        EXPECT_EQ(frame->InitMainFrame(), k.opened);
        EXPECT_EQ(fake.scanner.opens, k.opens);
        EXPECT_EQ(fake.dialogState.tests, k.tests);
        // One search box serves all the tries of an open, however often it is repeated, and it is
        // gone on failure as well as on success.
        EXPECT_EQ(fake.dialogState.statusBoxes, 1);
        EXPECT_EQ(fake.dialogState.liveStatusBoxes, 0);
        VeloraLibraryDetach();
    }
}

TEST_F(OpenStep, PreviewAreaFollowsThePreviewSize)
{
    fake.scanner.area = TRect(0, 0, 10200, 14040);
    // The version has to be there for the saved values to count; with 0.5 in its place,
    // DamagedSettingsGiveDefaultsAndTheFileSurvives gets the defaults.
    PutSetting("ControlVersion", "1.0");
    PutSetting("PreviewSizeId", "1017");
    PutSetting("PreviewRectLeft", "1");
    PutSetting("PreviewRectTop", "2");
    PutSetting("PreviewRectRight", "3000");
    PutSetting("PreviewRectBottom", "4000");
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    // Size 1017 is centred across the scan area but starts at its top: (10200 - 9921) / 2 = 139 in
    // whole numbers, so the area runs from 139 to 10060 and from 0 to 14031.
    const LONG left = (10200 - 9921) / 2;
    EXPECT_EQ(frame->previewRect, TRect(left, 0, left + 9921, 14031));
    VeloraLibraryDetach();

    // Size 1019 takes the saved rectangle as it stands. The library is detached before each
    // change, so the next Open reads the new value.
    PutSetting("PreviewSizeId", "1019");
    frame = Open();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->previewRect, TRect(1, 2, 3000, 4000));
    VeloraLibraryDetach();

    // The saved rectangle is still in the file, but size 1018 passes over it and takes the whole
    // scan area.
    PutSetting("PreviewSizeId", "1018");
    frame = Open();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->previewRect, TRect(0, 0, 10200, 14040));
}

TEST_F(OpenStep, CurrentJobComesFromTheSettingsFile)
{
    const std::string file = settings.path;
    PutJob("JobSection", "JobVersion", "1.000000", file);
    PutJob("JobSection", "ScanMode", "1243", file);
    PutJob("JobSection", "ResolutionID", "1299", file);
    PutJob("JobSection", "ScanRectLeft", "0", file);
    PutJob("JobSection", "ScanRectTop", "0", file);
    // The right edge lies far beyond the scan area and is cut to 10200, while the bottom edge of
    // 1200 fits and stays.
    PutJob("JobSection", "ScanRectRight", "50000", file);
    PutJob("JobSection", "ScanRectBottom", "1200", file);
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    UScanJob* job = frame->GetCurrentJob();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->ScanMode, 1243);
    EXPECT_EQ(job->ResolutionID, 1299);
    // The frame was brought into the scan area.
    EXPECT_EQ(job->ScanRect, TRect(0, 0, 10200, 1200));
}

TEST_F(OpenStep, DamagedSettingsGiveDefaultsAndTheFileSurvives)
{
    // In turn: bytes that are no settings at all, a version that is not accepted although its
    // operator type 1942 is a valid one, a file without the Setting section, and accepted versions
    // whose values are each out of range. All of them must end in the same defaults.
    const char* damaged[] = {
        "\x01\x7f garbage \xff\n",
        "[Setting]\nControlVersion=0.5\nOperatorType=1942\n",
        "[Other]\nControlVersion=1.0\n",
        "[Setting]\nControlVersion=1.0\nOperatorType=7\nViewUnit=-3\nPreviewSizeId=99\n"
        "PreviewDpi=0\nPixelPickerType=1\nScaleUnit=0\nScanType=5\n"
        "[JobSection]\nJobVersion=1.0\nScanMode=99999\n",
    };
    for (const char* content : damaged) {
        // The temporary stream closes the file at the end of the statement, before Open reads it.
        // Binary mode keeps the line ends as written, which the comparison below depends on.
        std::ofstream(settings.path, std::ios::binary | std::ios::trunc) << content;
        UVeloraControl* frame = Open();
        ASSERT_NE(frame, nullptr) << content;
        EXPECT_EQ(frame->operatorType, 1940);
        EXPECT_EQ(frame->viewUnit, 1031);
        EXPECT_EQ(frame->previewSizeId, 1018);
        EXPECT_EQ(frame->previewDpi, 100);
        EXPECT_EQ(frame->pixelPickerType, 2041);
        EXPECT_EQ(frame->scaleUnit, 2036);
        EXPECT_EQ(frame->scanType, 1970);
        EXPECT_EQ(frame->GetCurrentJob()->ScanMode, 1241);
        VeloraLibraryDetach();
        // Compared after the detach, so that a write on opening or on closing would show.
        EXPECT_EQ(FileText(settings.path), content);
    }
}

TEST_F(OpenStep, SecondOpenReplacesTheManagersOfTheFirst)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    UJobManager* first = frame->GetJobManager();
    // The second job marks this manager: a count of 1 after reopening proves that a new one took
    // its place. Comparing addresses would not, as freed memory can be used again.
    first->DuplicateCurrent();
    EXPECT_EQ(first->Count(), 2);
    EXPECT_EQ(frame->CloseSource(), 1);
    // The same frame is opened again without a detach in between. The pointer to the first manager
    // must not be used from here on.
    ASSERT_TRUE(frame->InitMainFrame());
    EXPECT_EQ(fake.engine.engines, 2);
    EXPECT_GE(fake.engine.endScans, 1);
    EXPECT_EQ(frame->GetJobManager()->Count(), 1);
}

TEST_F(OpenStep, SeveralStillImageScannersAreOfferedForChoice)
{
    // The choice counts from 0, so 2 picks scanner-c. When the dialog is cancelled its choice of 1
    // is ignored and the first device is taken, and the open still succeeds. With one device or
    // none there is no dialog and the device name stays empty.
    struct Case {
        std::vector<std::string> devices;
        bool ok;
        int choice;
        int dialogs;
        const char* chosen;
    };
    const Case cases[] = {
        {{"scanner-a", "scanner-b", "scanner-c"}, true, 2, 1, "scanner-c"},
        {{"scanner-a", "scanner-b"}, false, 1, 1, "scanner-a"},
        {{"scanner-a"}, true, 0, 0, ""},
        {{}, true, 0, 0, ""},
    };
    for (const Case& k : cases) {
        fake.scanner = FakeScannerState{};
        // The fresh state has to be switched to still image devices before Open, which is when
        // they are listed.
        fake.scanner.sti = true;
        fake.scanner.devices = k.devices;
        fake.dialogState = FakeDialogState{};
        fake.dialogState.chooseOk = k.ok;
        fake.dialogState.choice = k.choice;
        ASSERT_NE(Open(), nullptr);
        EXPECT_EQ(fake.dialogState.choices, k.dialogs);
        EXPECT_EQ(fake.scanner.deviceName, k.chosen);
        // One search box for the enumeration, one for the open.
        EXPECT_EQ(fake.dialogState.statusBoxes, 2);
        VeloraLibraryDetach();
    }
}

TEST_F(OpenStep, DisableHidesAndKeepsEverything)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    // The flag is set by hand, so the hide step has something to hide without the enable step
    // being run first.
    frame->uiShown = 1;
    EXPECT_EQ(frame->HideMainUi(), 1);
    EXPECT_FALSE(frame->IsUiShown());
    // Hiding leaves the job manager and the open scanner in place; ending those is not part of
    // this step.
    EXPECT_NE(frame->GetJobManager(), nullptr);
    EXPECT_TRUE(fake.scanner.opened);
}

} // namespace

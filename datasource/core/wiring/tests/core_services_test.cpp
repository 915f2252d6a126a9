// The installed answers against the real data source object, scanner facade,
// scan jobs, outside-program folders and progress box.
#include "wiring/core_services.h"

#include "engine_testing.h"
#include "facade_scanner_testing.h"
#include "ipm_testing.h"
#include "jobs/job_manager.h"
#include "jobs/scan_job.h"

#include "host_indicators.h"
#include "shown_status_box.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

VESK_ASPI_TEST_PROGRAM();

namespace {

using ipmtest::IpmPathSetting;
using ipmtest::ScratchFolder;

// The main frame's part of the host: full control, no profile menus.
class FrameHost : public UCoreJobHost {
public:
    int GetControlMode() override { return kControlFull; }
    HMENU GetRgbPrinterProfileMenu() override { return nullptr; }
    HMENU GetCmykPrinterProfileMenu() override { return nullptr; }
};

class InstalledServices {
public:
    InstalledServices() { InstallCoreServices(host); }
    ~InstalledServices() { RemoveCoreServices(); }
    InstalledServices(const InstalledServices&) = delete;
    InstalledServices& operator=(const InstalledServices&) = delete;

private:
    FrameHost host;
};

struct HostCase {
    const char* manufacturer;
    const char* product;
    int kind;
};

void PrintTo(const HostCase& c, std::ostream* out)
{
    *out << c.manufacturer << " / " << c.product;
}

class HostKindTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostKindTest, JobsAndTheProgramBindingSeeTheHostTheSourceRecognised)
{
    const HostCase& c = GetParam();
    InstalledServices services;
    ScratchFolder program{"wiringipm"};
    const std::string exe = program.Path() + "\\IPM.EXE";
    ASSERT_TRUE(ipmtest::WriteFileText(exe, "placeholder"));
    IpmPathSetting ipmPath{exe.c_str()};

    HostIndicators open(c.manufacturer, "Family", c.product, true);
    ASSERT_TRUE(open.Ready());
    EXPECT_EQ(GetJobHost().GetHostKind(), c.kind);
    // The kit as host is the program running; no program window runs here.
    EXPECT_EQ(UIpm().IsRunning(), c.kind == kHostKindProcessingKit);

    // A new job of the kit's host scans to a file in the program's output folder.
    UScanJob job;
    if (c.kind == kHostKindProcessingKit) {
        std::string done = program.Path() + "\\done\\";
        for (char& ch : done)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(job.JobPath, done);
        EXPECT_EQ(job.ScanToFile, 1);
    } else {
        EXPECT_EQ(job.JobPath, GetCurrentFolder());
        EXPECT_EQ(job.ScanToFile, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostKindTest,
                         ::testing::Values(HostCase{"vuzadado", "Kit", kHostKindProcessingKit},
                                           HostCase{"Adobe", "Photoshop", 0},
                                           HostCase{"Vesk Test", "Test Host", 4}),
                         [](const ::testing::TestParamInfo<HostCase>& info) {
                             return "Kind" + std::to_string(info.param.kind);
                         });

// --- Against the scanner facade and the simulated scanner ------------------

class WithScanner : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(aspi_test::RunsAs("win95"));
        ASSERT_TRUE(scanner.Ok()) << "driver error " << scanner.Facade().ErrorRecord().errorCode;
    }
    FacadeWithSimulator scanner{"Nuvra 5800S"};
    InstalledServices services;
};

TEST_F(WithScanner, AJobsScanAreaIsTheScannersFlatbed)
{
    // 8.5 x 11.7 inch at 600 dpi, in 1/1200 inch.
    UScanJob job;
    EXPECT_EQ(job.GetScanArea(), TRect(0, 0, 10200, 14040));
    // The frame inside the bed: no alternative lens, so never the high-power one.
    job.LensControl = kLensHighPower;
    EXPECT_FALSE(job.UsesHighPowerLens());
}

// A short-form preset (version 1): 124-byte header, curves, 72-byte tail.
class PresetBytes {
public:
    PresetBytes() : bytes(124, 0) { Put(0, 1); }
    void Put(size_t offset, int value)
    {
        if (bytes.size() < offset + 2)
            bytes.resize(offset + 2, 0);
        bytes[offset] = char((value >> 8) & 0xFF);
        bytes[offset + 1] = char(value & 0xFF);
    }
    bool Write(const std::string& path) const
    {
        return ipmtest::WriteFileText(path, std::string(bytes.begin(), bytes.end()));
    }
    std::vector<char> bytes;
};

TEST_F(WithScanner, AFactoryPresetOfTheScannersModelChangesTheJob)
{
    ScratchFolder program{"wiringpreset"};
    const std::string exe = program.Path() + "\\IPM.EXE";
    ASSERT_TRUE(ipmtest::WriteFileText(exe, "placeholder"));
    IpmPathSetting ipmPath{exe.c_str()};
    const std::string modules = program.MakeFolder("data\\modules");

    // The colour preset of the flatbed for the Nuvra 5800S.
    PresetBytes preset;
    preset.Put(28, 42);  // brightness
    for (int c = 0; c < 4; ++c) {
        preset.Put(34 + 2 * c, 240 - c);  // highlight red, green, blue, master
        preset.Put(42 + 2 * c, 10 + c);   // shadow
        preset.Put(50 + 2 * c, 110 + c);  // gamma x 100
    }
    preset.Put(122, 1);        // one curve: the master one of a colour job
    preset.Put(124, 1);        // one point: output 200 at input 100
    preset.bytes.push_back(char(200));
    preset.bytes.push_back(100);
    const size_t tail = preset.bytes.size();
    preset.Put(tail + 24, 250);  // output highlight master and gray
    preset.Put(tail + 70, 0);    // the tail's full length
    ASSERT_TRUE(preset.Write(modules + "\\N58S_C_R.DAT"));

    UScanJob job;
    job.ScanMode = kModeRgb;
    job.ApplyFactoryPreset(true);
    EXPECT_EQ(job.ScanMode, kModeRgb);
    EXPECT_EQ(job.Brightness, 42);
    EXPECT_EQ(job.Highlight.At(kChannelRed), 240);
    EXPECT_EQ(job.Highlight.At(kChannelMaster), 237);
    EXPECT_EQ(job.Highlight.At(kChannelGray), 237);
    EXPECT_EQ(job.Shadow.At(kChannelBlue), 12);
    EXPECT_EQ(job.Gamma.At(kChannelMaster), 113);
    EXPECT_EQ(job.OutHighlight.At(kChannelMaster), 250);
    bool hasPoint = false;
    for (int i = 0; i < job.MasterCurve.PointCount(); ++i)
        hasPoint = hasPoint || (job.MasterCurve.GetPoint(i).x == 100 && job.MasterCurve.GetPoint(i).y == 200);
    EXPECT_TRUE(hasPoint);

    // The gray preset is missing: the job's tone settings go back to their defaults.
    UScanJob gray;
    gray.ScanMode = kModeGray;
    gray.Brightness = 42;
    gray.ApplyFactoryPreset(false);
    EXPECT_EQ(gray.ScanMode, kModeGray);
    EXPECT_EQ(gray.Brightness, 0);
}

TEST_F(WithScanner, TheDescriptorTellsTheCurrentJobAndTheScanner)
{
    FakeMainControl control;
    UJobManager jobs;
    control.jobs = &jobs;
    auto* job = new UScanJob;
    job->ScanMode = kModeGray;
    jobs.AddJob(job);
    ASSERT_EQ(jobs.GetCurrentJob(), job);

    char record[kIpmScannerRecordSize];
    BuildIpmScannerRecord(record);
    const std::string text(record, 38);
    // Gray "1", reflective "R", the model's name, the firmware's first four
    // characters, and 100 dpi against 600 optical: above 600 / 8, class 2.
    EXPECT_EQ(text, "1 R VESK     Nuvra 5800S      V1.2 [2]");
    EXPECT_EQ(std::string(record + 38, 10), std::string(10, '\0'));
}

// --- The progress box --------------------------------------------------------

bool abortClicked = false;

void CALLBACK ClickAbortOfShownBox(HWND, UINT, UINT_PTR, DWORD)
{
    if (HWND box = FindShownStatusBox(); box && !abortClicked)
        abortClicked = PostMessageA(GetDlgItem(box, kIdAbort), BM_CLICK, 0, 0) != 0;
}

TEST(ProgressBox, AnAbortClickOnTheShownBoxEndsTheProcessorWait)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    InstalledServices services;
    ScratchFolder folder{"wiringwait"};
    std::unique_ptr<IpmStatusBox> box = MakeIpmStatusBox(true, false);
    abortClicked = false;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, ClickAbortOfShownBox);
    // The result never comes: only the click ends the wait.
    const IpmWaitResult result = WaitForProcessorResult(*box, folder.Path() + "\\uipm.tif");
    KillTimer(nullptr, timer);
    EXPECT_EQ(result, IpmWaitResult::Aborted);
    EXPECT_TRUE(abortClicked);
}

TEST(ProgressBox, TheLaunchBoxHidesItsAbortButton)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    std::unique_ptr<IpmStatusBox> box = MakeIpmStatusBox(true, true);
    box->SetTextById(kTextLaunchIpm);
    box->ShowStatus(true);
    box->BringToTop();
    EXPECT_TRUE(box->IsShown());
    HWND window = FindShownStatusBox();
    ASSERT_NE(window, nullptr);
    RECT frame, abort;
    GetWindowRect(window, &frame);
    GetWindowRect(GetDlgItem(window, kIdAbort), &abort);
    EXPECT_LE(frame.bottom, abort.top);
    box->ShowStatus(false);
    EXPECT_FALSE(box->IsShown());
}

// Records the progress boxes this thread shows, and whether their Abort
// button lay outside them when they were shown.
struct ShownBoxes {
    int shown = 0;
    bool abortOutside = false;
};
ShownBoxes shownBoxes;

LRESULT CALLBACK RecordShownBoxes(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && call->message == WM_SHOWWINDOW && call->wParam) {
        if (HWND abort = GetDlgItem(call->hwnd, kIdAbort)) {
            RECT frame, button;
            GetWindowRect(call->hwnd, &frame);
            GetWindowRect(abort, &button);
            ++shownBoxes.shown;
            shownBoxes.abortOutside = frame.bottom <= button.top;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(ProgressBox, TheProgramsLaunchShowsTheSourcesBox)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    InstalledServices services;
    ScratchFolder program{"wiringlaunch"};
    const std::string exe = program.Path() + "\\IPM.EXE";
    ASSERT_TRUE(CopyFileA((ipmtest::BuildDir() + "IPM.EXE").c_str(), exe.c_str(), FALSE));
    IpmPathSetting ipmPath{exe.c_str()};

    shownBoxes = {};
    HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, RecordShownBoxes, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    const bool launched = UIpm().Launch();
    UnhookWindowsHookEx(hook);
    EXPECT_TRUE(launched);
    EXPECT_EQ(shownBoxes.shown, 1);
    EXPECT_TRUE(shownBoxes.abortOutside);

    // Closed and awaited, so the folder can go.
    if (HWND window = FindWindowA("UIW_WINDOW", "vuzadado IPM"))
        PostMessageA(window, WM_CLOSE, 0, 0);
    const std::string marker = program.Path() + "\\data\\service\\ipm2";
    for (int i = 0; i < 100 && GetFileAttributesA(marker.c_str()) != INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(50);
    for (int i = 0; i < 100 && !DeleteFileA(exe.c_str()); ++i)
        Sleep(50);
}

}  // namespace

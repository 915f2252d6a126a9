// mardo32.exe as its own process, on a scanner of the prefix's scanner file:
// its window is found by the process and worked from here as a user would.
#include "program_windows.h"
#include "windows_files.h"
#include "wine_test_setup.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr int kTest = 22009;
constexpr int kExit = 22015;
constexpr int kStatus = 3277;
constexpr int kModel = 3270;
// The scanner error box's message and solution.
constexpr int kErrorText = 3290;
constexpr int kSolutionText = 3291;
constexpr int kQuestionText = 21223;
constexpr char kMutexName[] = "MutexToVeskDeviceChange";

using program_windows::Click;
using program_windows::Text;
using program_windows::WaitForText;
using program_windows::WaitForWindow;

class TestProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(wine_test::InstallFromProgramFolder("KEMRA32.DLL", driver.path));
        ASSERT_TRUE(wine_test::InstallFromProgramFolder("velora40.loc", local.path));
        std::ofstream(scanners.path, std::ios::binary | std::ios::trunc)
            << "[Scanner]\r\nTransport=sti\r\nProduct=Dorvan D-52\r\n";
    }
    void TearDown() override
    {
        if (process.hProcess) {
            if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(process.hProcess, 1);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
    bool Start(WORD showCommand)
    {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = showCommand;
        std::string commandLine = wine_test::QuotedProgram("mardo32.exe");
        return CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &process) != 0;
    }
    DWORD WaitForExit()
    {
        if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0)
            return DWORD(-1);
        DWORD code = DWORD(-1);
        GetExitCodeProcess(process.hProcess, &code);
        return code;
    }

    SavedFile driver{"KEMRA32.DLL"};
    SavedFile local{"velora40.loc"};
    SavedFile scanners{"vesksim.ini"};
    PROCESS_INFORMATION process{};
};

TEST_F(TestProgram, TestsTheLinkScansAndEndsWithExit)
{
    ASSERT_TRUE(Start(SW_SHOWNORMAL));
    HWND window = WaitForWindow(process.dwProcessId, kTest);
    ASSERT_NE(window, nullptr);
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, kMutexName);
    EXPECT_NE(mutex, nullptr) << "the device-change mutex exists while the program runs";
    if (mutex)
        CloseHandle(mutex);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_FALSE(IsIconic(window));

    Click(window, kTest);
    // After a good link the program offers the test scan.
    HWND question = WaitForWindow(process.dwProcessId, kQuestionText);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(Text(window, kModel), "Dorvan D-52");
    Click(question, 22000);
    EXPECT_TRUE(WaitForText(window, kStatus, "The test scan worked.")) << Text(window, kStatus);

    Click(window, kExit);
    EXPECT_EQ(WaitForExit(), 0u);

    // The scanner is free for another process: its link test succeeds (the
    // test scan is offered only after a good link).
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    process = {};
    ASSERT_TRUE(Start(SW_SHOWNORMAL));
    window = WaitForWindow(process.dwProcessId, kTest);
    ASSERT_NE(window, nullptr);
    Click(window, kTest);
    question = WaitForWindow(process.dwProcessId, kQuestionText);
    ASSERT_NE(question, nullptr);
    Click(question, 22001);
    Click(window, kExit);
    EXPECT_EQ(WaitForExit(), 0u);
}

TEST_F(TestProgram, ShowCommandsAndOtherEnds)
{
    struct Case {
        WORD show;
        bool minimised;
    } cases[] = {{SW_SHOWMINNOACTIVE, true}, {SW_SHOWMAXIMIZED, false}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Start(c.show));
        HWND window = nullptr;
        for (int tries = 0; tries < 1500 && !window; ++tries) {
            window = program_windows::Find(process.dwProcessId, kTest);
            Sleep(20);
        }
        ASSERT_NE(window, nullptr);
        // The show command is applied before the program first waits for input.
        ASSERT_EQ(WaitForInputIdle(process.hProcess, 30000), 0u) << c.show;
        EXPECT_EQ(IsIconic(window) != FALSE, c.minimised) << c.show;
        EXPECT_FALSE(IsZoomed(window)) << c.show;
        // Closed otherwise than by Exit, it ends all the same.
        PostMessageA(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(WaitForExit(), 0u) << c.show;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        process = {};
    }
}

TEST_F(TestProgram, WithoutTextsItSaysSoAndEnds)
{
    DeleteFileA(local.path.c_str());
    ASSERT_TRUE(Start(SW_SHOWNORMAL));
    // The loader's message box, closed as a user would.
    HWND box = WaitForWindow(process.dwProcessId, 0xFFFF);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(GetDlgItem(box, kTest), nullptr);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(WaitForExit(), 0u);
}

// No scanner on the Still Image path: the link test's error box says the
// scanner cannot be reached, in the shipped words, and asks nothing about a
// SCSI ID, which such a scanner does not have.
TEST_F(TestProgram, UnreachableStillImageScannerIsNotAskedForItsScsiId)
{
    std::ofstream(scanners.path, std::ios::binary | std::ios::trunc) << "[Scanner]\r\nTransport=sti\r\n";
    ASSERT_TRUE(Start(SW_SHOWNORMAL));
    HWND window = WaitForWindow(process.dwProcessId, kTest);
    ASSERT_NE(window, nullptr);
    Click(window, kTest);
    HWND error = WaitForWindow(process.dwProcessId, kSolutionText);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(Text(error, kErrorText), "The scanner cannot be reached.");
    const std::string solution = Text(error, kSolutionText);
    EXPECT_NE(solution.find("The scanner is switched on."), std::string::npos) << solution;
    EXPECT_EQ(solution.find("SCSI"), std::string::npos) << solution;
    Click(error, 22000);
    Click(window, kExit);
    EXPECT_EQ(WaitForExit(), 0u);
}

TEST(TestProgramExport, DataSourceNameIsTheProgramsOwn)
{
    HMODULE program = LoadLibraryA((wine_test::ProgramFolder() + "mardo32.exe").c_str());
    ASSERT_NE(program, nullptr);
    using NameFn = int(WINAPI*)(char*);
    auto name = reinterpret_cast<NameFn>(GetProcAddress(program, "GetDataSourceName"));
    ASSERT_NE(name, nullptr);
    char text[18] = {};
    EXPECT_EQ(name(text), 1);
    EXPECT_STREQ(text, "VeloraScan32 V4.0");
    FreeLibrary(program);
}

// An icon of a module drawn over white at the large size, 0xRRGGBB by row.
std::vector<uint32_t> DrawnIcon(const char* file, int id)
{
    std::vector<uint32_t> drawn;
    HMODULE module = LoadLibraryExA((wine_test::ProgramFolder() + file).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return drawn;
    HICON icon = static_cast<HICON>(LoadImageA(module, MAKEINTRESOURCEA(id), IMAGE_ICON, 32, 32, 0));
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 32, -32, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    uint32_t* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    if (icon && bitmap) {
        HGDIOBJ previous = SelectObject(dc, bitmap);
        std::fill(bits, bits + 32 * 32, 0xFFFFFFu);
        if (DrawIconEx(dc, 0, 0, icon, 32, 32, 0, nullptr, DI_NORMAL)) {
            GdiFlush();
            for (int i = 0; i < 32 * 32; ++i)
                drawn.push_back(bits[i] & 0xFFFFFF);
        }
        SelectObject(dc, previous);
    }
    if (bitmap)
        DeleteObject(bitmap);
    DeleteDC(dc);
    if (icon)
        DestroyIcon(icon);
    FreeLibrary(module);
    return drawn;
}

// The program's own icon: a gray lid, a light gray body with a blue light
// bar and a green lamp, nothing around it.
TEST(TestProgramIcon, ShowsTheScannerLidOverTheLightBar)
{
    const std::vector<uint32_t> drawn = DrawnIcon("mardo32.exe", 100);
    ASSERT_EQ(drawn.size(), 32u * 32u);
    const struct {
        int x, y;
        uint32_t rgb;
        const char* what;
    } points[] = {
        {0, 0, 0xFFFFFF, "clear corner"},      {15, 8, 0x808080, "lid"},   {15, 12, 0xC0C0C0, "body"},
        {15, 16, 0x0000FF, "light bar"},      {24, 22, 0x00A000, "lamp"}, {15, 29, 0xFFFFFF, "clear below"},
    };
    for (const auto& p : points)
        EXPECT_EQ(drawn[size_t(p.y) * 32 + p.x], p.rgb) << p.what;
}

// The data source's windows made in the program show the data source's own
// icons, not pictures of the program's icon under their numbers.
TEST(TestProgramIcon, DataSourceIconsAreTheDataSources)
{
    const std::vector<uint32_t> program = DrawnIcon("mardo32.exe", 100);
    for (int id : {101, 110, 111, 112, 113}) {
        const std::vector<uint32_t> shown = DrawnIcon("mardo32.exe", id);
        ASSERT_EQ(shown.size(), 32u * 32u) << id;
        EXPECT_EQ(shown, DrawnIcon("velora32.ds", id)) << id;
        EXPECT_NE(shown, program) << id;
    }
}

} // namespace

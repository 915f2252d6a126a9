// The enable step with a user interface through the source manager, down to
// the simulated scanner behind the driver library and the ASPI stand-in:
// the four tool windows appear, the whole screen is captured (BMP files in
// the current folder, turned into PNG pictures by the host script), and
// closing the source leaves no window.
#include <aspi32.h>
#include <aspi_test_setup.h>
#include <sim/simulated_scanner.h>

#include "box_closer.h"
#include "screen_capture.h"
#include "twain_host.h"
#include "windows_files.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

VESK_ASPI_TEST_PROGRAM();

namespace {

constexpr char kVeloraName[] = "VeloraScan32 V4.71";
constexpr char kTexts[] =
    "DlgSearchScanner Searching\n"
    "MenuShortcutPreviewWnd Preview*\n"
    "TipWindowScanControl Control*\n"
    "MenuShortcutJobListWnd Jobs*\n"
    "MenuInfo Info*\n";

RECT ScreenRect(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

// The splash as the screen shows it just before it goes.
screen_capture::Capture& SplashShot()
{
    static screen_capture::Capture shot;
    return shot;
}

bool IsSplash(HWND window)
{
    const LONG style = GetWindowLongA(window, GWL_STYLE);
    return (style & WS_POPUP) && (style & WS_CAPTION) == WS_BORDER && IsWindowVisible(window);
}

BOOL CALLBACK CaptureIfSplash(HWND window, LPARAM)
{
    if (IsSplash(window) && SplashShot().width == 0)
        SplashShot() = screen_capture::CaptureScreenArea(window);
    return TRUE;
}

// Just before the first tool window is made the splash stands alone.
LRESULT CALLBACK CaptureSplash(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        const CREATESTRUCTA* create = reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs;
        if (create->lpszName && !IS_INTRESOURCE(create->lpszName) && std::string(create->lpszName) == "Preview*")
            EnumThreadWindows(GetCurrentThreadId(), CaptureIfSplash, 0);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

class UiStack : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(aspi_test::RunsAsWindows9x());
        ASSERT_TRUE(wine_test::InstallFromProgramFolder("KEMRA32.DLL", driver.path));
        std::ofstream(local.path, std::ios::binary | std::ios::trunc) << kTexts;
        DeleteFileA(settings.path.c_str());
        aspi = LoadLibraryA(aspi_test::SystemFolderStandIn().c_str());
        ASSERT_NE(aspi, nullptr);
        attach = reinterpret_cast<AspiSimAttachFn>(GetProcAddress(aspi, "AspiSimAttach"));
        detachAll = reinterpret_cast<AspiSimDetachAllFn>(GetProcAddress(aspi, "AspiSimDetachAll"));
        ASSERT_TRUE(attach && detachAll);
        detachAll();
        scanner = std::make_unique<sim::SimulatedScanner>(sim::SimScannerConfig::ForProduct("Dorvan D-52"));
        attach(0, 5, scanner.get());
    }
    void TearDown() override
    {
        if (detachAll)
            detachAll();
        if (aspi)
            FreeLibrary(aspi);
    }

    SavedFile driver{"KEMRA32.DLL"};
    SavedFile local{"velora40.loc"};
    SavedFile settings{"velora32.ini"};
    SavedFile cache{"UPREVIEW.TMP"};
    HMODULE aspi = nullptr;
    AspiSimAttachFn attach = nullptr;
    AspiSimDetachAllFn detachAll = nullptr;
    std::unique_ptr<sim::SimulatedScanner> scanner;
};

TEST_F(UiStack, ShowUiBringsTheFourWindowsAndCloseLeavesNone)
{
    BoxCloser boxes;
    TwainHost host;
    ASSERT_TRUE(host.OpenManager());
    const int windowsBefore = CountThreadWindows();
    ASSERT_EQ(host.OpenSource(kVeloraName), TWRC_SUCCESS);
    HHOOK hook = SetWindowsHookExA(WH_CBT, CaptureSplash, nullptr, GetCurrentThreadId());
    ASSERT_EQ(host.Enable(true), TWRC_SUCCESS);
    UnhookWindowsHookEx(hook);
    screen_capture::Pump(200);

    // The splash: the product picture with the version in yellow.
    const screen_capture::Capture& splash = SplashShot();
    ASSERT_GT(splash.width, 0);
    EXPECT_TRUE(screen_capture::WriteBmp(splash, "enable_splash.bmp"));
    int yellow = 0;
    for (uint32_t p : splash.pixels)
        yellow += p == 0xFFD71Du;
    EXPECT_GT(yellow, 50);

    HWND preview = FindWindowA(nullptr, "Preview*");
    HWND control = FindWindowA(nullptr, "Control*");
    HWND jobs = FindWindowA(nullptr, "Jobs*");
    HWND info = FindWindowA(nullptr, "Info*");
    ASSERT_NE(preview, nullptr);
    ASSERT_NE(control, nullptr);
    ASSERT_NE(jobs, nullptr);
    ASSERT_NE(info, nullptr);
    for (HWND w : {preview, control, jobs, info})
        EXPECT_TRUE(IsWindowVisible(w));
    // Default places: the control panel at the origin, the preview window
    // to its right, the job list below the control panel's height.
    const RECT c = ScreenRect(control);
    EXPECT_EQ(c.left, 0);
    EXPECT_EQ(c.top, 0);
    EXPECT_EQ(ScreenRect(preview).left, c.right);
    EXPECT_EQ(ScreenRect(jobs).top, c.bottom - c.top);
    EXPECT_EQ(ScreenRect(jobs).right, ScreenRect(info).right);

    screen_capture::Capture shot = screen_capture::CaptureScreenArea(GetDesktopWindow());
    EXPECT_TRUE(screen_capture::WriteBmp(shot, "enable_default.bmp"));
    ASSERT_GT(shot.width, 0);
    // The control panel's texture: many colours inside its client area.
    std::set<uint32_t> colours;
    for (int y = c.top + 40; y < c.bottom - 10; y += 3)
        for (int x = c.left + 10; x < c.right - 10; x += 3)
            colours.insert(shot.At(x, y));
    EXPECT_GT(colours.size(), 8u);

    EXPECT_EQ(host.Disable(), TWRC_SUCCESS);
    EXPECT_EQ(host.CloseSource(), TWRC_SUCCESS);
    EXPECT_EQ(GetModuleHandleA("velora32.ds"), nullptr);
    EXPECT_EQ(CountThreadWindows(), windowsBefore);
    host.CloseManager();
}

void PutRect(const std::string& file, const char* prefix, const RECT& r)
{
    const char* words[] = {"Left", "Top", "Right", "Bottom"};
    const LONG values[] = {r.left, r.top, r.right, r.bottom};
    for (int i = 0; i < 4; ++i)
        WritePrivateProfileStringA("Setting", (std::string(prefix) + words[i]).c_str(),
                                   std::to_string(values[i]).c_str(), file.c_str());
}

// Saved places, a line-art job, then the Tab key minimising the three tool
// windows.
TEST_F(UiStack, SavedPlacesLineArtAndTab)
{
    WritePrivateProfileStringA("Setting", "ControlVersion", "1.0", settings.path.c_str());
    PutRect(settings.path, "WndControlRect", {600, 420, 833, 733});
    PutRect(settings.path, "WndJobListRect", {20, 500, 397, 663});
    BoxCloser boxes;
    TwainHost host;
    ASSERT_TRUE(host.OpenManager());
    ASSERT_EQ(host.OpenSource(kVeloraName), TWRC_SUCCESS);
    EXPECT_EQ(host.SetOneValue(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW), TWRC_SUCCESS);
    ASSERT_EQ(host.Enable(true), TWRC_SUCCESS);
    screen_capture::Pump(200);
    HWND preview = FindWindowA(nullptr, "Preview*");
    HWND control = FindWindowA(nullptr, "Control*");
    HWND jobs = FindWindowA(nullptr, "Jobs*");
    HWND info = FindWindowA(nullptr, "Info*");
    ASSERT_TRUE(preview && control && jobs && info);
    EXPECT_EQ(ScreenRect(control).left, 600);
    EXPECT_EQ(ScreenRect(control).top, 420);
    EXPECT_EQ(ScreenRect(jobs).left, 20);
    EXPECT_EQ(ScreenRect(jobs).top, 500);
    screen_capture::Capture shot = screen_capture::CaptureScreenArea(GetDesktopWindow());
    EXPECT_TRUE(screen_capture::WriteBmp(shot, "enable_saved_lineart.bmp"));
    // The current job's thumbnail outline: red pixels in the job list.
    const RECT j = ScreenRect(jobs);
    int red = 0;
    for (int y = j.top; y < j.bottom; ++y)
        for (int x = std::max<LONG>(j.left, 0); x < j.right && x < shot.width; ++x) {
            const uint32_t p = shot.At(x, y);
            red += ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) < 0x40 && (p & 0xFF) < 0x40;
        }
    EXPECT_GT(red, 40);

    PostMessageA(preview, WM_KEYDOWN, VK_TAB, 0);
    host.Pump(100, false);
    screen_capture::Pump(100);
    EXPECT_TRUE(IsIconic(control));
    EXPECT_TRUE(IsIconic(jobs));
    EXPECT_TRUE(IsIconic(info));
    EXPECT_FALSE(IsIconic(preview));
    shot = screen_capture::CaptureScreenArea(GetDesktopWindow());
    EXPECT_TRUE(screen_capture::WriteBmp(shot, "enable_tab.bmp"));

    EXPECT_EQ(host.Disable(), TWRC_SUCCESS);
    EXPECT_EQ(host.CloseSource(), TWRC_SUCCESS);
    host.CloseManager();
}

} // namespace

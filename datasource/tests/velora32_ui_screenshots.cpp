// The enable step with a user interface through the source manager, down to
// the simulated scanner behind the driver library and the ASPI stand-in:
// the four tool windows appear, the whole screen is captured (BMP files in
// the current folder, turned into PNG pictures by the host script), and
// closing the source leaves no window. Preview, Scan and Exit are clicked
// as a user would.
#include <aspi32.h>
#include <aspi_test_setup.h>
#include <sim/simulated_scanner.h>

#include "box_closer.h"
#include "screen_capture.h"
#include "twain_host.h"
#include "windows_files.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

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

struct ToolWindows {
    HWND preview, control, jobs, info;
};

ToolWindows FindToolWindows()
{
    return {FindWindowA(nullptr, "Preview*"), FindWindowA(nullptr, "Control*"), FindWindowA(nullptr, "Jobs*"),
            FindWindowA(nullptr, "Info*")};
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
    SavedFile writer{"GRAVOUT.DLL"};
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
    const auto [preview, control, jobs, info] = FindToolWindows();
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

struct ControlSearch {
    int id;
    HWND found;
};

BOOL CALLBACK MatchControl(HWND child, LPARAM data)
{
    auto* search = reinterpret_cast<ControlSearch*>(data);
    if (GetDlgCtrlID(child) != search->id)
        return TRUE;
    search->found = child;
    return FALSE;
}

// A child window anywhere below parent with the given id.
HWND FindControl(HWND parent, int id)
{
    ControlSearch search{id, nullptr};
    EnumChildWindows(parent, MatchControl, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL CALLBACK AddText(HWND child, LPARAM data)
{
    char text[256] = {};
    GetWindowTextA(child, text, sizeof text);
    reinterpret_cast<std::vector<std::string>*>(data)->push_back(text);
    return TRUE;
}

// Whether a child of the job list shows the total of jobs as count (after
// its label, which may be empty).
bool ShowsJobTotal(HWND jobs, int count)
{
    std::vector<std::string> texts;
    EnumChildWindows(jobs, AddText, reinterpret_cast<LPARAM>(&texts));
    const std::string end = " " + std::to_string(count);
    return std::any_of(texts.begin(), texts.end(), [&end](const std::string& t) {
        return t.size() >= end.size() && t.compare(t.size() - end.size(), end.size(), end) == 0;
    });
}

// Top-first RGB rows.
struct Rgb {
    int width = 0, height = 0;
    uint32_t bytesPerLine = 0;
    std::vector<uint8_t> rows;  // r, g, b
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A 24-bit BMP file (bottom-up) as top-first RGB rows.
bool FromBmpFile(const std::string& bytes, Rgb& image)
{
    if (bytes.size() < 14 + sizeof(BITMAPINFOHEADER) || bytes.compare(0, 2, "BM") != 0)
        return false;
    uint32_t offset = 0;
    std::memcpy(&offset, bytes.data() + 10, 4);
    BITMAPINFOHEADER h;
    std::memcpy(&h, bytes.data() + 14, sizeof h);
    if (h.biBitCount != 24)
        return false;
    image.width = h.biWidth;
    image.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    image.bytesPerLine = uint32_t(image.width) * 3;
    const uint32_t stride = (image.bytesPerLine + 3) & ~3u;
    if (offset + size_t(stride) * image.height > bytes.size())
        return false;
    image.rows.resize(size_t(image.bytesPerLine) * image.height);
    for (int y = 0; y < image.height; ++y) {
        const int source = h.biHeight < 0 ? y : image.height - 1 - y;
        const uint8_t* line = reinterpret_cast<const uint8_t*>(bytes.data()) + offset + size_t(source) * stride;
        uint8_t* out = &image.rows[size_t(y) * image.bytesPerLine];
        for (int x = 0; x < image.width; ++x) {
            out[x * 3] = line[x * 3 + 2];
            out[x * 3 + 1] = line[x * 3 + 1];
            out[x * 3 + 2] = line[x * 3];
        }
    }
    return true;
}

// The preview cache: its raw header, then the colour preview's lines.
bool FromPreviewCache(const std::string& bytes, Rgb& image, int& xResolution)
{
    int32_t header[11];
    if (bytes.size() < sizeof header || bytes.compare(0, 4, "VESK") != 0)
        return false;
    std::memcpy(header, bytes.data(), sizeof header);
    if (header[1] != 6 || header[3] != 8)
        return false;
    image.bytesPerLine = uint32_t(header[7]);
    image.height = header[8];
    image.width = int(image.bytesPerLine / 3);
    xResolution = header[9];
    if (sizeof header + size_t(image.bytesPerLine) * image.height > bytes.size())
        return false;
    image.rows.assign(bytes.begin() + sizeof header, bytes.begin() + sizeof header + image.bytesPerLine * image.height);
    return true;
}

// The last scanner window that made an image of that width.
const sim::SimWindow* WindowOf(const sim::SimulatedScanner& scanner, int width)
{
    const sim::SimWindow* match = nullptr;
    for (const sim::SimWindow& w : scanner.Windows())
        if (int(w.pixelsPerLine) == width || int(w.width) * int(w.xResolution) / 1200 == width)
            match = &w;
    return match;
}

// Pixels that differ from the simulator's pattern for that window.
int PatternMismatches(const Rgb& image, const sim::SimWindow& w)
{
    const uint32_t x0 = w.left * w.xResolution / 1200, y0 = w.top * w.yResolution / 1200;
    int wrong = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (unsigned c = 0; c < 3; ++c)
                wrong += image.rows[size_t(y) * image.bytesPerLine + x * 3 + c] !=
                         sim::PatternSample(x0 + x, y0 + y, c, 8);
    return wrong;
}

// On screen the pattern (through the monitor's tone curve) shows as
// diagonal bands in turn red, green and blue above the other two, in many
// shades.
bool ShowsPattern(const screen_capture::Capture& shot, const RECT& area)
{
    int dominant[3] = {};
    int pixels = 0;
    std::set<uint32_t> colours;
    for (int y = std::max<LONG>(area.top, 0); y < area.bottom && y < shot.height; ++y)
        for (int x = std::max<LONG>(area.left, 0); x < area.right && x < shot.width; ++x) {
            const uint32_t p = shot.At(x, y);
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            dominant[0] += r > g && r > b;
            dominant[1] += g > r && g > b;
            dominant[2] += b > r && b > g;
            colours.insert(p);
            ++pixels;
        }
    for (int share : dominant)
        if (share * 10 < pixels)
            return false;
    return colours.size() > 200;
}

// The current job tone-neutral, written as a bitmap into folder when it
// scans to a file.
void WriteFileJob(const std::string& file, const std::string& folder, const char* name)
{
    const char* path = file.c_str();
    WritePrivateProfileStringA("JobSection", "JobVersion", "1.000000", path);
    for (const char* channel : {"Red", "Green", "Blue", "Master", "Gray"}) {
        WritePrivateProfileStringA("JobSection", (std::string("Highlight") + channel).c_str(), "255", path);
        WritePrivateProfileStringA("JobSection", (std::string("Shadow") + channel).c_str(), "0", path);
        WritePrivateProfileStringA("JobSection", (std::string("Gamma") + channel).c_str(), "100", path);
    }
    WritePrivateProfileStringA("JobSection", "AutoAdjust", "0", path);
    WritePrivateProfileStringA("JobSection", "FileFormatID", "0", path);
    WritePrivateProfileStringA("JobSection", "JobPath", folder.c_str(), path);
    WritePrivateProfileStringA("JobSection", "JobName", name, path);
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, path);
}

void Click(HWND button)
{
    ASSERT_NE(button, nullptr);
    PostMessageA(button, BM_CLICK, 0, 0);
}

// Preview, a second job made a host job, Scan, Exit: all by clicks.
TEST_F(UiStack, PreviewScanAndExitByClicks)
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // The file job writes into a folder of its own.
    const std::string folder = std::string(temp) + "uiscan" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    DeleteFileA(cache.path.c_str());
    WriteFileJob(settings.path, folder, "uiscan.bmp");
    ASSERT_TRUE(wine_test::InstallFromProgramFolder("GRAVOUT.DLL", writer.path));

    BoxCloser boxes;
    TwainHost host;
    ASSERT_TRUE(host.OpenManager());
    ASSERT_EQ(host.OpenSource(kVeloraName), TWRC_SUCCESS);
    ASSERT_EQ(host.Enable(true), TWRC_SUCCESS);
    screen_capture::Pump(100);
    const auto [preview, control, jobs, info] = FindToolWindows();
    ASSERT_TRUE(preview && control && jobs && info);

    const size_t windowsBefore = scanner->Windows().size();
    Click(FindControl(preview, 1930));
    host.Pump(300, false);
    screen_capture::Pump(100);
    ASSERT_GT(scanner->Windows().size(), windowsBefore);
    const sim::SimWindow previewWindow = scanner->Windows().back();
    screen_capture::Capture shot = screen_capture::CaptureScreenArea(GetDesktopWindow());
    EXPECT_TRUE(screen_capture::WriteBmp(shot, "after_preview.bmp"));
    EXPECT_TRUE(ShowsPattern(shot, ScreenRect(preview)));

    // A second frame drawn with the new-frame tool, 200 x 100 pane pixels,
    // becomes the current job; Scan To File for it: one file job, one host
    // job.
    EXPECT_TRUE(ShowsJobTotal(jobs, 1));
    Click(FindControl(preview, 1821));
    host.Pump(50, false);
    const RECT p = ScreenRect(preview);
    POINT from{p.left + 250, p.top + 300}, to{p.left + 450, p.top + 400};
    HWND pane = WindowFromPoint(from);
    ASSERT_NE(pane, nullptr);
    ScreenToClient(pane, &from);
    ScreenToClient(pane, &to);
    PostMessageA(pane, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
    PostMessageA(pane, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(from.x + 100, from.y + 50));
    PostMessageA(pane, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
    PostMessageA(pane, WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
    host.Pump(100, false);
    EXPECT_TRUE(ShowsJobTotal(jobs, 2));
    Click(FindControl(jobs, 2046));
    host.Pump(100, false);

    host.notifications().clear();
    Click(FindControl(preview, 1932));
    host.Pump(2000, true);
    host.Pump(100, false);
    int ready = 0;
    for (TW_UINT16 n : host.notifications())
        ready += n == MSG_XFERREADY;
    EXPECT_EQ(ready, 1);
    for (const std::string& text : boxes.Texts())
        ADD_FAILURE() << "box: " << text;
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((folder + "*.bmp").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    const std::string output = folder + found.cFileName;
    EXPECT_FALSE(FindNextFileA(search, &found));
    FindClose(search);
    Rgb written;
    const bool decoded = FromBmpFile(ReadAll(output), written);
    DeleteFileA(output.c_str());
    RemoveDirectoryA(folder.c_str());
    ASSERT_TRUE(decoded) << output;
    const sim::SimWindow* window = WindowOf(*scanner, written.width);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(PatternMismatches(written, *window), 0);
    ReceivedImage image;
    EXPECT_EQ(host.MemoryTransfer(64 * 1024, false, image), TWRC_XFERDONE);
    // The file is the drawn frame, twice as wide as high; the host job the
    // first frame, 2 inches square at 100 dpi.
    EXPECT_NEAR(double(written.width) / written.height, 2.0, 0.1) << written.width << " x " << written.height;
    EXPECT_EQ(image.info.ImageWidth, 200);
    EXPECT_EQ(image.info.ImageLength, 200);
    TW_UINT16 pending = 1;
    EXPECT_EQ(host.EndTransfer(pending), TWRC_SUCCESS);
    EXPECT_EQ(pending, 0);
    for (HWND w : {preview, control, jobs, info})
        EXPECT_TRUE(IsWindowEnabled(w));

    host.notifications().clear();
    Click(FindControl(preview, 1933));
    host.Pump(1000, true);
    int close = 0;
    for (TW_UINT16 n : host.notifications())
        close += n == MSG_CLOSEDSREQ;
    EXPECT_EQ(close, 1);
    Rgb kept;
    int resolution = 0;
    ASSERT_TRUE(FromPreviewCache(ReadAll(cache.path), kept, resolution));
    EXPECT_EQ(resolution, previewWindow.xResolution);
    EXPECT_EQ(kept.width, int(previewWindow.width * previewWindow.xResolution / 1200));
    EXPECT_EQ(PatternMismatches(kept, previewWindow), 0);

    EXPECT_EQ(host.Disable(), TWRC_SUCCESS);
    EXPECT_EQ(host.CloseSource(), TWRC_SUCCESS);
    host.CloseManager();
}

} // namespace

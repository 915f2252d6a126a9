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
#include "modal_driver.h"
#include "screen_capture.h"
#include "shown_status_box.h"
#include "twain_host.h"
#include "jobs/scan_job.h"
#include "tone/lookup_table.h"
#include "uwndezview.h"
#include "view_of_glass.h"
#include "windows_files.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <fstream>
#include <memory>
#include <optional>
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

void WriteFileJob(const std::string& file, const std::string& folder, const char* name);

class UiStack : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(aspi_test::RunsAsWindows9x());
        ASSERT_TRUE(wine_test::InstallFromProgramFolder("KEMRA32.DLL", driver.path));
        std::ofstream(local.path, std::ios::binary | std::ios::trunc) << kTexts;
        DeleteFileA(settings.path.c_str());
        aspi = std::make_unique<aspi_test::StandInHooks>();
        ASSERT_TRUE(aspi->Ready());
        aspi->detachAll();
        scanner = std::make_unique<sim::SimulatedScanner>(sim::SimScannerConfig::ForProduct("Dorvan D-52"));
        aspi->attach(0, 5, scanner.get());
    }
    void TearDown() override { aspi.reset(); }

    // A folder of its own for the file job of the current job, no preview
    // kept, the file writer installed.
    std::string PrepareFileJob(const char* stem)
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        const std::string folder = std::string(temp) + stem + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(folder.c_str(), nullptr);
        DeleteFileA(cache.path.c_str());
        WriteFileJob(settings.path, folder, (std::string(stem) + ".bmp").c_str());
        EXPECT_TRUE(wine_test::InstallFromProgramFolder("GRAVOUT.DLL", writer.path));
        return folder;
    }

    SavedFile driver{"KEMRA32.DLL"};
    SavedFile writer{"GRAVOUT.DLL"};
    SavedFile local{"velora40.loc"};
    SavedFile settings{"velora32.ini"};
    SavedFile cache{"UPREVIEW.TMP"};
    std::unique_ptr<aspi_test::StandInHooks> aspi;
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

    screen_capture::Capture shot = screen_capture::CaptureScreen({preview, control, jobs, info});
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
    screen_capture::Capture shot = screen_capture::CaptureScreen({preview, control, jobs, info});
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
    shot = screen_capture::CaptureScreen({preview});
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

// The BMP files the file job wrote into `folder`: the first decoded, all of
// them and the folder removed.
bool TakeWrittenBmp(const std::string& folder, Rgb& image, int& files)
{
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((folder + "*.bmp").c_str(), &found);
    bool decoded = false;
    files = 0;
    for (bool more = search != INVALID_HANDLE_VALUE; more; more = FindNextFileA(search, &found)) {
        const std::string path = folder + found.cFileName;
        if (files++ == 0)
            decoded = FromBmpFile(ReadAll(path), image);
        DeleteFileA(path.c_str());
    }
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
    RemoveDirectoryA(folder.c_str());
    return decoded;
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

// The window of the scanner's last SET WINDOW that made an image of that
// width.
std::optional<sim::SimWindow> WindowOf(const sim::SimulatedScanner& scanner, int width)
{
    std::optional<sim::SimWindow> match;
    for (const sim::SimWindow& w : scanner.Windows())
        if (int(w.pixelsPerLine) == width || int(w.width) * int(w.xResolution) / 1200 == width)
            match = w;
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

// A left-button drag in the pane through the given client points.
void Drag(HWND pane, const std::vector<POINT>& path, UINT keys = 0)
{
    PostMessageA(pane, WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(path.front().x, path.front().y));
    for (size_t i = 1; i < path.size(); ++i)
        PostMessageA(pane, WM_MOUSEMOVE, MK_LBUTTON | keys, MAKELPARAM(path[i].x, path[i].y));
    PostMessageA(pane, WM_LBUTTONUP, keys, MAKELPARAM(path.back().x, path.back().y));
}

POINT Plus(POINT p, int dx, int dy)
{
    return {p.x + dx, p.y + dy};
}

// The text of a child of window that starts with label, without the label.
std::string LineAfter(HWND window, const std::string& label)
{
    std::vector<std::string> texts;
    EnumChildWindows(window, AddText, reinterpret_cast<LPARAM>(&texts));
    // The frame's lines come after the picked pixel's, which can share a label.
    std::string found = "?";
    for (const std::string& t : texts)
        if (t.compare(0, label.size(), label) == 0)
            found = t.substr(label.size());
    return found;
}

// A job as the settings file keeps it.
struct SavedJob {
    double left, top, right, bottom, angle;
};

SavedJob ReadSavedJob(const std::string& file)
{
    const auto value = [&file](const char* key) {
        char text[64] = {};
        GetPrivateProfileStringA("JobSection", key, "nan", text, sizeof text, file.c_str());
        return std::atof(text);
    };
    return {value("ScanRectLeft"), value("ScanRectTop"), value("ScanRectRight"), value("ScanRectBottom"),
            value("Rotation")};
}

// Pane pixels to 1/1200 inch, from a frame drawn between two known points.
struct PaneScale {
    double units, left, top;  // units per pixel; the pane origin in units
    double X(double x) const { return left + units * x; }
    double Y(double y) const { return top + units * y; }
};

// The samples of a frame turned by angle degrees about its centre, scanned
// as its upright bounding window and turned back: each output pixel's
// centre found on the scan and read there.
int TurnedMismatches(const ReceivedImage& image, const sim::SimWindow& w, double angle, int& checked)
{
    const int ow = int(image.info.ImageWidth), oh = int(image.info.ImageLength);
    const double sw = double(w.width) * w.xResolution / 1200, sh = double(w.length) * w.yResolution / 1200;
    const uint32_t x0 = w.left * w.xResolution / 1200, y0 = w.top * w.yResolution / 1200;
    const double c = std::cos(angle * 3.14159265358979 / 180), s = std::sin(angle * 3.14159265358979 / 180);
    int wrong = 0;
    checked = 0;
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            const double u = x + 0.5 - ow / 2.0, v = y + 0.5 - oh / 2.0;
            const double sx = sw / 2 + u * c - v * s, sy = sh / 2 + u * s + v * c;
            if (sx < 2 || sy < 2 || sx > sw - 2 || sy > sh - 2)
                continue;
            ++checked;
            const uint32_t px = x0 + uint32_t(sx), py = y0 + uint32_t(sy);
            for (unsigned ch = 0; ch < 3; ++ch) {
                // Next to a wrap of the pattern a blend of both sides is as
                // right as either.
                if (uint8_t(px + 2 * py + 85 * ch + 4) < 8)
                    continue;
                const int d = std::abs(int(image.pixels[size_t(y) * image.bytesPerLine + x * 3 + ch]) -
                                       sim::PatternSample(px, py, ch, 8));
                // The pattern steps by at most 3 per pixel.
                if (d > 6) {
                    ++wrong;
                    break;
                }
            }
        }
    return wrong;
}

// Whether the screen changed near most points of a frame's outline (four
// corners in 1/1200 inch, turned) between before and after.
bool OutlineDrawn(const screen_capture::Capture& before, const screen_capture::Capture& after, const PaneScale& scale,
                  POINT paneOrigin, const SavedJob& job)
{
    const double cx = (job.left + job.right) / 2, cy = (job.top + job.bottom) / 2;
    const double c = std::cos(job.angle * 3.14159265358979 / 180), s = std::sin(job.angle * 3.14159265358979 / 180);
    const double xs[4] = {job.left, job.right, job.right, job.left}, ys[4] = {job.top, job.top, job.bottom, job.bottom};
    int hits = 0, points = 0;
    for (int side = 0; side < 4; ++side)
        for (int step = 1; step < 20; ++step) {
            const double f = step / 20.0;
            const double ux = xs[side] + (xs[(side + 1) % 4] - xs[side]) * f - cx;
            const double uy = ys[side] + (ys[(side + 1) % 4] - ys[side]) * f - cy;
            const double px = (cx + ux * c - uy * s - scale.left) / scale.units + paneOrigin.x;
            const double py = (cy + ux * s + uy * c - scale.top) / scale.units + paneOrigin.y;
            bool changed = false;
            for (int dy = -2; dy <= 2 && !changed; ++dy)
                for (int dx = -2; dx <= 2 && !changed; ++dx) {
                    const int x = int(std::lround(px)) + dx, y = int(std::lround(py)) + dy;
                    changed = x >= 0 && y >= 0 && x < after.width && y < after.height &&
                              before.At(x, y) != after.At(x, y);
                }
            hits += changed;
            ++points;
        }
    return hits * 10 >= points * 9;
}

// The whole screen each time the scan's progress box or one of its
// controls has painted; the last one is kept.
struct ProgressShot {
    static ProgressShot*& Active()
    {
        static ProgressShot* active = nullptr;
        return active;
    }
    static LRESULT CALLBACK Painted(int code, WPARAM wParam, LPARAM lParam)
    {
        const auto* sent = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
        ProgressShot* self = Active();
        if (code >= 0 && self && sent->message == WM_PAINT) {
            HWND box = FindShownStatusBox();
            if (box && (sent->hwnd == box || IsChild(box, sent->hwnd))) {
                self->shot = screen_capture::CaptureScreenArea(GetDesktopWindow());
                self->box = ScreenRect(box);
            }
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    ProgressShot()
    {
        Active() = this;
        hook = SetWindowsHookExA(WH_CALLWNDPROCRET, Painted, nullptr, GetCurrentThreadId());
    }
    ~ProgressShot()
    {
        UnhookWindowsHookEx(hook);
        Active() = nullptr;
    }

    HHOOK hook = nullptr;
    screen_capture::Capture shot;
    RECT box{};
};

// The share of a screen area in shades of gray, as a dialog's face is and
// the pattern never.
double GrayShare(const screen_capture::Capture& shot, const RECT& area)
{
    int gray = 0, all = 0;
    for (int y = std::max<LONG>(area.top, 0); y < area.bottom && y < shot.height; ++y)
        for (int x = std::max<LONG>(area.left, 0); x < area.right && x < shot.width; ++x) {
            const uint32_t p = shot.At(x, y);
            gray += (p >> 16 & 0xFF) == (p >> 8 & 0xFF) && (p >> 8 & 0xFF) == (p & 0xFF);
            ++all;
        }
    return all ? double(gray) / all : 0.0;
}

// Preview; a second frame drawn, moved and turned in the pane and a third
// drawn beside it; Scan; Exit: all by clicks and mouse messages.
TEST_F(UiStack, PreviewScanAndExitByClicks)
{
    const std::string folder = PrepareFileJob("uiscan");

    BoxCloser boxes;
    TwainHost host;
    ASSERT_TRUE(host.OpenManager());
    ASSERT_EQ(host.OpenSource(kVeloraName), TWRC_SUCCESS);
    ASSERT_EQ(host.Enable(true), TWRC_SUCCESS);
    screen_capture::Pump(100);
    const auto [preview, control, jobs, info] = FindToolWindows();
    ASSERT_TRUE(preview && control && jobs && info);
    HWND mainFrame = GetWindow(preview, GW_OWNER);
    ASSERT_NE(mainFrame, nullptr);

    const size_t windowsBefore = scanner->Windows().size();
    Click(FindControl(preview, 1930));
    host.Pump(300, false);
    screen_capture::Pump(100);
    ASSERT_GT(scanner->Windows().size(), windowsBefore);
    const sim::SimWindow previewWindow = scanner->Windows().back();
    const screen_capture::Capture afterPreview = screen_capture::CaptureScreen({preview, control, jobs, info});
    EXPECT_TRUE(screen_capture::WriteBmp(afterPreview, "after_preview.bmp"));
    EXPECT_TRUE(ShowsPattern(afterPreview, ScreenRect(preview)));
    EXPECT_TRUE(ShowsJobTotal(jobs, 1));

    // The pane under a point of the preview window, and the client origin.
    const RECT p = ScreenRect(preview);
    POINT origin{p.left + 250, p.top + 300};
    HWND pane = WindowFromPoint(origin);
    ASSERT_NE(pane, nullptr);
    origin = {0, 0};
    ClientToScreen(pane, &origin);
    // A frame drawn with the new-frame tool from corner over width x height.
    const auto drawFrame = [&](POINT corner, int width, int height) {
        Click(FindControl(preview, 1821));
        host.Pump(50, false);
        Drag(pane, {corner, Plus(corner, width / 2, height / 2), Plus(corner, width, height)});
        host.Pump(100, false);
    };

    // The second frame: drawn 200 x 100 with the new-frame tool (which then
    // hands over to the select tool), moved by (40, 30), turned by 30 degrees
    // with the rotate tool along an arc about its centre.
    const POINT a{100, 470};
    drawFrame(a, 200, 100);
    EXPECT_TRUE(ShowsJobTotal(jobs, 2));
    const POINT centre = Plus(a, 100 + 40, 50 + 30);
    Drag(pane, {Plus(a, 100, 50), Plus(a, 120, 65), Plus(a, 140, 80)});
    host.Pump(100, false);
    Click(FindControl(preview, 1826));
    host.Pump(50, false);
    std::vector<POINT> arc;
    for (int degrees = 0; degrees <= 30; degrees += 10) {
        const double r = degrees * 3.14159265358979 / 180;
        arc.push_back(Plus(centre, int(std::lround(150 * std::cos(r))), int(std::lround(150 * std::sin(r)))));
    }
    Drag(pane, arc);
    host.Pump(100, false);
    // The frame timer's refresh: the information window follows.
    PostMessageA(mainFrame, WM_TIMER, 106, 0);
    host.Pump(100, false);
    const double shownAngle = std::atof(LineAfter(info, "R:").c_str());
    EXPECT_NEAR(shownAngle, 30.0, 1.5) << LineAfter(info, "R:");
    const double shownWidth = std::atof(LineAfter(info, "W:").c_str());
    const double shownHeight = std::atof(LineAfter(info, "H:").c_str());
    EXPECT_NEAR(shownWidth / shownHeight, 2.0, 0.2) << shownWidth << " x " << shownHeight;

    // The third frame, 120 x 120, made the file job.
    const POINT b{260, 60};
    drawFrame(b, 120, 120);
    EXPECT_TRUE(ShowsJobTotal(jobs, 3));
    Click(FindControl(jobs, 2046));
    host.Pump(100, false);
    // Ctrl and a click on the turned frame make it current again.
    PostMessageA(pane, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(centre.x, centre.y));
    PostMessageA(pane, WM_LBUTTONUP, MK_CONTROL, MAKELPARAM(centre.x, centre.y));
    host.Pump(100, false);
    PostMessageA(mainFrame, WM_TIMER, 106, 0);
    host.Pump(100, false);
    EXPECT_NEAR(std::atof(LineAfter(info, "R:").c_str()), shownAngle, 0.05);
    const screen_capture::Capture threeFrames = screen_capture::CaptureScreen({preview, control, jobs, info});
    EXPECT_TRUE(screen_capture::WriteBmp(threeFrames, "three_frames.bmp"));
    EXPECT_TRUE(ShowsPattern(threeFrames, ScreenRect(preview)));

    // A setting dialog over the windows (the preferences, from the preview
    // window's menu), cancelled.
    screen_capture::Capture withDialog;
    RECT dialogRect{};
    {
        ModalDriver driver([&](HWND d) {
            ShowWindow(d, SW_SHOW);
            RedrawWindow(d, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
            GetWindowRect(d, &dialogRect);
            withDialog = screen_capture::CaptureScreen({preview, d});
            dialog_user::Click(d, kIdCancel);
        });
        PostMessageA(preview, WM_COMMAND, 1040, 0);
        host.Pump(300, false);
        EXPECT_TRUE(driver.Ran());
    }
    ASSERT_GT(withDialog.width, 0);
    EXPECT_TRUE(screen_capture::WriteBmp(withDialog, "setting_dialog.bmp"));
    EXPECT_GT(GrayShare(withDialog, dialogRect), 0.5);
    EXPECT_TRUE(ShowsPattern(withDialog, ScreenRect(preview)));
    for (HWND w : {preview, control, jobs, info})
        EXPECT_TRUE(IsWindowEnabled(w));

    host.notifications().clear();
    screen_capture::Capture scanning;
    RECT box{};
    {
        ProgressShot progress;
        Click(FindControl(preview, 1932));
        host.Pump(2000, true);
        host.Pump(100, false);
        scanning = progress.shot;
        box = progress.box;
    }
    ASSERT_GT(scanning.width, 0) << "no progress box seen";
    EXPECT_TRUE(screen_capture::WriteBmp(scanning, "scan_progress.bmp"));
    // The box stands over the windows, the pane's pattern around it.
    EXPECT_GT(GrayShare(scanning, box), 0.5);
    EXPECT_TRUE(ShowsPattern(scanning, ScreenRect(preview)));
    int ready = 0;
    for (TW_UINT16 n : host.notifications())
        ready += n == MSG_XFERREADY;
    EXPECT_EQ(ready, 1);
    for (const std::string& text : boxes.Texts())
        ADD_FAILURE() << "box: " << text;

    // The file: the third frame, equal to the pattern of its window, which
    // fixes the pane's scale.
    Rgb written;
    int files = 0;
    ASSERT_TRUE(TakeWrittenBmp(folder, written, files)) << folder;
    EXPECT_EQ(files, 1);
    const std::optional<sim::SimWindow> thirdWindow = WindowOf(*scanner, written.width);
    ASSERT_TRUE(thirdWindow.has_value());
    const sim::SimWindow& third = *thirdWindow;
    EXPECT_EQ(PatternMismatches(written, third), 0);
    EXPECT_EQ(written.width, written.height);
    const double units = (third.width + third.length) / 240.0;
    const PaneScale scale{units, third.left - units * b.x, third.top - units * b.y};

    // The host jobs: the first frame, 2 inches square at 100 dpi, and the
    // turned one, as computed here from its scanner window.
    std::vector<ReceivedImage> images;
    for (TW_UINT16 pending = 1; pending > 0 && images.size() < 3;) {
        ReceivedImage image;
        EXPECT_EQ(host.MemoryTransfer(64 * 1024, false, image), TWRC_XFERDONE);
        EXPECT_EQ(host.EndTransfer(pending), TWRC_SUCCESS);
        images.push_back(std::move(image));
    }
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].info.ImageWidth, 200);
    EXPECT_EQ(images[0].info.ImageLength, 200);
    const ReceivedImage& turned = images[1];
    ASSERT_EQ(turned.info.BitsPerPixel, 24);
    ASSERT_GE(turned.pixels.size(), size_t(turned.bytesPerLine) * turned.info.ImageLength);
    ASSERT_GE(turned.bytesPerLine, uint32_t(turned.info.ImageWidth) * 3);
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

    // The current job at Exit is the turned frame: drawn at a, moved by
    // (40, 30), 200 x 100 pane pixels, turned about 30 degrees.
    const SavedJob job = ReadSavedJob(settings.path);
    const double slack = 2 * units;
    EXPECT_NEAR(job.left, scale.X(a.x + 40), slack);
    EXPECT_NEAR(job.top, scale.Y(a.y + 30), slack);
    EXPECT_NEAR(job.right, scale.X(a.x + 240), slack);
    EXPECT_NEAR(job.bottom, scale.Y(a.y + 130), slack);
    EXPECT_NEAR(job.angle, 30.0, 1.5);
    EXPECT_NEAR(job.angle, shownAngle, 0.05);
    EXPECT_NEAR((job.right - job.left) / 1200, shownWidth, 0.05);
    EXPECT_NEAR((job.bottom - job.top) / 1200, shownHeight, 0.05);
    EXPECT_NEAR(turned.info.ImageWidth, (job.right - job.left) / 12, 1);
    EXPECT_NEAR(turned.info.ImageLength, (job.bottom - job.top) / 12, 1);
    const std::vector<sim::SimWindow> windows = scanner->Windows();
    const sim::SimWindow* bounds = nullptr;
    for (const sim::SimWindow& w : windows)
        if (std::abs((w.left + w.width / 2.0) - (job.left + job.right) / 2) < units &&
            std::abs((w.top + w.length / 2.0) - (job.top + job.bottom) / 2) < units)
            bounds = &w;
    ASSERT_NE(bounds, nullptr);
    int checked = 0;
    const int wrong = TurnedMismatches(turned, *bounds, job.angle, checked);
    EXPECT_GT(checked, int(turned.info.ImageWidth * turned.info.ImageLength) / 2);
    EXPECT_EQ(wrong, 0) << " of " << checked;

    // The outlines of the two new frames on the screen after the timer.
    SavedJob square{third.left * 1.0, third.top * 1.0, double(third.left + third.width),
                    double(third.top + third.length), 0.0};
    EXPECT_TRUE(OutlineDrawn(afterPreview, threeFrames, scale, origin, job));
    EXPECT_TRUE(OutlineDrawn(afterPreview, threeFrames, scale, origin, square));

    EXPECT_EQ(host.Disable(), TWRC_SUCCESS);
    EXPECT_EQ(host.CloseSource(), TWRC_SUCCESS);
    host.CloseManager();
}

// Invert clicked on the preview window after a preview of a picture on the
// glass: the file the Scan button writes is the view of that area of the
// preview through the job's (inverted) tables.
TEST_F(UiStack, InvertClickedReachesTheScannedFile)
{
    // Smooth ramps over the bed's top-left 4 x 4 inches at 50 dpi.
    auto picture = std::make_shared<sim::GlassPicture>();
    picture->width = picture->height = 200;
    picture->rgb.resize(200 * 200 * 3);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            uint8_t* rgb = &picture->rgb[(size_t(y) * 200 + x) * 3];
            rgb[0] = uint8_t(x * 255 / 199);
            rgb[1] = uint8_t(y * 255 / 199);
            rgb[2] = uint8_t(255 - (x + y) * 255 / 398);
        }
    auto config = sim::SimScannerConfig::ForProduct("Dorvan D-52");
    config.glass.picture = picture;
    config.glass.dpi = 50;
    aspi->detachAll();
    scanner = std::make_unique<sim::SimulatedScanner>(config);
    aspi->attach(0, 5, scanner.get());

    const std::string folder = PrepareFileJob("uitone");

    BoxCloser boxes;
    TwainHost host;
    ASSERT_TRUE(host.OpenManager());
    ASSERT_EQ(host.OpenSource(kVeloraName), TWRC_SUCCESS);
    ASSERT_EQ(host.Enable(true), TWRC_SUCCESS);
    screen_capture::Pump(100);
    const auto [preview, control, jobs, info] = FindToolWindows();
    ASSERT_TRUE(preview && control && jobs && info);
    Click(FindControl(preview, 1930));   // Preview
    host.Pump(300, false);
    Click(FindControl(preview, 1880));   // Invert
    host.Pump(100, false);
    Click(FindControl(jobs, 2046));      // the current job scans to its file
    host.Pump(100, false);
    host.notifications().clear();
    Click(FindControl(preview, 1932));   // Scan
    host.Pump(2000, true);
    host.Pump(100, false);
    for (const std::string& text : boxes.Texts())
        ADD_FAILURE() << "box: " << text;

    Rgb written;
    int files = 0;
    ASSERT_TRUE(TakeWrittenBmp(folder, written, files)) << folder;
    EXPECT_EQ(files, 1);
    const std::optional<sim::SimWindow> window = WindowOf(*scanner, written.width);
    ASSERT_TRUE(window.has_value());

    // The view of an identity colour job inverted by the click.
    UScanJob job;
    job.ScanMode = kModeRgb;
    job.ImageInvert = 1;
    const view_of_glass::JobView view(job);
    view_of_glass::Scanned scan;
    scan.width = written.width;
    scan.height = written.height;
    scan.bytesPerLine = written.bytesPerLine;
    scan.rows = written.rows;
    std::string report;
    EXPECT_EQ(view_of_glass::Mismatches(config.glass, window->left, window->top, window->xResolution, scan,
                                        std::cref(view), report),
              0)
        << report;

    host.notifications().clear();
    Click(FindControl(preview, 1933));   // Exit
    host.Pump(1000, true);
    EXPECT_EQ(host.Disable(), TWRC_SUCCESS);
    EXPECT_EQ(host.CloseSource(), TWRC_SUCCESS);
    host.CloseManager();
}

} // namespace

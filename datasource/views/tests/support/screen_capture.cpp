#include "screen_capture.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <utility>

namespace screen_capture {

void Checks::Check(bool ok, const std::string& what)
{
    if (ok)
        return;
    std::printf("FAILED: %s\n", what.c_str());
    ++failures;
}

void Checks::Write(const Capture& capture, const std::string& path)
{
    Check(WriteBmp(capture, path), "write " + path);
}

namespace {

// Rounds of waiting before a capture is taken as it is: at 10 ms each, a
// window that never settles does not hang the test.
constexpr int kRounds = 500;

bool OfThisThread(HWND window)
{
    return GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
}

// Also has the pixels painted so far put on the screen (an empty queue).
void DispatchPending()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Another program's window above this one's place: the display is shared by
// the tests that run at the same time.
bool Covered(HWND window)
{
    RECT own;
    GetWindowRect(window, &own);
    for (HWND above = GetWindow(GetAncestor(window, GA_ROOT), GW_HWNDPREV); above;
         above = GetWindow(above, GW_HWNDPREV)) {
        DWORD process = 0;
        GetWindowThreadProcessId(above, &process);
        RECT other, overlap;
        if (process != GetCurrentProcessId() && IsWindowVisible(above) && GetWindowRect(above, &other) &&
            IntersectRect(&overlap, &own, &other))
            return true;
    }
    return false;
}

void Lift(HWND window)
{
    SetWindowPos(GetAncestor(window, GA_ROOT), HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Keeps the window's top-level window above the others while it lives, and
// puts it back among the other windows if it was not always above them.
class Lifted {
public:
    explicit Lifted(HWND window)
        : root(GetAncestor(window, GA_ROOT)), above((GetWindowLongA(root, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0)
    {
        Lift(root);
    }
    ~Lifted()
    {
        if (!above)
            SetWindowPos(root, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    Lifted(const Lifted&) = delete;
    Lifted& operator=(const Lifted&) = delete;

private:
    HWND root;
    bool above;
};

Capture ReadScreen(HWND window, const RECT& area)
{
    Capture c;
    c.width = area.right - area.left;
    c.height = area.bottom - area.top;
    c.client = {0, 0};
    ClientToScreen(window, &c.client);
    c.client.x -= area.left;
    c.client.y -= area.top;

    HDC screen = GetDC(nullptr);
    c.pixels = ReadPixels(screen, area);
    ReleaseDC(nullptr, screen);
    return c;
}

// Waits, out of the rounds left, until the window is painted and uncovered.
void Settle(HWND window, int& rounds)
{
    for (; rounds > 0; --rounds) {
        if (OfThisThread(window)) {
            DispatchPending();
            RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            DispatchPending();
        }
        const bool covered = Covered(window);
        if (Painted(window) && !covered)
            return;
        // Another test's capture lifts its window only while it reads it: wait
        // for that, and lift this one again now and then over a window that
        // stays.
        if (covered && rounds % 50 == 0)
            Lift(window);
        Sleep(10);
    }
}

RECT ScreenRect(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

// How many windows are above the window's top-level window.
int Depth(HWND window)
{
    int depth = 0;
    for (HWND above = GetWindow(GetAncestor(window, GA_ROOT), GW_HWNDPREV); above;
         above = GetWindow(above, GW_HWNDPREV))
        ++depth;
    return depth;
}

// Whether two reads of the area agree where the windows are (other programs'
// windows elsewhere on the screen may change meanwhile).
bool SameOver(const Capture& a, const Capture& b, const std::vector<HWND>& windows, const RECT& area)
{
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty())
        return false;
    for (HWND window : windows) {
        RECT part;
        const RECT shown = ScreenRect(window);
        if (!IntersectRect(&part, &shown, &area))
            continue;
        OffsetRect(&part, -area.left, -area.top);
        for (int y = part.top; y < part.bottom; ++y)
            for (int x = part.left; x < part.right; ++x)
                if (a.At(x, y) != b.At(x, y))
                    return false;
    }
    return true;
}

// Reads the area once the windows, lifted in the order they have, are painted
// and uncovered and two reads agree.
Capture CaptureSettled(std::vector<HWND> windows, HWND origin, const RECT& area)
{
    std::stable_sort(windows.begin(), windows.end(), [](HWND a, HWND b) { return Depth(a) > Depth(b); });
    std::deque<Lifted> lifted;
    for (HWND window : windows)
        lifted.emplace_back(window);
    const auto settled = [&windows] {
        return std::all_of(windows.begin(), windows.end(), [](HWND w) { return Painted(w) && !Covered(w); });
    };
    Capture last;
    for (int rounds = kRounds; rounds > 0; --rounds) {
        for (HWND window : windows)
            Settle(window, rounds);
        Capture c = ReadScreen(origin, area);
        if (SameOver(c, last, windows, area) && settled())
            return c;
        last = std::move(c);
        Sleep(10);
    }
    return last;
}

} // namespace

void Pump(DWORD ms)
{
    const DWORD until = GetTickCount() + ms;
    do {
        DispatchPending();
        Sleep(10);
    } while (GetTickCount() < until);
}

bool Painted(HWND window)
{
    if (GetUpdateRect(window, nullptr, FALSE))
        return false;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (IsWindowVisible(child) && !Painted(child))
            return false;
    }
    return true;
}

void ShowPainted(HWND window)
{
    Lift(window);
    int rounds = kRounds;
    Settle(window, rounds);
}

Capture CaptureWindow(HWND window)
{
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    return CaptureShown(window);
}

Capture CaptureShown(HWND window)
{
    return CaptureShown(window, ScreenRect(window));
}

Capture CaptureShown(HWND window, const RECT& area)
{
    return CaptureSettled({window}, window, area);
}

Capture CaptureScreen(std::initializer_list<HWND> shown)
{
    const HWND desktop = GetDesktopWindow();
    return CaptureSettled(shown, desktop, ScreenRect(desktop));
}

std::vector<uint32_t> ReadPixels(HDC dc, const RECT& area)
{
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, dc, area.left, area.top, SRCCOPY);
    GdiFlush();
    std::vector<uint32_t> pixels;
    if (bits) {
        auto* p = static_cast<const uint32_t*>(bits);
        pixels.assign(p, p + size_t(width) * height);
    }
    for (uint32_t& px : pixels)
        px &= 0xFFFFFF;
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return pixels;
}

Capture CaptureScreenArea(HWND window)
{
    return ReadScreen(window, ScreenRect(window));
}

bool WriteBmp(const Capture& c, const std::string& path)
{
    int stride = (c.width * 3 + 3) & ~3;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = c.width;
    info.biHeight = c.height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biSizeImage = stride * c.height;
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + info.biSizeImage;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info), sizeof info);
    std::vector<char> row(stride, 0);
    for (int y = c.height - 1; y >= 0; --y) {
        for (int x = 0; x < c.width; ++x) {
            uint32_t px = c.At(x, y);
            row[x * 3] = char(px & 0xFF);
            row[x * 3 + 1] = char((px >> 8) & 0xFF);
            row[x * 3 + 2] = char((px >> 16) & 0xFF);
        }
        out.write(row.data(), stride);
    }
    return bool(out);
}

RECT ChildInCapture(HWND window, HWND child)
{
    RECT outer, inner;
    GetWindowRect(window, &outer);
    GetWindowRect(child, &inner);
    OffsetRect(&inner, -outer.left, -outer.top);
    return inner;
}

std::string Hex(uint32_t pixel)
{
    char text[16];
    std::snprintf(text, sizeof text, "%06X", unsigned(pixel));
    return text;
}

} // namespace screen_capture

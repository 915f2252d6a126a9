// For screenshot programs: a window's pixels as the screen shows them, saved
// as a BMP file that the host script turns into a PNG picture.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace screen_capture {

// A window's pixels, top row first, 0x00RRGGBB.
struct Capture {
    int width = 0;
    int height = 0;
    POINT client{};  // client origin inside the capture
    std::vector<uint32_t> pixels;

    uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
    // A point of the window's client area.
    uint32_t AtClient(int x, int y) const { return At(client.x + x, client.y + y); }
};

// A rectangle of a device context, top row first, 0x00RRGGBB.
std::vector<uint32_t> ReadPixels(HDC dc, const RECT& area);
// Dispatches the thread's messages for the given time.
void Pump(DWORD ms);
// Whether the window and its visible children, theirs too, have nothing left
// to paint.
bool Painted(HWND window);
// Lifts the window's top-level window above the other windows of the display
// and waits until the window is painted and no other program's window is over
// it. A window of the calling thread is painted here, another thread's by its
// own thread.
void ShowPainted(HWND window);
// Repaints the window with its children and copies it from the screen once
// the screen shows it painted (two reads agree), its top-level window lifted
// above the others meanwhile. Any thread.
Capture CaptureWindow(HWND window);
// The same without repainting first: what was drawn outside painting (an
// outline, markers) stays in the picture.
Capture CaptureShown(HWND window);
// The same for a part of the screen (screen coordinates), the window's client
// origin placed in it.
Capture CaptureShown(HWND window, const RECT& area);
// The whole screen once the windows shown on it are painted, lifted above the
// other programs' windows in the order they have among themselves.
Capture CaptureScreen(std::initializer_list<HWND> shown);
// Copies a window's place on the screen as it is, without repainting or
// dispatching anything (a menu's window while its menu loop runs).
Capture CaptureScreenArea(HWND window);
// A 24-bit BMP file; false when it could not be written.
bool WriteBmp(const Capture& capture, const std::string& path);

// Where `child` stands in a capture of the whole `window`.
RECT ChildInCapture(HWND window, HWND child);
// The pixels inside `area` of the capture, clipped to it, for which `match`
// holds.
template <class Match>
int CountPixels(const Capture& c, const RECT& area, Match match)
{
    int count = 0;
    for (int y = area.top < 0 ? 0 : int(area.top); y < area.bottom && y < c.height; ++y)
        for (int x = area.left < 0 ? 0 : int(area.left); x < area.right && x < c.width; ++x)
            count += match(c.At(x, y)) ? 1 : 0;
    return count;
}
// Below 64 in each channel.
inline bool IsDark(uint32_t pixel)
{
    return ((pixel >> 16) & 0xFF) < 64 && ((pixel >> 8) & 0xFF) < 64 && (pixel & 0xFF) < 64;
}
// A pixel as six hexadecimal digits, RRGGBB, for a check's message.
std::string Hex(uint32_t pixel);

// Counts failed checks and prints each one.
class Checks {
public:
    void Check(bool ok, const std::string& what);
    // Writes the capture as a BMP file; a failed write counts.
    void Write(const Capture& capture, const std::string& path);
    int Failures() const { return failures; }

private:
    int failures = 0;
};

} // namespace screen_capture

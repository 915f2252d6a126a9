// Closes the module's message boxes as a user would (clicks OK), keeping
// each box's caption and text; the first box can be captured to a BMP file.
#pragma once

#include <windows.h>

#include "screen_capture.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using ShownBox = std::pair<std::string, std::string>;   // caption, text

class BoxCloser {
public:
    // capture: file name for the first box's picture, or empty.
    explicit BoxCloser(std::string capture = {}) : capture_(std::move(capture)), thread_([this] { Watch(); }) {}
    ~BoxCloser()
    {
        stop_ = true;
        thread_.join();
    }
    BoxCloser(const BoxCloser&) = delete;
    BoxCloser& operator=(const BoxCloser&) = delete;

    std::vector<ShownBox> Shown()
    {
        std::lock_guard guard(lock_);
        return shown_;
    }
    // Pixels checked on the captured box: its face and some dark text.
    bool CaptureLooksRight() const { return captureOk_; }

private:
    static BOOL CALLBACK Found(HWND window, LPARAM self)
    {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        char cls[32] = {};
        GetClassNameA(window, cls, sizeof cls);
        if (process == GetCurrentProcessId() && std::string(cls) == "#32770" && IsWindowVisible(window))
            reinterpret_cast<BoxCloser*>(self)->Close(window);
        return TRUE;
    }

    void Watch()
    {
        while (!stop_) {
            EnumWindows(Found, LPARAM(this));
            Sleep(5);
        }
    }

    void Close(HWND box)
    {
        char caption[400] = {}, text[400] = {};
        GetWindowTextA(box, caption, sizeof caption);
        GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
        bool first;
        {
            std::lock_guard guard(lock_);
            first = shown_.empty();
            shown_.emplace_back(caption, text);
        }
        if (first && !capture_.empty())
            Capture(box);
        SendMessageA(box, WM_COMMAND, IDOK, 0);
    }

    // Read once the box's own thread has painted it, above the other windows
    // of the shared display.
    void Capture(HWND box)
    {
        const screen_capture::Capture shot = screen_capture::CaptureWindow(box);
        const int width = shot.width, height = shot.height;
        if (shot.pixels.empty())
            return;
        auto pixel = [&](int x, int y) {
            const uint32_t p = shot.At(x, y);
            return RGB(p >> 16, (p >> 8) & 0xFF, p & 0xFF);
        };
        // The face below the text (left of the button) and dark text pixels.
        const COLORREF face = pixel(width / 8, height - 12);
        int dark = 0;
        for (int y = height / 4; y < height * 3 / 4; ++y)
            for (int x = 0; x < width; ++x)
                dark += GetRValue(pixel(x, y)) < 0x40 && GetGValue(pixel(x, y)) < 0x40 && GetBValue(pixel(x, y)) < 0x40;
        captureOk_ = (face == GetSysColor(COLOR_BTNFACE) || face == GetSysColor(COLOR_WINDOW)) && dark > 20;
        screen_capture::WriteBmp(shot, capture_);
    }

    std::string capture_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> captureOk_{false};
    std::mutex lock_;
    std::vector<ShownBox> shown_;
    std::thread thread_;
};

// Closes the module's message boxes as a user would (clicks OK), keeping
// each box's caption and text; the first box can be captured to a BMP file.
#pragma once

#include <windows.h>

#include <atomic>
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

    void Capture(HWND box)
    {
        SetWindowPos(box, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        Sleep(300);
        RECT r;
        GetWindowRect(box, &r);
        const int width = r.right - r.left, height = r.bottom - r.top;
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;   // bottom-up, as the file keeps it
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        void* bits = nullptr;
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
        GdiFlush();
        const int stride = (width * 3 + 3) & ~3;
        const auto* p = static_cast<const uint8_t*>(bits);
        // The face below the text (left of the button) and dark text pixels.
        auto pixel = [&](int x, int y) {
            const uint8_t* at = p + size_t(height - 1 - y) * stride + x * 3;
            return RGB(at[2], at[1], at[0]);
        };
        const COLORREF face = pixel(width / 8, height - 12);
        int dark = 0;
        for (int y = height / 4; y < height * 3 / 4; ++y)
            for (int x = 0; x < width; ++x)
                dark += GetRValue(pixel(x, y)) < 0x40 && GetGValue(pixel(x, y)) < 0x40 && GetBValue(pixel(x, y)) < 0x40;
        captureOk_ = (face == GetSysColor(COLOR_BTNFACE) || face == GetSysColor(COLOR_WINDOW)) && dark > 20;
        BITMAPFILEHEADER file = {};
        file.bfType = 0x4D42;
        file.bfOffBits = sizeof file + sizeof info.bmiHeader;
        file.bfSize = file.bfOffBits + stride * height;
        HANDLE out = CreateFileA(capture_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(out, &file, sizeof file, &written, nullptr);
        WriteFile(out, &info.bmiHeader, sizeof info.bmiHeader, &written, nullptr);
        WriteFile(out, bits, stride * height, &written, nullptr);
        CloseHandle(out);
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
    }

    std::string capture_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> captureOk_{false};
    std::mutex lock_;
    std::vector<ShownBox> shown_;
    std::thread thread_;
};

// For tests of the loaded data source: message boxes that the library shows
// are read and closed from a second thread, as a user would press OK. Other
// dialogs (the progress box) are left alone, unless they hold the control
// given instead of the message box's text.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class BoxCloser {
public:
    // The text control of a system message box.
    static constexpr int kMessageTextId = 0xFFFF;

    explicit BoxCloser(int markControlId = kMessageTextId) : markId(markControlId), worker([this] { Run(); }) {}
    ~BoxCloser()
    {
        stop = true;
        worker.join();
    }
    BoxCloser(const BoxCloser&) = delete;
    BoxCloser& operator=(const BoxCloser&) = delete;

    std::vector<std::string> Texts()
    {
        std::lock_guard<std::mutex> lock(guard);
        return texts;
    }

private:
    void Run()
    {
        while (!stop) {
            EnumWindows(CloseIfBox, reinterpret_cast<LPARAM>(this));
            Sleep(20);
        }
    }
    static BOOL CALLBACK CloseIfBox(HWND window, LPARAM self)
    {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        char cls[32] = {};
        GetClassNameA(window, cls, sizeof cls);
        auto* closer = reinterpret_cast<BoxCloser*>(self);
        if (process != GetCurrentProcessId() || std::string(cls) != "#32770" || !IsWindowVisible(window) ||
            !GetDlgItem(window, closer->markId))
            return TRUE;
        std::string text;
        EnumChildWindows(window, CollectStatic, reinterpret_cast<LPARAM>(&text));
        {
            std::lock_guard<std::mutex> lock(closer->guard);
            closer->texts.push_back(text);
        }
        PostMessageA(window, WM_COMMAND, IDOK, 0);
        PostMessageA(window, WM_CLOSE, 0, 0);
        Sleep(50);
        return TRUE;
    }
    static BOOL CALLBACK CollectStatic(HWND child, LPARAM out)
    {
        char cls[32] = {};
        GetClassNameA(child, cls, sizeof cls);
        if (std::string(cls) == "Static") {
            char text[512] = {};
            GetWindowTextA(child, text, sizeof text);
            *reinterpret_cast<std::string*>(out) += text;
        }
        return TRUE;
    }

    const int markId;
    std::atomic<bool> stop{false};
    std::mutex guard;
    std::vector<std::string> texts;
    std::thread worker;
};

// For tests: a modal dialog of this process, found by one of its control ids
// and worked from a second thread as a user would.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class ModalDialogDriver {
public:
    using Steps = std::function<void(HWND dialog)>;
    // Tells the dialog looked for from the process's other visible windows.
    using Finder = std::function<bool(HWND window)>;

    // Runs `steps` once a visible dialog with control `controlId` is up; a
    // dialog that never comes leaves Ran() false after the watchdog.
    ModalDialogDriver(int controlId, Steps steps)
        : ModalDialogDriver([controlId](HWND window) { return GetDlgItem(window, controlId) != nullptr; },
                            std::move(steps))
    {
    }
    // The same for the dialog `find` accepts, given `settleMs` to finish its
    // set-up and show before the steps.
    ModalDialogDriver(Finder find, Steps steps, DWORD settleMs = 50)
        : worker([this, find, steps, settleMs] { Run(find, steps, settleMs); })
    {
    }
    ~ModalDialogDriver() { worker.join(); }
    ModalDialogDriver(const ModalDialogDriver&) = delete;
    ModalDialogDriver& operator=(const ModalDialogDriver&) = delete;

    bool Ran() const { return ran; }

    static std::string Text(HWND dialog, int id)
    {
        char text[512] = {};
        GetDlgItemTextA(dialog, id, text, sizeof text);
        return text;
    }
    static void Click(HWND dialog, int id)
    {
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    }
    static void PostClick(HWND dialog, int id)
    {
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    }

private:
    struct Search {
        const Finder* find;
        HWND found;
    };
    void Run(const Finder& find, const Steps& steps, DWORD settleMs)
    {
        for (int tries = 0; tries < 1500; ++tries) {
            Search search{&find, nullptr};
            EnumWindows(Find, reinterpret_cast<LPARAM>(&search));
            if (search.found) {
                Sleep(settleMs);
                steps(search.found);
                ran = true;
                return;
            }
            Sleep(20);
        }
    }
    static BOOL CALLBACK Find(HWND window, LPARAM param)
    {
        auto* search = reinterpret_cast<Search*>(param);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process != GetCurrentProcessId() || !IsWindowVisible(window) || !(*search->find)(window))
            return TRUE;
        search->found = window;
        return FALSE;
    }

    std::atomic<bool> ran{false};
    std::thread worker;
};

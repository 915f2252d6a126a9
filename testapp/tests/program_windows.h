// Another process's windows, found and worked from outside as a user would:
// by the controls they hold, with commands posted to them.
#pragma once

#include <windows.h>

#include <string>

namespace program_windows {

struct Search {
    DWORD process;
    int controlId;
    HWND found;
};

inline BOOL CALLBACK FindWindowOf(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<Search*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != search->process || !GetDlgItem(window, search->controlId))
        return TRUE;
    search->found = window;
    return FALSE;
}

// A top-level window of `process` that holds control `id`, shown or not.
inline HWND Find(DWORD process, int id)
{
    Search search{process, id, nullptr};
    EnumWindows(FindWindowOf, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Waits (bounded) for a shown top-level window of `process` that holds control `id`.
inline HWND WaitForWindow(DWORD process, int id)
{
    for (int tries = 0; tries < 1500; ++tries) {
        HWND found = Find(process, id);
        if (found && IsWindowVisible(found))
            return found;
        Sleep(20);
    }
    return nullptr;
}

inline std::string Text(HWND dialog, int id)
{
    char text[256] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

inline bool WaitForText(HWND dialog, int id, const std::string& want)
{
    for (int tries = 0; tries < 1500; ++tries) {
        if (Text(dialog, id) == want)
            return true;
        Sleep(20);
    }
    return false;
}

// A button press as the dialog receives it.
inline void Click(HWND dialog, int id)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

} // namespace program_windows

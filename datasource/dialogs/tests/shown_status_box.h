// For tests: the progress box this thread shows, found as the visible window
// with an Abort button.
#pragma once

#include "udialog.h"

#include <windows.h>

inline BOOL CALLBACK FindShownStatusBoxWindow(HWND window, LPARAM param)
{
    if (IsWindowVisible(window) && GetDlgItem(window, kIdAbort)) {
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
    }
    return TRUE;
}

inline HWND FindShownStatusBox()
{
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindShownStatusBoxWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

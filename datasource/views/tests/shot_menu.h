// For screenshot programs: a pop-up menu button that captures its dropped
// menu when the menu loop first waits, then closes it.
#pragma once

#include "screen_capture.h"
#include "uwndpopupmenu.h"

class ShotMenu : public UWndPopupMenu {
public:
    using UWndPopupMenu::UWndPopupMenu;
    screen_capture::Capture shot;
    bool taken = false;

    DECLARE_RESPONSE_TABLE(ShotMenu);

private:
    LRESULT EvEnterIdle(WPARAM kind, LPARAM window)
    {
        if (taken || kind != MSGF_MENU || !window)
            return 0;
        HWND menuWindow = reinterpret_cast<HWND>(window);
        RedrawWindow(menuWindow, nullptr, nullptr, RDW_UPDATENOW);
        shot = screen_capture::CaptureScreenArea(menuWindow);
        taken = true;
        PostMessage(WM_KEYDOWN, VK_ESCAPE, 0);
        return 0;
    }
};

inline DEFINE_RESPONSE_TABLE1(ShotMenu, UWndPopupMenu)
    EV_MESSAGE(WM_ENTERIDLE, EvEnterIdle)
END_RESPONSE_TABLE

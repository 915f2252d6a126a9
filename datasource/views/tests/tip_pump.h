// For tooltip tests: the thread's messages dispatched until a few idle
// polls pass, each relayed to the tooltip first as the main frame does. The
// real hover timer is left out; the tests tick by hand.
#pragma once

#include "tooltip.h"

#include <windows.h>

inline void PumpRelaying(UTooltip& tip)
{
    for (int idle = 0; idle < 3;) {
        MSG msg;
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ++idle;
            Sleep(10);
            continue;
        }
        idle = 0;
        if (msg.message == WM_TIMER && msg.wParam == kTooltipTimerId)
            continue;
        tip.RelayEvent(msg);
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

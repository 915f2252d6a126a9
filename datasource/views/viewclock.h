// The clock the tooltips and the help launcher read: the tick count,
// replaceable so tests run the waits without real time passing.
#pragma once

#include <windows.h>

class ViewClock {
public:
    virtual ~ViewClock() = default;
    virtual DWORD TickCount() = 0;
};

// The clock in use; the system's until a test sets another. Setting null
// restores the system clock. Answers the clock in place before.
ViewClock* SetViewClock(ViewClock* clock);
ViewClock& GetViewClock();

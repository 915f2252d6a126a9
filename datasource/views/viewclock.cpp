/*
 * Holds the clock pointer that readers share; it is never null, because SetViewClock replaces null
 * with the GetTickCount clock.
 */
#include "viewclock.h"

namespace {

class SystemClock : public ViewClock {
public:
    DWORD TickCount() override { return GetTickCount(); }
};

SystemClock systemClock;
ViewClock* current = &systemClock;

} // namespace

ViewClock* SetViewClock(ViewClock* clock)
{
    ViewClock* previous = current;
    current = clock ? clock : &systemClock;
    return previous;
}

ViewClock& GetViewClock()
{
    return *current;
}

/*
 * Wraps the trackbar control as a slider whose range, ruler and position are also kept in members.
 * Setters work before the window exists: they store the value, and SetupWindow replays it into the
 * new control. Scroll notifications bring the position back and may snap it to a tick.
 */
#include "owl/slider.h"

#include <algorithm>

namespace {

void InitBarClasses()
{
    static const bool done = [] {
        INITCOMMONCONTROLSEX init{sizeof(init), ICC_BAR_CLASSES};
        return InitCommonControlsEx(&init) != FALSE;
    }();
    (void)done;
}

} // namespace

THSlider::THSlider(TWindow* parent, int id, int x, int y, int w, int h, TModule* module)
    : TControl(parent, id, nullptr, x, y, w, h, module)
{
    InitBarClasses();
    Attr.Style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBS_HORZ | TBS_AUTOTICKS | TBS_BOTTOM;
}

void THSlider::SetupWindow()
{
    TControl::SetupWindow();
    // The range goes first, because SetPosition clamps to it.
    SetRange(Min, Max);
    SetRuler(TickGap, Snap);
    SetPosition(Pos);
}

void THSlider::GetRange(int& min, int& max) const
{
    min = Min;
    max = Max;
    if (HWindow) {
        min = int(SendMessage(TBM_GETRANGEMIN));
        max = int(SendMessage(TBM_GETRANGEMAX));
    }
}

void THSlider::SetRange(int min, int max)
{
    Min = min;
    // A max below min is raised to min, which std::clamp in SetPosition requires.
    Max = std::max(min, max);
    if (HWindow)
        SendMessage(TBM_SETRANGE, TRUE, MAKELPARAM(Min, Max));
    // Pulls the old position into the new range.
    SetPosition(Pos);
}

int THSlider::GetPosition() const
{
    return HWindow ? int(SendMessage(TBM_GETPOS)) : Pos;
}

void THSlider::SetPosition(int position)
{
    Pos = std::clamp(position, Min, Max);
    if (HWindow)
        SendMessage(TBM_SETPOS, TRUE, Pos);
}

void THSlider::SetRuler(int tickGap, bool snap)
{
    // At least 1, as ScrollNotify divides by it.
    TickGap = std::max(1, tickGap);
    Snap = snap;
    if (HWindow)
        SendMessage(TBM_SETTICFREQ, TickGap, 0);
}

void THSlider::ScrollNotify(UINT scrollCode, int)
{
    Pos = GetPosition();
    // Snapping waits until the drag ends, so the thumb follows the mouse.
    if (!Snap || scrollCode == SB_THUMBTRACK)
        return;
    const int offset = Pos - Min;
    // Rounds to the nearest tick from Min: with Min 0 and gap 100, 461 gives 511 / 100 * 100 =
    // 500, and 401 gives 400.
    SetPosition(Min + (offset + TickGap / 2) / TickGap * TickGap);
}

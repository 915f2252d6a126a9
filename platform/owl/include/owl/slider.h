// The common trackbar control as a horizontal slider. The common controls
// are initialised when the first slider object is made. Like a scroll bar it
// tells its parent of every move with WM_HSCROLL.
#pragma once

#include "owl/controls.h"

#include <commctrl.h>

class THSlider : public TControl {
public:
    THSlider(TWindow* parent, int id, int x, int y, int w, int h, TModule* module = nullptr);
    const char* GetClassName() override { return TRACKBAR_CLASSA; }
    void SetupWindow() override;

    void GetRange(int& min, int& max) const;
    void SetRange(int min, int max);
    int GetPosition() const;
    void SetPosition(int position);
    // Ticks every tickGap units from the minimum; with snap a released thumb
    // moves to the nearest tick.
    void SetRuler(int tickGap, bool snap = false);

    // The parent's scroll notification: only a snapping slider acts on it.
    void ScrollNotify(UINT scrollCode, int thumbPos) override;

    int Min = 0;
    int Max = 100;
    int Pos = 0;
    int TickGap = 10;
    bool Snap = false;
};

// Borders of the 3-D look drawn around a rectangle.
#pragma once

#include "owl/gdi.h"

class TUIBorder {
public:
    // Numbered as the framework's callers store them; only the button
    // edges are drawn.
    enum TStyle {
        ButtonUp = 6,  // a raised push button
        ButtonDn = 7,  // a pressed push button, sunken
    };

    TUIBorder(const TRect& frame, TStyle style) : Frame(frame), Style(style) {}
    // Two pixels wide, inside the frame.
    void Paint(TDC& dc) const;

private:
    TRect Frame;
    TStyle Style;
};

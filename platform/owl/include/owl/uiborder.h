// Borders of the 3-D look drawn around a rectangle.
#pragma once

#include "owl/gdi.h"

class TUIBorder {
public:
    enum TStyle {
        ButtonUp,  // a raised push button
        ButtonDn,  // a pressed push button, sunken
    };

    TUIBorder(const TRect& frame, TStyle style) : Frame(frame), Style(style) {}
    // Two pixels wide, inside the frame.
    void Paint(TDC& dc) const;

private:
    TRect Frame;
    TStyle Style;
};

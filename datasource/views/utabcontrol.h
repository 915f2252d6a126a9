// A tab control that draws one picture on each of its first ten tabs, over
// what the control itself paints.
#pragma once

#include <owl/gdi.h>
#include <owl/tabctrl.h>

#include <cstdint>

class UTabControl : public TTabControl {
public:
    static constexpr int kMaxTabBitmaps = 10;

    // The pictures come from the data source's module whatever `module` is.
    UTabControl(TWindow* parent, int id, int left, int top, int width, int height, TModule* module = nullptr);

    // Picture resource per tab, -1 for none; written directly by the user.
    int32_t tabBitmaps[kMaxTabBitmaps];

    void EvPaint() override;
    void PaintTabBitmaps(TDC& dc);

    DECLARE_RESPONSE_TABLE(UTabControl);
};

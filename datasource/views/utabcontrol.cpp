/*
 * Lets the base control paint first, then draws the tab pictures over the result through a
 * client-area context.
 */
#include "utabcontrol.h"

#include "support/support.h"
#include "ubutton.h"

DEFINE_RESPONSE_TABLE1(UTabControl, TTabControl)
    EV_WM_PAINT
END_RESPONSE_TABLE

UTabControl::UTabControl(TWindow* parent, int id, int left, int top, int width, int height, TModule* module)
    : TTabControl(parent, id, left, top, width, height, module)
{
    // PaintTabBitmaps skips -1, so tabs without an assigned picture stay as the control painted
    // them.
    for (int32_t& bitmap : tabBitmaps)
        bitmap = -1;
}

void UTabControl::EvPaint()
{
    TControl::EvPaint();
    TClientDC dc(GetHandle());
    PaintTabBitmaps(dc);
}

void UTabControl::PaintTabBitmaps(TDC& dc)
{
    const int count = GetCount();
    if (count <= 0)
        return;
    const int selected = GetSel();
    for (int i = 0; i < count && i < kMaxTabBitmaps; ++i) {
        if (tabBitmaps[i] == -1)
            continue;
        TRect rect;
        if (!GetItemRect(i, rect))
            continue;
        // The picture of the selected tab is drawn two pixels lower.
        if (i == selected)
            OffsetRect(&rect, 0, 2);
        DrawDibResourceInRect(dc, rect, tabBitmaps[i], false, kSkinTransparentColor);
    }
}

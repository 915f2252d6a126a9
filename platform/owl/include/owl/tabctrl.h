// The common tab control. The common controls are initialised when the
// first tab control object is made, before its window or its dialog exists.
#pragma once

#include "owl/controls.h"

#include <commctrl.h>

class TTabControl : public TControl {
public:
    TTabControl(TWindow* parent, int id, int x, int y, int w, int h, TModule* module = nullptr);
    TTabControl(TWindow* parent, int resourceId, TModule* module = nullptr);
    const char* GetClassName() override { return WC_TABCONTROLA; }

    // Appends a tab; its index, or -1 when the control refused it.
    int Add(const char* text);
    int GetCount() const;
    // The selected tab, -1 for none; SetSel answers the previous one.
    int GetSel() const;
    int SetSel(int index);
    // A tab's rectangle in the control's client coordinates; false for a
    // tab that does not exist.
    bool GetItemRect(int index, TRect& rect) const;
    void SetItemSize(const TSize& size);
    // Display area from a window rectangle (larger false) or the reverse.
    void AdjustRect(bool larger, TRect& rect) const;
};

// Notifications of a tab control, in its parent's response table.
#define EV_TAB_NOTIFY(id, code, method) \
    {WM_NOTIFY, UINT(id), UINT(code), OWL_HANDLER(self.method(); return 0;)},
#define EV_TCN_SELCHANGE(id, method) EV_TAB_NOTIFY(id, TCN_SELCHANGE, method)

/*
 * Wraps the common tab control by turning calls into TCM_ messages. The tabs and the selection
 * live in the control alone, with no copy here, so these methods need a created window.
 */
#include "owl/tabctrl.h"

#include <windows.h>

#include <commctrl.h>

namespace {

void InitTabClass()
{
    // The static initializer runs on the first call only, so each constructor can call this
    // freely.
    static const bool done = [] {
        INITCOMMONCONTROLSEX init{sizeof(init), ICC_TAB_CLASSES};
        return InitCommonControlsEx(&init) != FALSE;
    }();
    (void)done;
}

} // namespace

TTabControl::TTabControl(TWindow* parent, int id, int x, int y, int w, int h, TModule* module)
    : TControl(parent, id, nullptr, x, y, w, h, module)
{
    InitTabClass();
    Attr.Style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS;
}

TTabControl::TTabControl(TWindow* parent, int resourceId, TModule* module)
    : TControl(parent, resourceId, module)
{
    InitTabClass();
}

int TTabControl::Add(const char* text)
{
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    // The structure wants a non-const pointer, but inserting only reads the text.
    item.pszText = const_cast<char*>(text ? text : "");
    // Inserting at the current count appends. The result is the new tab's index, or -1 on failure.
    return int(SendMessage(TCM_INSERTITEMA, GetCount(), reinterpret_cast<LPARAM>(&item)));
}

int TTabControl::GetCount() const
{
    return int(SendMessage(TCM_GETITEMCOUNT));
}

int TTabControl::GetSel() const
{
    // Gives -1 when no tab is selected.
    return int(SendMessage(TCM_GETCURSEL));
}

int TTabControl::SetSel(int index)
{
    // Returns the index selected before, or -1. The control sends no TCN_SELCHANGE for this
    // message, so callers must update their pages themselves.
    return int(SendMessage(TCM_SETCURSEL, index));
}

bool TTabControl::GetItemRect(int index, TRect& rect) const
{
    return SendMessage(TCM_GETITEMRECT, index, reinterpret_cast<LPARAM>(static_cast<RECT*>(&rect))) != 0;
}

void TTabControl::SetItemSize(const TSize& size)
{
    SendMessage(TCM_SETITEMSIZE, 0, MAKELPARAM(size.cx, size.cy));
}

void TTabControl::AdjustRect(bool larger, TRect& rect) const
{
    // With larger true, a display area becomes the window rectangle needed around it; with false,
    // a window rectangle shrinks to its display area. The result overwrites rect.
    SendMessage(TCM_ADJUSTRECT, larger, reinterpret_cast<LPARAM>(static_cast<RECT*>(&rect)));
}

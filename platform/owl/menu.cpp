/*
 * Wraps a menu handle and the system calls on it, with a flag that tells whether the object
 * destroys the handle. Items are addressed by command id or by position, as the flags passed along
 * say. On top of the plain calls, ModifyToOwnerDraw converts an existing item in place, and
 * DeepCopy rebuilds a whole menu tree under another handle.
 */
#include "owl/menu.h"

#include <vector>

TMenu::TMenu() : Handle(CreateMenu()), Owned(true) {}

TMenu::TMenu(HMENU handle, bool owned) : Handle(handle), Owned(owned) {}

TMenu::~TMenu()
{
    // DestroyMenu takes the submenus with it. A menu attached to a window is destroyed by the
    // system along with that window, so such a handle should be wrapped as not owned.
    if (Owned && Handle)
        DestroyMenu(Handle);
}

int TMenu::GetMenuItemCount() const
{
    return ::GetMenuItemCount(Handle);
}

UINT TMenu::GetMenuItemID(int position) const
{
    return ::GetMenuItemID(Handle, position);
}

UINT TMenu::GetMenuState(UINT item, UINT flags) const
{
    return ::GetMenuState(Handle, item, flags);
}

std::string TMenu::GetMenuString(UINT item, UINT flags, int maxChars) const
{
    if (maxChars <= 0)
        return {};
    // The system's limit counts the terminator: for maxChars 5 it is told 6 and returns at most 5
    // characters.
    std::vector<char> text(size_t(maxChars) + 1, '\0');
    int n = ::GetMenuStringA(Handle, item, text.data(), maxChars + 1, flags);
    return std::string(text.data(), n > 0 ? size_t(n) : 0);
}

HMENU TMenu::GetSubMenu(int position) const
{
    return ::GetSubMenu(Handle, position);
}

bool TMenu::AppendMenu(UINT flags, UINT_PTR idOrPopup, const char* text)
{
    return ::AppendMenuA(Handle, flags, idOrPopup, text) != 0;
}

// With MF_OWNERDRAW the data pointer is not read as text but stored, and comes back as itemData in
// the measure and draw messages. What it points to must outlive the item.
bool TMenu::ModifyMenu(UINT item, UINT flags, UINT_PTR idOrPopup, const void* data)
{
    return ::ModifyMenuA(Handle, item, flags, idOrPopup, static_cast<LPCSTR>(data)) != 0;
}

bool TMenu::ModifyToOwnerDraw(int position, const void* data)
{
    // Submenus go first because they have no command id, and GetMenuState packs their item count
    // into its high byte. Passing the same handle back with MF_POPUP keeps the item opening its
    // submenu.
    if (HMENU sub = GetSubMenu(position))
        return ModifyMenu(position, MF_BYPOSITION | MF_OWNERDRAW | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), data);
    UINT state = GetMenuState(position, MF_BYPOSITION);
    if (state == 0xFFFFFFFFu)
        return false;
    // ModifyMenu replaces all the flags, so a checked or greyed item would lose that state unless
    // it is passed again.
    UINT kept = state & (MF_CHECKED | MF_GRAYED | MF_DISABLED);
    return ModifyMenu(position, MF_BYPOSITION | MF_OWNERDRAW | kept, GetMenuItemID(position), data);
}

bool TMenu::DeleteMenu(UINT item, UINT flags)
{
    return ::DeleteMenu(Handle, item, flags) != 0;
}

DWORD TMenu::CheckMenuItem(UINT item, UINT check)
{
    return ::CheckMenuItem(Handle, item, check);
}

UINT TMenu::EnableMenuItem(UINT item, UINT enable)
{
    return ::EnableMenuItem(Handle, item, enable);
}

// Appends copies of the source's items to the target, recursing into submenus. After a failure the
// items already copied stay in the target. Item data and bitmap handles are copied as values, so
// both menus share what they refer to.
bool TMenu::DeepCopy(HMENU target, HMENU source)
{
    int count = ::GetMenuItemCount(source);
    if (count < 0)
        return false;
    for (int i = 0; i < count; ++i) {
        char text[256] = {};
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING | MIIM_DATA | MIIM_BITMAP;
        info.dwTypeData = text;
        info.cch = sizeof text;
        if (!GetMenuItemInfoA(source, i, TRUE, &info))
            return false;
        // Each submenu needs its own copy, or destroying one of the two menus would destroy the
        // submenu under the other.
        if (info.hSubMenu) {
            HMENU copy = CreatePopupMenu();
            if (!copy || !DeepCopy(copy, info.hSubMenu)) {
                if (copy)
                    DestroyMenu(copy);
                return false;
            }
            info.hSubMenu = copy;
        }
        info.dwTypeData = text;
        if (!InsertMenuItemA(target, ::GetMenuItemCount(target), TRUE, &info)) {
            // At this point hSubMenu is the fresh copy, not yet attached to the target, so nothing
            // else would free it.
            if (info.hSubMenu)
                DestroyMenu(info.hSubMenu);
            return false;
        }
    }
    return true;
}

TPopupMenu::TPopupMenu() : TMenu(CreatePopupMenu(), true) {}

int TPopupMenu::TrackPopupMenu(UINT flags, int x, int y, HWND owner, const RECT* rect) const
{
    // With TPM_RETURNCMD in the flags the result is the chosen command id, 0 when nothing was
    // chosen. Otherwise it only tells success from failure.
    return ::TrackPopupMenu(Handle, flags, x, y, 0, owner, rect);
}

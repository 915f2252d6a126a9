// Menus: a menu handle, owned or borrowed, with item queries by command id or
// position, and pop-up tracking.
#pragma once

#include <windows.h>

#include <string>

class TMenu {
public:
    // A new empty menu, owned.
    TMenu();
    // Wraps a menu; an owned one is destroyed (with its sub-menus) with the object.
    explicit TMenu(HMENU handle, bool owned = false);
    virtual ~TMenu();
    TMenu(const TMenu&) = delete;
    TMenu& operator=(const TMenu&) = delete;

    HMENU GetHandle() const { return Handle; }
    operator HMENU() const { return Handle; }
    bool IsOK() const { return Handle != nullptr; }

    int GetMenuItemCount() const;
    // Command id of the item at a position; 0 for a separator, 0xFFFFFFFF for
    // a sub-menu or a missing item.
    UINT GetMenuItemID(int position) const;
    // State flags of an item (MF_BYCOMMAND or MF_BYPOSITION); 0xFFFFFFFF when
    // there is none.
    UINT GetMenuState(UINT item, UINT flags) const;
    // The item's text, at most maxChars characters; empty when there is none.
    std::string GetMenuString(UINT item, UINT flags, int maxChars = 255) const;
    HMENU GetSubMenu(int position) const;

    bool AppendMenu(UINT flags, UINT_PTR idOrPopup = 0, const char* text = nullptr);
    // Replaces an item; with MF_OWNERDRAW, `data` is the item data.
    bool ModifyMenu(UINT item, UINT flags, UINT_PTR idOrPopup, const void* data);
    // Replaces the item at a position by an owner-drawn one with the given
    // data, keeping its command id and its checked, grayed and disabled state;
    // a sub-menu item keeps its sub-menu and drops its other state.
    bool ModifyToOwnerDraw(int position, const void* data);
    bool DeleteMenu(UINT item, UINT flags);
    // The previous check state (MF_CHECKED or MF_UNCHECKED), 0xFFFFFFFF when
    // the item does not exist.
    DWORD CheckMenuItem(UINT item, UINT check);
    UINT EnableMenuItem(UINT item, UINT enable);

    // Appends a copy of every item of `source` to `target`, sub-menus copied
    // as new menus that `target` then owns.
    static bool DeepCopy(HMENU target, HMENU source);

protected:
    HMENU Handle = nullptr;
    bool Owned = false;
};

class TPopupMenu : public TMenu {
public:
    // A new empty pop-up menu, owned.
    TPopupMenu();
    explicit TPopupMenu(HMENU handle, bool owned = false) : TMenu(handle, owned) {}

    // Runs the window system's pop-up menu loop; answers its result.
    int TrackPopupMenu(UINT flags, int x, int y, HWND owner, const RECT* rect = nullptr) const;
};

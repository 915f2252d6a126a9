// Pop-up menu buttons: a child window standing for a menu, shown as a
// drop-down field (the checked item's text and an arrow) or as a caption on
// the background texture. A click drops an owner-drawn copy of the menu and
// the chosen command reaches the parent as an ordinary command.
#pragma once

#include <owl/menu.h>
#include <owl/window.h>

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The pointing hand over pop-up menu buttons: loaded on first use, shared,
// and freed when the library is unloaded.
HCURSOR PopupCursor();

class UWndPopupMenu : public TWindow, public TPopupMenu {
public:
    // The menu stays the caller's. Caption mode 0 is the field look.
    UWndPopupMenu(TWindow* parent, HMENU menu, int captionMode);

    using TWindow::GetHandle;

    uint32_t shownItemId = 0;
    int32_t hover = 0;
    int32_t captionMode;
    std::vector<std::unique_ptr<std::string>> itemTexts;
    HFONT font = nullptr;

    // Drops the menu with its top-left corner at the screen point; blocks
    // until it is closed. Answers whether the window system reported success.
    bool TrackPopup(int x, int y);
    // Caption look: the width that shows the whole caption in the button's
    // font, and the letter after its "&" (0 when it has none), lower case.
    int CaptionWidth();
    char Mnemonic();
    void CheckMenuItem(UINT item, UINT flags) { CheckItem(item, flags); }
    void SetFont(HFONT newFont, bool redraw);
    HFONT GetFont() const { return font; }

    bool EvCommand(UINT id, HWND hWndCtl, UINT notifyCode) override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    void DrawItem(DRAWITEMSTRUCT& drawInfo) override;
    void MeasureItem(MEASUREITEMSTRUCT& measureInfo) override;

    // Checks or unchecks an item (flags of the window system's check
    // function); checking makes it the shown item. True when the window
    // system's answer was non-zero.
    virtual bool CheckItem(UINT item, UINT flags);
    // The text the button shows.
    virtual std::string GetDisplayText();
    // Drops the menu below the button, as a click does.
    virtual void DropBelow();

    DECLARE_RESPONSE_TABLE(UWndPopupMenu);

protected:
    void EvLButtonDown(UINT keys, TPoint point);
    void EvLButtonUp(UINT keys, TPoint point);
    void EvMouseMove(UINT keys, TPoint point);
    bool EvEraseBkgnd(HDC dc) override;
    bool EvSetCursor(HWND window, UINT hitTest, UINT mouseMsg);
    LRESULT EvCtlColor(WPARAM, LPARAM);
    LRESULT EvGetFont(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(font); }

private:
    void MakeOwnerDrawn(TMenu& menu);
    void Redraw();
};

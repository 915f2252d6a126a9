/*
 * Runs a button that stands for a menu. A press goes through DropBelow to TrackPopup, which copies
 * the menu, has MakeOwnerDrawn convert the copy's entries and tracks it with this window as owner,
 * so that MeasureItem and DrawItem size and paint the entries and EvCommand hands the choice to
 * the parent. CheckItem records the checked entry in shownItemId, from which GetDisplayText makes
 * the text that Paint shows in the field look. captionMode selects between that look and a caption
 * taken from the window text.
 */
#include "uwndpopupmenu.h"

#include "local.h"
#include "mainframe_services.h"
#include "support/support.h"
#include "ubutton.h"
#include "views_ids.h"

#include <owl/uiborder.h>

#include <algorithm>
#include <cctype>

namespace {

constexpr size_t kMaxDisplayText = 127;
constexpr int kMaxItemText = 255;
constexpr COLORREF kFieldText = RGB(30, 30, 30);
constexpr COLORREF kNavy = RGB(0, 0, 128);
constexpr COLORREF kItemBackground = RGB(192, 192, 192);
constexpr COLORREF kGray = RGB(128, 128, 128);
constexpr COLORREF kWhite = RGB(255, 255, 255);
// Left edge of the text, and the room a caption keeps right of it.
constexpr int kTextX = 8;
constexpr int kCaptionRightMargin = 4;

// Film types of the transparency unit's negative originals, and of the
// negative film holder.
bool IsNegativeOriginal(uint32_t id)
{
    return id == 1281 || (id >= 1283 && id <= 1286);
}

bool IsNegativeHolderFilm(uint32_t id)
{
    return id == 2131 || (id >= 2133 && id <= 2136);
}

enum : int {
    kTextPopOriginalNegative = 20240,
    kTextNegativeHolder = 24820,
    kTextNoHolder = 24924,
};

// A missing text counts as empty.
std::string LocalText(int id)
{
    std::string text;
    ULocal().GetText(id, text);
    return text;
}

// The font selected into a context and the transparent background mode, both
// undone when it goes.
class TextState {
public:
    // A null font keeps the one the context has. The destructor puts the old font back, so the
    // context does not go on holding one that may be deleted elsewhere.
    TextState(HDC dc, HFONT font) : dc(dc), mode(SetBkMode(dc, TRANSPARENT))
    {
        if (font)
            previousFont = SelectObject(dc, font);
    }
    ~TextState()
    {
        if (previousFont)
            SelectObject(dc, previousFont);
        SetBkMode(dc, mode);
    }
    TextState(const TextState&) = delete;
    TextState& operator=(const TextState&) = delete;

private:
    HDC dc;
    int mode;
    HGDIOBJ previousFont = nullptr;
};

// Width and height of a text; an empty text has the font's height.
SIZE TextExtent(HDC dc, const std::string& text)
{
    SIZE extent{};
    if (text.empty()) {
        TEXTMETRICA metrics{};
        GetTextMetricsA(dc, &metrics);
        extent.cy = metrics.tmHeight;
        return extent;
    }
    GetTextExtentPoint32A(dc, text.data(), int(text.size()), &extent);
    return extent;
}

void TextAt(HDC dc, int x, int y, const std::string& text, COLORREF colour)
{
    COLORREF previous = SetTextColor(dc, colour);
    TextOutA(dc, x, y, text.data(), int(text.size()));
    SetTextColor(dc, previous);
}

void Line(HDC dc, int left, int right, int y, COLORREF colour)
{
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ previous = SelectObject(dc, pen);
    MoveToEx(dc, left, y, nullptr);
    LineTo(dc, right, y);
    // The pen must be out of the context before it can be deleted.
    SelectObject(dc, previous);
    DeleteObject(pen);
}

void Fill(HDC dc, const RECT& rect, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

} // namespace

HCURSOR PopupCursor()
{
    static TCursor cursor(GetGlobalModule(), IDC_CURSOR_HAND);
    return cursor;
}

DEFINE_RESPONSE_TABLE1(UWndPopupMenu, TWindow)
    EV_WM_LBUTTONDOWN
    EV_WM_LBUTTONUP
    EV_WM_MOUSEMOVE
    EV_WM_SETCURSOR
    EV_MESSAGE(WM_CTLCOLORBTN, EvCtlColor)
    EV_MESSAGE(WM_CTLCOLORSTATIC, EvCtlColor)
    EV_MESSAGE(WM_CTLCOLOREDIT, EvCtlColor)
    EV_MESSAGE(WM_CTLCOLORLISTBOX, EvCtlColor)
    EV_MESSAGE(WM_CTLCOLORSCROLLBAR, EvCtlColor)
    EV_MESSAGE(WM_GETFONT, EvGetFont)
END_RESPONSE_TABLE

UWndPopupMenu::UWndPopupMenu(TWindow* parent, HMENU menu, int captionMode)
    : TWindow(parent, ""), TPopupMenu(menu, false), captionMode(captionMode)
{
    if (!captionMode) {
        SetBkgndColor(kWhite);
        Attr.ExStyle |= WS_EX_CLIENTEDGE;
    }
}

void UWndPopupMenu::Redraw()
{
    if (!HWindow)
        return;
    Invalidate(true);
    UpdateWindow();
}

// Works on a copy, because owner drawing replaces the entries' strings, which GetDisplayText still
// reads from the menu itself. The copy's entries point into itemTexts, so that must stay untouched
// while the menu is open.
bool UWndPopupMenu::TrackPopup(int x, int y)
{
    TPopupMenu copy;
    TMenu::DeepCopy(copy, TMenu::Handle);
    itemTexts.clear();
    MakeOwnerDrawn(copy);
    return copy.TrackPopupMenu(TPM_LEFTALIGN | TPM_LEFTBUTTON, x, y, HWindow) != 0;
}

void UWndPopupMenu::MakeOwnerDrawn(TMenu& menu)
{
    const int count = menu.GetMenuItemCount();
    for (int position = 0; position < count; ++position) {
        const UINT id = menu.GetMenuItemID(position);
        // Id 0 marks a separator, which gets no text; MeasureItem and DrawItem know it by the same
        // id.
        if (id == 0) {
            menu.ModifyToOwnerDraw(position, nullptr);
            continue;
        }
        // Each string has its own allocation, since the menu keeps its c_str() and a growing
        // vector would move strings held by value.
        itemTexts.push_back(std::make_unique<std::string>(menu.GetMenuString(position, MF_BYPOSITION, kMaxItemText)));
        menu.ModifyToOwnerDraw(position, itemTexts.back()->c_str());
        // GetMenuItemID answers -1 for an entry that opens a submenu, whose entries need the same
        // treatment.
        if (id == 0xFFFFFFFFu) {
            TMenu sub(menu.GetSubMenu(position));
            if (sub.IsOK())
                MakeOwnerDrawn(sub);
        }
    }
}

bool UWndPopupMenu::EvCommand(UINT id, HWND hWndCtl, UINT notifyCode)
{
    return Parent ? Parent->EvCommand(id, hWndCtl, notifyCode) : false;
}

// Keeps the handle without taking ownership; painting, measuring and WM_GETFONT all use it later,
// so the font must stay alive.
void UWndPopupMenu::SetFont(HFONT newFont, bool redraw)
{
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(newFont), redraw);
    font = newFont;
    if (redraw)
        Redraw();
}

// Checking an entry unchecks the one shown before: with 5 shown, checking 7 unchecks 5 and shows
// 7. shownItemId is a command id, so a position is translated first. Unchecking leaves
// shownItemId, and with it the text shown, as it was.
bool UWndPopupMenu::CheckItem(UINT item, UINT flags)
{
    if (flags & MF_CHECKED) {
        if (shownItemId)
            TMenu::CheckMenuItem(shownItemId, MF_BYCOMMAND | MF_UNCHECKED);
        shownItemId = (flags & MF_BYPOSITION) ? GetMenuItemID(int(item)) : item;
        Redraw();
    }
    return TMenu::CheckMenuItem(item, flags) != 0;
}

std::string UWndPopupMenu::GetDisplayText()
{
    std::string text;
    if (captionMode) {
        text = GetWindowText();
    } else if (shownItemId) {
        const std::string item = GetMenuString(shownItemId, MF_BYCOMMAND, int(kMaxDisplayText));
        if (IsNegativeOriginal(shownItemId)) {
            text = LocalText(kTextPopOriginalNegative) + "-" + item;
            if (MainFrameServices().UsesFilmHolder())
                text += LocalText(kTextNoHolder);
        } else if (IsNegativeHolderFilm(shownItemId)) {
            text = item + "-" + LocalText(kTextNegativeHolder);
        } else {
            text = item;
        }
    }
    if (text.size() > kMaxDisplayText)
        text.resize(kMaxDisplayText);
    return text;
}

void UWndPopupMenu::Paint(TDC& dc, bool, TRect&)
{
    static const bool noClientEdges = GetOsClass() == 0;
    const TRect client = GetClientRect();
    std::string text = GetDisplayText();
    if (!text.empty()) {
        TextState state(dc, font);
        // The arrow takes a square as high as the client area at the right end: in a field of 120
        // by 20 the text may be 100 wide.
        const int available = client.Width() - client.Height();
        if (!captionMode) {
            bool dropped = false;
            while (!text.empty() && TextExtent(dc, text).cx > available) {
                text.pop_back();
                dropped = true;
            }
            // The dots overwrite the last characters kept: a text cut to "Reflect" becomes
            // "Refl...", and one cut to "Re" becomes "..".
            if (dropped)
                std::fill(text.end() - std::min<size_t>(3, text.size()), text.end(), '.');
        }
        const int y = (client.Height() - TextExtent(dc, text).cy) / 2;
        const int x = kTextX;
        if (IsWindowEnabled() && captionMode) {
            COLORREF previous = SetTextColor(dc, kFieldText);
            // The empty rectangle only gives the starting point, and DT_NOCLIP lets the text run
            // past it. DrawText turns an "&" into an underline, where TextOut would print it.
            RECT place{x, y, x, y};
            DrawTextA(dc, text.c_str(), int(text.size()), &place, DT_SINGLELINE | DT_NOCLIP);
            SetTextColor(dc, previous);
        } else if (IsWindowEnabled()) {
            TextAt(dc, x, y, text, kFieldText);
        } else {
            TileBitmapResource(dc, client, IDB_TEXTURE, 0, 0);
            DrawEtchedText(dc, x, y, text.c_str(), captionMode != 0);
        }
    }
    if (!captionMode && noClientEdges)
        TUIBorder(client, TUIBorder::ButtonDn).Paint(dc);
    if (!captionMode && IsWindowEnabled()) {
        const RECT square{client.right - client.Height(), client.top, client.right, client.bottom};
        DrawDibResourceInRect(dc, square, hover ? IDB_ARROW_HOVER : IDB_ARROW, false, kSkinTransparentColor);
    }
}

// An entry is 6 higher than its text, a separator 10 higher than the font, and two check-mark
// widths are added to the text. In the field look the menu also follows the button's width: with a
// client width of 150 and check marks 15 wide, a text of 60 gives 90, which is raised to 135.
void UWndPopupMenu::MeasureItem(MEASUREITEMSTRUCT& info)
{
    if (info.CtlType != ODT_MENU)
        return;
    const char* data = reinterpret_cast<const char*>(info.itemData);
    const std::string text = info.itemID == 0 || !data ? std::string() : std::string(data);
    TClientDC dc(HWindow);
    HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    const SIZE extent = TextExtent(dc, text);
    if (previous)
        SelectObject(dc, previous);
    const int checkWidth = GetSystemMetrics(SM_CXMENUCHECK);
    info.itemHeight = extent.cy + (info.itemID == 0 ? 10 : 6);
    int width = extent.cx + 2 * checkWidth;
    if (!captionMode)
        width = std::max<int>(width, GetClientRect().Width() - checkWidth);
    info.itemWidth = width;
}

void UWndPopupMenu::DrawItem(DRAWITEMSTRUCT& info)
{
    if (info.CtlType != ODT_MENU)
        return;
    HDC dc = info.hDC;
    const RECT r = info.rcItem;
    const bool separator = info.itemID == 0;
    const bool selected = (info.itemState & ODS_SELECTED) != 0;
    Fill(dc, r, selected && !separator ? kNavy : kItemBackground);
    if (separator) {
        // Gray above white makes a groove: for an entry from 100 to 110 the lines lie at 105 and
        // 106.
        const int y = r.top + (r.bottom - r.top) / 2;
        Line(dc, r.left, r.right, y, kGray);
        Line(dc, r.left, r.right, y + 1, kWhite);
        return;
    }
    const int checkWidth = GetSystemMetrics(SM_CXMENUCHECK);
    if (info.itemState & ODS_CHECKED)
        DrawDibResourceInRect(dc, RECT{r.left, r.top, r.left + checkWidth, r.bottom}, IDB_CHECK, false,
                              kSkinTransparentColor);

    const char* data = reinterpret_cast<const char*>(info.itemData);
    std::string text = data ? data : "";
    if (size_t amp = text.find('&'); amp != std::string::npos)
        text.erase(amp, 1);
    TextState state(dc, font);
    const int x = r.left + checkWidth;
    const int y = r.top + (r.bottom - r.top - TextExtent(dc, text).cy) / 2;
    const bool grayed = (info.itemState & (ODS_GRAYED | ODS_DISABLED)) != 0;
    // Gray over a white copy one pixel down and right looks engraved. On the navy bar the white
    // copy is left out.
    if (grayed && !selected) {
        TextAt(dc, x, y, text, kWhite);
        TextAt(dc, x - 1, y - 1, text, kGray);
    } else if (grayed) {
        TextAt(dc, x, y, text, kGray);
    } else if (selected) {
        TextAt(dc, x, y, text, kWhite);
    } else {
        TextOutA(dc, x, y, text.data(), int(text.size()));
    }
}

// EvMouseMove may have taken the mouse capture, which is given up before the menu opens.
void UWndPopupMenu::EvLButtonDown(UINT, TPoint)
{
    DefaultProcessing();
    ::ReleaseCapture();
    DropBelow();
}

void UWndPopupMenu::DropBelow()
{
    const TRect window = GetWindowRect();
    TrackPopup(window.left, window.bottom);
    // TrackPopup returns only when the menu has closed, and the pointer may have left the button
    // meanwhile, so the arrow goes back to its plain look until the next move inside.
    hover = 0;
    Redraw();
}

int UWndPopupMenu::CaptionWidth()
{
    const std::string text = GetDisplayText();
    RECT measured{};
    TClientDC dc(HWindow);
    // Declared after dc, so that the old font is put back before the context is released.
    TextState state(dc, font);
    // DT_CALCRECT measures without drawing and gives an "&" prefix no width, in keeping with
    // Paint's DrawText. A text of 60 gives 60 + 8 + 4 = 72.
    DrawTextA(dc, text.c_str(), int(text.size()), &measured, DT_SINGLELINE | DT_CALCRECT);
    return measured.right - measured.left + kTextX + kCaptionRightMargin;
}

char UWndPopupMenu::Mnemonic()
{
    const std::string text = GetDisplayText();
    // Stopping one short of the end keeps text[i + 1] in range, so a final "&" counts for nothing.
    // "A && &B" skips the pair and gives 'b'.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] != '&')
            return char(std::tolower(static_cast<unsigned char>(text[i + 1])));
        ++i;  // "&&" is a plain "&"
    }
    return 0;
}

void UWndPopupMenu::EvLButtonUp(UINT, TPoint)
{
    DefaultProcessing();
    ::ReleaseCapture();
}

// Capture is held while the pointer is inside, as without it the move that leaves the button would
// go to another window and hover would stay set. Only a change of hover repaints, and only the
// arrow's square.
void UWndPopupMenu::EvMouseMove(UINT, TPoint point)
{
    DefaultProcessing();
    const TRect client = GetClientRect();
    const bool inside = client.Contains(point);
    if (inside)
        ::SetCapture(HWindow);
    else
        ::ReleaseCapture();
    if (int32_t(inside) == hover)
        return;
    hover = inside;
    InvalidateRect(TRect(client.right - client.Height(), client.top, client.right, client.bottom), true);
    UpdateWindow();
}

bool UWndPopupMenu::EvEraseBkgnd(HDC dc)
{
    if (!captionMode)
        return TWindow::EvEraseBkgnd(dc);
    TileSkinTexture(dc, GetClientRect(), *this);
    return true;
}

bool UWndPopupMenu::EvSetCursor(HWND, UINT, UINT)
{
    ::SetCursor(PopupCursor());
    // True stops further handling, which could put another cursor in place.
    return true;
}

LRESULT UWndPopupMenu::EvCtlColor(WPARAM, LPARAM)
{
    return reinterpret_cast<LRESULT>(GetStockObject(LTGRAY_BRUSH));
}

/*
 * Draws skinned buttons and labels over a tiled texture and keeps the hover, press and toggle
 * state of the buttons. Mouse handlers change that state and repaint at once, and the owner-draw
 * call then picks a picture and a text look from it and from the item's flags. A button under the
 * pointer takes the mouse capture so that it notices the pointer leaving. Labels follow a simpler
 * path: the texture is laid when the background is erased and the text is painted over it.
 */
#include "ubutton.h"

#include "support/support.h"
#include "views_ids.h"

#include <owl/uiborder.h>

#include <algorithm>
#include <string>

namespace {

// Longer captions are cut to this length when read.
constexpr int kMaxCaption = 255;

std::string WindowText(HWND window)
{
    char text[kMaxCaption + 1] = {};
    ::GetWindowTextA(window, text, sizeof text);
    return text;
}

} // namespace

HCURSOR ButtonCursor()
{
    // Loaded on the first call and then shared by all buttons.
    static TCursor cursor(GetGlobalModule(), IDC_CURSOR_HAND);
    return cursor;
}

void TileSkinTexture(HDC dc, const RECT& rect, const TWindow& window)
{
    POINT origin{0, 0};
    if (HWND parent = ::GetParent(window.GetHandle())) {
        // The texture is placed by the position in the parent, so the pattern runs on across
        // neighbouring controls instead of starting anew in each.
        origin = {rect.left, rect.top};
        ::MapWindowPoints(window.GetHandle(), parent, &origin, 1);
    }
    TileBitmapResource(dc, rect, IDB_TEXTURE, origin.x, origin.y);
}

// --- UButton -----------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(UButton, TButton)
    EV_WM_MOUSEMOVE
    EV_WM_LBUTTONDOWN
    EV_WM_LBUTTONUP
    EV_WM_LBUTTONDBLCLK
    EV_WM_SETCURSOR
END_RESPONSE_TABLE

UButton::UButton(TWindow* parent, int id, const char* text, int left, int top, int right, int bottom, int kind)
    : TButton(parent, id, text, left, top, right - left, bottom - top), kind(kind)
{
    Attr.Style = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
}

bool UButton::EnableWindow(bool enable)
{
    // Windows returns whether the window was disabled before, not whether the call succeeded.
    return ::EnableWindow(HWindow, enable) != 0;
}

void UButton::SetCheck(int newState)
{
    if (kind == 0)
        return;
    // Cleared even when the state stays the same, so a later repaint does not show the hover look.
    hover = 0;
    if (newState == state)
        return;
    state = newState;
    Redraw();
}

void UButton::Redraw()
{
    if (!HWindow)
        return;
    Invalidate(true);
    // Paints before returning, so DrawItem has run by the time the caller goes on.
    UpdateWindow();
}

void UButton::DrawItem(DRAWITEMSTRUCT& info)
{
    // A change of focus alone does not repaint the button.
    if (info.itemAction == ODA_FOCUS)
        return;
    HDC dc = info.hDC;
    const TRect item(info.rcItem);
    TRect face = item;
    if (edge3d)
        face.Inflate(-2, -2);
    if (!plainBackground)
        TileSkinTexture(dc, face, *this);

    // The pointer may have left without a move message, so its real position is checked before the
    // hover look is drawn.
    if (hover) {
        POINT cursor{};
        ::GetCursorPos(&cursor);
        ::ScreenToClient(HWindow, &cursor);
        if (!GetClientRect().Contains(cursor)) {
            hover = 0;
            ::ReleaseCapture();
        }
    }

    const bool selectChange = (info.itemAction & ODA_SELECT) != 0;
    const bool selected = (info.itemState & ODS_SELECTED) != 0;
    int picture = normalBitmap;
    int look = kLookNormal;
    if (selectChange) {
        picture = disabledBitmap;
        look = kLookDisabled;
    }
    // The order decides: disabled beats checked, checked beats hover, and hover beats a plain
    // press.
    if (info.itemState & ODS_DISABLED) {
        picture = disabledBitmap;
        look = kLookDisabled;
    } else if (state == 1) {
        // Pressing a checked button of kind 2 or 3 shows the normal picture during the press,
        // while the look stays pressed.
        picture = selectChange && selected && (kind == 2 || kind == 3) ? normalBitmap : pressedBitmap;
        look = kLookPressed;
    } else if (hover) {
        picture = hoverBitmap;
        look = kLookHover;
    } else if (selected) {
        picture = pressedBitmap;
        look = kLookPressed;
    } else if (info.itemState & ODS_FOCUS) {
        picture = normalBitmap;
        look = kLookNormal;
    }
    // A missing picture falls back to the normal one; if that is 0 too, only the caption is drawn.
    if (picture == 0)
        picture = normalBitmap;

    std::string caption = WindowText(HWindow);
    // TextOut would draw the mnemonic mark as a character.
    caption.erase(std::remove(caption.begin(), caption.end(), '&'), caption.end());

    // A picture alone gets the whole item and a caption alone is centred. With both, the picture
    // takes a square at the left: a face 24 high gives it 24 pixels and starts the text at 28.
    if (caption.empty()) {
        DrawPicture(dc, item.left, item.top, item.right, item.bottom, picture);
    } else if (picture != 0) {
        DrawPicture(dc, face.left, face.top, face.left + face.Height(), face.bottom, picture);
        DrawCaption(dc, face.left + face.Height() + 4, face.top, face.right, face.bottom, caption.c_str(), 0, look);
    } else {
        DrawCaption(dc, item.left, item.top, item.right, item.bottom, caption.c_str(), 1, look);
    }

    if (edge3d) {
        TDC borrowed(dc);
        TUIBorder(item, look == kLookPressed ? TUIBorder::ButtonDn : TUIBorder::ButtonUp).Paint(borrowed);
    }
    drawnLook = look;
}

void UButton::DrawCaption(HDC dc, int left, int top, int right, int bottom, const char* text, int alignment,
                          int look)
{
    const int length = lstrlenA(text);
    SIZE extent{};
    ::GetTextExtentPoint32A(dc, text, length, &extent);
    const int y = top + (bottom - top - extent.cy) / 2;
    int x = left + (right - left - extent.cx) / 2;
    // 0 is left and 2 is right; other values keep the centred position.
    if (alignment == 0)
        x = left;
    else if (alignment == 2)
        x = right - extent.cx;

    const int previousMode = ::SetBkMode(dc, TRANSPARENT);
    HGDIOBJ previousFont = nullptr;
    if (HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)))
        previousFont = ::SelectObject(dc, font);
    if (look == kLookDisabled) {
        DrawEtchedText(dc, x, y, text);
    } else {
        COLORREF previous = ::SetTextColor(dc, look == kLookHover ? hoverTextColor : textColor);
        ::TextOutA(dc, x, y, text, length);
        ::SetTextColor(dc, previous);
    }
    if (previousFont)
        ::SelectObject(dc, previousFont);
    ::SetBkMode(dc, previousMode);
}

void UButton::DrawPicture(HDC dc, int left, int top, int right, int bottom, int pictureId)
{
    if (pictureId == 0)
        return;
    DrawDibResourceInRect(dc, RECT{left, top, right, bottom}, pictureId, stretchPicture != 0, transparentColor);
}

void UButton::EvMouseMove(UINT, TPoint point)
{
    DefaultProcessing();
    // While the button is held, hover stays off and the only redraw needed is when the pointer
    // first leaves the client area.
    if (leftDown) {
        if (hover) {
            hover = 0;
            Redraw();
            return;
        }
        const bool inside = InClient(point);
        if (!inside && pressInside)
            Redraw();
        pressInside = inside;
        return;
    }
    if (!hover) {
        hover = 1;
        ::SetCapture(HWindow);
        Redraw();
    } else if (!InClient(point)) {
        hover = 0;
        ::ReleaseCapture();
        Redraw();
    }
}

void UButton::EvLButtonDown(UINT, TPoint)
{
    leftDown = 1;
    // Cleared before the default processing, since DrawItem would prefer the hover look to the
    // pressed one.
    hover = 0;
    pressInside = 1;
    DefaultProcessing();
}

void UButton::EvLButtonUp(UINT, TPoint point)
{
    // The second release of a double click only goes to the control, so a toggle button changes
    // once and not twice.
    if (doubleClicked) {
        doubleClicked = 0;
        DefaultProcessing();
        return;
    }
    leftDown = 0;
    pressInside = 0;
    // Toggled before the default processing, which sends the click to the parent, so that the
    // parent already finds the new state.
    if (kind == 3 && InClient(point))
        state = state == 1 ? 0 : 1;
    DefaultProcessing();
    ::ReleaseCapture();
}

void UButton::EvLButtonDblClk(UINT, TPoint)
{
    doubleClicked = 1;
    DefaultProcessing();
}

bool UButton::EvEraseBkgnd(HDC)
{
    if (plainBackground)
        return DefaultProcessing() != 0;
    // DrawItem lays the texture itself, so the background counts as erased.
    return true;
}

bool UButton::EvSetCursor(HWND, UINT, UINT)
{
    ::SetCursor(ButtonCursor());
    return true;
}

// --- UStatic -----------------------------------------------------------------

UStatic::UStatic(TWindow* parent, int id, const char* text, int x, int y, int w, int h, UINT textLimit,
                 TModule* module)
    : TStatic(parent, id, text, x, y, w, h, textLimit, module)
{
    Attr.Style |= SS_OWNERDRAW;
}

void UStatic::SetText(const char* text)
{
    SetWindowText(text);
    // Before the window exists there is nothing to repaint.
    if (!HWindow)
        return;
    Invalidate(true);
    UpdateWindow();
}

bool UStatic::EvEraseBkgnd(HDC dc)
{
    if (plainBackground)
        return DefaultProcessing() != 0;
    TRect client = GetClientRect();
    client.right += 2;
    client.bottom += 1;
    TileSkinTexture(dc, client, *this);
    return true;
}

void UStatic::EvPaint()
{
    TPaintDC dc(HWindow);
    const TRect client = GetClientRect();
    const std::string text = WindowText(HWindow);
    const int previousMode = dc.SetBkMode(TRANSPARENT);
    HGDIOBJ previousFont = nullptr;
    if (HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)))
        previousFont = ::SelectObject(dc, font);
    // An empty text is measured as a space, so that the height is still that of a line.
    const TSize extent = dc.GetTextExtent(text.empty() ? std::string(" ") : text);
    const int x = client.left;
    const int y = client.top + (client.Height() - extent.cy) / 2;
    if (IsWindowEnabled()) {
        dc.TextOut(x, y, text);
    } else {
        // Disabled text is drawn in white and then in black one pixel to the right and below,
        // which leaves a light edge.
        TColor previous = dc.SetTextColor(RGB(255, 255, 255));
        dc.TextOut(x, y, text);
        dc.SetTextColor(RGB(0, 0, 0));
        dc.TextOut(x + 1, y + 1, text);
        dc.SetTextColor(previous);
    }
    if (previousFont)
        ::SelectObject(dc, previousFont);
    dc.SetBkMode(previousMode);
}

/*
 * Implements a push button that shows a bitmap, as a window class of its own plus the control
 * object that owns the bitmap. The window keeps the bitmap handle and its press state in its extra
 * bytes, and any change of state causes a repaint. Mouse, space bar and BM_CLICK all end in Click,
 * which notifies the parent as a standard button does. TGlyphButton registers the class when
 * constructed, and hands its picture over by BM_SETIMAGE once the window exists.
 */
#include "owl/glyphbtn.h"

namespace {

// Window extra bytes: the picture and the state bits.
constexpr int kPictureSlot = 0;
// Byte offset just behind the picture; cbWndExtra in the class must cover both slots.
constexpr int kStateSlot = sizeof(LONG_PTR);
// kPressed means drawn as pushed in. kTracking means the mouse button went down here and is still
// held, wherever the pointer is now.
constexpr LONG_PTR kPressed = 1;
constexpr LONG_PTR kTracking = 2;

LONG_PTR State(HWND w)
{
    return GetWindowLongPtrA(w, kStateSlot);
}

void SetState(HWND w, LONG_PTR state)
{
    // Mouse moves arrive in great numbers, so only a real change repaints. Paint covers the whole
    // area, so no erasing is asked for.
    if (State(w) != state) {
        SetWindowLongPtrA(w, kStateSlot, state);
        InvalidateRect(w, nullptr, FALSE);
    }
}

void Click(HWND w)
{
    if (HWND parent = GetParent(w))
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(w), BN_CLICKED), reinterpret_cast<LPARAM>(w));
}

bool PointInside(HWND w, LPARAM lParam)
{
    RECT r;
    GetClientRect(w, &r);
    // While the mouse is captured the coordinates can be negative. The cast keeps the sign: 0xFFFB
    // is -5, not 65531.
    const POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
    return PtInRect(&r, p) != 0;
}

void Paint(HWND w)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    RECT r;
    GetClientRect(w, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    const bool pressed = (State(w) & kPressed) != 0;
    if (auto picture = reinterpret_cast<HBITMAP>(GetWindowLongPtrA(w, kPictureSlot))) {
        BITMAP info{};
        GetObjectA(picture, sizeof info, &info);
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, picture);
        // The picture is centred and moves one pixel right and down when pressed: 16 pixels wide
        // in a button of 40, it starts at 12, or at 13 when pressed.
        const int shift = pressed ? 1 : 0;
        const int x = r.left + (r.right - r.left - info.bmWidth) / 2 + shift;
        const int y = r.top + (r.bottom - r.top - info.bmHeight) / 2 + shift;
        BitBlt(dc, x, y, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
        // The picture has to leave the memory context, or its owner could not delete it.
        SelectObject(memory, old);
        DeleteDC(memory);
    }
    DrawEdge(dc, &r, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    EndPaint(w, &ps);
}

LRESULT CALLBACK GlyphButtonProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_PAINT:
        Paint(w);
        return 0;
    case WM_ERASEBKGND:
        // Claims the erasing as done, since Paint fills the background itself; erasing first would
        // flicker.
        return 1;
    case WM_GETDLGCODE:
        return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case WM_LBUTTONDOWN:
    // The class asks for double clicks, so the second press of a quick pair comes as this message
    // and must count as a press too.
    case WM_LBUTTONDBLCLK:
        SetCapture(w);
        if (GetWindowLongA(w, GWL_STYLE) & WS_TABSTOP)
            SetFocus(w);
        SetState(w, kPressed | kTracking);
        return 0;
    case WM_MOUSEMOVE:
        // Dragging off the button lets it rise and dragging back pushes it in again, as tracking
        // stays on.
        if (State(w) & kTracking)
            SetState(w, kTracking | (PointInside(w, lParam) ? kPressed : 0));
        return 0;
    case WM_LBUTTONUP:
        if (State(w) & kTracking) {
            const bool inside = PointInside(w, lParam);
            // The state is cleared before ReleaseCapture, which itself sends WM_CAPTURECHANGED.
            // The click comes last because the parent's handler may destroy this window.
            SetState(w, 0);
            ReleaseCapture();
            if (inside)
                Click(w);
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Losing the capture to another window drops the press, so a later release does not click.
        if (reinterpret_cast<HWND>(lParam) != w)
            SetState(w, 0);
        return 0;
    case WM_KEYUP:
        if (wParam == VK_SPACE)
            Click(w);
        return 0;
    case BM_CLICK:
        Click(w);
        return 0;
    case BM_SETIMAGE: {
        if (wParam != IMAGE_BITMAP)
            return 0;
        // Only the handle is stored, and the previous one is returned. The bitmap still belongs to
        // the sender.
        const LONG_PTR old = SetWindowLongPtrA(w, kPictureSlot, lParam);
        InvalidateRect(w, nullptr, FALSE);
        return old;
    }
    case BM_GETIMAGE:
        return wParam == IMAGE_BITMAP ? GetWindowLongPtrA(w, kPictureSlot) : 0;
    case BM_GETSTATE:
        return (State(w) & kPressed) ? BST_PUSHED : 0;
    case WM_ENABLE:
        InvalidateRect(w, nullptr, FALSE);
        return 0;
    }
    return DefWindowProcA(w, msg, wParam, lParam);
}

} // namespace

bool RegisterGlyphButtonClass()
{
    // Runs once, at the first call, and later calls get the remembered answer, even a failure. A
    // class of this name that is already registered is accepted.
    static const bool registered = [] {
        WNDCLASSA existing{};
        if (GetClassInfoA(nullptr, kGlyphButtonClass, &existing))
            return true;
        WNDCLASSA wc{};
        // CS_GLOBALCLASS lets dialog templates of other modules in the process use the class by
        // name.
        wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_PARENTDC;
        wc.lpfnWndProc = GlyphButtonProc;
        wc.cbWndExtra = 2 * sizeof(LONG_PTR);
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.lpszClassName = kGlyphButtonClass;
        return RegisterClassA(&wc) != 0;
    }();
    return registered;
}

TGlyphButton::TGlyphButton(TWindow* parent, int id, int x, int y, int w, int h, TModule* module)
    : TControl(parent, id, nullptr, x, y, w, h, module)
{
    RegisterGlyphButtonClass();
}

TGlyphButton::TGlyphButton(TWindow* parent, int resourceId, TModule* module) : TControl(parent, resourceId, module)
{
    // The class must exist before the dialog creates its controls, so it is registered when the
    // object is made.
    RegisterGlyphButtonClass();
}

TGlyphButton::~TGlyphButton()
{
    // The window may outlive this object, so it forgets the picture before the bitmap is deleted.
    if (HWindow)
        ::SendMessageA(HWindow, BM_SETIMAGE, IMAGE_BITMAP, 0);
    if (Glyph)
        ::DeleteObject(Glyph);
}

void TGlyphButton::SetupWindow()
{
    TControl::SetupWindow();
    // A picture loaded before the window existed is handed over now.
    if (Glyph)
        SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(Glyph));
}

bool TGlyphButton::SetGlyph(HINSTANCE module, int bitmapId)
{
    HBITMAP picture = ::LoadBitmapA(module, MAKEINTRESOURCEA(bitmapId));
    if (!picture)
        return false;
    // The window gets the new picture before the old one is deleted, so it never paints with a
    // dead handle. If loading fails, the old picture stays.
    if (HWindow)
        SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
    if (Glyph)
        ::DeleteObject(Glyph);
    Glyph = picture;
    return true;
}

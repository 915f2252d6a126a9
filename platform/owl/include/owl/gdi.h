// Device contexts and GDI objects, each owning its handle.
#pragma once

#include <windows.h>

#include <string>

#include "owl/geometry.h"
#include "owl/module.h"

// Wraps GDI handles and device contexts in objects whose lifetime governs the handle. Pens,
// brushes, fonts, bitmaps and regions share one base that stores the handle and whether it is
// owned; the context classes share TDC, which carries the drawing calls and remembers the objects
// it displaced. Implicit conversions to the raw handle types let these objects go straight into
// Win32 calls. Windows will not delete a pen or brush that is still selected, so a drawing object
// should outlive the context using it, or RestoreObjects should run first.
class TColor {
public:
    TColor() = default;
    TColor(COLORREF value) : Value(value) {}
    // RGB keeps only the low byte of each component, so 256 becomes 0; callers keep the values
    // within 0 to 255.
    TColor(int r, int g, int b) : Value(RGB(r, g, b)) {}
    operator COLORREF() const { return Value; }

    static const TColor Black;
    static const TColor White;
    static const TColor LtGray;  // 192, 192, 192
    static const TColor LtBlue;  // 0, 0, 255

private:
    COLORREF Value = 0;
};

// A GDI object handle, deleted with the object unless it was borrowed.
class TGdiObject {
public:
    // Copying is barred because two objects owning one handle would both delete it.
    TGdiObject(const TGdiObject&) = delete;
    TGdiObject& operator=(const TGdiObject&) = delete;
    virtual ~TGdiObject();

    HGDIOBJ GetHandle() const { return Handle; }
    bool IsValid() const { return Handle != nullptr; }

protected:
    TGdiObject() = default;
    // Passing false for owned marks a handle that must survive this object, as TBrush::Borrow
    // does.
    TGdiObject(HGDIOBJ handle, bool owned) : Handle(handle), Owned(owned) {}
    HGDIOBJ Handle = nullptr;
    bool Owned = true;
};

class TPen : public TGdiObject {
public:
    TPen(TColor color, int width = 1, int style = PS_SOLID);
    operator HPEN() const { return static_cast<HPEN>(Handle); }
};

class TBrush : public TGdiObject {
public:
    explicit TBrush(TColor color);
    // A brush the caller keeps (a stock or system brush).
    static TBrush Borrow(HBRUSH handle) { return TBrush(handle); }
    operator HBRUSH() const { return static_cast<HBRUSH>(Handle); }

private:
    // Private, so a raw HBRUSH can only come in through Borrow, where the call itself shows that
    // ownership stays outside. Borrow can return by value despite the deleted copy because the
    // result is constructed directly in the caller's object.
    explicit TBrush(HBRUSH borrowed) : TGdiObject(borrowed, false) {}
};

class TFont : public TGdiObject {
public:
    explicit TFont(const LOGFONTA& logFont);
    TFont(const char* face, int height, int width = 0, int weight = FW_NORMAL, BYTE charSet = DEFAULT_CHARSET);
    operator HFONT() const { return static_cast<HFONT>(Handle); }
    bool GetObject(LOGFONTA& logFont) const;
};

class TBitmap : public TGdiObject {
public:
    // Takes over the handle: the caller must not delete it afterwards or give it to a second
    // owner.
    explicit TBitmap(HBITMAP owned) : TGdiObject(owned, true) {}
    TBitmap(const TModule& module, TResId id);
    // A bitmap compatible with the device context.
    TBitmap(HDC dc, int width, int height);
    operator HBITMAP() const { return static_cast<HBITMAP>(Handle); }
    int Width() const;
    int Height() const;
};

class TRegion : public TGdiObject {
public:
    explicit TRegion(const TRect& rect);
    TRegion(const POINT* points, int count, int fillMode = ALTERNATE);
    operator HRGN() const { return static_cast<HRGN>(Handle); }
    bool Contains(const TPoint& point) const { return PtInRegion(*this, point.x, point.y) != 0; }
    // True if any part of the rectangle lies within the region, whereas Contains tests a single
    // point.
    bool Touches(const TRect& rect) const { return RectInRegion(*this, &rect) != 0; }
};

// A cursor loaded from a module's resources, destroyed with the object.
class TCursor {
public:
    TCursor(const TModule& module, TResId id);
    ~TCursor();
    TCursor(const TCursor&) = delete;
    TCursor& operator=(const TCursor&) = delete;
    operator HCURSOR() const { return Handle; }
    bool IsValid() const { return Handle != nullptr; }

private:
    HCURSOR Handle = nullptr;
};

// A device context. Objects selected through it are deselected again (the
// original ones restored) when it goes.
class TDC {
public:
    TDC(const TDC&) = delete;
    TDC& operator=(const TDC&) = delete;
    virtual ~TDC();

    HDC GetHandle() const { return Handle; }
    operator HDC() const { return Handle; }

    void SelectObject(const TPen& pen);
    void SelectObject(const TBrush& brush);
    void SelectObject(const TFont& font);
    void SelectObject(const TBitmap& bitmap);
    void SelectStockObject(int index);
    void RestoreObjects();

    int SaveDC() { return ::SaveDC(Handle); }
    // The default -1 undoes the most recent SaveDC; a positive value returned by SaveDC goes back
    // to that state and discards those saved after it.
    bool RestoreDC(int saved = -1) { return ::RestoreDC(Handle, saved) != 0; }
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(Handle, index); }

    // Returns the previous colour, so a caller can put it back later; the background colour,
    // background mode and ROP2 setters likewise return the old value.
    TColor SetTextColor(TColor color) { return ::SetTextColor(Handle, color); }
    TColor SetBkColor(TColor color) { return ::SetBkColor(Handle, color); }
    int SetBkMode(int mode) { return ::SetBkMode(Handle, mode); }
    int SetROP2(int mode) { return ::SetROP2(Handle, mode); }

    bool TextOut(int x, int y, const std::string& text);
    int DrawText(const std::string& text, TRect& rect, UINT format);
    TSize GetTextExtent(const std::string& text) const;
    bool FillRect(const TRect& rect, const TBrush& brush);
    // Outlines with the selected pen and fills with the selected brush, so both must be chosen
    // beforehand.
    bool Rectangle(const TRect& rect) { return ::Rectangle(Handle, rect.left, rect.top, rect.right, rect.bottom) != 0; }
    bool MoveTo(int x, int y) { return ::MoveToEx(Handle, x, y, nullptr) != 0; }
    // Draws from the current position up to, but not including, the end point, which then becomes
    // the current position.
    bool LineTo(int x, int y) { return ::LineTo(Handle, x, y) != 0; }
    // The rectangle is taken by non-const reference because BF_ADJUST in the flags makes Windows
    // shrink it to the interior left inside the edge.
    bool DrawEdge(TRect& rect, UINT edge, UINT flags) { return ::DrawEdge(Handle, &rect, edge, flags) != 0; }
    bool BitBlt(const TRect& dst, HDC src, const TPoint& srcOrigin, DWORD rop = SRCCOPY);
    bool StretchBlt(const TRect& dst, HDC src, const TRect& srcRect, DWORD rop = SRCCOPY);
    // Windows works on a copy of the region, so the TRegion may be destroyed while the clipping
    // stays in force.
    int SelectClipRgn(const TRegion& region) { return ::SelectClipRgn(Handle, region); }
    int IntersectClipRect(const TRect& rect);

    // Borrows a context that stays the caller's.
    explicit TDC(HDC handle) : Handle(handle) {}

protected:
    // For derived contexts, which obtain the handle in their own constructors; until then it is
    // null.
    TDC() = default;
    HDC Handle = nullptr;

private:
    void Select(HGDIOBJ object, HGDIOBJ& original);
    // One slot per kind of object, since selecting a pen displaces only the pen; null means
    // nothing has been stored for that kind.
    HGDIOBJ OrigPen = nullptr;
    HGDIOBJ OrigBrush = nullptr;
    HGDIOBJ OrigFont = nullptr;
    HGDIOBJ OrigBitmap = nullptr;
};

// The client area of a window (GetDC / ReleaseDC); the whole screen for a
// null window.
class TClientDC : public TDC {
public:
    explicit TClientDC(HWND window);
    ~TClientDC() override;

private:
    // Kept because ReleaseDC needs the window as well as the context handle.
    HWND Window;
};

class TWindowDC : public TDC {
public:
    explicit TWindowDC(HWND window);
    ~TWindowDC() override;

private:
    HWND Window;
};

class TScreenDC : public TClientDC {
public:
    TScreenDC() : TClientDC(nullptr) {}
};

// Painting a window in answer to WM_PAINT.
class TPaintDC : public TDC {
public:
    explicit TPaintDC(HWND window);
    ~TPaintDC() override;
    // Public so that paint code can read rcPaint, the area needing repainting, and fErase.
    PAINTSTRUCT Ps{};

private:
    HWND Window;
};

class TMemoryDC : public TDC {
public:
    explicit TMemoryDC(HDC compatibleWith = nullptr);
    ~TMemoryDC() override;
};

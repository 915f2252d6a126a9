/*
 * Ties GDI objects and device contexts to the life of C++ objects. Pens, brushes, fonts, bitmaps
 * and regions delete their handle when they own it. A device context remembers what was selected
 * before its first change of each kind and puts that back before the context is released, because
 * GDI does not delete an object that is still selected. So a context has to end, or call
 * RestoreObjects, before the objects selected into it go away.
 */
#include "owl/gdi.h"

const TColor TColor::Black(0, 0, 0);
const TColor TColor::White(255, 255, 255);
const TColor TColor::LtGray(192, 192, 192);
const TColor TColor::LtBlue(0, 0, 255);

TGdiObject::~TGdiObject()
{
    // An object that does not own its handle leaves it to the owner, and a creation that failed
    // has no handle to delete.
    if (Owned && Handle)
        DeleteObject(Handle);
}

TPen::TPen(TColor color, int width, int style)
    : TGdiObject(CreatePen(style, width, color), true)
{
}

TBrush::TBrush(TColor color)
    : TGdiObject(CreateSolidBrush(color), true)
{
}

TFont::TFont(const LOGFONTA& logFont)
    : TGdiObject(CreateFontIndirectA(&logFont), true)
{
}

TFont::TFont(const char* face, int height, int width, int weight, BYTE charSet)
{
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfWeight = weight;
    lf.lfCharSet = charSet;
    // Copies at most LF_FACESIZE - 1 characters and always ends the name. A null face becomes an
    // empty name, which leaves the choice of face to the font mapper.
    lstrcpynA(lf.lfFaceName, face ? face : "", LF_FACESIZE);
    Handle = CreateFontIndirectA(&lf);
}

bool TFont::GetObject(LOGFONTA& logFont) const
{
    // GetObjectA answers the number of bytes written, so anything but the full structure counts as
    // failure.
    return ::GetObjectA(Handle, sizeof logFont, &logFont) == sizeof logFont;
}

TBitmap::TBitmap(const TModule& module, TResId id)
    : TGdiObject(module.LoadBitmap(id), true)
{
}

TBitmap::TBitmap(HDC dc, int width, int height)
    : TGdiObject(CreateCompatibleBitmap(dc, width, height), true)
{
}

int TBitmap::Width() const
{
    BITMAP bm{};
    // A handle that is missing or no bitmap gives 0, so the caller sees an empty size.
    return ::GetObjectA(Handle, sizeof bm, &bm) ? bm.bmWidth : 0;
}

int TBitmap::Height() const
{
    BITMAP bm{};
    return ::GetObjectA(Handle, sizeof bm, &bm) ? bm.bmHeight : 0;
}

TRegion::TRegion(const TRect& rect)
    : TGdiObject(CreateRectRgnIndirect(&rect), true)
{
}

TRegion::TRegion(const POINT* points, int count, int fillMode)
    : TGdiObject(CreatePolygonRgn(points, count, fillMode), true)
{
}

// With zero sizes, LR_DEFAULTSIZE asks for the system's cursor size. A cursor is no GDI object and
// needs DestroyCursor, which is why it has its own handle and destructor.
TCursor::TCursor(const TModule& module, TResId id)
    : Handle(static_cast<HCURSOR>(LoadImageA(module.GetHandle(), id, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE)))
{
}

TCursor::~TCursor()
{
    if (Handle)
        DestroyCursor(Handle);
}

TDC::~TDC()
{
    // The derived contexts below call this in their own destructors, while the handle is still
    // good. By the time this one runs nothing is left to restore, and the call does nothing.
    RestoreObjects();
}

void TDC::Select(HGDIOBJ object, HGDIOBJ& original)
{
    HGDIOBJ previous = ::SelectObject(Handle, object);
    // Only the first object replaced is kept. After selecting pen A and then pen B, OrigPen still
    // holds the pen the context came with, not A.
    if (!original)
        original = previous;
}

void TDC::SelectObject(const TPen& pen) { Select(pen.GetHandle(), OrigPen); }
void TDC::SelectObject(const TBrush& brush) { Select(brush.GetHandle(), OrigBrush); }
void TDC::SelectObject(const TFont& font) { Select(font.GetHandle(), OrigFont); }
void TDC::SelectObject(const TBitmap& bitmap) { Select(bitmap.GetHandle(), OrigBitmap); }

void TDC::SelectStockObject(int index)
{
    HGDIOBJ object = GetStockObject(index);
    // The object's type picks the slot that remembers the original. Stock objects of other kinds,
    // such as the palette, are not selected.
    switch (GetObjectType(object)) {
    case OBJ_PEN: Select(object, OrigPen); break;
    case OBJ_BRUSH: Select(object, OrigBrush); break;
    case OBJ_FONT: Select(object, OrigFont); break;
    default: break;
    }
}

void TDC::RestoreObjects()
{
    if (!Handle)
        return;
    for (HGDIOBJ* original : {&OrigPen, &OrigBrush, &OrigFont, &OrigBitmap}) {
        if (*original)
            ::SelectObject(Handle, *original);
        *original = nullptr;
    }
}

bool TDC::TextOut(int x, int y, const std::string& text)
{
    return ::TextOutA(Handle, x, y, text.data(), static_cast<int>(text.size())) != 0;
}

// The rectangle is not const because DT_CALCRECT makes DrawTextA write the measured size into it.
int TDC::DrawText(const std::string& text, TRect& rect, UINT format)
{
    return ::DrawTextA(Handle, text.data(), static_cast<int>(text.size()), &rect, format);
}

TSize TDC::GetTextExtent(const std::string& text) const
{
    TSize size;
    ::GetTextExtentPoint32A(Handle, text.data(), static_cast<int>(text.size()), &size);
    return size;
}

bool TDC::FillRect(const TRect& rect, const TBrush& brush)
{
    return ::FillRect(Handle, &rect, brush) != 0;
}

// Width and height come from the destination and apply to the source too, so nothing is scaled;
// StretchBlt takes a full source rectangle for that.
bool TDC::BitBlt(const TRect& dst, HDC src, const TPoint& srcOrigin, DWORD rop)
{
    return ::BitBlt(Handle, dst.left, dst.top, dst.Width(), dst.Height(), src, srcOrigin.x, srcOrigin.y, rop) != 0;
}

bool TDC::StretchBlt(const TRect& dst, HDC src, const TRect& srcRect, DWORD rop)
{
    return ::StretchBlt(Handle, dst.left, dst.top, dst.Width(), dst.Height(), src, srcRect.left, srcRect.top,
                        srcRect.Width(), srcRect.Height(), rop) != 0;
}

int TDC::IntersectClipRect(const TRect& rect)
{
    return ::IntersectClipRect(Handle, rect.left, rect.top, rect.right, rect.bottom);
}

TClientDC::TClientDC(HWND window)
    : TDC(GetDC(window)), Window(window)
{
}

TClientDC::~TClientDC()
{
    // Must come before the release, after which the handle may no longer be used.
    RestoreObjects();
    ReleaseDC(Window, Handle);
}

TWindowDC::TWindowDC(HWND window)
    : TDC(GetWindowDC(window)), Window(window)
{
}

TWindowDC::~TWindowDC()
{
    RestoreObjects();
    ReleaseDC(Window, Handle);
}

TPaintDC::TPaintDC(HWND window)
    : Window(window)
{
    // BeginPaint marks the update region as painted, so a TPaintDC belongs only in WM_PAINT
    // handling. Ps is a member because EndPaint needs the same structure.
    Handle = BeginPaint(window, &Ps);
}

TPaintDC::~TPaintDC()
{
    RestoreObjects();
    EndPaint(Window, &Ps);
}

// A new memory context holds a bitmap of one pixel, so a real one has to be selected before
// drawing.
TMemoryDC::TMemoryDC(HDC compatibleWith)
    : TDC(CreateCompatibleDC(compatibleWith))
{
}

TMemoryDC::~TMemoryDC()
{
    RestoreObjects();
    DeleteDC(Handle);
}

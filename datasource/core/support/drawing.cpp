/*
 * Draws bitmaps, DIBs, tiles and etched lines and text for a skinned interface with plain GDI. Two
 * resource paths exist: LoadBitmapResource yields a device bitmap that is owned and deleted here,
 * while FindDibResource yields a pointer into the module's read-only resource data after checking
 * its layout. Both take their module from ResourceModule, so a different module has to be set
 * before the first drawing call. Transparent DIBs go through Backdrop, which copies the target
 * area, changes single pixels and copies the result back. The small RAII classes restore and
 * delete GDI objects on early returns too.
 */
#include "support.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Shared by the resource functions here without a lock; null means the module is looked up on each
// call.
HINSTANCE resourceModule = nullptr;

constexpr COLORREF kEtchLight = RGB(220, 220, 220);
constexpr COLORREF kEtchDark = RGB(100, 100, 100);

// A memory context compatible with a device context, with one object
// selected into it for its lifetime.
class MemoryDc {
public:
    MemoryDc(HDC like, HGDIOBJ object) : dc(CreateCompatibleDC(like))
    {
        if (dc && object)
            previous = SelectObject(dc, object);
    }
    ~MemoryDc()
    {
        // The old object goes back in before the context is deleted, which leaves the caller's
        // bitmap unselected and therefore deletable.
        if (!dc)
            return;
        if (previous)
            SelectObject(dc, previous);
        DeleteDC(dc);
    }
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;

    HDC Get() const { return dc; }
    // False when the context could not be created or the object could not be selected, for example
    // a null bitmap or one already selected into another context.
    explicit operator bool() const { return dc && previous; }

private:
    HDC dc;
    HGDIOBJ previous = nullptr;
};

// Owns one GDI object and deletes it at scope end. Declare it before any MemoryDc that selects the
// object: locals are destroyed in reverse order, and GDI does not delete a bitmap that is still
// selected.
class GdiObject {
public:
    explicit GdiObject(HGDIOBJ object) : object(object) {}
    ~GdiObject()
    {
        if (object)
            DeleteObject(object);
    }
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;

    HGDIOBJ Get() const { return object; }
    explicit operator bool() const { return object != nullptr; }

private:
    HGDIOBJ object;
};

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// Where the parts of a packed DIB lie. Only uncompressed bottom-up DIBs of 8
// or 24 bits per pixel are drawn.
struct DibLayout {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    DWORD colors = 0;
    DWORD stride = 0;
    ULONGLONG bitsOffset = 0;
    ULONGLONG totalBytes = 0;
};

// Checks the header and computes offsets from the start of the DIB. It sees just the header, so a
// caller that knows the real size must compare totalBytes with it. Returns false before filling
// the layout completely, so the layout counts only after true.
bool ReadDibLayout(const BITMAPINFOHEADER& header, DibLayout& layout)
{
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biCompression != BI_RGB)
        return false;
    if (header.biBitCount != 8 && header.biBitCount != 24)
        return false;
    // A negative height would mean a top-down DIB, which the row arithmetic of the drawing code
    // does not handle.
    if (header.biWidth <= 0 || header.biHeight <= 0 || header.biPlanes != 1)
        return false;
    layout.width = header.biWidth;
    layout.height = header.biHeight;
    layout.bitsPerPixel = header.biBitCount;
    // A zero biClrUsed means the full table: 256 entries at 8 bits, none at 24 bits.
    layout.colors = header.biClrUsed ? header.biClrUsed : (header.biBitCount == 8 ? 256 : 0);
    // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits take 15 bytes, and (15 + 3)
    // & ~3 gives 16. The 64-bit arithmetic keeps a huge width from wrapping before the range check
    // below.
    ULONGLONG stride = (ULONGLONG(header.biBitCount / 8) * layout.width + 3) & ~ULONGLONG(3);
    if (stride > 0x7FFFFFFF)
        return false;
    layout.stride = DWORD(stride);
    layout.bitsOffset = ULONGLONG(header.biSize) + ULONGLONG(layout.colors) * sizeof(RGBQUAD);
    layout.totalBytes = layout.bitsOffset + stride * ULONGLONG(layout.height);
    return true;
}

// A 32-bit top-down section holding a copy of what a device context shows in
// a rectangle, to be changed pixel by pixel and copied back.
class Backdrop {
public:
    Backdrop(HDC target, const RECT& area) : target(target), area(area)
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = Width(area);
        // The negative height makes the section top-down, so row 0 is the top one and Set can
        // index it directly.
        info.bmiHeader.biHeight = -Height(area);
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        section = CreateDIBSection(target, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        pixels = static_cast<DWORD*>(bits);
        // With a null section the MemoryDc tests false, and so does the Backdrop; callers test it
        // before Set or CopyBack.
        memory = std::make_unique<MemoryDc>(target, section);
        if (*memory)
            BitBlt(memory->Get(), 0, 0, Width(area), Height(area), target, area.left, area.top, SRCCOPY);
        // GDI may batch the copy above. Flushing makes sure it has landed before pixels are
        // written directly through the pointer, or it could overwrite them.
        GdiFlush();
    }
    ~Backdrop()
    {
        // The context must let go of the section before the section can be deleted.
        memory.reset();
        if (section)
            DeleteObject(section);
    }
    Backdrop(const Backdrop&) = delete;
    Backdrop& operator=(const Backdrop&) = delete;

    explicit operator bool() const { return pixels && *memory; }
    void Set(int x, int y, BYTE red, BYTE green, BYTE blue)
    {
        // 32-bit rows need no padding, so the index is simply y * width + x. The value is
        // 0x00RRGGBB, the reverse byte order of a COLORREF. Coordinates are not checked: they must
        // lie within the area's width and height.
        pixels[size_t(y) * Width(area) + x] = DWORD(red) << 16 | DWORD(green) << 8 | blue;
    }
    void CopyBack()
    {
        GdiFlush();
        BitBlt(target, area.left, area.top, Width(area), Height(area), memory->Get(), 0, 0, SRCCOPY);
    }

private:
    HDC target;
    RECT area;
    HBITMAP section = nullptr;
    DWORD* pixels = nullptr;
    std::unique_ptr<MemoryDc> memory;
};

// The caller owns the returned bitmap and must delete it; the callers here wrap it in a GdiObject.
HBITMAP LoadBitmapResource(int bitmapId)
{
    return LoadBitmapA(ResourceModule(), MAKEINTRESOURCEA(bitmapId));
}

SIZE BitmapSize(HBITMAP bitmap)
{
    // Zeroed first, so that a failed query gives 0 x 0.
    BITMAP info{};
    GetObjectA(bitmap, sizeof info, &info);
    return {info.bmWidth, info.bmHeight};
}

void CopyBitmap(HDC dc, int x, int y, HBITMAP bitmap)
{
    SIZE size = BitmapSize(bitmap);
    MemoryDc memory(dc, bitmap);
    if (memory)
        BitBlt(dc, x, y, size.cx, size.cy, memory.Get(), 0, 0, SRCCOPY);
}

}  // namespace

void SetResourceModule(HINSTANCE module) { resourceModule = module; }

// Unset, the module this code is linked into: the data source's own inside a
// host, not the host program's.
HINSTANCE ResourceModule()
{
    if (resourceModule)
        return resourceModule;
    HMODULE self = nullptr;
    // The address of this very function identifies the module that contains it. The reference
    // count stays unchanged, so the handle needs no release.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ResourceModule), &self);
    return self;
}

// Works on the DIB's bytes directly and receives no length, so the header, colour table and rows
// must be complete in memory; FindDibResource guarantees that for resources. The destination is
// walked pixel by pixel, and each pixel looks up its nearest source pixel.
bool DrawDibTransparent(HDC dc, const RECT& rect, const BITMAPINFO* dib, bool stretch,
                        COLORREF transparent)
{
    DibLayout layout;
    if (!dib || !ReadDibLayout(dib->bmiHeader, layout))
        return false;

    RECT dest = rect;
    if (!stretch) {
        // A DIB of 50 in a rectangle of 101 starts 25 pixels in. One larger than the rectangle
        // gets a negative offset and overhangs it: 20 in 10 starts at -5.
        dest.left = rect.left + (Width(rect) - layout.width) / 2;
        dest.top = rect.top + (Height(rect) - layout.height) / 2;
        dest.right = dest.left + layout.width;
        dest.bottom = dest.top + layout.height;
    }
    const int destWidth = Width(dest);
    const int destHeight = Height(dest);
    // An empty destination has nothing to draw and counts as success; a section of zero size could
    // not be created anyway.
    if (destWidth <= 0 || destHeight <= 0)
        return true;

    // Indices past the DIB's own colour table read black.
    RGBQUAD palette[256] = {};
    const auto* base = reinterpret_cast<const BYTE*>(dib);
    std::memcpy(palette, base + dib->bmiHeader.biSize,
                std::min<DWORD>(layout.colors, 256) * sizeof(RGBQUAD));
    const BYTE* bits = base + layout.bitsOffset;
    // RGB() leaves the top byte zero, so flag bits in the caller's colour must go or no pixel
    // would match.
    const COLORREF key = transparent & 0x00FFFFFF;

    Backdrop backdrop(dc, dest);
    if (!backdrop)
        return false;
    for (int i = 0; i < destHeight; ++i) {
        int sourceY = i;
        // Rounding can reach one past the end, hence the cap: 4 source rows over 8 give 7 * 4 / 8
        // + 0.5 = 4, which becomes 3.
        if (stretch)
            sourceY = std::min(int(double(i) * layout.height / destHeight + 0.5), layout.height - 1);
        // Rows are stored bottom-up: with a height of 10, the top row, sourceY 0, is stored row 9.
        const BYTE* row = bits + size_t(layout.height - 1 - sourceY) * layout.stride;
        for (int j = 0; j < destWidth; ++j) {
            int sourceX = j;
            if (stretch)
                sourceX = std::min(int(double(j) * layout.width / destWidth + 0.5), layout.width - 1);
            BYTE red, green, blue;
            if (layout.bitsPerPixel == 24) {
                // 24-bit pixels are stored as blue, green, red.
                const BYTE* p = row + size_t(sourceX) * 3;
                blue = p[0];
                green = p[1];
                red = p[2];
            } else {
                const RGBQUAD& q = palette[row[sourceX]];
                blue = q.rgbBlue;
                green = q.rgbGreen;
                red = q.rgbRed;
            }
            if (RGB(red, green, blue) == key)
                continue;
            // Skipped pixels keep the background that Backdrop copied from the target.
            backdrop.Set(j, i, red, green, blue);
        }
    }
    backdrop.CopyBack();
    return true;
}

// The pointer refers to the loaded module's own data: it must not be freed or written to, and it
// is valid only as long as the module stays loaded.
const BITMAPINFO* FindDibResource(int dibId)
{
    HMODULE module = ResourceModule();
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(dibId), RT_BITMAP);
    if (!found)
        return nullptr;
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    DWORD size = SizeofResource(module, found);
    if (!data || size < sizeof(BITMAPINFOHEADER))
        return nullptr;
    const auto* dib = static_cast<const BITMAPINFO*>(data);
    DibLayout layout;
    // The declared rows must fit in the resource, or drawing would read past its end.
    if (!ReadDibLayout(dib->bmiHeader, layout) || layout.totalBytes > size)
        return nullptr;
    return dib;
}

SIZE DibResourceSize(int dibId)
{
    const BITMAPINFO* dib = FindDibResource(dibId);
    return dib ? SIZE{dib->bmiHeader.biWidth, dib->bmiHeader.biHeight} : SIZE{0, 0};
}

bool DrawDibResourceInRect(HDC dc, const RECT& rect, int dibId, bool stretch, COLORREF transparent)
{
    const BITMAPINFO* dib = FindDibResource(dibId);
    return dib && DrawDibTransparent(dc, rect, dib, stretch, transparent);
}

bool StretchDibResource(HDC dc, const RECT& rect, int dibId)
{
    const BITMAPINFO* dib = FindDibResource(dibId);
    if (!dib)
        return false;
    DibLayout layout;
    // The result needs no test, because FindDibResource returns only DIBs that passed the same
    // check.
    ReadDibLayout(dib->bmiHeader, layout);
    const auto* bits = reinterpret_cast<const BYTE*>(dib) + layout.bitsOffset;
    // COLORONCOLOR drops surplus rows and columns instead of blending them. The mode belongs to
    // the caller's context and is put back afterwards.
    const int previous = SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, rect.left, rect.top, Width(rect), Height(rect), 0, 0, layout.width, layout.height, bits, dib,
                  DIB_RGB_COLORS, SRCCOPY);
    SetStretchBltMode(dc, previous);
    return true;
}

// The bitmap must not be selected into another context at the time, or nothing is drawn.
// Stretching uses whatever stretch mode the context already has.
void DrawBitmap(HDC dc, const RECT& rect, HBITMAP bitmap, bool stretch)
{
    SIZE size = BitmapSize(bitmap);
    MemoryDc memory(dc, bitmap);
    if (!memory)
        return;
    if (stretch) {
        StretchBlt(dc, rect.left, rect.top, Width(rect), Height(rect), memory.Get(), 0, 0, size.cx,
                   size.cy, SRCCOPY);
        return;
    }
    BitBlt(dc, rect.left + (Width(rect) - size.cx) / 2, rect.top + (Height(rect) - size.cy) / 2,
           size.cx, size.cy, memory.Get(), 0, 0, SRCCOPY);
}

void DrawBitmapResource(HDC dc, POINT topLeft, int bitmapId)
{
    GdiObject bitmap(LoadBitmapResource(bitmapId));
    if (bitmap)
        CopyBitmap(dc, topLeft.x, topLeft.y, static_cast<HBITMAP>(bitmap.Get()));
}

void DrawBitmapResourceInRect(HDC dc, const RECT& rect, int bitmapId, bool stretch)
{
    GdiObject bitmap(LoadBitmapResource(bitmapId));
    if (bitmap)
        DrawBitmap(dc, rect, static_cast<HBITMAP>(bitmap.Get()), stretch);
}

void TileBitmapResource(HDC dc, const RECT& rect, int bitmapId, int offsetX, int offsetY)
{
    GdiObject bitmap(LoadBitmapResource(bitmapId));
    if (!bitmap)
        return;
    SIZE tile = BitmapSize(static_cast<HBITMAP>(bitmap.Get()));
    // A zero tile size would divide by zero below and keep the loops from advancing.
    if (tile.cx <= 0 || tile.cy <= 0)
        return;
    MemoryDc memory(dc, bitmap.Get());
    if (!memory)
        return;

    int startX = rect.left;
    int startY = rect.top;
    if (offsetX != 0 || offsetY != 0) {
        // The double modulo brings negative offsets into 0 to tile.cx - 1. With a tile of 10,
        // offset 3 starts 3 pixels left of the rectangle, and offset -3 gives (-3 + 10) % 10 = 7,
        // so it starts 7 left. The start never lies right of the edge, which leaves no gap.
        startX -= (offsetX % tile.cx + tile.cx) % tile.cx;
        startY -= (offsetY % tile.cy + tile.cy) % tile.cy;
    }
    for (int y = startY; y < rect.bottom; y += tile.cy) {
        for (int x = startX; x < rect.right; x += tile.cx) {
            RECT placed{x, y, x + tile.cx, y + tile.cy};
            RECT visible;
            if (!IntersectRect(&visible, &placed, &rect))
                continue;
            // Tiles on the border are cut to the rectangle, and the source start moves along: a
            // tile placed at x = -7 in a rectangle starting at 0 is read from its column 7.
            BitBlt(dc, visible.left, visible.top, Width(visible), Height(visible), memory.Get(),
                   visible.left - x, visible.top - y, SRCCOPY);
        }
    }
}

// A vertical line ignores x2 and a horizontal one ignores y2, so the line is always straight.
// LineTo leaves out the end point. The pens are stock objects and need no deletion.
void DrawEtchedLine(HDC dc, int x1, int y1, int x2, int y2, bool vertical)
{
    HGDIOBJ previous = SelectObject(dc, GetStockObject(BLACK_PEN));
    const int endX = vertical ? x1 : x2;
    const int endY = vertical ? y2 : y1;
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, endX, endY);

    const int dx = vertical ? 1 : 0;
    const int dy = vertical ? 0 : 1;
    SelectObject(dc, GetStockObject(WHITE_PEN));
    MoveToEx(dc, x1 + dx, y1 + dy, nullptr);
    LineTo(dc, endX + dx, endY + dy);
    SelectObject(dc, previous);
}

// The light copy goes first so that the dark text lies on top. The background mode is left as it
// is: the context should be set to TRANSPARENT, or the second text's background covers the first.
void DrawEtchedText(HDC dc, int x, int y, const char* text, bool mnemonic)
{
    const int length = lstrlenA(text);
    auto draw = [&](int left, int top) {
        if (!mnemonic) {
            TextOutA(dc, left, top, text, length);
            return;
        }
        // The rectangle is empty and serves only as the starting point; DT_NOCLIP lets the text
        // run beyond it.
        RECT place{left, top, left, top};
        DrawTextA(dc, text, length, &place, DT_SINGLELINE | DT_NOCLIP);
    };
    COLORREF previous = SetTextColor(dc, kEtchLight);
    draw(x + 1, y + 1);
    SetTextColor(dc, kEtchDark);
    draw(x, y);
    SetTextColor(dc, previous);
}

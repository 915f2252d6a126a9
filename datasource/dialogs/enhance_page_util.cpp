/*
 * Gives the enhancement pages their control geometry, number fields, cursor and bitmap resources.
 * A page first finds a packed bitmap with FindPackedDib and, if that is not null, passes it to
 * DibBits for the pixels.
 */
#include "enhance_page_util.h"
#include "enhance_page_ids.h"

#include <owl/gdi.h>
#include <owl/module.h>

#include <cstdio>
#include <cstdlib>

namespace enhance_page {

// Both corners are mapped from screen to client coordinates in one call. A missing control gives
// an empty rectangle at 0,0.
TRect ControlRect(HWND dialog, int id)
{
    RECT r{};
    if (HWND control = ::GetDlgItem(dialog, id)) {
        ::GetWindowRect(control, &r);
        ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    }
    return TRect(r);
}

HCURSOR PickCursor()
{
    // A shared cursor: the system keeps it while the module is loaded.
    return ::LoadCursorA(GetGlobalModule().GetHandle(), MAKEINTRESOURCEA(IDC_CURSOR_PAGE_PICK));
}

int32_t ReadNumber(const TEdit& edit)
{
    // Nine characters cannot exceed 999999999, so the value fits an int32_t; "1234567890" is read
    // as 123456789.
    return std::atoi(edit.GetText().substr(0, 9).c_str());
}

void WriteNumber(TEdit& edit, int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", int(value));
    edit.SetText(text);
}

void WriteNumber(TStatic& control, int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", int(value));
    control.SetText(text);
}

} // namespace enhance_page

namespace enhance_page {

const BITMAPINFO* FindPackedDib(int id)
{
    HMODULE module = GetGlobalModule().GetHandle();
    HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2));  // RT_BITMAP
    if (!found)
        return nullptr;
    HGLOBAL loaded = ::LoadResource(module, found);
    const auto* dib = loaded ? static_cast<const BITMAPINFO*>(::LockResource(loaded)) : nullptr;
    // Older, shorter headers are refused because DibBits reads BITMAPINFOHEADER fields. The
    // pointer returned refers to the module's own resource memory and must not be freed.
    if (!dib || ::SizeofResource(module, found) < sizeof(BITMAPINFOHEADER) ||
        dib->bmiHeader.biSize < sizeof(BITMAPINFOHEADER))
        return nullptr;
    return dib;
}

const uint8_t* DibBits(const BITMAPINFO* dib)
{
    const BITMAPINFOHEADER& h = dib->bmiHeader;
    // A zero biClrUsed means a full table at 8 bits or fewer: a 4-bit picture has 16 entries of 4
    // bytes, so with a 40-byte header its pixels start at byte 104.
    DWORD colours = h.biClrUsed;
    if (!colours && h.biBitCount <= 8)
        colours = 1u << h.biBitCount;
    return reinterpret_cast<const uint8_t*>(dib) + h.biSize + colours * sizeof(RGBQUAD);
}

} // namespace enhance_page

void NotifyEnhanceDialog()
{
    if (CurrentEnhanceDialog)
        CurrentEnhanceDialog->UpdateSamples(0);
}

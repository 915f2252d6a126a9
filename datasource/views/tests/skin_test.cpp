/*
 * Turns what a device context shows into sets of points of one exact colour, which tests compare
 * as wholes or count. Read copies the pixels together with their area, so Points from ReadClient
 * and TextInk come out in the coordinates of the context they were read from. Parent fills its
 * vectors while messages are dispatched, so a test acts, calls Pump if the message was posted, and
 * then reads the records.
 */
#include "skin_test.h"

#include "screen_capture.h"
#include "support/support.h"
#include "ubutton.h"
#include "views_ids.h"

namespace skin_test {

std::set<std::pair<int, int>> Pixels::Points(uint32_t colour) const
{
    std::set<std::pair<int, int>> points;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (At(x, y) == colour)
                points.insert({x, y});
    return points;
}

Pixels Read(HDC dc, const RECT& area)
{
    Pixels p;
    p.area = area;
    p.data = screen_capture::ReadPixels(dc, area);
    return p;
}

Pixels ReadClient(HWND window, const RECT& area)
{
    // No clip flag is given, so the context also covers the children and their pixels are read,
    // although Parent itself has WS_CLIPCHILDREN.
    HDC dc = GetDCEx(window, nullptr, DCX_CACHE);
    Pixels p = Read(dc, area);
    ReleaseDC(window, dc);
    return p;
}

std::set<std::pair<int, int>> TextInk(HFONT font, int x, int y, const std::string& text)
{
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // Starts at 0, 0 so that ink points keep the offset x, y; text at 10, 5 gets a 410 x 65
    // bitmap, and ink beyond that is cut off.
    RECT area{0, 0, x + 400, y + 60};
    HBITMAP bitmap = CreateCompatibleBitmap(screen, area.right, area.bottom);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    HGDIOBJ oldFont = SelectObject(memory, font);
    FillRect(memory, &area, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(memory, TRANSPARENT);
    SetTextColor(memory, RGB(0, 0, 0));
    TextOutA(memory, x, y, text.data(), int(text.size()));
    std::set<std::pair<int, int>> ink = Read(memory, area).Points(0);
    // The bitmap must be out of the context before it is deleted; the font stays the caller's.
    SelectObject(memory, oldFont);
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ink;
}

std::set<std::pair<int, int>> Shifted(const std::set<std::pair<int, int>>& points, int dx, int dy)
{
    std::set<std::pair<int, int>> moved;
    for (auto [x, y] : points)
        moved.insert({x + dx, y + dy});
    return moved;
}

HFONT TestFont()
{
    // Made at the first call and shared by later ones, so callers must not delete it.
    static HFONT font = [] {
        LOGFONTA lf{};
        lf.lfHeight = -11;
        lf.lfWeight = FW_NORMAL;
        lf.lfQuality = NONANTIALIASED_QUALITY;
        lstrcpyA(lf.lfFaceName, "MS Sans Serif");
        return CreateFontIndirectA(&lf);
    }();
    return font;
}

SIZE TextSize(HFONT font, const std::string& text)
{
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPoint32A(dc, text.data(), int(text.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return extent;
}

Parent::Parent() : TWindow(nullptr, "skin test parent")
{
    Attr.Style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN;
    Attr.ExStyle = WS_EX_TOPMOST;
    Attr.X = 40;
    Attr.Y = 40;
    Attr.W = 420;
    Attr.H = 240;
}

bool Parent::EvCommand(UINT id, HWND control, UINT notifyCode)
{
    // Stays -1 when the sender is not a UButton. The state is copied now because the button may
    // change it later.
    int state = -1;
    if (auto* button = dynamic_cast<UButton*>(GetWindowPtr(control)))
        state = button->state;
    commands.push_back({id, notifyCode, state});
    return id == handledCommand;
}

void Parent::EvHScroll(UINT code, int thumbPos, HWND control)
{
    scrolls.push_back({int(code), thumbPos});
    TWindow::EvHScroll(code, thumbPos, control);
}

bool Parent::EvEraseBkgnd(HDC dc)
{
    TileBitmapResource(dc, GetClientRect(), IDB_TEXTURE, 0, 0);
    return true;
}

void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

} // namespace skin_test

/*
 * Draws a bitmap with a version line and a subtitle over it, in a pop-up that SetupWindow sizes to
 * the bitmap and centres on the screen. The constructor prepares the texts and Paint only draws
 * them. Mouse capture is held from SetupWindow until CloseWindow, and a left click closes the
 * window while closeOnClick is nonzero.
 */
#include "uwndabout.h"

#include "control.h"
#include "local/local.h"
#include "support/support.h"

#include <owl/gdi.h>

#include <cstdio>

namespace {

const char kVersionFormat[] = "Version V%s";
const char kSubtitle[] = "for Microsoft Windows";
const COLORREF kTextColor = RGB(255, 215, 29);

// The bitmap is loaded only to be measured and is deleted again. If it cannot be loaded the size
// stays 0 by 0.
SIZE PictureSize()
{
    SIZE size{0, 0};
    HBITMAP picture = LoadBitmapA(ResourceModule(), MAKEINTRESOURCEA(kAboutPictureId));
    if (!picture)
        return size;
    BITMAP info{};
    if (GetObjectA(picture, sizeof info, &info)) {
        size.cx = info.bmWidth;
        size.cy = info.bmHeight;
    }
    DeleteObject(picture);
    return size;
}

// The caller owns the font and must delete it. Width 0 lets GDI choose the width that fits the
// height.
HFONT AboutFont(int height, int weight)
{
    LOGFONTA font{};
    ULocal().GetDialogFont(font);
    font.lfHeight = height;
    font.lfWidth = 0;
    font.lfWeight = weight;
    font.lfItalic = TRUE;
    return CreateFontIndirectA(&font);
}

} // namespace

DEFINE_RESPONSE_TABLE1(UWndAbout, TWindow)
    EV_WM_LBUTTONDOWN
END_RESPONSE_TABLE;

UWndAbout::UWndAbout(TWindow* parent, const char* title, TModule* module)
    : TWindow(parent, title, module), subtitle(kSubtitle)
{
    // WS_CHILD and WS_POPUP exclude each other, so the child bit has to go first.
    Attr.Style = (Attr.Style & ~DWORD(WS_CHILD)) | WS_POPUP | WS_VISIBLE | WS_BORDER;
    std::string version;
    if (GetVersionText(version)) {
        char line[64];
        std::snprintf(line, sizeof line, kVersionFormat, version.c_str());
        versionText = line;
    }
}

void UWndAbout::SetupWindow()
{
    TWindow::SetupWindow();
    SIZE size = PictureSize();
    int left = (GetSystemMetrics(SM_CXSCREEN) - size.cx) / 2;
    int top = (GetSystemMetrics(SM_CYSCREEN) - size.cy) / 2;
    ::SetWindowPos(HWindow, nullptr, left, top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    SetCapture(HWindow);
}

void UWndAbout::Paint(TDC& dc, bool, TRect&)
{
    DrawBitmapResource(dc, POINT{0, 0}, kAboutPictureId);
    HFONT large = AboutFont(-18, FW_BLACK);
    HFONT small = AboutFont(-13, FW_NORMAL);
    HGDIOBJ oldFont = SelectObject(dc, large);
    SetTextAlign(dc, TA_LEFT);
    int oldMode = SetBkMode(dc, TRANSPARENT);
    COLORREF oldColor = SetTextColor(dc, kTextColor);
    TextOutA(dc, 115, 227, versionText.c_str(), int(versionText.size()));
    SelectObject(dc, small);
    TextOutA(dc, 200, 250, subtitle.c_str(), int(subtitle.size()));
    // Both fonts must be out of the device context before they are deleted.
    SelectObject(dc, oldFont);
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
    DeleteObject(large);
    DeleteObject(small);
}

void UWndAbout::EvLButtonDown(UINT, TPoint)
{
    DefaultProcessing();
    if (closeOnClick)
        CloseWindow(0);
}

void UWndAbout::CloseWindow(int result)
{
    TWindow::CloseWindow(result);
    ReleaseCapture();
}

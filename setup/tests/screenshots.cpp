// Shows the insert-disk and copy-error dialogs with the English texts of a
// localisation file, captures each from the screen into a BMP file in the
// current folder and checks some of its pixels. The host script turns the
// files into PNG pictures.
#include "setup.h"
#include "setuplocal.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

int failures = 0;

void Check(bool ok, const std::string& what)
{
    if (!ok) {
        std::printf("FAILED: %s\n", what.c_str());
        ++failures;
    }
}

struct Capture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // top row first, 0x00RRGGBB
    uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

Capture CaptureWindow(HWND window)
{
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    GdiFlush();
    Sleep(200);
    RECT r;
    GetWindowRect(window, &r);
    Capture c;
    c.width = r.right - r.left;
    c.height = r.bottom - r.top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = c.width;
    info.bmiHeader.biHeight = -c.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, c.width, c.height, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    auto* p = static_cast<const uint32_t*>(bits);
    c.pixels.assign(p, p + size_t(c.width) * c.height);
    for (uint32_t& px : c.pixels)
        px &= 0xFFFFFF;
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return c;
}

void WriteBmp(const Capture& c, const std::string& name)
{
    int stride = (c.width * 3 + 3) & ~3;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = c.width;
    info.biHeight = c.height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biSizeImage = stride * c.height;
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + info.biSizeImage;
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info), sizeof info);
    std::vector<char> row(stride, 0);
    for (int y = c.height - 1; y >= 0; --y) {
        for (int x = 0; x < c.width; ++x) {
            uint32_t px = c.At(x, y);
            row[x * 3] = char(px & 0xFF);
            row[x * 3 + 1] = char((px >> 8) & 0xFF);
            row[x * 3 + 2] = char((px >> 16) & 0xFF);
        }
        out.write(row.data(), stride);
    }
    Check(bool(out), "write " + name);
}

uint32_t Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// The control's rectangle inside the capture.
RECT ControlRect(HWND dialog, int id)
{
    RECT window, control;
    GetWindowRect(dialog, &window);
    GetWindowRect(GetDlgItem(dialog, id), &control);
    OffsetRect(&control, -window.left, -window.top);
    return control;
}

int DarkPixels(const Capture& c, const RECT& r)
{
    int dark = 0;
    for (int y = std::max(0L, r.top); y < std::min<long>(c.height, r.bottom); ++y)
        for (int x = std::max(0L, r.left); x < std::min<long>(c.width, r.right); ++x)
            dark += (c.At(x, y) & 0xFF) < 0x60 && ((c.At(x, y) >> 8) & 0xFF) < 0x60;
    return dark;
}

struct Shot {
    const char* name;
    int textId;     // static control holding the filled text
    int buttonId;   // pressed to close it
};
const Shot* current = nullptr;

void CALLBACK OnTimer(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND dialog = GetActiveWindow();
    char name[16] = "";
    GetClassNameA(dialog, name, sizeof name);
    if (!current || std::string(name) != "#32770")
        return;
    KillTimer(nullptr, timer);
    SetCursorPos(0, 0);
    Capture c = CaptureWindow(dialog);
    WriteBmp(c, std::string(current->name) + ".bmp");
    // The face of the dialog around its text, and dark letters inside it.
    RECT text = ControlRect(dialog, current->textId);
    uint32_t face = Rgb(GetSysColor(COLOR_BTNFACE));
    Check(c.At(text.left - 2, text.top - 2) == face, std::string(current->name) + ": dialog face");
    Check(DarkPixels(c, text) > 20, std::string(current->name) + ": text drawn");
    RECT button = ControlRect(dialog, current->buttonId);
    Check(DarkPixels(c, button) > 20, std::string(current->name) + ": button caption drawn");
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(current->buttonId, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, current->buttonId)));
}

} // namespace

int main()
{
    if (!GetSystemMetrics(SM_CXSCREEN)) {
        std::printf("no display\n");
        return 77;
    }
    char folder[MAX_PATH];
    GetCurrentDirectoryA(sizeof folder, folder);
    SetSourceDirectory(folder);
    std::string loc = std::string(folder) + "\\screens.loc";
    std::ofstream(loc) << "DlgInsertDisk Insert Disk\nDlgInsertDiskLabel Please insert the disk labelled %s "
                          "into the drive.\nMsgError Error\nDlgCopyError The file %s cannot be copied.\n"
                          "DlgButtonAbort Abort\nDlgButtonRetry Retry\nDlgButtonIgnore Ignore\n";
    Check(LoadLocalFile(loc.c_str(), gSetupTextIds) == 1, "localisation file");

    static const Shot insertDisk{"insert_disk", 24107, kAnswerIgnore};
    static const Shot copyError{"copy_error", 24113, 24171};
    current = &insertDisk;
    SetTimer(nullptr, 0, 300, OnTimer);
    Check(ShowInsertDiskDialog(nullptr, "VeloraScan Disk 2") == kAnswerIgnore, "insert-disk answer");
    current = &copyError;
    SetTimer(nullptr, 0, 300, OnTimer);
    Check(ShowCopyErrorDialog(nullptr, "A:\\KEMRA32.DL_") == kAnswerIgnore, "copy-error answer");
    FreeLocalization();
    DeleteFileA(loc.c_str());
    std::printf(failures ? "screenshots: %d failures\n" : "screenshots: ok\n", failures);
    return failures ? 1 : 0;
}

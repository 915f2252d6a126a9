// Shows the insert-disk and copy-error dialogs with the English texts of a
// localisation file, captures each from the screen into a BMP file in the
// current folder and checks some of its pixels. The host script turns the
// files into PNG pictures.
#include "setup.h"
#include "setuplocal.h"

#include "screen_capture.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using screen_capture::Capture;
using screen_capture::CaptureWindow;

screen_capture::Checks checks;

uint32_t Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// The control's rectangle inside the capture.
RECT ControlRect(HWND dialog, int id)
{
    return screen_capture::ChildInCapture(dialog, GetDlgItem(dialog, id));
}

int DarkPixels(const Capture& c, const RECT& r)
{
    return screen_capture::CountPixels(c, r, [](uint32_t p) { return (p & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60; });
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
    checks.Write(c, std::string(current->name) + ".bmp");
    // The face of the dialog around its text, and dark letters inside it.
    RECT text = ControlRect(dialog, current->textId);
    uint32_t face = Rgb(GetSysColor(COLOR_BTNFACE));
    checks.Check(c.At(text.left - 2, text.top - 2) == face, std::string(current->name) + ": dialog face");
    checks.Check(DarkPixels(c, text) > 20, std::string(current->name) + ": text drawn");
    RECT button = ControlRect(dialog, current->buttonId);
    checks.Check(DarkPixels(c, button) > 20, std::string(current->name) + ": button caption drawn");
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
    checks.Check(LoadLocalFile(loc.c_str(), gSetupTextIds) == 1, "localisation file");

    static const Shot insertDisk{"insert_disk", 24107, kAnswerIgnore};
    static const Shot copyError{"copy_error", 24113, 24171};
    current = &insertDisk;
    SetTimer(nullptr, 0, 300, OnTimer);
    checks.Check(ShowInsertDiskDialog(nullptr, "VeloraScan Disk 2") == kAnswerIgnore, "insert-disk answer");
    current = &copyError;
    SetTimer(nullptr, 0, 300, OnTimer);
    checks.Check(ShowCopyErrorDialog(nullptr, "A:\\KEMRA32.DL_") == kAnswerIgnore, "copy-error answer");
    FreeLocalization();
    DeleteFileA(loc.c_str());
    std::printf(checks.Failures() ? "screenshots: %d failures\n" : "screenshots: ok\n", checks.Failures());
    return checks.Failures() ? 1 : 0;
}

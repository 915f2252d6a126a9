// Shows the frame window and every wizard page with the media's English
// texts, captures each from the screen into a BMP file in the current folder
// and checks some of their pixels. The host script turns them into PNGs.
#include "screen_capture.h"
#include "setup.h"
#include "setuplocal.h"
#include "setuputil.h"
#include "wizard.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

using screen_capture::Capture;
using screen_capture::Hex;

namespace {

screen_capture::Checks checks;

std::string MediaFolder()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder = path;
    folder.resize(folder.find_last_of('\\') + 1);
    return folder + "..\\setup\\media\\";
}

uint32_t Rgb(int r, int g, int b)
{
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

void Expect(const Capture& c, int x, int y, uint32_t colour, const std::string& what)
{
    const uint32_t got = c.AtClient(x, y);
    checks.Check(got == colour, what + ": " + Hex(got) + " for " + Hex(colour));
}

void CheckFrame(HWND frame)
{
    // The frame's borders lie outside the screen: its client area is the screen.
    SetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE);
    const RECT area{0, 0, std::min(GetSystemMetrics(SM_CXSCREEN), 640), std::min(GetSystemMetrics(SM_CYSCREEN), 480)};
    const Capture c = screen_capture::CaptureShown(frame, area);
    checks.Write(c, "frame.bmp");
    // The tile: dark blue with a light diamond around its centre, every 32 pixels.
    for (int x : {0, 32, 64})
        for (int y : {0, 32}) {
            Expect(c, x + 1, y + 1, Rgb(0, 32, 96), "tile corner");
            Expect(c, x + 16, y + 16, Rgb(64, 128, 192), "tile diamond");
        }
}

void CheckPicture(HWND wizard, const Capture& c)
{
    const RECT pic = ControlRect(wizard, kIdPicture);
    const int y = (pic.top + pic.bottom) / 2;
    const int x = (pic.left + pic.right) / 2;
    Expect(c, pic.left, y, Rgb(50, 50, 50), "outer left edge");
    Expect(c, x, pic.top, Rgb(50, 50, 50), "outer top edge");
    Expect(c, pic.right - 1, y, Rgb(255, 255, 255), "outer right edge");
    Expect(c, x, pic.bottom - 1, Rgb(255, 255, 255), "outer bottom edge");
    Expect(c, pic.left + 1, y, Rgb(80, 80, 80), "inner left edge");
    Expect(c, pic.right - 2, y, Rgb(200, 200, 200), "inner right edge");
    Expect(c, x, pic.bottom - 2, Rgb(200, 200, 200), "inner bottom edge");
    // The sky's first row is the table's first entry.
    Expect(c, x, pic.top + 2, Rgb(0, 0, 96), "picture's top row");
}

void CheckComponents(HWND wizard, const Capture& c)
{
    HWND list = GetDlgItem(ghCurrentPage, 151);
    RECT entry{};
    SendMessageA(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&entry));
    MapWindowPoints(list, wizard, reinterpret_cast<POINT*>(&entry), 2);
    // The 13-pixel marks are centred in the 20-pixel column.
    const int markLeft = entry.left + 3;
    const int markTop = entry.top + (entry.bottom - entry.top - 13) / 2;
    // The data source is checked and selected: the mark's border and tick
    // black, the rest of the entry blue.
    Expect(c, markLeft, markTop + 6, Rgb(0, 0, 0), "check mark border");
    Expect(c, markLeft + 2, markTop + 5, Rgb(0, 0, 0), "check mark tick");
    Expect(c, entry.right - 3, entry.top + 1, Rgb(0, 0, 255), "selected entry");
    RECT second{};
    SendMessageA(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
    MapWindowPoints(list, wizard, reinterpret_cast<POINT*>(&second), 2);
    const int secondTop = second.top + (second.bottom - second.top - 13) / 2;
    Expect(c, markLeft, secondTop + 6, Rgb(0, 0, 0), "empty box's border");
    Expect(c, markLeft + 2, secondTop + 5, Rgb(255, 255, 255), "empty check box");
    Expect(c, second.right - 3, second.top + 1, Rgb(255, 255, 255), "entry not selected");
}

void CheckCopyBar(HWND wizard, const Capture& c)
{
    RECT bar = ControlRect(ghCurrentPage, 113);
    MapWindowPoints(ghCurrentPage, wizard, reinterpret_cast<POINT*>(&bar), 2);
    InflateRect(&bar, -2, -2);
    const int mid = (bar.top + bar.bottom) / 2;
    Expect(c, bar.left + 1, mid, Rgb(0, 0, 255), "bar's done part");
    Expect(c, bar.right - 2, mid, Rgb(255, 255, 255), "bar's open part");
    // "40%" centred: white pixels in the blue part or blue ones in the white part.
    int text = 0;
    const int split = bar.left + (bar.right - bar.left) * 40 / 100;
    for (int x = bar.left; x < bar.right; ++x)
        for (int y = bar.top; y < bar.bottom; ++y) {
            const uint32_t px = c.AtClient(x, y);
            text += (x < split && px == Rgb(255, 255, 255)) || (x >= split && px == Rgb(0, 0, 255));
        }
    checks.Check(text > 10, "the bar's text");
}

void CheckLicense(HWND licence, const Capture& c)
{
    // The dialog's face around the controls, the licence's text dark on the
    // edit control's face.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    Expect(c, 1, 1, Rgb(GetRValue(face), GetGValue(face), GetBValue(face)), "dialog face");
    const RECT text = ControlRect(licence, 100);
    int dark = 0;
    for (int x = text.left + 2; x < text.right - 2; ++x)
        for (int y = text.top + 2; y < std::min<int>(text.bottom - 2, text.top + 40); ++y)
            dark += c.AtClient(x, y) == Rgb(0, 0, 0);
    checks.Check(dark > 50, "the licence's first lines: " + std::to_string(dark) + " text pixels");
    checks.Check(GetFocus() == GetDlgItem(licence, 100), "the licence text has the focus");
}

// A page whose work starts at once is painted before any message is
// dispatched: right after it is shown it has no update region left, and its
// words reach the screen while the thread only waits (Wine hands painted
// pixels to the display when the thread next waits, so the read waits for
// them without dispatching anything that could start the work).
void CheckPaintedAtOnce(HWND wizard, int page, const char* what)
{
    ShowPage(wizard, page);
    checks.Check(screen_capture::Painted(wizard), std::string(what) + " painted before its work");
    RECT text = ControlRect(ghCurrentPage, 121);
    MapWindowPoints(ghCurrentPage, wizard, reinterpret_cast<POINT*>(&text), 2);
    int dark = 0;
    for (int round = 0; round < 200 && dark <= 20; ++round) {
        if (round > 0)
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, 0);
        const Capture c = screen_capture::CaptureScreenArea(wizard);
        dark = 0;
        for (int y = text.top; y < text.bottom; ++y)
            for (int x = text.left; x < text.right; ++x) {
                const uint32_t p = c.AtClient(x, y);
                dark += (p >> 16) < 90 && ((p >> 8) & 0xFF) < 90 && (p & 0xFF) < 90;
            }
    }
    checks.Check(dark > 20, std::string(what) + " shown before its work: " + std::to_string(dark) + " text pixels");
    screen_capture::Pump(50);
}

void Page(HWND wizard, int page, const char* name)
{
    ShowPage(wizard, page);
    if (page == kPageCopy) {
        SendMessageA(ghCurrentPage, kMsgSourcePath, 0, reinterpret_cast<LPARAM>("D:\\VELOSCAN\\KEMRA32.DL_"));
        SendMessageA(ghCurrentPage, kMsgDestinationPath, 0, reinterpret_cast<LPARAM>("C:\\WINDOWS\\KEMRA32.DLL"));
        SendMessageA(ghCurrentPage, kMsgPercent, 0, 40);
    }
    HWND shown = page == kPageLicense ? ghCurrentPage : wizard;
    const Capture c = screen_capture::CaptureWindow(shown);
    checks.Write(c, std::string(name) + ".bmp");
    if (page == kPageLicense) {
        CheckLicense(ghCurrentPage, c);
        return;
    }
    CheckPicture(wizard, c);
    if (page == kPageComponents)
        CheckComponents(wizard, c);
    if (page == kPageCopy)
        CheckCopyBar(wizard, c);
}

}  // namespace

int main()
{
    ghInstance = GetModuleHandleA(nullptr);
    SetSourceDirectory(MediaFolder().c_str());
    if (!LoadSetupInf() || !LoadLocalization(kLangEnglish) || !CheckLicenseFile()) {
        std::printf("FAILED: install data of %s\n", MediaFolder().c_str());
        return 1;
    }
    LoadCopyList(gszSetupInf);
    gSetting.InstallAllSCSICard = 0;
    gSetting.CustomInstall = 1;
    ApplyComponentChoice();
    CopyText(gszUserPath, sizeof gszUserPath, "C:\\VESK");
    CopyText(ScannerModelName, sizeof ScannerModelName, "JarvoWend II");

    HWND frame = CreateFrameWindow();
    if (!frame) {
        std::printf("FAILED: frame window\n");
        return 1;
    }
    CheckFrame(frame);

    HWND wizard = CreateWizard(frame, false);
    Page(wizard, kPageLanguage, "page03_language");
    DestroyWindow(wizard);
    wizard = CreateWizard(frame, true);
    const struct {
        int page;
        const char* name;
    } pages[] = {
        {kPageWelcome, "page04_welcome"}, {kPageLicense, "page05_license"}, {kPageMethod, "page07_method"},
        {kPageComponents, "page08_components"}, {kPageAdapter, "page09_adapter"}, {kPageFolder, "page10_folder"},
        {kPageBadFolder, "page11_invalid_folder"}, {kPageFolderExists, "page12_folder_exists"},
        {kPageConfirm, "page13_confirm"}, {kPageDiskLow, "page14_disk_low"}, {kPageCheckSpace, "page15_check_space"},
        {kPageCopy, "page16_copy"}, {kPageGroups, "page18_groups"}, {kPageIniFiles, "page19_ini_files"},
        {kPageDrivers, "page20_drivers"}, {kPageSearch, "page22_search"}, {kPageNotice, "page23_notice"},
        {kPageHelp, "page24_help"}, {kPageQuit, "page01_quit"},
    };
    for (const auto& p : pages)
        Page(wizard, p.page, p.name);
    for (const auto& p : {std::make_pair(kPageGroups, "groups page"), std::make_pair(kPageIniFiles, "settings page"),
                          std::make_pair(kPageDrivers, "drivers page"), std::make_pair(kPageSearch, "search page")})
        CheckPaintedAtOnce(wizard, p.first, p.second);
    ScannerFound = 1;
    Page(wizard, kPageFinish, "page25a_scanner_found");
    ScannerFound = 0;
    Page(wizard, kPageFinish, "page25b_restart");
    gComponent[kCompVeloraScan].selected = 0;
    Page(wizard, kPageFinish, "page25c_finish");
    gbSetupFailed = 1;
    Page(wizard, kPageFailed, "page02_failed");
    DestroyWindow(wizard);
    DestroyWindow(frame);
    return checks.Failures() ? 1 : 0;
}

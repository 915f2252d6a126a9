// Shows the progress box, the scanner error dialog and the scan time window
// with the shipped English texts, captures each from the screen into a BMP
// file in the current folder, and checks the painted progress bar. The host
// script turns the files into PNG pictures for a reviewer.
#include "dlgscannererror.h"
#include "dlgscanstatus.h"
#include "dlgtime.h"
#include "file_dialog_driver.h"
#include "file_dialogs.h"
#include "icc_fixture.h"
#include "local.h"
#include "msgbox.h"
#include "profile_dialog.h"
#include "wine_test_setup.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <functional>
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

void Pump(DWORD ms)
{
    DWORD until = GetTickCount() + ms;
    do {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(10);
    } while (GetTickCount() < until);
}

// A window's pixels as the screen shows them, top row first, 0x00RRGGBB.
struct Capture {
    int width = 0;
    int height = 0;
    POINT client{};  // client origin inside the capture
    std::vector<uint32_t> pixels;

    uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

Capture CaptureWindow(HWND window)
{
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Pump(400);
    RECT r;
    GetWindowRect(window, &r);
    Capture c;
    c.width = r.right - r.left;
    c.height = r.bottom - r.top;
    c.client = {0, 0};
    ClientToScreen(window, &c.client);
    c.client.x -= r.left;
    c.client.y -= r.top;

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

// 24-bit bottom-up BMP.
void WriteBmp(const Capture& c, const char* name)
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
    Check(bool(out), std::string("write ") + name);
}

const uint32_t kBlue = 0x0000FF;
const uint32_t kWhite = 0xFFFFFF;

// The bar area inside the capture: control 3230 shrunk by the 2-pixel edge.
RECT BarInside(const UDlgScanStatus& box, const Capture& c)
{
    RECT area;
    GetWindowRect(GetDlgItem(box.GetHandle(), IDC_STATUS_AREA), &area);
    MapWindowPoints(nullptr, box.GetHandle(), reinterpret_cast<POINT*>(&area), 2);
    OffsetRect(&area, c.client.x, c.client.y);
    InflateRect(&area, -2, -2);
    return area;
}

// The top row of the bar is above the text: blue up to the filled width, white after it.
void CheckBar(const UDlgScanStatus& box, const Capture& c, int percent, const char* what)
{
    RECT bar = BarInside(box, c);
    int filled = int((bar.right - bar.left) * percent * 0.01);
    int wrong = 0;
    for (int x = bar.left; x < bar.right; ++x) {
        uint32_t expected = x < bar.left + filled ? kBlue : kWhite;
        if (c.At(x, bar.top) != expected)
            ++wrong;
    }
    Check(wrong == 0, std::string(what) + ": top row of the bar");
    // The percentage text: white pixels inside the filled part, blue ones in the rest.
    int whiteInBlue = 0, blueInWhite = 0;
    for (int y = bar.top; y < bar.bottom; ++y) {
        for (int x = bar.left; x < bar.right; ++x) {
            bool inFilled = x < bar.left + filled;
            whiteInBlue += inFilled && c.At(x, y) == kWhite;
            blueInWhite += !inFilled && c.At(x, y) == kBlue;
        }
    }
    // The text is centred: at 100% all of it is over the bar, at 40% none.
    Check(percent < 100 || whiteInBlue > 0, std::string(what) + ": white text over the bar");
    Check(percent == 100 || blueInWhite > 0, std::string(what) + ": blue text beside the bar");
}

class ShownError : public UScannerErrorSource {
public:
    explicit ShownError(int32_t errorCode) : code(errorCode) {}
    int32_t GetErrorCode() override { return code; }
    int ReadInterfaceType() override { return 1; }
    void SetVxdAllocateMemory(bool) override {}
    bool IsCardDiagnosticsAvailable() override { return false; }
    void RunCardDiagnostics() override {}
    int32_t code;
};

void ProgressBox()
{
    UDlgScanStatus box(nullptr);
    Check(box.Create(), "progress box created");
    box.ShowStatus(1);
    // The pointer would sit on Abort and hide part of it in the picture.
    SetCursorPos(0, 0);
    box.SetProgress(40, 1);
    Capture c = CaptureWindow(box.GetHandle());
    WriteBmp(c, "progress_40.bmp");
    CheckBar(box, c, 40, "40%");
    box.SetProgress(150, 1);
    c = CaptureWindow(box.GetHandle());
    WriteBmp(c, "progress_100.bmp");
    CheckBar(box, c, 100, "100%");
}

void Notice()
{
    UDlgScanStatus box(nullptr);
    box.showProgressBar = 0;
    box.hideAbort = 1;
    Check(box.Create(), "notice created");
    box.ShowStatus(1);
    box.SetTextById(21065);  // "MsgScanStatusScanning"
    Capture c = CaptureWindow(box.GetHandle());
    WriteBmp(c, "notice.bmp");
}

void ErrorDialog(int32_t code, const char* name)
{
    ShownError source(code);
    UScannerErrorSource* previous = SetScannerErrorSource(&source);
    UDlgScannerError dialog(nullptr);
    Check(dialog.Create(), std::string(name) + " created");
    // Run modally it would be shown by the dialog manager.
    dialog.ShowWindow(SW_SHOWNOACTIVATE);
    WriteBmp(CaptureWindow(dialog.GetHandle()), name);
    SetScannerErrorSource(previous);
}

void ScanTime()
{
    UDlgTime window(nullptr);
    Check(window.Create(), "scan time window created");
    window.ShowWindow(SW_SHOWNOACTIVATE);
    window.Reset();
    window.WarmupPhase(1);
    Sleep(200);
    window.WarmupPhase(0);
    window.CalibratePhase(1);
    Sleep(100);
    window.CalibratePhase(0);
    window.ReadPhase(1);
    Sleep(300);
    window.ReadPhase(0);
    window.ParkPhase(1);
    WriteBmp(CaptureWindow(window.GetHandle()), "scantime.bmp");
}

// Pixels inside control `id` of `dialog`, as the capture of `window` shows
// it, for which `match` holds.
template <class Match>
int CountPixels(const Capture& c, HWND window, HWND dialog, int id, Match match)
{
    RECT outer, inner;
    GetWindowRect(window, &outer);
    GetWindowRect(GetDlgItem(dialog, id), &inner);
    int dark = 0;
    for (int y = inner.top - outer.top; y < inner.bottom - outer.top && y < c.height; ++y) {
        for (int x = inner.left - outer.left; x < inner.right - outer.left && x < c.width; ++x) {
            if (match(c.At(x, y)))
                ++dark;
        }
    }
    return dark;
}

int DarkPixels(const Capture& c, HWND window, HWND dialog, int id)
{
    return CountPixels(c, window, dialog, id, [](uint32_t p) {
        return ((p >> 16) & 0xFF) < 64 && ((p >> 8) & 0xFF) < 64 && (p & 0xFF) < 64;
    });
}

// The file dialogs are modal: each is captured from a second thread, then
// cancelled.
void FileDialogShot(int childControl, const char* name, const std::function<void()>& run,
                    const std::function<void(const FileDialogWindows&, const Capture&)>& check)
{
    FileDialogDriver driver(childControl, [&](const FileDialogWindows& w) {
        const Capture c = CaptureWindow(w.common);
        WriteBmp(c, name);
        check(w, c);
        w.PressCancel();
    });
    run();
    Check(driver.Ran(), std::string(name) + " shown");
}

void FileDialogs()
{
    constexpr int kFair = 22272;
    FileDialogShot(22321, "file_load.bmp", [] {
        std::string path;
        bool append = false;
        AskJobListToLoad(nullptr, path, append);
    }, [](const FileDialogWindows&, const Capture&) {});
    FileDialogShot(22315, "file_save.bmp", [] {
        std::string path;
        bool allJobs = true;
        AskJobListToSave(nullptr, path, allJobs);
    }, [](const FileDialogWindows&, const Capture&) {});
    for (int type : {1, 6}) {
        const bool jpeg = type == 6;
        FileDialogShot(22271, jpeg ? "file_output_jpeg.bmp" : "file_output_bmp.bmp", [type] {
            TOpenSaveDialog::TData data(0,
                                        "Bitmap (*.BMP)|*.bmp|TIFF (*.TIF)|*.tif|PCX (*.PCX)|*.pcx|"
                                        "Photoshop 2.5 (*.PSD)|*.psd|Targa (*.TGA)|*.tga|JPEG (*.JPG)|*.jpg|",
                                        nullptr, nullptr, type);
            data.FileName = type == 6 ? "scan01.JPG" : "scan01.BMP";
            int quality = 4;
            AskProofImageFile(nullptr, data, quality);
        }, [jpeg](const FileDialogWindows& w, const Capture& c) {
            const int dark = DarkPixels(c, w.common, w.child, kFair);
            Check(jpeg ? dark > 0 : dark == 0,
                  std::string("quality text ") + (jpeg ? "enabled" : "greyed") + ", dark pixels " + std::to_string(dark));
        });
    }
}

int AnswerOk(HWND, const char*, const char*, UINT)
{
    return IDOK;
}

UINT CdAtC(const char* root)
{
    return root[0] == 'C' ? DRIVE_CDROM : DRIVE_FIXED;
}

bool SetupCdLabel(const char*, std::string& label)
{
    label = "VELORASCAN";
    return true;
}

void ProfileManagerShot()
{
    using namespace icc_fixture;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string installed = std::string(temp) + "shotprofiles\\";
    const std::string cd = "C:\\VeloScan\\Profiles\\printer\\";
    for (const std::string& folder : {installed, std::string("C:\\VeloScan\\"), std::string("C:\\VeloScan\\Profiles\\"), cd})
        CreateDirectoryA(folder.c_str(), nullptr);
    WriteFile(installed + "glossy.icm", Build(Printer("RGB ", "Glossy RGB", "Inkmaker", "Jet 100")));
    WriteFile(installed + "press.icm", Build(Printer("CMYK", "Press CMYK", "Pressworks", "Offset 4")));
    WriteFile(cd + "matte.icm", Build(Printer("RGB ", "Matte RGB", "Inkmaker", "Jet 200")));
    {
        DefaultPathSetting setting(installed.substr(0, installed.size() - 1));
        MessageBoxHook previousHook = SetMessageBoxHook(AnswerOk);
        CdDriveProbe previousProbe = SetCdDriveProbe({CdAtC, SetupCdLabel});
        ProfileDialog dialog(nullptr);
        Check(dialog.Create(), "profile manager created");
        dialog.ShowWindow(SW_SHOWNOACTIVATE);
        const Capture c = CaptureWindow(dialog.GetHandle());
        WriteBmp(c, "profile_manager.bmp");
        Check(SendDlgItemMessageA(dialog.GetHandle(), 3603, LB_GETCOUNT, 0, 0) == 2, "installed profiles listed");
        const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
        const uint32_t selected = (uint32_t(GetRValue(highlight)) << 16) | (GetGValue(highlight) << 8) | GetBValue(highlight);
        Check(CountPixels(c, dialog.GetHandle(), dialog.GetHandle(), 3604, [selected](uint32_t p) { return p == selected; }) > 0,
              "CD list shows its entry selected");
        SetCdDriveProbe(previousProbe);
        SetMessageBoxHook(previousHook);
    }
    for (const char* file : {"glossy.icm", "press.icm"})
        DeleteFileA((installed + file).c_str());
    DeleteFileA((cd + "matte.icm").c_str());
    for (const std::string& folder : {installed, cd, std::string("C:\\VeloScan\\Profiles\\"), std::string("C:\\VeloScan\\")})
        RemoveDirectoryA(folder.c_str());
}

} // namespace

int main()
{
    ULocal::Clear();
    Check(ULocal().LoadFile(LocalKeyIdTable, (wine_test::ProgramFolder() + "velora40.loc").c_str()), "shipped texts loaded");
    ProgressBox();
    Notice();
    ErrorDialog(49, "error_49.bmp");
    ErrorDialog(65, "error_65.bmp");
    ScanTime();
    FileDialogs();
    ProfileManagerShot();
    std::printf("%d failure(s)\n", failures);
    return failures ? 1 : 0;
}

// Scans one image from the simulated scanner through the TWAIN source
// manager and the data source: once by file transfer (BMP, written by the
// data source) and once by memory transfer, saved as TIFF through the file
// writer. It attaches no scanner itself, as any TWAIN program: the scanner is
// the one the prefix's scanner file (vesksim.ini) gives the stand-ins.
// --source names the data source to open (default the local one; the
// network source is "VeloraScan32 V4.71/Network"). --installed scans with
// what the setup installed instead of the files beside the program.
// With --ui the data source shows its windows and the first image is the one
// its Scan button starts; --press-scan presses that button itself, after a
// picture of the screen (--screenshot FILE, a BMP).
//
//   veskscan [--source NAME] [--installed] [--dpi N] [--mode color|gray|lineart] [--out FOLDER]
//            [--ui [--press-scan] [--screenshot FILE]]
#include "gravout.h"
#include "screen_capture.h"
#include "twain_host.h"
#include "wine_test_setup.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kSourceName[] = "VeloraScan32 V4.71";
// Installed into the Windows folder, where the data source looks for them.
constexpr const char* kInstalled[] = {"KEMRA32.DLL", "GRAVOUT.DLL", "PORVIN32.DLL", "velora40.loc"};

struct Options {
    std::string source = kSourceName;
    bool installed = false;
    int dpi = 150;
    TW_UINT16 pixelType = TWPT_RGB;
    const char* modeName = "color";
    std::string folder;
    bool ui = false;
    bool pressScan = false;
    std::string screenshot;
};

int Fail(const char* what)
{
    std::fprintf(stderr, "veskscan: %s\n", what);
    return 1;
}

std::string WindowsDir()
{
    char folder[MAX_PATH] = {};
    GetWindowsDirectoryA(folder, MAX_PATH);
    std::string path = folder;
    return path.back() == '\\' ? path : path + "\\";
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    options.folder = current;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--source" && value) {
            options.source = value;
            ++i;
        }
        else if (arg == "--installed") {
            options.installed = true;
        }
        else if (arg == "--dpi" && value) {
            options.dpi = std::atoi(value);
            ++i;
        }
        else if (arg == "--mode" && value) {
            const std::string mode = value;
            if (mode == "color")
                options.pixelType = TWPT_RGB;
            else if (mode == "gray")
                options.pixelType = TWPT_GRAY;
            else if (mode == "lineart")
                options.pixelType = TWPT_BW;
            else
                return false;
            options.modeName = value;
            ++i;
        }
        else if (arg == "--ui") {
            options.ui = true;
        }
        else if (arg == "--press-scan") {
            options.pressScan = true;
        }
        else if (arg == "--screenshot" && value) {
            options.screenshot = value;
            ++i;
        }
        else if (arg == "--out" && value) {
            options.folder = value;
            ++i;
        }
        else {
            return false;
        }
    }
    if (!options.folder.empty() && options.folder.back() == '\\')
        options.folder.pop_back();
    return options.dpi >= 50 && options.dpi <= 1200 && (options.ui || (!options.pressScan && options.screenshot.empty()));
}

bool InstallFiles()
{
    const std::string windows = WindowsDir();
    for (const char* name : kInstalled) {
        if (!wine_test::InstallFromProgramFolder(name, windows + name)) {
            std::fprintf(stderr, "veskscan: %s is missing beside the program\n", name);
            return false;
        }
    }
    return true;
}

bool SetCapabilities(TwainHost& host, const Options& options, TW_UINT16 mechanism)
{
    if (host.SetOneValue(ICAP_PIXELTYPE, TWTY_UINT16, options.pixelType) != TWRC_SUCCESS)
        return false;
    const TW_UINT32 dpi = Fix32Bits(DoubleToFix32(options.dpi));
    if (host.SetOneValue(ICAP_XRESOLUTION, TWTY_FIX32, dpi) != TWRC_SUCCESS ||
        host.SetOneValue(ICAP_YRESOLUTION, TWTY_FIX32, dpi) != TWRC_SUCCESS)
        return false;
    TW_IMAGELAYOUT layout{};
    layout.Frame = {DoubleToFix32(0.5), DoubleToFix32(0.5), DoubleToFix32(4.5), DoubleToFix32(3.5)};
    if (host.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout) != TWRC_SUCCESS)
        return false;
    return host.SetOneValue(ICAP_XFERMECH, TWTY_UINT16, mechanism) == TWRC_SUCCESS;
}

// Enables without a user interface and waits for the announced transfer.
bool EnableAndWait(TwainHost& host)
{
    host.notifications().clear();
    if (host.Enable(false) != TWRC_SUCCESS)
        return false;
    host.Pump(60000, true);
    for (TW_UINT16 n : host.notifications())
        if (n == MSG_XFERREADY)
            return true;
    return false;
}

constexpr int kScanButton = 1932;

struct ButtonSearch {
    HWND found = nullptr;
};

BOOL CALLBACK FindScanButton(HWND child, LPARAM data)
{
    if (GetDlgCtrlID(child) != kScanButton || !IsWindowVisible(child))
        return TRUE;
    reinterpret_cast<ButtonSearch*>(data)->found = child;
    return FALSE;
}

BOOL CALLBACK SearchTopWindow(HWND window, LPARAM data)
{
    if (IsWindowVisible(window))
        EnumChildWindows(window, FindScanButton, data);
    return reinterpret_cast<ButtonSearch*>(data)->found == nullptr;
}

// Enables with the data source's windows and waits until its Scan button
// announces an image (pressed here with pressScan, else by the user); false
// when the user closes the windows instead.
bool EnableWithUiAndWait(TwainHost& host, const Options& options)
{
    host.notifications().clear();
    if (host.Enable(true) != TWRC_SUCCESS)
        return false;
    if (options.pressScan || !options.screenshot.empty()) {
        host.Pump(500, false);
        if (!options.screenshot.empty())
            screen_capture::WriteBmp(screen_capture::CaptureScreenArea(GetDesktopWindow()), options.screenshot);
    }
    if (options.pressScan) {
        ButtonSearch search;
        EnumThreadWindows(GetCurrentThreadId(), SearchTopWindow, reinterpret_cast<LPARAM>(&search));
        if (!search.found)
            return false;
        PostMessageA(search.found, BM_CLICK, 0, 0);
    }
    for (;;) {
        host.Pump(options.pressScan ? 60000 : INFINITE, true);
        for (TW_UINT16 n : host.notifications()) {
            if (n == MSG_XFERREADY)
                return true;
            if (n == MSG_CLOSEDSREQ || options.pressScan)
                return false;
        }
    }
}

// The file writer the program put into the Windows folder, or where the
// setup installed it (the system folder on Windows NT).
bool SaveTiff(const ReceivedImage& image, const std::string& path, bool installed)
{
    HMODULE writer = LoadLibraryA(installed ? "GRAVOUT.DLL" : (WindowsDir() + "GRAVOUT.DLL").c_str());
    if (!writer)
        return false;
    auto fileFormat = reinterpret_cast<FileFormatProc>(GetProcAddress(writer, "FileFormat"));
    OFSTRUCT of{};
    HFILE file = fileFormat ? OpenFile(path.c_str(), &of, OF_CREATE | OF_WRITE) : HFILE_ERROR;
    bool ok = file != HFILE_ERROR;
    if (ok) {
        ImageFileDescriptor d{};
        std::strncpy(d.path, path.c_str(), sizeof d.path - 1);
        d.format = kFormatTiff;
        d.width = static_cast<uint32_t>(image.info.ImageWidth);
        d.height = static_cast<uint32_t>(image.info.ImageLength);
        d.imageType = image.info.PixelType == TWPT_RGB ? kTypeRgb : image.info.PixelType == TWPT_GRAY ? kTypeGray : kTypeBilevel;
        d.bitsPerPixel = static_cast<uint16_t>(image.info.BitsPerPixel);
        d.bitsPerSample = static_cast<uint16_t>(image.info.BitsPerSample[0]);
        d.xResolution = static_cast<uint32_t>(Fix32ToDouble(image.info.XResolution));
        d.yResolution = static_cast<uint32_t>(Fix32ToDouble(image.info.YResolution));
        ok = fileFormat(kCmdBegin, file, &d) == kFfOk;
        ImageFileBlock block{};
        block.firstLine = 0;
        block.byteCount = static_cast<uint32_t>(image.pixels.size());
        block.bytesPerLine = image.bytesPerLine;
        block.mode = kModeNextLines;
        block.data = const_cast<uint8_t*>(image.pixels.data());
        ok = ok && fileFormat(kCmdWrite, file, &block) == kFfOk;
        ok = fileFormat(kCmdEnd, file, nullptr) == kFfOk && ok;
        _lclose(file);
    }
    FreeLibrary(writer);
    if (!ok)
        DeleteFileA(path.c_str());
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options))
        return Fail("usage: veskscan [--source NAME] [--installed] [--dpi 50..1200] [--mode color|gray|lineart] [--out FOLDER] "
                    "[--ui [--press-scan] [--screenshot FILE]]");
    if (!options.installed && !InstallFiles())
        return 1;
    CreateDirectoryA(options.folder.c_str(), nullptr);

    TwainHost host;
    if (!host.OpenManager())
        return Fail("the source manager TWAIN32.DLL cannot be loaded");
    if (host.OpenSource(options.source.c_str()) != TWRC_SUCCESS)
        return Fail(("the data source " + options.source + " did not open (no scanner in vesksim.ini of the "
                     "Windows folder, no scan server for it, or the driver or localisation file is missing)").c_str());

    const std::string base = options.folder + "\\scan-" + options.modeName + "-" + std::to_string(options.dpi);
    const std::string bmp = base + ".bmp";
    const std::string tif = base + ".tif";
    TW_UINT16 pending = 0;
    if (!SetCapabilities(host, options, TWSX_FILE))
        return Fail("the data source did not take the scan settings");
    if (options.ui ? !EnableWithUiAndWait(host, options) : !EnableAndWait(host)) {
        host.Disable();
        return Fail(options.ui ? "no scan was started from the Scan button" : "the data source did not announce an image");
    }
    if (host.FileTransfer(bmp.c_str()) != TWRC_XFERDONE || host.EndTransfer(pending) != TWRC_SUCCESS)
        return Fail("the file transfer failed");
    host.Disable();

    ReceivedImage image;
    if (!SetCapabilities(host, options, TWSX_MEMORY) || !EnableAndWait(host))
        return Fail("the data source did not announce the second image");
    if (host.MemoryTransfer(64 * 1024, false, image) != TWRC_XFERDONE || host.EndTransfer(pending) != TWRC_SUCCESS)
        return Fail("the memory transfer failed");
    host.Disable();
    host.CloseSource();
    host.CloseManager();
    if (!SaveTiff(image, tif, options.installed))
        return Fail("the TIFF file could not be written through GRAVOUT.DLL");

    std::printf("%s\n%s\n", bmp.c_str(), tif.c_str());
    return 0;
}

// Scans one image from the simulated scanner through the TWAIN source
// manager and the data source: once by file transfer (BMP, written by the
// data source) and once by memory transfer, saved as TIFF through the file
// writer. It attaches no scanner itself, as any TWAIN program: the scanner is
// the one the prefix's scanner file (vesksim.ini) gives the stand-ins.
// --source names the data source to open (default the local one; the
// network source is "VeloraScan32 V4.71/Network"). --installed scans with
// what the setup installed instead of the files beside the program.
// The frame is 0.5 to 4.5 inches across and 0.5 to 3.5 down; with --glass
// (the picture the scanner file puts on the glass) it is the picture's whole
// extent from the bed's top-left corner, as far as the bed reaches.
// With --ui the data source shows its windows and the first image is the one
// its Scan button starts; --press-scan presses that button itself, after a
// picture of the screen (--screenshot FILE, a BMP); --press-exit presses its
// Exit button instead. The files are named by
// the mode and resolution of the image scanned. Closing the windows without
// scanning saves nothing and is no failure.
//
//   veskscan [--source NAME] [--installed] [--dpi N] [--mode color|gray|lineart] [--out FOLDER]
//            [--glass PICTURE] [--ui [--press-scan | --press-exit] [--screenshot FILE]]
#include "gravout.h"
#include "screen_capture.h"
#include "sim/simulated_scanner.h"
#include "twain_host.h"
#include "wine_test_setup.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr char kSourceName[] = "VeloraScan32 V4.71";
// Installed into the Windows folder, where the data source looks for them.
constexpr const char* kInstalled[] = {"KEMRA32.DLL", "GRAVOUT.DLL", "PORVIN32.DLL", "velora40.loc"};
// The data source's Scan and Exit buttons.
constexpr int kScanButton = 1932;
constexpr int kExitButton = 1933;

struct Options {
    std::string source = kSourceName;
    bool installed = false;
    int dpi = 150;
    TW_UINT16 pixelType = TWPT_RGB;
    std::string folder;
    std::string glass;
    bool ui = false;
    int press = 0;   // the button pressed for the user: the Scan or the Exit button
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
            ++i;
        }
        else if (arg == "--ui") {
            options.ui = true;
        }
        else if (arg == "--press-scan") {
            options.press = kScanButton;
        }
        else if (arg == "--press-exit") {
            options.press = kExitButton;
        }
        else if (arg == "--screenshot" && value) {
            options.screenshot = value;
            ++i;
        }
        else if (arg == "--out" && value) {
            options.folder = value;
            ++i;
        }
        else if (arg == "--glass" && value) {
            options.glass = value;
            ++i;
        }
        else {
            return false;
        }
    }
    if (!options.folder.empty() && options.folder.back() == '\\')
        options.folder.pop_back();
    return options.dpi >= 50 && options.dpi <= 1200 && (options.ui || (options.press == 0 && options.screenshot.empty()));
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

const char* ModeName(TW_UINT16 pixelType)
{
    return pixelType == TWPT_RGB ? "color" : pixelType == TWPT_GRAY ? "gray" : "lineart";
}

// The scan frame in inches: the picture's extent on the glass (at the glass
// resolution the scanner file leaves at its default), cut to the bed.
struct Frame {
    double left = 0.5, top = 0.5, right = 4.5, bottom = 3.5;
};

double PhysicalSize(TwainHost& host, TW_UINT16 cap)
{
    CapValue value;
    if (host.GetCapability(cap, MSG_GET, value) != TWRC_SUCCESS || value.items.empty())
        return 0.0;
    return Fix32ToDouble(Fix32FromBits(value.items.front()));
}

bool PictureFrame(TwainHost& host, const std::string& path, Frame& frame)
{
    sim::GlassPicture picture;
    std::string error;
    if (!sim::LoadGlassPicture(path, picture, error)) {
        std::fprintf(stderr, "veskscan: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    const double dpi = sim::Glass{}.dpi;
    frame = {0.0, 0.0, picture.width / dpi, picture.height / dpi};
    const double width = PhysicalSize(host, ICAP_PHYSICALWIDTH);
    const double height = PhysicalSize(host, ICAP_PHYSICALHEIGHT);
    if (width > 0.0)
        frame.right = std::min(frame.right, width);
    if (height > 0.0)
        frame.bottom = std::min(frame.bottom, height);
    return true;
}

bool SetCapabilities(TwainHost& host, const Options& options, const Frame& frame, TW_UINT16 mechanism)
{
    if (host.SetOneValue(ICAP_PIXELTYPE, TWTY_UINT16, options.pixelType) != TWRC_SUCCESS)
        return false;
    const TW_UINT32 dpi = Fix32Bits(DoubleToFix32(options.dpi));
    if (host.SetOneValue(ICAP_XRESOLUTION, TWTY_FIX32, dpi) != TWRC_SUCCESS ||
        host.SetOneValue(ICAP_YRESOLUTION, TWTY_FIX32, dpi) != TWRC_SUCCESS)
        return false;
    TW_IMAGELAYOUT layout{};
    layout.Frame = {DoubleToFix32(frame.left), DoubleToFix32(frame.top), DoubleToFix32(frame.right),
                    DoubleToFix32(frame.bottom)};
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

struct ButtonSearch {
    int id = 0;
    HWND found = nullptr;
};

BOOL CALLBACK FindButton(HWND child, LPARAM data)
{
    auto* search = reinterpret_cast<ButtonSearch*>(data);
    if (GetDlgCtrlID(child) != search->id || !IsWindowVisible(child))
        return TRUE;
    search->found = child;
    return FALSE;
}

BOOL CALLBACK SearchTopWindow(HWND window, LPARAM data)
{
    if (IsWindowVisible(window))
        EnumChildWindows(window, FindButton, data);
    return reinterpret_cast<ButtonSearch*>(data)->found == nullptr;
}

enum class UiOutcome { Scanned, Closed, Failed };

// Enables with the data source's windows and waits until its Scan button
// announces an image (pressed here with --press-scan, else by the user), or
// the user closes the windows instead.
UiOutcome EnableWithUiAndWait(TwainHost& host, const Options& options)
{
    host.notifications().clear();
    if (host.Enable(true) != TWRC_SUCCESS)
        return UiOutcome::Failed;
    if (options.press != 0 || !options.screenshot.empty()) {
        host.Pump(500, false);
        if (!options.screenshot.empty())
            screen_capture::WriteBmp(screen_capture::CaptureScreenArea(GetDesktopWindow()), options.screenshot);
    }
    if (options.press != 0) {
        ButtonSearch search;
        search.id = options.press;
        EnumThreadWindows(GetCurrentThreadId(), SearchTopWindow, reinterpret_cast<LPARAM>(&search));
        if (!search.found)
            return UiOutcome::Failed;
        PostMessageA(search.found, BM_CLICK, 0, 0);
    }
    for (;;) {
        host.Pump(options.press != 0 ? 60000 : INFINITE, true);
        for (TW_UINT16 n : host.notifications()) {
            if (n == MSG_XFERREADY)
                return UiOutcome::Scanned;
            if (n == MSG_CLOSEDSREQ)
                return UiOutcome::Closed;
        }
        if (options.press != 0)
            return UiOutcome::Failed;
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
        return Fail("usage: veskscan [--source NAME] [--installed] [--dpi 50..1200] [--mode color|gray|lineart] "
                    "[--out FOLDER] [--glass PICTURE] [--ui [--press-scan | --press-exit] [--screenshot FILE]]");
    if (!options.installed && !InstallFiles())
        return 1;
    CreateDirectoryA(options.folder.c_str(), nullptr);

    TwainHost host;
    if (!host.OpenManager())
        return Fail("the source manager TWAIN32.DLL cannot be loaded");
    if (host.OpenSource(options.source.c_str()) != TWRC_SUCCESS)
        return Fail(("the data source " + options.source + " did not open (no scanner in vesksim.ini of the "
                     "Windows folder, no scan server for it, or the driver or localisation file is missing)").c_str());

    Frame frame;
    if (!options.glass.empty() && !PictureFrame(host, options.glass, frame))
        return Fail("the picture on the glass cannot be read");
    TW_UINT16 pending = 0;
    if (!SetCapabilities(host, options, frame, TWSX_FILE))
        return Fail("the data source did not take the scan settings");
    if (options.ui) {
        const UiOutcome outcome = EnableWithUiAndWait(host, options);
        if (outcome != UiOutcome::Scanned) {
            host.Disable();
            host.CloseSource();
            host.CloseManager();
            if (outcome == UiOutcome::Closed)
                return 0;
            return Fail("no scan was started from the Scan button");
        }
    } else if (!EnableAndWait(host)) {
        host.Disable();
        return Fail("the data source did not announce an image");
    }
    // Named by what is scanned: the user may have chosen otherwise in the windows.
    TW_IMAGEINFO info{};
    if (host.GetImageInfo(info) != TWRC_SUCCESS)
        return Fail("the data source did not describe the image");
    options.pixelType = info.PixelType;
    options.dpi = int(Fix32ToDouble(info.XResolution) + 0.5);
    const std::string base = options.folder + "\\scan-" + ModeName(options.pixelType) + "-" + std::to_string(options.dpi);
    const std::string bmp = base + ".bmp";
    const std::string tif = base + ".tif";
    if (host.FileTransfer(bmp.c_str()) != TWRC_XFERDONE || host.EndTransfer(pending) != TWRC_SUCCESS)
        return Fail("the file transfer failed");
    host.Disable();

    ReceivedImage image;
    if (!SetCapabilities(host, options, frame, TWSX_MEMORY) || !EnableAndWait(host))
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

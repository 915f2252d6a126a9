/*
 * Runs the engine's scanner calls through the real driver library against a simulated device. The
 * constructor writes the driver's settings, attaches the device, loads and opens the driver, and
 * then installs the object as the engine's scanner. After that, requests pass through Command and
 * image data through ReadData, both sharing one error record that holds the outcome of the latest
 * call. The calls need a successful open, which Ok() reports.
 */
#include "driver_scanner.h"

#include "aspi_test_setup.h"

namespace {

constexpr char kDriverIniName[] = "veskdrv.ini";
constexpr int kScannerTarget = 4;

double Seconds()
{
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) / double(f.QuadPart);
}

UdErrorRecord FreshError()
{
    UdErrorRecord record{};
    record.size = sizeof record;
    return record;
}

template <typename Fn>
Fn Bind(HMODULE module, const char* name)
{
    return module ? reinterpret_cast<Fn>(GetProcAddress(module, name)) : nullptr;
}

}  // namespace

DriverScanner::DriverScanner(const char* product)
    : device(std::make_unique<sim::SimulatedScanner>(sim::SimScannerConfig::ForProduct(product)))
{
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    ini = std::string(windows) + "\\" + kDriverIniName;
    WritePrivateProfileStringA("VESK_Drivers", "PeripheralType", "VESKSCSI", ini.c_str());
    aspi = LoadLibraryA(aspi_test::SystemFolderStandIn().c_str());
    auto attach = Bind<AspiSimAttachFn>(aspi, "AspiSimAttach");
    detachAll = Bind<AspiSimDetachAllFn>(aspi, "AspiSimDetachAll");
    if (!attach || !detachAll)
        return;
    detachAll();
    attach(0, kScannerTarget, device.get());
    driver = LoadLibraryA("KEMRA32.DLL");
    auto open = Bind<UdOpenFn>(driver, "UD_Open");
    command = Bind<UdCommandFn>(driver, "UD_Command");
    read = Bind<UdReadFn>(driver, "UD_Read");
    close = Bind<UdCloseFn>(driver, "UD_Close");
    if (!open || !command || !read || !close)
        return;
    error = FreshError();
    opened = open(&handle, 0, &error) == 0;
    scan.size = sizeof scan;
    options.size = sizeof options;
    sourceFile.size = sizeof sourceFile;
    SetEngineScanner(this);
}

// Also runs after a constructor that returned early, so each step tests what was obtained. The
// driver is closed before it is unloaded, and detachAll runs while its own library is still loaded
// and before the device member is destroyed.
DriverScanner::~DriverScanner()
{
    SetEngineScanner(nullptr);
    if (opened)
        close(handle, &error);
    if (driver)
        FreeLibrary(driver);
    if (detachAll)
        detachAll();
    if (aspi)
        FreeLibrary(aspi);
    DeleteFileA(ini.c_str());
}

int DriverScanner::Command(uint32_t code, void* in, void* out)
{
    error = FreshError();
    return command(handle, code, in, out, &error);
}

bool DriverScanner::GetImageSize(UdImageSizeRequest* request, int32_t& bytesPerLine, int32_t& lines)
{
    UdImageSize size{};
    if (Command(kUdGetImageSize, request, &size) != 0)
        return false;
    bytesPerLine = int32_t(size.bytesPerLine);
    lines = int32_t(size.lines);
    return true;
}

bool DriverScanner::SetScanParameters(UdParameterRequest* request)
{
    request->size = sizeof *request;
    return Command(kUdSetParameter, request, nullptr) == 0;
}

bool DriverScanner::StartScan() { return Command(kUdStartScan, nullptr, nullptr) == 0; }

// On entry count is the number of bytes wanted; on return it is the number received, also after a
// failure. The timer covers the driver call alone.
bool DriverScanner::ReadData(void* buffer, uint32_t& count)
{
    error = FreshError();
    uint32_t got = 0;
    const double start = Seconds();
    const bool ok = read(handle, buffer, count, &got, &error) == 0;
    readSeconds += Seconds() - start;
    count = got;
    return ok;
}

bool DriverScanner::EndScan(bool park, bool)
{
    uint8_t parkByte = park ? 255 : 0;
    return Command(kUdEndScan, &parkByte, nullptr) == 0;
}

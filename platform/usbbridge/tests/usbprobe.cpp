// The program the seam's tests run through usbhost.exe; each mode answers 0
// when it saw what it should:
//   usbprobe scan FILE   the shipped USB module links and scans a few lines
//                        (few_lines.h), written to FILE
//   usbprobe nolink      the module links no scanner and the bridge's device
//                        does not open through the module's own import
//   usbprobe file PATH   through the module's imports (redirected by the
//                        seam), PATH is written, read back and closed
//   usbprobe seamed      the seam is in this process
//   usbprobe child       a program this one starts is seamed
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "few_lines.h"
#include "inject.h"
#include "scanner_module.h"
#include "wine_test_setup.h"

namespace {

constexpr char kModule[] = "JW5000FU.DLL";

int Fail(const char* what)
{
    std::fprintf(stderr, "usbprobe: %s\n", what);
    return 1;
}

template <typename Fn>
Fn Export(HMODULE module, const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The module's kernel32 import as it calls it, and whether the seam holds it.
template <typename Fn>
Fn Imported(HMODULE module, const char* name, bool* redirected)
{
    void** slot = usb_seam::Kernel32ImportSlot(module, name);
    const Fn real = Export<Fn>(GetModuleHandleA("kernel32.dll"), name);
    if (!slot) {
        *redirected = false;
        return real;
    }
    *redirected = *redirected && *slot != reinterpret_cast<void*>(real);
    return reinterpret_cast<Fn>(*slot);
}

int Scan(HMODULE module, const char* file)
{
    const auto link = Export<IsScannerLinkedFn>(module, kIsScannerLinked);
    const auto simulate = Export<SimulateSCSICommandFn>(module, kSimulateSCSICommand);
    if (!link || !simulate || !link(0, 0, 0, 1))
        return Fail("the module did not link");
    const few_lines::Bytes image = few_lines::Scan([&](few_lines::Bytes cdb, uint8_t* data, uint32_t length) {
        return simulate(cdb.data(), DWORD(cdb.size()), data, length) == 0;
    });
    if (image.empty())
        return Fail("a command of the scan failed");
    FILE* out = std::fopen(file, "wb");
    const bool written = out && std::fwrite(image.data(), 1, image.size(), out) == image.size();
    if (out)
        std::fclose(out);
    return written ? 0 : Fail("the image was not written");
}

int NoLink(HMODULE module)
{
    const auto link = Export<IsScannerLinkedFn>(module, kIsScannerLinked);
    bool redirected = true;
    const auto create = Imported<decltype(&CreateFileA)>(module, "CreateFileA", &redirected);
    if (!link || link(0, 0, 0, 1))
        return Fail("the module linked a scanner");
    HANDLE device = create("\\\\.\\PV8630000", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (device != INVALID_HANDLE_VALUE)
        return Fail("the bridge's device opened");
    return redirected ? 0 : Fail("the module's CreateFileA is not the seam's");
}

int File(HMODULE module, const char* path)
{
    bool redirected = true;
    const auto create = Imported<decltype(&CreateFileA)>(module, "CreateFileA", &redirected);
    const auto write = Imported<decltype(&WriteFile)>(module, "WriteFile", &redirected);
    const auto read = Imported<decltype(&ReadFile)>(module, "ReadFile", &redirected);
    const auto close = Imported<decltype(&CloseHandle)>(module, "CloseHandle", &redirected);
    if (!redirected)
        return Fail("the module's file calls are not the seam's");
    const char text[] = "through the seam";
    DWORD done = 0;
    HANDLE file = create(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE || !write(file, text, sizeof text, &done, nullptr) || done != sizeof text ||
        !close(file))
        return Fail("the file was not written");
    char back[sizeof text] = {};
    file = create(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE || !read(file, back, sizeof back, &done, nullptr) || done != sizeof back ||
        !close(file))
        return Fail("the file was not read back");
    return std::memcmp(back, text, sizeof text) == 0 ? 0 : Fail("the file holds something else");
}

int Child()
{
    return wine_test::RunToExit(wine_test::QuotedProgram("usbprobe.exe") + " seamed");
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "seamed")
        return GetModuleHandleA(usb_seam::kSeamFile) ? 0 : Fail("no seam in this process");
    if (mode == "child")
        return Child();
    HMODULE module = LoadLibraryA((wine_test::ProgramFolder() + kModule).c_str());
    if (!module)
        return Fail("the module did not load");
    int result = 2;
    if (mode == "scan" && argc > 2)
        result = Scan(module, argv[2]);
    else if (mode == "nolink")
        result = NoLink(module);
    else if (mode == "file" && argc > 2)
        result = File(module, argv[2]);
    FreeLibrary(module);
    return result;
}

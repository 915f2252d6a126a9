// Stand-in for the 16-bit driver library. "kemra16.ini" in the Windows
// folder sets it up:
//
//   [KEMRA16]
//   PortAddress=816     ; the only open parameter an open succeeds with
//   DriverMissing=1     ; every open answers error 65 (driver not found)
//
// Every open parameter tried is appended to "kemra16.log" there, one decimal
// number a line. An open that succeeds opens the Windows folder's
// KEMRA32.DLL, which answers the identity request and the close.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kErrorDriverNotFound = 65;
constexpr int32_t kErrorCardNotDetected = 68;

using OpenEntry = int(__stdcall*)(int32_t*, uint32_t, void*);
using CommandEntry = int(__stdcall*)(int32_t, uint32_t, void*, void*, void*);
using CloseEntry = int(__stdcall*)(int32_t, void*);

std::string WindowsFile(const char* name)
{
    char folder[MAX_PATH] = "";
    GetWindowsDirectoryA(folder, MAX_PATH);
    return std::string(folder) + "\\" + name;
}

// KEMRA32.DLL, loaded by a successful open and freed by the close.
HMODULE gLibrary32;

template <typename Entry>
Entry Bind(const char* name)
{
    return gLibrary32 ? reinterpret_cast<Entry>(GetProcAddress(gLibrary32, name)) : nullptr;
}

void Free32()
{
    if (gLibrary32)
        FreeLibrary(gLibrary32);
    gLibrary32 = nullptr;
}

int Fail(void* error, int32_t code)
{
    if (error) {
        int32_t size = 0;
        std::memcpy(&size, error, 4);
        if (size >= 8)
            std::memcpy(static_cast<char*>(error) + 4, &code, 4);
    }
    return 3;
}

} // namespace

extern "C" int __stdcall UD_Open(int32_t* handle, uint32_t port, void* error)
{
    const std::string ini = WindowsFile("kemra16.ini");
    if (std::FILE* log = std::fopen(WindowsFile("kemra16.log").c_str(), "ab")) {
        std::fprintf(log, "%u\r\n", port);
        std::fclose(log);
    }
    if (GetPrivateProfileIntA("KEMRA16", "DriverMissing", 0, ini.c_str()))
        return Fail(error, kErrorDriverNotFound);
    if (port != GetPrivateProfileIntA("KEMRA16", "PortAddress", 0, ini.c_str()))
        return Fail(error, kErrorCardNotDetected);
    if (!gLibrary32)
        gLibrary32 = LoadLibraryA(WindowsFile("KEMRA32.DLL").c_str());
    auto open = Bind<OpenEntry>("UD_Open");
    int result = open ? open(handle, 0, error) : Fail(error, kErrorDriverNotFound);
    if (result != 0)
        Free32();
    return result;
}

extern "C" int __stdcall UD_Command(int32_t handle, uint32_t code, void* record, void* second, void* error)
{
    auto command = Bind<CommandEntry>("UD_Command");
    return command ? command(handle, code, record, second, error) : Fail(error, kErrorDriverNotFound);
}

extern "C" int __stdcall UD_Close(int32_t handle, void* error)
{
    auto close = Bind<CloseEntry>("UD_Close");
    int result = close ? close(handle, error) : Fail(error, kErrorDriverNotFound);
    Free32();
    return result;
}

// The scanner search after installation: the driver library just installed
// is loaded into the setup's process and asked for the scanner's identity.
#include "setup.h"
#include "setuputil.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Asks an installed scanner for its product name through the driver DLL in the Windows directory.
// FindScanner picks the route by Windows kind: on NT and 9x it loads the 32-bit library and opens
// port 0, otherwise it hands over to FindScanner16. That route may also probe a list of card
// ports, stores the port that opened in the driver's INI file and keeps DriverLibraryUsable up to
// date. Both routes end in QueryIdentity, which needs a handle from a successful open and closes
// it again. The name then passes through MapModelName before the caller sees it.
constexpr char kLibrary32[] = "KEMRA32.DLL";
constexpr char kLibrary16[] = "KEMRA16.DLL";
constexpr char kDriverIni[] = "VESKDRV.INI";
constexpr uint16_t kCapabilitiesCommand = 4;
constexpr int32_t kDriverNotFound = 65;
constexpr int kProductOffset = 20;
constexpr int kProductChars = 16;
// Serves both as the probing order and as the list of configured values accepted from the INI
// file.
constexpr uint16_t kOlderCardPorts[] = {0x300, 0x280, 0x290, 0x310, 0x330, 0x340, 0x348, 0x350};

using OpenEntry = int(WINAPI*)(int32_t* handle, uint32_t port, void* error);
using CommandEntry = int(WINAPI*)(int32_t handle, uint32_t code, void* record, void* second, void* error);
using CloseEntry = int(WINAPI*)(int32_t handle, void* error);

// The capability request with its five blocks and the error record, each
// starting with its own size.
struct SearchRecords {
    uint8_t error[20]{};
    uint8_t identity[48]{};
    uint8_t abilities[72]{};
    uint8_t areas[52]{};
    uint8_t fixed[16]{};
    uint8_t driver[64]{};
    uint8_t request[32]{};

    // The request holds raw addresses of this object's own arrays, so pass the records by
    // reference; a copy would still point into the original. Addresses are stored in 4 bytes,
    // which needs a 32-bit process. Block i lands at offset 4 + 4 * i, so the last one, driver,
    // occupies bytes 20 to 23.
    SearchRecords()
    {
        PutSize(error);
        PutSize(identity);
        PutSize(abilities);
        PutSize(areas);
        PutSize(fixed);
        PutSize(driver);
        PutSize(request);
        uint8_t* blocks[] = {identity, abilities, areas, fixed, driver};
        for (int i = 0; i < 5; ++i) {
            uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(blocks[i]));
            std::memcpy(request + 4 + 4 * i, &address, 4);
        }
    }
    int32_t ErrorCode() const
    {
        int32_t code;
        std::memcpy(&code, error + 4, 4);
        return code;
    }

private:
    template <size_t N>
    static void PutSize(uint8_t (&block)[N])
    {
        uint32_t size = N;
        std::memcpy(block, &size, 4);
    }
};

// Owns the module: the destructor unloads it, after which the three entry pointers are dead. Any
// handle must therefore be closed before this object goes out of scope.
struct DriverLibrary {
    HMODULE module = nullptr;
    OpenEntry open = nullptr;
    CommandEntry command = nullptr;
    CloseEntry close = nullptr;

    ~DriverLibrary()
    {
        if (module)
            FreeLibrary(module);
    }
    // Loaded with its three entry points ("a module handle above 31").
    bool Load(const std::string& path)
    {
        if (!IsFileExist(path.c_str()))
            return false;
        module = LoadLibraryA(path.c_str());
        // Values up to 31 count as load errors, not handles. Resetting the member keeps the
        // destructor from freeing one.
        if (reinterpret_cast<uintptr_t>(module) <= 31) {
            module = nullptr;
            return false;
        }
        open = reinterpret_cast<OpenEntry>(GetProcAddress(module, "UD_Open"));
        close = reinterpret_cast<CloseEntry>(GetProcAddress(module, "UD_Close"));
        command = reinterpret_cast<CommandEntry>(GetProcAddress(module, "UD_Command"));
        // If an entry point is missing the module stays set, and the destructor releases it.
        return open && close && command;
    }
};

std::string WindowsPath(const char* name)
{
    // No separator is inserted, so the directory text has to end with a backslash already.
    char windows[MAX_PATH];
    MyGetWindowsDirectory(windows, sizeof windows);
    return std::string(windows) + name;
}

// After an open that answered 0: the identity request, the product text,
// the close. The answer is that of the identity request.
int QueryIdentity(DriverLibrary& library, int32_t handle, SearchRecords& records, char* text)
{
    records.identity[4] = 0;
    int result = library.command(handle, kCapabilitiesCommand, nullptr, records.request, records.error);
    if (result == 0) {
        std::memcpy(text, records.identity + kProductOffset, kProductChars);
        text[kProductChars] = '\0';
    }
    // Closes whether or not the request succeeded, so callers must not use the handle afterwards.
    // The text buffer needs 17 bytes: 16 characters and the terminator.
    library.close(handle, records.error);
    return result;
}

bool IsOlderCardPort(int port)
{
    for (uint16_t known : kOlderCardPorts)
        if (known == port)
            return true;
    return false;
}

void WritePortAddress(int port)
{
    char value[16];
    // Written in decimal, so port 0x300 is stored as 768, which GetPrivateProfileIntA reads back
    // unchanged.
    std::snprintf(value, sizeof value, "%d", port);
    const std::string ini = WindowsPath(kDriverIni);
    WritePrivateProfileStringA("VESK_SCSI", "PortAddress", value, ini.c_str());
    // The call with all names null flushes the cached INI file to disk.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, ini.c_str());
}

} // namespace

int QueryScannerName(char* text, const char* libraryPath)
{
    SearchRecords records;
    DriverLibrary library;
    if (!library.Load(libraryPath))
        return 0;
    int32_t handle = 0;
    int result = library.open(&handle, 0, records.error);
    if (result == 0)
        result = QueryIdentity(library, handle, records, text);
    return result == 0 ? 1 : 0;
}

int FindScanner16(char* text)
{
    if (gSetting.WindowsKind != kWindows31)
        return 0;
    SearchRecords records;
    DriverLibrary library;
    if (!library.Load(WindowsPath(kLibrary16)))
        return 0;
    DriverLibraryUsable = 1;

    int32_t handle = 0;
    auto open = [&](int port) {
        // Clears everything behind the size field, so that ErrorCode cannot report a code left by
        // an earlier port.
        std::memset(records.error + 4, 0, sizeof records.error - 4);
        return library.open(&handle, static_cast<uint32_t>(port), records.error);
    };
    int result = -1;
    if (gnAdapterType == 2) {
        const std::string ini = WindowsPath(kDriverIni);
        int configured = static_cast<int>(GetPrivateProfileIntA("VESK_SCSI", "PortAddress", 0, ini.c_str()));
        int opened = -1;
        // A listed port from the INI file is tried alone, with no fallback to the others if it
        // fails. Zero or an unlisted value starts the scan.
        if (configured != 0 && IsOlderCardPort(configured)) {
            if ((result = open(configured)) == 0)
                opened = configured;
        } else {
            for (uint16_t port : kOlderCardPorts) {
                if ((result = open(port)) == 0) {
                    opened = port;
                    break;
                }
                // Code 65 ends the scan and marks the library unusable; after other errors the
                // next port is tried.
                if (records.ErrorCode() == kDriverNotFound) {
                    DriverLibraryUsable = 0;
                    return 0;
                }
            }
        }
        // The port is saved once the open succeeds, even if the identity request fails later.
        if (opened >= 0)
            WritePortAddress(opened);
    } else {
        result = open(0);
        if (result == 0 && gnAdapterType == 1)
            WritePortAddress(0);
    }
    if (result == 0)
        result = QueryIdentity(library, handle, records, text);
    else if (records.ErrorCode() == kDriverNotFound)
        DriverLibraryUsable = 0;
    return result == 0 ? 1 : 0;
}

void MapModelName(char* text)
{
    struct Model {
        const char* reported;
        const char* shown;
    };
    static constexpr Model kModels[] = {{"JW-II", "JarvoWend II"}, {"YR-8700", "Jarvo Wend"}};
    for (const Model& m : kModels) {
        // Compares only the prefix and ignores case, so "yr-8700 x" becomes "Jarvo Wend".
        // Unmatched names stay as reported. The longest replacement takes 13 bytes and fits the
        // 17-byte buffer.
        if (_strnicmp(text, m.reported, std::strlen(m.reported)) == 0) {
            std::strcpy(text, m.shown);
            return;
        }
    }
}

int FindScanner(char* text)
{
    // Cleared first, so a failed search leaves an empty string.
    text[0] = '\0';
    int found = 0;
    switch (gSetting.WindowsKind) {
    case kWindowsNT:
        if (ScannerFound)
            found = QueryScannerName(text, WindowsPath(kLibrary32).c_str());
        break;
    case kWindows9x:
        found = QueryScannerName(text, WindowsPath(kLibrary32).c_str());
        break;
    default:
        found = FindScanner16(text);
        break;
    }
    if (found)
        MapModelName(text);
    return found;
}

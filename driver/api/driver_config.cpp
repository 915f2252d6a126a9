#include "driver_config.h"

#include <windows.h>

#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

#include "driver_state.h"
#include "support.h"
#include "thread_slot.h"

namespace {

constexpr char kDriverIni[] = "veskdrv.ini";
constexpr char kDebugIni[] = "UDDEBUG.INI";
constexpr char kDriversSection[] = "VESK_Drivers";
constexpr char kScsiSection[] = "VESK_SCSI";
constexpr char kPeripheralTypeKey[] = "PeripheralType";
constexpr char kDefaultTypeKey[] = "DefaultType";
constexpr char kDriverTypeKey[] = "DriverType";
constexpr char kInterfaceTypeKey[] = "InterfaceType";
constexpr char kFirmwareModuleKey[] = "FirmwareModule";
constexpr char kPeripheralTypeDefault[] = "VESKSCSI";
constexpr char kDefaultTypeDefault[] = "USB";
constexpr char kUnknown[] = "UNKNOWN";
constexpr char kDefaultTypeScsi[] = "VESKSCSI";
constexpr char kDefaultTypeUsb[] = "USB";

std::string UpperCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

std::string ReadText(const char* section, const char* key, const char* defaultValue)
{
    char value[64] = {};
    GetPrivateProfileStringA(section, key, defaultValue, value, sizeof value, WindowsFile(kDriverIni).c_str());
    return value;
}

// The calling thread's scope depth (times two) and whether the check was made
// in its scope (the low bit).
ThreadSlot scopeSlot;

uintptr_t ScopeState() { return reinterpret_cast<uintptr_t>(scopeSlot.Get()); }
void SetScopeState(uintptr_t state) { scopeSlot.Set(reinterpret_cast<void*>(state)); }

// The debug ini's keys are looked up on every command and every log line, and
// a profile lookup costs more than a status command's own work. Values read
// are kept while the file's write time and size stay the same. A file whose
// write time lies less than two seconds before the check is read afresh on
// every check: a second write within the file time's granularity would not
// change the stamp. Inside a scope the check itself is made once.
class DebugIniCache {
public:
    int Lookup(const char* section, const char* key, int defaultValue)
    {
        std::lock_guard<std::mutex> hold(lock_);
        const uintptr_t scope = ScopeState();
        if (scope < 2 || !(scope & 1)) {
            Check();
            if (scope >= 2)
                SetScopeState(scope | 1);
        }
        if (!present_)
            return defaultValue;
        std::string name = std::string(section) + '\n' + key + '\n' + std::to_string(defaultValue);
        auto found = values_.find(name);
        if (found != values_.end())
            return found->second;
        int value = static_cast<int>(GetPrivateProfileIntA(section, key, defaultValue, Path().c_str()));
        values_[name] = value;
        return value;
    }

private:
    static constexpr ULONGLONG kRacyWindow = 2 * 10000000ULL; // 2 s in 100 ns units

    static const std::string& Path()
    {
        static const std::string path = WindowsFile(kDebugIni);
        return path;
    }

    static ULONGLONG Ticks(const FILETIME& time)
    {
        return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    }

    static bool Recent(const FILETIME& written)
    {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        return Ticks(now) < Ticks(written) + kRacyWindow;
    }

    bool SameStamp(const WIN32_FILE_ATTRIBUTE_DATA& now) const
    {
        return Ticks(now.ftLastWriteTime) == Ticks(stamp_.ftLastWriteTime) && now.nFileSizeLow == stamp_.nFileSizeLow &&
               now.nFileSizeHigh == stamp_.nFileSizeHigh;
    }

    static const std::string& Folder()
    {
        static const std::string folder = Path().substr(0, Path().rfind('\\'));
        return folder;
    }

    // Looking for a name that is not there costs a search of the folder; the
    // usual file is absent, and stays so while the folder's own write time,
    // which every new name in it moves, stays the same and is not recent.
    void Check()
    {
        WIN32_FILE_ATTRIBUTE_DATA folder = {};
        const bool folderRead =
            !present_ && GetFileAttributesExA(Folder().c_str(), GetFileExInfoStandard, &folder) != 0;
        if (folderRead && absentKnown_ && Ticks(folder.ftLastWriteTime) == absentFolderTime_ &&
            !Recent(folder.ftLastWriteTime))
            return;
        WIN32_FILE_ATTRIBUTE_DATA now = {};
        present_ = GetFileAttributesExA(Path().c_str(), GetFileExInfoStandard, &now) != 0;
        // The folder as it was before the file was looked for.
        absentKnown_ = !present_ && folderRead;
        absentFolderTime_ = Ticks(folder.ftLastWriteTime);
        if (present_ && (!SameStamp(now) || Recent(now.ftLastWriteTime))) {
            values_.clear();
            stamp_ = now;
        }
    }

    std::mutex lock_;
    bool present_ = false;
    bool absentKnown_ = false;
    ULONGLONG absentFolderTime_ = 0;
    WIN32_FILE_ATTRIBUTE_DATA stamp_ = {};
    std::map<std::string, int> values_;
};

} // namespace

std::string WindowsFile(const char* name)
{
    char folder[MAX_PATH] = {};
    UINT n = GetWindowsDirectoryA(folder, sizeof folder);
    std::string path(folder, n < sizeof folder ? n : 0);
    if (path.empty() || path.back() != '\\')
        path += '\\';
    return path + name;
}

uint32_t PeripheralTypeFromText(const char* peripheralType, const char* defaultType, uint32_t tryOrder[2])
{
    std::string type = UpperCase(peripheralType);
    if (Contains(type, "SCSI") && Contains(type, "USB")) {
        bool usbFirst = Contains(UpperCase(defaultType), "USB");
        tryOrder[0] = usbFirst ? kPeripheralUsb : kPeripheralScsi;
        tryOrder[1] = usbFirst ? kPeripheralScsi : kPeripheralUsb;
        return kPeripheralScsiOrUsb;
    }
    if (Contains(type, "VESKEPP"))
        return kPeripheralParallel;
    if (Contains(type, "USB"))
        return kPeripheralUsb;
    if (Contains(type, "STI"))
        return kPeripheralStillImage;
    return kPeripheralScsi;
}

void ReadPeripheralConfig()
{
    std::string type = ReadText(kDriversSection, kPeripheralTypeKey, kPeripheralTypeDefault);
    std::string defaultType = ReadText(kDriversSection, kDefaultTypeKey, kDefaultTypeDefault);
    g_driver.peripheralType = PeripheralTypeFromText(type.c_str(), defaultType.c_str(), g_driver.tryOrder);
}

void WriteDefaultType(uint32_t peripheralType)
{
    const char* value = peripheralType == kPeripheralScsi ? kDefaultTypeScsi : kDefaultTypeUsb;
    WritePrivateProfileStringA(kDriversSection, kDefaultTypeKey, value, WindowsFile(kDriverIni).c_str());
}

std::string ReadFirmwareModule()
{
    return ReadText(kDriversSection, kFirmwareModuleKey, kUnknown);
}

void WriteFirmwareModule(const char* name)
{
    WritePrivateProfileStringA(kDriversSection, kFirmwareModuleKey, name, WindowsFile(kDriverIni).c_str());
}

void ReadDriverInfo(UdDriverInfoReply* reply)
{
    std::string driverType = ReadText(kDriversSection, kDriverTypeKey, kUnknown);
    std::string interfaceType = ReadText(kScsiSection, kInterfaceTypeKey, kUnknown);
    std::memset(reply, 0, sizeof *reply);
    CopyFixed(reply->driverType, driverType.c_str(), sizeof reply->driverType - 1);
    CopyFixed(reply->interfaceType, interfaceType.c_str(), sizeof reply->interfaceType - 1);
}

int DebugIniInt(const char* section, const char* key, int defaultValue)
{
    static DebugIniCache cache;
    return cache.Lookup(section, key, defaultValue);
}

DebugIniScope::DebugIniScope()
{
    const uintptr_t scope = ScopeState();
    // A new outermost scope checks again.
    SetScopeState(scope < 2 ? 2 : scope + 2);
}

DebugIniScope::~DebugIniScope()
{
    const uintptr_t scope = ScopeState();
    SetScopeState(scope >= 4 ? scope - 2 : 0);
}

bool DebugSwitchOn(const char* section, const char* key)
{
    return DebugIniInt(section, key, 0) == 1;
}

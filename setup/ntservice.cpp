// Drivers as NT services, the restart at the end and the clean-up of older
// class-driver installs.
#include "setup.h"

#include "msgseam.h"

#include <cctype>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <string>

namespace {

// The trailing backslash matters: WriteServiceKey appends the service name directly, so VESKMINI
// gives SYSTEM\CurrentControlSet\Services\VESKMINI.
constexpr char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services\\";
constexpr char kClassDriverService[] = "KEMRANT";
constexpr char kOldClassKey[] = "System\\CurrentControlSet\\Services\\Class\\%s";
constexpr char kOldClassName[] = "VESKSeriesScanners";
constexpr char kScsiEnumKey[] = "Enum\\SCSI";

struct ServiceValue {
    const char* name;
    DWORD type;
    std::string text;
    DWORD number;
};

// Creates the service's key or opens an existing one, then writes the values in array order. The
// first failed write ends the loop and gives 0; values written before it stay, and so do older
// values of the key that the array doesn't name.
int WriteServiceKey(const char* service, const ServiceValue* values, size_t count)
{
    HKEY key;
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, (std::string(kServicesKey) + service).c_str(), &key) != ERROR_SUCCESS)
        return 0;
    int result = 1;
    for (size_t i = 0; i < count && result; ++i) {
        const ServiceValue& v = values[i];
        // The size of a REG_SZ includes its terminating null, so "SCSI Class" is stored as 11
        // bytes.
        LONG status = v.type == REG_SZ
                          ? RegSetValueExA(key, v.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.text.c_str()),
                                           static_cast<DWORD>(v.text.size() + 1))
                          : RegSetValueExA(key, v.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.number),
                                           sizeof v.number);
        result = status == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return result;
}

std::string Upper(std::string text)
{
    // toupper is undefined for negative arguments, which a signed char above 127 would give, hence
    // the cast.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Deletes a subkey with everything below it.
bool DeleteKeyTree(HKEY parent, const char* name)
{
    HKEY key;
    if (RegOpenKeyA(parent, name, &key) == ERROR_SUCCESS) {
        char child[MAX_PATH];
        DWORD index = 0;
        // After a deletion the next subkey moves down to the same index, so index advances past a
        // stuck child alone. With A, B and C and B stuck, A goes at 0, B is passed, C goes at 1
        // and the walk ends.
        while (RegEnumKeyA(key, index, child, sizeof child) == ERROR_SUCCESS)
            if (!DeleteKeyTree(key, child))
                ++index;
        RegCloseKey(key);
    }
    // NT refuses to delete a key that still has subkeys, so one child left behind makes every
    // level above it report false.
    return RegDeleteKeyA(parent, name) == ERROR_SUCCESS;
}

// Both calls return once the restart has been requested, so nonzero means accepted, not that
// Windows is already down.
BOOL DefaultRestart(RestartCall call)
{
    if (call == RestartCall::ExitWindows)
        return ExitWindowsEx(EWX_REBOOT, 0);
    // Applications are asked, not forced: unsaved work would be lost.
    return InitiateSystemShutdownA(nullptr, nullptr, 0, FALSE, TRUE);
}

void Warn(const char* text)
{
    ShowMessageBox(GetFocus(), text, "Warning", MB_OK);
}

bool SetShutdownPrivilege(HANDLE token, bool enable)
{
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid);
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    if (!AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr))
        return false;
    // AdjustTokenPrivileges also succeeds when the token lacks the privilege and reports that
    // through GetLastError alone, so no call may come between the two.
    return GetLastError() == ERROR_SUCCESS;
}

} // namespace

// Gives a reference, so assigning to it redirects both RestartWindows and ShutdownSystemNT until
// ResetRestartSeam puts DefaultRestart back.
RestartFunction& RestartSeam()
{
    static RestartFunction restart = DefaultRestart;
    return restart;
}

void ResetRestartSeam() { RestartSeam() = DefaultRestart; }

int CreateClassService(const char* name)
{
    const ServiceValue values[] = {
        {"Group", REG_SZ, "SCSI Class", 0},
        {"ErrorControl", REG_DWORD, "", 1},
        {"Type", REG_DWORD, "", 1},
        {"Start", REG_DWORD, "", 2},
    };
    return WriteServiceKey(name, values, std::size(values));
}

int CreateMiniportService(const char* name)
{
    // The name must come without its extension: VESKMINI gives
    // \SystemRoot\System32\drivers\VESKMINI.SYS.
    const ServiceValue values[] = {
        {"ImagePath", REG_SZ, std::string("\\SystemRoot\\System32\\drivers\\") + name + ".SYS", 0},
        {"Group", REG_SZ, "SCSI Miniport", 0},
        {"ErrorControl", REG_DWORD, "", 1},
        {"Type", REG_DWORD, "", 1},
        {"Start", REG_DWORD, "", 1},
        {"Tag", REG_DWORD, "", 17},
    };
    return WriteServiceKey(name, values, std::size(values));
}

// Any state but stopped counts as running, a pending start included. A missing service or a
// refused manager also gives 0, so 0 doesn't prove that the driver is installed and stopped.
int IsServiceRunning(const char* name)
{
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager)
        return 0;
    int running = 0;
    if (SC_HANDLE service = OpenServiceA(manager, name, SERVICE_QUERY_STATUS)) {
        SERVICE_STATUS status{};
        if (QueryServiceStatus(service, &status))
            running = status.dwCurrentState != SERVICE_STOPPED;
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return running;
}

int SetServiceStartType(const char* name, DWORD startType)
{
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager)
        return 0;
    // A null lock doesn't prevent the change; it just means there is nothing to unlock afterwards.
    SC_LOCK lock = LockServiceDatabase(manager);
    int result = 0;
    if (SC_HANDLE service = OpenServiceA(manager, name, SERVICE_CHANGE_CONFIG)) {
        result = ChangeServiceConfigA(service, SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
        CloseServiceHandle(service);
    }
    if (lock)
        UnlockServiceDatabase(lock);
    CloseServiceHandle(manager);
    return result;
}

int RegisterAdapterNT(const char* driverName)
{
    if (driverName && driverName[0]) {
        std::string name = Upper(driverName);
        // The name is already in upper case, so "veskmini.sys" also loses its extension. The
        // length test keeps the position from wrapping below zero for names under four characters.
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".SYS") == 0)
            name.resize(name.size() - 4);
        // These two drivers exclude each other. Both are disabled first, then
        // CreateMiniportService sets Start back to 1 for the one being registered; in the opposite
        // order the new driver would end up disabled.
        if (name == "VESKMINI" || name == "VESKZR27") {
            SetServiceStartType("VESKMINI", SERVICE_DISABLED);
            SetServiceStartType("VESKZR27", SERVICE_DISABLED);
        }
        CreateMiniportService(name.c_str());
    }
    // Done even without a driver name, because the answer depends on the class driver and not on
    // the adapter.
    ScannerFound = IsServiceRunning(kClassDriverService);
    return 1;
}

int RestartWindows()
{
    return RestartSeam()(RestartCall::ExitWindows);
}

int ShutdownSystemNT()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        Warn("OpenProcessToken failed.");
        token = nullptr;
    }
    // The privilege is held just around the restart call. A failed step warns and the sequence
    // goes on; the result is that of the restart call.
    if (!SetShutdownPrivilege(token, true))
        Warn("AdjustTokenPrivileges enable failed.");
    int result = RestartSeam()(RestartCall::InitiateShutdown);
    if (!result)
        Warn("InitiateSystemShutdown failed.");
    if (!SetShutdownPrivilege(token, false))
        Warn("AdjustTokenPriveleges disable failed.");
    if (token)
        CloseHandle(token);
    return result;
}

void RemoveOldClassDriver()
{
    if (!IsStillImageWindows()) {
        char windows[MAX_PATH];
        MyGetWindowsDirectory(windows, sizeof windows);
        DeleteFileA((std::string(windows) + "INF\\VESKCLAS.INF").c_str());
    }
    char classKey[MAX_PATH];
    std::snprintf(classKey, sizeof classKey, kOldClassKey, kOldClassName);
    HKEY key;
    // Opened just to learn whether the key exists, and closed again before the tree is deleted.
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, classKey, &key) == ERROR_SUCCESS) {
        RegCloseKey(key);
        DeleteKeyTree(HKEY_LOCAL_MACHINE, classKey);
    }
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kScsiEnumKey, &key) == ERROR_SUCCESS) {
        // A subkey that cannot be deleted is passed, so the walk ends.
        char name[MAX_PATH];
        DWORD index = 0;
        // The order of the two tests matters: DeleteKeyTree runs solely for names containing VESK
        // in any case, so other SCSI devices keep their keys.
        while (RegEnumKeyA(key, index, name, sizeof name) == ERROR_SUCCESS)
            if (Upper(name).find("VESK") == std::string::npos || !DeleteKeyTree(key, name))
                ++index;
        RegCloseKey(key);
    }
}

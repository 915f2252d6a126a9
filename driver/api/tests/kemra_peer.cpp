// Second process for the driver tests.
//   kemra_peer READY RELEASE hold MUTEX        take a named mutex, signal, wait, release it
//   kemra_peer READY RELEASE die-holding MUTEX take it, signal, wait, exit holding it
//   kemra_peer READY RELEASE lock DLL UNLOCK   LOCK_DRIVER through the library, signal,
//                                              wait, UNLOCK_DRIVER 33 when UNLOCK is 1;
//                                              exits with the lock answer
//   kemra_peer READY RELEASE open-objects      exits with the number of the driver's
//                                              named objects it could not open
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "../kemra32.h"

namespace {

constexpr DWORD kWait = 30000;

HANDLE OpenNamedEvent(const char* name)
{
    return OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name);
}

int HoldMutex(HANDLE ready, HANDLE release, const char* name, bool releaseAtEnd)
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (!mutex || WaitForSingleObject(mutex, kWait) != WAIT_OBJECT_0)
        return 90;
    SetEvent(ready);
    WaitForSingleObject(release, kWait);
    if (releaseAtEnd)
        ReleaseMutex(mutex);
    return 0;
}

int LockThroughLibrary(HANDLE ready, HANDLE release, const char* file, bool unlock)
{
    HMODULE dll = LoadLibraryA(file);
    if (!dll)
        return 91;
    auto command = reinterpret_cast<UdCommandFn>(GetProcAddress(dll, "UD_Command"));
    uint32_t answer = 0;
    UdErrorRecord err = {sizeof err};
    command(0, UC_LOCK_DRIVER, nullptr, &answer, &err);
    SetEvent(ready);
    WaitForSingleObject(release, kWait);
    if (unlock) {
        uint32_t value = kUnlockRelease;
        command(0, UC_UNLOCK_DRIVER, &value, nullptr, &err);
    }
    return static_cast<int>(answer);
}

int OpenObjects(HANDLE ready)
{
    static const char* const kMutexes[] = {"CommandMutex", "LockMutex", "PageMutex",
                                           "ScannerIOMutex", "PageInfoMutex", "PageOutMutex"};
    static const char* const kEvents[] = {"ReadEvent", "WriteEvent"};
    int missing = 0;
    for (const char* name : kMutexes) {
        HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, name);
        missing += h ? 0 : 1;
        if (h)
            CloseHandle(h);
    }
    for (const char* name : kEvents) {
        HANDLE h = OpenEventA(SYNCHRONIZE, FALSE, name);
        missing += h ? 0 : 1;
        if (h)
            CloseHandle(h);
    }
    SetEvent(ready);
    return missing;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 80;
    HANDLE ready = OpenNamedEvent(argv[1]);
    HANDLE release = OpenNamedEvent(argv[2]);
    if (!ready || !release)
        return 81;
    const char* mode = argv[3];
    if (std::strcmp(mode, "hold") == 0 && argc >= 5)
        return HoldMutex(ready, release, argv[4], true);
    if (std::strcmp(mode, "die-holding") == 0 && argc >= 5)
        return HoldMutex(ready, release, argv[4], false);
    if (std::strcmp(mode, "lock") == 0 && argc >= 6)
        return LockThroughLibrary(ready, release, argv[4], std::atoi(argv[5]) == 1);
    if (std::strcmp(mode, "open-objects") == 0)
        return OpenObjects(ready);
    return 82;
}

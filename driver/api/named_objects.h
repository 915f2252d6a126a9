// The named mutexes and events every process that loads the library shares.
#pragma once

#include <windows.h>

enum NamedObject {
    kCommandMutex,
    kLockMutex,
    kPageMutex,
    kReadEvent,
    kWriteEvent,
    kScannerIoMutex,
    kPageInfoMutex,
    kPageOutMutex,
    kNamedObjectCount,
};

// Creates (or opens) all of them; on a failure closes those already made.
bool CreateNamedObjects();
void CloseNamedObjects();
HANDLE NamedObjectHandle(NamedObject object);

// Waits for a mutex. One abandoned by a holder that died belongs to the
// waiter now, so it counts as obtained.
bool WaitForMutex(HANDLE mutex, DWORD milliseconds);

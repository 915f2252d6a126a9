/*
 * Creates the shared mutexes and events in one pass, hands them out by enum index and closes them
 * together. CreateNamedObjects has to succeed before NamedObjectHandle gives a usable handle.
 */
#include "named_objects.h"

namespace {

enum class Kind { Mutex, EventSet, EventReset };

struct NamedObjectEntry {
    const char* name;
    Kind kind;
};

// Entries must stand in the order of the NamedObject enum, which indexes both this table and
// g_objects.
constexpr NamedObjectEntry kObjects[kNamedObjectCount] = {
    {"CommandMutex", Kind::Mutex},
    {"LockMutex", Kind::Mutex},
    {"PageMutex", Kind::Mutex},
    {"ReadEvent", Kind::EventSet},
    {"WriteEvent", Kind::EventReset},
    {"ScannerIOMutex", Kind::Mutex},
    {"PageInfoMutex", Kind::Mutex},
    {"PageOutMutex", Kind::Mutex},
};

HANDLE g_objects[kNamedObjectCount] = {};

HANDLE CreateNamed(const NamedObjectEntry& entry)
{
    switch (entry.kind) {
    case Kind::Mutex:
        // FALSE leaves the mutex unowned, so the creating thread must wait for it like the others.
        return CreateMutexA(nullptr, FALSE, entry.name);
    case Kind::EventSet:
        // Manual reset: the event stays signalled until someone resets it. This one starts
        // signalled, EventReset does not.
        return CreateEventA(nullptr, TRUE, TRUE, entry.name);
    case Kind::EventReset:
        return CreateEventA(nullptr, TRUE, FALSE, entry.name);
    }
    return nullptr;
}

} // namespace

bool CreateNamedObjects()
{
    for (int i = 0; i < kNamedObjectCount; ++i) {
        g_objects[i] = CreateNamed(kObjects[i]);
        if (!g_objects[i]) {
            CloseNamedObjects();
            return false;
        }
    }
    return true;
}

void CloseNamedObjects()
{
    for (HANDLE& h : g_objects) {
        if (h)
            CloseHandle(h);
        h = nullptr;
    }
}

HANDLE NamedObjectHandle(NamedObject object)
{
    return g_objects[object];
}

bool WaitForMutex(HANDLE mutex, DWORD milliseconds)
{
    DWORD r = WaitForSingleObject(mutex, milliseconds);
    return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

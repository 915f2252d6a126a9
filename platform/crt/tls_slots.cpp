// Linked into every DLL of the project. The static thread library takes a
// thread-local storage slot the first time a thread asks for its thread
// record and never gives it back; a host that loads and frees a library per
// scan would run out of slots after about a thousand loads. The library's own
// TlsAlloc and TlsFree calls go through the import slots defined here, which
// remember every slot still held; whatever is left is freed after the
// library's static destructors have run.
#include <windows.h>

#include <cstdlib>

namespace {

using TlsAllocProc = DWORD(WINAPI*)();
using TlsFreeProc = BOOL(WINAPI*)(DWORD);

constexpr int kMaxHeld = 32;

// Plain globals: a guarded static would take the thread library's once-lock,
// which itself allocates a slot.
TlsAllocProc realAlloc = nullptr;
TlsFreeProc realFree = nullptr;
volatile LONG held[kMaxHeld];
bool releaseRegistered = false;

FARPROC Kernel32Proc(const char* name)
{
    return GetProcAddress(GetModuleHandleA("kernel32.dll"), name);
}

TlsFreeProc RealFree()
{
    if (!realFree)
        realFree = reinterpret_cast<TlsFreeProc>(Kernel32Proc("TlsFree"));
    return realFree;
}

// Slots are stored plus one, so that 0 marks an empty entry.
void Remember(DWORD slot)
{
    for (volatile LONG& entry : held)
        if (InterlockedCompareExchange(&entry, LONG(slot) + 1, 0) == 0)
            return;
}

void Forget(DWORD slot)
{
    for (volatile LONG& entry : held)
        if (InterlockedCompareExchange(&entry, 0, LONG(slot) + 1) == LONG(slot) + 1)
            return;
}

void ReleaseHeldSlots()
{
    for (volatile LONG& entry : held)
        if (const LONG stored = InterlockedExchange(&entry, 0))
            RealFree()(DWORD(stored - 1));
}

DWORD WINAPI RememberingTlsAlloc()
{
    if (!realAlloc)
        realAlloc = reinterpret_cast<TlsAllocProc>(Kernel32Proc("TlsAlloc"));
    const DWORD slot = realAlloc();
    if (slot != TLS_OUT_OF_INDEXES)
        Remember(slot);
    return slot;
}

BOOL WINAPI ForgettingTlsFree(DWORD slot)
{
    Forget(slot);
    return RealFree()(slot);
}

// The first constructor of the library registers the release, so that it
// runs after every destructor registered later.
__attribute__((constructor(101))) void RegisterRelease()
{
    if (!releaseRegistered)
        releaseRegistered = std::atexit(ReleaseHeldSlots) == 0;
}

} // namespace

// The import slots that calls to the two functions go through; defined here,
// they take the place of the import library's.
extern "C" TlsAllocProc const tlsAllocImport __asm__("__imp__TlsAlloc@0") = RememberingTlsAlloc;
extern "C" TlsFreeProc const tlsFreeImport __asm__("__imp__TlsFree@4") = ForgettingTlsFree;

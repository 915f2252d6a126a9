// Linked into every DLL of the project: what the static runtime sets up when
// the library loads and never gives back is released when it is freed, so a
// host can load and free a library per scan for ever.
// - The thread library takes a thread-local storage slot the first time a
//   thread asks for its thread record; a process runs out of slots after
//   about a thousand loads. The library's own TlsAlloc and TlsFree calls go
//   through the import slots defined here, which remember every slot held.
// - The C++ runtime keeps an emergency pool for exceptions thrown when memory
//   runs out (18,944 bytes) for the life of the library.
// - Per-thread state (the thread library's record of the thread with its
//   handles, thread-local variables) is released when a thread ends; the
//   thread that frees the library goes on living without it.
// All are released after the library's static destructors have run.
#include <windows.h>

#include <cstdlib>
#include <malloc.h>

namespace __gnu_cxx {
// Frees the C++ runtime's emergency exception pool.
void __freeres() noexcept;
}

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

HMODULE ThisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ThisModule), &module);
    return module;
}

// Runs the library's thread-local storage callbacks as if the calling thread
// ended, so that the per-thread state it built in this library is freed.
void LeaveCallingThread()
{
    HMODULE module = ThisModule();
    if (!module)
        return;
    auto* base = reinterpret_cast<const BYTE*>(module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
    if (entry.VirtualAddress == 0)
        return;
    auto* tls = reinterpret_cast<const IMAGE_TLS_DIRECTORY*>(base + entry.VirtualAddress);
    auto* callback = reinterpret_cast<const PIMAGE_TLS_CALLBACK*>(tls->AddressOfCallBacks);
    for (; callback && *callback; ++callback)
        (*callback)(module, DLL_THREAD_DETACH, nullptr);
}

// The thread library's record of the calling thread: the block of the
// record's size that one of the library's slots points to. Ending the
// thread puts the record on the thread library's list for reuse, which
// goes with the library, so it is freed here.
constexpr size_t kThreadRecordSize = 184;

void* CallingThreadRecord()
{
    for (volatile LONG& entry : held)
        if (const LONG stored = entry)
            if (void* value = TlsGetValue(DWORD(stored - 1)); value && _msize(value) == kThreadRecordSize)
                return value;
    return nullptr;
}

void ReleaseAtUnload()
{
    void* record = CallingThreadRecord();
    LeaveCallingThread();
    std::free(record);
    __gnu_cxx::__freeres();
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
        releaseRegistered = std::atexit(ReleaseAtUnload) == 0;
}

} // namespace

// The import slots that calls to the two functions go through; defined here,
// they take the place of the import library's.
extern "C" TlsAllocProc const tlsAllocImport __asm__("__imp__TlsAlloc@0") = RememberingTlsAlloc;
extern "C" TlsFreeProc const tlsFreeImport __asm__("__imp__TlsFree@4") = ForgettingTlsFree;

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
// - A mutex with a static initializer gets its lock record from the heap the
//   first time it is locked, and nothing destroys it. Locks of the runtime's
//   own statics (frame registration, exception pool, static-local guards,
//   locale, thread library) pass through the wrapper here, which remembers
//   each such mutex of this library's image.
// All are released after the library's static destructors have run.
#include <windows.h>

#include <cstdlib>
#include <malloc.h>
#include <pthread.h>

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

// A mutex of static storage in this library, with the initializer it had
// before its first lock (normal, error-checking or recursive).
struct StaticMutex {
    pthread_mutex_t* volatile mutex;
    pthread_mutex_t initial;
};

constexpr int kMaxMutexes = 64;
StaticMutex staticMutexes[kMaxMutexes];
volatile LONG mutexCount = 0;
uintptr_t imageStart = 0;
uintptr_t imageEnd = 0;

bool InThisImage(const void* address)
{
    if (imageEnd == 0) {
        auto* base = reinterpret_cast<const BYTE*>(ThisModule());
        if (!base)
            return false;
        auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        imageStart = reinterpret_cast<uintptr_t>(base);
        imageEnd = imageStart + nt->OptionalHeader.SizeOfImage;
    }
    const auto at = reinterpret_cast<uintptr_t>(address);
    return at >= imageStart && at < imageEnd;
}

bool IsStaticInitializer(pthread_mutex_t value)
{
    return value == PTHREAD_NORMAL_MUTEX_INITIALIZER || value == PTHREAD_ERRORCHECK_MUTEX_INITIALIZER ||
           value == PTHREAD_RECURSIVE_MUTEX_INITIALIZER;
}

// Called before the lock: a mutex still holding its static initializer is
// about to get its record.
void RememberStaticMutex(pthread_mutex_t* mutex)
{
    const pthread_mutex_t value = *mutex;
    if (!IsStaticInitializer(value) || !InThisImage(mutex))
        return;
    const LONG count = mutexCount;
    for (LONG i = 0; i < count && i < kMaxMutexes; ++i)
        if (staticMutexes[i].mutex == mutex)
            return;
    const LONG slot = InterlockedIncrement(&mutexCount) - 1;
    if (slot >= kMaxMutexes)
        return;
    staticMutexes[slot].initial = value;
    staticMutexes[slot].mutex = mutex;
}

// Gives each remembered mutex's record back and puts its initializer back,
// so that a lock after this (by a later exit step) starts it afresh.
void ReleaseStaticMutexes()
{
    const LONG count = mutexCount < kMaxMutexes ? mutexCount : kMaxMutexes;
    for (LONG i = 0; i < count; ++i) {
        pthread_mutex_t* mutex = staticMutexes[i].mutex;
        if (!mutex || IsStaticInitializer(*mutex) || pthread_mutex_destroy(mutex) != 0)
            continue;
        *mutex = staticMutexes[i].initial;
    }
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
    ReleaseStaticMutexes();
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

extern "C" int __real_pthread_mutex_lock(pthread_mutex_t* mutex);
extern "C" void* __real___deregister_frame_info(const void* frames);

// The library is linked with every pthread_mutex_lock call going here.
extern "C" int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex)
{
    RememberStaticMutex(mutex);
    return __real_pthread_mutex_lock(mutex);
}

// The library's unwind frames are taken off the runtime's list by the last
// exit step, after the release above, and that takes the list's mutex again.
extern "C" void* __wrap___deregister_frame_info(const void* frames)
{
    void* object = __real___deregister_frame_info(frames);
    ReleaseStaticMutexes();
    return object;
}

// The import slots that calls to the two functions go through; defined here,
// they take the place of the import library's.
extern "C" TlsAllocProc const tlsAllocImport __asm__("__imp__TlsAlloc@0") = RememberingTlsAlloc;
extern "C" TlsFreeProc const tlsFreeImport __asm__("__imp__TlsFree@4") = ForgettingTlsFree;

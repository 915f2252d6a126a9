// VESKUSD's module: entry point, lock count, class factory and the two COM
// exports.
#include <new>

#include "usd_module.h"
#include "veskusd.h"

namespace usd {
namespace {

volatile LONG g_lockCount = 0;
CRITICAL_SECTION g_section;
bool g_comInitialized = false;
HINSTANCE g_instance = nullptr;

class ScannerUsdFactory final : public IClassFactory {
public:
    ScannerUsdFactory() { LockModule(); }

    HRESULT __stdcall QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_INVALIDARG;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory))
            return E_NOINTERFACE;
        AddRef();
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }

    ULONG __stdcall AddRef() override
    {
        // Every reference also locks the module and every Release unlocks it, so a held factory
        // keeps DllCanUnloadNow at S_FALSE.
        LockModule();
        return ULONG(InterlockedIncrement(&references_));
    }

    ULONG __stdcall Release() override
    {
        // The count is kept in a local because the members are gone once the object has deleted
        // itself.
        const LONG left = InterlockedDecrement(&references_);
        UnlockModule();
        if (left == 0)
            delete this;
        return ULONG(left);
    }

    HRESULT __stdcall CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_INVALIDARG;
        *object = nullptr;
        if (!IsEqualIID(iid, kIidStiUsd) && !IsEqualIID(iid, IID_IUnknown))
            return E_NOINTERFACE;
        // COM's aggregation rule: an outer object may ask only for IUnknown, since it needs the
        // inner object's own non-delegating one.
        if (outer != nullptr && !IsEqualIID(iid, IID_IUnknown))
            return CLASS_E_NOAGGREGATION;
        IUnknown* inner = CreateScannerUsd(outer);
        if (inner == nullptr)
            return E_OUTOFMEMORY;
        // The new object starts with one reference and a successful query adds the caller's, so
        // the Release below leaves 1. After a failed query the same Release takes 1 to 0 and the
        // object goes.
        const HRESULT result = inner->QueryInterface(iid, object);
        inner->Release();
        return result;
    }

    HRESULT __stdcall LockServer(BOOL lock) override
    {
        if (lock)
            LockModule();
        else
            UnlockModule();
        return S_OK;
    }

private:
    // The factory's first reference counts in the module once, taken by
    // the constructor.
    volatile LONG references_ = 1;
};

}  // namespace

void LockModule()
{
    InterlockedIncrement(&g_lockCount);
}

void UnlockModule()
{
    InterlockedDecrement(&g_lockCount);
}

// COM for the module's own use; nothing calls these.
[[maybe_unused]] bool InitializeCom()
{
    EnterCriticalSection(&g_section);
    // The flag is set only on success, S_FALSE included, so a failed attempt is tried again by the
    // next call. The section keeps two threads from both initialising.
    if (!g_comInitialized)
        g_comInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    const bool initialized = g_comInitialized;
    LeaveCriticalSection(&g_section);
    return initialized;
}

[[maybe_unused]] void UninitializeCom()
{
    EnterCriticalSection(&g_section);
    if (g_comInitialized)
        CoUninitialize();
    g_comInitialized = false;
    LeaveCriticalSection(&g_section);
}

}  // namespace usd

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        usd::g_instance = instance;
        DisableThreadLibraryCalls(instance);
        // The section must exist before InitializeCom or UninitializeCom can enter it.
        InitializeCriticalSection(&usd::g_section);
    }
    return TRUE;
}

extern "C" HRESULT __stdcall DllGetClassObject(REFCLSID classId, REFIID iid, void** object)
{
    // A null pointer and a foreign class share one answer, and for a foreign class the caller's
    // pointer is not cleared.
    if (object == nullptr || !IsEqualCLSID(classId, kClsidScannerUsd))
        return E_FAIL;
    *object = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory))
        return E_NOINTERFACE;
    // The factory is born with one reference, which passes straight to the caller without a query.
    // The non-throwing new turns lack of memory into a result code, as no exception may cross a
    // COM export.
    auto* factory = new (std::nothrow) usd::ScannerUsdFactory;
    if (factory == nullptr)
        return E_OUTOFMEMORY;
    *object = static_cast<IClassFactory*>(factory);
    return S_OK;
}

extern "C" HRESULT __stdcall DllCanUnloadNow()
{
    // S_OK allows COM to unload the module, so it is given only when no factory reference, server
    // lock or driver object is counted.
    return usd::g_lockCount == 0 ? S_OK : S_FALSE;
}

// The COM rules of the shipped VESKUSD.DLL: class object, instances with and
// without aggregation, reference counts, server locks and unloading, and
// Initialize against the real system.
#include "usd_fixture.h"

namespace {

// Calls the driver library through its exports and checks the answers and reference counts it
// gives. The fixture loads the library for each test and expects it to be ready to unload both
// before and after, so a reference or lock left behind fails the test that left it. The tests go
// from the class object to instances, then to server locks, and last to Initialize with a port
// that does not exist. Release answers are compared exactly, because 0 is the sign that an object
// has ended.
const GUID kOtherClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

class ShippedDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        module_ = LoadLibraryA((wine_test::ProgramFolder() + kVeskUsdFile).c_str());
        ASSERT_NE(module_, nullptr);
        getClassObject_ = reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(module_, kDllGetClassObject));
        canUnloadNow_ = reinterpret_cast<DllCanUnloadNowFn>(GetProcAddress(module_, kDllCanUnloadNow));
        ASSERT_TRUE(getClassObject_ && canUnloadNow_);
        // Both names must lead to one function, so the two exports are compared by address.
        ASSERT_EQ(GetProcAddress(module_, "DllEntryPoint"), GetProcAddress(module_, "DllMain"));
        ASSERT_EQ(canUnloadNow_(), S_OK);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, so the library may not have been loaded.
        if (module_ != nullptr) {
            EXPECT_EQ(canUnloadNow_(), S_OK);
            FreeLibrary(module_);
        }
    }
    IClassFactory* Factory()
    {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(getClassObject_(kClsidScannerUsd, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        return factory;
    }

    HMODULE module_ = nullptr;
    DllGetClassObjectFn getClassObject_ = nullptr;
    DllCanUnloadNowFn canUnloadNow_ = nullptr;
};

// An outer object that only counts.
class Outer final : public IUnknown {
public:
    HRESULT __stdcall QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG __stdcall AddRef() override { return ULONG(++references); }
    ULONG __stdcall Release() override { return ULONG(--references); }
    // Starts at 1 for the test itself. The object lives on the stack, so reaching 0 deletes
    // nothing.
    LONG references = 1;
};

TEST_F(ShippedDriver, ClassObjectRules)
{
    struct Case {
        const char* name;
        const GUID* classId;
        const IID* iid;
        bool out;
        HRESULT expected;
    };
    const Case cases[] = {
        {"no out pointer", &kClsidScannerUsd, &IID_IClassFactory, false, E_FAIL},
        {"another class", &kOtherClass, &IID_IClassFactory, true, E_FAIL},
        {"another interface", &kClsidScannerUsd, &kIidStiUsd, true, E_NOINTERFACE},
        {"IUnknown", &kClsidScannerUsd, &IID_IUnknown, true, S_OK},
        {"IClassFactory", &kClsidScannerUsd, &IID_IClassFactory, true, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IUnknown* object = nullptr;
        EXPECT_EQ(getClassObject_(*c.classId, *c.iid, c.out ? reinterpret_cast<void**>(&object) : nullptr),
                  c.expected);
        if (c.expected != S_OK)
            continue;
        ASSERT_NE(object, nullptr);
        // A class object that is still held keeps the library from unloading, even with no
        // instance made.
        EXPECT_EQ(canUnloadNow_(), S_FALSE);
        IUnknown* again = nullptr;
        EXPECT_EQ(object->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&again)), S_OK);
        EXPECT_EQ(again->Release(), 1u);
        EXPECT_EQ(object->QueryInterface(kIidStiUsd, reinterpret_cast<void**>(&again)), E_NOINTERFACE);
        EXPECT_EQ(object->Release(), 0u);
        EXPECT_EQ(canUnloadNow_(), S_OK);
    }
}

TEST_F(ShippedDriver, CreateInstanceRules)
{
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    Outer outer;
    struct Case {
        const char* name;
        bool aggregated;
        const IID* iid;
        HRESULT expected;
    };
    // With an outer object only IUnknown is granted. IStiUSD then gives the aggregation error,
    // while an interface the driver does not have gives E_NOINTERFACE with or without an outer
    // object.
    const Case cases[] = {
        {"IStiUSD", false, &kIidStiUsd, S_OK},
        {"IUnknown", false, &IID_IUnknown, S_OK},
        {"another interface", false, &IID_IClassFactory, E_NOINTERFACE},
        {"outer with IStiUSD", true, &kIidStiUsd, CLASS_E_NOAGGREGATION},
        {"outer with IUnknown", true, &IID_IUnknown, S_OK},
        {"outer with another interface", true, &IID_IClassFactory, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a pointer that is not null, so the check after a refused call proves that
        // CreateInstance cleared it.
        IUnknown* object = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(factory->CreateInstance(c.aggregated ? &outer : nullptr, *c.iid, reinterpret_cast<void**>(&object)),
                  c.expected);
        if (c.expected != S_OK) {
            EXPECT_EQ(object, nullptr);
            continue;
        }
        // The caller holds exactly one reference.
        EXPECT_EQ(object->AddRef(), 2u);
        EXPECT_EQ(object->Release(), 1u);
        if (c.aggregated) {
            // The inner IUnknown hands out IStiUSD, whose IUnknown calls go
            // to the outer object.
            IStiUSD* usd = nullptr;
            const LONG start = outer.references;
            ASSERT_EQ(object->QueryInterface(kIidStiUsd, reinterpret_cast<void**>(&usd)), S_OK);
            EXPECT_EQ(outer.references, start + 1);
            // This goes to the outer count and leaves the instance alive; the Release of the inner
            // IUnknown below is the one that ends it.
            usd->Release();
            EXPECT_EQ(outer.references, start);
        }
        EXPECT_EQ(object->Release(), 0u);
    }
    EXPECT_EQ(factory->Release(), 0u);
}

TEST_F(ShippedDriver, LocksCountUntilUnload)
{
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    IStiUSD* usd = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, kIidStiUsd, reinterpret_cast<void**>(&usd)), S_OK);
    // The factory ends here although its lock and its instance remain: neither holds a reference
    // to it.
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(canUnloadNow_(), S_FALSE);   // the lock and the object
    EXPECT_EQ(usd->Release(), 0u);
    EXPECT_EQ(canUnloadNow_(), S_FALSE);   // the lock
    // The lock belongs to the module and not to a factory, so a second factory can undo what the
    // first one set.
    factory = Factory();
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(canUnloadNow_(), S_OK);
}

TEST_F(ShippedDriver, InitializeNeedsAControlAndAnswersThePortsError)
{
    IStiUSD* usd = CreateUsd(getClassObject_);
    ASSERT_NE(usd, nullptr);
    // The call is refused, but the ASPI library is loaded before the control is checked, which the
    // next lines rely on.
    EXPECT_EQ(usd->Initialize(nullptr, STI_VERSION_REAL, nullptr), E_INVALIDARG);
    // The ASPI library it keeps loaded is the system folder's.
    char system[MAX_PATH] = {}, loaded[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    HMODULE aspi = GetModuleHandleA("WNASPI32.DLL");
    ASSERT_NE(aspi, nullptr);
    GetModuleFileNameA(aspi, loaded, MAX_PATH);
    // Only the first characters, as many as the system folder's path has, are compared, without
    // regard to case.
    EXPECT_EQ(CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, loaded, int(std::strlen(system)), system, -1),
              CSTR_EQUAL)
        << loaded;

    constexpr char kMissing[] = "\\\\.\\VeskNoSuchScanner7";
    const HANDLE probe = CreateFileA(kMissing, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_EQ(probe, INVALID_HANDLE_VALUE);
    // The test opens the same missing port itself to learn which error this system gives, and
    // reads it before another call can replace it.
    const DWORD error = GetLastError();
    ASSERT_NE(error, 0u);
    FakeDeviceControl control(L"\\\\.\\VeskNoSuchScanner7");
    // The driver must answer that error as an HRESULT; error 2, for example, becomes 0x80070002.
    // GetLastError further down gives the plain number.
    EXPECT_EQ(usd->Initialize(&control, STI_VERSION_REAL, nullptr), HRESULT(0x80070000 | (error & 0xFFFF)));
    // One reference is the test's, the other the driver's.
    EXPECT_EQ(control.references, 2);
    EXPECT_EQ(usd->DeviceReset(), HRESULT(0x80070000 | (error & 0xFFFF)));
    DWORD last = 0;
    EXPECT_EQ(usd->GetLastError(&last), S_OK);
    EXPECT_EQ(last, error);

    // Without a device a command is not delivered: Escape still answers
    // S_OK and the status stays pending.
    const uint8_t tur[6] = {};
    StiEscapeRecord record = {};
    record.cdb = tur;
    record.cdbLength = sizeof tur;
    // A value that is not 0, so the check below shows that Escape wrote the status.
    record.status = 0xEE;
    DWORD actual = 0;
    EXPECT_EQ(usd->Escape(kStiEscapeFunction, &record, sizeof record, nullptr, 0, &actual), S_OK);
    EXPECT_EQ(record.status, 0u);

    // A device control that cannot name the port: its answer.
    FakeDeviceControl failing(L"", E_ACCESSDENIED);
    // The new control takes the place of the old one before it is asked for the port, so this
    // failing call still releases the first control.
    EXPECT_EQ(usd->Initialize(&failing, STI_VERSION_REAL, nullptr), E_ACCESSDENIED);
    EXPECT_EQ(usd->Release(), 0u);
    // The object's own load was the last one, so ending the object unloads the ASPI library.
    EXPECT_EQ(GetModuleHandleA("WNASPI32.DLL"), nullptr);
    EXPECT_EQ(control.references, 1);
    EXPECT_EQ(failing.references, 1);
}

}  // namespace

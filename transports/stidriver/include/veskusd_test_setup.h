// Test-side set-up of the Still Image driver: the class registered as an
// in-process server (HKCR\CLSID\{class}\InprocServer32) at a build of the
// program's folder, and the test build's exports bound. Programs that use
// it hold the CTest lock "veskusd-class".
#pragma once

#include <string>

#include "still_image.h"
#include "veskusd.h"
#include "wine_test_setup.h"

namespace veskusd_test {

constexpr char kClassKey[] = "CLSID\\{C0E0CAD1-AEDD-11D3-A05F-0000E840B4B9}";
constexpr wchar_t kPort[] = L"\\\\.\\Scanner0";
constexpr char kPortAnsi[] = "\\\\.\\Scanner0";

// Registers `file` of the program's folder as the class's server.
inline bool RegisterServer(const char* file)
{
    const std::string path = wine_test::ProgramFolder() + file;
    return wine_test::SetStringValue(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\InprocServer32", nullptr,
                                     path.c_str());
}

inline void UnregisterServer()
{
    RegDeleteKeyA(HKEY_CLASSES_ROOT, (std::string(kClassKey) + "\\InprocServer32").c_str());
    RegDeleteKeyA(HKEY_CLASSES_ROOT, kClassKey);
}

// The test build loaded (a reference of the caller's) with its exports.
class TestBuild {
public:
    TestBuild() : module_(LoadLibraryA((wine_test::ProgramFolder() + kVeskUsdTestFile).c_str()))
    {
        if (module_ == nullptr)
            return;
        attach = Bind<UsdSimAttachFn>("UsdSimAttach");
        classDriver = Bind<UsdSimClassDriverFn>("UsdSimClassDriver");
        counters = Bind<UsdSimCountersFn>("UsdSimCounters");
        reset = Bind<UsdSimResetFn>("UsdSimReset");
        getClassObject = Bind<DllGetClassObjectFn>(kDllGetClassObject);
        canUnloadNow = Bind<DllCanUnloadNowFn>(kDllCanUnloadNow);
    }
    ~TestBuild()
    {
        if (module_ != nullptr)
            FreeLibrary(module_);
    }
    TestBuild(const TestBuild&) = delete;
    TestBuild& operator=(const TestBuild&) = delete;

    bool Ready() const
    {
        return attach && classDriver && counters && reset && getClassObject && canUnloadNow;
    }
    UsdSimCounters Counters() const
    {
        UsdSimCounters c{};
        counters(&c);
        return c;
    }

    UsdSimAttachFn attach = nullptr;
    UsdSimClassDriverFn classDriver = nullptr;
    UsdSimCountersFn counters = nullptr;
    UsdSimResetFn reset = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;

private:
    template <typename Fn>
    Fn Bind(const char* name)
    {
        return reinterpret_cast<Fn>(GetProcAddress(module_, name));
    }
    HMODULE module_;
};

// A scanner listed by the STI.DLL stand-in as a device with this driver:
// the test build registered for the class, the port attached to the
// scanner.
class DriverServedScanner {
public:
    ~DriverServedScanner()
    {
        if (sti_ != nullptr)
            FreeLibrary(sti_);
    }

    bool Ready()
    {
        if (!build_.Ready() || !RegisterServer(kVeskUsdTestFile))
            return false;
        sti_ = LoadLibraryA(kStiLibrary);
        if (sti_ == nullptr)
            return false;
        attachDriver_ = reinterpret_cast<StiSimAttachDriverFn>(GetProcAddress(sti_, "StiSimAttachDriver"));
        detachAll_ = reinterpret_cast<StiSimDetachAllFn>(GetProcAddress(sti_, "StiSimDetachAll"));
        return attachDriver_ && detachAll_;
    }

    bool Attach(sim::ScsiTarget* scanner, const wchar_t* internalName, const wchar_t* description)
    {
        build_.attach(kPortAnsi, scanner);
        return attachDriver_(StiDeviceTypeScanner << 16, internalName, L"VESK", description, &kClsidScannerUsd,
                             kPort);
    }

    void DetachAll()
    {
        if (detachAll_)
            detachAll_();
        if (build_.Ready())
            build_.reset();
    }

    TestBuild& Build() { return build_; }

private:
    TestBuild build_;
    HMODULE sti_ = nullptr;
    StiSimAttachDriverFn attachDriver_ = nullptr;
    StiSimDetachAllFn detachAll_ = nullptr;
};

}  // namespace veskusd_test

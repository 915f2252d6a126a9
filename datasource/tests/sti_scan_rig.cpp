// The simulated scanner as a Still Image device, at Wine's default Windows
// version (where the driver library takes Still Image).
#include <sti_test_setup.h>

#include "scan_rig.h"

VESK_STI_TEST_PROGRAM();

namespace {

// The major device type goes in the high word; the low word, for the subtype, stays zero.
constexpr DWORD kScannerType = StiDeviceTypeScanner << 16;
constexpr wchar_t kInternalName[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001";

class StiRig : public ScanRig {
public:
    ~StiRig() override
    {
        // Both function pointers lead into this library, so it stays loaded until the rig goes.
        if (library)
            FreeLibrary(library);
    }
    bool Ready() override
    {
        if (!sti_test::StandInLoads())
            return false;
        library = LoadLibraryA(kStiLibrary);
        attach = library ? reinterpret_cast<StiSimAttachFn>(GetProcAddress(library, "StiSimAttach")) : nullptr;
        detachAll = library ? reinterpret_cast<StiSimDetachAllFn>(GetProcAddress(library, "StiSimDetachAll")) : nullptr;
        return attach && detachAll;
    }
    void Attach(sim::SimulatedScanner* scanner) override
    {
        attach(kScannerType, kInternalName, L"VESK", L"VESK Dorvan D-52", scanner);
    }
    void DetachAll() override
    {
        if (detachAll)
            detachAll();
    }

private:
    HMODULE library = nullptr;
    StiSimAttachFn attach = nullptr;
    StiSimDetachAllFn detachAll = nullptr;
};

} // namespace

std::unique_ptr<ScanRig> MakeScanRig()
{
    return std::make_unique<StiRig>();
}

// The simulated scanner behind the Still Image driver: the Still Image
// stand-in serves the device through VESKUSD's test build, registered for
// its class, whose requests the SCSI scanner class driver stand-in puts on
// the scanner. Wine's default Windows version.
#include <sti_test_setup.h>
#include <veskusd_test_setup.h>

#include "scan_rig.h"

VESK_STI_TEST_PROGRAM();

namespace {

constexpr DWORD kScannerType = StiDeviceTypeScanner << 16;
constexpr wchar_t kInternalName[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001";

class StiDriverRig : public ScanRig {
public:
    ~StiDriverRig() override
    {
        if (library)
            FreeLibrary(library);
    }
    bool Ready() override
    {
        if (!sti_test::StandInLoads() || !driver.Ready() || !veskusd_test::RegisterServer(kVeskUsdTestFile))
            return false;
        library = LoadLibraryA(kStiLibrary);
        attachDriver = reinterpret_cast<StiSimAttachDriverFn>(GetProcAddress(library, "StiSimAttachDriver"));
        detachAll = reinterpret_cast<StiSimDetachAllFn>(GetProcAddress(library, "StiSimDetachAll"));
        return attachDriver && detachAll;
    }
    void Attach(sim::SimulatedScanner* scanner) override
    {
        driver.attach(veskusd_test::kPortAnsi, scanner);
        attachDriver(kScannerType, kInternalName, L"VESK", L"VESK Dorvan D-52", &kClsidScannerUsd,
                     veskusd_test::kPort);
    }
    void DetachAll() override
    {
        if (detachAll)
            detachAll();
        driver.reset();
    }

private:
    veskusd_test::TestBuild driver;
    HMODULE library = nullptr;
    StiSimAttachDriverFn attachDriver = nullptr;
    StiSimDetachAllFn detachAll = nullptr;
};

} // namespace

std::unique_ptr<ScanRig> MakeScanRig()
{
    return std::make_unique<StiDriverRig>();
}

// Still Image with the driver: the STI.DLL stand-in serves the scanner as
// the service serves a device with a driver, loading VESKUSD's test build by
// its registered class id; the driver's requests reach the SCSI scanner
// class driver stand-in, which puts them on the simulated scanner. Wine's
// default Windows version.
#include <sti_test_setup.h>
#include <veskusd_test_setup.h>

#include "transport_fixture.h"

VESK_STI_TEST_PROGRAM();

namespace {

constexpr DWORD kScanner = StiDeviceTypeScanner << 16;
constexpr wchar_t kScannerName[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001";

class StiDriverRig : public TransportRig {
public:
    ~StiDriverRig() override
    {
        if (library_)
            FreeLibrary(library_);
    }
    const char* PeripheralType() const override { return "VESKSCSI"; }
    bool Ready() override
    {
        if (!sti_test::StandInLoads() || !driver_.Ready() || !veskusd_test::RegisterServer(kVeskUsdTestFile))
            return false;
        library_ = LoadLibraryA(kStiLibrary);
        attachDriver_ = reinterpret_cast<StiSimAttachDriverFn>(GetProcAddress(library_, "StiSimAttachDriver"));
        detachAll_ = reinterpret_cast<StiSimDetachAllFn>(GetProcAddress(library_, "StiSimDetachAll"));
        return attachDriver_ && detachAll_;
    }
    void Attach(sim::SimulatedScanner* scanner) override
    {
        driver_.attach(veskusd_test::kPortAnsi, scanner);
        attachDriver_(kScanner, kScannerName, L"VESK", L"VESK Nuvra 5800S", &kClsidScannerUsd, veskusd_test::kPort);
    }
    void DetachAll() override
    {
        if (detachAll_)
            detachAll_();
        driver_.reset();
    }

private:
    veskusd_test::TestBuild driver_;
    HMODULE library_ = nullptr;
    StiSimAttachDriverFn attachDriver_ = nullptr;
    StiSimDetachAllFn detachAll_ = nullptr;
};

}  // namespace

std::unique_ptr<TransportRig> MakeTransportRig()
{
    return std::make_unique<StiDriverRig>();
}

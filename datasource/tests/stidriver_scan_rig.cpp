// The simulated scanner behind the Still Image driver: the Still Image
// stand-in serves the device through VESKUSD's test build, registered for
// its class, whose requests the SCSI scanner class driver stand-in puts on
// the scanner. Wine's default Windows version.
#include <sti_test_setup.h>
#include <veskusd_test_setup.h>

#include "scan_rig.h"

VESK_STI_TEST_PROGRAM();

namespace {

constexpr wchar_t kInternalName[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001";

class StiDriverRig : public ScanRig {
public:
    bool Ready() override { return sti_test::StandInLoads() && served.Ready(); }
    void Attach(sim::SimulatedScanner* scanner) override
    {
        served.Attach(scanner, kInternalName, L"VESK Dorvan D-52");
    }
    void DetachAll() override { served.DetachAll(); }

private:
    veskusd_test::DriverServedScanner served;
};

} // namespace

std::unique_ptr<ScanRig> MakeScanRig()
{
    return std::make_unique<StiDriverRig>();
}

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

constexpr wchar_t kScannerName[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001";

class StiDriverRig : public TransportRig {
public:
    const char* PeripheralType() const override { return "VESKSCSI"; }
    bool Ready() override { return sti_test::StandInLoads() && served_.Ready(); }
    void Attach(sim::SimulatedScanner* scanner) override
    {
        served_.Attach(scanner, kScannerName, L"VESK Nuvra 5800S");
    }
    void DetachAll() override { served_.DetachAll(); }

private:
    veskusd_test::DriverServedScanner served_;
};

}  // namespace

std::unique_ptr<TransportRig> MakeTransportRig()
{
    return std::make_unique<StiDriverRig>();
}

// ASPI for the transport tests: the stand-in in the system folder, the
// scanner at one target, the program running as Windows 95 (Wine's "win98"
// is Second Edition, where Still Image is taken instead).
#include "transport_fixture.h"

VESK_ASPI_TEST_PROGRAM();

namespace {

class AspiRig : public TransportRig {
public:
    const char* PeripheralType() const override { return "VESKSCSI"; }
    bool Ready() override
    {
        if (!aspi_test::RunsAs("win95"))
            return false;
        hooks_ = std::make_unique<aspi_test::StandInHooks>();
        return hooks_->Ready();
    }
    void Attach(sim::SimulatedScanner* scanner) override { hooks_->attach(0, kScannerTarget, scanner); }
    void DetachAll() override
    {
        if (hooks_ && hooks_->detachAll)
            hooks_->detachAll();
    }

private:
    std::unique_ptr<aspi_test::StandInHooks> hooks_;
};

}  // namespace

std::unique_ptr<TransportRig> MakeTransportRig()
{
    return std::make_unique<AspiRig>();
}

// The simulated scanner behind the ASPI stand-in, as Windows 95.
#include <aspi32.h>
#include <aspi_test_setup.h>

#include "scan_rig.h"

VESK_ASPI_TEST_PROGRAM();

namespace {

class AspiRig : public ScanRig {
public:
    bool Ready() override
    {
        if (!aspi_test::RunsAsWindows9x())
            return false;
        hooks = std::make_unique<aspi_test::StandInHooks>();
        return hooks->Ready();
    }
    void Attach(sim::SimulatedScanner* scanner) override { hooks->attach(0, 5, scanner); }
    void DetachAll() override
    {
        // Ready may have returned before creating the hooks; a detach then does nothing.
        if (hooks && hooks->detachAll)
            hooks->detachAll();
    }

private:
    std::unique_ptr<aspi_test::StandInHooks> hooks;
};

} // namespace

std::unique_ptr<ScanRig> MakeScanRig()
{
    return std::make_unique<AspiRig>();
}

// The prefix's configured scanner behind the ASPI stand-in, as Windows 95.
#include <aspi_test_setup.h>

#include "prefix_rig.h"

VESK_ASPI_TEST_PROGRAM();

namespace {

class AspiPrefixRig : public PrefixRig {
public:
    AspiPrefixRig() : PrefixRig("aspi") {}
    bool Ready() override { return aspi_test::RunsAsWindows9x(); }
};

} // namespace

std::unique_ptr<ScanRig> MakeScanRig()
{
    return std::make_unique<AspiPrefixRig>();
}

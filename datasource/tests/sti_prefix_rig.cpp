// The prefix's configured scanner as a Still Image device, at Wine's default
// Windows version.
#include <sti_test_setup.h>

#include "prefix_rig.h"

VESK_STI_TEST_PROGRAM();

namespace {

class StiPrefixRig : public PrefixRig {
public:
    StiPrefixRig() : PrefixRig("sti") {}
    bool Ready() override { return sti_test::StandInLoads(); }
};

} // namespace

std::unique_ptr<ScanRig> MakeScanRig()
{
    return std::make_unique<StiPrefixRig>();
}

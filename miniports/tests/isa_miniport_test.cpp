// The ISA card miniport images, unchanged, on the SCSIPORT.SYS stand-in
// with the simulated cards and bus.
#include <gtest/gtest.h>

#include "miniport_rig.h"
#include "scsiport_test_setup.h"
#include "sim/pattern_target.h"

VESK_SCSIPORT_TEST_PROGRAM();

namespace {

using namespace miniport_test;

constexpr uint8_t kTarget = 2;

class IsaMiniport : public ::testing::TestWithParam<ImageKind> {
protected:
    IsaMiniport() : rig_(GetParam()) {}

    void SetUp() override
    {
        ASSERT_TRUE(rig_.Bind());
        rig_.bus.Attach(kTarget, &target_);
    }
    void TearDown() override { EXPECT_EQ(rig_.Violations(), ""); }

    void Start() { ASSERT_TRUE(rig_.Start()); }

    Rig rig_;
    sim::PatternTarget target_;
};

TEST_P(IsaMiniport, FindsTheCardAndScansTheBus)
{
    Start();
    const ScsiPortSimAdapter a = rig_.Adapter();
    EXPECT_TRUE(a.found);
    EXPECT_TRUE(a.present[kTarget]);
    EXPECT_EQ(a.inquiry[kTarget][0], 6);
}

INSTANTIATE_TEST_SUITE_P(Images, IsaMiniport, ::testing::Values(kZr27Nt, kZr27Win9x, kZr25Nt),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.')) + (info.param.win9x ? "9x" : "");
                         });

}  // namespace

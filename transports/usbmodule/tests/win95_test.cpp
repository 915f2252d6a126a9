// The module on Windows 95 (this program runs as "win95"): pipes by their
// Windows 95 names, overlapped transfers, and a stalled read that ends.
#include "usbmodule_fixture.h"
#include "wine_test_setup.h"

namespace {

constexpr char kRelaunchMarker[] = "USBMODULE_WIN95_CHILD";

bool RunAsWindows95()
{
    wine_test::SetProgramVersion("win95");
    if (!wine_test::RunsAs("win95") && !wine_test::IsRelaunchedChild(kRelaunchMarker))
        wine_test::RelaunchAndExit(kRelaunchMarker);
    return wine_test::RunsAs("win95");
}

[[maybe_unused]] const bool g_windows95 = RunAsWindows95();

using Windows95 = UsbModuleTest;

TEST_F(Windows95, PipesOpenByTheirWindows95Names)
{
    ASSERT_TRUE(wine_test::RunsAs("win95"));
    EXPECT_FALSE(Link()) << "a bridge that only knows the NT pipe names";
    bridge_->Knobs().windows95 = 1;
    ASSERT_TRUE(Link());
    target_.dataIn = Bytes(40, 0x5A);
    Bytes data(40);
    ASSERT_EQ(Run({0x12, 0, 0, 0, 40, 0}, data.data(), 40), 0);
    EXPECT_EQ(data, target_.dataIn);
    EXPECT_EQ(bridge_->OpenHandles(), 0);
}

TEST_F(Windows95, StalledReadIsCancelledWithinItsPhase)
{
    bridge_->Knobs().windows95 = 1;
    Linked();
    bridge_->Knobs().stallReads = 1;
    Bytes data(40);
    const uint32_t start = bridge_->Clock();
    EXPECT_EQ(Run({0x12, 0, 0, 0, 40, 0}, data.data(), 40), 4);
    EXPECT_FALSE(Events(sim::BridgeEvent::Cancel).empty());
    // The status read waits up to its phase's 30 s and is cancelled there.
    EXPECT_GE(bridge_->Clock() - start, 30000u);
    EXPECT_LE(bridge_->Clock() - start, 30000u + 100u);
}

}  // namespace

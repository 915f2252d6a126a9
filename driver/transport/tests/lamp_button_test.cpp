// Lamp and front-panel button through every transport: SCSI scanners get the
// lamp command and report a button in their sense data; scanner modules
// answer both through their own exports.
#include "transport_fixture.h"

namespace {

using LampAndButton = TransportFixture;

TEST_F(LampAndButton, SwitchTheLampAndReadTheButton)
{
    Open();
    for (uint32_t state : {0u, 1u}) {
        SCOPED_TRACE(state);
        ASSERT_EQ(Command(UC_SET_LAMP_STATUS, &state), UD_OK) << "error " << error_.errorCode;
        uint32_t lamp = 0xEE;
        if (rig_->ThroughModule()) {
            ASSERT_EQ(Command(UC_GET_LAMP_STATUS, nullptr, &lamp), UD_OK);
            EXPECT_EQ(lamp, rig_->LampReportedAlwaysOn() ? 1 : state);
            if (rig_->LampReportedAlwaysOn()) {
                EXPECT_EQ(scanner_->LampOn(), state == 1);
            }
        } else {
            const std::vector<sim::CdbLogEntry> log = scanner_->Log();
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log.back().cdb, (Bytes{0x5F, 0, 0, uint8_t(state ? 0x80 : 0), 0, 0, 0, 0, 0, 0}));
            EXPECT_EQ(scanner_->LampOn(), state == 1);
            EXPECT_EQ(Command(UC_GET_LAMP_STATUS, nullptr, &lamp), UD_REFUSED);
            EXPECT_EQ(error_.errorCode, 7);
        }
    }

    uint8_t button = 0xEE;
    EXPECT_EQ(Command(UC_CHECK_BUTTON, nullptr, &button), UD_OK);
    EXPECT_EQ(button, 0);
    scanner_->InjectCheckCondition(sim::kOpTestUnitReady, sim::FixedSense(9, 0, 3));
    EXPECT_EQ(Command(UC_CHECK_BUTTON, nullptr, &button), UD_BUTTON_PRESSED);
    EXPECT_EQ(button, 3);
}

}  // namespace

// What only the NT device chain shows: the driver library takes the NT
// device on NT 4, the class driver lists the scanner the port driver's bus
// scan found, and image data comes through the card's host buffer.
#include "nt_chain_rig.h"

namespace {

using NtChain = TransportFixture;

TEST_F(NtChain, ScanGoesThroughTheMiniportsHostBuffer)
{
    Open();
    auto& chain = static_cast<NtChainRig&>(*rig_);
    UdDeviceIdentity identity = {sizeof identity};
    UdDeviceAbilities abilities = {sizeof abilities};
    UdSourceAreas areas = {sizeof areas};
    UdFixedInfo fixed = {sizeof fixed};
    UdDriverInfo info = {sizeof info};
    UdCapabilityRequest request = {sizeof request, &identity, &abilities, &areas, &fixed, &info};
    ASSERT_EQ(Command(UC_GET_CAPABILITY, nullptr, &request), UD_OK) << "error " << error_.errorCode;
    EXPECT_STREQ(info.transportName, "NT Module");

    UdLinkedDeviceList list = {sizeof list};
    ASSERT_EQ(Command(UC_GET_LINKED_DEVICE, nullptr, &list), UD_OK) << "error " << error_.errorCode;
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(std::string(list.names[0], 4), "VESK");

    const uint64_t blocks = chain.BlocksMoved();
    ScanRecords records;
    records.parameters.composition = 6;
    records.parameters.bitsPerSample = 8;
    records.parameters.xResolution = 300;
    records.parameters.yResolution = 300;
    SetWindow(records, 0, 0, 1200, 1200);
    UdImageSize size;
    Bytes image = Scan(records, &size, 64);
    ASSERT_EQ(image.size(), uint64_t(size.values[2]) * size.values[3]);
    // Every image byte beyond the last partial block of each READ came by block input.
    EXPECT_GE((chain.BlocksMoved() - blocks) * 128, image.size() - 16 * 128);
}

}  // namespace

// The PCI card miniport image, unchanged, on the SCSIPORT.SYS stand-in with
// the simulated PCI card, its bus and targets (scanners, disks, a CD-ROM).
#include <gtest/gtest.h>

#include "miniport_rig.h"
#include "scsiport_test_setup.h"
#include "sim/disk_target.h"
#include "sim/pattern_target.h"

VESK_SCSIPORT_TEST_PROGRAM();

namespace {

using namespace miniport_test;

constexpr uint8_t kScanner = 5;
constexpr uint8_t kDisk = 0;

// The scanner's data is one continuous stream across READs, so a caller that reads more than once
// passes the offset where this READ began, not an offset into its buffer. The comparison starts at
// data[0] whatever the offset.
bool PatternAt(const uint8_t* data, uint32_t length, uint64_t streamOffset)
{
    for (uint32_t i = 0; i < length; ++i)
        if (data[i] != sim::PatternTarget::PatternByte(streamOffset + i))
            return false;
    return true;
}

// Matches a substring of one event, so the start of a driver message is enough; text spread over
// two events is not found, and an empty list gives false.
bool HasText(const std::vector<ScsiPortSimEvent>& texts, const std::string& wanted)
{
    for (const auto& e : texts)
        if (std::string(e.text).find(wanted) != std::string::npos)
            return true;
    return false;
}

// MODE SELECT(10) with a parameter list of `length` bytes.
Request ModeSelect(uint8_t target, uint16_t length)
{
    Request r(target, {0x55, 0x10, 0, 0, 0, 0, 0, uint8_t(length >> 8), uint8_t(length), 0}, length,
              SRB_FLAGS_DATA_OUT);
    // Bytes run 1, 4, 7 and so on, modulo 256. As 3 is odd, a value comes back only after 256
    // bytes, so a lost or shifted byte shows when the data is compared. A length of 300 puts 0x01
    // and 0x2C in bytes 7 and 8 of the command.
    for (uint32_t i = 0; i < length; ++i)
        r.data[i] = uint8_t(i * 3 + 1);
    return r;
}

// Has no data phase: a zero length leaves DataBuffer null, so the tests of status and selection
// see nothing of the transfer code.
Request TestUnitReady(uint8_t target)
{
    return Request(target, {0x00, 0, 0, 0, 0, 0}, 0, 0);
}

class PciMiniport : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig_.Bind()); }
    void TearDown() override { EXPECT_EQ(rig_.Violations(), ""); }

    // The scanner is attached first so that the scan during the load finds it. Its own log is
    // cleared afterwards, leaving out the commands of that scan.
    void StartWithScanner()
    {
        rig_.bus.Attach(kScanner, &scanner_);
        ASSERT_TRUE(rig_.Start());
        scanner_.ClearLog();
    }
    // Call this before the rig starts, so that the scan sees the disk. The bus asks the DataLength
    // function how much data a disk command carries. The bus is given the caller's object itself,
    // so the disk must live as long as requests can reach it.
    void AttachDisk(uint8_t id, sim::DiskTarget& disk)
    {
        sim::TargetKnobs knobs;
        knobs.dataLength = &sim::DiskTarget::DataLength;
        rig_.bus.Attach(id, &disk, knobs);
    }
    size_t ErrorLogs(uint32_t code, uint32_t uniqueId) const
    {
        size_t n = 0;
        // The comparison adds 1 or 0. Both fields must match, because the driver logs one SP_ code
        // from several places and only the unique id tells them apart, such as 4, 5 and 6 under
        // SP_PROTOCOL_ERROR.
        for (const auto& e : rig_.Events(kSimEventErrorLog))
            n += e.code == code && e.value == uniqueId;
        return n;
    }

    PciRig rig_;
    sim::PatternTarget scanner_;
};

TEST_F(PciMiniport, RegistersAndConfiguresTheAdapter)
{
    StartWithScanner();
    const ScsiPortSimAdapter a = rig_.Adapter();
    EXPECT_TRUE(a.found);
    EXPECT_EQ(a.adapters, 1u);
    EXPECT_EQ(a.interfaceType, uint32_t(PCIBus));
    EXPECT_EQ(a.luExtensionSize, 16u);   // state, saved pointer and count, request
    EXPECT_EQ(a.srbExtensionSize, 0u);
    EXPECT_EQ(a.numberOfAccessRanges, 2u);
    EXPECT_TRUE(a.mapBuffers && a.needPhysicalAddresses && a.autoRequestSense);
    EXPECT_FALSE(a.taggedQueuing || a.multipleRequestPerLu || a.receiveEvent);
    EXPECT_TRUE(a.hasInterrupt);
    EXPECT_FALSE(a.hasDmaStarted || a.hasAdapterState);
    EXPECT_EQ(a.context, 0u);
    // The range covers ports 0xE800 to 0xE81F, which includes registers 10 and 12 watched by the
    // block counter test.
    EXPECT_EQ(a.rangeStart, PciRig::kBase);
    EXPECT_EQ(a.rangeLength, 32u);
    EXPECT_EQ(a.rangeInMemory, 0u);
    EXPECT_EQ(a.busInterruptLevel, PciRig::kInterruptLine);
    // PCI interrupt lines are level triggered and may be shared.
    EXPECT_EQ(a.interruptMode, uint32_t(LevelSensitive));
    EXPECT_TRUE(a.scatterGather);
    EXPECT_EQ(a.numberOfPhysicalBreaks, 17u);
    EXPECT_TRUE(a.configNeedPhysicalAddresses);
    EXPECT_FALSE(a.master);
    EXPECT_TRUE(a.dma32BitAddresses);
    EXPECT_EQ(a.initiatorId, 7);
    EXPECT_EQ(a.maximumTransferLength, 0xFFFFFFFFu);
    EXPECT_EQ(a.numberOfBuses, 1);
    EXPECT_TRUE(a.present[kScanner]);
    EXPECT_EQ(rig_.bus.Resets(), 1u);   // the 320 us reset of the initialisation
    // stalls(n) counts the waits of exactly n microseconds, which is how the tests tell one delay
    // in the driver from another.
    EXPECT_EQ(rig_.port.stalls(320), 2u);
}

TEST_F(PciMiniport, AFunctionWithoutAnAccessRangeIsNotFound)
{
    auto header = rig_.card.ConfigurationHeader();
    // Offsets 0x10 to 0x27 of a PCI header hold its six 4-byte base address registers; zeroing
    // them leaves the driver no port range to claim. The rig's Start would add the unchanged
    // header, so this test adds its own and loads the image directly.
    std::fill(header.begin() + 0x10, header.begin() + 0x28, 0);
    rig_.port.addPciFunction(0, 4, header.data(), 0x100);
    EXPECT_EQ(rig_.port.load(PciRig::kImage, 0), LONG(0xC000000E));
    EXPECT_FALSE(rig_.Adapter().found);
}

TEST_F(PciMiniport, ReadsThroughTheHostBufferAndReportsTheBytesMoved)
{
    struct Case {
        uint32_t length;       // requested
        int64_t targetSends;   // -1: all
        uint32_t moved;
    };
    // Transfers go in 128-byte blocks: 36 is less than one, 128 exactly one, 300 is two and 44
    // bytes over, 65536 is 512 blocks. In the last case the target stops at 300 of 512 bytes,
    // which is still a success with the shorter count.
    const Case cases[] = {{36, -1, 36}, {128, -1, 128}, {300, -1, 300}, {65536, -1, 65536}, {512, 300, 300}};
    StartWithScanner();
    uint64_t stream = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        rig_.bus.Knobs(kScanner).dataInStopsAfter = c.targetSends;
        Request r = ReadRequest(kScanner, c.length, c.length);
        EXPECT_EQ(rig_.Execute(r), SRB_STATUS_SUCCESS);
        // The driver overwrites the requested length with the bytes moved, so the field is both
        // input and result.
        EXPECT_EQ(r.srb.DataTransferLength, c.moved);
        EXPECT_TRUE(PatternAt(r.data.data(), c.moved, stream));
        // Advances by the requested length, which equals the bytes moved in all cases but the
        // short one. That one must stay last, or the offset for the next READ has to be worked out
        // anew.
        stream += c.length;
    }
}

TEST_F(PciMiniport, BlockCounterIsWrittenInTwoParts)
{
    struct Case {
        uint32_t blocks;
        uint8_t low;
        int high;   // -1: register 12 not written
    };
    // 300 blocks is 0x12C: the low byte 0x2C goes to register 10, and the remaining 1 goes to
    // register 12 in the upper half of the byte, as 0x10. 256 blocks is written as a low byte of 0
    // alone, so 0 stands for 256 there.
    const Case cases[] = {{300, 0x2C, 0x10}, {256, 0x00, -1}, {2, 0x02, -1}};
    StartWithScanner();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocks);
        rig_.port.clearLog();
        // Tracing is on for this one request only, so the log holds no port writes from the load
        // or from an earlier case.
        rig_.port.tracePorts(TRUE);
        Request r = ReadRequest(kScanner, c.blocks * 128, c.blocks * 128);
        EXPECT_EQ(rig_.Execute(r), SRB_STATUS_SUCCESS);
        rig_.port.tracePorts(FALSE);
        std::vector<uint8_t> low, high;
        for (const auto& e : rig_.Events(kSimEventPortWrite)) {
            if (e.code == PciRig::kBase + 10)
                low.push_back(uint8_t(e.value));
            if (e.code == PciRig::kBase + 12)
                high.push_back(uint8_t(e.value));
        }
        // Comparing whole vectors also proves that the register was written exactly once, or not
        // at all where an empty list is expected.
        EXPECT_EQ(low, std::vector<uint8_t>{c.low});
        EXPECT_EQ(high, c.high < 0 ? std::vector<uint8_t>{} : std::vector<uint8_t>{uint8_t(c.high)});
    }
}

TEST_F(PciMiniport, StatusBytesGiveTheirSrbStatus)
{
    // Intermediate-condition met (0x14) counts as success, command terminated (0x22) as an error
    // like check condition (0x02), and reservation conflict (0x18) as busy like 0x08.
    const std::pair<int, uint8_t> cases[] = {
        {0x00, SRB_STATUS_SUCCESS}, {0x14, SRB_STATUS_SUCCESS}, {0x02, SRB_STATUS_ERROR},
        {0x22, SRB_STATUS_ERROR},   {0x18, SRB_STATUS_BUSY},    {0x08, SRB_STATUS_BUSY},
    };
    StartWithScanner();
    for (const auto& [status, srbStatus] : cases) {
        SCOPED_TRACE(status);
        rig_.bus.Knobs(kScanner).forcedStatus = status;
        Request r = TestUnitReady(kScanner);
        EXPECT_EQ(rig_.Execute(r), srbStatus);
        // The target's byte is handed on unchanged, whichever SRB status it was turned into.
        EXPECT_EQ(r.srb.ScsiStatus, status);
    }
}

TEST_F(PciMiniport, CommandCompleteWithoutStatusIsAnError)
{
    StartWithScanner();
    rig_.port.clearLog();
    // The target goes to its completion message without a status phase, so there is no byte to
    // judge the command by, and the driver must not take that for success.
    rig_.bus.Knobs(kScanner).skipStatus = true;
    Request r = TestUnitReady(kScanner);
    EXPECT_EQ(rig_.Execute(r), SRB_STATUS_ERROR);
    EXPECT_EQ(ErrorLogs(SP_INTERNAL_ADAPTER_ERROR, 7), 1u);
}

TEST_F(PciMiniport, BusyErrorWithoutBsyIsLeftToThePortsTimeOut)
{
    StartWithScanner();
    rig_.port.clearLog();
    rig_.card.knobs.busyError = true;
    rig_.card.RaiseInterrupt();
    rig_.port.advance(1000);
    EXPECT_TRUE(HasText(rig_.Events(kSimEventDebugText), "SCSI BUSY signal Abnormal !! , Current Phase : "));
    // The knob holds until it is cleared. The INQUIRY that follows shows that the interrupt left
    // the adapter able to work.
    rig_.card.knobs.busyError = false;
    Request r = InquiryRequest(kScanner, 36);
    EXPECT_EQ(rig_.Execute(r), SRB_STATUS_SUCCESS);
}

TEST_F(PciMiniport, SelectionGivesUpAfterItsWait)
{
    StartWithScanner();
    rig_.bus.Knobs(kScanner).noBsyAtSelection = true;
    for (const bool testUnitReady : {false, true}) {
        SCOPED_TRACE(testUnitReady);
        rig_.port.clearLog();
        Request r = testUnitReady ? TestUnitReady(kScanner) : InquiryRequest(kScanner, 36);
        // Must exceed the 15.5 s that the driver waits for TEST UNIT READY; with the 10 s a
        // Request starts with, the port's time-out would come first.
        r.srb.TimeOutValue = 30;
        EXPECT_EQ(rig_.Execute(r), SRB_STATUS_SELECTION_TIMEOUT);
        // 0.36 s, or 15.5 s for TEST UNIT READY, in 100 us steps.
        EXPECT_EQ(rig_.port.stalls(100), testUnitReady ? 155000u : 3600u);
    }
}

TEST_F(PciMiniport, IdentifyAllowsDisconnectionOnlyAfterLearning)
{
    struct Case {
        const char* name;
        uint8_t lun;
        uint32_t flags;
        uint8_t identify;
    };
    // In the IDENTIFY byte 0x80 marks the message, 0x40 permits disconnection and the low three
    // bits carry the logical unit. Unit 2 gives 0x82: the permission is withheld there even though
    // the request does not disable it.
    const Case cases[] = {
        {"logical unit 0", 0, 0, 0xC0},
        {"disconnection disabled", 0, SRB_FLAGS_DISABLE_DISCONNECT, 0x80},
        {"logical unit 2", 2, 0, 0x82},
    };
    StartWithScanner();
    // The bus scan ran during the learning period: no disconnection then.
    EXPECT_EQ(rig_.bus.LastIdentify(), 0x80);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request r = InquiryRequest(kScanner, 36);
        r.srb.Lun = c.lun;
        r.srb.SrbFlags |= c.flags;
        EXPECT_EQ(rig_.Execute(r), SRB_STATUS_SUCCESS);
        EXPECT_EQ(rig_.bus.LastIdentify(), c.identify);
    }
}

TEST(PciMiniportWithoutInterrupt, NeverAllowsDisconnection)
{
    PciRig rig(0);
    ASSERT_TRUE(rig.Bind());
    sim::PatternTarget scanner;
    rig.bus.Attach(kScanner, &scanner);
    ASSERT_TRUE(rig.Start());
    Request r = InquiryRequest(kScanner, 36);
    EXPECT_EQ(rig.Execute(r), SRB_STATUS_SUCCESS);
    EXPECT_EQ(rig.bus.LastIdentify(), 0x80);
    EXPECT_EQ(rig.Violations(), "");
}

TEST_F(PciMiniport, DisconnectedReadResumesAtTheSavedPointerOnTheInterrupt)
{
    StartWithScanner();
    // 384 bytes is three whole blocks, leaving 640 for after the reselection. Checking all 1024
    // bytes from offset 0 shows that none was lost or repeated at the seam.
    rig_.bus.Knobs(kScanner).disconnectAfterDataBytes = 384;
    rig_.bus.Knobs(kScanner).reselectAfterMicroseconds = 5000;
    Request r = ReadRequest(kScanner, 1024, 1024);
    EXPECT_EQ(rig_.Execute(r), SRB_STATUS_SUCCESS);
    EXPECT_EQ(r.srb.DataTransferLength, 1024u);
    EXPECT_TRUE(PatternAt(r.data.data(), 1024, 0));
    EXPECT_EQ(rig_.bus.Disconnections(), 1u);
    EXPECT_EQ(rig_.bus.Reselections(), 1u);
    size_t interrupts = 0;
    for (const auto& e : rig_.Events(kSimEventCall))
        interrupts += e.code == kSimEntryInterrupt && e.value == TRUE;
    EXPECT_EQ(interrupts, 1u);
}

// The driver asks for no next request when its target disconnects: the
// port holds further requests until the first completes.
TEST_F(PciMiniport, RequestsQueuedBehindADisconnectedOneRunAfterIt)
{
    sim::PatternTarget second(6);
    rig_.bus.Attach(3, &second);
    StartWithScanner();
    rig_.bus.Knobs(kScanner).disconnectAfterDataBytes = 128;
    // The target stays away for 0.1 s, so the second request is started while the first is still
    // disconnected.
    rig_.bus.Knobs(kScanner).reselectAfterMicroseconds = 100000;
    Request first = ReadRequest(kScanner, 512, 512);
    ASSERT_TRUE(rig_.port.start(&first.srb));
    Request other = InquiryRequest(3, 36);
    ASSERT_TRUE(rig_.port.start(&other.srb));
    EXPECT_EQ(rig_.port.wait(&first.srb), SRB_STATUS_SUCCESS);
    EXPECT_EQ(rig_.port.wait(&other.srb), SRB_STATUS_SUCCESS);
    EXPECT_TRUE(PatternAt(first.data.data(), 512, 0));
    // The 6 given to the second target's constructor comes back as the first INQUIRY byte. Request
    // buffers start out filled with 0xCC, so this shows that data arrived.
    EXPECT_EQ(other.data[0], 6);
}

TEST_F(PciMiniport, ResetBusRequestHoldsResetForASecond)
{
    StartWithScanner();
    rig_.port.clearLog();
    // The reset made during initialisation is already counted, so only the difference belongs to
    // this request.
    const uint32_t resets = rig_.bus.Resets();
    Request reset(kScanner, {}, 0, 0);
    // The Request constructor sets the execute function, so requests of another kind replace it
    // afterwards.
    reset.srb.Function = SRB_FUNCTION_RESET_BUS;
    EXPECT_EQ(rig_.Execute(reset), SRB_STATUS_SUCCESS);
    EXPECT_EQ(rig_.bus.Resets() - resets, 1u);
    EXPECT_EQ(rig_.port.stalls(1000000), 1u);
    EXPECT_TRUE(HasText(rig_.Events(kSimEventDebugText), "DTC328xResetBus: Reset DTC406 and SCSI bus"));
}

TEST_F(PciMiniport, BusResetCompletesADisconnectedRequestWithBusReset)
{
    StartWithScanner();
    rig_.bus.Knobs(kScanner).disconnectAfterDataBytes = 128;
    // Reselection is 10 s away and the time-out below is 60 s, so neither can end the request
    // before the reset does.
    rig_.bus.Knobs(kScanner).reselectAfterMicroseconds = 10000000;
    Request read = ReadRequest(kScanner, 512, 512);
    read.srb.TimeOutValue = 60;
    ASSERT_TRUE(rig_.port.start(&read.srb));
    EXPECT_EQ(rig_.bus.Disconnections(), 1u);
    EXPECT_TRUE(rig_.port.resetBus(0));   // as the port driver does on a time-out
    EXPECT_EQ(rig_.port.wait(&read.srb), SRB_STATUS_BUS_RESET);
}

TEST_F(PciMiniport, TwoCardsAreTwoAdaptersWithTheirOwnInterrupts)
{
    // With a bus of its own the second card can have a scanner at the same id as the first, which
    // shows that requests do not cross over.
    sim::ScsiBus secondBus;
    sim::Dtc328xCard second(secondBus, 0xEC00, 12);
    sim::DiskTarget disk("VESKDISK", "Disk", "1.0");
    sim::TargetKnobs diskKnobs;
    diskKnobs.dataLength = &sim::DiskTarget::DataLength;
    secondBus.Attach(2, &disk, diskKnobs);
    sim::PatternTarget secondScanner;
    secondBus.Attach(kScanner, &secondScanner);
    const auto header = second.ConfigurationHeader();
    rig_.port.addPciFunction(0, 9, header.data(), 0x100);
    rig_.port.attachIo(&second);
    StartWithScanner();
    EXPECT_EQ(rig_.Adapter().adapters, 2u);
    // The second card's function was put on the PCI bus first.
    ASSERT_TRUE(rig_.port.useAdapter(0));
    EXPECT_EQ(rig_.Adapter().rangeStart, 0xEC00u);
    EXPECT_TRUE(rig_.Adapter().present[2]);
    // A disconnecting read on the second card resumes on its own interrupt line.
    secondBus.Knobs(kScanner).disconnectAfterDataBytes = 128;
    Request r = ReadRequest(kScanner, 512, 512);
    EXPECT_EQ(rig_.Execute(r), SRB_STATUS_SUCCESS);
    EXPECT_TRUE(PatternAt(r.data.data(), 512, 0));
    EXPECT_EQ(secondBus.Reselections(), 1u);
    EXPECT_EQ(rig_.bus.Reselections(), 0u);
    EXPECT_EQ(rig_.Violations(), "");
    rig_.port.reset();   // before the second card goes away
}

TEST_F(PciMiniport, AbortAndOtherFunctions)
{
    StartWithScanner();
    // Built but never started, so the driver has no such request to abort.
    Request target = InquiryRequest(kScanner, 36);
    Request abort(kScanner, {}, 0, 0);
    abort.srb.Function = SRB_FUNCTION_ABORT_COMMAND;
    abort.srb.NextSrb = &target.srb;   // not connected
    EXPECT_EQ(rig_.Execute(abort), SRB_STATUS_ABORT_FAILED);
    Request other(kScanner, {}, 0, 0);
    other.srb.Function = SRB_FUNCTION_RELEASE_QUEUE;
    EXPECT_EQ(rig_.Execute(other), SRB_STATUS_INVALID_REQUEST);
}

TEST_F(PciMiniport, InterruptWithNothingToDoResetsTheBusBriefly)
{
    StartWithScanner();
    rig_.port.clearLog();
    const uint32_t resets = rig_.bus.Resets();
    rig_.card.RaiseInterrupt();
    rig_.port.advance(1000);
    EXPECT_EQ(rig_.bus.Resets() - resets, 1u);
    // A 26 us wait, against the full second that a reset requested through an SRB takes.
    EXPECT_EQ(rig_.port.stalls(26), 1u);
    EXPECT_TRUE(HasText(rig_.Events(kSimEventDebugText), "Interrupt Reset Bus ........"));
    // Reselection stays possible: a disconnecting read still completes.
    rig_.bus.Knobs(kScanner).disconnectAfterDataBytes = 128;
    Request r = ReadRequest(kScanner, 256, 256);
    EXPECT_EQ(rig_.Execute(r), SRB_STATUS_SUCCESS);
}

TEST_F(PciMiniport, ReselectionByATargetWithNothingOutstandingIsRefused)
{
    StartWithScanner();
    Request inquiry = InquiryRequest(kScanner, 36);   // enables reselection
    EXPECT_EQ(rig_.Execute(inquiry), SRB_STATUS_SUCCESS);
    rig_.port.clearLog();
    // The INQUIRY has already completed, so the driver holds no request that this reselection
    // could continue.
    rig_.bus.ReselectWithoutNexus(kScanner);
    rig_.port.advance(1000);
    EXPECT_EQ(ErrorLogs(SP_INVALID_RESELECTION, 3), 1u);
}

TEST_F(PciMiniport, DataOutGoesByBlocksToDisksAndByHandshakesToScanners)
{
    sim::DiskTarget disk("VESKDISK", "Test disk", "1.00");
    AttachDisk(kDisk, disk);
    StartWithScanner();
    for (const uint8_t target : {kDisk, kScanner}) {
        SCOPED_TRACE(int(target));
        // Blocks are counted over the card's whole life, so each pass needs its own starting
        // value.
        const uint64_t blocks = rig_.card.BlocksOut();
        rig_.port.clearLog();
        Request r = ModeSelect(target, 300);
        EXPECT_EQ(rig_.Execute(r), SRB_STATUS_SUCCESS);
        EXPECT_EQ(r.srb.DataTransferLength, 300u);
        // Also proves that the filler in the disk's last block, 44 bytes of 128, does not reach
        // the target.
        EXPECT_EQ(rig_.bus.LastDataOut(), r.data);
        // A disk: three blocks, the last with 44 bytes from the staging buffer,
        // each after the learned 30 us; a scanner: 300 handshakes.
        EXPECT_EQ(rig_.card.BlocksOut() - blocks, target == kDisk ? 3u : 0u);
        EXPECT_EQ(rig_.port.stalls(30), target == kDisk ? 3u : 0u);
    }
}

TEST_F(PciMiniport, BlockWritesReachTheDisk)
{
    sim::DiskTarget disk("VESKDISK", "Disk", "1.0");
    AttachDisk(kDisk, disk);
    StartWithScanner();
    for (const uint16_t blocks : {1, 3, 128}) {
        SCOPED_TRACE(blocks);
        const uint32_t bytes = blocks * sim::DiskTarget::kBlockSize;
        // Bytes 2 to 5 give the starting block, 8, the same one read back below. Bytes 7 and 8
        // count disk blocks, while the buffer is sized in bytes.
        Request r(kDisk, {0x2A, 0, 0, 0, 0, 8, 0, uint8_t(blocks >> 8), uint8_t(blocks), 0}, bytes,
                  SRB_FLAGS_DATA_OUT);
        // Each pass writes the same disk blocks again. Adding the block count makes every byte
        // differ from the pass before, so data left from it cannot satisfy the comparison.
        for (uint32_t i = 0; i < bytes; ++i)
            r.data[i] = uint8_t(i * 7 + blocks);
        EXPECT_EQ(rig_.Execute(r), SRB_STATUS_SUCCESS);
        EXPECT_EQ(r.srb.DataTransferLength, bytes);
        EXPECT_EQ(disk.Stored(8, blocks), r.data);
    }
}

TEST_F(PciMiniport, WriteDelaysAreLearnedFromTheInquiryIdentity)
{
    struct Case {
        uint8_t id;
        uint32_t delay;   // 0: byte output, no block pacing
    };
    sim::DiskTarget jaz("iomega", "jaz1GB", "J.83");
    sim::DiskTarget unknown("VESKDISK", "Unknown", "0.01");
    sim::DiskTarget cdrom("VESKCD", "CD-ROM", "1.0", 5);
    AttachDisk(0, jaz);
    AttachDisk(1, unknown);
    AttachDisk(2, cdrom);
    StartWithScanner();
    // The delay follows from what each target said of itself during the scan: 18 us for the
    // recognised drive, 30 us for an unknown disk, 90 us for the CD-ROM, and none for the scanner,
    // which gets its data by handshakes.
    const Case cases[] = {{0, 18}, {1, 30}, {2, 90}, {kScanner, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.id));
        rig_.port.clearLog();
        Request r = ModeSelect(c.id, 256);
        EXPECT_EQ(rig_.Execute(r), SRB_STATUS_SUCCESS);
        // All three delays are checked for each target. 256 bytes is two blocks, so the expected
        // delay occurs twice and the others not at all; a delay of 0 matches none of them.
        for (uint32_t delay : {18u, 30u, 90u})
            EXPECT_EQ(rig_.port.stalls(delay), delay == c.delay ? 2u : 0u) << delay;
    }
}

struct ModeCase {
    const char* name;
    int diskId;   // -1: none
    bool thorough;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ModeCase; without it a failure would print the parameter as raw bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class ScannerOnlyMode : public PciMiniport, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ScannerOnlyMode, DecidesHowFailuresReset)
{
    const ModeCase& c = GetParam();
    sim::DiskTarget disk("VESKDISK", "Disk", "1.0");
    if (c.diskId >= 0)
        AttachDisk(uint8_t(c.diskId), disk);
    // When the disk takes the scanner's usual id, the scanner moves to 0, so the two never
    // collide. This is why the test attaches the scanner itself instead of calling
    // StartWithScanner.
    const uint8_t scannerId = c.diskId == kScanner ? 0 : kScanner;
    rig_.bus.Attach(scannerId, &scanner_);
    ASSERT_TRUE(rig_.Start());
    rig_.port.clearLog();
    // Set only after the load, so that the scan runs normally and the driver settles its mode
    // before the failure.
    rig_.bus.Knobs(scannerId).wrongPhaseAfterCommand = true;
    Request r = InquiryRequest(scannerId, 36);
    EXPECT_EQ(rig_.Execute(r), SRB_STATUS_PHASE_SEQUENCE_FAILURE);
    EXPECT_EQ(ErrorLogs(SP_PROTOCOL_ERROR, 6), 1u);
    const auto texts = rig_.Events(kSimEventDebugText);
    // The thorough reset of bus and chip is used only when the scan found no disk. One disk is
    // enough to select the plain bus reset, whether its id lies below or above the scanner's.
    EXPECT_EQ(HasText(texts, "DMX3191 Reset Bus and Chip ! ! !, Unknow Phase"), c.thorough);
    EXPECT_EQ(HasText(texts, "DTC328xResetBus"), !c.thorough);
}

INSTANTIATE_TEST_SUITE_P(Learning, ScannerOnlyMode,
                         ::testing::Values(ModeCase{"ScannerAlone", -1, true}, ModeCase{"DiskFirst", 0, false},
                                           ModeCase{"ScannerFirst", kScanner, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PciMiniport, EightFailedTestUnitReadySelectionsInARowResetThoroughly)
{
    StartWithScanner();
    rig_.bus.Knobs(kScanner).noBsyAtSelection = true;
    auto failTestUnitReady = [&](int times) {
        for (int i = 0; i < times; ++i) {
            Request r = TestUnitReady(kScanner);
            r.srb.TimeOutValue = 30;
            EXPECT_EQ(rig_.Execute(r), SRB_STATUS_SELECTION_TIMEOUT);
        }
    };
    rig_.port.clearLog();
    failTestUnitReady(7);
    // This selection fails too, but not for a TEST UNIT READY. The failures then come to 7 and 7:
    // without the restart the first of the second group would be the eighth and log the text too
    // early.
    Request read = ReadRequest(kScanner, 64, 64);
    EXPECT_EQ(rig_.Execute(read), SRB_STATUS_SELECTION_TIMEOUT);   // restarts the count
    failTestUnitReady(7);
    EXPECT_FALSE(HasText(rig_.Events(kSimEventDebugText), "WAIT_BSY In TUR"));
    failTestUnitReady(1);
    EXPECT_TRUE(HasText(rig_.Events(kSimEventDebugText), "DMX3191 Reset Bus and Chip ! ! !, WAIT_BSY In TUR"));
}

TEST_F(PciMiniport, DataInWithNoBufferLeftFailsAndNothingIsWrittenPastIt)
{
    StartWithScanner();
    rig_.bus.Knobs(kScanner).extraDataIn = 200;   // the target sends 300 for 100
    // The buffer ends at a page with no access, so a write of even one byte past the 100 would
    // fault instead of going unnoticed.
    GuardedBuffer buffer(100);
    const uint32_t resets = rig_.bus.Resets();
    Request r = ReadRequest(kScanner, 100, 100);
    r.srb.DataBuffer = buffer.data();
    EXPECT_EQ(rig_.Execute(r), SRB_STATUS_PHASE_SEQUENCE_FAILURE);
    EXPECT_TRUE(PatternAt(buffer.data(), 100, 0));
    EXPECT_EQ(rig_.bus.Resets() - resets, 1u);
    EXPECT_EQ(ErrorLogs(SP_PROTOCOL_ERROR, 4), 1u);
}

TEST_F(PciMiniport, EarlyStoppedWriteNeverPointsBeforeItsBuffer)
{
    sim::DiskTarget disk("VESKDISK", "Disk", "1.0");
    AttachDisk(kDisk, disk);
    StartWithScanner();
    // The disk stops inside the first 128-byte block. The driver takes back that whole block, not
    // just the 28 bytes left of it, so the 100 bytes do not appear in the count.
    rig_.bus.Knobs(kDisk).dataOutStopsAfter = 100;
    Request r = ModeSelect(kDisk, 300);
    EXPECT_EQ(rig_.Execute(r), SRB_STATUS_SUCCESS);
    // Backed up to the start of the buffer: nothing counts as moved.
    EXPECT_EQ(r.srb.DataTransferLength, 0u);
}

TEST_F(PciMiniport, DataOutBeyondTheBufferFails)
{
    StartWithScanner();
    // MODE SELECT of 300 bytes from a 100-byte buffer.
    Request r(kScanner, {0x55, 0x10, 0, 0, 0, 0, 0, 0x01, 0x2C, 0}, 100, SRB_FLAGS_DATA_OUT);
    EXPECT_EQ(rig_.Execute(r), SRB_STATUS_PHASE_SEQUENCE_FAILURE);
    EXPECT_EQ(ErrorLogs(SP_PROTOCOL_ERROR, 5), 1u);
}

struct StuckCase {
    const char* name;
    void (*arrange)(PciRig&);
    bool write;
    uint32_t uniqueId;
};

TEST_F(PciMiniport, StuckPhaseCounterOrPollEndsInThePhaseFailurePath)
{
    sim::DiskTarget disk("VESKDISK", "Disk", "1.0");
    AttachDisk(kDisk, disk);
    StartWithScanner();
    // The lambdas capture nothing, so they convert to plain function pointers. The last two cases
    // write to the disk, because output to the scanner does not go through blocks.
    const StuckCase cases[] = {
        {"REQ never comes", [](PciRig& r) { r.bus.Knobs(kScanner).reqStopsAfterBytes = 4; }, false, 6},
        {"counter never reads back", [](PciRig& r) { r.card.knobs.counterReadsBackWrong = true; }, true, 5},
        {"host buffer never ready for output", [](PciRig& r) { r.card.knobs.hostBufferStuck = true; }, true, 5},
    };
    for (const StuckCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the previous case arranged, so that each one fails for its own reason.
        rig_.bus.Knobs(kScanner).reqStopsAfterBytes = -1;
        rig_.card.knobs = {};
        c.arrange(rig_);
        rig_.port.clearLog();
        const uint32_t resets = rig_.bus.Resets();
        Request r = c.write ? ModeSelect(kDisk, 256) : InquiryRequest(kScanner, 36);
        // Leaves the driver time to give up by itself before the port's time-out steps in.
        r.srb.TimeOutValue = 120;
        EXPECT_EQ(rig_.Execute(r), SRB_STATUS_PHASE_SEQUENCE_FAILURE);
        EXPECT_EQ(ErrorLogs(SP_PROTOCOL_ERROR, c.uniqueId), 1u);
        EXPECT_EQ(rig_.bus.Resets() - resets, 1u);
    }
    // The last case leaves the host buffer stuck; once that is lifted, the INQUIRY shows that the
    // driver recovered from the three failures.
    rig_.card.knobs = {};
    Request after = InquiryRequest(kScanner, 36);
    EXPECT_EQ(rig_.Execute(after), SRB_STATUS_SUCCESS);
}

}  // namespace

// The ISA card miniport images, unchanged, on the SCSIPORT.SYS stand-in
// with the simulated cards and bus.
#include <gtest/gtest.h>

#include "miniport_rig.h"
#include "scsiport_test_setup.h"
#include "sim/pattern_target.h"

VESK_SCSIPORT_TEST_PROGRAM();

namespace miniport_test {
// GoogleTest finds this by argument-dependent lookup, so failure messages show the file name in
// place of a byte dump.
void PrintTo(const ImageKind& kind, std::ostream* os) { *os << kind.file; }
}  // namespace miniport_test

namespace {

using namespace miniport_test;

constexpr uint8_t kTarget = 2;
constexpr uint32_t kSettleStalls = 5000;          // 5 s of 1 ms stalls
constexpr uint32_t kEmptyIds = 7;                 // the scan's ids without a device, the adapter's own included

// Test names allow only letters, digits and underscores, so the name is cut at its first dot. The
// suffix keeps a 9x image apart from another with the same stem, as names in a suite must be
// unique.
std::string ImageName(const ::testing::TestParamInfo<ImageKind>& info)
{
    std::string name = info.param.file;
    return name.substr(0, name.find('.')) + (info.param.win9x ? "_9x" : "");
}

// streamOffset counts from the target's last rewind, not from the start of data. After a 127-byte
// read, data[0] of the next one must equal PatternByte(127).
bool PatternAt(const uint8_t* data, uint32_t length, uint64_t streamOffset)
{
    for (uint32_t i = 0; i < length; ++i)
        if (data[i] != sim::PatternTarget::PatternByte(streamOffset + i))
            return false;
    return true;
}

// SetUp binds the image and attaches the target but loads nothing, so a test can still change the
// card or the bus before it calls Start. TearDown fails the test for whatever violations the rig
// recorded on the way.
class IsaMiniport : public ::testing::TestWithParam<ImageKind> {
protected:
    IsaMiniport() : rig_(GetParam()) {}

    void SetUp() override
    {
        ASSERT_TRUE(rig_.Bind());
        rig_.bus.Attach(kTarget, &target_);
    }
    void TearDown() override { EXPECT_EQ(rig_.Violations(), ""); }

    // Loading the driver scans the bus, which leaves commands in the target's log. Clearing the
    // log and rewinding the read pattern lets tests count only their own commands and expect their
    // first read at stream offset 0.
    void Start()
    {
        ASSERT_TRUE(rig_.Start());
        target_.ClearLog();
        target_.RewindReads();
    }
    bool Older() const { return GetParam().older; }
    bool Win9x() const { return GetParam().win9x; }
    // Data in below this many bytes goes by programmed input alone.
    uint32_t ProgramInBelow() const { return Older() ? 128 : 256; }

    // Counts commands logged since the last ClearLog; the first CDB byte is the operation code.
    size_t CountOpcode(uint8_t opcode) const
    {
        size_t n = 0;
        for (const auto& r : target_.Log())
            n += r.cdb[0] == opcode;
        return n;
    }

    Rig rig_;
    sim::PatternTarget target_;
};

TEST_P(IsaMiniport, RegistersAndConfiguresTheAdapter)
{
    Start();
    const ScsiPortSimAdapter a = rig_.Adapter();
    EXPECT_TRUE(a.registered);
    EXPECT_TRUE(a.found);
    EXPECT_EQ(a.interfaceType, uint32_t(Isa));
    EXPECT_EQ(a.deviceExtensionSize, 8u);   // mapped base and own id
    EXPECT_EQ(a.luExtensionSize, 4u);       // the request in progress
    EXPECT_EQ(a.srbExtensionSize, 0u);
    EXPECT_EQ(a.numberOfAccessRanges, 1u);
    EXPECT_TRUE(a.mapBuffers);
    EXPECT_EQ(a.needPhysicalAddresses, Win9x() ? 0 : 1);
    EXPECT_FALSE(a.taggedQueuing || a.autoRequestSense || a.multipleRequestPerLu || a.receiveEvent);
    EXPECT_FALSE(a.hasInterrupt || a.hasDmaStarted);
    EXPECT_TRUE(a.hasAdapterState);
    EXPECT_EQ(a.rangeStart, Older() ? kOlderCardBase : 0x340u);
    EXPECT_EQ(a.rangeLength, Older() ? 16u : 32u);
    EXPECT_EQ(a.rangeInMemory, 0u);
    EXPECT_EQ(a.busInterruptLevel, 0u);
    EXPECT_EQ(a.numberOfBuses, 1);
    EXPECT_EQ(a.initiatorId, 7);
    EXPECT_EQ(a.maximumTransferLength, 0xFFFFFFu);
    EXPECT_EQ(a.context, Older() ? 1u : 0u);   // the CardSet entry that answered
    EXPECT_EQ(a.again, 0u);
    EXPECT_TRUE(a.present[kTarget]);
    EXPECT_EQ(a.inquiry[kTarget][0], 6);
    // The scan must find the target at its own id alone: a device reported at another id would
    // mean an empty selection was taken for an answer.
    for (int id = 0; id < 8; ++id)
        EXPECT_EQ(a.present[id] != 0, id == kTarget) << "id " << id;
    // The 9x port driver asks the adapter state once the card is set up.
    size_t adapterStateCalls = 0;
    for (const auto& e : rig_.Events(kSimEventCall))
        adapterStateCalls += e.code == kSimEntryAdapterState && e.value == TRUE;
    EXPECT_EQ(adapterStateCalls, Win9x() ? 1u : 0u);
}

TEST_P(IsaMiniport, InitialisationResetsChipAndBusAndSettlesOnTheNewerCardOnly)
{
    Start();
    const auto notes = rig_.Events(kSimEventNotification);
    ASSERT_FALSE(notes.empty());
    // The bus reset has to be the first thing the port driver hears about, ahead of a request for
    // more work.
    EXPECT_EQ(notes.front().code, uint32_t(ResetDetected));
    EXPECT_EQ(rig_.bus.Resets(), 1u);
    EXPECT_GE(rig_.Card().ChipResets(), 2u);
    // The 9x image waits for BSY in 1 ms polls: 250 for each empty id.
    const uint64_t selectionMs = Win9x() ? kEmptyIds * 250 : 0;
    // The 1 ms stalls add up to 5000 + 7 * 250 = 6750 for the newer card's 9x image, 5000 for its
    // NT image and 0 for the older card.
    EXPECT_EQ(rig_.port.stalls(1000), (Older() ? 0 : kSettleStalls) + selectionMs);
    // NT images wait for BSY in 10 us steps, 25000 of them per empty id, or 175000 for seven. It
    // is a lower bound because other waits may use the same step; for 9x the bound is 0.
    EXPECT_EQ(rig_.port.stalls(10) >= (Win9x() ? 0 : kEmptyIds * 25000), true);
}

TEST_P(IsaMiniport, LogicalUnitOneTimesOutWithoutTouchingTheBus)
{
    Start();
    const uint32_t selections = rig_.bus.Selections();
    // The log is emptied before tracing begins, so the two empty event lists below speak for this
    // request alone.
    rig_.port.clearLog();
    rig_.port.tracePorts(TRUE);
    // 0x20 >> 5 is 1, so the CDB names the same logical unit as the SRB's Lun field set next.
    Request r = InquiryRequest(kTarget, 36, 0x20);
    r.srb.Lun = 1;
    EXPECT_EQ(rig_.Execute(r), SRB_STATUS_SELECTION_TIMEOUT);
    EXPECT_EQ(rig_.bus.Selections(), selections);
    EXPECT_TRUE(rig_.Events(kSimEventPortWrite).empty());
    EXPECT_TRUE(rig_.Events(kSimEventPortRead).empty());
}

TEST_P(IsaMiniport, SelectsWithIdentifyAndRunsACommand)
{
    Start();
    Request r = InquiryRequest(kTarget, 36);
    EXPECT_EQ(rig_.Execute(r), SRB_STATUS_SUCCESS);
    EXPECT_EQ(r.srb.ScsiStatus, 0);
    EXPECT_EQ(r.srb.DataTransferLength, 36u);
    // An IDENTIFY message for unit 0 with the disconnect privilege bit, 0x40, left clear: the
    // target has to stay on the bus for the whole command.
    EXPECT_EQ(rig_.bus.LastIdentify(), 0x80);
    EXPECT_EQ(r.data[0], 6);
    // Byte 0 holds the device type checked above, so the pattern comparison starts at 1.
    for (uint32_t i = 1; i < 36; ++i)
        ASSERT_EQ(r.data[i], sim::PatternTarget::InquiryByte(i)) << i;
    EXPECT_EQ(CountOpcode(0x12), 1u);
}

struct TransferCase {
    uint32_t length;
    uint32_t blocksNewer;   // host buffer blocks on the newer card
    uint32_t blocksOlder;
};

// A block is 128 bytes. The older card uses blocks from 128 bytes up, the newer one from 256, and
// what is left after the last full block goes by programmed input. 255 bytes are thus one block
// and 127 single bytes on the older card but no block on the newer; 16384 + 300 bytes are 130
// blocks and 44 bytes on both.
TEST_P(IsaMiniport, DataInGoesByBlocksAndProgrammedInput)
{
    const TransferCase cases[] = {
        {127, 0, 0}, {128, 0, 1}, {255, 0, 1}, {256, 2, 2}, {300, 2, 2}, {16384 + 300, 130, 130},
    };
    Start();
    // The target's pattern runs on from one read to the next, so the offset has to be carried
    // along: the third case starts at 127 + 128 = 255.
    uint64_t stream = 0;
    for (const TransferCase& c : cases) {
        SCOPED_TRACE(c.length);
        // The card's block count is cumulative, so each case takes the difference.
        const uint64_t blocks = rig_.Card().BlocksFilled();
        Request r = ReadRequest(kTarget, c.length, c.length);
        EXPECT_EQ(rig_.Execute(r), SRB_STATUS_SUCCESS);
        EXPECT_EQ(r.srb.DataTransferLength, c.length);
        EXPECT_EQ(rig_.Card().BlocksFilled() - blocks, Older() ? c.blocksOlder : c.blocksNewer);
        EXPECT_TRUE(PatternAt(r.data.data(), c.length, stream));
        stream += c.length;
    }
}

TEST_P(IsaMiniport, TargetStoppingEarlyWithGoodStatusGivesItsCount)
{
    Start();
    // 300 bytes are two full blocks and 44 bytes of a third that never fills. Those 44 must still
    // be fetched from the card and included in the reported length.
    rig_.bus.Knobs(kTarget).dataInStopsAfter = 300;
    Request r = ReadRequest(kTarget, 512, 512);
    EXPECT_EQ(rig_.Execute(r), SRB_STATUS_SUCCESS);   // set by the status phase
    EXPECT_EQ(r.srb.DataTransferLength, 300u);
    EXPECT_TRUE(PatternAt(r.data.data(), 300, 0));
}

// The target asks for as many bytes as the CDB promises, so the driver must keep supplying them
// after the buffer ends. Reading on past the buffer would send foreign memory, hence the zeros,
// and the reported length stays at the 60 bytes really taken from the caller.
TEST_P(IsaMiniport, DataOutBeyondTheBufferIsZeros)
{
    Start();
    // SEND with a 100-byte parameter list from a 60-byte buffer.
    Request r(kTarget, {0x2A, 0, 0x03, 0, 0, 0, 0, 0, 100, 0}, 60, SRB_FLAGS_DATA_OUT);
    for (uint32_t i = 0; i < 60; ++i)
        r.data[i] = uint8_t(i + 1);
    EXPECT_EQ(rig_.Execute(r), SRB_STATUS_SUCCESS);
    EXPECT_EQ(r.srb.DataTransferLength, 60u);
    ASSERT_EQ(target_.Log().size(), 1u);
    const std::vector<uint8_t>& got = target_.Log()[0].dataOut;
    ASSERT_EQ(got.size(), 100u);
    for (uint32_t i = 0; i < 100; ++i)
        EXPECT_EQ(got[i], i < 60 ? uint8_t(i + 1) : 0) << i;
}

struct StatusCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table can't capture; they reach kTarget
    // because it is a namespace-scope constant.
    void (*arrange)(sim::ScsiBus&, sim::PatternTarget&);
    uint8_t srbStatus;
    uint8_t scsiStatus;
    bool busReset;
};

// Each case arranges one fault and checks both status bytes and whether the bus was reset.
// Failures after selection, a wrong phase or a missing REQ, need a reset to free the bus; failures
// to select leave it alone. Ten lost arbitrations use up the retries, while two rounds with a
// rival are retried until the command succeeds.
TEST_P(IsaMiniport, StatusesAndFailures)
{
    const StatusCase cases[] = {
        {"busy", [](sim::ScsiBus& b, sim::PatternTarget&) { b.Knobs(kTarget).busyCommands = 1; }, SRB_STATUS_BUSY,
         0x08, false},
        {"check condition with sense fetched by the port",
         [](sim::ScsiBus&, sim::PatternTarget& t) { t.FailNext(5); },
         SRB_STATUS_ERROR | SRB_STATUS_AUTOSENSE_VALID, 0x02, false},
        {"wrong phase", [](sim::ScsiBus& b, sim::PatternTarget&) { b.Knobs(kTarget).wrongPhaseAfterCommand = true; },
         SRB_STATUS_ERROR, 4, true},
        {"REQ never comes", [](sim::ScsiBus& b, sim::PatternTarget&) { b.Knobs(kTarget).reqStopsAfterBytes = 3; },
         SRB_STATUS_ERROR, 4, true},
        {"no BSY at selection",
         [](sim::ScsiBus& b, sim::PatternTarget&) { b.Knobs(kTarget).noBsyAtSelection = true; },
         SRB_STATUS_SELECTION_TIMEOUT, 4, false},
        {"lost arbitration ten times", [](sim::ScsiBus& b, sim::PatternTarget&) { b.SetRival(3, 10, true); },
         SRB_STATUS_SELECTION_TIMEOUT, 4, false},
        {"rival on the data lines twice", [](sim::ScsiBus& b, sim::PatternTarget&) { b.SetRival(3, 2, false); },
         SRB_STATUS_SUCCESS, 0, false},
    };
    Start();
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Knobs left from the case before would disturb this one, so they go back to their
        // defaults before arrange sets its own.
        rig_.bus.Knobs(kTarget) = {};
        c.arrange(rig_.bus, target_);
        const uint32_t resets = rig_.bus.Resets();
        Request r = InquiryRequest(kTarget, 36);
        EXPECT_EQ(rig_.Execute(r), c.srbStatus);
        EXPECT_EQ(r.srb.ScsiStatus, c.scsiStatus);
        EXPECT_EQ(rig_.bus.Resets() - resets, c.busReset ? 1u : 0u);
        // Only the check condition case carries this bit. Sense byte 2 holds the sense key, the 5
        // given to FailNext.
        if (c.srbStatus & SRB_STATUS_AUTOSENSE_VALID) {
            EXPECT_EQ(r.sense[2], 5);
        }
    }
    // A plain command after the whole table shows that no failure or reset left the card or the
    // bus stuck.
    rig_.bus.Knobs(kTarget) = {};
    Request after = InquiryRequest(kTarget, 36);
    EXPECT_EQ(rig_.Execute(after), SRB_STATUS_SUCCESS);
}

TEST_P(IsaMiniport, SelectionWaitsForBsyAsTheImageDoes)
{
    Start();
    rig_.bus.Knobs(kTarget).noBsyAtSelection = true;
    // This clears the stall counts as well, so the waits of the initial scan don't add to the
    // exact figures below.
    rig_.port.clearLog();
    Request r = InquiryRequest(kTarget, 36);
    EXPECT_EQ(rig_.Execute(r), SRB_STATUS_SELECTION_TIMEOUT);
    // Both waits last 250 ms: 250 steps of 1000 us or 25000 steps of 10 us. Only the step differs,
    // so the counts tell which loop ran.
    if (Win9x()) {
        EXPECT_EQ(rig_.port.stalls(1000), 250u);
    } else {
        EXPECT_EQ(rig_.port.stalls(10), 25000u);
    }
}

TEST_P(IsaMiniport, FunctionsOtherThanExecute)
{
    Start();
    Request abort(kTarget, {}, 0, 0);
    abort.srb.Function = SRB_FUNCTION_ABORT_COMMAND;
    EXPECT_EQ(rig_.Execute(abort), SRB_STATUS_ABORT_FAILED);

    Request other(kTarget, {}, 0, 0);
    other.srb.Function = SRB_FUNCTION_RELEASE_QUEUE;
    EXPECT_EQ(rig_.Execute(other), SRB_STATUS_INVALID_REQUEST);

    // The count is taken after Start, whose initialisation has already reset the bus once.
    const uint32_t resets = rig_.bus.Resets();
    rig_.port.clearLog();
    Request reset(kTarget, {}, 0, 0);
    reset.srb.Function = SRB_FUNCTION_RESET_BUS;
    EXPECT_EQ(rig_.Execute(reset), SRB_STATUS_SUCCESS);
    EXPECT_EQ(rig_.bus.Resets() - resets, 1u);
    // The reset completes the path's outstanding request with BUS_RESET.
    const auto completions = rig_.Events(kSimEventCompletion);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].code, uint32_t(SRB_STATUS_BUS_RESET));
    EXPECT_EQ(rig_.port.stalls(1000), Older() ? 0u : kSettleStalls);
}

TEST_P(IsaMiniport, ResetBusEntryResetsAndAsksForTheNextRequest)
{
    Start();
    const uint32_t resets = rig_.bus.Resets();
    rig_.port.clearLog();
    EXPECT_TRUE(rig_.port.resetBus(0));
    EXPECT_EQ(rig_.bus.Resets() - resets, 1u);
    EXPECT_EQ(rig_.port.stalls(1000), Older() ? 0u : kSettleStalls);
    const auto notes = rig_.Events(kSimEventNotification);
    ASSERT_FALSE(notes.empty());
    // The request for more work must come last, once the reset has been dealt with, or a new
    // command could arrive too early.
    EXPECT_EQ(notes.back().code, uint32_t(NextRequest));
}

TEST_P(IsaMiniport, DroppedBytesAreNotReported)
{
    Start();
    // The target offers 120 bytes for a 100-byte buffer. The driver has to take the surplus 20 off
    // the bus for the phase to end, but may neither store nor count them.
    rig_.bus.Knobs(kTarget).extraDataIn = 20;
    GuardedBuffer buffer(100);
    Request r = ReadRequest(kTarget, 100, 100);
    r.srb.DataBuffer = buffer.data();
    EXPECT_EQ(rig_.Execute(r), SRB_STATUS_SUCCESS);
    EXPECT_EQ(r.srb.DataTransferLength, 100u);
    EXPECT_TRUE(PatternAt(buffer.data(), 100, 0));
}

TEST_P(IsaMiniport, ResidualCountAboveABlockStaysInsideTheBuffer)
{
    Start();
    // The card claims 255 bytes are waiting, more than a block holds. The target sends 128 + 44 =
    // 172, so one full block is stored and the rest is cut to 128, giving the 256 expected below.
    // Only the 172 bytes really sent can be compared with the pattern.
    rig_.Card().knobs.residualOverride = 255;
    rig_.bus.Knobs(kTarget).dataInStopsAfter = 128 + 44;
    GuardedBuffer buffer(256);
    Request r = ReadRequest(kTarget, 256, 256);
    r.srb.DataBuffer = buffer.data();
    EXPECT_EQ(rig_.Execute(r), SRB_STATUS_SUCCESS);
    EXPECT_EQ(r.srb.DataTransferLength, 256u);   // the count read, at most a block
    EXPECT_TRUE(PatternAt(buffer.data(), 172, 0));
}

TEST_P(IsaMiniport, StuckHostBufferEndsInThePhaseFailurePath)
{
    Start();
    rig_.Card().knobs.hostBufferStuck = true;
    const uint32_t resets = rig_.bus.Resets();
    const uint64_t before = rig_.port.clock();
    // 256 bytes is the shortest read that goes through the host buffer on both cards; a smaller
    // one would miss the stuck buffer on the newer card.
    Request r = ReadRequest(kTarget, 256, 256);
    EXPECT_EQ(rig_.Execute(r), SRB_STATUS_ERROR);
    EXPECT_EQ(rig_.bus.Resets() - resets, 1u);
    // Bounded by the REQ wait: about nine virtual seconds (plus the settle).
    EXPECT_LT(rig_.port.clock() - before, 20000000u);
    rig_.Card().knobs.hostBufferStuck = false;
    Request after = InquiryRequest(kTarget, 36);
    EXPECT_EQ(rig_.Execute(after), SRB_STATUS_SUCCESS);
}

// Each suite needs its own instantiation. Fixtures derived from IsaMiniport inherit its helpers
// but not its tests, so these don't run again for them.
INSTANTIATE_TEST_SUITE_P(Images, IsaMiniport, ::testing::Values(kZr27Nt, kZr27Win9x, kZr25Nt), ImageName);

// ---- the newer card only

class NewerCard : public IsaMiniport {};

struct WidthCase {
    const char* name;
    uint16_t inquiryLength;
    bool corrupt16;
    size_t inquiries;      // INQUIRY commands on the bus
    bool sixteenAfter;     // a later block read is 16 bits wide
};

// An INQUIRY of 128 bytes or more makes the driver send a second one to compare transfer widths,
// which is why the longer cases expect two on the bus. If the 16-bit data is bad, later block
// reads must use 8 bits.
TEST_P(NewerCard, TransferWidthCheckRunsOnInquiryOnly)
{
    const WidthCase cases[] = {
        {"36 bytes start no check", 36, false, 1, true},
        {"128 bytes start it, 16 bits kept", 128, false, 2, true},
        {"256 bytes on a sound card keep 16 bits", 256, false, 2, true},
        {"corrupted 16-bit reads fall back to 8 bits", 256, true, 2, false},
    };
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The chosen width outlasts the request, so each case loads the driver afresh on a rig of
        // its own. TearDown looks only at rig_, so this rig's violations are checked at the end of
        // the loop.
        Rig rig(GetParam());
        ASSERT_TRUE(rig.Bind());
        sim::PatternTarget target;
        rig.bus.Attach(kTarget, &target);
        rig.Card().knobs.corrupt16BitReads = c.corrupt16;
        ASSERT_TRUE(rig.Start());
        target.ClearLog();

        Request inquiry = InquiryRequest(kTarget, c.inquiryLength);
        EXPECT_EQ(rig.Execute(inquiry), SRB_STATUS_SUCCESS);
        size_t inquiries = 0;
        for (const auto& r : target.Log())
            inquiries += r.cdb[0] == 0x12;
        EXPECT_EQ(inquiries, c.inquiries);
        // The caller must get correct data even when the check met corrupted 16-bit reads.
        for (uint32_t i = 1; i < c.inquiryLength; ++i)
            ASSERT_EQ(inquiry.data[i], sim::PatternTarget::InquiryByte(i)) << i;

        // Sampled after the INQUIRY so that 16-bit reads made by the check itself don't count.
        const uint32_t reads16 = rig.Card().Reads16();
        Request read = ReadRequest(kTarget, 512, 512);
        EXPECT_EQ(rig.Execute(read), SRB_STATUS_SUCCESS);
        EXPECT_EQ(rig.Card().Reads16() > reads16, c.sixteenAfter);
        EXPECT_TRUE(PatternAt(read.data.data(), 512, 0));
        EXPECT_EQ(rig.Violations(), "");
    }
}

// Both reads are long enough for block transfer. A repeated read would take the next stretch of
// the target's stream, so besides the opcode count the second read must start exactly at offset
// 1024.
TEST_P(NewerCard, NoReadRunsTwice)
{
    Start();
    Request read = ReadRequest(kTarget, 1024, 1024);
    EXPECT_EQ(rig_.Execute(read), SRB_STATUS_SUCCESS);
    EXPECT_EQ(CountOpcode(0x28), 1u);
    EXPECT_TRUE(PatternAt(read.data.data(), 1024, 0));
    // The transfer length is in CDB bytes 2 to 4: 00 01 00 is 256.
    Request read6(kTarget, {0x08, 0, 0, 0x01, 0x00, 0}, 256, SRB_FLAGS_DATA_IN);
    EXPECT_EQ(rig_.Execute(read6), SRB_STATUS_SUCCESS);
    EXPECT_EQ(CountOpcode(0x08), 1u);
    EXPECT_TRUE(PatternAt(read6.data.data(), 256, 1024));
}

TEST_P(NewerCard, AnAddressInUseMovesTheCardOnWithInterruptsOff)
{
    // Occupies all 32 ports of the first address. It has to be attached, and tracing switched on,
    // before Start, because the address search runs while the driver loads.
    sim::FixedIoDevice other(0x340, 32, 0x00);
    rig_.port.attachIo(&other);
    rig_.port.tracePorts(TRUE);
    Start();
    EXPECT_EQ(rig_.Adapter().rangeStart, 0x320u);
    EXPECT_EQ(rig_.Adapter().context, 1u);
    EXPECT_EQ(rig_.NewerCard().Base(), 0x320u);
    // A device that already owns the address may be probed only by reads.
    EXPECT_EQ(other.Writes(), 0u);
    // Every write to the programming ports happens between cli and sti.
    bool enabled = true;
    size_t programWrites = 0, flagChanges = 0;
    for (const auto& e : rig_.Log()) {
        if (e.kind == kSimEventInterruptFlag) {
            enabled = e.value != 0;
            ++flagChanges;
        }
        if (e.kind == kSimEventPortWrite && (e.code == 0x379 || e.code == 0x779)) {
            ++programWrites;
            EXPECT_FALSE(enabled) << "write to 0x" << std::hex << e.code;
        }
    }
    EXPECT_TRUE(enabled);
    EXPECT_GE(flagChanges, 4u);
    // Two clears (one per address tried) and one move, six bytes each.
    EXPECT_EQ(programWrites, 3u * 6u);
}

TEST_P(NewerCard, WithoutACardNothingIsFound)
{
    // Load is used in place of Start, and no card answers at any candidate address.
    EXPECT_EQ(rig_.Load(), LONG(0xC000000E));
    const ScsiPortSimAdapter a = rig_.Adapter();
    EXPECT_FALSE(a.found);
    EXPECT_EQ(a.context, 0u);
    // Each candidate's three mappings were released once.
    EXPECT_EQ(rig_.Events(kSimEventMap).size(), rig_.Events(kSimEventUnmap).size());
}

INSTANTIATE_TEST_SUITE_P(Images, NewerCard, ::testing::Values(kZr27Nt, kZr27Win9x), ImageName);

// ---- the older card only

class OlderCard : public IsaMiniport {};

TEST_P(OlderCard, RefusesAChipPassingTheNewerChipsTest)
{
    // The other chip sits at the older card's own address on the same bus, so only the chip test
    // can tell them apart and the driver must decline it.
    sim::Zr27Card newer(rig_.bus, kOlderCardBase);
    rig_.port.attachIo(&newer);
    EXPECT_EQ(rig_.Load(), LONG(0xC000000E));
    EXPECT_FALSE(rig_.Adapter().found);
}

TEST_P(OlderCard, LongReadGoesAsAFullGroupThenTheRest)
{
    Start();
    // 262444 bytes: a full group of 2048 blocks, then 2 more blocks, then 44 bytes by programmed
    // input. The block count is therefore 2050, and the pattern check would show bytes lost or
    // repeated where the group ends.
    const uint32_t length = 2048 * 128 + 2 * 128 + 44;
    const uint64_t blocks = rig_.Card().BlocksFilled();
    Request r = ReadRequest(kTarget, length, length);
    EXPECT_EQ(rig_.Execute(r), SRB_STATUS_SUCCESS);
    EXPECT_EQ(r.srb.DataTransferLength, length);
    EXPECT_EQ(rig_.Card().BlocksFilled() - blocks, 2050u);
    EXPECT_TRUE(PatternAt(r.data.data(), length, 0));
}

INSTANTIATE_TEST_SUITE_P(Images, OlderCard, ::testing::Values(kZr25Nt), ImageName);

}  // namespace

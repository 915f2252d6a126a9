// The diagnostic's test scan: on the simulated scanner, and on a scripted
// target failing each step in turn.
#include <functional>
#include <map>

#include "usd_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A target that answers good (data in filled with zeros, INQUIRY byte 4
// from additionalLength) unless a rule for the opcode's n-th command says
// otherwise.
class ScriptedTarget final : public sim::ScsiTarget {
public:
    using Rule = std::function<uint8_t(uint32_t occurrence)>;   // SCSI status byte

    // Type 6 is the SCSI peripheral device type for scanners.
    uint8_t PeripheralDeviceType() const noexcept override { return 6; }
    // Every command is recorded before its rule is looked up, so log, lengths and sent also hold
    // the ones answered with an error. The three vectors grow by one entry per command and
    // therefore share an index; a command without data out gets an empty entry in sent to keep
    // them in step.
    sim::ScsiReply Execute(const sim::ScsiCommand& command) noexcept override
    {
        sim::ScsiReply reply;
        const uint8_t opcode = command.cdb[0];
        log.push_back(Bytes(command.cdb, command.cdb + command.cdbLength));
        lengths.push_back(command.dataLength);
        sent.push_back(command.direction == sim::DataDirection::Out
                           ? Bytes(command.data, command.data + command.dataLength)
                           : Bytes());
        // Numbered from 0 and separately for each opcode: a rule's n == 7 for 0x28 means the
        // eighth READ, however many other commands came between.
        const uint32_t occurrence = counts[opcode]++;
        if (auto rule = rules.find(opcode); rule != rules.end())
            reply.status = rule->second(occurrence);
        // 0x70 is the response code for current errors in fixed-format sense.
        if (reply.status == sim::kStatusCheckCondition)
            reply.sense[0] = 0x70;
        // Only a good data-in command touches the caller's buffer and reports a count. After an
        // error status the buffer keeps what it held and dataInCount stays at its initial value.
        if (reply.status == sim::kStatusGood && command.direction == sim::DataDirection::In) {
            std::fill(command.data, command.data + command.dataLength, 0);
            if (opcode == 0x12 && command.dataLength > 4)
                command.data[4] = additionalLength;
            reply.dataInCount = command.dataLength;
        }
        return reply;
    }
    Bytes Opcodes() const
    {
        Bytes ops;
        for (const Bytes& cdb : log)
            ops.push_back(cdb[0]);
        return ops;
    }

    std::map<uint8_t, Rule> rules;
    std::map<uint8_t, uint32_t> counts;
    std::vector<Bytes> log;
    std::vector<uint32_t> lengths;
    std::vector<Bytes> sent;   // data out
    // INQUIRY byte 4 counts the bytes after itself, so the full answer has 5 + 31 = 36 bytes.
    uint8_t additionalLength = 31;
};

constexpr uint8_t kGood = sim::kStatusGood;
constexpr uint8_t kBusy = sim::kStatusBusy;
constexpr uint8_t kCheck = sim::kStatusCheckCondition;
constexpr uint8_t kConflict = sim::kStatusReservationConflict;   // a plain error: SRB status 4 without sense

class Diagnostic : public UsdFixture {
protected:
    // Filling the structure with 0xEE first means a result field that Diagnostic leaves alone
    // reads 0xEEEEEEEE, so a test expecting zero or a step code fails. Only dwSize is valid on
    // entry.
    HRESULT Run(StiDiag* diag)
    {
        std::memset(diag, 0xEE, sizeof *diag);
        diag->dwSize = sizeof *diag;
        return usd_->Diagnostic(diag);
    }
    void UseScript() { build_.attach(veskusd_test::kPortAnsi, &script_); }

    ScriptedTarget script_;
};

// GCC 12 misreads the inlined vector insertion's move as out of bounds.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
TEST_F(Diagnostic, HealthyScannerPassesTheTestScan)
{
    StiDiag diag;
    ASSERT_EQ(Run(&diag), S_OK) << "step " << diag.sErrorInfo.dwVendorError << " ops " << testing::PrintToString(scanner_.Opcodes());
    EXPECT_EQ(diag.dwStatusMask, 0u);
    EXPECT_EQ(diag.sErrorInfo.dwVendorError, 0u);
    const std::vector<sim::CdbLogEntry> log = scanner_.Log();
    // In order: ready check, short and full INQUIRY, SET WINDOW, SCAN, the wait after SCAN, 30
    // READs, the wait after them, and 0x31 to park.
    Bytes expected = {0x00, 0x12, 0x12, 0x24, 0x1B, 0x00};
    expected.insert(expected.end(), 30, 0x28);
    expected.insert(expected.end(), {0x00, 0x31});
    EXPECT_EQ(scanner_.Opcodes(), expected);
    const std::vector<sim::SimWindow> windows = scanner_.Windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].descriptor.size(), 49u);
    EXPECT_EQ(windows[0].xResolution, 300);
    EXPECT_EQ(windows[0].yResolution, 300);
    // Window sizes are in 1/1200 inch: 4800 is 4 inches and 1200 is 1 inch, which at 300 dpi makes
    // 1200 pixels by 300 lines.
    EXPECT_EQ(windows[0].width, 4800u);
    EXPECT_EQ(windows[0].length, 1200u);
    EXPECT_EQ(windows[0].composition, 2);
    EXPECT_EQ(windows[0].bitsPerPixel, 8);
    // At 8 bits a pixel a line is 1200 bytes, so 300 lines are 360000 bytes, the same as 30 reads
    // of 12000 bytes or 10 lines each.
    EXPECT_EQ(scanner_.ImageBytesRead(), 30u * 12000u);
    const std::vector<scsiscan::LogEntry> requests = driver_->Log();
    ASSERT_GE(requests.size(), 4u);
    // Requests are numbered from the first ready check at 0, which puts SET WINDOW at 3. Its
    // length 57 is the 8-byte list header plus the 49-byte descriptor.
    EXPECT_EQ(requests[3].cdb, (Bytes{0x24, 0, 0, 0, 0, 0, 0, 0, 57, 0}));
    EXPECT_EQ(requests[3].bufferLength, 57u);
    EXPECT_EQ(requests[1].cdb, (Bytes{0x12, 0, 0, 0, 5, 0}));
    // The first READ, after SCAN at 4 and the wait at 5. Its transfer length sits in bytes 6 to 8,
    // high byte first: 0x002EE0 is 12000.
    EXPECT_EQ(requests[6].cdb, (Bytes{0x28, 0, 0, 0, 0, 0, 0, 0x2E, 0xE0, 0}));
}
#pragma GCC diagnostic pop

TEST_F(Diagnostic, SendsTheWindowListAndReadsThirtyTimes)
{
    UseScript();
    StiDiag diag;
    ASSERT_EQ(Run(&diag), S_OK);
    ASSERT_EQ(script_.counts[0x28], 30u);
    // Header with the descriptor length 49, then the window: 300 dpi, 4 by
    // 1 inch in 1/1200 inch, gray 8 bits, byte 29 = 3 and the vendor bytes.
    Bytes list(57, 0);
    list[7] = 49;
    uint8_t* w = list.data() + 8;
    // Fields of more than one byte go high byte first: 0x012C is 300, and below 0x12C0 is 4800 and
    // 0x04B0 is 1200.
    w[2] = 0x01, w[3] = 0x2C, w[4] = 0x01, w[5] = 0x2C;
    w[16] = 0x12, w[17] = 0xC0;   // width 4800
    w[20] = 0x04, w[21] = 0xB0;   // length 1200
    w[25] = 2, w[26] = 8, w[29] = 3;
    w[40] = 1, w[42] = 255, w[46] = 15, w[47] = 17, w[48] = 1;
    for (size_t i = 0; i < script_.log.size(); ++i) {
        if (script_.log[i][0] == 0x24) {
            EXPECT_EQ(script_.sent[i], list);
        }
        if (script_.log[i][0] == 0x28) {
            EXPECT_EQ(script_.lengths[i], 12000u);
        }
    }
    // The second INQUIRY takes its length from the first one's answer: 31 in byte 4, plus the 5
    // bytes up to and including it, gives 36.
    EXPECT_EQ(script_.log[2], (Bytes{0x12, 0, 0, 0, 36, 0}));
}

// 255 + 5 would be 260, which the length byte of the 6-byte CDB cannot hold; cut to its low byte
// it would ask for just 4. The request has to stop at 255, and the buffer length has to match it.
TEST_F(Diagnostic, SecondInquiryAsksAtMostOneCdbByte)
{
    UseScript();
    script_.additionalLength = 255;
    StiDiag diag;
    ASSERT_EQ(Run(&diag), S_OK);
    EXPECT_EQ(script_.log[2], (Bytes{0x12, 0, 0, 0, 255, 0}));
    EXPECT_EQ(script_.lengths[2], 255u);
}

TEST_F(Diagnostic, BusyForTwentySecondsFailsAfterFifteenTries)
{
    UseScript();
    veskusd_test::TestBuild& build = build_;
    // The rule reads the virtual clock on each command, so the device would turn ready at 20000
    // ms. The tries run out first: 15 commands have 14 one-second waits between them, which is
    // 14000 ms.
    script_.rules[0x00] = [&build](uint32_t) { return build.Counters().virtualMs < 20000 ? kBusy : kGood; };
    StiDiag diag;
    EXPECT_EQ(Run(&diag), E_FAIL);
    EXPECT_EQ(diag.sErrorInfo.dwGenericError, E_FAIL);
    EXPECT_EQ(diag.sErrorInfo.dwVendorError, 11u);
    EXPECT_EQ(script_.Opcodes(), Bytes(15, 0x00));
    EXPECT_EQ(build_.Counters().virtualMs, 14000u);
    DWORD last = 0;
    EXPECT_EQ(usd_->GetLastError(&last), S_OK);
    EXPECT_EQ(HRESULT(last), E_FAIL);
    EXPECT_EQ(usd_->DeviceReset(), E_FAIL);   // an HRESULT stays as it is
}

// One failure and the step code it must leave in dwVendorError. The rule covers a single opcode;
// the other commands answer good, so the scan gets as far as the step under test.
struct StepCase {
    const char* name;
    uint8_t opcode;
    std::function<uint8_t(uint32_t)> rule;
    DWORD step;
};

TEST_F(Diagnostic, EachStepsFailureGivesItsCode)
{
    const auto always = [](uint8_t status) { return [status](uint32_t) { return status; }; };
    // TEST UNIT READY: the first is the ready check, the second the wait
    // after SCAN, the later ones the wait after the reads.
    const auto afterScan = [](uint8_t status) {
        return [status](uint32_t n) { return n == 0 ? kGood : status; };
    };
    const auto afterReads = [](uint8_t status) {
        return [status](uint32_t n) { return n < 2 ? kGood : status; };
    };
    // The waits after SCAN and after the reads tell an error (31, 41) from a device that stays
    // busy (32, 42). The first ready check has one code for both: 11 here for a conflict, and also
    // 11 in the fifteen-tries test for busy.
    const StepCase cases[] = {
        {"not ready", 0x00, always(kConflict), 11},
        {"inquiry", 0x12, always(kConflict), 12},
        {"full inquiry", 0x12, [](uint32_t n) { return n == 0 ? kGood : kConflict; }, 13},
        {"set window", 0x24, always(kCheck), 20},
        {"scan", 0x1B, always(kBusy), 30},
        {"not ready after scan", 0x00, afterScan(kConflict), 31},
        {"busy after scan", 0x00, afterScan(kBusy), 32},
        {"read", 0x28, [](uint32_t n) { return n == 7 ? kBusy : kGood; }, 40},
        {"error after reads", 0x00, afterReads(kConflict), 41},
        {"busy after reads", 0x00, afterReads(kBusy), 42},
        {"park", 0x31, always(kCheck), 50},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new target for each case starts its command counts at 0, which the rules that depend
        // on n need.
        ScriptedTarget script;
        script.rules[c.opcode] = c.rule;
        build_.attach(veskusd_test::kPortAnsi, &script);
        StiDiag diag;
        EXPECT_EQ(Run(&diag), E_FAIL);
        EXPECT_EQ(diag.sErrorInfo.dwVendorError, c.step);
        // The port must let go of the target before it is destroyed at the end of this pass.
        build_.attach(veskusd_test::kPortAnsi, nullptr);
    }
}

TEST_F(Diagnostic, ChecksDuringTheReadsAndAfterThemAreWaitedOut)
{
    UseScript();
    // Every odd-numbered READ, 15 of the 30, ends in CHECK CONDITION. The count below stays at 30,
    // so a checked READ is neither repeated nor a reason to stop.
    script_.rules[0x28] = [](uint32_t n) { return n % 2 ? kCheck : kGood; };
    // Commands 0 and 1 are the ready check and the wait after SCAN. In the wait after the reads, 2
    // and 3 get a check and 4 is good: five in all, with two one-second waits, so the checked
    // READs add no waiting.
    script_.rules[0x00] = [](uint32_t n) { return n == 2 || n == 3 ? kCheck : kGood; };
    StiDiag diag;
    ASSERT_EQ(Run(&diag), S_OK);
    EXPECT_EQ(script_.counts[0x28], 30u);
    EXPECT_EQ(script_.counts[0x00], 5u);
    EXPECT_EQ(build_.Counters().virtualMs, 2000u);
}

}  // namespace

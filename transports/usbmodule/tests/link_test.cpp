// The link test: bridge set-up, identity, firmware reset and the first
// TEST UNIT READY, request by request; what it writes to ppdrv.ini; the
// bridges and firmwares it refuses; the time-out floors.
#include "usbmodule_fixture.h"

namespace {

using LinkTest = UsbModuleTest;

// The sequence that opens each bridge set-up. The identity request is not part of it, so the
// callers add it.
std::vector<Request> InitBridgeRequests()
{
    return {{kFnMax, 0, 0}, {kFnStatus, 0, 0}, Control(0x04), Mode(0x02)};
}

// Raising the request from idle and waiting for USB enable.
std::vector<Request> RequestUsbMode()
{
    // Control 0x0C raises the request line and 0x04 lowers it again once the poll has seen the
    // answer.
    return {Poll(), Control(0x0C), Poll(), Control(0x04)};
}

// The command does not build on the state the link left behind: it repeats the set-up, the
// identity check and the change to USB mode before sending its six bytes and fetching one status
// byte.
std::vector<Request> TestUnitReadyRequests()
{
    std::vector<Request> r = InitBridgeRequests();
    r.push_back({kFnIds, 0, 0});
    for (const Request& q : {Mode(0x02), Poll()})
        r.push_back(q);
    for (const Request& q : RequestUsbMode())
        r.push_back(q);
    for (const Request& q : {Mode(0x16), Request{kFnSetup, 0, 0}, Request{kFnOutLength, 6, 0}, Poll(),
                             Request{kFnSetup, 0, 0}, Request{kFnInLength, 1, 0}})
        r.push_back(q);
    return r;
}

struct LinkCase {
    const char* name;
    sim::FirmwareState firmware;
    // Only the requests between the identity check and TEST UNIT READY; the rest of the sequence
    // is the same for each firmware state.
    std::vector<Request> reset;
};

class LinkSequence : public UsbModuleTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkSequence, RunsTheHandshakesInOrder)
{
    bridge_->SetFirmwareState(GetParam().firmware);
    ASSERT_TRUE(Link()) << Describe();
    std::vector<Request> expected = InitBridgeRequests();
    expected.push_back({kFnIds, 0, 0});
    for (const Request& q : GetParam().reset)
        expected.push_back(q);
    for (const Request& q : TestUnitReadyRequests())
        expected.push_back(q);
    // The whole list is compared, so an extra, missing or swapped request fails the test even if
    // the link works.
    EXPECT_EQ(Requests(), expected);

    // One command block out, one status byte in, each with its own opens.
    const auto out = Events(sim::BridgeEvent::BulkOut);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].length, 6u);
    ASSERT_EQ(Events(sim::BridgeEvent::BulkIn).size(), 1u);
    EXPECT_EQ(bridge_->LastCdb(), Bytes(6, 0));
    // The device and both pipes are opened together and closed together, which makes three closes
    // for each device opened.
    EXPECT_EQ(Events(sim::BridgeEvent::OpenDevice).size(), Events(sim::BridgeEvent::OpenPipeOut).size());
    EXPECT_EQ(Events(sim::BridgeEvent::OpenDevice).size() * 3, Events(sim::BridgeEvent::Close).size());
    EXPECT_EQ(bridge_->OpenHandles(), 0);
}

std::vector<Request> Join(std::initializer_list<std::vector<Request>> parts)
{
    std::vector<Request> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The same raise and release as in RequestUsbMode but without the leading poll, which the cases
// below list separately.
const std::vector<Request> kResetRequest = {Control(0x0C), Poll(), Control(0x04)};
// Its read with both words zero differs from a poll, whose second word is 4.
// EndlessClearingStepEndsAsAResetTimeOut counts these reads to count the passes.
const std::vector<Request> kClearingStep = {Mode(0x16), {kFnSetup, 0, 0}, {kFnRead, 0, 0}, Mode(0x02), Poll()};

INSTANTIATE_TEST_SUITE_P(
    Firmware, LinkSequence,
    ::testing::Values(
        // Idle: raise USB mode, then the reset request.
        LinkCase{"Idle", sim::FirmwareState::Idle, Join({{Mode(0x02), Poll()}, RequestUsbMode(), {Poll()}, kResetRequest})},
        // Left in USB mode: straight to the reset request.
        LinkCase{"InUsbMode", sim::FirmwareState::UsbMode, Join({{Mode(0x02), Poll(), Poll()}, kResetRequest})},
        // nFault left high: the clearing step, then from the start.
        LinkCase{"FaultSet", sim::FirmwareState::FaultSet,
                 Join({{Mode(0x02), Poll(), Poll()}, kClearingStep, {Poll()}, RequestUsbMode(), {Poll()},
                       kResetRequest})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkTest, WritesPortTypeAndTheMappedPortAddress)
{
    // Values 1 to 3 are kept; a missing one and 7, which is out of range, both become 2.
    const struct {
        const char* configured;
        const char* written;
    } cases[] = {{nullptr, "2"}, {"1", "1"}, {"2", "2"}, {"3", "3"}, {"7", "2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured ? c.configured : "none");
        // The link writes PortAddr back, so without clearing, the value from one case would carry
        // over into the next.
        ClearSettings();
        if (c.configured)
            Set("PortAddr", c.configured);
        ASSERT_TRUE(Link());
        EXPECT_EQ(Get("PortType"), "2");
        EXPECT_EQ(Get("PortAddr"), c.written);
    }
}

struct RefusedCase {
    const char* name;
    void (*shape)(sim::UsbBridgeKnobs&);
    bool linked;
};

class LinkBridge : public UsbModuleTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(LinkBridge, AnswersByWhatTheBridgeDoes)
{
    GetParam().shape(bridge_->Knobs());
    EXPECT_EQ(Link(), GetParam().linked);
    // A command after a refused link must fail with 4 and not work on a half-made connection.
    const WORD answer = Run({0x00, 0, 0, 0, 0, 0});
    EXPECT_EQ(answer, GetParam().linked ? 0 : 4);
    // Holds for the refused cases as well: each way out of the link has to close what it opened.
    EXPECT_EQ(bridge_->OpenHandles(), 0);
}

// Each bit of presentDevices stands for one device number. Seven is found, while ten lies beyond
// the numbers tried. One missed reset still links, but one that never answers does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkBridge,
    ::testing::Values(
        RefusedCase{"NoDevice", [](sim::UsbBridgeKnobs& k) { k.presentDevices = 0; }, false},
        RefusedCase{"DeviceSeven", [](sim::UsbBridgeKnobs& k) { k.presentDevices = 1 << 7; }, true},
        RefusedCase{"DeviceTenIsNotTried", [](sim::UsbBridgeKnobs& k) { k.presentDevices = 1 << 10; }, false},
        RefusedCase{"OtherVendor", [](sim::UsbBridgeKnobs& k) { k.vendorId = 0x1234; }, false},
        RefusedCase{"OtherProduct", [](sim::UsbBridgeKnobs& k) { k.productId = 0x1234; }, false},
        RefusedCase{"DeviceStatusFails", [](sim::UsbBridgeKnobs& k) { k.failFunction = kFnStatus, k.failStatus = 0xC0000001, k.failCount = 99; }, false},
        RefusedCase{"MaximumZero", [](sim::UsbBridgeKnobs& k) { k.maxTransfer = 0; }, true},
        // A reset that times out goes on to TEST UNIT READY, which decides.
        RefusedCase{"ResetTimesOutOnce", [](sim::UsbBridgeKnobs& k) { k.faultNeverComes = 1; }, true},
        RefusedCase{"ResetNeverAnswers", [](sim::UsbBridgeKnobs& k) { k.faultNeverComes = 255; }, false},
        RefusedCase{"UsbEnableNeverComes", [](sim::UsbBridgeKnobs& k) { k.enableNeverComes = 1; }, false},
        RefusedCase{"StatusNeverComes", [](sim::UsbBridgeKnobs& k) { k.statusNeverComes = 1; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkTest, DeviceSevenIsFoundAfterTryingZeroToSix)
{
    bridge_->Knobs().presentDevices = 1 << 7;
    ASSERT_TRUE(Link());
    // The failed tries at 0 to 6 leave no open entries in the log, and later opens have to go
    // straight to the number that was found.
    for (const sim::BridgeLogEntry& e : Events(sim::BridgeEvent::OpenDevice))
        EXPECT_EQ(e.value, 7u);
}

// A firmware whose clearing step always sends the reset back to its start.
TEST_F(LinkTest, EndlessClearingStepEndsAsAResetTimeOut)
{
    bridge_->Knobs().requestRaisesFault = 1;
    EXPECT_FALSE(Link());
    size_t clearing = 0;
    for (const Request& r : Requests())
        clearing += r == Request{kFnRead, 0, 0};
    // Ten passes are the limit. Without one, a firmware that raises the fault each time would keep
    // the link test running for ever.
    EXPECT_EQ(clearing, 10u);
}

// The span of the first wait for a line that never comes.
uint32_t FirstWaitSpan(const std::vector<sim::BridgeLogEntry>& log, Request before)
{
    // Finds the given request, then measures from the first poll after it to the last one before
    // another kind of control request. The result is 0 if the request is not found or no poll
    // follows it.
    size_t at = 0;
    while (at < log.size() && !(log[at].event == sim::BridgeEvent::Control && log[at].function == before.function &&
                                log[at].word0 == before.word0 && log[at].word1 == before.word1))
        ++at;
    uint32_t first = 0, last = 0;
    bool started = false;
    for (size_t i = at + 1; i < log.size(); ++i) {
        const sim::BridgeLogEntry& e = log[i];
        if (e.event != sim::BridgeEvent::Control)
            continue;
        // A poll is a read with 4 as its second word; anything else ends the wait. Other events in
        // between, such as opens and closes, are passed over above.
        if (e.function != kFnRead || e.word1 != 4)
            break;
        if (!started)
            first = e.time, started = true;
        last = e.time;
    }
    return last - first;
}

// The value is what goes into ppdrv.ini, the limit is the wait in milliseconds that must come out
// of it.
struct FloorCase {
    const char* value;
    uint32_t limit;
};

class ResetTimeOut : public UsbModuleTest, public ::testing::WithParamInterface<FloorCase> {};

TEST_P(ResetTimeOut, HasAFloorOfTwoHundredMs)
{
    Set("WaitResetTimeOut", GetParam().value);
    bridge_->Knobs().faultNeverComes = 1;   // the link's reset request
    // The answer is left unchecked, because a single reset time-out does not by itself decide
    // whether the link succeeds.
    Link();
    // From the reset request (the link's second raise) to its last poll.
    std::vector<sim::BridgeLogEntry> log = bridge_->Log();
    size_t raises = 0, at = 0;
    // The first raise asks for USB mode and the second is the reset request, the one whose answer
    // never comes.
    for (; at < log.size(); ++at) {
        const auto& e = log[at];
        if (e.event == sim::BridgeEvent::Control && e.function == kFnWrite && e.word0 == 0x0C && ++raises == 2)
            break;
    }
    // Cut here so that FirstWaitSpan, which takes the first match, begins at the second raise.
    log.erase(log.begin(), log.begin() + at);
    const uint32_t span = FirstWaitSpan(log, Control(0x0C));
    EXPECT_GE(span, GetParam().limit);
    // Two milliseconds of slack, since the clock moves in steps and the last poll may come just
    // after the limit.
    EXPECT_LE(span, GetParam().limit + 2);
}

INSTANTIATE_TEST_SUITE_P(Settings, ResetTimeOut, ::testing::Values(FloorCase{"50", 200}, FloorCase{"700", 700}));

class StatusTimeOut : public UsbModuleTest, public ::testing::WithParamInterface<FloorCase> {};

// A status that never comes: the phase's 30 s hold as many waits as the
// limit allows, each logged.
TEST_P(StatusTimeOut, HasAFloorOfOneSecond)
{
    Set("WaitStatusTimeOut", GetParam().value);
    Set("WriteCommandToFile", "1");
    Linked();
    bridge_->Knobs().statusNeverComes = 1;
    EXPECT_EQ(Run({0x16, 0, 0, 0, 0, 0}), 4);
    const std::string log = FileText(WindowsFile("8800SU.TXT"));
    const std::string line = "\r\nGet status: wait nFault high time out!";
    size_t waits = 0;
    // Moving on by one character after each match is enough to find the next without counting the
    // same line twice.
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++waits;
    // The bounds allow for polling time in each wait. With a limit of 1000 they are 30000 / 1002 =
    // 29 and 31; with 2500 they are 11 and 13.
    EXPECT_GE(waits, 30000 / (GetParam().limit + 2));
    EXPECT_LE(waits, 30000 / GetParam().limit + 1);
    DeleteFileA(WindowsFile("8800SU.TXT").c_str());
}

// A configured 10 is lifted to the floor of 1000, while 2500 lies above it and is used unchanged.
INSTANTIATE_TEST_SUITE_P(Settings, StatusTimeOut, ::testing::Values(FloorCase{"10", 1000}, FloorCase{"2500", 2500}));

}  // namespace

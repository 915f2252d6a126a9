/*
 * Drives the source through its TWAIN entry point and checks return codes, condition codes, state
 * changes and the calls that reach the program behind it. Tests set results and preconditions in
 * the shared control object, send triplets through the fixture's host or straight to the entry
 * function, then read the counters and values left in control. A large table covers triplets in
 * states 4, 5 and 6, and single tests follow longer sequences. Control has to be set before the
 * step that reads it, and the tables reset it before each row.
 */
#include "source_fixture.h"

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

namespace {

// An opening identity and the host kind it must give. Kind 4 is the result when no rule matches.
struct HostCase {
    const char* manufacturer;
    const char* family;
    const char* product;
    int kind;
};

// GoogleTest finds this overload through the argument's namespace and uses it to print the
// parameter; without it a failure would show raw bytes.
void PrintTo(const HostCase& c, std::ostream* os)
{
    *os << c.manufacturer << "/" << c.family << "/" << c.product;
}

class HostKinds : public SourceTest, public ::testing::WithParamInterface<HostCase> {};

// Reads the kind as it stood during the open step, so recognition has to be finished before that
// step runs.
TEST_P(HostKinds, RecognisedFromTheOpeningIdentity)
{
    const HostCase& c = GetParam();
    Open(c.manufacturer, c.family, c.product);
    EXPECT_EQ(control.hostKindAtOpen, c.kind);
}

// Matching is case-sensitive and tolerates text after the expected name: the lower-case
// manufacturer with a suffix is still kind 1, but its capitalised form is 4. Kind 2 needs more
// than the manufacturer, since the same one with another family falls to 4.
INSTANTIATE_TEST_SUITE_P(
    Identities, HostKinds,
    ::testing::Values(HostCase{"Any", "Editors", "Photoshop", 0}, HostCase{"Any", "Editors", "Photoshop Elements", 0},
                      HostCase{"vuzadado", "Kit", "Processor", 1}, HostCase{"vuzadado GmbH", "", "x", 1},
                      HostCase{"Vuzadado", "Kit", "Processor", 4},
                      HostCase{"Brevanta", "Send2Sheet", "FolioDock", 2},
                      HostCase{"Brevanta Ltd", "Send2Sheet Pro", "FolioDock 2", 2},
                      HostCase{"Brevanta", "Other", "FolioDock", 4},
                      HostCase{"Reader", "OCR", "OmniPage Limited Edition", 3},
                      HostCase{"Reader", "OCR", "OmniPage Limited Edition 2", 3},
                      HostCase{"Reader", "OCR", "OmniPage Pro", 4}, HostCase{"Any", "Any", "photoshop", 4}));

// One triplet and what it gives in TWAIN states 4, 5 and 6.
struct Outcome {
    TW_UINT16 rc;
    TW_UINT16 cc;
    int stateAfter;
};
// Stands in an rc field to leave out that state for a triplet. It marks the native and file
// transfers in state 6, which are not run from the table.
constexpr TW_UINT16 kSkip = 0xFFFF;

struct TripletCase {
    const char* name;
    TW_UINT32 dg;
    TW_UINT16 dat;
    TW_UINT16 msg;
    // Indexed by state minus 4, so the order is state 4, 5, 6.
    Outcome in[3];
};

// The rows also fix which check comes first. A wrong message for image info gives TWCC_SEQERROR in
// states 4 and 5 and TWCC_BADPROTOCOL just in state 6, so state is tested before message; for the
// user interface triplet the message decides in all three. An unknown image type fails without a
// code, whereas an unknown group gives TWCC_BADPROTOCOL.
const TripletCase kTriplets[] = {
    {"EnableDS", DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS,
     {{TWRC_SUCCESS, 0, 5}, {TWRC_FAILURE, TWCC_SEQERROR, 5}, {TWRC_FAILURE, TWCC_SEQERROR, 6}}},
    {"DisableDS", DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS,
     {{TWRC_FAILURE, TWCC_SEQERROR, 4}, {TWRC_SUCCESS, 0, 4}, {TWRC_SUCCESS, 0, 4}}},
    {"UserInterfaceOther", DG_CONTROL, DAT_USERINTERFACE, MSG_GET,
     {{TWRC_FAILURE, TWCC_BADPROTOCOL, 4}, {TWRC_FAILURE, TWCC_BADPROTOCOL, 5}, {TWRC_FAILURE, TWCC_BADPROTOCOL, 6}}},
    {"PendingGet", DG_CONTROL, DAT_PENDINGXFERS, MSG_GET,
     {{TWRC_SUCCESS, 0, 4}, {TWRC_SUCCESS, 0, 5}, {TWRC_SUCCESS, 0, 6}}},
    {"EndXfer", DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER,
     {{TWRC_FAILURE, TWCC_SEQERROR, 4}, {TWRC_SUCCESS, 0, 5}, {TWRC_SUCCESS, 0, 5}}},
    {"PendingReset", DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET,
     {{TWRC_FAILURE, TWCC_SEQERROR, 4}, {TWRC_FAILURE, TWCC_SEQERROR, 5}, {TWRC_SUCCESS, 0, 5}}},
    {"PendingOther", DG_CONTROL, DAT_PENDINGXFERS, MSG_SET,
     {{TWRC_FAILURE, TWCC_BADPROTOCOL, 4}, {TWRC_FAILURE, TWCC_BADPROTOCOL, 5}, {TWRC_FAILURE, TWCC_BADPROTOCOL, 6}}},
    {"ProcessEvent", DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT,
     {{TWRC_FAILURE, TWCC_SEQERROR, 4}, {TWRC_NOTDSEVENT, 0, 5}, {TWRC_NOTDSEVENT, 0, 6}}},
    {"StatusOther", DG_CONTROL, DAT_STATUS, MSG_SET,
     {{TWRC_FAILURE, TWCC_BADPROTOCOL, 4}, {TWRC_FAILURE, TWCC_BADPROTOCOL, 5}, {TWRC_FAILURE, TWCC_BADPROTOCOL, 6}}},
    {"IdentityOther", DG_CONTROL, DAT_IDENTITY, MSG_SET,
     {{TWRC_FAILURE, TWCC_BADPROTOCOL, 4}, {TWRC_FAILURE, TWCC_BADPROTOCOL, 5}, {TWRC_FAILURE, TWCC_BADPROTOCOL, 6}}},
    {"XferGroupIgnored", DG_CONTROL, DAT_XFERGROUP, MSG_GET,
     {{TWRC_SUCCESS, 0, 4}, {TWRC_SUCCESS, 0, 5}, {TWRC_SUCCESS, 0, 6}}},
    {"SetupMem", DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET,
     {{TWRC_SUCCESS, 0, 4}, {TWRC_SUCCESS, 0, 5}, {TWRC_SUCCESS, 0, 6}}},
    {"SetupMemOther", DG_CONTROL, DAT_SETUPMEMXFER, MSG_SET,
     {{TWRC_FAILURE, TWCC_BADPROTOCOL, 4}, {TWRC_FAILURE, TWCC_BADPROTOCOL, 5}, {TWRC_FAILURE, TWCC_BADPROTOCOL, 6}}},
    {"SetupFile", DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET,
     {{TWRC_SUCCESS, 0, 4}, {TWRC_SUCCESS, 0, 5}, {TWRC_SUCCESS, 0, 6}}},
    {"ImageInfo", DG_IMAGE, DAT_IMAGEINFO, MSG_GET,
     {{TWRC_FAILURE, TWCC_SEQERROR, 4}, {TWRC_FAILURE, TWCC_SEQERROR, 5}, {TWRC_SUCCESS, 0, 6}}},
    {"ImageInfoOther", DG_IMAGE, DAT_IMAGEINFO, MSG_SET,
     {{TWRC_FAILURE, TWCC_SEQERROR, 4}, {TWRC_FAILURE, TWCC_SEQERROR, 5}, {TWRC_FAILURE, TWCC_BADPROTOCOL, 6}}},
    {"LayoutGet", DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET,
     {{TWRC_SUCCESS, 0, 4}, {TWRC_SUCCESS, 0, 5}, {TWRC_SUCCESS, 0, 6}}},
    {"LayoutReset", DG_IMAGE, DAT_IMAGELAYOUT, MSG_RESET,
     {{TWRC_SUCCESS, 0, 4}, {TWRC_FAILURE, TWCC_BADPROTOCOL, 5}, {TWRC_FAILURE, TWCC_BADPROTOCOL, 6}}},
    {"Palette", DG_IMAGE, DAT_PALETTE8, MSG_GET, {{TWRC_SUCCESS, 0, 4}, {TWRC_SUCCESS, 0, 5}, {TWRC_SUCCESS, 0, 6}}},
    {"MemXfer", DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET,
     {{TWRC_FAILURE, TWCC_SEQERROR, 4}, {TWRC_FAILURE, TWCC_SEQERROR, 5}, {TWRC_FAILURE, TWCC_BADVALUE, 6}}},
    {"NativeXfer", DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET,
     {{TWRC_FAILURE, TWCC_SEQERROR, 4}, {TWRC_FAILURE, TWCC_SEQERROR, 5}, {kSkip, 0, 0}}},
    {"NativeXferOther", DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_SET,
     {{TWRC_FAILURE, TWCC_SEQERROR, 4}, {TWRC_FAILURE, TWCC_SEQERROR, 5}, {TWRC_FAILURE, TWCC_BADPROTOCOL, 6}}},
    {"FileXfer", DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET,
     {{TWRC_FAILURE, TWCC_SEQERROR, 4}, {TWRC_FAILURE, TWCC_SEQERROR, 5}, {kSkip, 0, 0}}},
    {"UnknownImageDat", DG_IMAGE, 0x0106, MSG_GET, {{TWRC_FAILURE, 0, 4}, {TWRC_FAILURE, 0, 5}, {TWRC_FAILURE, 0, 6}}},
    {"UnknownGroup", 0x0004, DAT_IMAGEINFO, MSG_GET,
     {{TWRC_FAILURE, TWCC_BADPROTOCOL, 4}, {TWRC_FAILURE, TWCC_BADPROTOCOL, 5}, {TWRC_FAILURE, TWCC_BADPROTOCOL, 6}}},
};

// The parameter is the TWAIN state in which the whole table is run.
class Triplets : public SourceTest, public ::testing::WithParamInterface<int> {};

TEST_P(Triplets, AnswerByState)
{
    const int state = GetParam();
    for (const TripletCase& t : kTriplets) {
        const Outcome& want = t.in[state - 4];
        if (want.rc == kSkip)
            continue;
        SCOPED_TRACE(std::string(t.name) + " in state " + std::to_string(state));
        // Every row begins with a clean control object and a newly opened source, because many
        // triplets change the state and would spoil the next row.
        control = TestSourceControl{};
        Open();
        ReachState(state);
        // A record large enough for any triplet, zero-filled.
        alignas(8) unsigned char record[2048] = {};
        MSG message{};
        // The event record points to a message, so the zeroed record alone would hand the source a
        // null pointer.
        if (t.dat == DAT_EVENT)
            reinterpret_cast<TW_EVENT*>(record)->pEvent = &message;
        // Asking for the dialog makes a successful enable stop in state 5, as the table expects.
        // With 0 the source would go on to state 6.
        if (t.dat == DAT_USERINTERFACE)
            reinterpret_cast<TW_USERINTERFACE*>(record)->ShowUI = 1;
        EXPECT_EQ(host.Call(t.dg, t.dat, t.msg, record), want.rc);
        // Read after the call under test and before the manager closes, while the code still
        // belongs to this triplet.
        EXPECT_EQ(host.ConditionCode(), want.cc);
        EXPECT_EQ(State(), want.stateAfter);
        host.CloseManager();
    }
}

INSTANTIATE_TEST_SUITE_P(States, Triplets, ::testing::Values(4, 5, 6));

// The condition code is handed out once and then cleared, so a host that asks twice sees success
// the second time.
TEST_F(SourceTest, StatusReportsARefusalOnce)
{
    Open();
    TW_PENDINGXFERS pending{};
    // Ending a transfer in state 4 is out of sequence, which makes it a simple way to leave a code
    // behind.
    ASSERT_EQ(host.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_FAILURE);
    EXPECT_EQ(host.ConditionCode(), TWCC_SEQERROR);
    EXPECT_EQ(host.ConditionCode(), TWCC_SUCCESS);

    // An image triplet clears an earlier code.
    ASSERT_EQ(host.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_FAILURE);
    TW_IMAGELAYOUT layout{};
    ASSERT_EQ(host.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout), TWRC_SUCCESS);
    EXPECT_EQ(host.ConditionCode(), TWCC_SUCCESS);
}

// Calls with an identity other than the one that opened the source are answered with success and
// otherwise dropped.
TEST_F(SourceTest, ForeignOriginGetsSuccessAndChangesNothing)
{
    Open();
    ReachState(5);
    TW_IDENTITY stranger = host.identity();
    stranger.Id += 100;
    TW_USERINTERFACE ui{1, 0, nullptr};
    TW_PENDINGXFERS pending{};
    // The entry function is called directly so that the test can choose the origin.
    DSENTRYPROC entry = SourceEntry();
    ASSERT_NE(entry, nullptr);
    // From the real host this triplet would disable the source and take it from state 5 to 4.
    EXPECT_EQ(entry(&stranger, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(entry(&stranger, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    // Even an unknown group with a null record gets success, so the origin is checked before the
    // triplet and its record.
    EXPECT_EQ(entry(&stranger, 0x77, 0x77, 0x77, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(State(), 5);
    EXPECT_EQ(control.disableCalls, 0);
    EXPECT_EQ(host.ConditionCode(), TWCC_SUCCESS);
}

// Without a dialog the source goes straight to state 6 and posts its own ready notice.
TEST_F(SourceTest, EnableWithoutUiAnnouncesOnceAfterTheEnableStep)
{
    Open();
    ASSERT_EQ(host.Enable(false), TWRC_SUCCESS);
    EXPECT_EQ(control.lastShowUI, 0);
    // The state moves on after the enable step returns; during that step the source still counts
    // as being in state 4.
    EXPECT_EQ(control.stateDuringEnable, 4);
    EXPECT_EQ(State(), 6);
    // Runs long enough for a repeated notice to appear, since the check is for exactly one.
    host.Pump(300, false);
    ASSERT_EQ(host.notifications().size(), 1u);
    EXPECT_EQ(host.notifications()[0], MSG_XFERREADY);
}

// With the dialog up the source stays in state 5 and sends no ready notice by itself.
TEST_F(SourceTest, EnableWithUiAnnouncesNothing)
{
    Open();
    ASSERT_EQ(host.Enable(true), TWRC_SUCCESS);
    host.Pump(200, false);
    EXPECT_TRUE(host.notifications().empty());
    EXPECT_EQ(State(), 5);
}

// When the program's enable or open step reports 0, the host gets a failure, with no condition
// code to explain the enable.
TEST_F(SourceTest, FailedStepsFailWithoutACode)
{
    control.enableResult = 0;
    Open();
    EXPECT_EQ(host.Enable(false), TWRC_FAILURE);
    EXPECT_EQ(host.ConditionCode(), TWCC_SUCCESS);
    EXPECT_EQ(State(), 4);
    host.CloseManager();

    control = TestSourceControl{};
    control.openResult = 0;
    // Opened in separate steps, because the open itself is meant to fail here.
    ASSERT_TRUE(host.OpenManager());
    EXPECT_EQ(host.OpenSource(kTestSourceName), TWRC_FAILURE);
}

// Follows two queued images to the end. The count answered is what remains after the current
// image: 1 keeps state 6, and 0 returns to state 5 and enables the tool windows again.
TEST_F(SourceTest, EndXferReportsImagesLeft)
{
    control.queueOnEnable = 2;
    Open();
    ReachState(6);
    host.Pump(100, true);
    ReceivedImage image;
    ASSERT_EQ(host.MemoryTransfer(0x10000, false, image), TWRC_XFERDONE);
    // A value the source would not answer here, so an unwritten count is noticed.
    TW_UINT16 count = 99;
    ASSERT_EQ(host.EndTransfer(count), TWRC_SUCCESS);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(State(), 6);
    EXPECT_EQ(control.endCurrentCalls, 1);
    EXPECT_EQ(control.toolWindowsEnabled, 0);

    ASSERT_EQ(host.MemoryTransfer(0x10000, true, image), TWRC_XFERDONE);
    ASSERT_EQ(host.EndTransfer(count), TWRC_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(State(), 5);
    EXPECT_EQ(control.toolWindowsEnabled, 1);
}

// No transfer precedes the end call, so both queued images are dropped: the scan is reset once and
// the count is 0, where a completed first image would leave 1.
TEST_F(SourceTest, EndXferOfAPartlyDeliveredImageResetsTheScan)
{
    control.queueOnEnable = 2;
    Open();
    ReachState(6);
    TW_UINT16 count = 99;
    ASSERT_EQ(host.EndTransfer(count), TWRC_SUCCESS);
    EXPECT_EQ(control.endScanCalls, 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(State(), 5);
}

// Closing is allowed directly from state 6. The close step runs once and the disable step is not
// called on the way.
TEST_F(SourceTest, CloseInStateSixSkipsTheDisableStep)
{
    Open();
    ReachState(6);
    EXPECT_EQ(host.CloseSource(), TWRC_SUCCESS);
    EXPECT_EQ(control.closeCalls, 1);
    EXPECT_EQ(control.disableCalls, 0);
}

// The main frame decides whether a message belongs to the source. It is shown both messages, and
// its answer picks TWRC_DSEVENT or TWRC_NOTDSEVENT.
TEST_F(SourceTest, ProcessEventAsksTheMainFrame)
{
    control.consumeMessage = WM_USER + 5;
    Open();
    ReachState(5);
    MSG mine{nullptr, WM_USER + 5, 0, 0, 0, {}};
    MSG other{nullptr, WM_USER + 6, 0, 0, 0, {}};
    TW_EVENT event{&mine, 0x1234};
    EXPECT_EQ(host.Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
    event.pEvent = &other;
    EXPECT_EQ(host.Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_NOTDSEVENT);
    EXPECT_EQ(control.messagesSeen, 2);
}

// The record goes in zeroed, so each value checked was filled in by the source, including the Id
// the manager gave it.
TEST_F(SourceTest, IdentityGetAnswersProductAndProgramVersion)
{
    Open();
    TW_IDENTITY id{};
    ASSERT_EQ(host.Call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
    EXPECT_STREQ(id.ProductName, "Vesk Test Source");
    EXPECT_STREQ(id.Manufacturer, "Vesk Imaging Inc.");
    EXPECT_EQ(id.Version.MajorNum, 4);
    EXPECT_EQ(id.Version.MinorNum, 71);
    EXPECT_EQ(id.Id, host.source().Id);
    EXPECT_EQ(id.SupportedGroups, DG_CONTROL | DG_IMAGE);
}

// The kit's reported mode goes in as kitMode; storedMode is what hostProcessorMode must hold
// afterwards.
struct CustomCase {
    const char* manufacturer;
    TW_UINT16 msg;
    int kitMode;
    TW_UINT16 rc;
    TW_UINT16 cc;
    int storedMode;
};

// Needs both the right manufacturer and message 0x8000. Modes 1 and 2 are stored as they are, 7
// succeeds but is stored as 0, and -1 fails with nothing stored. Another manufacturer gets
// TWCC_BADPROTOCOL, while a wrong message from the right one fails without a code.
TEST_F(SourceTest, PrivateTripletOnlyForTheProcessingKit)
{
    const CustomCase cases[] = {
        {"vuzadado", 0x8000, 1, TWRC_SUCCESS, 0, 1}, {"vuzadado", 0x8000, 2, TWRC_SUCCESS, 0, 2},
        {"vuzadado", 0x8000, 7, TWRC_SUCCESS, 0, 0}, {"vuzadado", 0x8000, -1, TWRC_FAILURE, 0, -1},
        {"vuzadado", MSG_GET, 1, TWRC_FAILURE, 0, -1}, {"Other", 0x8000, 1, TWRC_FAILURE, TWCC_BADPROTOCOL, -1},
    };
    int query = 0;
    for (const CustomCase& c : cases) {
        SCOPED_TRACE(std::string(c.manufacturer) + " mode " + std::to_string(c.kitMode));
        // Keeps a mode stored by one row from passing as the result of the next.
        control = TestSourceControl{};
        control.ipmMode = c.kitMode;
        Open(c.manufacturer, "Kit", "Processor");
        EXPECT_EQ(host.Call(DG_CONTROL, 0x8000, c.msg, &query), c.rc);
        EXPECT_EQ(host.ConditionCode(), c.cc);
        EXPECT_EQ(control.hostProcessorMode, c.storedMode);
        host.CloseManager();
    }
}

// Runs without the fixture: it loads the module and looks up the exported function itself.
TEST(DataSourceName, CutToTwentyCharacters)
{
    HMODULE source = LoadLibraryA("TESTSRC.DS");
    ASSERT_NE(source, nullptr);
    auto getName = reinterpret_cast<int(WINAPI*)(char*)>(GetProcAddress(source, "GetDataSourceName"));
    ASSERT_NE(getName, nullptr);
    control = TestSourceControl{};
    std::strcpy(control.productName, "VeloraScan32 V4.71 Extra");
    ASSERT_EQ(std::strlen(control.productName), 24u);
    // Makes 25 characters. The answer keeps the first 20, so with its terminator it takes 21 of
    // the 32 bytes.
    std::strcat(control.productName, "X");
    char name[32];
    // A missing terminator would let the comparison run on into the # signs and fail.
    std::memset(name, '#', sizeof name);
    EXPECT_EQ(getName(name), 1);
    EXPECT_STREQ(name, "VeloraScan32 V4.71 E");

    // An empty product name returns 0, and the buffer must still receive an empty string.
    control.productName[0] = '\0';
    std::memset(name, '#', sizeof name);
    EXPECT_EQ(getName(name), 0);
    EXPECT_STREQ(name, "");
    FreeLibrary(source);
}

} // namespace

namespace {

// The image editor's host: while its acquire dialog is up the scan waits; once
// the dialog has been seen and is gone, the scan is reset.
TEST_F(SourceTest, WatchTimerResetsTheScanWhenTheHostDialogGoes)
{
    // The test needs a real window, so it is skipped where no display is set.
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    // #32770 is the window class of Windows dialogs. The window exists before the source opens, so
    // the source can find it from the start.
    HWND dialog = CreateWindowA("#32770", "Twain32", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(dialog, nullptr);
    Open("Any", "Editors", "Photoshop");
    ReachState(6);
    // Gives the timer time to see the dialog. The scan must not be reset while it is up.
    host.Pump(1200, false);
    EXPECT_EQ(control.endScanCalls, 0);
    DestroyWindow(dialog);
    // The dialog has now been seen and is gone, so exactly one reset follows and the tool windows
    // are enabled again.
    host.Pump(1200, false);
    EXPECT_EQ(control.endScanCalls, 1);
    EXPECT_EQ(control.toolWindowsEnabled, 1);
}

} // namespace

namespace {

// A second open from the same host is not refused. The open step runs again, and the state drops
// from 5 back to 4.
TEST_F(SourceTest, OpenWhileOpenRunsTheOpenStepAgain)
{
    Open();
    ReachState(5);
    TW_IDENTITY self = host.source();
    DSENTRYPROC entry = SourceEntry();
    EXPECT_EQ(entry(&host.identity(), DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &self), TWRC_SUCCESS);
    EXPECT_EQ(control.openCalls, 2);
    EXPECT_EQ(State(), 4);
}

// A null record gives TWCC_BADVALUE ahead of any check of the message: the user interface triplet
// with MSG_GET would otherwise answer TWCC_BADPROTOCOL. The state stays as it was.
TEST_F(SourceTest, MissingRecordIsRefused)
{
    Open();
    for (TW_UINT16 dat : {DAT_IDENTITY, DAT_CAPABILITY, DAT_PENDINGXFERS, DAT_STATUS, DAT_USERINTERFACE}) {
        EXPECT_EQ(host.Call(DG_CONTROL, dat, MSG_GET, nullptr), TWRC_FAILURE) << dat;
        EXPECT_EQ(host.ConditionCode(), TWCC_BADVALUE) << dat;
    }
    EXPECT_EQ(State(), 4);
}

} // namespace

// The scanner facade against a stand-in driver library: open, lock, waits,
// scan steps and close, in order and time (the clock is the test's).
#include "scanner_testing.h"

#include "local.h"
#include "msgbox_capture.h"

namespace {

using namespace scanner_testing;

// Turns the literals into strings so that a whole expected sequence compares with EventTexts() in
// one step, order included.
std::vector<std::string> Texts(std::initializer_list<const char*> texts)
{
    return std::vector<std::string>(texts.begin(), texts.end());
}

// Driver calls and clock sleeps are recorded in one event list, so a test can check how they
// interleave. Waits counted by reading ticks leave no event and show only in the event times.
class Facade : public FakeDriverFixture {};

TEST_F(Facade, OpenLocksWaitsReadsCapabilitiesAndCloseUnlocksFirst)
{
    {
        // The facade lives in an inner block because its destructor does the closing; the events
        // are compared after it.
        UScanner scanner;
        ASSERT_TRUE(scanner.IsDriverLoaded());
        ASSERT_TRUE(scanner.OpenByPort(0x300));
        EXPECT_TRUE(scanner.IsOpened());
        EXPECT_TRUE(scanner.IsLocked());
        EXPECT_TRUE(scanner.IsReady());
        EXPECT_EQ(scanner.GetModelId(), 29);
        // Vendor and driver version come back with the trailing blanks of their fixed-width
        // fields, not trimmed.
        EXPECT_EQ(scanner.GetVendorText(), "VESK    ");
        EXPECT_EQ(scanner.GetDriverVersionText(), "V3.10  ");
        EXPECT_EQ(scanner.GetTransportNameText(), "WNASPI32");
    }
    // The last facade closed the connection: unlock with the lock answer,
    // 200 ms, then the transport.
    EXPECT_EQ(EventTexts(), Texts({"UD_Open 768", "UD_Command 1", "UD_Command 3 0",
                                          "UD_Command 4", "UD_Command 65 33", "UD_Close 23063"}));
    const Event* unlock = FindEvent("UD_Command 65 33");
    const Event* close = FindEvent("UD_Close 23063");
    ASSERT_TRUE(unlock && close);
    // The pause between unlock and close is counted in ticks and records no sleep, so it is
    // measured from the two event times. The upper bound leaves some slack for the tick reads.
    EXPECT_GE(close->time - unlock->time, 200u);
    EXPECT_LT(close->time - unlock->time, 260u);
}

TEST_F(Facade, OpenWaitsOneSecondApartWhileTheScannerWarmsUp)
{
    // The scripted errors are used up one per status check, so the third check finds the scanner
    // ready. Two failures cost two sleeps of a second, and the capabilities are read only after
    // the good check.
    FakeUdScript s = DefaultScript();
    s.statusErrors[0] = kUdErrorWarmingUp;
    s.statusErrors[1] = kUdErrorBusy;
    Script(s);
    UScanner scanner;
    ASSERT_TRUE(scanner.OpenByPort(0));
    EXPECT_EQ(EventTexts(), Texts({"UD_Open 0", "UD_Command 1", "UD_Command 3 0",
                                          "sleep 1000", "UD_Command 3 0", "sleep 1000",
                                          "UD_Command 3 0", "UD_Command 4"}));
}

TEST_F(Facade, OpenGivesUpAfterFourStatusChecksAndCloseUndoesWhatWasReached)
{
    FakeUdScript s = DefaultScript();
    // Every check now fails with 7, which is neither busy nor warming up. Opening waits on it all
    // the same.
    s.statusForever = 7;
    Script(s);
    UScanner scanner;
    DWORD start = clock.now;
    // A failed open does not undo itself. The connection stays opened and locked but not ready,
    // and the capabilities are not read, so the caller still has to call Close.
    EXPECT_FALSE(scanner.OpenByPort(0));
    EXPECT_TRUE(scanner.IsOpened());
    EXPECT_TRUE(scanner.IsLocked());
    EXPECT_FALSE(scanner.IsReady());
    EXPECT_EQ(EventTexts(), Texts({"UD_Open 0", "UD_Command 1", "UD_Command 3 0",
                                          "sleep 1000", "UD_Command 3 0", "sleep 1000",
                                          "UD_Command 3 0", "sleep 1000", "UD_Command 3 0",
                                          "sleep 1000"}));
    // Four checks are each followed by a sleep of 1000 ms, the last one included, which makes 4000
    // ms before the open gives up.
    EXPECT_GE(clock.now - start, 4000u);
    EXPECT_LT(clock.now - start, 4100u);

    Events().clear();
    EXPECT_EQ(scanner.Close(), 1);
    EXPECT_EQ(EventTexts(), Texts({"UD_Command 65 33", "UD_Close 23063"}));
    EXPECT_FALSE(scanner.IsOpened());
    EXPECT_FALSE(scanner.IsLocked());
}

TEST_F(Facade, OpenRetriesBackToBackForTwoSeconds)
{
    FakeUdScript s = DefaultScript();
    // A count of -1 makes every open fail, so only the time limit can end the loop.
    s.openFailures = -1;
    Script(s);
    UScanner scanner;
    DWORD start = clock.now;
    EXPECT_FALSE(scanner.OpenByPort(0));
    EXPECT_FALSE(scanner.IsOpened());
    size_t tries = 0;
    for (const std::string& text : EventTexts()) {
        EXPECT_EQ(text, "UD_Open 0");
        ++tries;
    }
    // One tick read per try after the first: about 2000 tries of 1 ms, no sleeping.
    EXPECT_GE(tries, 1900u);
    EXPECT_LE(tries, 2001u);
    EXPECT_GE(clock.now - start, 2000u);
    EXPECT_LT(clock.now - start, 2010u);

    // Nothing was opened, so closing sends nothing.
    Events().clear();
    scanner.Close();
    EXPECT_TRUE(Events().empty());
}

TEST_F(Facade, OpenSucceedsOnALaterTry)
{
    // Two failures and then success: the three UD_Open calls stand directly behind each other, and
    // the lock is requested once, after the open that worked.
    FakeUdScript s = DefaultScript();
    s.openFailures = 2;
    Script(s);
    UScanner scanner;
    EXPECT_TRUE(scanner.OpenByPort(0));
    EXPECT_EQ(EventTexts(), Texts({"UD_Open 0", "UD_Open 0", "UD_Open 0", "UD_Command 1",
                                          "UD_Command 3 0", "UD_Command 4"}));
}

TEST_F(Facade, LockHeldElsewhereStopsTheOpenAndCloseSendsNoUnlock)
{
    FakeUdScript s = DefaultScript();
    // The transport opens but the lock is refused, so the open ends there without a status check.
    s.lockAnswer = kLockHeldElsewhere;
    Script(s);
    UScanner scanner;
    EXPECT_FALSE(scanner.OpenByPort(0));
    EXPECT_TRUE(scanner.IsOpened());
    EXPECT_FALSE(scanner.IsLocked());
    EXPECT_EQ(scanner.ErrorRecord().errorCode, 3);
    Events().clear();
    // Close undoes only what was reached. The lock was never obtained, so the transport is closed
    // without an unlock before it.
    scanner.Close();
    EXPECT_EQ(EventTexts(), Texts({"UD_Close 23063"}));
}

TEST_F(Facade, WaitReadyRetriesOnlyBusyAndWarmUpWhenAsked)
{
    UScanner scanner;
    ASSERT_TRUE(scanner.OpenByPort(0));

    // The retry count comes on top of the first check: 3 retries give 4 checks, and 0 retries
    // still give one. Each failed check that may be waited on is followed by a sleep, even when no
    // further check comes.
    struct Case {
        int32_t errors[3];
        int32_t forever;
        int retries;
        bool retryOnBusy;
        bool ready;
        int checks;
        int sleeps;
    } cases[] = {
        {{50, 51, 0}, 0, 60, true, true, 3, 2},
        {{52, 0, 0}, 0, 60, true, false, 1, 0},    // another error stops at once
        {{52, 0, 0}, 0, 3, false, true, 2, 1},     // without retryOnBusy any error waits
        {{0, 0, 0}, 50, 3, true, false, 4, 4},     // the last try still sleeps
        {{0, 0, 0}, 50, 0, false, false, 1, 1},
    };
    for (const Case& c : cases) {
        FakeUdScript s = DefaultScript();
        std::copy(std::begin(c.errors), std::end(c.errors), s.statusErrors);
        s.statusForever = c.forever;
        // The script is replaced while the connection stays open, which starts each case with
        // fresh errors. Clearing the events keeps its counts apart from the case before.
        Script(s);
        Events().clear();
        EXPECT_EQ(scanner.WaitReady(2, c.retries, c.retryOnBusy), c.ready);
        int checks = 0;
        int sleeps = 0;
        for (const std::string& text : EventTexts()) {
            // The comparison adds 1 or 0. The second number in the text is the source handed to
            // WaitReady, here 2.
            checks += text == "UD_Command 3 2";
            sleeps += text == "sleep 1000";
        }
        EXPECT_EQ(checks, c.checks) << c.errors[0] << " " << c.forever;
        EXPECT_EQ(sleeps, c.sleeps) << c.errors[0] << " " << c.forever;
    }
}

TEST_F(Facade, TwoFacadesShareOneConnection)
{
    auto first = std::make_unique<UScanner>();
    ASSERT_TRUE(first->OpenByPort(0));
    {
        // The second facade never opens anything, yet it is ready and knows the model, because the
        // state is that of the process.
        UScanner second;
        EXPECT_TRUE(second.IsReady());
        EXPECT_EQ(second.GetModelId(), 29);
    }
    // Destroying one of two facades must leave the connection alone; only when the last one goes
    // are the unlock and the close sent.
    EXPECT_EQ(FindEvent("UD_Close 23063"), nullptr);
    EXPECT_TRUE(first->IsOpened());
    first.reset();
    EXPECT_NE(FindEvent("UD_Command 65 33"), nullptr);
    EXPECT_NE(FindEvent("UD_Close 23063"), nullptr);
}

// Without an open connection both calls answer 1 before they reach the driver library, which is
// why no event is recorded.
TEST_F(Facade, CommandsAndReadsWithoutAnOpenScannerAreRefused)
{
    UScanner scanner;
    uint32_t source = 0;
    EXPECT_EQ(scanner.DriverCommand(UC_CHECK_DEVICE_STATUS, &source, nullptr), 1);
    uint8_t buffer[16];
    uint32_t delivered = 0;
    EXPECT_EQ(scanner.DriverRead(buffer, sizeof buffer, &delivered), 1);
    EXPECT_TRUE(Events().empty());
}

TEST_F(Facade, ScanStepsReadWholeLinesAndEndTheScan)
{
    UScanner scanner;
    ASSERT_TRUE(scanner.OpenByPort(0));
    UdScanParameters& p = scanner.ScanParameters();
    FillColourScan(p);
    // Source 2 is chosen so that the checks in the event list show the scan's own source and not a
    // fixed 0.
    p.source = 2;
    Events().clear();
    // This step has to come before the reads: it sets the line length and the number of lines
    // left, by which ReadData cuts every request.
    ASSERT_TRUE(scanner.SetScanParameters(&scanner.ParameterRequest()));
    EXPECT_EQ(scanner.GetBytesPerLine(), int32_t(kColourScanBytesPerLine));
    EXPECT_EQ(scanner.GetLinesLeft(), int32_t(kColourScanLines));
    // The image-size request follows the scan parameters.
    const UdImageSizeRequest& size = scanner.ImageSizeRequest();
    EXPECT_EQ(size.composition, 6);
    EXPECT_EQ(size.bitsPerSample, 8);
    EXPECT_EQ(size.right, 1199);
    EXPECT_EQ(size.bottom, 599);
    EXPECT_EQ(size.lens, 1);
    ASSERT_TRUE(scanner.StartScan());

    // Less than a line reads nothing, but still asks the driver.
    std::vector<uint8_t> buffer(kColourScanBytesPerLine * kColourScanLines + 100);
    uint32_t count = kColourScanBytesPerLine - 1;
    EXPECT_TRUE(scanner.ReadData(buffer.data(), count));
    EXPECT_EQ(count, 0u);
    EXPECT_NE(FindEvent("UD_Read 0"), nullptr);

    // Ten lines and 5 bytes are cut to ten whole lines: at 900 bytes a line, 9005 becomes 9000.
    // The count passed in returns as the bytes delivered.
    count = kColourScanBytesPerLine * 10 + 5;
    EXPECT_TRUE(scanner.ReadData(buffer.data(), count));
    EXPECT_EQ(count, kColourScanBytesPerLine * 10);
    EXPECT_EQ(scanner.GetLinesLeft(), int32_t(kColourScanLines - 10));
    // The comparison starts at image byte 0, which also proves that the empty read before it used
    // up nothing.
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(buffer[i], FakeUdImageByte(i)) << i;

    // More than is left reads only what is left.
    count = uint32_t(buffer.size());
    EXPECT_TRUE(scanner.ReadData(buffer.data(), count));
    EXPECT_EQ(count, kColourScanBytesPerLine * (kColourScanLines - 10));
    EXPECT_EQ(scanner.GetLinesLeft(), 0);

    EXPECT_TRUE(scanner.EndScan(false, true));
    EXPECT_EQ(scanner.GetBytesPerLine(), 0);
    // A status check stands before each command and read except 33, which directly follows 5. One
    // more check comes after the end command, as EndScan was asked to wait.
    EXPECT_EQ(EventTexts(), Texts({"UD_Command 3 2", "UD_Command 5", "UD_Command 33", "UD_Command 3 2",
                            "UD_Command 49", "UD_Command 3 2", "UD_Read 0", "UD_Command 3 2",
                            "UD_Read 9000", "UD_Command 3 2", "UD_Read 126000", "UD_Command 3 2",
                            "UD_Command 50 0", "UD_Command 3 2"}));
}

TEST_F(Facade, FileSourceScansSkipTheWaitsAndBatchScansPark)
{
    // Held by pointer so that the test can destroy the last facade at a chosen moment and then
    // look at what its close sent.
    auto owner = std::make_unique<UScanner>();
    UScanner& scanner = *owner;
    ASSERT_TRUE(scanner.OpenByPort(0));
    UdScanParameters& p = scanner.ScanParameters();
    FillColourScan(p);
    p.sourceMode = kUdSourceRawFile;
    Events().clear();
    ASSERT_TRUE(scanner.SetScanParameters(&scanner.ParameterRequest()));
    ASSERT_TRUE(scanner.StartScan());
    EXPECT_TRUE(scanner.EndScan(false, true));
    // The checks before the steps are gone, but the one after the end command remains, because the
    // wait argument of EndScan still asks for it.
    EXPECT_EQ(EventTexts(), Texts({"UD_Command 5", "UD_Command 33", "UD_Command 49",
                                          "UD_Command 50 0", "UD_Command 3 0"}));

    // A multi-frame pass with a next frame owes a park: the last facade's
    // close ends the scan with 255 before it unlocks.
    p.sourceMode = kUdSourceMultiFrame;
    // The nonzero next frame is what leaves the park owing: the same steps with a plain end would
    // send 50 with 0, and here 255 is expected.
    p.nextFrameTop = 2400;
    ASSERT_TRUE(scanner.SetScanParameters(&scanner.ParameterRequest()));
    ASSERT_TRUE(scanner.StartScan());
    Events().clear();
    owner.reset();
    EXPECT_EQ(EventTexts(), Texts({"UD_Command 50 255", "UD_Command 65 33", "UD_Close 23063"}));
}

TEST_F(Facade, AccessoriesAreSeenAfterAFreshCapabilityRead)
{
    // The accessory byte is a pair of flags: 1 is the transparency unit, 2 the feeder, and 3 both
    // together.
    struct Case {
        uint8_t accessory;
        bool feeder;
        bool transparency;
    } cases[] = {{0, false, false}, {1, false, true}, {2, true, false}, {3, true, true}};
    UScanner scanner;
    ASSERT_TRUE(scanner.OpenByPort(0));
    for (const Case& c : cases) {
        // The accessory changes after the open, so an answer taken from the capabilities read at
        // that time would be stale and fail here.
        FakeUdScript s = DefaultScript();
        s.abilities.accessory = c.accessory;
        Script(s);
        Events().clear();
        EXPECT_EQ(scanner.IsAdfReady(), c.feeder) << int(c.accessory);
        EXPECT_EQ(scanner.IsTransparencyUnitInstalled(), c.transparency) << int(c.accessory);
        // Each question first checks its own source, 1 for the feeder and 2 for the transparency
        // unit, and then reads the capabilities again.
        EXPECT_EQ(EventTexts(), Texts({"UD_Command 3 1", "UD_Command 4", "UD_Command 3 2",
                                       "UD_Command 4"}));
    }
}

TEST_F(Facade, BusyPollChecksOnceAndPauses)
{
    FakeUdScript s = DefaultScript();
    Script(s);
    UScanner scanner;
    ASSERT_TRUE(scanner.OpenByPort(0));
    // IsBusy takes no source argument and polls the one in the scan parameters.
    scanner.ScanParameters().source = 2;
    Events().clear();
    EXPECT_FALSE(scanner.IsBusy());
    s.statusForever = kUdErrorBusy;
    Script(s);
    EXPECT_TRUE(scanner.IsBusy());
    // The 100 ms pause follows an idle answer as well as a busy one, so a caller polling in a loop
    // does not spin. There is one check per call and no retry.
    EXPECT_EQ(EventTexts(), Texts({"UD_Command 3 2", "sleep 100", "UD_Command 3 2", "sleep 100"}));
}

TEST_F(Facade, DeviceIdTextIsTheReturnedBytesInHex)
{
    FakeUdScript s = DefaultScript();
    // The bytes include a zero in the middle and values of 0x80 and above: a zero must not end the
    // text, and each byte must give exactly two hex digits.
    const uint8_t guid[8] = {0x01, 0xAB, 0x00, 0xFF, 0x10, 0x20, 0x7E, 0x80};
    std::memcpy(s.guid, guid, 8);
    s.guidLength = 8;
    Script(s);
    UScanner scanner;
    ASSERT_TRUE(scanner.OpenByPort(0));
    std::string text;
    ASSERT_TRUE(scanner.GetDeviceIdText(text));
    EXPECT_EQ(text, "01AB00FF10207E80");

    // The returned length decides how many bytes are used: 3 gives six digits, although the
    // remaining bytes are still filled.
    s.guidLength = 3;
    Script(s);
    ASSERT_TRUE(scanner.GetDeviceIdText(text));
    EXPECT_EQ(text, "01AB00");
    // A length of 9 is more than the eight bytes of the id, so the call fails instead of giving a
    // shortened text.
    s.guidLength = 9;
    Script(s);
    EXPECT_FALSE(scanner.GetDeviceIdText(text));
}

TEST(FacadeWithoutDriver, MissingLibraryShowsMsgUdNotFoundWithItsPath)
{
    InstalledFiles::Get().Remove(kDriverLibraryName);
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    // The process id in the name keeps test runs going on at the same time from sharing the file.
    std::string loc = std::string(folder) + "udnf" + std::to_string(GetCurrentProcessId()) + ".loc";
    FILE* f = std::fopen(loc.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Each line is a key, a blank and its text; the %s is filled with the library path when the
    // message is shown.
    std::fputs("MsgError Fehler\nMsgUdNotFound Treiber %s fehlt\n", f);
    std::fclose(f);
    // Texts loaded earlier are dropped first, so that the message can only come from this table.
    ULocal::Clear();
    ASSERT_TRUE(ULocal().LoadFile(LocalKeyIdTable, loc.c_str()));

    // The test's clock is put in place before the open is tried, so a wait in it would take no
    // real time.
    InstalledClock installedClock;
    MessageBoxCapture capture;
    {
        UScanner scanner;
        EXPECT_FALSE(scanner.CheckDriverLoaded());
        EXPECT_FALSE(scanner.OpenByPort(0));
        EXPECT_FALSE(scanner.IsOpened());
        // The file is not looked for again once its load failed.
        ASSERT_TRUE(InstalledFiles::Get().Install(kFakeUdFile, kDriverLibraryName));
        EXPECT_FALSE(scanner.IsDriverLoaded());
    }
    // Exactly one box: CheckDriverLoaded reports the missing library, while the failed open and
    // the plain IsDriverLoaded stay silent.
    ASSERT_EQ(capture.boxes().size(), 1u);
    EXPECT_EQ(capture.boxes()[0].text, "Treiber " + WindowsDir() + "KEMRA32.DLL fehlt");
    EXPECT_EQ(capture.boxes()[0].caption, "Fehler");
    std::remove(loc.c_str());
    // The loaded texts outlive the ULocal object that read them, so they are cleared to keep them
    // out of later tests.
    ULocal::Clear();
}

}  // namespace

/*
 * Checks the simulated scanner module through its exported functions, loaded from the Windows
 * folder as a real DLL. The fixture installs a copy, binds the six contract exports and attaches a
 * simulated scanner; a test then links, sends CDBs and compares the answers with two logs. The
 * module's log shows which exports were called, the scanner's log which commands got through to
 * it. Commands are refused until a link call has succeeded with a scanner attached, so most tests
 * begin with Link. The last two tests install their own copies to check separate state and the
 * variant without the button export.
 */
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanmodule_test_setup.h"
#include "scanner_module.h"
#include "sim/simulated_scanner.h"
#include "sim/window_data.h"

namespace {

using Bytes = std::vector<uint8_t>;
using scanmodule_test::InstalledModule;

constexpr char kUsbName[] = "U8X00_32.DLL";
constexpr char kParallelName[] = "P5880_32.DLL";

// The module installed in the Windows folder under a probe-list name and its
// six exports bound by name, as the driver binds them.
class ScannerModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because attach and the other test hooks stay null when the copy could not be
        // installed or loaded.
        ASSERT_TRUE(module.Loaded());
        linked = module.Bind<IsScannerLinkedFn>(kIsScannerLinked);
        simulate = module.Bind<SimulateSCSICommandFn>(kSimulateSCSICommand);
        setStartRead = module.Bind<SetStartReadParameterFn>(kSetStartReadParameter);
        getLamp = module.Bind<GetLampStatusFn>(kGetLampStatus);
        setLamp = module.Bind<SetLampStatusFn>(kSetLampStatus);
        button = module.Bind<IsButtonPressedFn>(kIsButtonPressed);
        ASSERT_TRUE(linked && simulate && setStartRead && getLamp && setLamp && button);
        // Attaches without linking, so each test decides when the link happens. Attaching leaves
        // no entry in the module's log.
        module.attach(&scanner);
    }

    // A fatal failure here leaves only this helper; the calling test goes on.
    void Link() { ASSERT_TRUE(linked(0, 0, 0, 1)); }

    // The defaults suit commands without data, which then pass a null buffer of length 0.
    WORD Command(const Bytes& cdb, uint8_t* data = nullptr, uint32_t length = 0)
    {
        return simulate(cdb.data(), DWORD(cdb.size()), data, length);
    }

    // Declared before the module on purpose: members are destroyed in reverse order, so the module
    // detaches the scanner while it still exists.
    sim::SimulatedScanner scanner{sim::SimScannerConfig::ForProduct("Nuvra 8000U")};
    InstalledModule module{kUsbName};
    IsScannerLinkedFn linked = nullptr;
    SimulateSCSICommandFn simulate = nullptr;
    SetStartReadParameterFn setStartRead = nullptr;
    GetLampStatusFn getLamp = nullptr;
    SetLampStatusFn setLamp = nullptr;
    IsButtonPressedFn button = nullptr;
};

TEST_F(ScannerModule, LinksOnlyWithAScannerAndRefusesCommandsUntilLinked)
{
    // A scanner is attached, yet no link call has been made, so the command fails without reaching
    // it.
    EXPECT_EQ(Command({0, 0, 0, 0, 0, 0}), kModuleFailure);
    module.attach(nullptr);
    EXPECT_FALSE(linked(0, 0, 0, 1));
    module.attach(&scanner);
    EXPECT_TRUE(linked(0, 0, 0, 1));
    EXPECT_EQ(Command({0, 0, 0, 0, 0, 0}), kModuleDone);
    // One opcode only: the refused first command left no trace at the scanner.
    EXPECT_EQ(scanner.Opcodes(), Bytes{0x00});

    const auto log = module.Log();
    // The four entries are the refused command, the failed link, the good link and the accepted
    // command. Refused calls are logged too.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].call, ModuleSimCall::SimulateSCSICommand);
    EXPECT_EQ(log[0].result, kModuleFailure);
    EXPECT_EQ(log[1].call, ModuleSimCall::IsScannerLinked);
    EXPECT_EQ(log[1].result, 0);
    // The link flag is the fourth argument, hence index 3.
    EXPECT_EQ(log[2].arguments[3], 1u);
    EXPECT_EQ(log[2].result, 1);
    EXPECT_EQ(log[3].opcode, 0x00);
}

TEST_F(ScannerModule, InquiryWindowScanAndReadReachTheScanner)
{
    Link();
    BYTE inquiry[36] = {};
    ASSERT_EQ(Command({0x12, 0, 0, 0, 36, 0}, inquiry, 36), kModuleDone);
    // Vendor (8 characters) and product (16) start at byte 8 of the INQUIRY data, both padded with
    // spaces.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry) + 8, 24), "VESK    Nuvra 8000U     ");

    sim::WindowRequest window;
    // The window starts 150 lines down, which is where the 150 in the expected pixel values below
    // comes from.
    window.top = 1200;   // 150 lines at 150 dpi
    window.pixelsPerLine = 50;
    window.lines = 3;
    Bytes setWindow = sim::SetWindowData(window, 82);
    ASSERT_EQ(Command(sim::Cdb10(0x24, 0, uint32_t(setWindow.size())), setWindow.data(), uint32_t(setWindow.size())),
              kModuleDone);
    ASSERT_EQ(Command({0x1B, 0, 0, 0, 0, 0}), kModuleDone);
    // 3 lines of 50 bytes make the 150 bytes that the READ below asks for.
    EXPECT_TRUE(setStartRead(3, 50, 150));
    Bytes image(150);
    ASSERT_EQ(Command(sim::Cdb10(0x28, 0, 150), image.data(), 150), kModuleDone);
    // The expected value wraps at 256: for x 0 and y 0 it is 0 + 300 + 255 = 555, stored as 43.
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 50; ++x)
            ASSERT_EQ(image[y * 50 + x], uint8_t(x + 2 * (150 + y) + 85 * 3)) << x << "," << y;

    const auto log = module.Log();
    // Link, INQUIRY, SET WINDOW and SCAN fill entries 0 to 3, which puts the read parameters at 4
    // and the READ at 5.
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(log[4].call, ModuleSimCall::SetStartReadParameter);
    EXPECT_EQ(log[4].arguments[0], 3u);
    EXPECT_EQ(log[4].arguments[1], 50u);
    EXPECT_EQ(log[4].arguments[2], 150u);
    EXPECT_EQ(log[5].arguments[0], 10u);    // CDB length
    EXPECT_EQ(log[5].arguments[1], 150u);   // data length
}

TEST_F(ScannerModule, StatusFollowsTheScannerAnswer)
{
    Link();
    const sim::SenseData sense = sim::FixedSense(3, 0x3B, 0x05);
    // One row per way a status can arise. commandsSeen tells an answer of the scanner (1) from one
    // the module gave by itself (0).
    struct Case {
        const char* name;
        Bytes cdb;
        int injectedScsi;   // -1: none
        int injectedModule; // -1: none
        WORD status;
        size_t commandsSeen;
    };
    // The 7 in the last row is none of the contract's statuses; it shows that an injected value
    // comes back unchanged.
    const Case cases[] = {
        {"check condition", {0, 0, 0, 0, 0, 0}, sim::kStatusCheckCondition, -1, kModuleCheckCondition, 1},
        {"reservation conflict", {0, 0, 0, 0, 0, 0}, sim::kStatusReservationConflict, -1, kModuleFailure, 1},
        {"send diagnostic is not emulated", {0x1D, 0, 0, 0, 0, 0}, -1, -1, kModuleFailure, 0},
        {"write buffer is not emulated", {0x3B, 0x04, 0, 0, 0, 0, 0, 0, 0, 0}, -1, -1, kModuleFailure, 0},
        {"injected not ready", {0, 0, 0, 0, 0, 0}, -1, kModuleNotReady, kModuleNotReady, 0},
        {"injected failure", {0x12, 0, 0, 0, 0, 0}, -1, 7, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, so commandsSeen counts this case alone.
        scanner.ClearLog();
        if (c.injectedScsi >= 0)
            scanner.InjectAnswer(c.cdb[0], uint8_t(c.injectedScsi), sense);
        // A count of 1 is used up by the one command below and does not leak into the next case.
        if (c.injectedModule >= 0)
            module.injectStatus(WORD(c.injectedModule), 1);
        EXPECT_EQ(Command(c.cdb), c.status);
        EXPECT_EQ(scanner.Log().size(), c.commandsSeen);
    }

    // The sense of the check condition comes with REQUEST SENSE.
    scanner.InjectCheckCondition(0x00, sense);
    // TEST UNIT READY only reports the condition; the sense has to be fetched by the next command.
    ASSERT_EQ(Command({0, 0, 0, 0, 0, 0}), kModuleCheckCondition);
    BYTE got[36] = {};
    ASSERT_EQ(Command({0x03, 0, 0, 0, 36, 0}, got, 36), kModuleDone);
    EXPECT_EQ(Bytes(got, got + 36), Bytes(sense.begin(), sense.end()));
}

TEST_F(ScannerModule, BusyScannerIsAskedAgainUntilItAnswers)
{
    Link();
    // A short interval keeps the three waits to about 30 ms.
    module.setBusyRetry(10);
    scanner.InjectBusy(0x00, 3);
    EXPECT_EQ(Command({0, 0, 0, 0, 0, 0}), kModuleDone);
    // Three busy answers and the good one make four tries at the scanner, for a single call of the
    // export.
    EXPECT_EQ(scanner.Opcodes(), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(module.Log().back().result, kModuleDone);

    // At the default interval as well.
    scanner.ClearLog();
    // The reset restores the default interval but also detaches and unlinks, so both steps have to
    // be repeated.
    module.reset();
    module.attach(&scanner);
    Link();
    scanner.InjectBusy(0x12, 1);
    BYTE inquiry[36] = {};
    EXPECT_EQ(Command({0x12, 0, 0, 0, 36, 0}, inquiry, 36), kModuleDone);
    EXPECT_EQ(scanner.Opcodes(), (Bytes{0x12, 0x12}));
    // 6 is the SCSI device type for scanners, so the data really came with the second try.
    EXPECT_EQ(inquiry[0], 6);

    // Without retries the module answers busy itself.
    scanner.ClearLog();
    module.setBusyRetry(-1);
    // One busy answer is enough: a second try would succeed and turn the result into kModuleDone.
    scanner.InjectBusy(0x00, 1);
    EXPECT_EQ(Command({0, 0, 0, 0, 0, 0}), kModuleBusy);
    EXPECT_EQ(scanner.Opcodes(), Bytes{0});
}

TEST_F(ScannerModule, LampCommandSetsTheLampState)
{
    EXPECT_EQ(getLamp(), 1);
    setLamp(0);   // not linked: nothing changes
    EXPECT_EQ(getLamp(), 1);
    Link();
    EXPECT_EQ(setLamp(0), kModuleDone);
    EXPECT_EQ(getLamp(), 0);
    EXPECT_EQ(setLamp(1), kModuleDone);
    EXPECT_EQ(getLamp(), 1);
    // The raw lamp command must act on the same state as SetLampStatus.
    EXPECT_EQ(Command({0x5F, 0, 0, 0, 0, 0, 0, 0, 0, 0}), kModuleDone);
    EXPECT_EQ(getLamp(), 0);
    EXPECT_TRUE(scanner.Log().empty());   // the module handles the lamp itself
}

TEST_F(ScannerModule, ButtonCodeComesFromTheSenseOfTestUnitReady)
{
    Link();
    // The sense each case injects and the button code expected from it. Only fixed current sense
    // with key 9 and ASC 0 counts as a button.
    struct Case {
        const char* name;
        bool inject;
        sim::SenseData sense;
        BYTE code;
    };
    const Case cases[] = {
        {"no check condition", false, {}, 0},
        {"button 3", true, sim::FixedSense(9, 0, 3), 3},
        {"button 0x11", true, sim::FixedSense(9, 0, 0x11), 0x11},
        {"other key", true, sim::FixedSense(6, 0, 3), 0},
        {"other ASC", true, sim::FixedSense(9, 0x80, 1), 0},
        {"deferred format", true, [] { auto s = sim::FixedSense(9, 0, 3); s[0] = 0x71; return s; }(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scanner.ClearLog();
        if (c.inject)
            scanner.InjectCheckCondition(0x00, c.sense);
        EXPECT_EQ(button(), c.code);
        const auto log = scanner.Log();
        // REQUEST SENSE follows only after a check condition, so a quiet scanner sees one command
        // and the others two.
        ASSERT_EQ(log.size(), c.inject ? 2u : 1u);
        EXPECT_EQ(log[0].cdb[0], 0x00);
        if (c.inject) {
            EXPECT_EQ(log[1].cdb, (Bytes{0x03, 0, 0, 0, 33, 0}));
            EXPECT_EQ(log[1].dataLength, 33u);
        }
    }
    // Detaching also unlinks, so TEST UNIT READY fails inside the module and the code stays 0.
    module.attach(nullptr);
    EXPECT_EQ(button(), 0);
}

TEST(ScannerModuleCopies, EachFileNameHasItsOwnState)
{
    sim::SimulatedScanner scanner(sim::SimScannerConfig::ForProduct("Nuvra 8000U"));
    InstalledModule usb(kUsbName);
    InstalledModule parallel(kParallelName);
    ASSERT_TRUE(usb.Loaded() && parallel.Loaded());
    EXPECT_NE(usb.Handle(), parallel.Handle());
    usb.attach(&scanner);

    // Loading the file again, as the driver does, reaches the same copy.
    HMODULE again = LoadLibraryA(usb.Path().c_str());
    // Windows hands back the handle of the module already loaded and raises its reference count.
    ASSERT_EQ(again, usb.Handle());
    auto linked = reinterpret_cast<IsScannerLinkedFn>(GetProcAddress(again, kIsScannerLinked));
    EXPECT_TRUE(linked(0, 0, 0, 1));
    // Undoes only the extra reference; usb keeps its copy loaded, so its log can still be read
    // below.
    FreeLibrary(again);
    // Attaching to usb must not make the other copy link.
    EXPECT_FALSE(parallel.Bind<IsScannerLinkedFn>(kIsScannerLinked)(0, 0, 0, 1));
    // The one entry is the link call made through the second handle; the call to parallel went
    // into that copy's own log.
    EXPECT_EQ(usb.Log().size(), 1u);
}

TEST(ScannerModuleCopies, VariantWithoutButtonExportLacksOnlyIt)
{
    // Built outside the block because the file is looked up again after the module object is gone.
    const std::string path = scanmodule_test::WindowsFolderPath(kParallelName);
    {
        InstalledModule module(kParallelName, scanmodule_test::kWithoutButtonFile);
        ASSERT_TRUE(module.Loaded());
        for (const char* name :
             {kIsScannerLinked, kSimulateSCSICommand, kSetStartReadParameter, kGetLampStatus, kSetLampStatus})
            EXPECT_NE(GetProcAddress(module.Handle(), name), nullptr) << name;
        EXPECT_EQ(GetProcAddress(module.Handle(), kIsButtonPressed), nullptr);
    }
    // The destructor at the end of the block has unloaded and deleted the copy.
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace

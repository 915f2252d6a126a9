// The data source through the source manager, down to the simulated scanner
// behind the driver library and the ASPI stand-in (as Windows 95).
#include <aspi32.h>
#include <aspi_test_setup.h>
#include <sim/simulated_scanner.h>

#include "box_closer.h"
#include "modal_dialog_driver.h"
#include "windows_files.h"
#include "twain_host.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

// Each test starts from a known state: SetUp puts the driver library in place, removes the
// settings file and detaches every simulated device, so a test has a scanner only if it calls
// AddScanner. A TwainHost then opens and closes the source through the manager. The tests judge
// the session by its traces in the process: loaded modules, window count, the named mutex and the
// commands in the scanner's log.
VESK_ASPI_TEST_PROGRAM();

namespace {

constexpr char kVeloraName[] = "VeloraScan32 V4.71";
constexpr char kMutexName[] = "MutexToVeskDeviceChange";

class Stack : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(aspi_test::RunsAsWindows9x());
        ASSERT_TRUE(wine_test::InstallFromProgramFolder("KEMRA32.DLL", driver.path));
        std::ofstream(local.path, std::ios::binary | std::ios::trunc) << "DlgSearchScanner Searching\n";
        DeleteFileA(settings.path.c_str());
        aspi = std::make_unique<aspi_test::StandInHooks>();
        ASSERT_TRUE(aspi->Ready());
        aspi->detachAll();
    }
    // The hooks hold a raw pointer to the scanner, and members are destroyed in reverse order,
    // scanner first. Dropping the hooks here makes them go while the scanner still exists.
    void TearDown() override
    {
        aspi.reset();
    }
    void AddScanner()
    {
        scanner = std::make_unique<sim::SimulatedScanner>(sim::SimScannerConfig::ForProduct("Dorvan D-52"));
        aspi->attach(0, 5, scanner.get());
    }
    // Counts log entries whose first command byte is the opcode, each comparison adding 0 or 1.
    // Needs AddScanner first, as scanner is null until then.
    size_t Commands(uint8_t opcode) const
    {
        size_t count = 0;
        for (const sim::CdbLogEntry& entry : scanner->Log())
            count += entry.cdb[0] == opcode;
        return count;
    }

    SavedFile driver{"KEMRA32.DLL"};
    SavedFile local{"velora40.loc"};
    SavedFile settings{"velora32.ini"};
    std::unique_ptr<aspi_test::StandInHooks> aspi;
    std::unique_ptr<sim::SimulatedScanner> scanner;
};

TEST_F(Stack, OpenReachesTheScannerAndCloseUnloadsEverything)
{
    AddScanner();
    BoxCloser boxes;
    // The second round shows that the first close left nothing that blocks a new open in the same
    // process.
    for (int round = 0; round < 2; ++round) {
        TwainHost host;
        ASSERT_TRUE(host.OpenManager());
        // Counted after the manager is open, so windows it may own are in both counts.
        const int windowsBefore = CountThreadWindows();
        ASSERT_EQ(host.OpenSource(kVeloraName), TWRC_SUCCESS) << "round " << round;
        EXPECT_NE(GetModuleHandleA("KEMRA32.DLL"), nullptr);
        EXPECT_GE(Commands(0x12), 1u);  // INQUIRY
        EXPECT_GT(CountThreadWindows(), windowsBefore);
        EXPECT_EQ(host.CloseSource(), TWRC_SUCCESS);
        // The manager unloads the source, which closes the scanner and unloads the driver.
        EXPECT_EQ(GetModuleHandleA("velora32.ds"), nullptr);
        EXPECT_EQ(GetModuleHandleA("KEMRA32.DLL"), nullptr);
        EXPECT_EQ(CountThreadWindows(), windowsBefore);
        EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, kMutexName), nullptr);
        // Without this, the INQUIRY of round 0 would satisfy the check in round 1.
        scanner->ClearLog();
        host.CloseManager();
    }
    EXPECT_TRUE(boxes.Texts().empty());
}

// Without a scanner the link test is shown; Exit without a good link fails
// the open without looping.
TEST_F(Stack, ScannerThatDoesNotAnswerFailsTheOpen)
{
    BoxCloser boxes;
    TwainHost host;
    ASSERT_TRUE(host.OpenManager());
    {
        // Set up before the open, because the dialog runs inside that call and the test cannot
        // click until it returns. Ran() tells this failure from one that came before the dialog.
        ModalDialogDriver linkTest(22009, [](HWND dialog) { ModalDialogDriver::PostClick(dialog, 22015); });
        EXPECT_EQ(host.OpenSource(kVeloraName), TWRC_FAILURE);
        EXPECT_TRUE(linkTest.Ran());
    }
    EXPECT_EQ(GetModuleHandleA("velora32.ds"), nullptr);
}

} // namespace

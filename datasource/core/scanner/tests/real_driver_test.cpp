// The facade against the driver library itself, over the ASPI stand-in to
// the simulated scanner. Runs as Windows 95, where the driver takes ASPI and
// the data source asks for a SCSI card's port.
#include <aspi32.h>
#include <aspi_test_setup.h>
#include <sim/simulated_scanner.h>

#include "scanner_testing.h"

VESK_ASPI_TEST_PROGRAM();

namespace {

using namespace scanner_testing;

constexpr char kBuiltDriver[] = "KEMRA32.DLL";

// Each test runs the facade on the built driver, copied under the name the data source loads.
// SetUp leaves the simulated bus empty, so a test that wants a scanner calls AddScanner first.
class RealDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(aspi_test::RunsAsWindows9x());
        ASSERT_TRUE(InstalledFiles::Get().Install(kBuiltDriver, kDriverLibraryName));
        aspi = std::make_unique<aspi_test::StandInHooks>();
        ASSERT_TRUE(aspi->Ready());
        aspi->detachAll();
    }
    void TearDown() override
    {
        // The hooks go first because they were given a raw pointer to the scanner. Left to member
        // destruction, which runs in reverse order of declaration, the scanner would be freed
        // before them.
        aspi.reset();
        // Removes the interface type a test may have written, so that it can't carry over into the
        // next test.
        DeleteFileA(UScanner().GetDriverIniPath().c_str());
    }
    sim::SimulatedScanner& AddScanner(const char* product)
    {
        // The fixture owns the scanner and the hooks get only its address. Call this once per
        // test: a second call destroys the first scanner before the new one is attached.
        scanner = std::make_unique<sim::SimulatedScanner>(sim::SimScannerConfig::ForProduct(product));
        aspi->attach(0, 5, scanner.get());
        return *scanner;
    }
    // Counts the logged commands whose first CDB byte is the opcode; each comparison adds 0 or 1.
    // Needs AddScanner before it, since it reads through the scanner pointer.
    size_t Commands(uint8_t opcode) const
    {
        size_t count = 0;
        for (const sim::CdbLogEntry& entry : scanner->Log())
            count += entry.cdb[0] == opcode;
        return count;
    }

    std::unique_ptr<aspi_test::StandInHooks> aspi;
    std::unique_ptr<sim::SimulatedScanner> scanner;
    // Built before SetUp runs, so each test starts with an empty event log and the clock at
    // 100000, the figure the closing-time check subtracts.
    InstalledClock installedClock;
    FakeClock& clock = installedClock.clock;
};

TEST_F(RealDriver, OpenLockWaitCapabilitiesAndClose)
{
    AddScanner("Dorvan D-52");
    {
        // The inner block ends this facade's life, so its destructor has closed the scanner before
        // the clock is checked below.
        UScanner facade;
        ASSERT_TRUE(facade.CheckDriverLoaded());
        ASSERT_TRUE(facade.Open()) << "status " << facade.GetStatus() << " error "
                                   << facade.ErrorRecord().errorCode;
        EXPECT_TRUE(facade.IsLocked());
        EXPECT_TRUE(facade.IsReady());
        // Nothing had to be waited for.
        EXPECT_TRUE(Events().empty());
        EXPECT_EQ(facade.GetModelId(), 30);
        EXPECT_EQ(facade.GetDisplayName(), "Dorvan D-52");
        EXPECT_EQ(facade.GetVendorText(), "VESK    ");
        EXPECT_EQ(facade.GetFirmwareText(), "V1.2");
        // The simulated scanner: 600 dpi, 8.5 x 11.7 inches.
        EXPECT_EQ(facade.GetBaseResolution(), 1200);
        EXPECT_EQ(facade.GetOpticalResolutionX(false), 600);
        // Areas are in units of the base resolution: 8.5 x 1200 = 10200 and 11.7 x 1200 = 14040.
        RECT flatbed = facade.GetScanArea(kSourceFlatbed, false);
        EXPECT_EQ(flatbed.right, 10200);
        EXPECT_EQ(flatbed.bottom, 14040);
        EXPECT_TRUE(facade.IsOnePassColor());
        EXPECT_GE(Commands(sim::kOpInquiry), 2u);
        EXPECT_GE(Commands(sim::kOpTestUnitReady), 1u);
    }
    // The last facade closed the scanner, 200 ms after the unlock.
    EXPECT_GE(clock.now - 100000, 200u);

    // The lock is free again: a second open gets it.
    UScanner facade;
    EXPECT_TRUE(facade.Open());
    EXPECT_TRUE(facade.IsLocked());
}

// Gray, 8 bits, 200 dpi (a native step of the model), 1 x 1 inch.
void FillGrayScan(UdScanParameters& p)
{
    // Sets every field first, so the changes must follow it. Right stays 1199 and bottom becomes
    // 1199, both inclusive: 1200 units of 1/1200 inch, or 200 pixels and 200 lines at 200 dpi.
    FillColourScan(p);
    p.composition = 2;
    p.xResolution = 200;
    p.yResolution = 200;
    p.bottom = 1199;
}

TEST_F(RealDriver, NetworkScanDeliversTheSameBytesAsALocalScan)
{
    AddScanner("Dorvan D-52");
    ASSERT_TRUE(InstallNetClient());
    UScanner facade;
    std::vector<uint8_t> local = ScanThroughFacade(facade, FillGrayScan, nullptr);
    // One byte per pixel. The assertion stops the test on a short image, before the loops index
    // it.
    ASSERT_EQ(local.size(), 200u * 200u);
    // The simulated scanner's gray pattern, line by line.
    for (uint32_t y = 0; y < 200; ++y)
        for (uint32_t x = 0; x < 200; ++x)
            ASSERT_EQ(local[y * 200 + x], sim::PatternSample(x, y, 3, 8)) << x << "," << y;

    // The scan helper has closed the facade by now, so the same object changes mode between two
    // complete open-to-close runs.
    facade.SetNetworkMode(true);
    ASSERT_EQ(facade.ConnectNetwork(kProductKey), 1);
    std::vector<uint8_t> remote = ScanThroughFacade(facade, FillGrayScan, nullptr);
    EXPECT_EQ(remote, local);
    facade.DisconnectNetwork();
    RemoveServerName();
}

TEST_F(RealDriver, NoScannerOnTheBusFailsTheOpenAfterTwoSeconds)
{
    UScanner facade;
    // Reading the field directly doesn't advance the clock as TickCount does. The two seconds pass
    // on the fake clock only.
    DWORD start = clock.now;
    EXPECT_FALSE(facade.Open());
    EXPECT_FALSE(facade.IsOpened());
    EXPECT_GE(clock.now - start, 2000u);
}

TEST_F(RealDriver, OlderCardPortsAndDiagnostics)
{
    UScanner facade;
    std::string ini = facade.GetDriverIniPath();
    WritePrivateProfileStringA(kIniSectionScsi, kIniKeyInterfaceType, "KRV-ZR25", ini.c_str());
    EXPECT_EQ(facade.ReadInterfaceType(), kInterfaceOlderCard);
    // The first element is the number of ports that follow: 8 here, 9 for the next card, and a
    // lone 0 when there are none.
    EXPECT_EQ(facade.GetPortAddressList(),
              (std::vector<uint16_t>{8, 0x280, 0x290, 0x300, 0x310, 0x330, 0x340, 0x348, 0x350}));
    // 768 is 0x300, one of the ports listed above; no port has been written to the file.
    EXPECT_EQ(facade.ReadPortAddress(), 768);
    EXPECT_EQ(facade.GetDiagnosticsProgram(), WindowsDir() + "ZR25DIAG.EXE");

    WritePrivateProfileStringA(kIniSectionScsi, kIniKeyInterfaceType, "KRV-ZR27", ini.c_str());
    // The interface type isn't read again first, so this passes only if the list follows the
    // changed file by itself.
    EXPECT_EQ(facade.GetPortAddressList(),
              (std::vector<uint16_t>{9, 0, 0x220, 0x240, 0x280, 0x2A0, 0x2C0, 0x300, 0x320, 0x340}));
    EXPECT_EQ(facade.ReadPortAddress(), 0);
    EXPECT_EQ(facade.GetDiagnosticsProgram(), WindowsDir() + "ZR27DIAG.EXE");

    // A null value deletes the key, which leaves the file without an interface type.
    WritePrivateProfileStringA(kIniSectionScsi, kIniKeyInterfaceType, nullptr, ini.c_str());
    EXPECT_EQ(facade.ReadInterfaceType(), kInterfaceOtherScsi);
    EXPECT_EQ(facade.GetPortAddressList(), std::vector<uint16_t>{0});
    EXPECT_EQ(facade.GetDiagnosticsProgram(), "");
    // Opening by a device name needs the Still Image interface.
    facade.SetDeviceName("FAKE0000");
    EXPECT_FALSE(facade.IsStiInterface());
    EXPECT_FALSE(facade.Open());
}

}  // namespace

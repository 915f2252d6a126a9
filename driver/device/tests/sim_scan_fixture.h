// Fixture of the scan tests: KEMRA32.DLL over the ASPI stand-in with one
// simulated scanner, opened through UD_Open, and the records of a scan.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../../api/tests/driver_fixture.h"
#include "aspi32.h"
#include "aspi_test_setup.h"
#include "sim/simulated_scanner.h"

// Gives the scan tests a driver library that talks to a simulated scanner and cleans up after
// them. SetUp installs the ASPI hooks and the driver settings, a test may then change config_, and
// Open builds and attaches the scanner before it loads the library and opens it. Command,
// SetParameter and Read go through the library's exported calls and leave their outcome in error_.
inline constexpr char kDriverFile[] = "KEMRA32.DLL";
inline constexpr int kScannerTarget = 4;

class SimScanFixture : public ::testing::Test {
protected:
    SimScanFixture()
        : driverIni_(kDriverIni, {"VESK_Drivers", "VESK_SCSI"}),
          debugIni_(kDebugIni, {"Scan", "DebugWindow", "DefineWindow", "DebugConfig", "DebugLogFile"}),
          config_(sim::SimScannerConfig::ForProduct("Nuvra 5800S"))
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(aspi_test::RunsAs("win95"));
        aspi_ = std::make_unique<aspi_test::StandInHooks>();
        ASSERT_TRUE(aspi_->Ready());
        aspi_->detachAll();
        driverIni_.Set("VESK_Drivers", "PeripheralType", "VESKSCSI");
    }

    // The open handle is closed while the library is still loaded, and the library goes before the
    // hooks it works through. opened_ is not cleared here, so in a second run it is the null dll_
    // that skips the close.
    void TearDown() override
    {
        if (dll_ && opened_)
            dll_->close(handle_, &error_);
        dll_.reset();
        aspi_.reset();
    }

    // Builds the scanner from config_, loads the library and opens it.
    void Open()
    {
        // The fixture owns the scanner and the hooks get a bare pointer, so it must stay alive as
        // long as it is attached.
        scanner_ = std::make_unique<sim::SimulatedScanner>(config_);
        ASSERT_TRUE(aspi_->attach(0, kScannerTarget, scanner_.get()));
        dll_ = std::make_unique<DriverLibrary>(kDriverFile);
        ASSERT_TRUE(dll_->Loaded());
        UdErrorRecord err = {sizeof err};
        ASSERT_EQ(dll_->open(&handle_, 0, &err), UD_OK) << "error " << err.errorCode;
        // Reached only after a successful open, since a failed ASSERT_ returns first.
        opened_ = true;
    }

    int Command(uint32_t code, void* in = nullptr, void* out = nullptr)
    {
        // A fresh record for each call, so a code seen in a test cannot stem from an earlier one.
        error_ = UdErrorRecord{sizeof error_};
        return dll_->command(handle_, code, in, out, &error_);
    }

    int SetParameter(ScanRecords& records) { return Command(UC_SET_PARAMETER, &records.request); }

    int Read(void* buffer, uint32_t size, uint32_t* got)
    {
        error_ = UdErrorRecord{sizeof error_};
        return dll_->read(handle_, buffer, size, got, &error_);
    }

    UdDeviceAbilities Abilities()
    {
        UdDeviceIdentity identity = {sizeof identity};
        UdDeviceAbilities abilities = {sizeof abilities};
        UdSourceAreas areas = {sizeof areas};
        UdFixedInfo fixed = {sizeof fixed};
        UdDriverInfo info = {sizeof info};
        // The request carries pointers to the five structures, and each states its size in its
        // first field. All are locals that outlive the call, and just the abilities are handed on.
        UdCapabilityRequest request = {sizeof request, &identity, &abilities, &areas, &fixed, &info};
        // EXPECT_ and not ASSERT_, which cannot be used in a function that returns a value.
        EXPECT_EQ(Command(UC_GET_CAPABILITY, &request), UD_OK);
        return abilities;
    }

    IniSections driverIni_;
    IniSections debugIni_;
    sim::SimScannerConfig config_;
    std::unique_ptr<sim::SimulatedScanner> scanner_;
    std::unique_ptr<DriverLibrary> dll_;
    int32_t handle_ = 0;
    bool opened_ = false;
    UdErrorRecord error_ = {sizeof error_};
    std::unique_ptr<aspi_test::StandInHooks> aspi_;
};

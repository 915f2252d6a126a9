// Fixture of the transport tests: KEMRA32.DLL bound by name, reaching one
// simulated scanner through the transport of the test program's rig (ASPI,
// Still Image or a scanner module), and whole scans through the exports.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../../device/tests/sim_scan_fixture.h"

// What one test program's transport needs: the configured peripheral type
// and the stand-in that carries the scanner's commands.
class TransportRig {
public:
    virtual ~TransportRig() = default;
    virtual const char* PeripheralType() const = 0;
    // Lamp and button go through a scanner module's own exports.
    virtual bool ThroughModule() const { return false; }
    // A module that answers the lamp query with "on" whatever the lamp does.
    virtual bool LampReportedAlwaysOn() const { return false; }
    // The driver library the program loads (a test build for some rigs).
    virtual const char* DriverFile() const { return kDriverFile; }
    // False when the program's stand-in is not in place.
    virtual bool Ready() = 0;
    virtual void Attach(sim::SimulatedScanner* scanner) = 0;
    virtual void DetachAll() = 0;
};

// Defined once per test program, by the source that sets up its stand-in.
std::unique_ptr<TransportRig> MakeTransportRig();

using Bytes = std::vector<uint8_t>;

class TransportFixture : public ::testing::Test {
protected:
    TransportFixture()
        : driverIni_(kDriverIni, {"VESK_Drivers", "VESK_SCSI"}),
          debugIni_(kDebugIni, {"Scan", "DebugWindow", "CalibrationByDriver", "DebugConfig", "DebugLogFile"}),
          config_(sim::SimScannerConfig::ForProduct("Nuvra 5800S")), rig_(MakeTransportRig())
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(rig_->Ready());
        rig_->DetachAll();
        driverIni_.Set("VESK_Drivers", "PeripheralType", rig_->PeripheralType());
    }

    void TearDown() override
    {
        if (dll_ && opened_)
            dll_->close(handle_, &error_);
        dll_.reset();
        rig_->DetachAll();
    }

    // Builds the scanner from config_ behind the rig and loads the library.
    void Load()
    {
        scanner_ = std::make_unique<sim::SimulatedScanner>(config_);
        rig_->Attach(scanner_.get());
        dll_ = std::make_unique<DriverLibrary>(rig_->DriverFile());
        ASSERT_TRUE(dll_->Loaded());
    }

    void Open()
    {
        Load();
        error_ = UdErrorRecord{sizeof error_};
        ASSERT_EQ(dll_->open(&handle_, 0, &error_), UD_OK) << "error " << error_.errorCode;
        opened_ = true;
    }

    int Command(uint32_t code, void* in = nullptr, void* out = nullptr)
    {
        error_ = UdErrorRecord{sizeof error_};
        return dll_->command(handle_, code, in, out, &error_);
    }

    // Sets up, starts, reads the whole image in reads of `linesPerRead`
    // lines, and ends the scan.
    Bytes Scan(ScanRecords& records, UdImageSize* size, uint32_t linesPerRead = 16)
    {
        Bytes image;
        UdImageSizeRequest request = {sizeof request};
        const UdScanParameters& p = records.parameters;
        request.composition = p.composition;
        request.bitsPerSample = p.bitsPerSample;
        request.xResolution = p.xResolution;
        request.yResolution = p.yResolution;
        request.left = p.left;
        request.top = p.top;
        request.right = p.right;
        request.bottom = p.bottom;
        request.lens = p.lens;
        *size = UdImageSize{};
        EXPECT_EQ(Command(UC_GET_IMAGE_SIZE, &request, size), UD_OK);
        EXPECT_EQ(Command(UC_SET_PARAMETER, &records.request), UD_OK) << "error " << error_.errorCode;
        EXPECT_EQ(Command(UC_START_SCAN), UD_OK) << "error " << error_.errorCode;
        const uint32_t lineBytes = size->values[2];
        const uint32_t lines = size->values[3];
        image.resize(uint64_t(lineBytes) * lines);
        for (uint32_t done = 0; done < lines;) {
            const uint32_t want = std::min(linesPerRead, lines - done);
            uint32_t got = 0;
            error_ = UdErrorRecord{sizeof error_};
            int result = dll_->read(handle_, image.data() + uint64_t(done) * lineBytes, want * lineBytes, &got, &error_);
            EXPECT_EQ(result, UD_OK) << "error " << error_.errorCode << " at line " << done;
            if (result != UD_OK || got != want * lineBytes)
                break;
            done += want;
        }
        EXPECT_EQ(Command(UC_END_SCAN), UD_OK) << "error " << error_.errorCode;
        return image;
    }

    IniSections driverIni_;
    IniSections debugIni_;
    sim::SimScannerConfig config_;
    std::unique_ptr<TransportRig> rig_;
    std::unique_ptr<sim::SimulatedScanner> scanner_;
    std::unique_ptr<DriverLibrary> dll_;
    int32_t handle_ = 0;
    bool opened_ = false;
    UdErrorRecord error_ = {sizeof error_};
};

// The window of a scan, in 1/1200 inch.
inline void SetWindow(ScanRecords& r, uint16_t left, uint16_t top, uint16_t width, uint16_t height)
{
    r.parameters.left = left;
    r.parameters.top = top;
    r.parameters.right = uint16_t(left + width - 1);
    r.parameters.bottom = uint16_t(top + height - 1);
}

// Fixture of the command-interface tests: clean ini sections, the library
// over the canned lower layers, and short-hands for the calls.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "driver_test_support.h"
#include "scan_records.h"

// Tests set ini values, call Load, adjust the canned layers, then issue commands and inspect the
// recorded calls. The calls go through dll_, so nothing but Load and Unload may be used before a
// successful Load.
class DriverFixture : public ::testing::Test {
protected:
    DriverFixture()
        : driverIni_(kDriverIni, {"VESK_Drivers", "VESK_SCSI"}),
          debugIni_(kDebugIni, {"Scan", "DebugWindow", "DebugConfig", "DebugLogFile"}),
          log_(kDebugLog, {kLogSection})
    {
    }

    // Ini contents are read at load: tests set them, then load.
    void Load(const char* file = kCannedDriverFile)
    {
        // The new library object is built before the assignment destroys the old one. Call Unload
        // first when a test needs a real reload.
        dll_ = std::make_unique<DriverLibrary>(file);
        ASSERT_TRUE(dll_->Loaded());
        // A library without canned layers leaves this pointer null, and then Canned() and the call
        // records must not be used. The reset discards earlier settings, so tests make theirs
        // after Load.
        if (dll_->canned)
            *dll_->canned = CannedLayers{};
    }
    void Unload() { dll_.reset(); }

    DriverLibrary& Dll() { return *dll_; }
    CannedLayers& Canned() { return *dll_->canned; }

    int Command(uint32_t code, void* in = nullptr, void* out = nullptr, UdErrorRecord* err = nullptr)
    {
        // The first field carries the record's size, the rest is zero. It stands in when the test
        // does not care about the error.
        UdErrorRecord local = {sizeof local};
        return dll_->command(0x1234, code, in, out, err ? err : &local);
    }

    int Open(UdErrorRecord* err = nullptr)
    {
        UdErrorRecord local = {sizeof local};
        int32_t handle = 0;
        return dll_->open(&handle, 0x378, err ? err : &local);
    }

    uint32_t PeripheralType()
    {
        // Command's result is ignored here; a reply left unwritten shows up as 0xDEAD.
        uint32_t type = 0xDEAD;
        Command(UC_GET_PERIPHERAL_TYPE, nullptr, &type);
        return type;
    }

    std::vector<int> CalledRoutines() const
    {
        std::vector<int> routines;
        for (int i = 0; i < dll_->canned->callCount; ++i)
            routines.push_back(dll_->canned->calls[i].routine);
        return routines;
    }

    // The argument of every call to one routine, in order.
    std::vector<int> ArgumentsOf(CannedRoutine routine) const
    {
        std::vector<int> values;
        for (int i = 0; i < dll_->canned->callCount; ++i) {
            if (dll_->canned->calls[i].routine == routine)
                values.push_back(dll_->canned->calls[i].value);
        }
        return values;
    }

    // Forgets the recorded calls but keeps the canned results and statuses.
    void ClearCalls() { dll_->canned->callCount = 0; }

    IniSections driverIni_;
    IniSections debugIni_;
    IniSections log_;
    // Declared last and so destroyed first: the library is unloaded while the ini and log sections
    // still exist.
    std::unique_ptr<DriverLibrary> dll_;
};

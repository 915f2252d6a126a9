// How a data-source test program reaches the simulated scanner: through the
// ASPI stand-in (as Windows 95) or the Still Image stand-in (Wine's default
// Windows version). Each program links one rig.
#pragma once

#include <sim/simulated_scanner.h>

#include "windows_files.h"
#include "wine_test_setup.h"

#include <memory>

class ScanRig {
public:
    virtual ~ScanRig() = default;
    // The stand-in is in effect for this program.
    virtual bool Ready() = 0;
    virtual void Attach(sim::SimulatedScanner* scanner) = 0;
    virtual void DetachAll() = 0;
};

std::unique_ptr<ScanRig> MakeScanRig();

// What a whole-stack test of the data source puts in place: the driver
// library and the file writer in the Windows folder, the localisation and
// settings files kept to be put back, and a Dorvan D-52 attached through the
// program's rig.
class ScanStack {
protected:
    // False when the rig or a library is not there.
    bool InstallStack()
    {
        if (!rig->Ready() || !wine_test::InstallFromProgramFolder("KEMRA32.DLL", driver.path) ||
            !wine_test::InstallFromProgramFolder("GRAVOUT.DLL", writer.path))
            return false;
        return true;
    }
    void AttachScanner()
    {
        rig->DetachAll();
        scanner = std::make_unique<sim::SimulatedScanner>(sim::SimScannerConfig::ForProduct("Dorvan D-52"));
        rig->Attach(scanner.get());
    }

    SavedFile driver{"KEMRA32.DLL"};
    SavedFile writer{"GRAVOUT.DLL"};
    SavedFile local{"velora40.loc"};
    SavedFile settings{"velora32.ini"};
    std::unique_ptr<ScanRig> rig = MakeScanRig();
    std::unique_ptr<sim::SimulatedScanner> scanner;
};

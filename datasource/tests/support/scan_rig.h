// How a data-source test program reaches the simulated scanner: through the
// ASPI stand-in (as Windows 95) or the Still Image stand-in (Wine's default
// Windows version). Each program links one rig.
#pragma once

#include <sim/simulated_scanner.h>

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

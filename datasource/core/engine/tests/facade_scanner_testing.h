// The engine against the scanner facade and KEMRA32.DLL over the ASPI
// stand-in, with one simulated scanner attached: the driver library
// installed in the Windows folder, the facade opened for the object's life.
#pragma once

#include "engine/engine_services.h"
#include "scanner_testing.h"

#include <aspi32.h>
#include <aspi_test_setup.h>
#include <sim/simulated_scanner.h>

#include <memory>

class FacadeWithSimulator {
public:
    explicit FacadeWithSimulator(const char* product = "Nuvra 5800S")
        : device(std::make_unique<sim::SimulatedScanner>(sim::SimScannerConfig::ForProduct(product)))
    {
        using scanner_testing::InstalledFiles;
        if (!InstalledFiles::Get().Install(kDriverLibraryName, kDriverLibraryName))
            return;
        aspi = std::make_unique<aspi_test::StandInHooks>();
        if (!aspi->Ready())
            return;
        aspi->detachAll();
        aspi->attach(0, 5, device.get());
        opened = facade.Open();
    }
    ~FacadeWithSimulator()
    {
        aspi.reset();
        DeleteFileA(facade.GetDriverIniPath().c_str());
    }
    FacadeWithSimulator(const FacadeWithSimulator&) = delete;
    FacadeWithSimulator& operator=(const FacadeWithSimulator&) = delete;

    bool Ok() const { return opened; }
    sim::SimulatedScanner& Device() { return *device; }
    UScanner& Facade() { return facade; }

private:
    std::unique_ptr<sim::SimulatedScanner> device;
    std::unique_ptr<aspi_test::StandInHooks> aspi;
    UScanner facade;
    bool opened = false;
};

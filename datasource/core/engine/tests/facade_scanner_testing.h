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
        aspi = LoadLibraryA(aspi_test::SystemFolderStandIn().c_str());
        auto attach = aspi ? reinterpret_cast<AspiSimAttachFn>(GetProcAddress(aspi, "AspiSimAttach"))
                           : nullptr;
        detachAll = aspi ? reinterpret_cast<AspiSimDetachAllFn>(GetProcAddress(aspi, "AspiSimDetachAll"))
                         : nullptr;
        if (!attach || !detachAll)
            return;
        detachAll();
        attach(0, 5, device.get());
        opened = facade.Open();
    }
    ~FacadeWithSimulator()
    {
        if (detachAll)
            detachAll();
        if (aspi)
            FreeLibrary(aspi);
        DeleteFileA(facade.GetDriverIniPath().c_str());
    }
    FacadeWithSimulator(const FacadeWithSimulator&) = delete;
    FacadeWithSimulator& operator=(const FacadeWithSimulator&) = delete;

    bool Ok() const { return opened; }
    sim::SimulatedScanner& Device() { return *device; }
    UScanner& Facade() { return facade; }

private:
    std::unique_ptr<sim::SimulatedScanner> device;
    HMODULE aspi = nullptr;
    AspiSimDetachAllFn detachAll = nullptr;
    UScanner facade;
    bool opened = false;
};

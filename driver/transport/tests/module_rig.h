// The scanner-module rig, open to the module tests for the module's log.
#pragma once

#include <scanmodule_test_setup.h>

#include "transport_fixture.h"

constexpr char kFirstUsbModule[] = "VEVADARE.DLL";

class ModuleRig : public TransportRig {
public:
    explicit ModuleRig(const char* name);
    const char* PeripheralType() const override { return "USB"; }
    bool ThroughModule() const override { return true; }
    bool Ready() override;
    void Attach(sim::SimulatedScanner* scanner) override;
    void DetachAll() override;
    scanmodule_test::InstalledModule& Module() { return *module_; }

private:
    std::unique_ptr<scanmodule_test::InstalledModule> module_;
};

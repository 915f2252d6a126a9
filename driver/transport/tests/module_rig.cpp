// A USB scanner module for the transport tests: the simulated module
// installed in the Windows folder under the first name of the USB list.
#include "module_rig.h"

ModuleRig::ModuleRig(const char* name) : module_(std::make_unique<scanmodule_test::InstalledModule>(name)) {}

bool ModuleRig::Ready()
{
    return module_->Loaded();
}

void ModuleRig::Attach(sim::SimulatedScanner* scanner)
{
    module_->attach(scanner);
}

void ModuleRig::DetachAll()
{
    if (module_->reset)
        module_->reset();
}

std::unique_ptr<TransportRig> MakeTransportRig()
{
    return std::make_unique<ModuleRig>(kFirstUsbModule);
}

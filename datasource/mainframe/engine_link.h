// The scan engine as the main frame and the TWAIN layer use it, and the
// main frame's and the facade's answers to the engine.
#pragma once

#include "main_services.h"

#include <memory>

class UVeloraControl;

std::unique_ptr<UMainScanEngine> MakeEngine();
// Installs (or, with null, removes) the main frame's answers to the engine.
void InstallEngineServices(UVeloraControl* frame);

// The scanner seam answered by the scanner facade.
#pragma once

#include "main_services.h"

#include "ds_services.h"

#include <memory>

std::unique_ptr<UMainScanner> MakeFacadeScanner();

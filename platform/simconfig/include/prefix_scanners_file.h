// Reads the simulated scanners of the Wine prefix from the Windows folder
// (format: sim/prefix_scanners.h) for a stand-in that attaches them. Every
// problem goes to the debugger output as one line "<who>: vesksim.ini: ...".
// No file, or one without scanners: an empty list. The file is only read.
#pragma once

#include <sim/prefix_scanners.h>

#include <string>

namespace sim {

std::string PrefixScannersPath();
PrefixScanners ReadPrefixScannersFile(const char* who);

}  // namespace sim

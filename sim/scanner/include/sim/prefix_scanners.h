// The simulated scanners of a Wine prefix, as its "vesksim.ini" in the
// Windows folder describes them. The ASPI and Still Image stand-ins of every
// process that attaches nothing itself read it when first used and make their
// own simulators from it, the SCSIPORT.SYS stand-in of a kernel host its
// simulated cards; the simulated scan server serves the network scanner
// named after it, the SCSI scanner class driver stand-in those of the
// installed Still Image driver, and the USB bridge seam (platform/usbbridge)
// the scanner behind the bridge (see ParsePrefixScanners for the format).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/simulated_scanner.h"

namespace sim {

constexpr char kPrefixScannersFile[] = "vesksim.ini";

// StillImageDriver: a Still Image device served by its installed driver
// over the SCSI scanner class driver's port; Usb: the scanner behind the
// PV8630 USB bridge.
enum class ScannerTransport : uint8_t { Aspi, StillImage, Network, StillImageDriver, Isa, Pci, Usb };

struct PrefixScanner {
    std::string section;
    ScannerTransport transport = ScannerTransport::Aspi;
    int adapter = 0;                 // ASPI
    int target = 0;                  // ASPI, ISA, PCI
    int32_t completionDelay = 0;     // ASPI, milliseconds
    std::string internalName;        // Still Image (both kinds)
    std::string friendlyName;        // Still Image (both kinds)
    std::string vendor;              // Still Image (both kinds)
    std::string server;              // network: the scan server's NetBIOS name
    SimScannerConfig config;
};

struct PrefixScanners {
    std::vector<PrefixScanner> scanners;   // the valid ones, in file order
    std::vector<std::string> problems;     // one line per thing skipped
};

// Parses the text of the file. Pictures named by Glass are loaded from disk;
// one that cannot be loaded leaves that scanner on the pattern (a problem).
PrefixScanners ParsePrefixScanners(std::string_view text);

}  // namespace sim

// A second program for the configured-scanner tests: prints what it finds
// through the two stand-ins (see scanner_listing.h), after attaching its own
// simulated scanners when run with --own.
#include <cstdio>

#include "scanner_listing.h"
#include "sim/simulated_scanner.h"

static const bool ready = listing::PrepareProgram();

int main(int argc, char** argv)
{
    if (!ready)
        return 2;
    HMODULE aspi = listing::LoadAspi();
    HMODULE sti = listing::LoadStillImage();
    sim::SimulatedScanner ownAspi(sim::SimScannerConfig::ForProduct("Own ASPI"));
    sim::SimulatedScanner ownSti(sim::SimScannerConfig::ForProduct("Own STI"));
    if (argc > 1 && std::strcmp(argv[1], "--own") == 0) {
        reinterpret_cast<AspiSimAttachFn>(GetProcAddress(aspi, "AspiSimAttach"))(0, 2, &ownAspi);
        reinterpret_cast<StiSimAttachFn>(GetProcAddress(sti, "StiSimAttach"))(
            StiDeviceTypeScanner << 16, L"own", L"VESK", L"own scanner", &ownSti);
    }
    std::vector<std::string> lines;
    listing::ListAspi(aspi, lines);
    listing::ListStillImage(sti, lines);
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    FreeLibrary(sti);
    FreeLibrary(aspi);
    return 0;
}

// Still Image for the transport tests: the STI.DLL stand-in next to the
// program, the scanner listed as the maker's, Wine's default Windows version
// (an NT version, where the driver takes Still Image for SCSI scanners).
#include "sti_rig.h"

VESK_STI_TEST_PROGRAM();

StiRig::~StiRig()
{
    if (library_)
        FreeLibrary(library_);
}

bool StiRig::Ready()
{
    if (!sti_test::StandInLoads())
        return false;
    library_ = LoadLibraryA(kStiLibrary);
    if (!library_)
        return false;
    attach = reinterpret_cast<StiSimAttachFn>(GetProcAddress(library_, "StiSimAttach"));
    detachAll = reinterpret_cast<StiSimDetachAllFn>(GetProcAddress(library_, "StiSimDetachAll"));
    setCallResult = reinterpret_cast<StiSimSetCallResultFn>(GetProcAddress(library_, "StiSimSetCallResult"));
    readLog = reinterpret_cast<StiSimReadLogFn>(GetProcAddress(library_, "StiSimReadLog"));
    liveObjects = reinterpret_cast<StiSimLiveObjectsFn>(GetProcAddress(library_, "StiSimLiveObjects"));
    return attach && detachAll && setCallResult && readLog && liveObjects;
}

void StiRig::Attach(sim::SimulatedScanner* scanner)
{
    attach(kStiScanner, kStiScannerName, L"VESK", kStiScannerDescription, scanner);
}

void StiRig::DetachAll()
{
    if (detachAll)
        detachAll();
}

std::vector<StiSimLogEntry> StiRig::Log() const
{
    std::vector<StiSimLogEntry> log(readLog(nullptr, 0));
    readLog(log.data(), int(log.size()));
    return log;
}

std::unique_ptr<TransportRig> MakeTransportRig()
{
    return std::make_unique<StiRig>();
}

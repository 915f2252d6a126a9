// The NT device for the transport tests, end to end: a test build of the
// driver library (KEMRANTD.DLL) whose NT device is the class driver stand-in,
// which runs each request as an SRB through the SCSIPORT.SYS stand-in and
// the unchanged VESKZR27.SYS miniport to the simulated card and, on its bus,
// the simulated scanner (or, built with VESK_CHAIN_PCI, dtc328x.SYS and the
// PCI card). The program runs as Windows NT 4, where the driver takes the NT
// device.
#include "nt_chain_rig.h"

#include "scsiport_test_setup.h"

VESK_SCSIPORT_TEST_PROGRAM_AS("nt40");

bool NtChainRig::Ready()
{
    return wine_test::RunsAs("nt40") && rig.Bind();
}

void NtChainRig::Attach(sim::SimulatedScanner* scanner)
{
    rig.bus.Attach(kChainScannerTarget, scanner);
    ASSERT_TRUE(rig.Start());
}

void NtChainRig::DetachAll()
{
    if (!rig.Violations().empty())
        ADD_FAILURE() << rig.Violations();
    rig.port.reset();
    rig.bus.DetachAll();
}

uint64_t NtChainRig::BlocksMoved()
{
#if defined(VESK_CHAIN_PCI)
    return rig.card.BlocksIn();
#else
    return rig.Card().BlocksFilled();
#endif
}

std::unique_ptr<TransportRig> MakeTransportRig()
{
    return std::make_unique<NtChainRig>();
}

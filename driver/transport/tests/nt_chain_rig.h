// The NT device chain of the transport tests (see nt_chain_rig.cpp).
#pragma once

#include "miniport_rig.h"
#include "transport_fixture.h"

inline constexpr char kChainDriverFile[] = "KEMRANTD.DLL";
inline constexpr int kChainScannerTarget = 5;

// The chain ends in the newer ISA card's VESKZR27.SYS, or with
// VESK_CHAIN_PCI in the PCI card's dtc328x.SYS.
class NtChainRig : public TransportRig {
public:
    const char* PeripheralType() const override { return "VESKSCSI"; }
    const char* DriverFile() const override { return kChainDriverFile; }
    bool Ready() override;
    void Attach(sim::SimulatedScanner* scanner) override;
    void DetachAll() override;
    // 128-byte blocks the card moved through its host buffer.
    uint64_t BlocksMoved();

#if defined(VESK_CHAIN_PCI)
    miniport_test::PciRig rig;
#else
    miniport_test::Rig rig{miniport_test::kZr27Nt};
#endif
};

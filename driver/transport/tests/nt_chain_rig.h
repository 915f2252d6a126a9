// The NT device chain of the transport tests (see nt_chain_rig.cpp).
#pragma once

#include "miniport_rig.h"
#include "transport_fixture.h"

inline constexpr char kChainDriverFile[] = "KEMRANTD.DLL";
inline constexpr int kChainScannerTarget = 5;

class NtChainRig : public TransportRig {
public:
    const char* PeripheralType() const override { return "VESKSCSI"; }
    const char* DriverFile() const override { return kChainDriverFile; }
    bool Ready() override;
    void Attach(sim::SimulatedScanner* scanner) override;
    void DetachAll() override;

    miniport_test::Rig rig{miniport_test::kZr27Nt};
};

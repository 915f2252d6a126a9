// The PCI SCSI host adapter (vendor 134A, device 0001): a 5380 core in
// front of a ScsiBus, a 128-byte host buffer moved 32 bits at a time in both
// directions, a 12-bit block counter that reads back, a residual count,
// chip status and control with interrupt pending and enable, and a
// level-sensitive interrupt line raised by a reselection.
#pragma once

#include <array>
#include <cstdint>

#include "sim/io_space.h"
#include "sim/isa_cards.h"
#include "sim/scsi_bus.h"

namespace sim {

struct PciCardKnobs {
    bool hostBufferStuck = false;     // a block never becomes ready
    bool counterReadsBackWrong = false;
    bool busyError = false;           // bus-and-status shows a busy error
};

class Dtc328xCard final : public IoDevice {
public:
    Dtc328xCard(ScsiBus& bus, uint32_t base, uint8_t interruptLine)
        : chip_(bus), base_(base), line_(interruptLine)
    {
    }

    bool Claims(uint32_t port) const noexcept override { return port >= base_ && port < base_ + 32; }
    uint8_t In8(uint32_t port) noexcept override;
    void Out8(uint32_t port, uint8_t value) noexcept override;
    void InBuffer32(uint32_t port, uint32_t* out, uint32_t count) noexcept override;
    void OutBuffer32(uint32_t port, const uint32_t* in, uint32_t count) noexcept override;
    void Elapse(uint64_t microseconds) noexcept override { chip_.Bus().Elapse(microseconds); }
    uint8_t InterruptLevel() noexcept override;

    // The 64-byte PCI configuration header of the function.
    std::array<uint8_t, 64> ConfigurationHeader() const;

    // An interrupt with nothing behind it.
    void RaiseInterrupt() { pending_ = true; }

    PciCardKnobs knobs;
    uint64_t BlocksIn() const { return blocksIn_; }
    uint64_t BlocksOut() const { return blocksOut_; }
    uint32_t InterruptsRaised() const { return interruptsRaised_; }
    Ncr5380& Chip() { return chip_; }

private:
    uint8_t ChipStatus();
    void Fill();
    void Drain();
    bool Busy() const;

    Ncr5380 chip_;
    uint32_t base_;
    uint8_t line_;
    uint8_t control_ = 0;
    uint8_t counterLow_ = 0, counterHigh_ = 0;
    uint32_t blocksLeft_ = 0;
    bool receiving_ = false, sending_ = false, ended_ = false;
    bool residualSelected_ = false;
    bool pending_ = false;
    bool reselectionSeen_ = false;
    std::array<uint8_t, 128> host_{};
    uint32_t hostLength_ = 0, hostPos_ = 0;
    uint64_t blocksIn_ = 0, blocksOut_ = 0;
    uint32_t interruptsRaised_ = 0;
};

}  // namespace sim

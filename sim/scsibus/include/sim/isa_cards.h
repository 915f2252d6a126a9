// The two ISA SCSI host adapter cards: an NCR 5380 bus controller in front
// of a ScsiBus, with a 128-byte host buffer that block input fills from the
// bus. The newer card (DTC436 chip) has no jumpers: it is moved to one of
// eight addresses by a sequence written to two parallel-port addresses, reads
// its host buffer 8 or 16 bits wide and has probe and identification
// registers; the older card (53C400 chip) sits at a jumpered address.
#pragma once

#include <array>
#include <cstdint>

#include "sim/io_space.h"
#include "sim/scsi_bus.h"

namespace sim {

// The bus controller's eight registers, as both chips have them.
class Ncr5380 {
public:
    explicit Ncr5380(ScsiBus& bus) : bus_(bus) {}
    uint8_t Read(uint32_t reg);
    void Write(uint32_t reg, uint8_t value);
    void Reset();
    bool DmaReceiveStarted() const { return dmaReceive_ && (mode_ & kModeDma); }
    ScsiBus& Bus() { return bus_; }

    static constexpr uint8_t kModeArbitrate = 0x01;
    static constexpr uint8_t kModeDma = 0x02;

private:
    void UpdateLines();

    ScsiBus& bus_;
    uint8_t outputData_ = 0, icr_ = 0, mode_ = 0, tcr_ = 0;
    bool arbitrating_ = false, lost_ = false, dmaReceive_ = false;
    uint8_t rivalBits_ = 0;
};

struct HostBufferKnobs {
    // The residual count register answers this instead of the bytes left (-1: the real count).
    int residualOverride = -1;
    // The host buffer never becomes ready and the transfer never ends.
    bool hostBufferStuck = false;
    // 16-bit host buffer reads return a wrong high byte.
    bool corrupt16BitReads = false;
};

// What both cards share: the bus controller at offsets 0-7, the host buffer
// at 8, chip status/control at 9, block counter at 10 (and 12), residual at 13.
class HostBufferCard : public IoDevice {
public:
    virtual ~HostBufferCard() = default;
    bool Claims(uint32_t port) const noexcept override
    {
        return base_ != 0 && port >= base_ && port < base_ + length_;
    }
    uint8_t In8(uint32_t port) noexcept override;
    void Out8(uint32_t port, uint8_t value) noexcept override;
    void InBuffer8(uint32_t port, uint8_t* out, uint32_t count) noexcept override;
    void InBuffer16(uint32_t port, uint16_t* out, uint32_t count) noexcept override;

    HostBufferKnobs knobs;
    uint32_t Base() const { return base_; }
    uint64_t BlocksFilled() const { return blocksFilled_; }
    uint32_t ChipResets() const { return chipResets_; }
    uint32_t Reads16() const { return reads16_; }
    Ncr5380& Chip() { return chip_; }

protected:
    HostBufferCard(ScsiBus& bus, uint32_t base, uint32_t length) : chip_(bus), base_(base), length_(length) {}
    virtual uint8_t ReadExtra(uint32_t reg) { return 0; }
    virtual void WriteExtra(uint32_t reg, uint8_t value) {}
    virtual uint8_t StatusBlockBit() const { return 0; }
    virtual uint32_t BlockCount(uint8_t low) const = 0;

    uint8_t ChipStatus();
    uint8_t HostByte();
    void FillHostBuffer();

    Ncr5380 chip_;
    uint32_t base_;
    uint32_t length_;
    uint8_t control_ = 0;
    uint8_t counterHigh_ = 0;

private:
    std::array<uint8_t, 128> host_{};
    uint32_t hostLength_ = 0, hostPos_ = 0;
    uint32_t blocksLeft_ = 0;
    bool ended_ = false;
    bool residualSelected_ = false;
    uint64_t blocksFilled_ = 0;
    uint32_t chipResets_ = 0;
    uint32_t reads16_ = 0;
};

// The newer card. Not on the bus until programmed (unless given a base).
class Zr27Card final : public HostBufferCard {
public:
    explicit Zr27Card(ScsiBus& bus, uint32_t base = 0) : HostBufferCard(bus, base, 32) {}
    void Out8(uint32_t port, uint8_t value) noexcept override;
    void InterruptsEnabled(bool enabled) noexcept override { interruptsOff_ = !enabled; }

    static uint32_t AddressOfCode(uint8_t code);
    uint32_t Relocations() const { return relocations_; }
    bool EightBitReads() const { return config_ & kConfig8Bit; }

private:
    static constexpr uint8_t kConfig8Bit = 0x08;
    static constexpr uint8_t kConfigIdentify = 0x01;

    uint8_t ReadExtra(uint32_t reg) override;
    void WriteExtra(uint32_t reg, uint8_t value) override;
    uint8_t StatusBlockBit() const override { return (control_ & 0xC0) == 0x40 ? 0x40 : 0; }
    uint32_t BlockCount(uint8_t low) const override { return low ? low : 128; }
    void Program(uint32_t port, uint8_t value);

    bool interruptsOff_ = false;
    uint32_t unlockStep_ = 0;
    uint32_t relocations_ = 0;
    uint8_t config_ = 0;
    uint8_t probeIndex_ = 0;
    std::array<uint8_t, 128> probe_{};
    std::array<uint8_t, 6> identification_{};
    bool identified_ = false;
};

// The older card at its jumpered address, 16 bytes wide.
class Zr25Card final : public HostBufferCard {
public:
    Zr25Card(ScsiBus& bus, uint32_t base) : HostBufferCard(bus, base, 16) {}

private:
    uint32_t BlockCount(uint8_t low) const override { return uint32_t(counterHigh_ >> 4) << 8 | low; }
};

}  // namespace sim

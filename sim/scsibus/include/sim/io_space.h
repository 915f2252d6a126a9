// The simulated I/O port space of an x86 machine: devices on the bus claim
// port addresses; a read nobody claims floats to 0xFF; a write reaches every
// device (cards that decode programming ports snoop writes meant for others).
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class IoDevice {
public:
    virtual bool Claims(uint32_t port) const noexcept = 0;
    virtual uint8_t In8(uint32_t port) noexcept = 0;
    // Called for every write on the bus; a device ignores ports it does not decode.
    virtual void Out8(uint32_t port, uint8_t value) noexcept = 0;
    // String input from one port (a data register read repeatedly).
    virtual void InBuffer8(uint32_t port, uint8_t* out, uint32_t count) noexcept
    {
        for (uint32_t i = 0; i < count; ++i)
            out[i] = In8(port);
    }
    virtual void InBuffer16(uint32_t port, uint16_t* out, uint32_t count) noexcept
    {
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t low = In8(port);
            out[i] = uint16_t(low | In8(port + 1) << 8);
        }
    }
    virtual void InBuffer32(uint32_t port, uint32_t* out, uint32_t count) noexcept
    {
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t v = 0;
            for (uint32_t b = 0; b < 4; ++b)
                v |= uint32_t(In8(port + b)) << (8 * b);
            out[i] = v;
        }
    }
    virtual void OutBuffer8(uint32_t port, const uint8_t* in, uint32_t count) noexcept
    {
        for (uint32_t i = 0; i < count; ++i)
            Out8(port, in[i]);
    }
    virtual void OutBuffer32(uint32_t port, const uint32_t* in, uint32_t count) noexcept
    {
        for (uint32_t i = 0; i < count; ++i)
            for (uint32_t b = 0; b < 4; ++b)
                Out8(port + b, uint8_t(in[i] >> (8 * b)));
    }
    // The processor's interrupt flag (cli/sti) as the device can observe it.
    virtual void InterruptsEnabled(bool enabled) noexcept {}
    // Virtual time passing while the processor stalls.
    virtual void Elapse(uint64_t microseconds) noexcept {}
    // The interrupt level the device asserts now (0: none).
    virtual uint8_t InterruptLevel() noexcept { return 0; }

protected:
    ~IoDevice() = default;
};

class IoSpace {
public:
    void Attach(IoDevice* device) { devices_.push_back(device); }
    void DetachAll() { devices_.clear(); }

    IoDevice* Owner(uint32_t port) const noexcept
    {
        for (IoDevice* d : devices_)
            if (d->Claims(port))
                return d;
        return nullptr;
    }
    uint8_t In8(uint32_t port) const noexcept
    {
        IoDevice* d = Owner(port);
        return d ? d->In8(port) : 0xFF;
    }
    void Out8(uint32_t port, uint8_t value) const noexcept
    {
        for (IoDevice* d : devices_)
            d->Out8(port, value);
    }
    void InterruptsEnabled(bool enabled) const noexcept
    {
        for (IoDevice* d : devices_)
            d->InterruptsEnabled(enabled);
    }
    void Elapse(uint64_t microseconds) const noexcept
    {
        for (IoDevice* d : devices_)
            d->Elapse(microseconds);
    }
    // The first interrupt level any device asserts (0: none).
    uint8_t AssertedLevel() const noexcept
    {
        for (IoDevice* d : devices_)
            if (uint8_t level = d->InterruptLevel())
                return level;
        return 0;
    }

private:
    std::vector<IoDevice*> devices_;
};

// Something else on the ISA bus answering reads at a fixed range (another
// card, a sound board): the miniport's probe must leave its addresses alone.
class FixedIoDevice final : public IoDevice {
public:
    FixedIoDevice(uint32_t base, uint32_t length, uint8_t answer) : base_(base), length_(length), answer_(answer) {}
    bool Claims(uint32_t port) const noexcept override { return port >= base_ && port < base_ + length_; }
    uint8_t In8(uint32_t) noexcept override { return answer_; }
    void Out8(uint32_t port, uint8_t) noexcept override { writes_ += Claims(port); }
    uint32_t Writes() const { return writes_; }

private:
    uint32_t base_, length_;
    uint8_t answer_;
    uint32_t writes_ = 0;
};

}  // namespace sim

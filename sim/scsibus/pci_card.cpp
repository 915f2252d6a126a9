/*
 * Moves SCSI data through a 128-byte buffer in either direction and raises an interrupt on
 * reselection. A start write at offset 5 or 7 picks the direction and clears the transfer state,
 * and the block counter follows it. Status reads then fetch incoming blocks, while a write that
 * fills the buffer sends its block at once. The interrupt line is worked out on demand from a
 * latched pending flag and the enable bit.
 */
#include "sim/pci_card.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

enum : uint32_t {
    kRegTargetCommand = 3,
    kRegBusAndStatus = 5,
    kRegStartDmaSend = 5,
    kRegResetInterrupt = 7,
    kRegStartDmaReceive = 7,
    kRegHostBuffer = 8,
    kRegChip = 9,
    kRegCounterLow = 10,
    kRegCounterHigh = 12,
    kRegResidual = 13,
};

constexpr uint8_t kStatusAccessible = 0x80, kStatusNotReady = 0x04, kStatusPending = 0x01;
constexpr uint8_t kControlReset = 0x80, kControlCarried = 0x50, kControlInterruptEnable = 0x10;
constexpr uint8_t kLastByteSent = 0x80, kBusyError = 0x04;
constexpr uint16_t kVendor = 0x134A, kDevice = 0x0001;

}  // namespace

std::array<uint8_t, 64> Dtc328xCard::ConfigurationHeader() const
{
    std::array<uint8_t, 64> h{};
    h[0] = uint8_t(kVendor), h[1] = uint8_t(kVendor >> 8);
    h[2] = uint8_t(kDevice), h[3] = uint8_t(kDevice >> 8);
    h[0x0A] = 0x00, h[0x0B] = 0x01;   // mass storage, SCSI
    const uint32_t bar = base_ | 1;   // I/O space
    for (int i = 0; i < 4; ++i)
        h[0x10 + i] = uint8_t(bar >> (8 * i));
    h[0x3C] = line_;
    h[0x3D] = 1;
    return h;
}

bool Dtc328xCard::Busy() const
{
    // With the knob set a running transfer stays busy whatever its count; once ended_ is set the
    // card is not busy.
    if (ended_ || knobs.hostBufferStuck)
        return knobs.hostBufferStuck && !ended_ && (receiving_ || sending_);
    if (receiving_)
        return blocksLeft_ > 0;
    if (sending_)
        return blocksLeft_ > 0;
    return false;
}

void Dtc328xCard::Fill()
{
    if (!receiving_ || ended_ || knobs.hostBufferStuck || hostPos_ < hostLength_ || blocksLeft_ == 0)
        return;
    hostPos_ = 0;
    hostLength_ = chip_.Bus().TakeDataIn(host_.data(), uint32_t(host_.size()));
    if (hostLength_ == host_.size()) {
        --blocksLeft_;
        ++blocksIn_;
    } else {
        ended_ = true;
    }
}

void Dtc328xCard::Drain()
{
    const uint32_t taken = chip_.Bus().GiveDataOut(host_.data(), hostLength_);
    hostLength_ = hostPos_ = 0;
    ++blocksOut_;
    if (blocksLeft_ > 0)
        --blocksLeft_;
    // A short take ends the transfer only if blocks remain; on the last block the zero count
    // already shows the end.
    if (taken < host_.size() && blocksLeft_ > 0)
        ended_ = true;
}

uint8_t Dtc328xCard::ChipStatus()
{
    // Fetching first lets the busy and ready bits below describe the new block. On the last one
    // blocksLeft_ is 0, so the card shows accessible and ready together.
    Fill();
    uint8_t status = uint8_t(control_ & kControlCarried);
    if (!Busy())
        status |= kStatusAccessible;
    bool ready = false;
    if (receiving_)
        ready = !ended_ && hostPos_ == 0 && hostLength_ == host_.size();
    else if (sending_)
        ready = !ended_ && !knobs.hostBufferStuck && blocksLeft_ > 0 && hostLength_ == 0;
    if ((receiving_ || sending_) && !ready)
        status |= kStatusNotReady;
    // Called for its side effect: a reselection must be latched in pending_ before the bit is
    // read.
    InterruptLevel();
    if (pending_)
        status |= kStatusPending;
    return status;
}

uint8_t Dtc328xCard::InterruptLevel() noexcept
{
    const TargetLines lines = chip_.Bus().Lines();
    if (lines.reselecting && (lines.data & 0x80)) {
        // One reselection sets pending_ once, so clearing the flag at offset 7 is not undone while
        // the same reselection lasts.
        if (!reselectionSeen_) {
            pending_ = true;
            ++interruptsRaised_;
        }
        reselectionSeen_ = true;
    } else {
        reselectionSeen_ = false;
    }
    return pending_ && (control_ & kControlInterruptEnable) ? line_ : 0;
}

uint8_t Dtc328xCard::In8(uint32_t port) noexcept
{
    const uint32_t reg = port - base_;
    switch (reg) {
    case kRegTargetCommand:
        return uint8_t(chip_.Read(reg) | (sending_ && blocksLeft_ == 0 ? kLastByteSent : 0));
    case kRegBusAndStatus:
        return uint8_t(chip_.Read(reg) | (knobs.busyError ? kBusyError : 0));
    case kRegResetInterrupt:
        pending_ = false;
        return 0;
    case kRegHostBuffer:
        return hostPos_ < hostLength_ ? host_[hostPos_++] : 0;
    case kRegChip:
        return ChipStatus();
    case kRegCounterLow:
        return uint8_t((blocksLeft_ & 0xFF) ^ (knobs.counterReadsBackWrong ? 0x5A : 0));
    case kRegCounterHigh:
        // The count reads back in the layout it was written: 260 gives 0x04 at offset 10 and 0x10
        // here.
        return uint8_t(((blocksLeft_ >> 8) & 0x0F) << 4);
    case kRegResidual:
        // A full unread block of 128 reads as 0 through the 7-bit mask.
        return residualSelected_ ? uint8_t((hostLength_ - hostPos_) & 0x7F) : 0;
    default:
        return reg < 8 ? chip_.Read(reg) : 0;
    }
}

void Dtc328xCard::Out8(uint32_t port, uint8_t value) noexcept
{
    if (!Claims(port))
        return;
    const uint32_t reg = port - base_;
    switch (reg) {
    case kRegStartDmaSend:
    case kRegStartDmaReceive:
        receiving_ = reg == kRegStartDmaReceive;
        sending_ = !receiving_;
        ended_ = false;
        hostLength_ = hostPos_ = 0;
        blocksLeft_ = 0;
        // Both bytes are cleared so an old high part cannot join the next low one.
        counterLow_ = counterHigh_ = 0;
        chip_.Write(reg, value);
        return;
    case kRegChip:
        control_ = value;
        if (value & kControlReset) {
            chip_.Reset();
            receiving_ = sending_ = ended_ = false;
            hostLength_ = hostPos_ = blocksLeft_ = 0;
        }
        return;
    case kRegCounterLow:
    case kRegCounterHigh: {
        (reg == kRegCounterLow ? counterLow_ : counterHigh_) = value;
        const uint32_t blocks = uint32_t(counterHigh_ >> 4) << 8 | counterLow_;
        // Either write order works, as each write recombines both bytes; 0 stands for 256 blocks.
        blocksLeft_ = blocks ? blocks : 256;
        return;
    }
    case kRegResidual:
        residualSelected_ = value == 2;
        return;
    default:
        if (reg < 8) {
            // Leaving DMA mode ends the transfer for the card as well as for the bus controller.
            if (reg == 2 && !(value & Ncr5380::kModeDma))
                receiving_ = sending_ = false;
            chip_.Write(reg, value);
        }
        return;
    }
}

void Dtc328xCard::InBuffer32(uint32_t port, uint32_t* out, uint32_t count) noexcept
{
    if (port - base_ != kRegHostBuffer) {
        IoDevice::InBuffer32(port, out, count);
        return;
    }
    // Past what the target sent, the buffer reads as whatever it held before.
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    const uint32_t wanted = count * 4;
    const uint32_t available = std::min<uint32_t>(wanted, uint32_t(host_.size()) - hostPos_);
    std::memcpy(bytes, host_.data() + hostPos_, available);
    std::memset(bytes + available, 0, wanted - available);
    // The position stops at the valid bytes although more were copied: after a 44-byte block, 32
    // dwords copy all 128 bytes and leave hostPos_ at 44.
    hostPos_ = std::min(hostLength_, hostPos_ + wanted);
}

void Dtc328xCard::OutBuffer32(uint32_t port, const uint32_t* in, uint32_t count) noexcept
{
    if (port - base_ != kRegHostBuffer || !sending_) {
        IoDevice::OutBuffer32(port, in, count);
        return;
    }
    const uint32_t n = std::min<uint32_t>(count * 4, uint32_t(host_.size()));
    std::memcpy(host_.data(), in, n);
    hostLength_ = n;
    // Only a full buffer goes out, and each call fills from the start, so a block has to come in
    // one call of 32 dwords.
    if (hostLength_ == host_.size())
        Drain();
}

}  // namespace sim

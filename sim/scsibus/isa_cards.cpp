/*
 * Turns port reads and writes into SCSI bus activity for two ISA cards. Offsets 0 to 7 go to the
 * bus controller, which turns its registers into initiator lines. Block input needs the DMA mode
 * bit, the block bit in the control register and a write to offset 7, followed by the block
 * counter. After that a status read pulls up to 128 bytes from the bus and buffer reads empty
 * them. The newer card also watches writes outside its window, because those give it its address.
 */
#include "sim/isa_cards.h"

#include <algorithm>
#include <cstring>

#include "zr27_card_keys.h"

namespace sim {

namespace {

enum : uint32_t {
    kRegData = 0,
    kRegInitiatorCommand = 1,
    kRegMode = 2,
    kRegTargetCommand = 3,
    kRegBusStatus = 4,
    kRegBusAndStatus = 5,
    kRegStartDmaReceive = 7,
    kRegHostBuffer = 8,
    kRegChip = 9,
    kRegBlockCounter = 10,
    kRegBlockCounterHigh = 12,
    kRegResidual = 13,
    kRegProbeIndex = 14,
    kRegProbeData = 15,
    kRegConfig = 0x1A,
    kRegIdentification = 0x1B,
};

constexpr uint8_t kIcrDataBus = 0x01, kIcrAtn = 0x02, kIcrSel = 0x04, kIcrBsy = 0x08, kIcrAck = 0x10,
                  kIcrRst = 0x80;
constexpr uint8_t kIcrWritable = 0x9F;
constexpr uint8_t kIcrArbitrating = 0x40, kIcrLost = 0x20;

constexpr uint8_t kStatusAccessible = 0x80;
constexpr uint8_t kStatusNotReady = 0x04;
constexpr uint8_t kStatusEnded = 0x01;
constexpr uint8_t kControlReset = 0x80;
constexpr uint8_t kControlBlock = 0x40;

bool HasIo(BusPhase p) { return uint8_t(p) & 1; }

}  // namespace

// ---- bus controller

void Ncr5380::Reset()
{
    outputData_ = icr_ = mode_ = tcr_ = 0;
    arbitrating_ = lost_ = dmaReceive_ = false;
    rivalBits_ = 0;
    UpdateLines();
}

void Ncr5380::UpdateLines()
{
    InitiatorLines lines;
    lines.data = outputData_;
    lines.driveData = icr_ & kIcrDataBus;
    lines.atn = icr_ & kIcrAtn;
    lines.sel = icr_ & kIcrSel;
    lines.bsy = icr_ & kIcrBsy;
    lines.ack = icr_ & kIcrAck;
    lines.rst = icr_ & kIcrRst;
    bus_.Drive(lines);
}

uint8_t Ncr5380::Read(uint32_t reg)
{
    const TargetLines target = bus_.Lines();
    switch (reg) {
    case kRegData: {
        uint8_t data = 0;
        // During arbitration the own and the rival id bits are on the bus together: 0x80 written
        // here and rival bits 0x40 read back as 0xC0.
        if (arbitrating_)
            data |= outputData_ | rivalBits_;
        if (icr_ & kIcrDataBus)
            data |= outputData_;
        if ((target.bsy && HasIo(target.phase)) || target.reselecting)
            data |= target.data;
        return data;
    }
    case kRegInitiatorCommand:
        return uint8_t(icr_ | (arbitrating_ ? kIcrArbitrating : 0) | (lost_ ? kIcrLost : 0));
    case kRegMode:
        return mode_;
    case kRegTargetCommand:
        return tcr_;
    case kRegBusStatus: {
        uint8_t s = 0;
        if (icr_ & kIcrRst)
            s |= 0x80;
        if (target.bsy || (icr_ & kIcrBsy) || arbitrating_)
            s |= 0x40;
        if (target.req)
            s |= 0x20;
        // The phase lands in bits 2 to 4, so MessageIn (7) reads as 0x1C and DataIn (1) as 0x04.
        if (target.bsy)
            s |= uint8_t(uint8_t(target.phase) << 2);
        if (icr_ & kIcrSel)
            s |= 0x02;
        if (target.reselecting)
            s |= 0x02 | 0x04;
        return s;
    }
    case kRegBusAndStatus: {
        uint8_t s = 0;
        // The match needs target BSY, since phase 0 is a real phase and equals a cleared target
        // command register even with no target there.
        if (target.bsy && (tcr_ & 7) == uint8_t(target.phase))
            s |= 0x08;
        if (icr_ & kIcrAtn)
            s |= 0x02;
        if (icr_ & kIcrAck)
            s |= 0x01;
        return s;
    }
    default:
        return 0;
    }
}

void Ncr5380::Write(uint32_t reg, uint8_t value)
{
    switch (reg) {
    case kRegData:
        outputData_ = value;
        UpdateLines();
        return;
    case kRegInitiatorCommand:
        icr_ = value & kIcrWritable;
        UpdateLines();
        return;
    case kRegMode: {
        mode_ = value;
        // Each write with the arbitrate bit starts an arbitration on a free bus.
        if ((value & kModeArbitrate) && bus_.Free()) {
            arbitrating_ = true;
            rivalBits_ = bus_.ArbitrationRivalBits(&lost_);
        } else if (!(value & kModeArbitrate)) {
            arbitrating_ = lost_ = false;
            rivalBits_ = 0;
        }
        // Dropping DMA mode also forgets the start, so setting the bit again does not resume a
        // transfer without a new write to offset 7.
        if (!(value & kModeDma))
            dmaReceive_ = false;
        return;
    }
    case kRegTargetCommand:
        tcr_ = value;
        return;
    case kRegBusStatus:   // select enable
        bus_.SetSelectEnable(value);
        return;
    case kRegStartDmaReceive:
        dmaReceive_ = true;
        return;
    default:
        return;
    }
}

// ---- host buffer

uint8_t HostBufferCard::In8(uint32_t port) noexcept
{
    const uint32_t reg = port - base_;
    if (reg < 8)
        return chip_.Read(reg);
    switch (reg) {
    case kRegHostBuffer:
        return HostByte();
    case kRegChip:
        return ChipStatus();
    case kRegResidual:
        if (!residualSelected_)
            return 0;
        return knobs.residualOverride >= 0 ? uint8_t(knobs.residualOverride) : uint8_t(hostLength_ - hostPos_);
    default:
        return ReadExtra(reg);
    }
}

void HostBufferCard::Out8(uint32_t port, uint8_t value) noexcept
{
    if (!Claims(port))
        return;
    const uint32_t reg = port - base_;
    if (reg < 8) {
        // Starting a receive discards buffered bytes and the block count, so the block counter
        // must be written after this, or no block is fetched.
        if (reg == kRegStartDmaReceive) {
            hostLength_ = hostPos_ = 0;
            blocksLeft_ = 0;
            ended_ = false;
        }
        chip_.Write(reg, value);
        return;
    }
    switch (reg) {
    case kRegChip:
        control_ = value;
        if (value & kControlReset) {
            ++chipResets_;
            chip_.Reset();
            hostLength_ = hostPos_ = blocksLeft_ = 0;
            ended_ = false;
        }
        return;
    case kRegBlockCounter:
        // The high part is only combined here, so it must be written first: on the older card 0x10
        // at offset 12 and then 0x04 here give 260 blocks.
        blocksLeft_ = BlockCount(value);
        return;
    case kRegBlockCounterHigh:
        counterHigh_ = value;
        return;
    case kRegResidual:
        residualSelected_ = value == 2;
        return;
    default:
        WriteExtra(reg, value);
        return;
    }
}

void HostBufferCard::FillHostBuffer()
{
    if (hostPos_ < hostLength_ || ended_ || knobs.hostBufferStuck || !chip_.DmaReceiveStarted())
        return;
    if (blocksLeft_ == 0 || !(control_ & kControlBlock))
        return;
    hostPos_ = 0;
    hostLength_ = chip_.Bus().TakeDataIn(host_.data(), uint32_t(host_.size()));
    // A short take means the target left DATA IN. For 300 bytes with a count of 3, two blocks
    // fill, then 44 bytes arrive, ended_ is set and the count stays at 1; those 44 bytes can still
    // be read.
    if (hostLength_ == host_.size()) {
        --blocksLeft_;
        ++blocksFilled_;
    } else {
        ended_ = true;
    }
}

// Polling this register is what moves the transfer on; buffer reads do not refill.
uint8_t HostBufferCard::ChipStatus()
{
    FillHostBuffer();
    uint8_t status = kStatusAccessible | StatusBlockBit();
    // Ready means a whole block with no byte read yet. After a short block the not-ready and ended
    // bits show together, 0x85 with the accessible bit, plus the block bit if the card has one
    // set.
    const bool ready = !ended_ && hostPos_ == 0 && hostLength_ == host_.size();
    if (!ready && chip_.DmaReceiveStarted())
        status |= kStatusNotReady;
    if (ended_)
        status |= kStatusEnded;
    return status;
}

uint8_t HostBufferCard::HostByte()
{
    return hostPos_ < hostLength_ ? host_[hostPos_++] : 0;
}

void HostBufferCard::InBuffer8(uint32_t port, uint8_t* out, uint32_t count) noexcept
{
    if (port - base_ != kRegHostBuffer) {
        IoDevice::InBuffer8(port, out, count);
        return;
    }
    // hostPos_ never exceeds hostLength_, so this cannot wrap. With 44 bytes left and 128 asked
    // for, 44 are copied and 84 zeros follow.
    const uint32_t n = std::min(count, hostLength_ - hostPos_);
    std::memcpy(out, host_.data() + hostPos_, n);
    hostPos_ += n;
    std::memset(out + n, 0, count - n);
}

void HostBufferCard::InBuffer16(uint32_t port, uint16_t* out, uint32_t count) noexcept
{
    if (port - base_ != kRegHostBuffer) {
        IoDevice::InBuffer16(port, out, count);
        return;
    }
    ++reads16_;
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    InBuffer8(port, bytes, count * 2);
    if (knobs.corrupt16BitReads)
        for (uint32_t i = 1; i < count * 2; i += 2)
            bytes[i] ^= 0x5A;
}

// ---- newer card

uint32_t Zr27Card::AddressOfCode(uint8_t code)
{
    static constexpr uint32_t kAddresses[8] = {0x220, 0x240, 0x280, 0x2A0, 0x2C0, 0x300, 0x320, 0x340};
    return kAddresses[code & 7];
}

void Zr27Card::Out8(uint32_t port, uint8_t value) noexcept
{
    if (port == ZR27_FIRST_UNLOCK_PORT || port == ZR27_PROGRAM_PORT)
        Program(port, value);
    HostBufferCard::Out8(port, value);
}

// The card decodes the sequence only while the processor has interrupts off.
void Zr27Card::Program(uint32_t port, uint8_t value)
{
    if (!interruptsOff_) {
        unlockStep_ = 0;
        return;
    }
    // The first byte belongs to its own port and the rest to the program port. A wrong byte
    // restarts the sequence, yet counts as step 1 if it is itself a valid first byte.
    const bool starts = port == ZR27_FIRST_UNLOCK_PORT && value == kZr27UnlockSequence[0];
    if (unlockStep_ < ZR27_UNLOCK_LENGTH) {
        if (unlockStep_ > 0 && port == ZR27_PROGRAM_PORT && value == kZr27UnlockSequence[unlockStep_])
            ++unlockStep_;
        else
            unlockStep_ = starts ? 1 : 0;
        return;
    }
    // One full sequence buys one command: the next write to either port uses it up, even one that
    // changes nothing.
    unlockStep_ = 0;
    if (port != ZR27_PROGRAM_PORT)
        return;
    if (value == kZr27ClearCommand) {
        base_ = 0;
    } else if (value & 0x80) {
        // Bit 7 marks an address command and the low three bits pick the entry: 0x83 moves the
        // card to 0x2A0.
        base_ = AddressOfCode(value & 7);
        ++relocations_;
    }
}

uint8_t Zr27Card::ReadExtra(uint32_t reg)
{
    switch (reg) {
    case kRegProbeData:
        return probe_[probeIndex_];
    case kRegConfig:
        return config_;
    case kRegIdentification:
        return identified_ ? 0x10 : 0;
    default:
        return 0;
    }
}

void Zr27Card::WriteExtra(uint32_t reg, uint8_t value)
{
    switch (reg) {
    case kRegProbeIndex:
        probeIndex_ = value & 0x7F;
        return;
    case kRegProbeData:
        if ((config_ & kConfigIdentify) && probeIndex_ < identification_.size())
            identification_[probeIndex_] = value;
        else
            probe_[probeIndex_] = value;
        return;
    case kRegConfig:
        // Closing the identification register compares what was written with the key.
        if ((config_ & kConfigIdentify) && !(value & kConfigIdentify))
            identified_ = std::memcmp(identification_.data(), kDtc436IdentificationKey, identification_.size()) == 0;
        // Stored last because the comparison needs the old bit. identified_ holds its result until
        // the next close, even while the register is open again.
        config_ = value;
        return;
    default:
        return;
    }
}

}  // namespace sim

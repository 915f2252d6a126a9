/*
 * Models the bridge and the firmware behind it as a phase machine. Control() reaches the
 * registers: writes to the control register feed Request(), and the status register reports lines
 * derived from phase_. In bulk mode Write() gathers a command block and then its data out,
 * RunCommand() passes them to the attached target, and Read() hands back the queued answer
 * segments. A caller opens its handles, raises a request and sets bulk mode before moving data.
 */
#include "sim/usb_bridge.h"

#include <algorithm>
#include <cstring>

#include "usbmodule_ids.h"

namespace sim {

namespace {

constexpr char kDevicePrefix[] = "\\\\.\\PV863000";
constexpr char kPipeIn[] = "\\PIPE01";
constexpr char kPipeOut[] = "\\PIPE00";
constexpr char kPipeIn95[] = "\\0\\0\\0\\1";
constexpr char kPipeOut95[] = "\\0\\0\\0\\0";
constexpr uint8_t kRegisterData = 0;
constexpr uint8_t kRegisterControl = 2;
constexpr uint8_t kRegisterMode = 3;
constexpr uint8_t kRegisterStatus = 4;
constexpr uint8_t kRequest = 0x0C;
constexpr uint8_t kStatusBusyByte = 0x08;
constexpr size_t kLogLimit = 1 << 20;

uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | Be16(p + 1); }

// Least significant byte first: 0x10000 becomes 00 00 01 00.
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

uint32_t CdbLengthOf(uint8_t opcode)
{
    switch (opcode >> 5) {
    case 1: case 2: return 10;
    case 5: return 12;
    default: return 6;
    }
}

// A result above 0 makes TakeCommandBytes() answer GOOD and wait for that many bytes; an opcode
// not listed here runs at once.
uint32_t DataOutLengthOf(const uint8_t* cdb)
{
    switch (cdb[0]) {
    case 0x24: case 0x2A: case 0x3B: return Be24(cdb + 6);
    case 0x1B: return cdb[4];
    case 0x1D: return Be16(cdb + 3);
    default: return 0;
    }
}

uint32_t DataInLengthOf(const uint8_t* cdb)
{
    switch (cdb[0]) {
    case 0x03: case 0x12: return cdb[4];
    case 0x28: case 0x3C: return Be24(cdb + 6);
    case 0x1C: return Be16(cdb + 3);
    case 0x34: return Be16(cdb + 7);
    default: return 0;
    }
}

UsbBridge::UsbBridge() { Reset(); }

// The attached target stays, and nextHandle_ keeps counting so that a handle from before the reset
// does not match one opened later.
void UsbBridge::Reset()
{
    knobs_ = UsbBridgeKnobs{};
    handles_.clear();
    openHandles_ = 0;
    std::memset(registers_, 0, sizeof registers_);
    phase_ = Phase::Idle;
    cdb_.clear();
    segmentCount_ = segment_ = segmentAt_ = 0;
    dataOutFollows_ = false;
    dataOut_.clear();
    lastCdb_.clear();
    lastDataOut_.clear();
    lastCount_ = 0;
    clock_ = 0;
    log_.clear();
}

void UsbBridge::SetFirmwareState(FirmwareState state)
{
    segmentCount_ = 0;
    cdb_.clear();
    phase_ = state == FirmwareState::UsbMode ? Phase::Command
             : state == FirmwareState::FaultSet ? Phase::Stuck
                                                : Phase::Idle;
}

// The time is stamped here, so callers pass 0 for it. Once the log holds kLogLimit entries, new
// ones are dropped and the oldest stay.
void UsbBridge::AddLog(const BridgeLogEntry& entry)
{
    if (knobs_.logOff || log_.size() >= kLogLimit)
        return;
    log_.push_back(entry);
    log_.back().time = clock_;
}

void UsbBridge::LogCancel()
{
    AddLog({BridgeEvent::Cancel, 0, 0, 0, 0, 0, 0, 0});
}

// The pointer leads into handles_, so it must not be kept across an open or close.
const UsbBridge::Handle* UsbBridge::Find(int handle) const
{
    for (const Handle& h : handles_) {
        if (h.id == handle)
            return &h;
    }
    return nullptr;
}

int UsbBridge::Open(const std::string& name)
{
    // A name that does not open still costs the caller time.
    const int handle = OpenName(name);
    if (handle == 0)
        clock_ += knobs_.msPerRequest;
    return handle;
}

int UsbBridge::OpenName(const std::string& name)
{
    // A name is the prefix, one digit and an optional pipe suffix. The digit picks a bit of
    // presentDevices: with 0x0001 just device 0 opens, for itself and for its pipes.
    const size_t prefix = sizeof kDevicePrefix - 1;
    if (name.size() < prefix + 1 || name.compare(0, prefix, kDevicePrefix) != 0)
        return 0;
    const char digit = name[prefix];
    if (digit < '0' || digit > '9' || !(knobs_.presentDevices & (1u << (digit - '0'))))
        return 0;
    const std::string rest = name.substr(prefix + 1);
    Kind kind;
    BridgeEvent event;
    if (rest.empty()) {
        kind = Kind::Device, event = BridgeEvent::OpenDevice;
    } else if (rest == (knobs_.windows95 ? kPipeIn95 : kPipeIn)) {
        kind = Kind::PipeIn, event = BridgeEvent::OpenPipeIn;
    } else if (rest == (knobs_.windows95 ? kPipeOut95 : kPipeOut)) {
        kind = Kind::PipeOut, event = BridgeEvent::OpenPipeOut;
    } else {
        return 0;
    }
    const int id = nextHandle_++;
    handles_.push_back({id, kind});
    ++openHandles_;
    AddLog({event, 0, 0, 0, 0, uint32_t(digit - '0'), 0, 0});
    return id;
}

void UsbBridge::Close(int handle)
{
    auto it = std::find_if(handles_.begin(), handles_.end(), [&](const Handle& h) { return h.id == handle; });
    if (it == handles_.end())
        return;
    handles_.erase(it);
    --openHandles_;
    AddLog({BridgeEvent::Close, 0, 0, 0, 0, 0, 0, 0});
}

uint8_t UsbBridge::Lines() const
{
    switch (phase_) {
    case Phase::Idle: return 0;
    case Phase::Command: case Phase::Hung: return kLineUsbEnable;
    default: return kLineUsbEnable | kLineFault;
    }
}

bool UsbBridge::Control(int handle, uint32_t code, uint8_t record[8])
{
    const Handle* h = Find(handle);
    if (h == nullptr || h->kind != Kind::Device)
        return false;
    clock_ += knobs_.msPerRequest;
    const uint8_t function = BridgeFunction(code);
    // Both input words are read little-endian before the record is cleared, because the same 8
    // bytes carry the answer back.
    const uint16_t word0 = uint16_t(record[0] | record[1] << 8);
    const uint16_t word1 = uint16_t(record[2] | record[3] << 8);
    std::memset(record, 0, 8);
    // A forced failure still returns true: the request reached the driver, and the failure is
    // reported in bytes 4-7. failFunction is compared with the function number, not the full code,
    // so 0x22016C is matched by 0x5B.
    if (knobs_.failCount > 0 && knobs_.failFunction == function) {
        --knobs_.failCount;
        Put32(record + 4, knobs_.failStatus);
        AddLog({BridgeEvent::Control, function, word0, word1, uint16_t(knobs_.failStatus), 0, 0, 0});
        return true;
    }
    switch (code) {
    case kBridgeReadRegister:
        record[0] = ReadRegister(uint8_t(word1));
        break;
    case kBridgeWriteRegister:
        WriteRegister(uint8_t(word1), uint8_t(word0));
        break;
    case kBridgeTransferredCount:
        Put32(record + 4, lastCount_);
        break;
    case kBridgeDeviceIds:
        Put32(record, knobs_.productId ? knobs_.productId : kScannerUsbProductId);
        Put32(record + 4, knobs_.vendorId ? knobs_.vendorId : kScannerUsbVendorId);
        break;
    case kBridgeMaxTransfer:
        Put32(record, knobs_.maxTransfer);
        break;
    default:   // lengths, bulk set-up and device status need no answer
        break;
    }
    AddLog({BridgeEvent::Control, function, word0, word1, 0, record[0], 0, 0});
    return true;
}

uint8_t UsbBridge::ReadRegister(uint8_t reg)
{
    if (reg == kRegisterStatus)
        return Lines();
    // This read has a side effect: in bulk mode it is the clearing step that takes a stuck
    // firmware back to idle.
    if (reg == kRegisterData && registers_[kRegisterMode] == kModeBulk && phase_ == Phase::Stuck &&
        !knobs_.clearingFails)
        phase_ = Phase::Idle;
    return reg < sizeof registers_ ? registers_[reg] : 0;
}

void UsbBridge::WriteRegister(uint8_t reg, uint8_t value)
{
    if (reg >= sizeof registers_ || reg == kRegisterStatus)
        return;
    const uint8_t before = registers_[reg];
    registers_[reg] = value;
    if (reg != kRegisterControl)
        return;
    // The firmware reacts to changes, not levels. Writing 0x0C twice makes one request, and
    // writing another value afterwards releases it, which ends a reset acknowledgement.
    if (value == kRequest && before != kRequest)
        Request();
    else if (value != kRequest && before == kRequest && phase_ == Phase::ResetAck)
        phase_ = Phase::Idle;
}

// What a request means depends on the phase: from idle it opens a new command block, while from a
// busy phase it drops the queued answer and the partial block. enableNeverComes is a lasting
// switch, but faultNeverComes counts down, so a caller that retries resets gets through in the
// end.
void UsbBridge::Request()
{
    if (phase_ == Phase::Idle) {
        if (knobs_.enableNeverComes)
            return;
        cdb_.clear();
        phase_ = knobs_.requestRaisesFault ? Phase::Stuck : Phase::Command;
        return;
    }
    if (phase_ == Phase::ResetAck)
        return;
    if (knobs_.faultNeverComes > 0) {
        --knobs_.faultNeverComes;
        return;
    }
    // A request while busy resets the firmware.
    segmentCount_ = 0;
    cdb_.clear();
    dataOutFollows_ = false;
    phase_ = Phase::ResetAck;
}

uint8_t UsbBridge::Busy()
{
    if (knobs_.busyCount == 0)
        return 0;
    --knobs_.busyCount;
    return kStatusBusyByte;
}

void UsbBridge::Answer(uint8_t status)
{
    segments_[0].assign(1, status);
    segmentCount_ = 1;
    segment_ = segmentAt_ = 0;
    phase_ = Phase::Answer;
}

// GOOD, the data already in segments_[1] (its first dataBytes), GOOD.
void UsbBridge::AnswerWithData(uint8_t status, uint32_t dataBytes)
{
    Answer(status);
    segments_[1].resize(dataBytes);
    segments_[2].assign(1, kStatusGood);
    segmentCount_ = dataBytes > 0 ? 3 : 2;
    if (dataBytes == 0)
        segments_[1].swap(segments_[2]);
}

void UsbBridge::TakeCommandBytes(const uint8_t* data, uint32_t length)
{
    // A block may arrive in pieces: 4 bytes and then 2 complete a 6-byte command. The first byte
    // sets the length, and bytes beyond it are cut off.
    cdb_.insert(cdb_.end(), data, data + length);
    if (cdb_.size() < CdbLengthOf(cdb_[0]))
        return;
    cdb_.resize(CdbLengthOf(cdb_[0]));
    lastCdb_ = cdb_;
    lastDataOut_.clear();
    if (knobs_.statusNeverComes) {
        phase_ = Phase::Hung;
        return;
    }
    dataOutLength_ = DataOutLengthOf(cdb_.data());
    if (dataOutLength_ > 0) {
        dataOut_.clear();
        dataOutFollows_ = true;
        // This GOOD just invites the data; the target has not run yet. busyCount is consulted
        // later, in RunCommand(), so a BUSY for such a command shows up in its second status.
        Answer(0);
        return;
    }
    RunCommand();
}

// Runs the command block (with its data out, if any) and queues the answer.
void UsbBridge::RunCommand()
{
    if (const uint8_t busy = Busy()) {
        Answer(busy);
        return;
    }
    ScsiCommand command;
    command.cdb = cdb_.data();
    command.cdbLength = uint32_t(cdb_.size());
    std::vector<uint8_t>& dataIn = segments_[1];
    // Data held in dataOut_ decides the direction; without it the command block tells how much to
    // ask for in. The buffer is sized before the target gets its pointer.
    const uint32_t in = dataOut_.empty() ? DataInLengthOf(cdb_.data()) : 0;
    if (!dataOut_.empty()) {
        command.direction = DataDirection::Out;
        command.data = dataOut_.data();
        command.dataLength = uint32_t(dataOut_.size());
    } else if (in > 0) {
        dataIn.resize(in);
        command.direction = DataDirection::In;
        command.data = dataIn.data();
        command.dataLength = in;
    }
    ScsiReply reply;
    // With no target attached, the command ends in CHECK CONDITION.
    reply.status = kStatusCheckCondition;
    if (target_ != nullptr)
        reply = target_->Execute(command);
    dataOut_.clear();
    // A failed command queues its status alone, so the reader must check that byte before it asks
    // for data.
    if (reply.status != kStatusGood || in == 0) {
        Answer(reply.status);
        return;
    }
    AnswerWithData(reply.status, reply.dataInCount);
}

bool UsbBridge::Read(int handle, uint8_t* data, uint32_t length, uint32_t* count)
{
    *count = 0;
    const Handle* h = Find(handle);
    if (h == nullptr || h->kind != Kind::PipeIn || registers_[kRegisterMode] != kModeBulk)
        return false;
    uint32_t moved = 0;
    if (phase_ == Phase::Answer && segment_ < segmentCount_) {
        const std::vector<uint8_t>& s = segments_[segment_];
        // A read stops at the end of its segment: asking for 512 bytes while a status byte waits
        // returns 1.
        moved = uint32_t(std::min<size_t>(length, s.size() - segmentAt_));
        uint32_t delivered = moved;
        // A forced short read still moves the position by the full amount, so the missing bytes
        // are lost: 512 waiting and asked for, with shortReadBy at 12, delivers 500 and the next
        // read starts after all 512. One-byte reads, such as those for a status, are spared and do
        // not use up the count.
        if (knobs_.shortReadCount > 0 && length > 1) {
            --knobs_.shortReadCount;
            delivered = knobs_.shortReadBy == kShortReadAll ? 0 : moved - std::min(moved, knobs_.shortReadBy);
        }
        std::memcpy(data, s.data() + segmentAt_, delivered);
        segmentAt_ += moved;
        // dataOutFollows_ is set just for the one-byte GOOD that precedes data out, so the end of
        // that segment turns the firmware to taking data instead of going idle.
        if (segmentAt_ == s.size()) {
            ++segment_, segmentAt_ = 0;
            // Past a segment the firmware has nothing more, or takes data out.
            if (segment_ == segmentCount_)
                phase_ = dataOutFollows_ ? Phase::DataOut : Phase::Idle;
            dataOutFollows_ = false;
        }
        moved = delivered;
    }
    lastCount_ = moved;
    *count = moved;
    AddLog({BridgeEvent::BulkIn, 0, 0, 0, 0, moved, length, 0});
    return true;
}

bool UsbBridge::Write(int handle, const uint8_t* data, uint32_t length, uint32_t* count)
{
    *count = 0;
    const Handle* h = Find(handle);
    if (h == nullptr || h->kind != Kind::PipeOut || registers_[kRegisterMode] != kModeBulk)
        return false;
    if (phase_ == Phase::Command) {
        TakeCommandBytes(data, length);
    } else if (phase_ == Phase::DataOut) {
        // Data may come in several writes, and the command runs when the last byte is in. Bytes
        // beyond the expected length are dropped: with 100 expected, 90 held and 20 written, 10
        // are kept.
        const uint32_t take = std::min<uint32_t>(length, dataOutLength_ - uint32_t(dataOut_.size()));
        dataOut_.insert(dataOut_.end(), data, data + take);
        if (dataOut_.size() == dataOutLength_) {
            lastDataOut_ = dataOut_;
            RunCommand();
        }
    }
    // The pipe reports the full length as moved even when the firmware dropped some or was in no
    // phase to take it, so the count does not prove that the data was used.
    lastCount_ = length;
    *count = length;
    AddLog({BridgeEvent::BulkOut, 0, 0, 0, 0, length, length, 0});
    return true;
}

}  // namespace sim

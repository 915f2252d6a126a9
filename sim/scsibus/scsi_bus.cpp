#include "sim/scsi_bus.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | Be24(p + 1); }

constexpr uint8_t kCommandComplete = 0x00;
constexpr uint8_t kFillByte = 0xEE;

DataDirection DirectionOf(const uint8_t* cdb)
{
    switch (cdb[0]) {
    case 0x08:   // READ(6)
        return DataDirection::In;
    case 0x0A:   // WRITE(6)
        return DataDirection::Out;
    default:
        return DirectionByOpcode(cdb);
    }
}

}  // namespace

uint32_t CdbLengthForOpcode(uint8_t opcode)
{
    switch (opcode >> 5) {
    case 1:
    case 2:
        return 10;
    case 5:
        return 12;
    default:
        return 6;
    }
}

uint32_t DataLengthFromCdb(const uint8_t* cdb)
{
    switch (cdb[0]) {
    case 0x12:   // INQUIRY: allocation length in bytes 3-4
    case 0x1C:
    case 0x1D:
        return Be16(cdb + 3);
    case 0x08:   // READ(6)/WRITE(6) of a sequential device: 24-bit byte count
    case 0x0A:
        return Be24(cdb + 2);
    case 0x34:   // GET DATA BUFFER STATUS
        return Be16(cdb + 7);
    default:
        break;
    }
    switch (CdbLengthForOpcode(cdb[0])) {
    case 10:
        return Be24(cdb + 6);
    case 12:
        return Be32(cdb + 6);
    default:
        return cdb[4];
    }
}

void ScsiBus::Attach(int id, ScsiTarget* target, TargetKnobs knobs)
{
    units_[id] = Unit{target, knobs};
}

void ScsiBus::Detach(int id)
{
    if (connected_ == id)
        Disconnect();
    units_[id] = Unit{};
}

void ScsiBus::DetachAll()
{
    for (int id = 0; id < kIds; ++id)
        Detach(id);
}

uint8_t ScsiBus::ArbitrationRivalBits(bool* rivalWins)
{
    *rivalWins = false;
    if (rivalCount_ == 0 || rivalId_ < 0)
        return 0;
    --rivalCount_;
    *rivalWins = rivalWins_;
    return uint8_t(1u << rivalId_);
}

TargetLines ScsiBus::Lines() const
{
    TargetLines lines;
    if (connected_ < 0)
        return lines;
    lines.bsy = true;
    if (state_ != State::Phase)
        return lines;
    lines.req = req_;
    lines.phase = phase_;
    switch (phase_) {
    case BusPhase::DataIn:
        lines.data = dataInPos_ < dataIn_.size() ? dataIn_[dataInPos_] : 0;
        break;
    case BusPhase::Status:
        lines.data = status_;
        break;
    default:
        lines.data = kCommandComplete;
        break;
    }
    return lines;
}

void ScsiBus::Drive(const InitiatorLines& lines)
{
    const InitiatorLines before = initiator_;
    initiator_ = lines;
    if (lines.rst) {
        if (!before.rst) {
            ++resets_;
            Disconnect();
        }
        return;
    }
    const bool selecting = lines.sel && !lines.bsy && lines.driveData;
    const bool wasSelecting = before.sel && !before.bsy && before.driveData;
    if (state_ == State::Free) {
        if (selecting && !wasSelecting) {
            ++selections_;
            for (int id = 0; id < kIds; ++id) {
                if ((lines.data & (1u << id)) && units_[id].target && !units_[id].knobs.noBsyAtSelection) {
                    Connect(id);
                    break;
                }
            }
        }
        return;
    }
    if (state_ == State::Selected) {
        if (!lines.sel)
            EnterPhase(lines.atn ? BusPhase::MessageOut : BusPhase::Command);
        return;
    }
    if (state_ != State::Phase)
        return;
    if (lines.ack && !before.ack && req_) {
        req_ = false;
        ackSeen_ = true;
        ByteTaken(lines.driveData ? lines.data : 0);
    } else if (!lines.ack && before.ack && ackSeen_) {
        ackSeen_ = false;
        Advance();
    }
}

void ScsiBus::Connect(int id)
{
    connected_ = id;
    state_ = State::Selected;
    handshakes_ = 0;
    cdb_.clear();
    cdbWanted_ = 0;
    messageSent_ = false;
    req_ = false;
    ackSeen_ = false;
}

void ScsiBus::Disconnect()
{
    connected_ = -1;
    state_ = State::Free;
    req_ = false;
    ackSeen_ = false;
}

bool ScsiBus::ReqAllowed() const
{
    const int64_t stop = units_[connected_].knobs.reqStopsAfterBytes;
    return stop < 0 || handshakes_ < uint64_t(stop);
}

void ScsiBus::EnterPhase(BusPhase phase)
{
    state_ = State::Phase;
    phase_ = phase;
    req_ = ReqAllowed();
}

void ScsiBus::EnterStatus(uint8_t status)
{
    status_ = status;
    EnterPhase(BusPhase::Status);
}

void ScsiBus::ByteTaken(uint8_t fromInitiator)
{
    ++handshakes_;
    switch (phase_) {
    case BusPhase::MessageOut:
        if (!messageSent_)
            lastIdentify_ = fromInitiator;
        messageSent_ = true;
        break;
    case BusPhase::Command:
        cdb_.push_back(fromInitiator);
        if (cdb_.size() == 1)
            cdbWanted_ = CdbLengthForOpcode(fromInitiator);
        break;
    case BusPhase::DataOut:
        dataOut_.push_back(fromInitiator);
        break;
    case BusPhase::DataIn:
        ++dataInPos_;
        break;
    default:
        break;
    }
}

void ScsiBus::Advance()
{
    switch (phase_) {
    case BusPhase::MessageOut:
        EnterPhase(initiator_.atn ? BusPhase::MessageOut : BusPhase::Command);
        return;
    case BusPhase::Command:
        if (cdb_.size() < cdbWanted_)
            req_ = ReqAllowed();
        else
            AfterCommand();
        return;
    case BusPhase::DataOut:
        if (dataOut_.size() < dataOutWanted_)
            req_ = ReqAllowed();
        else
            RunCommand();
        return;
    case BusPhase::DataIn:
        if (dataInPos_ < dataIn_.size())
            req_ = ReqAllowed();
        else
            EnterStatus(status_);
        return;
    case BusPhase::Status:
    case BusPhase::Reserved4:
    case BusPhase::Reserved5:
        EnterPhase(BusPhase::MessageIn);
        return;
    case BusPhase::MessageIn:
        Disconnect();
        return;
    }
}

void ScsiBus::AfterCommand()
{
    ++commands_;
    lastCdb_ = cdb_;
    Unit& unit = units_[connected_];
    if (unit.knobs.wrongPhaseAfterCommand) {
        EnterPhase(BusPhase::Reserved4);
        return;
    }
    if (unit.knobs.busyCommands > 0) {
        --unit.knobs.busyCommands;
        EnterStatus(kStatusBusy);
        return;
    }
    const DataDirection direction = DirectionOf(cdb_.data());
    const uint32_t length = DataLengthFromCdb(cdb_.data());
    if (direction == DataDirection::Out && length > 0) {
        dataOut_.clear();
        dataOutWanted_ = length;
        EnterPhase(BusPhase::DataOut);
        return;
    }
    if (direction != DataDirection::In) {
        RunCommand();
        return;
    }
    dataIn_.resize(length);
    ScsiCommand command;
    command.cdb = cdb_.data();
    command.cdbLength = uint32_t(cdb_.size());
    command.direction = direction;
    command.data = dataIn_.data();
    command.dataLength = length;
    const ScsiReply reply = unit.target->Execute(command);
    dataIn_.resize(std::min(reply.dataInCount, length));
    dataIn_.insert(dataIn_.end(), unit.knobs.extraDataIn, kFillByte);
    if (unit.knobs.dataInStopsAfter >= 0 && dataIn_.size() > uint64_t(unit.knobs.dataInStopsAfter))
        dataIn_.resize(size_t(unit.knobs.dataInStopsAfter));
    dataInPos_ = 0;
    status_ = reply.status;
    if (dataIn_.empty())
        EnterStatus(status_);
    else
        EnterPhase(BusPhase::DataIn);
}

void ScsiBus::RunCommand()
{
    ScsiCommand command;
    command.cdb = cdb_.data();
    command.cdbLength = uint32_t(cdb_.size());
    command.direction = dataOutWanted_ && phase_ == BusPhase::DataOut ? DataDirection::Out : DataDirection::None;
    command.data = dataOut_.data();
    command.dataLength = command.direction == DataDirection::Out ? uint32_t(dataOut_.size()) : 0;
    const ScsiReply reply = units_[connected_].target->Execute(command);
    dataOutWanted_ = 0;
    EnterStatus(reply.status);
}

uint32_t ScsiBus::TakeDataIn(uint8_t* out, uint32_t max)
{
    if (state_ != State::Phase || phase_ != BusPhase::DataIn || !req_)
        return 0;
    uint64_t n = std::min<uint64_t>(max, dataIn_.size() - dataInPos_);
    const int64_t stop = units_[connected_].knobs.reqStopsAfterBytes;
    if (stop >= 0)
        n = std::min<uint64_t>(n, uint64_t(stop) - std::min<uint64_t>(handshakes_, uint64_t(stop)));
    std::memcpy(out, dataIn_.data() + dataInPos_, size_t(n));
    dataInPos_ += size_t(n);
    handshakes_ += n;
    if (dataInPos_ == dataIn_.size())
        EnterStatus(status_);
    else
        req_ = ReqAllowed();
    return uint32_t(n);
}

uint32_t ScsiBus::GiveDataOut(const uint8_t* in, uint32_t count)
{
    if (state_ != State::Phase || phase_ != BusPhase::DataOut || !req_)
        return 0;
    const uint32_t n = std::min<uint32_t>(count, dataOutWanted_ - uint32_t(dataOut_.size()));
    dataOut_.insert(dataOut_.end(), in, in + n);
    handshakes_ += n;
    if (dataOut_.size() == dataOutWanted_)
        RunCommand();
    return n;
}

}  // namespace sim

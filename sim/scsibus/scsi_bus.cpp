/*
 * Simulates the target side of a parallel SCSI bus as a state machine fed by the initiator's
 * lines. Drive() compares new lines with the previous ones: a selection edge connects a target,
 * and once SEL drops, phases proceed by REQ/ACK, with ByteTaken() storing the byte as ACK rises
 * and Advance() choosing what follows as it falls. Command bytes collect in the unit's nexus until
 * AfterCommand() runs the target or asks for data out; status and a closing message follow.
 * Elapse() lets disconnected units reselect, and TakeDataIn() and GiveDataOut() move blocks
 * through the same nexus without per-byte handshakes.
 */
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
    case 0x15:   // MODE SELECT(6)
    case 0x55:   // MODE SELECT(10)
        return DataDirection::Out;
    case 0x25:   // READ CAPACITY
        return DataDirection::In;
    default:
        return DirectionByOpcode(cdb);
    }
}

}  // namespace

// The top three bits of the opcode choose the length: 0x28 >> 5 is 1, giving 10 bytes, 0xA8 >> 5
// is 5, giving 12, and 0x12 >> 5 is 0, giving 6. ByteTaken() uses this on the first command byte
// to learn how many to wait for.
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

// Opcodes with their length field in a special place are matched first; the rest go by block
// length. A 10-byte block with 00 10 00 in bytes 6-8 gives 4096. The caller must pass a complete
// block, since fields up to byte 9 are read.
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

// Replaces whatever was at this ID, nexus included, so a disconnected command there is forgotten.
// The id indexes units_ directly and must lie in 0 to kIds - 1.
void ScsiBus::Attach(int id, ScsiTarget* target, TargetKnobs knobs)
{
    units_[id] = Unit{target, knobs, Nexus{}};
}

void ScsiBus::Detach(int id)
{
    if (connected_ == id)
        Disconnect();
    if (reselecting_ == id) {
        reselecting_ = -1;
        state_ = State::Free;
    }
    units_[id] = Unit{};
}

void ScsiBus::DetachAll()
{
    for (int id = 0; id < kIds; ++id)
        Detach(id);
}

// Uses up one of rivalCount_ per contested arbitration, so later ones are uncontested once it
// reaches 0. A rivalId_ of 2 gives 0x04; a return of 0 means no rival took part.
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
    if (state_ == State::Reselecting) {
        lines.reselecting = true;
        // The target's own ID bit is combined with the mask in selectEnable_: ID 4 with a mask of
        // 0x80 gives 0x90.
        lines.data = uint8_t(1u << reselecting_ | selectEnable_);
        return lines;
    }
    if (connected_ < 0)
        return lines;
    lines.bsy = true;
    if (state_ != State::Phase)
        return lines;
    const Nexus& n = N();
    lines.req = req_;
    lines.phase = phase_;
    switch (phase_) {
    case BusPhase::DataIn:
        // ByteTaken() moves dataInPos past the last byte while ACK is still high, so the lines can
        // be read with no byte left; they then show 0.
        lines.data = n.dataInPos < n.dataIn.size() ? n.dataIn[n.dataInPos] : 0;
        break;
    case BusPhase::Status:
        lines.data = n.status;
        break;
    case BusPhase::MessageIn:
        lines.data = n.messages.empty() ? kCommandComplete : n.messages.front();
        break;
    default:
        lines.data = 0;
        break;
    }
    return lines;
}

void ScsiBus::Drive(const InitiatorLines& lines)
{
    // The previous lines are kept because reset, selection and ACK act on edges; repeating the
    // same lines must not count a second reset or take a byte twice.
    const InitiatorLines before = initiator_;
    initiator_ = lines;
    if (lines.rst) {
        if (!before.rst) {
            ++resets_;
            Disconnect();
            reselecting_ = -1;
            state_ = State::Free;
            // A reset ends every nexus.
            for (Unit& u : units_)
                u.nexus = Nexus{};
        }
        return;
    }
    if (state_ == State::Reselecting) {
        // The initiator answers a reselection with BSY; the target takes BSY
        // over, drops SEL and sends IDENTIFY.
        if (lines.bsy) {
            const int id = reselecting_;
            reselecting_ = -1;
            ++reselections_;
            connected_ = id;
            state_ = State::Selected;
            handshakes_ = 0;
            req_ = ackSeen_ = false;
            Nexus& n = N();
            n.disconnected = false;
            SendMessages({0x80}, AfterMessages::Resume);
        }
        return;
    }
    const bool selecting = lines.sel && !lines.bsy && lines.driveData;
    const bool wasSelecting = before.sel && !before.bsy && before.driveData;
    if (state_ == State::Free) {
        if (selecting && !wasSelecting) {
            ++selections_;
            for (int id = 0; id < kIds; ++id) {
                // The lowest matching ID wins. A unit with a disconnected nexus is passed over,
                // because Connect() would wipe the command it still has to finish.
                if ((lines.data & (1u << id)) && units_[id].target && !units_[id].knobs.noBsyAtSelection &&
                    !units_[id].nexus.disconnected) {
                    Connect(id);
                    break;
                }
            }
        }
        return;
    }
    if (state_ == State::Selected) {
        // No phase starts until SEL drops; ATN at that moment asks for a message out ahead of the
        // command.
        if (!lines.sel)
            EnterPhase(lines.atn ? BusPhase::MessageOut : BusPhase::Command);
        return;
    }
    if (state_ != State::Phase)
        return;
    // One byte takes two edges: ACK rising takes it and drops REQ, ACK falling moves on. ackSeen_
    // pairs them, so an ACK raised without REQ does not advance the phase when it falls.
    if (lines.ack && !before.ack && req_) {
        req_ = false;
        ackSeen_ = true;
        ByteTaken(lines.driveData ? lines.data : 0);
    } else if (!lines.ack && before.ack && ackSeen_) {
        ackSeen_ = false;
        Advance();
    }
}

void ScsiBus::Elapse(uint64_t microseconds)
{
    if (state_ != State::Free || initiator_.bsy || initiator_.sel)
        return;
    // Higher IDs come first, as in SCSI arbitration. A unit whose time is up still waits until
    // selectEnable_ holds a bit other than its own.
    for (int id = kIds - 1; id >= 0; --id) {
        Nexus& n = units_[id].nexus;
        if (!n.disconnected || !units_[id].target)
            continue;
        n.reselectIn = n.reselectIn > microseconds ? n.reselectIn - microseconds : 0;
        if (n.reselectIn == 0 && (selectEnable_ & ~(1u << id))) {
            reselecting_ = id;
            state_ = State::Reselecting;
            return;
        }
    }
}

void ScsiBus::Connect(int id)
{
    connected_ = id;
    state_ = State::Selected;
    handshakes_ = 0;
    units_[id].nexus = Nexus{};
    req_ = false;
    ackSeen_ = false;
}

// Leaves the unit's nexus alone, which is what lets a disconnected command resume later.
void ScsiBus::Disconnect()
{
    connected_ = -1;
    state_ = State::Free;
    req_ = false;
    ackSeen_ = false;
}

// Holding REQ low makes a target hang mid-transfer. Message and command bytes count too: with a
// stop of 10, one IDENTIFY byte and a 6-byte command leave three data bytes. A negative stop means
// no limit.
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
    const TargetKnobs& knobs = units_[connected_].knobs;
    N().status = knobs.forcedStatus >= 0 ? uint8_t(knobs.forcedStatus) : status;
    if (knobs.skipStatus)
        SendMessages({kCommandComplete}, AfterMessages::BusFree);
    else
        EnterPhase(BusPhase::Status);
}

// Prepares a unit to reselect although no command is pending. hasDisconnected keeps it from
// disconnecting again, and resumePhase sends it to status after its IDENTIFY.
void ScsiBus::ReselectWithoutNexus(int id)
{
    Nexus& n = units_[id].nexus;
    n = Nexus{};
    n.disconnected = true;
    n.hasDisconnected = true;
    n.resumePhase = BusPhase::Status;
}

void ScsiBus::SendMessages(std::vector<uint8_t> messages, AfterMessages after)
{
    Nexus& n = N();
    n.messages = std::move(messages);
    n.after = after;
    EnterPhase(BusPhase::MessageIn);
}

// Needs the permission given in IDENTIFY and holds at most once per nexus, so the transfer is not
// broken off again after reselection.
bool ScsiBus::DisconnectDue() const
{
    const Nexus& n = N();
    const int64_t after = units_[connected_].knobs.disconnectAfterDataBytes;
    return after >= 0 && n.disconnectAllowed && !n.hasDisconnected && n.dataBytes >= uint64_t(after);
}

// After data moved: the target may save the pointer and disconnect here.
void ScsiBus::DataMoved(uint64_t bytes, BusPhase phase)
{
    // This can switch phase_ to MessageIn, so callers must test phase_ again before raising REQ
    // for more data.
    Nexus& n = N();
    n.dataBytes += bytes;
    if (!DisconnectDue())
        return;
    n.hasDisconnected = true;
    n.resumePhase = phase;
    SendMessages({0x02, 0x04}, AfterMessages::Disconnect);
}

void ScsiBus::ByteTaken(uint8_t fromInitiator)
{
    ++handshakes_;
    Nexus& n = N();
    switch (phase_) {
    case BusPhase::MessageOut:
        // The first message byte is taken as IDENTIFY: bit 7 marks it and bit 6 grants
        // disconnection, so 0xC0 allows it and 0x80 does not.
        if (!n.messageSent) {
            lastIdentify_ = fromInitiator;
            n.disconnectAllowed = (fromInitiator & 0xC0) == 0xC0;
        }
        n.messageSent = true;
        break;
    case BusPhase::Command:
        n.cdb.push_back(fromInitiator);
        if (n.cdb.size() == 1)
            n.cdbWanted = CdbLengthForOpcode(fromInitiator);
        break;
    case BusPhase::DataOut:
        n.dataOut.push_back(fromInitiator);
        break;
    case BusPhase::DataIn:
        ++n.dataInPos;
        break;
    default:
        break;
    }
}

void ScsiBus::Advance()
{
    Nexus& n = N();
    switch (phase_) {
    case BusPhase::MessageOut:
        EnterPhase(initiator_.atn ? BusPhase::MessageOut : BusPhase::Command);
        return;
    case BusPhase::Command:
        if (n.cdb.size() < n.cdbWanted)
            req_ = ReqAllowed();
        else
            AfterCommand();
        return;
    case BusPhase::DataOut: {
        const int64_t stop = units_[connected_].knobs.dataOutStopsAfter;
        if (n.dataOut.size() < n.dataOutWanted && (stop < 0 || n.dataOut.size() < uint64_t(stop))) {
            DataMoved(1, BusPhase::DataOut);
            if (phase_ == BusPhase::DataOut)
                req_ = ReqAllowed();
        } else {
            RunCommand();
        }
        return;
    }
    case BusPhase::DataIn:
        if (n.dataInPos < n.dataIn.size()) {
            DataMoved(1, BusPhase::DataIn);
            if (phase_ == BusPhase::DataIn)
                req_ = ReqAllowed();
        } else {
            EnterStatus(n.status);
        }
        return;
    case BusPhase::Status:
    case BusPhase::Reserved4:
    case BusPhase::Reserved5:
        SendMessages({kCommandComplete}, AfterMessages::BusFree);
        return;
    case BusPhase::MessageIn:
        if (!n.messages.empty())
            n.messages.erase(n.messages.begin());
        if (!n.messages.empty()) {
            req_ = ReqAllowed();
            return;
        }
        switch (n.after) {
        case AfterMessages::BusFree:
            Disconnect();
            return;
        case AfterMessages::Disconnect:
            ++disconnections_;
            n.disconnected = true;
            // Must come before Disconnect(), which sets connected_ to -1.
            n.reselectIn = units_[connected_].knobs.reselectAfterMicroseconds;
            Disconnect();
            return;
        case AfterMessages::Resume:
            // TakeDataIn() can disconnect exactly on the last byte; nothing is then left to send,
            // so the data phase is skipped.
            if (n.resumePhase == BusPhase::DataIn && n.dataInPos >= n.dataIn.size())
                EnterStatus(n.status);
            else
                EnterPhase(n.resumePhase);
            return;
        }
        return;
    }
}

void ScsiBus::AfterCommand()
{
    ++commands_;
    Nexus& n = N();
    lastCdb_ = n.cdb;
    Unit& unit = units_[connected_];
    if (unit.knobs.wrongPhaseAfterCommand) {
        EnterPhase(BusPhase::Reserved4);
        return;
    }
    // The count lives in the knobs rather than the nexus, so it runs down over successive
    // selections. The target does not see these commands.
    if (unit.knobs.busyCommands > 0) {
        --unit.knobs.busyCommands;
        EnterStatus(kStatusBusy);
        return;
    }
    const DataDirection direction = DirectionOf(n.cdb.data());
    const uint32_t length = unit.knobs.dataLength ? unit.knobs.dataLength(n.cdb.data()) : DataLengthFromCdb(n.cdb.data());
    if (direction == DataDirection::Out && length > 0) {
        n.dataOut.clear();
        n.dataOutWanted = length;
        EnterPhase(BusPhase::DataOut);
        return;
    }
    if (direction != DataDirection::In) {
        RunCommand();
        return;
    }
    // The buffer gets its full size before the target writes to it, then shrinks to what the
    // target reports. Filler is added next and the stop is applied last: 36 asked, 10 returned, 2
    // extra and a stop of 4 leave 4 bytes.
    n.dataIn.resize(length);
    ScsiCommand command;
    command.cdb = n.cdb.data();
    command.cdbLength = uint32_t(n.cdb.size());
    command.direction = direction;
    command.data = n.dataIn.data();
    command.dataLength = length;
    const ScsiReply reply = unit.target->Execute(command);
    n.dataIn.resize(std::min(reply.dataInCount, length));
    n.dataIn.insert(n.dataIn.end(), unit.knobs.extraDataIn, kFillByte);
    if (unit.knobs.dataInStopsAfter >= 0 && n.dataIn.size() > uint64_t(unit.knobs.dataInStopsAfter))
        n.dataIn.resize(size_t(unit.knobs.dataInStopsAfter));
    n.dataInPos = 0;
    n.status = reply.status;
    // An empty data phase would raise REQ with no byte behind it, so status follows at once.
    if (n.dataIn.empty())
        EnterStatus(n.status);
    else
        EnterPhase(BusPhase::DataIn);
}

// Reached from the command phase when no data goes out, or from the data-out phase once the data
// is in. phase_ tells the two apart, so the direction must be worked out before EnterStatus()
// changes it.
void ScsiBus::RunCommand()
{
    Nexus& n = N();
    ScsiCommand command;
    command.cdb = n.cdb.data();
    command.cdbLength = uint32_t(n.cdb.size());
    command.direction = n.dataOutWanted && phase_ == BusPhase::DataOut ? DataDirection::Out : DataDirection::None;
    command.data = n.dataOut.data();
    command.dataLength = command.direction == DataDirection::Out ? uint32_t(n.dataOut.size()) : 0;
    if (command.direction == DataDirection::Out)
        lastDataOut_ = n.dataOut;
    const ScsiReply reply = units_[connected_].target->Execute(command);
    n.dataOutWanted = 0;
    EnterStatus(reply.status);
}

// Stops where a byte-by-byte transfer would. With 100 bytes left, a permitted disconnect at 64,
// none moved yet and no REQ limit, a max of 512 yields 64; DataMoved() then starts the disconnect,
// and a call after reselection gets the other 36.
uint32_t ScsiBus::TakeDataIn(uint8_t* out, uint32_t max)
{
    if (state_ != State::Phase || phase_ != BusPhase::DataIn || !req_)
        return 0;
    Nexus& n = N();
    uint64_t left = n.dataIn.size() - n.dataInPos;
    const int64_t stop = units_[connected_].knobs.reqStopsAfterBytes;
    if (stop >= 0)
        left = std::min<uint64_t>(left, uint64_t(stop) - std::min<uint64_t>(handshakes_, uint64_t(stop)));
    const int64_t disconnectAt = units_[connected_].knobs.disconnectAfterDataBytes;
    if (disconnectAt >= 0 && n.disconnectAllowed && !n.hasDisconnected)
        left = std::min<uint64_t>(left, uint64_t(disconnectAt) - std::min<uint64_t>(n.dataBytes, uint64_t(disconnectAt)));
    const uint64_t count = std::min<uint64_t>(max, left);
    std::memcpy(out, n.dataIn.data() + n.dataInPos, size_t(count));
    n.dataInPos += size_t(count);
    handshakes_ += count;
    DataMoved(count, BusPhase::DataIn);
    if (phase_ != BusPhase::DataIn)
        return uint32_t(count);
    if (n.dataInPos == n.dataIn.size())
        EnterStatus(n.status);
    else
        req_ = ReqAllowed();
    return uint32_t(count);
}

// Takes no more than the command still wants and runs it when the data is complete or the stop is
// reached. With 512 wanted, 500 held and 100 offered, 12 are taken, so the caller must look at the
// return value.
uint32_t ScsiBus::GiveDataOut(const uint8_t* in, uint32_t count)
{
    if (state_ != State::Phase || phase_ != BusPhase::DataOut || !req_)
        return 0;
    Nexus& n = N();
    uint64_t room = n.dataOutWanted - n.dataOut.size();
    const int64_t stop = units_[connected_].knobs.dataOutStopsAfter;
    if (stop >= 0)
        room = std::min<uint64_t>(room, uint64_t(stop) - std::min<uint64_t>(n.dataOut.size(), uint64_t(stop)));
    const uint32_t taken = uint32_t(std::min<uint64_t>(count, room));
    n.dataOut.insert(n.dataOut.end(), in, in + taken);
    handshakes_ += taken;
    const bool stopped = stop >= 0 && n.dataOut.size() >= uint64_t(stop);
    if (n.dataOut.size() == n.dataOutWanted || stopped)
        RunCommand();
    return taken;
}

}  // namespace sim

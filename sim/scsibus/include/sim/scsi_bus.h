// A parallel SCSI bus with the target side's phase engine in front of any
// ScsiTarget. The initiator (a host adapter's bus controller) drives its
// lines; each target on the bus answers selection, runs the phases
// MESSAGE OUT (with ATN), COMMAND, DATA, STATUS and MESSAGE IN by the REQ/ACK
// handshake and hands each command to its ScsiTarget, with the data length
// taken from the CDB. Knobs make a target misbehave the ways a bus can.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/scsi_target.h"

namespace sim {

// Bus phases as the bus controller reads them (MSG << 2 | C/D << 1 | I/O).
enum class BusPhase : uint8_t {
    DataOut = 0,
    DataIn = 1,
    Command = 2,
    Status = 3,
    Reserved4 = 4,
    Reserved5 = 5,
    MessageOut = 6,
    MessageIn = 7,
};

struct InitiatorLines {
    uint8_t data = 0;       // valid with driveData
    bool driveData = false;
    bool atn = false, sel = false, bsy = false, ack = false, rst = false;
};

// What the targets put on the bus.
struct TargetLines {
    bool bsy = false, req = false;
    BusPhase phase = BusPhase::DataOut;
    uint8_t data = 0;       // driven in the target-to-initiator phases
    bool reselecting = false;   // SEL and I/O without BSY, data = target and initiator ids
};

using DataLengthFn = uint32_t (*)(const uint8_t* cdb);

struct TargetKnobs {
    bool noBsyAtSelection = false;
    // Data in stops after this many bytes and the target goes to STATUS (-1: never).
    int64_t dataInStopsAfter = -1;
    // Bytes of 0xEE sent after the command's own data in.
    uint32_t extraDataIn = 0;
    // The next this many commands answer BUSY without running.
    uint32_t busyCommands = 0;
    // After the command bytes the target shows the reserved phase 4.
    bool wrongPhaseAfterCommand = false;
    // After this many handshaken bytes of a connection REQ never comes again (-1: never).
    int64_t reqStopsAfterBytes = -1;
    // Data out stops after this many bytes and the command runs with them (-1: never).
    int64_t dataOutStopsAfter = -1;
    // When IDENTIFY allowed it: after this many data bytes the target saves the
    // data pointer, disconnects, and reselects after the delay (-1: never).
    int64_t disconnectAfterDataBytes = -1;
    uint32_t reselectAfterMicroseconds = 1000;
    // The data length of a command by its CDB (DataLengthFromCdb when none).
    DataLengthFn dataLength = nullptr;
    // The status phase sends this byte instead of the target's answer (-1: the answer).
    int forcedStatus = -1;
    // The target ends with COMMAND COMPLETE without a status phase.
    bool skipStatus = false;
};

// Data-in or data-out length of a command by its CDB: the scanner and
// common commands' allocation or parameter list length fields.
uint32_t DataLengthFromCdb(const uint8_t* cdb);
uint32_t CdbLengthForOpcode(uint8_t opcode);

class ScsiBus {
public:
    static constexpr int kIds = 8;

    void Attach(int id, ScsiTarget* target, TargetKnobs knobs = {});
    void Detach(int id);
    void DetachAll();
    TargetKnobs& Knobs(int id) { return units_[id].knobs; }

    // An initiator of another id arbitrating at the same time for the next
    // `count` arbitrations; `wins` makes it take the bus (lost arbitration).
    void SetRival(int id, uint32_t count, bool wins)
    {
        rivalId_ = id;
        rivalCount_ = count;
        rivalWins_ = wins;
    }

    // Initiator side.
    void Drive(const InitiatorLines& lines);
    const InitiatorLines& Initiator() const { return initiator_; }
    TargetLines Lines() const;
    bool Free() const { return connected_ < 0 && !initiator_.bsy && !initiator_.sel; }
    // Starts an arbitration: the data lines a rival adds (0 without one) and
    // whether the rival wins.
    uint8_t ArbitrationRivalBits(bool* rivalWins);
    // Block transfer: takes up to `max` data-in bytes as the bus controller's
    // DMA logic would handshake them; fewer when the target leaves DATA IN.
    uint32_t TakeDataIn(uint8_t* out, uint32_t max);
    // Block transfer of data out; answers the bytes the target took.
    uint32_t GiveDataOut(const uint8_t* in, uint32_t count);
    // The initiator's select enable register: its id bit allows reselection.
    void SetSelectEnable(uint8_t ids) { selectEnable_ = ids; }
    // Virtual time passing: disconnected targets reselect when due.
    void Elapse(uint64_t microseconds);
    // The target reselects at the next chance although it has nothing to resume.
    void ReselectWithoutNexus(int id);

    // What happened, for the tests.
    uint32_t Selections() const { return selections_; }
    uint32_t Resets() const { return resets_; }
    uint32_t Commands() const { return commands_; }
    uint32_t Disconnections() const { return disconnections_; }
    uint32_t Reselections() const { return reselections_; }
    uint8_t LastIdentify() const { return lastIdentify_; }
    const std::vector<uint8_t>& LastCdb() const { return lastCdb_; }
    const std::vector<uint8_t>& LastDataOut() const { return lastDataOut_; }

private:
    // What comes after the queued MESSAGE IN bytes.
    enum class AfterMessages : uint8_t { BusFree, Disconnect, Resume };
    // One target's nexus: kept while the target is disconnected.
    struct Nexus {
        std::vector<uint8_t> cdb;
        uint32_t cdbWanted = 0;
        std::vector<uint8_t> dataIn;
        size_t dataInPos = 0;
        std::vector<uint8_t> dataOut;
        uint32_t dataOutWanted = 0;
        uint8_t status = 0;
        bool messageSent = false;
        bool disconnectAllowed = false;
        bool disconnected = false;
        bool hasDisconnected = false;
        uint64_t dataBytes = 0;
        uint64_t reselectIn = 0;
        BusPhase resumePhase = BusPhase::DataIn;
        std::vector<uint8_t> messages;
        AfterMessages after = AfterMessages::BusFree;
    };
    struct Unit {
        ScsiTarget* target = nullptr;
        TargetKnobs knobs;
        Nexus nexus;
    };
    enum class State : uint8_t { Free, Selected, Phase, Reselecting };

    Nexus& N() { return units_[connected_].nexus; }
    const Nexus& N() const { return units_[connected_].nexus; }
    void Connect(int id);
    void Disconnect();
    void EnterPhase(BusPhase phase);
    void AfterCommand();
    void RunCommand();
    void EnterStatus(uint8_t status);
    void SendMessages(std::vector<uint8_t> messages, AfterMessages after);
    void DataMoved(uint64_t bytes, BusPhase phase);
    bool DisconnectDue() const;
    void ByteTaken(uint8_t fromInitiator);   // on ACK asserted
    void Advance();                          // on ACK released
    bool ReqAllowed() const;

    std::array<Unit, kIds> units_{};
    InitiatorLines initiator_;
    int connected_ = -1;
    int reselecting_ = -1;
    State state_ = State::Free;
    BusPhase phase_ = BusPhase::DataOut;
    bool req_ = false;
    bool ackSeen_ = false;
    uint64_t handshakes_ = 0;
    uint8_t selectEnable_ = 0;
    uint32_t disconnections_ = 0, reselections_ = 0;
    std::vector<uint8_t> lastDataOut_;

    int rivalId_ = -1;
    uint32_t rivalCount_ = 0;
    bool rivalWins_ = false;

    uint32_t selections_ = 0, resets_ = 0, commands_ = 0;
    uint8_t lastIdentify_ = 0;
    std::vector<uint8_t> lastCdb_;
};

}  // namespace sim

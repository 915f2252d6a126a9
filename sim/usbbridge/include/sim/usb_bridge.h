// The PV8630 USB-to-parallel bridge as its kernel driver shows it, with the
// scanner's firmware behind it. Plain C++: the module's test build reaches
// it through its device seam (names, control requests, pipe transfers) and
// the bridge runs each command block on an attached sim::ScsiTarget.
//
// The firmware's handshake, on the bridge's status lines (0x20 "USB enable",
// 0x08 "nFault"):
//   idle (both low) --request--> USB mode (0x20): takes a command block on
//   the bulk-out pipe; a second request there is a reset, acknowledged by
//   raising nFault (0x28) until the request is released.
//   A command block runs at once when it carries no data out; its status
//   byte (and, after GOOD, its data in) waits on the bulk-in pipe with both
//   lines high. A command with data out first answers GOOD, takes the data
//   (its length from the command block) and answers in a second status.
//   After the last status byte the firmware is idle again.
//   With nFault stuck high the clearing step (a data register read in bulk
//   mode) brings it back to idle.
// The bulk pipes only move data while the mode register holds 0x16.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/scsi_target.h"

namespace sim {

// Control codes of the bridge driver's private requests.
constexpr uint32_t kBridgeReadRegister = 0x220168;
constexpr uint32_t kBridgeWriteRegister = 0x22016C;
constexpr uint32_t kBridgeBulkInLength = 0x220170;
constexpr uint32_t kBridgeBulkOutLength = 0x220174;
constexpr uint32_t kBridgeBulkSetup = 0x220178;
constexpr uint32_t kBridgeDeviceStatus = 0x220194;
constexpr uint32_t kBridgeTransferredCount = 0x220198;
constexpr uint32_t kBridgeDeviceIds = 0x22019C;
constexpr uint32_t kBridgeMaxTransfer = 0x2201E0;

// Function number of a control code (bits 2-13).
constexpr uint8_t BridgeFunction(uint32_t code) { return uint8_t((code >> 2) & 0xFFF); }

constexpr uint8_t kLineUsbEnable = 0x20;
constexpr uint8_t kLineFault = 0x08;
constexpr uint8_t kModeNormal = 0x02;
constexpr uint8_t kModeBulk = 0x16;

enum class FirmwareState : uint8_t {
    Idle,        // both lines low
    UsbMode,     // 0x20: waiting for a command block
    FaultSet,    // 0x28 left over; cleared by the clearing step
};

// What a test sets; every field keeps its value until set again.
struct UsbBridgeKnobs {
    uint16_t presentDevices = 0x0001;     // bit N: device "\\.\PV863000N" opens
    uint16_t vendorId = 0;                // 0: the scanner's pair
    uint16_t productId = 0;
    uint32_t maxTransfer = 0x10000;       // answered by the maximum transfer request
    uint32_t failFunction = 0;            // requests of this function answer failStatus...
    uint32_t failStatus = 0;
    uint32_t failCount = 0;               // ...this many times
    uint32_t shortReadBy = 0;             // bulk-in data reads deliver this many bytes fewer
    uint32_t shortReadCount = 0;          // ...this many reads (kShortReadAll: nothing at all)
    uint8_t enableNeverComes = 0;         // a request from idle leaves 0x20 low
    uint8_t faultNeverComes = 0;          // this many reset requests leave 0x08 low
    uint8_t statusNeverComes = 0;         // after a command block the lines stay at 0x20
    uint8_t clearingFails = 0;            // the clearing step leaves nFault high
    uint8_t requestRaisesFault = 0;       // a request from idle raises both lines
    uint8_t windows95 = 0;                // pipes by their Windows 95 names; overlapped transfers
    uint8_t stallReads = 0;               // bulk-in transfers never complete (Windows 95)
    uint8_t logOff = 0;                   // no log (long runs)
    uint32_t busyCount = 0;               // the next commands answer BUSY without running
    uint32_t msPerRequest = 1;            // virtual ms each control request takes
};

constexpr uint32_t kShortReadAll = 0xFFFFFFFF;

enum class BridgeEvent : uint8_t {
    OpenDevice = 1,
    OpenPipeIn,
    OpenPipeOut,
    Close,
    Control,
    BulkIn,
    BulkOut,
    Cancel,
};

#pragma pack(push, 4)
struct BridgeLogEntry {
    BridgeEvent event;
    uint8_t function;    // Control: function number
    uint16_t word0;      // Control: the record's two input words
    uint16_t word1;
    uint16_t status;     // Control: driver status (low 16 bits)
    uint32_t value;      // Control: byte 0 answered; Bulk: bytes moved; Open: device number
    uint32_t length;     // Bulk: bytes asked for
    uint32_t time;       // virtual ms when it happened
};
#pragma pack(pop)
static_assert(sizeof(BridgeLogEntry) == 20);

class UsbBridge {
public:
    UsbBridge();

    void Attach(ScsiTarget* target) { target_ = target; }
    void Reset();                           // knobs, firmware, registers, log, clock
    UsbBridgeKnobs& Knobs() { return knobs_; }
    void SetFirmwareState(FirmwareState state);
    const std::vector<BridgeLogEntry>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }
    int OpenHandles() const { return openHandles_; }

    // The last command block run and the data it carried out.
    const std::vector<uint8_t>& LastCdb() const { return lastCdb_; }
    const std::vector<uint8_t>& LastDataOut() const { return lastDataOut_; }

    // Virtual milliseconds.
    uint32_t Clock() const { return clock_; }
    void Advance(uint32_t ms) { clock_ += ms; }

    // ---- the driver's face ----
    // A handle (> 0) for a device or pipe name, or 0 when it does not open.
    int Open(const std::string& name);
    void Close(int handle);
    // One control request on an open device handle, the 8-byte record as
    // input and output; false when the handle is not a device.
    bool Control(int handle, uint32_t code, uint8_t record[8]);
    // Pipe transfers: the bytes moved; false when refused (wrong pipe, mode).
    bool Read(int handle, uint8_t* data, uint32_t length, uint32_t* count);
    bool Write(int handle, const uint8_t* data, uint32_t length, uint32_t* count);
    bool ReadStalls() const { return knobs_.stallReads != 0; }
    void LogCancel();

private:
    enum class Kind : uint8_t { Device, PipeIn, PipeOut };
    struct Handle {
        int id;
        Kind kind;
    };
    enum class Phase : uint8_t {
        Idle,       // both lines low
        Command,    // 0x20: taking a command block
        Hung,       // 0x20: a command block taken, no status ever
        Answer,     // 0x28: status or data waiting on the bulk-in pipe
        DataOut,    // 0x28: taking a command's data
        ResetAck,   // 0x28 until the request is released
        Stuck,      // 0x28 until the clearing step
    };

    const Handle* Find(int handle) const;
    int OpenName(const std::string& name);
    uint8_t Lines() const;
    void Answer(uint8_t status);
    void AnswerWithData(uint8_t status, uint32_t dataBytes);
    uint8_t ReadRegister(uint8_t reg);
    void WriteRegister(uint8_t reg, uint8_t value);
    void Request();
    void TakeCommandBytes(const uint8_t* data, uint32_t length);
    void RunCommand();
    uint8_t Busy();
    void AddLog(const BridgeLogEntry& entry);

    UsbBridgeKnobs knobs_;
    ScsiTarget* target_ = nullptr;
    std::vector<Handle> handles_;
    int nextHandle_ = 1;
    int openHandles_ = 0;
    uint8_t registers_[8] = {};
    Phase phase_ = Phase::Idle;
    std::vector<uint8_t> cdb_;
    // What waits on the bulk-in pipe: status, data, second status; a read
    // never crosses from one to the next. The buffers keep their size from
    // one command to the next, so image reads reuse them.
    std::vector<uint8_t> segments_[3];
    size_t segmentCount_ = 0, segment_ = 0, segmentAt_ = 0;
    bool dataOutFollows_ = false;           // after the first status: take data out
    uint32_t dataOutLength_ = 0;
    std::vector<uint8_t> dataOut_;
    std::vector<uint8_t> lastCdb_;
    std::vector<uint8_t> lastDataOut_;
    uint32_t lastCount_ = 0;
    uint32_t clock_ = 0;
    std::vector<BridgeLogEntry> log_;
};

// Length of a command block by its group code.
uint32_t CdbLengthOf(uint8_t opcode);
// The data a command carries out, as the scanner's command set lays it out.
uint32_t DataOutLengthOf(const uint8_t* cdb);
// The data a command asks for in.
uint32_t DataInLengthOf(const uint8_t* cdb);

}  // namespace sim

// One SCSI logical unit as a host adapter stand-in sees it.
//
// A stand-in (ASPI manager, NT device, Still Image driver, scanner module)
// hands every command it would put on the bus to Execute() and reports the
// answer to its own caller in its own terms. The interface is plain C++ with
// no Win32 types, so the same simulated device serves every stand-in; it may
// be called across a DLL boundary (both sides built by the same compiler), so
// it takes and returns plain records and never throws.
#pragma once

#include <cstdint>

namespace sim {

enum class DataDirection : uint8_t {
    None = 0,  // no data phase
    In = 1,    // target to initiator: data receives the bytes
    Out = 2,   // initiator to target: data holds the bytes to send
};

// The direction a host-side driver gives a scanner command by its opcode
// when its caller names none (as the SCSI scanner class driver does).
inline DataDirection DirectionByOpcode(const uint8_t* cdb)
{
    switch (cdb[0]) {
    case 0x03: case 0x12: case 0x1C: case 0x28: case 0x34: case 0x3C:
        return DataDirection::In;
    case 0x1D: case 0x24: case 0x2A: case 0x3B:
        return DataDirection::Out;
    case 0x1B:   // SCAN carries its window list only when byte 4 counts one
        return cdb[4] != 0 ? DataDirection::Out : DataDirection::None;
    default:
        return DataDirection::None;
    }
}

struct ScsiCommand {
    const uint8_t* cdb = nullptr;
    uint32_t cdbLength = 0;                      // 6, 10 or 12
    DataDirection direction = DataDirection::None;
    uint8_t* data = nullptr;                     // the initiator's buffer
    uint32_t dataLength = 0;                     // bytes the initiator set up
};

// SCSI status bytes a target answers.
constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusCheckCondition = 0x02;
constexpr uint8_t kStatusBusy = 0x08;
constexpr uint8_t kStatusReservationConflict = 0x18;

constexpr uint32_t kSenseLength = 36;

struct ScsiReply {
    uint8_t status = kStatusGood;
    uint32_t dataInCount = 0;              // bytes placed in data (data in only)
    uint8_t sense[kSenseLength] = {};      // fixed-format sense; valid with check condition
};

class ScsiTarget {
public:
    // INQUIRY byte 0 as the host adapter reports it for SC_GET_DEV_TYPE
    // without putting a command on the bus (6 for a scanner).
    virtual uint8_t PeripheralDeviceType() const noexcept = 0;

    // Runs one command to completion. dataInCount never exceeds dataLength.
    virtual ScsiReply Execute(const ScsiCommand& command) noexcept = 0;

protected:
    ~ScsiTarget() = default;
};

}  // namespace sim

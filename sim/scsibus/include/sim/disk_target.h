// A direct-access disk (or, by its peripheral type, a CD-ROM) with a chosen
// INQUIRY identity: READ(10) returns stored blocks (a pattern where nothing
// was written), WRITE(10) stores them. Its data lengths count 512-byte
// blocks, so it is attached with DiskTarget::DataLength.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/scsi_target.h"

namespace sim {

class DiskTarget final : public ScsiTarget {
public:
    static constexpr uint32_t kBlockSize = 512;

    // vendor (8), product (16) and revision (4), blank padded.
    DiskTarget(std::string vendor, std::string product, std::string revision, uint8_t peripheralType = 0);

    uint8_t PeripheralDeviceType() const noexcept override { return type_; }
    ScsiReply Execute(const ScsiCommand& command) noexcept override;

    static uint32_t DataLength(const uint8_t* cdb);
    static uint8_t UnwrittenByte(uint64_t offset) { return uint8_t(offset * 13 + 5); }

    // The bytes of blocks [first, first + count) as stored.
    std::vector<uint8_t> Stored(uint32_t first, uint32_t count) const;
    uint32_t Writes() const { return writes_; }
    uint32_t LastWriteBytes() const { return lastWriteBytes_; }

private:
    uint8_t type_;
    std::vector<uint8_t> inquiry_;
    std::map<uint32_t, std::vector<uint8_t>> blocks_;
    uint32_t writes_ = 0;
    uint32_t lastWriteBytes_ = 0;
};

}  // namespace sim

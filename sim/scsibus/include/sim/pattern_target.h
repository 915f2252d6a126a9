// A plain SCSI target for bus tests: INQUIRY answers its identity at any
// allocation length, READ(6)/READ(10) stream bytes (a counting pattern, or a
// cached image given by the test), other data-out commands are recorded,
// data-less commands answer GOOD; the next command can be made to answer
// CHECK CONDITION.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/scsi_target.h"

namespace sim {

class PatternTarget final : public ScsiTarget {
public:
    explicit PatternTarget(uint8_t peripheralType = 6) : type_(peripheralType) {}

    uint8_t PeripheralDeviceType() const noexcept override { return type_; }
    ScsiReply Execute(const ScsiCommand& command) noexcept override;

    // The byte at offset `i` of the stream READ returns without a cached image.
    static uint8_t PatternByte(uint64_t i) { return uint8_t((i * 7 + (i >> 8)) & 0xFF); }
    static uint8_t InquiryByte(uint32_t i) { return uint8_t(0x30 + i % 64); }

    // READ returns these bytes over and over instead of the pattern.
    void SetReadSource(const uint8_t* bytes, uint64_t size)
    {
        source_ = bytes;
        sourceSize_ = size;
    }
    // The next command answers CHECK CONDITION with this sense key.
    void FailNext(uint8_t senseKey) { failKey_ = senseKey; }
    void RewindReads() { readOffset_ = 0; }

    struct Received {
        std::vector<uint8_t> cdb;
        std::vector<uint8_t> dataOut;
    };
    const std::vector<Received>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }

private:
    uint8_t type_;
    const uint8_t* source_ = nullptr;
    uint64_t sourceSize_ = 0;
    uint64_t readOffset_ = 0;
    int failKey_ = -1;
    uint8_t senseKey_ = 0;
    std::vector<Received> log_;
};

}  // namespace sim

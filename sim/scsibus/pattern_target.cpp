/*
 * Answers SCSI commands for tests with predictable data. Execute logs each command before anything
 * else, then returns an armed failure or fills the caller's buffer by opcode. The read offset and
 * the sense key last from one command to the next, so results depend on command order.
 */
#include "sim/pattern_target.h"

#include <algorithm>
#include <cstring>

namespace sim {

ScsiReply PatternTarget::Execute(const ScsiCommand& command) noexcept
{
    ScsiReply reply;
    Received received;
    received.cdb.assign(command.cdb, command.cdb + command.cdbLength);
    if (command.direction == DataDirection::Out)
        received.dataOut.assign(command.data, command.data + command.dataLength);
    log_.push_back(std::move(received));

    const uint8_t opcode = command.cdb[0];
    // REQUEST SENSE (0x03) never uses up an armed failure; it is there to report the key of one
    // that has been.
    if (failKey_ >= 0 && opcode != 0x03) {
        senseKey_ = uint8_t(failKey_);
        failKey_ = -1;
        reply.status = kStatusCheckCondition;
        reply.sense[0] = 0x70;
        reply.sense[2] = senseKey_;
        reply.sense[7] = 10;
        return reply;
    }
    if (command.direction != DataDirection::In)
        return reply;
    uint8_t* out = command.data;
    const uint32_t n = command.dataLength;
    switch (opcode) {
    case 0x12:
        for (uint32_t i = 0; i < n; ++i)
            out[i] = InquiryByte(i);
        out[0] = type_;
        break;
    case 0x03: {
        uint8_t sense[18] = {0x70, 0, senseKey_, 0, 0, 0, 0, 10};
        std::memcpy(out, sense, std::min<uint32_t>(n, sizeof sense));
        reply.dataInCount = std::min<uint32_t>(n, sizeof sense);
        senseKey_ = 0;
        return reply;
    }
    case 0x08:
    case 0x28:
        for (uint32_t done = 0; done < n;) {
            if (!source_) {
                out[done] = PatternByte(readOffset_);
                ++readOffset_;
                ++done;
                continue;
            }
            // With a 1000-byte source at offset 900, a 300-byte read copies 100 bytes, then 200
            // from the start; the next read begins at source byte 200.
            const uint64_t at = readOffset_ % sourceSize_;
            const uint32_t piece = uint32_t(std::min<uint64_t>(n - done, sourceSize_ - at));
            std::memcpy(out + done, source_ + at, piece);
            readOffset_ += piece;
            done += piece;
        }
        break;
    default:
        std::memset(out, 0, n);
        break;
    }
    reply.dataInCount = n;
    return reply;
}

}  // namespace sim

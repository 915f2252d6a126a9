// A simulated scanner for throughput benches: the image READs of its first
// scan are kept and served again from memory after every later SCAN, so the
// simulator's pattern arithmetic is not counted.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "sim/simulated_scanner.h"

namespace bench {

class CachedScanner final : public sim::ScsiTarget {
public:
    explicit CachedScanner(sim::SimScannerConfig config) : inner_(std::move(config)) {}

    uint8_t PeripheralDeviceType() const noexcept override { return inner_.PeripheralDeviceType(); }

    sim::ScsiReply Execute(const sim::ScsiCommand& command) noexcept override
    {
        const uint8_t opcode = command.cdb[0];
        if (opcode == sim::kOpScan)
            offset_ = 0, cached_ = !image_.empty();
        if (opcode != sim::kOpRead || command.cdb[2] != 0 || !cached_) {
            sim::ScsiReply reply = inner_.Execute(command);
            if (opcode == sim::kOpRead && command.cdb[2] == 0)
                image_.insert(image_.end(), command.data, command.data + reply.dataInCount);
            return reply;
        }
        sim::ScsiReply reply;
        uint64_t left = image_.size() - offset_;
        uint32_t n = uint32_t(std::min<uint64_t>(left, command.dataLength));
        std::memcpy(command.data, image_.data() + offset_, n);
        offset_ += n;
        reply.dataInCount = n;
        return reply;
    }

private:
    sim::SimulatedScanner inner_;
    std::vector<uint8_t> image_;
    uint64_t offset_ = 0;
    bool cached_ = false;
};

}  // namespace bench

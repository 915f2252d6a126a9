// What the UD_Read benches share: a simulated scanner whose image READs of
// the first scan are kept and served again from memory after every later
// SCAN, so the simulator's pattern arithmetic is not counted; and the scan
// parameters of a whole A4 page.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "../../api/kemra32.h"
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

// An A4 page (8.27 x 11.69 inches) at 8 bits per sample.
inline UdScanParameters A4Parameters(uint8_t composition, uint16_t resolution)
{
    UdScanParameters p = {sizeof p};
    p.lens = 1;
    p.composition = composition;
    p.bitsPerSample = 8;
    p.xResolution = p.yResolution = resolution;
    p.right = 9920 - 1;
    p.bottom = 14028 - 1;
    p.speed = 1;
    p.largestTone = 255;
    p.contrast = p.brightness = 128;
    p.grayHighlight = p.redHighlight = p.greenHighlight = p.blueHighlight = 255;
    p.colourSequence = 1;
    p.scanMode = 2;
    p.windowFlag = 1;
    return p;
}

}  // namespace bench

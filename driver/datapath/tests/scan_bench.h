// What the UD_Read benches share: a simulated scanner whose image READs of
// the first scan are kept and served again from memory after every later
// SCAN, so the simulator's pattern arithmetic is not counted (a bus rate and
// latency in its configuration pace every command in real time), and which
// notes when and on which thread each image READ of the latest scan ran; and
// the scan parameters of a whole A4 page.
#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "../../api/kemra32.h"
#include "sim/bus_pacer.h"
#include "sim/simulated_scanner.h"

namespace bench {

// One image READ as the device saw it: the bus time is part of the span.
struct ImageRead {
    DWORD thread;
    sim::BusPacer::Clock::time_point began, ended;
    uint32_t bytes;
};

class CachedScanner final : public sim::ScsiTarget {
public:
    explicit CachedScanner(sim::SimScannerConfig config)
        : inner_(Unpaced(config)), pacer_(config.busBytesPerSecond, config.commandLatencyMicroseconds)
    {
    }

    uint8_t PeripheralDeviceType() const noexcept override { return inner_.PeripheralDeviceType(); }

    sim::ScsiReply Execute(const sim::ScsiCommand& command) noexcept override
    {
        const sim::BusPacer::Clock::time_point began = sim::BusPacer::Clock::now();
        const uint8_t opcode = command.cdb[0];
        if (opcode == sim::kOpScan)
            offset_ = 0, cached_ = !image_.empty(), busTime_ = {}, reads_.clear();
        sim::ScsiReply reply;
        if (opcode != sim::kOpRead || command.cdb[2] != 0 || !cached_) {
            reply = inner_.Execute(command);
            if (opcode == sim::kOpRead && command.cdb[2] == 0)
                image_.insert(image_.end(), command.data, command.data + reply.dataInCount);
        } else {
            uint64_t left = image_.size() - offset_;
            uint32_t n = uint32_t(std::min<uint64_t>(left, command.dataLength));
            std::memcpy(command.data, image_.data() + offset_, n);
            offset_ += n;
            reply.dataInCount = n;
        }
        if (paced_)
            busTime_ += pacer_.Transfer(
                command.direction == sim::DataDirection::Out ? command.dataLength : reply.dataInCount, began);
        if (opcode == sim::kOpRead && command.cdb[2] == 0)
            reads_.push_back({GetCurrentThreadId(), began, sim::BusPacer::Clock::now(), reply.dataInCount});
        return reply;
    }

    bool Paced() const { return pacer_.Limited(); }
    void SetPaced(bool on) { paced_ = on; }
    // Seconds the bus was busy since the last SCAN.
    double BusSeconds() const { return std::chrono::duration<double>(busTime_).count(); }
    // The image READs since the last SCAN, in order.
    const std::vector<ImageRead>& Reads() const { return reads_; }

private:
    static sim::SimScannerConfig Unpaced(sim::SimScannerConfig config)
    {
        config.busBytesPerSecond = 0;
        config.commandLatencyMicroseconds = 0;
        return config;
    }

    sim::SimulatedScanner inner_;
    sim::BusPacer pacer_;
    std::vector<uint8_t> image_;
    uint64_t offset_ = 0;
    bool cached_ = false;
    bool paced_ = true;
    sim::BusPacer::Clock::duration busTime_{};
    std::vector<ImageRead> reads_;
};


// The driver library's entry points, bound from a loaded module (null when
// the module or an export is missing).
struct DriverEntries {
    explicit DriverEntries(HMODULE module) : module(module) {}
    template <typename Fn>
    Fn Bind(const char* name) const
    {
        return module ? reinterpret_cast<Fn>(GetProcAddress(module, name)) : nullptr;
    }
    HMODULE module;
    UdOpenFn open = Bind<UdOpenFn>("UD_Open");
    UdCloseFn close = Bind<UdCloseFn>("UD_Close");
    UdCommandFn command = Bind<UdCommandFn>("UD_Command");
    UdReadFn read = Bind<UdReadFn>("UD_Read");
};

// An A4 page (8.27 x 11.69 inches) at 8 bits per sample.
inline UdScanParameters A4Parameters(uint8_t composition, uint16_t resolution)
{
    UdScanParameters p{};
    p.size = sizeof p;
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

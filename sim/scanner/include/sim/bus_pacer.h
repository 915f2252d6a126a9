// A device's bus in real time, for benchmarks: each command holds the bus
// for a fixed latency plus its data at the bus rate, one command after the
// other; the caller waits until its command would have completed.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace sim {

class BusPacer {
public:
    using Clock = std::chrono::steady_clock;

    // bytesPerSecond 0 and latency 0: unlimited, nothing waits.
    BusPacer(double bytesPerSecond = 0, uint32_t latencyMicroseconds = 0)
        : rate_(bytesPerSecond), latency_(std::chrono::microseconds(latencyMicroseconds))
    {
    }

    bool Limited() const { return rate_ > 0 || latency_.count() > 0; }

    // One command, received at `began`, moving `bytes`: the device's own
    // work on it counts within its bus time. Answers the bus time.
    Clock::duration Transfer(uint64_t bytes, Clock::time_point began)
    {
        if (!Limited())
            return {};
        const Clock::duration busy =
            latency_ + (rate_ > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bytes / rate_))
                                  : Clock::duration{});
        Clock::time_point now;
        const Clock::time_point done = (free_ > began ? free_ : began) + busy;
        free_ = done;
        // Sleeps for the bulk and spins the last stretch without giving the
        // processor away: sleeps and yields on a busy machine overshoot by
        // far more than a command's time.
        while ((now = Clock::now()) < done) {
            if (done - now > std::chrono::milliseconds(2))
                std::this_thread::sleep_for(done - now - std::chrono::milliseconds(1));
        }
        return busy;
    }

private:
    double rate_;
    Clock::duration latency_;
    Clock::time_point free_{};
};

}  // namespace sim

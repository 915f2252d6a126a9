// The SCSI scanner class driver as its callers see it: one request of
// IOCTL_SCSISCAN_CMD is the 44-byte command record plus the transfer
// buffer. The stand-in runs the command block on the simulated target
// attached to the port name, in the direction of the SRB flags, writes the
// SRB status byte and the sense bytes where the record points, and reports
// the byte count. A test chooses when requests end: at once, later (from a
// thread of the test), or only when cancelled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim { class ScsiTarget; }

namespace scsiscan {

constexpr uint32_t kIoctlScsiScanCmd = 0x190012;
constexpr uint32_t kSrbFlagsDataIn = 0x40;
constexpr uint32_t kSrbFlagsDataOut = 0x80;
constexpr uint8_t kSrbSuccess = 0x01;
constexpr uint8_t kSrbError = 0x04;
constexpr uint8_t kSrbBusy = 0x05;
constexpr uint8_t kSrbSelectionTimeout = 0x0A;
constexpr uint8_t kSrbDataOverrun = 0x12;
constexpr uint8_t kSrbAutosenseValid = 0x80;
constexpr uint32_t kSenseBytes = 36;

// The class driver's request record (32-bit layout).
#pragma pack(push, 4)
struct Command {
    uint32_t reserved1;
    uint32_t size;            // 44
    uint32_t srbFlags;
    uint8_t cdbLength;
    uint8_t senseLength;
    uint8_t reserved2;
    uint8_t reserved3;
    uint32_t transferLength;
    uint8_t cdb[16];
    uint8_t* srbStatus;
    uint8_t* senseBuffer;
};
#pragma pack(pop)
static_assert(sizeof(Command) == 44);
static_assert(offsetof(Command, srbFlags) == 8);
static_assert(offsetof(Command, transferLength) == 16);
static_assert(offsetof(Command, cdb) == 20);
static_assert(offsetof(Command, srbStatus) == 36);
static_assert(offsetof(Command, senseBuffer) == 40);

enum class Completion : uint8_t {
    AtOnce,        // inside the call
    Later,         // when the test calls CompleteOldest, on its thread
    OnlyCancel,    // never on its own; cancelling ends it
};

// Told once when a request ends, with the byte count (0 when cancelled).
class Waiter {
public:
    virtual void Done(uint32_t count) = 0;

protected:
    ~Waiter() = default;
};

struct LogEntry {
    uint32_t srbFlags = 0;
    std::vector<uint8_t> cdb;
    uint32_t transferLength = 0;   // of the record
    uint32_t bufferLength = 0;     // of the transfer buffer
    const void* buffer = nullptr;
};

struct Submitted {
    bool done = false;       // ended inside the call
    uint32_t count = 0;      // when done
    uint32_t id = 0;         // when pending
    bool refused = false;    // the request was malformed: nothing run
};

class ClassDriver {
public:
    // A port name opens once it is attached; a null target detaches it.
    virtual void Attach(const char* port, sim::ScsiTarget* target) = 0;
    virtual bool Knows(const char* port) = 0;
    virtual void SetCompletion(Completion completion) = 0;
    // The next request run gets this SRB status byte instead of its own
    // (the command still runs on the target).
    virtual void AnswerNext(uint8_t srbStatus) = 0;

    virtual Submitted Submit(const char* port, const void* command, uint32_t commandLength, void* buffer,
                             uint32_t bufferLength, Waiter* waiter) = 0;
    // Runs and ends the oldest pending request; false when none is pending.
    virtual bool CompleteOldest() = 0;
    virtual bool CompletesOnItsOwn(uint32_t id) = 0;
    // Ends the request without touching its record or buffers.
    virtual void Cancel(uint32_t id) = 0;

    virtual std::vector<LogEntry> Log() = 0;
    // Requests not yet ended; a driver that returned from a request it
    // neither saw end nor cancelled leaves one here.
    virtual size_t Pending() = 0;
    // Forgets the ports, the log, the pending requests and the counts.
    virtual void Reset() = 0;

protected:
    ~ClassDriver() = default;
};

ClassDriver& TheClassDriver();

}  // namespace scsiscan

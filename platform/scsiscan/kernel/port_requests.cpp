// The stand-in class driver inside the driver host: the prefix's Still Image
// driver scanners on the class driver's ports, and requests whose status and
// sense go back into the calling process.
#include "port_requests.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "prefix_scanners_file.h"
#include "scsiscan_standin.h"
#include "sim/simulated_scanner.h"

namespace scsiscan {
namespace {

// Creates the simulated scanners, attaches them to the class driver as "Scanner0" onwards, and
// runs requests on behalf of another process. Status and sense first land in local variables and
// are then written into that process through a CallerProcess handle. Scanners() owns the scanners
// while the class driver holds bare pointers to them, so they must be detached before they are
// destroyed. Requests count on the at-once mode that Reset sets, since they pass no waiter and
// lend stack memory.
constexpr char kWho[] = "scsiscan.sys";

// Held through unique_ptr so that the addresses given to the class driver stay valid when the
// vector grows.
std::vector<std::unique_ptr<sim::SimulatedScanner>>& Scanners()
{
    static std::vector<std::unique_ptr<sim::SimulatedScanner>> scanners;
    return scanners;
}

std::string PortKey(uint32_t port) { return "Scanner" + std::to_string(port); }

class CallerProcess {
public:
    // VirtualQueryEx needs the query right; WriteProcessMemory needs the other two.
    explicit CallerProcess(uint32_t id)
        : handle_(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_WRITE | PROCESS_VM_OPERATION, FALSE, id))
    {
    }
    ~CallerProcess()
    {
        if (handle_ != nullptr)
            CloseHandle(handle_);
    }
    // A copy would close the same handle twice.
    CallerProcess(const CallerProcess&) = delete;
    CallerProcess& operator=(const CallerProcess&) = delete;

    bool Open() const { return handle_ != nullptr; }

    // Committed, writable memory of the caller throughout (memory that is
    // only reserved can still be reached from outside, so the bytes alone
    // cannot tell).
    bool Writable(void* at, uint32_t length) const
    {
        constexpr DWORD kWritable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
        auto* cursor = static_cast<uint8_t*>(at);
        // Computed in 64 bits so the end cannot wrap in a 32-bit build: 0xFFFFFFF0 plus 0x20 gives
        // 0x100000010, not 0x10.
        const uint64_t end = uint64_t(reinterpret_cast<uintptr_t>(cursor)) + length;
        while (uint64_t(reinterpret_cast<uintptr_t>(cursor)) < end) {
            MEMORY_BASIC_INFORMATION region{};
            // PAGE_GUARD is a modifier on top of the protection, so a guarded read-write page
            // passes the kWritable mask and has to be turned down separately.
            if (VirtualQueryEx(handle_, cursor, &region, sizeof region) != sizeof region ||
                region.State != MEM_COMMIT || (region.Protect & kWritable) == 0 || (region.Protect & PAGE_GUARD))
                return false;
            // Goes on to the next region, since a range may span several with different
            // protection.
            cursor = static_cast<uint8_t*>(region.BaseAddress) + region.RegionSize;
            // A region ending at the top of the address space wraps the cursor, which would
            // otherwise restart the walk from low addresses.
            if (cursor <= static_cast<uint8_t*>(region.BaseAddress))
                return false;
        }
        return true;
    }

    bool Write(void* at, const void* bytes, uint32_t length) const
    {
        SIZE_T done = 0;
        return WriteProcessMemory(handle_, at, bytes, length, &done) && done == length;
    }

private:
    HANDLE handle_;
};

}  // namespace
}  // namespace scsiscan

using namespace scsiscan;

uint32_t ScsiScanOpenPorts()
{
    // Makes a repeated call start from an empty list, and puts the class driver back in at-once
    // mode.
    ScsiScanClosePorts();
    for (sim::PrefixScanner& p : sim::ReadPrefixScannersFile(kWho).scanners) {
        if (p.transport != sim::ScannerTransport::StillImageDriver)
            continue;
        auto scanner = std::make_unique<sim::SimulatedScanner>(std::move(p.config));
        // Numbered by scanners kept, not by place in the file: if the second of three uses another
        // transport, the third becomes "Scanner1".
        TheClassDriver().Attach(PortKey(uint32_t(Scanners().size())).c_str(), scanner.get());
        Scanners().push_back(std::move(scanner));
    }
    return uint32_t(Scanners().size());
}

void ScsiScanClosePorts()
{
    // Detach first, or the class driver would briefly hold pointers to destroyed scanners.
    TheClassDriver().Reset();
    Scanners().clear();
}

ScsiScanRun ScsiScanRunCommand(uint32_t port, uint32_t callerProcess, const void* record, uint32_t recordLength,
                               void* buffer, uint32_t bufferLength, uint32_t* count)
{
    *count = 0;
    const std::string key = PortKey(port);
    if (!TheClassDriver().Knows(key.c_str()))
        return kScsiScanNoPort;
    Command command;
    if (record == nullptr || recordLength < sizeof command)
        return kScsiScanBadRecord;
    std::memcpy(&command, record, sizeof command);

    // The record's pointers are the caller's: the request runs on copies
    // here, which go back once it has ended.
    const CallerProcess caller(callerProcess);
    if (!caller.Open())
        return kScsiScanBadCaller;
    uint8_t* const callerStatus = command.srbStatus;
    uint8_t* const callerSense = command.senseBuffer;
    const uint32_t senseLength = std::min<uint32_t>(command.senseLength, kSenseBytes);
    // Checked before the command runs, because its effect on the scanner cannot be taken back if
    // the results turn out to be undeliverable.
    if ((callerStatus != nullptr && !caller.Writable(callerStatus, 1)) ||
        (callerSense != nullptr && senseLength != 0 && !caller.Writable(callerSense, senseLength)))
        return kScsiScanBadCaller;
    uint8_t status = 0;
    uint8_t sense[kSenseBytes] = {};
    command.srbStatus = &status;
    // A null sense pointer stays null so that the class driver skips the copy; status is captured
    // even when the caller did not ask for it, as the sense test below needs it.
    command.senseBuffer = callerSense != nullptr ? sense : nullptr;

    const Submitted submitted =
        TheClassDriver().Submit(key.c_str(), &command, sizeof command, buffer, bufferLength, nullptr);
    if (submitted.refused)
        return kScsiScanBadRecord;
    // Without the autosense bit the caller's sense memory is left untouched. A failed write here
    // returns with the count still 0, although the command has run.
    if ((status & kSrbAutosenseValid) && callerSense != nullptr && senseLength != 0 &&
        !caller.Write(callerSense, sense, senseLength))
        return kScsiScanBadCaller;
    if (callerStatus != nullptr && !caller.Write(callerStatus, &status, 1))
        return kScsiScanBadCaller;
    *count = submitted.count;
    return kScsiScanDone;
}

// A scanner module for the tests: the six exports of the module contract over
// an attached simulated SCSI scanner, as a per-model module drives its
// scanner through its own port.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "scanner_module.h"
#include "sim/scsi_target.h"

namespace {

// The wait between tries that a fresh module and a reset one start with.
constexpr LONG kDefaultBusyRetry = 400;   // ms between tries while the scanner is busy
constexpr BYTE kLampCommand = 0x5F;
constexpr BYTE kLampOn = 0x80;
// Fixed-format sense keeps the ASCQ in byte 13, well inside these 33 bytes. The same number sizes
// the buffer and fills the allocation length of the CDB.
constexpr DWORD kButtonSenseLength = 33;
constexpr BYTE kSenseKeyButton = 9;
constexpr size_t kMaxCdbLength = 16;

// State of one loaded copy of the module. The lock covers the fields below, but it is not
// recursive: Log takes it itself, while Reset relies on the caller holding it.
struct Module {
    std::mutex lock;
    // Not owned. Emulate uses a copy of this pointer after releasing the lock, so the target must
    // outlive a command in progress.
    sim::ScsiTarget* target = nullptr;
    bool linked = false;
    int lamp = 1;
    LONG busyRetry = kDefaultBusyRetry;
    // Has meaning only while injectedCount is above zero.
    WORD injectedStatus = 0;
    DWORD injectedCount = 0;
    DWORD readLines = 0, readSize = 0, readTotal = 0;
    std::vector<ModuleSimLogEntry> log;

    void Reset()
    {
        target = nullptr;
        linked = false;
        lamp = 1;
        busyRetry = kDefaultBusyRetry;
        injectedStatus = 0;
        injectedCount = 0;
        readLines = readSize = readTotal = 0;
        log.clear();
    }

    // Call this only after the caller's own guard has ended, or the thread would lock the mutex
    // twice. That is why the exports work in an inner block and log behind it.
    void Log(ModuleSimCall call, uint16_t result, DWORD a0 = 0, DWORD a1 = 0, DWORD a2 = 0, DWORD a3 = 0,
             uint8_t opcode = 0)
    {
        std::lock_guard guard(lock);
        log.push_back({call, opcode, result, {a0, a1, a2, a3}});
    }
};

Module& TheModule()
{
    static Module module;
    return module;
}

// The lamp opcode is absent here because Emulate answers it before asking.
bool IsEmulated(BYTE opcode)
{
    switch (opcode) {
    case 0x00: case 0x03: case 0x12: case 0x16: case 0x17: case 0x1B:
    case 0x24: case 0x28: case 0x2A: case 0x31:
        return true;
    default:
        return false;
    }
}

// One command through the module's emulation, retrying while busy.
WORD Emulate(const BYTE* cdb, DWORD cdbLength, BYTE* data, DWORD dataLength)
{
    Module& m = TheModule();
    sim::ScsiTarget* target;
    LONG busyRetry;
    {
        std::lock_guard guard(m.lock);
        // Injection comes before the link check, so it also works unlinked. SetLampStatus and
        // IsButtonPressed pass through here too and use up the count.
        if (m.injectedCount > 0) {
            --m.injectedCount;
            return m.injectedStatus;
        }
        if (!m.linked || m.target == nullptr)
            return kModuleFailure;
        // Must precede the reads of cdb[0] below.
        if (cdb == nullptr || cdbLength == 0 || cdbLength > kMaxCdbLength)
            return kModuleFailure;
        // The state sits in byte 3, hence at least 4 bytes. A shorter lamp command falls through
        // and is refused as not emulated.
        if (cdb[0] == kLampCommand && cdbLength >= 4) {
            m.lamp = (cdb[3] & kLampOn) ? 1 : 0;
            return kModuleDone;
        }
        if (!IsEmulated(cdb[0]))
            return kModuleFailure;
        // Copied so that the lock is free during Execute and Sleep. An interval changed meanwhile
        // counts from the next command on.
        target = m.target;
        busyRetry = m.busyRetry;
    }

    sim::ScsiCommand command;
    command.cdb = cdb;
    command.cdbLength = cdbLength;
    // The port carries no direction: the module knows it from the opcode.
    command.direction = sim::DirectionByOpcode(cdb);
    if (command.direction != sim::DataDirection::None && data != nullptr) {
        command.data = data;
        command.dataLength = dataLength;
    }
    // There is no limit on tries: two busy answers at 400 ms mean three Execute calls and about
    // 800 ms of waiting.
    for (;;) {
        const sim::ScsiReply reply = target->Execute(command);
        switch (reply.status) {
        case sim::kStatusGood:
            return kModuleDone;
        case sim::kStatusCheckCondition:
            return kModuleCheckCondition;
        case sim::kStatusBusy:
            // Tested before the cast, because -1 as a DWORD is INFINITE and Sleep would not
            // return.
            if (busyRetry < 0)
                return kModuleBusy;
            Sleep(DWORD(busyRetry));
            break;
        // Other SCSI statuses, such as a reservation conflict, have no counterpart in the
        // contract.
        default:
            return kModuleFailure;
        }
    }
}

}  // namespace

extern "C" BOOL __stdcall IsScannerLinked(DWORD a0, DWORD a1, DWORD a2, DWORD flag)
{
    Module& m = TheModule();
    BOOL linked;
    {
        std::lock_guard guard(m.lock);
        // Attaching alone does not link; each call here sets the link anew from the current
        // target.
        m.linked = m.target != nullptr;
        linked = m.linked;
    }
    m.Log(ModuleSimCall::IsScannerLinked, uint16_t(linked), a0, a1, a2, flag);
    return linked;
}

extern "C" WORD __stdcall SimulateSCSICommand(const BYTE* cdb, DWORD cdbLength, BYTE* data, DWORD dataLength)
{
    const WORD status = Emulate(cdb, cdbLength, data, dataLength);
    // A null or empty CDB is logged with opcode 0 instead of being read.
    TheModule().Log(ModuleSimCall::SimulateSCSICommand, status, cdbLength, dataLength, 0, 0,
                    cdb != nullptr && cdbLength > 0 ? cdb[0] : 0);
    return status;
}

extern "C" BOOL __stdcall SetStartReadParameter(DWORD lines, DWORD readSize, DWORD total)
{
    Module& m = TheModule();
    {
        std::lock_guard guard(m.lock);
        m.readLines = lines;
        m.readSize = readSize;
        m.readTotal = total;
    }
    m.Log(ModuleSimCall::SetStartReadParameter, TRUE, lines, readSize, total);
    return TRUE;
}

extern "C" int __stdcall GetLampStatus()
{
    Module& m = TheModule();
    int lamp;
    {
        std::lock_guard guard(m.lock);
        lamp = m.lamp;
    }
    m.Log(ModuleSimCall::GetLampStatus, uint16_t(lamp));
    return lamp;
}

extern "C" int __stdcall SetLampStatus(int state)
{
    // Any non-zero state becomes 0x80. Going through Emulate means an unlinked module leaves the
    // lamp as it was.
    const BYTE cdb[10] = {kLampCommand, 0, 0, BYTE(state ? kLampOn : 0), 0, 0, 0, 0, 0, 0};
    const WORD status = Emulate(cdb, sizeof cdb, nullptr, 0);
    TheModule().Log(ModuleSimCall::SetLampStatus, status, DWORD(state));
    return status;
}

extern "C" BYTE __stdcall IsButtonPressed()
{
    const BYTE testUnitReady[6] = {0x00, 0, 0, 0, 0, 0};
    BYTE button = 0;
    // Calls Emulate directly, so the log gets one IsButtonPressed entry and none for these two
    // commands.
    if (Emulate(testUnitReady, sizeof testUnitReady, nullptr, 0) == kModuleCheckCondition) {
        const BYTE requestSense[6] = {0x03, 0, 0, 0, BYTE(kButtonSenseLength), 0};
        BYTE sense[kButtonSenseLength] = {};
        // The mask drops the valid bit, so 0x70 and 0xF0 both pass, while deferred sense 0x71 does
        // not. Key 9, ASC 0 and ASCQ 3 give button 3.
        if (Emulate(requestSense, sizeof requestSense, sense, sizeof sense) == kModuleDone &&
            (sense[0] & 0x7F) == 0x70 && (sense[2] & 0x0F) == kSenseKeyButton && sense[12] == 0)
            button = sense[13];
    }
    TheModule().Log(ModuleSimCall::IsButtonPressed, button);
    return button;
}

// ---- test-only exports ------------------------------------------------------

extern "C" void __stdcall ModuleSimAttach(sim::ScsiTarget* target)
{
    Module& m = TheModule();
    std::lock_guard guard(m.lock);
    m.target = target;
    // Swapping one target for another keeps an existing link.
    if (target == nullptr)
        m.linked = false;
}

extern "C" void __stdcall ModuleSimReset()
{
    Module& m = TheModule();
    std::lock_guard guard(m.lock);
    m.Reset();
}

extern "C" void __stdcall ModuleSimSetBusyRetry(LONG ms)
{
    Module& m = TheModule();
    std::lock_guard guard(m.lock);
    m.busyRetry = ms;
}

extern "C" void __stdcall ModuleSimInjectStatus(WORD status, DWORD count)
{
    Module& m = TheModule();
    std::lock_guard guard(m.lock);
    // Replaces an earlier injection rather than adding to it; a count of 0 cancels it.
    m.injectedStatus = status;
    m.injectedCount = count;
}

extern "C" int __stdcall ModuleSimReadLog(ModuleSimLogEntry* entries, int max)
{
    Module& m = TheModule();
    std::lock_guard guard(m.lock);
    // The answer is the full length even when fewer entries fit: with 5 logged and max 3, three
    // are copied and 5 is returned. A null call therefore gives the size to allocate.
    const int count = int(m.log.size());
    if (entries != nullptr && max > 0)
        std::copy_n(m.log.begin(), std::min(count, max), entries);
    return count;
}

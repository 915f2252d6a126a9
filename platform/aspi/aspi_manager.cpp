// WNASPI32.DLL stand-in: an ASPI for Win32 manager whose host adapters route
// requests to simulated SCSI targets attached by the tests, or, in a process
// that attaches none, to the prefix's configured scanners.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "aspi32.h"
#include "prefix_scanners_file.h"
#include "sim/scsi_target.h"
#include "sim/simulated_scanner.h"

namespace {

// Answers ASPI calls inside the process and passes SCSI commands to simulated devices. The two
// ASPI exports settle where the devices come from before a request is handled; the handlers then
// work on one shared Manager under its lock. An execute request is checked, logged and marked
// pending, then held, given to a thread or completed inline. The routes that reach a device meet
// in Complete, which ends in Finish. The lock is not recursive, so it must be released before
// calling Complete, Finish or anything else that may lock again.
constexpr int kMaxAdapters = 4;
constexpr int kTargets = 8;
constexpr BYTE kDefaultOwnId = 7;
constexpr char kDefaultIdentifier[] = "VESK SIM HA";
constexpr char kManagerId[] = "ASPI for WIN32";
constexpr DWORD kMaxTransfer = 0x01000000;

// Must stay plain data, because Reset clears it with memset. The target pointers are not owned
// here.
struct Adapter {
    char identifier[16];
    BYTE ownId;
    sim::ScsiTarget* targets[kTargets];
};

struct Manager {
    std::mutex lock;
    int adapterCount = 1;
    Adapter adapters[kMaxAdapters];
    LONG completionDelay = 0;
    // Pointers to the callers' own request blocks, so a block must stay alive while it is listed
    // here.
    std::vector<SRB_ExecSCSICmd*> held;
    std::vector<AspiSimLogEntry> log;
    // The prefix's scanners are read at the first ASPI call unless a test
    // export came first; a test export drops them.
    bool testDriven = false;
    bool configured = false;
    // Owns the devices that the adapters' target pointers refer to when the prefix supplies them.
    std::vector<std::unique_ptr<sim::SimulatedScanner>> configuredScanners;

    Manager() { Reset(); }

    // Leaves testDriven, configured and configuredScanners alone, so a reset never brings the
    // prefix's scanners back.
    void Reset()
    {
        adapterCount = 1;
        for (Adapter& a : adapters) {
            std::memset(&a, 0, sizeof a);
            std::strncpy(a.identifier, kDefaultIdentifier, sizeof a.identifier);
            a.ownId = kDefaultOwnId;
        }
        completionDelay = 0;
        held.clear();
        log.clear();
    }
};

Manager& TheManager()
{
    static Manager manager;
    return manager;
}

// The caller holds the lock. The adapter count grows to cover the highest adapter used: a scanner
// on adapter 2 makes it 3.
void AttachPrefixScanners(Manager& m)
{
    for (sim::PrefixScanner& s : sim::ReadPrefixScannersFile(kAspiLibrary).scanners) {
        if (s.transport != sim::ScannerTransport::Aspi)
            continue;
        auto scanner = std::make_unique<sim::SimulatedScanner>(std::move(s.config));
        // The raw pointer is taken before the move below; moving the unique_ptr into the vector
        // leaves the scanner at the same address.
        m.adapters[s.adapter].targets[s.target] = scanner.get();
        m.adapterCount = std::max(m.adapterCount, s.adapter + 1);
        // One delay serves all devices, so the longest wins: 20 and 50 give 50. A negative value
        // loses to the initial 0.
        m.completionDelay = std::max<LONG>(m.completionDelay, s.completionDelay);
        m.configuredScanners.push_back(std::move(scanner));
    }
}

// The manager as an ASPI caller finds it.
Manager& ConfiguredManager()
{
    Manager& m = TheManager();
    // This guard ends on return, so callers lock again before they touch the manager's state.
    std::lock_guard guard(m.lock);
    if (!m.testDriven && !m.configured) {
        m.configured = true;
        AttachPrefixScanners(m);
    }
    return m;
}

// The manager as a test export finds it: the tests' own targets only.
Manager& TestManager()
{
    Manager& m = TheManager();
    std::lock_guard guard(m.lock);
    if (!m.testDriven) {
        m.testDriven = true;
        // Reset clears the target pointers before the scanners they refer to are destroyed on the
        // next line.
        m.Reset();
        m.configuredScanners.clear();
    }
    return m;
}

// With no direction bits the opcode decides, as for the scanner class driver.
sim::DataDirection DirectionOf(const SRB_ExecSCSICmd& srb)
{
    // Other flags are masked off first: 0x48, event plus in, becomes 0x08 and selects In. Both
    // bits together mean no data phase, and Complete then passes no buffer.
    switch (srb.SRB_Flags & (SRB_DIR_IN | SRB_DIR_OUT)) {
    case SRB_DIR_IN: return sim::DataDirection::In;
    case SRB_DIR_OUT: return sim::DataDirection::Out;
    case SRB_DIR_IN | SRB_DIR_OUT: return sim::DataDirection::None;
    default: break;
    }
    return sim::DirectionByOpcode(srb.CDBByte);
}

// The status byte is written last, with a barrier, because callers without an
// event poll it from another thread.
void Finish(SRB_ExecSCSICmd* srb, BYTE status)
{
    std::atomic_thread_fence(std::memory_order_release);
    reinterpret_cast<volatile BYTE&>(srb->SRB_Status) = status;
    // The event takes precedence when both flags are set. With a null SRB_PostProc the status byte
    // is the only signal.
    if ((srb->SRB_Flags & SRB_EVENT_NOTIFY) && srb->SRB_PostProc != nullptr) {
        SetEvent(static_cast<HANDLE>(srb->SRB_PostProc));
    } else if ((srb->SRB_Flags & SRB_POSTING) && srb->SRB_PostProc != nullptr) {
        using PostFn = void(__cdecl*)(SRB_ExecSCSICmd*);
        reinterpret_cast<PostFn>(srb->SRB_PostProc)(srb);
    }
}

sim::ScsiTarget* TargetAt(Manager& m, BYTE adapter, BYTE target, BYTE lun)
{
    if (adapter >= m.adapterCount || target >= kTargets || lun != 0)
        return nullptr;
    const Adapter& a = m.adapters[adapter];
    // An adapter does not select itself: with the default id 7, targets 0 to 6 can be reached, and
    // a device stored at 7 stays hidden until the id changes.
    if (target == a.ownId)
        return nullptr;
    return a.targets[target];
}

// Puts one request on the simulated bus and completes it.
void Complete(SRB_ExecSCSICmd* srb)
{
    sim::ScsiTarget* device;
    {
        Manager& m = TheManager();
        std::lock_guard guard(m.lock);
        // The target is looked up at completion, not at submission, so a device detached while the
        // request waited gives a selection time-out. The lock is dropped before Execute so that
        // other requests can proceed meanwhile.
        device = TargetAt(m, srb->SRB_HaId, srb->SRB_Target, srb->SRB_Lun);
    }
    if (device == nullptr) {
        srb->SRB_HaStat = HASTAT_SEL_TO;
        Finish(srb, SS_ERR);
        return;
    }

    sim::ScsiCommand command;
    command.cdb = srb->CDBByte;
    command.cdbLength = srb->SRB_CDBLen;
    command.direction = DirectionOf(*srb);
    if (command.direction != sim::DataDirection::None && srb->SRB_BufPointer != nullptr) {
        command.data = srb->SRB_BufPointer;
        command.dataLength = srb->SRB_BufLen;
    }
    const sim::ScsiReply reply = device->Execute(command);

    srb->SRB_HaStat = HASTAT_OK;
    srb->SRB_TargStat = reply.status;
    if (reply.status == sim::kStatusCheckCondition) {
        // The copy is bounded by the length the caller asked for, the simulated sense length and
        // the 40-byte area, so a request for 14 bytes gets at most 14.
        const size_t n = std::min<size_t>({srb->SRB_SenseLen, sim::kSenseLength, ASPI_SENSE_AREA});
        std::memcpy(srb->SenseArea, reply.sense, n);
    }
    // A short data phase is not an error: the scanner answers what it has
    // (an INQUIRY page shorter than the transfer set up for it).
    Finish(srb, reply.status == sim::kStatusGood ? SS_COMP : SS_ERR);
}

struct DelayedRequest {
    SRB_ExecSCSICmd* srb;
    DWORD delay;
    HMODULE self;
};

DWORD WINAPI DelayedCompletion(void* param)
{
    DelayedRequest request = *static_cast<DelayedRequest*>(param);
    // Freed before the wait because FreeLibraryAndExitThread does not return, so no cleanup could
    // follow it.
    delete static_cast<DelayedRequest*>(param);
    Sleep(request.delay);
    Complete(request.srb);
    // The thread holds a reference on this module so that an early
    // FreeLibrary does not pull the code from under it.
    FreeLibraryAndExitThread(request.self, 0);
}

// Takes a module reference for the new thread, which the thread gives back on exit. On failure the
// reference is returned here, and false tells the caller to complete the request itself.
bool StartDelayed(SRB_ExecSCSICmd* srb, DWORD delay)
{
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&DelayedCompletion), &self))
        return false;
    auto* request = new (std::nothrow) DelayedRequest{srb, delay, self};
    HANDLE thread = request ? CreateThread(nullptr, 0, DelayedCompletion, request, 0, nullptr) : nullptr;
    if (thread == nullptr) {
        delete request;
        FreeLibrary(self);
        return false;
    }
    CloseHandle(thread);
    return true;
}

DWORD HostAdapterInquiry(SRB_HAInquiry* srb)
{
    Manager& m = TheManager();
    std::lock_guard guard(m.lock);
    if (srb->SRB_HaId >= m.adapterCount)
        return srb->SRB_Status = SS_INVALID_HA;
    const Adapter& a = m.adapters[srb->SRB_HaId];
    srb->HA_Count = BYTE(m.adapterCount);
    srb->HA_SCSI_ID = a.ownId;
    std::memset(srb->HA_ManagerId, 0, sizeof srb->HA_ManagerId);
    // Copies 14 characters without the terminator; the memset above leaves the last two bytes
    // zero.
    std::memcpy(srb->HA_ManagerId, kManagerId, sizeof kManagerId - 1);
    std::memcpy(srb->HA_Identifier, a.identifier, sizeof srb->HA_Identifier);
    std::memset(srb->HA_Unique, 0, sizeof srb->HA_Unique);
    srb->HA_Unique[3] = kTargets;
    // Fills bytes 4 to 7 by memcpy because the field is not DWORD-aligned in the packed block.
    std::memcpy(&srb->HA_Unique[4], &kMaxTransfer, sizeof kMaxTransfer);
    return srb->SRB_Status = SS_COMP;
}

DWORD GetDeviceType(SRB_GDEVBlock* srb)
{
    Manager& m = TheManager();
    std::lock_guard guard(m.lock);
    if (srb->SRB_HaId >= m.adapterCount)
        return srb->SRB_Status = SS_INVALID_HA;
    // Logged before the lookup, so probes of empty targets appear too, while a bad adapter number
    // does not.
    m.log.push_back({SC_GET_DEV_TYPE, srb->SRB_HaId, srb->SRB_Target, 0});
    sim::ScsiTarget* device = TargetAt(m, srb->SRB_HaId, srb->SRB_Target, srb->SRB_Lun);
    if (device == nullptr)
        return srb->SRB_Status = SS_NO_DEVICE;
    srb->SRB_DeviceType = device->PeripheralDeviceType();
    return srb->SRB_Status = SS_COMP;
}

DWORD ExecuteScsiCommand(SRB_ExecSCSICmd* srb)
{
    LONG delay;
    {
        Manager& m = TheManager();
        std::lock_guard guard(m.lock);
        if (srb->SRB_HaId >= m.adapterCount)
            return srb->SRB_Status = SS_INVALID_HA;
        if (srb->SRB_CDBLen == 0 || srb->SRB_CDBLen > sizeof srb->CDBByte)
            return srb->SRB_Status = SS_INVALID_SRB;
        m.log.push_back({SC_EXEC_SCSI_CMD, srb->SRB_HaId, srb->SRB_Target, srb->CDBByte[0]});
        // Set before the request is held or handed to a thread; set later, it could overwrite a
        // final status.
        srb->SRB_Status = SS_PENDING;
        srb->SRB_HaStat = HASTAT_OK;
        srb->SRB_TargStat = STATUS_GOOD;
        delay = m.completionDelay;
        if (delay < 0) {
            // Reading the delay and joining the list happen under one lock, so a concurrent
            // release cannot slip between them and leave this request behind.
            m.held.push_back(srb);
            return SS_PENDING;
        }
    }
    // Returns the constant, since the thread may already have changed the status byte. If no
    // thread starts, the request completes inline below.
    if (delay > 0 && StartDelayed(srb, DWORD(delay)))
        return SS_PENDING;
    Complete(srb);
    return srb->SRB_Status;
}

// Can abort held requests only; one already waiting on its delay thread is not listed and gets
// SS_ABORT_FAIL.
DWORD AbortRequest(SRB_Abort* srb)
{
    auto* target = static_cast<SRB_ExecSCSICmd*>(srb->SRB_ToAbort);
    {
        Manager& m = TheManager();
        std::lock_guard guard(m.lock);
        auto it = std::find(m.held.begin(), m.held.end(), target);
        if (it == m.held.end())
            return srb->SRB_Status = SS_ABORT_FAIL;
        // Removing it under the lock claims the request, so a simultaneous release cannot complete
        // it as well.
        m.held.erase(it);
    }
    Finish(target, SS_ABORTED);
    return srb->SRB_Status = SS_COMP;
}

}  // namespace

extern "C" DWORD __cdecl GetASPI32SupportInfo()
{
    Manager& m = ConfiguredManager();
    std::lock_guard guard(m.lock);
    if (m.adapterCount == 0)
        return DWORD(SS_NO_ADAPTERS) << 8;
    // One adapter gives 0x0101; no adapters give 0xE800 above.
    return DWORD(SS_COMP) << 8 | DWORD(m.adapterCount);
}

extern "C" DWORD __cdecl SendASPI32Command(void* request)
{
    if (request == nullptr)
        return SS_INVALID_SRB;
    // Called for its side effect of loading the prefix's scanners; the handlers fetch the manager
    // themselves.
    ConfiguredManager();
    auto* header = static_cast<SRB_Header*>(request);
    switch (header->SRB_Cmd) {
    case SC_HA_INQUIRY:
        return HostAdapterInquiry(static_cast<SRB_HAInquiry*>(request));
    case SC_GET_DEV_TYPE:
        return GetDeviceType(static_cast<SRB_GDEVBlock*>(request));
    case SC_EXEC_SCSI_CMD:
        return ExecuteScsiCommand(static_cast<SRB_ExecSCSICmd*>(request));
    case SC_ABORT_SRB:
        return AbortRequest(static_cast<SRB_Abort*>(request));
    case SC_RESET_DEV:
        return header->SRB_Status = SS_COMP;
    default:
        return header->SRB_Status = SS_INVALID_CMD;
    }
}

// ---- test-only exports ------------------------------------------------------

extern "C" BOOL __stdcall AspiSimAttach(int adapter, int target, sim::ScsiTarget* device)
{
    // Bad arguments return before TestManager runs, so a rejected call does not drop the prefix's
    // scanners.
    if (adapter < 0 || adapter >= kMaxAdapters || target < 0 || target >= kTargets)
        return FALSE;
    Manager& m = TestManager();
    std::lock_guard guard(m.lock);
    // Does not raise the adapter count: a device on adapter 2 stays unreachable until the count is
    // at least 3.
    m.adapters[adapter].targets[target] = device;
    return TRUE;
}

extern "C" void __stdcall AspiSimDetachAll()
{
    Manager& m = TestManager();
    std::lock_guard guard(m.lock);
    m.Reset();
}

extern "C" BOOL __stdcall AspiSimSetAdapterCount(int count)
{
    if (count < 0 || count > kMaxAdapters)
        return FALSE;
    Manager& m = TestManager();
    std::lock_guard guard(m.lock);
    m.adapterCount = count;
    return TRUE;
}

extern "C" BOOL __stdcall AspiSimSetAdapter(int adapter, const char* identifier, int ownId)
{
    if (adapter < 0 || adapter >= kMaxAdapters || ownId < 0 || ownId >= kTargets || identifier == nullptr)
        return FALSE;
    Manager& m = TestManager();
    std::lock_guard guard(m.lock);
    Adapter& a = m.adapters[adapter];
    std::memset(a.identifier, 0, sizeof a.identifier);
    // Longer text is cut at 16 bytes. Exactly 16 leaves no terminator, which suits
    // HostAdapterInquiry's fixed-size copy.
    std::memcpy(a.identifier, identifier, std::min(std::strlen(identifier), sizeof a.identifier));
    a.ownId = BYTE(ownId);
    return TRUE;
}

extern "C" void __stdcall AspiSimSetCompletionDelay(LONG ms)
{
    std::vector<SRB_ExecSCSICmd*> released;
    {
        Manager& m = TestManager();
        std::lock_guard guard(m.lock);
        m.completionDelay = ms;
        if (ms >= 0)
            released.swap(m.held);
    }
    for (SRB_ExecSCSICmd* srb : released)
        Complete(srb);
}

extern "C" int __stdcall AspiSimReadLog(AspiSimLogEntry* entries, int max)
{
    // Uses TheManager rather than TestManager, so reading the log does not switch the process to
    // test targets.
    Manager& m = TheManager();
    std::lock_guard guard(m.lock);
    const int count = int(m.log.size());
    if (entries != nullptr && max > 0)
        std::copy_n(m.log.begin(), std::min(count, max), entries);
    // The full count is returned even when fewer entries were copied, so a null buffer can be used
    // to ask for the size.
    return count;
}

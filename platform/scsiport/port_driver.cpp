// SCSIPORT.SYS stand-in: the port driver's services for a miniport image
// loaded into a user-mode test program, and the port driver's own work
// around them (registration, the adapter search, initialisation, the bus
// scan, requests through start-I/O with their completions, automatic
// REQUEST SENSE, the bus reset on a time-out). Port I/O reaches a simulated
// I/O space; stalls advance a virtual microsecond clock.
#include "scsiport_ddk.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "port_device.h"
#include "prefix_scanners_file.h"
#include "scsiport_sim.h"
#include "sim/io_space.h"
#include "sim/isa_cards.h"
#include "sim/pci_card.h"
#include "sim/scsi_bus.h"
#include "sim/simulated_scanner.h"

namespace {

// Plays the port driver for a miniport, with simulated cards as its hardware. Registration
// searches for adapters, initialises those found and scans their buses; after that a request goes
// from StartRequest into the adapter's queue, through Pump to the miniport, and comes back by a
// notification that takes it off the outstanding list. All of this shares one PortState, whose
// clock moves only by stalls and wait steps. Calls and broken rules are logged for the test to
// read. With the kernel in the process, the same path serves a device's control requests.
constexpr ULONG kStatusSuccess = 0;
constexpr ULONG kStatusNoSuchDevice = 0xC000000E;
constexpr ULONG kStatusInvalidImage = 0xC000007B;
constexpr LONG kStatusInvalidParameter = LONG(0xC000000D);
constexpr LONG kStatusInvalidDeviceRequest = LONG(0xC0000010);
constexpr uint32_t kPrefixPciBase = 0xE800;
constexpr uint8_t kPrefixPciLine = 11;
constexpr uint32_t kPrefixPciSlot = 4;
constexpr uint32_t kPrefixPciRangeLength = 0x100;
constexpr UCHAR kScanInquiryLength = 36;
constexpr ULONG kScanTimeOutSeconds = 4;
constexpr int kMaxAdapterSearches = 8;
constexpr uint32_t kWaitStep = 100;          // microseconds of virtual time per wait step
// Bounds one service pass, so a routine that keeps answering TRUE while the line stays up ends in
// a violation, not in a hang.
constexpr int kMaxInterruptCalls = 10000;
constexpr uint8_t kCli = 0xFA, kSti = 0xFB;

// A port range the miniport obtained from ScsiPortGetDeviceBase; an access outside these ranges is
// logged as a violation.
struct Mapping {
    uint32_t start;
    uint32_t length;
};

// Held by unique_ptr, so its address stays the same when the adapter list grows; the miniport is
// given a pointer to config.
struct Adapter {
    // Keeps its size after InitialConfiguration: its address identifies the adapter in the
    // miniport's calls.
    std::vector<uint8_t> extension;
    PORT_CONFIGURATION_INFORMATION config{};
    // config.AccessRanges points at these elements, so the vector must not grow once that pointer
    // is set.
    std::vector<ACCESS_RANGE> ranges;
    std::map<uint32_t, std::vector<uint8_t>> logicalUnits;   // path << 16 | target << 8 | lun
    bool found = false;
    bool ready = true;                        // the driver takes the next request
    std::deque<PSCSI_REQUEST_BLOCK> queue;    // requests not handed to the driver yet
    // Indexed by target id and filled by ScanBus, as is inquiry.
    bool present[8] = {};
    uint8_t inquiry[8][kScanInquiryLength] = {};
};

// Holds the first 64 bytes of the configuration space. One length serves all base address
// registers, as their sizes are not probed.
struct PciFunction {
    uint32_t bus;
    uint32_t slot;
    uint8_t header[64];
    uint32_t rangeLength;
};

// A card of the prefix's scanners file with its own bus: one of the two.
struct PrefixCard {
    // Declared first, so the cards built on it are destroyed before it.
    sim::ScsiBus bus;
    std::unique_ptr<sim::Zr27Card> isa;
    std::unique_ptr<sim::Dtc328xCard> pci;
};

struct PortState {
    HMODULE image = nullptr;
    uintptr_t imageStart = 0, imageEnd = 0;
    PVOID handler = nullptr;
    uint32_t loadFlags = 0;
    HW_INITIALIZATION_DATA hw{};
    bool registered = false;
    ULONG context = 0;
    BOOLEAN again = FALSE;
    std::vector<std::unique_ptr<Adapter>> adapters;
    size_t current = 0;                       // the adapter the test's requests go to
    std::vector<PciFunction> pci;
    // Requests started and not completed yet. `started` and `owner` hold an entry for each of
    // them, and Complete removes all three together.
    std::vector<PSCSI_REQUEST_BLOCK> active;
    std::map<PSCSI_REQUEST_BLOCK, uint64_t> started;
    std::map<PSCSI_REQUEST_BLOCK, Adapter*> owner;
    sim::IoSpace io;
    std::vector<Mapping> mappings;
    bool tracePorts = false;
    bool interruptsEnabled = true;
    uint64_t clock = 0;
    // Counts the miniport's stalls by their length in microseconds.
    std::map<uint32_t, uint64_t> stalls;
    std::vector<ScsiPortSimEvent> log;
    // The snapshot of the last Summarise call, not live values.
    ScsiPortSimAdapter summary{};
    // A kernel host: the prefix's cards, set up once; requests from the
    // port device come on another thread than the miniport's start.
    std::mutex hostLock;
    bool hostConfigured = false;
    std::unique_ptr<PrefixCard> prefixCards[2];   // ISA, PCI
    // Owns the scanners; the buses are given bare pointers to them.
    std::vector<std::unique_ptr<sim::SimulatedScanner>> prefixScanners;
};

PortState& Port()
{
    static PortState state;
    return state;
}

// The time stamp is virtual, and a text too long for the event's field is cut.
void Log(uint32_t kind, uint32_t code, uint32_t value, const char* text = nullptr)
{
    ScsiPortSimEvent e{};
    e.kind = kind;
    e.code = code;
    e.value = value;
    e.time = Port().clock;
    if (text)
        std::snprintf(e.text, sizeof e.text, "%s", text);
    Port().log.push_back(e);
}

// A broken rule is only recorded and the miniport runs on, so a test learns of it from the log.
void Violation(const char* format, ...)
{
    char text[120];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Log(kSimEventViolation, 0, 0, text);
}

// The unsigned difference checks both bounds at once. For a range at 0x300 of length 8, port 0x307
// gives 7 and is inside, while port 0x2FF wraps to 0xFFFFFFFF and is outside.
bool Mapped(uint32_t port)
{
    // A first guess, as accesses tend to stay in one range. It is checked against the present list
    // each time, because ranges can be released in between.
    static size_t lastHit = 0;
    const auto& maps = Port().mappings;
    if (lastHit < maps.size() && port - maps[lastHit].start < maps[lastHit].length)
        return true;
    for (size_t i = 0; i < maps.size(); ++i) {
        if (port - maps[i].start < maps[i].length) {
            lastHit = i;
            return true;
        }
    }
    return false;
}

uint32_t PortOf(const void* address)
{
    return uint32_t(reinterpret_cast<uintptr_t>(address));
}

// Looks up the first and the last byte of the access. A violation does not stop the access itself.
void CheckAccess(uint32_t port, uint32_t width)
{
    if (!Mapped(port) || (width > 1 && !Mapped(port + width - 1)))
        Violation("port 0x%X outside every mapped range", port);
}

// cli and sti fault in user mode; the handler skips them and passes the
// processor's interrupt flag on to the hardware.
LONG CALLBACK PrivilegedInstruction(EXCEPTION_POINTERS* info)
{
    if (info->ExceptionRecord->ExceptionCode != EXCEPTION_PRIV_INSTRUCTION)
        return EXCEPTION_CONTINUE_SEARCH;
    PortState& port = Port();
    const uintptr_t at = info->ContextRecord->Eip;
    if (at < port.imageStart || at >= port.imageEnd)
        return EXCEPTION_CONTINUE_SEARCH;
    const uint8_t opcode = *reinterpret_cast<const uint8_t*>(at);
    if (opcode != kCli && opcode != kSti)
        return EXCEPTION_CONTINUE_SEARCH;
    port.interruptsEnabled = opcode == kSti;
    port.io.InterruptsEnabled(port.interruptsEnabled);
    Log(kSimEventInterruptFlag, 0, port.interruptsEnabled ? 1 : 0);
    // Both instructions are one byte long. Without this step the same instruction would fault
    // again at once.
    info->ContextRecord->Eip += 1;
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Path 0, target 3, LUN 1 gives 0x301.
uint32_t LuKey(UCHAR path, UCHAR target, UCHAR lun)
{
    return uint32_t(path) << 16 | uint32_t(target) << 8 | lun;
}

// Finds only adapters already kept, so the answer is null while find-adapter is still running for
// a new one.
Adapter* AdapterOf(PVOID extension)
{
    for (auto& a : Port().adapters)
        if (a->extension.data() == extension)
            return a.get();
    return nullptr;
}

// Null when no adapter was found.
Adapter* CurrentAdapter()
{
    PortState& port = Port();
    return port.current < port.adapters.size() ? port.adapters[port.current].get() : nullptr;
}

// SrbStatus must be set before the call, since it is logged here. Completing a request twice, or
// one never started, is a violation and leaves the tables as they were.
void Complete(PSCSI_REQUEST_BLOCK srb)
{
    auto& active = Port().active;
    for (auto it = active.begin(); it != active.end(); ++it) {
        if (*it == srb) {
            active.erase(it);
            Port().started.erase(srb);
            Port().owner.erase(srb);
            Log(kSimEventCompletion, srb->SrbStatus, uint32_t(srb->TargetId) << 8 | srb->Lun);
            return;
        }
    }
    Violation("request for target %u completed when not outstanding", srb->TargetId);
}

bool Outstanding(PSCSI_REQUEST_BLOCK srb)
{
    for (PSCSI_REQUEST_BLOCK s : Port().active)
        if (s == srb)
            return true;
    return false;
}

// The event is logged after the entry returns, so whatever the miniport causes inside the call
// stands before it in the log. The entry must return something that converts to a number.
template <typename Fn, typename... Args>
auto CallEntry(ScsiPortSimEntry entry, Fn fn, Args... args)
{
    auto result = fn(args...);
    Log(kSimEventCall, entry, uint32_t(result));
    return result;
}

// The port driver calls the interrupt routine, between its other calls,
// while a card holds its line and the routine answers TRUE.
void ServiceInterrupts()
{
    PortState& port = Port();
    for (int calls = 0; calls < kMaxInterruptCalls; ++calls) {
        // Read again in each round, as the routine may have dropped the line or another card may
        // now hold one.
        const uint8_t level = port.io.AssertedLevel();
        if (level == 0 || !port.hw.HwInterrupt)
            return;
        Adapter* target = nullptr;
        for (auto& a : port.adapters)
            if (a->found && a->config.BusInterruptLevel == level)
                target = a.get();
        if (!target) {
            Violation("interrupt level %u with no adapter", level);
            return;
        }
        // FALSE ends the pass even if the line is still up; the next Pump asks again.
        if (!CallEntry(kSimEntryInterrupt, port.hw.HwInterrupt, target->extension.data()))
            return;
    }
    Violation("interrupt line never dropped");
}

void StartNext(Adapter& adapter)
{
    PortState& port = Port();
    while (adapter.ready && !adapter.queue.empty()) {
        PSCSI_REQUEST_BLOCK srb = adapter.queue.front();
        adapter.queue.pop_front();
        // Cleared before the call because the miniport may ask for the next request from inside
        // start-I/O. Clearing it afterwards would lose that and leave the queue standing.
        adapter.ready = false;
        CallEntry(kSimEntryStartIo, port.hw.HwStartIo, adapter.extension.data(), srb);
        // An interrupt served here may set ready again, and then the loop goes on with the next
        // request.
        ServiceInterrupts();
    }
}

// Interrupts come first, as they may finish the running request and free the adapter for a queued
// one.
void Pump(Adapter& adapter)
{
    ServiceInterrupts();
    StartNext(adapter);
}

// Moves the clock and the simulated hardware by the same amount, so time-outs and device delays
// share one scale.
void AdvanceClock(uint64_t microseconds)
{
    PortState& port = Port();
    port.clock += microseconds;
    port.io.Elapse(microseconds);
}

// Queues the request and runs whatever can run at once, so it may be complete on return. The
// tables hold only its pointer: the caller must keep it alive until then.
void StartRequest(Adapter& adapter, PSCSI_REQUEST_BLOCK srb)
{
    PortState& port = Port();
    // Makes the unit's extension at its first request. Map entries do not move when others are
    // added, so pointers given to the miniport stay valid.
    auto& lu = adapter.logicalUnits[LuKey(srb->PathId, srb->TargetId, srb->Lun)];
    // A registered size of 0 becomes 1, so the unit still gets an extension with a non-null
    // address.
    if (lu.empty())
        lu.assign(port.hw.SpecificLuExtensionSize ? port.hw.SpecificLuExtensionSize : 1, 0);
    srb->SrbStatus = SRB_STATUS_PENDING;
    // Entered before Pump, since the miniport may complete the request inside start-I/O and
    // Complete has to find it.
    port.active.push_back(srb);
    port.started[srb] = port.clock;
    port.owner[srb] = &adapter;
    adapter.queue.push_back(srb);
    Pump(adapter);
}

// Declared ahead because the calls form a ring: RunRequest waits, the wait may ask for sense, and
// that runs a request.
UCHAR RunRequest(Adapter& adapter, PSCSI_REQUEST_BLOCK srb);

// Runs a second request to the same unit and waits for it, with the first one's sense buffer as
// its data buffer. The first request must be finished by then.
void RequestSenseFor(Adapter& adapter, PSCSI_REQUEST_BLOCK srb)
{
    SCSI_REQUEST_BLOCK sense{};
    sense.Length = sizeof sense;
    sense.Function = SRB_FUNCTION_EXECUTE_SCSI;
    sense.PathId = srb->PathId;
    sense.TargetId = srb->TargetId;
    sense.Lun = srb->Lun;
    sense.CdbLength = 6;
    sense.Cdb[0] = SCSIOP_REQUEST_SENSE;
    sense.Cdb[4] = srb->SenseInfoBufferLength;
    // Automatic sense is off, so a REQUEST SENSE that fails does not start another.
    sense.SrbFlags = SRB_FLAGS_DATA_IN | SRB_FLAGS_DISABLE_AUTOSENSE;
    sense.DataBuffer = srb->SenseInfoBuffer;
    sense.DataTransferLength = srb->SenseInfoBufferLength;
    sense.TimeOutValue = srb->TimeOutValue;
    // SRB_STATUS strips the flag bits, such as the one for valid sense, before the comparison.
    const UCHAR status = SRB_STATUS(RunRequest(adapter, &sense));
    // The overrun status also reports a transfer shorter than asked, which is usual when the
    // buffer is larger than the device's sense data.
    if (status == SRB_STATUS_SUCCESS || status == SRB_STATUS_DATA_OVERRUN) {
        srb->SrbStatus |= SRB_STATUS_AUTOSENSE_VALID;
        // The length becomes what was transferred: 32 bytes asked for and 18 received leave 18.
        srb->SenseInfoBufferLength = UCHAR(sense.DataTransferLength);
    }
}

// Waits on the virtual clock for the request's completion; its time-out
// makes the port reset the bus.
UCHAR WaitRequest(Adapter& adapter, PSCSI_REQUEST_BLOCK srb)
{
    PortState& port = Port();
    // TimeOutValue is in seconds and 0 counts as 1. A value of 4 gives 4,000,000 microseconds, at
    // most 40,000 wait steps, fewer when the miniport's own stalls use up some of the time.
    const uint64_t limit = uint64_t(srb->TimeOutValue ? srb->TimeOutValue : 1) * 1000000;
    for (;;) {
        Pump(adapter);
        // Tested before the clock moves, so a request that is already done costs no wait step.
        if (!Outstanding(srb))
            break;
        auto it = port.started.find(srb);
        const uint64_t since = it == port.started.end() ? 0 : it->second;
        // Counted from StartRequest, so time that passed between the start and the wait is
        // included.
        if (port.clock - since >= limit) {
            Log(kSimEventTimeout, srb->TargetId, 0);
            CallEntry(kSimEntryResetBus, port.hw.HwResetBus, adapter.extension.data(), ULONG(srb->PathId));
            // After a reset the miniport may not ask for the next request on its own account, and
            // without this the queue would stay blocked.
            adapter.ready = true;
            // The reset routine may have completed the request itself, with its own status. Only a
            // request still outstanding is ended here; completing it twice would be a violation.
            if (Outstanding(srb)) {
                srb->SrbStatus = SRB_STATUS_TIMEOUT;
                Complete(srb);
            }
            Pump(adapter);
            break;
        }
        AdvanceClock(kWaitStep);
    }
    // Needs a check condition and a buffer to fill, and the request must not have declined
    // automatic sense.
    const bool wantsSense = srb->ScsiStatus == SCSISTAT_CHECK_CONDITION && srb->SenseInfoBuffer &&
                            srb->SenseInfoBufferLength && !(srb->SrbFlags & SRB_FLAGS_DISABLE_AUTOSENSE);
    // A miniport that fetches sense itself says so in its configuration or by the valid flag. The
    // adapter's configuration is asked, not the registration, since find-adapter can change it.
    if (wantsSense && !adapter.config.AutoRequestSense && !(srb->SrbStatus & SRB_STATUS_AUTOSENSE_VALID))
        RequestSenseFor(adapter, srb);
    return srb->SrbStatus;
}

UCHAR RunRequest(Adapter& adapter, PSCSI_REQUEST_BLOCK srb)
{
    StartRequest(adapter, srb);
    return WaitRequest(adapter, srb);
}

void ScanBus(Adapter& adapter)
{
    // Every id is asked, the adapter's own included (a selection time-out).
    for (UCHAR target = 0; target < 8; ++target) {
        // Cleared for each target, so the bytes a short answer leaves out are zero.
        uint8_t data[kScanInquiryLength] = {};
        SCSI_REQUEST_BLOCK srb{};
        srb.Length = sizeof srb;
        srb.Function = SRB_FUNCTION_EXECUTE_SCSI;
        srb.TargetId = target;
        srb.CdbLength = 6;
        srb.Cdb[0] = SCSIOP_INQUIRY;
        srb.Cdb[4] = kScanInquiryLength;
        srb.SrbFlags = SRB_FLAGS_DATA_IN | SRB_FLAGS_DISABLE_AUTOSENSE;
        srb.DataBuffer = data;
        srb.DataTransferLength = kScanInquiryLength;
        srb.TimeOutValue = kScanTimeOutSeconds;
        const UCHAR status = SRB_STATUS(RunRequest(adapter, &srb));
        // A short answer still proves that a device is there; one without data does not.
        if ((status == SRB_STATUS_SUCCESS || status == SRB_STATUS_DATA_OVERRUN) && srb.DataTransferLength > 0) {
            adapter.present[target] = true;
            std::memcpy(adapter.inquiry[target], data, sizeof data);
        }
    }
}

// Collects the registration, the search result and the current adapter into the flat record that
// tests and the port device read.
void Summarise()
{
    PortState& port = Port();
    ScsiPortSimAdapter& s = port.summary;
    // Starting from zero keeps values of an earlier adapter out when there is no current one.
    s = {};
    s.registered = port.registered;
    // These are the registered values; those the miniport may have changed in find-adapter come
    // from its configuration further down.
    s.interfaceType = port.hw.AdapterInterfaceType;
    s.deviceExtensionSize = port.hw.DeviceExtensionSize;
    s.luExtensionSize = port.hw.SpecificLuExtensionSize;
    s.srbExtensionSize = port.hw.SrbExtensionSize;
    s.numberOfAccessRanges = port.hw.NumberOfAccessRanges;
    s.mapBuffers = port.hw.MapBuffers;
    s.needPhysicalAddresses = port.hw.NeedPhysicalAddresses;
    s.taggedQueuing = port.hw.TaggedQueuing;
    s.autoRequestSense = port.hw.AutoRequestSense;
    s.multipleRequestPerLu = port.hw.MultipleRequestPerLu;
    s.receiveEvent = port.hw.ReceiveEvent;
    s.hasInterrupt = port.hw.HwInterrupt != nullptr;
    s.hasDmaStarted = port.hw.HwDmaStarted != nullptr;
    s.hasAdapterState = port.hw.HwAdapterState != nullptr;
    s.context = port.context;
    s.again = port.again;
    s.adapters = uint32_t(port.adapters.size());
    Adapter* adapter = CurrentAdapter();
    if (!adapter)
        return;
    const PORT_CONFIGURATION_INFORMATION& c = adapter->config;
    s.found = adapter->found;
    s.numberOfBuses = c.NumberOfBuses;
    s.initiatorId = c.InitiatorBusId[0];
    s.busInterruptLevel = c.BusInterruptLevel;
    s.interruptMode = c.InterruptMode;
    s.maximumTransferLength = c.MaximumTransferLength;
    s.numberOfPhysicalBreaks = c.NumberOfPhysicalBreaks;
    s.scatterGather = c.ScatterGather;
    s.master = c.Master;
    s.dma32BitAddresses = c.Dma32BitAddresses;
    s.configNeedPhysicalAddresses = c.NeedPhysicalAddresses;
    if (!adapter->ranges.empty()) {
        // Shows what the miniport or the PCI search wrote, because config.AccessRanges points at
        // this same vector.
        s.rangeStart = adapter->ranges[0].RangeStart.LowPart;
        s.rangeLength = adapter->ranges[0].RangeLength;
        s.rangeInMemory = adapter->ranges[0].RangeInMemory;
    }
    for (int t = 0; t < 8; ++t) {
        s.present[t] = adapter->present[t];
        std::memcpy(s.inquiry[t], adapter->inquiry[t], kScanInquiryLength);
    }
}

// Prepares what the miniport sees on entry to find-adapter: its own registered values, and markers
// where nothing is settled. Used once for each adapter offered, as the pointers taken here depend
// on the vectors staying in place.
void InitialConfiguration(Adapter& adapter, const HW_INITIALIZATION_DATA& hw)
{
    PORT_CONFIGURATION_INFORMATION& c = adapter.config;
    c = {};
    c.Length = sizeof c;
    c.SystemIoBusNumber = 0;
    c.AdapterInterfaceType = hw.AdapterInterfaceType;
    c.InterruptMode = Latched;
    // The marker says that no value is known; 0 could be taken for a real limit or channel.
    c.MaximumTransferLength = SP_UNINITIALIZED_VALUE;
    c.NumberOfPhysicalBreaks = SP_UNINITIALIZED_VALUE;
    c.DmaChannel = SP_UNINITIALIZED_VALUE;
    c.DmaPort = SP_UNINITIALIZED_VALUE;
    c.NumberOfAccessRanges = hw.NumberOfAccessRanges;
    // At least one element, so that AccessRanges is not null even for a miniport that registered
    // no ranges.
    adapter.ranges.assign(hw.NumberOfAccessRanges ? hw.NumberOfAccessRanges : 1, ACCESS_RANGE{});
    c.AccessRanges = reinterpret_cast<ACCESS_RANGE(*)[]>(adapter.ranges.data());
    // 0xFF marks the ids as not set.
    std::memset(c.InitiatorBusId, 0xFF, sizeof c.InitiatorBusId);
    c.MapBuffers = hw.MapBuffers;
    c.NeedPhysicalAddresses = hw.NeedPhysicalAddresses;
    c.TaggedQueuing = hw.TaggedQueuing;
    c.AutoRequestSense = hw.AutoRequestSense;
    c.MultipleRequestPerLu = hw.MultipleRequestPerLu;
    c.ReceiveEvent = hw.ReceiveEvent;
    c.MaximumNumberOfTargets = 8;
    c.DeviceExtensionSize = hw.DeviceExtensionSize;
    c.SpecificLuExtensionSize = hw.SpecificLuExtensionSize;
    c.SrbExtensionSize = hw.SrbExtensionSize;
    // Zero-filled and at least one byte long: AdapterOf needs an address that belongs to this
    // adapter alone.
    adapter.extension.assign(hw.DeviceExtensionSize ? hw.DeviceExtensionSize : 1, 0);
}

// Goes by the length, as the text need not be terminated. "1A2B" gives 0x1A2B. Null or empty text
// gives 0, and a character that is no hex digit counts as 0.
uint32_t HexId(PVOID text, USHORT length)
{
    uint32_t value = 0;
    const char* p = static_cast<const char*>(text);
    for (USHORT i = 0; p && i < length; ++i) {
        const char c = p[i];
        const uint32_t digit = c >= '0' && c <= '9' ? uint32_t(c - '0')
                               : c >= 'a' && c <= 'f' ? uint32_t(c - 'a' + 10)
                               : c >= 'A' && c <= 'F' ? uint32_t(c - 'A' + 10)
                                                      : 0;
        value = value << 4 | digit;
    }
    return value;
}

// Bytes 01 E8 00 00 give 0xE801. Reading them singly also works at an unaligned address.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// One find-adapter call; the adapter is kept when found.
ULONG FindAdapter(std::unique_ptr<Adapter> adapter, PVOID HwContext)
{
    PortState& port = Port();
    // Cleared before the call, so a miniport that never writes it ends the search.
    port.again = FALSE;
    const ULONG answer = CallEntry(kSimEntryFindAdapter, port.hw.HwFindAdapter, adapter->extension.data(), HwContext,
                                   PVOID(nullptr), PCHAR(nullptr), &adapter->config, &port.again);
    // Read as a ULONG after the call, so HwContext must point to at least that much if it is not
    // null.
    if (HwContext)
        port.context = *static_cast<ULONG*>(HwContext);
    // With any other answer the adapter is destroyed on return, its extension included.
    if (answer == SP_RETURN_FOUND) {
        adapter->found = true;
        port.adapters.push_back(std::move(adapter));
    }
    return answer;
}

// Each round offers a fresh extension and configuration, but the same HwContext, where a miniport
// can note how far it got. The search ends at the first find, when the miniport does not ask for
// another round, or after eight rounds.
void SearchIsa(PVOID HwContext)
{
    PortState& port = Port();
    for (int search = 0; search < kMaxAdapterSearches; ++search) {
        auto adapter = std::make_unique<Adapter>();
        InitialConfiguration(*adapter, port.hw);
        if (FindAdapter(std::move(adapter), HwContext) == SP_RETURN_FOUND || !port.again)
            break;
    }
}

// The find-adapter entry for each PCI function with the registered ids,
// with the access ranges of its base address registers.
void SearchPci(PVOID HwContext)
{
    PortState& port = Port();
    const uint32_t vendor = HexId(port.hw.VendorId, port.hw.VendorIdLength);
    const uint32_t device = HexId(port.hw.DeviceId, port.hw.DeviceIdLength);
    for (const PciFunction& f : port.pci) {
        // The ids are stored low byte first, the vendor's at offset 0 and the device's at 2: bytes
        // 34 12 match 0x1234.
        if ((f.header[0] | f.header[1] << 8) != int(vendor) || (f.header[2] | f.header[3] << 8) != int(device))
            continue;
        auto adapter = std::make_unique<Adapter>();
        InitialConfiguration(*adapter, port.hw);
        PORT_CONFIGURATION_INFORMATION& c = adapter->config;
        c.SystemIoBusNumber = f.bus;
        c.SlotNumber = f.slot;
        // Offset 0x3C is the interrupt line, which ServiceInterrupts later matches with the level
        // a card asserts.
        c.BusInterruptLevel = f.header[0x3C];
        // A type 0 header has six base address registers from offset 0x10. Ranges beyond the
        // registered number are not filled.
        for (size_t r = 0; r < adapter->ranges.size() && r < 6; ++r) {
            const uint32_t bar = Le32(f.header + 0x10 + 4 * r);
            // An unused register leaves its range zero, so that range r still belongs to register
            // r.
            if (bar == 0)
                continue;
            ACCESS_RANGE& range = adapter->ranges[r];
            range.RangeInMemory = (bar & 1) == 0;
            // Bit 0 tells I/O from memory, and the flag bits are masked off: 0xE801 is I/O at
            // 0xE800, 0xFEB00008 is memory at 0xFEB00000.
            range.RangeStart.QuadPart = bar & ((bar & 1) ? ~3u : ~15u);
            range.RangeLength = f.rangeLength;
        }
        // Unlike the ISA search, this one goes on after a find, so two matching functions can give
        // two adapters.
        FindAdapter(std::move(adapter), HwContext);
    }
}

// Drops the miniport and all that refers to it. The I/O space, PCI functions, clock and log stay,
// so a test can attach its cards before it loads an image.
void UnloadImage()
{
    PortState& port = Port();
    // The state routine runs while the image, the extensions and the tables still exist, so it
    // must come before all the clearing below.
    for (auto& a : port.adapters)
        if (a->found && (port.loadFlags & kSimLoadWindows9x) && port.hw.HwAdapterState)
            CallEntry(kSimEntryAdapterState, port.hw.HwAdapterState, a->extension.data(), nullptr, BOOLEAN(FALSE));
    // Null in a kernel host, where the port did not load the miniport and must not free it.
    if (port.image)
        FreeLibrary(port.image);
    port.image = nullptr;
    port.imageStart = port.imageEnd = 0;
    port.adapters.clear();
    port.current = 0;
    port.hw = {};
    port.registered = false;
    port.context = 0;
    port.again = FALSE;
    // Outstanding requests are dropped without a completion, as their adapters are gone.
    port.active.clear();
    port.started.clear();
    port.owner.clear();
    port.mappings.clear();
}

// String input from one port; nothing there reads as 0xFF.
template <typename T, typename Read>
void ReadPortBuffer(const void* address, T* buffer, ULONG count, Read read)
{
    PortState& port = Port();
    const uint32_t p = PortOf(address);
    CheckAccess(p, sizeof(T));
    // The device gets the whole block in one call, chosen by the first port alone.
    if (sim::IoDevice* d = port.io.Owner(p))
        read(d, p, buffer, count);
    else
        std::memset(buffer, 0xFF, count * sizeof(T));
    // One event stands for the whole block, with the number of elements as its value, not the
    // data.
    if (port.tracePorts)
        Log(kSimEventPortRead, p, count);
}

void AttachIo(sim::IoDevice* device)
{
    Port().io.Attach(device);
    // A card attached late has to learn the present state of the flag; otherwise it would hear of
    // it only at the next cli or sti.
    device->InterruptsEnabled(Port().interruptsEnabled);
}

// Copies 64 bytes, so header must have that many and need not outlive the call.
void AddPciFunction(uint32_t bus, uint32_t slot, const uint8_t* header, uint32_t rangeLength)
{
    PciFunction f{bus, slot, {}, rangeLength};
    std::memcpy(f.header, header, sizeof f.header);
    Port().pci.push_back(f);
}

// cli and sti are caught in the image's own code only.
void SetImageRange(HMODULE image)
{
    PortState& port = Port();
    auto* base = reinterpret_cast<uint8_t*>(image);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    // e_lfanew is the PE header's offset from the image's start. SizeOfImage covers the image as
    // loaded, which makes imageEnd the first address behind it.
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    port.imageStart = uintptr_t(base);
    port.imageEnd = uintptr_t(base) + nt->OptionalHeader.SizeOfImage;
}

// Runs inside the miniport's own registration call. Each adapter is initialised before its bus is
// scanned, since the scan already sends requests through start-I/O.
ULONG Register(const HW_INITIALIZATION_DATA& hw, PVOID HwContext)
{
    PortState& port = Port();
    // Copied, because the entry points are needed long after the miniport's call has returned.
    port.hw = hw;
    port.registered = true;
    if (port.hw.AdapterInterfaceType == PCIBus)
        SearchPci(HwContext);
    else
        SearchIsa(HwContext);
    for (size_t i = 0; i < port.adapters.size(); ++i) {
        Adapter& adapter = *port.adapters[i];
        CallEntry(kSimEntryInitialize, port.hw.HwInitialize, adapter.extension.data());
        if ((port.loadFlags & kSimLoadWindows9x) && port.hw.HwAdapterState)
            CallEntry(kSimEntryAdapterState, port.hw.HwAdapterState, adapter.extension.data(), nullptr, BOOLEAN(TRUE));
        ScanBus(adapter);
    }
    Summarise();
    // A search without a find fails, but `registered` stays set, so the summary still shows what
    // the miniport asked for.
    return port.adapters.empty() ? kStatusNoSuchDevice : kStatusSuccess;
}

// ---- a kernel host

// The ISA and PCI scanners of the prefix's scanners file, each card with
// its own bus; the PCI card on the simulated PCI bus too.
void AttachPrefixCards()
{
    PortState& port = Port();
    for (sim::PrefixScanner& s : sim::ReadPrefixScannersFile("SCSIPORT.SYS").scanners) {
        const bool pci = s.transport == sim::ScannerTransport::Pci;
        if (!pci && s.transport != sim::ScannerTransport::Isa)
            continue;
        std::unique_ptr<PrefixCard>& card = port.prefixCards[pci ? 1 : 0];
        // The first scanner of a kind creates its card and later ones join the same bus. A kind
        // without scanners gets no card.
        if (!card) {
            card = std::make_unique<PrefixCard>();
            if (pci) {
                card->pci = std::make_unique<sim::Dtc328xCard>(card->bus, kPrefixPciBase, kPrefixPciLine);
                // SearchPci finds the card by this entry, while port accesses reach it through
                // AttachIo; it needs both.
                AddPciFunction(0, kPrefixPciSlot, card->pci->ConfigurationHeader().data(), kPrefixPciRangeLength);
                AttachIo(card->pci.get());
            } else {
                card->isa = std::make_unique<sim::Zr27Card>(card->bus);
                AttachIo(card->isa.get());
            }
        }
        auto scanner = std::make_unique<sim::SimulatedScanner>(std::move(s.config));
        card->bus.Attach(s.target, scanner.get());
        // Moving the unique_ptr leaves the scanner at the address the bus was given.
        port.prefixScanners.push_back(std::move(scanner));
    }
}

// One request of the port device: the record, then its data in the same
// buffer (written from the caller for data out, back to it for data in).
long DeviceExecute(uint8_t* buffer, unsigned long inputLength, unsigned long outputLength, unsigned long* returned)
{
    ScsiPortDeviceRequest r;
    // The record is read from and written back to the one buffer, so it must fit in both
    // directions.
    if (!buffer || inputLength < sizeof r || outputLength < sizeof r)
        return kStatusInvalidParameter;
    std::memcpy(&r, buffer, sizeof r);
    const bool in = r.srbFlags & SRB_FLAGS_DATA_IN, out = r.srbFlags & SRB_FLAGS_DATA_OUT;
    // In 64 bits, so a data length near 4 GB cannot wrap around and pass the size checks.
    const uint64_t end = uint64_t(sizeof r) + r.dataLength;
    // Data needs exactly one direction and must fit behind the record in that direction's length.
    // The target limit matches the eight ids of the scan.
    if (r.cdbLength == 0 || r.cdbLength > sizeof r.cdb || (in && out) || (r.dataLength && !in && !out) ||
        (in && end > outputLength) || (out && end > inputLength) || r.targetId > 7)
        return kStatusInvalidParameter;
    Adapter* adapter = CurrentAdapter();
    if (!adapter)
        return kStatusInvalidDeviceRequest;
    SCSI_REQUEST_BLOCK srb{};
    srb.Length = sizeof srb;
    srb.Function = SRB_FUNCTION_EXECUTE_SCSI;
    srb.TargetId = r.targetId;
    srb.Lun = r.lun;
    srb.CdbLength = r.cdbLength;
    std::memcpy(srb.Cdb, r.cdb, r.cdbLength);
    // Only these flags are passed on; others from the caller are dropped.
    srb.SrbFlags = r.srbFlags & (SRB_FLAGS_DATA_IN | SRB_FLAGS_DATA_OUT | SRB_FLAGS_DISABLE_AUTOSENSE);
    // The miniport transfers straight to or from the bytes behind the record, so no data has to be
    // copied afterwards.
    srb.DataBuffer = r.dataLength ? buffer + sizeof r : nullptr;
    srb.DataTransferLength = r.dataLength;
    srb.SenseInfoBuffer = r.senseLength ? r.sense : nullptr;
    srb.SenseInfoBufferLength = r.senseLength;
    srb.TimeOutValue = r.timeOutValue;
    RunRequest(*adapter, &srb);
    // The SCSI result travels in the record. The control request itself succeeds even when the
    // SCSI request failed.
    r.srbStatus = srb.SrbStatus;
    r.scsiStatus = srb.ScsiStatus;
    r.dataLength = srb.DataTransferLength;
    r.senseLength = (srb.SrbStatus & SRB_STATUS_AUTOSENSE_VALID) ? srb.SenseInfoBufferLength : 0;
    // Overwrites the record only; data read from the device already lies behind it.
    std::memcpy(buffer, &r, sizeof r);
    *returned = in ? ULONG(end) : ULONG(sizeof r);
    return 0;
}

// Holds the lock for the whole request, so requests run one at a time and never overlap with the
// miniport's start or unload.
long DeviceControl(unsigned long code, void* buffer, unsigned long inputLength, unsigned long outputLength,
                   unsigned long* returned)
{
    PortState& port = Port();
    std::lock_guard guard(port.hostLock);
    *returned = 0;
    if (code == kScsiPortDeviceExecute)
        return DeviceExecute(static_cast<uint8_t*>(buffer), inputLength, outputLength, returned);
    if (code != kScsiPortDeviceAdapter)
        return kStatusInvalidDeviceRequest;
    if (!buffer || outputLength < sizeof(ScsiPortSimAdapter))
        return kStatusInvalidParameter;
    Summarise();
    std::memcpy(buffer, &port.summary, sizeof port.summary);
    *returned = sizeof port.summary;
    return 0;
}

// The miniport's adapter and the prefix's cards go, the cards to be read
// again at the next start (the scanners file may have changed by then).
void ForgetHostedPort()
{
    // The caller holds hostLock. It is not recursive, so it must not be taken again here.
    PortState& port = Port();
    UnloadImage();
    // The I/O space was given bare pointers to the cards and lets go of them before they are
    // destroyed below.
    port.io.DetachAll();
    port.pci.clear();
    port.prefixScanners.clear();
    for (auto& card : port.prefixCards)
        card.reset();
    port.hostConfigured = false;
}

// The miniport's driver stopped.
void DeviceUnload()
{
    std::lock_guard guard(Port().hostLock);
    ForgetHostedPort();
}

// The miniport's registration in a kernel host. The miniports of one load
// group share the process and this port: the first that finds a card keeps
// it, the others find nothing.
ULONG HostedInitialize(PVOID driverObject, const HW_INITIALIZATION_DATA& hw, PVOID HwContext)
{
    PortState& port = Port();
    std::lock_guard guard(port.hostLock);
    if (!port.hostConfigured) {
        port.hostConfigured = true;
        // ForgetHostedPort leaves the handler in place, so a later start must not add a second
        // one.
        if (!port.handler)
            port.handler = AddVectoredExceptionHandler(1, PrivilegedInstruction);
        AttachPrefixCards();
    }
    if (!port.adapters.empty())
        return kStatusNoSuchDevice;
    HMODULE image = nullptr;
    // Finds the miniport's image by the address of one of its functions and leaves its reference
    // count alone, as the system owns it. This comes before Register, whose calls into the
    // miniport may reach a cli or sti.
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(hw.HwFindAdapter), &image))
        SetImageRange(image);
    ULONG status = Register(hw, HwContext);
    // The device is made last, so that requests arrive only once the adapter is initialised and
    // scanned.
    if (status == kStatusSuccess && PortDeviceCreate(driverObject, DeviceControl, DeviceUnload) < 0)
        status = kStatusNoSuchDevice;
    // Also drops the cards, so the next miniport of the group starts with a new set.
    if (status != kStatusSuccess)
        ForgetHostedPort();
    return status;
}

}  // namespace

// ---- the port driver's services

extern "C" {

ULONG NTAPI ScsiPortInitialize(PVOID Argument1, PVOID Argument2, struct _HW_INITIALIZATION_DATA* HwInitializationData,
                               PVOID HwContext)
{
    // A shorter structure is refused because the whole of it is copied. Find-adapter and start-I/O
    // are required, as they are later called without a check.
    if (!HwInitializationData || HwInitializationData->HwInitializationDataSize < sizeof(HW_INITIALIZATION_DATA) ||
        !HwInitializationData->HwFindAdapter || !HwInitializationData->HwStartIo)
        return kStatusInvalidImage;
    if (PortDeviceHosted())
        return HostedInitialize(Argument1, *HwInitializationData, HwContext);
    return Register(*HwInitializationData, HwContext);
}

// Answers the number of bytes copied, or 0 for another kind of bus data or a slot with no
// function.
ULONG NTAPI ScsiPortGetBusData(PVOID DeviceExtension, ULONG BusDataType, ULONG SystemIoBusNumber, ULONG SlotNumber,
                               PVOID Buffer, ULONG Length)
{
    if (BusDataType != PCIConfiguration)
        return 0;
    for (const PciFunction& f : Port().pci) {
        if (f.bus != SystemIoBusNumber || f.slot != SlotNumber)
            continue;
        // A request for 256 bytes gets the 64 that are kept.
        const ULONG n = Length < sizeof f.header ? Length : ULONG(sizeof f.header);
        std::memcpy(Buffer, f.header, n);
        return n;
    }
    return 0;
}

PVOID NTAPI ScsiPortGetDeviceBase(PVOID HwDeviceExtension, INTERFACE_TYPE BusType, ULONG SystemIoBusNumber,
                                  SCSI_PHYSICAL_ADDRESS IoAddress, ULONG NumberOfBytes, BOOLEAN InIoSpace)
{
    // The range must lie within the 64 KB of I/O space: 8 bytes at 0xFFF8 end exactly at 0x10000
    // and pass, 9 do not. Port 0 is refused because its address would be null, the answer for
    // failure.
    if (!InIoSpace || NumberOfBytes == 0 || IoAddress.HighPart != 0 || IoAddress.LowPart == 0 ||
        IoAddress.LowPart + NumberOfBytes > 0x10000)
        return nullptr;
    Port().mappings.push_back({IoAddress.LowPart, NumberOfBytes});
    Log(kSimEventMap, IoAddress.LowPart, NumberOfBytes);
    // The address is the port number itself, not memory. PortOf turns it back in the port
    // routines.
    return reinterpret_cast<PVOID>(uintptr_t(IoAddress.LowPart));
}

VOID NTAPI ScsiPortFreeDeviceBase(PVOID HwDeviceExtension, PVOID MappedAddress)
{
    auto& maps = Port().mappings;
    const uint32_t start = PortOf(MappedAddress);
    for (auto it = maps.begin(); it != maps.end(); ++it) {
        // Goes by the start alone and removes one mapping per call, so a port mapped twice must be
        // released twice.
        if (it->start == start) {
            maps.erase(it);
            Log(kSimEventUnmap, start, 0);
            return;
        }
    }
    Violation("port 0x%X released when not mapped", start);
}

SCSI_PHYSICAL_ADDRESS NTAPI ScsiPortConvertUlongToPhysicalAddress(ULONG_PTR UlongAddress)
{
    SCSI_PHYSICAL_ADDRESS a;
    a.QuadPart = UlongAddress;
    return a;
}

// Null until the first request for the unit, because StartRequest makes the extension.
PVOID NTAPI ScsiPortGetLogicalUnit(PVOID HwDeviceExtension, UCHAR PathId, UCHAR TargetId, UCHAR Lun)
{
    Adapter* adapter = AdapterOf(HwDeviceExtension);
    if (!adapter)
        return nullptr;
    auto it = adapter->logicalUnits.find(LuKey(PathId, TargetId, Lun));
    return it == adapter->logicalUnits.end() ? nullptr : it->second.data();
}

VOID NTAPI ScsiPortCompleteRequest(PVOID HwDeviceExtension, UCHAR PathId, UCHAR TargetId, UCHAR Lun, UCHAR SrbStatus)
{
    // Matches are collected first, since Complete erases from `active` and would break a loop
    // running over it.
    std::vector<PSCSI_REQUEST_BLOCK> done;
    Adapter* adapter = AdapterOf(HwDeviceExtension);
    for (PSCSI_REQUEST_BLOCK srb : Port().active) {
        if (Port().owner[srb] != adapter || srb->PathId != PathId)
            continue;
        // SP_UNTAGGED stands for every target, and below for every LUN. Target 2 with LUN
        // SP_UNTAGGED ends all of the adapter's outstanding requests for target 2 on this path.
        if (TargetId != SP_UNTAGGED && srb->TargetId != TargetId)
            continue;
        if (Lun != SP_UNTAGGED && srb->Lun != Lun)
            continue;
        done.push_back(srb);
    }
    for (PSCSI_REQUEST_BLOCK srb : done) {
        srb->SrbStatus = SrbStatus;
        Complete(srb);
    }
}

VOID __cdecl ScsiPortNotification(SCSI_NOTIFICATION_TYPE NotificationType, PVOID HwDeviceExtension, ...)
{
    va_list args;
    va_start(args, HwDeviceExtension);
    uint32_t value = 0;
    // The type decides which arguments follow: a request for a completion, path, target and LUN
    // for the next request of a unit, and none are read for the other types.
    if (NotificationType == RequestComplete) {
        auto* srb = va_arg(args, PSCSI_REQUEST_BLOCK);
        value = srb->SrbStatus;
        Log(kSimEventNotification, NotificationType, value);
        Complete(srb);
    } else {
        if (NotificationType == NextLuRequest) {
            // Small integers arrive as int through a variable argument list, so they must be read
            // as int.
            const int path = va_arg(args, int), target = va_arg(args, int), lun = va_arg(args, int);
            value = uint32_t(path) << 16 | uint32_t(target) << 8 | uint32_t(lun);
        }
        // Both types free the whole adapter, as it has one queue for all units. Only the flag is
        // set; StartNext hands out the next request later, so start-I/O is not entered from inside
        // this call.
        if (NotificationType == NextRequest || NotificationType == NextLuRequest)
            if (Adapter* adapter = AdapterOf(HwDeviceExtension))
                adapter->ready = true;
        Log(kSimEventNotification, NotificationType, value);
    }
    va_end(args);
}

VOID __cdecl ScsiDebugPrint(ULONG DebugPrintLevel, PCCHAR DebugMessage, ...)
{
    char text[120];
    va_list args;
    va_start(args, DebugMessage);
    std::vsnprintf(text, sizeof text, DebugMessage, args);
    va_end(args);
    Log(kSimEventDebugText, DebugPrintLevel, 0, text);
}

VOID NTAPI ScsiPortLogError(PVOID HwDeviceExtension, PSCSI_REQUEST_BLOCK Srb, UCHAR PathId, UCHAR TargetId, UCHAR Lun,
                            ULONG ErrorCode, ULONG UniqueId)
{
    Log(kSimEventErrorLog, ErrorCode, UniqueId);
}

// Takes no real time: the clock and the devices jump ahead by the delay. Interrupts are not served
// here, since the miniport is still inside one of its own calls.
VOID NTAPI ScsiPortStallExecution(ULONG Delay)
{
    PortState& port = Port();
    port.clock += Delay;
    ++port.stalls[Delay];
    port.io.Elapse(Delay);
}

UCHAR NTAPI ScsiPortReadPortUchar(PUCHAR Port)
{
    // The parameter Port hides the function of that name, hence the `::`.
    PortState& port = ::Port();
    const uint32_t p = PortOf(Port);
    CheckAccess(p, 1);
    const UCHAR value = port.io.In8(p);
    if (port.tracePorts)
        Log(kSimEventPortRead, p, value);
    return value;
}

VOID NTAPI ScsiPortWritePortUchar(PUCHAR Port, UCHAR Value)
{
    PortState& port = ::Port();
    const uint32_t p = PortOf(Port);
    CheckAccess(p, 1);
    if (port.tracePorts)
        Log(kSimEventPortWrite, p, Value);
    port.io.Out8(p, Value);
}

VOID NTAPI ScsiPortReadPortBufferUchar(PUCHAR Port, PUCHAR Buffer, ULONG Count)
{
    ReadPortBuffer(Port, Buffer, Count, [](sim::IoDevice* d, uint32_t p, PUCHAR b, ULONG n) { d->InBuffer8(p, b, n); });
}

VOID NTAPI ScsiPortReadPortBufferUshort(PUSHORT Port, PUSHORT Buffer, ULONG Count)
{
    ReadPortBuffer(Port, Buffer, Count,
                   [](sim::IoDevice* d, uint32_t p, PUSHORT b, ULONG n) { d->InBuffer16(p, b, n); });
}

VOID NTAPI ScsiPortReadPortBufferUlong(PULONG Port, PULONG Buffer, ULONG Count)
{
    ReadPortBuffer(Port, Buffer, Count, [](sim::IoDevice* d, uint32_t p, PULONG b, ULONG n) {
        d->InBuffer32(p, reinterpret_cast<uint32_t*>(b), n);
    });
}

VOID NTAPI ScsiPortWritePortBufferUchar(PUCHAR Port, PUCHAR Buffer, ULONG Count)
{
    PortState& port = ::Port();
    const uint32_t p = PortOf(Port);
    CheckAccess(p, 1);
    // Each byte goes to the same port, as with a string output instruction.
    for (ULONG i = 0; i < Count; ++i)
        port.io.Out8(p, Buffer[i]);
}

VOID NTAPI ScsiPortWritePortBufferUlong(PULONG Port, PULONG Buffer, ULONG Count)
{
    PortState& port = ::Port();
    const uint32_t p = PortOf(Port);
    CheckAccess(p, 4);
    // Output to a port that no device owns is dropped.
    if (sim::IoDevice* d = port.io.Owner(p))
        d->OutBuffer32(p, reinterpret_cast<const uint32_t*>(Buffer), Count);
}

USHORT NTAPI ScsiPortReadPortUshort(PUSHORT Port)
{
    const uint32_t p = PortOf(Port);
    CheckAccess(p, 2);
    // Made of two byte reads, the low one first: 0x34 at p and 0x12 at p + 1 give 0x1234. The
    // device sees two separate accesses.
    return USHORT(::Port().io.In8(p) | ::Port().io.In8(p + 1) << 8);
}

ULONG NTAPI ScsiPortReadPortUlong(PULONG Port)
{
    const uint32_t p = PortOf(Port);
    CheckAccess(p, 4);
    ULONG v = 0;
    // Low byte first, from four neighbouring ports.
    for (uint32_t b = 0; b < 4; ++b)
        v |= ULONG(::Port().io.In8(p + b)) << (8 * b);
    return v;
}

VOID NTAPI ScsiPortWritePortUshort(PUSHORT Port, USHORT Value)
{
    const uint32_t p = PortOf(Port);
    CheckAccess(p, 2);
    ::Port().io.Out8(p, UCHAR(Value));
    ::Port().io.Out8(p + 1, UCHAR(Value >> 8));
}

VOID NTAPI ScsiPortWritePortUlong(PULONG Port, ULONG Value)
{
    const uint32_t p = PortOf(Port);
    CheckAccess(p, 4);
    // 0x11223344 goes out as 44, 33, 22, 11 to ports p to p + 3.
    for (uint32_t b = 0; b < 4; ++b)
        ::Port().io.Out8(p + b, UCHAR(Value >> (8 * b)));
}

// ---- test exports

void WINAPI ScsiPortSimReset()
{
    PortState& port = Port();
    // First, while the cards and the exception handler are still there, because the miniport's
    // state routine may use both.
    UnloadImage();
    if (port.handler)
        RemoveVectoredExceptionHandler(port.handler);
    port.handler = nullptr;
    port.io.DetachAll();
    port.pci.clear();
    port.log.clear();
    port.stalls.clear();
    port.clock = 0;
    port.tracePorts = false;
    port.interruptsEnabled = true;
    port.summary = {};
}

void WINAPI ScsiPortSimAttachIo(sim::IoDevice* device)
{
    AttachIo(device);
}

// Loads a miniport image and calls its entry point as the system would;
// answers DriverEntry's status.
LONG WINAPI ScsiPortSimLoad(const char* image, uint32_t flags)
{
    PortState& port = Port();
    UnloadImage();
    // Set after UnloadImage, which still needs the flags of the earlier load to decide on the
    // state call.
    port.loadFlags = flags;
    if (!port.handler)
        port.handler = AddVectoredExceptionHandler(1, PrivilegedInstruction);
    port.image = LoadLibraryA(image);
    if (!port.image)
        return LONG(kStatusInvalidImage);
    // Must come before the entry point runs, or a cli or sti reached from there would not be
    // handled.
    SetImageRange(port.image);
    auto* base = reinterpret_cast<uint8_t*>(port.image);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    using DriverEntryFn = ULONG(NTAPI*)(PVOID, PVOID);
    auto entry = reinterpret_cast<DriverEntryFn>(base + nt->OptionalHeader.AddressOfEntryPoint);
    // Blank memory in place of a driver object. The miniport passes it on as Argument1, which is
    // used only in a kernel host.
    static uint8_t driverObject[256];
    static wchar_t registryPath[] = L"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\miniport";
    const ULONG status = CallEntry(kSimEntryDriverEntry, entry, PVOID(driverObject), PVOID(registryPath));
    // Done whatever the status, so a test can also look at a registration that failed.
    Summarise();
    return LONG(status);
}

uint8_t WINAPI ScsiPortSimExecute(PSCSI_REQUEST_BLOCK srb)
{
    Adapter* adapter = CurrentAdapter();
    if (!adapter) {
        srb->SrbStatus = SRB_STATUS_NO_HBA;
        return srb->SrbStatus;
    }
    return RunRequest(*adapter, srb);
}

// Does not wait: ScsiPortSimWait or ScsiPortSimAdvance carries the request on, and srb must live
// until it is complete.
BOOL WINAPI ScsiPortSimStart(PSCSI_REQUEST_BLOCK srb)
{
    Adapter* adapter = CurrentAdapter();
    if (!adapter)
        return FALSE;
    StartRequest(*adapter, srb);
    return TRUE;
}

// A request that is already complete costs no virtual time, though sense still due is fetched. The
// current adapter must be the one the request was started on.
uint8_t WINAPI ScsiPortSimWait(PSCSI_REQUEST_BLOCK srb)
{
    Adapter* adapter = CurrentAdapter();
    return adapter ? WaitRequest(*adapter, srb) : uint8_t(SRB_STATUS_NO_HBA);
}

// Lets virtual time pass with the port driver's interrupt handling.
void WINAPI ScsiPortSimAdvance(uint32_t microseconds)
{
    Adapter* adapter = CurrentAdapter();
    // Time moves in whole steps of 100: asking for 250 advances the clock by 300. It moves even
    // without an adapter.
    for (uint32_t done = 0; done < microseconds; done += kWaitStep) {
        if (adapter)
            Pump(*adapter);
        AdvanceClock(kWaitStep);
    }
    // Serves what the last step brought about, which the loop has not seen yet.
    if (adapter)
        Pump(*adapter);
}

BOOL WINAPI ScsiPortSimResetBus(uint32_t pathId)
{
    PortState& port = Port();
    Adapter* adapter = CurrentAdapter();
    if (!adapter || !port.hw.HwResetBus)
        return FALSE;
    const BOOL result = CallEntry(kSimEntryResetBus, port.hw.HwResetBus, adapter->extension.data(), ULONG(pathId));
    // As after a time-out, the queue may move on. Completing the outstanding requests is left to
    // the miniport here.
    adapter->ready = true;
    return result;
}

void WINAPI ScsiPortSimAddPciFunction(uint32_t bus, uint32_t slot, const uint8_t* header, uint32_t rangeLength)
{
    AddPciFunction(bus, slot, header, rangeLength);
}

// Later requests, waits, advances and resets go to this adapter. An index out of range leaves the
// choice as it was.
BOOL WINAPI ScsiPortSimUseAdapter(uint32_t index)
{
    if (index >= Port().adapters.size())
        return FALSE;
    Port().current = index;
    Summarise();
    return TRUE;
}

BOOL WINAPI ScsiPortSimGetAdapter(ScsiPortSimAdapter* adapter)
{
    Summarise();
    *adapter = Port().summary;
    return Port().summary.found;
}

// With null events it answers the number of entries, so the caller can size a buffer. Otherwise it
// copies up to count of them, oldest first, and leaves the log as it is.
int WINAPI ScsiPortSimReadLog(ScsiPortSimEvent* events, int count)
{
    const auto& log = Port().log;
    if (!events)
        return int(log.size());
    const int n = count < int(log.size()) ? count : int(log.size());
    std::memcpy(events, log.data(), size_t(n) * sizeof *events);
    return n;
}

// Clears the stall counts too, but not the clock, so event times go on from where they were.
void WINAPI ScsiPortSimClearLog()
{
    Port().log.clear();
    Port().stalls.clear();
}

void WINAPI ScsiPortSimTracePorts(BOOL on)
{
    Port().tracePorts = on != FALSE;
}

// Counts stalls of exactly this length; those of 10 and 11 are kept apart.
uint64_t WINAPI ScsiPortSimStalls(uint32_t microseconds)
{
    auto it = Port().stalls.find(microseconds);
    return it == Port().stalls.end() ? 0 : it->second;
}

uint64_t WINAPI ScsiPortSimClock()
{
    return Port().clock;
}

}  // extern "C"

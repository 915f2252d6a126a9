// SCSI miniport for the maker's PCI host adapter (vendor 134A, device 0001)
// with a DTC328x/DMX3191 bus controller: a 5380 core, a 128-byte host buffer
// moved 32 bits at a time, a 12-bit block counter and an interrupt line.
// Connected phases run to their end inside the port driver's calls; targets
// may disconnect and resume on the card's interrupt. While the bus is
// scanned the driver learns its devices: peripheral types, identities, a
// write pacing per target and whether only scanners are attached.
// Freestanding code for the kernel: no run-time library, heap, exceptions or
// static constructors.
#include "miniport_runtime.h"
#include "core5380.h"

namespace {

using namespace core5380;

// ---- registers beyond the core

enum : ULONG {
    kStartDmaSend = 5,      // the bus and status register, written
    // Takes kPortBlock just before a 128-byte block is moved through the host buffer and kPortIdle
    // right after it.
    kHostBufferPort = 0x1A,
};

const UCHAR kModeMonitorBusy = 0x04;
const UCHAR kLastByteSent = 0x80;   // the target command register, read
const UCHAR kBusSel = 0x02, kBusIo = 0x04;
const UCHAR kBusyError = 0x04;
// kChipCarried is kControlFromBus and kControlInterruptEnable together: the two settings
// ChipResetPulse carries across a chip reset.
const UCHAR kChipCarried = 0x50, kInterruptPending = 0x01;
const UCHAR kControlFromBus = 0x40, kControlInterruptEnable = 0x10;
const UCHAR kPortIdle = 0x20, kPortBlock = 0x22;

// Bus status & 0x7C: the phase with REQ and BSY.
enum : UCHAR {
    // The values combine BSY 0x40, REQ 0x20, MSG 0x10, C/D 0x08 and I/O 0x04. Status phase, for
    // example, is 0x40 + 0x20 + 0x08 + 0x04 = 0x6C. A phase without REQ matches none of them.
    kBusFree = 0x00,
    kBusDataOut = 0x60,
    kBusDataIn = 0x64,
    kBusCommand = 0x68,
    kBusStatusPhase = 0x6C,
    kBusMessageOut = 0x78,
    kBusMessageIn = 0x7C,
};

// Logical-unit states.
enum : ULONG {
    kLuNoPhase = 0,
    // Set by DTC328xStartIo for a new request. DTC328xArbitrate waits for a free bus only while
    // the active unit is in this state.
    kLuStarted = 1,
    kLuMessageIn = 4,
    kLuMessageOut = 5,
    kLuCommand = 6,
    kLuDataIn = 7,
    kLuDataOut = 8,
    kLuDisconnected = 9,
    kLuStatus = 11,
    kLuCompleted = 12,
    kLuBusFree = 13,
};

// Phase codes kept for diagnostics.
enum : UCHAR {
    // The code of the latest phase entered stays in the device extension, where the interrupt
    // handler prints it when a target drops BSY unexpectedly.
    kCodeCommand = 1,
    kCodeMessageIn = 2,
    kCodeMessageOut = 3,
    kCodeBlockIn = 4,
    kCodeBlockOut = 5,
    kCodeByteOut = 7,
    kCodeStatus = 8,
    kCodeReselection = 9,
};

const UCHAR kOwnIdBit = 0x80;
const UCHAR kOwnId = 7;
const UCHAR kTargets = 7;          // the tables hold targets 0 to 6
// Also the initial type of each table entry. DTC328xRunPhase writes to such a target byte by byte,
// as it does to a scanner.
const UCHAR kNoType = 0x1F;
const ULONG kBlock = 128;
// INQUIRY bytes 8 to 35: vendor (8), product (16) and revision (4).
const UCHAR kSlotSize = 28;

// Polled in 1 us steps, so about one second.
const ULONG kBusFreePolls = 1000000;
const ULONG kArbitrationPolls = 1000;
const ULONG kBsyPollsTestUnitReady = 155000;   // 15.5 s in 100 us steps
const ULONG kBsyPolls = 3600;                  // 0.36 s
const ULONG kReqFastPolls = 501;
const ULONG kDeSelPolls = 20000;
const ULONG kAccessiblePolls = 30000000;
// WAIT_DE_REQ steps by 1 us, which makes this 40 ms.
const ULONG kHandshakePolls = 40000;
const ULONG kRunPhaseReqPolls = 350000;        // 35 s
const ULONG kCommandReqPolls = 40000;
// Serves two waits with different steps: 2 s in WAIT_REQ (100 us each) and 20 ms in WAIT_DE_REQ (1
// us each).
const ULONG kSelectReqPolls = 20000;
// PollHostBuffer does not stall between reads, so the time this bound allows depends on how long a
// port read takes.
const ULONG kHostBufferPolls = 0x2FFFFFF;
const ULONG kCounterReadBacks = 1000;
const ULONG kBusyOnlyReads = 3840;
const ULONG kTestUnitReadyFailuresForReset = 8;

// Per-unit state that outlives a disconnect. The saved pointer and count say where the transfer
// resumes, and savedCount is also what completion takes as the bytes not moved. `srb` is null when
// nothing is outstanding, which is how a reselection by an idle target is recognised.
struct LogicalUnitExtension {
    ULONG state;
    PUCHAR savedPointer;
    ULONG savedCount;
    PSCSI_REQUEST_BLOCK srb;
};

struct DeviceExtension {
    PUCHAR base;
    // The live transfer position of the connected unit. SavePointers and LoadPointers exchange it
    // with the unit's saved copy; `count` is the bytes still to move.
    PUCHAR pointer;
    ULONG count;
    // The unit now connected on the bus. Setting it to null is what ends the loop in
    // DTC328xRunPhase, so completion, disconnect, failure and reset each clear it.
    LogicalUnitExtension* activeLu;
    UCHAR pathId;
    UCHAR ownIdBit;
    UCHAR interruptLine;
    UCHAR opcode;
    UCHAR phaseCode;
    UCHAR testUnitReadyFailures;
    UCHAR identification[kTargets][kSlotSize];
    UCHAR peripheralType[kTargets];
    // Pause in microseconds before each 128-byte block written to the target.
    UCHAR writeDelay[kTargets];
    UCHAR lastTargetLearned;
    // 1 from DTC328xFindAdapter until an INQUIRY to target 7 has been handled. While it is set,
    // disconnects are refused and INQUIRY data is recorded.
    UCHAR learning;
    UCHAR scannerTarget;
    // 0 when no device type has been learned, 1 when only scanners have been seen, 2 once another
    // type has answered. It does not go back from 2 while learning. Value 1 selects the longer
    // DMX3191ResetBus for most failures.
    UCHAR scannerOnlyMode;
    UCHAR testUnitReadyFlag;
    // One swap and one staging buffer per adapter.
    UCHAR swapBuffer[kBlock];
    UCHAR stagingBuffer[kBlock];
};

struct DeviceEntry {
    char identification[kSlotSize + 1];
    UCHAR writeDelay;
};

// Identification strings in INQUIRY layout, padded with blanks to 28 characters so that they
// compare position by position.
const DeviceEntry kDeviceTable[] = {
    {"IOMEGA  ZIP 100         R.41", 16}, {"FUJITSU M2511A          1500", 16}, {"FUJITSU M2512A          1500", 16},
    {"iomega  jaz1GB          J.83", 18}, {"FUJITSU M1606S          6237", 32},
};

ULONG adapterContext = 0;

// ---- port access

UCHAR Read(DeviceExtension* ext, ULONG reg)
{
    return ScsiPortReadPortUchar(ext->base + reg);
}

void Write(DeviceExtension* ext, ULONG reg, UCHAR value)
{
    ScsiPortWritePortUchar(ext->base + reg, value);
}

void Stall(ULONG microseconds)
{
    ScsiPortStallExecution(microseconds);
}

void Debug(const char* text)
{
    ScsiDebugPrint(0, const_cast<PCCHAR>(text));
}

// Releases the bus signals the card drives. The select enable register is left alone, so
// reselection stays armed if it was.
void ClearControlRegisters(DeviceExtension* ext)
{
    Write(ext, kMode, 0);
    Write(ext, kTargetCommand, 0);
    Write(ext, kInitiatorCommand, 0);
    Stall(1);
}

// Targets beyond the table, including the 0xFF that DTC328xRunPhase uses when there is no request,
// count as having no type.
UCHAR TargetType(DeviceExtension* ext, UCHAR target)
{
    return target < kTargets ? ext->peripheralType[target] : kNoType;
}

UCHAR TargetWriteDelay(DeviceExtension* ext, UCHAR target)
{
    return target < kTargets ? ext->writeDelay[target] : 0;
}

// ---- polls

BOOLEAN WAIT_ARBIT_IN_PROG(DeviceExtension* ext)
{
    for (ULONG i = 0; i < kArbitrationPolls; ++i) {
        if (Read(ext, kInitiatorCommand) & kIcrArbitrating)
            return TRUE;
        Stall(1);
    }
    return FALSE;
}

BOOLEAN WAIT_BSY(DeviceExtension* ext)
{
    // TEST UNIT READY gets the long wait; other commands give up on a silent target after 0.36 s.
    const ULONG polls = ext->testUnitReadyFlag ? kBsyPollsTestUnitReady : kBsyPolls;
    for (ULONG i = 0; i < polls; ++i) {
        if (Read(ext, kBusStatus) & kBusBsy)
            return TRUE;
        Stall(100);
    }
    return FALSE;
}

const char* PhaseName(UCHAR status)
{
    // The mask drops REQ, so the phase can be named even when the wait for REQ is what failed.
    switch (status & 0x5C) {
    case 0x00: return "Bus Free";
    case 0x40: return "Data Out Phase";
    case 0x44: return "Data In Phase";
    case 0x48: return "Command Phase";
    case 0x4C: return "Status Phase";
    case 0x58: return "Message Out Phase";
    case 0x5C: return "Message In Phase";
    default: return "UnDetermined";
    }
}

// Answers at once when BSY is down, since no target is connected to raise REQ. Otherwise it first
// reads 501 times without a pause to catch quick targets, then polls `count` times at 100 us.
BOOLEAN WAIT_REQ(DeviceExtension* ext, ULONG count, const char* text)
{
    const UCHAR both = kBusReq | kBusBsy;
    if (!(Read(ext, kBusStatus) & kBusBsy))
        return FALSE;
    for (ULONG i = 0; i < kReqFastPolls; ++i)
        if ((Read(ext, kBusStatus) & both) == both)
            return TRUE;
    for (ULONG i = 0; i < count; ++i) {
        if ((Read(ext, kBusStatus) & both) == both)
            return TRUE;
        Stall(100);
    }
    ScsiDebugPrint(0, const_cast<PCCHAR>("\n%s  "), PhaseName(Read(ext, kBusStatus)));
    ScsiDebugPrint(0, const_cast<PCCHAR>("Fail to get REQ  ! ! !, %lx, %s"), count, text);
    return FALSE;
}

// One step is 1 us here, not the 100 us of WAIT_REQ, so the same count means a hundredth of the
// time.
BOOLEAN WAIT_DE_REQ(DeviceExtension* ext, ULONG count)
{
    for (ULONG i = 0; i < count; ++i) {
        if (!(Read(ext, kBusStatus) & kBusReq))
            return TRUE;
        Stall(1);
    }
    return FALSE;
}

BOOLEAN WAIT_DE_SEL(DeviceExtension* ext)
{
    for (ULONG i = 0; i < kDeSelPolls; ++i) {
        if (!(Read(ext, kBusStatus) & kBusSel))
            return TRUE;
        Stall(1);
    }
    return FALSE;
}

BOOLEAN WAIT_5380_ENABLE(DeviceExtension* ext)
{
    for (ULONG i = 0; i < kAccessiblePolls; ++i) {
        if (Read(ext, kChipStatus) & kChipAccessible)
            return TRUE;
        Stall(1);
    }
    Debug("\nFail to wait 5380 become accessible ! ! !");
    return FALSE;
}

// ---- byte handshakes

BOOLEAN DTC328xOutByte(DeviceExtension* ext, UCHAR byte)
{
    // The byte must be on the bus and settled before ACK tells the target to take it; the target
    // answers by dropping REQ.
    Write(ext, kOutputData, byte);
    Write(ext, kInitiatorCommand, kIcrDataBus);
    Stall(2);
    Write(ext, kInitiatorCommand, kIcrDataBus | kIcrAck);
    const BOOLEAN dropped = WAIT_DE_REQ(ext, kHandshakePolls);
    // Releases ACK and the data bus after a timeout too, so the caller does not inherit a held
    // handshake.
    Write(ext, kInitiatorCommand, 0);
    return dropped;
}

BOOLEAN DTC328xInByte(DeviceExtension* ext, UCHAR* byte)
{
    *byte = Read(ext, kOutputData);
    // ACK comes after the byte was read, because it lets the target take the data off the bus.
    Write(ext, kInitiatorCommand, kIcrAck);
    const BOOLEAN dropped = WAIT_DE_REQ(ext, kHandshakePolls);
    Write(ext, kInitiatorCommand, 0);
    return dropped;
}

// ---- chip and bus resets

void ChipResetPulse(DeviceExtension* ext)
{
    // Read before the reset, so that the direction and interrupt-enable bits can be written back
    // afterwards.
    const UCHAR status = Read(ext, kChipStatus);
    Write(ext, kChipControl, kControlReset);
    Stall(10);
    Write(ext, kChipControl, status & kChipCarried);
    Stall(1);
}

// The closing write of 0 also drops any other signal the initiator command register was driving.
void HoldReset(DeviceExtension* ext, ULONG microseconds)
{
    Write(ext, kInitiatorCommand, kIcrRst);
    Stall(microseconds);
    Write(ext, kInitiatorCommand, 0);
}

void CompletePathAfterReset(DeviceExtension* ext, UCHAR pathId)
{
    // Completes the requests outstanding on the whole path, not just the active one; SP_UNTAGGED
    // stands for any target and any unit.
    ScsiPortCompleteRequest(ext, pathId, SP_UNTAGGED, SP_UNTAGGED, SRB_STATUS_BUS_RESET);
    if (ext->activeLu) {
        // Clearing the active unit also stops a phase loop that is still running further up the
        // call chain, and keeps its caller from completing the request a second time.
        ext->activeLu->state = kLuCompleted;
        ext->activeLu->srb = nullptr;
        ext->activeLu = nullptr;
    }
    ScsiPortNotification(NextRequest, ext);
}

// Both the port driver's reset entry and the driver's own recovery for aborts and phase failures.
// RST is held for a full second, and outstanding requests come back with bus-reset status.
BOOLEAN NTAPI DTC328xResetBus(PVOID HwDeviceExtension, ULONG PathId)
{
    auto* ext = static_cast<DeviceExtension*>(HwDeviceExtension);
    Debug("\nDTC328xResetBus: Reset DTC406 and SCSI bus\n");
    HoldReset(ext, 1000000);
    Stall(320);
    ChipResetPulse(ext);
    Write(ext, kMode, 0);
    Write(ext, kTargetCommand, 0);
    Stall(1);
    CompletePathAfterReset(ext, static_cast<UCHAR>(PathId));
    return TRUE;
}

// The long recovery for a bus with only scanners: chip reset, 2 s of rest, RST for 1 s, another 2
// s of rest, then a second chip reset. The caller is blocked for about five seconds.
void DMX3191ResetBus(DeviceExtension* ext, const char* reason)
{
    Write(ext, kChipControl, kControlReset);
    Stall(10);
    Write(ext, kChipControl, 0);
    Stall(5);
    Stall(2000000);
    ScsiDebugPrint(0, const_cast<PCCHAR>("DMX3191 Reset Bus and Chip ! ! !, %s"), reason);
    HoldReset(ext, 1000000);
    Stall(2000000);
    Write(ext, kChipControl, kControlReset);
    Stall(10);
    Write(ext, kChipControl, 0);
    Write(ext, kMode, 0);
    Write(ext, kTargetCommand, 0);
    Stall(1);
    // Uses the path of the latest request, which DTC328xStartIo stores before anything can fail.
    CompletePathAfterReset(ext, ext->pathId);
}

void DTC328xEnableInterrupt(DeviceExtension* ext)
{
    // The control register is written as a whole, so the direction bit is read back and carried
    // along.
    Write(ext, kChipControl,
          (Read(ext, kChipStatus) & kControlFromBus) ? kControlFromBus | kControlInterruptEnable
                                                      : kControlInterruptEnable);
}

void DTC328xEnableReselect(DeviceExtension* ext)
{
    DTC328xEnableInterrupt(ext);
    // With its own ID bit in select enable, the chip interrupts when a target reselects this
    // adapter.
    Write(ext, kSelectEnable, ext->ownIdBit);
}

void DTC328xClearInterrupt(DeviceExtension* ext)
{
    // The reads matter, not their values: reading this register resets the 5380's interrupt
    // latches.
    Read(ext, kResetInterrupt);
    Read(ext, kChipStatus);
}

// ---- learning

BOOLEAN SameIdentification(const UCHAR* slot, const char* entry)
{
    // Compares 27 of the 28 characters, so the last character of the revision does not count: R.41
    // and R.42 are the same drive here.
    for (ULONG i = 0; i < kSlotSize - 1; ++i)
        if (slot[i] != static_cast<UCHAR>(entry[i]))
            return FALSE;
    return TRUE;
}

// Works the whole table out again after each INQUIRY while learning. Disks (type 0) get 30 us
// unless the device table lists them; types without a case, scanners included, keep the delay they
// have.
void LearnWriteDelays(DeviceExtension* ext)
{
    for (UCHAR t = 0; t < kTargets; ++t) {
        switch (ext->peripheralType[t]) {
        case 0: {
            UCHAR delay = 30;
            for (const DeviceEntry& e : kDeviceTable)
                if (SameIdentification(ext->identification[t], e.identification)) {
                    delay = e.writeDelay;
                    break;
                }
            ext->writeDelay[t] = delay;
            break;
        }
        case 1: ext->writeDelay[t] = 20; break;
        case 4: ext->writeDelay[t] = 16; break;
        case 5: ext->writeDelay[t] = 90; break;
        case 7: ext->writeDelay[t] = 18; break;
        default: break;
        }
    }
}

void LearnPeripheralType(DeviceExtension* ext, PSCSI_REQUEST_BLOCK srb, ULONG moved)
{
    // Only an INQUIRY that moved data says what the target is.
    if (srb->TargetId >= kTargets || srb->Lun != 0 || moved == 0 || !srb->DataBuffer)
        return;
    // The upper three bits are the peripheral qualifier; the type is the lower five.
    const UCHAR type = static_cast<const UCHAR*>(srb->DataBuffer)[0] & 0x1F;
    ext->peripheralType[srb->TargetId] = type;
    if (type == 6) {
        // Mode 2 is final: a scanner found after a disk does not bring back scanner-only mode,
        // while a disk found after a scanner ends it.
        if (ext->scannerOnlyMode != 2) {
            ext->scannerOnlyMode = 1;
            ext->scannerTarget = srb->TargetId;
        }
    } else if (type != kNoType) {
        ext->scannerOnlyMode = 2;
    }
}

// ---- completion

void DTC328xNotifyCompletion(DeviceExtension* ext, LogicalUnitExtension* lu)
{
    PSCSI_REQUEST_BLOCK srb = lu->srb;
    // A unit whose request was already completed or failed is only disconnected.
    if (!srb) {
        ext->activeLu = nullptr;
        return;
    }
    // Still pending means no status phase delivered a result, so the request is reported and
    // logged as an error.
    if (srb->SrbStatus == SRB_STATUS_PENDING) {
        srb->SrbStatus = SRB_STATUS_ERROR;
        ScsiPortLogError(ext, srb, srb->PathId, srb->TargetId, srb->Lun, SP_INTERNAL_ADAPTER_ERROR, 7);
    }
    // The bytes moved: requested minus what remains.
    ULONG moved = srb->DataTransferLength;
    // savedCount holds the remainder, so the data phases must save their pointers before this
    // runs. A request for 255 bytes answered with 36 leaves 219 saved: 255 - 219 = 36 moved.
    if (srb->DataTransferLength >= lu->savedCount)
        moved = srb->DataTransferLength - lu->savedCount;
    srb->DataTransferLength = moved;
    // Both links are cut before the port driver is told, because it may hand over a new request
    // for this unit.
    lu->srb = nullptr;
    ext->activeLu = nullptr;
    // Must precede RequestComplete; after that the request and its data buffer are no longer the
    // driver's.
    if (srb->Cdb[0] == SCSIOP_INQUIRY && ext->learning)
        LearnPeripheralType(ext, srb, moved);
    ScsiPortNotification(RequestComplete, ext, srb);
    ClearControlRegisters(ext);
    ScsiPortNotification(NextRequest, ext);
}

void SavePointers(DeviceExtension* ext)
{
    if (!ext->activeLu)
        return;
    ext->activeLu->savedPointer = ext->pointer;
    ext->activeLu->savedCount = ext->count;
}

// Serves RESTORE POINTERS and also the first load: DTC328xStartIo stores the request's buffer and
// length as the saved values, and the command phase brings them in.
void LoadPointers(DeviceExtension* ext)
{
    if (!ext->activeLu)
        return;
    ext->pointer = ext->activeLu->savedPointer;
    ext->count = ext->activeLu->savedCount;
}

// ---- block transfers

// Writes the block counter; block output rewrites it until it reads back (bounded).
BOOLEAN SetBlockCounter(DeviceExtension* ext, ULONG blocks, BOOLEAN verify)
{
    // The low register takes eight bits and the high register takes the upper four in its top
    // nibble. 300 blocks are 0x12C: low 0x2C, high 0x10. Exactly 256 blocks are written as a low
    // byte of 0 alone.
    const UCHAR low = static_cast<UCHAR>(blocks & 0xFF);
    const UCHAR high = static_cast<UCHAR>((blocks >> 8) << 4);
    for (ULONG attempt = 0; attempt < (verify ? kCounterReadBacks : 1); ++attempt) {
        if (blocks < 256) {
            Write(ext, kBlockCounterLow, low);
        } else if (blocks == 256) {
            Write(ext, kBlockCounterLow, 0);
        } else {
            Write(ext, kBlockCounterLow, low);
            Write(ext, kBlockCounterHigh, high);
        }
        if (!verify)
            return TRUE;
        BOOLEAN same = Read(ext, kBlockCounterLow) == low;
        if (blocks > 256)
            same = same && (Read(ext, kBlockCounterHigh) & 0xF0) == high;
        if (same)
            return TRUE;
    }
    return FALSE;
}

BOOLEAN EnableDMA(DeviceExtension* ext, BOOLEAN reading, ULONG blocks)
{
    // The target command register must hold the phase the chip should expect: 0x01 (I/O) for data
    // in, 0x00 for data out.
    Write(ext, kTargetCommand, reading ? 0x01 : 0x00);
    Stall(2);
    Read(ext, kResetInterrupt);
    Write(ext, kResidualCount, kResidualDeselect);
    Write(ext, kInitiatorCommand, Read(ext, kInitiatorCommand) | kIcrDataBus);
    // DMA mode has to be on before the start register below is written, or the start has no
    // effect.
    Write(ext, kMode, kModeDma | kModeMonitorBusy | kModeEndOfProcess);
    Write(ext, kChipControl, reading ? kControlFromBus | kControlInterruptEnable : kControlInterruptEnable);
    // The write itself starts the transfer; its value is not used. Each direction has its own
    // start register.
    Write(ext, reading ? kStartDmaReceive : kStartDmaSend, 0);
    Write(ext, kHostBufferPort, kPortIdle);
    return SetBlockCounter(ext, blocks, !reading);
}

BOOLEAN DisableDMA(DeviceExtension* ext, BOOLEAN writing)
{
    BOOLEAN ended = TRUE;
    if (writing) {
        // Sampled once: bytes remain for this request and the counter has not run down. The
        // last-byte flag is then not accepted as the end.
        const BOOLEAN counterLeft = ext->count > 0 && Read(ext, kBlockCounterLow) != 0;
        ended = FALSE;
        for (ULONG i = 0; i < kRunPhaseReqPolls && !ended; ++i) {
            // A write ends when the target leaves the data-out phase (MSG, C/D or I/O set) or the
            // last byte has gone out. Stopping before that would cut off bytes still in the chip.
            // The wait is bounded at 35 s; reads skip it.
            if ((Read(ext, kBusStatus) & 0x1C) != 0 ||
                (!counterLeft && (Read(ext, kTargetCommand) & kLastByteSent)))
                ended = TRUE;
            else
                Stall(100);
        }
    }
    Write(ext, kTargetCommand, 0x04);
    Write(ext, kInitiatorCommand, Read(ext, kInitiatorCommand) & ~kIcrDataBus);
    Stall(1);
    Write(ext, kMode, Read(ext, kMode) & ~(kModeDma | kModeEndOfProcess));
    Stall(2);
    // Ends with DMA mode on again but busy monitoring off, so the target's normal release of BSY
    // raises no busy error.
    Write(ext, kMode, (Read(ext, kMode) & ~kModeMonitorBusy) | kModeDma);
    return ended;
}

// Stores a full 128 bytes at `to`, whatever the request still needs. Shorter remainders therefore
// go through the swap buffer.
void ReadHostBlock(DeviceExtension* ext, PUCHAR to)
{
    Write(ext, kHostBufferPort, kPortBlock);
    ScsiPortReadPortBufferUlong(reinterpret_cast<PULONG>(ext->base + kHostBuffer), reinterpret_cast<PULONG>(to),
                                kBlock / 4);
    Write(ext, kHostBufferPort, kPortIdle);
}

void WriteHostBlock(DeviceExtension* ext, PUCHAR from)
{
    Write(ext, kHostBufferPort, kPortBlock);
    ScsiPortWritePortBufferUlong(reinterpret_cast<PULONG>(ext->base + kHostBuffer), reinterpret_cast<PULONG>(from),
                                 kBlock / 4);
    Write(ext, kHostBufferPort, kPortIdle);
}

void CopyToPointer(DeviceExtension* ext, const UCHAR* from, ULONG bytes)
{
    // Bytes beyond the caller's buffer are dropped.
    if (bytes > ext->count)
        bytes = ext->count;
    memcpy(ext->pointer, from, bytes);
    ext->pointer += bytes;
    ext->count -= bytes;
}

// Fetches what the chip still holds when a target ends a read in the middle of a block. If 36
// bytes of a 255-byte request arrive, the residual is 36: a whole block is read into the swap
// buffer, 36 bytes are copied and 219 remain. The swap buffer keeps the data, which is where
// identification is later taken from.
void ForceSwarp(DeviceExtension* ext)
{
    Write(ext, kResidualCount, kResidualSelect);
    const ULONG residual = Read(ext, kResidualCount) & 0x7F;
    if (residual == 0)
        return;
    Write(ext, kResidualCount, kResidualDeselect);
    ReadHostBlock(ext, ext->swapBuffer);
    CopyToPointer(ext, ext->swapBuffer, residual);
}

// Ready: a block can be moved. EndedEarly: the chip is accessible again while the buffer is not
// ready, so the transfer is over. Stuck: the poll bound ran out. Gone: the active unit was cleared
// during the wait.
enum class BlockPoll { Ready, EndedEarly, Stuck, Gone };

BlockPoll PollHostBuffer(DeviceExtension* ext)
{
    for (ULONG i = 0; i < kHostBufferPolls; ++i) {
        if (!ext->activeLu)
            return BlockPoll::Gone;
        const UCHAR status = Read(ext, kChipStatus);
        if (!(status & kHostBufferNotReady))
            return BlockPoll::Ready;
        // The status is read a second time so that a buffer becoming ready between the two reads
        // is not taken for an early end.
        if ((status & kChipAccessible) && (Read(ext, kChipStatus) & kHostBufferNotReady))
            return BlockPoll::EndedEarly;
    }
    return BlockPoll::Stuck;
}

BOOLEAN DTC328xReadDataBlock(DeviceExtension* ext)
{
    ext->phaseCode = kCodeBlockIn;
    // Rounds up: 300 bytes are three blocks, two full ones and one holding the last 44 bytes.
    const ULONG blocks = ext->count / kBlock + (ext->count % kBlock ? 1 : 0);
    // The target offers data but the buffer is full or absent; the phase loop then fails the
    // request.
    if (blocks == 0)
        return FALSE;
    EnableDMA(ext, TRUE, blocks);
    for (ULONG b = 0; b < blocks; ++b) {
        const BlockPoll poll = PollHostBuffer(ext);
        if (poll == BlockPoll::Gone)
            return FALSE;
        if (poll != BlockPoll::Ready) {
            if (!WAIT_5380_ENABLE(ext)) {
                Debug("\nReadDatablock error 1 ");
                return FALSE;
            }
            // The residual has to be fetched before DisableDMA changes the mode.
            ForceSwarp(ext);
            DisableDMA(ext, FALSE);
            break;
        }
        if (ext->count < kBlock) {
            // A last partial block goes through the swap buffer: only the
            // bytes the caller's buffer holds are copied.
            ReadHostBlock(ext, ext->swapBuffer);
            CopyToPointer(ext, ext->swapBuffer, ext->count);
        } else {
            ReadHostBlock(ext, ext->pointer);
            ext->pointer += kBlock;
            ext->count -= kBlock;
        }
    }
    if (!WAIT_5380_ENABLE(ext)) {
        Debug("\nReadDatablock error 6 ");
        return FALSE;
    }
    DisableDMA(ext, FALSE);
    // Completion works out the byte count from the saved remainder, so it must be brought up to
    // date here.
    SavePointers(ext);
    return TRUE;
}

// The target stopped a write early: the last two blocks may not have
// reached it. Never back before the start of the buffer.
void DTC328xFixPointer(DeviceExtension* ext)
{
    PSCSI_REQUEST_BLOCK srb = ext->activeLu ? ext->activeLu->srb : nullptr;
    ULONG back = 2 * kBlock;
    // Example: after 1024 bytes the position goes back 256, to 768; after only 128 bytes it goes
    // back 128, to the start. Pointer and count move by the same amount, so the end of the buffer
    // stays where it was.
    if (srb) {
        const ULONG sent = static_cast<ULONG>(ext->pointer - static_cast<PUCHAR>(srb->DataBuffer));
        if (back > sent)
            back = sent;
    }
    ext->pointer -= back;
    ext->count += back;
}

BOOLEAN DTC328xWriteDataBlock(DeviceExtension* ext, UCHAR target)
{
    ext->phaseCode = kCodeBlockOut;
    const ULONG blocks = ext->count / kBlock + (ext->count % kBlock ? 1 : 0);
    if (blocks == 0)
        return FALSE;   // the target wants data the buffer does not have
    // The write does not start unless the block counter reads back as written.
    if (!EnableDMA(ext, FALSE, blocks))
        return FALSE;
    for (ULONG b = 0; b < blocks; ++b) {
        Read(ext, kChipStatus);
        // The learned pause gives the target time to take in the previous block.
        if (const UCHAR delay = TargetWriteDelay(ext, target))
            Stall(delay);
        const BlockPoll poll = PollHostBuffer(ext);
        if (poll == BlockPoll::Gone || poll == BlockPoll::Stuck)
            return FALSE;
        if (poll == BlockPoll::EndedEarly) {
            // The position must be corrected before it is saved, as a later data phase or the
            // completion count starts from the saved values.
            DTC328xFixPointer(ext);
            SavePointers(ext);
            return DisableDMA(ext, TRUE);
        }
        if (ext->count < kBlock) {
            // The host buffer is filled in whole blocks, so the tail is padded with zeros in the
            // staging buffer instead of reading past the end of the caller's data.
            memset(ext->stagingBuffer, 0, kBlock);
            memcpy(ext->stagingBuffer, ext->pointer, ext->count);
            WriteHostBlock(ext, ext->stagingBuffer);
            ext->pointer += ext->count;
            ext->count = 0;
            break;
        }
        WriteHostBlock(ext, ext->pointer);
        ext->pointer += kBlock;
        ext->count -= kBlock;
    }
    if (!WAIT_5380_ENABLE(ext))
        return FALSE;
    const BOOLEAN ended = DisableDMA(ext, TRUE);
    SavePointers(ext);
    return ended;
}

// The slow path for scanners and targets of unknown type, one REQ/ACK handshake per byte. If the
// target changes phase or stops asking, the loop ends without an error and the phase loop looks at
// the bus again; only a missed handshake or an empty buffer fails.
BOOLEAN DTC328xWriteDataByte(DeviceExtension* ext)
{
    Write(ext, kTargetCommand, 0);
    ext->phaseCode = kCodeByteOut;
    Read(ext, kResetInterrupt);
    if (ext->count == 0)
        return FALSE;   // the target wants data the buffer does not have
    while (ext->count > 0 && WAIT_REQ(ext, kCommandReqPolls, "Write Byte") &&
           (Read(ext, kBusStatus) & 0x7C) == kBusDataOut) {
        if (!DTC328xOutByte(ext, *ext->pointer))
            return FALSE;
        ++ext->pointer;
        --ext->count;
    }
    SavePointers(ext);
    return TRUE;
}

// ---- phases

void DTC328xCommand(DeviceExtension* ext)
{
    Write(ext, kTargetCommand, 0x02);
    ext->phaseCode = kCodeCommand;
    Read(ext, kResetInterrupt);
    PSCSI_REQUEST_BLOCK srb = ext->activeLu ? ext->activeLu->srb : nullptr;
    if (srb) {
        // A target may leave the command phase before the last byte. That is no error here; the
        // phase loop handles whatever phase comes next.
        for (ULONG i = 0; i < srb->CdbLength; ++i) {
            if (!WAIT_REQ(ext, kCommandReqPolls, "Command") || (Read(ext, kBusStatus) & 0x7C) != kBusCommand)
                break;
            if (!DTC328xOutByte(ext, srb->Cdb[i]))
                break;
        }
    }
    // Each command starts its data at the saved position, which for a new request is the beginning
    // of its buffer.
    LoadPointers(ext);
}

BOOLEAN DTC328xStatus(DeviceExtension* ext)
{
    Write(ext, kTargetCommand, 0x03);
    ext->phaseCode = kCodeStatus;
    Read(ext, kResetInterrupt);
    UCHAR status = 0;
    if (!DTC328xInByte(ext, &status))
        return FALSE;
    PSCSI_REQUEST_BLOCK srb = ext->activeLu ? ext->activeLu->srb : nullptr;
    if (!srb)
        return TRUE;
    srb->ScsiStatus = status;
    // A result set earlier is not overwritten. Good, condition met and the two intermediate codes
    // are success, 0x02 and 0x22 are errors, and the rest, such as busy (0x08) or reservation
    // conflict (0x18), become busy.
    if (srb->SrbStatus == SRB_STATUS_PENDING) {
        if (status == 0x00 || status == 0x04 || status == 0x10 || status == 0x14)
            srb->SrbStatus = SRB_STATUS_SUCCESS;
        else if (status == 0x02 || status == 0x22)
            srb->SrbStatus = SRB_STATUS_ERROR;
        else
            srb->SrbStatus = SRB_STATUS_BUSY;
    }
    return TRUE;
}

BOOLEAN DTC328xMessageIn(DeviceExtension* ext)
{
    Write(ext, kTargetCommand, 0x07);
    ext->phaseCode = kCodeMessageIn;
    Read(ext, kResetInterrupt);
    UCHAR message = 0;
    if (!DTC328xInByte(ext, &message))
        return FALSE;
    LogicalUnitExtension* lu = ext->activeLu;
    switch (message) {
    case 0x04:   // DISCONNECT
        if (lu) {
            lu->state = kLuDisconnected;
            // The position is saved on a disconnect even if the target sent no SAVE DATA POINTER
            // first, so the reselection resumes where this connection stopped.
            SavePointers(ext);
        }
        // Ends the phase loop while the unit keeps its request; the reselection interrupt picks it
        // up again.
        ext->activeLu = nullptr;
        DTC328xEnableReselect(ext);
        break;
    case 0x02:   // SAVE DATA POINTER
        SavePointers(ext);
        break;
    // The linked-command completions 0x0A and 0x0B end the request just as COMMAND COMPLETE does.
    case 0x00:   // COMMAND COMPLETE
    case 0x0A:
    case 0x0B:
        if (lu) {
            lu->state = kLuCompleted;
            DTC328xNotifyCompletion(ext, lu);
        }
        break;
    case 0x03:   // RESTORE POINTERS
        LoadPointers(ext);
        break;
    case 0x01:   // EXTENDED MESSAGE
        // ATN asks the target for a message-out phase, in which DTC328xMessageOut answers.
        Write(ext, kInitiatorCommand, kIcrAtn);
        Stall(10);
        break;
    default:
        break;
    }
    return TRUE;
}

void DTC328xMessageOut(DeviceExtension* ext)
{
    Write(ext, kTargetCommand, 0x06);
    // The reply is a fixed identify message for unit 0 without the disconnect privilege, whatever
    // the target wanted to hear.
    Write(ext, kOutputData, 0x80);
    // ATN is left out of this write, which tells the target that this is the last message byte.
    Write(ext, kInitiatorCommand, kIcrDataBus);
    Stall(10);
    Write(ext, kInitiatorCommand, kIcrDataBus | kIcrAck);
    WAIT_DE_REQ(ext, kSelectReqPolls);
    Write(ext, kInitiatorCommand, 0);
}

ULONG DTC328xDetermineNextPhase(DeviceExtension* ext)
{
    UCHAR status = Read(ext, kBusStatus);
    // BSY alone is seen between two phases, so the status is read again, up to 3840 times, before
    // it is judged.
    for (ULONG i = 0; i < kBusyOnlyReads && status == kBusBsy; ++i)
        status = Read(ext, kBusStatus);
    switch (status & 0x7C) {
    case kBusDataOut: return kLuDataOut;
    case kBusDataIn: return kLuDataIn;
    case kBusCommand: return kLuCommand;
    case kBusStatusPhase: return kLuStatus;
    case kBusMessageOut: return kLuMessageOut;
    case kBusMessageIn: return kLuMessageIn;
    case kBusFree: return kLuBusFree;
    default: return kLuNoPhase;
    }
}

// Completes the active request as a phase sequence failure and then resets the bus. Afterwards no
// unit is active, so the calling phase loop ends.
void FailRequest(DeviceExtension* ext, const char* reason, ULONG uniqueId, BOOLEAN alwaysPlainReset,
                 BOOLEAN noPhase)
{
    LogicalUnitExtension* lu = ext->activeLu;
    PSCSI_REQUEST_BLOCK srb = lu ? lu->srb : nullptr;
    UCHAR pathId = ext->pathId;
    if (srb) {
        pathId = srb->PathId;
        srb->SrbStatus = SRB_STATUS_PHASE_SEQUENCE_FAILURE;
        ScsiPortLogError(ext, srb, srb->PathId, srb->TargetId, srb->Lun, SP_PROTOCOL_ERROR, uniqueId);
        ScsiPortNotification(RequestComplete, ext, srb);
        // The unit lets go of the request before the reset, which would otherwise still find it
        // attached.
        lu->srb = nullptr;
        lu->state = kLuCompleted;
    }
    if (noPhase)
        ScsiPortNotification(NextRequest, ext);
    ext->activeLu = nullptr;
    // Scanner-only buses get the long reset with the reason in its message. Block-write failures
    // pass a null reason and ask for the plain reset on any bus.
    if (ext->scannerOnlyMode == 1 && !alwaysPlainReset && reason) {
        DMX3191ResetBus(ext, reason);
        if (noPhase)
            Debug("DMX3191ResetBus \n");
    } else {
        DTC328xResetBus(ext, pathId);
    }
}

// Follows the target from phase to phase, since the target decides their order. It returns once
// the request completes, disconnects or fails. Both a new request and a reselection run through
// here.
void DTC328xRunPhase(DeviceExtension* ext)
{
    while (ext->activeLu) {
        LogicalUnitExtension* lu = ext->activeLu;
        const UCHAR target = lu->srb ? lu->srb->TargetId : 0xFF;
        // The REQ wait does not start again: 35 s without REQ lead to the failure path.
        const BOOLEAN req = WAIT_REQ(ext, kRunPhaseReqPolls, "Run Phase");
        ULONG state = DTC328xDetermineNextPhase(ext);
        // Without REQ the phase bits do not count, so the state is forced onto the failure path.
        if (!req)
            state = kLuNoPhase;
        lu->state = state;
        switch (state) {
        case kLuMessageIn:
            if (!DTC328xMessageIn(ext))
                FailRequest(ext, "Message In", 4, FALSE, FALSE);
            break;
        case kLuMessageOut:
            DTC328xMessageOut(ext);
            break;
        case kLuCommand:
            DTC328xCommand(ext);
            break;
        case kLuDataIn:
            if (!DTC328xReadDataBlock(ext))
                FailRequest(ext, "Data In", 4, FALSE, FALSE);
            break;
        case kLuDataOut: {
            const UCHAR type = TargetType(ext, target);
            // Scanners and unidentified targets are written byte by byte, other types in paced
            // blocks. Reads use blocks for all of them.
            if (type == 6 || type == kNoType) {
                if (!DTC328xWriteDataByte(ext))
                    FailRequest(ext, "Data Out", 5, FALSE, FALSE);
            } else if (!DTC328xWriteDataBlock(ext, target)) {
                FailRequest(ext, nullptr, 5, TRUE, FALSE);
            }
            break;
        }
        case kLuStatus:
            if (!DTC328xStatus(ext))
                FailRequest(ext, "Status In", 4, FALSE, FALSE);
            break;
        default:
            FailRequest(ext, "Unknow Phase", 6, FALSE, TRUE);
            break;
        }
    }
}

// ---- arbitration and selection

BOOLEAN DTC328xArbitrate(DeviceExtension* ext)
{
    BOOLEAN free = FALSE;
    for (ULONG i = 0; i < kBusFreePolls && !free; ++i) {
        // The wait can last a second; it is given up if the request is no longer the one being
        // started.
        if (!ext->activeLu || ext->activeLu->state != kLuStarted)
            return FALSE;
        // The bus is free only when both BSY and SEL are down.
        if (!(Read(ext, kBusStatus) & (kBusBsy | kBusSel)))
            free = TRUE;
        else
            Stall(1);
    }
    if (!free)
        return FALSE;
    Write(ext, kInitiatorCommand, 0);
    // The own ID must be in the output register before arbitration mode is switched on, because
    // the chip puts it on the bus by itself.
    Write(ext, kOutputData, ext->ownIdBit);
    Write(ext, kInitiatorCommand, kIcrDataBus);
    Stall(3);
    Write(ext, kMode, Read(ext, kMode) | kModeArbitrate);
    if (!WAIT_ARBIT_IN_PROG(ext)) {
        Debug("Fail to get ARBIT_IN_PROG ! ! ! !");
        Write(ext, kMode, Read(ext, kMode) & ~kModeArbitrate);
        Write(ext, kMode, 0);
        Write(ext, kInitiatorCommand, 0);
        return FALSE;
    }
    Stall(5);
    if (Read(ext, kInitiatorCommand) & kIcrLostArbitration) {
        Write(ext, kMode, Read(ext, kMode) & ~kModeArbitrate);
        Write(ext, kInitiatorCommand, 0);
        return FALSE;
    }
    // Won only if no other ID is on the bus beside the adapter's own.
    if (Read(ext, kOutputData) == ext->ownIdBit) {
        // BSY and SEL are taken over before arbitration mode is dropped, so the bus is held
        // without a gap.
        Write(ext, kInitiatorCommand, kIcrBsy | kIcrSel);
        Stall(2);
        Write(ext, kMode, Read(ext, kMode) & ~kModeArbitrate);
        return TRUE;
    }
    Write(ext, kMode, kModeDma);
    Write(ext, kInitiatorCommand, 0);
    return FALSE;
}

// Eight TEST UNIT READY selections in a row without an answer, at 15.5 s each about two minutes,
// make the driver reset a scanner-only bus. A failure with another command starts the count again.
void CountTestUnitReadyFailure(DeviceExtension* ext)
{
    if (ext->scannerOnlyMode != 1)
        return;
    if (ext->opcode != SCSIOP_TEST_UNIT_READY) {
        ext->testUnitReadyFailures = 0;
        return;
    }
    if (++ext->testUnitReadyFailures >= kTestUnitReadyFailuresForReset) {
        ext->testUnitReadyFailures = 0;
        DMX3191ResetBus(ext, "WAIT_BSY In TUR");
    }
}

BOOLEAN SelectWithIdentify(DeviceExtension* ext, PSCSI_REQUEST_BLOCK srb, UCHAR identify)
{
    Write(ext, kTargetCommand, 0);
    const UCHAR targetBit = static_cast<UCHAR>(1 << (srb->TargetId & 7));
    // The adapter cannot select itself. The request for target 7 therefore ends as a selection
    // timeout.
    if (targetBit == ext->ownIdBit) {
        Write(ext, kInitiatorCommand, 0);
        return FALSE;
    }
    // Both IDs go on the bus: selecting target 3 puts out 0x80 | 0x08 = 0x88.
    Write(ext, kOutputData, ext->ownIdBit | targetBit);
    Write(ext, kInitiatorCommand, kIcrDataBus | kIcrAtn | kIcrSel | kIcrBsy);
    Stall(5);
    // Cleared so that the chip does not react to the selection this adapter is making itself.
    Write(ext, kSelectEnable, 0);
    // Dropping BSY while SEL stays up is the moment from which the target may answer with its own
    // BSY.
    Write(ext, kInitiatorCommand, kIcrDataBus | kIcrAtn | kIcrSel);
    Stall(2);
    if (!WAIT_BSY(ext)) {
        Debug("Fail to get BSY in Selection ! \n");
        Write(ext, kInitiatorCommand, 0);
        CountTestUnitReadyFailure(ext);
        return FALSE;
    }
    // Writing back ATN alone releases SEL and the data bus but keeps the request for a message-out
    // phase.
    const UCHAR atn = Read(ext, kInitiatorCommand) & kIcrAtn;
    Write(ext, kInitiatorCommand, atn);
    if (!atn) {
        Write(ext, kInitiatorCommand, 0);
        Stall(1);
        return TRUE;
    }
    // A target that does not ask for a message still counts as selected; it gets no identify and
    // the caller continues with its next phase.
    if (!WAIT_REQ(ext, kSelectReqPolls, "Select En Disc") || (Read(ext, kBusStatus) & 0x7C) != kBusMessageOut) {
        Write(ext, kInitiatorCommand, 0);
        return TRUE;
    }
    Write(ext, kTargetCommand, 0x06);
    ext->phaseCode = kCodeMessageOut;
    Write(ext, kOutputData, identify);
    // ATN goes down before ACK, marking identify as the only message byte.
    Write(ext, kInitiatorCommand, kIcrDataBus);
    Stall(3);
    Write(ext, kInitiatorCommand, kIcrDataBus | kIcrAck);
    const BOOLEAN taken = WAIT_DE_REQ(ext, kSelectReqPolls);
    Write(ext, kInitiatorCommand, 0);
    if (!taken)
        return FALSE;
    Stall(1);
    // Arms reselection again, after it was switched off for the selection.
    Write(ext, kSelectEnable, ext->ownIdBit);
    return TRUE;
}

BOOLEAN DTC328xSelect_Enable_Disconnect(DeviceExtension* ext, PSCSI_REQUEST_BLOCK srb)
{
    // 0x80 marks an identify message, 0x40 grants the right to disconnect and the low bits carry
    // the unit.
    return SelectWithIdentify(ext, srb, static_cast<UCHAR>(0xC0 | srb->Lun));
}

BOOLEAN DTC328xSelect_Disable_Disconnect(DeviceExtension* ext, PSCSI_REQUEST_BLOCK srb)
{
    return SelectWithIdentify(ext, srb, static_cast<UCHAR>(0x80 | srb->Lun));
}

BOOLEAN DTC328xSelect(DeviceExtension* ext, PSCSI_REQUEST_BLOCK srb)
{
    // Disconnecting needs an interrupt line, as the resume arrives by interrupt. Units other than
    // 0 are refused because DTC328xReselectPhase looks up unit 0 only. While learning, each
    // command must finish before the next one.
    const BOOLEAN refuse = (srb->SrbFlags & SRB_FLAGS_DISABLE_DISCONNECT) || ext->interruptLine == 0 ||
                           ext->learning || srb->Lun != 0;
    return refuse ? DTC328xSelect_Disable_Disconnect(ext, srb) : DTC328xSelect_Enable_Disconnect(ext, srb);
}

// ---- requests

void DTC328xStartExecution(DeviceExtension* ext, LogicalUnitExtension* lu, PSCSI_REQUEST_BLOCK srb)
{
    // Has to be set before arbitration, which gives up at once without an active unit.
    ext->activeLu = lu;
    if (!DTC328xArbitrate(ext)) {
        if (ext->scannerOnlyMode == 1 && srb->TargetId == ext->scannerTarget)
            DMX3191ResetBus(ext, "Arbitration");
        // The reset above may already have completed this request and detached it; completing it
        // twice would corrupt the port driver's bookkeeping. The same test guards the selection
        // failure below.
        if (lu->srb == srb) {
            // Busy status lets the port driver try again, unlike the selection timeout, which
            // reports that no device answered.
            srb->SrbStatus = SRB_STATUS_BUSY;
            lu->srb = nullptr;
            ScsiPortNotification(RequestComplete, ext, srb);
        }
        ext->activeLu = nullptr;
        ScsiPortNotification(NextRequest, ext);
        return;
    }
    if (!DTC328xSelect(ext, srb)) {
        srb->SrbStatus = SRB_STATUS_SELECTION_TIMEOUT;
        if (lu->srb == srb) {
            lu->srb = nullptr;
            ScsiPortNotification(RequestComplete, ext, srb);
        }
        ext->activeLu = nullptr;
        ClearControlRegisters(ext);
        ScsiPortNotification(NextRequest, ext);
        return;
    }
    // "Start Ex": bounded at the phase loop's 35 s.
    WAIT_REQ(ext, kRunPhaseReqPolls, "Start Ex");
    if ((Read(ext, kBusStatus) & 0x7C) == kBusCommand)
        DTC328xCommand(ext);
    DTC328xRunPhase(ext);
    // The swap buffer still holds the INQUIRY data just read, and byte 8 is where the vendor text
    // begins. Remembering the last target keeps its further commands from overwriting the entry.
    if (ext->learning && srb->TargetId < kTargets && srb->TargetId != ext->lastTargetLearned) {
        memcpy(ext->identification[srb->TargetId], ext->swapBuffer + 8, kSlotSize);
        ext->lastTargetLearned = srb->TargetId;
    }
}

void DTC328xAbort(DeviceExtension* ext, PSCSI_REQUEST_BLOCK srb)
{
    // NextSrb names the request to abort. Only the one connected now can be stopped, by resetting
    // the bus; for any other the abort is reported as failed.
    if (ext->activeLu && ext->activeLu->srb && ext->activeLu->srb == srb->NextSrb) {
        DTC328xResetBus(ext, srb->PathId);
        ScsiPortNotification(ResetDetected, ext);
        return;
    }
    srb->SrbStatus = SRB_STATUS_ABORT_FAILED;
    ScsiPortNotification(RequestComplete, ext, srb);
}

BOOLEAN NTAPI DTC328xStartIo(PVOID HwDeviceExtension, PSCSI_REQUEST_BLOCK Srb)
{
    auto* ext = static_cast<DeviceExtension*>(HwDeviceExtension);
    // Set before the request starts, as WAIT_BSY picks its time limit from it.
    ext->testUnitReadyFlag = Srb->Cdb[0] == SCSIOP_TEST_UNIT_READY;
    ext->pathId = Srb->PathId;
    ext->opcode = Srb->Cdb[0];
    auto* lu = static_cast<LogicalUnitExtension*>(
        ScsiPortGetLogicalUnit(ext, Srb->PathId, Srb->TargetId, Srb->Lun));
    Srb->SrbStatus = SRB_STATUS_PENDING;
    if (ext->opcode != 0)
        ext->testUnitReadyFailures = 0;

    if (Srb->Function == SRB_FUNCTION_EXECUTE_SCSI && lu) {
        lu->srb = Srb;
        lu->state = kLuStarted;
        // The saved values are seeded here, and the command phase loads them into the live
        // position.
        lu->savedPointer = static_cast<PUCHAR>(Srb->DataBuffer);
        lu->savedCount = Srb->DataTransferLength;
        // Runs the connected phases before returning; on return the request is complete or has
        // disconnected.
        DTC328xStartExecution(ext, lu, Srb);
        if (Srb->Cdb[0] == SCSIOP_INQUIRY && ext->learning) {
            // Comes after execution, when both the type and the identification of this target have
            // been recorded.
            LearnWriteDelays(ext);
            // Target 7 is the adapter itself, so an INQUIRY to it closes the learning stage.
            if (Srb->TargetId == kOwnId)
                ext->learning = 0;
        }
        return TRUE;
    }
    switch (Srb->Function) {
    case SRB_FUNCTION_ABORT_COMMAND:
        DTC328xAbort(ext, Srb);
        break;
    case SRB_FUNCTION_RESET_BUS:
        DTC328xResetBus(ext, Srb->PathId);
        Srb->SrbStatus = SRB_STATUS_SUCCESS;
        break;
    default:
        Srb->SrbStatus = SRB_STATUS_INVALID_REQUEST;
        ScsiPortNotification(RequestComplete, ext, Srb);
        break;
    }
    ClearControlRegisters(ext);
    ScsiPortNotification(NextRequest, ext);
    return TRUE;
}

BOOLEAN DTC328xReselectPhase(DeviceExtension* ext)
{
    Write(ext, kTargetCommand, 0x04);
    ext->phaseCode = kCodeReselection;
    // SEL and I/O up with BSY down is the pattern of a target reselecting.
    if ((Read(ext, kBusStatus) & 0x46) != 0x06)
        return FALSE;
    const UCHAR ids = Read(ext, kOutputData) & static_cast<UCHAR>(~ext->ownIdBit);
    if (ids == 0)
        return FALSE;
    // With the adapter's own bit removed, the highest remaining bit names the target: 0x08 gives
    // 3. The loop ends because at least one bit is set.
    UCHAR target = 7;
    while (!(ids & (1 << target)))
        --target;
    // The adapter answers with BSY, waits for the target to drop SEL and then lets go of BSY,
    // leaving the target in charge of the bus.
    Write(ext, kInitiatorCommand, kIcrBsy);
    if (!WAIT_DE_SEL(ext)) {
        Debug("\nDE_SEL error error.");
        Write(ext, kInitiatorCommand, 0);
        return FALSE;
    }
    Write(ext, kInitiatorCommand, 0);
    auto* lu = static_cast<LogicalUnitExtension*>(ScsiPortGetLogicalUnit(ext, ext->pathId, target, 0));
    // A target with nothing outstanding has nothing to resume.
    if (!lu || !lu->srb)
        return FALSE;
    ext->activeLu = lu;
    lu->state = kLuNoPhase;
    // Takes up the transfer where the disconnect saved it.
    ext->pointer = lu->savedPointer;
    ext->count = lu->savedCount;
    Write(ext, kMode, kModeDma);
    return TRUE;
}

BOOLEAN NTAPI DTC328xInterrupt(PVOID HwDeviceExtension)
{
    auto* ext = static_cast<DeviceExtension*>(HwDeviceExtension);
    // Both registers are sampled before anything clears the interrupt, since the decisions below
    // depend on them.
    const UCHAR bus = Read(ext, kBusStatus);
    const UCHAR busAndStatus = Read(ext, kBusAndStatus);
    // The line may be shared, so an interrupt this card did not raise is left to other drivers.
    if (!(Read(ext, kChipStatus) & kInterruptPending))
        return FALSE;
    if ((bus & 0x46) == 0x06) {
        if (DTC328xReselectPhase(ext)) {
            DTC328xClearInterrupt(ext);
            DTC328xRunPhase(ext);
            return TRUE;
        }
        // A reselection that cannot be matched to a waiting request is logged, and reselection is
        // armed again for the next one.
        DTC328xClearInterrupt(ext);
        Write(ext, kMode, Read(ext, kMode) | kModeDma);
        DTC328xEnableInterrupt(ext);
        DTC328xEnableReselect(ext);
        ScsiPortLogError(ext, nullptr, ext->pathId, 0, 0, SP_INVALID_RESELECTION, 3);
        return FALSE;
    }
    DTC328xClearInterrupt(ext);
    if (busAndStatus & kBusyError) {
        // BSY is up again, so the loss was momentary and the connection is kept.
        if (Read(ext, kBusStatus) & kBusBsy)
            return TRUE;
        Write(ext, kMode, 0);
        ext->activeLu = nullptr;
        ScsiDebugPrint(0, const_cast<PCCHAR>("SCSI BUSY signal Abnormal !! , Current Phase : %x"), ext->phaseCode);
        return FALSE;
    }
    if (Read(ext, kBusStatus) & kBusReq) {
        // A target is asking for service; the loop returns at once if no unit is active.
        DTC328xRunPhase(ext);
        return TRUE;
    }
    Write(ext, kMode, Read(ext, kMode) | kModeDma);
    Debug("Interrupt Reset Bus ........");
    // No reselection, no busy error and no REQ: the chip is reset, RST is pulsed for 26 us and
    // reselection is armed again.
    Write(ext, kChipControl, kControlReset);
    HoldReset(ext, 26);
    DTC328xClearInterrupt(ext);
    DTC328xEnableReselect(ext);
    DTC328xEnableInterrupt(ext);
    return FALSE;
}

BOOLEAN NTAPI DTC328xInitialize(PVOID HwDeviceExtension)
{
    auto* ext = static_cast<DeviceExtension*>(HwDeviceExtension);
    HoldReset(ext, 320);
    Stall(320);
    // Tells the port driver about the reset made here, so that it gives the devices time to
    // recover before sending requests.
    ScsiPortNotification(ResetDetected, ext);
    ChipResetPulse(ext);
    Write(ext, kMode, 0);
    Write(ext, kTargetCommand, 0);
    return TRUE;
}

ULONG NTAPI DTC328xFindAdapter(PVOID HwDeviceExtension, PVOID HwContext, PVOID BusInformation, PCHAR ArgumentString,
                               PPORT_CONFIGURATION_INFORMATION ConfigInfo, PBOOLEAN Again)
{
    auto* ext = static_cast<DeviceExtension*>(HwDeviceExtension);
    *Again = TRUE;
    ext->learning = 1;
    // Target 7 lies outside the tables, so the first real target differs from it and is learned.
    ext->lastTargetLearned = kOwnId;
    ext->scannerOnlyMode = 0;
    ext->testUnitReadyFailures = 0;
    ext->testUnitReadyFlag = 0;
    for (UCHAR t = 0; t < kTargets; ++t)
        ext->peripheralType[t] = kNoType;

    ACCESS_RANGE& range = (*ConfigInfo->AccessRanges)[0];
    // A zero start address means no adapter was assigned to this configuration.
    if (range.RangeStart.LowPart == 0 && range.RangeStart.HighPart == 0)
        return SP_RETURN_NOT_FOUND;
    UCHAR header[64];
    ScsiPortGetBusData(ext, PCIConfiguration, ConfigInfo->SystemIoBusNumber, ConfigInfo->SlotNumber, header,
                       sizeof header);
    ext->base = static_cast<PUCHAR>(ScsiPortGetDeviceBase(ext, ConfigInfo->AdapterInterfaceType,
                                                          ConfigInfo->SystemIoBusNumber, range.RangeStart,
                                                          range.RangeLength, TRUE));
    if (!ext->base)
        return SP_RETURN_NOT_FOUND;
    // Offset 0x3C of the PCI configuration header is the interrupt line. If it is 0, DTC328xSelect
    // never allows a disconnect.
    ext->interruptLine = header[0x3C];
    ConfigInfo->BusInterruptLevel = ext->interruptLine;
    ConfigInfo->InterruptMode = LevelSensitive;
    ext->ownIdBit = kOwnIdBit;
    // Thirty-two ports cover the registers used here, the highest being 0x1A.
    range.RangeLength = 32;
    range.RangeInMemory = FALSE;
    ConfigInfo->ScatterGather = TRUE;
    ConfigInfo->NumberOfPhysicalBreaks = 17;
    ConfigInfo->NeedPhysicalAddresses = TRUE;
    ConfigInfo->TaggedQueuing = FALSE;
    ConfigInfo->Master = FALSE;
    ConfigInfo->Dma32BitAddresses = TRUE;
    ConfigInfo->InitiatorBusId[0] = kOwnId;
    ConfigInfo->MaximumTransferLength = 0xFFFFFFFF;
    ConfigInfo->NumberOfBuses = 1;
    return SP_RETURN_FOUND;
}

}  // namespace

extern "C" ULONG NTAPI DriverEntry(PVOID DriverObject, PVOID Argument2)
{
    // Four characters without a terminator; the lengths are passed separately below.
    static char vendorId[4] = {'1', '3', '4', 'A'};
    static char deviceId[4] = {'0', '0', '0', '1'};
    HW_INITIALIZATION_DATA hw;
    StartInitializationData(hw, PCIBus, sizeof(DeviceExtension), sizeof(LogicalUnitExtension), 2);
    hw.HwInitialize = DTC328xInitialize;
    hw.HwStartIo = DTC328xStartIo;
    hw.HwInterrupt = DTC328xInterrupt;
    hw.HwFindAdapter = DTC328xFindAdapter;
    hw.HwResetBus = DTC328xResetBus;
    hw.NeedPhysicalAddresses = TRUE;
    hw.AutoRequestSense = TRUE;
    hw.VendorId = vendorId;
    hw.VendorIdLength = sizeof vendorId;
    hw.DeviceId = deviceId;
    hw.DeviceIdLength = sizeof deviceId;
    adapterContext = 0;
    return ScsiPortInitialize(DriverObject, Argument2, &hw, &adapterContext);
}

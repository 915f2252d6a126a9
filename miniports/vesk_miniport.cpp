// SCSI miniport for the maker's ISA host adapter cards. One source builds
// three images: the newer card's NT driver, its Windows 9x driver
// (VESK_WIN9X) and the older card's NT driver (VESK_OLDER_CARD).
//
// The driver is polled: it declares no interrupt, runs every request to its
// end inside the start-I/O call and busy-waits on the chip's status bits.
// Freestanding code for the kernel: no run-time library, heap, exceptions or
// static constructors.
#include "miniport_runtime.h"
#include "core5380.h"
#include "zr27_card_keys.h"

namespace {

using namespace core5380;

// ---- registers beyond the core

enum : ULONG {
    kProbeIndex = 14,
    kProbeData = 15,
    kChipConfig = 0x1A,
    kIdentificationStatus = 0x1B,
};

const UCHAR kIcrKept = 0x9F;   // the writable bits of a read-back
const UCHAR kTransferEnded = 0x01;
const UCHAR kControlBlock = 0x40;
const UCHAR kConfig8Bit = 0x08, kConfigIdentify = 0x01;
const UCHAR kIdentified = 0x10;

enum : UCHAR {
    kPhaseDataOut = 0,
    kPhaseDataIn = 1,
    kPhaseCommand = 2,
    kPhaseStatus = 3,
    kPhaseMessageOut = 6,
    kPhaseMessageIn = 7,
};

const UCHAR kOwnId = 7;
const UCHAR kOwnIdBit = 1 << kOwnId;
const ULONG kBlock = 128;
const ULONG kReqPolls = 9000000;
const ULONG kAccessiblePolls = 10000;
const ULONG kArbitrationPolls = 10000;
const ULONG kArbitrationAttempts = 10;
const ULONG kHostBufferCyclePolls = 1000000;
// The host buffer wait ends with the REQ wait's 9 seconds.
const ULONG kHostBufferCycles = kReqPolls / kHostBufferCyclePolls;
const ULONG kCompareBufferSize = 4096;

#if defined(VESK_OLDER_CARD)
const ULONG kCardRange = 16;
// The DTC436 test reaches offsets 0x1A and 0x1B: the probe maps more.
const ULONG kProbeRange = 32;
const ULONG kProgramInBelow = 128;
const ULONG kGroupBlocks = 2048;
#else
const ULONG kCardRange = 32;
const ULONG kProbeRange = 32;
const ULONG kProgramInBelow = 256;
const ULONG kGroupBlocks = 128;
#endif

#if defined(VESK_WIN9X)
const ULONG kSelectionPolls = 250;
const ULONG kSelectionPollDelay = 1000;
#else
const ULONG kSelectionPolls = 25000;
const ULONG kSelectionPollDelay = 10;
#endif

struct CardAddress {
    USHORT address;
    UCHAR code;
};

#if defined(VESK_OLDER_CARD)
const CardAddress CardSet[] = {{0x280, 0}, {0x290, 0}, {0x310, 0}, {0x330, 0}, {0x340, 0},
                               {0x348, 0}, {0x350, 0}, {0x300, 0}, {0, 0}};
#else
const CardAddress CardSet[] = {{0x340, 7}, {0x320, 6}, {0x220, 0}, {0x240, 1}, {0x280, 2},
                               {0x2A0, 3}, {0x2C0, 4}, {0x300, 5}, {0, 0}};
#endif

struct DeviceExtension {
    PUCHAR base;
    UCHAR ownId;
};

struct LogicalUnitExtension {
    PSCSI_REQUEST_BLOCK activeSrb;
};

// ---- driver-wide state: one card, one request at a time

ULONG adapterCount = 0;   // the HwContext given to the port driver
UCHAR cStatusByte = 0;
UCHAR cMessageInByte = 0;
UCHAR cMessageOutByte = 0x80;   // IDENTIFY, logical unit 0, no disconnection
ULONG ProcessDataLength = 0;
ULONG RemainDataLength = 0;
PUCHAR StoreDataBuffer = nullptr;
#if !defined(VESK_OLDER_CARD)
BOOLEAN bUse16Bit = TRUE;
BOOLEAN bCheck8bit16bit = FALSE;
UCHAR CompareBuffer[kCompareBufferSize];
#endif

// ---- timing and chip access

void DelayMicroSecond(ULONG microseconds)
{
    ScsiPortStallExecution(microseconds);
}

void IoDelay()
{
    DelayMicroSecond(1);
}

#if !defined(VESK_OLDER_CARD)
void DisableInterrupts()
{
    __asm__ __volatile__("cli" ::: "memory");
}

void EnableInterrupts()
{
    __asm__ __volatile__("sti" ::: "memory");
}
#endif

// Waits for the chip to accept a register access; the access follows either way.
void WaitChipAccessible(DeviceExtension* ext)
{
    for (ULONG i = 0; i < kAccessiblePolls; ++i) {
        if (ScsiPortReadPortUchar(ext->base + kChipStatus) & kChipAccessible)
            return;
        IoDelay();
    }
}

#if defined(VESK_OLDER_CARD)
void Wait53C400Accessible(DeviceExtension* ext) { WaitChipAccessible(ext); }
#define WaitAccessible Wait53C400Accessible
#else
void WaitDTC436Accessible(DeviceExtension* ext) { WaitChipAccessible(ext); }
#define WaitAccessible WaitDTC436Accessible
#endif

UCHAR ReadRegister(DeviceExtension* ext, ULONG reg)
{
    WaitAccessible(ext);
    return ScsiPortReadPortUchar(ext->base + reg);
}

void WriteRegister(DeviceExtension* ext, ULONG reg, UCHAR value)
{
    WaitAccessible(ext);
    ScsiPortWritePortUchar(ext->base + reg, value);
}

UCHAR KeptInitiatorCommand(DeviceExtension* ext)
{
    return ReadRegister(ext, kInitiatorCommand) & kIcrKept;
}

UCHAR CurrentPhase(DeviceExtension* ext)
{
    return (ReadRegister(ext, kBusStatus) >> 2) & 7;
}

// Polls a register, 1 microsecond apart, until (value & mask) == wanted.
BOOLEAN WaitRegister(DeviceExtension* ext, ULONG reg, UCHAR mask, UCHAR wanted, ULONG polls)
{
    for (ULONG i = 0; i < polls; ++i) {
        if ((ReadRegister(ext, reg) & mask) == wanted)
            return TRUE;
        IoDelay();
    }
    return FALSE;
}

BOOLEAN WaitForReq(DeviceExtension* ext)
{
    return WaitRegister(ext, kBusStatus, kBusReq, kBusReq, kReqPolls);
}

BOOLEAN WaitForReqDrop(DeviceExtension* ext)
{
    return WaitRegister(ext, kBusStatus, kBusReq, 0, kReqPolls);
}

// ---- resets

void ResetChipRegisters(DeviceExtension* ext)
{
    WriteRegister(ext, kOutputData, 0);
    DelayMicroSecond(5);
    WriteRegister(ext, kInitiatorCommand, 0);
    DelayMicroSecond(5);
    WriteRegister(ext, kMode, 0);
    DelayMicroSecond(5);
    WriteRegister(ext, kTargetCommand, 0);
    ReadRegister(ext, kBusStatus);
    ReadRegister(ext, kBusAndStatus);
}

void PulseChipReset(DeviceExtension* ext, ULONG microseconds)
{
    WriteRegister(ext, kChipControl, kControlReset);
    DelayMicroSecond(microseconds);
    WriteRegister(ext, kChipControl, 0);
    DelayMicroSecond(microseconds);
}

#if defined(VESK_OLDER_CARD)
void Reset53C400(DeviceExtension* ext)
{
    PulseChipReset(ext, 5);
    ResetChipRegisters(ext);
}
#define ResetChip Reset53C400

void ResetSCSIBus(DeviceExtension* ext)
{
    WriteRegister(ext, kInitiatorCommand, kIcrRst);
    DelayMicroSecond(10);
    WriteRegister(ext, kInitiatorCommand, 0);
    DelayMicroSecond(10);
    PulseChipReset(ext, 10);
    Reset53C400(ext);
}
#else
void ResetDTC436(DeviceExtension* ext)
{
    PulseChipReset(ext, 5);
    ResetChipRegisters(ext);
}
#define ResetChip ResetDTC436

void ResetSCSIBus(DeviceExtension* ext)
{
    WriteRegister(ext, kInitiatorCommand, kIcrRst);
    DelayMicroSecond(10);
    WriteRegister(ext, kInitiatorCommand, 0);
    DelayMicroSecond(10);
    ResetDTC436(ext);
    // The devices on the bus settle for five seconds.
    for (ULONG i = 0; i < 5000; ++i)
        DelayMicroSecond(1000);
}
#endif

// ---- finding the card

#if !defined(VESK_OLDER_CARD)
BOOLEAN MemoryComp(const UCHAR* a, const UCHAR* b, ULONG length)
{
    for (ULONG i = 0; i < length; ++i)
        if (a[i] != b[i])
            return FALSE;
    return TRUE;
}
#endif

BOOLEAN IsDTC436Present(DeviceExtension* ext)
{
    static const UCHAR kProbeIndexes[3] = {0x00, 0x3F, 0x40};
    static const UCHAR kProbeValues[3] = {0x12, 0x34, 0x56};
    for (ULONG pass = 0; pass < 10; ++pass) {
        WriteRegister(ext, kChipControl, kControlReset | kControlBlock);
        if (ReadRegister(ext, kChipStatus) != 0x80)
            return FALSE;
        WriteRegister(ext, kChipControl, kControlBlock);
        if (ReadRegister(ext, kChipStatus) != 0xC0)
            return FALSE;

        for (ULONG i = 0; i < 3; ++i) {
            WriteRegister(ext, kProbeIndex, kProbeIndexes[i]);
            WriteRegister(ext, kProbeData, kProbeValues[i]);
        }
        for (ULONG i = 3; i-- > 0;) {
            WriteRegister(ext, kProbeIndex, kProbeIndexes[i]);
            if (ReadRegister(ext, kProbeData) != kProbeValues[i])
                return FALSE;
        }

        for (ULONG round = 0; round < 2; ++round) {
            const BOOLEAN withKey = round == 1;
            WriteRegister(ext, kChipConfig, ReadRegister(ext, kChipConfig) | kConfigIdentify);
            for (ULONG i = 0; i < ZR27_DTC436_KEY_LENGTH; ++i) {
                WriteRegister(ext, kProbeIndex, static_cast<UCHAR>(i));
                const UCHAR key = kDtc436IdentificationKey[i];
                WriteRegister(ext, kProbeData, withKey ? key : static_cast<UCHAR>(~key));
            }
            WriteRegister(ext, kChipConfig, ReadRegister(ext, kChipConfig) & ~kConfigIdentify);
            const BOOLEAN identified = (ReadRegister(ext, kIdentificationStatus) & kIdentified) != 0;
            if (identified != withKey)
                return FALSE;
        }
    }
    return TRUE;
}

#if defined(VESK_OLDER_CARD)
BOOLEAN Is53C400Present(DeviceExtension* ext)
{
    WriteRegister(ext, kChipControl, kControlReset);
    if (!WaitRegister(ext, kChipStatus, 0xFF, kControlReset, 1000))
        return FALSE;
    if (ReadRegister(ext, kOutputData) != 0 || ReadRegister(ext, kMode) != 0 ||
        ReadRegister(ext, kInitiatorCommand) != 0)
        return FALSE;
    for (ULONG attempt = 0; attempt < 10; ++attempt) {
        WriteRegister(ext, kOutputData, 0x80);
        WriteRegister(ext, kMode, kModeArbitrate);
        if (WaitRegister(ext, kInitiatorCommand, kIcrArbitrating, kIcrArbitrating, 1000)) {
            WriteRegister(ext, kChipControl, kControlReset);
            return TRUE;
        }
    }
    return FALSE;
}

BOOLEAN ProgramAddressOK(DeviceExtension* ext)
{
    return Is53C400Present(ext) && !IsDTC436Present(ext);
}
#else
BOOLEAN IsThisAddressAvailable(PUCHAR base)
{
    for (ULONG pass = 0; pass < 10; ++pass) {
        for (ULONG offset = 1; offset < 32; ++offset) {
            if (offset == 16)
                continue;
            if (ScsiPortReadPortUchar(base + offset) != 0xFF)
                return FALSE;
        }
    }
    return TRUE;
}

void WriteUnlockSequence(PUCHAR port379, PUCHAR port779)
{
    ScsiPortWritePortUchar(port779, kZr27UnlockSequence[0]);
    for (ULONG i = 1; i < ZR27_UNLOCK_LENGTH; ++i)
        ScsiPortWritePortUchar(port379, kZr27UnlockSequence[i]);
}

void ClearZR27CardSet(PUCHAR port379, PUCHAR port779)
{
    DisableInterrupts();
    WriteUnlockSequence(port379, port779);
    ScsiPortWritePortUchar(port379, kZr27ClearCommand);
    EnableInterrupts();
}

BOOLEAN SetZR27CardAddress(PUCHAR base, PUCHAR port379, PUCHAR port779, UCHAR code)
{
    for (ULONG attempt = 0; attempt < 100; ++attempt) {
        DisableInterrupts();
        WriteUnlockSequence(port379, port779);
        ScsiPortWritePortUchar(port379, static_cast<UCHAR>(code | 0x80));
        EnableInterrupts();
        if (!IsThisAddressAvailable(base))
            return TRUE;
    }
    return FALSE;
}

BOOLEAN ProgramAddressOK(DeviceExtension* ext, PUCHAR port379, PUCHAR port779, UCHAR code)
{
    ClearZR27CardSet(port379, port779);
    if (!IsThisAddressAvailable(ext->base))
        return FALSE;
    if (!SetZR27CardAddress(ext->base, port379, port779, code))
        return FALSE;
    return IsDTC436Present(ext);
}
#endif

PUCHAR MapPorts(DeviceExtension* ext, PPORT_CONFIGURATION_INFORMATION config, ULONG address, ULONG length)
{
    return static_cast<PUCHAR>(ScsiPortGetDeviceBase(ext, config->AdapterInterfaceType, config->SystemIoBusNumber,
                                                     ScsiPortConvertUlongToPhysicalAddress(address), length, TRUE));
}

void UnmapPorts(DeviceExtension* ext, PUCHAR mapped)
{
    if (mapped)
        ScsiPortFreeDeviceBase(ext, mapped);
}

void FillConfiguration(PPORT_CONFIGURATION_INFORMATION config, ULONG address)
{
    ACCESS_RANGE& range = (*config->AccessRanges)[0];
    range.RangeStart = ScsiPortConvertUlongToPhysicalAddress(address);
    range.RangeLength = kCardRange;
    range.RangeInMemory = FALSE;
    config->BusInterruptLevel = 0;
    config->NumberOfBuses = 1;
    config->InitiatorBusId[0] = kOwnId;
    config->MaximumTransferLength = 0xFFFFFF;
}

ULONG NTAPI VeskHwFindAdapter(PVOID HwDeviceExtension, PVOID HwContext, PVOID BusInformation, PCHAR ArgumentString,
                              PPORT_CONFIGURATION_INFORMATION ConfigInfo, PBOOLEAN Again)
{
    auto* ext = static_cast<DeviceExtension*>(HwDeviceExtension);
    auto* context = static_cast<ULONG*>(HwContext);
    for (ULONG i = 0; CardSet[i].address != 0; ++i) {
        const ULONG address = CardSet[i].address;
        PUCHAR base = MapPorts(ext, ConfigInfo, address, kProbeRange);
#if defined(VESK_OLDER_CARD)
        if (base) {
            ext->base = base;
            *Again = FALSE;
            if (ProgramAddressOK(ext)) {
#else
        PUCHAR port379 = MapPorts(ext, ConfigInfo, ZR27_PROGRAM_PORT, 1);
        PUCHAR port779 = MapPorts(ext, ConfigInfo, ZR27_FIRST_UNLOCK_PORT, 1);
        if (base && port379 && port779) {
            ext->base = base;
            *Again = FALSE;
            if (ProgramAddressOK(ext, port379, port779, CardSet[i].code)) {
                UnmapPorts(ext, port379);
                UnmapPorts(ext, port779);
#endif
                FillConfiguration(ConfigInfo, address);
                ext->ownId = kOwnId;
                if (context)
                    *context = i;
                return SP_RETURN_FOUND;
            }
        }
        UnmapPorts(ext, base);
#if !defined(VESK_OLDER_CARD)
        UnmapPorts(ext, port379);
        UnmapPorts(ext, port779);
#endif
    }
    ext->base = nullptr;
    *Again = FALSE;
    if (context)
        *context = 0;
    return SP_RETURN_NOT_FOUND;
}

// ---- arbitration and selection

BOOLEAN LostArbitration(DeviceExtension* ext)
{
    return (ReadRegister(ext, kInitiatorCommand) & kIcrLostArbitration) != 0;
}

BOOLEAN WaitArbitrationInProgress(DeviceExtension* ext)
{
    return WaitRegister(ext, kInitiatorCommand, kIcrArbitrating, kIcrArbitrating, kArbitrationPolls);
}

BOOLEAN WonArbitration(DeviceExtension* ext)
{
    if (LostArbitration(ext))
        return FALSE;
#if !defined(VESK_OLDER_CARD)
    DelayMicroSecond(3);
    if (LostArbitration(ext))
        return FALSE;
#endif
    // Another id on the data lines (a higher one wins) tries again.
    if (ReadRegister(ext, kOutputData) > kOwnIdBit)
        return FALSE;
    return !LostArbitration(ext);
}

void StartSelection(DeviceExtension* ext, UCHAR targetId)
{
    const UCHAR ids = static_cast<UCHAR>(kOwnIdBit | (1 << targetId));
    WriteRegister(ext, kInitiatorCommand, KeptInitiatorCommand(ext) | kIcrBsy | kIcrSel);
#if defined(VESK_OLDER_CARD)
    WriteRegister(ext, kOutputData, ids);
    WriteRegister(ext, kInitiatorCommand, KeptInitiatorCommand(ext) | kIcrDataBus | kIcrAtn);
    WriteRegister(ext, kMode, ReadRegister(ext, kMode) & ~kModeArbitrate);
#else
    WriteRegister(ext, kMode, ReadRegister(ext, kMode) & ~(kModeArbitrate | 0x40 | 0x80));
    WriteRegister(ext, kTargetCommand, 0);
    WriteRegister(ext, kOutputData, ids);
    WriteRegister(ext, kInitiatorCommand, KeptInitiatorCommand(ext) | kIcrDataBus | kIcrAtn | kIcrBsy);
#endif
    WriteRegister(ext, kSelectEnable, 0);
    WriteRegister(ext, kInitiatorCommand, KeptInitiatorCommand(ext) & ~kIcrBsy);
}

BOOLEAN ScsiArbitrationAndSelection(DeviceExtension* ext, UCHAR targetId)
{
    for (ULONG attempt = 0; attempt < kArbitrationAttempts; ++attempt) {
        WriteRegister(ext, kOutputData, kOwnIdBit);
        WriteRegister(ext, kMode, kModeArbitrate);
        IoDelay();
        if (!WaitArbitrationInProgress(ext) || !WonArbitration(ext))
            continue;
        StartSelection(ext, targetId);
        for (ULONG i = 0; i < kSelectionPolls; ++i) {
            if (ReadRegister(ext, kBusStatus) & kBusBsy) {
                // Keep ATN for the IDENTIFY message.
                WriteRegister(ext, kInitiatorCommand, KeptInitiatorCommand(ext) & ~(kIcrSel | kIcrDataBus));
                return TRUE;
            }
            DelayMicroSecond(kSelectionPollDelay);
        }
        return FALSE;
    }
    return FALSE;
}

// ---- phases

BOOLEAN ExpectPhase(DeviceExtension* ext, UCHAR phase)
{
    WriteRegister(ext, kTargetCommand, phase);
    if (!WaitForReq(ext))
        return FALSE;
    return CurrentPhase(ext) == phase;
}

// The bus stays in `phase` with REQ asserted for the next byte.
BOOLEAN NextByteInPhase(DeviceExtension* ext, UCHAR phase, BOOLEAN* ok)
{
    if (!WaitForReq(ext)) {
        *ok = FALSE;
        return FALSE;
    }
    return CurrentPhase(ext) == phase;
}

BOOLEAN HandshakeIn(DeviceExtension* ext, UCHAR* byte)
{
    *byte = ReadRegister(ext, kOutputData);
    WriteRegister(ext, kInitiatorCommand, KeptInitiatorCommand(ext) | kIcrAck);
    const BOOLEAN dropped = WaitForReqDrop(ext);
    WriteRegister(ext, kInitiatorCommand, KeptInitiatorCommand(ext) & ~kIcrAck);
    return dropped;
}

BOOLEAN HandshakeOut(DeviceExtension* ext, UCHAR byte, BOOLEAN releaseAtn)
{
    WriteRegister(ext, kOutputData, byte);
    WriteRegister(ext, kInitiatorCommand, KeptInitiatorCommand(ext) | kIcrDataBus);
    if (releaseAtn) {
        WriteRegister(ext, kInitiatorCommand, KeptInitiatorCommand(ext) & 0x1D);
        DelayMicroSecond(1);
    }
    WriteRegister(ext, kInitiatorCommand, KeptInitiatorCommand(ext) | kIcrAck);
    const BOOLEAN dropped = WaitForReqDrop(ext);
    WriteRegister(ext, kInitiatorCommand, KeptInitiatorCommand(ext) & ~kIcrAck);
    WriteRegister(ext, kInitiatorCommand, KeptInitiatorCommand(ext) & ~kIcrDataBus);
    return dropped;
}

BOOLEAN ScsiCommand(DeviceExtension* ext, PSCSI_REQUEST_BLOCK srb)
{
    if (!ExpectPhase(ext, kPhaseCommand))
        return FALSE;
    for (ULONG i = 0; i < srb->CdbLength; ++i) {
        if (i > 0 && !WaitForReq(ext))
            return FALSE;
        if (!HandshakeOut(ext, srb->Cdb[i], FALSE))
            return FALSE;
    }
    return TRUE;
}

BOOLEAN ScsiMessageOut(DeviceExtension* ext)
{
    if (!ExpectPhase(ext, kPhaseMessageOut))
        return FALSE;
    return HandshakeOut(ext, cMessageOutByte, TRUE);
}

BOOLEAN ScsiMessageIn(DeviceExtension* ext)
{
    if (!ExpectPhase(ext, kPhaseMessageIn))
        return FALSE;
    return HandshakeIn(ext, &cMessageInByte);
}

BOOLEAN ScsiStatus(DeviceExtension* ext, PSCSI_REQUEST_BLOCK srb)
{
    if (!ExpectPhase(ext, kPhaseStatus))
        return FALSE;
    if (!HandshakeIn(ext, &cStatusByte))
        return FALSE;
    srb->ScsiStatus = cStatusByte;
    if (cStatusByte == 0x00)
        srb->SrbStatus = SRB_STATUS_SUCCESS;
    else if (cStatusByte == 0x02 || cStatusByte == 0x10)
        srb->SrbStatus = SRB_STATUS_ERROR;
    else
        srb->SrbStatus = SRB_STATUS_BUSY;
    return TRUE;
}

BOOLEAN ProgramOut(DeviceExtension* ext)
{
    BOOLEAN ok = TRUE;
    do {
        UCHAR byte = 0;
        if (RemainDataLength > 0) {
            byte = *StoreDataBuffer++;
            --RemainDataLength;
        }
        if (!HandshakeOut(ext, byte, FALSE))
            return FALSE;
        ++ProcessDataLength;
    } while (NextByteInPhase(ext, kPhaseDataOut, &ok));
    RemainDataLength = 0;
    return ok;
}

BOOLEAN ScsiDataOut(DeviceExtension* ext)
{
    if (!ExpectPhase(ext, kPhaseDataOut))
        return FALSE;
    return ProgramOut(ext);
}

// Byte by byte while the bus stays in data in; bytes past the buffer are dropped.
BOOLEAN ProgramIn(DeviceExtension* ext)
{
    BOOLEAN ok = TRUE;
    while (NextByteInPhase(ext, kPhaseDataIn, &ok)) {
        UCHAR byte = 0;
        if (!HandshakeIn(ext, &byte))
            return FALSE;
        if (RemainDataLength > 0) {
            *StoreDataBuffer++ = byte;
            --RemainDataLength;
        }
        ++ProcessDataLength;
    }
    return ok;
}

void ReadHostBuffer(DeviceExtension* ext, ULONG bytes)
{
    WaitAccessible(ext);
#if defined(VESK_OLDER_CARD)
    ScsiPortReadPortBufferUchar(ext->base + kHostBuffer, StoreDataBuffer, bytes);
#else
    if (bUse16Bit)
        ScsiPortReadPortBufferUshort(reinterpret_cast<PUSHORT>(ext->base + kHostBuffer),
                                     reinterpret_cast<PUSHORT>(StoreDataBuffer),
                                     (bytes + 1) / 2);
    else
        ScsiPortReadPortBufferUchar(ext->base + kHostBuffer, StoreDataBuffer, bytes);
#endif
}

enum class HostBuffer { Ready, Ended, Stuck };

HostBuffer WaitHostBuffer(DeviceExtension* ext)
{
#if defined(VESK_OLDER_CARD)
    if (WaitRegister(ext, kChipStatus, kHostBufferNotReady, 0, kReqPolls))
        return HostBuffer::Ready;
    if (ReadRegister(ext, kChipStatus) & kTransferEnded) {
        ReadRegister(ext, kBusAndStatus);
        return HostBuffer::Ended;
    }
    return HostBuffer::Stuck;
#else
    for (ULONG cycle = 0; cycle < kHostBufferCycles; ++cycle) {
        if (WaitRegister(ext, kChipStatus, kHostBufferNotReady, 0, kHostBufferCyclePolls))
            return HostBuffer::Ready;
        const UCHAR status = ReadRegister(ext, kChipStatus);
        if ((status & (kChipAccessible | kTransferEnded)) == (kChipAccessible | kTransferEnded))
            return HostBuffer::Ended;
    }
    return HostBuffer::Stuck;
#endif
}

// The target stopped inside a block: take the bytes the buffer holds.
void ReadResidual(DeviceExtension* ext)
{
    WriteRegister(ext, kResidualCount, kResidualSelect);
    ULONG count = ReadRegister(ext, kResidualCount);
    WriteRegister(ext, kResidualCount, kResidualDeselect);
    // The register can read up to 255; the block holds at most 128.
    if (count > kBlock)
        count = kBlock;
    ReadHostBuffer(ext, count);
    StoreDataBuffer += count;
    ProcessDataLength += count;
    RemainDataLength = 0;
}

void EndBlockInput(DeviceExtension* ext)
{
    WriteRegister(ext, kMode, 0);
    ReadRegister(ext, kResetInterrupt);
}

BOOLEAN DMAIn(DeviceExtension* ext)
{
    WriteRegister(ext, kTargetCommand, kPhaseDataIn);
    for (;;) {
#if !defined(VESK_OLDER_CARD)
        WriteRegister(ext, kChipControl, kControlBlock);
        WriteRegister(ext, kMode, kModeDma | kModeEndOfProcess);
        WriteRegister(ext, kStartDmaReceive, 0);
        WriteRegister(ext, kInitiatorCommand, kIcrDataBus);
#else
        WriteRegister(ext, kMode, 0x3A);
        WriteRegister(ext, kStartDmaReceive, 0);
#endif
        ULONG blocks;
        if (RemainDataLength >= kGroupBlocks * kBlock) {
            blocks = kGroupBlocks;
        } else {
            blocks = RemainDataLength / kBlock;
        }
#if defined(VESK_OLDER_CARD)
        WriteRegister(ext, kBlockCounterHigh, static_cast<UCHAR>((blocks >> 8) << 4));
        WriteRegister(ext, kBlockCounterLow, static_cast<UCHAR>(blocks & 0xFF));
#else
        WriteRegister(ext, kBlockCounterLow, static_cast<UCHAR>(blocks == kGroupBlocks ? 0 : blocks));
#endif
        RemainDataLength -= blocks * kBlock;
        for (ULONG b = 0; b < blocks; ++b) {
            const HostBuffer state = WaitHostBuffer(ext);
            if (state == HostBuffer::Ended) {
                ReadResidual(ext);
                EndBlockInput(ext);
                return TRUE;
            }
            if (state == HostBuffer::Stuck) {
                EndBlockInput(ext);
                return FALSE;
            }
            ReadHostBuffer(ext, kBlock);
            StoreDataBuffer += kBlock;
            ProcessDataLength += kBlock;
        }
        if (RemainDataLength <= kBlock)
            break;
        EndBlockInput(ext);
    }
    EndBlockInput(ext);
    return TRUE;
}

BOOLEAN ScsiDataIn(DeviceExtension* ext)
{
    if (!ExpectPhase(ext, kPhaseDataIn))
        return FALSE;
    if (RemainDataLength < kProgramInBelow)
        return ProgramIn(ext);
    if (!DMAIn(ext))
        return FALSE;
    return ProgramIn(ext);
}

// ---- requests

void AfterDataPhase(PSCSI_REQUEST_BLOCK srb, ULONG requested)
{
    // Bytes read and dropped count in ProcessDataLength; the caller is told
    // at most what its buffer holds.
    srb->DataTransferLength = ProcessDataLength < requested ? ProcessDataLength : requested;
    srb->SrbStatus = ProcessDataLength == requested ? SRB_STATUS_SUCCESS : SRB_STATUS_DATA_OVERRUN;
}

void VeskStartExecution(DeviceExtension* ext, PSCSI_REQUEST_BLOCK srb)
{
    srb->SrbStatus = SRB_STATUS_SUCCESS;
    srb->ScsiStatus = 4;
    ProcessDataLength = 0;
    RemainDataLength = srb->DataTransferLength;
    StoreDataBuffer = static_cast<PUCHAR>(srb->DataBuffer);
    const ULONG requested = srb->DataTransferLength;

    if ((srb->Cdb[1] >> 5) != 0) {
        srb->SrbStatus = SRB_STATUS_SELECTION_TIMEOUT;
        return;
    }
#if !defined(VESK_OLDER_CARD)
    WriteRegister(ext, kChipConfig, bUse16Bit ? 0 : kConfig8Bit);
#endif
    WriteRegister(ext, kChipControl, kControlBlock);
    DelayMicroSecond(5);
    if (!ScsiArbitrationAndSelection(ext, srb->TargetId)) {
        ResetChip(ext);
        srb->SrbStatus = SRB_STATUS_SELECTION_TIMEOUT;
        return;
    }

    BOOLEAN ok = TRUE;
    for (BOOLEAN done = FALSE; ok && !done;) {
        if (!WaitForReq(ext)) {
            ok = FALSE;
            break;
        }
        switch (CurrentPhase(ext)) {
        case kPhaseDataOut:
            ok = ScsiDataOut(ext);
            AfterDataPhase(srb, requested);
            break;
        case kPhaseDataIn:
            ok = ScsiDataIn(ext);
            AfterDataPhase(srb, requested);
            break;
        case kPhaseCommand:
            ok = ScsiCommand(ext, srb);
            break;
        case kPhaseStatus:
            ok = ScsiStatus(ext, srb);
            break;
        case kPhaseMessageOut:
            ok = ScsiMessageOut(ext);
            break;
        case kPhaseMessageIn:
            ok = ScsiMessageIn(ext);
            done = TRUE;
            break;
        default:
            ok = FALSE;
            break;
        }
    }
    if (!ok) {
        srb->SrbStatus = SRB_STATUS_ERROR;
        srb->ScsiStatus = 4;
        ResetSCSIBus(ext);
    } else {
        ResetChip(ext);
    }
}

#if !defined(VESK_OLDER_CARD)
// The first INQUIRY that moves a comparison's worth of data runs again with
// 8-bit reads; 16-bit reads stay only when both runs gave the same bytes. A
// READ is not repeatable (the scanner hands out the next data), so only
// INQUIRY serves.
void CheckTransferWidth(DeviceExtension* ext, PSCSI_REQUEST_BLOCK srb, ULONG requested)
{
    if (bCheck8bit16bit || srb->Cdb[0] != SCSIOP_INQUIRY)
        return;
    if (ProcessDataLength < 128 || ProcessDataLength > kCompareBufferSize)
        return;
    if (SRB_STATUS(srb->SrbStatus) != SRB_STATUS_SUCCESS)
        return;
    const ULONG length = srb->DataTransferLength;
    memcpy(CompareBuffer, srb->DataBuffer, length);
    bUse16Bit = FALSE;
    srb->DataTransferLength = requested;
    VeskStartExecution(ext, srb);
    if (SRB_STATUS(srb->SrbStatus) != SRB_STATUS_SUCCESS)
        return;
    bCheck8bit16bit = TRUE;
    bUse16Bit = srb->DataTransferLength == length &&
                MemoryComp(CompareBuffer, static_cast<const UCHAR*>(srb->DataBuffer), length);
}
#endif

BOOLEAN NTAPI VeskHwResetBus(PVOID HwDeviceExtension, ULONG PathId)
{
    auto* ext = static_cast<DeviceExtension*>(HwDeviceExtension);
    ScsiPortCompleteRequest(ext, static_cast<UCHAR>(PathId), SP_UNTAGGED, SP_UNTAGGED, SRB_STATUS_BUS_RESET);
    ResetSCSIBus(ext);
    ScsiPortNotification(NextRequest, ext);
    return TRUE;
}

BOOLEAN NTAPI VeskHwStartIo(PVOID HwDeviceExtension, PSCSI_REQUEST_BLOCK Srb)
{
    auto* ext = static_cast<DeviceExtension*>(HwDeviceExtension);
    auto* lu = static_cast<LogicalUnitExtension*>(
        ScsiPortGetLogicalUnit(ext, Srb->PathId, Srb->TargetId, Srb->Lun));
    switch (Srb->Function) {
    case SRB_FUNCTION_EXECUTE_SCSI: {
        if (lu)
            lu->activeSrb = Srb;
        const ULONG requested = Srb->DataTransferLength;
        VeskStartExecution(ext, Srb);
#if !defined(VESK_OLDER_CARD)
        CheckTransferWidth(ext, Srb, requested);
#else
        (void)requested;
#endif
        if (lu)
            lu->activeSrb = nullptr;
        ScsiPortNotification(RequestComplete, ext, Srb);
        break;
    }
    case SRB_FUNCTION_ABORT_COMMAND:
        Srb->SrbStatus = SRB_STATUS_ABORT_FAILED;
        ScsiPortNotification(RequestComplete, ext, Srb);
        break;
    case SRB_FUNCTION_RESET_BUS:
        VeskHwResetBus(ext, Srb->PathId);
        Srb->SrbStatus = SRB_STATUS_SUCCESS;
        break;
    default:
        Srb->SrbStatus = SRB_STATUS_INVALID_REQUEST;
        ScsiPortNotification(RequestComplete, ext, Srb);
        break;
    }
    ScsiPortNotification(NextRequest, ext);
    return TRUE;
}

BOOLEAN NTAPI VeskHwInitialize(PVOID HwDeviceExtension)
{
    auto* ext = static_cast<DeviceExtension*>(HwDeviceExtension);
    ScsiPortNotification(ResetDetected, ext);
    ResetChip(ext);
    ResetSCSIBus(ext);
    ResetChip(ext);
    ext->ownId = kOwnId;
    return TRUE;
}

BOOLEAN NTAPI VeskHwAdapterState(PVOID HwDeviceExtension, PVOID Context, BOOLEAN SaveState)
{
    return TRUE;
}

}  // namespace

extern "C" ULONG NTAPI DriverEntry(PVOID DriverObject, PVOID Argument2)
{
    HW_INITIALIZATION_DATA hw;
    StartInitializationData(hw, Isa, sizeof(DeviceExtension), sizeof(LogicalUnitExtension), 1);
    hw.HwInitialize = VeskHwInitialize;
    hw.HwStartIo = VeskHwStartIo;
    hw.HwFindAdapter = VeskHwFindAdapter;
    hw.HwResetBus = VeskHwResetBus;
    hw.HwAdapterState = VeskHwAdapterState;
#if !defined(VESK_WIN9X)
    hw.NeedPhysicalAddresses = TRUE;
#endif
    adapterCount = 0;
    return ScsiPortInitialize(DriverObject, Argument2, &hw, &adapterCount);
}

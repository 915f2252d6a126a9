// The SCSIPORT.SYS stand-in's test face. The stand-in is a user-mode DLL
// named SCSIPORT.SYS exporting the port driver's services to a miniport
// image loaded into the test program; these extra exports load an image,
// attach simulated hardware to its I/O port space, run requests and read
// what happened. A program binds them at run time (SCSIPORT.SYS must be
// loaded as the program's own native copy, see scsiport_test_setup.h).
// Loaded by a miniport the system started for its service (a kernel host),
// the stand-in attaches the cards of the prefix's "vesksim.ini" and gives
// its adapter a port device instead.
#pragma once

#include <windows.h>

#include <cstdint>
#include <type_traits>

namespace sim {
class IoDevice;
}

struct _SCSI_REQUEST_BLOCK;

// Kinds of log entries.
enum ScsiPortSimEventKind : uint32_t {
    kSimEventCall = 1,          // code: entry point (ScsiPortSimEntry), value: its answer
    kSimEventNotification = 2,  // code: notification type, value: SRB status for RequestComplete
    kSimEventCompletion = 3,    // code: SRB status, value: target << 8 | lun
    kSimEventErrorLog = 4,      // code: error code, value: unique id
    kSimEventDebugText = 5,     // text
    kSimEventPortRead = 6,      // code: port, value: byte (traced only)
    kSimEventPortWrite = 7,
    kSimEventInterruptFlag = 8, // value: 1 enabled (sti), 0 disabled (cli)
    kSimEventViolation = 9,     // text says what
    kSimEventTimeout = 10,      // code: target
    kSimEventMap = 11,          // code: address, value: length
    kSimEventUnmap = 12,        // code: address
};

enum ScsiPortSimEntry : uint32_t {
    kSimEntryDriverEntry = 1,
    kSimEntryFindAdapter = 2,
    kSimEntryInitialize = 3,
    kSimEntryStartIo = 4,
    kSimEntryResetBus = 5,
    kSimEntryAdapterState = 6,
    kSimEntryInterrupt = 7,
};

struct ScsiPortSimEvent {
    uint32_t kind;
    uint32_t code;
    uint32_t value;
    uint32_t reserved;
    uint64_t time;   // virtual microseconds
    char text[120];
};
static_assert(sizeof(ScsiPortSimEvent) == 144);

// The registration the image made and the adapter it found.
struct ScsiPortSimAdapter {
    uint32_t registered;              // ScsiPortInitialize was called
    uint32_t found;                   // the find-adapter entry answered SP_RETURN_FOUND
    uint32_t interfaceType;
    uint32_t deviceExtensionSize;
    uint32_t luExtensionSize;
    uint32_t srbExtensionSize;
    uint32_t numberOfAccessRanges;
    uint8_t mapBuffers, needPhysicalAddresses, taggedQueuing, autoRequestSense;
    uint8_t multipleRequestPerLu, receiveEvent, hasInterrupt, hasDmaStarted;
    uint8_t hasAdapterState, numberOfBuses, initiatorId, reserved;
    uint32_t busInterruptLevel;
    uint32_t maximumTransferLength;
    uint32_t rangeStart;
    uint32_t rangeLength;
    uint32_t rangeInMemory;
    uint32_t context;                 // the 32-bit HwContext after the search
    uint32_t again;
    uint8_t present[8];               // a device answered the bus scan's INQUIRY
    uint8_t inquiry[8][36];
    uint32_t adapters;                // adapters found
    uint32_t interruptMode;
    uint32_t numberOfPhysicalBreaks;
    uint8_t scatterGather, master, dma32BitAddresses, configNeedPhysicalAddresses;
};

// The port device of a kernel host ("\\.\Scsi<n>:"), for a class driver in
// another process: the adapter (output: ScsiPortSimAdapter) and one request
// (a ScsiPortDeviceRequest followed by its data, both ways).
constexpr uint32_t kScsiPortDeviceAdapter = 0x00042000;
constexpr uint32_t kScsiPortDeviceExecute = 0x00042004;

struct ScsiPortDeviceRequest {
    uint8_t targetId;
    uint8_t lun;
    uint8_t cdbLength;
    uint8_t senseLength;      // room for sense; answered: the bytes fetched
    uint32_t srbFlags;        // data direction, DISABLE_AUTOSENSE
    uint32_t dataLength;      // bytes after the record; answered: bytes moved
    uint32_t timeOutValue;
    uint8_t srbStatus;        // answered
    uint8_t scsiStatus;       // answered
    uint8_t reserved[2];
    uint8_t cdb[16];
    uint8_t sense[256];
};
static_assert(sizeof(ScsiPortDeviceRequest) == 292);

// Load flags.
constexpr uint32_t kSimLoadWindows9x = 1;   // the 9x port driver: HwAdapterState is called

using ScsiPortSimResetFn = void(WINAPI*)();
using ScsiPortSimAttachIoFn = void(WINAPI*)(sim::IoDevice* device);
using ScsiPortSimLoadFn = LONG(WINAPI*)(const char* image, uint32_t flags);
using ScsiPortSimExecuteFn = uint8_t(WINAPI*)(_SCSI_REQUEST_BLOCK* srb);
using ScsiPortSimResetBusFn = BOOL(WINAPI*)(uint32_t pathId);
using ScsiPortSimGetAdapterFn = BOOL(WINAPI*)(ScsiPortSimAdapter* adapter);
using ScsiPortSimReadLogFn = int(WINAPI*)(ScsiPortSimEvent* events, int count);
using ScsiPortSimClearLogFn = void(WINAPI*)();
using ScsiPortSimTracePortsFn = void(WINAPI*)(BOOL on);
using ScsiPortSimStallsFn = uint64_t(WINAPI*)(uint32_t microseconds);
using ScsiPortSimClockFn = uint64_t(WINAPI*)();
using ScsiPortSimStartFn = BOOL(WINAPI*)(_SCSI_REQUEST_BLOCK* srb);
using ScsiPortSimWaitFn = uint8_t(WINAPI*)(_SCSI_REQUEST_BLOCK* srb);
using ScsiPortSimAdvanceFn = void(WINAPI*)(uint32_t microseconds);
using ScsiPortSimAddPciFunctionFn = void(WINAPI*)(uint32_t bus, uint32_t slot, const uint8_t* header,
                                                  uint32_t rangeLength);
using ScsiPortSimUseAdapterFn = BOOL(WINAPI*)(uint32_t index);

// The stand-in's test exports, bound by name.
struct ScsiPortSim {
    HMODULE module = nullptr;
    ScsiPortSimResetFn reset = nullptr;
    ScsiPortSimAttachIoFn attachIo = nullptr;
    ScsiPortSimLoadFn load = nullptr;
    ScsiPortSimExecuteFn execute = nullptr;
    ScsiPortSimResetBusFn resetBus = nullptr;
    ScsiPortSimGetAdapterFn getAdapter = nullptr;
    ScsiPortSimReadLogFn readLog = nullptr;
    ScsiPortSimClearLogFn clearLog = nullptr;
    ScsiPortSimTracePortsFn tracePorts = nullptr;
    ScsiPortSimStallsFn stalls = nullptr;
    ScsiPortSimClockFn clock = nullptr;
    ScsiPortSimStartFn start = nullptr;
    ScsiPortSimWaitFn wait = nullptr;
    ScsiPortSimAdvanceFn advance = nullptr;
    ScsiPortSimAddPciFunctionFn addPciFunction = nullptr;
    ScsiPortSimUseAdapterFn useAdapter = nullptr;

    bool Bind()
    {
        module = LoadLibraryA("SCSIPORT.SYS");
        if (!module)
            return false;
        auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
                reinterpret_cast<void*>(GetProcAddress(module, name)));
            return fn != nullptr;
        };
        return get(reset, "ScsiPortSimReset") && get(attachIo, "ScsiPortSimAttachIo") &&
               get(load, "ScsiPortSimLoad") && get(execute, "ScsiPortSimExecute") &&
               get(resetBus, "ScsiPortSimResetBus") && get(getAdapter, "ScsiPortSimGetAdapter") &&
               get(readLog, "ScsiPortSimReadLog") && get(clearLog, "ScsiPortSimClearLog") &&
               get(tracePorts, "ScsiPortSimTracePorts") && get(stalls, "ScsiPortSimStalls") &&
               get(clock, "ScsiPortSimClock") && get(start, "ScsiPortSimStart") && get(wait, "ScsiPortSimWait") &&
               get(advance, "ScsiPortSimAdvance") && get(addPciFunction, "ScsiPortSimAddPciFunction") &&
               get(useAdapter, "ScsiPortSimUseAdapter");
    }
};

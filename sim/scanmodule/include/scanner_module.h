// The scanner-module contract: six stdcall exports, bound by name, through
// which the driver library reaches a parallel-port or USB scanner. A module
// lives in the Windows folder under one of the names the driver probes.
//
// Test-only exports of our simulated module (not part of the contract) are
// declared at the end: they attach a simulated SCSI target (sim::ScsiTarget)
// that the module's command emulation talks to, and shape its answers.
#pragma once

#include <windows.h>

#include <cstdint>

// IsScannerLinked(0, 0, 0, flag): non-zero when the scanner answers through
// the module; the driver library passes flag 1.
using IsScannerLinkedFn = BOOL(__stdcall*)(DWORD, DWORD, DWORD, DWORD flag);
// SimulateSCSICommand(CDB, CDB length, data or null, data length): one of
// the statuses below.
using SimulateSCSICommandFn = WORD(__stdcall*)(const BYTE* cdb, DWORD cdbLength, BYTE* data, DWORD dataLength);
// SetStartReadParameter(lines, bytes per read line, total bytes to read).
using SetStartReadParameterFn = BOOL(__stdcall*)(DWORD lines, DWORD readSize, DWORD total);
using GetLampStatusFn = int(__stdcall*)();
using SetLampStatusFn = int(__stdcall*)(int state);   // 1 on, 0 off
using IsButtonPressedFn = BYTE(__stdcall*)();          // 0 none, else the button code

constexpr const char* kIsScannerLinked = "IsScannerLinked";
constexpr const char* kSimulateSCSICommand = "SimulateSCSICommand";
constexpr const char* kSetStartReadParameter = "SetStartReadParameter";
constexpr const char* kGetLampStatus = "GetLampStatus";
constexpr const char* kSetLampStatus = "SetLampStatus";
constexpr const char* kIsButtonPressed = "IsButtonPressed";

// Results of SimulateSCSICommand.
constexpr WORD kModuleDone = 0;
constexpr WORD kModuleNotReady = 1;
constexpr WORD kModuleBusy = 2;
constexpr WORD kModuleCheckCondition = 3;   // the sense data comes with REQUEST SENSE
constexpr WORD kModuleFailure = 4;

// ---- test-only exports of the simulated module (stdcall, undecorated) ------
//
// The module emulates TEST UNIT READY, REQUEST SENSE, INQUIRY, RESERVE UNIT,
// RELEASE UNIT, SCAN, SET WINDOW, READ, SEND and OBJECT POSITION by passing
// them to the attached target, and the lamp command 5F 00 00 SS (SS 0x80 on,
// 0 off) itself; anything else, and every command before IsScannerLinked has
// linked it, answers kModuleFailure. A busy target is asked again after the
// retry interval (400 ms) until it answers otherwise. IsScannerLinked links
// when a target is attached. The lamp starts on; GetLampStatus answers the
// state the last lamp command set. IsButtonPressed sends TEST UNIT READY and,
// after a check condition, REQUEST SENSE for 33 bytes: fixed-format sense
// with key 9 and ASC 0 gives the button code in its ASCQ.
//
// Every loaded copy of the module file (one per file name) has its own state.
//
// ModuleSimAttach(target): the scanner behind the module; null detaches and
//   unlinks. The caller keeps ownership and detaches before destroying it.
// ModuleSimReset(): detaches, unlinks, lamp on, retry interval 400 ms, no
//   injected statuses, log and read parameters cleared.
// ModuleSimSetBusyRetry(ms): the retry interval; a negative one answers
//   kModuleBusy at once instead.
// ModuleSimInjectStatus(status, count): the next `count` SimulateSCSICommand
//   calls answer `status` without reaching the target.
// ModuleSimReadLog(entries, max): copies the log of export calls (not the
//   module's own commands for lamp and button) in arrival order; answers the
//   number logged.
enum class ModuleSimCall : uint8_t {
    IsScannerLinked = 1,
    SimulateSCSICommand,
    SetStartReadParameter,
    GetLampStatus,
    SetLampStatus,
    IsButtonPressed,
};

#pragma pack(push, 4)
struct ModuleSimLogEntry {
    ModuleSimCall call;
    uint8_t opcode;      // SimulateSCSICommand: CDB byte 0
    uint16_t result;     // what the export answered
    DWORD arguments[4];  // as passed; SimulateSCSICommand: CDB length, data length
};
#pragma pack(pop)
static_assert(sizeof(ModuleSimLogEntry) == 20);

namespace sim { class ScsiTarget; }

using ModuleSimAttachFn = void(__stdcall*)(sim::ScsiTarget* target);
using ModuleSimResetFn = void(__stdcall*)();
using ModuleSimSetBusyRetryFn = void(__stdcall*)(LONG ms);
using ModuleSimInjectStatusFn = void(__stdcall*)(WORD status, DWORD count);
using ModuleSimReadLogFn = int(__stdcall*)(ModuleSimLogEntry* entries, int max);

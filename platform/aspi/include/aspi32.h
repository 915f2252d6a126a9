// ASPI for Win32 as the driver library uses it: the request blocks (SRBs),
// command and status values of WNASPI32.DLL, and the two exports bound by
// name. The execute block carries a 36-byte sense request, so its sense area
// is 40 bytes and the block 104 bytes, longer than the minimal layout with a
// 14-byte sense area. The manager writes sense data at the fixed offset of
// SenseArea whatever the CDB length.
//
// Test-only exports of our stand-in DLL (not part of ASPI) are declared at the
// end: they attach simulated targets (sim::ScsiTarget) to adapter/target
// addresses and shape the host adapters.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// SRB command codes.
constexpr BYTE SC_HA_INQUIRY = 0x00;
constexpr BYTE SC_GET_DEV_TYPE = 0x01;
constexpr BYTE SC_EXEC_SCSI_CMD = 0x02;
constexpr BYTE SC_ABORT_SRB = 0x03;
constexpr BYTE SC_RESET_DEV = 0x04;

// SRB status (SRB_Status, and bits 8-15 of the support word).
constexpr BYTE SS_PENDING = 0x00;
constexpr BYTE SS_COMP = 0x01;
constexpr BYTE SS_ABORTED = 0x02;
constexpr BYTE SS_ABORT_FAIL = 0x03;
constexpr BYTE SS_ERR = 0x04;
constexpr BYTE SS_INVALID_CMD = 0x80;
constexpr BYTE SS_INVALID_HA = 0x81;
constexpr BYTE SS_NO_DEVICE = 0x82;
constexpr BYTE SS_INVALID_SRB = 0xE0;
constexpr BYTE SS_NO_ADAPTERS = 0xE8;

// Host adapter status (SRB_HaStat).
constexpr BYTE HASTAT_OK = 0x00;
constexpr BYTE HASTAT_SEL_TO = 0x11;     // selection time-out: nothing at the target id
constexpr BYTE HASTAT_DO_DU = 0x12;      // data overrun or underrun

// Target status (SRB_TargStat): the SCSI status byte.
constexpr BYTE STATUS_GOOD = 0x00;
constexpr BYTE STATUS_CHKCOND = 0x02;
constexpr BYTE STATUS_BUSY = 0x08;

// SRB_Flags.
constexpr BYTE SRB_POSTING = 0x01;        // SRB_PostProc is a completion routine
constexpr BYTE SRB_DIR_SCSI = 0x00;       // no direction bits: the opcode decides
constexpr BYTE SRB_DIR_IN = 0x08;
constexpr BYTE SRB_DIR_OUT = 0x10;
constexpr BYTE SRB_EVENT_NOTIFY = 0x40;   // SRB_PostProc is an event to signal

constexpr BYTE ASPI_SENSE_LEN = 36;       // what the driver asks for
constexpr size_t ASPI_SENSE_AREA = 40;

#pragma pack(push, 1)

// Common head of every SRB.
struct SRB_Header {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
};
static_assert(sizeof(SRB_Header) == 8);

struct SRB_HAInquiry {
    BYTE SRB_Cmd;            // SC_HA_INQUIRY
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    BYTE HA_Count;           // number of host adapters
    BYTE HA_SCSI_ID;         // the adapter's own target id
    BYTE HA_ManagerId[16];
    BYTE HA_Identifier[16];  // adapter identifier text, zero padded
    BYTE HA_Unique[16];      // 0-1 alignment mask, 3 max targets, 4-7 max transfer
    WORD HA_Rsvd1;
};
static_assert(sizeof(SRB_HAInquiry) == 60);
static_assert(offsetof(SRB_HAInquiry, HA_Identifier) == 26);

struct SRB_GDEVBlock {
    BYTE SRB_Cmd;            // SC_GET_DEV_TYPE
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    BYTE SRB_Target;
    BYTE SRB_Lun;
    BYTE SRB_DeviceType;     // INQUIRY byte 0, peripheral device type
    BYTE SRB_Rsvd1;
};
static_assert(sizeof(SRB_GDEVBlock) == 12);

struct SRB_ExecSCSICmd {
    BYTE SRB_Cmd;            // SC_EXEC_SCSI_CMD
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    BYTE SRB_Target;
    BYTE SRB_Lun;
    WORD SRB_Rsvd1;
    DWORD SRB_BufLen;
    BYTE* SRB_BufPointer;
    BYTE SRB_SenseLen;
    BYTE SRB_CDBLen;
    BYTE SRB_HaStat;
    BYTE SRB_TargStat;
    void* SRB_PostProc;      // event handle with SRB_EVENT_NOTIFY
    BYTE SRB_Rsvd2[20];
    BYTE CDBByte[16];
    BYTE SenseArea[ASPI_SENSE_AREA];
};
static_assert(sizeof(SRB_ExecSCSICmd) == 104);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_BufLen) == 12);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_SenseLen) == 20);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_PostProc) == 24);
static_assert(offsetof(SRB_ExecSCSICmd, CDBByte) == 48);
static_assert(offsetof(SRB_ExecSCSICmd, SenseArea) == 64);

struct SRB_Abort {
    BYTE SRB_Cmd;            // SC_ABORT_SRB
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    void* SRB_ToAbort;
};
static_assert(sizeof(SRB_Abort) == 12);

#pragma pack(pop)

// The two ASPI exports, cdecl as the platform's are. The support word holds
// the status (SS_COMP or SS_NO_ADAPTERS) in bits 8-15 and the host adapter
// count in bits 0-7. SendASPI32Command answers the SRB status: the final one
// when the request completed at once, SS_PENDING while it runs; either way an
// SRB with SRB_EVENT_NOTIFY has its event signalled when it completes.
using GetASPI32SupportInfoFn = DWORD(__cdecl*)();
using SendASPI32CommandFn = DWORD(__cdecl*)(void* srb);

constexpr const char* kAspiLibrary = "WNASPI32.DLL";
constexpr const char* kGetASPI32SupportInfo = "GetASPI32SupportInfo";
constexpr const char* kSendASPI32Command = "SendASPI32Command";

// ---- test-only exports of the stand-in (stdcall, undecorated) --------------
//
// Without them the stand-in routes to the prefix's configured scanners (the
// Windows folder's vesksim.ini, read at the first ASPI call). The first call
// of any of them but AspiSimReadLog drops those: from then on the process has
// only the targets it attaches itself.
// AspiSimAttach(adapter, target, sim::ScsiTarget*): routes the target id of the
//   adapter to a simulated device (null detaches); the caller keeps ownership
//   and detaches before destroying it. Answers FALSE for bad addresses.
// AspiSimDetachAll(): detaches every target and restores the default adapters
//   (one adapter, own id 7, identifier "VESK SIM HA"), completion at once,
//   drops held requests (their status stays SS_PENDING) and clears the log.
// AspiSimSetAdapterCount(count): 0 to 4 adapters (0: the support word answers
//   SS_NO_ADAPTERS).
// AspiSimSetAdapter(adapter, identifier, ownId): identifier text (up to 16
//   characters, e.g. one holding "ZR27") and the adapter's own SCSI id.
// AspiSimSetCompletionDelay(ms): 0 (the default) completes execute requests
//   inside SendASPI32Command; a positive delay answers SS_PENDING and
//   completes them that many milliseconds later on a thread of their own;
//   a negative one holds them pending (for abort and time-out tests) until the
//   delay is set to 0 or more, which runs the held ones at once. A request
//   completed at once still signals its event, as ASPI does: a caller that
//   waits only for pending requests finds that signal at its next wait.
// AspiSimReadLog(entries, max): copies the log of SC_GET_DEV_TYPE and
//   SC_EXEC_SCSI_CMD requests in arrival order; answers the number logged.
#pragma pack(push, 1)
struct AspiSimLogEntry {
    BYTE command;     // SC_GET_DEV_TYPE or SC_EXEC_SCSI_CMD
    BYTE adapter;
    BYTE target;
    BYTE opcode;      // CDB byte 0 (0 for SC_GET_DEV_TYPE)
};
#pragma pack(pop)
static_assert(sizeof(AspiSimLogEntry) == 4);

namespace sim { class ScsiTarget; }

using AspiSimAttachFn = BOOL(__stdcall*)(int adapter, int target, sim::ScsiTarget* device);
using AspiSimDetachAllFn = void(__stdcall*)();
using AspiSimSetAdapterCountFn = BOOL(__stdcall*)(int count);
using AspiSimSetAdapterFn = BOOL(__stdcall*)(int adapter, const char* identifier, int ownId);
using AspiSimSetCompletionDelayFn = void(__stdcall*)(LONG ms);
using AspiSimReadLogFn = int(__stdcall*)(AspiSimLogEntry* entries, int max);

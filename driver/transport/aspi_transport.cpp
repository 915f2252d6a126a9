// ASPI for Win32: the bus scan, one SRB per request, and chunked READs.
#include <windows.h>

#include <aspi32.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "../api/debug_log.h"
#include "../api/driver_config.h"
#include "../api/driver_state.h"
#include "../api/support.h"
#include "../device/device_model.h"
#include "transport_internal.h"

namespace {

constexpr uint32_t kDeviceTableSize = 8;
// One less than the table size. The scan stops at seven scanners, so the last slot stays empty and
// DeviceAt answers null for it.
constexpr uint32_t kListedDevices = 7;
constexpr uint32_t kOpenBufferSize = 256 * 1024;
constexpr uint32_t kSmallTransfer = 64 * 1024;
constexpr uint32_t kMegabyte = 1024 * 1024;
constexpr DWORD kRequestTimeout = 30000;
constexpr int kEventTries = 10;
constexpr uint8_t kScannerDeviceType = 6;
// Covers bytes 8 to 31 of the INQUIRY data, the vendor and product fields. The copy fills the
// whole array, so the name has no terminating zero.
constexpr uint32_t kDeviceNameLength = 24;
constexpr char kLargeTransferAdapter[] = "ZR27";
constexpr char kSetBufferSizeKey[] = "SetBufferSize";
constexpr int kDefaultLargeMegabytes = 2;

// Targets probed on each adapter, in this order.
constexpr uint8_t kTargetOrder[] = {5, 6, 7, 0, 1, 2, 3, 4};

struct AspiDevice {
    uint8_t adapter;
    uint8_t target;
    char name[kDeviceNameLength];
    bool present;
};

// One set of handles, one transfer buffer and one pair of transfer settings serve all devices.
// AspiOpen fills them, AspiListDevices rebuilds the device table, and the execute and read calls
// use both.
struct AspiState {
    HANDLE event = nullptr;
    HMODULE library = nullptr;
    SendASPI32CommandFn send = nullptr;
    GetASPI32SupportInfoFn support = nullptr;
    uint8_t* buffer = nullptr;
    uint32_t bufferSize = 0;
    uint32_t maxTransfer = kSmallTransfer;
    bool largeTransfer = false;
    AspiDevice devices[kDeviceTableSize] = {};
    // Sense area of the last request that did not complete normally. Successful requests leave it
    // alone, so it has meaning only together with a failed status.
    uint8_t sense[ASPI_SENSE_LEN] = {};
};

AspiState g_aspi;

void FreeBuffer()
{
    if (g_aspi.buffer)
        GlobalBlockFreeLocked(g_aspi.buffer);
    g_aspi.buffer = nullptr;
    g_aspi.bufferSize = 0;
}

bool AllocateBuffer(uint32_t size)
{
    // The old buffer goes first, so a failed allocation leaves a null pointer and size 0 rather
    // than the earlier buffer.
    FreeBuffer();
    g_aspi.buffer = static_cast<uint8_t*>(GlobalBlockAllocLocked(size, 0x0100));
    g_aspi.bufferSize = g_aspi.buffer ? size : 0;
    return g_aspi.buffer != nullptr;
}

// The two function pointers lead into the library and must be cleared along with it. Null handles
// are skipped, so this also serves a half-finished open and repeated calls.
void ReleaseAll()
{
    if (g_aspi.event)
        CloseHandle(g_aspi.event);
    if (g_aspi.library)
        FreeLibrary(g_aspi.library);
    FreeBuffer();
    g_aspi.event = nullptr;
    g_aspi.library = nullptr;
    g_aspi.send = nullptr;
    g_aspi.support = nullptr;
}

std::string SystemFolderFile(const char* name)
{
    char folder[MAX_PATH] = {};
    UINT n = GetSystemDirectoryA(folder, sizeof folder);
    // When the folder does not fit, the call returns the size it needs, which is not a string
    // length. The path then starts empty and becomes a backslash plus the name.
    std::string path(folder, n < sizeof folder ? n : 0);
    if (path.empty() || path.back() != '\\')
        path += '\\';
    return path + name;
}

// Support word: SS_COMP in bits 8-15 and at least one adapter.
bool SupportUsable(DWORD word)
{
    // For example 0x0102 is usable: status 1 in the high byte and two adapters in the low byte. A
    // good status with no adapter is refused.
    return ((word >> 8) & 0xFF) == SS_COMP && (word & 0xFF) != 0;
}

uint32_t LargeTransferSize()
{
    int megabytes = kDefaultLargeMegabytes;
    // The same key is read twice: as a switch in one section, then as a size in megabytes in
    // another. Sizes below 1 fall back to 2, which gives 2097152 bytes.
    if (DebugSwitchOn(kDebugScan, kSetBufferSizeKey))
        megabytes = DebugIniInt(kDebugWindowSection, kSetBufferSizeKey, kDefaultLargeMegabytes);
    if (megabytes < 1)
        megabytes = kDefaultLargeMegabytes;
    return static_cast<uint32_t>(megabytes) * kMegabyte;
}

void WaitForStatus(volatile BYTE* status)
{
    DWORD start = GetTickCount();
    // Unsigned subtraction keeps the elapsed time right even when the tick counter wraps to zero
    // during the wait.
    while (*status == SS_PENDING && GetTickCount() - start < kRequestTimeout)
        Sleep(0);
}

// A request that completed at once still signals the event, so a signal may
// be left over from an earlier request: wait until this one's status moves.
void WaitForEvent(volatile BYTE* status)
{
    const DWORD start = GetTickCount();
    while (*status == SS_PENDING) {
        const DWORD waited = GetTickCount() - start;
        // Each wait gets only what is left of the 30 seconds, so left-over signals cannot prolong
        // the total. The caller learns of a timeout from a status that is still pending.
        if (waited >= kRequestTimeout ||
            WaitForSingleObject(g_aspi.event, kRequestTimeout - waited) != WAIT_OBJECT_0)
            return;
        ResetEvent(g_aspi.event);
    }
}

// Sends one execute SRB and waits for it; answers its transport status.
int SendExecute(uint8_t adapter, uint8_t target, const uint8_t* cdb, uint32_t cdbLength, BYTE flags, uint8_t* data,
                uint32_t length, uint8_t* sense, uint32_t senseLength)
{
    // The block lives on this stack frame while ASPI writes to it. The function therefore has to
    // wait, and to abort on a timeout, before it returns.
    SRB_ExecSCSICmd srb;
    std::memset(&srb, 0, sizeof srb);
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = adapter;
    srb.SRB_Target = target;
    srb.SRB_Flags = flags;
    // Without an event the request is sent with no notification, and completion is found by
    // polling the status instead.
    if (g_aspi.event) {
        srb.SRB_Flags |= SRB_EVENT_NOTIFY;
        srb.SRB_PostProc = g_aspi.event;
    }
    srb.SRB_BufLen = length;
    srb.SRB_BufPointer = data;
    srb.SRB_SenseLen = ASPI_SENSE_LEN;
    srb.SRB_CDBLen = static_cast<BYTE>(cdbLength);
    std::memcpy(srb.CDBByte, cdb, cdbLength);

    // ASPI changes the status behind the compiler's back. Without volatile the wait loops could
    // keep testing an old value.
    volatile BYTE* status = &srb.SRB_Status;
    g_aspi.send(&srb);
    if (g_aspi.event)
        WaitForEvent(status);
    else
        WaitForStatus(status);
    if (*status != SS_COMP)
        std::memcpy(g_aspi.sense, srb.SenseArea, ASPI_SENSE_LEN);
    // Still pending means that the wait timed out. The abort is a request of its own, so the wait
    // that follows watches the abort's status and may take another 30 seconds.
    if (*status == SS_PENDING) {
        SRB_Abort abort;
        std::memset(&abort, 0, sizeof abort);
        abort.SRB_Cmd = SC_ABORT_SRB;
        abort.SRB_HaId = adapter;
        abort.SRB_ToAbort = &srb;
        g_aspi.send(&abort);
        WaitForStatus(&abort.SRB_Status);
    }
    // The smaller of the two lengths limits the copy, so a short caller buffer is not overrun.
    if (sense)
        std::memcpy(sense, g_aspi.sense, senseLength < ASPI_SENSE_LEN ? senseLength : ASPI_SENSE_LEN);
    if (*status == SS_COMP)
        return kTransportOk;
    // The adapter's result is tested before the target's. After a selection timeout no target
    // answered, so its status byte says nothing.
    if (srb.SRB_HaStat == HASTAT_SEL_TO)
        return kTransportNotReady;
    if (srb.SRB_TargStat == STATUS_CHKCOND)
        return kTransportCheckCondition;
    if (srb.SRB_TargStat == STATUS_BUSY)
        return kTransportBusy;
    return kTransportFailed;
}

// Direction flags of the opcodes that may go over ASPI; false for the others.
bool DirectionOf(uint8_t opcode, BYTE* flags)
{
    // READ (0x28) is not listed because AspiRead sends it through ReadChunks, which sets the
    // inbound direction itself.
    switch (opcode) {
    case 0x12:
        *flags = SRB_DIR_IN;
        return true;
    case 0x1B:
    case 0x24:
    case 0x2A:
        *flags = SRB_DIR_OUT;
        return true;
    case 0x00:
    case 0x03:
    case 0x16:
    case 0x17:
    case 0x1D:
    case 0x31:
    case 0x5E:
    case 0x5F:
        *flags = SRB_DIR_SCSI;
        return true;
    default:
        return false;
    }
}

const AspiDevice* DeviceAt(uint32_t index)
{
    // The bound is tested first so that the table is not read outside its range.
    if (index >= kDeviceTableSize || !g_aspi.devices[index].present)
        return nullptr;
    return &g_aspi.devices[index];
}

bool AdapterIsLargeTransfer(const SRB_HAInquiry& inquiry)
{
    // The identifier is a fixed-size field that may lack a terminating zero, so its length is
    // bounded. Upper-casing it makes the search ignore case.
    std::string identifier(reinterpret_cast<const char*>(inquiry.HA_Identifier),
                           strnlen(reinterpret_cast<const char*>(inquiry.HA_Identifier), sizeof inquiry.HA_Identifier));
    for (char& c : identifier)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return identifier.find(kLargeTransferAdapter) != std::string::npos;
}

// Takes one scanner found on the bus into the device table.
int TakeScanner(uint32_t slot, const SRB_HAInquiry& adapter, uint8_t target, const uint8_t* inquiry,
                uint32_t largeSize)
{
    // The transfer settings are shared, so with several scanners the last one taken decides them.
    // A later ordinary adapter lowers maxTransfer but keeps the large buffer.
    if (AdapterIsLargeTransfer(adapter)) {
        g_aspi.maxTransfer = largeSize;
        if (!AllocateBuffer(largeSize))
            return kTransportNoBuffer;
        g_aspi.largeTransfer = true;
    } else {
        g_aspi.maxTransfer = kSmallTransfer;
        g_aspi.largeTransfer = false;
    }
    AspiDevice& device = g_aspi.devices[slot];
    device.adapter = adapter.SRB_HaId;
    device.target = target;
    std::memcpy(device.name, inquiry + 8, kDeviceNameLength);
    // Set last, so a scanner whose buffer could not be allocated does not become visible to
    // DeviceAt.
    device.present = true;
    return kTransportOk;
}

} // namespace

int AspiOpen()
{
    ReleaseAll();
    // The event is auto-reset and starts unsignalled. Creation is tried up to ten times.
    for (int i = 0; i < kEventTries && !g_aspi.event; ++i)
        g_aspi.event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g_aspi.library = LoadLibraryA(SystemFolderFile(kAspiLibrary).c_str());
    if (g_aspi.library) {
        g_aspi.send = reinterpret_cast<SendASPI32CommandFn>(GetProcAddress(g_aspi.library, kSendASPI32Command));
        g_aspi.support =
            reinterpret_cast<GetASPI32SupportInfoFn>(GetProcAddress(g_aspi.library, kGetASPI32SupportInfo));
    }
    // The order matters: support is called only once its pointer is known to be set, and the
    // buffer is allocated only when ASPI is usable.
    if (!g_aspi.event || !g_aspi.send || !g_aspi.support || !SupportUsable(g_aspi.support()) ||
        !AllocateBuffer(kOpenBufferSize)) {
        ReleaseAll();
        return kTransportNoDevice;
    }
    UdLinkedDeviceList list = {};
    list.size = sizeof list;
    // The scan's result is the result of the open. If it finds no scanner, the library stays
    // loaded and the scan can be repeated without another open.
    return AspiListDevices(&list);
}

int AspiClose()
{
    ReleaseAll();
    return kTransportOk;
}

int AspiListDevices(UdLinkedDeviceList* callerList)
{
    if (!g_aspi.support)
        return kTransportNoDevice;
    UdLinkedDeviceList list = {};
    list.size = sizeof list;
    // Same direction as the copy at the end, so the caller's list is emptied before the scan and
    // does not keep old names if the scan fails.
    CopySizedRecord(callerList, &list, sizeof list);
    // From here on, device indexes from an earlier scan no longer hold, even if this scan ends
    // early.
    std::memset(g_aspi.devices, 0, sizeof g_aspi.devices);
    const uint32_t largeSize = LargeTransferSize();
    DWORD support = g_aspi.support();
    if (!SupportUsable(support))
        return kTransportAspiUnusable;

    uint32_t found = 0;
    const uint32_t adapters = support & 0xFF;
    for (uint32_t a = 0; a < adapters && found < kListedDevices; ++a) {
        SRB_HAInquiry adapter;
        std::memset(&adapter, 0, sizeof adapter);
        adapter.SRB_Cmd = SC_HA_INQUIRY;
        adapter.SRB_HaId = static_cast<BYTE>(a);
        g_aspi.send(&adapter);
        // This request and the device-type request below finish before the send call returns, so
        // their status is read without waiting.
        if (adapter.SRB_Status != SS_COMP)
            continue;
        for (uint8_t target : kTargetOrder) {
            if (found >= kListedDevices)
                break;
            // The adapter occupies this ID on the bus itself.
            if (target == adapter.HA_SCSI_ID)
                continue;
            SRB_GDEVBlock type;
            std::memset(&type, 0, sizeof type);
            type.SRB_Cmd = SC_GET_DEV_TYPE;
            type.SRB_HaId = static_cast<BYTE>(a);
            type.SRB_Target = target;
            g_aspi.send(&type);
            if (type.SRB_Status != SS_COMP)
                continue;
            // The allocation length 0x24 is 36, the size of the array below; the two must change
            // together.
            static const uint8_t kBusInquiry[6] = {0x12, 0x00, 0x00, 0x00, 0x24, 0x00};
            uint8_t inquiry[36] = {};
            int status = SendExecute(static_cast<uint8_t>(a), target, kBusInquiry, sizeof kBusInquiry, SRB_DIR_IN,
                                     inquiry, sizeof inquiry, nullptr, 0);
            // The whole first byte is compared, so a scanner type with any of the upper three
            // qualifier bits set is passed over as well.
            if (status != kTransportOk || inquiry[0] != kScannerDeviceType)
                continue;
            // The same counter picks the table slot and the list entry, so a position in the
            // caller's list is also the deviceIndex for later requests.
            status = TakeScanner(found, adapter, target, inquiry, largeSize);
            if (status != kTransportOk)
                return status;
            std::memcpy(list.names[found], inquiry + 8, kDeviceNameLength);
            ++found;
        }
    }
    if (found == 0)
        return kTransportNoDevice;
    list.count = static_cast<int32_t>(found);
    CopySizedRecord(callerList, &list, sizeof list);
    return kTransportOk;
}

int AspiExecute(const ScsiRequest* request)
{
    const AspiDevice* device = DeviceAt(request->deviceIndex);
    if (!device)
        return kTransportNoDevice;
    BYTE flags = 0;
    // An opcode without a known direction is refused here and does not reach the bus.
    if (!DirectionOf(request->cdb[0], &flags))
        return kTransportFailed;
    uint8_t* data = request->dataIn;
    uint32_t length = request->dataInLength;
    // Outgoing data wins when a request carries both buffers.
    if (request->dataOut) {
        data = const_cast<uint8_t*>(request->dataOut);
        length = request->dataOutLength;
    }
    return SendExecute(device->adapter, device->target, request->cdb, request->cdbLength, flags, data, length,
                       request->sense, request->senseLength);
}

namespace {

// READs `bytes` in chunks through the transfer buffer; copies them to
// `destination` and counts them in `progress` unless those are null.
int ReadChunks(const ScsiReadRequest& request, uint64_t bytes, uint8_t* destination, uint32_t* progress)
{
    const AspiDevice* device = DeviceAt(request.deviceIndex);
    if (!device)
        return kTransportNoDevice;
    uint32_t chunk = ReadChunkSize(g_aspi.maxTransfer, request.bytesPerLine, InputBytesPerLine());
    // The data passes through the shared buffer, so a chunk may not exceed it, whatever size the
    // line lengths suggest.
    if (chunk > g_aspi.bufferSize)
        chunk = g_aspi.bufferSize;
    for (uint64_t done = 0; done < bytes;) {
        // The last chunk takes the remainder: 150000 bytes in chunks of 65536 are read as 65536,
        // 65536 and 18928.
        uint32_t length = bytes - done < chunk ? static_cast<uint32_t>(bytes - done) : chunk;
        uint8_t cdb[10];
        BuildReadCdb(cdb, request.dataType, length);
        int status = SendExecute(device->adapter, device->target, cdb, sizeof cdb, SRB_DIR_IN, g_aspi.buffer, length,
                                 request.sense, request.senseLength);
        // Chunks read before the failure stay in the destination and stay counted in progress.
        if (status != kTransportOk)
            return status;
        if (destination)
            std::memcpy(destination + done, g_aspi.buffer, length);
        done += length;
        if (progress)
            *progress += length;
    }
    return kTransportOk;
}

} // namespace

int AspiRead(ScsiReadRequest* request)
{
    if (!DeviceAt(request->deviceIndex))
        return kTransportNoDevice;
    // TimedOrPlainRead is handed ReadChunks as the function that does the actual reading.
    return TimedOrPlainRead(request, ReadChunks);
}

void ClearLargeTransfer()
{
    // Only the flag changes. maxTransfer and the buffer remain, so reads go on with the same chunk
    // limit.
    g_aspi.largeTransfer = false;
}

bool TransportLargeTransfer()
{
    return g_aspi.largeTransfer;
}

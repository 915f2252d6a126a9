// Still Image: STI.DLL bound at run time, one IStiDevice per connection, and
// every SCSI command (reads included) as one Escape carrying a
// StiEscapeRecord.
#include <windows.h>

#include <still_image.h>

#include <cstring>

#include "../api/debug_log.h"
#include "../api/driver_state.h"
#include "../api/support.h"
#include "../device/device_model.h"
#include "transport_internal.h"

namespace {

constexpr uint32_t kReadChunk = 64 * 1024;
constexpr uint32_t kIeee1394ReadChunk = 2 * 1024 * 1024;
// Narrow images: up to this many device lines per READ.
constexpr uint32_t kNarrowLineBytes = 200;
constexpr uint32_t kNarrowLines = 200;
constexpr DWORD kLockTimeout = 2000;
constexpr int kDescriptionLength = 128;
constexpr uint32_t kListSlotLength = 36;
constexpr uint32_t kEnumSlotLength = 64;
constexpr uint32_t kEnumSlots = 7;

constexpr char kLoadFailed[] = "Error load STI.DLL";
constexpr char kBindFailed[] = "Error get handle of pStiCreateInstanceW";
constexpr char kCreateFailed[] = "Error create pStiCreateInstanceW";
constexpr char kListFailed[] = "Error get device list";
constexpr char kDeviceFailed[] = "Error create VESK device";
constexpr char kStatusFailed[] = "Error get device status";

// Texts of the maker's devices in a description.
constexpr const char* kVendorTexts[] = {"VESK", "Kessrane", "QV"};

// The one connection all functions here share. It is built up in the order library, instance,
// device list, device; a null member means that step was not reached, which lets StiClose take
// down any partial state.
struct StiConnection {
    HMODULE library = nullptr;
    IStillImage* stillImage = nullptr;
    void* deviceList = nullptr;
    DWORD deviceCount = 0;
    IStiDevice* device = nullptr;
    bool opened = false;
    uint32_t readChunk = kReadChunk;
    // Sense of the latest command, kept even when the caller gave no buffer, because StiExecute
    // needs it for its busy test.
    uint8_t sense[kSenseLength] = {};
};

StiConnection g_sti;

// The index must be below deviceCount, and the record lives only until StiClose frees the list.
const StiDeviceInformation* DeviceRecord(DWORD index)
{
    return static_cast<const StiDeviceInformation*>(g_sti.deviceList) + index;
}

bool IsScanner(const StiDeviceInformation& record)
{
    return StiDeviceKind(record.DeviceType) == StiDeviceTypeScanner;
}

// Wide text to ANSI, cut to `size` bytes with its terminating zero.
void ToAnsi(const WCHAR* text, char* out, int size)
{
    out[0] = 0;
    // The conversion returns 0 when the text with its terminator does not fit, so the last byte is
    // forced to zero. Null text leaves the empty string set above.
    if (text && WideCharToMultiByte(CP_ACP, 0, text, -1, out, size, nullptr, nullptr) == 0)
        out[size - 1] = 0;
    out[size - 1] = 0;
}

// Clears the whole slot and offers one byte less for the text, so a terminating zero remains: a
// 36-byte slot takes at most 35 characters.
void CopyCut(char* slot, const char* text, uint32_t slotLength)
{
    std::memset(slot, 0, slotLength);
    CopyFixed(slot, text, slotLength - 1);
}

// Loads STI.DLL and creates the instance; logs the failing step when asked.
bool CreateInstance(bool log)
{
    g_sti.library = LoadLibraryA(kStiLibrary);
    if (!g_sti.library) {
        if (log)
            DebugLog(kLoadFailed);
        return false;
    }
    auto create = reinterpret_cast<StiCreateInstanceWFn>(GetProcAddress(g_sti.library, kStiCreateInstanceW));
    if (!create) {
        FreeLibrary(g_sti.library);
        g_sti.library = nullptr;
        if (log)
            DebugLog(kBindFailed);
        return false;
    }
    // On this failure the library stays loaded in g_sti. Both callers run StiClose after a false
    // answer, and that frees it.
    if (create(GetModuleHandleA(nullptr), STI_VERSION_REAL, &g_sti.stillImage, nullptr) < 0 || !g_sti.stillImage) {
        g_sti.stillImage = nullptr;
        if (log)
            DebugLog(kCreateFailed);
        return false;
    }
    return true;
}

// Needs the instance from CreateInstance. The list it receives belongs to g_sti and is freed with
// LocalFree in StiClose.
bool ListDevices()
{
    g_sti.deviceCount = 0;
    HRESULT result = g_sti.stillImage->GetDeviceList(StiDeviceTypeDefault, 0, &g_sti.deviceCount, &g_sti.deviceList);
    if (result < 0 || !g_sti.deviceList) {
        g_sti.deviceCount = 0;
        return false;
    }
    return true;
}

// How a connection picks its device among the listed scanners.
struct DevicePick {
    const char* internalName;   // null: the first scanner that passes the vendor filter
};

bool PickMatches(const DevicePick& pick, const StiDeviceInformation& record, const char* description)
{
    // Opening by name skips the vendor filter: only the internal name counts, compared without
    // regard to case.
    if (!pick.internalName)
        return StiDeviceMatches(description);
    char name[kDescriptionLength];
    ToAnsi(record.szDeviceInternalName, name, sizeof name);
    return lstrcmpiA(name, pick.internalName) == 0;
}

// The steps an open by filter and an open by name share.
int OpenConnection(UdLinkedDeviceList* list, const DevicePick& pick)
{
    // Ends any earlier connection first; CreateInstance and ListDevices overwrite the pointers in
    // g_sti, and the old objects would leak.
    StiClose();
    if (!CreateInstance(true)) {
        StiClose();
        return 0;
    }
    if (!ListDevices()) {
        StiClose();
        DebugLog(kListFailed);
        return 0;
    }
    // Stops at the first device that is created. A match whose CreateDevice fails does not end the
    // search, so a later match may still be opened.
    for (DWORD i = 0; i < g_sti.deviceCount && !g_sti.device; ++i) {
        const StiDeviceInformation& record = *DeviceRecord(i);
        char description[kDescriptionLength];
        ToAnsi(record.pszDeviceDescription, description, sizeof description);
        if (!IsScanner(record) || !PickMatches(pick, record, description))
            continue;
        // Written before the device is created, and overwritten by a later match, so callers must
        // go by the return value rather than by the count.
        list->count = 1;
        CopyCut(list->names[0], description, kListSlotLength);
        IStiDevice* device = nullptr;
        WCHAR name[STI_MAX_INTERNAL_NAME_LENGTH];
        // CreateDevice takes a writable name, while the record is const, hence the copy.
        std::memcpy(name, record.szDeviceInternalName, sizeof name);
        if (g_sti.stillImage->CreateDevice(name, STI_DEVICE_CREATE_DATA, &device, nullptr) >= 0 && device) {
            g_sti.device = device;
            ClearLargeTransfer();
            g_sti.readChunk = kReadChunk;
        } else if (!pick.internalName) {
            DebugLog(kDeviceFailed);
        }
    }
    if (!g_sti.device) {
        StiClose();
        return 0;
    }
    g_sti.opened = true;
    g_sti.device->LockDevice(kLockTimeout);
    g_sti.device->DeviceReset();
    StiDeviceStatus status = {};
    status.dwSize = sizeof status;
    // Last check that the device answers. A failure here undoes the whole connection, including
    // the opened flag set above.
    if (g_sti.device->GetStatus(&status) < 0) {
        StiClose();
        DebugLog(kStatusFailed);
        return 0;
    }
    return 1;
}

// One command as one Escape; answers the record's status.
uint32_t Escape(const uint8_t* cdb, uint32_t cdbLength, uint8_t* data, uint32_t length, uint8_t* sense,
                uint32_t senseLength)
{
    StiEscapeRecord record;
    // Without a device, no call is made and the record is read as it stands, so it must not hold
    // leftovers from the stack.
    std::memset(&record, 0, sizeof record);
    record.cdb = cdb;
    record.cdbLength = cdbLength;
    record.data = data;
    record.dataLength = length;
    DWORD returned = 0;
    // There is no output buffer: status and sense are read back from the same record that is
    // passed as input.
    if (g_sti.device)
        g_sti.device->Escape(kStiEscapeFunction, &record, sizeof record, nullptr, 0, &returned);
    std::memcpy(g_sti.sense, record.sense, kSenseLength);
    // A shorter caller buffer gets the leading bytes, a longer one just kSenseLength of them.
    if (sense)
        std::memcpy(sense, record.sense, senseLength < kSenseLength ? senseLength : kSenseLength);
    return record.status;
}

// Reads fixed-format sense data: the key is the low half of byte 2, and the codes are bytes 12 and
// 13. The mask drops the flag bits that share byte 2 with the key.
bool SenseIs(const uint8_t* sense, uint8_t key, uint8_t asc, uint8_t ascq)
{
    return (sense[2] & 0x0F) == key && sense[12] == asc && sense[13] == ascq;
}

// The IEEE-1394 models report a bus reset or a device still preparing as
// check conditions: those are busy.
bool Ieee1394Busy(const uint8_t* sense)
{
    // All zero means no sense at all, and 6/0x29/0 is the unit attention that follows a power-on
    // or reset.
    return SenseIs(sense, 0, 0, 0) || SenseIs(sense, 0x0D, 0x80, 1) || SenseIs(sense, 6, 0x29, 0);
}

// The list of commands StiExecute lets through. READ (0x28) is not among them; image data goes
// through ReadChunks, which calls Escape directly.
bool PassedOpcode(uint8_t opcode)
{
    static const uint8_t kPassed[] = {0x00, 0x03, 0x12, 0x16, 0x17, 0x1B, 0x1D, 0x24, 0x2A, 0x31, 0x3B, 0x5F};
    for (uint8_t passed : kPassed) {
        if (opcode == passed)
            return true;
    }
    return false;
}

bool RunsOnNt5()
{
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    // Major version 5 and up on the NT platform, which leaves out both Windows 9x and NT 4.
    return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion > 4;
}

// The order matters: once the scan state is kScanParametersSet the 64 KB limit applies even to an
// IEEE-1394 model that could otherwise take 2 MB.
uint32_t ReadLimit()
{
    if (g_driver.scanState == kScanParametersSet)
        return kReadChunk;
    if (IsIeee1394Model(g_model.modelCode) && RunsOnNt5())
        return kIeee1394ReadChunk;
    return g_sti.readChunk;
}

int ReadChunks(const ScsiReadRequest& request, uint64_t bytes, uint8_t* destination, uint32_t* progress)
{
    const ReadChunking chunking = {ReadLimit(), kNarrowLineBytes, kNarrowLines, kReadChunk};
    const uint32_t chunk = WholeLineChunk(chunking, request.bytesPerLine, InputBytesPerLine());
    // Without a destination (the timed first read) the chunks land in one
    // scratch buffer.
    HGLOBAL scratch = nullptr;
    uint8_t* target = destination;
    if (!target) {
        // One chunk is enough room, since without a destination each read lands at the start of
        // the block and overwrites the last.
        scratch = GlobalAlloc(GMEM_FIXED, chunk);
        target = static_cast<uint8_t*>(scratch);
        if (!target)
            return kTransportNoBuffer;
    }
    int status = kTransportOk;
    for (uint64_t done = 0; done < bytes;) {
        // Compared in 64 bits and narrowed only when the rest is below a chunk. With a chunk of
        // 65536, 100000 bytes give reads of 65536 and 34464.
        uint32_t length = bytes - done < chunk ? static_cast<uint32_t>(bytes - done) : chunk;
        uint8_t cdb[10];
        BuildReadCdb(cdb, request.dataType, length);
        uint32_t answer = Escape(cdb, sizeof cdb, destination ? target + done : target, length, request.sense,
                                 request.senseLength);
        // A value above one byte is no SRB status and fails whatever its low bits say. A data
        // overrun fails too, unlike in StiExecute.
        if (answer > 0xFF || (answer & kSrbStatusMask) != kSrbStatusSuccess) {
            status = kTransportFailed;
            break;
        }
        done += length;
        // Advanced only after a chunk has succeeded, so it counts complete chunks even when the
        // read fails later.
        if (progress)
            *progress += length;
    }
    if (scratch)
        GlobalFree(scratch);
    return status;
}

} // namespace

// Finds a vendor text anywhere in the description, with case: "VESK" matches, "Vesk" does not.
bool StiDeviceMatches(const char* description)
{
    for (const char* text : kVendorTexts) {
        if (std::strstr(description, text))
            return true;
    }
    return false;
}

int StiOpenDevice(UdLinkedDeviceList* list)
{
    return OpenConnection(list, DevicePick{nullptr});
}

int StiOpenByName(UdLinkedDeviceList* list, const char* name)
{
    return OpenConnection(list, DevicePick{name});
}

int StiEnumDevices(UdDeviceList* list)
{
    // Enumeration works on the same g_sti as a connection, and the StiClose below would end an
    // open one. The list is left untouched in this case.
    if (g_sti.opened)
        return 0;
    list->count = 0;
    StiClose();
    // ListDevices uses the instance, so it may run only after CreateInstance succeeded; the short
    // circuit sees to that.
    if (!CreateInstance(false) || !ListDevices()) {
        StiClose();
        return 0;
    }
    uint32_t listed = 0;
    // The list has seven slots; scanners beyond the seventh match are left out.
    for (DWORD i = 0; i < g_sti.deviceCount && listed < kEnumSlots; ++i) {
        const StiDeviceInformation& record = *DeviceRecord(i);
        char description[kDescriptionLength];
        ToAnsi(record.pszDeviceDescription, description, sizeof description);
        if (!IsScanner(record) || !StiDeviceMatches(description))
            continue;
        char name[kDescriptionLength];
        // Converted the same way as in PickMatches, so a listed name that fits its slot can be
        // handed to StiOpenByName.
        ToAnsi(record.szDeviceInternalName, name, sizeof name);
        CopyCut(list->descriptions[listed], description, kEnumSlotLength);
        CopyCut(list->names[listed], name, kEnumSlotLength);
        ++listed;
    }
    list->count = static_cast<int32_t>(listed);
    StiClose();
    return listed > 0 ? 1 : 0;
}

// Releases in reverse order of creation, the library last: the code behind the Release calls lives
// in the loaded DLL. Each pointer is cleared afterwards, so calling this twice, or with nothing
// open, does no harm.
void StiClose()
{
    if (g_sti.deviceList)
        LocalFree(g_sti.deviceList);
    g_sti.deviceList = nullptr;
    g_sti.deviceCount = 0;
    if (g_sti.device) {
        g_sti.device->UnLockDevice();
        g_sti.device->Release();
    }
    g_sti.device = nullptr;
    if (g_sti.stillImage)
        g_sti.stillImage->Release();
    g_sti.stillImage = nullptr;
    if (g_sti.library)
        FreeLibrary(g_sti.library);
    g_sti.library = nullptr;
    g_sti.opened = false;
}

int StiExecute(const ScsiRequest* request)
{
    if (!PassedOpcode(request->cdb[0]))
        return kTransportFailed;
    uint8_t* data = request->dataIn;
    uint32_t length = request->dataInLength;
    // The record has a single data pointer for both directions; when both buffers are given, the
    // outgoing one wins.
    if (request->dataOut) {
        data = const_cast<uint8_t*>(request->dataOut);
        length = request->dataOutLength;
    }
    uint32_t status = Escape(request->cdb, request->cdbLength, data, length, request->sense, request->senseLength);
    // Clears the two flag bits, so 0x84 is judged as 0x04. Higher bits stay, and a status such as
    // 0x104 matches no case.
    switch (status & ~uint32_t{0xC0}) {
    case kSrbStatusSuccess:
    case kSrbStatusDataOverrun:
        return kTransportOk;
    case kSrbStatusSelectionTimeout:
        return kTransportNotReady;
    case kSrbStatusBusy:
        return kTransportBusy;
    default:
        break;
    }
    if (!(status & kSrbStatusSenseValid))
        return kTransportFailed;
    // Uses the copy Escape kept, because the request's own sense buffer may be null or too short
    // for bytes 12 and 13.
    if (IsIeee1394Model(g_model.modelCode) && Ieee1394Busy(g_sti.sense))
        return kTransportBusy;
    return kTransportCheckCondition;
}

int StiRead(ScsiReadRequest* request)
{
    // ReadChunks is passed as the routine that does the transfer, with or without a destination.
    return TimedOrPlainRead(request, ReadChunks);
}

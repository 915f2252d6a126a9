// The choice of transport, made afresh for every operation.
#include "transport.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "../api/debug_log.h"
#include "../api/driver_config.h"
#include "../api/driver_state.h"
#include "../device/device_model.h"
#include "../commands/scsi_bytes.h"
#include "transport_internal.h"

namespace {

// Windows 98 Second Edition: 4.10.2222.
constexpr DWORD kFirstStillImageBuild = 0x040A08AD;

// TransportOpen fills this from the version query. Until then it is false, so a choice that gets
// as far as the 9x test answers the NT device.
bool g_windows9x = false;

} // namespace

bool g_readTimeArmed = false;

namespace {

// The name must fit 19 characters and the description 31, since TransportInfo copies no more than
// that into its two zeroed fields.
struct TransportTexts {
    const char* name;
    const char* description;
};

const TransportTexts kStillImageTexts = {"STI Module", "Adaptec Compatible"};
const TransportTexts kParallelTexts = {"VESK PRN Module.", "NILL"};
const TransportTexts kUsbTexts = {"VESK USB Module.", "NILL"};
const TransportTexts kAspiTexts = {"ASPI32 Module", "Adaptec Compatible SCSI Card."};
const TransportTexts kNtTexts = {"NT Module", "ASPI Compatible"};

// If the version query fails, `system` stays all zero. Neither platform test then matches, so
// Still Image drops out and the peripheral type and g_windows9x decide alone.
Transport Choose()
{
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    SystemVersion system = {};
    if (GetVersionExA(&version))
        system = {version.dwPlatformId, version.dwMajorVersion, version.dwBuildNumber};
    return ChooseTransport(g_driver.peripheralType, system, g_windows9x);
}

} // namespace

bool UseStillImage(uint32_t peripheralType, const SystemVersion& system)
{
    if (peripheralType == kPeripheralParallel || peripheralType == kPeripheralUsb)
        return false;
    // NT 4 has major 4 and falls through to the kernel device; Windows 2000 has major 5 and gets
    // Still Image.
    if (system.platform == VER_PLATFORM_WIN32_NT)
        return system.major > 4;
    // On this platform the build number carries major and minor in its high word, so one
    // comparison covers both. 4.10.2222 is 0x040A08AE, one above the constant, and passes;
    // 4.10.1998 is 0x040A07CE and does not.
    return system.platform == VER_PLATFORM_WIN32_WINDOWS && system.major > 3 && system.build > kFirstStillImageBuild;
}

Transport ChooseTransport(uint32_t peripheralType, const SystemVersion& system, bool windows9x)
{
    if (UseStillImage(peripheralType, system))
        return Transport::StillImage;
    if (peripheralType == kPeripheralParallel || peripheralType == kPeripheralUsb)
        return Transport::Module;
    return windows9x ? Transport::Aspi : Transport::NtDevice;
}

// With a maximum of 65536 and 1000-byte lines, 65536 / 1000 * 1000 gives a chunk of 65000. With
// 40-byte device lines and 500 narrow lines the limit becomes 20000 instead.
uint32_t WholeLineChunk(const ReadChunking& chunking, uint32_t bytesPerLine, uint32_t inputBytesPerLine)
{
    if (bytesPerLine == 0)
        return chunking.fallback;
    // Sixty-four bits hold the product of two 32-bit values below without overflow.
    uint64_t limit = chunking.maximum;
    // Narrow images: many short lines per READ.
    if (inputBytesPerLine <= chunking.narrowLineBytes)
        limit = static_cast<uint64_t>(chunking.narrowLines) * inputBytesPerLine;
    uint64_t chunk = limit / bytesPerLine * bytesPerLine;
    // A line longer than the limit divides to 0. The fallback then replaces the empty chunk, and
    // chunks no longer end on a line boundary.
    return chunk == 0 ? chunking.fallback : static_cast<uint32_t>(chunk);
}

uint32_t ReadChunkSize(uint32_t maximum, uint32_t bytesPerLine, uint32_t inputBytesPerLine)
{
    return WholeLineChunk({maximum, 45, 500, maximum}, bytesPerLine, inputBytesPerLine);
}

namespace {

constexpr char kShowReadDataTimeKey[] = "ShowReadDataTime";
constexpr char kReadTimeFormat[] = "        Read ImageData Time = %ld ms";
constexpr uint8_t kReadTimeFiller = 0x32;

bool g_readTimeSwitch = false;

// [Scan] ShowReadDataTime=1: the first image read of a scan reads the whole
// image to time the bus; every read hands out a filler instead of the image.
int TimedImageRead(ScsiReadRequest* request, ChunkedRead read)
{
    if (g_readTimeArmed) {
        // Disarmed before the read, so a failure is not followed by another whole-image read in
        // the same scan.
        g_readTimeArmed = false;
        DWORD start = GetTickCount();
        uint64_t image = static_cast<uint64_t>(g_scanSizes.inputBytesPerLine) * g_scanSizes.inputLines;
        int status = read(*request, image, nullptr, nullptr);
        if (status != kTransportOk)
            return status;
        char text[64];
        std::snprintf(text, sizeof text, kReadTimeFormat, static_cast<long>(GetTickCount() - start));
        DebugLog(text);
    }
    std::memset(request->destination, kReadTimeFiller, request->bytesWanted);
    request->bytesRead = request->bytesWanted;
    return kTransportOk;
}

} // namespace

int TimedOrPlainRead(ScsiReadRequest* request, ChunkedRead read)
{
    // The switch is looked up at the scan's first image read only: a profile
    // lookup at every read costs more than the read.
    if (request->dataType == 0 && g_readTimeArmed) {
        // The answer stays in g_readTimeSwitch for the scan's later reads. When it is off the arm
        // flag is dropped here; when it is on, TimedImageRead drops it.
        g_readTimeSwitch = DebugSwitchOn(kDebugScan, kShowReadDataTimeKey);
        if (!g_readTimeSwitch)
            g_readTimeArmed = false;
    }
    if (request->dataType == 0 && g_readTimeSwitch)
        return TimedImageRead(request, read);
    // The chunked read adds to this count, so it has to start at 0.
    request->bytesRead = 0;
    return read(*request, request->bytesWanted, request->destination, &request->bytesRead);
}

void BuildReadCdb(uint8_t cdb[10], uint32_t dataType, uint32_t length)
{
    // Bytes not set below, the control byte among them, stay 0. The length goes into bytes 6 to 8:
    // 65000 becomes 00 FD E8.
    std::memset(cdb, 0, 10);
    cdb[0] = 0x28;
    cdb[2] = static_cast<uint8_t>(dataType);
    WriteBe24(cdb + 6, length);
}

int TransportOpen(int32_t* handle, uint32_t port)
{
    // Must come before Choose, which reads the flag. GetVersion sets its top bit on Windows 9x.
    g_windows9x = (GetVersion() & 0x80000000u) != 0;
    switch (Choose()) {
    case Transport::StillImage: {
        UdLinkedDeviceList list = {};
        list.size = sizeof list;
        return StiOpenDevice(&list) ? kTransportOk : kTransportNoDevice;
    }
    case Transport::Module:
        return ModuleOpen();
    case Transport::Aspi:
        return AspiOpen();
    case Transport::NtDevice:
        return NtOpen(handle);
    }
    return kTransportFailed;
}

// The transport is chosen again here, so g_driver.peripheralType must still be what it was at the
// open; otherwise a different transport would be closed.
int TransportClose(int32_t handle)
{
    switch (Choose()) {
    case Transport::StillImage:
        StiClose();
        return kTransportOk;
    case Transport::Module:
        return ModuleClose();
    case Transport::Aspi:
        return AspiClose();
    case Transport::NtDevice:
        return NtClose(handle);
    }
    return kTransportFailed;
}

int TransportInfo(int32_t handle, char* buffer)
{
    const TransportTexts* texts = &kNtTexts;
    switch (Choose()) {
    case Transport::StillImage:
        texts = &kStillImageTexts;
        break;
    case Transport::Module:
        texts = g_driver.peripheralType == kPeripheralParallel ? &kParallelTexts : &kUsbTexts;
        break;
    case Transport::Aspi:
        texts = &kAspiTexts;
        break;
    case Transport::NtDevice:
        break;
    }
    // Zeroing first and copying one byte less than each field holds leaves both texts terminated.
    std::memset(buffer, 0, kTransportInfoSize);
    std::strncpy(buffer, texts->name, 19);
    std::strncpy(buffer + 20, texts->description, 31);
    return kTransportOk;
}

int TransportListDevices(int32_t handle, UdLinkedDeviceList* list)
{
    switch (Choose()) {
    case Transport::StillImage:
        // Listing goes through the same call as opening, this time with the caller's list.
        return StiOpenDevice(list) ? kTransportOk : kTransportNoDevice;
    case Transport::Module:
        // Scanner modules list nothing.
        return kTransportOk;
    case Transport::Aspi:
        return AspiListDevices(list);
    case Transport::NtDevice:
        return NtListDevices(handle, list);
    }
    return kTransportFailed;
}

int TransportExecute(int32_t handle, ScsiRequest* request)
{
    switch (Choose()) {
    case Transport::StillImage:
        return StiExecute(request);
    case Transport::Module:
        return ModuleExecute(request);
    case Transport::Aspi:
        return AspiExecute(request);
    case Transport::NtDevice:
        return NtExecute(handle, request);
    }
    return kTransportFailed;
}

int TransportRead(int32_t handle, ScsiReadRequest* request)
{
    switch (Choose()) {
    case Transport::StillImage:
        return StiRead(request);
    case Transport::Module:
        return ModuleRead(request);
    case Transport::Aspi:
        return AspiRead(request);
    case Transport::NtDevice:
        return NtRead(handle, request);
    }
    return kTransportFailed;
}

void ArmReadTimeDisplay()
{
    g_readTimeArmed = true;
}

/*
 * Carries driver calls either straight to the exports of a driver library or, as packets, through
 * a network client library. The direct wrappers fetch their export from a module object built on
 * first use and answer a fixed value if it cannot be bound. The network forms compute the packet's
 * lengths, fill it, hand it to the client and read the reply from the same memory. That memory is
 * one file-wide block which each allocation replaces, so a packet pointer holds only until the
 * next allocation or release, and calls must not overlap.
 */
#include "driverbinding.h"

#include <owl/module.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "support/support.h"

namespace {

using NetDmCommandFn = int(__stdcall*)(int32_t handle, uint32_t code, void* packet,
                                       uint32_t lengths);
using VeskNetCommandFn = int(__stdcall*)(int32_t action, const char* key);

// The module has to stay the first member: the slots below are initialised from it in declaration
// order and destroyed before it.
struct DriverModule {
    TModule module{GetDriverLibraryFile().c_str()};
    TModuleProcOf<UdOpenFn> open{module, "UD_Open"};
    TModuleProcOf<UdCloseFn> close{module, "UD_Close"};
    TModuleProcOf<UdCommandFn> command{module, "UD_Command"};
    TModuleProcOf<UdReadFn> read{module, "UD_Read"};
    TModuleProcOf<UdEnumFn> enumerate{module, "UD_Enum"};
    TModuleProcOf<UdOpenExFn> openEx{module, "UD_OpenEx"};
};

struct NetClientModule {
    TModule module{GetNetClientFile().c_str()};
    TModuleProcOf<NetDmCommandFn> command{module, "NET_DM_COMMAND"};
    TModuleProcOf<VeskNetCommandFn> veskCommand{module, "VeskNetCommand"};
};

// Built on first demand, kept until unload; the network client goes first.
struct Modules {
    std::unique_ptr<DriverModule> driver;
    std::unique_ptr<NetClientModule> netClient;
    ~Modules()
    {
        // Spelled out so that the unload order does not hang on the order in which the two members
        // are declared.
        netClient.reset();
        driver.reset();
    }
};

Modules& GetModules()
{
    static Modules modules;
    return modules;
}

// Once built, the object is kept whether or not its library was loaded, so later calls reuse the
// outcome of the first attempt.
DriverModule& Driver()
{
    Modules& modules = GetModules();
    if (!modules.driver)
        modules.driver = std::make_unique<DriverModule>();
    return *modules.driver;
}

NetClientModule& NetClient()
{
    Modules& modules = GetModules();
    if (!modules.netClient)
        modules.netClient = std::make_unique<NetClientModule>();
    return *modules.netClient;
}

// An export that cannot be bound answers "refused".
constexpr int kUnbound = 1;

// The one packet of the network calls.
HGLOBAL packetHandle = nullptr;
// Address of the locked memory behind packetHandle. AllocNetPacket passes both to the same
// helpers, so neither should be changed alone.
void* packetData = nullptr;

// The copy allows any offset, aligned or not. It keeps the machine's own byte order, which is
// little-endian on Windows.
void WriteLe16(uint8_t* at, uint16_t value) { std::memcpy(at, &value, 2); }
void WriteLe32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }
uint32_t ReadLe32(const uint8_t* at)
{
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

// Every reply except that of UC_READ starts with an error record of this length.
constexpr uint32_t kErrorBytes = sizeof(UdErrorRecord);
// The sum of the five blocks that CopyCapabilityReply takes apart; a block added there has to be
// added here too.
constexpr uint32_t kCapabilityBlocks = sizeof(UdDeviceIdentity) + sizeof(UdDeviceAbilities) +
                                       sizeof(UdSourceAreas) + sizeof(UdFixedInfo) +
                                       sizeof(UdDriverInfo);
// The four leading fields are the handle, the request's size, its gamma value and the length of
// the gamma table: 16 bytes, which leaves 116 for the two records. The assertion below stops the
// build if a record changes size and would shift the packet layout.
constexpr uint32_t kSetParameterFixed = 4 + 4 + 4 + 4 + sizeof(UdScanParameters) +
                                        sizeof(UdScanOptions);
static_assert(kSetParameterFixed == 132);

// Without a table the answer is 0; the packet then carries a zero length and no table bytes.
uint32_t SetParameterGammaBytes(const UdParameterRequest& request)
{
    return request.gammaTable ? GammaTableBytes(*request.gammaTable) : 0;
}

// Has to list the same codes as NetPacketLengths. UnpackNetReply asks here because it has no input
// record from which to work out lengths.
bool HasNetPacket(uint16_t code)
{
    switch (code) {
    case UC_OPEN: case UC_CLOSE: case UC_READ: case UC_GET_READ_SIZE:
    case UC_LOCK_DRIVER: case UC_GET_LINKED_DEVICE: case UC_CHECK_DEVICE_STATUS:
    case UC_GET_CAPABILITY: case UC_GET_IMAGE_SIZE: case UC_SET_PARAMETER: case UC_START_SCAN:
    case UC_END_SCAN: case UC_UNLOCK_DRIVER: case UC_GET_VESKDRV_INFO:
        return true;
    default:
        return false;
    }
}

// Request and expected reply lengths of a code's packet; false for a code
// without a packet or a record that is missing.
bool NetPacketLengths(uint16_t code, const void* in, uint32_t* request, uint32_t* reply)
{
    switch (code) {
    // The request is just the 16-bit port, as there is no handle yet; the 4 bytes after the error
    // record bring the new handle back.
    case UC_OPEN: *request = 2; *reply = kErrorBytes + 4; return true;
    case UC_CLOSE: *request = 4; *reply = kErrorBytes; return true;
    case UC_READ:
        // The reply length is the byte count the caller asks for, so it has to be read from the
        // input; the request itself is the handle and that count.
        if (!in)
            return false;
        *request = 8;
        *reply = *static_cast<const uint32_t*>(in);
        return true;
    case UC_GET_READ_SIZE: *request = 4; *reply = kErrorBytes + 4; return true;
    case UC_LOCK_DRIVER: *request = 4; *reply = kErrorBytes + 4; return true;
    case UC_GET_LINKED_DEVICE:
        *request = 4;
        *reply = kErrorBytes + sizeof(UdLinkedDeviceList);
        return true;
    // The lengths are filled in even when the record is missing, so callers may use them only
    // after a true answer.
    case UC_CHECK_DEVICE_STATUS: *request = 8; *reply = kErrorBytes; return in != nullptr;
    case UC_GET_CAPABILITY:
        // The fifth request byte is the selector, which is taken from the identity block; without
        // that block there is nothing to send.
        if (!in || !static_cast<const UdCapabilityRequest*>(in)->identity)
            return false;
        *request = 5;
        *reply = kErrorBytes + 4 + kCapabilityBlocks;
        return true;
    case UC_GET_IMAGE_SIZE:
        *request = 4 + sizeof(UdImageSizeRequest);
        *reply = kErrorBytes + sizeof(UdImageSize);
        return in != nullptr;
    case UC_SET_PARAMETER: {
        auto* parameters = static_cast<const UdParameterRequest*>(in);
        if (!parameters || !parameters->parameters || !parameters->options)
            return false;
        // File-source mode reads a file of this machine while the scan runs;
        // the scan server cannot, so such a scan is not sent at all.
        if (parameters->parameters->sourceMode == kUdSourceRawFile)
            return false;
        *request = kSetParameterFixed + SetParameterGammaBytes(*parameters);
        *reply = kErrorBytes;
        return true;
    }
    case UC_START_SCAN: *request = 4; *reply = kErrorBytes; return true;
    case UC_END_SCAN: *request = 5; *reply = kErrorBytes; return in != nullptr;
    case UC_UNLOCK_DRIVER: *request = 8; *reply = kErrorBytes; return in != nullptr;
    case UC_GET_VESKDRV_INFO:
        *request = 4;
        *reply = kErrorBytes + sizeof(UdDriverInfoReply);
        return true;
    default: return false;
    }
}

// Starts behind the handle that BuildNetPacket has already written. With no gamma table the scan
// parameters begin at packet offset 16; a table moves them and the options back by its own length.
void WriteSetParameterRequest(uint8_t* at, const UdParameterRequest& request)
{
    uint32_t gammaBytes = SetParameterGammaBytes(request);
    WriteLe32(at, uint32_t(request.size));
    WriteLe32(at + 4, uint32_t(request.gamma));
    WriteLe32(at + 8, gammaBytes);
    at += 12;
    if (gammaBytes) {
        std::memcpy(at, request.gammaTable, gammaBytes);
        at += gammaBytes;
    }
    std::memcpy(at, request.parameters, sizeof(UdScanParameters));
    at += sizeof(UdScanParameters);
    // The options carry addresses of this process; they mean nothing to the
    // scan server, so they travel as null.
    UdScanOptions options = *request.options;
    // Cleared in a local copy, so the caller's record keeps its pointers.
    options.rawFile = nullptr;
    options.filterRecord = nullptr;
    std::memcpy(at, &options, sizeof(options));
}

// Expects the position just after the error record: first the 32-bit size, then the five blocks in
// the order in which kCapabilityBlocks adds them up.
void CopyCapabilityReply(const uint8_t* from, UdCapabilityRequest* request)
{
    request->size = int32_t(ReadLe32(from));
    from += 4;
    // A null block is not copied but is still stepped over, because the reply has a fixed layout.
    // If the caller wants no abilities, for example, the source areas are still read from their
    // proper place.
    auto copyBlock = [&from](void* block, size_t bytes) {
        if (block)
            std::memcpy(block, from, bytes);
        from += bytes;
    };
    copyBlock(request->identity, sizeof(UdDeviceIdentity));
    copyBlock(request->abilities, sizeof(UdDeviceAbilities));
    copyBlock(request->sourceAreas, sizeof(UdSourceAreas));
    copyBlock(request->fixedInfo, sizeof(UdFixedInfo));
    copyBlock(request->driverInfo, sizeof(UdDriverInfo));
}

// One complete exchange: build, send, take apart. It answers 1 without contacting the client if no
// packet can be built, and otherwise returns the client's result unchanged. The packet is released
// on both paths after the call.
int NetCommand(int32_t handle, uint16_t code, const void* in, void* out, UdErrorRecord* error)
{
    uint8_t* packet = nullptr;
    uint32_t requestLength = 0;
    uint32_t replyLength = 0;
    if (BuildNetPacket(handle, code, in, &packet, &requestLength, &replyLength) != 0)
        return 1;
    // The reply length goes into the upper 16 bits and the request length into the lower;
    // BuildNetPacket has made sure that both fit.
    int result = CallNetDmCommand(handle, code, packet, requestLength | (replyLength << 16));
    if (result == kNetNoSession) {
        // The client left the packet as it was: there is no reply to take apart.
        AllocNetPacket(kNetPacketFree, code, nullptr, nullptr);
        return result;
    }
    UnpackNetReply(code, packet, error, out);
    return result;
}

}  // namespace

// The name is appended without a separator, so WindowsDir() is relied on to end in one.
std::string GetDriverLibraryFile() { return WindowsDir() + kDriverLibraryName; }
std::string GetNetClientFile() { return WindowsDir() + kNetClientName; }

bool IsDriverModuleLoaded() { return Driver().module.IsLoaded(); }
bool IsNetClientLoaded() { return NetClient().module.IsLoaded(); }

// If the export is not bound, the handle and the error record stay as the caller left them. The
// other direct wrappers follow the same pattern.
int CallUdOpen(int32_t* handle, uint16_t port, UdErrorRecord* error)
{
    UdOpenFn fn = Driver().open.Get();
    return fn ? fn(handle, port, error) : kUnbound;
}

int CallUdClose(int32_t handle, UdErrorRecord* error)
{
    UdCloseFn fn = Driver().close.Get();
    return fn ? fn(handle, error) : kUnbound;
}

int CallUdCommand(int32_t handle, uint16_t code, void* in, void* out, UdErrorRecord* error)
{
    UdCommandFn fn = Driver().command.Get();
    return fn ? fn(handle, code, in, out, error) : kUnbound;
}

int CallUdRead(int32_t handle, void* buffer, uint32_t size, uint32_t* delivered,
               UdErrorRecord* error)
{
    UdReadFn fn = Driver().read.Get();
    return fn ? fn(handle, buffer, size, delivered, error) : kUnbound;
}

int CallUdEnum(UdDeviceList* list)
{
    UdEnumFn fn = Driver().enumerate.Get();
    return fn ? fn(list) : kUnbound;
}

int CallUdOpenEx(const char* deviceName, UdErrorRecord* error)
{
    UdOpenExFn fn = Driver().openEx.Get();
    return fn ? fn(deviceName, error) : kUnbound;
}

int CallNetDmCommand(int32_t handle, uint16_t code, void* packet, uint32_t lengths)
{
    NetDmCommandFn fn = NetClient().command.Get();
    return fn ? fn(handle, code, packet, lengths) : kUnbound;
}

// Answers 0, not kUnbound, when the export is not bound.
int CallVeskNetCommand(int32_t action, const char* key)
{
    VeskNetCommandFn fn = NetClient().veskCommand.Get();
    return fn ? fn(action, key) : 0;
}

// Both actions release the current packet first, so at most one exists. The block has the larger
// of the two lengths because the reply overwrites the request: a read of 3 bytes gets 8 for its
// request, a read of 100 gets 100. For kNetPacketFree the last two arguments are not touched and
// may be null.
int AllocNetPacket(NetPacketAction action, uint16_t code, const void* in, uint8_t** packet)
{
    FreeGlobalLocked(packetHandle, packetData);
    if (action == kNetPacketFree)
        return 0;
    uint32_t requestLength = 0;
    uint32_t replyLength = 0;
    if (!NetPacketLengths(code, in, &requestLength, &replyLength))
        return 1;
    if (!AllocGlobalLocked(packetHandle, packetData, std::max(requestLength, replyLength)))
        return 1;
    *packet = static_cast<uint8_t*>(packetData);
    return 0;
}

// Writes *packet only on success. A code or length that is refused leaves an earlier packet in
// place, since the checks come before the allocation.
int BuildNetPacket(int32_t handle, uint16_t code, const void* in, uint8_t** packet,
                   uint32_t* requestLength, uint32_t* replyLength)
{
    if (!NetPacketLengths(code, in, requestLength, replyLength))
        return 1;
    // Neither direction can carry more than the client's 16-bit counts allow.
    if (*requestLength > kNetMaxPayload || *replyLength > kNetMaxPayload)
        return 1;
    if (AllocNetPacket(kNetPacketAllocate, code, in, packet) != 0)
        return 1;
    uint8_t* at = *packet;
    // The only request without a leading handle. The input must point to the 16-bit port, as it
    // does when NetUdOpen calls.
    if (code == UC_OPEN) {
        WriteLe16(at, *static_cast<const uint16_t*>(in));
        return 0;
    }
    WriteLe32(at, uint32_t(handle));
    at += 4;
    // Fills in what follows the handle. The input records used here were checked for null by
    // NetPacketLengths; codes that reach the default send the handle alone.
    switch (code) {
    case UC_READ: WriteLe32(at, *static_cast<const uint32_t*>(in)); break;
    case UC_CHECK_DEVICE_STATUS:
    case UC_UNLOCK_DRIVER: WriteLe32(at, *static_cast<const uint32_t*>(in)); break;
    case UC_END_SCAN: *at = *static_cast<const uint8_t*>(in); break;
    case UC_GET_CAPABILITY:
        *at = static_cast<const UdCapabilityRequest*>(in)->identity->selector;
        break;
    case UC_GET_IMAGE_SIZE: std::memcpy(at, in, sizeof(UdImageSizeRequest)); break;
    case UC_SET_PARAMETER:
        WriteSetParameterRequest(at, *static_cast<const UdParameterRequest*>(in));
        break;
    default: break;
    }
    return 0;
}

// Either target may be null and is then skipped. The out record must be the type that belongs to
// the code, since it is filled by size alone.
int UnpackNetReply(uint16_t code, uint8_t* packet, UdErrorRecord* error, void* out)
{
    // The image bytes of a read travel without an error record (NetUdRead).
    if (code == UC_READ || !HasNetPacket(code)) {
        AllocNetPacket(kNetPacketFree, code, nullptr, nullptr);
        return 1;
    }
    if (error)
        std::memcpy(error, packet, kErrorBytes);
    const uint8_t* rest = packet + kErrorBytes;
    if (out) {
        // Codes that reach the default have a reply that ends with the error record.
        switch (code) {
        case UC_OPEN:
        case UC_GET_READ_SIZE:
        case UC_LOCK_DRIVER: std::memcpy(out, rest, 4); break;
        case UC_GET_LINKED_DEVICE: std::memcpy(out, rest, sizeof(UdLinkedDeviceList)); break;
        case UC_GET_CAPABILITY:
            CopyCapabilityReply(rest, static_cast<UdCapabilityRequest*>(out));
            break;
        case UC_GET_IMAGE_SIZE: std::memcpy(out, rest, sizeof(UdImageSize)); break;
        case UC_GET_VESKDRV_INFO: std::memcpy(out, rest, sizeof(UdDriverInfoReply)); break;
        default: break;
        }
    }
    // Comes after the last copy, because the packet pointer refers to this very block and is dead
    // afterwards.
    AllocNetPacket(kNetPacketFree, code, nullptr, nullptr);
    return 0;
}

// Passes 0 as the handle, which an open request does not carry, and receives the new handle as the
// out record. Without a session *handle keeps its old value.
int NetUdOpen(int32_t* handle, uint16_t port, UdErrorRecord* error)
{
    return NetCommand(0, UC_OPEN, &port, handle, error);
}

int NetUdClose(int32_t handle, UdErrorRecord* error)
{
    return NetCommand(handle, UC_CLOSE, nullptr, nullptr, error);
}

// For UC_GET_CAPABILITY the out record must therefore exist and have its identity block set, or
// the command answers 1 without being sent.
int NetUdCommand(int32_t handle, uint16_t code, void* in, void* out, UdErrorRecord* error)
{
    // GET_CAPABILITY's request (the device selector) comes from its out record.
    const void* requestSource = code == UC_GET_CAPABILITY ? out : in;
    return NetCommand(handle, code, requestSource, out, error);
}

// One read takes two exchanges: the first brings the image bytes, the second the error record and
// the delivered count. The result is that of the first, unless it succeeded and the second found
// no session.
int NetUdRead(int32_t handle, void* buffer, uint32_t size, uint32_t* delivered,
              UdErrorRecord* error)
{
    // The image bytes come in a packet of their own, at least the 8 bytes of
    // the request, and are copied out: the caller's buffer may be shorter.
    uint8_t* packet = nullptr;
    uint32_t requestLength = 0;
    uint32_t replyLength = 0;
    if (BuildNetPacket(handle, UC_READ, &size, &packet, &requestLength, &replyLength) != 0)
        return 1;
    // For a read of 100 bytes the lengths argument is 8 | (100 << 16), or 0x00640008.
    int result = CallNetDmCommand(handle, UC_READ, packet, requestLength | (replyLength << 16));
    // The bytes have to leave the packet before the next build, which releases it.
    if (result != kNetNoSession && size)
        std::memcpy(buffer, packet, size);
    AllocNetPacket(kNetPacketFree, UC_READ, nullptr, nullptr);

    if (BuildNetPacket(handle, UC_GET_READ_SIZE, nullptr, &packet, &requestLength, &replyLength) != 0)
        return result;
    int statusResult =
        CallNetDmCommand(handle, UC_GET_READ_SIZE, packet, requestLength | (replyLength << 16));
    if (statusResult == kNetNoSession) {
        // Without the status reply nothing is known to have been delivered.
        AllocNetPacket(kNetPacketFree, UC_GET_READ_SIZE, nullptr, nullptr);
        if (delivered)
            *delivered = 0;
        // A failed read keeps its own code; a read that went well but lost its status is reported
        // as kNetNoSession.
        return result == 0 ? statusResult : result;
    }
    uint32_t count = 0;
    UnpackNetReply(UC_GET_READ_SIZE, packet, error, &count);
    // The server's count is outside input: never more than was asked for.
    if (delivered)
        *delivered = std::min(count, size);
    return result;
}

// The scan server's side of the driver-call packets: each request is
// answered by calling the driver library KEMRA32.DLL of the Windows folder
// and packing its records into the reply, as the data source unpacks them.
#include "sim/driver_packets.h"

#include <windows.h>

#include <owl/module.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "support/support.h"
#include "udrecords.h"

namespace sim {

namespace {

// Answers one request packet by calling the driver library and laying the outcome into the reply.
// ServeDriverPacket chooses by the packet code, reads the fields at fixed offsets, with the driver
// handle in the first four bytes of most requests, and as a rule replies with the error record
// followed by the result record. Codes 82 and 83 belong together: the first returns bare data and
// leaves its status in lastRead, the second reports it. The library is loaded on first use and
// then kept; module is declared first because the entry points are looked up in it.
struct Driver {
    TModule module{(WindowsDir() + "KEMRA32.DLL").c_str()};
    TModuleProcOf<UdOpenFn> open{module, "UD_Open"};
    TModuleProcOf<UdCloseFn> close{module, "UD_Close"};
    TModuleProcOf<UdCommandFn> command{module, "UD_Command"};
    TModuleProcOf<UdReadFn> read{module, "UD_Read"};
};

// If construction throws, the pointer stays empty and the next call tries again.
Driver& GetDriver()
{
    static std::unique_ptr<Driver> driver;
    if (!driver)
        driver = std::make_unique<Driver>();
    return *driver;
}

// What the last read-data request left for the read-status request.
struct ReadOutcome {
    int result;
    uint32_t delivered;
    UdErrorRecord error;
};
// There is one record for all handles, overwritten by each read, so a status request must follow
// its read before another read comes in.
ReadOutcome lastRead;

// Copies because a field in a packet need not be aligned. The caller must have made sure of four
// bytes. The bytes 10 27 00 00 give 0x2710, or 10000.
uint32_t ReadLe32(const uint8_t* at)
{
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

UdErrorRecord FreshError()
{
    UdErrorRecord error{};
    error.size = sizeof error;
    return error;
}

// Appends the error record and the out record to the reply.
void PutReply(std::vector<uint8_t>& reply, const UdErrorRecord& error, const void* out,
              size_t outBytes)
{
    auto* bytes = reinterpret_cast<const uint8_t*>(&error);
    reply.insert(reply.end(), bytes, bytes + sizeof error);
    auto* outData = static_cast<const uint8_t*>(out);
    if (outBytes)
        reply.insert(reply.end(), outData, outData + outBytes);
}

// A missing entry point gives 1, the same result as a request that is too short; the open, close
// and read calls give 3 for it.
int Command(int32_t handle, uint32_t code, void* in, void* out, UdErrorRecord* error)
{
    UdCommandFn fn = GetDriver().command.Get();
    return fn ? fn(handle, code, in, out, error) : 1;
}

}  // namespace

// Returns the driver's result. A request too short for its code returns 1 with the reply
// untouched, while an unknown code returns 1 with a blank error record.
int ServeDriverPacket(uint32_t code, const uint8_t* request, uint32_t length, uint32_t replyLength,
          std::vector<uint8_t>& reply)
{
    UdErrorRecord error = FreshError();
    int32_t handle = length >= 4 ? int32_t(ReadLe32(request)) : 0;
    switch (code) {
    // This request starts with a two-byte port and not with a handle. The reply carries the new
    // handle even on failure, as 0 unless the driver has set it.
    case 80: {
        if (length < 2)
            return 1;
        uint16_t port;
        std::memcpy(&port, request, 2);
        int32_t newHandle = 0;
        UdOpenFn fn = GetDriver().open.Get();
        int result = fn ? fn(&newHandle, port, &error) : 3;
        PutReply(reply, error, &newHandle, 4);
        return result;
    }
    case 81: {
        UdCloseFn fn = GetDriver().close.Get();
        int result = fn ? fn(handle, &error) : 3;
        PutReply(reply, error, nullptr, 0);
        return result;
    }
    case 82: {
        if (length < 8)
            return 1;
        // Limits the read to what the reply may hold: 65536 bytes asked for with a replyLength of
        // 4096 read 4096. The reply keeps this full length, zero-filled, even if fewer bytes are
        // delivered; the true count comes with code 83.
        uint32_t count = std::min(ReadLe32(request + 4), replyLength);
        reply.assign(count, 0);
        // Cleared before the call so that the status request cannot report the error or count of
        // an earlier read.
        lastRead = {0, 0, FreshError()};
        UdReadFn fn = GetDriver().read.Get();
        lastRead.result = fn ? fn(handle, reply.data(), count, &lastRead.delivered, &lastRead.error) : 3;
        return lastRead.result;
    }
    case 83:
        PutReply(reply, lastRead.error, &lastRead.delivered, 4);
        return lastRead.result;
    case 1: {
        uint32_t answer = 0;
        int result = Command(handle, code, nullptr, &answer, &error);
        PutReply(reply, error, &answer, 4);
        return result;
    }
    case 2: {
        UdLinkedDeviceList list{};
        list.size = sizeof list;
        int result = Command(handle, code, nullptr, &list, &error);
        PutReply(reply, error, &list, sizeof list);
        return result;
    }
    case 3:
    case 65: {
        if (length < 8)
            return 1;
        uint32_t value = ReadLe32(request + 4);
        int result = Command(handle, code, &value, nullptr, &error);
        PutReply(reply, error, nullptr, 0);
        return result;
    }
    case 4: {
        if (length < 5)
            return 1;
        UdDeviceIdentity identity{};
        UdDeviceAbilities abilities{};
        UdSourceAreas areas{};
        UdFixedInfo fixed{};
        UdDriverInfo info{};
        identity.size = sizeof identity;
        identity.selector = request[4];
        abilities.size = sizeof abilities;
        areas.size = sizeof areas;
        fixed.size = sizeof fixed;
        info.size = sizeof info;
        // The request holds pointers to the five local blocks, which the driver fills. Pointers
        // mean nothing to the receiver, so only the size field is sent, followed by the blocks
        // themselves in this fixed order.
        UdCapabilityRequest capability{sizeof capability, &identity, &abilities, &areas, &fixed, &info, {}};
        int result = Command(handle, code, nullptr, &capability, &error);
        PutReply(reply, error, &capability.size, 4);
        auto append = [&reply](const void* block, size_t bytes) {
            auto* data = static_cast<const uint8_t*>(block);
            reply.insert(reply.end(), data, data + bytes);
        };
        append(&identity, sizeof identity);
        append(&abilities, sizeof abilities);
        append(&areas, sizeof areas);
        append(&fixed, sizeof fixed);
        append(&info, sizeof info);
        return result;
    }
    case 5: {
        if (length < 4 + sizeof(UdImageSizeRequest))
            return 1;
        UdImageSizeRequest sizeRequest;
        std::memcpy(&sizeRequest, request + 4, sizeof sizeRequest);
        UdImageSize size{};
        int result = Command(handle, code, &sizeRequest, &size, &error);
        PutReply(reply, error, &size, sizeof size);
        return result;
    }
    case 33: {
        if (length < 16)
            return 1;
        uint32_t gammaBytes = ReadLe32(request + 12);
        // Added up in 64 bits because gammaBytes comes from the packet: 0xFFFFFFF0 plus 16 would
        // wrap to 0 in 32 bits and pass the test.
        if (uint64_t(16) + gammaBytes + sizeof(UdScanParameters) + sizeof(UdScanOptions) > length)
            return 1;
        std::vector<uint8_t> gamma(request + 16, request + 16 + gammaBytes);
        UdScanParameters scan;
        UdScanOptions options;
        std::memcpy(&scan, request + 16 + gammaBytes, sizeof scan);
        std::memcpy(&options, request + 16 + gammaBytes + sizeof scan, sizeof options);
        UdParameterRequest parameters{};
        parameters.size = int32_t(ReadLe32(request + 4));
        parameters.gamma = int32_t(ReadLe32(request + 8));
        // A table shorter than UdGammaTable is passed as null, so that the driver does not read
        // beyond the end of the copied bytes.
        parameters.gammaTable =
            gammaBytes >= sizeof(UdGammaTable) ? reinterpret_cast<UdGammaTable*>(gamma.data()) : nullptr;
        parameters.parameters = &scan;
        parameters.options = &options;
        int result = Command(handle, code, &parameters, nullptr, &error);
        PutReply(reply, error, nullptr, 0);
        return result;
    }
    case 49: {
        int result = Command(handle, code, nullptr, nullptr, &error);
        PutReply(reply, error, nullptr, 0);
        return result;
    }
    case 50: {
        if (length < 5)
            return 1;
        uint8_t park = request[4];
        int result = Command(handle, code, &park, nullptr, &error);
        PutReply(reply, error, nullptr, 0);
        return result;
    }
    case 84: {
        UdDriverInfoReply info{};
        int result = Command(handle, code, nullptr, &info, &error);
        PutReply(reply, error, &info, sizeof info);
        return result;
    }
    default:
        PutReply(reply, error, nullptr, 0);
        return 1;
    }
}

}  // namespace sim

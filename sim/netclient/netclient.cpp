/*
 * Plays the client and the scan server in one process, with a session flag deciding whether
 * commands are answered at all. VeskNetCommand raises or drops that flag, and a broken transfer
 * drops it too. While it is up, each NET_DM_COMMAND is logged first, then failed, answered from
 * the queue or passed to sim::ServeDriverPacket, and the reply overwrites the caller's packet. The
 * NetSim functions steer and inspect this through file-level state that has no lock.
 */
#include "sim/netclient.h"
#include "sim/driver_packets.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

namespace {

constexpr int kNoSession = -11;
constexpr uint32_t kMaxPayload = 0xFFFF - 4;
constexpr char kServerSection[] = "VeskScanner";

// --- Session and test controls -------------------------------------------------------

bool sessionUp;
bool failNext;
std::vector<NetSimRequest> requests;

struct QueuedReply {
    int result;
    std::vector<uint8_t> payload;
};
std::deque<QueuedReply> queuedReplies;

void Record(uint32_t code, const uint8_t* request, uint32_t requestLength, uint32_t replyLength)
{
    NetSimRequest entry{};
    entry.code = code;
    entry.requestLength = requestLength;
    entry.replyLength = replyLength;
    std::memcpy(entry.bytes, request, std::min<uint32_t>(requestLength, sizeof entry.bytes));
    requests.push_back(entry);
}

int BrokenTransfer()
{
    sessionUp = false;
    return kNoSession;
}

}  // namespace

extern "C" {

int __stdcall NET_DM_COMMAND(int32_t handle, uint32_t code, void* packet, uint32_t lengths)
{
    if (!sessionUp)
        return kNoSession;
    // The low word is the request size and the high word the reply size: 0x00100008 means 8 bytes
    // out and 16 back.
    uint32_t requestLength = lengths & 0xFFFF;
    uint32_t replyLength = lengths >> 16;
    auto* bytes = static_cast<uint8_t*>(packet);
    Record(code & 0xFF, bytes, requestLength, replyLength);
    // The request is already recorded here, and a queued reply stays queued for a later command.
    // The session must be opened again before that.
    if (failNext || requestLength > kMaxPayload || replyLength > kMaxPayload) {
        failNext = false;
        return BrokenTransfer();
    }

    std::vector<uint8_t> reply;
    int result;
    if (!queuedReplies.empty()) {
        result = queuedReplies.front().result;
        reply = queuedReplies.front().payload;
        queuedReplies.pop_front();
    } else {
        std::vector<uint8_t> request(bytes, bytes + requestLength);
        result = sim::ServeDriverPacket(code & 0xFF, request.data(), requestLength, replyLength, reply);
    }
    // Driver replies are fitted to the expected length as well: 4 bytes for a 10-byte reply gain
    // six zeros.
    reply.resize(replyLength, 0);
    if (replyLength)
        std::memcpy(packet, reply.data(), replyLength);
    // Only the low 16 bits survive, sign-extended, so 0xFFF5 comes back as -11.
    return int16_t(result);
}

int __stdcall VeskNetCommand(int32_t action, const char* key)
{
    if (action == 1) {
        sessionUp = false;
        return 1;
    }
    if (action != 0)
        return 1;
    if (sessionUp)
        return 0;
    char server[17] = {};
    // Reads WIN.INI. Only whether a name is found matters; without one the session stays down.
    GetProfileStringA(kServerSection, key ? key : "", "", server, sizeof server);
    if (!server[0])
        return 0;
    sessionUp = true;
    return 1;
}

void __stdcall NetSimReset()
{
    requests.clear();
    queuedReplies.clear();
    failNext = false;
}

int __stdcall NetSimRequestCount() { return int(requests.size()); }

int __stdcall NetSimGetRequest(int index, NetSimRequest* request)
{
    if (index < 0 || size_t(index) >= requests.size() || !request)
        return 0;
    *request = requests[index];
    return 1;
}

void __stdcall NetSimQueueReply(int result, const void* payload, uint32_t length)
{
    auto* bytes = static_cast<const uint8_t*>(payload);
    queuedReplies.push_back({result, std::vector<uint8_t>(bytes, bytes + length)});
}

void __stdcall NetSimFailNext() { failNext = true; }

int __stdcall NetSimSessionUp() { return sessionUp; }

}  // extern "C"

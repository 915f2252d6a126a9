// A stand-in for the network client PORVIN32.DLL and the scan server behind
// it, in one library. NET_DM_COMMAND takes each request packet as the client
// would send it, records it, and answers it the way a scan server does: by
// calling the driver library KEMRA32.DLL of the Windows folder and packing
// the reply. No NetBIOS: the "server" runs in the caller's process.
//
// The wire limits are kept: request and reply payloads travel in 16-bit
// counts that include a 4-byte head, so a side longer than 65531 bytes fails
// like a broken transfer (-11, session dropped).
#pragma once

#include <cstdint>

inline constexpr const char kNetSimFile[] = "NETSIM32.DLL";

// One request as it went on the wire.
struct NetSimRequest {
    uint32_t code;
    uint32_t requestLength;
    uint32_t replyLength;
    uint8_t bytes[1024];     // the first bytes of the request payload
};

extern "C" {
// Forgets the recorded requests, queued replies and failures.
void __stdcall NetSimReset();
int __stdcall NetSimRequestCount();
// False when there is no request of that index.
int __stdcall NetSimGetRequest(int index, NetSimRequest* request);
// Queues a canned answer: the next command without one of its own is answered
// with this result and reply payload instead of the driver's (the payload is
// zero-filled or cut to the expected reply length).
void __stdcall NetSimQueueReply(int result, const void* payload, uint32_t length);
// The next command fails as a broken transfer.
void __stdcall NetSimFailNext();
int __stdcall NetSimSessionUp();
}

using NetSimResetFn = void(__stdcall*)();
using NetSimRequestCountFn = int(__stdcall*)();
using NetSimGetRequestFn = int(__stdcall*)(int, NetSimRequest*);
using NetSimQueueReplyFn = void(__stdcall*)(int, const void*, uint32_t);
using NetSimFailNextFn = void(__stdcall*)();
using NetSimSessionUpFn = int(__stdcall*)();

// Run-time binding of the driver library and, in network mode, of the network
// client that carries every driver call as one request and one reply packet.
// Single-threaded: one packet is in flight at a time.
#pragma once

#include <cstdint>
#include <string>

#include "udrecords.h"

inline constexpr const char kDriverLibraryName[] = "KEMRA32.DLL";
inline constexpr const char kNetClientName[] = "PORVIN32.DLL";

// Over the network, codes 80-83 (refused by the driver itself) carry UD_Open,
// UD_Close and the two halves of UD_Read: the image bytes (UC_READ) and the
// error record with the delivered count (UC_GET_READ_SIZE).

// What NET_DM_COMMAND answers when it has no session or the transfer failed.
inline constexpr int kNetNoSession = -11;

// The client's lengths are 16-bit counts that include its own 4-byte head.
inline constexpr uint32_t kNetMaxPayload = 0xFFFF - 4;

// Module queries: build the module on first use (one load attempt only).
bool IsDriverModuleLoaded();
bool IsNetClientLoaded();
std::string GetDriverLibraryFile();
std::string GetNetClientFile();

// Direct forms: the driver library's exports, bound by name on first call.
// An export that cannot be bound answers 1 (the slot is tried again next time).
int CallUdOpen(int32_t* handle, uint16_t port, UdErrorRecord* error);
int CallUdClose(int32_t handle, UdErrorRecord* error);
int CallUdCommand(int32_t handle, uint16_t code, void* in, void* out, UdErrorRecord* error);
int CallUdRead(int32_t handle, void* buffer, uint32_t size, uint32_t* delivered,
               UdErrorRecord* error);
int CallUdEnum(UdDeviceList* list);
int CallUdOpenEx(const char* deviceName, UdErrorRecord* error);

// Network client calls.
int CallNetDmCommand(int32_t handle, uint16_t code, void* packet, uint32_t lengths);
int CallVeskNetCommand(int32_t action, const char* key);

// Network forms, same arguments and results as the direct forms.
int NetUdOpen(int32_t* handle, uint16_t port, UdErrorRecord* error);
int NetUdClose(int32_t handle, UdErrorRecord* error);
int NetUdCommand(int32_t handle, uint16_t code, void* in, void* out, UdErrorRecord* error);
int NetUdRead(int32_t handle, void* buffer, uint32_t size, uint32_t* delivered,
              UdErrorRecord* error);

// Packet routines. BuildNetPacket answers 0, or 1 for a code without a packet,
// a request that cannot travel, or a packet that cannot be allocated.
int BuildNetPacket(int32_t handle, uint16_t code, const void* in, uint8_t** packet,
                   uint32_t* requestLength, uint32_t* replyLength);
// Takes the reply apart into the error record and the out record, then frees
// the packet. Answers 0, or 1 for a code without a packet.
int UnpackNetReply(uint16_t code, uint8_t* packet, UdErrorRecord* error, void* out);
enum NetPacketAction { kNetPacketAllocate, kNetPacketFree };
int AllocNetPacket(NetPacketAction action, uint16_t code, const void* in, uint8_t** packet);

// The network scan client, loaded by the data source as PORVIN32.DLL from
// the Windows folder: one NetBIOS session to the scan server that win.ini
// [VeskScanner] names, carrying each driver call as one request and one reply.
#pragma once

#include <windows.h>

#include <cstdint>

inline constexpr char kNetClientFile[] = "PORVIN32.DLL";
// The same client with a settable clock, for the tests of its waits.
inline constexpr char kNetClientTestFile[] = "PORVTEST.DLL";

extern "C" {
// operation 0: connect with the server named under `key` (answers the connect
// result); any other: disconnect, answers 1.
int __stdcall VeskNetCommand(int32_t operation, const char* key);
int __stdcall WNetConnectServer(const char* key, int32_t unused);
void __stdcall WNetDisConnectServer();
// lengths: low 16 bits the request data length, high 16 bits the reply data length.
int __stdcall NET_DM_COMMAND(int32_t handle, uint32_t command, void* packet, uint32_t lengths);
int __stdcall DM_OPEN(void* reply);
int __stdcall DM_CLOSE(int32_t unused);
int __stdcall DM_READ(int32_t handle, void* buffer, uint32_t length);
int __stdcall DM_COMMAND(int32_t handle, uint32_t code, void* record);

// Test build only: the millisecond clock of the client's waits (null: the system's).
void __stdcall LanvokSetTickSource(DWORD(__stdcall* source)());
}

using VeskNetCommandFn = int(__stdcall*)(int32_t, const char*);
using WNetConnectServerFn = int(__stdcall*)(const char*, int32_t);
using WNetDisConnectServerFn = void(__stdcall*)();
using NetDmCommandFn = int(__stdcall*)(int32_t, uint32_t, void*, uint32_t);
using DmOpenFn = int(__stdcall*)(void*);
using DmCloseFn = int(__stdcall*)(int32_t);
using DmReadFn = int(__stdcall*)(int32_t, void*, uint32_t);
using DmCommandFn = int(__stdcall*)(int32_t, uint32_t, void*);
using LanvokSetTickSourceFn = void(__stdcall*)(DWORD(__stdcall*)());

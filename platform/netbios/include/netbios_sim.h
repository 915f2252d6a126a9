// Test-only exports of our NETAPI32.DLL stand-in (the NetBIOS interface
// itself is `Netbios` on the NCB of nb30.h). Names, sessions and datagrams
// pass only between processes of one Wine prefix, over sockets bound to
// 127.0.0.1. Each process keeps its own log of the NCBs it served.
#pragma once

#include <windows.h>

#include <cstdint>

inline constexpr char kNetbiosLibrary[] = "NETAPI32.DLL";

// One NCB as it was submitted, with its return code once it completed
// (0xFF while it is still pending).
struct NetbiosLogEntry {
    uint8_t command;      // as submitted, the asynchronous bit (0x80) included
    uint8_t retcode;
    uint8_t lsn;
    uint8_t num;
    uint8_t lana;
    uint8_t rto;
    uint8_t sto;
    uint8_t posted;       // the post routine was called
    uint16_t length;      // at completion: the bytes moved
    uint16_t reserved;
    uint8_t name[16];
    uint8_t callname[16];
    uint8_t data[16];     // the first bytes sent (SEND, DATAGRAM SEND)
};
static_assert(sizeof(NetbiosLogEntry) == 60);

// Where the NCBs of one command spent their time in this process since the
// last log clear, in microseconds. Synchronous NCBs are neither queued nor
// posted.
struct NetbiosSimTiming {
    uint64_t count;
    uint64_t bytes;      // moved, as the completed NCBs' lengths
    uint64_t queuedUs;   // submitted until a worker took it
    uint64_t runUs;      // the command's own work, the waits below included
    uint64_t waitUs;     // of which waiting for the socket (the peer's bytes, or room)
    uint64_t callUs;     // and in the socket's send and receive calls
    uint64_t postUs;     // the post routine
    uint64_t callerUs;   // the caller's own time before submitting it, from the
                         // previous asynchronous completion of this process
};
static_assert(sizeof(NetbiosSimTiming) == 64);

extern "C" {
int __stdcall NetbiosSimLogCount();
// False when there is no entry of that index.
int __stdcall NetbiosSimGetLog(int index, NetbiosLogEntry* entry);
void __stdcall NetbiosSimClearLog();
// The next NCB of this command (asynchronous bit ignored) answers retcode
// without doing anything.
void __stdcall NetbiosSimInject(uint8_t command, uint8_t retcode);
// Asynchronous NCBs still pending, names added and sessions open in this process.
int __stdcall NetbiosSimPending();
int __stdcall NetbiosSimNames();
int __stdcall NetbiosSimSessions();
// NCBs served and post routines called since the last log clear, by command
// (asynchronous bit ignored); command 0xFF counts the post routines.
int __stdcall NetbiosSimCount(uint8_t command);
// False for a command served no time.
int __stdcall NetbiosSimTimes(uint8_t command, NetbiosSimTiming* timing);
}

using NetbiosSimLogCountFn = int(__stdcall*)();
using NetbiosSimGetLogFn = int(__stdcall*)(int, NetbiosLogEntry*);
using NetbiosSimClearLogFn = void(__stdcall*)();
using NetbiosSimInjectFn = void(__stdcall*)(uint8_t, uint8_t);
using NetbiosSimCountersFn = int(__stdcall*)();
using NetbiosSimCountFn = int(__stdcall*)(uint8_t);
using NetbiosSimTimesFn = int(__stdcall*)(uint8_t, NetbiosSimTiming*);

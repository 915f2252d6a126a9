// A stand-in driver library for the facade's tests: the six driver exports
// with canned answers from a script, and control exports for the tests. It
// serves one device and keeps no state per handle, as the real one.
#pragma once

#include <cstdint>

#include "udrecords.h"

inline constexpr const char kFakeUdFile[] = "UDFAKE.DLL";
inline constexpr int32_t kFakeUdHandle = 0x5A17;

struct FakeUdScript {
    int32_t openFailures;        // UD_Open calls that fail (result 3) before one works; -1 all
    uint32_t lockAnswer;         // 33, or 88 for a lock held elsewhere
    int32_t statusErrors[16];    // error codes of successive status checks; 0 ends the list
    int32_t statusForever;       // error code of every later status check; 0 ready
    UdDeviceIdentity identity;
    UdDeviceAbilities abilities;
    UdSourceAreas sourceAreas;
    UdDriverInfo driverInfo;
    uint8_t guid[8];
    int32_t guidLength;
};

// What the last SET_PARAMETER brought.
struct FakeUdParameters {
    int32_t size;
    int32_t gamma;
    uint32_t gammaBytes;         // head and tables, as the gamma record's head gives them
    uint8_t gammaTable[8 + 3 * 4096 * 2];
    UdScanParameters scan;
    UdScanOptions options;
};

// A sample of the image the fake delivers: byte k of a scan, counted from
// its first line.
inline uint8_t FakeUdImageByte(uint32_t k) { return uint8_t(k * 31u + k / 977u); }

using FakeUdObserver = void(__stdcall*)(const char* event);

extern "C" {
void __stdcall FakeUdReset(const FakeUdScript* script);
void __stdcall FakeUdSetObserver(FakeUdObserver observer);
void __stdcall FakeUdLastParameters(FakeUdParameters* parameters);
}

using FakeUdResetFn = void(__stdcall*)(const FakeUdScript*);
using FakeUdSetObserverFn = void(__stdcall*)(FakeUdObserver);
using FakeUdLastParametersFn = void(__stdcall*)(FakeUdParameters*);

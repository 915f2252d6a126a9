// Expansion of SZDD-compressed files: the 14-byte header ("SZDD", 88 F0 27
// 33, mode 'A', the last character of the name, the expanded length as a
// little-endian 32-bit number) and an LZSS stream over a 4096-byte window.
#pragma once

#include <windows.h>

#include <cstdint>

// Expands the whole file from its start into destination through buffer
// (chunk bytes). False for a bad header, a stream that does not give exactly
// the header's length, or a read or write fault.
bool LzExpandFile(HANDLE source, HANDLE destination, char* buffer, DWORD chunk);

// Memory, file and text routines used across the driver library.
#pragma once

#include <windows.h>

#include <cstdint>

// Movable global block. Fill word: high byte 0 leaves the block as the
// allocator gives it; else a low byte of 0 asks the allocator to zero it;
// else the block is filled with the low byte. Returns the handle or 0.
HGLOBAL GlobalBlockAlloc(uint32_t bytes, uint16_t fill);

// The same, locked; returns the pointer or null.
void* GlobalBlockAllocLocked(uint32_t bytes, uint16_t fill);

void* GlobalBlockLock(HGLOBAL block);
uint32_t GlobalBlockUnlock(HGLOBAL block);
uint32_t GlobalBlockFree(HGLOBAL block);
uint32_t GlobalBlockFreeLocked(void* pointer);

void MemoryCopy(void* destination, const void* source, uint32_t bytes);
void MemoryFill(void* destination, uint8_t value, uint32_t bytes);

constexpr uint32_t kReadFailed = 0xFFFFFFFFu;

// Reads up to `bytes` bytes in chunks; answers the bytes actually read
// (fewer at the end of the file) or kReadFailed.
uint32_t ReadFileChunked(HFILE file, void* buffer, uint32_t bytes);

int32_t FileSeek(HFILE file, int32_t offset, int origin);
uint32_t TickCount();

// 1 when the first n characters are equal; a zero in `a` matched by `b`
// ends the comparison as equal; n = 0 compares whole texts.
int CompareFixed(const char* a, const char* b, uint32_t n);

// Copies at most n characters and a terminating zero (n = 0: whole text).
void CopyFixed(char* destination, const char* source, uint32_t n);

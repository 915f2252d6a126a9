/*
 * Thin wrappers over the Windows global heap and file calls plus bounded text routines. A block
 * from GlobalBlockAllocLocked is held by its pointer alone and goes back through
 * GlobalBlockFreeLocked, which finds the handle again.
 */
#include "support.h"

#include <cstring>

namespace {

// _lread takes a UINT count; stay clear of the error value's neighbourhood.
constexpr uint32_t kLargestChunk = 0xFFFFFFF9u;

} // namespace

// For example, 0x0100 gives a zeroed block, 0x01FF one filled with 0xFF, and 0x00FF one left as
// allocated.
HGLOBAL GlobalBlockAlloc(uint32_t bytes, uint16_t fill)
{
    uint8_t high = static_cast<uint8_t>(fill >> 8);
    uint8_t low = static_cast<uint8_t>(fill & 0xFF);
    UINT flags = GMEM_MOVEABLE;
    if (high != 0 && low == 0)
        flags |= GMEM_ZEROINIT;
    HGLOBAL block = GlobalAlloc(flags, bytes);
    if (!block || high == 0 || low == 0)
        return block;
    void* p = GlobalLock(block);
    if (p) {
        std::memset(p, low, bytes);
        GlobalUnlock(block);
    }
    return block;
}

void* GlobalBlockAllocLocked(uint32_t bytes, uint16_t fill)
{
    HGLOBAL block = GlobalBlockAlloc(bytes, fill);
    if (!block)
        return nullptr;
    void* p = GlobalLock(block);
    // Without the pointer the caller could not release the block, so it is freed here.
    if (!p)
        GlobalFree(block);
    return p;
}

void* GlobalBlockLock(HGLOBAL block)
{
    return GlobalLock(block);
}

uint32_t GlobalBlockUnlock(HGLOBAL block)
{
    // 0xFFFF means the block is still locked; 0 covers both the last unlock and a failure.
    return GlobalUnlock(block) ? 0xFFFF : 0;
}

uint32_t GlobalBlockFree(HGLOBAL block)
{
    // GlobalFree returns null on success, so 0 means freed.
    return GlobalFree(block) ? 0xFFFF : 0;
}

uint32_t GlobalBlockFreeLocked(void* pointer)
{
    if (!pointer)
        return 0;
    HGLOBAL block = GlobalHandle(pointer);
    if (!block)
        return 0xFFFF;
    GlobalUnlock(block);
    return GlobalBlockFree(block);
}

void MemoryCopy(void* destination, const void* source, uint32_t bytes)
{
    // memmove, so the two ranges may overlap.
    std::memmove(destination, source, bytes);
}

void MemoryFill(void* destination, uint8_t value, uint32_t bytes)
{
    std::memset(destination, value, bytes);
}

uint32_t ReadFileChunked(HFILE file, void* buffer, uint32_t bytes)
{
    auto* p = static_cast<uint8_t*>(buffer);
    uint32_t total = 0;
    while (total < bytes) {
        uint32_t chunk = bytes - total;
        if (chunk > kLargestChunk)
            chunk = kLargestChunk;
        UINT got = _lread(file, p + total, chunk);
        // A failure in a later chunk discards the count read so far.
        if (got == static_cast<UINT>(HFILE_ERROR))
            return kReadFailed;
        total += got;
        // A short read is the end of the file: callers must see the real count.
        if (got < chunk)
            break;
    }
    return total;
}

int32_t FileSeek(HFILE file, int32_t offset, int origin)
{
    return _llseek(file, offset, origin);
}

uint32_t TickCount()
{
    return GetTickCount();
}

// "ab" against "abc" is equal for n = 2 but not for n = 3, where the zero meets 'c'.
int CompareFixed(const char* a, const char* b, uint32_t n)
{
    for (uint32_t i = 0; n == 0 || i < n; ++i) {
        if (a[i] != b[i])
            return 0;
        if (a[i] == '\0')
            return 1;
    }
    return 1;
}

// The destination needs n + 1 bytes, because the zero is written after the n characters.
void CopyFixed(char* destination, const char* source, uint32_t n)
{
    uint32_t i = 0;
    for (; (n == 0 || i < n) && source[i] != '\0'; ++i)
        destination[i] = source[i];
    destination[i] = '\0';
}

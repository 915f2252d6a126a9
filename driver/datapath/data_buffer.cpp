// Data-path buffers: movable global blocks, zero-filled, locked while in use.
#include "../api/driver_state.h"
#include "../api/support.h"
#include "stages.h"

namespace {

constexpr uint16_t kZeroFill = 0x0100;
constexpr int32_t kErrorNoMemory = 1;
// Whatever a block size is computed from, it stays below this.
constexpr uint64_t kLargestBlock = 0x40000000;

}  // namespace

bool AllocDataBuffer(DataBuffer& buffer, uint64_t bytes)
{
    FreeDataBuffer(buffer);
    if (bytes == 0 || bytes > kLargestBlock) {
        g_error.errorCode = kErrorNoMemory;
        return false;
    }
    buffer.block = GlobalBlockAlloc(static_cast<uint32_t>(bytes), kZeroFill);
    if (buffer.block)
        buffer.data = static_cast<uint8_t*>(GlobalBlockLock(buffer.block));
    if (!buffer.data) {
        FreeDataBuffer(buffer);
        g_error.errorCode = kErrorNoMemory;
        return false;
    }
    return true;
}

void FreeDataBuffer(DataBuffer& buffer)
{
    if (buffer.block) {
        if (buffer.data)
            GlobalBlockUnlock(buffer.block);
        GlobalBlockFree(buffer.block);
    }
    buffer.block = nullptr;
    buffer.data = nullptr;
}

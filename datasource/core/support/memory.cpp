/*
 * Pairs GlobalAlloc with GlobalLock, as a scoped object and as two free functions for callers that
 * keep handle and pointer themselves.
 */
#include "support.h"

UMemory::UMemory(DWORD bytes, UINT flags)
{
    handle = GlobalAlloc(flags, bytes);
    if (handle)
        data = GlobalLock(handle);
}

UMemory::~UMemory()
{
    if (!handle)
        return;
    if (data)
        GlobalUnlock(handle);
    GlobalFree(handle);
}

// Overwrites both outputs without freeing what they held, so release an earlier block first.
bool AllocGlobalLocked(HGLOBAL& handle, void*& data, DWORD bytes)
{
    data = nullptr;
    handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (!handle)
        return false;
    data = GlobalLock(handle);
    if (data)
        return true;
    GlobalFree(handle);
    handle = nullptr;
    return false;
}

bool FreeGlobalLocked(HGLOBAL& handle, void*& data)
{
    if (handle) {
        if (data)
            GlobalUnlock(handle);
        GlobalFree(handle);
    }
    // Clearing both makes a second call harmless.
    handle = nullptr;
    data = nullptr;
    return true;
}

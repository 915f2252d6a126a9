// A slot of the system's thread-local storage, taken at first use and given
// back with the module's statics. The compiler's thread_local would leave
// per-thread records in the thread runtime behind at every unload of a
// library.
#pragma once

#include <windows.h>

class ThreadSlot {
public:
    constexpr ThreadSlot() = default;
    ThreadSlot(const ThreadSlot&) = delete;
    ThreadSlot& operator=(const ThreadSlot&) = delete;
    ~ThreadSlot()
    {
        if (slot_ != TLS_OUT_OF_INDEXES)
            TlsFree(slot_);
        slot_ = TLS_OUT_OF_INDEXES;
    }

    void* Get() { return TlsGetValue(Slot()); }
    void Set(void* value) { TlsSetValue(Slot(), value); }

private:
    DWORD Slot()
    {
        if (slot_ == TLS_OUT_OF_INDEXES) {
            const DWORD slot = TlsAlloc();
            if (InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&slot_), LONG(slot),
                                           LONG(TLS_OUT_OF_INDEXES)) != LONG(TLS_OUT_OF_INDEXES))
                TlsFree(slot);
        }
        return slot_;
    }

    DWORD slot_ = TLS_OUT_OF_INDEXES;
};

// The test build's system seam: port names are those attached to the SCSI
// scanner class driver stand-in, requests go to it, and time is a virtual
// clock (Sleep and the waits of requests that would never end on their own
// advance it without waiting). The events are real ones: two requests in
// flight wake on their own events only.
#include <atomic>
#include <string>

#include "../usd_io.h"
#include "scsiscan_standin.h"
#include "veskusd.h"

namespace {

constexpr DWORD kRealWaitCapMs = 30000;

std::atomic<uint32_t> g_virtualMs{0};
std::atomic<int32_t> g_openPorts{0};
std::atomic<int32_t> g_liveEvents{0};
std::atomic<uint32_t> g_kernelCalls{0};

struct Port {
    std::string name;
};

// Ends a request as the kernel ends an overlapped one: the count, then the
// event.
class EventWaiter final : public scsiscan::Waiter {
public:
    explicit EventWaiter(HANDLE event) : event_(event) {}
    void Done(uint32_t count) override
    {
        count_ = count;
        done_ = true;
        SetEvent(event_);
    }
    bool Ended() const { return done_; }
    uint32_t Count() const { return count_; }

private:
    HANDLE event_;
    std::atomic<uint32_t> count_{0};
    std::atomic<bool> done_{false};
};

Port* PortOf(HANDLE port)
{
    return port == INVALID_HANDLE_VALUE || port == nullptr ? nullptr : static_cast<Port*>(port);
}

}  // namespace

namespace usd_io {

HANDLE OpenPort(const char* name)
{
    if (name == nullptr || !scsiscan::TheClassDriver().Knows(name)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    ++g_openPorts;
    SetLastError(ERROR_SUCCESS);
    return new Port{name};
}

void ClosePort(HANDLE port)
{
    if (Port* p = PortOf(port)) {
        --g_openPorts;
        delete p;
    }
}

HANDLE CreateRequestEvent()
{
    ++g_kernelCalls;
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (event != nullptr)
        ++g_liveEvents;
    return event;
}

void CloseRequestEvent(HANDLE event)
{
    ++g_kernelCalls;
    --g_liveEvents;
    CloseHandle(event);
}

bool SendCommand(HANDLE port, HANDLE event, const void* command, DWORD commandLength, void* data, DWORD length,
                 DWORD* returned, DWORD waitMs)
{
    ++g_kernelCalls;
    Port* p = PortOf(port);
    if (p == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // A synchronous request waits on an event of the system's own.
    HANDLE own = event == nullptr ? CreateEventA(nullptr, FALSE, FALSE, nullptr) : nullptr;
    HANDLE signalled = event != nullptr ? event : own;
    EventWaiter waiter(signalled);
    scsiscan::ClassDriver& driver = scsiscan::TheClassDriver();
    const scsiscan::Submitted submitted = driver.Submit(p->name.c_str(), command, commandLength, data, length, &waiter);
    bool ended = true;
    if (submitted.refused) {
        SetLastError(ERROR_INVALID_PARAMETER);
        ended = false;
    } else if (submitted.done) {
        // The kernel signals the event of a request that ends at once too;
        // the driver never waits for one, so the stand-in spares the call.
        *returned = submitted.count;
    } else {
        ++g_kernelCalls;
        const DWORD wait = event != nullptr ? waitMs : INFINITE;
        if (driver.CompletesOnItsOwn(submitted.id)) {
            while (!waiter.Ended() && WaitForSingleObject(signalled, kRealWaitCapMs) == WAIT_OBJECT_0)
                continue;
        } else if (wait != INFINITE) {
            g_virtualMs += wait;
        }
        ended = waiter.Ended();
        if (!ended) {
            ++g_kernelCalls;
            driver.Cancel(submitted.id);
        }
        *returned = waiter.Count();
        if (!ended)
            SetLastError(ERROR_OPERATION_ABORTED);
    }
    if (own != nullptr)
        CloseHandle(own);
    return ended;
}

void Sleep(DWORD ms)
{
    g_virtualMs += ms;
}

}  // namespace usd_io

extern "C" BOOL __stdcall UsdSimAttach(const char* port, sim::ScsiTarget* target)
{
    if (port == nullptr || port[0] == 0)
        return FALSE;
    scsiscan::TheClassDriver().Attach(port, target);
    return TRUE;
}

extern "C" scsiscan::ClassDriver* __stdcall UsdSimClassDriver()
{
    return &scsiscan::TheClassDriver();
}

extern "C" void __stdcall UsdSimCounters(UsdSimCounters* counters)
{
    if (counters == nullptr)
        return;
    counters->virtualMs = g_virtualMs;
    counters->openPorts = g_openPorts;
    counters->liveEvents = g_liveEvents;
    counters->kernelCalls = g_kernelCalls;
}

extern "C" void __stdcall UsdSimReset()
{
    scsiscan::TheClassDriver().Reset();
    g_virtualMs = 0;
    g_kernelCalls = 0;
}

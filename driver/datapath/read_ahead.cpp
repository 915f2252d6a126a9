// The read-ahead thread and its page ring. The thread (producer) waits on
// "ReadEvent" and fills pages; the read stage (consumer) waits on
// "WriteEvent" and takes them. Each side resets its own event under
// "PageMutex" when it finds the ring full or empty, so that the other side's
// next page (or next take) always wakes it again. Each side remembers under
// "PageMutex" whether it reset its event, so that the other sets it only
// then, and waits only after resetting its own: the calls left out would
// set an event already set or return at once.
//
// A page is handed over without a copy: the block holds one page more than
// the ring, the reader's, and taking a page swaps the ring slot's page with
// the reader's in the page map.
//
// Every wait on or change of a named object is a system call that other
// threads' calls queue behind, and at a page boundary both sides make
// theirs at once. So the thread marks a page filled and claims the next one
// in the same hold of "PageMutex", and each side sets the other's event
// after releasing the mutex (deciding under it whether to), so that the side
// it wakes does not find the mutex still held.
#include "read_ahead.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "../api/debug_log.h"
#include "../api/driver_config.h"
#include "../api/driver_state.h"
#include "../api/named_objects.h"
#include "../commands/sequences.h"
#include "../commands/window_descriptor.h"
#include "../device/device_model.h"
#include "../transport/transport.h"

namespace {

constexpr char kMtdSection[] = "MTD";
constexpr char kUseMtdKey[] = "UseMTD";
constexpr char kThreadPageKey[] = "SetThreadPage";
constexpr char kThreadBufferKey[] = "SetThreadBuffer";
constexpr int kDefaultPageKb = 2048;
constexpr int kDefaultBufferMb = 8;
constexpr uint32_t kMaxPages = 512;
constexpr int kTimeCritical = 15;
constexpr int32_t kErrorNoMemory = 1;
constexpr int32_t kErrorLineAccounting = 144;
constexpr int kShortImage = -1;

constexpr char kBlockFailText[] = "Allocate new block fail";
constexpr char kBlockBeginText[] = "Allocate new block begin";
constexpr char kBlockEndText[] = "Allocate new block end";
constexpr char kBufferEmptyText[] = "buffer empty";
constexpr char kBufferFullText[] = "buffer full";
constexpr char kEndOfThreadText[] = "End of Read Thread";
constexpr char kPriorityFormat[] = "ChangeThreadPriority : %d";
constexpr char kOutPageFormat[] = "OutPageIndex %d";
constexpr char kInPageFormat[] = "InPageIndex %d";
constexpr char kScsiErrorFormat[] = "SCSI error : InPageIndex %d";

struct Page {
    bool filled;
    uint32_t bytes;   // 0: the read of this page failed
};

struct ReadAheadState {
    uint32_t lineBytes = 0;
    uint32_t pageBytes = 0;
    uint32_t pages = 0;
    Page page[kMaxPages] = {};
    uint32_t pageMap[kMaxPages] = {};
    uint32_t readerPage = 0;   // the block page the reader holds
    bool readEventReset = false;    // by the thread, ring full
    bool writeEventReset = true;    // by the reader, ring empty (created reset)
    uint32_t writeIndex = 0;
    uint32_t readIndex = 0;
    uint32_t filledCount = 0;
    HGLOBAL block = nullptr;
    uint8_t* blockData = nullptr;
    HANDLE thread = nullptr;
    volatile LONG end = 0;
    bool armed = false;
    uint64_t imageBytes = 0;
    uint64_t bytesRead = 0;
    int32_t handle = 0;
    // [DebugLogFile] ShowMessage, looked up once per scan: the ring logs
    // every page it fills and takes, and each look-up reads the file.
    bool logging = false;
    // The transport status of the failed read, or kShortImage. The consumer
    // fills the library's error record from it on its own thread: UD_Read
    // clears that record at every call, so the thread must not write it.
    int pageStatus = 0;
};

ReadAheadState g_ra;

HANDLE Object(NamedObject object)
{
    return NamedObjectHandle(object);
}

// Holds a named mutex for a scope; waits without a time limit.
class MutexHold {
public:
    explicit MutexHold(NamedObject object) : mutex_(Object(object)) { WaitForMutex(mutex_, INFINITE); }
    ~MutexHold() { ReleaseMutex(mutex_); }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

private:
    HANDLE mutex_;
};

void Log(const char* text)
{
    if (g_ra.logging)
        DebugLog(text);
}

void LogIndex(const char* format, uint32_t index)
{
    if (!g_ra.logging)
        return;
    char text[48];
    std::snprintf(text, sizeof text, format, static_cast<int>(index));
    DebugLog(text);
}

uint8_t* PageData(uint32_t index)
{
    return g_ra.blockData + uint64_t(g_ra.pageMap[index]) * g_ra.pageBytes;
}

void FreePageBlock()
{
    MutexHold hold(kPageOutMutex);
    if (g_ra.block) {
        GlobalUnlock(g_ra.block);
        GlobalFree(g_ra.block);
    }
    g_ra.block = nullptr;
    g_ra.blockData = nullptr;
}

enum class Fill { Filled, Full, Failed };

// Under "PageMutex": whether the page at the write index is empty. When it
// is not, the ring is full and the thread resets its event, to sleep until
// the reader makes room.
bool ClaimWritePage()
{
    const uint32_t index = g_ra.writeIndex;
    if (g_ra.page[index].filled) {
        Log(kBufferFullText);
        ResetEvent(Object(kReadEvent));
        g_ra.readEventReset = true;
        return false;
    }
    // The page the reader gave back last is the likeliest still in a
    // cache: the thread fills that one.
    const uint32_t last = (g_ra.readIndex + g_ra.pages - 1) % g_ra.pages;
    if (last != index && !g_ra.page[last].filled) {
        const uint32_t warm = g_ra.pageMap[last];
        g_ra.pageMap[last] = g_ra.pageMap[index];
        g_ra.pageMap[index] = warm;
    }
    return true;
}

// One page from the transport at the write index. claimed: the previous
// fill found this page empty (only the thread fills pages, so it still is);
// on return, whether the next page is claimed the same way.
Fill FillPage(bool* claimed)
{
    const uint32_t index = g_ra.writeIndex;
    if (!*claimed) {
        MutexHold hold(kPageMutex);
        if (!ClaimWritePage())
            return Fill::Full;
    }
    *claimed = false;
    const uint64_t left = g_ra.imageBytes - g_ra.bytesRead;
    const uint32_t size = left < g_ra.pageBytes ? static_cast<uint32_t>(left) : g_ra.pageBytes;
    if (g_ra.bytesRead + size >= g_ra.imageBytes)
        g_ra.end = 1;
    uint32_t got = 0;
    int status;
    {
        MutexHold hold(kScannerIoMutex);
        status = ReadImagePage(g_ra.handle, PageData(index), size, &got);
    }
    if (status == kTransportOk && got == 0) {
        // The scanner sent less than the image: the consumer must not wait
        // for a page that never comes.
        status = kShortImage;
    }
    if (status != kTransportOk) {
        g_ra.pageStatus = status;
        LogIndex(kScsiErrorFormat, index);
        MutexHold hold(kPageMutex);
        g_ra.page[index].bytes = 0;
        g_ra.page[index].filled = true;
        ++g_ra.filledCount;
        SetEvent(Object(kWriteEvent));
        g_ra.writeEventReset = false;
        return Fill::Failed;
    }
    g_ra.bytesRead += got;
    bool wakeReader;
    {
        MutexHold hold(kPageMutex);
        g_ra.page[index].bytes = got;
        g_ra.page[index].filled = true;
        g_ra.writeIndex = (index + 1) % g_ra.pages;
        ++g_ra.filledCount;
        wakeReader = g_ra.writeEventReset;
        g_ra.writeEventReset = false;
        if (!g_ra.end)
            *claimed = ClaimWritePage();
    }
    if (wakeReader)
        SetEvent(Object(kWriteEvent));
    LogIndex(kInPageFormat, index);
    return Fill::Filled;
}

DWORD WINAPI ReadThreadProc(LPVOID)
{
    g_driver.readAheadRunning = 1;
    bool claimed = false;
    while (!g_ra.end) {
        if (g_ra.readEventReset)
            WaitForSingleObject(Object(kReadEvent), INFINITE);
        if (g_ra.end)
            break;
        if (FillPage(&claimed) == Fill::Failed)
            break;
    }
    g_driver.readAheadRunning = 0;
    Log(kEndOfThreadText);
    return 0;
}

enum class Take { Taken, Empty, Error };

Take TakePage(uint8_t** data, uint32_t* got)
{
    MutexHold out(kPageOutMutex);
    const uint32_t index = g_ra.readIndex;
    bool wakeThread = false;
    {
        MutexHold hold(kPageMutex);
        if (!g_ra.page[index].filled) {
            Log(kBufferEmptyText);
            ResetEvent(Object(kWriteEvent));
            g_ra.writeEventReset = true;
            return Take::Empty;
        }
        const uint32_t bytes = g_ra.page[index].bytes;
        if (bytes == 0)
            return Take::Error;
        const uint32_t taken = g_ra.pageMap[index];
        g_ra.pageMap[index] = g_ra.readerPage;
        g_ra.readerPage = taken;
        *data = g_ra.blockData + uint64_t(taken) * g_ra.pageBytes;
        *got = bytes;
        g_ra.page[index].filled = false;
        g_ra.readIndex = (index + 1) % g_ra.pages;
        --g_ra.filledCount;
        if (g_ra.filledCount * 2 < g_ra.pages && g_ra.readEventReset) {
            wakeThread = true;
            g_ra.readEventReset = false;
        }
    }
    if (wakeThread)
        SetEvent(Object(kReadEvent));
    LogIndex(kOutPageFormat, index);
    return Take::Taken;
}

int StartThread(StageContext* c)
{
    g_ra.armed = false;
    g_ra.end = 0;
    g_ra.handle = c->handle;
    g_ra.thread = CreateThread(nullptr, 0, ReadThreadProc, c, CREATE_SUSPENDED, nullptr);
    if (!g_ra.thread) {
        g_error.errorCode = kErrorNoMemory;
        return UD_NO_MEMORY;
    }
    SetReadThreadPriority(kTimeCritical);
    ResumeThread(g_ra.thread);
    return UD_OK;
}

} // namespace

bool ReadAheadWanted()
{
    if (DebugIniInt(kMtdSection, kUseMtdKey, 0) != 1)
        return false;
    return !TransportLargeTransfer() && !UseOmaMode() && g_deviceParameters.scanMode > 1 &&
           !g_driver.fileSourceMode;
}

uint32_t ReadAheadSettings(uint32_t lineBytes)
{
    int pageKb = DebugIniInt(kMtdSection, kThreadPageKey, kDefaultPageKb);
    int bufferMb = DebugIniInt(kMtdSection, kThreadBufferKey, kDefaultBufferMb);
    // Bounded so that the sizes below stay within 32 bits.
    pageKb = pageKb < 1 ? 1 : pageKb > 65536 ? 65536 : pageKb;
    bufferMb = bufferMb < 1 ? 1 : bufferMb > 1024 ? 1024 : bufferMb;
    uint64_t linesPerPage = lineBytes ? uint64_t(pageKb) * 1024 / lineBytes : 1;
    if (linesPerPage == 0)
        linesPerPage = 1;
    const bool armed = g_ra.armed;
    g_ra = ReadAheadState{};
    g_ra.armed = armed;
    g_ra.logging = DebugLogOn();
    g_ra.lineBytes = lineBytes;
    g_ra.pageBytes = static_cast<uint32_t>(linesPerPage * lineBytes);
    uint64_t pages = g_ra.pageBytes ? uint64_t(bufferMb) * 1024 * 1024 / g_ra.pageBytes : 1;
    g_ra.pages = static_cast<uint32_t>(pages < 1 ? 1 : pages > kMaxPages ? kMaxPages : pages);
    for (uint32_t i = 0; i < g_ra.pages; ++i) {
        g_ra.page[i].bytes = g_ra.pageBytes;
        g_ra.pageMap[i] = i;
    }
    g_ra.readerPage = g_ra.pages;
    g_ra.imageBytes = uint64_t(g_scanSizes.inputLines) * g_scanSizes.inputBytesPerLine;
    return g_ra.pageBytes;
}

bool AllocPageBlock()
{
    const uint64_t bytes = uint64_t(g_ra.pages + 1) * g_ra.pageBytes;   // the ring and the reader's page
    MEMORYSTATUS status = {};
    status.dwLength = sizeof status;
    GlobalMemoryStatus(&status);
    if (status.dwAvailVirtual / 2 < bytes) {
        Log(kBlockFailText);
        return false;
    }
    Log(kBlockBeginText);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(bytes));
    uint8_t* data = block ? static_cast<uint8_t*>(GlobalLock(block)) : nullptr;
    if (!data) {
        if (block)
            GlobalFree(block);
        Log(kBlockFailText);
        return false;
    }
    {
        MutexHold hold(kPageOutMutex);
        g_ra.block = block;
        g_ra.blockData = data;
    }
    Log(kBlockEndText);
    return true;
}

int ReadAheadRead(StageContext* c, uint8_t** data, uint32_t* got)
{
    *got = 0;
    if (g_ra.armed) {
        int result = StartThread(c);
        if (result != UD_OK)
            return result;
    }
    for (;;) {
        if (reinterpret_cast<volatile const bool&>(g_ra.writeEventReset))
            WaitForSingleObject(Object(kWriteEvent), INFINITE);
        switch (TakePage(data, got)) {
        case Take::Taken:
            return UD_OK;
        case Take::Error:
            if (g_ra.pageStatus == kShortImage)
                g_error.errorCode = kErrorLineAccounting;
            else
                ImageReadFailed(g_ra.pageStatus);
            return UD_DEVICE_FAILED;
        case Take::Empty:
            break;
        }
    }
}

void SetReadThreadPriority(int priority)
{
    SetThreadPriority(g_ra.thread, priority);
    char text[48];
    std::snprintf(text, sizeof text, kPriorityFormat, priority);
    Log(text);
}

void StopReadAhead()
{
    // The thread re-checks the end flag after every wait and after its
    // current read, so it ends by itself; waiting for it while holding
    // "ScannerIOMutex" would deadlock with that read.
    if (g_ra.thread) {
        g_ra.end = 1;
        SetEvent(Object(kReadEvent));
        WaitForSingleObject(g_ra.thread, INFINITE);
        CloseHandle(g_ra.thread);
        g_ra.thread = nullptr;
    }
    g_ra.armed = false;
    MutexHold hold(kScannerIoMutex);
    g_driver.readAheadRunning = 0;
    FreePageBlock();
    ResetEvent(Object(kWriteEvent));
    SetEvent(Object(kReadEvent));
}

uint32_t ReadAheadPages()
{
    return g_ra.pages;
}

void ArmReadAhead()
{
    g_ra.armed = true;
}

void TerminateReadAheadThread()
{
    // Under the loader lock the thread cannot be waited for.
    if (g_ra.thread) {
        TerminateThread(g_ra.thread, 0);
        CloseHandle(g_ra.thread);
        g_ra.thread = nullptr;
    }
    g_driver.readAheadRunning = 0;
    if (g_ra.block) {
        GlobalUnlock(g_ra.block);
        GlobalFree(g_ra.block);
        g_ra.block = nullptr;
        g_ra.blockData = nullptr;
    }
}

// The network scan client: one NetBIOS session to a scan server. Everything
// runs on the thread that loaded the library; NetBIOS completes asynchronous
// NCBs on its own thread, whose post routine only posts a message to the
// hidden window. The waits pump the thread's messages, so the host's windows
// stay alive while a request travels.
#include <windows.h>
#include <nb30.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "client_clock.h"
#include "lanvok32.h"

namespace {

constexpr char kClassName[] = "_ScanClient_";
constexpr char kSection[] = "VeskScanner";
constexpr char kCallerKey[] = "Caller";
constexpr char kClientVersion[] = "2.5";
constexpr char kFreeQuery[] = "QFree";
constexpr char kAck[] = "Ack";
constexpr char kNetbiosText[] = "Netbios";
constexpr char kInitFailedText[] = "Network Client Program Failed to Initialize";
constexpr char kTooLargeText[] = "Packet size large than 64K bytes is not supported!";
constexpr char kTooLargeCaption[] = "Network Client";

constexpr UINT kNcbDone = WM_USER + 1;
constexpr UINT kDropSession = WM_USER + 2;
constexpr UINT kDatagramDone = WM_USER + 4;

constexpr int kNoSession = -11;
constexpr UINT_PTR kFreeTimerId = 1000;
constexpr DWORD kFreeQueryMs = 3000;
// Both waits run 5 s longer than the timeouts given to NetBIOS in CallServer: 60 units of 500 ms
// are 30 s against 35 s for a send, 180 units are 90 s against 95 s for a receive. NetBIOS's own
// error therefore normally ends a stalled transfer first.
constexpr DWORD kSendWaitMs = 35000;
constexpr DWORD kReceiveWaitMs = 95000;
constexpr DWORD kPumpSliceMs = 20;
constexpr size_t kMaxOutstanding = 12;
constexpr UCHAR kCallReceiveTimeout = 180;   // 500 ms units
constexpr UCHAR kCallSendTimeout = 60;
constexpr size_t kDatagramSize = 128;
// A NetBIOS name has 16 bytes; the last is kept for the suffix, which tells the client's own name
// from the server's.
constexpr size_t kUsedNameLength = 15;
constexpr UCHAR kOwnNameSuffix = 0xE1;
constexpr UCHAR kServerNameSuffix = 0xE0;
constexpr uint32_t kMaxMessage = 0xFFFF;
constexpr uint32_t kHeadSize = 4;
constexpr uint32_t kLargestRead = 65500;

constexpr uint16_t kVersionCommand = 0x101;
constexpr uint16_t kRegisterCommand = 0x103;
constexpr uint16_t kOpenCommand = 0x40;
constexpr uint16_t kCloseCommand = 0x41;
constexpr uint16_t kReadCommand = 0x42;
constexpr size_t kVersionSize = 6;
constexpr size_t kRegisterSize = 28;

// Datagram lengths of the server's answers.
constexpr size_t kFreeAnswer = 4;
constexpr size_t kFreeAnswerKept = 12;
constexpr size_t kBusyAnswer = 16;
constexpr size_t kSignOfLife = 7;

enum FreeState { kWaitingAnswer = -1, kServerBusy = 0, kServerFree = 1, kNoAnswer = 100 };

enum TextId : UINT {
    kTextNoNetbios = 352,
    kTextNoMemory = 353,
    kTextCannotConnect = 357,
    kTextServerBusy = 359,
    kTextVersionMismatch = 361,
    kTextNoCaller = 369,
    kTextNoServer = 370,
    // The NetBIOS code is added to this: 0x0D gives string 525.
    kTextNetbiosBase = 512,
};

constexpr UCHAR kNameDuplicate = 0x0D;
constexpr UCHAR kNameInvalid = 0x15;
constexpr UCHAR kNameInUse = 0x16;

// An asynchronous NCB with the buffer it owns. Once submitted it belongs to
// NetBIOS until its completion; `done` and `abandoned` are shared with the
// post routine under the completion lock.
struct AsyncNcb {
    NCB ncb{};   // first: the post routine gets this address
    // Travels in the completion message in place of the pointer, so a message that arrives after
    // the record was freed finds no slot and is ignored.
    uint32_t serial = 0;
    bool done = false;
    bool abandoned = false;
    std::vector<uint8_t> buffer;
};
static_assert(offsetof(AsyncNcb, ncb) == 0);

// A datagram receive that completed, handed from the completion handling to
// the datagram handling.
struct DatagramRecord {
    UCHAR retcode;
    WORD length;
    UCHAR num;
    UCHAR sender[NCBNAMSZ];
    std::vector<uint8_t> buffer;
};

// One connection's state. lsn is 0 until CallServer succeeds, and ExchangeNetPacket refuses to run
// while it is; nameAdded tells Drop whether there is a name to delete.
struct NetbiosSession {
    UCHAR lana = 0;
    UCHAR lastCode = 0;
    bool nameAdded = false;
    UCHAR nameNumber = 0;
    UCHAR lsn = 0;
    AsyncNcb* outstanding[kMaxOutstanding] = {};
    // The last synchronous command stays here after it returns, so callers can read its results,
    // such as ncb_num and ncb_lsn.
    NCB sync{};
    bool waiting = false;
    uint32_t waitingSerial = 0;
    UCHAR ownName[NCBNAMSZ] = {};
    UCHAR serverName[NCBNAMSZ] = {};
};

// Process-wide state.
HINSTANCE instance;
HWND hiddenWindow;
bool classRegistered;
std::unique_ptr<NetbiosSession> session;
int freeAnswer = kWaitingAnswer;
char busyUser[kBusyAnswer + 1];
uint8_t keptAnswer[kFreeAnswerKept];
HCURSOR savedCursor;
bool busy;              // an exchange or a connect is waiting: the client is not re-entrant
bool dropRequested;     // a disconnect asked for while busy
CRITICAL_SECTION completionLock;
// Not reset between sessions, so a late message from an earlier session does not match a new
// record.
uint32_t nextSerial = 1;

// Marks the client busy for a scope. It does not nest, as the inner destructor would clear the
// flag early, so the exports test busy before making one.
class Busy {
public:
    Busy() { busy = true; }
    ~Busy() { busy = false; }
};

// --- Messages ---------------------------------------------------------------------

std::string LoadText(UINT id)
{
    char text[512] = {};
    LoadStringA(instance, id, text, sizeof text);
    return text;
}

std::string Caption()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(instance, path, MAX_PATH);
    std::string name = path;
    size_t slash = name.find_last_of("\\/");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string Format(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

void ShowMessage(UINT icon, UINT id, const char* first = "", const char* second = "")
{
    // The loaded text is itself the format, so it may hold at most two conversions, both %s.
    std::string text = Format(LoadText(id).c_str(), first, second);
    MessageBoxA(GetActiveWindow(), text.c_str(), Caption().c_str(), MB_OK | icon);
}

void ShowNetError(const NetbiosSession& s, UCHAR netbiosCommand, uint16_t packetCommand)
{
    std::string text = LoadText(kTextNetbiosBase + s.lastCode);
    // Bit 0x100 marks the client's own commands (0x101, 0x103); others come from the application,
    // and 0 means that no packet was involved.
    if (packetCommand & 0x100)
        text += Format("\nNetwork Command 0x%04x\n%s Driver command 0x%02x  Error Code 0x%02x", packetCommand,
                       kNetbiosText, netbiosCommand, s.lastCode);
    else if (packetCommand)
        text += Format("\nApplication Command 0x%02x\n%s Driver command 0x%02x  Error Code 0x%02x", packetCommand,
                       kNetbiosText, netbiosCommand, s.lastCode);
    else
        text += Format("\n%s Driver Command 0x%02x  Error Code 0x%02x", kNetbiosText, netbiosCommand, s.lastCode);
    MessageBeep(MB_OK);
    MessageBoxA(GetActiveWindow(), text.c_str(), Caption().c_str(), MB_OK | MB_ICONERROR);
}

// --- NCBs -------------------------------------------------------------------------

void MakeName(UCHAR* name, const char* text, UCHAR suffix)
{
    // "DESK" with suffix 0xE1 becomes four letters, eleven spaces and the byte 0xE1; a name over
    // 15 characters is cut.
    std::memset(name, ' ', NCBNAMSZ);
    std::memcpy(name, text, std::min(std::strlen(text), kUsedNameLength));
    name[NCBNAMSZ - 1] = suffix;
}

UCHAR Synchronous(NetbiosSession& s, UCHAR command, const std::function<void(NCB&)>& fill = nullptr);

// Runs on NetBIOS's thread. Under the lock it either sees abandoned and frees the record, or sets
// done before Abandon or CancelOutstanding looks, so one side deletes it and not both.
void CALLBACK PostRoutine(NCB* ncb)
{
    auto* record = reinterpret_cast<AsyncNcb*>(ncb);
    EnterCriticalSection(&completionLock);
    record->done = true;
    if (record->abandoned) {
        LeaveCriticalSection(&completionLock);
        delete record;
        return;
    }
    // Copied under the lock: once it is released, the client's thread may free the record.
    const uint32_t serial = record->serial;
    HWND window = hiddenWindow;
    LeaveCriticalSection(&completionLock);
    // Without a window the record stays in its table, done, and the
    // disconnect that destroyed the window frees it.
    if (window)
        PostMessageA(window, kNcbDone, serial, 0);
}

AsyncNcb* NewAsyncNcb(UCHAR command, size_t bufferSize)
{
    auto* record = new (std::nothrow) AsyncNcb;
    if (!record)
        return nullptr;
    try {
        record->buffer.assign(bufferSize, 0);
    } catch (const std::bad_alloc&) {
        delete record;
        return nullptr;
    }
    record->ncb.ncb_command = command | ASYNCH;
    // The buffer may not be resized after this, since ncb_buffer points into it.
    record->ncb.ncb_buffer = record->buffer.empty() ? nullptr : record->buffer.data();
    record->ncb.ncb_length = WORD(bufferSize);
    record->ncb.ncb_post = PostRoutine;
    return record;
}

AsyncNcb** FindSlot(NetbiosSession& s, uint32_t serial)
{
    for (AsyncNcb*& slot : s.outstanding)
        if (slot && slot->serial == serial)
            return &slot;
    return nullptr;
}

void Forget(NetbiosSession& s, AsyncNcb* record)
{
    for (AsyncNcb*& slot : s.outstanding)
        if (slot == record)
            slot = nullptr;
}

// Enters the NCB in the table and hands it to NetBIOS; false (and the code
// in lastCode) when the table is full or NetBIOS refused it at once. A
// refused record is freed.
bool Submit(NetbiosSession& s, AsyncNcb* record)
{
    auto free = std::find(std::begin(s.outstanding), std::end(s.outstanding), nullptr);
    if (free == std::end(s.outstanding)) {
        s.lastCode = NRC_NORESOURCES;
        delete record;
        return false;
    }
    // The serial must be in place before Netbios is called, because the post routine can run on
    // its own thread before the call returns.
    record->serial = nextSerial++;
    record->ncb.ncb_lana_num = s.lana;
    *free = record;
    UCHAR code = Netbios(&record->ncb);
    if (code == NRC_GOODRET)
        return true;
    // Refused at submission: NetBIOS never completes it.
    *free = nullptr;
    s.lastCode = code;
    delete record;
    return false;
}

// Gives up an outstanding NCB: out of the table, cancelled, and freed now
// when it has completed, else by its post routine when it does.
void Abandon(NetbiosSession& s, AsyncNcb* record)
{
    // Out of the table first, so a completion message already in the queue no longer finds the
    // record.
    Forget(s, record);
    Synchronous(s, NCBCANCEL, [record](NCB& ncb) { ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&record->ncb); });
    // The command may have completed by now or not. done is read and abandoned set in one locked
    // step: if the post routine ran first, the record is deleted here; if not, the post routine
    // deletes it, and it may not be touched after the lock is released.
    EnterCriticalSection(&completionLock);
    const bool done = record->done;
    record->abandoned = !done;
    LeaveCriticalSection(&completionLock);
    if (done)
        delete record;
}

UCHAR Synchronous(NetbiosSession& s, UCHAR command, const std::function<void(NCB&)>& fill)
{
    NCB saved = s.sync;
    std::memset(&s.sync, 0, sizeof s.sync);
    s.sync.ncb_command = command;
    s.sync.ncb_lana_num = s.lana;
    if (fill)
        fill(s.sync);
    UCHAR code = Netbios(&s.sync);
    // A cancel keeps the last code of the command it ends.
    if (command != NCBCANCEL)
        s.lastCode = code;
    else
        s.sync = saved;
    return code;
}

bool PostDatagramReceive(NetbiosSession& s)
{
    AsyncNcb* record = NewAsyncNcb(NCBDGRECV, kDatagramSize);
    if (!record)
        return false;
    record->ncb.ncb_num = s.nameNumber;
    return Submit(s, record);
}

// --- Disconnect -------------------------------------------------------------------

// Cancels what is still pending and frees what has completed.
void CancelOutstanding(NetbiosSession& s)
{
    std::vector<AsyncNcb*> records;
    for (AsyncNcb*& slot : s.outstanding)
        if (slot) {
            records.push_back(slot);
            slot = nullptr;
        }
    for (AsyncNcb* record : records) {
        EnterCriticalSection(&completionLock);
        const bool pending = !record->done;
        LeaveCriticalSection(&completionLock);
        if (pending)
            Synchronous(s, NCBCANCEL, [record](NCB& ncb) { ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&record->ncb); });
    }
    // A command may complete between its cancel and this point, so done is read again under the
    // lock; what is still pending is left for PostRoutine to free.
    EnterCriticalSection(&completionLock);
    std::vector<AsyncNcb*> finished;
    for (AsyncNcb* record : records) {
        if (record->done)
            finished.push_back(record);
        else
            record->abandoned = true;
    }
    LeaveCriticalSection(&completionLock);
    for (AsyncNcb* record : finished)
        delete record;
}

// Takes down whatever exists, so it can be called at any stage and more than once. The order
// matters: hang up first, so pending transfers end; cancel the rest, including the datagram
// receive on the name; then delete the name; and last destroy the window, to which completions are
// posted until then.
void Drop()
{
    if (session) {
        NetbiosSession& s = *session;
        if (s.lsn) {
            Synchronous(s, NCBHANGUP, [&s](NCB& ncb) { ncb.ncb_lsn = s.lsn; });
            s.lsn = 0;
        }
        CancelOutstanding(s);
        if (s.nameAdded) {
            Synchronous(s, NCBDELNAME, [&s](NCB& ncb) { std::memcpy(ncb.ncb_name, s.ownName, NCBNAMSZ); });
            s.nameAdded = false;
        }
        session.reset();
    }
    if (hiddenWindow) {
        // Cleared under the lock before the window is destroyed, so a later completion sees null
        // and posts nothing.
        EnterCriticalSection(&completionLock);
        HWND window = hiddenWindow;
        hiddenWindow = nullptr;
        LeaveCriticalSection(&completionLock);
        DestroyWindow(window);
    }
}

void Disconnect()
{
    if (!hiddenWindow)
        return;
    // The waiting code holds a reference to the session, which may not be freed beneath it;
    // GuardedExchange or WNetConnectServer drops it once the wait is over.
    if (busy) {
        dropRequested = true;
        return;
    }
    Drop();
}

// --- Completions and datagrams ----------------------------------------------------

void HandleDatagram(const DatagramRecord& record)
{
    // Other codes, as from a cancelled receive, end the chain: no new receive is posted.
    if (!session || (record.retcode != NRC_GOODRET && record.retcode != NRC_INCOMP))
        return;
    NetbiosSession& s = *session;
    // The length alone tells the answers apart. The copies stay in range because the buffer has
    // 128 bytes even when the datagram is shorter.
    switch (record.length) {
    case kFreeAnswer:
        freeAnswer = kServerFree;
        break;
    case kFreeAnswerKept:
        std::memcpy(keptAnswer, record.buffer.data(), kFreeAnswerKept);
        freeAnswer = kServerFree;
        break;
    case kBusyAnswer:
        // Cut and terminated here, whatever the server sent.
        std::memcpy(busyUser, record.buffer.data(), kBusyAnswer);
        busyUser[kBusyAnswer] = 0;
        freeAnswer = kServerBusy;
        break;
    case kSignOfLife:
        // The reply goes to the sender's name; sizeof counts the terminator, so 4 bytes are sent.
        Synchronous(s, NCBDGSEND, [&](NCB& ncb) {
            ncb.ncb_num = s.nameNumber;
            std::memcpy(ncb.ncb_callname, record.sender, NCBNAMSZ);
            ncb.ncb_buffer = reinterpret_cast<PUCHAR>(const_cast<char*>(kAck));
            ncb.ncb_length = sizeof kAck;
        });
        break;
    default:
        break;
    }
    if (s.nameAdded)
        PostDatagramReceive(s);
}

void HandleCompletion(uint32_t serial)
{
    if (!session)
        return;
    NetbiosSession& s = *session;
    AsyncNcb** slot = FindSlot(s, serial);
    if (!slot)
        return;
    AsyncNcb* record = *slot;
    // Gives WaitForCompletion its result, since the wait itself only watches the waiting flag.
    s.lastCode = record->ncb.ncb_retcode;
    switch (record->ncb.ncb_command & ~ASYNCH) {
    case NCBSEND:
    case NCBRECV:
        // The record stays in its slot, because ExchangeNetPacket still needs its length and data
        // and frees it afterwards.
        if (s.waiting && s.waitingSerial == serial)
            s.waiting = false;
        break;
    case NCBDGRECV: {
        *slot = nullptr;
        auto* datagram = new (std::nothrow) DatagramRecord;
        if (datagram) {
            datagram->retcode = record->ncb.ncb_retcode;
            datagram->length = record->ncb.ncb_length;
            datagram->num = record->ncb.ncb_num;
            std::memcpy(datagram->sender, record->ncb.ncb_callname, NCBNAMSZ);
            datagram->buffer = std::move(record->buffer);
            if (!PostMessageA(hiddenWindow, kDatagramDone, 0, reinterpret_cast<LPARAM>(datagram)))
                delete datagram;
        }
        delete record;
        break;
    }
    default:
        break;
    }
}

LRESULT CALLBACK HiddenWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        // PumpMessages tests for an answer before it takes the next message, so within the wait a
        // timer message does not overwrite one that has arrived.
        if (wParam == kFreeTimerId)
            freeAnswer = kNoAnswer;
        return 0;
    case kNcbDone:
        HandleCompletion(uint32_t(wParam));
        return 0;
    case kDropSession:
        Disconnect();
        return 0;
    case kDatagramDone: {
        std::unique_ptr<DatagramRecord> record(reinterpret_cast<DatagramRecord*>(lParam));
        if (record)
            HandleDatagram(*record);
        return 0;
    }
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

bool MakeHiddenWindow()
{
    if (hiddenWindow)
        return true;
    HWND window = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    EnterCriticalSection(&completionLock);
    hiddenWindow = window;
    LeaveCriticalSection(&completionLock);
    return window != nullptr;
}

// --- Waits ------------------------------------------------------------------------

// Dispatches what waits in the thread's queue until done() holds; false when
// a quit message came (posted again for the host's own loop).
template <class Done>
bool PumpMessages(Done done)
{
    MSG message;
    while (!done() && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(int(message.wParam));
            return false;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return true;
}

enum class WaitEnd { kDone, kQuit, kTimeUp };

// Pumps the thread's messages until done() holds or the time is up. Each
// round sleeps until a message is there, so the thread's queue is looked at
// only when it holds something.
template <class Done>
WaitEnd PumpUntil(Done done, DWORD limitMs)
{
    const DWORD start = ClientTicks();
    for (;;) {
        if (done())
            return WaitEnd::kDone;
        // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFF0 to 0x00000010
        // gives 32 ms.
        const DWORD spent = ClientTicks() - start;
        if (spent >= limitMs)
            return WaitEnd::kTimeUp;
        // Sleeps 20 ms at most, or less near the end: with 5 ms left it sleeps 5.
        // MWMO_INPUTAVAILABLE also wakes it for messages already in the queue that were seen but
        // not removed.
        MsgWaitForMultipleObjectsEx(0, nullptr, std::min(kPumpSliceMs, limitMs - spent), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
        if (!PumpMessages(done))
            return WaitEnd::kQuit;
    }
}

// Waits for the completion of a send or receive; false with the failure in
// lastCode. A record that is not done when the wait ends is abandoned (and
// the pointer cleared); a completed one stays the caller's.
bool WaitForCompletion(NetbiosSession& s, AsyncNcb*& record, DWORD limitMs)
{
    // Setting this after Submit loses nothing: a completion that came at once is still only a
    // message in the queue, and it is handled in the pump below.
    s.waiting = true;
    s.waitingSerial = record->serial;
    const WaitEnd end = PumpUntil([&s] { return !s.waiting; }, limitMs);
    if (end == WaitEnd::kDone)
        return s.lastCode == NRC_GOODRET;
    s.waiting = false;
    Abandon(s, record);
    record = nullptr;
    // The wait ended without a completion code, so one is supplied: a quit reads as cancelled, a
    // spent limit as timed out.
    s.lastCode = end == WaitEnd::kQuit ? NRC_CMDCAN : NRC_CMDTMO;
    return false;
}

// --- Exchange ---------------------------------------------------------------------

int FailTransfer(NetbiosSession& s, AsyncNcb* record, UCHAR netbiosCommand, uint16_t command, bool show)
{
    if (record) {
        Forget(s, record);
        delete record;
    }
    if (show)
        ShowNetError(s, netbiosCommand, command);
    // Drop, not Disconnect, which would only note the request while busy. The message comes before
    // it because it reads the session, and after it the caller's reference s is dead.
    Drop();
    return kNoSession;
}

bool FitsMessage(uint32_t dataLength) { return uint64_t(dataLength) + kHeadSize <= kMaxMessage; }

// The received reply's data length when it is a reply the client may take:
// exactly n data bytes (2 bytes in all when n is 0), or for a read at most n.
bool ReplyLengthOk(uint16_t command, uint32_t received, uint32_t n, uint32_t& dataBytes)
{
    // A request without reply data is answered by the 2-byte result alone.
    if (n == 0) {
        dataBytes = 0;
        return received == 2;
    }
    if (received < kHeadSize)
        return false;
    // With n 12 only 16 bytes received pass; a read of 1000 also takes 504, giving 500 data bytes.
    dataBytes = received - kHeadSize;
    return command == kReadCommand ? dataBytes <= n : dataBytes == n;
}

// Sends a request and waits for its reply. The same buffer supplies m bytes and receives up to n,
// so it must hold the larger of the two. The answer is the server's 16-bit result, or for a
// successful read the byte count; kNoSession stands for refusals and failures, and a failed
// transfer also drops the session.
int ExchangeNetPacket(uint16_t command, void* buffer, uint32_t m, uint32_t n)
{
    if (!session || !session->lsn)
        return kNoSession;
    if (!FitsMessage(m) || !FitsMessage(n))
        return kNoSession;
    NetbiosSession& s = *session;

    AsyncNcb* send = NewAsyncNcb(NCBSEND, kHeadSize + m);
    if (!send) {
        ShowMessage(MB_ICONERROR, kTextNoMemory);
        return kNoSession;
    }
    // Command and expected reply length, low byte first: a read of 1000 bytes starts with 42 00 E8
    // 03.
    const uint16_t head[2] = {command, uint16_t(n)};
    std::memcpy(send->buffer.data(), head, kHeadSize);
    if (m)
        std::memcpy(send->buffer.data() + kHeadSize, buffer, m);
    send->ncb.ncb_lsn = s.lsn;
    if (!Submit(s, send))
        return FailTransfer(s, nullptr, NCBSEND, command, true);
    if (!WaitForCompletion(s, send, kSendWaitMs))
        return FailTransfer(s, send, NCBSEND, command, true);
    // Out of the table before the delete, or Drop would later find a freed pointer there.
    Forget(s, send);
    delete send;
    if (!session)
        return kNoSession;

    // The reply is a 2-byte result, two bytes not read here, then the data; without data only the
    // result.
    const uint32_t capacity = n ? n + kHeadSize : 2;
    AsyncNcb* receive = NewAsyncNcb(NCBRECV, capacity);
    if (!receive) {
        ShowMessage(MB_ICONERROR, kTextNoMemory);
        return FailTransfer(s, nullptr, NCBRECV, command, false);
    }
    receive->ncb.ncb_lsn = s.lsn;
    if (!Submit(s, receive))
        return FailTransfer(s, nullptr, NCBRECV, command, true);
    if (!WaitForCompletion(s, receive, kReceiveWaitMs))
        return FailTransfer(s, receive, NCBRECV, command, true);

    uint32_t dataBytes = 0;
    if (!ReplyLengthOk(command, receive->ncb.ncb_length, n, dataBytes))
        return FailTransfer(s, receive, NCBRECV, command, false);
    int16_t result;
    std::memcpy(&result, receive->buffer.data(), sizeof result);
    if (buffer && dataBytes)
        std::memcpy(buffer, receive->buffer.data() + kHeadSize, dataBytes);
    Forget(s, receive);
    delete receive;
    // A read whose result is 0 answers its byte count; a non-zero result is passed on, though any
    // data has been copied.
    if (command == kReadCommand && result == 0)
        return int(dataBytes);
    return result;
}

// The exchange for the exports: refused while another waits, and a disconnect
// asked for meanwhile done after it.
int GuardedExchange(uint16_t command, void* buffer, uint32_t m, uint32_t n)
{
    // The waits dispatch the host's messages, whose handlers may call an export again; such a call
    // is refused rather than put a second request on the session.
    if (busy)
        return kNoSession;
    int result;
    {
        // The scope ends before the deferred drop, so busy is already clear when it runs.
        Busy guard;
        result = ExchangeNetPacket(command, buffer, m, n);
    }
    if (dropRequested) {
        dropRequested = false;
        Drop();
    }
    return result;
}

// --- Connect ----------------------------------------------------------------------

class WaitCursor {
public:
    WaitCursor() { savedCursor = SetCursor(LoadCursor(nullptr, IDC_WAIT)); }
    ~WaitCursor() { Restore(); }
    void Restore()
    {
        // ConnectServer restores early and the destructor comes again; only the first call acts,
        // so a cursor the host has set since is kept.
        if (restored)
            return;
        SetCursor(savedCursor);
        restored = true;
    }

private:
    bool restored = false;
};

// The adapter: an answer of "illegal command" or a code from 0x40 up means
// one is there; "too many" and "invalid LANA" try the next.
bool FindLana(NetbiosSession& s)
{
    Synchronous(s, NCBRESET);
    for (UCHAR lana = 0; lana <= 6; ++lana) {
        // The adapter found stays in s.lana, which Submit and Synchronous put into their NCBs.
        s.lana = lana;
        UCHAR code = Synchronous(s, 0);
        if (code == NRC_ILLCMD || (code >= 0x40 && code <= 0xFE))
            return true;
        if (code != NRC_TOOMANY && code != NRC_BRIDGE)
            return false;
    }
    return false;
}

std::string ReadProfile(const char* key, size_t readLength)
{
    std::vector<char> value(readLength + 1, 0);
    GetProfileStringA(kSection, key, "", value.data(), DWORD(value.size()));
    // Cut to 15 characters, so it fits a NetBIOS name and, in ConnectServer, the registration
    // record; a missing entry gives an empty string.
    return std::string(value.data()).substr(0, kUsedNameLength);
}

bool AddOwnName(NetbiosSession& s, const std::string& caller)
{
    MakeName(s.ownName, caller.c_str(), kOwnNameSuffix);
    UCHAR code = Synchronous(s, NCBADDNAME, [&s](NCB& ncb) { std::memcpy(ncb.ncb_name, s.ownName, NCBNAMSZ); });
    if (code == NRC_GOODRET) {
        s.nameAdded = true;
        // Read from sync while it still holds the add-name reply; the datagram receive below needs
        // the number.
        s.nameNumber = s.sync.ncb_num;
        PostDatagramReceive(s);
        return true;
    }
    if (code == kNameDuplicate || code == kNameInvalid || code == kNameInUse)
        ShowMessage(MB_ICONERROR, kTextNetbiosBase + code, caller.c_str());
    else
        ShowNetError(s, NCBADDNAME, 0);
    return false;
}

// Asks the server whether it is free; the answer lands in freeAnswer.
void QueryServerFree(NetbiosSession& s)
{
    // Reset before the query is sent, so an answer left from an earlier connect does not count.
    freeAnswer = kWaitingAnswer;
    SetTimer(hiddenWindow, kFreeTimerId, kFreeQueryMs, nullptr);
    UCHAR code = Synchronous(s, NCBDGSEND, [&s](NCB& ncb) {
        ncb.ncb_num = s.nameNumber;
        std::memcpy(ncb.ncb_callname, s.serverName, NCBNAMSZ);
        ncb.ncb_buffer = reinterpret_cast<PUCHAR>(const_cast<char*>(kFreeQuery));
        ncb.ncb_length = sizeof kFreeQuery;
    });
    if (code != NRC_GOODRET) {
        ShowNetError(s, NCBDGSEND, 0);
        freeAnswer = kNoAnswer;
    }
    PumpUntil([] { return freeAnswer != kWaitingAnswer; }, kFreeQueryMs);
    if (freeAnswer == kWaitingAnswer)
        freeAnswer = kNoAnswer;
    if (hiddenWindow)
        KillTimer(hiddenWindow, kFreeTimerId);
}

bool CallServer(NetbiosSession& s)
{
    UCHAR code = Synchronous(s, NCBCALL, [&s](NCB& ncb) {
        std::memcpy(ncb.ncb_name, s.ownName, NCBNAMSZ);
        std::memcpy(ncb.ncb_callname, s.serverName, NCBNAMSZ);
        ncb.ncb_rto = kCallReceiveTimeout;
        ncb.ncb_sto = kCallSendTimeout;
    });
    if (code != NRC_GOODRET)
        return false;
    s.lsn = s.sync.ncb_lsn;
    return true;
}

// Connects in fixed steps: window, adapter, own name, server name, free query, call, version,
// registration. A failed step frees the session and answers 0; success answers 1. A call while a
// session is open changes nothing and also answers 0.
int ConnectServer(const char* key)
{
    if (session && session->lsn)
        return 0;
    if (!MakeHiddenWindow())
        return 0;
    WaitCursor cursor;
    session = std::make_unique<NetbiosSession>();
    NetbiosSession& s = *session;
    if (!FindLana(s)) {
        session.reset();
        ShowMessage(MB_ICONERROR, kTextNoNetbios);
        return 0;
    }
    const std::string caller = ReadProfile(kCallerKey, 16);
    if (caller.empty()) {
        session.reset();
        ShowMessage(MB_ICONERROR, kTextNoCaller);
        return 0;
    }
    if (!AddOwnName(s, caller)) {
        // No name was added and no NCB is outstanding yet, so freeing the session is enough; the
        // window stays for the next attempt.
        session.reset();
        return 0;
    }
    cursor.Restore();
    const std::string server = ReadProfile(key ? key : "", kUsedNameLength);
    if (server.empty()) {
        ShowMessage(MB_ICONERROR, kTextNoServer);
        Drop();
        return 0;
    }
    MakeName(s.serverName, server.c_str(), kServerNameSuffix);

    QueryServerFree(s);
    if (!session || !hiddenWindow)
        return 0;
    if (freeAnswer == kServerBusy) {
        ShowMessage(MB_ICONERROR, kTextServerBusy, server.c_str(), busyUser);
        Drop();
        return 0;
    }
    if (freeAnswer != kServerFree || !CallServer(s)) {
        ShowMessage(MB_ICONERROR, kTextCannotConnect, server.c_str());
        Drop();
        return 0;
    }

    char version[kVersionSize] = {};
    // "2.5" is followed by three zero bytes; the server's version then overwrites all six in the
    // same buffer.
    std::memcpy(version, kClientVersion, sizeof kClientVersion - 1);
    if (ExchangeNetPacket(kVersionCommand, version, kVersionSize, kVersionSize) != 0) {
        Drop();
        return 0;
    }
    // The reply may fill all six bytes without a terminator, hence strnlen. A different version is
    // only reported, and the connect goes on.
    if (std::string(version, strnlen(version, kVersionSize)) != kClientVersion)
        ShowMessage(MB_ICONINFORMATION, kTextVersionMismatch);

    char record[kRegisterSize] = {};
    // ReadProfile limits the name to 15 characters, so it fits the 28 bytes and the rest stays
    // zero.
    std::memcpy(record, caller.data(), caller.size());
    if (!session || ExchangeNetPacket(kRegisterCommand, record, kRegisterSize, 0) != 0) {
        Drop();
        return 0;
    }
    cursor.Restore();
    return 1;
}

// --- The client's own command set -------------------------------------------------

// Request and reply lengths of DM_COMMAND from the record's first three words.
void CommandLengths(uint32_t code, const uint16_t* w, uint32_t& request, uint32_t& reply)
{
    request = reply = 0;
    switch (code) {
    case 1:
    case 2:
        // Two lengths and the 4 bytes that hold them: w[0] 10 and w[1] 20 give 34. The sum is made
        // in 32 bits, so a total too large for a message is refused by FitsMessage instead of
        // wrapping.
        request = reply = uint32_t(w[1]) + w[0] + 4;
        break;
    case 3:
        request = uint32_t(w[1]) + w[0] + 4;
        break;
    case 4:
        request = reply = 8;
        break;
    case 5:
        request = 1;
        break;
    case 7:
    case 11:
    case 12:
        request = reply = uint32_t(w[0]) + 2;
        break;
    case 8:
        reply = 12;
        break;
    case 9:
        // An 8-byte head whose third word is the data length: 100 gives 108.
        request = uint32_t(w[2]) + 8;
        break;
    case 51:
        request = 2;
        break;
    case 52:
        reply = 10;
        break;
    case 53:
        request = 10;
        break;
    // An unlisted code still goes out, with no data, and expects the 2-byte result.
    default:
        break;
    }
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        instance = module;
        // Must come before MakeHiddenWindow, which enters the lock.
        InitializeCriticalSection(&completionLock);
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = HiddenWindowProc;
        windowClass.hInstance = module;
        windowClass.lpszClassName = kClassName;
        classRegistered = RegisterClassA(&windowClass) != 0;
        if (!classRegistered || !MakeHiddenWindow()) {
            MessageBoxA(nullptr, kInitFailedText, nullptr, MB_OK | MB_ICONERROR);
            if (classRegistered)
                UnregisterClassA(kClassName, module);
            return FALSE;
        }
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        // Unloaded by FreeLibrary (at process exit NetBIOS is gone already).
        busy = false;
        // The window has to go before the code of its procedure is unloaded, and a class cannot be
        // unregistered while a window of it exists.
        Drop();
        UnregisterClassA(kClassName, module);
    }
    return TRUE;
}

int __stdcall WNetConnectServer(const char* key, int32_t)
{
    if (busy)
        return 0;
    int result;
    {
        Busy guard;
        result = ConnectServer(key);
    }
    if (dropRequested) {
        dropRequested = false;
        Drop();
    }
    return result;
}

void __stdcall WNetDisConnectServer()
{
    // Does nothing while an exchange or connect waits.
    if (!busy)
        Disconnect();
}

int __stdcall VeskNetCommand(int32_t operation, const char* key)
{
    if (operation == 0)
        return WNetConnectServer(key, 0);
    // Operations other than connect and disconnect keep the session.
    if (operation == 1)
        WNetDisConnectServer();
    return 1;
}

int __stdcall NET_DM_COMMAND(int32_t, uint32_t command, void* packet, uint32_t lengths)
{
    // A lengths value of 0x000C0008 sends 8 bytes and expects 12. The mask keeps the command in
    // one byte, so the network commands 0x101 and 0x103 cannot be sent this way.
    return GuardedExchange(uint16_t(command & 0xFF), packet, lengths & 0xFFFF, lengths >> 16);
}

// The reply data is two bytes, written to reply; the server's result is the return value.
int __stdcall DM_OPEN(void* reply) { return GuardedExchange(kOpenCommand, reply, 0, 2); }

// Sends the close command but keeps the NetBIOS session, which WNetDisConnectServer ends.
int __stdcall DM_CLOSE(int32_t) { return GuardedExchange(kCloseCommand, nullptr, 0, 0); }

int __stdcall DM_READ(int32_t, void* buffer, uint32_t length)
{
    // 65500 and the 4-byte head stay below the 0xFFFF limit; checked here so that the user gets a
    // message.
    if (length > kLargestRead) {
        MessageBoxA(GetActiveWindow(), kTooLargeText, kTooLargeCaption, MB_OK | MB_ICONERROR);
        return kNoSession;
    }
    return GuardedExchange(kReadCommand, buffer, 0, length);
}

int __stdcall DM_COMMAND(int32_t, uint32_t code, void* record)
{
    if (!record)
        return kNoSession;
    uint16_t words[3];
    // Copied whatever the code is, so the record must have at least six readable bytes; memcpy
    // also allows one that is not aligned.
    std::memcpy(words, record, sizeof words);
    uint32_t request, reply;
    CommandLengths(code & 0xFF, words, request, reply);
    return GuardedExchange(uint16_t(code & 0xFF), record, request, reply);
}

}  // extern "C"

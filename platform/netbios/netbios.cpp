// NETAPI32.DLL stand-in: the NetBIOS interface on one adapter (LANA 0) whose
// "network" is the set of processes of this Wine prefix. Every process keeps
// a UDP socket for datagrams and a TCP listener for calls, both bound to
// 127.0.0.1; a shared, mutex-guarded table maps the names added to the
// owning process's ports. A session is one TCP connection carrying messages
// as a 4-byte length and the bytes.
//
// Asynchronous NCBs run on worker threads and complete by the post
// routine and the event, as Windows does. Every blocking step waits in short
// slices, checks for a cancel and ends by the NCB's time-outs or by a
// stand-in limit, so a dead peer never hangs the caller.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <nb30.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>   // the lock holders
#include <vector>

#include "netbios_sim.h"

namespace {

constexpr DWORD kSliceMs = 10;
constexpr DWORD kStepLimitMs = 150000;     // the longest any one blocking step may take
constexpr DWORD kCallAnswerMs = 10000;     // a called process answers a call within this
constexpr DWORD kIncomingGraceMs = 3000;   // a call waits this long for a LISTEN
// The limit on how long EndSession waits for a session's NCBs, and Cancel for its target to
// finish.
constexpr DWORD kHangUpDrainMs = 3000;
constexpr size_t kMaxLocalNames = 16;
constexpr size_t kMaxDatagram = 512;
constexpr uint32_t kMaxMessage = 0xFFFF;
constexpr size_t kQueuedDatagrams = 32;
constexpr size_t kLogLimit = 8192;
constexpr uint8_t kAsync = ASYNCH;
// With at most 16 names, the numbers given out run from 2 to 17. They never meet 0xFF, which
// DatagramReceive takes as any name.
constexpr uint8_t kNameNumberBase = 2;
constexpr uint8_t kCallAccepted = 0;
constexpr uint8_t kCallRefused = 1;
constexpr char kTableName[] = "VeskNetbiosNameTable";
constexpr char kTableLock[] = "VeskNetbiosNameTableLock";

using Name = std::array<uint8_t, NCBNAMSZ>;

// Names are compared as all 16 bytes, with no terminator and no trimming, so padding and case
// count.
Name ToName(const UCHAR* bytes)
{
    Name name;
    std::memcpy(name.data(), bytes, NCBNAMSZ);
    return name;
}

// --- The names of every process of the prefix -------------------------------------------

struct SharedName {
    uint8_t name[NCBNAMSZ];
    DWORD pid;
    uint16_t tcpPort;
    uint16_t udpPort;
};
constexpr size_t kSharedNames = 256;

// The table of names across processes. Its named mutex guards it, not the node's lock, so a lookup
// needs no node lock.
class SharedNames {
public:
    bool Open()
    {
        if (table)
            return true;
        // Both objects are named: the first process creates them and later ones get the same mutex
        // and memory. A second call of Open returns early, because table is then set.
        mutex = CreateMutexA(nullptr, FALSE, kTableLock);
        mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                     sizeof(SharedName) * kSharedNames, kTableName);
        if (!mutex || !mapping)
            return false;
        table = static_cast<SharedName*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        return table != nullptr;
    }
    // False when a live process other than this one holds the name, or the table is full.
    bool Claim(const Name& name, uint16_t tcpPort, uint16_t udpPort)
    {
        Guard guard(mutex);
        SharedName* free = nullptr;
        for (size_t i = 0; i < kSharedNames; ++i) {
            SharedName& entry = table[i];
            // Slots of processes that ended without releasing their names are freed during the
            // scan, so a crashed program does not block its names for good.
            if (entry.pid && !Alive(entry.pid))
                entry.pid = 0;
            if (!entry.pid) {
                // Remembers the first free slot but goes on looking, because the name may stand
                // further on. With slot 0 free and the name held in slot 5, the claim must fail.
                free = free ? free : &entry;
                continue;
            }
            if (std::memcmp(entry.name, name.data(), NCBNAMSZ) == 0)
                return false;
        }
        if (!free)
            return false;
        std::memcpy(free->name, name.data(), NCBNAMSZ);
        free->pid = GetCurrentProcessId();
        free->tcpPort = tcpPort;
        free->udpPort = udpPort;
        return true;
    }
    // Clears this process's own entries only; another process's entry of the same name would stay.
    // Setting pid to 0 is enough to free a slot.
    void Release(const Name& name)
    {
        Guard guard(mutex);
        for (size_t i = 0; i < kSharedNames; ++i)
            if (table[i].pid == GetCurrentProcessId() && std::memcmp(table[i].name, name.data(), NCBNAMSZ) == 0)
                table[i].pid = 0;
    }
    bool Find(const Name& name, SharedName& found)
    {
        Guard guard(mutex);
        for (size_t i = 0; i < kSharedNames; ++i) {
            SharedName& entry = table[i];
            // Alive comes last because it opens a process handle; this way that is done just for a
            // slot whose name matches.
            if (entry.pid && std::memcmp(entry.name, name.data(), NCBNAMSZ) == 0 && Alive(entry.pid)) {
                // Copied out under the mutex, so the caller can use the ports after another
                // process has changed the slot.
                found = entry;
                return true;
            }
        }
        return false;
    }

private:
    struct Guard {
        explicit Guard(HANDLE m) : m(m) { WaitForSingleObject(m, 5000); }
        ~Guard() { ReleaseMutex(m); }
        HANDLE m;
    };
    static bool Alive(DWORD pid)
    {
        if (pid == GetCurrentProcessId())
            return true;
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
        if (!process)
            return false;
        // A process handle becomes signalled when the process ends, so a wait of 0 ms that times
        // out means it is still running. A process that cannot be opened counts as gone.
        const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
        CloseHandle(process);
        return running;
    }

    HANDLE mutex = nullptr;
    HANDLE mapping = nullptr;
    SharedName* table = nullptr;
};

// --- This process's side ------------------------------------------------------------------

struct Datagram {
    Name from;
    std::vector<uint8_t> data;
};

struct LocalName {
    Name name{};
    // Oldest first; PumpArrivals adds up to kQueuedDatagrams and drops what comes after that.
    std::deque<Datagram> datagrams;
};

// One open session. The node's map and the NCBs working on it share ownership, so the object
// outlives its removal from the map for as long as an NCB still uses it.
struct Session {
    SOCKET socket = INVALID_SOCKET;
    uint8_t lsn = 0;
    uint8_t num = 0;
    Name callname{};
    DWORD receiveTimeoutMs = 0;   // 0: none
    DWORD sendTimeoutMs = 0;
    // Raw bytes as TCP delivered them, so it may end in the middle of a message. In contrast, rest
    // holds message bytes whose length prefix is already removed.
    std::vector<uint8_t> inbox;   // stream bytes not yet taken as messages
    std::vector<uint8_t> rest;    // the part of a message a short RECEIVE left
    bool closed = false;
    // Counted by SessionUse under the node's lock; EndSession waits for it to reach 0.
    int users = 0;                // NCBs working on it
};

// A connection whose header has been read but which has no answer yet. The queue owns the socket
// until a LISTEN takes it or it is refused and closed.
struct Incoming {
    SOCKET socket;
    Name called;
    Name caller;
    DWORD since;
};

// The system's own lock and condition: waking a thread costs no trip
// through the threads library's semaphores.
class Lock {
public:
    void lock() { AcquireSRWLockExclusive(&srw); }
    void unlock() { ReleaseSRWLockExclusive(&srw); }
    SRWLOCK* Native() { return &srw; }

private:
    SRWLOCK srw = SRWLOCK_INIT;
};

class Condition {
public:
    // Until a wake-up or the time is up, the lock released meanwhile.
    void WaitFor(std::unique_lock<Lock>& hold, DWORD ms)
    {
        // The final 0 means the lock is held exclusively, as Lock takes it. The sleep may also end
        // without a wake-up, so callers check their condition again in a loop.
        SleepConditionVariableSRW(&cv, hold.mutex()->Native(), ms, 0);
    }
    template <class Ready>
    void Wait(std::unique_lock<Lock>& hold, Ready ready)
    {
        while (!ready())
            WaitFor(hold, INFINITE);
    }
    void NotifyAll() { WakeAllConditionVariable(&cv); }
    void NotifyOne() { WakeConditionVariable(&cv); }

private:
    CONDITION_VARIABLE cv = CONDITION_VARIABLE_INIT;
};

struct Op {
    NCB* ncb;
    // SIZE_MAX when the log was full; LogCompleted ignores such an index.
    size_t logIndex;
    int64_t submitted = 0;
    bool cancel = false;
    uint8_t cancelCode = NRC_CMDCAN;
    bool finished = false;   // completed and posted
};
using OpPtr = std::shared_ptr<Op>;
using SessionPtr = std::shared_ptr<Session>;

// All state of this process. The lock guards the names, sessions, queues, log and counters; no
// thread may hold it while calling code that takes it again, since an SRW lock is not recursive.
struct Node {
    Lock lock;
    // One condition for every kind of news: datagrams, calls, cancels, closed sessions and
    // finished NCBs. Waiters look for different things, so it is signalled with NotifyAll.
    Condition arrived;
    bool ready = false;
    SharedNames shared;
    SOCKET udp = INVALID_SOCKET;
    SOCKET listener = INVALID_SOCKET;
    uint16_t udpPort = 0;
    uint16_t tcpPort = 0;
    std::map<uint8_t, LocalName> names;       // by name number
    std::map<uint8_t, SessionPtr> sessions;   // by LSN
    std::deque<Incoming> incoming;
    std::vector<OpPtr> pending;
    // Workers that run asynchronous NCBs; a thread per NCB costs more than the NCB.
    std::deque<OpPtr> queue;
    Condition work;
    int idleWorkers = 0;
    std::vector<NetbiosLogEntry> log;
    std::map<uint8_t, int> counts;
    // Codes wait in a queue per command, and each NCB of that command takes one, first set first.
    std::map<uint8_t, std::deque<uint8_t>> injected;
    std::map<uint8_t, NetbiosSimTiming> times;   // in counter ticks until read
    // 0 until an asynchronous NCB completes, and again after the log is cleared; no caller time is
    // counted then.
    int64_t lastPosted = 0;                      // when the last asynchronous NCB was posted
};

Node& TheNode()
{
    static Node* node = new Node;   // threads may outlive static destruction
    return *node;
}

// Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 0x20, or
// 32 ms.
DWORD Elapsed(DWORD start) { return GetTickCount() - start; }

int64_t Ticks()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// Ticks this thread's current NCB waited on its socket, and spent in its
// send and receive calls.
thread_local int64_t socketWait = 0;
// Kept per thread because an NCB runs on one thread from start to end. Both are set to zero before
// each NCB, and CountTimes must read them on that same thread.
thread_local int64_t socketCalls = 0;

int TimedSend(SOCKET s, const uint8_t* bytes, int size)
{
    const int64_t start = Ticks();
    const int sent = send(s, reinterpret_cast<const char*>(bytes), size, 0);
    socketCalls += Ticks() - start;
    return sent;
}

int TimedReceive(SOCKET s, uint8_t* bytes, int size)
{
    const int64_t start = Ticks();
    const int got = recv(s, reinterpret_cast<char*>(bytes), size, 0);
    socketCalls += Ticks() - start;
    return got;
}

// Waits on a socket, its time counted as waiting.
bool TimedSelect(SOCKET s, DWORD ms, bool forReading)
{
    const int64_t start = Ticks();
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait{0, long(ms) * 1000};
    // An error from select is -1 and so counts as ready. The send or recv that follows then meets
    // the error itself and ends the loop, where "not ready" would keep it waiting.
    const bool ready = (forReading ? select(0, &set, nullptr, nullptr, &wait) : select(0, nullptr, &set, nullptr, &wait)) != 0;
    socketWait += Ticks() - start;
    return ready;
}

// Gets the port the system chose, since Bind asks for port 0. These are the ports that go into the
// shared table.
uint16_t BoundPort(SOCKET s)
{
    sockaddr_in address{};
    int size = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

bool Bind(SOCKET s)
{
    sockaddr_in address = Loopback(0);
    return bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// Readable within the slice (or an error waits to be read).
bool Readable(SOCKET s, DWORD ms) { return TimedSelect(s, ms, true); }

bool Writable(SOCKET s, DWORD ms) { return TimedSelect(s, ms, false); }

// Sends all bytes within the limit; false on a time-out or a broken socket.
bool SendAll(SOCKET s, const uint8_t* bytes, size_t size, DWORD limitMs, bool* timedOut = nullptr)
{
    DWORD start = GetTickCount();
    while (size > 0) {
        if (Elapsed(start) >= limitMs) {
            if (timedOut)
                *timedOut = true;
            return false;
        }
        // Session sockets do not block: a send that has room goes at once.
        int sent = TimedSend(s, bytes, int(std::min<size_t>(size, 65536)));
        if (sent == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
            // The result does not matter: the loop tries again either way and checks the limit
            // first.
            Writable(s, kSliceMs);
            continue;
        }
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= size_t(sent);
    }
    return true;
}

// Asks for no more than the bytes still due, so what the peer sends after them stays in the socket
// for the next read. A peer that closes early gives 0 bytes and a false answer.
bool ReceiveExactly(SOCKET s, uint8_t* bytes, size_t size, DWORD limitMs)
{
    DWORD start = GetTickCount();
    while (size > 0) {
        if (Elapsed(start) >= limitMs)
            return false;
        if (!Readable(s, kSliceMs))
            continue;
        int got = recv(s, reinterpret_cast<char*>(bytes), int(size), 0);
        if (got <= 0)
            return false;
        bytes += got;
        size -= size_t(got);
    }
    return true;
}

// Clears the caller's variable as well, so closing it again does nothing.
void CloseSocket(SOCKET& s)
{
    if (s != INVALID_SOCKET)
        closesocket(s);
    s = INVALID_SOCKET;
}

// A linear search, as the map is keyed by number. Call it with the lock held and drop the pointer
// before letting go: DeleteName erases the entry it points to.
LocalName* FindLocal(Node& node, const Name& name)
{
    for (auto& [num, local] : node.names)
        if (local.name == name)
            return &local;
    return nullptr;
}

// Takes what arrived on the datagram socket and the listener, and turns away
// calls that no LISTEN took in time.
void PumpArrivals(Node& node)
{
    // Static without a lock because the pump thread alone calls this function. It holds the two
    // names and the largest UDP payload.
    static std::vector<uint8_t> buffer(2 * NCBNAMSZ + 65536);
    if (Readable(node.udp, 0)) {
        int got = recv(node.udp, reinterpret_cast<char*>(buffer.data()), int(buffer.size()), 0);
        // A packet is the sender's name, the receiver's name and the data, as DatagramSend builds
        // it. 40 bytes received are 32 of names and 8 of data; exactly 32 is a valid empty
        // datagram.
        if (got >= int(2 * NCBNAMSZ)) {
            std::lock_guard<Lock> hold(node.lock);
            Name to = ToName(buffer.data() + NCBNAMSZ);
            // Datagrams for a name this process no longer has, or for one whose queue is full, are
            // dropped without a word to the sender.
            if (LocalName* local = FindLocal(node, to); local && local->datagrams.size() < kQueuedDatagrams) {
                local->datagrams.push_back(
                    {ToName(buffer.data()), std::vector<uint8_t>(buffer.begin() + 2 * NCBNAMSZ, buffer.begin() + got)});
                node.arrived.NotifyAll();
            }
        }
    }
    if (Readable(node.listener, 0)) {
        SOCKET s = accept(node.listener, nullptr, nullptr);
        uint8_t header[2 * NCBNAMSZ];
        if (s != INVALID_SOCKET) {
            // Read before the lock is taken, so that NCBs go on while a caller is slow with its
            // header.
            if (ReceiveExactly(s, header, sizeof header, kCallAnswerMs)) {
                std::lock_guard<Lock> hold(node.lock);
                // The header carries the caller's name first, while Incoming has the called name
                // first, hence the swapped halves.
                node.incoming.push_back({s, ToName(header + NCBNAMSZ), ToName(header), GetTickCount()});
                node.arrived.NotifyAll();
            } else {
                closesocket(s);
            }
        }
    }
    std::lock_guard<Lock> hold(node.lock);
    for (auto it = node.incoming.begin(); it != node.incoming.end();) {
        // A call for a name that is not, or no longer, here is refused on this very pass. One for
        // a known name may wait 3000 ms for a LISTEN.
        if (FindLocal(node, it->called) && Elapsed(it->since) < kIncomingGraceMs) {
            ++it;
            continue;
        }
        send(it->socket, reinterpret_cast<const char*>(&kCallRefused), 1, 0);
        closesocket(it->socket);
        it = node.incoming.erase(it);
    }
}

DWORD WINAPI PumpThread(void*)
{
    Node& node = TheNode();
    for (;;) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(node.udp, &set);
        FD_SET(node.listener, &set);
        // The time-out is needed even when nothing arrives, since PumpArrivals must come round to
        // refuse waiting calls whose grace has run out.
        timeval wait{0, long(kSliceMs) * 1000};
        select(0, &set, nullptr, nullptr, &wait);
        PumpArrivals(node);
    }
}

// Runs under the node's lock from the first Netbios call, so two threads cannot both set the node
// up. ready is set last; until then a later call tries the setup again.
bool StartNode(Node& node)
{
    if (node.ready)
        return true;
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0 || !node.shared.Open())
        return false;
    node.udp = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    node.listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (node.udp == INVALID_SOCKET || node.listener == INVALID_SOCKET || !Bind(node.udp) ||
        !Bind(node.listener) || listen(node.listener, 16) != 0)
        return false;
    // The ports must be known before a name can be added, because AddName publishes them for other
    // processes.
    node.udpPort = BoundPort(node.udp);
    node.tcpPort = BoundPort(node.listener);
    // The threads run this library's code for the rest of the process.
    HMODULE self;
    // Pins the library that contains StartNode. Without the pin, a FreeLibrary by the program
    // could unmap the code the pump and the workers are running.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCSTR>(&StartNode), &self);
    HANDLE thread = CreateThread(nullptr, 0, PumpThread, nullptr, 0, nullptr);
    if (!thread)
        return false;
    // Closing the handle does not end the thread.
    CloseHandle(thread);
    node.ready = true;
    return true;
}

// --- The commands -------------------------------------------------------------------------

// The NCB's own time-out (500 ms units, 0 none) bounded by the stand-in limit.
DWORD Limit(DWORD ownMs) { return ownMs ? std::min(ownMs, kStepLimitMs) : kStepLimitMs; }

// Waits for a condition checked under the lock; answers 0 when it holds, the
// cancel code, or NRC_CMDTMO.
template <class Ready>
uint8_t WaitFor(Node& node, std::unique_lock<Lock>& hold, Op* op, DWORD limitMs, Ready ready)
{
    DWORD start = GetTickCount();
    for (;;) {
        // Checked before the cancel and the limit, so something that has arrived is delivered even
        // if both apply.
        if (ready())
            return NRC_GOODRET;
        if (op && op->cancel)
            return op->cancelCode;
        if (Elapsed(start) >= limitMs)
            return NRC_CMDTMO;
        node.arrived.WaitFor(hold, kSliceMs);
    }
}

// Needs the lock. The returned pointer keeps the session alive after the lock is released.
SessionPtr FindSession(Node& node, uint8_t lsn)
{
    auto it = node.sessions.find(lsn);
    return it == node.sessions.end() ? nullptr : it->second;
}

// Takes over the socket: it becomes the new session's, or is closed here when no number is free.
// Answers the session number, or 0 when all are taken. Call it with the lock held.
uint8_t NewSession(Node& node, SOCKET s, uint8_t num, const Name& callname, const NCB* ncb)
{
    // Messages go out whole at once: no waiting for more bytes to fill a segment.
    const BOOL noDelay = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    // 256 KB each way holds several of the largest messages, which take 4 + 65535 bytes.
    const int bufferBytes = 256 * 1024;
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bufferBytes), sizeof bufferBytes);
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bufferBytes), sizeof bufferBytes);
    // SendAll and Receive rely on this: they expect WSAEWOULDBLOCK instead of a call that blocks
    // past their limits.
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    // The lowest free number from 1 to 254: with 1, 2 and 4 open, the next is 3. Reaching 0xFF
    // means that none is free.
    uint8_t lsn = 1;
    while (lsn < 0xFF && node.sessions.count(lsn))
        ++lsn;
    if (lsn == 0xFF) {
        closesocket(s);
        return 0;
    }
    auto session = std::make_shared<Session>();
    session->socket = s;
    session->lsn = lsn;
    session->num = num;
    session->callname = callname;
    // The NCB counts in half seconds: 6 becomes 3000 ms. Both time-outs are fixed for the session
    // here, so those in later SEND and RECEIVE NCBs play no part.
    session->receiveTimeoutMs = DWORD(ncb->ncb_rto) * 500;
    session->sendTimeoutMs = DWORD(ncb->ncb_sto) * 500;
    node.sessions[lsn] = session;
    return lsn;
}

uint8_t AddName(Node& node, NCB* ncb)
{
    std::lock_guard<Lock> hold(node.lock);
    Name name = ToName(ncb->ncb_name);
    if (FindLocal(node, name))
        return NRC_DUPNAME;
    if (node.names.size() >= kMaxLocalNames)
        return NRC_NAMTFUL;
    // The claim comes after the local checks because it changes the shared table; nothing after it
    // can fail and leave a claimed name behind.
    if (!node.shared.Claim(name, node.tcpPort, node.udpPort))
        return NRC_INUSE;
    // The lowest free number. The size check above keeps the numbers in use to 15 at most here, so
    // the search ends early.
    uint8_t num = kNameNumberBase;
    while (node.names.count(num))
        ++num;
    node.names[num].name = name;
    ncb->ncb_num = num;
    return NRC_GOODRET;
}

// Ends the pending NCBs that match with the code, as a cancel does.
void AbortPending(Node& node, uint8_t code, const std::function<bool(const NCB*)>& matches)
{
    for (const OpPtr& op : node.pending)
        if (matches(op->ncb)) {
            op->cancel = true;
            op->cancelCode = code;
        }
    node.arrived.NotifyAll();
}

uint8_t DeleteName(Node& node, NCB* ncb)
{
    std::lock_guard<Lock> hold(node.lock);
    Name name = ToName(ncb->ncb_name);
    for (auto it = node.names.begin(); it != node.names.end(); ++it) {
        if (it->second.name != name)
            continue;
        // Copied before the entry is erased, since the match below still needs it.
        uint8_t num = it->first;
        node.names.erase(it);
        node.shared.Release(name);
        // A waiting NCB does not look its name up again, so without this it would sit until its
        // limit, and the number might meanwhile go to another name. Receives for any name, number
        // 0xFF, go on waiting.
        AbortPending(node, NRC_NAMERR, [&](const NCB* n) {
            uint8_t command = n->ncb_command & ~kAsync;
            return (command == NCBDGRECV && n->ncb_num == num) ||
                   (command == NCBLISTEN && ToName(n->ncb_name) == name);
        });
        return NRC_GOODRET;
    }
    return NRC_NOWILD;
}

// Call it with the lock held; the lock is let go during the wait. Marking the session closed and
// shutting the socket down makes working NCBs leave, and the handle is closed after that wait, so
// that they do not meet a closed or reused handle.
void EndSession(Node& node, std::unique_lock<Lock>& hold, const SessionPtr& session)
{
    session->closed = true;
    shutdown(session->socket, SD_BOTH);
    node.arrived.NotifyAll();
    // The NCBs working on it see the close within a slice.
    WaitFor(node, hold, nullptr, kHangUpDrainMs, [&] { return session->users == 0; });
    CloseSocket(session->socket);
    node.sessions.erase(session->lsn);
}

uint8_t HangUp(Node& node, NCB* ncb)
{
    std::unique_lock<Lock> hold(node.lock);
    SessionPtr session = FindSession(node, ncb->ncb_lsn);
    if (!session)
        return NRC_SNUMOUT;
    EndSession(node, hold, session);
    return NRC_GOODRET;
}

uint8_t Reset(Node& node)
{
    std::unique_lock<Lock> hold(node.lock);
    // Starts from begin() every time, because EndSession erases the entry and other threads may
    // change the map while it waits.
    while (!node.sessions.empty())
        EndSession(node, hold, node.sessions.begin()->second);
    for (auto& [num, local] : node.names)
        node.shared.Release(local.name);
    node.names.clear();
    // An asynchronous RESET is in the pending list and gets marked too, but it never looks at its
    // cancel flag and still completes with NRC_GOODRET.
    AbortPending(node, NRC_SABORT, [](const NCB*) { return true; });
    return NRC_GOODRET;
}

// Connects to the process that owns the called name, sends both names and waits for a one-byte
// answer. The answer comes from that process's LISTEN, or from its pump when it refuses the call.
uint8_t Call(Node& node, NCB* ncb, Op* op)
{
    Name own = ToName(ncb->ncb_name);
    Name called = ToName(ncb->ncb_callname);
    uint8_t num;
    {
        std::lock_guard<Lock> hold(node.lock);
        auto it = std::find_if(node.names.begin(), node.names.end(),
                               [&](const auto& entry) { return entry.second.name == own; });
        if (it == node.names.end())
            return NRC_NOWILD;
        num = it->first;
    }
    SharedName peer;
    // The table includes this process's own names, so a program may call itself.
    if (!node.shared.Find(called, peer))
        return NRC_NOCALL;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = Loopback(peer.tcpPort);
    uint8_t header[2 * NCBNAMSZ];
    // Caller first, then called: the order in which PumpArrivals reads them.
    std::memcpy(header, own.data(), NCBNAMSZ);
    std::memcpy(header + NCBNAMSZ, called.data(), NCBNAMSZ);
    if (s == INVALID_SOCKET || connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !SendAll(s, header, sizeof header, kCallAnswerMs)) {
        CloseSocket(s);
        return NRC_NOCALL;
    }
    uint8_t answer = kCallRefused;
    DWORD start = GetTickCount();
    // Ends when the answer is there, on a cancel, or after 10 s. That is longer than the 3 s grace
    // the other side gives a call, so a refusal normally arrives before this gives up.
    while (!(op && op->cancel) && Elapsed(start) < kCallAnswerMs && !Readable(s, kSliceMs)) {
    }
    // Takes exactly one byte, because the peer's first message may follow right behind it. A
    // connection closed without an answer is treated like a refusal.
    if (!Readable(s, 0) || recv(s, reinterpret_cast<char*>(&answer), 1, 0) != 1 || answer != kCallAccepted) {
        CloseSocket(s);
        return op && op->cancel ? op->cancelCode : NRC_NOCALL;
    }
    std::lock_guard<Lock> hold(node.lock);
    ncb->ncb_lsn = NewSession(node, s, num, called, ncb);
    ncb->ncb_num = num;
    // When no session number was free, NewSession has already closed the socket.
    return ncb->ncb_lsn ? NRC_GOODRET : NRC_LOCTFUL;
}

// Takes a waiting call for its name from the queue the pump fills, so a call may arrive before or
// after the LISTEN.
uint8_t Listen(Node& node, NCB* ncb, Op* op)
{
    std::unique_lock<Lock> hold(node.lock);
    Name own = ToName(ncb->ncb_name);
    Name wanted = ToName(ncb->ncb_callname);
    auto named = std::find_if(node.names.begin(), node.names.end(),
                              [&](const auto& entry) { return entry.second.name == own; });
    if (named == node.names.end())
        return NRC_NOWILD;
    const uint8_t num = named->first;
    Incoming taken{};
    uint8_t code = WaitFor(node, hold, op, kStepLimitMs, [&] {
        for (auto it = node.incoming.begin(); it != node.incoming.end(); ++it) {
            if (it->called != own)
                continue;
            // A '*' as first byte accepts any caller. Otherwise a call from someone else is
            // refused at once, and the search stops there because the erase made the iterator
            // invalid; the next look finds any further calls.
            if (wanted[0] != '*' && it->caller != wanted) {
                send(it->socket, reinterpret_cast<const char*>(&kCallRefused), 1, 0);
                closesocket(it->socket);
                node.incoming.erase(it);
                return false;
            }
            taken = *it;
            node.incoming.erase(it);
            return true;
        }
        return false;
    });
    if (code != NRC_GOODRET)
        return code;
    // The answer that Call waits for on the other side. If it cannot be sent, the caller has gone
    // and no session is made.
    if (send(taken.socket, reinterpret_cast<const char*>(&kCallAccepted), 1, 0) != 1) {
        closesocket(taken.socket);
        return NRC_SABORT;
    }
    ncb->ncb_lsn = NewSession(node, taken.socket, num, taken.caller, ncb);
    ncb->ncb_num = num;
    // Tells a program that listened for '*' who called.
    std::memcpy(ncb->ncb_callname, taken.caller.data(), NCBNAMSZ);
    return ncb->ncb_lsn ? NRC_GOODRET : NRC_LOCTFUL;
}

// Marks an NCB as working on the session for its life, so a hang-up waits for it.
class SessionUse {
public:
    // The lookup and the count happen under one hold of the lock, so a hang-up cannot slip in
    // between and miss this NCB.
    SessionUse(Node& node, uint8_t lsn) : node(node)
    {
        std::lock_guard<Lock> hold(node.lock);
        session = FindSession(node, lsn);
        if (session)
            ++session->users;
    }
    // Takes the lock, so it must not run while the thread already holds it. The last user wakes
    // EndSession, which waits for the count to reach 0.
    ~SessionUse()
    {
        std::lock_guard<Lock> hold(node.lock);
        if (session && --session->users == 0)
            node.arrived.NotifyAll();
    }
    Session* operator->() const { return session.get(); }
    explicit operator bool() const { return session != nullptr; }

private:
    Node& node;
    SessionPtr session;
};

uint8_t Send(Node& node, NCB* ncb, Op* op)
{
    SessionUse session(node, ncb->ncb_lsn);
    if (!session)
        return NRC_SNUMOUT;
    if (session->closed)
        return NRC_SCLOSED;
    // Length and data go out as one buffer. A message of 5 bytes makes a frame of 9: 05 00 00 00
    // and the data. A message of 0 bytes is valid and is just the four zero bytes.
    std::vector<uint8_t> frame(4 + ncb->ncb_length);
    uint32_t length = ncb->ncb_length;
    std::memcpy(frame.data(), &length, 4);
    if (length)
        std::memcpy(frame.data() + 4, ncb->ncb_buffer, length);
    bool timedOut = false;
    if (SendAll(session->socket, frame.data(), frame.size(), Limit(session->sendTimeoutMs), &timedOut))
        return NRC_GOODRET;
    // A part of the frame may already be on its way. Anything sent after it would be read by the
    // peer as the missing bytes, so the session cannot be used further.
    session->closed = true;
    if (op && op->cancel)
        return op->cancelCode;
    return timedOut ? NRC_CMDTMO : NRC_SABORT;
}

// Hands the caller as much of the message as fits; the rest waits for the next RECEIVE.
uint8_t Deliver(NCB* ncb, std::vector<uint8_t>& message, std::vector<uint8_t>& rest)
{
    size_t fits = std::min<size_t>(message.size(), ncb->ncb_length);
    if (fits)
        std::memcpy(ncb->ncb_buffer, message.data(), fits);
    ncb->ncb_length = WORD(fits);
    rest.assign(message.begin() + fits, message.end());
    return rest.empty() ? NRC_GOODRET : NRC_INCOMP;
}

uint8_t Receive(Node& node, NCB* ncb, Op* op)
{
    SessionUse session(node, ncb->ncb_lsn);
    if (!session)
        return NRC_SNUMOUT;
    // The remainder of the last message goes first, even on a closed session, or messages would
    // get out of order.
    if (!session->rest.empty()) {
        // Moved out first, because Deliver reads the message while it fills rest again.
        std::vector<uint8_t> message = std::move(session->rest);
        return Deliver(ncb, message, session->rest);
    }
    const DWORD limit = Limit(session->receiveTimeoutMs);
    DWORD start = GetTickCount();
    std::vector<uint8_t> chunk(65536);
    for (;;) {
        std::vector<uint8_t>& inbox = session->inbox;
        // Complete messages in the inbox are looked for before closed, cancel and the limit, so
        // those that arrived ahead of a hang-up are still delivered.
        if (inbox.size() >= 4) {
            uint32_t length;
            std::memcpy(&length, inbox.data(), 4);
            if (length > kMaxMessage) {
                // Not a NetBIOS message: the peer is broken.
                session->closed = true;
                return NRC_SABORT;
            }
            // With 17 bytes in the inbox and a length of 10, the first 14 are taken and 3 stay as
            // the start of the next message. With fewer than 14, the loop reads on.
            if (inbox.size() >= 4 + size_t(length)) {
                std::vector<uint8_t> message(inbox.begin() + 4, inbox.begin() + 4 + length);
                inbox.erase(inbox.begin(), inbox.begin() + 4 + length);
                return Deliver(ncb, message, session->rest);
            }
        }
        if (session->closed)
            return NRC_SCLOSED;
        if (op && op->cancel)
            return op->cancelCode;
        if (Elapsed(start) >= limit)
            return NRC_CMDTMO;
        if (!Readable(session->socket, kSliceMs))
            continue;
        int got = TimedReceive(session->socket, chunk.data(), int(chunk.size()));
        if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK)
            continue;
        // 0 means the peer closed the connection, a negative value that it broke; both end the
        // session.
        if (got <= 0) {
            session->closed = true;
            return NRC_SCLOSED;
        }
        inbox.insert(inbox.end(), chunk.begin(), chunk.begin() + got);
    }
}

// The sender is named by its number, unlike in Call, which goes by ncb_name. Success means that
// the datagram was handed over, not that it arrived.
uint8_t DatagramSend(Node& node, NCB* ncb)
{
    if (ncb->ncb_length > kMaxDatagram)
        return NRC_BUFLEN;
    Name from;
    {
        std::lock_guard<Lock> hold(node.lock);
        auto it = node.names.find(ncb->ncb_num);
        if (it == node.names.end())
            return NRC_ILLNN;
        from = it->second.name;
    }
    SharedName peer;
    if (!node.shared.Find(ToName(ncb->ncb_callname), peer))
        return NRC_GOODRET;   // datagrams to nobody are lost, as on a network
    // At most 32 + 512 bytes, which the receiving pump splits again at the same offsets.
    std::vector<uint8_t> packet(2 * NCBNAMSZ + ncb->ncb_length);
    std::memcpy(packet.data(), from.data(), NCBNAMSZ);
    std::memcpy(packet.data() + NCBNAMSZ, ncb->ncb_callname, NCBNAMSZ);
    if (ncb->ncb_length)
        std::memcpy(packet.data() + 2 * NCBNAMSZ, ncb->ncb_buffer, ncb->ncb_length);
    sockaddr_in address = Loopback(peer.udpPort);
    sendto(node.udp, reinterpret_cast<const char*>(packet.data()), int(packet.size()), 0,
           reinterpret_cast<sockaddr*>(&address), sizeof address);
    return NRC_GOODRET;
}

uint8_t DatagramReceive(Node& node, NCB* ncb, Op* op)
{
    std::unique_lock<Lock> hold(node.lock);
    const uint8_t num = ncb->ncb_num;
    // Number 0xFF receives for any name of this process, so it is not looked up.
    if (num != 0xFF && !node.names.count(num))
        return NRC_ILLNN;
    Datagram datagram;
    uint8_t code = WaitFor(node, hold, op, kStepLimitMs, [&] {
        // For number 0xFF the name with the lowest number goes first, since the map is ordered by
        // it; within a name the oldest datagram does.
        for (auto& [n, local] : node.names)
            if ((num == 0xFF || n == num) && !local.datagrams.empty()) {
                datagram = std::move(local.datagrams.front());
                local.datagrams.pop_front();
                return true;
            }
        return false;
    });
    if (code != NRC_GOODRET)
        return code;
    std::memcpy(ncb->ncb_callname, datagram.from.data(), NCBNAMSZ);
    // Thrown away: unlike in a session, the part of a datagram that does not fit is lost, and
    // NRC_INCOMP tells the caller so.
    std::vector<uint8_t> rest;
    return Deliver(ncb, datagram.data, rest);
}

uint8_t Cancel(Node& node, NCB* ncb)
{
    // The buffer field holds the address of the NCB to cancel. It is only compared with the
    // pending ones, never read through, so a stale address does no more than fail to match.
    NCB* target = reinterpret_cast<NCB*>(ncb->ncb_buffer);
    OpPtr op;
    std::unique_lock<Lock> hold(node.lock);
    for (const OpPtr& candidate : node.pending)
        if (candidate->ncb == target)
            op = candidate;
    // The target has already completed, or was never an asynchronous NCB. A post routine that
    // cancels its own NCB ends up here too, and so does not wait for itself.
    if (!op)
        return NRC_CANOCCR;
    op->cancel = true;
    op->cancelCode = NRC_CMDCAN;
    node.arrived.NotifyAll();
    // Waits until the target's post routine and event are done, so that the caller can normally
    // reuse that NCB when this returns.
    WaitFor(node, hold, nullptr, kHangUpDrainMs, [&] { return op->finished; });
    return NRC_GOODRET;
}

// The asynchronous bit is masked off, so both forms of a command run the same code. Op goes to the
// commands that may wait for a peer.
uint8_t Execute(Node& node, NCB* ncb, Op* op)
{
    switch (ncb->ncb_command & ~kAsync) {
    case 0:
        return NRC_ILLCMD;
    case NCBRESET:
        return Reset(node);
    case NCBADDNAME:
        return AddName(node, ncb);
    case NCBDELNAME:
        return DeleteName(node, ncb);
    case NCBCALL:
        return Call(node, ncb, op);
    case NCBLISTEN:
        return Listen(node, ncb, op);
    case NCBHANGUP:
        return HangUp(node, ncb);
    case NCBSEND:
        return Send(node, ncb, op);
    case NCBRECV:
        return Receive(node, ncb, op);
    case NCBDGSEND:
        return DatagramSend(node, ncb);
    case NCBDGRECV:
        return DatagramReceive(node, ncb, op);
    case NCBCANCEL:
        return Cancel(node, ncb);
    default:
        return NRC_ILLCMD;
    }
}

// Counts the NCB even when the log is full, and then answers SIZE_MAX in place of an index. The
// entry stays NRC_PENDING until LogCompleted fills in the result.
size_t LogSubmitted(Node& node, const NCB* ncb)
{
    std::lock_guard<Lock> hold(node.lock);
    ++node.counts[ncb->ncb_command & ~kAsync];
    if (node.log.size() >= kLogLimit)
        return SIZE_MAX;
    NetbiosLogEntry entry{};
    entry.command = ncb->ncb_command;
    entry.retcode = NRC_PENDING;
    entry.lsn = ncb->ncb_lsn;
    entry.num = ncb->ncb_num;
    entry.lana = ncb->ncb_lana_num;
    entry.rto = ncb->ncb_rto;
    entry.sto = ncb->ncb_sto;
    entry.length = ncb->ncb_length;
    std::memcpy(entry.name, ncb->ncb_name, NCBNAMSZ);
    std::memcpy(entry.callname, ncb->ncb_callname, NCBNAMSZ);
    uint8_t command = ncb->ncb_command & ~kAsync;
    if ((command == NCBSEND || command == NCBDGSEND) && ncb->ncb_buffer)
        std::memcpy(entry.data, ncb->ncb_buffer, std::min<size_t>(ncb->ncb_length, sizeof entry.data));
    node.log.push_back(entry);
    return node.log.size() - 1;
}

// Call it with the lock held. The other name is copied again because LISTEN and DATAGRAM RECEIVE
// fill it in when they complete.
void LogCompleted(Node& node, size_t index, const NCB* ncb, bool posted)
{
    if (index >= node.log.size())
        return;
    NetbiosLogEntry& entry = node.log[index];
    entry.retcode = ncb->ncb_retcode;
    entry.lsn = ncb->ncb_lsn;
    entry.num = ncb->ncb_num;
    entry.length = ncb->ncb_length;
    entry.posted = posted;
    std::memcpy(entry.callname, ncb->ncb_callname, NCBNAMSZ);
}

// Adds one NCB's times; called with the lock held.
void CountTimes(Node& node, uint8_t command, WORD length, int64_t queued, int64_t run, int64_t post)
{
    // The fields hold counter ticks here, despite their names; NetbiosSimTimes converts them on
    // reading.
    NetbiosSimTiming& t = node.times[command & ~kAsync];
    ++t.count;
    t.bytes += length;
    t.queuedUs += uint64_t(queued);
    t.runUs += uint64_t(run);
    t.waitUs += uint64_t(socketWait);
    t.callUs += uint64_t(socketCalls);
    t.postUs += uint64_t(post);
}

// The code an injection set for this command, or none.
bool TakeInjected(Node& node, const NCB* ncb, uint8_t& code)
{
    std::lock_guard<Lock> hold(node.lock);
    auto it = node.injected.find(ncb->ncb_command & ~kAsync);
    if (it == node.injected.end() || it->second.empty())
        return false;
    code = it->second.front();
    it->second.pop_front();
    return true;
}

uint8_t Run(Node& node, NCB* ncb, Op* op)
{
    // Checked before the injected codes, so an NCB for another adapter does not use one up.
    if (ncb->ncb_lana_num != 0)
        return NRC_BRIDGE;
    uint8_t code;
    if (TakeInjected(node, ncb, code))
        return code;
    return Execute(node, ncb, op);
}

// Completes an asynchronous NCB in a fixed order: result, post routine, counters, event, and last
// the finished flag that Cancel waits for.
void RunAsync(Node& node, const OpPtr& op)
{
    NCB* ncb = op->ncb;
    const int64_t started = Ticks();
    socketWait = socketCalls = 0;
    uint8_t code = Run(node, ncb, op.get());
    const int64_t ran = Ticks();
    const bool posted = ncb->ncb_post != nullptr;
    {
        std::lock_guard<Lock> hold(node.lock);
        // Leaves the pending list in the same hold that sets the result, so a Cancel finds the NCB
        // either still running or not at all.
        node.pending.erase(std::find(node.pending.begin(), node.pending.end(), op));
        ncb->ncb_retcode = code;
        ncb->ncb_cmd_cplt = code;
        LogCompleted(node, op->logIndex, ncb, posted);
        if (posted)
            ++node.counts[0xFF];
        // The caller may submit its next NCB from the post routine on.
        node.lastPosted = Ticks();
    }
    // Read before the post routine, which may submit the same NCB again with another event,
    // command or length.
    HANDLE event = ncb->ncb_event;
    const uint8_t command = ncb->ncb_command;
    const WORD length = ncb->ncb_length;
    // Called without the lock, so that the routine can call Netbios itself; with the lock held
    // that would deadlock.
    if (posted)
        ncb->ncb_post(ncb);
    // Counted before the event, so that whoever waits on it finds the count;
    // the NCB may be the caller's again, so what it held is counted.
    {
        std::lock_guard<Lock> hold(node.lock);
        // Submitted at 100, started at 130 and done at 180 gives 30 ticks queued and 50 run. The
        // post time is what has passed since then.
        CountTimes(node, command, length, started - op->submitted, ran - started, Ticks() - ran);
    }
    if (event)
        SetEvent(event);
    std::lock_guard<Lock> hold(node.lock);
    op->finished = true;
    node.arrived.NotifyAll();
}

DWORD WINAPI Worker(void*)
{
    Node& node = TheNode();
    for (;;) {
        OpPtr op;
        {
            std::unique_lock<Lock> hold(node.lock);
            node.work.Wait(hold, [&node] { return !node.queue.empty(); });
            op = node.queue.front();
            node.queue.pop_front();
        }
        RunAsync(node, op);
        std::lock_guard<Lock> hold(node.lock);
        // A worker counts itself idle after its NCB, but does not take itself off the count:
        // Dispatch does that when it picks one. A new worker starts uncounted, with its NCB
        // already queued.
        ++node.idleWorkers;
    }
}

// Hands the NCB to an idle worker, or to a new one when all are busy (some
// wait long, as a LISTEN does); called with the lock held.
bool Dispatch(Node& node, const OpPtr& op)
{
    node.queue.push_back(op);
    if (node.idleWorkers > 0) {
        // Lowered here and not when the worker wakes. With one idle worker and two quick NCBs, the
        // first claims it and the second sees 0 and starts a thread, where it might otherwise wait
        // behind a LISTEN.
        --node.idleWorkers;
        node.work.NotifyOne();
        return true;
    }
    HANDLE thread = CreateThread(nullptr, 0, Worker, nullptr, 0, nullptr);
    if (!thread) {
        // The lock has been held since the push, so the last entry is still this one.
        node.queue.pop_back();
        return false;
    }
    CloseHandle(thread);
    return true;
}

// Runs fn on the node under its lock (for the test exports).
template <class Fn>
auto Locked(Fn fn)
{
    Node& node = TheNode();
    std::lock_guard<Lock> hold(node.lock);
    return fn(node);
}

}  // namespace

extern "C" {

// A synchronous NCB runs on the caller's thread, and its result is both returned and stored. For
// an asynchronous one, NRC_GOODRET only says that it was accepted; the result comes in the NCB.
UCHAR __stdcall Netbios(NCB* ncb)
{
    if (!ncb)
        return NRC_BADDR;
    Node& node = TheNode();
    {
        std::lock_guard<Lock> hold(node.lock);
        if (!StartNode(node))
            return NRC_SYSTEM;
    }
    // Logged before the NCB is run or queued, since a worker could otherwise complete it before it
    // had an entry.
    size_t logIndex = LogSubmitted(node, ncb);
    if (!(ncb->ncb_command & kAsync)) {
        const int64_t started = Ticks();
        socketWait = socketCalls = 0;
        uint8_t code = Run(node, ncb, nullptr);
        ncb->ncb_retcode = code;
        ncb->ncb_cmd_cplt = code;
        std::lock_guard<Lock> hold(node.lock);
        LogCompleted(node, logIndex, ncb, false);
        CountTimes(node, ncb->ncb_command, ncb->ncb_length, 0, Ticks() - started, 0);
        return code;
    }
    auto op = std::make_shared<Op>();
    op->submitted = Ticks();
    {
        std::lock_guard<Lock> hold(node.lock);
        if (node.lastPosted)
            node.times[ncb->ncb_command & ~kAsync].callerUs += uint64_t(op->submitted - node.lastPosted);
    }
    op->ncb = ncb;
    op->logIndex = logIndex;
    // Set before the NCB is queued; set later, it could overwrite the result of a worker that was
    // quicker.
    ncb->ncb_retcode = NRC_PENDING;
    ncb->ncb_cmd_cplt = NRC_PENDING;
    std::lock_guard<Lock> hold(node.lock);
    // Added to the pending list in the same hold that queues it, because RunAsync expects to find
    // it there when it completes.
    node.pending.push_back(op);
    if (!Dispatch(node, op)) {
        node.pending.pop_back();
        ncb->ncb_retcode = ncb->ncb_cmd_cplt = NRC_OSRESNOTAV;
        return NRC_OSRESNOTAV;
    }
    return NRC_GOODRET;
}

int __stdcall NetbiosSimLogCount()
{
    return Locked([](Node& node) { return int(node.log.size()); });
}

int __stdcall NetbiosSimGetLog(int index, NetbiosLogEntry* entry)
{
    return Locked([&](Node& node) {
        if (index < 0 || size_t(index) >= node.log.size() || !entry)
            return 0;
        *entry = node.log[index];
        return 1;
    });
}

// Clears the counters, times and unused injected codes along with the log. Names, sessions and
// pending NCBs stay.
void __stdcall NetbiosSimClearLog()
{
    Locked([](Node& node) {
        node.log.clear();
        node.counts.clear();
        node.times.clear();
        node.lastPosted = 0;
        node.injected.clear();
    });
}

void __stdcall NetbiosSimInject(uint8_t command, uint8_t retcode)
{
    // Injecting twice makes the next two NCBs of the command fail, in that order.
    Locked([&](Node& node) { node.injected[command & ~kAsync].push_back(retcode); });
}

int __stdcall NetbiosSimPending()
{
    return Locked([](Node& node) { return int(node.pending.size()); });
}

int __stdcall NetbiosSimNames()
{
    return Locked([](Node& node) { return int(node.names.size()); });
}

int __stdcall NetbiosSimSessions()
{
    return Locked([](Node& node) { return int(node.sessions.size()); });
}

int __stdcall NetbiosSimCount(uint8_t command)
{
    return Locked([&](Node& node) {
        // 0xFF is the key of the post routine count and must not be masked, which would turn it
        // into 0x7F.
        auto it = node.counts.find(command == 0xFF ? command : uint8_t(command & ~kAsync));
        return it == node.counts.end() ? 0 : it->second;
    });
}

int __stdcall NetbiosSimTimes(uint8_t command, NetbiosSimTiming* timing)
{
    return Locked([&](Node& node) {
        auto it = node.times.find(uint8_t(command & ~kAsync));
        if (it == node.times.end() || !timing)
            return 0;
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        // At 10 million ticks a second, 25 ticks are 2.5 and come out as 2, since the fraction is
        // cut off.
        const auto us = [&](uint64_t ticks) { return uint64_t(double(ticks) * 1e6 / double(frequency.QuadPart)); };
        *timing = it->second;
        // Only the caller's copy is converted; the stored times stay in ticks and go on adding up.
        // The count and the bytes need no conversion.
        timing->queuedUs = us(timing->queuedUs);
        timing->runUs = us(timing->runUs);
        timing->waitUs = us(timing->waitUs);
        timing->callUs = us(timing->callUs);
        timing->callerUs = us(timing->callerUs);
        timing->postUs = us(timing->postUs);
        return 1;
    });
}

}  // extern "C"

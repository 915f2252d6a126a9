/*
 * Feeds byte inputs to one target and ends the process with the failure kind as exit code when an
 * input crashes, hangs, damages a heap, breaks the target's property or runs too long. Main
 * installs the handlers and the watchdog, then replays files, fuzzes from a seed, minimizes a
 * reproducer or writes out the seeds. Replay and fuzzing both pass through RunOne, which leaves
 * the current input and its start time in globals, because the crash handlers and the watchdog
 * thread get no such arguments. Minimizing starts the program again for each candidate, since a
 * failure ends the process that meets it.
 */
#include "fuzz.h"

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <csignal>
#include <deque>
#include <cstdio>
#include <exception>
#include <cstring>
#include <string>

namespace fuzz {

namespace {

const Target* g_target = nullptr;
// Points at the caller's input rather than a copy, so that Report can write out the bytes of a run
// that never returned.
const Bytes* g_current = nullptr;
std::string g_outDir;           // fuzz mode: where reproducers go; empty otherwise
std::string g_replaying;        // replay mode: the file being run
// The inputs before the current one, for targets that keep state.
std::deque<Bytes> g_history;
// A reproducer holds at most this many earlier inputs, then the failing one, back to back with no
// separator.
constexpr size_t kHistory = 32;
// Set only while the target's run function executes, so mutating and heap checks do not count
// towards a hang.
volatile LONG g_busy = 0;
// Written before g_busy is set, so that the watchdog does not measure a new run from the previous
// run's start.
volatile DWORD g_started = 0;

const char* FailureName(int kind)
{
    switch (kind) {
    case kCrash: return "crash";
    case kHang: return "hang";
    case kHeap: return "heap";
    case kProperty: return "property";
    case kSlow: return "slow";
    default: return "passed";
    }
}

// 32-bit FNV-1a. Equal inputs hash alike, so the same failure found again overwrites its own
// reproducer; an empty input gives 811c9dc5.
uint32_t Hash(const Bytes& b)
{
    uint32_t h = 2166136261u;
    for (uint8_t v : b)
        h = (h ^ v) * 16777619u;
    return h;
}

// Goes straight to the handle, because the failing thread may hold the C library's lock on stdout.
void Say(const char* text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, DWORD(std::strlen(text)), &written, nullptr);
}

// Ends the process with the failure's code; in fuzz mode the input first
// goes to a reproducer file. Nothing here takes memory from a heap, which
// may be the damaged part.
[[noreturn]] void Report(int kind, const char* detail)
{
    // Static, to spare a stack that may be nearly used up. The 1800 bytes hold a detail of 1023
    // characters and a path of 355 with the words around them.
    static char text[MAX_PATH * 2 + 1280];
    if (!g_outDir.empty() && g_current) {
        static char path[MAX_PATH + 96];
        std::snprintf(path, sizeof path, "%s\\%s-%s-%08x.bin", g_outDir.c_str(), FailureName(kind), g_target->name,
                      Hash(*g_current));
        HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        if (file != INVALID_HANDLE_VALUE) {
            // Earlier inputs come first, so a replay builds up the target's state in the same
            // order. The list stays empty unless the target keeps state.
            for (const Bytes& before : g_history)
                WriteFile(file, before.data(), DWORD(before.size()), &written, nullptr);
            WriteFile(file, g_current->data(), DWORD(g_current->size()), &written, nullptr);
            CloseHandle(file);
        }
        std::snprintf(text, sizeof text, "FAILURE %s: %s\nreproducer %s (%u bytes)\n", FailureName(kind), detail, path,
                      unsigned(g_current->size()));
    } else {
        std::snprintf(text, sizeof text, "FAILURE %s: %s%s%s\n", FailureName(kind), detail,
                      g_replaying.empty() ? "" : " in ", g_replaying.c_str());
    }
    Say(text);
    // Unlike exit, this runs no destructors or exit handlers, which could fault or block in a
    // damaged process. ReplayInChild reads the kind back from the exit code.
    TerminateProcess(GetCurrentProcess(), UINT(kind));
    for (;;)
        Sleep(1000);
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS* info)
{
    char detail[64];
    std::snprintf(detail, sizeof detail, "exception %08lx at %p", info->ExceptionRecord->ExceptionCode,
                  info->ExceptionRecord->ExceptionAddress);
    Report(kCrash, detail);
}

// A C++ exception that leaves a module, or abort(), ends the run as a crash.
DWORD g_mainThread = 0;

// Serves both SIGABRT and the terminate handler. It runs in the thread that failed, so the current
// thread id is the one to report.
void OnAbort(int)
{
    static char detail[96];
    std::snprintf(detail, sizeof detail, "abort (an uncaught C++ exception or a failed check) in thread %lu%s",
                  GetCurrentThreadId(), GetCurrentThreadId() == g_mainThread ? ", the main one" : "");
    Report(kCrash, detail);
}

// A hang is most often a window waiting for someone to answer it: the
// process's visible windows go into the report.
BOOL CALLBACK AddWindowText(HWND window, LPARAM text)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window))
        return TRUE;
    char title[128] = {}, cls[64] = {}, line[256];
    GetWindowTextA(window, title, sizeof title);
    GetClassNameA(window, cls, sizeof cls);
    std::snprintf(line, sizeof line, "\n  window \"%s\" (%s)", title, cls);
    // The target is Watchdog's 1024-byte buffer. Its opening text has 31 characters, so the first
    // window may add up to 992 and the terminator still fits.
    std::strncat(reinterpret_cast<char*>(text), line, 1023 - std::strlen(reinterpret_cast<char*>(text)));
    return TRUE;
}

HANDLE g_stopWatchdog = nullptr;

// Wakes every 200 ms to look at the current run, and leaves the loop once the stop event is set.
DWORD WINAPI Watchdog(void*)
{
    while (WaitForSingleObject(g_stopWatchdog, 200) == WAIT_TIMEOUT) {
        // Elapsed time is used here, not processor time, because a run that waits uses none. The
        // unsigned difference holds across the tick counter's wrap: from 0xFFFFFF00 to 0x100 is
        // 512 ms.
        if (g_busy && GetTickCount() - g_started > g_target->hangMs) {
            static char detail[1024] = "no answer within the hang limit";
            EnumWindows(AddWindowText, reinterpret_cast<LPARAM>(detail));
            Report(kHang, detail);
        }
    }
    return 0;
}

// Runs the watchdog for the life of Main. It is ended and joined before the
// program exits: Wine's process exit stops a thread still running by a signal
// that races the C library's exit and can kill a run that had passed.
class WatchdogThread {
public:
    WatchdogThread()
    {
        // The event must exist before the thread that waits on it. It is manual-reset and starts
        // unset.
        g_stopWatchdog = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr);
    }
    ~WatchdogThread()
    {
        // Signal, join, then close: closing the event first would take it away from a thread still
        // waiting on it.
        SetEvent(g_stopWatchdog);
        if (thread_) {
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
        }
        CloseHandle(g_stopWatchdog);
    }
    WatchdogThread(const WatchdogThread&) = delete;
    WatchdogThread& operator=(const WatchdogThread&) = delete;

private:
    HANDLE thread_ = nullptr;
};

bool HeapsIntact()
{
    HANDLE heaps[256];
    const DWORD count = std::min<DWORD>(GetProcessHeaps(256, heaps), 256);
    for (DWORD i = 0; i < count; ++i) {
        if (!HeapValidate(heaps[i], 0, nullptr))
            return false;
    }
    return true;
}

// Comes back only if the input passed, since Report does not return. An input with several faults
// is reported as heap damage first, then as a broken property, then as slow.
void RunOne(const Bytes& input)
{
    g_current = &input;
    const uint32_t cpuBefore = CpuMs();
    g_started = GetTickCount();
    g_busy = 1;
    std::string why;
    const bool ok = g_target->run(input, why);
    g_busy = 0;
    // Taken before the heap check, so validating the heaps is not charged to the input.
    const uint32_t took = CpuMs() - cpuBefore;
    CheckHeap("the input");
    if (!ok)
        Report(kProperty, why.c_str());
    if (took > g_target->slowMs)
        Report(kSlow, (std::to_string(took) + " ms of processor time").c_str());
}

// xorshift32: the same seed gives the same run.
struct Random {
    // Must not be 0, from which xorshift never leaves; Fuzz puts 1 in its place. From state 1 the
    // first number is 270369.
    uint32_t state;
    uint32_t Next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Gives 0 to n - 1; for n = 0 it gives 0 and leaves the state unchanged.
    uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }
};

const uint32_t kInteresting[] = {0,          1,          2,          0x7F,       0x80,       0xFF,
                                 0x100,      0x7FFF,     0x8000,     0xFFFF,     0x10000,    0x7FFFFFFF,
                                 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 1000000,    30001,      65535};

// Copies a random seed, applies one to six random changes on top of each other and cuts the result
// to maxInput. There must be at least one seed, as one is picked without a check.
Bytes Mutate(Random& r, const std::vector<Bytes>& seeds, size_t maxInput)
{
    Bytes b = seeds[r.Below(uint32_t(seeds.size()))];
    const int rounds = 1 + int(r.Below(6));
    for (int i = 0; i < rounds; ++i) {
        const size_t n = b.size();
        switch (r.Below(9)) {
        case 0:
            if (n)
                b[r.Below(uint32_t(n))] ^= uint8_t(1u << r.Below(8));
            break;
        case 1:
            if (n)
                b[r.Below(uint32_t(n))] = uint8_t(r.Next());
            break;
        case 2:
        case 3: {   // an interesting value of 1, 2 or 4 bytes
            const uint32_t v = kInteresting[r.Below(sizeof kInteresting / sizeof kInteresting[0])];
            const uint32_t width = 1u << r.Below(3);
            if (n >= width) {
                // The last start that still fits is n - width: with 10 bytes and a width of 4, at
                // is 0 to 6.
                const size_t at = r.Below(uint32_t(n - width + 1));
                // Low byte first: 0x7FFF at width 2 writes FF 7F, at width 1 only FF.
                for (uint32_t k = 0; k < width; ++k)
                    b[at + k] = uint8_t(v >> (8 * k));
            }
            break;
        }
        case 4:
            // Adds -16 to 16, wrapping within the byte: 250 plus 16 becomes 10.
            if (n)
                b[r.Below(uint32_t(n))] += uint8_t(r.Below(33)) - 16;
            break;
        case 5: {   // delete a range
            if (n < 2)
                break;
            // The length is bounded by what follows at: with n = 100 and at = 90 it is 1 to 10.
            const size_t at = r.Below(uint32_t(n)), len = 1 + r.Below(uint32_t(std::min<size_t>(n - at, 64)));
            b.erase(b.begin() + at, b.begin() + at + len);
            break;
        }
        case 6: {   // insert random bytes
            // The position may equal n, so bytes can also be appended, even to an empty input.
            const size_t at = r.Below(uint32_t(n + 1)), len = 1 + r.Below(16);
            Bytes extra(len);
            for (uint8_t& v : extra)
                v = uint8_t(r.Next());
            b.insert(b.begin() + at, extra.begin(), extra.end());
            break;
        }
        case 7: {   // duplicate a range
            if (!n)
                break;
            const size_t at = r.Below(uint32_t(n)), len = 1 + r.Below(uint32_t(std::min<size_t>(n - at, 256)));
            // Copied out first, because inserting a vector's own range into itself would read
            // through iterators that the insertion invalidates.
            const Bytes copy(b.begin() + at, b.begin() + at + len);
            b.insert(b.begin() + r.Below(uint32_t(n + 1)), copy.begin(), copy.end());
            break;
        }
        default: {   // splice the tail of another seed
            const Bytes& other = seeds[r.Below(uint32_t(seeds.size()))];
            if (other.empty())
                break;
            // A cut of n keeps the whole input and appends the tail; from lies below the other
            // seed's size, so the tail has at least one byte.
            const size_t cut = r.Below(uint32_t(n + 1)), from = r.Below(uint32_t(other.size()));
            b.resize(cut);
            b.insert(b.end(), other.begin() + from, other.end());
            break;
        }
        }
    }
    if (b.size() > maxInput)
        b.resize(maxInput);
    return b;
}

// A file is taken whatever its extension, a folder gives only its own .bin files, and a path that
// does not exist gives an empty list.
std::vector<std::string> FilesOf(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return {};
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {path};
    std::vector<std::string> files;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((path + "\\*.bin").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return files;
    do {
        files.push_back(path + "\\" + found.cFileName);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    // Sorted because the order of a directory search depends on the file system, and a target that
    // keeps state may depend on the order of its inputs.
    std::sort(files.begin(), files.end());
    return files;
}

// Runs this program on one input in a child process: its failure code.
int ReplayInChild(const std::string& file)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string line = "\"" + std::string(self) + "\" --replay \"" + file + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // The child's own report is not wanted: its exit code says it all.
    HANDLE quiet = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = quiet;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    // CreateFileA without security attributes gives a handle that children do not inherit, so it
    // has to be marked.
    SetHandleInformation(quiet, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        CloseHandle(quiet);
        return -1;
    }
    // Stays kHang if the child has to be killed. The extra 30 seconds below let the child's own
    // watchdog report first.
    DWORD code = kHang;
    if (WaitForSingleObject(process.hProcess, g_target->hangMs + 30000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    else
        TerminateProcess(process.hProcess, kHang);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(quiet);
    return int(code);
}

// Removes pieces greedily, from half the input down to single bytes: 10 bytes are tried in chunks
// of 5, 2 and 1. At most 400 child runs are spent on it.
int Minimize(const std::string& file, const std::string& out)
{
    Bytes best = ReadFileBytes(file);
    const int kind = ReplayInChild(file);
    if (kind == kPassed || kind < 0) {
        std::printf("%s does not fail\n", file.c_str());
        return 1;
    }
    const std::string candidate = out + ".try";
    int attempts = 0;
    for (size_t chunk = std::max<size_t>(best.size() / 2, 1); chunk >= 1 && attempts < 400; chunk /= 2) {
        for (size_t at = 0; at < best.size() && attempts < 400;) {
            Bytes shorter = best;
            shorter.erase(shorter.begin() + at, shorter.begin() + std::min(best.size(), at + chunk));
            WriteFileBytes(candidate, shorter);
            ++attempts;
            // Only the same kind of failure counts, so the search does not drift to another one.
            // After a successful cut at stays put, because the following bytes have moved down to
            // it.
            if (ReplayInChild(candidate) == kind)
                best = shorter;
            else
                at += chunk;
        }
        if (chunk == 1)
            break;
    }
    DeleteFileA(candidate.c_str());
    WriteFileBytes(out, best);
    std::printf("minimized %s failure: %u bytes -> %s\n", FailureName(kind), unsigned(best.size()), out.c_str());
    return 0;
}

int Fuzz(uint32_t seed, uint32_t seconds, uint64_t maxInputs)
{
    std::vector<Bytes> seeds = g_target->seeds();
    Random r{seed ? seed : 1};
    const DWORD start = GetTickCount();
    uint64_t count = 0;
    uint32_t slowest = 0;
    // The seeds themselves first, then mutants.
    for (const Bytes& s : seeds) {
        // A failing seed ends the run before any mutant is made. Seeds enter neither the history
        // nor the slowest time.
        RunOne(s);
        ++count;
    }
    // The seeds already run count towards this limit; 0 means no limit per process.
    if (g_target->inputsPerProcess)
        maxInputs = std::min<uint64_t>(maxInputs, g_target->inputsPerProcess);
    while (GetTickCount() - start < seconds * 1000u && count < maxInputs) {
        const Bytes input = Mutate(r, seeds, g_target->maxInput);
        const uint32_t before = CpuMs();
        RunOne(input);
        // Added after the run, so that Report does not write the current input twice.
        if (g_target->keepsState) {
            g_history.push_back(input);
            if (g_history.size() > kHistory)
                g_history.pop_front();
        }
        // Measured around the whole of RunOne, so it includes the heap check, unlike the time held
        // against slowMs.
        slowest = std::max(slowest, CpuMs() - before);
        ++count;
    }
    const DWORD took = GetTickCount() - start;
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    std::printf("%s: %llu inputs in %lu ms from seed %u, slowest %u ms of processor time, peak memory %lu KB, "
                "no failure\n",
                g_target->name, (unsigned long long)count, took, seed, slowest,
                (unsigned long)(memory.PeakPagefileUsage / 1024));
    return 0;
}

}  // namespace

// Asking for more than is left gives just the rest: with 3 bytes left, Take(8) returns 3, and
// later calls return nothing.
Bytes Reader::Take(size_t n)
{
    n = std::min(n, Left());
    Bytes out(bytes_.begin() + at_, bytes_.begin() + at_ + n);
    at_ += n;
    return out;
}

uint32_t CpuMs()
{
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user))
        return 0;
    const auto ticks = [](const FILETIME& t) { return uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime; };
    // FILETIME counts units of 100 ns, 10000 to the millisecond. The sum covers all threads of the
    // process.
    return uint32_t((ticks(kernel) + ticks(user)) / 10000);
}

// Still false during the target's setUp, because the file name is set just before each replayed
// input.
bool Replaying()
{
    return !g_replaying.empty();
}

void CheckHeap(const char* after)
{
    static char detail[128];
    if (!HeapsIntact()) {
        std::snprintf(detail, sizeof detail, "heap damaged after %s", after);
        Report(kHeap, detail);
    }
}

// A file that is missing or cannot be read gives the same empty result as an empty file.
Bytes ReadFileBytes(const std::string& path)
{
    Bytes bytes;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return bytes;
    const DWORD size = GetFileSize(h, nullptr);
    DWORD read = 0;
    bytes.resize(size == INVALID_FILE_SIZE ? 0 : size);
    if (!bytes.empty())
        ReadFile(h, bytes.data(), DWORD(bytes.size()), &read, nullptr);
    CloseHandle(h);
    bytes.resize(read);
    return bytes;
}

bool WriteFileBytes(const std::string& path, const Bytes& bytes)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // Creating the file has already emptied it, so no bytes need no write. A short write counts as
    // a failure.
    const bool ok = bytes.empty() || (WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                                      written == bytes.size());
    CloseHandle(h);
    return ok;
}

void ForgetProfile(const std::string& path)
{
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str());
}

bool WriteProfileFile(const std::string& path, const Bytes& bytes)
{
    // Drops Windows' cached copy of the ini file, so that later profile reads see the new bytes
    // and not the previous input's.
    ForgetProfile(path);
    return WriteFileBytes(path, bytes);
}

std::string TextInFolder(const Bytes& input, const std::string& folder)
{
    std::string text(input.begin(), input.end());
    // The search goes on behind the inserted folder, so a folder name that itself holds %T% is not
    // expanded again and the loop ends.
    for (size_t at = text.find("%T%"); at != std::string::npos; at = text.find("%T%", at + folder.size()))
        text.replace(at, 3, folder);
    return text;
}

std::string TempPath(const std::string& name)
{
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    // The process id keeps runs side by side, and a minimizer's children, from sharing files.
    return std::string(folder) + "fuzz" + std::to_string(GetCurrentProcessId()) + "_" + name;
}

int Main(const Target& target, int argc, char** argv)
{
    g_target = &target;
    // Unbuffered, because Report's TerminateProcess would lose whatever was still in the buffer.
    setvbuf(stdout, nullptr, _IONBF, 0);
    // Keeps Windows from opening an error box that would wait for an answer in an unattended run.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    g_mainThread = GetCurrentThreadId();
    SetUnhandledExceptionFilter(OnCrash);
    std::signal(SIGABRT, OnAbort);
    std::set_terminate([] { OnAbort(0); });
    // Declared after g_target is set, since its thread reads that. Its destructor joins the thread
    // on each return below, after tearDown.
    const WatchdogThread watchdog;

    std::vector<std::string> args(argv + 1, argv + argc);
    auto value = [&](const char* name, const std::string& fallback) {
        // An option given last has no value after it and falls back to the default.
        for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == name)
                return args[i + 1];
        return fallback;
    };
    const std::string mode = args.empty() ? "--help" : args[0];
    if (mode == "--emit-seeds" && args.size() == 2) {
        int n = 0;
        for (const Bytes& s : target.seeds()) {
            char name[64];
            std::snprintf(name, sizeof name, "\\seed-%s-%02d.bin", target.name, n++);
            WriteFileBytes(args[1] + name, s);
        }
        return 0;
    }
    // Returns before setUp, which each child does for itself when it replays a candidate.
    if (mode == "--minimize" && args.size() == 3)
        return Minimize(args[1], args[2]);
    if (target.setUp)
        target.setUp();
    int result = 0;
    if (mode == "--replay") {
        int files = 0;
        for (size_t i = 1; i < args.size(); ++i) {
            for (const std::string& file : FilesOf(args[i])) {
                g_replaying = file;
                const Bytes input = ReadFileBytes(file);
                RunOne(input);
                ++files;
            }
        }
        std::printf("%s: %d reproducers replayed, no failure\n", target.name, files);
    } else if (mode == "--seed") {
        // A non-empty folder is what makes Report write reproducers, so it is set only in this
        // mode.
        g_outDir = value("--out", ".");
        CreateDirectoryA(g_outDir.c_str(), nullptr);
        result = Fuzz(uint32_t(std::stoul(args.at(1))), uint32_t(std::stoul(value("--time", "10"))),
                      std::stoull(value("--max", "18446744073709551615")));
    } else {
        std::printf("usage: %s --seed N --time S [--max N] [--out DIR] | --replay PATH... | "
                    "--minimize FILE OUT | --emit-seeds DIR\n",
                    argv[0]);
        result = 2;
    }
    if (target.tearDown)
        target.tearDown();
    std::fflush(stdout);
    return result;
}

}  // namespace fuzz

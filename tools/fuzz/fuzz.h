// Seeded mutation fuzzing of one interface per program: the shared loop,
// mutations, watchdog, heap check, reproducer files and their minimising.
//
//   fuzz_X.exe --seed N --time S [--max N] [--out DIR]   mutate seeds for S seconds
//   fuzz_X.exe --replay PATH...                           each file or folder's files once
//   fuzz_X.exe --minimize FILE OUT                        smallest input failing the same way
//   fuzz_X.exe --emit-seeds DIR                           the target's seeds as files
//
// Exit codes name the failure: 0 none, 3 crash, 4 hang, 5 heap damage,
// 6 a broken property (a file changed, a wrong answer), 7 too slow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

using Bytes = std::vector<uint8_t>;

enum Failure : int { kPassed = 0, kCrash = 3, kHang = 4, kHeap = 5, kProperty = 6, kSlow = 7 };

struct Target {
    const char* name;
    // Valid inputs, and the inputs of faults that were fixed.
    std::vector<Bytes> (*seeds)();
    // Runs one input; false (with the reason) when a property broke.
    bool (*run)(const Bytes& input, std::string& why);
    void (*setUp)() = nullptr;
    void (*tearDown)() = nullptr;
    // One input using more processor time fails as too slow; the watchdog
    // ends the process as hung after hangMs on the clock.
    uint32_t slowMs = 5000;
    uint32_t hangMs = 30000;
    size_t maxInput = 1 << 16;
    // A run stops after this many inputs (0: no limit); make fuzz then goes
    // on in a new process with the next seed.
    uint64_t inputsPerProcess = 0;
    // Inputs that run one after another as one longer input (a list of
    // calls on state the target keeps between inputs): a reproducer then
    // holds the inputs before the failing one too.
    bool keepsState = false;
};

int Main(const Target& target, int argc, char** argv);

// True while reproducers are replayed: a target then starts every input
// from a fresh state (reloaded libraries), as the fault first showed.
bool Replaying();

// Called by a target after every call of the interface it drives: damage to
// any heap of the process ends the run with a reproducer.
void CheckHeap(const char* after);

// Reads an input as a stream of values; past its end everything reads 0.
class Reader {
public:
    explicit Reader(const Bytes& bytes) : bytes_(bytes) {}
    uint8_t U8() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
    uint16_t U16() { return uint16_t(U8() | U8() << 8); }
    uint32_t U32() { return uint32_t(U16()) | uint32_t(U16()) << 16; }
    // A value below n (n > 0).
    uint32_t Below(uint32_t n) { return U32() % n; }
    // The next n bytes (fewer at the end).
    Bytes Take(size_t n);
    bool AtEnd() const { return at_ >= bytes_.size(); }
    size_t Left() const { return at_ < bytes_.size() ? bytes_.size() - at_ : 0; }

private:
    const Bytes& bytes_;
    size_t at_ = 0;
};

// Builds an input value by value.
class Writer {
public:
    Writer& U8(uint32_t v) { bytes.push_back(uint8_t(v)); return *this; }
    Writer& U16(uint32_t v) { return U8(v).U8(v >> 8); }
    Writer& U32(uint32_t v) { return U16(v).U16(v >> 16); }
    Writer& Put(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); return *this; }
    Bytes bytes;
};

// Processor time this process has used, in milliseconds. Slowness is judged
// on it rather than on the clock, which a busy machine stretches.
uint32_t CpuMs();

Bytes ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const Bytes& bytes);
// Drops the profile functions' cached copy of an ini file, so that the next
// read sees the file as it is.
void ForgetProfile(const std::string& path);
// Writes an ini file that the profile functions then read afresh.
bool WriteProfileFile(const std::string& path, const Bytes& bytes);
// The input as text, every "%T%" in it replaced by folder: inputs that name
// files name them in a folder of the run.
std::string TextInFolder(const Bytes& input, const std::string& folder);
// A file in the temporary folder, named for this process.
std::string TempPath(const std::string& name);

}  // namespace fuzz

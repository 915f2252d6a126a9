// Copy engine speed on a 40 MB file, as ratios to the system's copies of the
// same file in the same run: MyCopyFile of a plain file against CopyFileA,
// and of an SZDD file against a plain LZOpenFile/LZRead loop.
#include "setup.h"

#include <windows.h>
#include <lzexpand.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// 40 * 1048576 = 41943040 bytes.
constexpr size_t kFileBytes = 40u << 20;
constexpr int kRounds = 3;

// Seconds from an arbitrary start, so just the difference of two calls means something.
double Now()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return double(count.QuadPart) / double(frequency.QuadPart);
}

// Scanner-log-like text with runs and noise: compresses to about half.
std::string MakeData()
{
    std::string data;
    data.reserve(kFileBytes);
    // The fixed seed gives the same bytes in each run, which keeps results comparable.
    uint32_t state = 12345;
    while (data.size() < kFileBytes) {
        state = state * 1103515245u + 12345u;
        data += "scan line " + std::to_string(state % 5000) + " value ";
        for (int i = 0; i < 8; ++i) {
            state = state * 1103515245u + 12345u;
            // Takes the top byte of the state, because the low bits of such a generator repeat
            // after short periods.
            data += static_cast<char>(state >> 24);
        }
        data += '\n';
    }
    // The last line usually runs past the wanted size and is cut here.
    data.resize(kFileBytes);
    return data;
}

// Greedy SZDD writer with one candidate per 3-byte hash.
std::string Compress(const std::string& data)
{
    // The literal is split before the A because A is a hex digit and would otherwise be taken into
    // the \x33 escape.
    std::string out = "SZDD\x88\xF0\x27\x33" "A";
    // The place of the name's last character, which ReadLzHeader does not check.
    out += '\0';
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((data.size() >> (8 * i)) & 0xFF);
    // The latest position for each 16-bit hash, -1 for none. Different bytes may share a hash, so
    // a candidate still has to be compared byte by byte.
    std::vector<int64_t> last(1 << 16, -1);
    size_t flagAt = 0;
    // Starting at 8 makes the first pass open a flag byte.
    int bit = 8;
    for (size_t i = 0; i < data.size();) {
        if (bit == 8) {
            // An index is kept instead of a pointer because the string may move as it grows.
            flagAt = out.size();
            out += '\0';
            bit = 0;
        }
        size_t length = 0;
        int64_t from = -1;
        if (i + 3 <= data.size()) {
            uint32_t h = (uint8_t(data[i]) * 2654435761u ^ uint8_t(data[i + 1]) << 8 ^ uint8_t(data[i + 2])) & 0xFFFF;
            from = last[h];
            last[h] = int64_t(i);
            // The limit of 4078 keeps the match source inside the 4096-byte window, with room for
            // the longest match of 18. The source may overlap the bytes being matched, which
            // encodes runs.
            if (from >= 0 && i - size_t(from) < 4096 - 18)
                while (length < 18 && i + length < data.size() && data[size_t(from) + length] == data[i + length])
                    ++length;
        }
        if (length >= 3) {
            // Turns a position in the data into a window position, since the expander stores its
            // first byte at 4080. Position 20 gives 4100, which wraps to 4.
            unsigned offset = (4080 + unsigned(from)) & 0xFFF;
            out += static_cast<char>(offset & 0xFF);
            // Offset 0x123 with length 5 is stored as 23 12: the upper nibble is the top of the
            // offset and the lower one is 5 - 3.
            out += static_cast<char>(((offset >> 4) & 0xF0) | (length - 3));
            i += length;
        } else {
            // A set bit marks a literal; for a match the bit stays zero.
            out[flagAt] = static_cast<char>(out[flagAt] | (1 << bit));
            out += data[i++];
        }
        ++bit;
    }
    return out;
}

void Write(const std::string& path, const std::string& bytes)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

bool LzReadLoop(const std::string& source, const std::string& destination)
{
    OFSTRUCT ofs{};
    INT in = LZOpenFileA(const_cast<char*>(source.c_str()), &ofs, OF_READ);
    if (in < 0)
        return false;
    HANDLE out = CreateFileA(destination.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // The same size as the buffer main gives to MyCopyFile, so both expanders are run with equal
    // buffers.
    std::vector<char> buffer(32767);
    INT got;
    // Zero ends the file and a negative count is an error, which the return value tells apart
    // after the loop.
    while ((got = LZRead(in, buffer.data(), INT(buffer.size()))) > 0) {
        DWORD written = 0;
        WriteFile(out, buffer.data(), DWORD(got), &written, nullptr);
    }
    CloseHandle(out);
    LZClose(in);
    return got == 0;
}

// The best of some rounds; before each (untimed) the destination goes, as on
// a first installation, unless it is to be replaced.
std::string removedBefore;

// Keeps the fastest round, the one least disturbed by other work on the machine. The deletion
// comes before the clock is read and so is not part of the time.
template <typename F>
double Best(F run)
{
    double best = 1e9;
    for (int i = 0; i < kRounds; ++i) {
        if (!removedBefore.empty())
            DeleteFileA(removedBefore.c_str());
        double start = Now();
        run();
        best = std::min(best, Now() - start);
    }
    return best;
}

} // namespace

int main()
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "setupbench\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string plain = folder + "PLAIN.DAT", packed = folder + "PACKED.DA_";
    const std::string data = MakeData();
    Write(plain, data);
    Write(packed, Compress(data));
    // MyCopyFile is called directly here, so the global buffer and its size are set up first.
    AllocBuffer(&ghBuffer, &gpBuffer, 32767);
    gdwBufferSize = 32767;

    const std::string out = folder + "OUT.DAT";
    // The next four measurements each start without a destination file. After the name is cleared
    // below, the file left by the last of them is the old file that the replacing rounds
    // overwrite.
    removedBefore = out;
    double system = Best([&] { CopyFileA(plain.c_str(), out.c_str(), FALSE); });
    double mine = Best([&] { MyCopyFile(out.c_str(), plain.c_str(), kCopyAlways); });
    double lz = Best([&] { LzReadLoop(packed, out); });
    double expand = Best([&] { MyCopyFile(out.c_str(), packed.c_str(), kCopyAlways); });
    removedBefore.clear();
    double systemReplacing = Best([&] { CopyFileA(plain.c_str(), out.c_str(), FALSE); });
    double mineReplacing = Best([&] { MyCopyFile(out.c_str(), plain.c_str(), kCopyAlways); });

    // The ratio is the system's time divided by ours: 0.2 s against 0.1 s prints 2.00, so above 1
    // means MyCopyFile was faster.
    std::printf("copy 40 MB: CopyFileA %.3f s, MyCopyFile %.3f s: %.2f x CopyFileA speed\n", system, mine,
                system / mine);
    std::printf("copy 40 MB over an old file: CopyFileA %.3f s, MyCopyFile %.3f s: %.2f x CopyFileA speed\n",
                systemReplacing, mineReplacing, systemReplacing / mineReplacing);
    std::printf("expand 40 MB: LZRead loop %.3f s, MyCopyFile %.3f s: %.2f x LZRead speed\n", lz, expand,
                lz / expand);
    // The files go first, as RemoveDirectoryA removes only an empty folder.
    for (const std::string& path : {plain, packed, out})
        DeleteFileA(path.c_str());
    RemoveDirectoryA(folder.c_str());
    FreeBuffer(&ghBuffer, &gpBuffer);
    return 0;
}

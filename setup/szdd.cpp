/*
 * Expands an SZDD file into another open file and checks the result against the length in its
 * header. LzExpandFile rewinds the source, has ReadLzHeader consume the header, and then decodes
 * from where that read stopped. Input comes through ByteReader in large blocks, and output
 * collects in ChunkWriter, which borrows the caller's buffer. Each decoded byte goes both to the
 * output and into a circular window, from which later matches are copied. On failure the
 * destination may already hold part of the output, so the caller has to discard it.
 */
#include "szdd.h"
#include "setup.h"

#include <cstring>
#include <vector>

namespace {

constexpr unsigned char kMagic[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
constexpr unsigned char kModeA = 'A';
constexpr unsigned kWindowSize = 4096;
// Wrapping by mask works because the window size is a power of two.
constexpr unsigned kWindowMask = kWindowSize - 1;
// The window starts filled with blanks; writing begins 16 bytes before its end.
constexpr unsigned kFirstPosition = kWindowSize - 16;
constexpr unsigned kMinMatch = 3;
constexpr DWORD kInputChunk = 65536;

// Buffered reads of the compressed stream.
class ByteReader {
public:
    explicit ByteReader(HANDLE file) : file_(file), data_(kInputChunk) {}
    // -1 at the end of the file, -2 on a read fault.
    int Next()
    {
        // Both counters start at zero, so the first call reads a block. At the end or on a fault
        // they stay equal, and a further call asks the file again.
        if (pos_ == size_) {
            DWORD got = 0;
            if (!ReadFile(file_, data_.data(), kInputChunk, &got, nullptr))
                return -2;
            if (got == 0)
                return -1;
            size_ = got;
            pos_ = 0;
        }
        return data_[pos_++];
    }

private:
    HANDLE file_;
    std::vector<unsigned char> data_;
    DWORD size_ = 0;
    DWORD pos_ = 0;
};

class ChunkWriter {
public:
    ChunkWriter(HANDLE file, char* buffer, DWORD chunk) : file_(file), buffer_(buffer), chunk_(chunk) {}
    bool Put(char c)
    {
        // The buffer must hold at least chunk bytes and chunk must not be zero, as the byte is
        // stored before the fill level is tested.
        buffer_[used_++] = c;
        return used_ < chunk_ || Flush();
    }
    bool Flush()
    {
        DWORD written = 0;
        // A write that succeeds but stores fewer bytes, as on a full disk, counts as a failure.
        bool ok = used_ == 0 || (WriteFile(file_, buffer_, used_, &written, nullptr) && written == used_);
        used_ = 0;
        return ok;
    }

private:
    HANDLE file_;
    char* buffer_;
    DWORD chunk_;
    DWORD used_ = 0;
};

} // namespace

bool ReadLzHeader(HANDLE file, uint32_t& expandedLength)
{
    unsigned char header[kLzHeaderSize];
    DWORD got = 0;
    // ReadFile also succeeds at the end of a short file, so the count has to be compared too.
    if (!ReadFile(file, header, sizeof header, &got, nullptr) || got != sizeof header)
        return false;
    // Byte 9, the last character of the name, is not examined.
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0 || header[8] != kModeA)
        return false;
    expandedLength = uint32_t(header[10]) | uint32_t(header[11]) << 8 | uint32_t(header[12]) << 16 |
                     uint32_t(header[13]) << 24;
    return true;
}

bool LzExpandFile(HANDLE source, HANDLE destination, char* buffer, DWORD chunk)
{
    uint32_t expected = 0;
    if (SetFilePointer(source, 0, nullptr, FILE_BEGIN) != 0 || !ReadLzHeader(source, expected))
        return false;
    unsigned char window[kWindowSize];
    std::memset(window, ' ', sizeof window);
    unsigned position = kFirstPosition;
    uint64_t produced = 0;
    ByteReader in(source);
    ChunkWriter out(destination, buffer, chunk);

    auto emit = [&](unsigned char c) {
        // The window is updated before the next byte is fetched, so a match may run into bytes it
        // has just produced. The count is tested before Put, which keeps output beyond the
        // header's length from being written.
        window[position] = c;
        position = (position + 1) & kWindowMask;
        return ++produced <= expected && out.Put(static_cast<char>(c));
    };
    for (;;) {
        int flags = in.Next();
        if (flags == -1)
            break;
        if (flags < 0)
            return false;
        for (int bit = 0; bit < 8; ++bit) {
            int first = in.Next();
            // Leaves the bit loop; the outer loop then meets the end of the file again and stops
            // normally.
            if (first == -1)
                break;  // the last flag byte may announce more than follows
            if (first < 0)
                return false;
            if (flags & (1 << bit)) {
                if (!emit(static_cast<unsigned char>(first)))
                    return false;
                continue;
            }
            int second = in.Next();
            if (second < 0)
                return false;  // a match cut in half
            // The second byte holds the upper four offset bits and the length less 3. Bytes F0 F0
            // give offset 0xFF0 = 4080, where the first output byte was stored, and length 3; the
            // longest match is 15 + 3 = 18.
            unsigned offset = unsigned(first) | (unsigned(second) & 0xF0) << 4;
            unsigned length = (unsigned(second) & 0x0F) + kMinMatch;
            for (unsigned i = 0; i < length; ++i)
                if (!emit(window[(offset + i) & kWindowMask]))
                    return false;
        }
    }
    // The last partial chunk is still in the buffer here. The final comparison catches a stream
    // that ended too early.
    return out.Flush() && produced == expected;
}

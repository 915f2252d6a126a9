// A small SZDD writer for the tests: greedy LZSS over the 4096-byte window
// that starts filled with blanks and is written from position 4080, with
// matches of 3 to 18 bytes that may overlap the bytes they produce.
#pragma once

#include <cstdint>
#include <string>

namespace setup_test {

inline std::string LzHeader(uint32_t length, char mode = 'A')
{
    std::string header = "SZDD\x88\xF0\x27\x33";
    header += mode;
    header += '\0';
    for (int i = 0; i < 4; ++i)
        header += static_cast<char>((length >> (8 * i)) & 0xFF);
    return header;
}

// The compressed stream (without header) of data.
inline std::string LzStream(const std::string& data)
{
    constexpr unsigned kSize = 4096, kMask = kSize - 1, kMaxMatch = 18;
    unsigned char window[kSize];
    for (unsigned char& c : window)
        c = ' ';
    unsigned pos = kSize - 16;
    std::string out;
    size_t flagAt = 0;
    int bit = 8;
    size_t i = 0;
    while (i < data.size()) {
        if (bit == 8) {
            flagAt = out.size();
            out += '\0';
            bit = 0;
        }
        // The byte a match at offset o gives as its k-th byte: from the
        // window, or one the match itself has just written.
        auto byteAt = [&](unsigned o, unsigned k) {
            unsigned j = (o + k) & kMask;
            unsigned back = (j - pos) & kMask;
            return back < k ? static_cast<unsigned char>(data[i + back]) : window[j];
        };
        unsigned best = 0, bestOffset = 0;
        size_t left = data.size() - i;
        for (unsigned o = 0; o < kSize; ++o) {
            unsigned k = 0;
            while (k < kMaxMatch && k < left && byteAt(o, k) == static_cast<unsigned char>(data[i + k]))
                ++k;
            if (k > best) {
                best = k;
                bestOffset = o;
            }
        }
        if (best >= 3) {
            out += static_cast<char>(bestOffset & 0xFF);
            out += static_cast<char>(((bestOffset >> 4) & 0xF0) | (best - 3));
        } else {
            best = 1;
            out[flagAt] = static_cast<char>(out[flagAt] | (1 << bit));
            out += data[i];
        }
        for (unsigned k = 0; k < best; ++k) {
            window[pos] = static_cast<unsigned char>(data[i + k]);
            pos = (pos + 1) & kMask;
        }
        i += best;
        ++bit;
    }
    return out;
}

inline std::string LzFile(const std::string& data) { return LzHeader(static_cast<uint32_t>(data.size())) + LzStream(data); }

} // namespace setup_test

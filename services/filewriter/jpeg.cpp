// Baseline JFIF encoder: fixed example tables scaled by the quality, a
// table-driven integer DCT, truncating quantiser, one MCU row at a time.
#include "writer.h"

#include "byteorder.h"
#include "jpegtables.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#include <tmmintrin.h>
// This guards the SIMD code at compile time. At run time a second choice is made: JpegBegin
// reserves planesBuffer if HasSse2() holds, and JpegWrite picks the path by whether that buffer
// exists.
#define VESK_JPEG_SSE2 1
#endif

namespace {

constexpr char kComment[] = "Vesk Data System Inc.";
// The output buffer has no bounds check of its own. Room is guaranteed by flushing between blocks,
// so this size and the flush threshold must be changed together.
constexpr uint32_t kOutputSize = 5120;
// The 512 bytes left above the threshold must hold one whole block. At worst that is 63 AC codes
// of 16 + 10 bits, a DC code of about 22 bits and up to 32 pending bits, about 212 bytes, or 424
// if each one is 0xFF and gains a zero.
constexpr uint32_t kOutputFlushAt = 4608;
// The segment lengths declared in BuildHeader add up to 632 bytes for a colour image, so a longer
// comment text or further segments have to stay within the remainder.
constexpr uint32_t kHeaderSize = 1024;

// 1024 x sqrt(2) x cos(k pi / 16), rounded: k = 1, 2, 3, 5, 6, 7.
constexpr int kDctConstants[6] = {1420, 1338, 1204, 805, 554, 283};
// The order must match kDctConstants, as these values index it. There is no entry for k = 4, whose
// factor sqrt(2) x cos(pi / 4) is exactly 1 and needs no multiplication.
enum DctTable { kC1, kC2, kC3, kC5, kC6, kC7 };
// The largest table argument is s07 - s34 in the second pass. It combines four first-pass results
// between -256 and 254, so it stays within -1020..1020.
constexpr int kDctRange = 1024;   // tables cover -1024..1023

// Both arrays are indexed by the symbol, not by the code. A size of 0 marks a symbol that the
// table does not define.
struct HuffmanCodes {
    uint16_t code[256];
    uint8_t size[256];
};

// Everything begin allocates in one block; the line buffers follow it.
struct JpegTables {
    int16_t dct[6][2 * kDctRange];
    // Luminance shares of each channel, scaled by 8; ConvertLine adds three of them and shifts the
    // scale out again.
    int16_t yr[256], yg[256], yb[256];
    // Indexed by a colour difference plus 255, so that -255..255 maps to 0..510. The entries are
    // scaled by 8 like the luminance shares.
    int16_t cr[511], cb[511];
    uint8_t quant[2][64];        // natural order
    uint32_t reciprocal[2][64];  // exact truncating division for |x| < 2048
    HuffmanCodes dc[2], ac[2];
    // BitWriter::out points in here, so the writer is usable just as long as the tables block is
    // allocated.
    uint8_t output[kOutputSize];
};

// Huffman output: codes most significant bit first, each 0xFF byte followed
// by 0x00. Hot loops work on a local copy so the byte stores cannot make the
// compiler reload it.
struct BitWriter {
    // Bits above the low count ones are leftovers of bytes already sent. They need no clearing,
    // because later shifts push them out and the byte casts cut them off.
    uint64_t bits = 0;   // the low count bits are pending
    int count = 0;
    uint8_t* out = nullptr;
    uint32_t fill = 0;

    // The zero after 0xFF keeps a decoder from reading coded data as a marker. One call can
    // therefore advance fill by two.
    void Byte(uint8_t b)
    {
        out[fill++] = b;
        if (b == 0xFF)
            out[fill++] = 0;
    }
    // Appends n (<= 32) bits.
    void Put(uint32_t value, int n)
    {
        // The value must have no bits set above its low n, or they would corrupt the pending ones.
        // With fewer than 32 bits pending, 32 more still fit into 64.
        bits = (bits << n) | value;
        count += n;
        if (count < 32)
            return;
        // Whole bytes leave from the top. With 30 bits pending, a 5-bit code makes 35, four bytes
        // go out and 3 bits stay.
        while (count >= 8) {
            count -= 8;
            Byte(uint8_t(bits >> count));
        }
    }
    // Completes the last byte with 1-bits and emits everything pending.
    void PadAndFlushBits()
    {
        // With 13 bits pending, pad is 3 and two bytes go out. The outer modulo makes pad 0 when
        // count is already a multiple of 8, and the mask is then 0 too.
        int pad = (8 - count % 8) % 8;
        bits = (bits << pad) | ((1u << pad) - 1);
        count += pad;
        while (count >= 8) {
            count -= 8;
            Byte(uint8_t(bits >> count));
        }
    }
};

// State of the one image being coded. JpegBegin sets it up, JpegWrite advances it and JpegEnd
// releases it, so two images cannot be interleaved. A non-null t doubles as the sign that an image
// has begun.
struct JpegState {
    LockedBuffer tablesBuffer;
    LockedBuffer linesBuffer;
    LockedBuffer planesBuffer;   // SSE2 path: converted lines, one plane per component
    JpegTables* t = nullptr;
    uint8_t* lines = nullptr;
    // Divides the example quantiser tables: a larger divisor means finer steps, better quality and
    // a longer file.
    uint16_t divisor = 4;
    int sampling = 1;            // 1: 1x1, 4: 2x2
    int components = 1;
    int mcu = 8;                 // M
    // Length of one buffered line, rounded up to whole MCUs and counting all components. It is the
    // stride of the lines buffer.
    uint32_t padded = 0;         // P, bytes
    uint32_t width = 0, height = 0, received = 0;
    // Lines collected for the current MCU row; it returns to 0 when the row is handed to the
    // coder.
    int waiting = 0;
    // DC value of the previous block of each component. Only differences are coded, so blocks must
    // be coded in exactly the order in which a decoder reads them.
    int32_t predictor[3] = {};
    BitWriter writer;
};
JpegState gJpeg;

// Clearing t ends the image: JpegWrite then answers kFfNotBegun and JpegEnd does nothing. Calling
// this twice in a row does no harm to the pointers.
void JpegFree()
{
    gJpeg.linesBuffer.Free();
    gJpeg.planesBuffer.Free();
    gJpeg.tablesBuffer.Free();
    gJpeg.t = nullptr;
    gJpeg.lines = nullptr;
}

// Must run before BuildTables and before the MCU size is chosen, as both depend on its results.
// Qualities 1 and 2 halve the chroma resolution of colour images and use half the divisor for gray
// ones; 3 and unknown values take the default. A table entry of 16 becomes 8 with divisor 2, and 2
// with divisor 8.
void ChooseQuality(uint16_t quality, bool colour)
{
    gJpeg.sampling = 1;
    switch (quality) {
    case 1: gJpeg.divisor = colour ? 2 : 1; gJpeg.sampling = colour ? 4 : 1; break;
    case 2: gJpeg.divisor = colour ? 4 : 2; gJpeg.sampling = colour ? 4 : 1; break;
    case 4: gJpeg.divisor = 6; break;
    case 5: gJpeg.divisor = 8; break;
    default: gJpeg.divisor = 4; break;
    }
}

// Code lengths and codes of a table given by its counts per length (T.81 Annex C).
void BuildHuffman(const HuffmanTableDef& def, HuffmanCodes& out)
{
    // Symbols missing from the definition must end up with size 0, since the block is not cleared
    // elsewhere here.
    memset(&out, 0, sizeof out);
    uint32_t code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        // k runs on across the lengths because the symbols are listed in order of code length. Two
        // codes of length 2 are 00 and 01; the counter then stands at 2 and the shift makes the
        // first code of length 3 100.
        for (int i = 0; i < def.bits[length - 1]; ++i, ++k) {
            out.code[def.values[k]] = uint16_t(code++);
            out.size[def.values[k]] = uint8_t(length);
        }
        code <<= 1;
    }
}

void BuildTables(JpegTables& t)
{
    // The right shift rounds towards minus infinity, also for negative x: with constant 1420, x =
    // 1 gives 5 and x = -1 gives -6. The SIMD Scale relies on the same rounding to produce equal
    // coefficients.
    for (int k = 0; k < 6; ++k)
        for (int x = -kDctRange; x < kDctRange; ++x)
            t.dct[k][x + kDctRange] = int16_t((x * kDctConstants[k]) >> 8);   // floor(x ck / 256)
    // For white the three shares are 610, 1199 and 231. Their sum 2040 shifted right by 3 gives
    // exactly 255, and black gives 0.
    for (int v = 0; v < 256; ++v) {
        t.yr[v] = int16_t((153 * v + 31) >> 6);
        t.yg[v] = int16_t((301 * v + 31) >> 6);
        t.yb[v] = int16_t((58 * v + 31) >> 6);
    }
    for (int d = -255; d <= 255; ++d) {
        t.cr[d + 255] = int16_t((365 * d + 31) >> 6);
        t.cb[d + 255] = int16_t((289 * d + 31) >> 6);
    }
    // Each quotient must be at least 1, because the reciprocal divides by it. A divisor larger
    // than the smallest table entry would break that.
    for (int i = 0; i < 64; ++i) {
        t.quant[0][i] = uint8_t(kLuminanceQuant[i] / gJpeg.divisor);
        t.quant[1][i] = uint8_t(kChrominanceQuant[i] / gJpeg.divisor);
        // The reciprocal is 2^20 / q rounded up. The excess is below q, so for a < 2048 the error
        // stays too small to reach the next integer. With q = 3 it is 349526, and 2047 x 349526 >>
        // 20 is 682, the same as 2047 / 3.
        for (int c = 0; c < 2; ++c)
            t.reciprocal[c][i] = ((1u << 20) + t.quant[c][i] - 1) / t.quant[c][i];
    }
    // Index 0 serves component 0 and index 1 the two chroma components, in the same way as the
    // quantiser tables.
    BuildHuffman(kDcLuminance, t.dc[0]);
    BuildHuffman(kDcChrominance, t.dc[1]);
    BuildHuffman(kAcLuminance, t.ac[0]);
    BuildHuffman(kAcChrominance, t.ac[1]);
}

// The length counts its own two bytes and the payload, but not the two marker bytes.
uint8_t* PutMarker(uint8_t* p, uint8_t marker, uint16_t length)
{
    *p++ = 0xFF;
    *p++ = marker;
    return PutBe16(p, length);
}

// The high four bits of classId tell DC (0) from AC (1), the low four are the table number that
// the scan header refers to.
uint8_t* PutHuffmanTable(uint8_t* p, uint8_t classId, const HuffmanTableDef& def)
{
    *p++ = classId;
    p = PutBytes(p, def.bits, 16);
    return PutBytes(p, def.values, def.valueCount);
}

// Needs the finished tables, since it copies the quantisers out of gJpeg.t. The segment lengths
// are written as constants and must be kept in step with what follows each marker.
uint32_t BuildHeader(uint8_t* header, const ImageFileDescriptor& d)
{
    bool colour = gJpeg.components == 3;
    uint8_t* p = header;
    *p++ = 0xFF;
    *p++ = 0xD8;
    p = PutMarker(p, 0xE0, 16);
    // Five bytes, because the identifier includes its terminating zero.
    p = PutBytes(p, "JFIF", 5);
    *p++ = 1;
    *p++ = 0;
    *p++ = 1;   // dots per inch
    p = PutBe16(p, uint16_t(d.xResolution));
    p = PutBe16(p, uint16_t(d.yResolution));
    *p++ = 0;
    *p++ = 0;
    // The terminating zero of the text is left out, while the two length bytes are counted.
    p = PutMarker(p, 0xFE, uint16_t(sizeof kComment - 1 + 2));
    p = PutBytes(p, kComment, sizeof kComment - 1);

    // Each table takes 1 + 64 bytes: 2 + 65 = 67 for gray and 2 + 2 x 65 = 132 for colour.
    p = PutMarker(p, 0xDB, colour ? 132 : 67);
    // Three components share two tables, as Cb and Cr both use number 1.
    for (int c = 0; c < gJpeg.components && c < 2; ++c) {
        *p++ = uint8_t(c);
        // The file wants zigzag order while quant is kept in natural order, so the table is
        // permuted on the way out.
        for (int k = 0; k < 64; ++k)
            *p++ = gJpeg.t->quant[c][kZigzagToNatural[k]];
    }

    // Each table takes a class byte, 16 counts and its symbols. With 12 DC and 162 AC symbols that
    // makes 2 + 17 + 12 + 17 + 162 = 210 for gray, and 418 with the second pair.
    p = PutMarker(p, 0xC4, colour ? 418 : 210);
    p = PutHuffmanTable(p, 0x00, kDcLuminance);
    if (colour)
        p = PutHuffmanTable(p, 0x01, kDcChrominance);
    p = PutHuffmanTable(p, 0x10, kAcLuminance);
    if (colour)
        p = PutHuffmanTable(p, 0x11, kAcChrominance);

    p = PutMarker(p, 0xC0, colour ? 17 : 11);
    *p++ = uint8_t(d.bitsPerSample);
    p = PutBe16(p, uint16_t(d.height));
    p = PutBe16(p, uint16_t(d.width));
    *p++ = uint8_t(gJpeg.components);
    // 0x22 gives component 1 two blocks across and two down in each MCU. The block order in the
    // coding loops has to agree with it.
    for (int c = 0; c < gJpeg.components; ++c) {
        *p++ = uint8_t(c + 1);
        *p++ = c == 0 && gJpeg.sampling == 4 ? 0x22 : 0x11;
        *p++ = c == 0 ? 0 : 1;
    }

    p = PutMarker(p, 0xDA, colour ? 12 : 8);
    *p++ = uint8_t(gJpeg.components);
    // The component numbers repeat those of the frame header. 0x11 selects DC table 1 and AC table
    // 1 for both chroma components.
    for (int c = 0; c < gJpeg.components; ++c) {
        *p++ = uint8_t(c + 1);
        *p++ = c == 0 ? 0x00 : 0x11;
    }
    *p++ = 0;
    *p++ = 63;
    *p++ = 0;
    return uint32_t(p - header);
}

// --- entropy coding ---

bool FlushOutput(HANDLE file)
{
    // Only whole bytes are written. Up to 32 pending bits stay in the writer, so a code may
    // straddle two writes. The buffer counts as empty afterwards even if the write failed.
    BitWriter& w = gJpeg.writer;
    bool ok = w.fill == 0 || WriteAll(file, w.out, w.fill);
    w.fill = 0;
    return ok;
}

inline int SizeCategory(int32_t v)
{
    // The number of bits needed for |v|: 5 and -5 give 3, 1 gives 1. Zero is handled apart because
    // __builtin_clz is undefined for it.
    uint32_t a = uint32_t(v < 0 ? -v : v);
    return a ? 32 - __builtin_clz(a) : 0;
}

// The low size bits of v, or of v - 1 when v is negative.
inline uint32_t ValueBits(int32_t v, int size)
{
    // With size 3, 5 becomes 101 and -5 becomes 010, so a leading 0 tells the decoder that the
    // value is negative. For size 0 the mask is 0 and no bits result.
    return uint32_t(v < 0 ? v - 1 : v) & ((1u << size) - 1);
}

// Codes one block of quantised coefficients in zigzag order; nonzero has bit
// k set for every non-zero AC coefficient k.
// Position of the lowest set bit of a non-zero mask, in 32-bit halves.
inline int LowestBit(uint64_t mask)
{
    const uint32_t low = uint32_t(mask);
    // __builtin_ctz is undefined for 0, so the high half is examined only when the low one is
    // empty, and callers must not pass an empty mask.
    return low ? __builtin_ctz(low) : 32 + __builtin_ctz(uint32_t(mask >> 32));
}

// Codes one block; acBits(k, &size) answers the value bits of AC
// coefficient k and sets its size category (at most 10).
template <typename Writer, typename T, typename AcBits>
void CodeBlock(Writer& w, const T* zz, uint64_t nonzero, int component, int table, AcBits acBits)
{
    const HuffmanCodes& dc = gJpeg.t->dc[table];
    const HuffmanCodes& ac = gJpeg.t->ac[table];
    // The predictor moves on to this block's DC value straight away, so a block must be coded
    // exactly once.
    int32_t diff = zz[0] - gJpeg.predictor[component];
    gJpeg.predictor[component] = zz[0];
    int size = SizeCategory(diff);
    // The DC tables end at category 11. Flat blocks range from 8 x -128 = -1024 to 8 x 127 = 1016,
    // and the difference of 2040 still fits 11 bits.
    if (size > 11)
        size = 11;
    // Code and value bits go out in a single call, which saves buffer work. The sum of both
    // lengths stays within the 27 bits that WideBits::Put accepts.
    w.Put((uint32_t(dc.code[size]) << size) | ValueBits(diff, size), dc.size[size] + size);

    // Starting at 0 makes the DC position count as the previous coefficient, so a non-zero
    // coefficient 1 has run 0.
    int last = 0;   // position of the previous non-zero coefficient
    while (nonzero) {
        int k = LowestBit(nonzero);
        // Clears the lowest set bit, so the loop runs once per non-zero coefficient and skips the
        // zeros between them.
        nonzero &= nonzero - 1;
        // A symbol has four bits for the run, so 16 zeros at a time go out as 0xF0. If k is 20
        // after the DC value, the run is 19: one 0xF0, then a run of 3, which with value 3 (size
        // 2) gives symbol 0x32.
        int run = k - last - 1;
        for (; run >= 16; run -= 16)
            w.Put(ac.code[0xF0], ac.size[0xF0]);
        const uint32_t bits = acBits(k, &size);
        int symbol = (run << 4) | size;
        w.Put((uint32_t(ac.code[symbol]) << size) | bits, ac.size[symbol] + size);
        last = k;
    }
    // Trailing zeros end with EOB (a zero at position 63).
    if (last != 63)
        w.Put(ac.code[0x00], ac.size[0x00]);
}

void EncodeBlock(const int32_t* zz, uint64_t nonzero, int component, int table)
{
    // CodeBlock works on this copy and the result is stored back below. Nothing in between may
    // write through gJpeg.writer, or its output would be lost.
    BitWriter w = gJpeg.writer;
    CodeBlock(w, zz, nonzero, component, table, [zz](int k, int* size) {
        int32_t v = zz[k];
        *size = SizeCategory(v);
        // The AC tables end at category 10. JpegForwardDct limits AC values to 1023, which is the
        // largest value of that category.
        if (*size > 10)
            *size = 10;
        return ValueBits(v, *size);
    });
    gJpeg.writer = w;
}

// The same bit stream through a 32-bit buffer that fills from the top and
// goes out four bytes at a time when none of them is 0xFF.
struct WideBits {
    // The low 32 - free bits are pending. What lies above them has already been sent and is
    // shifted or masked away.
    uint32_t buffer = 0;
    int free = 32;
    uint8_t* out = nullptr;
    uint32_t fill = 0;

    // The mask is built in 64 bits because count can be 32: a buffer left exactly full is not
    // written until the next Put.
    explicit WideBits(const BitWriter& w)
        : buffer(uint32_t(w.bits & ((uint64_t(1) << w.count) - 1))), free(32 - w.count), out(w.out), fill(w.fill)
    {
    }
    void StoreTo(BitWriter& w) const
    {
        const int count = 32 - free;
        // With nothing pending, free is 32, and shifting a 32-bit value by 32 is undefined, hence
        // the separate case.
        w.bits = count ? buffer & (0xFFFFFFFFu >> free) : 0;
        w.count = count;
        w.fill = fill;
    }
    void Put(uint32_t value, int n)   // 1 <= n <= 27
    {
        free -= n;
        if (free >= 0) {
            buffer = (buffer << n) | value;
            return;
        }
        // The top bits of value complete the word and the rest starts the next one. With 3 bits
        // free and n = 8, over is 5: three bits go out with the word, five remain and free becomes
        // 27.
        const int over = -free;   // bits of value that do not fit
        const uint32_t full = (buffer << (n - over)) | (value >> over);
        // The usual test for a zero byte, applied to ~full, in which a byte of 0xFF turns into
        // zero.
        if (((~full - 0x01010101u) & full & 0x80808080u) == 0) {   // no 0xFF byte
            // The first bit of the stream is the highest of the word, so the bytes are swapped for
            // the little-endian store. memcpy allows fill to be unaligned.
            const uint32_t be = __builtin_bswap32(full);
            memcpy(out + fill, &be, 4);
            fill += 4;
        } else {
            for (int shift = 24; shift >= 0; shift -= 8) {
                const uint8_t b = uint8_t(full >> shift);
                out[fill++] = b;
                if (b == 0xFF)
                    out[fill++] = 0;
            }
        }
        // The whole value is kept although its upper bits have gone out; free records that only
        // the low bits count.
        buffer = value;
        free += 32;
    }
};

// --- transform ---

// One 8-point pass over in[0], in[stride], ... into out[0..7].
template <int A, int B>
inline void DctPass(const int32_t* in, int stride, int32_t* out, const int16_t (*c)[2 * kDctRange])
{
    // The pointers are moved to the middle of the tables so that negative arguments can index them
    // directly.
    const int16_t* c1 = c[kC1] + kDctRange;
    const int16_t* c2 = c[kC2] + kDctRange;
    const int16_t* c3 = c[kC3] + kDctRange;
    const int16_t* c5 = c[kC5] + kDctRange;
    const int16_t* c6 = c[kC6] + kDctRange;
    const int16_t* c7 = c[kC7] + kDctRange;
    int32_t x0 = in[0], x1 = in[stride], x2 = in[2 * stride], x3 = in[3 * stride];
    int32_t x4 = in[4 * stride], x5 = in[5 * stride], x6 = in[6 * stride], x7 = in[7 * stride];
    int32_t s07 = x0 + x7, s16 = x1 + x6, s25 = x2 + x5, s34 = x3 + x4;
    int32_t d07 = x0 - x7, d16 = x1 - x6, d25 = x2 - x5, d34 = x3 - x4;
    // Outputs 0 and 4 have factor 1 and are plain sums. The table values carry an extra factor of
    // 4, which is why B is 2 larger than A at both calls.
    out[0] = (s07 + s16 + s25 + s34) >> A;
    out[4] = (s07 + s34 - s16 - s25) >> A;
    out[2] = (c2[s07 - s34] + c6[s16 - s25]) >> B;
    out[6] = (c6[s07 - s34] + c2[s25 - s16]) >> B;
    out[1] = (c1[d07] + c3[d16] + c5[d25] + c7[d34]) >> B;
    out[3] = (c3[d07] - c7[d16] - c1[d25] - c5[d34]) >> B;
    out[5] = (c5[d07] - c1[d16] + c7[d25] + c3[d34]) >> B;
    out[7] = (c7[d07] - c5[d16] + c3[d25] - c1[d34]) >> B;
}

} // namespace

// Forward DCT and quantisation of one 8 x 8 block: samples in natural order,
// quantised coefficients out in zigzag order; answers the mask of non-zero
// AC positions.
uint64_t JpegForwardDct(const int32_t* block, int32_t* work, int table, const JpegTables& t, int32_t* zz)
{
    int32_t coef[64];
    // Column x goes in and its result is stored as row x, so the block comes out transposed. The
    // second pass transposes it back and leaves coef in natural order. Together the shifts divide
    // by 8: a flat block of value v gives 2v and then 8v.
    for (int x = 0; x < 8; ++x)
        DctPass<2, 4>(block + x, 8, work + 8 * x, t.dct);
    for (int k = 0; k < 8; ++k)
        DctPass<1, 3>(work + k, 8, coef + 8 * k, t.dct);
    const uint8_t* quantizer = t.quant[table];
    const uint32_t* reciprocal = t.reciprocal[table];
    // The mask in two 32-bit halves: no 64-bit shifts on this processor.
    uint32_t half[2] = {0, 0};
    // The quantiser is indexed by the natural position n, while output and mask use the zigzag
    // position k. A coefficient of -37 with quantiser 4 gives 9 by magnitude, and then -9.
    for (int k = 0; k < 64; ++k) {
        int n = kZigzagToNatural[k];
        int32_t v = coef[n];
        uint32_t a = uint32_t(v < 0 ? -v : v);
        // Truncating division; the reciprocal is exact below 2048.
        uint32_t q = a < 2048 ? (a * reciprocal[n]) >> 20 : a / quantizer[n];
        // These are the largest magnitudes of categories 11 and 10, where the DC and AC Huffman
        // tables end.
        uint32_t limit = k == 0 ? 2047 : 1023;
        int32_t r = int32_t(q > limit ? limit : q);
        zz[k] = v < 0 ? -r : r;
        half[k >> 5] |= uint32_t(r != 0) << (k & 31);
    }
    // Bit 0 is cleared because the DC value is coded apart from the run lengths, whether it is
    // zero or not.
    return (uint64_t(half[1]) << 32 | half[0]) & ~uint64_t(1);
}

namespace {

// The argument is 8 times the chroma value, so -1024..1023 maps to -128..127. The upper limit is
// reached in practice: pure blue has y = 28, b - y = 227 and a table value of 1025, which would
// shift to 128.
inline int8_t ClampChroma(int32_t t)
{
    if (t < -1024)
        return -128;
    if (t < 1024)
        return int8_t(t >> 3);
    return 127;
}

// Samples become signed bytes: gray - 128; colour (Y - 128, Cb, Cr). Colour
// lines from pixel `first` on.
void ConvertLine(uint8_t* line, uint32_t first = 0)
{
    // Works in place and includes the padding. Flipping the top bit turns 0 into -128 and 200 into
    // 72.
    if (gJpeg.components == 1) {
        const uint32_t padded = gJpeg.padded;
        for (uint32_t i = 0; i < padded; ++i)
            line[i] = uint8_t(line[i] ^ 0x80);   // - 128 as a signed byte
        return;
    }
    const JpegTables& t = *gJpeg.t;
    const uint32_t padded = gJpeg.padded;
    for (uint32_t i = 3 * first; i < padded; i += 3) {
        // The three samples are read before their bytes are overwritten with Y, Cb and Cr. A line
        // must not be converted twice.
        int r = line[i], g = line[i + 1], b = line[i + 2];
        int32_t s = t.yr[r] + t.yg[g] + t.yb[b];
        int y = s < 0 ? 0 : s < 2048 ? s >> 3 : 255;
        int32_t cr = t.cr[r - y + 255];
        int32_t cb = t.cb[b - y + 255];
        line[i] = uint8_t(y - 128);
        line[i + 1] = uint8_t(ClampChroma(cb));
        line[i + 2] = uint8_t(ClampChroma(cr));
    }
}

// Codes one block on the scalar path. The buffer check comes after the block, which is what lets
// CodeBlock write without testing for space.
bool EncodeOne(HANDLE file, const int32_t* block, int component)
{
    int32_t work[64], zz[64];
    int table = component == 0 ? 0 : 1;
    uint64_t nonzero = JpegForwardDct(block, work, table, *gJpeg.t, zz);
    EncodeBlock(zz, nonzero, component, table);
    if (gJpeg.writer.fill > kOutputFlushAt)
        return FlushOutput(file);
    return true;
}

} // namespace

#ifdef VESK_JPEG_SSE2
namespace {

// The SSE2 path: the same integer arithmetic as the code above, eight
// samples or coefficients at a time in 16-bit lanes. Converted samples go to
// one plane per component so blocks load as whole rows.

#define VESK_SSE2 __attribute__((target("sse2")))
// The attribute enables the instructions for single functions, so the rest of the program still
// runs on older processors. Callers have to test HasSse2() or HasSsse3() first.
#define VESK_SSSE3 __attribute__((target("ssse3")))

// floor(x c / 256) for |x| <= 1024, as the DCT tables hold it.
VESK_SSE2 inline __m128i Scale(__m128i x, int c)
{
    // The two shifts multiply the product by 256 and taking the high half divides by 65536, which
    // leaves x c / 256 rounded down. For x = -1 and c = 1420 that is -363520 / 65536, or -6 as in
    // the table.
    return _mm_mulhi_epi16(_mm_slli_epi16(x, 5), _mm_set1_epi16(int16_t(c << 3)));
}

// One 8-point pass over eight columns at once (x[j]: input j of every lane).
template <int A, int B>
VESK_SSE2 inline void DctPassSse2(const __m128i* x, __m128i* out)
{
    // Mirrors DctPass term by term, and the two must be changed together. The sums stay well
    // within 16 bits because inputs are signed bytes in the first pass and at most 256 in size in
    // the second.
    const __m128i s07 = _mm_add_epi16(x[0], x[7]), s16 = _mm_add_epi16(x[1], x[6]);
    const __m128i s25 = _mm_add_epi16(x[2], x[5]), s34 = _mm_add_epi16(x[3], x[4]);
    const __m128i d07 = _mm_sub_epi16(x[0], x[7]), d16 = _mm_sub_epi16(x[1], x[6]);
    const __m128i d25 = _mm_sub_epi16(x[2], x[5]), d34 = _mm_sub_epi16(x[3], x[4]);
    const __m128i a = _mm_add_epi16(s07, s34), b = _mm_add_epi16(s16, s25);
    out[0] = _mm_srai_epi16(_mm_add_epi16(a, b), A);
    out[4] = _mm_srai_epi16(_mm_sub_epi16(a, b), A);
    const __m128i e = _mm_sub_epi16(s07, s34), f = _mm_sub_epi16(s16, s25);
    out[2] = _mm_srai_epi16(_mm_add_epi16(Scale(e, kDctConstants[kC2]), Scale(f, kDctConstants[kC6])), B);
    // f is negated before scaling, not after, because rounding down is not symmetric: c2 gives 5
    // for 1 but -6 for -1. Subtracting Scale(f) would differ from the scalar result by one.
    out[6] = _mm_srai_epi16(_mm_add_epi16(Scale(e, kDctConstants[kC6]), Scale(_mm_sub_epi16(_mm_setzero_si128(), f),
                                                                                 kDctConstants[kC2])), B);
    const int c1 = kDctConstants[kC1], c3 = kDctConstants[kC3], c5 = kDctConstants[kC5], c7 = kDctConstants[kC7];
    out[1] = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(Scale(d07, c1), Scale(d16, c3)),
                                          _mm_add_epi16(Scale(d25, c5), Scale(d34, c7))), B);
    out[3] = _mm_srai_epi16(_mm_sub_epi16(_mm_sub_epi16(Scale(d07, c3), Scale(d16, c7)),
                                          _mm_add_epi16(Scale(d25, c1), Scale(d34, c5))), B);
    out[5] = _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(Scale(d07, c5), Scale(d16, c1)),
                                          _mm_add_epi16(Scale(d25, c7), Scale(d34, c3))), B);
    out[7] = _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(_mm_sub_epi16(Scale(d07, c7), Scale(d16, c5)),
                                                        Scale(d25, c3)), Scale(d34, c1)), B);
}

// Transposes in place in three rounds, pairing 16-bit, then 32-bit, then 64-bit units of the rows.
VESK_SSE2 inline void Transpose8(__m128i* r)
{
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// Per table: the quantiser, ceil(65536 / q) (0 for q = 1, whose lanes pass
// through), the lanes where q = 1, and the limits (2047 for DC, else 1023).
struct QuantSse2 {
    alignas(16) int16_t q[64];
    alignas(16) uint16_t m[64];
    alignas(16) int16_t one[64];
    alignas(16) int16_t limit[64];
};
// Kept apart from the tables block and filled anew by JpegBegin, as the quantisers depend on the
// quality.
QuantSse2 gQuant[2];

void BuildQuantSse2(const JpegTables& t)
{
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 64; ++n) {
            const uint32_t q = t.quant[c][n] ? t.quant[c][n] : 1;
            gQuant[c].q[n] = int16_t(q);
            // For q = 1 the multiplier would be 65536, which does not fit 16 bits, so those lanes
            // are handled by the one mask instead.
            gQuant[c].m[n] = q == 1 ? 0 : uint16_t((65536 + q - 1) / q);
            gQuant[c].one[n] = q == 1 ? -1 : 0;
            gQuant[c].limit[n] = n == 0 ? 2047 : 1023;
        }
}

// Truncating division by the quantiser, clamped, sign kept. The estimate
// a ceil(65536 / q) / 65536 is floor(a / q) or one more (a < 32768).
VESK_SSE2 inline __m128i QuantizeRow(__m128i v, const QuantSse2& qt, int row)
{
    // sign is -1 in negative lanes and 0 elsewhere. Exclusive or followed by subtraction then
    // gives the magnitude, and the same step at the end restores the sign.
    const __m128i sign = _mm_srai_epi16(v, 15);
    const __m128i a = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
    const __m128i q = _mm_load_si128(reinterpret_cast<const __m128i*>(qt.q + 8 * row));
    const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(qt.m + 8 * row));
    const __m128i one = _mm_load_si128(reinterpret_cast<const __m128i*>(qt.one + 8 * row));
    // In a given lane one of the two terms is zero: the product where q is 1, the masked magnitude
    // elsewhere.
    __m128i e = _mm_or_si128(_mm_mulhi_epu16(a, m), _mm_and_si128(a, one));
    // The comparison yields -1 where the estimate is too large. With q = 255 and m = 258, a = 509
    // gives 2; 2 x 255 = 510 exceeds 509, so the result becomes 1.
    e = _mm_add_epi16(e, _mm_cmpgt_epi16(_mm_mullo_epi16(e, q), a));   // one too many: minus 1
    e = _mm_min_epi16(e, _mm_load_si128(reinterpret_cast<const __m128i*>(qt.limit + 8 * row)));
    return _mm_sub_epi16(_mm_xor_si128(e, sign), sign);
}

// DCT and quantisation of one block of rows; answers the mask of non-zero
// AC positions in zigzag order, the coefficients in zz.
VESK_SSE2 uint64_t ForwardDctSse2(__m128i* rows, int table, int16_t* zz)
{
    // The pass works on columns, so the block is transposed between the passes and once more to
    // reach natural order. The caller's rows serve as workspace and are overwritten.
    __m128i work[8];
    DctPassSse2<2, 4>(rows, work);
    Transpose8(work);
    DctPassSse2<1, 3>(work, rows);
    Transpose8(rows);
    alignas(16) int16_t natural[64];
    for (int k = 0; k < 8; ++k)
        _mm_store_si128(reinterpret_cast<__m128i*>(natural + 8 * k), QuantizeRow(rows[k], gQuant[table], k));
    for (int k = 0; k < 64; ++k)
        zz[k] = natural[kZigzagToNatural[k]];
    uint32_t half[2];
    const __m128i zero = _mm_setzero_si128();
    // Each half covers 32 coefficients. The comparisons mark the zeros, packing makes one byte per
    // coefficient, and the inverted byte mask has a bit for each non-zero one. zz must be aligned
    // to 16 bytes for these loads.
    for (int h = 0; h < 2; ++h) {
        const __m128i* z = reinterpret_cast<const __m128i*>(zz + 32 * h);
        const __m128i lo = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_load_si128(z), zero),
                                           _mm_cmpeq_epi16(_mm_load_si128(z + 1), zero));
        const __m128i hi = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_load_si128(z + 2), zero),
                                           _mm_cmpeq_epi16(_mm_load_si128(z + 3), zero));
        half[h] = ~(uint32_t(_mm_movemask_epi8(lo)) | uint32_t(_mm_movemask_epi8(hi)) << 16);
    }
    return (uint64_t(half[1]) << 32 | half[0]) & ~uint64_t(1);
}

VESK_SSE2 inline __m128i Widen(__m128i bytes)
{
    // Each of the low eight bytes is doubled into a 16-bit lane, and the arithmetic shift then
    // leaves it sign-extended.
    return _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
}

VESK_SSE2 inline __m128i Load8(const int8_t* p)
{
    return Widen(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// Size categories and value bits (v, or v - 1 when negative) of the 64
// coefficients; the categories from the exponent of |v| as a float.
VESK_SSE2 void PrepareCoefficients(const int16_t* zz, uint8_t* sizes, uint16_t* bits)
{
    const __m128i zero = _mm_setzero_si128();
    // The exponent field of a float is 127 + floor(log2 a), so subtracting 126 gives the bit
    // count. For 5 the field is 129 and the category 3.
    const __m128i bias = _mm_set1_epi32(126);
    for (int k = 0; k < 64; k += 8) {
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(zz + k));
        const __m128i sign = _mm_srai_epi16(v, 15);
        // Adding the sign mask subtracts 1 from negative values. The bits above the category
        // remain and are masked off when the coefficient is coded.
        _mm_store_si128(reinterpret_cast<__m128i*>(bits + k), _mm_add_epi16(v, sign));
        const __m128i a = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
        const __m128i lo = _mm_sub_epi32(_mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(_mm_unpacklo_epi16(a, zero))), 23), bias);
        const __m128i hi = _mm_sub_epi32(_mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(_mm_unpackhi_epi16(a, zero))), 23), bias);
        // A magnitude of 0 has exponent field 0 and would give -126, so it is raised to category
        // 0.
        const __m128i n = _mm_max_epi16(_mm_packs_epi32(lo, hi), zero);   // 0 for v = 0
        _mm_storel_epi64(reinterpret_cast<__m128i*>(sizes + k), _mm_packus_epi16(n, n));
    }
}

VESK_SSE2 bool EncodeBlockSse2(HANDLE file, __m128i* rows, int component)
{
    alignas(16) int16_t zz[64];
    alignas(16) uint16_t bits[64];
    alignas(16) uint8_t sizes[64];
    const int table = component == 0 ? 0 : 1;
    const uint64_t nonzero = ForwardDctSse2(rows, table, zz);
    PrepareCoefficients(zz, sizes, bits);
    // The pending bits move into the wide buffer for this block and back afterwards. The flush
    // below needs them stored, as it works on gJpeg.writer.
    WideBits w(gJpeg.writer);
    CodeBlock(w, zz, nonzero, component, table, [&](int k, int* size) {
        *size = sizes[k] > 10 ? 10 : sizes[k];
        return bits[k] & ((1u << *size) - 1);
    });
    w.StoreTo(gJpeg.writer);
    if (gJpeg.writer.fill > kOutputFlushAt)
        return FlushOutput(file);
    return true;
}

// Byte positions of sixteen pixels' samples of one channel in the three
// 16-byte blocks of interleaved RGB; 0x80 gives a zero.
struct DeinterleaveMasks {
    alignas(16) uint8_t m[3][3][16];   // [channel][block][byte]
    DeinterleaveMasks()
    {
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < 16; ++i) {
                    // j is the place of channel c of pixel i within block k, if it lies there.
                    // Green of pixel 5 is stream byte 16, so it is byte 0 of block 1 and the other
                    // two blocks supply a zero.
                    const int j = 3 * i + c - 16 * k;
                    m[c][k][i] = uint8_t(j >= 0 && j < 16 ? j : 0x80);
                }
    }
};
const DeinterleaveMasks gDeinterleave;

VESK_SSSE3 inline __m128i Channel(const __m128i* v, int c)
{
    // Each result byte comes from just one of the three blocks and the other two give zero there,
    // so OR merges them.
    const __m128i* m = reinterpret_cast<const __m128i*>(gDeinterleave.m[c]);
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v[0], _mm_load_si128(m)), _mm_shuffle_epi8(v[1], _mm_load_si128(m + 1))),
                        _mm_shuffle_epi8(v[2], _mm_load_si128(m + 2)));
}

// (Y - 128, Cb, Cr) of eight pixels in 16-bit lanes, as ConvertLine makes them.
VESK_SSSE3 inline void ConvertEight(__m128i r, __m128i g, __m128i b, __m128i* y8, __m128i* cb8, __m128i* cr8)
{
    const __m128i k31 = _mm_set1_epi16(31);
    // Each table entry floor((k v + 31) / 64), with k v kept below 2^16.
    const __m128i yr = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(153)), k31), 6);
    // 301 x 255 would overflow 16 bits. As 301 = 4 x 64 + 45, the whole part 4g is split off and
    // the rounded rest stays exact.
    const __m128i yg = _mm_add_epi16(_mm_slli_epi16(g, 2),
                                     _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(g, _mm_set1_epi16(45)), k31), 6));
    const __m128i yb = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(b, _mm_set1_epi16(58)), k31), 6);
    const __m128i y = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(yr, yg), yb), 3);   // sum below 2048
    // The differences can be negative, so the chroma terms use arithmetic shifts. 365 is split
    // into 5 x 64 + 45 and 289 into 4 x 64 + 33 for the same reason as above.
    const __m128i dr = _mm_sub_epi16(r, y), db = _mm_sub_epi16(b, y);
    const __m128i cr = _mm_add_epi16(_mm_mullo_epi16(dr, _mm_set1_epi16(5)),
                                     _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(dr, _mm_set1_epi16(45)), k31), 6));
    const __m128i cb = _mm_add_epi16(_mm_slli_epi16(db, 2),
                                     _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(db, _mm_set1_epi16(33)), k31), 6));
    *y8 = _mm_sub_epi16(y, _mm_set1_epi16(128));
    *cb8 = _mm_srai_epi16(cb, 3);   // the byte packing clamps as ClampChroma
    *cr8 = _mm_srai_epi16(cr, 3);
}

// One interleaved RGB line into three planes; answers the pixels done.
VESK_SSSE3 uint32_t ConvertPlanesSsse3(const uint8_t* line, int8_t* y, int8_t* cb, int8_t* cr, uint32_t pixels)
{
    const __m128i zero = _mm_setzero_si128();
    uint32_t i = 0;
    // Only full groups of 16 pixels are handled, so nothing past the line is read or written. The
    // caller converts the remaining pixels from the returned index on.
    for (; i + 16 <= pixels; i += 16, line += 48) {
        const __m128i* p = reinterpret_cast<const __m128i*>(line);
        const __m128i v[3] = {_mm_loadu_si128(p), _mm_loadu_si128(p + 1), _mm_loadu_si128(p + 2)};
        const __m128i r = Channel(v, 0), g = Channel(v, 1), b = Channel(v, 2);
        __m128i y0, cb0, cr0, y1, cb1, cr1;
        ConvertEight(_mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(g, zero), _mm_unpacklo_epi8(b, zero), &y0, &cb0, &cr0);
        ConvertEight(_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(g, zero), _mm_unpackhi_epi8(b, zero), &y1, &cb1, &cr1);
        // Signed saturation supplies the clamp that ConvertEight leaves out: a chroma value of 128
        // is stored as 127.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i), _mm_packs_epi16(y0, y1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + i), _mm_packs_epi16(cb0, cb1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + i), _mm_packs_epi16(cr0, cr1));
    }
    return i;
}

VESK_SSE2 void ConvertGraySse2(const uint8_t* line, int8_t* y, uint32_t n)
{
    const __m128i flip = _mm_set1_epi8(char(0x80));
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i),
                         _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i)), flip));
    for (; i < n; ++i)
        y[i] = int8_t(line[i] ^ 0x80);
}

// Converts the waiting MCU row into planes and codes it.
VESK_SSE2 bool EncodeMcuRowSse2(HANDLE file)
{
    const int n = gJpeg.components;
    const int m = gJpeg.mcu;
    const uint32_t width = gJpeg.padded / n;   // a multiple of the MCU
    int8_t* planes = reinterpret_cast<int8_t*>(gJpeg.planesBuffer.Data());
    // The planes follow one another, each with m lines of width bytes. Together they fill exactly
    // the padded x mcu bytes reserved by JpegBegin.
    auto plane = [&](int c, int y) { return planes + (uint64_t(c) * m + y) * width; };
    for (int y = 0; y < m; ++y) {
        uint8_t* line = gJpeg.lines + uint64_t(y) * gJpeg.padded;
        if (n == 1) {
            ConvertGraySse2(line, plane(0, y), width);
            continue;
        }
        // Without SSSE3 the count is 0 and the scalar code converts the whole line. With it, a
        // width of 24 leaves the last 8 pixels to the scalar code.
        uint32_t i = HasSsse3() ? ConvertPlanesSsse3(line, plane(0, y), plane(1, y), plane(2, y), width) : 0;
        // The rest through the scalar conversion.
        ConvertLine(line, i);
        // ConvertLine leaves its results interleaved in the line, so they still have to be spread
        // over the planes.
        for (; i < width; ++i) {
            plane(0, y)[i] = int8_t(line[3 * i]);
            plane(1, y)[i] = int8_t(line[3 * i + 1]);
            plane(2, y)[i] = int8_t(line[3 * i + 2]);
        }
    }
    __m128i rows[8];
    const uint32_t mcus = width / m;
    for (uint32_t u = 0; u < mcus; ++u) {
        if (m == 16) {
            // The four luminance blocks go left to right, then top to bottom, followed by one Cb
            // and one Cr block. This is the order that the sampling factors in the frame header
            // announce.
            for (int by = 0; by < 2; ++by)
                for (int bx = 0; bx < 2; ++bx) {
                    for (int y = 0; y < 8; ++y)
                        rows[y] = Load8(plane(0, 8 * by + y) + 16 * u + 8 * bx);
                    if (!EncodeBlockSse2(file, rows, 0))
                        return false;
                }
            const __m128i ones = _mm_set1_epi16(1);
            for (int c = 1; c <= 2; ++c) {
                for (int y = 0; y < 8; ++y) {
                    const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane(c, 2 * y) + 16 * u));
                    const __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane(c, 2 * y + 1) + 16 * u));
                    const __m128i lo = _mm_add_epi16(Widen(top), Widen(bottom));
                    const __m128i hi = _mm_add_epi16(Widen(_mm_srli_si128(top, 8)), Widen(_mm_srli_si128(bottom, 8)));
                    // lo and hi hold sums of two lines; multiplying by ones adds neighbouring
                    // columns, and the shift averages four samples, rounding down. Samples -1, -1,
                    // -1 and -2 give -5 >> 2 = -2, as on the scalar path.
                    rows[y] = _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(lo, ones), 2),
                                              _mm_srai_epi32(_mm_madd_epi16(hi, ones), 2));
                }
                if (!EncodeBlockSse2(file, rows, c))
                    return false;
            }
        } else {
            for (int c = 0; c < n; ++c) {
                for (int y = 0; y < 8; ++y)
                    rows[y] = Load8(plane(c, y) + 8 * u);
                if (!EncodeBlockSse2(file, rows, c))
                    return false;
            }
        }
    }
    return true;
}

} // namespace
#endif

// Codes one MCU row from the converted line buffers; the pointers move on by
// one MCU at a time.
int JpegEncodeBlocks(HANDLE file, const int8_t* const* lines)
{
    // Scalar counterpart of EncodeMcuRowSse2. It expects interleaved lines that ConvertLine has
    // already processed and answers 1 on success, which is what JpegWrite tests for.
    const int n = gJpeg.components;
    const int m = gJpeg.mcu;
    const bool subsampled = gJpeg.sampling == 4;
    const uint32_t mcus = gJpeg.padded / (n * m);
    const int8_t* row[16];
    for (int y = 0; y < m; ++y)
        row[y] = lines[y];
    int32_t block[64];
    for (uint32_t u = 0; u < mcus; ++u) {
        if (subsampled) {
            for (int by = 0; by < 2; ++by)
                for (int bx = 0; bx < 2; ++bx) {
                    for (int y = 0; y < 8; ++y) {
                        // Moves 8 pixels of 3 bytes each to reach the right-hand block of the MCU.
                        const int8_t* line = row[8 * by + y] + 8 * bx * 3;
                        for (int x = 0; x < 8; ++x)
                            block[8 * y + x] = line[3 * x];
                    }
                    if (!EncodeOne(file, block, 0))
                        return kFfDataWrite;
                }
            for (int c = 1; c <= 2; ++c) {
                for (int y = 0; y < 8; ++y) {
                    // c picks Cb or Cr within a pixel. Offsets 6x and 6x + 3 are then two
                    // neighbouring pixels, averaged with the two below them.
                    const int8_t* top = row[2 * y] + c;
                    const int8_t* bottom = row[2 * y + 1] + c;
                    for (int x = 0; x < 8; ++x)
                        block[8 * y + x] = (top[6 * x] + top[6 * x + 3] + bottom[6 * x] + bottom[6 * x + 3]) >> 2;
                }
                if (!EncodeOne(file, block, c))
                    return kFfDataWrite;
            }
        } else {
            for (int c = 0; c < n; ++c) {
                for (int y = 0; y < 8; ++y) {
                    const int8_t* line = row[y] + c;
                    for (int x = 0; x < 8; ++x)
                        block[8 * y + x] = line[n * x];
                }
                if (!EncodeOne(file, block, c))
                    return kFfDataWrite;
            }
        }
        // One MCU is m pixels of n bytes wide. Since padded is a multiple of that, the pointers
        // end exactly at the end of the lines.
        for (int y = 0; y < m; ++y)
            row[y] += n * m;
    }
    return 1;
}

int JpegImageFits(const ImageFileDescriptor& d)
{
    if (d.imageType != kTypeGray && d.imageType != kTypeRgb)
        return kFfBadImageType;
    // The frame header holds 16-bit sizes.
    if (d.width > 0xFFFF || d.height > 0xFFFF)
        return kFfBadImageType;
    return kFfOk;
}

int JpegBegin(HANDLE file, const ImageFileDescriptor& d)
{
    // Drops whatever an unfinished earlier image still holds, so a new one can begin without
    // JpegEnd.
    JpegFree();
    bool colour = d.imageType == kTypeRgb;
    ChooseQuality(d.jpegQuality, colour);
    gJpeg.components = colour ? 3 : 1;
    gJpeg.mcu = gJpeg.sampling == 4 ? 16 : 8;
    gJpeg.width = d.width;
    gJpeg.height = d.height;
    gJpeg.received = 0;
    gJpeg.waiting = 0;
    gJpeg.predictor[0] = gJpeg.predictor[1] = gJpeg.predictor[2] = 0;
    gJpeg.writer = BitWriter{};
    // Rounds the width up to whole MCUs, in 64 bits so that the addition cannot overflow. A colour
    // line of 100 pixels with 16-pixel MCUs becomes 112 pixels, or 336 bytes.
    uint64_t padded = (uint64_t(d.width) + gJpeg.mcu - 1) / gJpeg.mcu * gJpeg.mcu * gJpeg.components;
    gJpeg.padded = uint32_t(padded);

    LockedBuffer header;
    if (!gJpeg.tablesBuffer.Reserve(sizeof(JpegTables)) || !gJpeg.linesBuffer.Reserve(padded * gJpeg.mcu) ||
        !header.Reserve(kHeaderSize)) {
        JpegFree();
        return kFfNoMemory;
    }
#ifdef VESK_JPEG_SSE2
    // This buffer is also the switch for the SIMD path, so it is reserved only if the processor
    // supports it. After JpegFree and without SSE2 it stays empty and the scalar code is used.
    if (HasSse2() && !gJpeg.planesBuffer.Reserve(padded * gJpeg.mcu)) {
        JpegFree();
        return kFfNoMemory;
    }
#endif
    // t is set only after the reservations have succeeded. The tables must then be built before
    // BuildHeader, which copies the quantisers from them.
    gJpeg.t = gJpeg.tablesBuffer.As<JpegTables>();
    gJpeg.writer.out = gJpeg.t->output;
    gJpeg.lines = gJpeg.linesBuffer.Data();
    BuildTables(*gJpeg.t);
#ifdef VESK_JPEG_SSE2
    BuildQuantSse2(*gJpeg.t);
#endif
    uint32_t length = BuildHeader(header.Data(), d);
    // The header goes straight to the file, because its markers must not pass through the writer's
    // 0xFF stuffing.
    if (!WriteAll(file, header.Data(), length)) {
        JpegFree();
        return kFfDataWrite;
    }
    return kFfOk;
}

int JpegWrite(HANDLE file, const ImageFileBlock& b)
{
    if (!gJpeg.t)
        return kFfNotBegun;
    uint32_t bpl = ActiveBytesPerLine();
    // A zero line length gives no lines rather than a division by zero. Bytes beyond the last
    // whole line are ignored.
    uint32_t lines = bpl ? b.byteCount / bpl : 0;
    gJpeg.received += lines;
    // Checked before any copying, so a block that runs past the image height adds nothing to the
    // output.
    if (gJpeg.received > gJpeg.height)
        return kFfNoDescriptor;
    // Source lines may be shorter or longer than the buffered ones: surplus bytes are cut off and
    // missing ones are filled with zeros below.
    uint32_t copy = bpl < gJpeg.padded ? bpl : gJpeg.padded;
    for (uint32_t i = 0; i < lines; ++i) {
        uint8_t* line = gJpeg.lines + uint64_t(gJpeg.waiting) * gJpeg.padded;
        memcpy(line, b.data + uint64_t(i) * bpl, copy);
        memset(line + copy, 0, gJpeg.padded - copy);
        ++gJpeg.waiting;
        // The last MCU row may be incomplete. With 20 lines and 16-line MCUs, the second row is
        // coded when 4 lines are waiting and 12 more are filled in.
        bool imageDone = i + 1 == lines && gJpeg.received == gJpeg.height;
        if (gJpeg.waiting < gJpeg.mcu && !imageDone)
            continue;
        // Padding lines code as black.
        memset(gJpeg.lines + uint64_t(gJpeg.waiting) * gJpeg.padded, 0,
               uint64_t(gJpeg.mcu - gJpeg.waiting) * gJpeg.padded);
        // Reset before coding, so that the next line starts a new row on either path.
        gJpeg.waiting = 0;
#ifdef VESK_JPEG_SSE2
        if (gJpeg.planesBuffer.Data()) {
            if (!EncodeMcuRowSse2(file))
                return kFfDataWrite;
            continue;
        }
#endif
        // Padding lines are converted as well, since the coder reads complete MCUs.
        for (int y = 0; y < gJpeg.mcu; ++y)
            ConvertLine(gJpeg.lines + uint64_t(y) * gJpeg.padded);
        const int8_t* lines[16];
        for (int y = 0; y < gJpeg.mcu; ++y)
            lines[y] = reinterpret_cast<const int8_t*>(gJpeg.lines + uint64_t(y) * gJpeg.padded);
        if (JpegEncodeBlocks(file, lines) != 1)
            return kFfDataWrite;
    }
    return kFfOk;
}

int JpegEnd(HANDLE file, uint16_t)
{
    if (!gJpeg.t)
        return kFfOk;
    BitWriter& w = gJpeg.writer;
    // The pending bits must be completed before the end marker, which has to start on a byte
    // boundary. The margin above the flush threshold has room for both.
    w.PadAndFlushBits();
    // Stored directly instead of through Byte, which would put a zero after 0xFF and destroy the
    // marker.
    w.out[w.fill++] = 0xFF;
    w.out[w.fill++] = 0xD9;
    bool ok = FlushOutput(file);
    // The buffers are released whether or not the last write succeeded, so a second call finds t
    // null and answers kFfOk.
    JpegFree();
    return ok ? kFfOk : kFfDataWrite;
}

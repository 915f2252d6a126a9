// Baseline JFIF encoder: fixed example tables scaled by the quality, a
// table-driven integer DCT, truncating quantiser, one MCU row at a time.
#include "writer.h"

#include "byteorder.h"
#include "jpegtables.h"

#include <cstring>

namespace {

constexpr char kComment[] = "Vesk Data System Inc.";
constexpr uint32_t kOutputSize = 5120;
constexpr uint32_t kOutputFlushAt = 4608;
constexpr uint32_t kHeaderSize = 1024;

// 1024 x sqrt(2) x cos(k pi / 16), rounded: k = 1, 2, 3, 5, 6, 7.
constexpr int kDctConstants[6] = {1420, 1338, 1204, 805, 554, 283};
enum DctTable { kC1, kC2, kC3, kC5, kC6, kC7 };
constexpr int kDctRange = 1024;   // tables cover -1024..1023

struct HuffmanCodes {
    uint16_t code[256];
    uint8_t size[256];
};

// Everything begin allocates in one block; the line buffers follow it.
struct JpegTables {
    int16_t dct[6][2 * kDctRange];
    int16_t yr[256], yg[256], yb[256];
    int16_t cr[511], cb[511];
    uint8_t quant[2][64];        // natural order
    uint32_t reciprocal[2][64];  // exact truncating division for |x| < 2048
    HuffmanCodes dc[2], ac[2];
    uint8_t output[kOutputSize];
};

// Huffman output: codes most significant bit first, each 0xFF byte followed
// by 0x00. Hot loops work on a local copy so the byte stores cannot make the
// compiler reload it.
struct BitWriter {
    uint64_t bits = 0;   // the low count bits are pending
    int count = 0;
    uint8_t* out = nullptr;
    uint32_t fill = 0;

    void Byte(uint8_t b)
    {
        out[fill++] = b;
        if (b == 0xFF)
            out[fill++] = 0;
    }
    // Appends n (<= 32) bits.
    void Put(uint32_t value, int n)
    {
        bits = (bits << n) | value;
        count += n;
        if (count < 32)
            return;
        while (count >= 8) {
            count -= 8;
            Byte(uint8_t(bits >> count));
        }
    }
    // Completes the last byte with 1-bits and emits everything pending.
    void PadAndFlushBits()
    {
        int pad = (8 - count % 8) % 8;
        bits = (bits << pad) | ((1u << pad) - 1);
        count += pad;
        while (count >= 8) {
            count -= 8;
            Byte(uint8_t(bits >> count));
        }
    }
};

struct JpegState {
    LockedBuffer tablesBuffer;
    LockedBuffer linesBuffer;
    JpegTables* t = nullptr;
    uint8_t* lines = nullptr;
    uint16_t divisor = 4;
    int sampling = 1;            // 1: 1x1, 4: 2x2
    int components = 1;
    int mcu = 8;                 // M
    uint32_t padded = 0;         // P, bytes
    uint32_t width = 0, height = 0, received = 0;
    int waiting = 0;
    int32_t predictor[3] = {};
    BitWriter writer;
};
JpegState gJpeg;

void JpegFree()
{
    gJpeg.linesBuffer.Free();
    gJpeg.tablesBuffer.Free();
    gJpeg.t = nullptr;
    gJpeg.lines = nullptr;
}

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
    memset(&out, 0, sizeof out);
    uint32_t code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < def.bits[length - 1]; ++i, ++k) {
            out.code[def.values[k]] = uint16_t(code++);
            out.size[def.values[k]] = uint8_t(length);
        }
        code <<= 1;
    }
}

void BuildTables(JpegTables& t)
{
    for (int k = 0; k < 6; ++k)
        for (int x = -kDctRange; x < kDctRange; ++x)
            t.dct[k][x + kDctRange] = int16_t((x * kDctConstants[k]) >> 8);   // floor(x ck / 256)
    for (int v = 0; v < 256; ++v) {
        t.yr[v] = int16_t((153 * v + 31) >> 6);
        t.yg[v] = int16_t((301 * v + 31) >> 6);
        t.yb[v] = int16_t((58 * v + 31) >> 6);
    }
    for (int d = -255; d <= 255; ++d) {
        t.cr[d + 255] = int16_t((365 * d + 31) >> 6);
        t.cb[d + 255] = int16_t((289 * d + 31) >> 6);
    }
    for (int i = 0; i < 64; ++i) {
        t.quant[0][i] = uint8_t(kLuminanceQuant[i] / gJpeg.divisor);
        t.quant[1][i] = uint8_t(kChrominanceQuant[i] / gJpeg.divisor);
        for (int c = 0; c < 2; ++c)
            t.reciprocal[c][i] = ((1u << 20) + t.quant[c][i] - 1) / t.quant[c][i];
    }
    BuildHuffman(kDcLuminance, t.dc[0]);
    BuildHuffman(kDcChrominance, t.dc[1]);
    BuildHuffman(kAcLuminance, t.ac[0]);
    BuildHuffman(kAcChrominance, t.ac[1]);
}

uint8_t* PutMarker(uint8_t* p, uint8_t marker, uint16_t length)
{
    *p++ = 0xFF;
    *p++ = marker;
    return PutBe16(p, length);
}

uint8_t* PutHuffmanTable(uint8_t* p, uint8_t classId, const HuffmanTableDef& def)
{
    *p++ = classId;
    p = PutBytes(p, def.bits, 16);
    return PutBytes(p, def.values, def.valueCount);
}

uint32_t BuildHeader(uint8_t* header, const ImageFileDescriptor& d)
{
    bool colour = gJpeg.components == 3;
    uint8_t* p = header;
    *p++ = 0xFF;
    *p++ = 0xD8;
    p = PutMarker(p, 0xE0, 16);
    p = PutBytes(p, "JFIF", 5);
    *p++ = 1;
    *p++ = 0;
    *p++ = 1;   // dots per inch
    p = PutBe16(p, uint16_t(d.xResolution));
    p = PutBe16(p, uint16_t(d.yResolution));
    *p++ = 0;
    *p++ = 0;
    p = PutMarker(p, 0xFE, uint16_t(sizeof kComment - 1 + 2));
    p = PutBytes(p, kComment, sizeof kComment - 1);

    p = PutMarker(p, 0xDB, colour ? 132 : 67);
    for (int c = 0; c < gJpeg.components && c < 2; ++c) {
        *p++ = uint8_t(c);
        for (int k = 0; k < 64; ++k)
            *p++ = gJpeg.t->quant[c][kZigzagToNatural[k]];
    }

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
    for (int c = 0; c < gJpeg.components; ++c) {
        *p++ = uint8_t(c + 1);
        *p++ = c == 0 && gJpeg.sampling == 4 ? 0x22 : 0x11;
        *p++ = c == 0 ? 0 : 1;
    }

    p = PutMarker(p, 0xDA, colour ? 12 : 8);
    *p++ = uint8_t(gJpeg.components);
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
    BitWriter& w = gJpeg.writer;
    bool ok = w.fill == 0 || WriteAll(file, w.out, w.fill);
    w.fill = 0;
    return ok;
}

inline int SizeCategory(int32_t v)
{
    uint32_t a = uint32_t(v < 0 ? -v : v);
    return a ? 32 - __builtin_clz(a) : 0;
}

// The low size bits of v, or of v - 1 when v is negative.
inline uint32_t ValueBits(int32_t v, int size)
{
    return uint32_t(v < 0 ? v - 1 : v) & ((1u << size) - 1);
}

// Codes one block of quantised coefficients in zigzag order; nonzero has bit
// k set for every non-zero AC coefficient k.
void EncodeBlock(const int32_t* zz, uint64_t nonzero, int component, int table)
{
    BitWriter w = gJpeg.writer;
    const HuffmanCodes& dc = gJpeg.t->dc[table];
    const HuffmanCodes& ac = gJpeg.t->ac[table];
    int32_t diff = zz[0] - gJpeg.predictor[component];
    gJpeg.predictor[component] = zz[0];
    int size = SizeCategory(diff);
    if (size > 11)
        size = 11;
    w.Put((uint32_t(dc.code[size]) << size) | ValueBits(diff, size), dc.size[size] + size);

    int last = 0;   // position of the previous non-zero coefficient
    while (nonzero) {
        int k = __builtin_ctzll(nonzero);
        nonzero &= nonzero - 1;
        int run = k - last - 1;
        for (; run >= 16; run -= 16)
            w.Put(ac.code[0xF0], ac.size[0xF0]);
        int32_t v = zz[k];
        size = SizeCategory(v);
        if (size > 10)
            size = 10;
        int symbol = (run << 4) | size;
        w.Put((uint32_t(ac.code[symbol]) << size) | ValueBits(v, size), ac.size[symbol] + size);
        last = k;
    }
    // Trailing zeros end with EOB (a zero at position 63).
    if (last != 63)
        w.Put(ac.code[0x00], ac.size[0x00]);
    gJpeg.writer = w;
}

// --- transform ---

// One 8-point pass over in[0], in[stride], ... into out[0..7].
template <int A, int B>
inline void DctPass(const int32_t* in, int stride, int32_t* out, const int16_t (*c)[2 * kDctRange])
{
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
    for (int x = 0; x < 8; ++x)
        DctPass<2, 4>(block + x, 8, work + 8 * x, t.dct);
    for (int k = 0; k < 8; ++k)
        DctPass<1, 3>(work + k, 8, coef + 8 * k, t.dct);
    const uint8_t* quantizer = t.quant[table];
    const uint32_t* reciprocal = t.reciprocal[table];
    // The mask in two 32-bit halves: no 64-bit shifts on this processor.
    uint32_t half[2] = {0, 0};
    for (int k = 0; k < 64; ++k) {
        int n = kZigzagToNatural[k];
        int32_t v = coef[n];
        uint32_t a = uint32_t(v < 0 ? -v : v);
        // Truncating division; the reciprocal is exact below 2048.
        uint32_t q = a < 2048 ? (a * reciprocal[n]) >> 20 : a / quantizer[n];
        uint32_t limit = k == 0 ? 2047 : 1023;
        int32_t r = int32_t(q > limit ? limit : q);
        zz[k] = v < 0 ? -r : r;
        half[k >> 5] |= uint32_t(r != 0) << (k & 31);
    }
    return (uint64_t(half[1]) << 32 | half[0]) & ~uint64_t(1);
}

namespace {

inline int8_t ClampChroma(int32_t t)
{
    if (t < -1024)
        return -128;
    if (t < 1024)
        return int8_t(t >> 3);
    return 127;
}

// Samples become signed bytes: gray - 128; colour (Y - 128, Cb, Cr).
void ConvertLine(uint8_t* line)
{
    if (gJpeg.components == 1) {
        const uint32_t padded = gJpeg.padded;
        for (uint32_t i = 0; i < padded; ++i)
            line[i] = uint8_t(line[i] ^ 0x80);   // - 128 as a signed byte
        return;
    }
    const JpegTables& t = *gJpeg.t;
    const uint32_t padded = gJpeg.padded;
    for (uint32_t i = 0; i < padded; i += 3) {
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

// Codes one MCU row from the converted line buffers; the pointers move on by
// one MCU at a time.
int JpegEncodeBlocks(HANDLE file, const int8_t* const* lines)
{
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
                        const int8_t* line = row[8 * by + y] + 8 * bx * 3;
                        for (int x = 0; x < 8; ++x)
                            block[8 * y + x] = line[3 * x];
                    }
                    if (!EncodeOne(file, block, 0))
                        return kFfDataWrite;
                }
            for (int c = 1; c <= 2; ++c) {
                for (int y = 0; y < 8; ++y) {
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
        for (int y = 0; y < m; ++y)
            row[y] += n * m;
    }
    return 1;
}

int JpegBegin(HANDLE file, const ImageFileDescriptor& d)
{
    JpegFree();
    if (d.imageType != kTypeGray && d.imageType != kTypeRgb)
        return kFfBadImageType;
    // The frame header holds 16-bit sizes.
    if (d.width > 0xFFFF || d.height > 0xFFFF)
        return kFfBadImageType;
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
    uint64_t padded = (uint64_t(d.width) + gJpeg.mcu - 1) / gJpeg.mcu * gJpeg.mcu * gJpeg.components;
    gJpeg.padded = uint32_t(padded);

    LockedBuffer header;
    if (!gJpeg.tablesBuffer.Reserve(sizeof(JpegTables)) || !gJpeg.linesBuffer.Reserve(padded * gJpeg.mcu) ||
        !header.Reserve(kHeaderSize)) {
        JpegFree();
        return kFfNoMemory;
    }
    gJpeg.t = gJpeg.tablesBuffer.As<JpegTables>();
    gJpeg.writer.out = gJpeg.t->output;
    gJpeg.lines = gJpeg.linesBuffer.Data();
    BuildTables(*gJpeg.t);
    uint32_t length = BuildHeader(header.Data(), d);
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
    uint32_t lines = bpl ? b.byteCount / bpl : 0;
    gJpeg.received += lines;
    if (gJpeg.received > gJpeg.height)
        return kFfNoDescriptor;
    uint32_t copy = bpl < gJpeg.padded ? bpl : gJpeg.padded;
    for (uint32_t i = 0; i < lines; ++i) {
        uint8_t* line = gJpeg.lines + uint64_t(gJpeg.waiting) * gJpeg.padded;
        memcpy(line, b.data + uint64_t(i) * bpl, copy);
        memset(line + copy, 0, gJpeg.padded - copy);
        ++gJpeg.waiting;
        bool imageDone = i + 1 == lines && gJpeg.received == gJpeg.height;
        if (gJpeg.waiting < gJpeg.mcu && !imageDone)
            continue;
        // Padding lines code as black.
        memset(gJpeg.lines + uint64_t(gJpeg.waiting) * gJpeg.padded, 0,
               uint64_t(gJpeg.mcu - gJpeg.waiting) * gJpeg.padded);
        for (int y = 0; y < gJpeg.mcu; ++y)
            ConvertLine(gJpeg.lines + uint64_t(y) * gJpeg.padded);
        gJpeg.waiting = 0;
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
    w.PadAndFlushBits();
    w.out[w.fill++] = 0xFF;
    w.out[w.fill++] = 0xD9;
    bool ok = FlushOutput(file);
    JpegFree();
    return ok ? kFfOk : kFfDataWrite;
}

// JPEG files: header tables, the coding of known blocks, and whole files
// compared with a plain, unoptimised rendering of the encoding steps.
#include "writer_harness.h"

#include "../jpegtables.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

// Two routes to the same bytes meet here: images go through the library's commands into a real
// file, and an independent encoder works out what the scan should be. ReferenceScan converts
// pixels to planes and hands 8x8 blocks in scan order to ReferenceJpeg, which transforms,
// quantises and codes them into a BitWriter. ParseHeader splits the written file, so header
// segments and scan data can be checked apart. The reference takes its quantiser, Huffman and
// zigzag tables from jpegtables.h, so a wrong entry there enters the expected bytes too.
struct QualitySetting { int quality; uint16_t grayDivisor; uint16_t colourDivisor; bool colourSubsampled; };
// ReferenceScan uses the quality as the index into this array, so each entry must stay at the
// position equal to its own quality number.
const QualitySetting kQualities[] = {
    {0, 4, 4, false}, {1, 1, 2, true}, {2, 2, 4, true}, {3, 4, 4, false},
    {4, 6, 6, false}, {5, 8, 8, false}, {6, 4, 4, false},
};

// --- reference encoder: one step of the description per line, no tables ---

class BitWriter {
public:
    // Takes the low n bits of value, highest first. With n of 0 nothing is written, which Block
    // relies on for a zero DC difference.
    void Put(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            byte_ = uint8_t(byte_ << 1 | ((value >> i) & 1));
            if (++count_ == 8)
                Emit();
        }
    }
    Bytes Finish()
    {
        // Put calls Emit at the eighth bit, which resets count_ and ends the loop; a stream
        // already on a byte boundary gets no padding. After the bits 0010 1000 1010, four ones
        // complete the second byte as 0xAF.
        while (count_ != 0)
            Put(1, 1);
        // The end marker is pushed straight into out_, because Emit would put a zero after its
        // 0xFF.
        out_.push_back(0xFF);
        out_.push_back(0xD9);
        return out_;
    }

private:
    void Emit()
    {
        out_.push_back(byte_);
        // A zero follows every 0xFF in the coded data, so that a decoder cannot take it for the
        // start of a marker.
        if (byte_ == 0xFF)
            out_.push_back(0);
        byte_ = 0;
        count_ = 0;
    }
    Bytes out_;
    uint8_t byte_ = 0;
    int count_ = 0;
};

struct Code { uint32_t code = 0; int size = 0; };

// Result is indexed by symbol, not by code. Symbols that the table does not define keep size 0,
// and Put would write nothing for them.
std::vector<Code> Codes(const HuffmanTableDef& def)
{
    std::vector<Code> codes(256);
    uint32_t code = 0;
    int k = 0;
    // Codes of one length are consecutive numbers, and moving to the next length appends a zero
    // bit. With no code of length 1 and two of length 2, those are 00 and 01, and the first of
    // length 3 is 100.
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < def.bits[len - 1]; ++i)
            codes[def.values[k++]] = {code++, len};
        code <<= 1;
    }
    return codes;
}

// Rounds toward minus infinity, unlike integer division: x = -1 with c = 1420 gives -5.55 and so
// -6, not -5.
int Floor256(int x, int c) { return int(std::floor(double(x) * c / 256.0)); }

// One-dimensional pass over eight values read with a stride and written side by side. Outputs 0
// and 4 are plain sums shifted by a; the others carry weights such as 1420/256, about 5.5, and are
// shifted by b. Both calls in Block pass b = a + 2, which takes the extra factor of four out
// again.
void Transform8(const int* in, int stride, int* out, int a, int b)
{
    const int c1 = 1420, c2 = 1338, c3 = 1204, c5 = 805, c6 = 554, c7 = 283;
    int x[8];
    for (int i = 0; i < 8; ++i)
        x[i] = in[i * stride];
    int s07 = x[0] + x[7], s16 = x[1] + x[6], s25 = x[2] + x[5], s34 = x[3] + x[4];
    int d07 = x[0] - x[7], d16 = x[1] - x[6], d25 = x[2] - x[5], d34 = x[3] - x[4];
    auto F = Floor256;
    out[0] = (s07 + s16 + s25 + s34) >> a;
    out[4] = (s07 + s34 - s16 - s25) >> a;
    out[2] = (F(s07 - s34, c2) + F(s16 - s25, c6)) >> b;
    // The operands are swapped instead of negating the product, because flooring is not symmetric:
    // -1 * 1338 / 256 floors to -6, while the negated floor of +1 * 1338 / 256 is -5. For the same
    // reason each product is floored before the sum is made.
    out[6] = (F(s07 - s34, c6) + F(s25 - s16, c2)) >> b;
    out[1] = (F(d07, c1) + F(d16, c3) + F(d25, c5) + F(d34, c7)) >> b;
    out[3] = (F(d07, c3) - F(d16, c7) - F(d25, c1) - F(d34, c5)) >> b;
    out[5] = (F(d07, c5) - F(d16, c1) + F(d25, c7) + F(d34, c3)) >> b;
    out[7] = (F(d07, c7) - F(d16, c5) + F(d25, c3) - F(d34, c1)) >> b;
}

// Index 0 of quant, dc and ac serves the first component and index 1 serves both colour
// components, while each component has its own predictor. Predictors and bits run on through the
// whole scan, so one object encodes exactly one image.
struct ReferenceJpeg {
    int components, sampling, mcu;
    uint8_t quant[2][64];
    std::vector<Code> dc[2], ac[2];
    int predictor[3] = {};
    BitWriter bits;

    void Block(const int* samples, int component)
    {
        int table = component ? 1 : 0;
        int work[64], coef[64];
        // Transforms column x and stores the result as row x of work, which leaves the block
        // transposed. The second pass again reads with stride 8, so coef ends up in natural order,
        // with vertical frequency as the row.
        for (int x = 0; x < 8; ++x)
            Transform8(samples + x, 8, work + 8 * x, 2, 4);
        for (int k = 0; k < 8; ++k)
            Transform8(work + k, 8, coef + 8 * k, 1, 3);
        for (int i = 0; i < 64; ++i) {
            coef[i] /= quant[table][i];   // truncates toward zero
            // The AC limit of 1023 keeps sizeOf at 10 or below, so the size fits the low four bits
            // of the run and size symbol.
            coef[i] = std::clamp(coef[i], i ? -1023 : -2047, i ? 1023 : 2047);
        }
        auto sizeOf = [](int v) { int s = 0; for (int a = std::abs(v); a; a >>= 1) ++s; return s; };
        // A positive value is written as it is and a negative one as the low bits of v - 1, so the
        // first bit tells the sign. With s = 3, 5 becomes 101 and -5 becomes 010.
        auto low = [](int v, int s) { return uint32_t(v < 0 ? v - 1 : v) & ((1u << s) - 1); };
        // The difference is taken between quantised and clamped values, the ones a decoder can
        // rebuild.
        int diff = coef[0] - predictor[component];
        predictor[component] = coef[0];
        int s = sizeOf(diff);
        bits.Put(dc[table][s].code, dc[table][s].size);
        bits.Put(low(diff, s), s);
        int run = 0;
        for (int k = 1; k < 64; ++k) {
            int v = coef[kZigzagToNatural[k]];
            if (v == 0) {
                // A zero in the last place means that the open run reaches the end of the block,
                // so one end-of-block code replaces it. A block whose last coefficient is not zero
                // gets no such code.
                if (k == 63)
                    bits.Put(ac[table][0].code, ac[table][0].size);
                else
                    ++run;
                continue;
            }
            // Symbol 0xF0 stands for sixteen zeros and is only sent once a nonzero value follows.
            // A run of 35 gives two of them and leaves 3 for the symbol below.
            for (; run >= 16; run -= 16)
                bits.Put(ac[table][0xF0].code, ac[table][0xF0].size);
            s = sizeOf(v);
            // Run in the high four bits, size in the low four: two zeros before -5 give 0x23.
            int sym = run << 4 | s;
            bits.Put(ac[table][sym].code, ac[table][sym].size);
            bits.Put(low(v, s), s);
            run = 0;
        }
    }
};

// Scan data (between SOS and EOI, inclusive of EOI) for a whole image.
Bytes ReferenceScan(const Bytes& pixels, uint32_t width, uint32_t height, bool colour, int quality)
{
    ReferenceJpeg r;
    const QualitySetting& q = kQualities[quality];
    r.components = colour ? 3 : 1;
    // Gray images keep sampling 1 at every quality, including those marked as subsampled.
    r.sampling = colour && q.colourSubsampled ? 2 : 1;
    r.mcu = 8 * r.sampling;
    int divisor = colour ? q.colourDivisor : q.grayDivisor;
    for (int i = 0; i < 64; ++i) {
        // Block divides by these entries, so a divisor in kQualities must not be larger than the
        // smallest table value, or the integer division here would leave a zero.
        r.quant[0][i] = uint8_t(kLuminanceQuant[i] / divisor);
        r.quant[1][i] = uint8_t(kChrominanceQuant[i] / divisor);
    }
    r.dc[0] = Codes(kDcLuminance);
    r.dc[1] = Codes(kDcChrominance);
    r.ac[0] = Codes(kAcLuminance);
    r.ac[1] = Codes(kAcChrominance);

    // Rounds both sides up to whole coding units. A width of 17 becomes 24 with units of 8 and 32
    // with units of 16.
    const uint32_t pw = (width + r.mcu - 1) / r.mcu * r.mcu, ph = (height + r.mcu - 1) / r.mcu * r.mcu;
    // Converted planes; the padding is black (zero samples converted).
    std::vector<int> plane[3];
    for (auto& p : plane)
        p.assign(size_t(pw) * ph, 0);
    for (uint32_t y = 0; y < ph; ++y)
        for (uint32_t x = 0; x < pw; ++x) {
            int px[3] = {0, 0, 0};
            if (x < width && y < height)
                for (int c = 0; c < r.components; ++c)
                    px[c] = pixels[(size_t(y) * width + x) * r.components + c];
            size_t at = size_t(y) * pw + x;
            if (!colour) {
                plane[0][at] = px[0] - 128;
                continue;
            }
            // Each product is rounded on its own, and the sum is eight times the luminance. White
            // gives 610 + 1199 + 231 = 2040, and 2040 >> 3 is 255.
            int s = ((153 * px[0] + 31) >> 6) + ((301 * px[1] + 31) >> 6) + ((58 * px[2] + 31) >> 6);
            int Y = s < 0 ? 0 : s < 2048 ? s >> 3 : 255;
            int cr = (365 * (px[0] - Y) + 31) >> 6, cb = (289 * (px[2] - Y) + 31) >> 6;
            // Without the clamp pure blue would leave the 8-bit range: Y is 28, cb is (289 * 227 +
            // 31) >> 6 = 1025, and 1025 >> 3 is 128. It is held at 127.
            auto C = [](int t) { return t < -1024 ? -128 : t < 1024 ? t >> 3 : 127; };
            plane[0][at] = Y - 128;
            plane[1][at] = C(cb);
            plane[2][at] = C(cr);
        }
    int block[64];
    for (uint32_t my = 0; my < ph; my += r.mcu)
        for (uint32_t mx = 0; mx < pw; mx += r.mcu) {
            // Scan order within a unit is all luminance blocks by rows, then one block for each
            // colour component. Subsampled units therefore hold four blocks of plane 0 and one
            // each of planes 1 and 2.
            for (int by = 0; by < r.sampling; ++by)
                for (int bx = 0; bx < r.sampling; ++bx) {
                    for (int i = 0; i < 64; ++i)
                        block[i] = plane[0][size_t(my + 8 * by + i / 8) * pw + mx + 8 * bx + i % 8];
                    r.Block(block, 0);
                }
            for (int c = 1; c < r.components; ++c) {
                for (int i = 0; i < 64; ++i) {
                    int y = i / 8, x = i % 8;
                    if (r.sampling == 1) {
                        block[i] = plane[c][size_t(my + y) * pw + mx + x];
                    } else {
                        auto at = [&](int dy, int dx) { return plane[c][size_t(my + 2 * y + dy) * pw + mx + 2 * x + dx]; };
                        // The mean of four neighbours is rounded down with no rounding term, so
                        // -1, 0, 0, 0 averages to -1.
                        block[i] = (at(0, 0) + at(0, 1) + at(1, 0) + at(1, 1)) >> 2;
                    }
                }
                r.Block(block, c);
            }
        }
    return r.bits.Finish();
}

struct Segment { uint8_t marker; Bytes body; };

// Markers up to and including SOS; the rest is the scan.
std::vector<Segment> ParseHeader(const Bytes& f, size_t* scanStart)
{
    std::vector<Segment> segments;
    // Skips the two bytes of the start marker, which has no length field.
    size_t at = 2;
    while (at + 4 <= f.size() && f[at] == 0xFF) {
        uint8_t marker = f[at + 1];
        // The stored length is big-endian and counts its own two bytes but not the marker, hence
        // the 2 + length in the end of the body and in the step.
        size_t length = size_t(f[at + 2]) << 8 | f[at + 3];
        segments.push_back({marker, Bytes(f.begin() + at + 4, f.begin() + at + 2 + length)});
        at += 2 + length;
        // Tested after the step forward, so that scanStart lands on the first coded byte. Going on
        // would read scan data as segments.
        if (marker == 0xDA)
            break;
    }
    *scanStart = at;
    return segments;
}

class JpegEncoder : public ::testing::Test {
protected:
    void TearDown() override { DeleteFileA(path_.c_str()); }
    Bytes Write(ImageFileDescriptor& d, const Bytes& pixels, uint32_t blockLines)
    {
        OutputFile out(path_);
        EXPECT_EQ(WriteImage(ff, out.Hfile(), d, pixels, blockLines), kFfOk);
        out.Close();
        return ReadWholeFile(path_);
    }

    WriterDll ff{"GRAVOUT.DLL"};
    std::string path_ = FullPath("encoder.jpg");
};

TEST_F(JpegEncoder, HeaderCarriesTheScaledTablesAndSampling)
{
    for (bool colour : {false, true})
        for (const QualitySetting& q : kQualities) {
            SCOPED_TRACE(testing::Message() << (colour ? "RGB" : "gray") << " quality " << q.quality);
            ImageFileDescriptor d = MakeDescriptor(
                {kFormatJpeg, colour ? kTypeRgb : kTypeGray, 8, 20, 12, uint16_t(q.quality)}, path_);
            Bytes f = Write(d, TestPixels(d), 5);
            ASSERT_GE(f.size(), 4u);
            EXPECT_EQ(f[0], 0xFF);
            EXPECT_EQ(f[1], 0xD8);
            size_t scan = 0;
            std::vector<Segment> s = ParseHeader(f, &scan);
            ASSERT_EQ(s.size(), 6u);
            const uint8_t markers[] = {0xE0, 0xFE, 0xDB, 0xC4, 0xC0, 0xDA};
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(s[i].marker, markers[i]);
            // The density bytes hold 300 as 1, 44 (256 + 44) and 200 as 0, 200, in dots per inch.
            EXPECT_EQ(s[0].body, (Bytes{'J', 'F', 'I', 'F', 0, 1, 0, 1, 1, 44, 0, 200, 0, 0}));
            EXPECT_EQ(std::string(s[1].body.begin(), s[1].body.end()), "Vesk Data System Inc.");

            int divisor = colour ? q.colourDivisor : q.grayDivisor;
            // Each table is one identifier byte and 64 entries in zigzag order, while the
            // constants are in natural order. Both tables share one segment in colour files.
            Bytes dqt = {0};
            for (int k = 0; k < 64; ++k)
                dqt.push_back(uint8_t(kLuminanceQuant[kZigzagToNatural[k]] / divisor));
            if (colour) {
                dqt.push_back(1);
                for (int k = 0; k < 64; ++k)
                    dqt.push_back(uint8_t(kChrominanceQuant[kZigzagToNatural[k]] / divisor));
            }
            EXPECT_EQ(s[2].body, dqt);
            // The 2 adds the length field back. One DC and AC pair takes 208 bytes, so gray has 2
            // + 208 = 210 and colour 2 + 2 * 208 = 418.
            EXPECT_EQ(s[3].body.size() + 2, colour ? 418u : 210u);
            EXPECT_EQ(s[3].body[0], 0x00);

            uint8_t lumaSampling = colour && q.colourSubsampled ? 0x22 : 0x11;
            // Height comes before width in this segment. Each component then has an identifier,
            // its sampling factors and its quantiser table number.
            Bytes sof = {8, 0, 12, 0, 20, uint8_t(colour ? 3 : 1), 1, lumaSampling, 0};
            if (colour)
                sof.insert(sof.end(), {2, 0x11, 1, 3, 0x11, 1});
            EXPECT_EQ(s[4].body, sof);
            Bytes sos = colour ? Bytes{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0} : Bytes{1, 1, 0x00, 0, 63, 0};
            EXPECT_EQ(s[5].body, sos);
        }
}

TEST_F(JpegEncoder, ConstantMidGrayCodesZeroDifferenceAndEndOfBlock)
{
    // Samples of 128 become 0 after the level shift, so every coefficient is zero and the expected
    // bytes do not depend on the quality.
    ImageFileDescriptor d = MakeDescriptor({kFormatJpeg, kTypeGray, 8, 16, 8}, path_);
    Bytes f = Write(d, Bytes(16 * 8, 128), 8);
    size_t scan = 0;
    ParseHeader(f, &scan);
    // Two blocks: DC 00, EOB 1010, twice, then 1-bit padding.
    EXPECT_EQ(Bytes(f.begin() + scan, f.end()), (Bytes{0x28, 0xAF, 0xFF, 0xD9}));
}

TEST_F(JpegEncoder, LinesBeyondTheHeightAreRefusedUnwritten)
{
    OutputFile out(path_);
    ImageFileDescriptor d = MakeDescriptor({kFormatJpeg, kTypeGray, 8, 8, 8}, path_);
    ASSERT_EQ(ff(kCmdBegin, out.Hfile(), &d), kFfOk);
    Bytes lines(8 * 9, 50);
    ImageFileBlock b{0, 0, uint32_t(lines.size()), 8, kModeNextLines, lines.data()};
    // Measured after the begin command, so the comparison below shows that the refused write added
    // nothing to the header.
    size_t headerSize = ReadWholeFile(path_).size();
    EXPECT_EQ(ff(kCmdWrite, out.Hfile(), &b), kFfNoDescriptor);
    EXPECT_EQ(ReadWholeFile(path_).size(), headerSize);
    uint16_t end = 0;
    ff(kCmdEnd, out.Hfile(), &end);
}

TEST_F(JpegEncoder, FilesMatchThePlainEncoding)
{
    struct Case { uint32_t width, height; bool colour; int quality; uint32_t blockLines; };
    // The sizes leave partly filled units at the right and bottom edges, and several block heights
    // are no multiple of 8, so unit rows have to be collected across write commands.
    const Case cases[] = {
        {1, 1, false, 3, 1},  {17, 9, true, 1, 4},    {17, 33, true, 2, 7},  {33, 20, true, 3, 20},
        {40, 17, false, 5, 3}, {64, 48, false, 1, 16}, {23, 31, true, 4, 5},  {9, 40, true, 5, 40},
        {200, 70, true, 1, 9}, {200, 70, false, 2, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.colour ? " RGB" : " gray") << " q"
                                        << c.quality);
        ImageFileDescriptor d = MakeDescriptor(
            {kFormatJpeg, c.colour ? kTypeRgb : kTypeGray, 8, c.width, c.height, uint16_t(c.quality)}, path_);
        Bytes pixels = TestPixels(d, c.width * 31 + c.height);
        // Saturated corners exercise the clamps of the colour conversion.
        for (size_t i = 0; i < std::min<size_t>(pixels.size(), 12); ++i)
            pixels[i] = (i % 2) ? 255 : 0;
        Bytes f = Write(d, pixels, c.blockLines);
        size_t scan = 0;
        ParseHeader(f, &scan);
        Bytes expected = ReferenceScan(pixels, c.width, c.height, c.colour, c.quality);
        EXPECT_EQ(Bytes(f.begin() + scan, f.end()), expected);
    }
}

} // namespace

// BMP, PCX, TGA and PSD layouts; 16-bit samples in the 8-bit-only formats.
#include "writer_harness.h"

#include <gtest/gtest.h>

namespace {

// Small images are written through the library as BMP, PCX, TGA and PSD, and the finished files
// are read back and compared at fixed offsets, with the Le and Be helpers reading integers in the
// byte order of each format. Write leaves the division into blocks to WriteImage, while
// WriteBlocks sends the commands itself and so shows what happens to the caller's buffer. Both
// remember the path for deletion after the test. The integer helpers check no bounds, so the file
// must be long enough for the offsets asked for.
uint16_t Le16(const Bytes& f, size_t at) { return uint16_t(f[at] | f[at + 1] << 8); }
// Low half first: the bytes 36 00 00 00 (hex) read as 54.
uint32_t Le32(const Bytes& f, size_t at) { return uint32_t(Le16(f, at) | Le16(f, at + 2) << 16); }
uint16_t Be16(const Bytes& f, size_t at) { return uint16_t(f[at] << 8 | f[at + 1]); }
// High half first: the bytes 00 00 03 00 (hex) read as 768.
uint32_t Be32(const Bytes& f, size_t at) { return uint32_t(Be16(f, at) << 16 | Be16(f, at + 2)); }

class RasterWriters : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const auto& p : paths_)
            DeleteFileA(p.c_str());
    }
    Bytes Write(ImageFileDescriptor& d, const Bytes& pixels, uint32_t blockLines)
    {
        OutputFile out(d.path);
        // Registered before any command is sent, so the file is deleted even when a check fails.
        paths_.push_back(d.path);
        EXPECT_EQ(WriteImage(ff, out.Hfile(), d, pixels, blockLines), kFfOk);
        out.Close();
        return ReadWholeFile(d.path);
    }
    // Writes blocks of the given line counts straight from the caller's buffer.
    Bytes WriteBlocks(ImageFileDescriptor& d, Bytes& pixels, std::vector<uint32_t> blocks)
    {
        OutputFile out(d.path);
        paths_.push_back(d.path);
        EXPECT_EQ(ff(kCmdBegin, out.Hfile(), &d), kFfOk);
        // Here y counts the lines already sent and gives both the position in the block and the
        // offset into pixels, so the line counts must not add up to more than the buffer holds.
        uint32_t bpl = BytesPerLine(d), y = 0;
        for (uint32_t lines : blocks) {
            ImageFileBlock b{0, int32_t(y), lines * bpl, bpl, kModeNextLines, pixels.data() + size_t(y) * bpl};
            EXPECT_EQ(ff(kCmdWrite, out.Hfile(), &b), kFfOk);
            y += lines;
        }
        uint16_t end = 0;
        EXPECT_EQ(ff(kCmdEnd, out.Hfile(), &end), kFfOk);
        out.Close();
        return ReadWholeFile(d.path);
    }

    WriterDll ff{"GRAVOUT.DLL"};
    std::vector<std::string> paths_;
};

TEST_F(RasterWriters, BmpRowsArePaddedBottomUpAndBgr)
{
    ImageFileDescriptor d = MakeDescriptor({kFormatBmp, kTypeRgb, 8, 5, 25}, FullPath("rows.bmp"));
    Bytes pixels = TestPixels(d);
    Bytes f = Write(d, pixels, 10);   // blocks of 10, 10 and 5 lines
    // Five pixels take 15 bytes, and BMP rows are padded to a multiple of four.
    const uint32_t row = 16;
    ASSERT_EQ(f.size(), 54u + row * 25);
    EXPECT_EQ(Le16(f, 0), 0x4D42);
    EXPECT_EQ(Le32(f, 2), f.size());
    EXPECT_EQ(Le32(f, 10), 54u);
    EXPECT_EQ(Le32(f, 14), 40u);
    EXPECT_EQ(Le32(f, 18), 5u);
    EXPECT_EQ(Le32(f, 22), 25u);
    EXPECT_EQ(Le16(f, 26), 1);
    EXPECT_EQ(Le16(f, 28), 24);
    EXPECT_EQ(Le32(f, 30), 0u);
    EXPECT_EQ(Le32(f, 34), row * 25);
    // Dots per inch become dots per metre by integer division plus one: 3000000 / 254 is 11811, so
    // 11812 is stored, and 200 gives 7874 + 1 = 7875.
    EXPECT_EQ(Le32(f, 38), 300u * 10000 / 254 + 1);
    EXPECT_EQ(Le32(f, 42), 200u * 10000 / 254 + 1);
    EXPECT_EQ(Le32(f, 46), 0u);
    for (uint32_t k = 0; k < 25; ++k) {
        const uint8_t* fileRow = f.data() + 54 + k * row;
        const uint8_t* line = pixels.data() + (24 - k) * 15;
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(fileRow[3 * x], line[3 * x + 2]);
            EXPECT_EQ(fileRow[3 * x + 1], line[3 * x + 1]);
            EXPECT_EQ(fileRow[3 * x + 2], line[3 * x]);
        }
        EXPECT_EQ(fileRow[15], 0) << "padding of row " << k;
    }
}

TEST_F(RasterWriters, BmpCarriesThePalette)
{
    PaletteBlock colours(ColourTable());
    ImageFileDescriptor d = MakeDescriptor({kFormatBmp, kTypeIndexed, 8, 3, 2}, FullPath("palette.bmp"));
    AttachPalette(d, colours, 256);
    Bytes f = Write(d, TestPixels(d), 2);
    // Headers of 54 bytes, 256 entries of four bytes, then two rows of three pixels padded to four
    // bytes.
    ASSERT_EQ(f.size(), 54u + 1024 + 4 * 2);
    EXPECT_EQ(Le32(f, 10), 54u + 1024);
    EXPECT_EQ(Le32(f, 46), 256u);
    EXPECT_EQ(Le32(f, 50), 256u);
    std::vector<RGBQUAD> p = ColourTable();
    // The entries are stored exactly as they lie in memory, fourth byte included, so whole
    // RGBQUADs can be compared.
    EXPECT_EQ(memcmp(f.data() + 54, p.data(), 1024), 0);
}

TEST_F(RasterWriters, PcxCodesRunsOfPlaneLines)
{
    struct Case {
        const char* name;
        uint16_t type;
        uint32_t width;
        Bytes line;
        uint16_t bytesPerPlaneLine;
        uint8_t planes;
        Bytes coded;
    };
    // A count byte has its top two bits set and holds up to 63, so 66 equal bytes split into 63
    // (0xFF) and 3 (0xC3). A single 0xC0 would look like a count and needs a run of one, while
    // 0x3F stands alone. Plane lines are filled to an even length by repeating the last pixel: red
    // 1, 1, 9 becomes 1, 1, 9, 9, coded as C2 01 C2 09. No run crosses into the next plane.
    const Case cases[] = {
        {"seven equal bytes padded to eight", kTypeGray, 7, Bytes(7, 0xC5), 8, 1, {0xC8, 0xC5}},
        {"single bytes", kTypeGray, 4, {0x3F, 0xC0, 0x11, 0x11}, 4, 1, {0x3F, 0xC1, 0xC0, 0xC2, 0x11}},
        {"run of 63 then more", kTypeGray, 66, Bytes(66, 0x07), 66, 1, {0xFF, 0x07, 0xC3, 0x07}},
        {"RGB width 3", kTypeRgb, 3, {1, 2, 3, 1, 2, 3, 9, 2, 3}, 4, 3,
         {0xC2, 0x01, 0xC2, 0x09, 0xC4, 0x02, 0xC4, 0x03}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFileDescriptor d = MakeDescriptor({kFormatPcx, c.type, 8, c.width, 1}, FullPath("runs.pcx"));
        Bytes f = Write(d, c.line, 1);
        ASSERT_EQ(f.size(), 128 + c.coded.size());
        EXPECT_EQ(f[0], 10);
        EXPECT_EQ(f[1], 5);
        EXPECT_EQ(f[2], 1);
        EXPECT_EQ(f[3], 8);
        // The header stores the last column and line instead of the size, so a height of one is
        // stored as 0.
        EXPECT_EQ(Le16(f, 8), c.width - 1);
        EXPECT_EQ(Le16(f, 10), 0);
        EXPECT_EQ(Le16(f, 12), 300);
        EXPECT_EQ(Le16(f, 14), 200);
        EXPECT_EQ(f[65], c.planes);
        EXPECT_EQ(Le16(f, 66), c.bytesPerPlaneLine);
        // The palette field says 2 for gray and 1 for colour.
        EXPECT_EQ(Le16(f, 68), c.type == kTypeGray ? 2 : 1);
        EXPECT_EQ(Bytes(f.begin() + 128, f.end()), c.coded);
    }
}

// CMYK PCX has no outside reader: decode it here.
TEST_F(RasterWriters, PcxCmykDecodesToTheInput)
{
    ImageFileDescriptor d = MakeDescriptor({kFormatPcx, kTypeCmyk, 8, 11, 9}, FullPath("cmyk.pcx"));
    Bytes pixels = TestPixels(d);
    Bytes f = Write(d, pixels, 4);
    ASSERT_EQ(f[65], 4);
    uint32_t perPlane = Le16(f, 66);
    ASSERT_EQ(perPlane, 12u);
    Bytes decoded;
    size_t at = 128;
    while (at < f.size()) {
        uint8_t v = f[at++];
        // Values from 0xC0 up are counts for the byte after them; lower ones are literal pixels.
        if (v >= 0xC0) {
            decoded.insert(decoded.end(), v - 0xC0, f[at++]);
        } else {
            decoded.push_back(v);
        }
    }
    ASSERT_EQ(decoded.size(), size_t(9) * 4 * perPlane);
    // Each line is stored as four plane lines of 12 bytes, while the input has 44 interleaved
    // bytes per line. The loop stops at 11 and leaves the padding byte of each plane line
    // unchecked.
    for (uint32_t y = 0; y < 9; ++y)
        for (uint32_t p = 0; p < 4; ++p)
            for (uint32_t x = 0; x < 11; ++x)
                EXPECT_EQ(decoded[(y * 4 + p) * perPlane + x], pixels[y * 44 + x * 4 + p]);
}

TEST_F(RasterWriters, PcxPaletteTrailer)
{
    PaletteBlock colours(ColourTable());
    ImageFileDescriptor d = MakeDescriptor({kFormatPcx, kTypeIndexed, 8, 2, 1}, FullPath("trailer.pcx"));
    AttachPalette(d, colours, 256);
    Bytes f = Write(d, {5, 6}, 1);
    ASSERT_GE(f.size(), 769u + 128);
    // Found from the end of the file, because the length of the coded pixels depends on their
    // runs. The trailer is a marker byte of 12 and 256 colours of three bytes.
    size_t trailer = f.size() - 769;
    EXPECT_EQ(f[trailer], 12);
    std::vector<RGBQUAD> p = ColourTable();
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(f[trailer + 1 + 3 * i], p[i].rgbRed);
        EXPECT_EQ(f[trailer + 2 + 3 * i], p[i].rgbGreen);
        EXPECT_EQ(f[trailer + 3 + 3 * i], p[i].rgbBlue);
    }
}

TEST_F(RasterWriters, TgaHeaderAndSwappedCallerBuffer)
{
    ImageFileDescriptor d = MakeDescriptor({kFormatTga, kTypeRgb, 8, 2, 2}, FullPath("swap.tga"));
    Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Bytes f = WriteBlocks(d, pixels, {1, 1});
    const Bytes swapped = {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10};
    // The writer reverses red and blue in the caller's own buffer, so after a write command that
    // memory holds BGR. Callers that still need the original pixels must keep a copy.
    EXPECT_EQ(pixels, swapped);
    // Type 2 is uncompressed true colour, followed by width 2, height 2 and 24 bits. The 0x20
    // marks the top line as the first, which is why the pixel data below follows the input order
    // of lines.
    const Bytes header = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0x20};
    ASSERT_EQ(f.size(), 18u + 12);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 18), header);
    EXPECT_EQ(Bytes(f.begin() + 18, f.end()), swapped);

    PaletteBlock colours(ColourTable());
    ImageFileDescriptor di = MakeDescriptor({kFormatTga, kTypeIndexed, 8, 2, 1}, FullPath("map.tga"));
    AttachPalette(di, colours, 256);
    Bytes fi = Write(di, {0, 255}, 1);
    ASSERT_EQ(fi.size(), 18u + 768 + 2);
    EXPECT_EQ(fi[1], 1);
    EXPECT_EQ(fi[2], 1);
    EXPECT_EQ(Le16(fi, 5), 256);
    EXPECT_EQ(fi[7], 24);
    EXPECT_EQ(fi[16], 8);
    std::vector<RGBQUAD> p = ColourTable();
    // Checks the last entry of the map, at 18 + 765, so a map cut short or shifted would show.
    EXPECT_EQ(fi[18 + 3 * 255], p[255].rgbBlue);
    EXPECT_EQ(fi[18 + 3 * 255 + 1], p[255].rgbGreen);
    EXPECT_EQ(fi[18 + 3 * 255 + 2], p[255].rgbRed);
}

TEST_F(RasterWriters, PsdPlanesAreBigEndianAndPlacedByLine)
{
    const uint32_t width = 3, height = 25;
    ImageFileDescriptor d = MakeDescriptor({kFormatPsd, kTypeRgb, 16, width, height}, FullPath("planes.psd"));
    Bytes pixels = TestPixels(d);
    Bytes f = Write(d, pixels, 10);
    // The pixel offset adds up as 26 bytes of header, an empty colour section of 4, resources of 4
    // + 28, a layer length of 4 and a compression field of 2.
    const uint32_t h = 68;
    ASSERT_EQ(f.size(), h + 3 * height * width * 2);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "8BPS");
    EXPECT_EQ(Be16(f, 4), 1);
    EXPECT_EQ(Be16(f, 12), 3);
    EXPECT_EQ(Be32(f, 14), height);
    EXPECT_EQ(Be32(f, 18), width);
    EXPECT_EQ(Be16(f, 22), 16);
    EXPECT_EQ(Be16(f, 24), 3);
    EXPECT_EQ(Be32(f, 26), 0u);
    EXPECT_EQ(Be32(f, 30), 28u);
    EXPECT_EQ(std::string(f.begin() + 34, f.begin() + 38), "8BIM");
    EXPECT_EQ(Be16(f, 38), 1005);
    EXPECT_EQ(Be32(f, 42), 16u);
    // Resolutions are fixed-point numbers with 16 bits on each side of the point; only the whole
    // part is read here.
    EXPECT_EQ(Be16(f, 46), 300);
    EXPECT_EQ(Be16(f, 50), 1);
    EXPECT_EQ(Be16(f, 54), 200);
    EXPECT_EQ(Be32(f, 62), 0u);
    EXPECT_EQ(Be16(f, 66), 0);
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t y = 10; y < 20; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                size_t at = h + (c * height + y) * 2 * width + 2 * x;
                // An input pixel takes six bytes with the low byte of each sample first; the file
                // wants the high byte first, hence the crossed indices below.
                size_t in = (y * width + x) * 6 + 2 * c;
                EXPECT_EQ(f[at], pixels[in + 1]);
                EXPECT_EQ(f[at + 1], pixels[in]);
            }
}

TEST_F(RasterWriters, PsdBitmapIsInvertedAndIndexedCarriesPlanarMap)
{
    ImageFileDescriptor d = MakeDescriptor({kFormatPsd, kTypeBilevel, 1, 12, 2}, FullPath("bitmap.psd"));
    Bytes f = Write(d, {0x0F, 0xF0, 0xFF, 0x00}, 1);
    ASSERT_EQ(f.size(), 68u + 4);
    EXPECT_EQ(Be16(f, 24), 0);
    // Every bit is inverted, including the four unused ones that fill a line of 12 pixels to two
    // bytes: 0xF0 becomes 0x0F.
    EXPECT_EQ(Bytes(f.begin() + 68, f.end()), (Bytes{0xF0, 0x0F, 0x00, 0xFF}));

    PaletteBlock colours(ColourTable());
    ImageFileDescriptor di = MakeDescriptor({kFormatPsd, kTypeIndexed, 8, 2, 1}, FullPath("indexed.psd"));
    AttachPalette(di, colours, 256);
    Bytes fi = Write(di, {7, 9}, 1);
    ASSERT_EQ(fi.size(), 68u + 768 + 2);
    EXPECT_EQ(Be32(fi, 26), 768u);
    std::vector<RGBQUAD> p = ColourTable();
    // The map begins right after its length at offset 26 and is stored as 256 reds, then 256
    // greens, then 256 blues. Everything behind it moves up by 768.
    EXPECT_EQ(fi[30 + 7], p[7].rgbRed);
    EXPECT_EQ(fi[30 + 256 + 7], p[7].rgbGreen);
    EXPECT_EQ(fi[30 + 512 + 7], p[7].rgbBlue);
    EXPECT_EQ(Be32(fi, 30 + 768), 28u);
}

// 16-bit samples in BMP, PCX, TGA and JPEG: the file equals the one written
// from the high bytes as 8-bit samples.
TEST_F(RasterWriters, SixteenBitSamplesStoreTheirHighBytes)
{
    PaletteBlock ramp(GrayRamp());
    struct Case { uint16_t format; uint16_t type; };
    const Case cases[] = {
        {kFormatBmp, kTypeGray}, {kFormatPcx, kTypeGray}, {kFormatTga, kTypeGray}, {kFormatJpeg, kTypeGray},
        {kFormatBmp, kTypeRgb}, {kFormatPcx, kTypeRgb}, {kFormatTga, kTypeRgb}, {kFormatJpeg, kTypeRgb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " type " << c.type);
        // A width of 21 needs padding in BMP and PCX rows, and 10 lines in blocks of 3 leave a
        // short last block. The final 2 is the quality, at which JPEG subsamples the colour of the
        // RGB case.
        ImageFileDescriptor wide = MakeDescriptor({c.format, c.type, 16, 21, 10, 2}, FullPath("wide.img"));
        ImageFileDescriptor narrow = MakeDescriptor({c.format, c.type, 8, 21, 10, 2}, FullPath("narrow.img"));
        if (c.type == kTypeGray) {
            wide.paletteEntries = narrow.paletteEntries = 256;
            wide.palette = narrow.palette = ramp.Handle();
        }
        Bytes samples = TestPixels(wide);
        Bytes high(samples.size() / 2);
        // Samples lie low byte first, so the high byte of sample i is at 2 * i + 1.
        for (size_t i = 0; i < high.size(); ++i)
            high[i] = samples[2 * i + 1];
        Bytes fromWide = Write(wide, samples, 3);
        Bytes fromNarrow = Write(narrow, high, 3);
        // Two empty results would compare equal, so this check keeps the comparison below from
        // passing on nothing.
        EXPECT_FALSE(fromWide.empty());
        EXPECT_EQ(fromWide, fromNarrow);
    }
}

} // namespace

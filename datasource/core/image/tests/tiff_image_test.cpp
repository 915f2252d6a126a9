/*
 * Tests UTiffImage and UImageList against files made in memory. MakeTiff turns an Image
 * description into a TiffWriter holding pixel blocks and directory entries; a test may change that
 * writer, and Finish lays out the bytes that the fixture's Write puts on disk for a reader to
 * open. Expected pixels come from the same Image, so lines read back are compared with slices of
 * Pixels. Blocks must be appended before Finish, because the directory goes behind them and its
 * offset into the header.
 */
#include "image/tiff_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Overwrites bytes already in the vector and does not grow it, so at + 2 must not exceed its size.
// The low byte goes first: 0x0102 is stored as 02 01.
void PutLe16(std::vector<uint8_t>& out, size_t at, uint16_t v)
{
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

void PutLe32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}

constexpr uint16_t kShort = 3, kLong = 4, kRational = 5;

// Builds a little-endian TIFF: header, data blocks, then the directory.
class TiffWriter {
public:
    // value holds the data itself when it fits in four bytes and otherwise the offset from Append.
    // The writer does not check which, so the caller must choose.
    struct Entry { uint16_t tag, type; uint32_t count, value; };

    // The header's eight bytes are reserved at once, so offsets from Append count from the start
    // of the file. Bytes 4 to 7 stay zero until Finish fills in the directory's offset.
    TiffWriter() : bytes(8, 0)
    {
        PutLe16(bytes, 0, 0x4949);
        PutLe16(bytes, 2, 42);
    }

    uint32_t Append(const std::vector<uint8_t>& data)
    {
        const uint32_t at = uint32_t(bytes.size());
        bytes.insert(bytes.end(), data.begin(), data.end());
        return at;
    }

    uint32_t AppendLe32s(const std::vector<uint32_t>& values)
    {
        std::vector<uint8_t> data(values.size() * 4);
        for (size_t i = 0; i < values.size(); ++i)
            PutLe32(data, 4 * i, values[i]);
        return Append(data);
    }

    // Replaces an entry with the same tag, so a test can alter one field of a MakeTiff writer
    // without leaving a duplicate.
    void Set(uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
    {
        Remove(tag);
        entries.push_back({tag, type, count, value});
    }

    void Remove(uint16_t tag)
    {
        std::erase_if(entries, [tag](const Entry& e) { return e.tag == tag; });
    }

    // Works on copies and leaves the writer as it was, so a damage case can change an entry and
    // call it again. The directory is a 2-byte count, 12 bytes an entry and a 4-byte link: 11
    // entries take 2 + 132 + 4 = 138 bytes.
    std::vector<uint8_t> Finish() const
    {
        std::vector<uint8_t> out = bytes;
        const size_t ifd = out.size();
        out.resize(ifd + 2 + entries.size() * 12 + 4, 0);
        PutLe32(out, 4, uint32_t(ifd));
        PutLe16(out, ifd, uint16_t(entries.size()));
        // TIFF wants directory entries in ascending tag order, whereas Set adds them in call
        // order.
        std::vector<Entry> sorted = entries;
        std::sort(sorted.begin(), sorted.end(),
                  [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        for (size_t i = 0; i < sorted.size(); ++i) {
            const size_t at = ifd + 2 + 12 * i;
            PutLe16(out, at, sorted[i].tag);
            PutLe16(out, at + 2, sorted[i].type);
            PutLe32(out, at + 4, sorted[i].count);
            PutLe32(out, at + 8, sorted[i].value);
        }
        PutLe32(out, ifd + 2 + sorted.size() * 12, nextDirectory);
        return out;
    }

    std::vector<uint8_t> bytes;
    std::vector<Entry> entries;
    // Written behind the last entry. Zero ends the chain of directories; another value makes the
    // reader refuse the file.
    uint32_t nextDirectory = 0;
};

struct Image {
    uint32_t width = 100;
    uint32_t length = 5;
    uint16_t samples = 3;
    uint32_t rowsPerStrip = 0;  // 0: one strip, no rows-per-strip tag
    uint32_t resolution[2] = {300, 1};
    uint16_t unit = 2;

    uint32_t BytesPerLine() const { return width * samples; }
    std::vector<uint8_t> Pixels() const
    {
        std::vector<uint8_t> p(size_t(BytesPerLine()) * length);
        // i * 13 alone would repeat after 256 bytes; i / 251 shifts the pattern, so data from a
        // wrong offset is unlikely to match. Byte 0 is 0, while byte 256 is 3328 + 1, cut to 1.
        for (size_t i = 0; i < p.size(); ++i)
            p[i] = uint8_t(i * 13 + i / 251);
        return p;
    }
};

// An 8-bit chunky image; several strips are stored last strip first, so
// only the offsets can find them.
TiffWriter MakeTiff(const Image& image)
{
    TiffWriter w;
    const std::vector<uint8_t> pixels = image.Pixels();
    const uint32_t lineBytes = image.BytesPerLine();
    w.Set(256, kLong, 1, image.width);
    w.Set(257, kLong, 1, image.length);
    // Three or four 16-bit values do not fit in the entry's four bytes, so they go into a block,
    // whose last pair is unused with three samples. Otherwise a single 8 sits in the entry itself.
    if (image.samples > 2)
        w.Set(258, kShort, image.samples, w.Append(std::vector<uint8_t>{8, 0, 8, 0, 8, 0, 8, 0}));
    else
        w.Set(258, kShort, 1, 8);
    w.Set(259, kShort, 1, 1);
    w.Set(262, kShort, 1, image.samples == 4 ? 5 : image.samples == 3 ? 2 : 1);
    w.Set(277, kShort, 1, image.samples);
    w.Set(282, kRational, 1, w.AppendLe32s({image.resolution[0], image.resolution[1]}));
    w.Set(283, kRational, 1, w.AppendLe32s({image.resolution[0], image.resolution[1]}));
    w.Set(296, kShort, 1, image.unit);

    if (image.rowsPerStrip == 0) {
        w.Set(273, kLong, 1, w.Append(pixels));
        w.Set(279, kLong, 1, uint32_t(pixels.size()));
        return w;
    }
    const uint32_t strips = (image.length + image.rowsPerStrip - 1) / image.rowsPerStrip;
    std::vector<uint32_t> offsets(strips), counts(strips);
    // Testing before the decrement lets the unsigned k reach 0 without wrapping. For 40 lines of
    // 300 bytes at 16 a strip, strip 2 goes to offset 32, strip 1 to 2432 and strip 0 to 7232.
    for (uint32_t k = strips; k-- > 0;) {
        const uint32_t first = k * image.rowsPerStrip;
        const uint32_t rows = std::min(image.rowsPerStrip, image.length - first);
        offsets[k] = w.Append(std::vector<uint8_t>(pixels.begin() + size_t(first) * lineBytes,
                                                   pixels.begin() + size_t(first + rows) * lineBytes));
        counts[k] = rows * lineBytes;
    }
    w.Set(273, kLong, strips, w.AppendLe32s(offsets));
    w.Set(278, kLong, 1, image.rowsPerStrip);
    w.Set(279, kLong, strips, w.AppendLe32s(counts));
    return w;
}

// Gives the tests a scratch file in the working directory. Its name comes from the running test,
// so tests do not overwrite one another's file, and TearDown deletes it afterwards.
class TiffFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = std::string("tiff_") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".tif";
    }
    void TearDown() override { std::remove(path.c_str()); }

    void Write(const std::vector<uint8_t>& bytes) const
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // A failed read is recorded but does not stop the test; the 0xEE filling then makes
    // undelivered bytes stand out in the comparison.
    std::vector<uint8_t> Lines(UTiffImage& tiff, int32_t first, uint32_t bytes)
    {
        std::vector<uint8_t> out(bytes, 0xEE);
        EXPECT_TRUE(tiff.ReadLines(first, out.data(), bytes)) << "line " << first;
        return out;
    }

    static std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t n)
    {
        return std::vector<uint8_t>(v.begin() + from, v.begin() + from + n);
    }

    std::string path;
};

TEST_F(TiffFile, SingleStripReadsLinesAtTheirOffsets)
{
    Image image;  // 100 pixels of 3 samples: 300 bytes a line
    Write(MakeTiff(image).Finish());
    const std::vector<uint8_t> pixels = image.Pixels();

    UTiffImage tiff(path.c_str());
    ASSERT_TRUE(tiff.IsValid());
    EXPECT_EQ(tiff.Width(), 100u);
    EXPECT_EQ(tiff.Length(), 5u);
    EXPECT_EQ(tiff.SamplesPerPixel(), 3);
    EXPECT_EQ(tiff.BitsPerSample(), 8);
    EXPECT_EQ(tiff.BytesPerLine(), 300u);
    EXPECT_EQ(tiff.StripCount(), 1);

    EXPECT_EQ(Lines(tiff, 2, 300), Slice(pixels, 600, 300));
    EXPECT_EQ(Lines(tiff, 0, 1500), pixels);
    EXPECT_EQ(Lines(tiff, 4, 300), Slice(pixels, 1200, 300));

    // Past the image's data the read comes up short; past its lines nothing is read.
    std::vector<uint8_t> tooFar(600 + 100000);
    // The request must outrun the whole file, directory included, for ReadAt to come up short.
    EXPECT_FALSE(tiff.ReadLines(4, tooFar.data(), 600 + 100000));
    EXPECT_FALSE(tiff.ReadLines(5, tooFar.data(), 300));
}

TEST_F(TiffFile, SeveralStripsAreFoundByRowsPerStrip)
{
    Image image;
    image.length = 40;
    image.rowsPerStrip = 16;  // strips of 16, 16 and 8 lines
    Write(MakeTiff(image).Finish());
    const std::vector<uint8_t> pixels = image.Pixels();

    UTiffImage tiff(path.c_str());
    ASSERT_TRUE(tiff.IsValid());
    EXPECT_EQ(tiff.StripCount(), 3);
    EXPECT_EQ(tiff.RowsPerStrip(), 16u);

    EXPECT_EQ(Lines(tiff, 17, 300), Slice(pixels, 17 * 300, 300));
    EXPECT_EQ(Lines(tiff, 39, 300), Slice(pixels, 39 * 300, 300));
    EXPECT_EQ(Lines(tiff, 0, 300), Slice(pixels, 0, 300));
    // Across both strip boundaries in one call, ending in a part line.
    EXPECT_EQ(Lines(tiff, 10, 25 * 300 + 7), Slice(pixels, 10 * 300, 25 * 300 + 7));
    EXPECT_EQ(Lines(tiff, 0, 40 * 300), pixels);

    // Lines past the last one have no strip.
    std::vector<uint8_t> buffer(600);
    EXPECT_FALSE(tiff.ReadLines(39, buffer.data(), 600));
    EXPECT_FALSE(tiff.ReadLines(40, buffer.data(), 300));
    EXPECT_FALSE(tiff.ReadLines(-1, buffer.data(), 300));
}

TEST_F(TiffFile, ResolutionUnitsAndRationals)
{
    struct Case { uint32_t numerator, denominator; uint16_t unit; uint32_t ppi; };
    const Case cases[] = {
        {300, 1, 2, 300},
        {118, 1, 3, 299},  // trunc(118 × 2.54)
        {600, 2, 2, 300},
        {1200, 1, 1, 1200},
        {1000, 3, 3, 845},  // trunc(333 × 2.54)
    };
    for (const Case& c : cases) {
        Image image;
        image.resolution[0] = c.numerator;
        image.resolution[1] = c.denominator;
        image.unit = c.unit;
        Write(MakeTiff(image).Finish());
        UTiffImage tiff(path.c_str());
        ASSERT_TRUE(tiff.IsValid()) << c.numerator << "/" << c.denominator;
        EXPECT_EQ(tiff.XResolution(), c.ppi) << c.numerator << "/" << c.denominator;
        EXPECT_EQ(tiff.YResolution(), c.ppi) << c.numerator << "/" << c.denominator;
    }
}

TEST_F(TiffFile, FourSampleImageReadsInverted)
{
    Image image;
    image.samples = 4;
    image.length = 6;
    image.rowsPerStrip = 4;
    Write(MakeTiff(image).Finish());
    const std::vector<uint8_t> pixels = image.Pixels();

    UTiffImage tiff(path.c_str());
    ASSERT_TRUE(tiff.IsValid());
    EXPECT_EQ(tiff.BytesPerLine(), 400u);
    std::vector<uint8_t> expected = Slice(pixels, 3 * 400, 2 * 400);
    for (uint8_t& b : expected)
        b = uint8_t(255 - b);
    EXPECT_EQ(Lines(tiff, 3, 800), expected);
}

TEST_F(TiffFile, GrayAndLineArtBytesPerLine)
{
    Image gray;
    gray.samples = 1;
    gray.width = 33;
    Write(MakeTiff(gray).Finish());
    {
        UTiffImage tiff(path.c_str());
        ASSERT_TRUE(tiff.IsValid());
        EXPECT_EQ(tiff.BytesPerLine(), 33u);
    }

    // One bit a sample: (33 + 7) / 8 bytes.
    TiffWriter w = MakeTiff(gray);
    // Replaces the 8 set by MakeTiff. The stored data stays 165 bytes long, more than the 5 lines
    // of 5 bytes now expected, so the strip check still passes.
    w.Set(258, kShort, 1, 1);
    Write(w.Finish());
    UTiffImage lineArt(path.c_str());
    ASSERT_TRUE(lineArt.IsValid());
    EXPECT_EQ(lineArt.BytesPerLine(), 5u);
}

TEST_F(TiffFile, BigEndianFileIsRefused)
{
    std::vector<uint8_t> bytes = MakeTiff(Image()).Finish();
    bytes[0] = bytes[1] = 'M';
    std::swap(bytes[2], bytes[3]);
    Write(bytes);
    UTiffImage tiff(path.c_str());
    EXPECT_FALSE(tiff.IsValid());
    uint8_t line[300];
    EXPECT_FALSE(tiff.ReadLines(0, line, 300));
}

TEST_F(TiffFile, DamagedHeadersAreRefused)
{
    // damage receives the writer and the finished bytes. A case either changes the writer and
    // builds the bytes anew or patches them in place; what it leaves in bytes is written to disk.
    // The lambdas capture nothing, which lets them convert to a plain function pointer.
    struct Case {
        const char* name;
        void (*damage)(TiffWriter&, std::vector<uint8_t>& bytes);
    };
    const Case cases[] = {
        {"magic 43", [](TiffWriter&, std::vector<uint8_t>& b) { PutLe16(b, 2, 43); }},
        {"second image", [](TiffWriter& w, std::vector<uint8_t>& b) {
             w.nextDirectory = 8;
             b = w.Finish();
         }},
        {"no width", [](TiffWriter& w, std::vector<uint8_t>& b) { w.Remove(256); b = w.Finish(); }},
        {"no length", [](TiffWriter& w, std::vector<uint8_t>& b) { w.Remove(257); b = w.Finish(); }},
        {"no strip offsets", [](TiffWriter& w, std::vector<uint8_t>& b) {
             w.Remove(273);
             b = w.Finish();
         }},
        {"rows per strip 0", [](TiffWriter& w, std::vector<uint8_t>& b) {
             w.Set(278, kLong, 1, 0);
             b = w.Finish();
         }},
        {"no rows per strip with several strips", [](TiffWriter& w, std::vector<uint8_t>& b) {
             // Leaves rowsPerStrip at 0, which is accepted for a single strip but not for three.
             w.Remove(278);
             b = w.Finish();
         }},
        {"fewer strips than lines need", [](TiffWriter& w, std::vector<uint8_t>& b) {
             w.Set(278, kLong, 1, 8);  // 40 lines need 5 strips of 8
             b = w.Finish();
         }},
        {"strip beyond the file", [](TiffWriter& w, std::vector<uint8_t>& b) {
             w.Set(273, kLong, 3, w.AppendLe32s({8, 0x7FFFFF00u, 8}));
             b = w.Finish();
         }},
        {"strip runs past the end", [](TiffWriter& w, std::vector<uint8_t>& b) {
             // Strip 2 starts inside the file but does not end there. The writer holds 12056 bytes
             // here, so the strip starts at 12156; the finished file has 12218 bytes, and 8 lines
             // need 2400.
             const uint32_t last = uint32_t(w.bytes.size()) - 100;
             w.Set(273, kLong, 3, w.AppendLe32s({8, 8, last + 200}));
             b = w.Finish();
         }},
        {"offset list beyond the file", [](TiffWriter& w, std::vector<uint8_t>& b) {
             w.Set(273, kLong, 3, 0xFFFFFFF0u);
             b = w.Finish();
         }},
        {"strip count too large", [](TiffWriter& w, std::vector<uint8_t>& b) {
             w.Set(273, kLong, 0xFFFFFFFFu, 8);
             b = w.Finish();
         }},
        {"strip count 65536", [](TiffWriter& w, std::vector<uint8_t>& b) {
             // The first count that no longer fits in the 16-bit stripCount, where it would become
             // 0.
             w.Set(273, kLong, 0x10000u, 8);
             b = w.Finish();
         }},
        {"strip count 0", [](TiffWriter& w, std::vector<uint8_t>& b) {
             w.Set(273, kLong, 0, 8);
             b = w.Finish();
         }},
        {"directory beyond the file", [](TiffWriter&, std::vector<uint8_t>& b) {
             PutLe32(b, 4, 0xFFFFFFF0u);
         }},
        {"entry count past the end", [](TiffWriter&, std::vector<uint8_t>& b) {
             // Takes the directory's offset back out of the header to reach the entry count. 65535
             // entries and the link would need 786424 bytes.
             const uint32_t ifd = uint32_t(b[4] | b[5] << 8 | b[6] << 16 | b[7] << 24);
             PutLe16(b, ifd, 0xFFFF);
         }},
        {"resolution beyond the file", [](TiffWriter& w, std::vector<uint8_t>& b) {
             w.Set(282, kRational, 1, 0xFFFFFFF8u);
             b = w.Finish();
         }},
        {"resolution denominator 0", [](TiffWriter& w, std::vector<uint8_t>& b) {
             w.Set(283, kRational, 1, w.AppendLe32s({300, 0}));
             b = w.Finish();
         }},
        {"bits per sample beyond the file", [](TiffWriter& w, std::vector<uint8_t>& b) {
             // Three 16-bit values need six bytes, so the reader takes this value as an offset.
             w.Set(258, kShort, 3, 0x7FFFFFFFu);
             b = w.Finish();
         }},
        {"line wider than the file", [](TiffWriter& w, std::vector<uint8_t>& b) {
             w.Set(256, kLong, 1, 0x80000000u);  // 3 × 8 bits each: wraps 32 bits
             b = w.Finish();
         }},
        {"no samples per pixel", [](TiffWriter& w, std::vector<uint8_t>& b) {
             // Zero samples make the line length (0 + 7) / 8 = 0, which is refused; a missing
             // width ends the same way.
             w.Remove(277);
             b = w.Finish();
         }},
        {"length 0", [](TiffWriter& w, std::vector<uint8_t>& b) {
             w.Set(257, kLong, 1, 0);
             b = w.Finish();
         }},
        {"cut short", [](TiffWriter&, std::vector<uint8_t>& b) { b.resize(7); }},
        {"empty", [](TiffWriter&, std::vector<uint8_t>& b) { b.clear(); }},
    };
    Image image;
    image.length = 40;
    image.rowsPerStrip = 16;
    for (const Case& c : cases) {
        // A fresh writer for each case keeps one kind of damage out of the next.
        TiffWriter w = MakeTiff(image);
        std::vector<uint8_t> bytes = w.Finish();
        c.damage(w, bytes);
        Write(bytes);
        UTiffImage tiff(path.c_str());
        EXPECT_FALSE(tiff.IsValid()) << c.name;
        std::vector<uint8_t> buffer(300 * 40);
        EXPECT_FALSE(tiff.ReadLines(17, buffer.data(), 300)) << c.name;
    }

    UTiffImage missing("no such file.tif");
    EXPECT_FALSE(missing.IsValid());
}

TEST_F(TiffFile, SingleStripWithoutRowsPerStripIsRead)
{
    Image image;
    image.length = 3;
    TiffWriter w = MakeTiff(image);
    // MakeTiff already leaves 278 out for a single strip; removing it here states the condition
    // the test depends on.
    w.Remove(278);
    w.Remove(296);  // no unit either: the rational is taken as it stands
    Write(w.Finish());
    UTiffImage tiff(path.c_str());
    ASSERT_TRUE(tiff.IsValid());
    EXPECT_EQ(tiff.XResolution(), 300u);
    EXPECT_EQ(Lines(tiff, 1, 600), Slice(image.Pixels(), 300, 600));
}

TEST(ImageList, HandsOverEntriesInOrder)
{
    UImageList list;
    EXPECT_EQ(list.GetHostList(), nullptr);

    char path[64] = "C:\\scans\\first.tif";
    list.Add(path, UImageList::kReflective);
    std::strcpy(path, "C:\\scans\\second.tif");  // the list keeps its own copy
    list.Add(path, UImageList::kNegative);
    for (int i = 0; i < 20; ++i)  // growth moves the entries; the pair follows
        list.Add("C:\\scans\\more.tif", UImageList::kTransparency);

    // Fetched after the last Add, so entries points at the array in its final place.
    UscanImageList* pair = list.GetHostList();
    ASSERT_NE(pair, nullptr);
    ASSERT_EQ(pair->count, 22);
    EXPECT_STREQ(pair->entries[0].path, "C:\\scans\\first.tif");
    EXPECT_EQ(pair->entries[0].lightPath, 'R');
    EXPECT_STREQ(pair->entries[1].path, "C:\\scans\\second.tif");
    EXPECT_EQ(pair->entries[1].lightPath, 'N');
    EXPECT_STREQ(pair->entries[21].path, "C:\\scans\\more.tif");
    EXPECT_EQ(pair->entries[21].lightPath, 'T');
}

} // namespace

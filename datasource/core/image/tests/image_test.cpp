/*
 * Exercises UImage from the raw file format through lines, crops and histograms, mostly by
 * comparing its results with values worked out independently in the test. A typical test builds a
 * header, fills an image with patterned bytes, runs one operation and reads the lines back. Create
 * must come before WriteLines, since the lines need an allocated block. File tests share a fixture
 * that gives each test its own path and removes the file afterwards; histogram tests share one
 * with lookup tables and reusable counters. Most headers use 1200 ppi with 1200 origin units per
 * inch, so that one bed unit is one pixel and coordinates can be checked by eye.
 */
#include "image/image.h"
#include "image/rotation_map.h"
#include "msgbox_capture.h"
#include "tone/histogram.h"
#include "tone/lookup_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The line length is in bytes, not pixels: a colour line of 5 pixels needs 15. With the default
// resolution equal to the origin units, frames given in bed units name pixels directly; a test of
// the conversion passes another resolution, such as 300, where 4 bed units make one pixel.
RawImageHeader Header(int32_t mode, int32_t bytesPerLine, int32_t lines, int32_t resolution = 1200,
                      int32_t originX = 0, int32_t originY = 0)
{
    RawImageHeader h = MakeRawImageHeader();
    h.mode = mode;
    h.bitsPerSample = 8;
    h.originUnits = 1200;
    h.originX = originX;
    h.originY = originY;
    h.bytesPerLine = bytesPerLine;
    h.lines = lines;
    h.xResolution = resolution;
    h.yResolution = resolution;
    return h;
}

// Bytes that differ from neighbour to neighbour, so that a shifted or swapped read shows. The i /
// 13 term breaks the repeat the product alone would have every 256 bytes: with seed 1, byte 0 is
// 31 and byte 256 is 50 instead of 31 again.
std::vector<uint8_t> Pattern(size_t n, int seed = 1)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 7 + seed * 31 + i / 13);
    return v;
}

// An image whose lines hold the given bytes.
void Fill(UImage& image, const RawImageHeader& h, const std::vector<uint8_t>& bytes)
{
    // A failed ASSERT returns only from this helper, not from the calling test, which goes on with
    // whatever the image then holds.
    ASSERT_TRUE(image.Create(h));
    ASSERT_TRUE(image.WriteLines(0, bytes.data(), uint32_t(bytes.size())));
}

// Reads the whole image in one call, sized from its own header, so the image must have pixels. The
// check is an EXPECT because ASSERT can't be used in a function that returns a value.
std::vector<uint8_t> AllBytes(const UImage& image)
{
    const RawImageHeader& h = image.Header();
    std::vector<uint8_t> out(size_t(h.bytesPerLine) * size_t(h.lines));
    EXPECT_TRUE(image.ReadLines(0, out.data(), uint32_t(out.size())));
    return out;
}

class RawFile : public ::testing::Test {
protected:
    // The test's name makes the file name, so tests don't meet each other's files. The relative
    // name is made absolute because WriteRawFile refuses a path without a drive.
    void SetUp() override
    {
        // Free space is measured on the drive the path names.
        const std::string name =
            std::string("raw_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
            ".raw";
        char full[MAX_PATH];
        ASSERT_GT(GetFullPathNameA(name.c_str(), MAX_PATH, full, nullptr), 0u);
        path = full;
    }
    // The result is ignored: some tests never create the file, and then there is nothing to
    // delete.
    void TearDown() override { DeleteFileA(path.c_str()); }

    // Binary mode keeps Windows from translating line ends or stopping at a 0x1A byte, both of
    // which occur in pixel data. A file that can't be opened gives an empty vector.
    std::vector<uint8_t> FileBytes() const
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // Truncation lets a loop reuse the path for shorter contents without leaving the tail of the
    // previous case. The stream closes at the end of the function, so the bytes are on file before
    // ReadRawFile opens it.
    void WriteBytes(const std::vector<uint8_t>& bytes) const
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    std::string path;
};

// Stores the low byte first whatever the machine's own order: 1200 becomes B0 04 00 00. The cast
// to unsigned comes before the shift so that negative values split cleanly, −10 into F6 FF FF FF.
// The vector must already reach four bytes past the offset.
void PutLe32(std::vector<uint8_t>& v, size_t at, int32_t value)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = uint8_t(uint32_t(value) >> (8 * i));
}

// A raw file as the format describes it, built byte by byte.
std::vector<uint8_t> RawFileBytes(int32_t bytesPerLine, int32_t lines, size_t pixelBytes)
{
    // The number of pixel bytes is separate from the line length and line count, so that a caller
    // can build files whose size contradicts their header. Offsets 8, 20 and 24 (reserved and
    // origin) stay zero, and the pixels count up from 1.
    std::vector<uint8_t> v(44 + pixelBytes, 0);
    std::memcpy(v.data(), "VESK", 4);
    PutLe32(v, 4, 2);
    PutLe32(v, 12, 8);
    PutLe32(v, 16, 1200);
    PutLe32(v, 28, bytesPerLine);
    PutLe32(v, 32, lines);
    PutLe32(v, 36, 300);
    PutLe32(v, 40, 300);
    for (size_t i = 0; i < pixelBytes; ++i)
        v[44 + i] = uint8_t(i + 1);
    return v;
}

// Compares with literal bytes rather than with a RawImageHeader, so a change in the structure's
// layout or field order fails here even when reading and writing still agree with each other.
TEST_F(RawFile, ScanHeaderIsWrittenByteForByte)
{
    // One square inch of RGB at 300 ppi, 1 inch from the left, 2 from the top.
    UImage image;
    // 300 pixels of three bytes make lines of 900 bytes, and an inch at 300 ppi has 300 of them.
    const std::vector<uint8_t> pixels = Pattern(900 * 300);
    Fill(image, Header(kRawModeColor, 900, 300, 300, 1200, 2400), pixels);
    ASSERT_TRUE(image.WriteRawFile(path.c_str(), true));

    // Each number is stored low byte first: B0 04 is 4 × 256 + 176 = 1200, 60 09 is 2400, 84 03 is
    // 900 and 2C 01 is 300.
    const uint8_t golden[44] = {
        'V', 'E', 'S', 'K', 6, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0,
        0xB0, 0x04, 0, 0, 0xB0, 0x04, 0, 0, 0x60, 0x09, 0, 0,  // 1200, 1200, 2400
        0x84, 0x03, 0, 0, 0x2C, 0x01, 0, 0,                    // 900, 300
        0x2C, 0x01, 0, 0, 0x2C, 0x01, 0, 0};                   // 300, 300
    const std::vector<uint8_t> file = FileBytes();
    ASSERT_EQ(file.size(), 44u + 900u * 300u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 44),
              std::vector<uint8_t>(golden, golden + 44));
    // The lines follow the header at once, with no padding between or after them.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 44, file.end()), pixels);
}

TEST_F(RawFile, RoundTripKeepsHeaderAndLines)
{
    // Constructed as inverted so that the check below can tell a flag lost in the file from one
    // that was never set.
    UImage image(true);
    const std::vector<uint8_t> pixels = Pattern(20);
    Fill(image, Header(kRawModeGray, 10, 2, 150, 600, 900), pixels);
    ASSERT_TRUE(image.WriteRawFile(path.c_str(), false));
    // 44 header bytes and 2 lines of 10.
    EXPECT_EQ(FileBytes().size(), 64u);

    UImage back;
    MessageBoxCapture boxes;
    ASSERT_TRUE(back.ReadRawFile(path.c_str(), true));
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(std::memcmp(&back.Header(), &image.Header(), sizeof(RawImageHeader)), 0);
    EXPECT_EQ(AllBytes(back), pixels);
    EXPECT_FALSE(back.IsInverted());  // the flag is not part of the file

    // A file built from the format's description reads as such.
    WriteBytes(RawFileBytes(3, 4, 12));
    // The image already holds 20 bytes from the first read; a second read has to replace both
    // header and block, here with 3 × 4 = 12 bytes.
    ASSERT_TRUE(back.ReadRawFile(path.c_str(), false));
    EXPECT_EQ(back.Header().bytesPerLine, 3);
    EXPECT_EQ(back.Header().lines, 4);
    EXPECT_EQ(back.Header().xResolution, 300);
    std::vector<uint8_t> expected(12);
    for (int i = 0; i < 12; ++i)
        expected[i] = uint8_t(i + 1);
    EXPECT_EQ(AllBytes(back), expected);
}

// Takes the file by value, so the caller's bytes stay as they are; 36 and 40 are the offsets of
// the two resolutions in the header.
std::vector<uint8_t> WithResolutions(std::vector<uint8_t> file, int32_t x, int32_t y)
{
    PutLe32(file, 36, x);
    PutLe32(file, 40, y);
    return file;
}

// A refused file must leave the earlier image untouched, header and pixels alike. A reader that
// filled in the header or freed the block before its checks were done would fail here.
TEST_F(RawFile, DamagedFilesAreRefusedAndImageKept)
{
    struct Case { const char* name; std::vector<uint8_t> bytes; };
    std::vector<uint8_t> wrongSignature = RawFileBytes(10, 2, 20);
    wrongSignature[3] = 'Q';
    std::vector<uint8_t> cut = RawFileBytes(10, 2, 20);
    // One byte less than a header, so not even the fixed part can be read.
    cut.resize(43);
    // Each case breaks one rule while the rest looks plausible. For the negative sizes, −10 × −2 =
    // 20 matches the 20 pixel bytes, so the signs have to be checked before the product.
    // 0x40000005 × 4 is 2^32 + 20, which is 20 when cut to 32 bits, so the product has to be
    // formed in 64 bits.
    const Case cases[] = {
        {"43 bytes", cut},
        {"wrong signature", wrongSignature},
        {"one byte longer", RawFileBytes(10, 2, 21)},
        {"one byte short", RawFileBytes(10, 2, 19)},
        {"header only, no lines", RawFileBytes(10, 2, 0)},
        // Both sizes negative: their product would match the file.
        {"negative sizes", RawFileBytes(-10, -2, 20)},
        {"negative line length", RawFileBytes(-10, 2, 0)},
        {"zero lines", RawFileBytes(10, 0, 0)},
        {"zero line length", RawFileBytes(0, 5, 0)},
        // 2^30 × 4 wraps to 0 in 32 bits: a bare header would pass.
        {"wrapping size", RawFileBytes(0x40000000, 4, 0)},
        {"wrapping size to 20", RawFileBytes(0x40000005, 4, 20)},
        {"larger than memory", RawFileBytes(0x7FFFFFFF, 0x7FFFFFFF, 0)},
        {"x resolution 0x7FFFFFFF", WithResolutions(RawFileBytes(10, 2, 20), 0x7FFFFFFF, 300)},
        {"y resolution 0x7FFFFFFF", WithResolutions(RawFileBytes(10, 2, 20), 300, 0x7FFFFFFF)},
        {"resolution 0", WithResolutions(RawFileBytes(10, 2, 20), 0, 300)},
        {"negative resolution", WithResolutions(RawFileBytes(10, 2, 20), 300, -300)},
    };

    // The kept image has 6 bytes a line, a length that none of the damaged headers carries, so a
    // header taken over from a bad file is noticed.
    UImage image;
    const std::vector<uint8_t> pixels = Pattern(12);
    Fill(image, Header(kRawModeColor, 6, 2), pixels);
    MessageBoxCapture boxes;
    for (const Case& c : cases) {
        WriteBytes(c.bytes);
        // Messages are asked for in every case, yet the box list is checked to be empty after the
        // loop: damaged content is refused silently, unlike a missing file.
        EXPECT_FALSE(image.ReadRawFile(path.c_str(), true)) << c.name;
        // Stops the test here, since reading the lines back makes no sense once the pixels are
        // gone.
        ASSERT_TRUE(image.HasPixels()) << c.name;
        EXPECT_EQ(image.Header().bytesPerLine, 6) << c.name;
        EXPECT_EQ(AllBytes(image), pixels) << c.name;
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

// The fixture only names the path, and this test never writes to it, so both reads find no file.
// The two calls differ in the message flag alone.
TEST_F(RawFile, MissingFileShowsMessageOnlyWhenAsked)
{
    UImage image;
    MessageBoxCapture boxes;
    EXPECT_FALSE(image.ReadRawFile(path.c_str(), false));
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_FALSE(image.ReadRawFile(path.c_str(), true));
    EXPECT_EQ(boxes.boxes().size(), 1u);
    EXPECT_FALSE(image.HasPixels());
}

// Walks through the reasons to refuse a write one after another: no pixels, no drive in the path,
// and a folder that can't be opened. Only the drive check is shown to put up a box when messages
// are on.
TEST_F(RawFile, WriteNeedsPixelsDriveLetterAndFolder)
{
    UImage empty;
    EXPECT_FALSE(empty.WriteRawFile(path.c_str(), true));

    UImage image;
    Fill(image, Header(kRawModeGray, 10, 2), Pattern(20));
    MessageBoxCapture boxes;
    // A network share or a relative path names no drive: no free space.
    EXPECT_FALSE(image.WriteRawFile("\\\\server\\share\\image.raw", false));
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_FALSE(image.WriteRawFile("\\\\server\\share\\image.raw", true));
    EXPECT_EQ(boxes.boxes().size(), 1u);
    EXPECT_FALSE(image.WriteRawFile(".\\relative.raw", false));
    // The refusal has to come before the file is created; otherwise an empty relative.raw would be
    // left in the working directory, where the fixture doesn't clean up.
    EXPECT_EQ(GetFileAttributesA(".\\relative.raw"), INVALID_FILE_ATTRIBUTES);

    // A folder that does not exist: refused without a message.
    boxes.clear();
    // Built from the full path, so it has a drive letter and passes the free-space check; what
    // fails is opening the file in a folder that isn't there.
    const std::string missingFolder = path + ".missing\\image.raw";
    EXPECT_FALSE(image.WriteRawFile(missingFolder.c_str(), true));
    EXPECT_TRUE(boxes.boxes().empty());
}

// Covers the state before any pixels exist and the two ways Create can fail. Unlike a failed
// ReadRawFile, a failed Create does not keep the earlier image.
TEST(Image, NewImageAndCreate)
{
    UImage image;
    EXPECT_FALSE(image.HasPixels());
    EXPECT_EQ(std::memcmp(image.Header().signature, "VESK", 4), 0);
    EXPECT_EQ(image.Header().lines, 0);
    EXPECT_EQ(image.Header().xResolution, 0);

    ASSERT_TRUE(image.Create(Header(kRawModeGray, 5, 3)));
    EXPECT_EQ(AllBytes(image), std::vector<uint8_t>(15, 255));  // white

    // No bytes to allocate: refused without a message; too many: memory low.
    MessageBoxCapture boxes;
    // The image still holds the 15 white bytes from above, so the next check shows that a failed
    // Create drops them.
    EXPECT_FALSE(image.Create(Header(kRawModeGray, 5, 0)));
    EXPECT_FALSE(image.HasPixels());
    EXPECT_TRUE(boxes.boxes().empty());
    // 2^30 × 4 is 2^32 bytes. Cut to 32 bits that is 0, which would take the silent path of the
    // empty image above; the single box proves that the size was seen as too large.
    EXPECT_FALSE(image.Create(Header(kRawModeGray, 0x40000000, 4)));
    EXPECT_EQ(boxes.boxes().size(), 1u);
    EXPECT_FALSE(image.HasPixels());
}

// A start line outside the image is an error, but a byte count running past the end is shortened
// and still succeeds.
TEST(Image, WriteAndReadLinesAreCutAtTheEnd)
{
    UImage image;
    ASSERT_TRUE(image.Create(Header(kRawModeGray, 4, 3)));
    const std::vector<uint8_t> data = Pattern(12);
    // Lines count from 0, so 3 is the first one past an image of three lines.
    EXPECT_FALSE(image.WriteLines(3, data.data(), 4));
    EXPECT_FALSE(image.WriteLines(-1, data.data(), 4));
    EXPECT_TRUE(image.WriteLines(2, data.data(), 12));  // only 4 bytes fit
    std::vector<uint8_t> expected(12, 255);
    std::copy(data.begin(), data.begin() + 4, expected.begin() + 8);
    EXPECT_EQ(AllBytes(image), expected);

    std::vector<uint8_t> out(12, 0);
    EXPECT_TRUE(image.ReadLines(1, out.data(), 12));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8),
              std::vector<uint8_t>(expected.begin() + 4, expected.end()));
    EXPECT_EQ(out[8], 0);  // nothing past the image
    EXPECT_FALSE(image.ReadLines(3, out.data(), 4));

    UImage empty;
    EXPECT_FALSE(empty.ReadLines(0, out.data(), 4));
}

// A line of 12 bytes gives a different pixel count by mode: 4 in colour, 12 in gray and 96 in line
// art at eight pixels a byte. The mode decides this even though the header says 8 bits a sample in
// each case.
TEST(Image, ModesAndGeometry)
{
    struct Case { int32_t mode; bool pixels; bool color; bool mono; int32_t perLine; };
    // Mode 5 counts as colour but has one byte a pixel, hence 12. In the last row no pixels are
    // created, and the image is neither colour nor monochrome, so one answer is not the opposite
    // of the other.
    const Case cases[] = {
        {kRawModeColor, true, true, false, 4},
        {5, true, true, false, 12},
        {kRawModeGray, true, false, true, 12},
        {kRawModeLineArt, true, false, true, 96},
        {kRawModeColor, false, false, false, 4},
    };
    for (const Case& c : cases) {
        UImage image;
        if (c.pixels) {
            ASSERT_TRUE(image.Create(Header(c.mode, 12, 2)));
        }
        EXPECT_EQ(image.IsColor(), c.color) << c.mode;
        EXPECT_EQ(image.IsMonochrome(), c.mono) << c.mode;
        EXPECT_EQ(image.PixelsPerLine(), c.pixels ? c.perLine : 0) << c.mode;
    }

    // 600 pixels by 300 lines at 300 ppi, origin 600 / 600 inch = 1200 bed units.
    UImage image;
    // The origin is given in 600ths of an inch here, to tell code that converts it from code that
    // takes it as bed units.
    RawImageHeader h = Header(kRawModeColor, 1800, 300, 300, 600, 300);
    h.originUnits = 600;
    ASSERT_TRUE(image.Create(h));
    // Origin 600 at 600 units an inch is 1 inch, or 1200 bed units; 300 is half an inch, or 600.
    // The size is 600 × 1200 / 300 = 2400 wide and 300 × 1200 / 300 = 1200 high.
    const RECT area = image.GetAreaRect();
    EXPECT_EQ(area.left, 1200);
    EXPECT_EQ(area.top, 600);
    EXPECT_EQ(area.right, 1200 + 2400);
    EXPECT_EQ(area.bottom, 600 + 1200);

    // The origin is taken as bed units when converting points.
    POINT p{1000, 700};
    // Both coordinates come out as 100. The header's 600 and 300 are subtracted as they stand,
    // unlike in GetAreaRect, so the two agree only when the origin units are 1200.
    image.PointToPixels(p);
    EXPECT_EQ(p.x, (1000 - 600) * 300 / 1200);
    EXPECT_EQ(p.y, (700 - 300) * 300 / 1200);
}

TEST(Image, PixelBlockCountsLastColumnAndLineAsOutside)
{
    // 5 × 4 colour pixels at 1200 ppi: one bed unit a pixel.
    UImage image;
    const std::vector<uint8_t> bytes = Pattern(15 * 4);
    Fill(image, Header(kRawModeColor, 15, 4), bytes);
    // The first byte of a pixel goes into the low byte of the result, the order of a Windows
    // COLORREF.
    auto pixel = [&](int x, int y) {
        const uint8_t* p = &bytes[size_t(y) * 15 + size_t(x) * 3];
        return uint32_t(p[0] + p[1] * 256 + p[2] * 65536);
    };

    uint32_t block[9];
    EXPECT_TRUE(image.GetPixelBlock(2, 1, block, 3, 3, 0xDEAD));
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(block[j * 3 + k], pixel(1 + k, j)) << j << "," << k;

    uint32_t one;
    // Column 4 exists in the image but is refused as the last one. The result is false and the
    // fill value is still written, so the output is defined either way.
    EXPECT_FALSE(image.GetPixelBlock(4, 1, &one, 1, 1, 0xDEAD));  // last pixel of a line
    EXPECT_EQ(one, 0xDEADu);
    EXPECT_FALSE(image.GetPixelBlock(1, 3, &one, 1, 1, 0xDEAD));  // last line
    EXPECT_TRUE(image.GetPixelBlock(3, 2, &one, 1, 1, 0xDEAD));
    EXPECT_EQ(one, pixel(3, 2));

    // Left of the image: the left column of the block is outside.
    EXPECT_FALSE(image.GetPixelBlock(0, 1, block, 3, 1, 7));
    EXPECT_EQ(block[0], 7u);
    EXPECT_EQ(block[1], pixel(0, 1));

    // Gray bytes repeat in the three low bytes; origin and resolution apply.
    UImage gray;
    const std::vector<uint8_t> levels = Pattern(8 * 4, 3);
    Fill(gray, Header(kRawModeGray, 8, 4, 300, 1200, 2400), levels);
    // 8 bed units past the origin are 2 pixels at 300 ppi and 4 are 1 line, so byte 1 × 8 + 2 = 10
    // is read. The factor 65793 is 0x010101: level 163 becomes 0xA3A3A3.
    EXPECT_TRUE(gray.GetPixelBlock(1200 + 8, 2400 + 4, &one, 1, 1, 0));
    EXPECT_EQ(one, levels[1 * 8 + 2] * 65793u);
}

TEST(Image, ApplyTablesAndInvert)
{
    // Three clearly different tables, so that one applied to the wrong channel can't give the
    // expected bytes.
    ULookupTable red(256), green(256), blue(256);
    red.Invert();
    green.SetThreshold(127);
    blue.Offset(10);  // + 12

    UImage image;
    const std::vector<uint8_t> bytes = Pattern(3 * 5 * 3);
    Fill(image, Header(kRawModeColor, 15, 3), bytes);
    ASSERT_TRUE(image.ApplyTables(red, green, blue));
    std::vector<uint8_t> expected = bytes;
    // Steps by whole pixels, one table for each position. Level 127 itself falls on the dark side
    // of the threshold, and the offset stops at 255 instead of wrapping: 250 gives 255, not 6.
    for (size_t i = 0; i < expected.size(); i += 3) {
        expected[i] = uint8_t(255 - bytes[i]);
        expected[i + 1] = bytes[i + 1] <= 127 ? 0 : 255;
        expected[i + 2] = uint8_t(std::min(bytes[i + 2] + 12, 255));
    }
    EXPECT_EQ(AllBytes(image), expected);

    // Lines with a spare byte after the last pixel keep it.
    UImage padded;
    // Seven bytes hold two colour pixels and one left over. Byte 6 must stay as it is, and byte 7
    // is the first of the second line; a walk that ignored line ends would treat byte 6 as a red
    // sample.
    const std::vector<uint8_t> odd = Pattern(7 * 2);
    Fill(padded, Header(kRawModeColor, 7, 2), odd);
    ASSERT_TRUE(padded.ApplyTables(red, red, red));
    const std::vector<uint8_t> after = AllBytes(padded);
    EXPECT_EQ(after[0], 255 - odd[0]);
    EXPECT_EQ(after[6], odd[6]);
    EXPECT_EQ(after[7], 255 - odd[7]);

    UImage empty;
    EXPECT_FALSE(empty.ApplyTables(red, green, blue));
    EXPECT_FALSE(empty.Invert());

    // The red table inverted its channel, but only Invert changes the flag.
    EXPECT_FALSE(image.IsInverted());
    ASSERT_TRUE(image.Invert());
    EXPECT_TRUE(image.IsInverted());
    std::vector<uint8_t> inverse = expected;
    for (uint8_t& b : inverse)
        b = uint8_t(255 - b);
    EXPECT_EQ(AllBytes(image), inverse);
    // The flag toggles, so a second call clears it instead of setting it again.
    ASSERT_TRUE(image.Invert());
    EXPECT_FALSE(image.IsInverted());
}

TEST(Image, CopyExtractAndExpand)
{
    // The flag is set here because the copy starts without it, and the origin is not zero because
    // derived images are expected to reset theirs to 0.
    UImage source(true);
    const std::vector<uint8_t> bytes = Pattern(12 * 3);
    Fill(source, Header(kRawModeColor, 12, 3, 300, 1200, 1200), bytes);

    UImage copy;
    ASSERT_TRUE(copy.CopyFrom(source));
    EXPECT_TRUE(copy.IsInverted());
    EXPECT_EQ(std::memcmp(&copy.Header(), &source.Header(), sizeof(RawImageHeader)), 0);
    EXPECT_EQ(AllBytes(copy), bytes);
    UImage none;
    EXPECT_FALSE(copy.CopyFrom(none));

    for (int32_t c = 0; c < 3; ++c) {
        // One byte is kept of every three, so lines shrink from 12 bytes to 4 while their number
        // stays.
        const std::unique_ptr<UImage> channel = source.ExtractChannel(c);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->Header().mode, kRawModeGray);
        EXPECT_EQ(channel->Header().bytesPerLine, 4);
        EXPECT_EQ(channel->Header().originX, 0);
        EXPECT_EQ(channel->Header().lines, 3);
        const std::vector<uint8_t> gray = AllBytes(*channel);
        for (size_t i = 0; i < gray.size(); ++i)
            ASSERT_EQ(gray[i], bytes[3 * i + size_t(c)]) << c << " " << i;
    }
    // The weighted gray: (38 R + 76 G + 14 B) / 128 of each pixel.
    const std::unique_ptr<UImage> weighted = source.ExtractChannel(UImage::kWeightedGray);
    // The weights add up to 128, so a white pixel stays 255. The first pixel is 31, 38, 45: 1178 +
    // 2888 + 630 = 4696, and divided by 128 this gives 36, the fraction being dropped.
    ASSERT_NE(weighted, nullptr);
    EXPECT_EQ(weighted->Header().mode, kRawModeGray);
    const std::vector<uint8_t> grays = AllBytes(*weighted);
    ASSERT_EQ(grays.size(), bytes.size() / 3);
    for (size_t i = 0; i < grays.size(); ++i)
        ASSERT_EQ(grays[i], (38 * bytes[3 * i] + 76 * bytes[3 * i + 1] + 14 * bytes[3 * i + 2]) / 128) << i;
    // Channels 0 to 2 and kWeightedGray, which is 3, are the valid choices; 4 is the first number
    // past them.
    EXPECT_EQ(source.ExtractChannel(4), nullptr);

    UImage gray;
    const std::vector<uint8_t> levels = Pattern(5 * 2);
    Fill(gray, Header(kRawModeGray, 5, 2, 300, 600, 600), levels);
    const std::unique_ptr<UImage> color = gray.GrayToColor();
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->Header().mode, kRawModeColor);
    EXPECT_EQ(color->Header().bytesPerLine, 15);
    EXPECT_EQ(color->Header().originY, 0);
    const std::vector<uint8_t> rgb = AllBytes(*color);
    for (size_t i = 0; i < levels.size(); ++i)
        for (size_t k = 0; k < 3; ++k)
            ASSERT_EQ(rgb[3 * i + k], levels[i]) << i;
    // The source here is a colour image, and only a gray one can be expanded.
    EXPECT_EQ(source.GrayToColor(), nullptr);
}

TEST(Image, CropRotatedTakesFramePixels)
{
    // 8 × 4 colour pixels at 1200 ppi: bed units are pixels.
    UImage image(true);
    const std::vector<uint8_t> bytes = Pattern(24 * 4);
    Fill(image, Header(kRawModeColor, 24, 4), bytes);
    // Source lines are 24 bytes, 8 pixels of three. The lambda below does the same for a cut-out,
    // whose line length depends on its width.
    auto source = [&](int x, int y) {
        return std::vector<uint8_t>(bytes.begin() + y * 24 + x * 3,
                                    bytes.begin() + y * 24 + x * 3 + 3);
    };
    auto output = [](const std::vector<uint8_t>& all, int width, int x, int y) {
        return std::vector<uint8_t>(all.begin() + (y * width + x) * 3,
                                    all.begin() + (y * width + x) * 3 + 3);
    };

    const std::unique_ptr<UImage> crop = image.CropRotated(2, 1, 6, 3, 0.0, kOrientNone);
    ASSERT_NE(crop, nullptr);
    EXPECT_TRUE(crop->IsInverted());
    EXPECT_EQ(crop->Header().bytesPerLine, 12);
    EXPECT_EQ(crop->Header().lines, 2);
    EXPECT_EQ(crop->Header().originX, 0);
    const std::vector<uint8_t> pixels = AllBytes(*crop);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(output(pixels, 4, x, y), source(2 + x, 1 + y)) << x << "," << y;

    // Past the right edge: light gray.
    const std::unique_ptr<UImage> edge = image.CropRotated(6, 0, 10, 2, 0.0, kOrientNone);
    // The frame starts at column 6 of an image with 8, so output columns 0 and 1 come from the
    // image, while 2 and 3 would be source columns 8 and 9 and get level 192. The frame keeps its
    // full size instead of being clipped.
    ASSERT_NE(edge, nullptr);
    const std::vector<uint8_t> edgePixels = AllBytes(*edge);
    EXPECT_EQ(output(edgePixels, 4, 1, 1), source(7, 1));
    EXPECT_EQ(output(edgePixels, 4, 2, 0), std::vector<uint8_t>(3, 192));
    EXPECT_EQ(output(edgePixels, 4, 3, 1), std::vector<uint8_t>(3, 192));

    // Turned left: width and height swap. The map turns by 270° about the
    // output's centre (0.5, 1.5); the source centre is (2, 1). Output (i, j)
    // comes from source (trunc(j − 0.5) + 1, trunc(2.5 − i) − 1).
    const std::unique_ptr<UImage> turned = image.CropRotated(0, 0, 4, 2, 0.0, kOrientTurnLeft);
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->Header().bytesPerLine, 2 * 3);
    EXPECT_EQ(turned->Header().lines, 4);
    const std::vector<uint8_t> t = AllBytes(*turned);
    // For output (0, 0) the formula gives trunc(−0.5) + 1 = 1 and trunc(2.5) − 1 = 1. For (1, 3)
    // it gives trunc(2.5) + 1 = 3 and trunc(1.5) − 1 = 0.
    EXPECT_EQ(output(t, 2, 0, 0), source(1, 1));
    EXPECT_EQ(output(t, 2, 1, 0), source(1, 0));
    EXPECT_EQ(output(t, 2, 0, 3), source(3, 1));
    EXPECT_EQ(output(t, 2, 1, 3), source(3, 0));

    // At 300 ppi the frame is converted from bed units.
    UImage coarse;
    Fill(coarse, Header(kRawModeColor, 24, 4, 300), bytes);
    // Divided by 4, the frame is 2, 1, 6, 3 in pixels, the same cut-out as the first one above.
    const std::unique_ptr<UImage> scaled = coarse.CropRotated(8, 4, 24, 12, 0.0, kOrientNone);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->Header().bytesPerLine, 12);
    EXPECT_EQ(output(AllBytes(*scaled), 4, 0, 0), source(2, 1));

    EXPECT_EQ(image.CropRotated(2, 2, 2, 3, 0.0, kOrientNone), nullptr);  // empty frame
    UImage empty;
    EXPECT_EQ(empty.CropRotated(0, 0, 4, 4, 0.0, kOrientNone), nullptr);
}

// Every pixel of a turned cut-out is the source pixel the map gives for it,
// counted from the frame's centre, or light gray off the image; checked
// byte for byte against that pixel-by-pixel reading for colour and gray
// sources, frames reaching past the image, turns, flips and quarter turns.
TEST(Image, TurnedCutOutIsThePixelByPixelMap)
{
    // The frames are in bed units over a 300 × 200 image at 600 ppi, so two units make a pixel and
    // the image spans 600 × 400 units. One frame starts left of and above the image, another ends
    // beyond its right and bottom edges.
    struct Case {
        int32_t mode;
        RECT frame;  // bed units, 600 ppi image
        double angle;
        int32_t orientation;
    };
    const Case cases[] = {
        {kRawModeColor, {40, 30, 560, 380}, 12.5, kOrientNone},
        {kRawModeColor, {-60, -20, 500, 300}, -12.5, kOrientNone},
        {kRawModeGray, {100, 40, 640, 420}, 3.7, kOrientMirrorX},
        {kRawModeColor, {0, 0, 600, 400}, 30.0, kOrientTurnLeft},
        {kRawModeGray, {21, 13, 333, 251}, 0.3, kOrientMirrorXRight},
        {kRawModeColor, {0, 0, 600, 400}, 0.0, kOrientTurnHalf},
    };
    constexpr int32_t kWidth = 300, kHeight = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.angle << " / " << c.orientation << " / mode " << c.mode);
        // The source may have one byte a pixel, but the cut-out is expected in three for both
        // modes, which is why its line length is checked against width × 3.
        const int32_t bytesPerPixel = c.mode == kRawModeColor ? 3 : 1;
        const std::vector<uint8_t> bytes = Pattern(size_t(kWidth) * kHeight * size_t(bytesPerPixel), c.mode);
        UImage image;
        Fill(image, Header(c.mode, kWidth * bytesPerPixel, kHeight, 600), bytes);
        const std::unique_ptr<UImage> crop =
            image.CropRotated(c.frame.left, c.frame.top, c.frame.right, c.frame.bottom, c.angle, c.orientation);
        ASSERT_NE(crop, nullptr);

        // Bed units to pixels as the image converts them, rounding included.
        const auto pixels = [](double bed) { return int32_t(bed / 1200.0 * 600 + 0.5); };
        int32_t width = pixels(c.frame.right - c.frame.left);
        int32_t height = pixels(c.frame.bottom - c.frame.top);
        // The swap has to come before the map is built, because the map turns about the centre of
        // the output, not of the frame.
        if (IsQuarterTurn(c.orientation))
            std::swap(width, height);
        ASSERT_EQ(crop->Header().bytesPerLine, width * 3);
        ASSERT_EQ(crop->Header().lines, height);
        const int32_t centreX = pixels((c.frame.left + c.frame.right) * 0.5);
        const int32_t centreY = pixels((c.frame.top + c.frame.bottom) * 0.5);
        const RotationMap map(width, height, float(c.angle), c.orientation);
        std::vector<uint8_t> expected;
        for (int32_t j = 0; j < height; ++j) {
            for (int32_t i = 0; i < width; ++i) {
                const POINT m = map.MapPoint(i, j);
                // The map works in output coordinates from 0, so its result is moved from the
                // output's centre to the frame's. In the first case the width is 260 and the
                // centre 150, so source x is m.x − 130 + 150 = m.x + 20, which is the frame's left
                // edge of 40 bed units. Halves are cut to whole numbers, as in any integer
                // division.
                const int32_t sx = m.x - width / 2 + centreX, sy = m.y - height / 2 + centreY;
                for (int32_t k = 0; k < 3; ++k) {
                    const bool on = sx >= 0 && sx < kWidth && sy >= 0 && sy < kHeight;
                    expected.push_back(
                        on ? bytes[size_t(sy) * kWidth * bytesPerPixel + size_t(sx) * bytesPerPixel +
                                   size_t(bytesPerPixel == 3 ? k : 0)]
                           : uint8_t(192));
                }
            }
        }
        const std::vector<uint8_t> got = AllBytes(*crop);
        ASSERT_EQ(got.size(), expected.size());
        // Stops at the first wrong byte and turns its index back into a column and line of the
        // cut-out; the trace above adds the case.
        for (size_t n = 0; n < got.size(); ++n)
            ASSERT_EQ(got[n], expected[n]) << "pixel " << n / 3 % size_t(width) << "," << n / 3 / size_t(width);
    }
}

TEST(Image, SamplingSteps)
{
    // The expected steps fit the whole part of the square root of pixels / 10000: 30 × 10000 gives
    // the root of 30, so 5. For 4 × 250000 the root is 10, wider than the frame, so the x step
    // falls to 2 while the y step stays 10.
    struct Case { int32_t w, h; bool sample; int32_t xs, ys; };
    const Case cases[] = {
        {99, 100, true, 1, 1},        // below ten thousand pixels
        {1000, 1000, true, 10, 10},
        {1, 20000, true, 1, 1},       // its only column on every line
        {20000, 1, true, 1, 1},
        {1000, 1000, false, 1, 1},
        {4000, 250, true, 10, 10},
        {30, 10000, true, 5, 5},      // s = 5
        {4, 250000, true, 2, 10},     // s = 10 reaches the width: half of it
    };
    for (const Case& c : cases) {
        // No case expects 0, so a call that left one of the outputs unset would fail.
        int32_t xs = 0, ys = 0;
        UImage::SamplingSteps(c.w, c.h, c.sample, xs, ys);
        EXPECT_EQ(xs, c.xs) << c.w << "x" << c.h;
        EXPECT_EQ(ys, c.ys) << c.w << "x" << c.h;
    }
}

// Googletest builds a new fixture for each test, so the counters start fresh there. Within a test
// they are reused on purpose, which relies on each count clearing them first.
class Histograms : public ::testing::Test {
protected:
    Histograms() : identity(256), inverse(256) { inverse.Invert(); }

    static uint32_t Total(UHistogram& h) { return h.Total(); }

    ULookupTable identity;
    ULookupTable inverse;
    // The gray histogram starts with 16 bins instead of 256, so that a test can see the count
    // resize it.
    UHistogram red{256}, green{256}, blue{256}, gray{16};
};

TEST_F(Histograms, ColourPixelsCountedPerChannel)
{
    // 2 × 2 colour pixels at 1200 ppi.
    UImage image;
    // Two lines of two pixels: (10, 20, 30) and (10, 40, 50), then (255, 0, 0) and (10, 20, 30).
    // Level 10 thus occurs three times in red.
    const std::vector<uint8_t> bytes = {10, 20, 30, 10, 40, 50, 255, 0, 0, 10, 20, 30};
    Fill(image, Header(kRawModeColor, 6, 2), bytes);
    const RECT all{0, 0, 2, 2};
    ASSERT_TRUE(image.HistogramsInRect(red, green, blue, all, true, identity, identity, identity));
    EXPECT_EQ(red.Bin(10), 3u);
    EXPECT_EQ(red.Bin(255), 1u);
    EXPECT_EQ(green.Bin(20), 2u);
    EXPECT_EQ(blue.Bin(50), 1u);
    EXPECT_EQ(Total(blue), 4u);

    ASSERT_TRUE(image.HistogramsInRect(red, green, blue, all, true, inverse, identity, identity));
    // The inverted table moves 10 to 245 and 255 to 0. Bin 10 being empty shows that the counts of
    // the first call were cleared, not added to.
    EXPECT_EQ(red.Bin(245), 3u);
    EXPECT_EQ(red.Bin(0), 1u);
    EXPECT_EQ(red.Bin(10), 0u);

    // Gray from the table outputs: (38 R + 76 G + 14 B) >> 7.
    ASSERT_TRUE(image.GrayHistogramInRect(gray, all, true, identity, identity, identity));
    // The sums are 2320, 9690 and 4120, and shifted right by 7 they land in bins 18, 75 and 32.
    // The first and last pixels are equal, hence the 2.
    EXPECT_EQ(gray.Count(), 256);
    EXPECT_EQ(gray.Bin((38 * 10 + 76 * 20 + 14 * 30) >> 7), 2u);
    EXPECT_EQ(gray.Bin((38 * 255) >> 7), 1u);
    EXPECT_EQ(gray.Bin((38 * 10 + 76 * 40 + 14 * 50) >> 7), 1u);

    // Only part of the frame lies on the image.
    const RECT corner{1, 1, 50, 50};
    // The frame is clipped to pixel (1, 1), the last of the four, whose red is 10.
    ASSERT_TRUE(image.HistogramsInRect(red, green, blue, corner, false, identity, identity,
                                       identity));
    EXPECT_EQ(Total(red), 1u);
    EXPECT_EQ(red.Bin(10), 1u);
}

TEST_F(Histograms, GrayPixelsFeedAllThreeThroughTheRedTable)
{
    UImage image;
    Fill(image, Header(kRawModeGray, 3, 1), {0, 100, 200});
    const RECT all{0, 0, 3, 1};
    // Only the red table inverts here. Had green or blue used their own tables, levels 100 and 200
    // would stay in place instead of moving to 155 and 55.
    ASSERT_TRUE(image.HistogramsInRect(red, green, blue, all, true, inverse, identity, identity));
    for (UHistogram* h : {&red, &green, &blue}) {
        EXPECT_EQ(h->Bin(255), 1u);
        EXPECT_EQ(h->Bin(155), 1u);
        EXPECT_EQ(h->Bin(55), 1u);
    }
    // The tables are swapped round: with red as the identity level 100 stays, while either of the
    // others would move it to 155.
    ASSERT_TRUE(image.GrayHistogramInRect(gray, all, true, identity, inverse, inverse));
    EXPECT_EQ(gray.Bin(100), 1u);
}

TEST_F(Histograms, FramesOffTheImageOrWithoutPixelsAreEmpty)
{
    UImage image;
    // The image covers bed units 100 to 103. The frame below ends at 100, which is exclusive, so
    // the two touch without sharing a pixel.
    Fill(image, Header(kRawModeGray, 4, 4, 1200, 100, 100), std::vector<uint8_t>(16, 9));
    red.Bin(3) = 5;  // cleared by the count
    // An empty overlap is a success with all bins zero, not an error; the 5 planted in bin 3
    // proves that the bins are cleared even when nothing is counted.
    ASSERT_TRUE(image.HistogramsInRect(red, green, blue, RECT{0, 0, 100, 100}, true, identity,
                                       identity, identity));
    EXPECT_EQ(Total(red), 0u);
    EXPECT_EQ(red.Bin(3), 0u);

    UImage empty;
    // A missing image is treated like an empty overlap, on the straight path here and on the
    // turned one below.
    EXPECT_TRUE(empty.GrayHistogramInRect(gray, RECT{0, 0, 10, 10}, true, identity, identity,
                                          identity));
    EXPECT_EQ(Total(gray), 0u);
    EXPECT_TRUE(empty.GrayHistogramInFrame(gray, RECT{0, 0, 10, 10}, 15.0, true, identity,
                                           identity, identity));
}

TEST_F(Histograms, LargeFramesAreSampled)
{
    UImage image;
    Fill(image, Header(kRawModeGray, 1000, 1000), std::vector<uint8_t>(1000 * 1000, 77));
    const RECT all{0, 0, 1000, 1000};
    ASSERT_TRUE(image.GrayHistogramInRect(gray, all, true, identity, identity, identity));
    EXPECT_EQ(gray.Bin(77), 100u * 100u);  // every 10th pixel of every 10th line
    ASSERT_TRUE(image.GrayHistogramInRect(gray, all, false, identity, identity, identity));
    EXPECT_EQ(gray.Bin(77), 1000u * 1000u);

    // 99 × 100 is 9900 pixels, just below the ten thousand at which sampling can start, so every
    // pixel is counted although sampling is on.
    const RECT small{0, 0, 99, 100};
    ASSERT_TRUE(image.GrayHistogramInRect(gray, small, true, identity, identity, identity));
    EXPECT_EQ(gray.Bin(77), 9900u);
}

// A resolution far beyond any scan turns the frame into billions of pixels;
// only those the turn brings onto the image are visited, so the count ends
// at once with the image's pixels and no more.
TEST_F(Histograms, TurnedFrameOfAHugeResolutionCountsOnlyTheImage)
{
    // Each axis gets the huge resolution once. The frame of one inch is then 2147483647 pixels by
    // 300, about 644 thousand million, so a loop over all of it would practically never end.
    for (const int32_t x : {0x7FFFFFFF, 300}) {
        const int32_t y = x == 300 ? 0x7FFFFFFF : 300;
        SCOPED_TRACE(::testing::Message() << x << " x " << y);
        UImage image;
        RawImageHeader h = Header(kRawModeGray, 20, 10);
        h.xResolution = x;
        h.yResolution = y;
        Fill(image, h, std::vector<uint8_t>(200, 42));
        const RECT frame{0, 0, 1200, 1200};
        // Sampling is off, so the short run can't be owed to wide steps.
        ASSERT_TRUE(image.GrayHistogramInFrame(gray, frame, 30.0, false, identity, identity, identity));
        // An upper bound only, because how many frame pixels the turn brings onto the image
        // depends on the angle and rounding. The next check makes sure that whatever was counted
        // has level 42, the only one in the image.
        EXPECT_LE(Total(gray), 200u);
        EXPECT_EQ(gray.Bin(42), Total(gray));
        ASSERT_TRUE(image.HistogramsInFrame(red, green, blue, frame, 10.0, false, identity, identity,
                                            identity));
        EXPECT_LE(Total(red), 200u);
    }
}

TEST_F(Histograms, TurnedFramesSampleThroughTheRotation)
{
    // Left half 0, right half 200, 40 × 40 pixels.
    UImage image;
    std::vector<uint8_t> bytes(40 * 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            bytes[size_t(y) * 40 + size_t(x)] = x < 20 ? 0 : 200;
    Fill(image, Header(kRawModeGray, 40, 40), bytes);

    // A half turn of the whole image covers the same pixels.
    const RECT all{0, 0, 40, 40};
    // About the centre (19.5, 19.5) the half turn sends column x to 39 − x, exactly and without
    // loss, so each half still gives 20 × 40 = 800 pixels.
    ASSERT_TRUE(image.GrayHistogramInFrame(gray, all, 180.0, false, identity, identity, identity));
    EXPECT_EQ(gray.Bin(0), 800u);
    EXPECT_EQ(gray.Bin(200), 800u);

    // A quarter turn of the left half samples the top half of the image.
    const RECT left{0, 0, 20, 40};
    ASSERT_TRUE(image.HistogramsInFrame(red, green, blue, left, 90.0, false, identity, identity,
                                        identity));
    EXPECT_GT(red.Bin(200), 0u);
    EXPECT_GT(red.Bin(0), 0u);
    ASSERT_TRUE(image.HistogramsInFrame(red, green, blue, left, 0.0, false, identity, identity,
                                        identity));
    EXPECT_EQ(red.Bin(0), 800u);
    EXPECT_EQ(red.Bin(200), 0u);

    // Points mapped off the image are skipped.
    const RECT beyond{30, 0, 50, 40};
    // About centre 39.5 column x is read from 79 − x. Columns 30 to 39 map to 49 to 40, off the
    // image, and only 40 to 49 land on it, so about half of the 800 frame pixels are counted.
    ASSERT_TRUE(image.GrayHistogramInFrame(gray, beyond, 180.0, false, identity, identity,
                                           identity));
    EXPECT_LT(Total(gray), 800u);
    EXPECT_GT(Total(gray), 0u);
}

// A turned frame counts each of its pixels (every xStep-th of every
// yStep-th line when sampled) at the source pixel the map gives it, those
// mapped off the image left out: the counts match that pixel-by-pixel walk.
TEST_F(Histograms, TurnedFrameCountsThePixelsTheMapGives)
{
    constexpr int32_t kWidth = 160, kHeight = 120;
    UImage image;
    std::vector<uint8_t> bytes(size_t(kWidth) * kHeight * 3);
    // 480 is the length of a line in bytes, so the second term adds the line number and keeps
    // lines from repeating one another.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 37 % 251 + i / 480);
    Fill(image, Header(kRawModeColor, kWidth * 3, kHeight), bytes);
    struct Case { RECT frame; double angle; bool sample; };
    // The sampled frame is 240 × 180 = 43200 pixels, which gives steps of 2 in both directions.
    // The frames also reach past the image on different sides, so that pixels are left out at each
    // edge.
    const Case cases[] = {
        {{10, 8, 150, 110}, 12.5, false},
        {{-30, -20, 120, 90}, -21.0, false},
        {{-40, -30, 200, 150}, 7.25, true},  // sampled: every second pixel and line
        {{90, 60, 260, 200}, 140.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.angle);
        UHistogram r, g, b, y;
        ASSERT_TRUE(image.AllHistogramsInFrame(r, g, b, y, c.frame, c.angle, c.sample, identity, identity,
                                               identity));
        int32_t xStep, yStep;
        UImage::SamplingSteps(c.frame.right - c.frame.left, c.frame.bottom - c.frame.top, c.sample, xStep,
                              yStep);
        // With the origin at 0 and one bed unit a pixel, the map can be built on the frame itself
        // and its results used as source coordinates without a shift, unlike for a cut-out.
        const RotationMap map(c.frame.left, c.frame.top, c.frame.right, c.frame.bottom, float(c.angle),
                              kOrientNone);
        std::vector<uint32_t> expected[4];
        for (auto& e : expected)
            e.assign(256, 0);
        // Steps count from the frame's own corner, even where it lies off the image. A faster walk
        // that skips the outside part has to land on the same grid, or the sampled case would
        // count other pixels.
        for (LONG py = c.frame.top; py < c.frame.bottom; py += yStep) {
            for (LONG px = c.frame.left; px < c.frame.right; px += xStep) {
                const POINT m = map.MapPoint(px, py);
                // MapPoint gives no sign that a point is outside, so the bounds are tested here,
                // against the image and not against the frame.
                if (m.x < 0 || m.x >= kWidth || m.y < 0 || m.y >= kHeight)
                    continue;
                const uint8_t* p = &bytes[size_t(m.y) * kWidth * 3 + size_t(m.x) * 3];
                ++expected[0][p[0]];
                ++expected[1][p[1]];
                ++expected[2][p[2]];
                // The tables are identities, so the gray can be taken from the raw bytes; with
                // real curves it would have to use the table outputs.
                ++expected[3][(38 * p[0] + 76 * p[1] + 14 * p[2]) >> 7];
            }
        }
        UHistogram* got[4] = {&r, &g, &b, &y};
        for (int h = 0; h < 4; ++h)
            for (int level = 0; level < 256; ++level)
                ASSERT_EQ(got[h]->Bin(level), expected[h][level]) << "histogram " << h << " level " << level;
        // Keeps the comparison from passing merely because both sides counted nothing.
        EXPECT_GT(Total(y), 1000u);
    }
}

// One pass for the colour histograms and the gray one counts what the two
// separate passes count, turned or not.
TEST_F(Histograms, AllFourInOnePassMatchTheSeparatePasses)
{
    UImage image;
    std::vector<uint8_t> bytes(30 * 20 * 3);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 37 % 251);
    Fill(image, Header(kRawModeColor, 30 * 3, 20), bytes);
    ULookupTable curve(256);
    // Red and blue get the curve and green the identity, so a pass that mixed up the tables or
    // took the gray from the raw bytes would differ.
    curve.SetGamma(1.8f);
    // 0 degrees takes the straight frame and 12.5 the turned one, so the single pass is compared
    // in both.
    for (const double angle : {0.0, 12.5}) {
        const RECT frame{2, 1, 27, 18};
        UHistogram r, g, b, y;
        ASSERT_TRUE(image.AllHistogramsInFrame(r, g, b, y, frame, angle, false, curve, identity, curve));
        // The fixture's histograms are filled again in each round, without a reset in between,
        // since counting clears them.
        ASSERT_TRUE(image.HistogramsInFrame(red, green, blue, frame, angle, false, curve, identity, curve));
        ASSERT_TRUE(image.GrayHistogramInFrame(gray, frame, angle, false, curve, identity, curve));
        for (int level = 0; level < 256; ++level) {
            ASSERT_EQ(r.Bin(level), red.Bin(level)) << angle << " " << level;
            ASSERT_EQ(g.Bin(level), green.Bin(level)) << angle << " " << level;
            ASSERT_EQ(b.Bin(level), blue.Bin(level)) << angle << " " << level;
            ASSERT_EQ(y.Bin(level), gray.Bin(level)) << angle << " " << level;
        }
        // The frame has 25 × 17 = 425 pixels and lies inside the image, so over 300 must remain
        // even when the turn pushes its corners out.
        EXPECT_GT(Total(y), 300u);
    }
}

} // namespace

// Blocks out of order through the raw temporary file give the same file as
// the lines written in order.
#include "writer_harness.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The tests look for the temporary file under this fixed name. It has to match the name the writer
// uses, or the checks that the file is gone would pass without proving anything.
std::string TempFilePath()
{
    char dir[MAX_PATH];
    GetWindowsDirectoryA(dir, MAX_PATH);
    return std::string(dir) + "\\VESKTEMP.000";
}

// The palette number is an index into the handles array of the test, and it also decides the entry
// count: 2 for black and white, 256 for the ramp and the colour table.
struct ReplayCase {
    const char* name;
    ImageShape shape;
    int palette;   // 0 none, 1 gray ramp, 2 black and white, 3 colour table
};

class TempFileReplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ff.Ok());
        // The two files of a pair are written at different moments, and a TIFF carries its time of
        // writing; with a running clock they could differ in that tag. The third SYSTEMTIME field
        // is the day of the week, the fourth the day of the month.
        ASSERT_TRUE(FixTiffClock(ff, {2025, 7, 1, 14, 23, 59, 58, 0}));
    }
    // GoogleTest calls this even after a failed ASSERT has left the test body, so the two images
    // do not stay behind for the next test.
    void TearDown() override
    {
        DeleteFileA(direct_.c_str());
        DeleteFileA(replayed_.c_str());
    }

    WriterDll ff{"GRAVTEST.DLL"};
    std::string direct_ = FullPath("direct.img");
    std::string replayed_ = FullPath("replayed.img");
};

// Lower half as whole lines placed at their line (mode 2), bottom band first;
// upper half as two rectangles (mode 1), right one first.
int WriteOutOfOrder(const WriterDll& ff, const ImageFileDescriptor& d, const Bytes& pixels, HFILE file)
{
    const uint32_t bpl = BytesPerLine(d), half = d.height / 2;
    for (uint32_t y = d.height; y > half;) {
        // The minimum stops the last band at the middle; a fixed three lines could reach into the
        // half that the rectangles cover.
        uint32_t lines = std::min(3u, y - half);
        y -= lines;
        Bytes band(pixels.begin() + size_t(y) * bpl, pixels.begin() + size_t(y + lines) * bpl);
        // The fields are the x position in pixels, the line, the total byte count, the bytes per
        // line, the mode and the data. Whole lines start at x 0.
        ImageFileBlock b{0, int32_t(y), lines * bpl, bpl, kModeLinesAt, band.data()};
        // The first refused block ends the replay, and its answer goes back to the caller, which
        // expects kFfOk.
        if (int r = ff(kCmdWrite, file, &b); r != 0)
            return r;
    }
    const uint32_t splitPixels = 8;
    // The split lies at pixel 8 because eight bilevel pixels fill exactly one byte, so no byte is
    // shared by the two rectangles. For 8-bit RGB the left part is 8 * 24 / 8 = 24 bytes wide, for
    // 16-bit RGB 48.
    const uint32_t splitBytes = d.bitsPerSample == 1 ? 1 : splitPixels * d.bitsPerPixel / 8;
    for (int part = 1; part >= 0; --part) {
        // Part 1 is the right rectangle and takes whatever the line holds after the split; part 0
        // is the narrow left one. The position is given in pixels, the width in bytes.
        uint32_t from = part ? splitBytes : 0, width = part ? bpl - splitBytes : splitBytes;
        Bytes rect;
        // The rectangle's lines are packed without gaps, so the block's bytes per line equal its
        // own width and not the image's.
        for (uint32_t y = 0; y < half; ++y)
            rect.insert(rect.end(), pixels.begin() + size_t(y) * bpl + from,
                        pixels.begin() + size_t(y) * bpl + from + width);
        ImageFileBlock b{int32_t(part ? splitPixels : 0), 0, width * half, width, kModeRectangle, rect.data()};
        if (int r = ff(kCmdWrite, file, &b); r != 0)
            return r;
    }
    return 0;
}

TEST_F(TempFileReplay, OutOfOrderBlocksGiveTheInOrderFile)
{
    PaletteBlock ramp(GrayRamp()), bw(BlackWhite()), colours(ColourTable());
    // Neither size is a round number: 37 bilevel pixels need five bytes with three bits unused,
    // and 23 lines do not divide evenly into halves.
    const uint32_t w = 37, h = 23;
    const ReplayCase cases[] = {
        {"BMP gray", {kFormatBmp, kTypeGray, 8, w, h}, 1},
        {"BMP bilevel", {kFormatBmp, kTypeBilevel, 1, w, h}, 2},
        {"BMP RGB", {kFormatBmp, kTypeRgb, 8, w, h}, 0},
        {"TIFF RGB 16", {kFormatTiff, kTypeRgb, 16, w, h}, 0},
        {"TIFF Lab", {kFormatTiff, kTypeLab, 8, w, h}, 0},
        {"TIFF CMYK", {kFormatTiff, kTypeCmyk, 8, w, h}, 0},
        {"TIFF indexed", {kFormatTiff, kTypeIndexed, 8, w, h}, 3},
        {"PCX indexed", {kFormatPcx, kTypeIndexed, 8, w, h}, 3},
        {"PCX RGB", {kFormatPcx, kTypeRgb, 8, w, h}, 0},
        {"PSD RGB", {kFormatPsd, kTypeRgb, 8, w, h}, 0},
        {"PSD gray 16", {kFormatPsd, kTypeGray, 16, w, h}, 1},
        {"PSD bilevel", {kFormatPsd, kTypeBilevel, 1, w, h}, 2},
        {"TGA RGB", {kFormatTga, kTypeRgb, 8, w, h}, 0},
        {"JPEG RGB quality 1", {kFormatJpeg, kTypeRgb, 8, w, h, 1}, 0},
        {"JPEG gray 16", {kFormatJpeg, kTypeGray, 16, w, h, 5}, 1},
    };
    for (const ReplayCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFileDescriptor d = MakeDescriptor(c.shape, direct_);
        // Index 0 is a zero handle, which goes with an entry count of 0 for the images without a
        // palette.
        const uint32_t handles[] = {0, ramp.Handle(), bw.Handle(), colours.Handle()};
        d.palette = handles[c.palette];
        d.paletteEntries = c.palette == 0 ? 0 : c.palette == 2 ? 2 : 256;
        Bytes pixels = TestPixels(d, 7);
        {
            OutputFile out(direct_);
            ASSERT_EQ(WriteImage(ff, out.Hfile(), d, pixels, 5), kFfOk);
        }
        OutputFile out(replayed_);
        // Command 1 changes the descriptor it is given, as the format check below shows, so it
        // gets a copy; d still describes the real image for WriteOutOfOrder.
        ImageFileDescriptor t = d;
        // The path in the copy is still the direct file's; the replayed image reaches its own file
        // through the handle passed with commands 1 and 3.
        t.useTempFile = 1;
        ASSERT_EQ(ff(kCmdBegin, out.Hfile(), &t), kFfOk);
        // The changed format tells the caller that the blocks now go to the raw file, whatever
        // format the finished image has.
        EXPECT_EQ(t.format, kFormatRaw);
        // The handle of commands 2 is not used on this path.
        ASSERT_EQ(WriteOutOfOrder(ff, d, pixels, HFILE_ERROR), kFfOk);
        uint16_t end = 0;
        ASSERT_EQ(ff(kCmdEnd, out.Hfile(), &end), kFfOk);
        // The file is closed before it is read back for the comparison.
        out.Close();
        // Command 3 has to remove the temporary file after turning it into the image; a leftover
        // would also upset the later tests that expect it to be absent.
        EXPECT_EQ(GetFileAttributesA(TempFilePath().c_str()), INVALID_FILE_ATTRIBUTES);
        Bytes expected = ReadWholeFile(direct_);
        // Two empty results would compare equal, so the reference file must hold something.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(ReadWholeFile(replayed_), expected);
    }
}

// TIFF and TGA place blocks of modes 1 and 2 themselves, relative to the
// end of the image data.
TEST_F(TempFileReplay, TiffAndTgaPlaceRectanglesAndLinesDirectly)
{
    // With 14 lines the lower half ends in a band of one line, and with 29 pixels the right
    // rectangle is 21 pixels wide, so the bands and the rectangles are both of unequal size.
    const ImageShape shapes[] = {{kFormatTiff, kTypeRgb, 8, 29, 14}, {kFormatTiff, kTypeGray, 16, 29, 14},
                               {kFormatTga, kTypeGray, 8, 29, 14}};
    for (const ImageShape& s : shapes) {
        SCOPED_TRACE(testing::Message() << "format " << s.format << " type " << s.type);
        ImageFileDescriptor d = MakeDescriptor(s, direct_);
        Bytes pixels = TestPixels(d, 3);
        {
            OutputFile out(direct_);
            ASSERT_EQ(WriteImage(ff, out.Hfile(), d, pixels, 4), kFfOk);
        }
        OutputFile out(replayed_);
        // useTempFile is left alone here, so the blocks go straight into the image file and
        // WriteOutOfOrder needs the real handle instead of HFILE_ERROR.
        ASSERT_EQ(ff(kCmdBegin, out.Hfile(), &d), kFfOk);
        ASSERT_EQ(WriteOutOfOrder(ff, d, pixels, out.Hfile()), kFfOk);
        uint16_t end = 0;
        ASSERT_EQ(ff(kCmdEnd, out.Hfile(), &end), kFfOk);
        out.Close();
        EXPECT_EQ(ReadWholeFile(replayed_), ReadWholeFile(direct_));
    }
}

TEST_F(TempFileReplay, RawRectangleLandsAtItsOffset)
{
    // Gray, 8 bits: a 20 x 4 rectangle at x 100, line 50, over a zero image.
    ImageFileDescriptor d = MakeDescriptor({kFormatTiff, kTypeGray, 8, 160, 60}, replayed_);
    // The block positions below therefore refer to the raw file, and the TIFF is made from it at
    // command 3.
    d.useTempFile = 1;
    OutputFile out(replayed_);
    ASSERT_EQ(ff(kCmdBegin, out.Hfile(), &d), kFfOk);
    Bytes zeros(160 * 60, 0);
    // One block of mode 0 covers the whole image, 160 * 60 = 9600 bytes, so the rectangle
    // afterwards overwrites lines that are already there.
    ImageFileBlock all{0, 0, uint32_t(zeros.size()), 160, kModeNextLines, zeros.data()};
    ASSERT_EQ(ff(kCmdWrite, out.Hfile(), &all), kFfOk);
    Bytes rect(20 * 4, 0xAB);
    // 80 bytes at 20 bytes per line make the four lines. In the image they start at byte 50 * 160
    // + 100 = 8100 and end at 53 * 160 + 119 = 8599.
    ImageFileBlock b{100, 50, 80, 20, kModeRectangle, rect.data()};
    ASSERT_EQ(ff(kCmdWrite, out.Hfile(), &b), kFfOk);
    uint16_t end = 0;
    ASSERT_EQ(ff(kCmdEnd, out.Hfile(), &end), kFfOk);
    out.Close();
    Bytes f = ReadWholeFile(replayed_);
    // The size is checked first because the subtraction in the next statement would otherwise
    // point before the start of the buffer.
    ASSERT_GE(f.size(), zeros.size());
    // The pixels are the last part of the file, so they are found from its end without reading the
    // tag table.
    const uint8_t* image = f.data() + f.size() - zeros.size();
    for (uint32_t y = 0; y < 60; ++y)
        for (uint32_t x = 0; x < 160; ++x) {
            // Testing the zeros around the rectangle as well catches a wrong line step, which
            // would put the right bytes in the wrong columns.
            bool inside = y >= 50 && y < 54 && x >= 100 && x < 120;
            ASSERT_EQ(image[y * 160 + x], inside ? 0xAB : 0) << x << "," << y;
        }
}

// A file that cannot be queried counts as size 0, the same as an empty one.
uint64_t FileSize(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    // The high half is widened before the shift; shifted as a 32-bit value by 32 it would be
    // undefined.
    return uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

struct OutsideCase {
    const char* name;
    ImageShape shape;
    bool throughTemp;
    ImageFileBlock block;   // data filled in by the test
};

// Blocks that reach beyond the image's lines or columns are refused with the
// bad-block answer and leave the file (and the temporary file) as they were.
TEST_F(TempFileReplay, BlocksOutsideTheImageAreRefused)
{
    const OutsideCase cases[] = {
        {"TIFF lines at line 1000000", {kFormatTiff, kTypeGray, 8, 10, 10}, false, {0, 1000000, 10, 10, kModeLinesAt, nullptr}},
        {"TIFF lines at the last line, two lines", {kFormatTiff, kTypeGray, 8, 10, 10}, false,
         {0, 9, 20, 10, kModeLinesAt, nullptr}},
        {"TIFF Lab, 6.96 million one-byte rectangles", {kFormatTiff, kTypeLab, 8, 12, 123}, false,
         {0, 0, 6960000, 1, kModeRectangle, nullptr}},
        {"TIFF rectangle past the last column", {kFormatTiff, kTypeRgb, 8, 10, 10}, false,
         {9, 0, 12, 6, kModeRectangle, nullptr}},
        {"TIFF rectangle below the last line", {kFormatTiff, kTypeRgb, 8, 10, 10}, false,
         {0, 9, 60, 30, kModeRectangle, nullptr}},
        {"TIFF next lines beyond the height", {kFormatTiff, kTypeGray, 8, 10, 10}, false,
         {0, 0, 110, 10, kModeNextLines, nullptr}},
        {"PCX lines beyond the height", {kFormatPcx, kTypeGray, 8, 10, 10}, false,
         {0, 0, 110, 10, kModeNextLines, nullptr}},
        {"TGA lines at line 10", {kFormatTga, kTypeGray, 8, 10, 10}, false, {0, 10, 10, 10, kModeLinesAt, nullptr}},
        {"PSD RGB planes below the last line", {kFormatPsd, kTypeRgb, 8, 10, 10}, false,
         {0, 8, 90, 30, kModeLinesAt, nullptr}},
        {"PSD gray beyond the plane", {kFormatPsd, kTypeGray, 8, 10, 10}, false, {0, 0, 101, 10, kModeNextLines, nullptr}},
        {"raw lines at the height", {kFormatTiff, kTypeGray, 8, 10, 10}, true, {0, 10, 10, 10, kModeLinesAt, nullptr}},
        {"raw lines at line 1000000", {kFormatPsd, kTypeRgb, 8, 10, 10}, true, {0, 1000000, 30, 30, kModeLinesAt, nullptr}},
        {"raw rectangle past the last column", {kFormatTiff, kTypeGray, 8, 10, 10}, true,
         {5, 0, 12, 6, kModeRectangle, nullptr}},
        {"raw next lines beyond the height", {kFormatBmp, kTypeGray, 8, 10, 10}, true,
         {0, 0, 110, 10, kModeNextLines, nullptr}},
    };
    for (const OutsideCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFileDescriptor d = MakeDescriptor(c.shape, direct_);
        d.useTempFile = c.throughTemp;
        OutputFile out(direct_);
        ASSERT_EQ(ff(kCmdBegin, out.Hfile(), &d), kFfOk);
        // The file to watch is the one the block would have landed in: the temporary file on the
        // raw path, otherwise the image itself.
        const std::string written = c.throughTemp ? TempFilePath() : direct_;
        // The size is taken after command 1, so what that command wrote does not count as a change
        // made by the block.
        const uint64_t before = FileSize(written);
        // The buffer really holds byteCount bytes, so a block that was wrongly accepted would read
        // valid memory and show up as a wrong answer, not as a crash.
        Bytes data(c.block.byteCount, 0x5A);
        ImageFileBlock b = c.block;
        b.data = data.data();
        EXPECT_EQ(ff(kCmdWrite, out.Hfile(), &b), kFfDataWrite);
        EXPECT_EQ(FileSize(written), before);
        // A refusal must also leave the caller's buffer alone; a conversion done in place before
        // the range check would show here.
        EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](uint8_t v) { return v == 0x5A; }));
        uint16_t end = 0;
        // Command 3 ends what command 1 began, so the next case starts afresh. Its answer is not
        // compared, because the image never received its lines.
        ff(kCmdEnd, out.Hfile(), &end);
    }
}

// Images whose file the format cannot address are refused at command 1,
// before the temporary file takes a block.
TEST_F(TempFileReplay, ImagesBeyondTheFormatsLimitsAreRefusedAtBegin)
{
    // The PSD sizes of 30001 are one past the limit that the last part of this test accepts. The
    // 16-bit gray image needs 65536 * 32768 * 2 bytes, exactly 2 to the power 32, which would wrap
    // to 0 in 32-bit arithmetic and look harmless.
    const ImageShape kShapes[] = {
        {kFormatPsd, kTypeRgb, 8, 118827, 120062},
        {kFormatPsd, kTypeGray, 8, 30001, 10},
        {kFormatPsd, kTypeGray, 8, 10, 30001},
        {kFormatTiff, kTypeRgb, 8, 40000, 40000},   // 4.8 GB of pixels
        {kFormatTiff, kTypeGray, 16, 65536, 32768},
    };
    for (const ImageShape& s : kShapes) {
        for (bool throughTemp : {false, true}) {
            SCOPED_TRACE(testing::Message() << "format " << s.format << " " << s.width << " x " << s.height
                                            << (throughTemp ? " through the temporary file" : ""));
            ImageFileDescriptor d = MakeDescriptor(s, direct_);
            d.useTempFile = throughTemp;
            OutputFile out(direct_);
            EXPECT_EQ(ff(kCmdBegin, out.Hfile(), &d), kFfHeaderWrite);
            // The check runs on both paths: the refusal has to come before the temporary file
            // exists, or leave none behind.
            EXPECT_EQ(GetFileAttributesA(TempFilePath().c_str()), INVALID_FILE_ATTRIBUTES);
            uint16_t end = 0;
            // A refused command 1 leaves no image open, so command 3 has nothing to finish and
            // says so.
            EXPECT_EQ(ff(kCmdEnd, out.Hfile(), &end), kFfNotBegun);
        }
    }
    // The largest PSD still begins.
    ImageFileDescriptor d = MakeDescriptor({kFormatPsd, kTypeGray, 8, 30000, 1}, direct_);
    OutputFile out(direct_);
    EXPECT_EQ(ff(kCmdBegin, out.Hfile(), &d), kFfOk);
    uint16_t end = 0;
    ff(kCmdEnd, out.Hfile(), &end);
}

// Bits per pixel that the image type does not define, and sizes past what a
// format can hold, computed in 64 bits: refused at command 1, directly and
// through the temporary file, with the file left as it was.
TEST_F(TempFileReplay, DescriptorsThatDoNotFitAreRefusedAndTheFileStaysAsItWas)
{
    // begin is the answer expected from command 1: kFfBadImageType where the bits or the line do
    // not suit the type or format, kFfHeaderWrite where the size is too large.
    struct Case {
        const char* name;
        ImageShape shape;
        int bitsPerPixel;   // < 0: as the shape gives it
        int begin;
    };
    constexpr uint32_t kWide = 1484397254;  // 24 bits a pixel: 4.45 GB a line, 158 MB in 32 bits
    // A PCX plane line has an even byte count held in 16 bits. 65535 gray pixels round up to 65536
    // bytes, one more than fits, so the widest accepted line is 65534.
    const Case cases[] = {
        {"BMP bilevel of 24 bits a pixel", {kFormatBmp, kTypeBilevel, 1, kWide, 1000}, 24, kFfBadImageType},
        {"TIFF bilevel of 24 bits a pixel", {kFormatTiff, kTypeBilevel, 1, kWide, 1000}, 24, kFfBadImageType},
        {"PSD bilevel of 24 bits a pixel", {kFormatPsd, kTypeBilevel, 1, 84, 278}, 24, kFfBadImageType},
        {"TGA RGB of 65535 bits a pixel", {kFormatTga, kTypeRgb, 8, 84, 278}, 65535, kFfBadImageType},
        {"PSD RGB of 65535 bits a pixel", {kFormatPsd, kTypeRgb, 8, 84, 278}, 65535, kFfBadImageType},
        {"PSD Lab of 65535 bits a pixel", {kFormatPsd, kTypeLab, 8, 84, 278}, 65535, kFfBadImageType},
        {"BMP gray of 24 bits a pixel", {kFormatBmp, kTypeGray, 8, 84, 278}, 24, kFfBadImageType},
        {"TIFF CMYK of 24 bits a pixel", {kFormatTiff, kTypeCmyk, 8, 84, 278}, 24, kFfBadImageType},
        {"TIFF indexed of 16-bit samples", {kFormatTiff, kTypeIndexed, 16, 84, 278}, 8, kFfBadImageType},
        {"TIFF RGB of 12-bit samples", {kFormatTiff, kTypeRgb, 12, 84, 278}, -1, kFfBadImageType},
        {"JPEG gray of no bits", {kFormatJpeg, kTypeGray, 8, 84, 278}, 0, kFfBadImageType},
        {"BMP RGB line past 4 GB", {kFormatBmp, kTypeRgb, 8, kWide, 1}, -1, kFfHeaderWrite},
        {"BMP RGB file past 4 GB", {kFormatBmp, kTypeRgb, 8, 40000, 40000}, -1, kFfHeaderWrite},
        {"TIFF RGB line past 4 GB", {kFormatTiff, kTypeRgb, 8, kWide, 1}, -1, kFfHeaderWrite},
        {"PCX plane line past 16 bits", {kFormatPcx, kTypeGray, 8, 65535, 2}, -1, kFfBadImageType},
    };
    const Bytes before = {'k', 'e', 'p', 't', ' ', 'a', 's', ' ', 'i', 's'};
    for (const Case& c : cases) {
        for (bool throughTemp : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (throughTemp ? " through the temporary file" : ""));
            ImageFileDescriptor d = MakeDescriptor(c.shape, direct_);
            // Zero is a value under test, in the JPEG case without bits, so a negative number has
            // to stand for leaving the shape's own value.
            if (c.bitsPerPixel >= 0)
                d.bitsPerPixel = uint16_t(c.bitsPerPixel);
            d.useTempFile = throughTemp;
            // The known ten bytes are written anew for each round, so damage done by one case
            // cannot show up in the next.
            WriteWholeFile(direct_, before);
            {
                // OPEN_EXISTING opens the file without cutting it to zero length, so the ten bytes
                // are still there when command 1 is refused. Share mode 0 allows no second
                // opening, which is why the handle is closed before the file is read back.
                HANDLE h = CreateFileA(direct_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
                ASSERT_NE(h, INVALID_HANDLE_VALUE);
                // HFILE is an int. Windows handles carry no more than 32 significant bits, so the
                // cast keeps the handle usable in a 64-bit process too.
                const HFILE file = static_cast<HFILE>(reinterpret_cast<intptr_t>(h));
                EXPECT_EQ(ff(kCmdBegin, file, &d), c.begin);
                EXPECT_EQ(GetFileAttributesA(TempFilePath().c_str()), INVALID_FILE_ATTRIBUTES);
                uint16_t end = 0;
                EXPECT_EQ(ff(kCmdEnd, file, &end), kFfNotBegun);
                CloseHandle(h);
            }
            EXPECT_EQ(ReadWholeFile(direct_), before);
        }
    }
}

// The bits each image type defines still begin, 16-bit samples included.
TEST_F(TempFileReplay, BitsThatFitTheImageTypeBegin)
{
    PaletteBlock ramp(GrayRamp()), bw(BlackWhite());
    struct Case {
        const char* name;
        ImageShape shape;
        const PaletteBlock* palette;
        uint32_t entries;
    };
    // The cases are the accepted neighbours of the refusals above. 65534 PCX samples of two bytes
    // would take 131068 bytes, so that case can begin just because its line is counted at one byte
    // a sample.
    const Case cases[] = {
        {"BMP bilevel", {kFormatBmp, kTypeBilevel, 1, 84, 278}, &bw, 2},
        {"TGA RGB of 16-bit samples", {kFormatTga, kTypeRgb, 16, 84, 278}, nullptr, 0},
        {"PSD Lab of 16-bit samples", {kFormatPsd, kTypeLab, 16, 84, 278}, nullptr, 0},
        {"TIFF CMYK of 16-bit samples", {kFormatTiff, kTypeCmyk, 16, 84, 278}, nullptr, 0},
        {"TIFF indexed", {kFormatTiff, kTypeIndexed, 8, 84, 278}, &ramp, 256},
        {"PCX gray at its widest", {kFormatPcx, kTypeGray, 8, 65534, 2}, &ramp, 256},
        {"PCX gray of 16-bit samples at its widest", {kFormatPcx, kTypeGray, 16, 65534, 2}, &ramp, 256},
        {"JPEG gray of 16-bit samples", {kFormatJpeg, kTypeGray, 16, 84, 278}, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFileDescriptor d = MakeDescriptor(c.shape, direct_);
        if (c.palette)
            AttachPalette(d, *c.palette, c.entries);
        OutputFile out(direct_);
        EXPECT_EQ(ff(kCmdBegin, out.Hfile(), &d), kFfOk);
        uint16_t end = 0;
        // No lines were written, so the answer of command 3 is not compared; the call closes the
        // image before the next case.
        ff(kCmdEnd, out.Hfile(), &end);
    }
}

TEST_F(TempFileReplay, UncreatableTemporaryFileAnswersHeaderCode)
{
    // A folder in the way of the temporary file.
    ASSERT_TRUE(CreateDirectoryA(TempFilePath().c_str(), nullptr));
    ImageFileDescriptor d = MakeDescriptor({kFormatBmp, kTypeRgb, 8, 4, 4}, replayed_);
    d.useTempFile = 1;
    OutputFile out(replayed_);
    // EXPECT is used from here on, not ASSERT, so that a failure still reaches the removal of the
    // folder. Left in place, it would block the temporary file for the later tests.
    EXPECT_EQ(ff(kCmdBegin, out.Hfile(), &d), kFfHeaderWrite);
    uint16_t end = 0;
    EXPECT_EQ(ff(kCmdEnd, out.Hfile(), &end), kFfNotBegun);
    RemoveDirectoryA(TempFilePath().c_str());
}

TEST_F(TempFileReplay, FailedBeginRemovesTheTemporaryFile)
{
    // A question mark cannot be a drive letter, so the descriptor's path is unusable while the
    // handle passed along is a good one. The answer differs from that of a temporary file that
    // cannot be created.
    ImageFileDescriptor d = MakeDescriptor({kFormatBmp, kTypeRgb, 8, 4, 4}, "?:\\nowhere.bmp");
    d.useTempFile = 1;
    OutputFile out(replayed_);
    EXPECT_EQ(ff(kCmdBegin, out.Hfile(), &d), kFfDiskFull);
    // Whatever was made for the raw path has to be gone once command 1 has failed, since the
    // refused command 3 below will not clear it.
    EXPECT_EQ(GetFileAttributesA(TempFilePath().c_str()), INVALID_FILE_ATTRIBUTES);
    uint16_t end = 0;
    EXPECT_EQ(ff(kCmdEnd, out.Hfile(), &end), kFfNotBegun);
}

} // namespace

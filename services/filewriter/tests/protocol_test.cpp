// The command protocol of FileFormat: codes, sequence states, refusals.
#include "writer_harness.h"
#include "tiff_reader.h"

#include <functional>

#include <gtest/gtest.h>

namespace {

// Checks which code the library answers to each command, sent in and out of order and with bad
// descriptors, handles or block sizes. A sequence is begin, writes, end; the handle travels with
// every command, which lets a test swap in an invalid or read-only one at a chosen step. The
// table-driven tests build a good descriptor, spoil one thing and compare the answers. State lives
// in the library between calls, so each loop turn finishes with an end command before the next
// begins. Files are registered through Path and deleted after the test.
class FileWriterProtocol : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A name asked for in a loop is listed once per turn. Only its first deletion can succeed,
        // and the results of the others are ignored.
        for (const auto& p : paths_)
            DeleteFileA(p.c_str());
    }
    // Registers the name for deletion but creates nothing; the file appears when a test opens an
    // OutputFile on it.
    std::string Path(const std::string& name)
    {
        paths_.push_back(FullPath("proto_" + name));
        return paths_.back();
    }

    WriterDll ff{"GRAVOUT.DLL"};
    std::vector<std::string> paths_;
};

// Invalid passes HFILE_ERROR although the file itself is open; ReadOnly passes a real handle that
// was opened without write access.
enum class Handle { Normal, Invalid, ReadOnly };

// One row of the table below. The last two members have defaults, so a row that stops after the
// begin code sends no write command at all.
struct RefusalCase {
    const char* name;
    ImageShape shape;
    std::function<void(ImageFileDescriptor&)> tweak;
    Handle handle;
    int begin;                       // expected at command 1
    int64_t blockBytes = -1;         // >= 0: a command 2 with this many bytes
    int write = 0;                   // expected at command 2
};

const auto kNoTweak = [](ImageFileDescriptor&) {};
// Only the path inside the descriptor is replaced. The file is opened under its proper path, so
// the handle stays valid and the refusal comes from the path alone.
const auto kNoDrive = [](ImageFileDescriptor& d) { strcpy(d.path, "?:\\nowhere.img"); };

TEST_F(FileWriterProtocol, CommandsAnswerTheirCodes)
{
    PaletteBlock ramp(GrayRamp());
    // One line is 16 bytes and the image has 8 of them. The block sizes in the table follow from
    // this: 15 and 17 are not whole lines, 32 is two lines, and 16 * 9 is one line too many.
    const ImageShape gray8{kFormatBmp, kTypeGray, 8, 16, 8};
    // Both helpers take the shape by value and return the changed copy, so they can be nested and
    // gray8 stays as it is.
    auto withFormat = [](ImageShape s, uint16_t f) { s.format = f; return s; };
    auto withType = [](ImageShape s, uint16_t t, uint16_t bps = 8) { s.type = t; s.bitsPerSample = bps; return s; };
    // The same cause has different codes in different formats, and the rows pin each one. A
    // partial line is kFfPartialLines for BMP but kFfNoMemory for PCX, and an unwritable header is
    // kFfHeaderWrite for BMP, TIFF and PCX but kFfDataWrite for TGA, PSD and JPEG. The PCX width
    // limit lies one higher than the JPEG one because its header stores width - 1, so 65536 still
    // fits 16 bits.
    const RefusalCase cases[] = {
        {"invalid handle", gray8, kNoTweak, Handle::Invalid, kFfBadHandle},
        {"caller asks for raw", withFormat(gray8, kFormatRaw), kNoTweak, Handle::Normal, kFfBadFormat},
        {"format beyond raw", withFormat(gray8, 9), kNoTweak, Handle::Normal, kFfBadFormat},
        {"TIFF type 5", withType(withFormat(gray8, kFormatTiff), 5), kNoTweak, Handle::Normal, kFfBadImageType},
        {"TIFF type 7", withType(withFormat(gray8, kFormatTiff), 7), kNoTweak, Handle::Normal, kFfBadImageType},
        {"BMP CMYK", withType(gray8, kTypeCmyk), kNoTweak, Handle::Normal, kFfBadImageType},
        {"PCX Lab", withType(withFormat(gray8, kFormatPcx), kTypeLab), kNoTweak, Handle::Normal, kFfBadImageType},
        {"TGA CMYK", withType(withFormat(gray8, kFormatTga), kTypeCmyk), kNoTweak, Handle::Normal, kFfBadImageType},
        {"TGA bilevel", withType(withFormat(gray8, kFormatTga), kTypeBilevel, 1), kNoTweak, Handle::Normal,
         kFfBadImageType},
        {"PSD type 5", withType(withFormat(gray8, kFormatPsd), 5), kNoTweak, Handle::Normal, kFfBadImageType},
        {"JPEG bilevel", withType(withFormat(gray8, kFormatJpeg), kTypeBilevel, 1), kNoTweak, Handle::Normal,
         kFfBadImageType},
        {"JPEG CMYK", withType(withFormat(gray8, kFormatJpeg), kTypeCmyk), kNoTweak, Handle::Normal,
         kFfBadImageType},
        {"JPEG wider than its header holds", withFormat(gray8, kFormatJpeg),
         [](ImageFileDescriptor& d) { d.width = 65536; }, Handle::Normal, kFfBadImageType},
        {"TGA taller than its header holds", withFormat(gray8, kFormatTga),
         [](ImageFileDescriptor& d) { d.height = 65536; }, Handle::Normal, kFfBadImageType},
        {"PCX wider than its header holds", withFormat(gray8, kFormatPcx),
         [](ImageFileDescriptor& d) { d.width = 65537; }, Handle::Normal, kFfBadImageType},
        {"TIFF indexed without palette", withType(withFormat(gray8, kFormatTiff), kTypeIndexed), kNoTweak,
         Handle::Normal, kFfNoPalette},
        {"BMP palette announced, no block", gray8, [](ImageFileDescriptor& d) { d.paletteEntries = 256; },
         Handle::Normal, kFfNoPalette},
        {"BMP drive without space", gray8, kNoDrive, Handle::Normal, kFfDiskFull},
        {"TIFF drive without space", withFormat(gray8, kFormatTiff), kNoDrive, Handle::Normal, kFfDiskFull},
        {"TGA drive without space", withFormat(gray8, kFormatTga), kNoDrive, Handle::Normal, kFfDiskFull},
        {"PSD drive without space", withFormat(gray8, kFormatPsd), kNoDrive, Handle::Normal, kFfHeaderWrite},
        {"BMP header not written", gray8, kNoTweak, Handle::ReadOnly, kFfHeaderWrite},
        {"TIFF header not written", withFormat(gray8, kFormatTiff), kNoTweak, Handle::ReadOnly, kFfHeaderWrite},
        {"PCX header not written", withFormat(gray8, kFormatPcx), kNoTweak, Handle::ReadOnly, kFfHeaderWrite},
        {"TGA header not written", withFormat(gray8, kFormatTga), kNoTweak, Handle::ReadOnly, kFfDataWrite},
        {"PSD header not written", withFormat(gray8, kFormatPsd), kNoTweak, Handle::ReadOnly, kFfDataWrite},
        {"JPEG header not written", withFormat(gray8, kFormatJpeg), kNoTweak, Handle::ReadOnly, kFfDataWrite},
        {"BMP partial line", gray8, kNoTweak, Handle::Normal, kFfOk, 17, kFfPartialLines},
        {"BMP more lines than the image", gray8, kNoTweak, Handle::Normal, kFfOk, 16 * 9, kFfDataWrite},
        {"PCX partial line", withFormat(gray8, kFormatPcx), kNoTweak, Handle::Normal, kFfOk, 15, kFfNoMemory},
        {"JPEG lines beyond the height", withFormat(gray8, kFormatJpeg), kNoTweak, Handle::Normal, kFfOk, 16 * 9,
         kFfNoDescriptor},
        {"BMP whole lines", gray8, kNoTweak, Handle::Normal, kFfOk, 32, kFfOk},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Path("refusal.img");
        ImageFileDescriptor d = MakeDescriptor(c.shape, path);
        // Gray BMP rows get a full palette, except where kFfNoPalette is expected; there the tweak
        // announces entries and no palette block is attached.
        if (c.shape.type == kTypeGray && c.shape.format == kFormatBmp && c.begin != kFfNoPalette) {
            AttachPalette(d, ramp, 256);
        }
        // Runs after the palette is attached, so a tweak has the last word on every field of the
        // descriptor.
        c.tweak(d);
        // Opened and closed once beforehand, so that the file exists when a read-only handle is
        // asked for.
        OutputFile seed(path);
        seed.Close();
        OutputFile out(path, c.handle == Handle::ReadOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE);
        HFILE file = c.handle == Handle::Invalid ? HFILE_ERROR : out.Hfile();
        EXPECT_EQ(ff(kCmdBegin, file, &d), c.begin);
        if (c.blockBytes >= 0) {
            Bytes data(size_t(c.blockBytes), 0x80);
            // The byte count comes from the row while the line length comes from the descriptor,
            // which is how a block can end in the middle of a line.
            ImageFileBlock b{0, 0, uint32_t(c.blockBytes), BytesPerLine(d), kModeNextLines, data.data()};
            EXPECT_EQ(ff(kCmdWrite, file, &b), c.write);
        }
        uint16_t end = 0;
        // Sent after every case to bring the library back to idle. Its answer is only checked
        // after a refused begin, so the code that follows a refused write is left open here.
        int ended = ff(kCmdEnd, file, &end);
        // A begin that fails leaves the library idle.
        if (c.begin != kFfOk) {
            EXPECT_EQ(ended, kFfNotBegun);
        }
    }
}

// Image data that cannot be written answers -30: the handle of a command 2 or
// 3 is the one written, here a read-only one.
TEST_F(FileWriterProtocol, FailedDataWritesAnswerTheirCode)
{
    PaletteBlock ramp(GrayRamp());
    struct Case { uint16_t format; uint32_t readOnlyAt; };
    // PCX is listed for both commands, since it still has data to write at the end. Four lines are
    // fewer than the eight of a JPEG block row, so the JPEG case has its coded data left for the
    // end command.
    const Case cases[] = {
        {kFormatBmp, kCmdWrite}, {kFormatTiff, kCmdWrite}, {kFormatPcx, kCmdWrite}, {kFormatPsd, kCmdWrite},
        {kFormatTga, kCmdWrite}, {kFormatJpeg, kCmdEnd}, {kFormatPcx, kCmdEnd},
    };
    std::string path = Path("data.img"), lockedPath = Path("readonly.img");
    OutputFile seed(lockedPath);
    seed.Close();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " command " << c.readOnlyAt);
        OutputFile out(path);
        // Two handles are open at once. Begin gets the writable one in every case, so the header
        // succeeds and only the chosen command meets the read-only one.
        OutputFile readOnly(lockedPath, GENERIC_READ);
        ImageFileDescriptor d = MakeDescriptor({c.format, kTypeGray, 8, 16, 4}, path);
        AttachPalette(d, ramp, 256);
        ASSERT_EQ(ff(kCmdBegin, out.Hfile(), &d), kFfOk);
        Bytes pixels = TestPixels(d);
        ImageFileBlock b{0, 0, uint32_t(pixels.size()), 16, kModeNextLines, pixels.data()};
        HFILE writeHandle = c.readOnlyAt == kCmdWrite ? readOnly.Hfile() : out.Hfile();
        EXPECT_EQ(ff(kCmdWrite, writeHandle, &b), c.readOnlyAt == kCmdWrite ? kFfDataWrite : kFfOk);
        uint16_t end = 0;
        HFILE endHandle = c.readOnlyAt == kCmdEnd ? readOnly.Hfile() : out.Hfile();
        // When the write was the command that failed, the end on the writable handle must still
        // answer kFfOk: a failed data write leaves the sequence open.
        EXPECT_EQ(ff(kCmdEnd, endHandle, &end), c.readOnlyAt == kCmdEnd ? kFfDataWrite : kFfOk);
    }
}

// The wait cursor runs from command 1 and stops after a failed command.
TEST_F(FileWriterProtocol, WaitCursorRunsUntilACommandFails)
{
    // Taken before the first command, as the value that the cursor must return to after each
    // failure.
    HCURSOR before = GetCursor();
    std::string path = Path("cursor.bmp");
    OutputFile out(path);
    ImageFileDescriptor d = MakeDescriptor({kFormatRaw, kTypeRgb, 8, 4, 4}, path);
    EXPECT_EQ(ff(kCmdBegin, out.Hfile(), &d), kFfBadFormat);
    EXPECT_EQ(GetCursor(), before);
    // The same descriptor is used again with only the format changed, so a refused begin must not
    // hinder the next one.
    d.format = kFormatBmp;
    EXPECT_EQ(ff(kCmdBegin, out.Hfile(), &d), kFfOk);
    HCURSOR running = GetCursor();
    // Checked apart from the comparison with before, because a null handle would mean that no
    // cursor is shown.
    EXPECT_NE(running, nullptr);
    EXPECT_NE(running, before);
    uint16_t end = 0;
    EXPECT_EQ(ff(kCmdEnd, out.Hfile(), &end), kFfOk);
    EXPECT_EQ(GetCursor(), running);   // the next file goes on with the animation
    EXPECT_EQ(ff(kCmdEnd, out.Hfile(), &end), kFfNotBegun);
    EXPECT_EQ(GetCursor(), before);
}

TEST_F(FileWriterProtocol, SequenceStatesGateWriteAndEnd)
{
    std::string path = Path("sequence.tif");
    OutputFile out(path);
    uint16_t end = 0;
    Bytes line(8, 1);
    // One line of eight bytes, which is the whole 8 by 1 image described further down.
    ImageFileBlock b{0, 0, 8, 8, kModeNextLines, line.data()};
    EXPECT_EQ(ff(kCmdWrite, out.Hfile(), &b), kFfNotBegun);
    EXPECT_EQ(ff(kCmdEnd, out.Hfile(), &end), kFfNotBegun);
    EXPECT_EQ(ff(kCmdBegin, out.Hfile(), nullptr), kFfNoDescriptor);
    // Sent while no file is begun, yet the answer is kFfBadCommand and not kFfNotBegun: an unknown
    // number is reported as such whatever the state.
    for (uint32_t unknown : {0u, 4u, 12u, 14u, 19u, 24u, 0xFFFFFFFFu})
        EXPECT_EQ(ff(unknown, out.Hfile(), &end), kFfBadCommand) << unknown;

    ImageFileDescriptor d = MakeDescriptor({kFormatTiff, kTypeGray, 8, 8, 1}, path);
    EXPECT_EQ(ff(kCmdBegin, out.Hfile(), &d), kFfOk);
    EXPECT_EQ(ff(kCmdWrite, out.Hfile(), &b), kFfOk);
    EXPECT_EQ(ff(kCmdEnd, out.Hfile(), &end), kFfOk);
    // The end command returns the library to idle, so the two calls refused at the start are
    // refused again.
    EXPECT_EQ(ff(kCmdWrite, out.Hfile(), &b), kFfNotBegun);
    EXPECT_EQ(ff(kCmdEnd, out.Hfile(), &end), kFfNotBegun);

    // A new begin is accepted in any state.
    EXPECT_EQ(ff(kCmdBegin, out.Hfile(), &d), kFfOk);
    // The second begin comes without an end and starts afresh; the write and end after it must
    // work as after a single one.
    EXPECT_EQ(ff(kCmdBegin, out.Hfile(), &d), kFfOk);
    EXPECT_EQ(ff(kCmdWrite, out.Hfile(), &b), kFfOk);
    EXPECT_EQ(ff(kCmdEnd, out.Hfile(), &end), kFfOk);
}

TEST_F(FileWriterProtocol, EndThatFailsStillEmptiesPrivateBlocks)
{
    // The first two bytes hold 10, low byte first, which is the number of bytes after them: four
    // letters and six data bytes.
    uint8_t block[2 + 10] = {10, 0, 'B', 'I', 'N', 'U', 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(ff(kCmdPrivateBlock20, 0, block), kFfOk);
    uint16_t end = 0;
    // No file is begun, so the end is refused. The block stored just before must be dropped all
    // the same.
    EXPECT_EQ(ff(kCmdEnd, 0, &end), kFfNotBegun);

    std::string path = Path("emptied.tif");
    OutputFile out(path);
    ImageFileDescriptor d = MakeDescriptor({kFormatTiff, kTypeGray, 8, 4, 2}, path);
    ASSERT_EQ(WriteImage(ff, out.Hfile(), d, TestPixels(d), 2), kFfOk);
    out.Close();
    TiffFile t = ParseTiff(ReadWholeFile(path));
    ASSERT_TRUE(t.ok);
    // The field is present in the next file, but with a zero value field, so nothing of the
    // earlier block has been carried over.
    EXPECT_EQ(t.fields[37458].count, 2u);
    EXPECT_EQ(t.fields[37458].valueField, 0u);
}

} // namespace

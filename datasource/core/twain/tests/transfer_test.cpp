/*
 * Runs memory, native and file transfers as a TWAIN host and compares what arrives with the byte
 * pattern that the test source produces. A test fills in the control block first and then opens
 * and enables the source, because enabling takes the queue length and line count from that block.
 * The bitmap tests compare against ExpectedDib, which builds the wanted bytes separately from the
 * source. Tests that loop over cases reset the block and close the manager themselves, since SetUp
 * and TearDown run once for a whole test. Layout and file setup are tested in state 4, before any
 * scan.
 */
#include "source_fixture.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct ImageCase {
    const char* name;
    int pixelType;
    int bits;
    int width;
    int height;
};

// No line size here is a multiple of four: 51, 30, 2 and 13 bytes become bitmap rows of 52, 32, 4
// and 16, so row padding is tested for each pixel type. Tests also pick entries by index, so the
// order matters.
const ImageCase kImages[] = {
    {"rgb", TWPT_RGB, 8, 17, 9},
    {"gray", TWPT_GRAY, 8, 30, 7},
    {"lineart", TWPT_BW, 1, 10, 5},
    {"palette", TWPT_PALETTE, 8, 13, 6},
};

// Builds a name without creating the file. The process number at the end keeps test runs at the
// same time apart; it follows the extension, as in xfer.bmp1234.
std::string TempFile(const char* name)
{
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + name + std::to_string(GetCurrentProcessId());
}

// A file that cannot be opened gives an empty result, which the caller's size check then catches.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    // An int is needed here: in a char, the byte 255 could not be told from EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF)
        bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return bytes;
}

// The device-independent bitmap of the test image: header, colours, rows
// bottom-up, RGB stored as BGR.
std::vector<uint8_t> ExpectedDib(const TestSourceControl& c, int image)
{
    const uint64_t bpl = TestBytesPerLine(c);
    // Bitmap rows are padded to a multiple of four bytes: 51 becomes 54 / 4 * 4 = 52.
    const uint64_t stride = (bpl + 3) / 4 * 4;
    const int samples = c.pixelType == TWPT_RGB ? 3 : 1;
    std::vector<RGBQUAD> colours;
    if (c.pixelType == TWPT_GRAY)
        for (int i = 0; i < 256; ++i)
            colours.push_back({BYTE(i), BYTE(i), BYTE(i), 0});
    // Bit 0 is black and bit 1 is white.
    if (c.pixelType == TWPT_BW)
        colours = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    if (c.pixelType == TWPT_PALETTE) {
        // The palette index holds three bits of red, three of green and two of blue, from the top
        // down. Index 77 is 010 011 01 in binary, which gives red 73, green 109 and blue 85.
        // RGBQUAD stores blue first, hence the order in the initialiser below.
        const BYTE r8[] = {0, 36, 73, 109, 146, 182, 218, 255}, b4[] = {0, 85, 171, 255};
        for (int i = 0; i < 256; ++i)
            colours.push_back({b4[i & 3], r8[(i >> 2) & 7], r8[i >> 5], 0});
    }
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = c.width;
    h.biHeight = c.height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(c.bitsPerSample * samples);
    h.biSizeImage = static_cast<DWORD>(stride * c.height);
    // Dots per inch become dots per metre in whole numbers: 300 * 10000 / 254 = 11811, rounded
    // down.
    h.biXPelsPerMeter = h.biYPelsPerMeter = c.dpi * 10000 / 254;
    h.biClrUsed = h.biClrImportant = static_cast<DWORD>(colours.size());
    std::vector<uint8_t> dib(40);
    std::memcpy(dib.data(), &h, 40);
    for (const RGBQUAD& q : colours)
        dib.insert(dib.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, q.rgbReserved});
    // The first row stored is the last line of the image. Padding bytes stay zero, so the source
    // has to clear its padding too for the comparison to hold.
    for (int row = 0; row < c.height; ++row) {
        int y = c.height - 1 - row;
        std::vector<uint8_t> line(stride, 0);
        for (uint64_t i = 0; i < bpl; ++i)
            line[i] = TestPixel(image, y, i);
        if (samples == 3)
            for (uint64_t x = 0; x + 2 < bpl; x += 3)
                std::swap(line[x], line[x + 2]);
        dib.insert(dib.end(), line.begin(), line.end());
    }
    return dib;
}

class Transfers : public SourceTest {
protected:
    // Sets the geometry before opening, because enabling copies the height into the line counter.
    // Other fields, such as failAtLine, keep what the test gave them, so they may be set before
    // this call but after any reset of the block.
    void Ready(const ImageCase& image, int queued = 1)
    {
        control.pixelType = image.pixelType;
        control.bitsPerSample = image.bits;
        control.width = image.width;
        control.height = image.height;
        control.queueOnEnable = queued;
        Open();
        ReachState(6);
    }
    // Must run before Open, since the main frame loads the file while the source opens. Each line
    // holds a key, a space and the text, and the tests look for these texts in the recorded
    // message box.
    void UseLocalisation()
    {
        locFile_ = TempFile("transfer.loc");
        std::FILE* f = std::fopen(locFile_.c_str(), "wb");
        std::fputs("MsgError Fehler\nMsgWidthOutOfRange Zu breit\nMsgErrorOpenFile Datei geht nicht auf\n"
                   "MsgNotEnoughMemory Kein Speicher\n",
                   f);
        std::fclose(f);
        std::strcpy(control.localisationFile, locFile_.c_str());
    }
    void TearDown() override
    {
        // The source is closed before its localisation file is deleted.
        SourceTest::TearDown();
        if (!locFile_.empty())
            std::remove(locFile_.c_str());
    }
    // Empty when the test made no localisation file, and then nothing is deleted.
    std::string locFile_;
};

TEST_F(Transfers, MemoryTransferDeliversTheImageInWholeLines)
{
    for (const ImageCase& image : kImages)
        for (bool handle : {false, true}) {
            SCOPED_TRACE(std::string(image.name) + (handle ? " handle" : " pointer"));
            // The same test opens the source eight times, so the block is reset by hand on each
            // round; otherwise counters and line state would carry over.
            control = TestSourceControl{};
            Ready(image);
            const uint64_t bpl = TestBytesPerLine(control);
            ReceivedImage got;
            // Room for three lines and one byte more. The spare byte must stay unused, because
            // strips hold whole lines: for the RGB image that is 153 of 154 bytes.
            const auto buffer = static_cast<TW_UINT32>(bpl * 3 + 1);
            ASSERT_EQ(host.MemoryTransfer(buffer, handle, got), TWRC_XFERDONE);
            EXPECT_EQ(got.info.ImageWidth, image.width);
            EXPECT_EQ(got.info.ImageLength, image.height);
            EXPECT_EQ(got.info.PixelType, image.pixelType);
            EXPECT_EQ(got.info.BitsPerPixel, image.bits * (image.pixelType == TWPT_RGB ? 3 : 1));
            EXPECT_EQ(got.info.XResolution.Whole, 300);
            EXPECT_EQ(got.bytesPerLine, bpl);
            for (int y = 0; y < image.height; ++y)
                for (uint64_t i = 0; i < bpl; ++i)
                    ASSERT_EQ(got.pixels[y * bpl + i], TestPixel(0, y, i)) << y << "," << i;
            // Rounded up: 7 lines in strips of 3 make (7 + 2) / 3 = 3 strips, the last with a
            // single line.
            ASSERT_EQ(got.strips.size(), size_t((image.height + 2) / 3));
            for (size_t s = 0; s < got.strips.size(); ++s) {
                EXPECT_EQ(got.strips[s].YOffset, s * 3);
                EXPECT_EQ(got.strips[s].BytesPerRow, bpl);
                EXPECT_EQ(got.strips[s].Columns, TW_UINT32(image.width));
                EXPECT_EQ(got.strips[s].BytesWritten, got.strips[s].Rows * bpl);
            }
            host.CloseManager();
        }
}

// A line of 33333 RGB pixels takes 99999 bytes, more than the 65535 byte buffer. This kind of host
// gets such a line in pieces, where other hosts are refused.
TEST_F(Transfers, ImageEditorGetsWideLinesInPieces)
{
    control.pixelType = TWPT_RGB;
    control.width = 33333;
    control.height = 2;
    control.queueOnEnable = 1;
    Open("Any", "Editors", "Photoshop");
    ReachState(6);
    ReceivedImage got;
    ASSERT_EQ(host.MemoryTransfer(65535, false, got), TWRC_XFERDONE);
    struct Piece {
        // The first piece fills the buffer, 65535 / 3 = 21845 whole pixels. The second starts at
        // that column and brings the other 11488 pixels in 34464 bytes. Each piece is one row
        // high.
        TW_UINT32 bytes, x, columns, y;
    } want[] = {{65535, 0, 21845, 0}, {34464, 21845, 11488, 0}, {65535, 0, 21845, 1}, {34464, 21845, 11488, 1}};
    ASSERT_EQ(got.strips.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got.strips[i].BytesWritten, want[i].bytes);
        EXPECT_EQ(got.strips[i].XOffset, want[i].x);
        EXPECT_EQ(got.strips[i].Columns, want[i].columns);
        EXPECT_EQ(got.strips[i].YOffset, want[i].y);
        EXPECT_EQ(got.strips[i].Rows, 1u);
    }
    for (int y = 0; y < 2; ++y)
        for (uint64_t i = 0; i < 99999; ++i)
            ASSERT_EQ(got.pixels[y * 99999 + i], TestPixel(0, y, i)) << y << "," << i;
}

TEST_F(Transfers, NarrowBufferIsRefusedForOtherHosts)
{
    UseLocalisation();
    Ready({"rgb", TWPT_RGB, 8, 100, 4});
    ReceivedImage got;
    // A line needs 100 * 3 = 300 bytes, so the buffer is one byte short of a single line. The box
    // takes both its text and its caption from the localisation file.
    EXPECT_EQ(host.MemoryTransfer(299, false, got), TWRC_FAILURE);
    EXPECT_EQ(host.ConditionCode(), TWCC_BADVALUE);
    EXPECT_EQ(control.boxes, 1);
    EXPECT_STREQ(control.lastBoxText, "Zu breit");
    EXPECT_STREQ(control.lastBoxCaption, "Fehler");
}

TEST_F(Transfers, MemorySetupFollowsTheLineSize)
{
    struct Case {
        const char* product;
        // Manufacturer and family are the same in both cases, so the product name alone makes the
        // difference. The image editor may offer a buffer smaller than a line, while the other
        // host has to hold all 99999 bytes.
        TW_UINT32 min, max, preferred;
    } cases[] = {{"Photoshop", 0xFFFF, 99999, 0xFFFF}, {"Other", 99999, 99999, 99999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        control = TestSourceControl{};
        // Raised above the line size, as the default block of 65535 bytes could not hold one line.
        control.maxReadBlock = 0x100000;
        control.width = 33333;
        Open("Any", "Any", c.product);
        ReachState(6);
        TW_SETUPMEMXFER setup{};
        ASSERT_EQ(host.Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
        EXPECT_EQ(setup.MinBufSize, c.min);
        EXPECT_EQ(setup.MaxBufSize, c.max);
        EXPECT_EQ(setup.Preferred, c.preferred);
        host.CloseManager();
    }
}

TEST_F(Transfers, NativeTransferIsABottomUpBitmap)
{
    for (const ImageCase& image : kImages) {
        SCOPED_TRACE(image.name);
        control = TestSourceControl{};
        Ready(image);
        HGLOBAL dib = nullptr;
        ASSERT_EQ(host.NativeTransfer(dib), TWRC_XFERDONE);
        ASSERT_NE(dib, nullptr);
        std::vector<uint8_t> want = ExpectedDib(control, 0);
        // Global memory may be larger than what was asked for, so the size is a lower limit and
        // just the expected bytes are compared.
        ASSERT_EQ(GlobalSize(dib) >= want.size(), true);
        auto* bytes = static_cast<const uint8_t*>(GlobalLock(dib));
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + want.size()), want);
        GlobalUnlock(dib);
        // After a finished transfer the bitmap belongs to the host, which has to free it.
        GlobalFree(dib);
        host.CloseManager();
    }
}

TEST_F(Transfers, PaletteMatchesTheNativeBitmapColours)
{
    Ready(kImages[3]);
    TW_PALETTE8 palette{};
    ASSERT_EQ(host.Call(DG_IMAGE, DAT_PALETTE8, MSG_GET, &palette), TWRC_SUCCESS);
    EXPECT_EQ(palette.NumColors, 256);
    std::vector<uint8_t> dib = ExpectedDib(control, 0);
    // The colour table starts right after the 40 byte header. The source's channels 1 to 3 are
    // red, green and blue, while the table stores blue first, so the fields are compared by name.
    auto* colours = reinterpret_cast<const RGBQUAD*>(dib.data() + 40);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(palette.Colors[i].Index, i);
        EXPECT_EQ(palette.Colors[i].Channel1, colours[i].rgbRed) << i;
        EXPECT_EQ(palette.Colors[i].Channel2, colours[i].rgbGreen) << i;
        EXPECT_EQ(palette.Colors[i].Channel3, colours[i].rgbBlue) << i;
    }
}

TEST_F(Transfers, CmykAndDeepImagesAreRefusedBeforeScanning)
{
    for (int bits : {8, 16}) {
        control = TestSourceControl{};
        // One round has four samples of 8 bits, 32 bits per pixel; the other has three of 16 bits,
        // 48 per pixel. Enabling still works for both, and the refusal comes with the transfer
        // call.
        ImageCase image{"cmyk", bits == 8 ? TWPT_CMYK : TWPT_RGB, bits, 8, 4};
        Ready(image);
        HGLOBAL dib;
        EXPECT_EQ(host.NativeTransfer(dib), TWRC_FAILURE);
        EXPECT_EQ(host.ConditionCode(), TWCC_BADVALUE);
        EXPECT_EQ(host.FileTransfer(TempFile("deep.bmp").c_str()), TWRC_FAILURE);
        EXPECT_EQ(host.ConditionCode(), TWCC_BADVALUE);
        // All four lines are still waiting, which shows that neither attempt read from the engine.
        EXPECT_EQ(control.linesLeft, 4);
        host.CloseManager();
    }
}

TEST_F(Transfers, FileTransferWritesTheBitmap)
{
    for (const ImageCase& image : kImages) {
        SCOPED_TRACE(image.name);
        control = TestSourceControl{};
        Ready(image);
        const std::string path = TempFile("xfer.bmp");
        ASSERT_EQ(host.FileTransfer(path.c_str()), TWRC_XFERDONE);
        std::vector<uint8_t> file = ReadFile(path);
        std::remove(path.c_str());
        std::vector<uint8_t> dib = ExpectedDib(control, 0);
        // The file is the same bitmap behind a 14 byte file header. Checking the size first also
        // keeps the fixed offsets below within the data.
        ASSERT_EQ(file.size(), dib.size() + 14);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        DWORD size, offset;
        // The header fields at offsets 2 and 10 are not aligned for a DWORD, so they are copied
        // out and not read through a pointer.
        std::memcpy(&size, &file[2], 4);
        std::memcpy(&offset, &file[10], 4);
        EXPECT_EQ(size, file.size());
        DWORD colours;
        // Offset 32 of the bitmap header is biClrUsed. Pixels begin after 14 + 40 bytes and four
        // bytes per colour: 54 for RGB, 62 for line art and 1078 with 256 colours.
        std::memcpy(&colours, &dib[32], 4);
        EXPECT_EQ(offset, 54 + 4 * colours);
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + 14, file.end()), dib);
        // A 1-bit image 10 pixels wide: 2 bytes a line, 4 a row, 2 colours.
        if (image.pixelType == TWPT_BW) {
            EXPECT_EQ(file.size(), size_t(4 * image.height + 62));
        }
        host.CloseManager();
    }
}

TEST_F(Transfers, FileThatCannotBeCreatedShowsTheBox)
{
    UseLocalisation();
    Ready(kImages[0]);
    // The folder in this path is never created, so opening the file has to fail.
    const std::string path = TempFile("no-such-folder") + "\\x.bmp";
    EXPECT_EQ(host.FileTransfer(path.c_str()), TWRC_FAILURE);
    EXPECT_STREQ(control.lastBoxText, "Datei geht nicht auf");
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Transfers, NoStripBufferForLinesBeyondTheBlockSize)
{
    UseLocalisation();
    // A line takes 90000 bytes, but the default read block is 65535, so a strip could not hold
    // even one line.
    ImageCase wide{"wide", TWPT_RGB, 8, 30000, 2};
    Ready(wide);
    HGLOBAL dib;
    EXPECT_EQ(host.NativeTransfer(dib), TWRC_FAILURE);
    EXPECT_EQ(host.ConditionCode(), TWCC_LOWMEMORY);
    EXPECT_STREQ(control.lastBoxText, "Kein Speicher");
}

TEST_F(Transfers, FailedStripFailsTheTransfer)
{
    struct Case {
        // The failing read copies this value into the engine's aborted flag. Without an abort the
        // host sees a failure; with one it sees a cancel.
        int abort;
        TW_UINT16 rc;
    } cases[] = {{0, TWRC_FAILURE}, {1, TWRC_CANCEL}};
    for (const Case& c : cases) {
        control = TestSourceControl{};
        control.failAtLine = 4;
        control.abortOnFail = c.abort;
        Ready(kImages[0]);
        const std::string path = TempFile("cut.bmp");
        EXPECT_EQ(host.FileTransfer(path.c_str()), c.rc);
        // No partly written file may stay behind.
        EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
        host.CloseManager();
    }
}

// The read hook is a plain function pointer and cannot capture anything, so the host and the
// results pass through these globals. Entry 0 is for ending the transfer, 1 for a memory transfer
// and 2 for disabling the source.
TwainHost* nestedHost = nullptr;
TW_UINT16 nestedRc[3];
TW_UINT16 nestedCc[3];

// A host that answers its own messages by calling the source again.
void CallBackIntoTheSource()
{
    TW_PENDINGXFERS pending{};
    TW_IMAGEMEMXFER xfer{};
    TW_USERINTERFACE ui{};
    nestedRc[0] = nestedHost->Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    // Fetched straight after its call, before the next call can replace the condition code.
    nestedCc[0] = nestedHost->ConditionCode();
    nestedRc[1] = nestedHost->Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
    nestedCc[1] = nestedHost->ConditionCode();
    nestedRc[2] = nestedHost->Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    nestedCc[2] = nestedHost->ConditionCode();
}

TEST_F(Transfers, NestedCallsDuringATransferAreRefused)
{
    Ready(kImages[0]);
    nestedHost = &host;
    control.duringRead = CallBackIntoTheSource;
    ReceivedImage got;
    EXPECT_EQ(host.MemoryTransfer(0xFFFF, false, got), TWRC_XFERDONE);
    control.duringRead = nullptr;
    for (int i = 0; i < 3; ++i) {
        // The results start as zero, which is TWRC_SUCCESS, so this also fails if the hook never
        // ran.
        EXPECT_EQ(nestedRc[i], TWRC_FAILURE) << i;
        EXPECT_EQ(nestedCc[i], TWCC_SEQERROR) << i;
    }
    // The nested disable was turned away before it reached the main frame, and the outer transfer
    // stays in state 6 because the host has not ended it yet.
    EXPECT_EQ(control.disableCalls, 0);
    EXPECT_EQ(State(), 6);
    EXPECT_EQ(got.pixels[5], TestPixel(0, 0, 5));
}

// Part of the image went out by memory: another mechanism is refused before
// the engine is touched, and the memory transfer goes on where it stood.
TEST_F(Transfers, MechanismChangeInsideAnImageIsASequenceError)
{
    Ready(kImages[1], 2);
    const uint64_t bpl = TestBytesPerLine(control);
    TW_IMAGEINFO info{};
    ASSERT_EQ(host.GetImageInfo(info), TWRC_SUCCESS);
    std::vector<uint8_t> buffer(bpl * 3);
    TW_IMAGEMEMXFER strip{};
    strip.Memory = {TWMF_APPOWNS | TWMF_POINTER, TW_UINT32(buffer.size()), buffer.data()};
    ASSERT_EQ(host.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip), TWRC_SUCCESS);
    // Taken after the first strip, so that any engine call made by the refused transfers would
    // show as a difference.
    const int prepares = control.prepareCalls, reads = control.readCalls;

    HGLOBAL dib = nullptr;
    EXPECT_EQ(host.NativeTransfer(dib), TWRC_FAILURE);
    EXPECT_EQ(host.ConditionCode(), TWCC_SEQERROR);
    const std::string path = TempFile("switch.bmp");
    EXPECT_EQ(host.FileTransfer(path.c_str()), TWRC_FAILURE);
    EXPECT_EQ(host.ConditionCode(), TWCC_SEQERROR);
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    TW_IMAGEINFO again{};
    EXPECT_EQ(host.GetImageInfo(again), TWRC_SUCCESS);
    // Both structures were zeroed before the calls, so a byte comparison is not upset by fields
    // left unset.
    EXPECT_EQ(std::memcmp(&again, &info, sizeof info), 0);
    EXPECT_EQ(control.prepareCalls, prepares);
    EXPECT_EQ(control.readCalls, reads);

    TW_UINT16 rc;
    uint32_t y = 3;
    do {
        // The source writes its results into this structure, so it is cleared and given the buffer
        // again for each strip.
        strip = TW_IMAGEMEMXFER{};
        strip.Memory = {TWMF_APPOWNS | TWMF_POINTER, TW_UINT32(buffer.size()), buffer.data()};
        rc = host.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip);
        ASSERT_TRUE(rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) << rc;
        EXPECT_EQ(strip.YOffset, y);
        for (uint32_t row = 0; row < strip.Rows; ++row)
            for (uint64_t i = 0; i < bpl; ++i)
                ASSERT_EQ(buffer[row * bpl + i], TestPixel(0, y + row, i)) << y + row << "," << i;
        y += strip.Rows;
    } while (rc == TWRC_SUCCESS);
    EXPECT_EQ(y, uint32_t(control.height));

    // The next image may go by any mechanism.
    TW_UINT16 pending = 0;
    // Ending the transfer moves the source to the second queued image, which has not been started
    // by any mechanism.
    ASSERT_EQ(host.EndTransfer(pending), TWRC_SUCCESS);
    EXPECT_EQ(host.NativeTransfer(dib), TWRC_XFERDONE);
    GlobalFree(dib);
}

TEST_F(Transfers, LayoutIsClampedToTheScannerArea)
{
    Open();
    // Takes left, top, right and bottom in inches. The stored frame counts 1200 units to the inch,
    // the scanner's base resolution, so 1 inch becomes 1200 and 3 inches become 3600.
    auto set = [this](double l, double t, double r, double b) {
        TW_IMAGELAYOUT layout{};
        layout.Frame = {DoubleToFix32(l), DoubleToFix32(t), DoubleToFix32(r), DoubleToFix32(b)};
        return host.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout);
    };
    EXPECT_EQ(set(1, 1, 2, 3), TWRC_SUCCESS);
    EXPECT_EQ(control.frame.left, 1200);
    EXPECT_EQ(control.frame.bottom, 3600);

    // The scanner area is 10200 by 13200 units, or 8.5 by 11 inches. Left moves from -0.5 to 0 and
    // right from 20 to 8.5; the frame is stored, and the host is told to check what it got.
    EXPECT_EQ(set(-0.5, 0.5, 20, 2), TWRC_CHECKSTATUS);
    EXPECT_EQ(host.ConditionCode(), TWCC_BADVALUE);
    EXPECT_EQ(control.frame.left, 0);
    EXPECT_EQ(control.frame.right, 10200);

    // An empty or turned-round frame is refused and nothing is stored.
    RECT before = control.frame;
    EXPECT_EQ(set(3, 1, 2, 2), TWRC_FAILURE);
    EXPECT_EQ(host.ConditionCode(), TWCC_BADPROTOCOL);
    EXPECT_EQ(set(1, 2, 3, 2), TWRC_FAILURE);
    // This frame is the right way round but lies wholly beyond the right edge at 8.5 inches, so
    // clamping would leave it with no width.
    EXPECT_EQ(set(9, 1, 12, 2), TWRC_FAILURE);
    EXPECT_EQ(std::memcmp(&before, &control.frame, sizeof before), 0);

    TW_IMAGELAYOUT layout{};
    // Reset stores the full scanner area and also returns it in the caller's structure.
    ASSERT_EQ(host.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_RESET, &layout), TWRC_SUCCESS);
    EXPECT_DOUBLE_EQ(Fix32ToDouble(layout.Frame.Right), 8.5);
    EXPECT_DOUBLE_EQ(Fix32ToDouble(layout.Frame.Bottom), 11.0);
    EXPECT_EQ(layout.FrameNumber, 1u);
    EXPECT_EQ(control.frame.right, 10200);
    EXPECT_EQ(control.frame.bottom, 13200);

    ASSERT_EQ(host.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout), TWRC_SUCCESS);
    EXPECT_DOUBLE_EQ(Fix32ToDouble(layout.Frame.Right), 8.5);
}

TEST_F(Transfers, FileSetupKeepsTheHostsName)
{
    Open();
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    std::string defaultName = std::string(windows) + "\\IMAGE.BMP";
    TW_SETUPFILEXFER setup{};
    ASSERT_EQ(host.Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &setup), TWRC_SUCCESS);
    EXPECT_STREQ(setup.FileName, defaultName.c_str());
    EXPECT_EQ(setup.Format, TWFF_BMP);
    std::strcpy(setup.FileName, "C:\\scans\\one.tif");
    // The source writes bitmaps alone: the TIFF request succeeds, but the format read back is BMP
    // while the name keeps its .tif ending.
    setup.Format = TWFF_TIFF;
    ASSERT_EQ(host.Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
    TW_SETUPFILEXFER current{};
    ASSERT_EQ(host.Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GETCURRENT, &current), TWRC_SUCCESS);
    EXPECT_STREQ(current.FileName, "C:\\scans\\one.tif");
    EXPECT_EQ(current.Format, TWFF_BMP);
    // Reset brings back the default name and returns it in the same call.
    ASSERT_EQ(host.Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_RESET, &current), TWRC_SUCCESS);
    EXPECT_STREQ(current.FileName, defaultName.c_str());
}

TEST_F(Transfers, ImageEditorGetsImageInformationOncePerImage)
{
    // Two images are queued so that the pending count below can be told from a plain yes.
    control.queueOnEnable = 2;
    Open("Any", "Editors", "Photoshop");
    ReachState(6);
    TW_IMAGEINFO info;
    EXPECT_EQ(host.GetImageInfo(info), TWRC_SUCCESS);
    EXPECT_EQ(host.GetImageInfo(info), TWRC_FAILURE);
    // The second question fails without giving a reason: the condition code still says success.
    EXPECT_EQ(host.ConditionCode(), TWCC_SUCCESS);
    // Asking for the pending count starts the question afresh.
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(host.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 2);
    EXPECT_EQ(host.GetImageInfo(info), TWRC_SUCCESS);
    // The bitmap transfers ask for the image themselves and still work.
    HGLOBAL dib = nullptr;
    EXPECT_EQ(host.NativeTransfer(dib), TWRC_XFERDONE);
    GlobalFree(dib);
}

} // namespace

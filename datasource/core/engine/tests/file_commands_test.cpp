// What the file writer is given: commands, descriptor, blocks, palettes.
#include "engine/scan_manager.h"

#include "engine/file_format.h"
#include "engine_testing.h"
#include "local/testing/local_texts.h"
#include "local/testing/msgbox_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// One call as the recording writer saw it: the command number and a copy of the data passed with
// it.
struct Recorded {
    int command;
    std::vector<uint8_t> bytes;
};

// Stores the low byte first, as the descriptor does: 300 becomes 2C 01. The vector must already
// reach past at + 1.
void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v)
{
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    Put16(out, at, uint16_t(v));
    Put16(out, at + 2, uint16_t(v >> 16));
}

uint32_t Get32(const std::vector<uint8_t>& in, size_t at)
{
    // The top byte is widened to unsigned before the shift, because shifting it as an int could
    // run into the sign bit.
    return uint32_t(in[at] | in[at + 1] << 8 | in[at + 2] << 16 | uint32_t(in[at + 3]) << 24);
}

class FileCommands : public ::testing::Test {
protected:
    // The fixture's members exist before this runs, so the recording DLL is already copied under
    // the name the engine loads. GetModuleHandleA only finds a module that is loaded, which is why
    // the check for the file format comes first. The three Recorder exports tell the recording
    // library from an ordinary writer.
    void SetUp() override
    {
        ASSERT_TRUE(IsFileFormatLoaded());
        HMODULE module = GetModuleHandleA("GRAVOUT.DLL");
        ASSERT_NE(module, nullptr);
        count = reinterpret_cast<CountFn>(GetProcAddress(module, "RecorderCount"));
        get = reinterpret_cast<GetFn>(GetProcAddress(module, "RecorderGet"));
        reset = reinterpret_cast<ResetFn>(GetProcAddress(module, "RecorderReset"));
        ASSERT_TRUE(count && get && reset);
        // Starts the record afresh, so that index 0 is the first call of this test. The loops
        // below do the same for each case.
        reset(0);
    }
    // Copies the whole record out in call order. Each entry is trimmed to the length the recorder
    // reports, so tests can compare sizes as well as contents.
    std::vector<Recorded> Calls()
    {
        std::vector<Recorded> out;
        for (int i = 0; i < count(); ++i) {
            std::vector<uint8_t> bytes(4096);
            int length = 0;
            const int command = get(i, bytes.data(), int(bytes.size()), &length);
            bytes.resize(size_t(length));
            out.push_back({command, bytes});
        }
        return out;
    }
    // The descriptor as a 100 x 60 job at 300 dpi fills it.
    std::vector<uint8_t> Descriptor(const std::string& path, uint16_t format, uint16_t type,
                                    uint16_t bitsPerPixel, uint16_t bitsPerSample,
                                    uint16_t entries)
    {
        // Starting from zeros ends the path and fixes the value of each field that is not set
        // below. Tests add what differs by case, such as the JPEG option at 158 or another width
        // at 132.
        std::vector<uint8_t> d(172, 0);
        // The path must stay shorter than 128 bytes, or the format written next would overwrite
        // its end.
        std::memcpy(d.data(), path.c_str(), path.size());
        Put16(d, 128, format);
        Put32(d, 132, 100);
        Put32(d, 136, 60);
        Put16(d, 140, type);
        Put16(d, 142, bitsPerPixel);
        Put16(d, 144, bitsPerSample);
        Put32(d, 148, 300);
        Put32(d, 152, 300);
        Put16(d, 160, entries);
        return d;
    }

    using CountFn = int(__stdcall*)();
    using GetFn = int(__stdcall*)(int, void*, int, int*);
    using ResetFn = void(__stdcall*)(int);
    // Members are destroyed in reverse order. The manager goes first, then the writer releases and
    // deletes its DLL, and the scanner and main control unregister last, so the manager never
    // outlives the services it calls. The function pointers below hold only while the DLL is
    // loaded.
    FakeScanner scanner;
    FakeMainControl control;
    LocalTextsFile texts{kEngineTexts};
    MessageBoxCapture boxes;
    FileWriterInWindowsFolder writer{"RECGRAV.DLL"};
    UScanManager manager;
    CountFn count = nullptr;
    GetFn get = nullptr;
    ResetFn reset = nullptr;
};

TEST_F(FileCommands, BeginBlocksAndEndInOrder)
{
    // The spare 299 bytes are one short of another line, so this also checks that blocks are cut
    // to whole lines.
    scanner.maxReadBlock = 7 * 300 + 299;  // 7 lines a block
    // The frame is in 1/1200 inch: 400 x 240 at 300 dpi gives 100 x 60 pixels, or 300 bytes a line
    // in RGB.
    UScanJob job = MakeJob(kModeRgb, RECT{0, 0, 400, 240}, 300);
    job.FileFormatID = 1;
    manager.AddJob(new UScanningJob(job), false);
    const std::string path = TempFilePath("enginecmd.tif");
    ASSERT_EQ(manager.ScanJobToFile(path), 1);
    auto calls = Calls();
    // One begin, nine blocks and one end: 60 lines make eight blocks of 7 and a last one of 4.
    ASSERT_EQ(calls.size(), 1u + 9u + 1u);
    EXPECT_EQ(calls[0].command, 1);
    std::vector<uint8_t> descriptor = calls[0].bytes;
    Put32(descriptor, 164, 0);  // no palette handle for RGB
    EXPECT_EQ(descriptor, Descriptor(path, 1, 3, 24, 8, 0));
    for (int i = 0; i < 9; ++i) {
        const auto& block = calls[size_t(1 + i)];
        ASSERT_EQ(block.command, 2);
        EXPECT_EQ(Get32(block.bytes, 0), 0u);
        EXPECT_EQ(Get32(block.bytes, 4), uint32_t(i * 7));
        EXPECT_EQ(Get32(block.bytes, 8), uint32_t(i < 8 ? 7 * 300 : 4 * 300));
        EXPECT_EQ(Get32(block.bytes, 12), 300u);
        EXPECT_EQ(Get32(block.bytes, 16), 0u);
    }
    EXPECT_EQ(calls.back().command, 3);
    EXPECT_EQ(calls.back().bytes, (std::vector<uint8_t>{0, 0, 0, 0}));
    DeleteFileA(path.c_str());
}

TEST_F(FileCommands, PalettesOfGrayLineArtAndIndexedColour)
{
    struct Case {
        int32_t mode;
        uint16_t type, bitsPerPixel, bitsPerSample, entries;
        uint32_t width;
    } cases[] = {
        {kModeGray, 1, 8, 8, 256, 100},
        // Line-art widths are counted from whole driver bytes: 13 bytes, 104 pixels.
        {kModeLineart, 0, 1, 1, 2, 104},
        {kModePalette, 2, 8, 8, 256, 100},
    };
    for (const Case& c : cases) {
        reset(0);
        UScanJob job = MakeJob(c.mode, RECT{0, 0, 400, 240}, 300);
        job.FileFormatID = 5;  // JPEG: the quality comes from the job
        job.JPEGOoptionID = 3;
        manager.AddJob(new UScanningJob(job), false);
        const std::string path = TempFilePath("enginepal.jpg");
        ASSERT_EQ(manager.ScanJobToFile(path), 1) << c.mode;
        auto calls = Calls();
        ASSERT_FALSE(calls.empty());
        // The recorded begin data is the 172-byte descriptor followed by the palette entries, so
        // the two are compared separately.
        std::vector<uint8_t> descriptor(calls[0].bytes.begin(), calls[0].bytes.begin() + 172);
        // The palette handle differs from run to run. It is only required to be set, then zeroed
        // so that the rest can be compared exactly.
        EXPECT_NE(Get32(descriptor, 164), 0u);
        Put32(descriptor, 164, 0);
        auto expected = Descriptor(path, 5, c.type, c.bitsPerPixel, c.bitsPerSample, c.entries);
        Put16(expected, 158, 3);
        Put32(expected, 132, c.width);
        // Compared byte by byte so that a failure names the offset, and with it the field.
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(descriptor[i], expected[i]) << c.mode << " offset " << i;
        // Four bytes an entry: 172 + 1024 = 1196 bytes for 256 colours, and 180 for the two of
        // line art.
        ASSERT_EQ(calls[0].bytes.size(), 172u + c.entries * 4u);
        const uint8_t* quads = calls[0].bytes.data() + 172;
        for (int i = 0; i < c.entries; ++i) {
            int r, g, b;
            if (c.mode == kModeGray) {
                r = g = b = i;
            } else if (c.mode == kModeLineart) {
                // Entry 0 is black and entry 1 white, so a set bit in the image is a light pixel.
                r = g = b = i == 0 ? 0 : 255;
            } else {
                Palette332Levels(uint8_t(i), r, g, b);
            }
            // Entries are stored blue, green, red and a zero byte, the order of a Windows RGBQUAD.
            ASSERT_EQ((std::vector<int>{quads[i * 4], quads[i * 4 + 1], quads[i * 4 + 2], quads[i * 4 + 3]}),
                      (std::vector<int>{b, g, r, 0}))
                << c.mode << " entry " << i;
        }
        DeleteFileA(path.c_str());
    }
}

TEST_F(FileCommands, FailedEndDeletesTheFile)
{
    // The value given to reset is what makes this scan fail; the other tests here pass only 0.
    reset(-4);
    manager.AddJob(new UScanningJob(MakeJob(kModeRgb, RECT{0, 0, 400, 240}, 300)), false);
    const std::string path = TempFilePath("engineend.tif");
    EXPECT_EQ(manager.ScanJobToFile(path), 0);
    // Invalid attributes stand for a file that does not exist. The job must also leave the queue,
    // so a failed scan does not block the next one.
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "MsgErrorWriteFile");
    EXPECT_EQ(manager.PendingCount(), 0);
}

TEST_F(FileCommands, ImageCutShortByTheDriverFailsAndLeavesNoFile)
{
    // Preparing the job asks the driver for its bytes, lines and pixels and
    // then for the image it will scan: the window's 60 lines, but an image of
    // 53. Blocks of 7 lines reach the writer up to there, but no end command,
    // and the cut-short file is gone.
    scanner.maxReadBlock = 7 * 300;
    struct Case {
        const char* what;
        const char* file;
        bool processor;
    };
    const Case cases[] = {{"image file", "engineshort.tif", false}, {"processor input", "engineshortipm.tif", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(0);
        UScanJob job = MakeJob(kModeRgb, RECT{0, 0, 400, 240}, 300);
        job.FileFormatID = 1;
        manager.AddJob(new UScanningJob(job), false);
        // The count of answers must match the queries exactly. A fifth query would find the script
        // empty, lift the limit and give the full 60 lines, so a change in how a job is prepared
        // needs a change here.
        const std::deque<int32_t> preparation = {60, 60, 60, 53};
        scanner.scriptedLines = preparation;
        if (c.processor)  // prepared again once its staging is chosen
            scanner.scriptedLines.insert(scanner.scriptedLines.end(), preparation.begin(), preparation.end());
        const std::string path = TempFilePath(c.file);
        const int result = c.processor ? manager.WriteProcessorInputTiff(path, "C:\\R\\UIPM.TIF", 1)
                                       : manager.ScanJobToFile(path);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
        uint32_t lines = 0;
        for (const Recorded& call : Calls()) {
            EXPECT_NE(call.command, 3);
            // The begin command goes out with the size promised by the window, before the short
            // image shows itself.
            if (call.command == 1) {
                EXPECT_EQ(Get32(call.bytes, 136), 60u);
            }
            // Byte counts over 300 bytes a line give lines: seven blocks of 7 and one of 4 make
            // 53.
            if (call.command == 2)
                lines += Get32(call.bytes, 8) / 300;
        }
        EXPECT_EQ(lines, 53u);
        EXPECT_EQ(manager.PendingCount(), 0);
        // Removes the file in case the expectation above failed, so it cannot disturb a later
        // case.
        DeleteFileA(path.c_str());
    }
}

TEST_F(FileCommands, ProcessorInputCarriesRecordAndBlocksFirst)
{
    UScanJob job = MakeJob(kModeColorToGray, RECT{0, 0, 400, 240}, 300);
    job.FileFormatID = 1;
    job.FlipRotateID = 1872;
    manager.AddJob(new UScanningJob(job), false);
    const std::string input = TempFilePath("engineipm.tif");
    const std::string result = "C:\\R\\UIPM.TIF";
    DeleteFileA(input.c_str());
    ASSERT_EQ(manager.WriteProcessorInputTiff(input, result, 1), 1);
    auto calls = Calls();
    // Five commands ahead of the image, at least one block and the end.
    ASSERT_GE(calls.size(), 7u);
    const int head[] = {13, 20, 21, 22, 1};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(calls[size_t(i)].command, head[i]) << i;
    EXPECT_EQ(calls.back().command, 3);
    // Block 20 names the result; block 21 holds three tables (colour to gray
    // scans in colour); block 22 turns by -90 folded to 270 with no crop.
    const auto& name = calls[1].bytes;
    // The name starts at offset 11, after the length, the BINU mark and the byte that counts its
    // characters.
    EXPECT_EQ(std::string(name.begin() + 11, name.begin() + 11 + long(result.size())), result);
    EXPECT_EQ(calls[2].bytes.size(), 768u + 597u);
    EXPECT_EQ(calls[2].bytes[8], 3);  // colour code of mode 1254
    const auto& geometry = calls[3].bytes;
    // The first four bytes are the angle in 16.16 fixed point, high byte first: 01 0E is 270. The
    // sixteen after them are the crop.
    EXPECT_EQ((std::vector<uint8_t>(geometry.begin() + 26, geometry.begin() + 46)),
              (std::vector<uint8_t>{0x01, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Scanned as RGB and unturned: the program turns it.
    EXPECT_EQ(Get32(calls[4].bytes, 132), 100u);
    // A turned scan would have swapped these to 60 x 100.
    EXPECT_EQ(Get32(calls[4].bytes, 136), 60u);
    EXPECT_EQ(calls[4].bytes[140], 3);
    DeleteFileA(input.c_str());
}

TEST_F(FileCommands, ProcessorInputIsScannedUnturnedForEveryOrientation)
{
    for (int32_t orientation : {1873, 1875, 1876}) {
        reset(0);
        UScanJob job = MakeJob(kModeRgb, RECT{0, 0, 400, 240}, 300);
        job.FileFormatID = 1;
        job.FlipRotateID = orientation;
        manager.AddJob(new UScanningJob(job), false);
        const std::string input = TempFilePath("engineipmturn.tif");
        DeleteFileA(input.c_str());
        ASSERT_EQ(manager.WriteProcessorInputTiff(input, "C:\\R\\UIPM.TIF", 1), 1) << orientation;
        auto calls = Calls();
        // Index 3 is the geometry block and index 5 the first image block, behind the begin
        // command at 4.
        ASSERT_GE(calls.size(), 6u);
        // Mirrors go to the program: 1875 left-right, 1876 top-bottom.
        EXPECT_EQ(calls[3].bytes[8], orientation == 1875 ? 1 : 0) << orientation;
        EXPECT_EQ(calls[3].bytes[9], orientation == 1876 ? 1 : 0) << orientation;
        // The first block starts with the scanner's first pixel.
        ASSERT_EQ(calls[5].command, 2);
        // Pixels follow a 24-byte block header. The pattern's first pixel is 0, 50, 100, which a
        // mirrored or turned image would not normally have in this place.
        ASSERT_GE(calls[5].bytes.size(), 24u + 3u);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(calls[5].bytes[24 + c], PatternSample(0, 0, c)) << orientation;
        DeleteFileA(input.c_str());
    }
}

TEST_F(FileCommands, ProcessorZoomOfAnUnequalScaleOnATurnedFrame)
{
    UScanJob job = MakeJob(kModeRgb, RECT{1200, 1200, 2400, 2400}, 100);
    job.FileFormatID = 1;
    job.Rotation = 30.0f;
    // Unlocked, so that width and height can keep different scales.
    job.Scale.locked = 0;
    job.Scale.unit = kUnitPercent;
    job.Scale.width = 100.0f;
    job.Scale.height = 200.0f;
    manager.AddJob(new UScanningJob(job), false);
    const std::string input = TempFilePath("engineipmzoom.tif");
    DeleteFileA(input.c_str());
    ASSERT_EQ(manager.WriteProcessorInputTiff(input, "C:\\R\\UIPM.TIF", 1), 1);
    auto calls = Calls();
    ASSERT_GE(calls.size(), 5u);
    const auto& geometry = calls[3].bytes;
    ASSERT_EQ(calls[3].command, 22);
    // The smaller axis zooms to half the larger one's scale; no mirror.
    EXPECT_EQ((std::vector<uint8_t>(geometry.begin() + 8, geometry.begin() + 18)),
              (std::vector<uint8_t>{0, 0, 0, 0, 0x80, 0, 0, 1, 0, 0}));
    // The remaining turn: 30 degrees.
    EXPECT_EQ((std::vector<uint8_t>(geometry.begin() + 26, geometry.begin() + 30)),
              (std::vector<uint8_t>{0, 30, 0, 0}));
    DeleteFileA(input.c_str());
}

}  // namespace

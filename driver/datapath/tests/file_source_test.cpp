// File-source scans: the library reads a raw image file the test opened in
// place of the scanner, and sends the scanner nothing.
#include "scan_read_fixture.h"

#include <string>

namespace {

// The file's sample (x, y, channel c).
uint8_t FileSample(uint32_t x, uint32_t y, uint32_t c)
{
    return uint8_t(x * 7 + y * 13 + c * 50);
}

struct RawFileLayout {
    int32_t mode = 2;
    int32_t bits = 8;
    int32_t units = 1200;
    int32_t originX = 0;
    int32_t originY = 0;
    int32_t pixels = 0;
    int32_t lines = 0;
    int32_t xResolution = 300;
    int32_t yResolution = 300;
};

void PutLe32(Bytes& out, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

class FileSource : public ScanRead {
protected:
    void TearDown() override
    {
        if (file_ != HFILE_ERROR)
            _lclose(file_);
        if (!path_.empty())
            DeleteFileA(path_.c_str());
        ScanRead::TearDown();
    }

    // Writes the raw file (44-byte header, then the lines) and opens it.
    void MakeFile(const RawFileLayout& layout)
    {
        const int32_t channels = layout.mode == 6 ? 3 : 1;
        const int32_t bytesPerSample = layout.bits > 8 ? 2 : 1;
        const int32_t bytesPerLine = layout.pixels * channels * bytesPerSample;
        Bytes data = {'V', 'E', 'S', 'K'};
        for (int32_t v : {layout.mode, 0, layout.bits, layout.units, layout.originX, layout.originY, bytesPerLine, layout.lines,
                          layout.xResolution, layout.yResolution})
            PutLe32(data, v);
        for (int32_t y = 0; y < layout.lines; ++y)
            for (int32_t x = 0; x < layout.pixels; ++x)
                for (int32_t c = 0; c < channels; ++c)
                    for (int32_t b = 0; b < bytesPerSample; ++b)
                        data.push_back(b == bytesPerSample - 1 ? FileSample(x, y, c) : uint8_t(0x5A));
        char folder[MAX_PATH] = {};
        GetTempPathA(sizeof folder, folder);
        path_ = std::string(folder) + "vesk_file_source_" + std::to_string(GetCurrentProcessId()) + ".raw";
        HANDLE f = CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(f, data.data(), DWORD(data.size()), &written, nullptr);
        CloseHandle(f);
        file_ = _lopen(path_.c_str(), OF_READ);
        ASSERT_NE(file_, HFILE_ERROR);
        std::memset(record_, 0, sizeof record_);
        const int32_t size = sizeof record_;
        std::memcpy(record_, &size, 4);
        const int32_t handle = int32_t(file_);
        std::memcpy(record_ + 4, &handle, 4);
    }

    ScanRecords FromFile()
    {
        ScanRecords records;
        records.parameters.sourceMode = 1;
        records.options.rawFile = record_;
        return records;
    }

    // Every read of the scan fails.
    void ExpectRefused(ScanRecords& records)
    {
        ASSERT_NO_FATAL_FAILURE(StartScan(records));
        Bytes buffer(300 * 4);
        uint32_t got = 0;
        EXPECT_EQ(Read(buffer.data(), uint32_t(buffer.size()), &got), UD_REFUSED);
        EXPECT_EQ(Read(buffer.data(), uint32_t(buffer.size()), &got), UD_REFUSED);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(Command(UC_END_SCAN), UD_OK);
    }

    std::string path_;
    HFILE file_ = HFILE_ERROR;
    uint8_t record_[48] = {};
};

// At the file's own resolution, mode and depth the window's rows and
// columns are copied; the scanner hears nothing of the scan.
TEST_F(FileSource, WindowIsCutFromTheFile)
{
    Open();
    MakeFile({.originX = 120, .originY = 240, .pixels = 500, .lines = 400});
    scanner_->ClearLog();
    ScanRecords records = FromFile();
    Window(records, 120 + 4 * 40, 240 + 4 * 25, 1200, 800);   // from column 40, row 25
    records.options.rawBufferKb = 8;
    Image image = Scan(records, 9);
    ASSERT_EQ(image.size.values[3], 200u);
    ExpectImage(image, 300, 1, [](uint32_t x, uint32_t y) { return FileSample(40 + x, 25 + y, 0); });
    EXPECT_TRUE(scanner_->Log().empty()) << scanner_->Log().size() << " commands";
}

// A 600-dpi file read as a 300-dpi scan: 2 x 2 averages.
TEST_F(FileSource, HigherResolutionIsAveragedDown)
{
    Open();
    MakeFile({.pixels = 700, .lines = 500, .xResolution = 600, .yResolution = 600});
    ScanRecords records = FromFile();
    Window(records, 0, 0, 1200, 800);
    Image image = Scan(records, 11);
    ASSERT_EQ(image.size.values[3], 200u);
    ExpectImage(image, 300, 1, [](uint32_t x, uint32_t y) {
        return (FileSample(2 * x, 2 * y, 0) + FileSample(2 * x + 1, 2 * y, 0) + FileSample(2 * x, 2 * y + 1, 0) +
                FileSample(2 * x + 1, 2 * y + 1, 0)) >> 2;
    });
}

// Past the right edge each row repeats its last pixel; below the last line
// the last line repeats.
TEST_F(FileSource, WindowPastTheEdgesRepeatsLastPixelAndLine)
{
    Open();
    MakeFile({.pixels = 100, .lines = 80});
    ScanRecords records = FromFile();
    Window(records, 4 * 90, 4 * 70, 1200, 160);   // columns 90..389, rows 70..109
    Image image = Scan(records, 6);
    ExpectImage(image, 300, 1,
                [](uint32_t x, uint32_t y) { return FileSample(std::min(90 + x, 99u), std::min(70 + y, 79u), 0); });
}

TEST_F(FileSource, ColourFileReadAsGrayTakesTheChosenChannel)
{
    Open();
    MakeFile({.mode = 6, .bits = 16, .pixels = 320, .lines = 60});
    for (auto [channelByte, channel] : {std::pair<uint8_t, uint32_t>{0x40, 1}, {0, 0}, {0x20, 2}}) {
        ScanRecords records = FromFile();
        records.parameters.channel = channelByte;
        Window(records, 0, 0, 1200, 200);
        Image image = Scan(records, 10);
        // The high byte of each 16-bit sample.
        ExpectImage(image, 300, 1, [&](uint32_t x, uint32_t y) { return FileSample(x, y, channel); });
    }
}

// Files the scan cannot be made from: every read fails.
TEST_F(FileSource, UnusableFilesFailEveryRead)
{
    Open();
    const RawFileLayout lowResolution = {.pixels = 400, .lines = 400, .xResolution = 150, .yResolution = 150};
    const RawFileLayout otherUnits = {.units = 600, .pixels = 400, .lines = 400};
    const RawFileLayout afterTheWindow = {.originX = 600, .pixels = 400, .lines = 400};
    const RawFileLayout windowBelowTheFile = {.pixels = 400, .lines = 10};
    for (const RawFileLayout& layout : {lowResolution, otherUnits, afterTheWindow, windowBelowTheFile}) {
        if (file_ != HFILE_ERROR)
            _lclose(file_);
        MakeFile(layout);
        ScanRecords records = FromFile();
        Window(records, 0, layout.lines == 10 ? 4 * 20 : 0, 1200, 40);
        ExpectRefused(records);
    }
}

}  // namespace

// Whole scans through the exports against the simulated scanner: set the
// parameters, start, read until the image is complete, end. Expected pixels
// come from the simulator's pattern and the pipeline's arithmetic.
#include "scan_read_fixture.h"

#include <psapi.h>

VESK_ASPI_TEST_PROGRAM();

namespace {

TEST_F(ScanRead, GrayWithGammaTable)
{
    Open();
    ScanRecords records;
    Window(records, 120, 360, 2400, 1800);
    records.options.rawBufferKb = 4;   // several refills and passes per read
    Bytes table(8 + 256);
    UdGammaTable head = {8, 1, 0, 8, 8};
    std::memcpy(table.data(), &head, 8);
    for (int i = 0; i < 256; ++i)
        table[8 + i] = uint8_t(255 - i);
    records.request.gammaTable = reinterpret_cast<UdGammaTable*>(table.data());
    Image image = Scan(records);
    EXPECT_EQ(image.size.values[3], 450u);
    // The scanner applies the table to its pattern.
    auto sent = scanner_->GammaTables();
    ASSERT_EQ(sent.size(), 1u);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(sent[0].entries[i], 255 - i);
    const uint32_t x0 = Origin(120, 300), y0 = Origin(360, 300);
    ExpectImage(image, 600, 1,
                [&](uint32_t x, uint32_t y) { return 255 - sim::PatternSample(x0 + x, y0 + y, kGrayChannel, 8); });
}

TEST_F(ScanRead, Colour600)
{
    Open();
    ScanRecords records;
    records.parameters.composition = 6;
    records.parameters.xResolution = 600;
    records.parameters.yResolution = 600;
    Window(records, 1000, 200, 1800, 600);
    Image image = Scan(records, 64);
    EXPECT_EQ(image.size.values[3], 300u);
    const uint32_t x0 = Origin(1000, 600), y0 = Origin(200, 600);
    ExpectImage(image, 900 * 3, 1, [&](uint32_t s, uint32_t y) { return sim::PatternSample(x0 + s / 3, y0 + y, s % 3, 8); });
}

TEST_F(ScanRead, DeeperGrayInTwoByteSamples)
{
    Open();
    ScanRecords records;
    records.parameters.bitsPerSample = 12;
    Window(records, 0, 0, 1200, 1200);
    Image image = Scan(records, 33);
    ExpectImage(image, 300, 2, [&](uint32_t x, uint32_t y) { return sim::PatternSample(x, y, kGrayChannel, 12); });
}

TEST_F(ScanRead, LineArtThresholdedFromGray)
{
    Open();
    ScanRecords records;
    records.parameters.composition = 0;
    records.parameters.bitsPerSample = 1;
    records.parameters.brightness = 100;   // level 155
    Window(records, 40, 80, 1211, 1200);   // 303 pixels: the last 7 are dropped
    Image image = Scan(records);
    ASSERT_EQ(image.size.values[2], 37u);
    // The scanner was asked for 8-bit gray.
    ASSERT_FALSE(scanner_->Windows().empty());
    EXPECT_EQ(scanner_->Windows()[0].composition, 2);
    EXPECT_EQ(scanner_->Windows()[0].bitsPerPixel, 8);
    const uint32_t x0 = Origin(40, 300), y0 = Origin(80, 300);
    ExpectImage(image, 37, 1, [&](uint32_t b, uint32_t y) {
        uint32_t byte = 0;
        for (uint32_t bit = 0; bit < 8; ++bit)
            if (sim::PatternSample(x0 + b * 8 + bit, y0 + y, kGrayChannel, 8) > 155)
                byte |= 0x80 >> bit;
        return byte;
    });
}

// 1200 dpi on a 600-dpi scanner: scanned at 600 and interpolated with the
// phase of half an input step, 3:1 and 1:3 in both directions; the last
// input line and pixel repeat.
TEST_F(ScanRead, AboveTheOpticalResolutionIsInterpolated)
{
    Open();
    ScanRecords records;
    records.parameters.xResolution = 1200;
    records.parameters.yResolution = 1200;
    Window(records, 600, 600, 240, 120);
    Image image = Scan(records, 9);
    const uint32_t pixels = 120, lines = 60;   // at 600 dpi
    ASSERT_EQ(image.size.values[3], 2 * lines);
    const uint32_t x0 = Origin(600, 600), y0 = Origin(600, 600);
    auto device = [&](uint32_t x, uint32_t y) {
        return sim::PatternSample(x0 + std::min(x, pixels - 1), y0 + std::min(y, lines - 1), kGrayChannel, 8);
    };
    auto row = [&](uint32_t x, uint32_t y) {
        uint32_t m = x / 2;
        return x % 2 ? (device(m, y) + 3 * device(m + 1, y)) / 4 : (3 * device(m, y) + device(m + 1, y)) / 4;
    };
    ExpectImage(image, 2 * pixels, 1, [&](uint32_t x, uint32_t y) {
        uint32_t m = y / 2;
        return y % 2 ? (row(x, m) + 3 * row(x, m + 1)) / 4 : (3 * row(x, m) + row(x, m + 1)) / 4;
    });
}

// 200 dpi on a model whose native steps are 160 and 400: scanned at 400 and
// averaged over 2 x 2 blocks.
TEST_F(ScanRead, NativeStepAboveTheRequestIsAveragedDown)
{
    config_ = sim::SimScannerConfig::ForProduct("KZ-900");
    Open();
    ScanRecords records;
    records.parameters.xResolution = 200;
    records.parameters.yResolution = 200;
    Window(records, 300, 150, 1200, 900);
    Image image = Scan(records, 11);
    ASSERT_FALSE(scanner_->Windows().empty());
    EXPECT_EQ(scanner_->Windows()[0].xResolution, 400);
    EXPECT_EQ(scanner_->Windows()[0].yResolution, 400);
    ASSERT_EQ(image.size.values[3], 150u);
    const uint32_t x0 = Origin(300, 400), y0 = Origin(150, 400);
    auto device = [&](uint32_t x, uint32_t y) { return uint32_t(sim::PatternSample(x0 + x, y0 + y, kGrayChannel, 8)); };
    ExpectImage(image, 200, 1, [&](uint32_t x, uint32_t y) {
        return (device(2 * x, 2 * y) + device(2 * x + 1, 2 * y) + device(2 * x, 2 * y + 1) + device(2 * x + 1, 2 * y + 1)) >> 2;
    });
}

// 300 dpi on a model whose native steps are 200 and 400: every scan after
// the load, not only the first, scans at 400 and weighs each input pixel by
// its overlap, 3:1, 1:1 and 1:3 over each group of four, in both directions.
TEST_F(ScanRead, ModelTableStepHoldsForEveryScan)
{
    config_ = sim::SimScannerConfig::ForProduct("Dorvan D-52");
    Open();
    auto expected = [](uint32_t x, uint32_t y) {
        static const uint32_t kWeights[3][2] = {{300, 100}, {200, 200}, {100, 300}};
        const uint32_t* wx = kWeights[x % 3];
        const uint32_t* wy = kWeights[y % 3];
        const uint32_t x0 = x / 3 * 4 + x % 3, y0 = y / 3 * 4 + y % 3;
        uint32_t sum = 0;
        for (uint32_t j = 0; j < 2; ++j)
            for (uint32_t i = 0; i < 2; ++i)
                sum += wy[j] * wx[i] * sim::PatternSample(x0 + i, y0 + j, kGrayChannel, 8);
        return sum / (400 * 400);
    };
    for (int scan = 0; scan < 3; ++scan) {
        SCOPED_TRACE(scan);
        ScanRecords records;
        Image image = Scan(records, 50);
        ASSERT_FALSE(scanner_->Windows().empty());
        EXPECT_EQ(scanner_->Windows()[0].xResolution, 400);
        EXPECT_EQ(scanner_->Windows()[0].yResolution, 400);
        ASSERT_EQ(image.size.values[3], 300u);
        ExpectImage(image, 300, 1, expected);
    }
}

TEST_F(ScanRead, ReadBeyondTheImageAndTinyBuffers)
{
    Open();
    ScanRecords records;
    Window(records, 0, 0, 1200, 40);   // 10 lines of 300 bytes
    ASSERT_NO_FATAL_FAILURE(StartScan(records));
    Bytes buffer(300 * 11, 0xEE);
    uint32_t got = 99;
    EXPECT_EQ(Read(buffer.data(), 299, &got), UD_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(Read(buffer.data(), 300 * 11, &got), UD_REFUSED);
    EXPECT_EQ(error_.errorCode, 144);
    EXPECT_EQ(error_.stage, 5);
    EXPECT_EQ(Read(buffer.data(), 300 * 10, &got), UD_OK);
    EXPECT_EQ(got, 3000u);
    EXPECT_EQ(buffer[300 * 9 + 5], sim::PatternSample(5, 9, kGrayChannel, 8));
    EXPECT_EQ(Command(UC_END_SCAN), UD_OK);
}

// Ending scans frees what they allocated: 50 scans in a row leave the
// process's private bytes where they were after the first few.
TEST_F(ScanRead, RepeatedScansFreeTheirBuffers)
{
    Open();
    ScanRecords records;
    records.parameters.xResolution = 1200;   // the scaling stage's buffers too
    Window(records, 0, 0, 1200, 600);
    auto privateBytes = [] {
        PROCESS_MEMORY_COUNTERS_EX counters = {sizeof counters};
        GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof counters);
        return uint64_t(counters.PrivateUsage);
    };
    Image first;
    for (int i = 0; i < 5; ++i)
        first = Scan(records, 50);
    uint64_t before = privateBytes();
    for (int i = 0; i < 50; ++i) {
        Image again = Scan(records, 50);
        ASSERT_EQ(again.bytes, first.bytes) << "scan " << i;
    }
    uint64_t after = privateBytes();
    EXPECT_LT(after, before + 512 * 1024) << before << " -> " << after;
}

// Scaling with different x and y resolutions, to every composition, on
// models whose line sizes are cut differently: each call leaves the heap
// intact and every line arrives.
TEST_F(ScanRead, UnequalResolutionsKeepTheHeapIntact)
{
    const char* const kProducts[] = {"Nuvra 2700", "Nuvra 5800S", "Nuvra 8000U", "JarvoWend F7", "KZ-900"};
    const uint8_t kCompositions[][2] = {{0, 1}, {1, 1}, {2, 8}, {6, 8}, {2, 12}};
    const uint16_t kResolutions[][2] = {{150, 100}, {100, 150}, {300, 75}, {75, 300}, {1200, 300}};
    for (const char* product : kProducts) {
        config_ = sim::SimScannerConfig::ForProduct(product);
        config_.SetBit(104, 3, true);   // 12 bits available
        Open();
        for (const auto& composition : kCompositions) {
            for (const auto& resolution : kResolutions) {
                SCOPED_TRACE(::testing::Message() << product << ", composition " << int(composition[0]) << "/"
                                                  << int(composition[1]) << ", " << resolution[0] << " x "
                                                  << resolution[1]);
                ScanRecords records;
                records.parameters.composition = composition[0];
                records.parameters.bitsPerSample = composition[1];
                records.parameters.xResolution = resolution[0];
                records.parameters.yResolution = resolution[1];
                Window(records, 120, 240, 1213, 610);
                UdImageSizeRequest request = SizeRequestOf(records.parameters);
                UdImageSize size = {};
                ASSERT_EQ(Command(UC_GET_IMAGE_SIZE, &request, &size), UD_OK);
                ASSERT_EQ(SetParameter(records), UD_OK) << "error " << error_.errorCode;
                ASSERT_TRUE(HeapsIntact()) << "after SET_PARAMETER";
                ASSERT_EQ(Command(UC_START_SCAN), UD_OK) << "error " << error_.errorCode;
                const uint32_t lineBytes = size.values[2];
                ASSERT_GT(lineBytes, 0u);
                Bytes buffer(lineBytes * 5);
                uint32_t lines = 0;
                while (lines < size.values[3]) {
                    const uint32_t want = std::min(5u, size.values[3] - lines);
                    uint32_t got = 0;
                    ASSERT_EQ(Read(buffer.data(), want * lineBytes, &got), UD_OK)
                        << "error " << error_.errorCode << " at line " << lines;
                    ASSERT_TRUE(HeapsIntact()) << "after the read at line " << lines;
                    ASSERT_GT(got, 0u) << "at line " << lines;
                    lines += got / lineBytes;
                }
                EXPECT_EQ(lines, size.values[3]);
                ASSERT_EQ(Command(UC_END_SCAN), UD_OK);
                ASSERT_TRUE(HeapsIntact()) << "after END_SCAN";
            }
        }
        TearDown();
        SetUp();
    }
}

}  // namespace

// SET WINDOW data and gamma SEND buffers.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../api/driver_state.h"
#include "../commands/gamma_tables.h"
#include "../commands/window_descriptor.h"
#include "../device/device_model.h"

namespace {

// Folds n bytes into one number, most significant byte first: 0x01, 0x2C gives 300. The result is
// 32 bits wide, so n must not exceed 4.
uint32_t Be(const uint8_t* p, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

// BuildWindowData takes its input from driver globals, not from arguments, so the fixture puts
// them all into one known gray, 8-bit state before each test. A test then changes the few fields
// it is about and calls Build.
class WindowData : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The globals outlive a test. Assigning fresh objects first stops values left by an
        // earlier test from leaking into this one.
        g_model = DeviceModel{};
        g_model.modelCode = 40;
        g_model.descriptorLength = 82;
        g_model.inquiry[154] = 0x5C;
        g_scanOptions = UdScanOptions{};
        g_gammaValue = 1000;
        g_scanSizes = ScanSizes{};
        g_scanSizes.inputPixelsPerLine = 2550;
        g_scanSizes.inputLines = 3300;
        UdScanParameters& p = g_deviceParameters;
        p = UdScanParameters{};
        p.composition = 2;
        p.bitsPerSample = 8;
        p.xResolution = 300;
        p.yResolution = 600;
        p.left = 120;
        p.top = 240;
        // Left, top, right and bottom are inclusive edges, so the expected width is 10319 - 120 +
        // 1 = 10200 and the length 13439 - 240 + 1 = 13200.
        p.right = 10319;
        p.bottom = 13439;
        p.largestTone = 255;
        p.brightness = 128;
        p.contrast = 100;
        p.grayHighlight = 250, p.grayShadow = 5;
        p.redHighlight = 240, p.redShadow = 10;
        p.greenHighlight = 230, p.greenShadow = 20;
        p.blueHighlight = 220, p.blueShadow = 30;
        p.colourSequence = 1;
        // This value and the next need more than one byte. The gray test expects just their low
        // bytes, 0xFF at byte 61 and 0x01 at byte 63.
        p.lampDensityComplement = 0x1FF;
        p.lampDensity = 0x101;
        p.scanExposure = 0x1234;
        p.calibrationExposure = 0x0567;
        p.windowFlag = 1;
        p.passCode = 3;
    }

    std::vector<uint8_t> Build(bool gammaSent = false)
    {
        // 512 bytes hold the largest result expected here: the 8-byte header plus three
        // descriptors of 168 bytes. The vector is then cut to the length the builder returns, so
        // size() can be checked.
        std::vector<uint8_t> buffer(512, 0);
        uint32_t n = BuildWindowData(buffer.data(), gammaSent);
        buffer.resize(n);
        return buffer;
    }
};

TEST_F(WindowData, GrayDescriptorBytes)
{
    std::vector<uint8_t> data = Build();
    // The data is an 8-byte header followed by the descriptors. Header bytes 6 and 7 carry the
    // length of one descriptor, not of the whole block.
    ASSERT_EQ(data.size(), 8u + 82);
    EXPECT_EQ(Be(&data[6], 2), 82u);
    const uint8_t* d = &data[8];
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(Be(d + 2, 2), 300u);
    EXPECT_EQ(Be(d + 4, 2), 600u);
    EXPECT_EQ(Be(d + 6, 4), 120u);
    EXPECT_EQ(Be(d + 10, 4), 240u);
    EXPECT_EQ(Be(d + 14, 4), 10200u);
    EXPECT_EQ(Be(d + 18, 4), 13200u);
    EXPECT_EQ(d[22], 0x80);
    // Byte 23 is the two's complement of byte 22. For 0x80 both are equal, since 256 - 128 = 128;
    // the next test uses a value that tells them apart.
    EXPECT_EQ(d[23], 0x80);
    EXPECT_EQ(d[24], 100);
    EXPECT_EQ(d[25], 2);
    EXPECT_EQ(d[26], 8);
    EXPECT_EQ(Be(d + 27, 2), 3u);
    EXPECT_EQ(d[29], 0x03);
    EXPECT_EQ(d[40], 1);
    EXPECT_EQ(d[41], 0);
    EXPECT_EQ(d[42], 250);
    EXPECT_EQ(d[43], 5);
    EXPECT_EQ(d[46], 15);
    EXPECT_EQ(d[47], 0x11);
    EXPECT_EQ(d[48], 0x81);
    EXPECT_EQ(Be(d + 49, 2), 0x1234u);
    EXPECT_EQ(Be(d + 51, 2), 0x0567u);
    EXPECT_EQ(d[57], 13 | 0x10);
    EXPECT_EQ(d[58], 1);
    EXPECT_EQ(d[59], 0);
    EXPECT_EQ(d[61], 0xFF);
    EXPECT_EQ(d[63], 0x01);
    EXPECT_EQ(Be(d + 64, 4), 0u);
    // These two come from g_scanSizes, not from the window edges, which is why they differ from
    // the width and length at bytes 14 and 18.
    EXPECT_EQ(Be(d + 68, 4), 2550u);
    EXPECT_EQ(Be(d + 72, 4), 3300u);
    EXPECT_EQ(Be(d + 76, 2), 1200u);
    EXPECT_EQ(Be(d + 78, 2), 1200u);
    EXPECT_EQ(d[81], 0x5C);
}

TEST_F(WindowData, FieldsFollowTheirSwitches)
{
    UdScanParameters& p = g_deviceParameters;
    p.channel = 0x40;           // green pair for a gray scan
    p.largestTone = 1023;       // biased tone bytes
    p.brightness = 128;
    p.source = 1;               // feeder copies the length's low half
    g_model.inquiry[97] = 0x80;
    p.flags = 0x11;
    p.lens = 2;
    p.sourceMode = 2;
    p.nextFrameTop = 0x0ABC;
    p.byte65 = 1;
    g_scanOptions.invert = 1;
    std::vector<uint8_t> data = Build(true);
    const uint8_t* d = &data[8];
    // The biased tone is 128 - 25 = 103, so its complement in byte 23 is 256 - 103 = 153.
    EXPECT_EQ(d[22], static_cast<uint8_t>((128 | 0x80) - 25));
    EXPECT_EQ(d[23], static_cast<uint8_t>(-d[22]));
    EXPECT_EQ(d[41], 0x40);
    EXPECT_EQ(d[42], 230);
    EXPECT_EQ(d[43], 20);
    // Bytes 20 and 21 are the low half of the length stored at byte 18. 13200 is 0x3390, so bytes
    // 44 and 45 should hold 0x33 and 0x90.
    EXPECT_EQ(d[44], d[20]);
    EXPECT_EQ(d[45], d[21]);
    EXPECT_EQ(d[46], 0);
    EXPECT_EQ(d[48], 0x80 | 0x20 | 0x08 | 0x40);
    EXPECT_EQ(d[57], 13 | 0x10 | 0x80 | 0x40);
    EXPECT_EQ(Be(d + 64, 4), 0x0ABCu);

    // Line art: bit 7 of byte 29 unless the device inverts bi-level data
    // and inversion is asked; pair 255/0.
    p.composition = 0;
    p.bitsPerSample = 1;
    // The assignment replaces the vector's contents and may replace its storage, so d has to be
    // taken again after each Build; the old pointer must not be used.
    d = &(data = Build())[8];
    EXPECT_EQ(d[29], 0x83);
    EXPECT_EQ(d[42], 255);
    EXPECT_EQ(d[43], 0);
    // The bit is or-ed in to keep 0x80 from above. Inversion was already requested through
    // g_scanOptions, so this device bit is the last condition needed to clear bit 7 of byte 29.
    g_model.inquiry[97] |= 0x04;
    d = &(data = Build())[8];
    EXPECT_EQ(d[29], 0x03);
}

TEST_F(WindowData, ColourSendsThreeDescriptors)
{
    g_model.descriptorLength = 68;
    g_deviceParameters.composition = 6;
    std::vector<uint8_t> data = Build();
    // Three descriptors of 68 bytes make 204, while the length field stays at a single
    // descriptor's size times three: 204 is 0xCC.
    ASSERT_EQ(data.size(), 8u + 204);
    EXPECT_EQ(Be(&data[6], 2), 0xCCu);
    const uint8_t filters[3] = {0x80, 0x40, 0x20};
    const uint8_t highlights[3] = {240, 230, 220};
    const uint8_t shadows[3] = {10, 20, 30};
    for (int w = 0; w < 3; ++w) {
        const uint8_t* d = &data[8 + 68 * w];
        EXPECT_EQ(d[0], w + 1);
        // Composition 6 in the parameters is expected as 5 in every one of the three descriptors.
        EXPECT_EQ(d[25], 5);
        EXPECT_EQ(d[41], filters[w]);
        EXPECT_EQ(d[42], highlights[w]);
        EXPECT_EQ(d[43], shadows[w]);
        EXPECT_EQ(Be(d + 2, 2), 300u);
    }
}

TEST_F(WindowData, DescriptorLengthFromTheScannerIsBounded)
{
    // An oversized length is cut to 168 per descriptor. With three of them the total is 8 + 3 *
    // 168 = 512, exactly the buffer that Build provides.
    g_model.descriptorLength = 4000;
    g_deviceParameters.composition = 6;
    std::vector<uint8_t> data = Build();
    EXPECT_EQ(data.size(), 512u);
    EXPECT_EQ(Be(&data[6], 2), 3u * 168);
}

TEST_F(WindowData, DeviceGammaCodes)
{
    g_model.inquiry[151] = 1;
    // The cases sit around the edges of the range: 1000 and 2000 are accepted, 999 and 2100 are
    // refused. 1999 and 2000 share the top code 15.
    const struct {
        int32_t gamma;
        bool device;
        uint8_t code;
    } kCases[] = {{1000, true, 0}, {1020, true, 0}, {1030, true, 1}, {1500, true, 9}, {1999, true, 15},
                  {2000, true, 15}, {2100, false, 0}, {999, false, 0}};
    for (const auto& c : kCases) {
        EXPECT_EQ(DeviceAppliesGamma(c.gamma), c.device) << c.gamma;
        // For a refused gamma the code column is a filler, so it is not compared.
        if (c.device) {
            EXPECT_EQ(DeviceGammaCode(c.gamma), c.code) << c.gamma;
        }
    }
    g_gammaValue = 1500;
    // Byte 59 carries the code while inquiry byte 151 is 1. The second Build shows the same gamma
    // giving 0 once that byte is cleared.
    EXPECT_EQ(Build()[8 + 59], 9);
    g_model.inquiry[151] = 0;
    EXPECT_EQ(Build()[8 + 59], 0);
}

TEST_F(WindowData, OmaModeAndItsDebugSwitch)
{
    g_model.modelCode = 43;
    UdScanParameters& p = g_deviceParameters;
    p.composition = 6;
    p.source = 1;
    p.yResolution = 600;
    std::vector<uint8_t> data = Build();
    EXPECT_EQ(data[8 + 40], 2);
    EXPECT_TRUE(data[8 + 57] & 0x20);

    char folder[MAX_PATH] = {};
    GetWindowsDirectoryA(folder, sizeof folder);
    const std::string ini = std::string(folder) + "\\UDDEBUG.INI";
    WritePrivateProfileStringA("Scan", "OMA", "1", ini.c_str());
    data = Build();
    // A null key deletes the whole Scan section, not just the OMA entry. It runs before the checks
    // so that the switch does not stay on for later tests.
    WritePrivateProfileStringA("Scan", nullptr, nullptr, ini.c_str());
    EXPECT_EQ(data[8 + 40], 1);
    EXPECT_FALSE(data[8 + 57] & 0x20);
}

// The fixture owns buffer_ and frees it after each test. A test that builds a second table must
// free the first itself. One test builds none, so FreeGammaBuffer must also accept an untouched
// GammaBuffer.
class Gamma : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_model = DeviceModel{};
        g_deviceParameters = UdScanParameters{};
    }
    void TearDown() override { FreeGammaBuffer(&buffer_); }

    // A caller's 8-bit identity table.
    void IdentityTable(uint32_t count = 1, uint8_t channel = 0)
    {
        std::vector<uint8_t> record(8 + 256 * count);
        UdGammaTable head = {8, static_cast<uint8_t>(count), channel, 8, 8};
        std::memcpy(record.data(), &head, sizeof head);
        for (uint32_t t = 0; t < count; ++t) {
            for (int i = 0; i < 256; ++i)
                record[8 + 256 * t + i] = static_cast<uint8_t>(i);
        }
        // ASSERT_EQ leaves this helper but not the test that called it, so a failure here is
        // followed by further failures in the caller.
        ASSERT_EQ(BuildGammaSendBuffer(reinterpret_cast<UdGammaTable*>(record.data()), &buffer_), UD_OK);
    }
    // Valid for one-byte entries with 256 per table, after the 6-byte header. Tables with 12-bit
    // output need a stride of 8192 bytes instead.
    uint8_t Entry(uint32_t table, uint32_t i) const { return buffer_.data[6 + 256 * table + i]; }

    GammaBuffer buffer_;
};

TEST_F(Gamma, BuiltTableFollowsTheGammaValue)
{
    ASSERT_EQ(BuildDefaultGammaTable(2200, 1, 0x40, 8, 8, &buffer_), UD_OK);
    EXPECT_EQ(buffer_.size, 6u + 256);
    EXPECT_EQ(std::vector<uint8_t>(buffer_.data, buffer_.data + 6), (std::vector<uint8_t>{0x29, 0, 1, 0, 1, 0}));
    EXPECT_EQ(buffer_.data[6], 0);
    // Gamma 2200 lifts the middle of the curve from 128 to 187 while both ends stay at 0 and 255.
    EXPECT_EQ(buffer_.data[6 + 128], 187);
    EXPECT_EQ(buffer_.data[6 + 255], 255);
    FreeGammaBuffer(&buffer_);

    // Three 12-bit tables of two-byte entries, all alike.
    ASSERT_EQ(BuildDefaultGammaTable(1000, 3, 0, 12, 12, &buffer_), UD_OK);
    EXPECT_EQ(buffer_.size, 6u + 3 * 4096 * 2);
    EXPECT_EQ(buffer_.data[0], 0x23);
    EXPECT_EQ(buffer_.data[2], 8);
    for (uint32_t t = 0; t < 3; ++t) {
        // Each table takes 4096 * 2 = 8192 bytes, and entry 2048 starts 4096 bytes into it. Gamma
        // 1000 leaves that entry at 2048, high byte first.
        const uint8_t* e = buffer_.data + 6 + t * 8192 + 2 * 2048;
        EXPECT_EQ(e[0] << 8 | e[1], 2048);
    }
}

TEST_F(Gamma, GammaValueRemapsEachTableFromItsOwnEntries)
{
    IdentityTable(3);
    // Make the tables differ.
    for (int i = 0; i < 256; ++i)
        buffer_.data[6 + 256 + i] = static_cast<uint8_t>(255 - i);
    ASSERT_EQ(ApplyGammaValue(&buffer_, 1800), UD_OK);
    // The remap looks up position 255 * (100 / 255)^(1 / 1.8), about 151.6, cut to 151. Table 0
    // thus gives 151 and the reversed table 1 gives 255 - 151 = 104.
    const uint32_t index = static_cast<uint32_t>(255 * std::pow(100.0 / 255, 1000.0 / 1800));
    EXPECT_EQ(Entry(0, 100), index);
    EXPECT_EQ(Entry(1, 100), 255 - index);
    EXPECT_EQ(Entry(2, 255), 255);

    ClearErrorState();
    // A gamma of zero is refused with error 121, and the check below shows that the table from the
    // first call survives.
    EXPECT_EQ(ApplyGammaValue(&buffer_, 0), 121);
    EXPECT_EQ(g_error.errorCode, 121);
    EXPECT_EQ(Entry(1, 100), 255 - index);
}

TEST_F(Gamma, HighlightAndShadowClampOrStretch)
{
    g_model.gammaFlag974 = true;
    g_model.gammaFlag975 = true;
    g_deviceParameters.grayHighlight = 200;
    g_deviceParameters.grayShadow = 20;
    IdentityTable();
    ASSERT_EQ(ApplyHighlightShadow(&buffer_), UD_OK);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Entry(0, i), 0) << i;
    // Between the two limits the value is stretched over the full range: 90 * 255 / 180 = 127
    // after integer division.
    EXPECT_EQ(Entry(0, 110), (110 - 20) * 255 / 180);
    for (int i = 201; i < 256; ++i)
        EXPECT_EQ(Entry(0, i), 255) << i;
    FreeGammaBuffer(&buffer_);

    // Stretching, shadow scaled by the highlight first.
    g_model.gammaFlag975 = false;
    g_model.toneFlag362 = true;
    IdentityTable();
    ASSERT_EQ(ApplyHighlightShadow(&buffer_), UD_OK);
    // The scaled shadow is 4000 / 256 = 15, so entry 100 becomes (20000 - 3825) / 185 = 87.
    const int scaledShadow = 20 * 200 / 256;
    EXPECT_EQ(Entry(0, 100), std::max(0, 200 * 100 - 255 * scaledShadow) / (200 - scaledShadow));
    FreeGammaBuffer(&buffer_);

    // Shadow not below the highlight: unchanged, error 120.
    g_deviceParameters.grayShadow = 200;
    IdentityTable();
    ClearErrorState();
    EXPECT_EQ(ApplyHighlightShadow(&buffer_), UD_NO_MEMORY);
    EXPECT_EQ(g_error.errorCode, 120);
    EXPECT_EQ(Entry(0, 77), 77);
}

TEST_F(Gamma, LeftAlignmentShiftsDeepOutput)
{
    ASSERT_EQ(BuildDefaultGammaTable(1000, 1, 0, 12, 12, &buffer_), UD_OK);
    std::vector<uint8_t> before(buffer_.data, buffer_.data + buffer_.size);
    LeftAlignGammaOutput(&buffer_);
    for (uint32_t at = 6; at < buffer_.size; at += 2) {
        // A 12-bit entry moves up four bits: 0x0800 becomes 0x8000 and 0x0FFF becomes 0xFFF0. The
        // loop starts at 6 because the header is not shifted.
        uint32_t was = before[at] << 8 | before[at + 1];
        ASSERT_EQ(uint32_t(buffer_.data[at] << 8 | buffer_.data[at + 1]), (was << 4) & 0xFFFF) << at;
    }
    EXPECT_TRUE(WantsLeftAlignedGamma(55));
    EXPECT_FALSE(WantsLeftAlignedGamma(40));
}

TEST_F(Gamma, ToneProcessingNeededOnlyWhenTheDeviceLeavesItToTables)
{
    UdScanParameters& p = g_deviceParameters;
    p.composition = 2;
    p.grayHighlight = 255;
    p.grayShadow = 0;
    g_model.gammaFlag974 = g_model.gammaFlag975 = true;
    EXPECT_FALSE(NeedsToneProcessing());
    p.grayHighlight = 200;
    EXPECT_TRUE(NeedsToneProcessing());
    // With this flag off, a highlight of 200 alone no longer asks for processing, but a nonzero
    // shadow still does.
    g_model.gammaFlag975 = false;
    EXPECT_FALSE(NeedsToneProcessing());
    p.grayShadow = 3;
    EXPECT_TRUE(NeedsToneProcessing());
    // The gray pair is still 200 and 3 here. The false result shows that composition 6 looks at
    // the colour pairs instead.
    p.composition = 6;
    p.redHighlight = p.greenHighlight = p.blueHighlight = 255;
    EXPECT_FALSE(NeedsToneProcessing());
    p.blueShadow = 1;
    EXPECT_TRUE(NeedsToneProcessing());
    p.composition = 0;
    EXPECT_FALSE(NeedsToneProcessing());
}

} // namespace

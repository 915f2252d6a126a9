/*
 * Checks byte for byte the three BINU blocks built from a job record, and the path of the file
 * writer library. Each builder returns the block's total size and keeps the block under its
 * command number, 20 for the name, 21 for the tones and 22 for the geometry, where Kept fetches
 * it. The leading length is stored low byte first and leaves out its own two bytes, while the
 * numbers inside the blocks are stored high byte first.
 */
#include "engine/file_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Copies the bytes out before unlocking, so the result stays valid when a later build replaces the
// block. The length must not exceed what the builder returned.
std::vector<uint8_t> Kept(int command, int length)
{
    HGLOBAL block = KeptBinuBlock(command);
    EXPECT_NE(block, nullptr);
    auto* data = static_cast<const uint8_t*>(GlobalLock(block));
    std::vector<uint8_t> bytes(data, data + length);
    GlobalUnlock(block);
    return bytes;
}

uint16_t LittleLength(const std::vector<uint8_t>& b) { return uint16_t(b[0] | (b[1] << 8)); }

TEST(BinuBlocks, NameBlockByLayoutAndHost)
{
    ProcessorJobRecord record;
    std::strcpy(record.outputPath, "C:\\UIPM.TI");  // 10 characters
    struct Case {
        uint8_t layout;
        bool host;
        int length;
        std::vector<uint8_t> tail;
    } cases[] = {
        {0, false, 27, {0, 0, 0, 72, 0, 1, 0, 0}},
        {4, false, 25, {4, 0, 0, 72, 0, 50}},
        {5, false, 26, {5, 0, 0, 72, 0, 0, 24}},
        {0, true, 24, {255, 0, 0, 72, 0}},
    };
    for (const Case& c : cases) {
        // The layout decides the tail after the path, and with it the length. For a host the tail
        // is the short one starting with 255, whatever the layout.
        record.layoutCode = c.layout;
        const int total = BuildBinuNameBlock(record, c.host);
        ASSERT_EQ(total, c.length + 2);
        auto b = Kept(20, total);
        EXPECT_EQ(LittleLength(b), c.length);
        EXPECT_EQ(std::string(b.begin() + 2, b.begin() + 6), "BINU");
        EXPECT_EQ((std::vector<uint8_t>{b[6], b[7], b[8], b[9], b[10]}),
                  (std::vector<uint8_t>{1, 1, 1, 0, 10}));
        EXPECT_EQ(std::string(b.begin() + 11, b.begin() + 21), "C:\\UIPM.TI");
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + 21, b.end()), c.tail) << int(c.layout);
    }
    record.layoutCode = 1;
    // The size grows with the path: 10 characters plus 69 fixed bytes for this layout.
    EXPECT_EQ(BuildBinuNameBlock(record, false), 10 + 69);
}

TEST(BinuBlocks, ToneBlockCarriesTablesAndCurvePoints)
{
    std::vector<uint8_t> tables(768);
    for (size_t i = 0; i < tables.size(); ++i)
        tables[i] = uint8_t(255 - i % 256);
    ProcessorJobRecord record;
    record.toneTables = tables.data();
    record.colourCode = 3;
    record.tableFlags[0] = 0x0102;
    std::memset(record.scannerRecord, 'S', 48);
    const int16_t points[4] = {-1000, 1500, 605, 302};
    std::memcpy(record.curvePoints, points, sizeof(points));
    for (uint8_t channels : {1, 3}) {
        record.channels = channels;
        // One channel sends only the first 256 bytes of the tables, three send all 768; each later
        // offset moves with T.
        const int T = channels == 3 ? 768 : 256;
        const int total = BuildBinuToneBlock(record);
        ASSERT_EQ(total, T + 597);
        auto b = Kept(21, total);
        EXPECT_EQ(LittleLength(b), T + 595);
        EXPECT_EQ(b[8], 3);
        EXPECT_EQ(b[9], '0');
        EXPECT_EQ(std::string(b.begin() + 10, b.begin() + 58), std::string(48, 'S'));
        // The inner length covers the tables and four bytes more: 260 or 772.
        EXPECT_EQ((b[58] << 8) | b[59], T + 4);
        EXPECT_EQ((b[60] << 8) | b[61], 0x0102);
        EXPECT_TRUE(std::equal(tables.begin(), tables.begin() + T, b.begin() + 64));
        // -1000 thousandths is -1.0: FF FF 00 00; 1.5 is 00 01 80 00.
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + 67 + T, b.begin() + 75 + T),
                  (std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 0, 1, 0x80, 0}));
        // A flag of 1 and a curve that maps each level to itself. The second curve has its flag at
        // T + 340 and ends at T + 596, the last byte of the block.
        EXPECT_EQ(b[75 + T], 1);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(b[76 + T + i], i);
        EXPECT_EQ(b[340 + T], 1);
        EXPECT_EQ(b[341 + T + 255], 255);
    }
}

TEST(BinuBlocks, GeometryBlock)
{
    ProcessorJobRecord record;
    record.mirrorX = 1;
    record.zoomX = 150;
    // The angle is in thousandths of a degree and the zoom in percent, and both are sent as 16.16
    // fixed point. The y zoom is left at its default, which comes out as 1.0.
    record.angle = 270000;
    record.cropLeft = 10;
    record.cropTop = 20;
    record.cropRight = 110;
    record.cropBottom = 70;
    record.xResolution = 300;
    record.yResolution = 600;
    ASSERT_EQ(BuildBinuGeometryBlock(record), 57);
    auto b = Kept(22, 57);
    // The crop goes out as left, top, width and height, so 10 to 110 and 20 to 70 become 100 and
    // 50.
    const std::vector<uint8_t> expected = {
        55, 0, 'B', 'I', 'N', 'U', 1, 2, 1, 0,
        0, 1, 0x80, 0,      // zoom x 1.5
        0, 1, 0, 0,         // zoom y 1.0
        0, 0, 0, 0, 0, 0, 0, 0,
        0x01, 0x0E, 0, 0,   // 270 degrees
        0, 10, 0, 0, 0, 20, 0, 0, 0, 100, 0, 0, 0, 50, 0, 0,
        6,
        0x01, 0x2C, 0, 0, 0x02, 0x58, 0, 0,
        0, 1};
    EXPECT_EQ(b, expected);
}

// The test writer is copied to this same path and deleted from it, so the tests depend on this
// location.
TEST(FileFormatBinding, PathIsInTheWindowsFolder)
{
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    EXPECT_EQ(GetFileFormatPath(), std::string(windows) + "\\GRAVOUT.DLL");
}

}  // namespace

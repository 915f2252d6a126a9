#include "engine/rotate_file.h"

#include "engine_testing.h"
#include "image/image.h"
#include "image/rotation_map.h"
#include "local/testing/local_texts.h"
#include "local/testing/msgbox_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// An RGB raw file whose pixel (x, y) is (x, y, 77).
void WriteRawRgb(const std::string& path, int w, int h)
{
    RawImageHeader header = MakeRawImageHeader();
    header.mode = kRawModeColor;
    header.bitsPerSample = 8;
    header.bytesPerLine = w * 3;
    header.lines = h;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(&header, sizeof(header), 1, f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t px[3] = {uint8_t(x), uint8_t(y), 77};
            std::fwrite(px, 3, 1, f);
        }
    std::fclose(f);
}

std::vector<uint8_t> ReadLines(const std::string& path)
{
    std::vector<uint8_t> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    std::fseek(f, sizeof(RawImageHeader), SEEK_SET);
    int c;
    while ((c = std::fgetc(f)) != EOF)
        bytes.push_back(uint8_t(c));
    std::fclose(f);
    return bytes;
}

// A raw file of w x h pixels of bpp bytes; every byte set from its pixel's
// index and its place in the pixel, so a repeated or lost line shows.
std::vector<uint8_t> WriteRawPattern(const std::string& path, int w, int h, int bpp)
{
    RawImageHeader header = MakeRawImageHeader();
    header.mode = bpp % 3 == 0 ? kRawModeColor : kRawModeGray;
    header.bitsPerSample = bpp == 2 || bpp == 6 || bpp == 8 ? 16 : 8;
    header.bytesPerLine = w * bpp;
    header.lines = h;
    std::vector<uint8_t> pixels(size_t(w) * h * bpp);
    for (size_t i = 0; i < size_t(w) * h; ++i)
        for (int b = 0; b < bpp; ++b)
            pixels[i * bpp + b] = uint8_t((i * 7 + b * 29) ^ (i >> 8));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return {};
    std::fwrite(&header, sizeof(header), 1, f);
    std::fwrite(pixels.data(), 1, pixels.size(), f);
    std::fclose(f);
    return pixels;
}

class RotateFile : public ::testing::Test {
protected:
    void SetUp() override { WriteRawRgb(source, 5, 5); }
    void TearDown() override
    {
        DeleteFileA(source.c_str());
        DeleteFileA(destination.c_str());
    }
    FakeMainControl control;
    LocalTextsFile texts{kEngineTexts};
    MessageBoxCapture boxes;
    std::string source = TempFilePath("rotsrc");
    std::string destination = TempFilePath("rotdst");
};

TEST_F(RotateFile, OrientationCodesAndMirrorsMovePixels)
{
    const int n = 5, last = n - 1;
    using Source = std::function<std::pair<int, int>(int x, int y)>;
    const std::pair<int, Source> cases[] = {
        {1871, [](int x, int y) { return std::pair{x, y}; }},
        {1872, [=](int x, int y) { return std::pair{y, last - x}; }},
        {1873, [=](int x, int y) { return std::pair{last - x, last - y}; }},
        {1874, [=](int x, int y) { return std::pair{last - y, x}; }},
        {1875, [=](int x, int y) { return std::pair{last - x, y}; }},
        {1876, [=](int x, int y) { return std::pair{x, last - y}; }},
        {1877, [](int x, int y) { return std::pair{y, x}; }},
        {1878, [=](int x, int y) { return std::pair{last - y, last - x}; }},
    };
    for (const auto& [orientation, from] : cases) {
        int abortable = 1;
        ASSERT_EQ(RotateRawImageFile(source.c_str(), destination.c_str(), n, n, 0.0f, orientation,
                                     3, abortable, false),
                  1)
            << orientation;
        EXPECT_EQ(abortable, 0);
        auto out = ReadLines(destination);
        ASSERT_EQ(out.size(), size_t(n * n * 3));
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                auto [sx, sy] = from(x, y);
                const uint8_t* p = &out[size_t(y * n + x) * 3];
                EXPECT_EQ(p[0], sx) << orientation << " at " << x << "," << y;
                EXPECT_EQ(p[1], sy) << orientation << " at " << x << "," << y;
                EXPECT_EQ(p[2], 77);
            }
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

// Every orientation of images of any shape is the source with its pixels
// moved: the turned image has the source's width and height swapped for
// quarter turns, and no line is repeated or lost.
TEST_F(RotateFile, OrientationsOfAnyShapeArePixelPermutations)
{
    struct Size { int w, h; };
    const Size sizes[] = {{1, 1}, {1, 6}, {7, 1}, {4, 3}, {3, 4}, {5, 3}, {3, 5}, {6, 3},
                          {2, 7}, {100, 80}, {80, 100}, {100, 75}, {75, 100}};
    // Where output pixel (x, y) comes from in a W x H source.
    using From = std::function<std::pair<int, int>(int x, int y, int W, int H)>;
    const std::pair<int, From> turns[] = {
        {1871, [](int x, int y, int, int) { return std::pair{x, y}; }},
        {1872, [](int x, int y, int, int H) { return std::pair{y, H - 1 - x}; }},
        {1873, [](int x, int y, int W, int H) { return std::pair{W - 1 - x, H - 1 - y}; }},
        {1874, [](int x, int y, int W, int) { return std::pair{W - 1 - y, x}; }},
        {1875, [](int x, int y, int W, int) { return std::pair{W - 1 - x, y}; }},
        {1876, [](int x, int y, int, int H) { return std::pair{x, H - 1 - y}; }},
        {1877, [](int x, int y, int, int) { return std::pair{y, x}; }},
        {1878, [](int x, int y, int W, int H) { return std::pair{W - 1 - y, H - 1 - x}; }},
    };
    for (const int bpp : {1, 2, 3, 4, 6, 8})
        for (const Size size : sizes) {
            const std::vector<uint8_t> pixels = WriteRawPattern(source, size.w, size.h, bpp);
            ASSERT_FALSE(pixels.empty());
            for (const auto& [orientation, from] : turns) {
                const bool quarter = IsQuarterTurn(orientation);
                const int w = quarter ? size.h : size.w, h = quarter ? size.w : size.h;
                std::vector<uint8_t> expected(size_t(w) * h * bpp);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const auto [sx, sy] = from(x, y, size.w, size.h);
                        std::memcpy(&expected[(size_t(y) * w + x) * bpp],
                                    &pixels[(size_t(sy) * size.w + sx) * bpp], size_t(bpp));
                    }
                for (const bool bilinear : {false, true}) {
                    SCOPED_TRACE(testing::Message() << size.w << " x " << size.h << ", " << bpp
                                                    << " bytes, orientation " << orientation
                                                    << (bilinear ? ", bilinear" : ", nearest"));
                    int abortable = 1;
                    ASSERT_EQ(RotateRawImageFile(source.c_str(), destination.c_str(), w, h, 0.0f,
                                                 orientation, bpp, abortable, bilinear),
                              1);
                    const std::vector<uint8_t> out = ReadLines(destination);
                    ASSERT_EQ(out.size(), expected.size());
                    const auto [at, _] = std::mismatch(out.begin(), out.end(), expected.begin());
                    const ptrdiff_t pixel = (at - out.begin()) / bpp;
                    EXPECT_TRUE(at == out.end()) << "first difference at " << pixel % w << ", " << pixel / w;
                }
            }
        }
    EXPECT_TRUE(boxes.boxes().empty());
}

// An output of other size than the source is centred on it: an odd excess
// drops its extra line at the right and bottom, an odd shortfall pads one
// more white line at the left and top, and one line round the source repeats
// its border on every side alike.
TEST_F(RotateFile, OutputsOfOtherSizesAreCentredOnTheSource)
{
    WriteRawRgb(source, 7, 5);
    int abortable = 0;
    ASSERT_EQ(RotateRawImageFile(source.c_str(), destination.c_str(), 4, 2, 0.0f, 1871, 3,
                                 abortable, false),
              1);
    std::vector<uint8_t> out = ReadLines(destination);
    ASSERT_EQ(out.size(), size_t(4 * 2 * 3));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(out[size_t(y * 4 + x) * 3], x + 1) << x << "," << y;
            EXPECT_EQ(out[size_t(y * 4 + x) * 3 + 1], y + 1) << x << "," << y;
        }

    // 3 x 3 in 8 x 8: two white lines, a border line, the source, a border
    // line, a white line; turned half round, that image turned.
    WriteRawRgb(source, 3, 3);
    const int kWhite = -1;
    const int along[8] = {kWhite, kWhite, 0, 0, 1, 2, 2, kWhite};
    for (const int orientation : {1871, 1873}) {
        ASSERT_EQ(RotateRawImageFile(source.c_str(), destination.c_str(), 8, 8, 0.0f, orientation,
                                     3, abortable, false),
                  1);
        out = ReadLines(destination);
        ASSERT_EQ(out.size(), size_t(8 * 8 * 3));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                int sx = along[x], sy = along[y];
                if (orientation == 1873) {
                    sx = along[7 - x];
                    sy = along[7 - y];
                }
                const uint8_t* p = &out[size_t(y * 8 + x) * 3];
                if (sx == kWhite || sy == kWhite) {
                    EXPECT_EQ(p[2], 255) << orientation << " at " << x << "," << y;
                } else {
                    EXPECT_EQ(p[0], sx) << orientation << " at " << x << "," << y;
                    EXPECT_EQ(p[1], sy) << orientation << " at " << x << "," << y;
                    EXPECT_EQ(p[2], 77);
                }
            }
    }
}

// A free angle on a square image at its own size samples, inside the
// source, the pixel the turn's own map gives for each output pixel.
TEST_F(RotateFile, FreeAnglesOnSquaresSampleTheMap)
{
    for (const int n : {20, 21})
        for (const float angle : {30.0f, 45.0f, 200.0f}) {
            WriteRawRgb(source, n, n);
            int abortable = 0;
            ASSERT_EQ(RotateRawImageFile(source.c_str(), destination.c_str(), n, n, angle, 1871, 3,
                                         abortable, false),
                      1);
            const std::vector<uint8_t> out = ReadLines(destination);
            ASSERT_EQ(out.size(), size_t(n * n * 3));
            const RotationMap map(n, n, angle, 1871);
            int inside = 0;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    int32_t sx, sy;
                    map.MapXY(x, y, sx, sy);
                    if (sx < 0 || sx >= n || sy < 0 || sy >= n)
                        continue;
                    ++inside;
                    const uint8_t* p = &out[size_t(y * n + x) * 3];
                    EXPECT_EQ(p[0], sx) << n << " " << angle << " at " << x << "," << y;
                    EXPECT_EQ(p[1], sy) << n << " " << angle << " at " << x << "," << y;
                }
            EXPECT_GT(inside, n * n / 2);
        }
}

TEST_F(RotateFile, OutsideTheSourceIsWhiteAndBilinearCopiesTheBorder)
{
    WriteRawRgb(source, 20, 20);
    int abortable = 0;
    // A 40 x 40 output centred on a 20 x 20 source turned by 45 degrees.
    ASSERT_EQ(RotateRawImageFileScaled(source.c_str(), destination.c_str(), 40, 40, 45.0f, 1871,
                                       0, abortable, true, 1.0f, 1.0f, 1.0f),
              1);
    auto out = ReadLines(destination);
    ASSERT_EQ(out.size(), size_t(40 * 40 * 3));
    for (int corner : {0, 39, 40 * 39, 40 * 40 - 1})
        EXPECT_EQ(out[size_t(corner) * 3], 255) << corner;
    // The centre stays near the source's centre.
    const uint8_t* centre = &out[size_t(20 * 40 + 20) * 3];
    EXPECT_NEAR(centre[0], 10, 2);
    EXPECT_NEAR(centre[1], 10, 2);
    EXPECT_EQ(centre[2], 77);
}

TEST_F(RotateFile, LowDiskLeavesNoFile)
{
    int abortable = 1;
    // Six bytes a pixel over a million by a million pixels is more than any drive.
    EXPECT_EQ(RotateRawImageFileScaled(source.c_str(), destination.c_str(), 1000000, 1000000,
                                       0.0f, 1871, 6, abortable, false, 1.0f, 1.0f, 1.0f),
              0);
    EXPECT_EQ(GetFileAttributesA(destination.c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "DiskLow");
    EXPECT_EQ(abortable, 1);
}

TEST_F(RotateFile, LineArtAndMissingSourcesFail)
{
    RawImageHeader header = MakeRawImageHeader();
    header.bitsPerSample = 1;
    header.bytesPerLine = 1;
    header.lines = 1;
    std::FILE* f = std::fopen(source.c_str(), "wb");
    std::fwrite(&header, sizeof(header), 1, f);
    std::fputc(0, f);
    std::fclose(f);
    int abortable = 0;
    EXPECT_EQ(RotateRawImageFile(source.c_str(), destination.c_str(), 8, 1, 0.0f, 1873, 0,
                                 abortable, false),
              0);
    EXPECT_EQ(RotateRawImageFile((source + "x").c_str(), destination.c_str(), 8, 1, 0.0f, 1873, 0,
                                 abortable, false),
              0);
    ASSERT_EQ(boxes.boxes().size(), 2u);
    EXPECT_EQ(boxes.boxes()[0].text, "MsgErrorReadFile");
    EXPECT_EQ(boxes.boxes()[1].text, "MsgErrorOpenFile");
}

TEST_F(RotateFile, LineCacheGrowsForItsWindowAndKeepsRowsItHolds)
{
    WriteRawRgb(source, 4, 12);
    HANDLE file = CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    RawLineCache cache(file, 12, 12, 2);
    // A window of five rows in a cache made for two.
    ASSERT_TRUE(cache.Load(0, 4));
    EXPECT_GE(cache.Capacity(), 5);
    EXPECT_EQ(cache.ReadCount(), 5);
    // Moving down by two reads only the two new rows, in either direction.
    ASSERT_TRUE(cache.Load(2, 6));
    EXPECT_EQ(cache.ReadCount(), 7);
    ASSERT_TRUE(cache.Load(1, 5));
    EXPECT_EQ(cache.ReadCount(), 8);
    for (int line = 1; line <= 5; ++line) {
        const uint8_t* row = cache.Row(line);
        EXPECT_EQ(row[1], line);      // green holds y
        EXPECT_EQ(row[3 * 3], 3);     // red of pixel 3 holds x
    }
    EXPECT_EQ(cache.ReadCount(), 8);
    // Rows past the image are cut; a row outside the window is read on demand.
    ASSERT_TRUE(cache.Load(10, 20));
    EXPECT_EQ(cache.Row(11)[1], 11);
    EXPECT_EQ(cache.Row(0)[1], 0);
    CloseHandle(file);
}

}  // namespace

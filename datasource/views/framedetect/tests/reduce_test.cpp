// The 28-dpi reduction, byte by byte.
#include "afd.h"
#include "image/image.h"
#include "jobs/job_manager.h"
#include "tray_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// A preview whose pixel (x, line) holds red x % 256, green line % 256, blue
// x / 256 (gray: (x + 3 x line) % 256).
std::unique_ptr<UImage> Pattern(int32_t mode, int pixels, int lines, int xDpi, int yDpi)
{
    RawImageHeader h = EightBitHeader(mode, pixels, lines, xDpi);
    // The header helper takes a single resolution, so the vertical one is set here; tests with
    // unequal axes, such as 75 by 150 dpi, depend on it.
    h.yResolution = yDpi;
    auto image = std::make_unique<UImage>();
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and would not
    // compile in a function that returns the image.
    EXPECT_TRUE(image->Create(h));
    std::vector<uint8_t> line(size_t(h.bytesPerLine));
    for (int y = 0; y < lines; ++y) {
        for (int x = 0; x < pixels; ++x) {
            if (mode == kRawModeColor) {
                line[size_t(x) * 3] = uint8_t(x);
                line[size_t(x) * 3 + 1] = uint8_t(y);
                line[size_t(x) * 3 + 2] = uint8_t(x / 256);
            } else {
                line[size_t(x)] = uint8_t(x + 3 * y);
            }
        }
        image->WriteLines(y, line.data(), uint32_t(line.size()));
    }
    return image;
}

// Members are built in declaration order and destroyed in reverse, so jobs must stay ahead of afd,
// whose initialiser uses it.
struct Reduction {
    UJobManager jobs;
    std::unique_ptr<UAfd> afd;
    Reduction(const UImage* preview) : afd(std::make_unique<UAfd>(preview, jobs, AfdScannerFacts{})) {}
};

// Expected source pixel and line of reduced pixel x of bottom-up row i.
int SourceColumn(int x, float fx, int pixels)
{
    // Adding 0.5 before truncating rounds to the nearest pixel. The width is rounded up, so the
    // last column can round past the edge: with 10 pixels and a factor of 2.4, column 4 gives
    // 10.1, hence 10, and is held at 9.
    const int p = int(float(x) * fx + 0.5f);
    return p > pixels - 1 ? pixels - 1 : p;
}
int SourceLine(int i, float fy, int lines)
{
    const int l = lines - 1 - int(float(i) * fy + 0.5f);
    return l < 0 ? 0 : l;
}

TEST(ReducedImage, ColourPreviewAt75DpiByteByByte)
{
    // More than 256 columns, so that blue takes part in the check. The resolutions differ per
    // axis, so swapped factors would show up in the size and the bytes.
    const int pixels = 850, lines = 301;
    auto preview = Pattern(kRawModeColor, pixels, lines, 75, 150);
    Reduction r(preview.get());
    // Must stay an ASSERT: Dib() is null when the reduction is not ready, and the lines below
    // dereference it.
    ASSERT_TRUE(r.afd->IsReady());
    const BITMAPINFOHEADER* dib = r.afd->Dib();
    const float fx = 75.0f / 28.0f;
    const float fy = 150.0f / 28.0f;
    EXPECT_FLOAT_EQ(fx, 2.6785715f);
    EXPECT_EQ(dib->biSize, 40u);
    EXPECT_EQ(dib->biWidth, 318);  // ceil(317.33)
    EXPECT_EQ(dib->biHeight, 57);  // ceil(301 / 5.357) = ceil(56.19)
    EXPECT_EQ(dib->biPlanes, 1);
    EXPECT_EQ(dib->biBitCount, 24);
    EXPECT_EQ(dib->biCompression, 0u);
    const int stride = 956;  // 318 x 3 = 954, to a multiple of four
    EXPECT_EQ(dib->biSizeImage, DWORD(stride * 57));
    EXPECT_EQ(dib->biXPelsPerMeter, 336);
    EXPECT_EQ(dib->biYPelsPerMeter, 336);
    EXPECT_EQ(dib->biClrUsed, 0u);
    EXPECT_EQ(dib->biClrImportant, 0u);
    EXPECT_EQ(DibColorCount(dib), 0u);
    EXPECT_EQ(DibBits(dib), reinterpret_cast<const uint8_t*>(dib) + 40);

    const uint8_t* bits = DibBits(dib);
    for (int i = 0; i < 57; ++i) {
        const uint8_t* row = bits + i * stride;
        const int line = SourceLine(i, fy, lines);
        for (int x = 0; x < 318; ++x) {
            const int p = SourceColumn(x, fx, pixels);
            ASSERT_EQ(row[x * 3], uint8_t(p / 256)) << x << "," << i;  // blue
            ASSERT_EQ(row[x * 3 + 1], uint8_t(line));                  // green
            ASSERT_EQ(row[x * 3 + 2], uint8_t(p));                     // red
        }
        // The two padding bytes that fill the row to 956 must be zero too.
        EXPECT_EQ(row[954], 0);
        EXPECT_EQ(row[955], 0);
    }
    // Column 0 from pixel 0, bottom row from the last line.
    EXPECT_EQ(bits[0 + 2], 0);
    EXPECT_EQ(bits[1], uint8_t(lines - 1));
}

TEST(ReducedImage, GrayPreviewGetsTheGrayPalette)
{
    auto preview = Pattern(kRawModeGray, 101, 40, 100, 100);
    Reduction r(preview.get());
    ASSERT_TRUE(r.afd->IsReady());
    const BITMAPINFOHEADER* dib = r.afd->Dib();
    EXPECT_EQ(dib->biBitCount, 8);
    EXPECT_EQ(dib->biClrUsed, 256u);
    EXPECT_EQ(DibColorCount(dib), 256u);
    EXPECT_EQ(dib->biXPelsPerMeter, 336);
    const auto* palette = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(dib) + 40);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(palette[i].rgbBlue, i);
        ASSERT_EQ(palette[i].rgbGreen, i);
        ASSERT_EQ(palette[i].rgbRed, i);
        ASSERT_EQ(palette[i].rgbReserved, 0);
    }
    // The palette's 256 entries of four bytes lie between header and pixels.
    EXPECT_EQ(DibBits(dib), reinterpret_cast<const uint8_t*>(dib) + 40 + 1024);
    const float f = 100.0f / 28.0f;
    const int width = 29, height = 12;  // ceil(28.28), ceil(11.2)
    ASSERT_EQ(dib->biWidth, width);
    ASSERT_EQ(dib->biHeight, height);
    const uint8_t* bits = DibBits(dib);
    for (int i = 0; i < height; ++i)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(bits[i * 32 + x],
                      uint8_t(SourceColumn(x, f, 101) + 3 * SourceLine(i, f, 40)));
}

TEST(ReducedImage, PreviewsAt28DpiOrLessAreCopiedOneToOne)
{
    // 28 is the boundary and 20 lies below it. Scaling 20 dpi up would give 42 columns instead of
    // 30.
    for (int dpi : {28, 20}) {
        auto preview = Pattern(kRawModeColor, 30, 17, dpi, dpi);
        Reduction r(preview.get());
        ASSERT_TRUE(r.afd->IsReady());
        const BITMAPINFOHEADER* dib = r.afd->Dib();
        ASSERT_EQ(dib->biWidth, 30);
        ASSERT_EQ(dib->biHeight, 17);
        const uint8_t* bits = DibBits(dib);
        // The step is 92 because 30 x 3 = 90 is padded to a multiple of four.
        for (int i = 0; i < 17; ++i)
            for (int x = 0; x < 30; ++x) {
                ASSERT_EQ(bits[i * 92 + x * 3 + 2], x);
                ASSERT_EQ(bits[i * 92 + x * 3 + 1], 16 - i);
            }
    }
}

TEST(ReducedImage, UnreadablePreviewsAreRefused)
{
    struct Case {
        const char* name;
        void (*spoil)(RawImageHeader&);
    };
    const Case cases[] = {
        {"x resolution 0", [](RawImageHeader& h) { h.xResolution = 0; }},
        {"negative y resolution", [](RawImageHeader& h) { h.yResolution = -5; }},
        {"line art", [](RawImageHeader& h) { h.mode = kRawModeLineArt; h.bytesPerLine = 4; }},
        {"colour mode 5, a byte a pixel", [](RawImageHeader& h) { h.mode = 5; }},
        {"16-bit colour", [](RawImageHeader& h) { h.bitsPerSample = 16; }},
    };
    for (const Case& c : cases) {
        // Each case spoils a fresh header, so one change can't carry over into the next.
        RawImageHeader h = tray_testing::ColourHeader(100, 50, 100);
        c.spoil(h);
        UImage image;
        // The image itself must accept the spoiled header; otherwise the refusal below would not
        // come from the reduction.
        ASSERT_TRUE(image.Create(h)) << c.name;
        Reduction r(&image);
        EXPECT_FALSE(r.afd->IsReady()) << c.name;
        EXPECT_EQ(r.afd->Dib(), nullptr) << c.name;
        EXPECT_FALSE(r.afd->DetectSlideTray()) << c.name;
    }
    // An image on which Create was never called, then no image at all; both must leave the object
    // constructed but not ready.
    UImage empty;
    Reduction none(&empty);
    EXPECT_FALSE(none.afd->IsReady());
    Reduction null(nullptr);
    EXPECT_FALSE(null.afd->IsReady());
    EXPECT_FALSE(null.afd->DetectSlideTrayAlt());
}

}  // namespace

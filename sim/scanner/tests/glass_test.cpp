// The simulator with a picture on its glass: pixels at the picture's
// resolution, area averages when reducing, nearest pixels when enlarging,
// gray and line art by their formulas, white around the picture; picture
// files decoded or refused; the prefix file's options reaching the device.
#include "sim/prefix_scanners.h"
#include "sim/simulated_scanner.h"
#include "sim/window_data.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using sim::GlassPicture;
using sim::SimScannerConfig;
using sim::SimulatedScanner;
using Bytes = std::vector<uint8_t>;

// A picture whose values differ from pixel to pixel and channel to channel.
std::shared_ptr<GlassPicture> TestPicture(uint32_t width, uint32_t height)
{
    // The sum wraps at 256, so values jump about instead of forming a ramp: pixel (1,2), channel 1
    // gives 37 + 182 + 53 + 2 = 274, stored as 18. The x * y term keeps rows from being shifted
    // copies of one another by a constant, so a mixed-up row or column shows in the comparison.
    auto p = std::make_shared<GlassPicture>();
    p->width = width;
    p->height = height;
    p->rgb.resize(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < 3; ++c)
                p->rgb[(y * width + x) * 3 + c] = uint8_t((x * 37 + y * 91 + c * 53 + x * y) % 256);
    return p;
}

// The expected sample at a picture position. Channels 0 to 2 are red, green and blue, and 3 is the
// weighted gray. Coordinates are signed so that a test can ask for positions left of or above the
// picture, which read as white like those beyond its right and bottom edges.
uint8_t At(const GlassPicture& p, int64_t x, int64_t y, unsigned c)
{
    if (x < 0 || y < 0 || x >= int64_t(p.width) || y >= int64_t(p.height))
        return 255;
    const uint8_t* rgb = &p.rgb[(size_t(y) * p.width + size_t(x)) * 3];
    // The weights add up to 128, so white stays 255. The division truncates: pixel (0,0) of the
    // test picture is 0, 53, 106, which gives (4028 + 1484) / 128 = 43.
    return c < 3 ? rgb[c] : uint8_t((38 * rgb[0] + 76 * rgb[1] + 14 * rgb[2]) / 128);
}

// A test changes config first and then calls Scan, which builds the simulator from it. Changes
// made after Scan reach only the next one.
class Glass : public ::testing::Test {
protected:
    // Sets the window, scans and reads the whole image.
    Bytes Scan(const sim::WindowRequest& w, int windows = 1)
    {
        // A new simulator for each scan keeps window and scan state from leaking between the
        // several scans that one test makes.
        scanner = std::make_unique<SimulatedScanner>(config);
        Bytes set = sim::SetWindowData(w, 82, windows);
        // The commands go in the order of a SCSI scanner session: SET WINDOW, SCAN, then READ. The
        // length in the command block is the size of the buffer that goes with it.
        Run(sim::Cdb10(0x24, 0, uint32_t(set.size())), sim::DataDirection::Out, set);
        Bytes scan{0x1B, 0, 0, 0, 0, 0x80};
        Bytes none;
        Run(scan, sim::DataDirection::None, none);
        // The simulator gives the line size and line count for the window just set, so the buffer
        // can be sized only now. One READ then fetches the whole image.
        Bytes image(size_t(scanner->ImageBytesPerLine()) * scanner->ImageLines());
        Run(sim::Cdb10(0x28, 0, uint32_t(image.size())), sim::DataDirection::In, image);
        return image;
    }
    // Sends one command and requires good status. ASSERT macros return from the enclosing function
    // without a value, so they need a void function; Scan, which returns the image, could not hold
    // this one itself. A failure ends Run but not its caller.
    void Run(Bytes cdb, sim::DataDirection direction, Bytes& data)
    {
        sim::ScsiCommand c;
        // The command only points at cdb and data. Both outlive the Execute call: cdb is this
        // function's own copy, and data belongs to the caller and receives the bytes of an In
        // transfer.
        c.cdb = cdb.data();
        c.cdbLength = uint32_t(cdb.size());
        c.direction = direction;
        c.data = data.empty() ? nullptr : data.data();
        c.dataLength = uint32_t(data.size());
        ASSERT_EQ(scanner->Execute(c).status, sim::kStatusGood) << "opcode " << int(cdb[0]);
    }

    SimScannerConfig config = SimScannerConfig::ForProduct("Dorvan D-52");
    std::unique_ptr<SimulatedScanner> scanner;
};

// Left and top are in 1/1200 inch whatever the resolution, while the width and height are counted
// in pixels and lines of the scan. At 300 dpi a left of 120 is therefore pixel 30. The tests use
// composition 5 for colour, 2 for gray and 0 for line art, and pass three windows to Scan for
// colour.
sim::WindowRequest WindowAt(uint16_t dpi, uint32_t left, uint32_t top, uint32_t pixels, uint32_t lines,
                            uint8_t composition, uint8_t bits)
{
    sim::WindowRequest w;
    w.xResolution = w.yResolution = dpi;
    w.left = left;
    w.top = top;
    w.pixelsPerLine = pixels;
    w.lines = lines;
    w.composition = composition;
    w.bitsPerPixel = bits;
    return w;
}

TEST_F(Glass, ColourScanAtThePictureResolutionReturnsItsPixels)
{
    // The picture's own resolution is left at its default of 300 dpi, which
    // OptionsReachTheSimulator checks. Scanning at 300 dpi thus maps one picture pixel to one
    // scanned pixel.
    const auto picture = TestPicture(40, 30);
    config.glass.picture = picture;
    config.glass.left = 120;   // 30 pixels at 300 dpi
    config.glass.top = 240;    // 60 lines
    // The window begins at the picture's corner.
    const Bytes image = Scan(WindowAt(300, 120, 240, 40, 30, 5, 8), 3);
    ASSERT_EQ(image.size(), 40u * 30 * 3);
    // Whole buffers can be compared because the scan delivers red, green and blue together for
    // each pixel, in the same layout as the picture.
    EXPECT_EQ(image, picture->rgb);
}

TEST_F(Glass, ReducedScanIsTheAreaAverageAndEnlargedTheNearestPixel)
{
    const auto picture = TestPicture(40, 30);
    config.glass.picture = picture;
    // At 150 dpi, half the picture's resolution, each scanned pixel covers 2 x 2 picture pixels,
    // so 20 x 15 pixels take in the whole picture.
    const Bytes half = Scan(WindowAt(150, 0, 0, 20, 15, 5, 8), 3);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x)
            for (unsigned c = 0; c < 3; ++c) {
                const int sum = At(*picture, 2 * x, 2 * y, c) + At(*picture, 2 * x + 1, 2 * y, c) +
                                At(*picture, 2 * x, 2 * y + 1, c) + At(*picture, 2 * x + 1, 2 * y + 1, c);
                // Adding half the divisor rounds to the nearest value. For the first pixel's red
                // the four samples are 0, 37, 91 and 129: (257 + 2) / 4 = 64.
                ASSERT_EQ(half[(y * 20 + x) * 3 + c], (sum + 2) / 4) << x << "," << y << " channel " << c;
            }
    // A third: 100 dpi averages 3 x 3 pixels.
    const Bytes third = Scan(WindowAt(100, 0, 0, 13, 10, 5, 8), 3);
    // Thirteen pixels use 39 of the 40 columns and ten lines use all 30 rows, so every block lies
    // inside the picture and no white from around it enters a mean.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 13; ++x) {
            int sum = 0;
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i)
                    sum += At(*picture, 3 * x + i, 3 * y + j, 1);
            // Nine has no whole half, but adding 4 still rounds to the nearest: a remainder of 4
            // goes down and one of 5 goes up. Only green is compared here.
            ASSERT_EQ(third[(y * 13 + x) * 3 + 1], (sum + 4) / 9) << x << "," << y;
        }
    // At twice the resolution each picture pixel fills a 2 x 2 block without blending. Scanned
    // pixel (5,3) must equal picture pixel (2,1).
    const Bytes twice = Scan(WindowAt(600, 0, 0, 80, 60, 5, 8), 3);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x)
            for (unsigned c = 0; c < 3; ++c)
                ASSERT_EQ(twice[(y * 80 + x) * 3 + c], At(*picture, x / 2, y / 2, c)) << x << "," << y;
}

TEST_F(Glass, GrayFilterAndLineArtFollowTheirFormulas)
{
    const auto picture = TestPicture(64, 16);
    config.glass.picture = picture;
    const Bytes gray = Scan(WindowAt(150, 0, 0, 32, 8, 2, 8));
    const Bytes lineArt = Scan(WindowAt(150, 0, 0, 32, 8, 0, 1));
    // Line art packs eight pixels to a byte, so 32 pixels make 4 bytes per line.
    ASSERT_EQ(lineArt.size(), 4u * 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) {
            // Gray per picture pixel, then the mean.
            const int sum = At(*picture, 2 * x, 2 * y, 3) + At(*picture, 2 * x + 1, 2 * y, 3) +
                            At(*picture, 2 * x, 2 * y + 1, 3) + At(*picture, 2 * x + 1, 2 * y + 1, 3);
            // The order matters for exact equality: each gray value is truncated before the mean
            // is taken, so averaging the colours first could come out one level different.
            const int want = (sum + 2) / 4;
            ASSERT_EQ(gray[y * 32 + x], want) << x << "," << y;
            // The leftmost pixel is the highest bit. Pixel 10 is in byte 1 under mask 0x20.
            const bool set = lineArt[y * 4 + x / 8] & (0x80 >> (x % 8));
            // A set bit stands for a light pixel. The threshold applies to the averaged gray: 127
            // leaves the bit clear and 128 sets it.
            ASSERT_EQ(set, want >= 128) << x << "," << y;
        }
    // A colour filter selects its channel: green.
    sim::WindowRequest green = WindowAt(300, 0, 0, 64, 16, 2, 8);
    // With the filter the scan must return the plain green samples instead of the weighted gray.
    // Scanning at the picture's resolution keeps averaging out of the comparison.
    green.colourFilter = 0x40;
    const Bytes filtered = Scan(green);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(filtered[y * 64 + x], At(*picture, x, y, 1)) << x << "," << y;
}

TEST_F(Glass, GlassAroundThePictureIsWhite)
{
    const auto picture = TestPicture(8, 8);
    config.glass.picture = picture;
    config.glass.left = 1200;   // one inch in: 300 pixels at 300 dpi
    config.glass.top = 40;      // 10 lines
    // 16-bit colour from 4 pixels left of the picture and 2 lines above it.
    const Bytes image = Scan(WindowAt(300, 1200 - 16, 40 - 8, 12, 12, 5, 16), 3);
    ASSERT_EQ(image.size(), 12u * 12 * 3 * 2);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            for (unsigned c = 0; c < 3; ++c) {
                // Two bytes per sample and three samples per pixel: the picture's first red
                // sample, at x = 4 and y = 2, is at byte (28 * 3) * 2 = 168.
                const size_t at = ((y * 12 + x) * 3 + c) * 2;
                // Multiplying by 257 repeats the byte in both halves, so 0x5A becomes 0x5A5A, and
                // 0 and 255 reach the ends of the 16-bit range.
                const int v = At(*picture, x - 4, y - 2, c) * 257;   // outside: 255 * 257 = 65535
                ASSERT_EQ(image[at] | image[at + 1] << 8, v) << x << "," << y;
            }
}

// ---- picture files ---------------------------------------------------------

void Le16(Bytes& b, size_t at, uint32_t v) { b[at] = uint8_t(v); b[at + 1] = uint8_t(v >> 8); }
// Le16 keeps just the low 16 bits of what it is given, so v needs no mask: 0x40000001 is stored as
// 01 00 00 40. The buffer must already reach past at + 3.
void Le32(Bytes& b, size_t at, uint32_t v) { Le16(b, at, v); Le16(b, at + 2, v >> 16); }

// A BMP of the picture: 24-bit bottom-up, or 8-bit top-down through a
// palette whose entry i is the gray i (the picture taken as gray levels).
Bytes Bmp(const GlassPicture& p, int bits)
{
    // BMP rows are padded to a multiple of 4 bytes. Seven 24-bit pixels take 21 bytes and a stride
    // of 24; seven 8-bit pixels take a stride of 8.
    const uint32_t stride = (p.width * bits / 8 + 3) / 4 * 4;
    const uint32_t paletteBytes = bits == 8 ? 256 * 4 : 0;
    // The pixels follow the 14-byte file header, the 40-byte info header and the palette if there
    // is one: at byte 54 for 24-bit, at 1078 for 8-bit.
    const uint32_t offset = 14 + 40 + paletteBytes;
    Bytes b(offset + stride * p.height, 0);
    b[0] = 'B';
    b[1] = 'M';
    Le32(b, 2, uint32_t(b.size()));
    Le32(b, 10, offset);
    Le32(b, 14, 40);
    Le32(b, 18, p.width);
    // A negative height marks rows stored from the top down. Five rows become -5, written as
    // 0xFFFFFFFB.
    Le32(b, 22, bits == 8 ? uint32_t(-int32_t(p.height)) : p.height);
    Le16(b, 26, 1);
    Le16(b, 28, bits);
    // Palette entries are blue, green, red and a reserved byte that stays zero. A 24-bit file has
    // no palette bytes, so the loop does not run.
    for (uint32_t i = 0; i < paletteBytes / 4; ++i)
        b[54 + i * 4] = b[55 + i * 4] = b[56 + i * 4] = uint8_t(i);
    for (uint32_t y = 0; y < p.height; ++y) {
        // In the bottom-up form the picture's first row goes last: with five rows, y = 0 lands in
        // stored row 4.
        uint8_t* row = &b[offset + stride * (bits == 8 ? y : p.height - 1 - y)];
        for (uint32_t x = 0; x < p.width; ++x) {
            const uint8_t* rgb = &p.rgb[(y * p.width + x) * 3];
            if (bits == 8) {
                // Only red is kept, as the palette index, so the decoded file equals the picture
                // only if its three channels are equal.
                row[x] = rgb[0];
            } else {
                // BMP stores each pixel as blue, green, red, the reverse of the picture's order.
                row[x * 3] = rgb[2];
                row[x * 3 + 1] = rgb[1];
                row[x * 3 + 2] = rgb[0];
            }
        }
    }
    return b;
}

Bytes Text(const std::string& header, const Bytes& samples)
{
    Bytes b(header.begin(), header.end());
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

TEST(GlassPicture, BmpPpmAndPgmDecodeToTheirPixels)
{
    const auto picture = TestPicture(7, 5);   // odd width: padded BMP rows
    // A gray version made by copying red over green and blue. The 8-bit BMP and the PGM both
    // decode to it; graySamples holds the single value per pixel that the PGM stores.
    GlassPicture gray = *picture;
    Bytes graySamples;
    for (size_t i = 0; i < gray.rgb.size(); i += 3) {
        gray.rgb[i + 1] = gray.rgb[i + 2] = gray.rgb[i];
        graySamples.push_back(gray.rgb[i]);
    }
    // want is a reference, so the pictures must outlive the table. The two text headers also
    // differ in form: one has a comment and line breaks, the other separates its fields with
    // spaces.
    struct Case {
        const char* what;
        Bytes file;
        const GlassPicture& want;
    } cases[] = {
        {"24-bit BMP", Bmp(*picture, 24), *picture},
        {"8-bit BMP", Bmp(gray, 8), gray},
        {"PPM", Text("P6\n# made by the test\n7 5\n255\n", picture->rgb), *picture},
        {"PGM", Text("P5 7 5 255\n", graySamples), gray},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GlassPicture decoded;
        std::string error;
        ASSERT_TRUE(sim::DecodeGlassPicture(c.file.data(), c.file.size(), decoded, error)) << error;
        EXPECT_EQ(decoded.width, 7u);
        EXPECT_EQ(decoded.height, 5u);
        EXPECT_EQ(decoded.rgb, c.want.rgb);
    }
}

TEST(GlassPicture, DamagedAndOversizedFilesAreRefused)
{
    // The intact file has 54 header bytes and 4 rows of 12, 102 bytes in all. A cut at 30
    // therefore falls inside the headers, and dropping one byte falls in the pixels.
    const Bytes good = Bmp(*TestPicture(4, 4), 24);
    // Copies the intact file and overwrites a single field, so each damaged case has one cause.
    // width is the field's size in bytes, 2 or 4.
    auto with = [&](size_t at, uint32_t value, int width = 4) {
        Bytes b = good;
        if (width == 2)
            Le16(b, at, value);
        else
            Le32(b, at, value);
        return b;
    };
    Bytes palette = Bmp(*TestPicture(4, 4), 8);
    // Indices must now stay below 16, yet the second pixel of the first row is 37.
    Le32(palette, 46, 16);   // 16 colours, but the pixels use more
    // error is a fragment the message must contain, which ties each refusal to its own cause. Two
    // cases guard against 32-bit arithmetic: 4 * 0x40000001 wraps to 4, and pixel offset
    // 0xFFFFFFF0 plus 48 bytes of pixels wraps to 32. Both would then look small enough to accept.
    struct Case {
        const char* what;
        Bytes file;
        const char* error;
    } cases[] = {
        {"empty", {}, "neither a BMP"},
        {"cut in the header", Bytes(good.begin(), good.begin() + 30), "shorter than its headers"},
        {"cut in the pixels", Bytes(good.begin(), good.end() - 1), "shorter than its header says"},
        {"info header beyond the file", with(14, 0x7FFFFFF0), "info header is damaged"},
        {"pixel offset beyond the file", with(10, 0xFFFFFFF0), "shorter than its header says"},
        {"32-bit", with(28, 32, 2), "only 24-bit and 8-bit"},
        {"compressed", with(30, 1), "compressed"},
        {"no height", with(22, 0), "size is damaged"},
        {"negative width", with(18, uint32_t(-4)), "size is damaged"},
        {"wider than 16 megapixels", with(18, 0x7FFFFFFF), "larger than 16 megapixels"},
        {"sizes that wrap in 32 bits", with(22, 0x40000001), "larger than 16 megapixels"},
        {"palette index beyond the colours", palette, "beyond the palette"},
        {"PPM with 16-bit samples", Text("P6 1 1 65535\n", Bytes(6)), "up to 255"},
        {"PGM cut short", Text("P5 4 4 255\n", Bytes(15)), "shorter than its header says"},
        {"PPM without a size", Text("P6\n#\n", {}), "header is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GlassPicture decoded;
        std::string error;
        EXPECT_FALSE(sim::DecodeGlassPicture(c.file.data(), c.file.size(), decoded, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // A refusal must leave no partly decoded pixels behind.
        EXPECT_TRUE(decoded.rgb.empty());
    }
    // A file over the limit is refused before it is read.
    const std::string big = "glass_too_big.bmp";
    {
        // The inner block closes the stream, so the file has its full size on disk before it is
        // loaded.
        std::ofstream out(big, std::ios::binary);
        out.write(reinterpret_cast<const char*>(good.data()), std::streamsize(good.size()));
        // Seeking to the limit and writing one byte makes the file exactly one byte too long
        // without writing out the gap.
        out.seekp(std::streamoff(sim::kMaxGlassFileBytes));
        out.put('\0');
    }
    GlassPicture decoded;
    std::string error;
    EXPECT_FALSE(sim::LoadGlassPicture(big, decoded, error));
    EXPECT_NE(error.find("larger than 64 MiB"), std::string::npos) << error;
    std::remove(big.c_str());
    EXPECT_FALSE(sim::LoadGlassPicture("no_such_picture.bmp", decoded, error));
    EXPECT_NE(error.find("cannot be opened"), std::string::npos) << error;
}

// ---- the prefix file -------------------------------------------------------

TEST(PrefixScannerFile, OptionsReachTheSimulator)
{
    const auto picture = TestPicture(3, 2);
    const std::string path = "glass_option.bmp";
    const Bytes bmp = Bmp(*picture, 24);
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the parser opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));

    const sim::PrefixScanners parsed = sim::ParsePrefixScanners(
        "[Busy]\nTransport=aspi\nAdapter=2\nTarget=0\nProduct=Nuvra 200S\nWarmUpPolls=3\nWarmUpAnswer=NotReady\n"
        "CompletionDelay=25\nPowerOnAttention=1\nLineSequential=1\nLineOffset=4\nLineBase=150\n"
        "Calibration=1\nCalibrationLineLength=1200\nCalibrationLines=9\nCalibrationBytes=2\n"
        "Glass=" + path + "\nGlassLeft=2400\nGlassTop=600\nGlassDpi=1200\n"
        "[Plain]\nTransport=sti\nProduct=Dorvan D-52\n"
        "[Remote]\nTransport=network\nServer=SCANHOST\nProduct=Nuvra 5800S\nWarmUpPolls=2\n");
    // The picture has to be in memory once parsing returns, since its pixels are compared below
    // with the file gone. Removing it before the first ASSERT also leaves nothing behind when a
    // check fails.
    std::remove(path.c_str());
    ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front();
    ASSERT_EQ(parsed.scanners.size(), 3u);
    const sim::PrefixScanner& busy = parsed.scanners[0];
    EXPECT_EQ(busy.adapter, 2);
    EXPECT_EQ(busy.target, 0);
    EXPECT_EQ(busy.completionDelay, 25);
    // Bytes 16 to 31 of SCSI INQUIRY data are the product name, padded with spaces to 16
    // characters.
    EXPECT_EQ(std::string(busy.config.inquiry.begin() + 16, busy.config.inquiry.begin() + 32), "Nuvra 200S      ");
    EXPECT_EQ(busy.config.warmUpPolls, 3u);
    EXPECT_EQ(busy.config.warmUpAnswer, sim::WarmUpAnswer::NotReadySense);
    EXPECT_TRUE(busy.config.unitAttentionAtPowerOn);
    EXPECT_TRUE(busy.config.lineSequential.enabled);
    EXPECT_EQ(busy.config.lineSequential.offset, 4u);
    EXPECT_EQ(busy.config.lineSequential.lineBase, 150u);
    EXPECT_TRUE(busy.config.calibration.enabled);
    EXPECT_EQ(busy.config.calibration.lineLength, 1200u);
    EXPECT_EQ(busy.config.calibration.lines, 9u);
    EXPECT_EQ(busy.config.calibration.bytesPerSample, 2u);
    // This has to be an ASSERT, because the next line dereferences the picture.
    ASSERT_TRUE(busy.config.glass.picture);
    EXPECT_EQ(busy.config.glass.picture->rgb, picture->rgb);
    EXPECT_EQ(busy.config.glass.left, 2400u);
    EXPECT_EQ(busy.config.glass.top, 600u);
    EXPECT_EQ(busy.config.glass.dpi, 1200u);

    // This section gives only a transport and a product, so the checks pin the defaults: options
    // off, no picture, 300 dpi, and a friendly name made of vendor and product.
    const sim::PrefixScanner& plain = parsed.scanners[1];
    EXPECT_EQ(plain.transport, sim::ScannerTransport::StillImage);
    EXPECT_EQ(plain.friendlyName, "VESK Dorvan D-52");
    EXPECT_EQ(plain.vendor, "VESK");
    EXPECT_EQ(plain.config.warmUpPolls, 0u);
    EXPECT_FALSE(plain.config.calibration.enabled);
    EXPECT_FALSE(plain.config.lineSequential.enabled);
    EXPECT_FALSE(plain.config.glass.picture);
    EXPECT_EQ(plain.config.glass.dpi, 300u);

    const sim::PrefixScanner& remote = parsed.scanners[2];
    EXPECT_EQ(remote.transport, sim::ScannerTransport::Network);
    EXPECT_EQ(remote.server, "SCANHOST");
    EXPECT_EQ(std::string(remote.config.inquiry.begin() + 16, remote.config.inquiry.begin() + 32), "Nuvra 5800S     ");
    EXPECT_EQ(remote.config.warmUpPolls, 2u);
}

// The file's one problem starts with "scanner " + problem; none without one.
void ExpectProblem(const sim::PrefixScanners& parsed, const char* problem)
{
    if (problem == nullptr) {
        EXPECT_TRUE(parsed.problems.empty());
        return;
    }
    // Stops here if there is no problem, since the next line reads the first entry.
    ASSERT_EQ(parsed.problems.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test. A case may give
    // just the beginning of the message, such as "key target", and leave the rest open.
    EXPECT_EQ(parsed.problems[0].rfind(std::string("scanner ") + problem, 0), 0u) << parsed.problems[0];
}

// A network scanner is known by its server's NetBIOS name: one scanner per
// server, a name NetBIOS can carry, and none of the other transports' keys.
TEST(PrefixScannerFile, NetworkScannersAreKnownByTheirServer)
{
    // No Server key is given, so this scanner gets the default name VESKSRV. The second case
    // clashes with that default and shows that case is ignored; SIXTEEN-LETTERS! has 16
    // characters, one over the limit. In each clash or error the earlier scanner stays.
    const std::string valid = "[Remote]\nTransport=network\nProduct=Dorvan D-52\n";
    const struct {
        std::string text;
        std::vector<std::string> servers;
        const char* problem;
    } cases[] = {
        {valid, {"VESKSRV"}, nullptr},
        {valid + "[Other]\nTransport=network\nServer=vesksrv\nProduct=X\n", {"VESKSRV"},
         "[Other] skipped: server vesksrv is taken by [Remote]"},
        {valid + "[Long]\nTransport=network\nServer=SIXTEEN-LETTERS!\nProduct=X\n", {"VESKSRV"},
         "[Long] skipped: server is longer than 15 characters"},
        {valid + "[Mixed]\nTransport=network\nServer=B\nTarget=3\nProduct=X\n", {"VESKSRV"},
         "[Mixed] skipped: key target"},
        {valid + "[Sti]\nTransport=sti\nServer=B\nProduct=X\n", {"VESKSRV"}, "[Sti] skipped: key server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const sim::PrefixScanners parsed = sim::ParsePrefixScanners(c.text);
        std::vector<std::string> servers;
        for (const sim::PrefixScanner& s : parsed.scanners)
            servers.push_back(s.server);
        EXPECT_EQ(servers, c.servers);
        ExpectProblem(parsed, c.problem);
    }
}

// Scanners served by the installed Still Image driver are Still Image
// devices: they share the device names and the default numbering with the
// Still Image stand-in's own, and take none of the other transports' keys.
TEST(PrefixScannerFile, StillImageDriverScannersShareTheDeviceNames)
{
    // Default names end in a four-digit number counted across both transports, so sti followed by
    // two usd sections gives 0000, 0001 and 0002. Names given by hand are compared without regard
    // to case, and the section that comes first in the file keeps the name.
    const std::string prefix = "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\";
    const struct {
        std::string text;
        std::vector<std::string> names;   // transport letter and device name
        const char* problem;
    } cases[] = {
        {"[D]\nTransport=usd\nProduct=P\n", {"d " + prefix + "0000"}, nullptr},
        {"[S]\nTransport=sti\nProduct=P\n[D]\ntransport=USD\nProduct=Q\n[E]\nTransport=usd\nProduct=R\n",
         {"s " + prefix + "0000", "d " + prefix + "0001", "d " + prefix + "0002"}, nullptr},
        {"[S]\nTransport=sti\nProduct=P\nInternalName=dev\n[D]\nTransport=usd\nProduct=Q\nInternalName=DEV\n",
         {"s dev"}, "[D] skipped: device name DEV is taken by [S]"},
        {"[D]\nTransport=usd\nProduct=P\nInternalName=dev\n[S]\nTransport=sti\nProduct=Q\nInternalName=dev\n",
         {"d dev"}, "[S] skipped: device name dev is taken by [D]"},
        {"[D]\nTransport=usd\nProduct=P\nTarget=3\n", {}, "[D] skipped: key target"},
        {"[D]\nTransport=usd\nProduct=P\nServer=B\n", {}, "[D] skipped: key server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const sim::PrefixScanners parsed = sim::ParsePrefixScanners(c.text);
        std::vector<std::string> names;
        for (const sim::PrefixScanner& s : parsed.scanners) {
            const bool driver = s.transport == sim::ScannerTransport::StillImageDriver;
            EXPECT_TRUE(driver || s.transport == sim::ScannerTransport::StillImage);
            // The letter puts transport and name in one string, so a single comparison checks both
            // along with the order.
            names.push_back((driver ? "d " : "s ") + s.internalName);
        }
        EXPECT_EQ(names, c.names);
        ExpectProblem(parsed, c.problem);
    }
}

// A scanner behind an ISA or PCI card is known by its target on that card's
// bus: one scanner per target of a card, targets 0-6, no ASPI adapter.
TEST(PrefixScannerFile, CardScannersAreKnownByTheirTarget)
{
    using T = sim::ScannerTransport;
    // Without a Target key a card scanner gets target 5. That is why the [Same] section clashes
    // with this one, while a PCI scanner at target 5 does not: each card has its own bus.
    const std::string isa = "[Isa]\nTransport=isa\nProduct=Dorvan D-52\n";
    const struct {
        std::string text;
        std::vector<std::pair<T, int>> scanners;
        const char* problem;
    } cases[] = {
        {isa, {{T::Isa, 5}}, nullptr},
        {isa + "[Pci]\nTransport=PCI\nTarget=5\nProduct=X\n", {{T::Isa, 5}, {T::Pci, 5}}, nullptr},
        {isa + "[Same]\nTransport=isa\nProduct=X\n", {{T::Isa, 5}}, "[Same] skipped: target 5 is taken by [Isa]"},
        {isa + "[Two]\nTransport=isa\nTarget=2\nProduct=X\n", {{T::Isa, 5}, {T::Isa, 2}}, nullptr},
        {"[Own]\nTransport=pci\nTarget=7\nProduct=X\n", {}, "[Own] skipped: target=7 is out of range 0-6"},
        {"[Adapter]\nTransport=isa\nAdapter=1\nProduct=X\n", {}, "[Adapter] skipped: key adapter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const sim::PrefixScanners parsed = sim::ParsePrefixScanners(c.text);
        std::vector<std::pair<T, int>> scanners;
        for (const sim::PrefixScanner& s : parsed.scanners)
            scanners.emplace_back(s.transport, s.target);
        EXPECT_EQ(scanners, c.scanners);
        if (c.problem) {
            ASSERT_EQ(parsed.problems.size(), 1u);
            EXPECT_EQ(parsed.problems[0].rfind(std::string("scanner ") + c.problem, 0), 0u) << parsed.problems[0];
        } else {
            EXPECT_TRUE(parsed.problems.empty());
        }
    }
}

// The bridge has one scanner behind it: a second is skipped, and it takes the
// device keys but no address of another transport.
TEST(PrefixScannerFile, UsbScannerIsTheBridgesOnlyOne)
{
    using T = sim::ScannerTransport;
    // Scanners are told apart by section name here, as a USB section takes neither a target, a
    // device name nor a server.
    const std::string usb = "[Usb]\nTransport=usb\nProduct=Dorvan D-52\nWarmUpPolls=2\n";
    const struct {
        std::string text;
        std::vector<std::pair<T, std::string>> scanners;
        const char* problem;
    } cases[] = {
        {usb, {{T::Usb, "Usb"}}, nullptr},
        {usb + "[Isa]\nTransport=isa\nProduct=X\n", {{T::Usb, "Usb"}, {T::Isa, "Isa"}}, nullptr},
        {usb + "[Again]\nTransport=USB\nProduct=X\n", {{T::Usb, "Usb"}}, "[Again] skipped: the USB bridge is taken by [Usb]"},
        {"[Target]\nTransport=usb\nTarget=3\nProduct=X\n", {}, "[Target] skipped: key target"},
        {"[Name]\nTransport=usb\nInternalName=dev\nProduct=X\n", {}, "[Name] skipped: key internalname"},
        {"[Server]\nTransport=usb\nServer=B\nProduct=X\n", {}, "[Server] skipped: key server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const sim::PrefixScanners parsed = sim::ParsePrefixScanners(c.text);
        std::vector<std::pair<T, std::string>> scanners;
        for (const sim::PrefixScanner& s : parsed.scanners)
            scanners.emplace_back(s.transport, s.section);
        EXPECT_EQ(scanners, c.scanners);
        ExpectProblem(parsed, c.problem);
    }
    // at() throws on an empty list, which fails the test instead of reading past the end.
    EXPECT_EQ(sim::ParsePrefixScanners(usb).scanners.at(0).config.warmUpPolls, 2u);
}

// A picture that cannot be used is said, and its scanner sees the pattern.
TEST_F(Glass, RefusedPictureOfThePrefixFileLeavesThePattern)
{
    const std::string path = "glass_damaged.bmp";
    const Bytes bmp = Bmp(*TestPicture(8, 8), 24);
    // The whole file would be 54 + 8 * 24 = 246 bytes. The first 100 hold complete headers and
    // part of the pixels, so the refusal is about pixel data and not about the headers.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), 100);
    const sim::PrefixScanners parsed =
        sim::ParsePrefixScanners("[Cut]\nTransport=aspi\nProduct=P\nGlass=" + path + "\n");
    std::remove(path.c_str());
    // A bad picture costs the scanner only its picture. Unlike a bad key or a taken name, it does
    // not get the section skipped.
    ASSERT_EQ(parsed.scanners.size(), 1u);
    EXPECT_FALSE(parsed.scanners[0].config.glass.picture);
    ASSERT_EQ(parsed.problems.size(), 1u);
    EXPECT_EQ(parsed.problems[0], "scanner [Cut]: glass picture " + path +
                                      " refused (the BMP pixel data is shorter than its header says), "
                                      "the pattern is used");
    // The parsed configuration replaces the fixture's, so the scan shows what a scanner from this
    // prefix file really delivers.
    config = parsed.scanners[0].config;
    const Bytes line = Scan(WindowAt(300, 0, 0, 4, 1, 2, 8));
    ASSERT_EQ(line.size(), 4u);
    for (uint32_t x = 0; x < 4; ++x)
        EXPECT_EQ(line[x], sim::PatternSample(x, 0, 3, 8));
}

}  // namespace

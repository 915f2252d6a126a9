// TIFF files: the tag table, the data area, the description text and the
// private blocks, the Lab conversion.
#include "writer_harness.h"
#include "tiff_reader.h"

#include <gtest/gtest.h>

namespace {

constexpr char kFixedDateTime[] = "2024:02:29 13:05:09";
// The tags ascend, as TIFF asks of an IFD. Of the 25, tag 320 goes with the palette types and 336
// with CMYK, so a file has 24 entries or, for RGB and Lab, 23.
constexpr uint16_t kTiffTags[] = {254, 256, 257, 258, 259, 262, 270, 272, 273, 277, 278, 279, 282,
                                  283, 284, 296, 305, 306, 317, 320, 336, 37458, 37459, 37460, 37461};
// Out-of-line values stand in this order after the IFD.
constexpr uint16_t kDataAreaOrder[] = {258, 282, 283, 305, 306, 320, 336, 270, 272, 37458, 37459, 37460, 37461};

class TiffWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ff.Ok());
        ASSERT_TRUE(FixTiffClock(ff, {2024, 2, 4, 29, 13, 5, 9, 0}));
        // Nothing kept from an earlier test.
        char empty = 0;
        // The writer holds the text and the four blocks between commands, even before an image is
        // begun. An empty text and records of length 0 clear them, so the tests do not depend on
        // their order.
        ff(kCmdDescription, 0, &empty);
        uint8_t none[2] = {};
        for (uint32_t c = kCmdPrivateBlock20; c <= kCmdPrivateBlock23; ++c)
            ff(c, 0, none);
    }
    void TearDown() override
    {
        for (const auto& p : paths_)
            DeleteFileA(p.c_str());
    }
    // The file is closed before it is read, and its path is remembered so that TearDown deletes it
    // even if the test stops early.
    Bytes Write(ImageFileDescriptor& d, const Bytes& pixels)
    {
        OutputFile out(d.path);
        paths_.push_back(d.path);
        EXPECT_EQ(WriteImage(ff, out.Hfile(), d, pixels, 3), kFfOk);
        out.Close();
        return ReadWholeFile(d.path);
    }

    WriterDll ff{"GRAVTEST.DLL"};
    std::vector<std::string> paths_;
};

// The photometric values are those of the TIFF standard: 1 for gray with black at 0, 2 for RGB, 3
// for a palette, 5 for CMYK and 8 for Lab.
struct TagCase {
    const char* name;
    uint16_t type;
    uint16_t bitsPerSample;
    int paletteEntries;              // 0: none
    uint16_t photometric;
    size_t entries;
};

TEST_F(TiffWriter, TagTableFollowsTheImage)
{
    PaletteBlock ramp(GrayRamp()), bw(BlackWhite()), colours(ColourTable());
    const TagCase cases[] = {
        {"bilevel", kTypeBilevel, 1, 2, 1, 24},
        {"gray 8", kTypeGray, 8, 256, 1, 24},
        {"gray 16", kTypeGray, 16, 256, 1, 24},
        {"gray without palette", kTypeGray, 8, 0, 1, 24},
        {"indexed", kTypeIndexed, 8, 256, 3, 24},
        {"RGB 8", kTypeRgb, 8, 0, 2, 23},
        {"RGB 16", kTypeRgb, 16, 0, 2, 23},
        {"CMYK 8", kTypeCmyk, 8, 0, 5, 24},
        {"CMYK 16", kTypeCmyk, 16, 0, 5, 24},
        {"Lab 8", kTypeLab, 8, 0, 8, 23},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFileDescriptor d = MakeDescriptor({kFormatTiff, c.type, c.bitsPerSample, 13, 7},
                                               FullPath("tags.tif"));
        if (c.paletteEntries) {
            d.paletteEntries = uint32_t(c.paletteEntries);
            // Two entries mean black and white whatever the type; with 256, indexed images take
            // the colour table and gray ones the ramp.
            d.palette = c.paletteEntries == 2 ? bw.Handle() : c.type == kTypeIndexed ? colours.Handle() : ramp.Handle();
        }
        Bytes pixels = TestPixels(d);
        Bytes file = Write(d, pixels);
        TiffFile t = ParseTiff(file);
        ASSERT_TRUE(t.ok);
        EXPECT_EQ(t.nextIfd, 0u);
        ASSERT_EQ(t.order.size(), c.entries);
        std::vector<uint16_t> expectedTags;
        // The condition asks for the type, not for a palette: gray without a palette still has tag
        // 320, with a count of 0.
        for (uint16_t tag : kTiffTags)
            if ((tag != 320 || c.type <= kTypeIndexed) && (tag != 336 || c.type == kTypeCmyk))
                expectedTags.push_back(tag);
        EXPECT_EQ(t.order, expectedTags);

        uint16_t samples = ChannelsOf(c.type);
        uint32_t bpl = BytesPerLine(d);
        auto& f = t.fields;
        EXPECT_EQ(f[254].Long(), 0u);
        EXPECT_EQ(f[256].Long(), 13u);
        EXPECT_EQ(f[257].Long(), 7u);
        EXPECT_EQ(f[258].count, samples);
        // One SHORT fits into the entry, while the three of RGB take six bytes and move to the
        // data area.
        EXPECT_EQ(f[258].outOfLine, samples > 1);
        for (uint16_t s = 0; s < samples; ++s)
            EXPECT_EQ(f[258].Short(s), c.bitsPerSample);
        EXPECT_EQ(f[259].Short(), 1);
        EXPECT_EQ(f[262].Short(), c.photometric);
        EXPECT_EQ(f[277].Short(), samples);
        EXPECT_EQ(f[278].Long(), 7u);
        // Rows per strip equal the height, so the image is a single strip and its byte count
        // covers the whole image.
        EXPECT_EQ(f[279].Long(), bpl * 7);
        // The two resolutions differ, so an exchange of horizontal and vertical would be noticed.
        EXPECT_EQ(f[282].Long(0), 300u);
        EXPECT_EQ(f[282].Long(1), 1u);
        EXPECT_EQ(f[283].Long(0), 200u);
        EXPECT_EQ(f[283].Long(1), 1u);
        EXPECT_EQ(f[284].Short(), 1);
        EXPECT_EQ(f[296].Short(), 2);
        // The lengths 16 and 20 include the closing zero, which TIFF counts as part of an ASCII
        // value.
        EXPECT_EQ(std::string(f[305].bytes.begin(), f[305].bytes.end()), std::string("Vesk VeloraScan", 16));
        EXPECT_EQ(std::string(f[306].bytes.begin(), f[306].bytes.end()), std::string(kFixedDateTime, 20));
        EXPECT_EQ(f[317].Short(), 1);
        EXPECT_EQ(f[270].count, 48u);
        // SetUp cleared the text, and the field keeps its 48 bytes, filled with zeros.
        EXPECT_EQ(f[270].bytes, Bytes(48, 0));
        EXPECT_EQ(f[272].bytes, Bytes(48, 0));
        if (c.type <= kTypeIndexed) {
            ASSERT_EQ(f[320].count, 3u * c.paletteEntries);
            std::vector<RGBQUAD> p = c.paletteEntries == 2 ? BlackWhite() : c.type == kTypeIndexed ? ColourTable() : GrayRamp();
            // The colour map holds the reds first, then the greens, then the blues, as 16-bit
            // values: 255 becomes 65280.
            for (int i = 0; i < c.paletteEntries; ++i) {
                EXPECT_EQ(f[320].Short(i), p[i].rgbRed * 256);
                EXPECT_EQ(f[320].Short(c.paletteEntries + i), p[i].rgbGreen * 256);
                EXPECT_EQ(f[320].Short(2 * c.paletteEntries + i), p[i].rgbBlue * 256);
            }
        }
        if (c.type == kTypeCmyk) {
            ASSERT_EQ(f[336].count, 8u);
            for (int i = 0; i < 4; ++i) {
                // Each ink has a pair of values, the highest sample and then 0: 255 and 0 at 8
                // bits, 65535 and 0 at 16.
                EXPECT_EQ(f[336].Short(2 * i), (1u << c.bitsPerSample) - 1);
                EXPECT_EQ(f[336].Short(2 * i + 1), 0);
            }
        }

        // The data area starts after the IFD, in the fixed order, without gaps.
        uint32_t at = 8 + 2 + 12 * uint32_t(c.entries) + 4;
        // With 24 entries the area starts at 8 + 2 + 288 + 4 = 302. Values that fit into their
        // entry take no room here, so they are skipped and do not move the position.
        for (uint16_t tag : kDataAreaOrder) {
            if (!f.count(tag) || !f[tag].outOfLine)
                continue;
            EXPECT_EQ(f[tag].valueField, at) << "tag " << tag;
            at += uint32_t(f[tag].bytes.size());
        }
        EXPECT_EQ(f[273].Long(), at);
        ASSERT_EQ(file.size(), size_t(at) + bpl * 7);
        // Lab is left out because its chroma is converted on the way to the file.
        if (c.type != kTypeLab) {
            EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), file.begin() + at));
        }
    }
}

TEST_F(TiffWriter, DescriptionAndPrivateBlocksBecomeTags)
{
    // The text fills the 48 bytes exactly, so it is stored whole and without a closing zero.
    const std::string text = "SCANNER-RECORD-0123456789ABCDEFGHIJKLMNOPQRSTUVW";   // 48 characters
    ASSERT_EQ(text.size(), 48u);
    EXPECT_EQ(ff(kCmdDescription, 0, const_cast<char*>(text.c_str())), kFfOk);
    Bytes big = PrivateBlockRecord(300);
    // A record is a two-byte length, low byte first, followed by that many bytes. Three bytes fit
    // into the entry, while the block of 300 has to go to the data area.
    uint8_t small[2 + 3] = {3, 0, 0xAA, 0xBB, 0xCC};
    uint8_t replaced[2 + 4] = {4, 0, 1, 2, 3, 4};
    uint8_t empty[2] = {0, 0};
    EXPECT_EQ(ff(kCmdPrivateBlock20, 0, big.data()), kFfOk);
    EXPECT_EQ(ff(21, 0, small), kFfOk);
    EXPECT_EQ(ff(22, 0, replaced), kFfOk);
    EXPECT_EQ(ff(22, 0, empty), kFfOk);       // length 0 empties the slot
    EXPECT_EQ(ff(23, 0, replaced), kFfOk);

    ImageFileDescriptor d = MakeDescriptor({kFormatTiff, kTypeRgb, 8, 5, 4}, FullPath("private.tif"));
    TiffFile t = ParseTiff(Write(d, TestPixels(d)));
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(std::string(t.fields[270].bytes.begin(), t.fields[270].bytes.end()), text);
    EXPECT_EQ(std::string(t.fields[272].bytes.begin(), t.fields[272].bytes.end()), text);
    EXPECT_EQ(t.fields[37458].type, 1);
    EXPECT_EQ(t.fields[37458].count, 300u);
    EXPECT_EQ(t.fields[37458].bytes, Bytes(big.begin() + 2, big.end()));
    EXPECT_EQ(t.fields[37459].count, 3u);
    EXPECT_FALSE(t.fields[37459].outOfLine);
    EXPECT_EQ(t.fields[37459].bytes, (Bytes{0xAA, 0xBB, 0xCC}));
    // The emptied slot still has its tag, with a count of 2 and a value of 0, just like a slot
    // that was never filled.
    EXPECT_EQ(t.fields[37460].count, 2u);
    EXPECT_EQ(t.fields[37460].valueField, 0u);
    EXPECT_EQ(t.fields[37461].count, 4u);
    EXPECT_EQ(t.fields[37461].bytes, (Bytes{1, 2, 3, 4}));

    // The next file keeps the text; the blocks went with command 3.
    ImageFileDescriptor d2 = MakeDescriptor({kFormatTiff, kTypeGray, 8, 5, 4}, FullPath("private2.tif"));
    TiffFile t2 = ParseTiff(Write(d2, TestPixels(d2)));
    ASSERT_TRUE(t2.ok);
    EXPECT_EQ(std::string(t2.fields[270].bytes.begin(), t2.fields[270].bytes.end()), text);
    for (uint16_t tag = 37458; tag <= 37461; ++tag) {
        EXPECT_EQ(t2.fields[tag].count, 2u) << tag;
        EXPECT_EQ(t2.fields[tag].valueField, 0u) << tag;
    }
}

TEST_F(TiffWriter, LabChromaIsStoredSigned)
{
    ImageFileDescriptor d8 = MakeDescriptor({kFormatTiff, kTypeLab, 8, 4, 1}, FullPath("lab8.tif"));
    // Chroma is stored as the value less 127 in two's complement: 127 gives 0, 0 gives 0x81, 126
    // gives 0xFF. 255 would give 128, which a signed byte cannot hold, so it stops at 0x7F. The
    // first byte of each pixel stays as it is.
    Bytes in8 = {50, 127, 127, 60, 0, 254, 70, 255, 1, 80, 128, 126};
    Bytes out8 = {50, 0, 0, 60, 0x81, 0x7F, 70, 0x7F, 0x82, 80, 1, 0xFF};
    Bytes file8 = Write(d8, in8);
    EXPECT_TRUE(std::equal(out8.begin(), out8.end(), file8.end() - 12));

    ImageFileDescriptor d16 = MakeDescriptor({kFormatTiff, kTypeLab, 16, 2, 1}, FullPath("lab16.tif"));
    auto le = [](uint16_t a, uint16_t b, uint16_t c) {
        return Bytes{uint8_t(a), uint8_t(a >> 8), uint8_t(b), uint8_t(b >> 8), uint8_t(c), uint8_t(c >> 8)};
    };
    // At 16 bits the middle is 32767: 0 becomes 0x8001, 65534 becomes 0x7FFF, and 65535 is held at
    // 0x7FFF as well.
    Bytes in16 = le(1000, 32767, 0);
    Bytes second = le(65535, 65535, 65534);
    in16.insert(in16.end(), second.begin(), second.end());
    Bytes out16 = le(1000, 0, 0x8001);
    Bytes secondOut = le(65535, 0x7FFF, 0x7FFF);
    out16.insert(out16.end(), secondOut.begin(), secondOut.end());
    Bytes file16 = Write(d16, in16);
    // Two pixels of three 16-bit samples are again 12 bytes, the last ones in the file.
    EXPECT_TRUE(std::equal(out16.begin(), out16.end(), file16.end() - 12));
}

} // namespace

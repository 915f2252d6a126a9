// The writers' SSE2/SSSE3 paths against their plain code: the same image
// written both ways gives the same file, byte for byte.
#include "writer_harness.h"

#include <gtest/gtest.h>

namespace {

enum class Content { Flat, Noisy, Edges, Stripes };

struct SimdCase {
    uint16_t format;
    uint16_t type;
    uint32_t width;
    uint32_t height;
    uint16_t quality;
    Content content;
};

// GoogleTest finds this overload through the argument's namespace and prints a failing case with
// it, for example "JPEG RGB 17x15 q3 edges"; without it the parameter would appear as raw bytes.
void PrintTo(const SimdCase& c, std::ostream* os)
{
    *os << (c.format == kFormatBmp ? "BMP " : "JPEG ") << (c.type == kTypeRgb ? "RGB " : "gray ") << c.width << "x"
        << c.height << " q" << c.quality << (c.content == Content::Flat    ? " flat"
                                                                : c.content == Content::Noisy ? " noisy"
                                                                : c.content == Content::Edges ? " edges"
                                                                                              : " stripes");
}

Bytes Pixels(const ImageFileDescriptor& d, Content content)
{
    Bytes p = TestPixels(d, d.width * 31 + d.height);
    const uint32_t bpl = BytesPerLine(d);
    for (size_t i = 0; i < p.size(); ++i) {
        // x counts bytes within the line, not pixels, so in RGB the five-byte steps of Edges also
        // cut across the colour channels.
        const uint32_t x = uint32_t(i % bpl), y = uint32_t(i / bpl);
        if (content == Content::Flat)
            p[i] = 0x9C;
        else if (content == Content::Edges)   // full-range steps: large coefficients, clamped colours
            p[i] = ((x / 5 + y / 3) & 1) ? uint8_t(255 - (x & 3)) : uint8_t(x % 3);
        else if (content == Content::Stripes)   // full-range high frequencies: clamped coefficients
            p[i] = (((x / (d.imageType == kTypeRgb ? 3 : 1)) >> 1 ^ y >> 1) & 1) ? 255 : 0;
    }
    return p;
}

class SimdPaths : public ::testing::TestWithParam<SimdCase> {
protected:
    WriterDll ff{"GRAVTEST.DLL"};

    // 0: the plain code, 1: SSE2 at most, 2: every path the processor has.
    void SetSimd(int level)
    {
        using SetSimdProc = void(__stdcall*)(int);
        auto set = reinterpret_cast<SetSimdProc>(GetProcAddress(ff.Module(), "FileFormatSetSimd"));
        ASSERT_NE(set, nullptr);
        set(level);
    }

    // The level belongs to the loaded module, not to a file, so it is set before command 1 and put
    // back to 2 once the bytes are read.
    Bytes Write(const SimdCase& c, const Bytes& pixels, int level)
    {
        SetSimd(level);
        const std::string path = FullPath("simd_" + std::to_string(level) + ".img");
        ImageFileDescriptor d = MakeDescriptor({c.format, c.type, 8, c.width, c.height, c.quality}, path);
        {
            // The inner scope ends the OutputFile's life before the file is read back and deleted.
            OutputFile out(path);
            EXPECT_EQ(WriteImage(ff, out.Hfile(), d, pixels, 16), 0);
        }
        Bytes file = ReadWholeFile(path);
        DeleteFileA(path.c_str());
        SetSimd(2);
        return file;
    }
};

TEST_P(SimdPaths, FileMatchesThePlainCode)
{
    ASSERT_TRUE(ff.Ok());
    const SimdCase& c = GetParam();
    ImageFileDescriptor d = MakeDescriptor({c.format, c.type, 8, c.width, c.height, c.quality}, "");
    const Bytes pixels = Pixels(d, c.content);
    const Bytes plain = Write(c, pixels, 0);
    // Two failed writes would also compare equal, so the plain file must have some substance
    // before the levels are measured against it.
    ASSERT_GT(plain.size(), 54u);
    for (int level : {1, 2}) {
        const Bytes fast = Write(c, pixels, level);
        // Equal sizes must be certain first: std::mismatch below walks the plain file by the
        // length of the fast one and would run past its end.
        ASSERT_EQ(fast.size(), plain.size()) << "level " << level;
        EXPECT_TRUE(fast == plain) << "level " << level << ": first difference at byte "
                                   << std::mismatch(fast.begin(), fast.end(), plain.begin()).first - fast.begin();
    }
}

// Gives 18 BMP cases and 392 JPEG cases (2 types, 7 qualities, 7 sizes, 4 contents). Width 6 is
// one 5-pixel step and a tail of one; 21 is one 16-pixel step and five more.
std::vector<SimdCase> Cases()
{
    std::vector<SimdCase> cases;
    // Widths around the 5- and 16-pixel steps and their tails.
    for (uint32_t w : {1u, 5u, 6u, 7u, 11u, 16u, 21u, 64u, 333u})
        for (uint16_t type : {kTypeRgb, kTypeGray})
            cases.push_back({kFormatBmp, type, w, 37, 0, Content::Noisy});
    // Sizes on and off the MCU, every quality, both kinds of image.
    const uint32_t sizes[][2] = {{1, 1}, {7, 9}, {8, 8}, {16, 16}, {17, 15}, {33, 40}, {250, 67}};
    for (uint16_t type : {kTypeRgb, kTypeGray})
        for (uint16_t q = 0; q <= 6; ++q)
            for (const auto& s : sizes)
                for (Content content : {Content::Flat, Content::Noisy, Content::Edges, Content::Stripes})
                    cases.push_back({kFormatJpeg, type, s[0], s[1], q, content});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Writers, SimdPaths, ::testing::ValuesIn(Cases()));

} // namespace

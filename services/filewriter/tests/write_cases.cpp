// Writes one file per format, image type and sample depth through
// GRAVOUT.DLL, beside each the input pixels (.src) and palette (.pal), and a
// manifest the outside readers work from.
//   write_cases OUTDIR
#include "writer_harness.h"

#include <cstdio>

namespace {

// The four fields together make the output file name, so each case has to differ from the others
// in at least one of them or it would overwrite an earlier one.
struct Case {
    uint16_t format;
    uint16_t type;
    uint16_t bitsPerSample;
    uint16_t quality;
};

// Indexed directly by the format number, so the order has to match the kFormat constants and a new
// format needs its entry here.
const char* const kExtensions[] = {"bmp", "tif", "pcx", "psd", "tga", "jpg"};

std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    auto add = [&](uint16_t format, std::initializer_list<std::pair<uint16_t, uint16_t>> kinds) {
        for (auto [type, bps] : kinds)
            cases.push_back({format, type, bps, 0});
    };
    add(kFormatBmp, {{kTypeBilevel, 1}, {kTypeGray, 8}, {kTypeGray, 16}, {kTypeIndexed, 8}, {kTypeRgb, 8},
                     {kTypeRgb, 16}});
    add(kFormatTiff, {{kTypeBilevel, 1}, {kTypeGray, 8}, {kTypeGray, 16}, {kTypeIndexed, 8}, {kTypeRgb, 8},
                      {kTypeRgb, 16}, {kTypeCmyk, 8}, {kTypeCmyk, 16}, {kTypeLab, 8}, {kTypeLab, 16}});
    add(kFormatPcx, {{kTypeBilevel, 1}, {kTypeGray, 8}, {kTypeGray, 16}, {kTypeIndexed, 8}, {kTypeRgb, 8},
                     {kTypeRgb, 16}});
    add(kFormatPsd, {{kTypeBilevel, 1}, {kTypeGray, 8}, {kTypeGray, 16}, {kTypeIndexed, 8}, {kTypeRgb, 8},
                     {kTypeRgb, 16}, {kTypeCmyk, 8}, {kTypeCmyk, 16}, {kTypeLab, 8}, {kTypeLab, 16}});
    // No bilevel, CMYK or Lab here: TgaImageFits accepts gray, indexed and RGB and refuses the
    // rest.
    add(kFormatTga, {{kTypeGray, 8}, {kTypeGray, 16}, {kTypeIndexed, 8}, {kTypeRgb, 8}, {kTypeRgb, 16}});
    for (uint16_t q = 0; q <= 5; ++q) {
        cases.push_back({kFormatJpeg, kTypeGray, 8, q});
        cases.push_back({kFormatJpeg, kTypeRgb, 8, q});
    }
    // Sixteen-bit samples are tried at one quality for each image type instead of the whole 0 to 5
    // range.
    cases.push_back({kFormatJpeg, kTypeGray, 16, 3});
    cases.push_back({kFormatJpeg, kTypeRgb, 16, 1});
    return cases;
}

// Smooth content for JPEG (its error bound means something there), textured otherwise.
Bytes CasePixels(const ImageFileDescriptor& d, bool smooth)
{
    // The seed gives each pair of format and type its own texture; format 2 with type 3 gives 35.
    // Both sample depths of a pair share a seed.
    if (!smooth)
        return TestPixels(d, d.format * 16 + d.imageType);
    uint32_t bpl = BytesPerLine(d);
    // For one bit per sample sampleBytes would be 0, so the smooth branch needs samples of 8 or 16
    // bits, which is what the JPEG cases have.
    uint32_t channels = ChannelsOf(d.imageType), sampleBytes = d.bitsPerSample / 8;
    Bytes bytes(size_t(bpl) * d.height);
    for (uint32_t y = 0; y < d.height; ++y)
        for (uint32_t x = 0; x < d.width; ++x)
            for (uint32_t c = 0; c < channels; ++c) {
                // The weights c + 1 and 3 - c add up to 4, so dividing by 4 brings the two ramps
                // back to at most 254. The last term adds up to 3, hence the clamp below. At x 60,
                // y 44 of a 61 by 45 image channel 0 gets (250 + 3 * 249) / 4 = 249.
                uint32_t v = (x * 255 / d.width * (c + 1) + y * 255 / d.height * (3 - c)) / 4 + ((x ^ y) & 3);
                v = v > 255 ? 255 : v;
                uint8_t* at = bytes.data() + size_t(y) * bpl + (size_t(x) * channels + c) * sampleBytes;
                // The last byte is the high one in Intel order. It holds the same value at both
                // depths, and the low byte only adds fine detail to a 16-bit sample.
                at[sampleBytes - 1] = uint8_t(v);
                if (sampleBytes == 2)
                    at[0] = uint8_t(x * 13 + y);
            }
    return bytes;
}

// What the data source sends before an input file of the outside processor.
void SendDescriptionAndBlocks(const WriterDll& ff)
{
    char text[] = "VESK-SCANNER-RECORD-0123456789-ABCDEFGHIJKLMNOPQ";   // 48 characters
    ff(kCmdDescription, 0, text);
    // In a TIFF, 300 bytes go out of line, 3 bytes fit inside the directory entry, and length 0
    // becomes two zero bytes.
    Bytes big = PrivateBlockRecord(300);
    uint8_t small[2 + 3] = {3, 0, 0xAA, 0xBB, 0xCC};
    uint8_t none[2] = {0, 0};
    ff(kCmdPrivateBlock20, 0, big.data());
    ff(kCmdPrivateBlock20 + 1, 0, small);
    ff(kCmdPrivateBlock20 + 2, 0, none);
}

bool Save(const std::string& path, const Bytes& bytes)
{
    // WriteWholeFile reports nothing, so the file is read back; the lengths are compared, not the
    // contents.
    WriteWholeFile(path, bytes);
    return ReadWholeFile(path).size() == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: write_cases OUTDIR\n");
        return 2;
    }
    std::string dir = argv[1];
    WriterDll ff("GRAVOUT.DLL");
    if (!ff.Ok()) {
        fprintf(stderr, "GRAVOUT.DLL not loaded\n");
        return 1;
    }
    // The descriptors carry only handles to these blocks, so they have to outlive the loop.
    PaletteBlock ramp(GrayRamp()), bw(BlackWhite()), colours(ColourTable());
    std::string manifest;
    int failures = 0;
    for (const Case& c : AllCases()) {
        bool jpeg = c.format == kFormatJpeg;
        char name[64];
        snprintf(name, sizeof name, "f%u_t%u_b%u_q%u", c.format, c.type, c.bitsPerSample, c.quality);
        std::string path = FullPath(dir + "\\" + name + "." + kExtensions[c.format]);
        // The odd sizes leave partial units: 45 bilevel pixels take 6 bytes with 3 bits spare, and
        // 61 by 45 is no multiple of JPEG's 8 by 8 blocks.
        ImageFileDescriptor d = MakeDescriptor({c.format, c.type, c.bitsPerSample, jpeg ? 61u : 45u,
                                                jpeg ? 45u : 31u, c.quality}, path);
        std::vector<RGBQUAD> palette;
        if (c.type == kTypeBilevel) {
            palette = BlackWhite();
            d.palette = bw.Handle();
        } else if (c.type == kTypeGray) {
            palette = GrayRamp();
            d.palette = ramp.Handle();
        } else if (c.type == kTypeIndexed) {
            palette = ColourTable();
            d.palette = colours.Handle();
        }
        d.paletteEntries = uint32_t(palette.size());
        Bytes pixels = CasePixels(d, jpeg);
        if (c.format == kFormatTiff)
            SendDescriptionAndBlocks(ff);
        int result;
        {
            // The file is opened without sharing, so the inner scope closes it before the case
            // goes on.
            OutputFile out(path);
            result = WriteImage(ff, out.Hfile(), d, pixels, 7);
        }
        Bytes paletteBytes(palette.size() * 4);
        if (!palette.empty())
            memcpy(paletteBytes.data(), palette.data(), paletteBytes.size());
        std::string base = dir + "\\" + name;
        // A failed case stays out of the manifest, so the readers are pointed only at cases whose
        // three files were all written.
        if (result != 0 || !Save(base + ".src", pixels) || !Save(base + ".pal", paletteBytes)) {
            fprintf(stderr, "%s: result %d\n", name, result);
            ++failures;
            continue;
        }
        char line[160];
        snprintf(line, sizeof line, "%s %s %u %u %u %u %u %u\n", name, kExtensions[c.format], c.format, c.type,
                 c.bitsPerSample, d.width, d.height, c.quality);
        manifest += line;
    }
    Save(dir + "\\manifest.txt", Bytes(manifest.begin(), manifest.end()));
    return failures ? 1 : 0;
}

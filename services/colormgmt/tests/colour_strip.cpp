// colour_strip OUTDIR: applies transforms of the library to a strip of 4096
// colours and writes each result as OUTDIR\<case>.bin (per pixel the output
// channels in their own order; 8-bit bytes or 16-bit little-endian words).
// compare_transicc.py compares them with LittleCMS.
#include <windows.h>

#include <qexsp_32.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qex_records.h"
#include "test_profiles.h"

using namespace qex;
using namespace qextest;

namespace {

constexpr uint32_t kPixels = 64, kLines = 64;  // 4096 colours

struct StripCase {
    const char* name;
    uint16_t kind, scanner, monitor, printer, space;
    uint8_t intent;
    uint16_t inKind, outKind;
    int sample;  // bytes
};

// Profile indexes that a kind does not use are left at 0. The last row repeats the profiles of the
// first with 16-bit samples and RGB instead of BGR output.
const StripCase kCases[] = {
    {"kind0_srgb_to_adobe", 0, ScannerSrgb, MonitorAdobe, 0, 0, 0, PixelRgb, PixelBgr, 1},
    {"kind2_adobe_cmyk_srgb", 2, ScannerAdobe, MonitorSrgb, PrinterCmyk, 0, 2, PixelBgr, PixelRgb, 1},
    {"kind4_srgb_to_lab", 4, ScannerSrgb, 0, 0, 0, 0, PixelRgbPlanar, PixelOther3, 1},
    {"kind1_srgb_to_cmyk", 1, ScannerSrgb, 0, PrinterCmyk, 0, 1, PixelRgb, PixelCmyk, 1},
    {"kind0_srgb_to_adobe_16", 0, ScannerSrgb, MonitorAdobe, 0, 0, 0, PixelRgb, PixelRgb, 2},
};

// Colour i of the strip: red slowest, 16 levels per channel.
uint8_t StripLevel(uint32_t i, int channel) { return static_cast<uint8_t>(17 * ((i >> (8 - 4 * channel)) & 15)); }

// Planar layouts get three times the lines, 192 here, since each plane has its own 64.
ColorPixelLayout Layout(uint16_t kind, int sample, uint32_t bpl, std::vector<uint8_t>& buffer)
{
    return LayoutOver(kind, sample, bpl, kPixels, kind == PixelRgbPlanar ? kLines * 3 : kLines, buffer);
}

// Builds the transform first, because an apply request names no transform and works with the one
// the session holds. Returns false at the first refused command or if the result cannot be
// written.
bool RunCase(QexCommandFn qex, const StripCase& c, const std::string& outDir)
{
    ColorTransformRequest t = MakeTransformRequest(c.kind, c.scanner, c.monitor, c.printer, c.space, c.intent);
    if (uint32_t r = qex(CmdTransform, &t)) {
        std::fprintf(stderr, "%s: transform answered 0x%08x\n", c.name, unsigned(r));
        return false;
    }
    // This counts the samples of a pixel within one line, hence 1 for planar input. outChannels
    // counts the samples to read back per pixel, so it stays 3 for planar and outBpl makes that
    // distinction itself.
    int inChannels = c.inKind == PixelRgbPlanar ? 1 : 3;
    int outChannels = c.outKind == PixelCmyk ? 4 : 3;
    // Input and output lines are padded by different amounts: 8-bit RGB input takes 64 * 3 + 8 =
    // 200 bytes a line, CMYK output 64 * 4 + 4 = 260.
    uint32_t inBpl = kPixels * inChannels * c.sample + 8;  // padded lines
    uint32_t outBpl = kPixels * (c.outKind == PixelRgbPlanar ? 1 : outChannels) * c.sample + 4;
    std::vector<uint8_t> in, out;
    ColorApplyRequest a{};
    a.size = sizeof a;
    a.input = Layout(c.inKind, c.sample, inBpl, in);
    a.output = Layout(c.outKind, c.sample, outBpl, out);
    for (uint32_t i = 0; i < kPixels * kLines; ++i)
        for (int ch = 0; ch < 3; ++ch) {
            // Colour i sits at column i % 64 of row i / 64. Colour 300 lands at column 44 of row 4
            // with levels 17, 34 and 204.
            size_t at = SampleOffset(c.inKind, inBpl, kLines, i % kPixels, i / kPixels, ch, c.sample);
            uint8_t v = StripLevel(i, ch);
            in[at] = v;
            // The same byte in both halves stretches 0..255 over 0..65535, so 34 becomes 0x2222 =
            // 8738.
            if (c.sample == 2)
                in[at + 1] = v;  // v * 257
        }
    if (uint32_t r = qex(CmdApply, &a)) {
        std::fprintf(stderr, "%s: apply answered 0x%08x\n", c.name, unsigned(r));
        return false;
    }
    // Leaves the line padding out, so the file size follows from the case: 4096 * 3 = 12288 bytes
    // for 8-bit RGB, 16384 for CMYK and 24576 for 16-bit RGB.
    std::vector<uint8_t> samples;
    for (uint32_t i = 0; i < kPixels * kLines; ++i)
        for (int ch = 0; ch < outChannels; ++ch) {
            size_t at = SampleOffset(c.outKind, outBpl, kLines, i % kPixels, i / kPixels, ch, c.sample);
            for (int b = 0; b < c.sample; ++b)
                samples.push_back(out[at + b]);
        }
    return WriteFileBytes(outDir + "\\" + c.name + ".bin", samples);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: colour_strip OUTDIR\n");
        return 2;
    }
    TestProfileFolder profiles;
    bool ok = profiles.Install();
    HMODULE module = LoadLibraryA("QEXSP_32.DLL");
    auto qex = module ? reinterpret_cast<QexCommandFn>(GetProcAddress(module, "QEX_Command")) : nullptr;
    uint32_t session = 0;
    // The chain stops at the first failure, so a null qex is not called and no case runs without
    // an open session.
    ok = ok && qex && qex(CmdOpen, &session) == 0;
    for (const StripCase& c : kCases)
        ok = ok && RunCase(qex, c, argv[1]);
    // Not tied to ok: with no session open, a close has nothing to do and answers 0.
    if (qex)
        qex(CmdClose, &session);
    // Runs after a failed case too, so the test profiles do not stay behind.
    profiles.Remove();
    return ok ? 0 : 1;
}

// colour_strip OUTDIR: applies transforms of the library to a strip of 4096
// colours and writes each result as OUTDIR\<case>.bin (per pixel the output
// channels in their own order; 8-bit bytes or 16-bit little-endian words).
// compare_transicc.py compares them with LittleCMS.
#include <windows.h>

#include <qexsp_32.h>

#include <cstdio>
#include <string>
#include <vector>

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

const StripCase kCases[] = {
    {"kind0_srgb_to_adobe", 0, ScannerSrgb, MonitorAdobe, 0, 0, 0, PixelRgb, PixelBgr, 1},
    {"kind2_adobe_cmyk_srgb", 2, ScannerAdobe, MonitorSrgb, PrinterCmyk, 0, 2, PixelBgr, PixelRgb, 1},
    {"kind4_srgb_to_lab", 4, ScannerSrgb, 0, 0, 0, 0, PixelRgbPlanar, PixelOther3, 1},
    {"kind1_srgb_to_cmyk", 1, ScannerSrgb, 0, PrinterCmyk, 0, 1, PixelRgb, PixelCmyk, 1},
    {"kind0_srgb_to_adobe_16", 0, ScannerSrgb, MonitorAdobe, 0, 0, 0, PixelRgb, PixelRgb, 2},
};

// Colour i of the strip: red slowest, 16 levels per channel.
uint8_t StripLevel(uint32_t i, int channel) { return static_cast<uint8_t>(17 * ((i >> (8 - 4 * channel)) & 15)); }

// Byte offset of sample (pixel, line, channel) in a layout; planar layouts
// hold one plane of kLines lines per channel.
size_t SampleOffset(uint16_t kind, uint32_t bpl, uint32_t x, uint32_t y, int c, int channels, int sample)
{
    if (kind == PixelRgbPlanar)
        return size_t(c) * kLines * bpl + size_t(y) * bpl + size_t(x) * sample;
    if (kind == PixelBgr)
        c = 2 - c;
    return size_t(y) * bpl + (size_t(x) * channels + c) * sample;
}

ColorPixelLayout Layout(uint16_t kind, int sample, uint32_t bpl, std::vector<uint8_t>& buffer)
{
    uint32_t lines = kind == PixelRgbPlanar ? kLines * 3 : kLines;
    buffer.assign(size_t(bpl) * lines, 0);
    ColorPixelLayout l{};
    l.kind = kind;
    l.format = sample == 2 ? Format16 : Format8;
    l.bits = static_cast<uint16_t>(sample * 8);
    l.bytesPerLine = bpl;
    l.pixelsPerLine = kPixels;
    l.lines = lines;
    l.byteCount = static_cast<uint32_t>(buffer.size());
    l.data = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer.data()));
    return l;
}

bool RunCase(QexCommandFn qex, const StripCase& c, const std::string& outDir)
{
    ColorTransformRequest t{};
    t.size = sizeof t;
    t.kind = c.kind;
    t.scanner = c.scanner;
    t.monitor = c.monitor;
    t.printer = c.printer;
    t.colourSpace = c.space;
    t.intent = c.intent;
    if (uint32_t r = qex(CmdTransform, &t)) {
        std::fprintf(stderr, "%s: transform answered 0x%08x\n", c.name, unsigned(r));
        return false;
    }
    int inChannels = c.inKind == PixelRgbPlanar ? 1 : 3;
    int outChannels = c.outKind == PixelCmyk ? 4 : 3;
    uint32_t inBpl = kPixels * inChannels * c.sample + 8;  // padded lines
    uint32_t outBpl = kPixels * (c.outKind == PixelRgbPlanar ? 1 : outChannels) * c.sample + 4;
    std::vector<uint8_t> in, out;
    ColorApplyRequest a{};
    a.size = sizeof a;
    a.input = Layout(c.inKind, c.sample, inBpl, in);
    a.output = Layout(c.outKind, c.sample, outBpl, out);
    for (uint32_t i = 0; i < kPixels * kLines; ++i)
        for (int ch = 0; ch < 3; ++ch) {
            size_t at = SampleOffset(c.inKind, inBpl, i % kPixels, i / kPixels, ch, 3, c.sample);
            uint8_t v = StripLevel(i, ch);
            in[at] = v;
            if (c.sample == 2)
                in[at + 1] = v;  // v * 257
        }
    if (uint32_t r = qex(CmdApply, &a)) {
        std::fprintf(stderr, "%s: apply answered 0x%08x\n", c.name, unsigned(r));
        return false;
    }
    std::vector<uint8_t> samples;
    for (uint32_t i = 0; i < kPixels * kLines; ++i)
        for (int ch = 0; ch < outChannels; ++ch) {
            size_t at = SampleOffset(c.outKind, outBpl, i % kPixels, i / kPixels, ch, outChannels, c.sample);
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
    ok = ok && qex && qex(CmdOpen, &session) == 0;
    for (const StripCase& c : kCases)
        ok = ok && RunCase(qex, c, argv[1]);
    if (qex)
        qex(CmdClose, &session);
    profiles.Remove();
    return ok ? 0 : 1;
}

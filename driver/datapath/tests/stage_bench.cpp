// The descreen stages on an A4 page, the plain per-sample code against the
// SIMD rows (SSE2, and AVX2 where the processor has it) in the same process
// and run, alternately: the 600-dpi gray scan halved to 300 dpi, blurred for
// a 150 lpi screen and sharpened, as UD_Read runs them for a 300-dpi
// descreened scan (no transfer). Each stage and the chain are timed; the
// outputs of both paths are compared.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../../api/driver_state.h"
#include "../descreen_stages.h"
#include "../filter_stages.h"
#include "../read_pipeline.h"

namespace {

constexpr int kRuns = 5;
constexpr uint32_t kWidth = 4960, kHeight = 7014;   // A4 at 600 dpi
constexpr uint32_t kBlockBytes = 1u << 20;

// A 150 lpi halftone at 600 dpi over a slow tone ramp, with some noise.
std::vector<uint8_t> Halftone()
{
    std::vector<uint8_t> image(size_t(kWidth) * kHeight);
    uint32_t state = 12345;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            state = state * 1103515245u + 12345;
            const uint32_t tone = (x * 255 / kWidth + y * 255 / kHeight) / 2;
            const uint32_t cell = ((x & 3) * 4 + (y & 3)) * 16;
            const uint32_t v = (cell < tone ? 230 : 25) + (state >> 28);
            image[size_t(y) * kWidth + x] = uint8_t(v);
        }
    return image;
}

struct Geometry {
    uint32_t resolution, width, lines;
};

StageContext Context(const Geometry& g)
{
    StageContext c = {};
    c.deviceComposition = 2;
    c.deviceBits = 8;
    c.deviceXResolution = c.deviceYResolution = int32_t(g.resolution);
    c.outputXResolution = c.outputYResolution = 300;
    c.deviceLines = g.lines;
    c.outputLines = kHeight / 2;
    c.deviceBytesPerLine = g.width;
    c.outputBytesPerLine = kWidth / 2;
    c.scanXResolution = 600;
    c.descreen = 150;
    c.outputClaimed = 1;   // in place, as in the middle of the table
    return c;
}

// Runs a stage over `in` in blocks of about 1 MB of output; answers its
// output and the seconds spent in the stage.
double RunStage(StageFunction stage, const Geometry& g, const std::vector<uint8_t>& in, std::vector<uint8_t>* out)
{
    std::vector<uint8_t> work = in;
    StageContext c = Context(g);
    c.phase = PhaseInit;
    stage(&c);
    const uint32_t outLine = c.deviceBytesPerLine, outLines = c.deviceLines;
    c.phase = PhaseStart;
    stage(&c);
    out->assign(size_t(outLine) * outLines, 0);
    const uint32_t perBlock = std::max(1u, kBlockBytes / outLine);
    uint32_t consumed = 0;
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t made = 0; made < outLines;) {
        c.phase = PhaseBlock;
        c.lineCount = int32_t(std::min(perBlock, outLines - made));
        stage(&c);
        const uint32_t inLines = std::min(uint32_t(c.lineCount), g.lines - consumed);
        c.phase = PhaseProduce;
        c.data = work.data() + size_t(consumed) * g.width;
        c.byteCount = int32_t(inLines * g.width);
        stage(&c);
        consumed += inLines;
        const uint32_t got = uint32_t(c.byteCount) / outLine;
        if (got == 0)
            break;
        std::memcpy(out->data() + size_t(made) * outLine, c.data, size_t(got) * outLine);
        made += got;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    c.phase = PhaseEnd;
    stage(&c);
    return seconds;
}

struct Best {
    double seconds = 1e9;
    double total = 0;
    void Add(double s) { seconds = std::min(seconds, s), total += s; }
};

}  // namespace

// With an argument, only the stages whose name contains it are printed.
int main(int argc, char** argv)
{
    const std::vector<uint8_t> page = Halftone();
    const Geometry full = {600, kWidth, kHeight}, half = {300, kWidth / 2, kHeight / 2};
    struct Stage {
        const char* name;
        StageFunction function;
        const Geometry* geometry;
    } stages[] = {
        {"2 x 2 halving", Resample300Stage, &full},
        {"Gaussian", GaussianStage, &half},
        {"sharpening", DescreenSharpenStage, &half},
    };
    Best plain[3], fast[3];
    bool same = true;
    for (int run = 0; run < kRuns; ++run) {
        for (int simd = 0; simd < 2; ++simd) {
            SetStageSimd(simd == 1);
            std::vector<uint8_t> data = page, out;
            for (int s = 0; s < 3; ++s) {
                const double t = RunStage(stages[s].function, *stages[s].geometry, data, &out);
                (simd ? fast : plain)[s].Add(t);
                data.swap(out);
            }
            static std::vector<uint8_t> first;
            if (simd == 0 && run == 0)
                first = data;
            same = same && data == first;
        }
    }
    SetStageSimd(true);
    double plainChain = 0, fastChain = 0, plainMean = 0, fastMean = 0;
    const double mb = double(kWidth / 2) * (kHeight / 2) / 1e6;   // 300-dpi bytes out
    for (int s = 0; s < 3; ++s) {
        plainChain += plain[s].seconds, fastChain += fast[s].seconds;
        plainMean += plain[s].total / kRuns, fastMean += fast[s].total / kRuns;
        if (argc >= 2 && !std::strstr(stages[s].name, argv[1]))
            continue;
        std::printf("Descreen stage, %s: SIMD best %.0f MB/s, mean %.0f; plain best %.0f MB/s, mean %.0f;"
                    " ratio %.2f (best), %.2f (mean)\n",
                    stages[s].name, mb / fast[s].seconds, mb * kRuns / fast[s].total, mb / plain[s].seconds,
                    mb * kRuns / plain[s].total, plain[s].seconds / fast[s].seconds, plain[s].total / fast[s].total);
    }
    std::printf("Descreen stages, A4 600 dpi gray to 300 dpi at 150 lpi (%.1f MB out): SIMD best %.0f MB/s,"
                " plain best %.0f MB/s; ratio %.2f (best), %.2f (mean)%s\n",
                mb, mb / fastChain, mb / plainChain, plainChain / fastChain, plainMean / fastMean,
                same ? "" : "; OUTPUTS DIFFER");
    return same ? 0 : 1;
}

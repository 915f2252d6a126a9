// The three descreen stages.
#include "descreen_stages.h"

#include <cmath>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define VESK_SSE2_ROWS 1
#endif

#include "../api/driver_state.h"
#include "filter_stages.h"
#include "scale_stage.h"

namespace {

constexpr uint32_t kWorkingResolution = 300;
constexpr int32_t kErrorNoMemory = 1;
constexpr uint16_t kStageResample = 7;
constexpr uint16_t kStageGaussian = 8;
constexpr uint16_t kStageSharpen = 9;
constexpr uint32_t kTableSize = 512;

struct ResampleState {
    SampleFormat in;
    uint32_t xi = 0;
    uint32_t yi = 0;
    uint32_t outPixels = 0;
    uint32_t outLineBytes = 0;
    uint32_t inLines = 0;
    uint32_t consumed = 0;
    uint32_t remainder = 0;
    uint32_t wanted = 0;   // output lines of this read
    uint32_t made = 0;     // of them, made in earlier passes of the read
    StageOutput output;
    DataBuffer accumulator;
    DataBuffer spare;
    DataBuffer line;   // one output line before it is placed
};

ResampleState g_resample;

struct GaussianState {
    WindowStage stage;
    uint8_t table[kTableSize] = {};
    int16_t weights64[kTableSize] = {};   // 64 times each weight, for the SSE2 rows
};

GaussianState g_gaussian;

struct SharpenState {
    WindowStage stage;
    uint32_t strength = 0;
};

SharpenState g_sharpen;

int NoMemory()
{
    g_error.errorCode = kErrorNoMemory;
    return UD_NO_MEMORY;
}

int ResampleInit(StageContext* c)
{
    ResampleState& r = g_resample;
    int result = RefuseBiLevel(c);
    if (result != UD_OK)
        return result;
    if (c->deviceXResolution < int32_t(kWorkingResolution) || c->deviceYResolution < int32_t(kWorkingResolution))
        return UD_REFUSED;
    r.in = SampleFormat::Of(c);
    r.xi = static_cast<uint32_t>(c->deviceXResolution);
    r.yi = static_cast<uint32_t>(c->deviceYResolution);
    r.inLines = c->deviceLines;
    r.consumed = 0;
    r.remainder = 0;
    const uint32_t lines = c->outputYResolution == kWorkingResolution
                               ? c->outputLines
                               : static_cast<uint32_t>(uint64_t(c->deviceLines) * kWorkingResolution / r.yi);
    r.outPixels = c->outputXResolution == kWorkingResolution
                      ? c->outputBytesPerLine / r.in.bytesPerPixel
                      : static_cast<uint32_t>(uint64_t(r.in.pixels) * kWorkingResolution / r.xi);
    r.outLineBytes = r.outPixels * r.in.bytesPerPixel;
    c->deviceXResolution = c->deviceYResolution = kWorkingResolution;
    c->deviceLines = lines;
    c->deviceBytesPerLine = r.outLineBytes;
    return UD_OK;
}

int ResampleStart(StageContext* c)
{
    ResampleState& r = g_resample;
    r.output.Claim(c);
    const uint64_t accumulator = uint64_t(r.in.pixels) * r.in.samplesPerPixel * 4;
    if (!AllocDataBuffer(&r.accumulator, static_cast<uint32_t>(accumulator)) ||
        !AllocDataBuffer(&r.spare, r.in.lineBytes) || !AllocDataBuffer(&r.line, r.outLineBytes ? r.outLineBytes : 1))
        return NoMemory();
    return UD_OK;
}

// Input lines that complete n output lines from the running remainder.
uint32_t CountInputLines(uint32_t n)
{
    const ResampleState& r = g_resample;
    uint32_t remainder = r.remainder;
    uint32_t count = 0;
    for (uint32_t done = 0; done < n;) {
        ++count;
        remainder += kWorkingResolution;
        if (remainder >= r.yi) {
            ++done;
            remainder -= r.yi;
        }
    }
    const uint32_t left = r.inLines > r.consumed ? r.inLines - r.consumed : 0;
    return count < left ? count : left;
}

// Feeds one input line; true when it completed an output line in `out`
// (written only then).
bool ReduceLine(const uint8_t* in, uint8_t* out)
{
    ResampleState& r = g_resample;
    return AreaReduce(out, kWorkingResolution, kWorkingResolution, r.outPixels, in, r.xi, r.yi, r.in.pixels,
                      r.in.bits, r.in.samplesPerPixel, reinterpret_cast<uint32_t*>(r.accumulator.data),
                      &r.remainder) != 0;
}

void ResampleProduce(StageContext* c)
{
    ResampleState& r = g_resample;
    const uint32_t received = r.in.lineBytes ? static_cast<uint32_t>(c->byteCount) / r.in.lineBytes : 0;
    uint32_t made = 0;
    auto place = [&] {
        std::memcpy(r.output.Line(c, made, r.outLineBytes), r.line.data, r.outLineBytes);
        ++made;
    };
    for (uint32_t i = 0; i < received; ++i) {
        const uint8_t* in = c->data + uint64_t(i) * r.in.lineBytes;
        if (++r.consumed == r.inLines)
            std::memcpy(r.spare.data, in, r.in.lineBytes);
        // Into the caller's buffer straight when the stage owns it; working
        // in place, through the line buffer.
        if (r.output.Claimed()) {
            if (ReduceLine(in, r.output.Line(c, made, r.outLineBytes)))
                ++made;
        } else if (ReduceLine(in, r.line.data)) {
            place();
        }
    }
    if (received == 0 && r.consumed > 0) {
        // The input ran out before the output: the last line serves again.
        // Working in place there is no received line to write over, so one
        // line at a time goes out of the stage's own line buffer. Earlier
        // passes of this read made some of the lines already, and the
        // caller's buffer has moved on past them.
        const uint32_t left = r.wanted > r.made ? r.wanted - r.made : 0;
        const uint32_t wanted = r.output.Claimed() ? left : (left ? 1 : 0);
        for (uint32_t feeds = 0; made < wanted && feeds <= wanted * (r.yi / kWorkingResolution + 1); ++feeds) {
            if (!ReduceLine(r.spare.data, r.line.data))
                continue;
            if (r.output.Claimed()) {
                place();
            } else {
                c->data = r.line.data;
                ++made;
            }
        }
    }
    r.made += made;
    r.output.Finish(c, made, r.outLineBytes);
}

void GaussianStart(StageContext* c)
{
    GaussianWeightTable(g_gaussian.table, c->descreen, static_cast<uint32_t>(c->deviceXResolution), c->scanXResolution,
                        c->outputXResolution);
    for (uint32_t i = 0; i < kTableSize; ++i)
        g_gaussian.weights64[i] = static_cast<int16_t>(g_gaussian.table[i] * 64);
}

#ifdef VESK_SSE2_ROWS
// SSE2 rows for 8-bit samples, eight at a time in 16-bit lanes; the same
// integer results as the per-sample code, every quotient taken as a high
// half product that is exact over the values it meets.
using Taps8 = WindowTaps<uint8_t>;

__attribute__((target("sse2"))) inline __m128i Load8(const uint8_t* p)
{
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

__attribute__((target("sse2"))) inline __m128i AbsDiff16(__m128i a, __m128i b)
{
    return _mm_max_epi16(_mm_sub_epi16(a, b), _mm_sub_epi16(b, a));
}

// Samples per pass of the Gaussian row: its scratch stays in the first-level cache.
constexpr uint32_t kGaussianChunk = 256;

// With w the weight, o the sum of the twelve other taps and c the centre,
// (w * o / 12 + (256 - w) * c) >> 8 is floor(N / 3072) for
// N = w * (o - 12c) + 3072c, which is below 2^21. floor(N / 1024) is
// 3c + ((64w * (o - 12c)) >> 16) (both factors fit 16 signed bits), and a
// third of x below 2^15 is (x * 21846) >> 16. A row goes in chunks: the
// gradients and the other terms first, then the weights one by one from
// the table, then the samples.
__attribute__((target("avx2"))) inline __m256i Load16(const uint8_t* p)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The gradients and the other terms of sixteen samples at a time, from
// sample `first` of the row; answers the samples done (a multiple of 16 up to n).
__attribute__((target("avx2"))) uint32_t GaussianTermsAvx2(const Taps8& t, uint32_t first, uint32_t n,
                                                           uint16_t* gradient, int16_t* spread, int16_t* base)
{
    const int32_t s = t.stride;
    uint32_t j = 0;
    for (; j + 16 <= n; j += 16) {
        const uint32_t i = first + j;
        const uint8_t* r1 = t.rows[1] + i;
        const uint8_t* r2 = t.rows[2] + i;
        const uint8_t* r3 = t.rows[3] + i;
        const __m256i c = Load16(r2), u = Load16(r1), d = Load16(r3), l = Load16(r2 - s), r = Load16(r2 + s);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(gradient + j),
                            _mm256_add_epi16(_mm256_abs_epi16(_mm256_sub_epi16(u, d)),
                                             _mm256_abs_epi16(_mm256_sub_epi16(l, r))));
        __m256i others = _mm256_add_epi16(_mm256_add_epi16(u, d), _mm256_add_epi16(l, r));
        others = _mm256_add_epi16(others, _mm256_add_epi16(Load16(t.rows[0] + i), Load16(t.rows[4] + i)));
        others = _mm256_add_epi16(others, _mm256_add_epi16(Load16(r2 - 2 * s), Load16(r2 + 2 * s)));
        others = _mm256_add_epi16(others, _mm256_add_epi16(Load16(r1 - s), Load16(r1 + s)));
        others = _mm256_add_epi16(others, _mm256_add_epi16(Load16(r3 - s), Load16(r3 + s)));
        const __m256i c3 = _mm256_add_epi16(_mm256_add_epi16(c, c), c);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(spread + j), _mm256_sub_epi16(others, _mm256_slli_epi16(c3, 2)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(base + j), c3);
    }
    return j;
}

__attribute__((target("sse2"))) uint32_t GaussianRowSse2(const Taps8& t, uint8_t* out, uint32_t samples,
                                                         const int16_t* weights64)
{
    alignas(16) uint16_t gradient[kGaussianChunk];
    alignas(16) int16_t weight[kGaussianChunk];
    alignas(16) int16_t spread[kGaussianChunk];   // o - 12c
    alignas(16) int16_t base[kGaussianChunk];     // 3c
    const int32_t s = t.stride;
    const __m128i third = _mm_set1_epi16(21846);
    uint32_t done = 0;
    while (samples - done >= 8) {
        const uint32_t n = samples - done >= kGaussianChunk ? kGaussianChunk : (samples - done) & ~7u;
        const uint32_t wide = StageSimdLevel() >= kSimdAvx2 ? GaussianTermsAvx2(t, done, n, gradient, spread, base) : 0;
        for (uint32_t j = wide; j < n; j += 8) {
            const uint32_t i = done + j;
            const uint8_t* r1 = t.rows[1] + i;
            const uint8_t* r2 = t.rows[2] + i;
            const uint8_t* r3 = t.rows[3] + i;
            const __m128i c = Load8(r2), u = Load8(r1), d = Load8(r3), l = Load8(r2 - s), r = Load8(r2 + s);
            // Gradients of at most 510: inside the table.
            _mm_store_si128(reinterpret_cast<__m128i*>(gradient + j), _mm_add_epi16(AbsDiff16(u, d), AbsDiff16(l, r)));
            __m128i others = _mm_add_epi16(_mm_add_epi16(u, d), _mm_add_epi16(l, r));
            others = _mm_add_epi16(others, _mm_add_epi16(Load8(t.rows[0] + i), Load8(t.rows[4] + i)));
            others = _mm_add_epi16(others, _mm_add_epi16(Load8(r2 - 2 * s), Load8(r2 + 2 * s)));
            others = _mm_add_epi16(others, _mm_add_epi16(Load8(r1 - s), Load8(r1 + s)));
            others = _mm_add_epi16(others, _mm_add_epi16(Load8(r3 - s), Load8(r3 + s)));
            const __m128i c3 = _mm_add_epi16(_mm_add_epi16(c, c), c);
            _mm_store_si128(reinterpret_cast<__m128i*>(spread + j), _mm_sub_epi16(others, _mm_slli_epi16(c3, 2)));
            _mm_store_si128(reinterpret_cast<__m128i*>(base + j), c3);
        }
        // Two at a time through plain registers (a vectorised gather here is slower).
        for (uint32_t j = 0; j < n; j += 2) {
            uint32_t pair;
            std::memcpy(&pair, gradient + j, 4);
            pair = uint32_t(uint16_t(weights64[pair & 0xFFFF])) | uint32_t(uint16_t(weights64[pair >> 16])) << 16;
            std::memcpy(weight + j, &pair, 4);
        }
        for (uint32_t j = 0; j < n; j += 8) {
            const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(weight + j));
            const __m128i o = _mm_load_si128(reinterpret_cast<const __m128i*>(spread + j));
            const __m128i x = _mm_add_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(base + j)),
                                            _mm_mulhi_epi16(w, o));
            const __m128i v = _mm_mulhi_epu16(x, third);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + done + j), _mm_packus_epi16(v, v));
        }
        done += n;
    }
    return done;
}

// floor(x / 5) for 16-bit x: (x * 52429) >> 18.
__attribute__((target("sse2"))) inline __m128i FifthOf(__m128i x)
{
    return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<int16_t>(52429))), 2);
}

// c + trunc(k * diff / 100) with |k * diff| at most 700 * 255: its
// magnitude is floor(floor(|diff| * k / 4) / 25), the quarter product taken
// as the high half of (|diff| << 8) * (k << 6), both below 2^16.
// The same sixteen samples at a time.
__attribute__((target("avx2"))) uint32_t SharpenRowAvx2(const Taps8& t, uint8_t* out, uint32_t samples,
                                                        uint32_t strength)
{
    const int32_t s = t.stride;
    const __m256i k64 = _mm256_set1_epi16(static_cast<int16_t>(strength << 6));
    const __m256i fifth = _mm256_set1_epi16(static_cast<int16_t>(52429));
    uint32_t i = 0;
    for (; i + 16 <= samples; i += 16) {
        const uint8_t* r2 = t.rows[2] + i;
        const __m256i c = Load16(r2);
        const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(Load16(t.rows[1] + i), Load16(r2 - s)),
                                             _mm256_add_epi16(Load16(r2 + s), Load16(t.rows[3] + i)));
        const __m256i diff = _mm256_sub_epi16(c, _mm256_srli_epi16(sum, 2));
        const __m256i sign = _mm256_srai_epi16(diff, 15);
        const __m256i magnitude = _mm256_abs_epi16(diff);
        const __m256i quarter = _mm256_mulhi_epu16(_mm256_slli_epi16(magnitude, 8), k64);
        __m256i q = _mm256_srli_epi16(_mm256_mulhi_epu16(quarter, fifth), 2);
        q = _mm256_srli_epi16(_mm256_mulhi_epu16(q, fifth), 2);
        const __m256i v = _mm256_add_epi16(c, _mm256_sub_epi16(_mm256_xor_si256(q, sign), sign));
        // Each half packs its own eight samples: the two low quarters are the line's.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(packed));
    }
    return i;
}

__attribute__((target("sse2"))) uint32_t SharpenRowSse2(const Taps8& t, uint8_t* out, uint32_t samples,
                                                        uint32_t strength)
{
    const int32_t s = t.stride;
    const __m128i k64 = _mm_set1_epi16(static_cast<int16_t>(strength << 6));   // at most 44800
    uint32_t i = StageSimdLevel() >= kSimdAvx2 ? SharpenRowAvx2(t, out, samples, strength) : 0;
    for (; i + 8 <= samples; i += 8) {
        const uint8_t* r2 = t.rows[2] + i;
        const __m128i c = Load8(r2);
        const __m128i sum =
            _mm_add_epi16(_mm_add_epi16(Load8(t.rows[1] + i), Load8(r2 - s)), _mm_add_epi16(Load8(r2 + s), Load8(t.rows[3] + i)));
        const __m128i diff = _mm_sub_epi16(c, _mm_srli_epi16(sum, 2));
        const __m128i sign = _mm_srai_epi16(diff, 15);
        const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(diff, sign), sign);
        const __m128i quarter = _mm_mulhi_epu16(_mm_slli_epi16(magnitude, 8), k64);
        const __m128i q = FifthOf(FifthOf(quarter));
        const __m128i v = _mm_add_epi16(c, _mm_sub_epi16(_mm_xor_si128(q, sign), sign));   // within +-2040
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
    }
    return i;
}
#endif

} // namespace

int Resample300Stage(StageContext* c)
{
    g_error.stage = kStageResample;
    int result = UD_OK;
    switch (c->phase) {
    case PhaseInit:
        result = ResampleInit(c);
        break;
    case PhaseStart:
        result = ResampleStart(c);
        break;
    case PhaseBlock:
        g_resample.wanted = c->lineCount > 0 ? static_cast<uint32_t>(c->lineCount) : 0;
        g_resample.made = 0;
        c->lineCount = static_cast<int32_t>(CountInputLines(g_resample.wanted));
        break;
    case PhaseProduce:
        ResampleProduce(c);
        break;
    case PhaseEnd:
        FreeDataBuffer(&g_resample.accumulator);
        FreeDataBuffer(&g_resample.spare);
        FreeDataBuffer(&g_resample.line);
        break;
    }
    if (result == UD_OK)
        g_error.stage = 0;
    return result;
}

int GaussianStage(StageContext* c)
{
    if (c->phase == PhaseStart)
        GaussianStart(c);
    const bool wide = g_gaussian.stage.format.bytesPerSample == 2;
    const uint8_t* table = g_gaussian.table;
    return g_gaussian.stage.Run(c, 5, kStageGaussian, [&](const auto& t) {
        // At most 255 * 12 * 65535 and 256 * 65535: 32 bits hold them.
        const int32_t centre = static_cast<int32_t>(t.Centre());
        const int32_t vertical = static_cast<int32_t>(t.Up()) - static_cast<int32_t>(t.Down());
        const int32_t horizontal = static_cast<int32_t>(t.Left()) - static_cast<int32_t>(t.Right());
        int32_t gradient = (vertical < 0 ? -vertical : vertical) + (horizontal < 0 ? -horizontal : horizontal);
        if (wide)
            gradient >>= 8;
        if (gradient > int32_t(kTableSize) - 1)
            gradient = kTableSize - 1;
        const int32_t weight = table[gradient];
        const int32_t others = static_cast<int32_t>(t.RingOne() + t.RingTwo());
        return (weight * others / 12 + (256 - weight) * centre) >> 8;
    }, [&](const WindowTaps<uint8_t>& t, uint8_t* out, uint32_t samples) -> uint32_t {
#ifdef VESK_SSE2_ROWS
        return GaussianRowSse2(t, out, samples, g_gaussian.weights64);
#else
        return 0;
#endif
    });
}

int DescreenSharpenStage(StageContext* c)
{
    if (c->phase == PhaseInit)
        g_sharpen.strength = DescreenSharpenStrength(c->outputXResolution);
    const uint32_t strength = g_sharpen.strength;
    return g_sharpen.stage.Run(c, 3, kStageSharpen, [&](const auto& t) {
        return UnsharpMask(strength, t.Centre(), t.Up(), t.Left(), t.Right(), t.Down());
    }, [&](const WindowTaps<uint8_t>& t, uint8_t* out, uint32_t samples) -> uint32_t {
#ifdef VESK_SSE2_ROWS
        return SharpenRowSse2(t, out, samples, strength);
#else
        return 0;
#endif
    });
}

uint32_t DescreenSharpenStrength(uint32_t x)
{
    static const uint32_t kPoints[8] = {0, 110, 130, 150, 170, 220, 250, 50};
    uint32_t s;
    if (x <= 300) {
        uint32_t q = (x + 49) / 50;
        if (q < 1)
            q = 1;
        s = (kPoints[q] * (50 * q - x) + kPoints[q + 1] * (x - 50 * (q - 1))) / 50;
    } else {
        s = static_cast<uint32_t>(std::floor(std::sqrt(5.0 * (x - 300) / 300.0) * 100 + 100));
    }
    return s > 700 ? 700 : s;
}

void GaussianWeightTable(uint8_t* table, uint32_t t, uint32_t current, uint32_t scanned, uint32_t outputResolution)
{
    const int32_t v = t < 65 ? 255 : static_cast<int32_t>(3800 / (t - 50));
    const double ratio = scanned && t ? double(current) / (double(scanned) * t) : 0.0;
    const int32_t a = static_cast<int32_t>(std::floor(std::sqrt(ratio) * 5000));
    const int32_t sigmaLeft = outputResolution <= 300 ? 2 * v / 3 : 2 * v;
    const int32_t sigmaRight = outputResolution <= 300 ? 3 * v / 2 : 4 * v;
    const int32_t floorWeight = a / 5 > 255 ? 255 : a / 5;
    bool floorReached = false;
    for (int32_t i = 0; i < int32_t(kTableSize); ++i) {
        const int32_t sigma = i <= v ? sigmaLeft : sigmaRight;
        const double d = double(i - v);
        const double g = sigma > 0 ? std::exp(-d * d / (2.0 * sigma * sigma)) : (i == v ? 1.0 : 0.0);
        int32_t w = static_cast<int32_t>(std::floor(a * g + 1));
        if (w > 255)
            w = 255;
        if (i > v && (floorReached || w < a / 5)) {
            floorReached = true;
            w = floorWeight;
        }
        table[i] = static_cast<uint8_t>(w);
    }
}

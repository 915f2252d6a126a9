// The three descreen stages.
#include "descreen_stages.h"

#include <cmath>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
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

// Feeds one input line; true when it completed an output line in r.line.
bool ReduceLine(const uint8_t* in)
{
    ResampleState& r = g_resample;
    return AreaReduce(r.line.data, kWorkingResolution, kWorkingResolution, r.outPixels, in, r.xi, r.yi, r.in.pixels,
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
        if (ReduceLine(in))
            place();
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
            if (!ReduceLine(r.spare.data))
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
}

#ifdef VESK_SSE2_ROWS
// SSE2 rows for 8-bit samples, eight at a time in 16-bit lanes; the same
// integer results as the per-sample code. Quotients by 12 and 100 go through
// single floats: the dividends (below 2^20) are exact there and a correctly
// rounded quotient stays within the same whole number, so truncating it is
// the integer division.
using Taps8 = WindowTaps<uint8_t>;

__attribute__((target("sse2"))) inline __m128i Load8(const uint8_t* p)
{
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

__attribute__((target("sse2"))) inline __m128i AbsDiff16(__m128i a, __m128i b)
{
    return _mm_max_epi16(_mm_sub_epi16(a, b), _mm_sub_epi16(b, a));
}

// The 32-bit products of eight 16-bit lanes, low and high halves.
__attribute__((target("sse2"))) inline void Products(__m128i a, __m128i b, bool isSigned, __m128i* lo, __m128i* hi)
{
    const __m128i l = _mm_mullo_epi16(a, b);
    const __m128i h = isSigned ? _mm_mulhi_epi16(a, b) : _mm_mulhi_epu16(a, b);
    *lo = _mm_unpacklo_epi16(l, h);
    *hi = _mm_unpackhi_epi16(l, h);
}

__attribute__((target("sse2"))) inline __m128i TruncDiv(__m128i v, __m128 divisor)
{
    return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(v), divisor));
}

__attribute__((target("sse2"))) uint32_t GaussianRowSse2(const Taps8& t, uint8_t* out, uint32_t samples,
                                                         const uint8_t* table)
{
    const int32_t s = t.stride;
    const __m128 twelve = _mm_set1_ps(12.0f);
    const __m128i full = _mm_set1_epi16(256);
    uint32_t i = 0;
    for (; i + 8 <= samples; i += 8) {
        const uint8_t* r0 = t.rows[0] + i;
        const uint8_t* r1 = t.rows[1] + i;
        const uint8_t* r2 = t.rows[2] + i;
        const uint8_t* r3 = t.rows[3] + i;
        const uint8_t* r4 = t.rows[4] + i;
        const __m128i c = Load8(r2), u = Load8(r1), d = Load8(r3), l = Load8(r2 - s), r = Load8(r2 + s);
        // Gradients of at most 510: inside the table.
        const __m128i gradient = _mm_add_epi16(AbsDiff16(u, d), AbsDiff16(l, r));
        // Two independent chains of inserts.
        __m128i wa = _mm_cvtsi32_si128(table[_mm_extract_epi16(gradient, 0)]);
        __m128i wb = _mm_cvtsi32_si128(table[_mm_extract_epi16(gradient, 4)]);
        wa = _mm_insert_epi16(wa, table[_mm_extract_epi16(gradient, 1)], 1);
        wb = _mm_insert_epi16(wb, table[_mm_extract_epi16(gradient, 5)], 1);
        wa = _mm_insert_epi16(wa, table[_mm_extract_epi16(gradient, 2)], 2);
        wb = _mm_insert_epi16(wb, table[_mm_extract_epi16(gradient, 6)], 2);
        wa = _mm_insert_epi16(wa, table[_mm_extract_epi16(gradient, 3)], 3);
        wb = _mm_insert_epi16(wb, table[_mm_extract_epi16(gradient, 7)], 3);
        const __m128i w = _mm_unpacklo_epi64(wa, wb);
        __m128i others = _mm_add_epi16(_mm_add_epi16(u, d), _mm_add_epi16(l, r));
        others = _mm_add_epi16(others, _mm_add_epi16(Load8(r0), Load8(r4)));
        others = _mm_add_epi16(others, _mm_add_epi16(Load8(r2 - 2 * s), Load8(r2 + 2 * s)));
        others = _mm_add_epi16(others, _mm_add_epi16(Load8(r1 - s), Load8(r1 + s)));
        others = _mm_add_epi16(others, _mm_add_epi16(Load8(r3 - s), Load8(r3 + s)));
        __m128i lo, hi;
        Products(w, others, false, &lo, &hi);
        const __m128i keep = _mm_mullo_epi16(_mm_sub_epi16(full, w), c);   // at most 65280
        lo = _mm_add_epi32(TruncDiv(lo, twelve), _mm_unpacklo_epi16(keep, _mm_setzero_si128()));
        hi = _mm_add_epi32(TruncDiv(hi, twelve), _mm_unpackhi_epi16(keep, _mm_setzero_si128()));
        const __m128i v = _mm_packs_epi32(_mm_srli_epi32(lo, 8), _mm_srli_epi32(hi, 8));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
    }
    return i;
}

__attribute__((target("sse2"))) uint32_t SharpenRowSse2(const Taps8& t, uint8_t* out, uint32_t samples,
                                                        uint32_t strength)
{
    const int32_t s = t.stride;
    const __m128 hundred = _mm_set1_ps(100.0f);
    const __m128i k = _mm_set1_epi16(static_cast<int16_t>(strength));   // at most 700
    uint32_t i = 0;
    for (; i + 8 <= samples; i += 8) {
        const uint8_t* r1 = t.rows[1] + i;
        const uint8_t* r2 = t.rows[2] + i;
        const uint8_t* r3 = t.rows[3] + i;
        const __m128i c = Load8(r2);
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(Load8(r1), Load8(r2 - s)), _mm_add_epi16(Load8(r2 + s), Load8(r3)));
        const __m128i diff = _mm_sub_epi16(c, _mm_srli_epi16(sum, 2));
        __m128i lo, hi;
        Products(k, diff, true, &lo, &hi);
        lo = TruncDiv(lo, hundred);
        hi = TruncDiv(hi, hundred);
        const __m128i v = _mm_add_epi16(c, _mm_packs_epi32(lo, hi));   // within +-2040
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
        return GaussianRowSse2(t, out, samples, table);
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

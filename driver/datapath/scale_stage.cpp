// Resolution scaling (area averaging down, linear interpolation up) and
// thresholding of 8-bit gray to packed line art.
#include "scale_stage.h"

#include <cstring>
#include <utility>

#include "../api/driver_state.h"
#include "../device/device_model.h"
#include "filter_stages.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
// Compiled in for x86 only; whether the processor can run it is asked at run time through
// StageSimd and StageSimdLevel. Other targets use the plain loops throughout.
#define VESK_SSE2_ROWS 1
#endif

namespace {

constexpr int32_t kErrorNoMemory = 1;
constexpr int32_t kErrorOutputClaimed = 145;
constexpr uint16_t kStageScaling = 10;

// Chosen by the vertical ratio, save that equal vertical resolution with a wider row counts as
// Enlarge, because that path interpolates rows. SameVertical therefore means as many lines out as
// in and a row that shrinks or stays.
enum class ScaleMode { Enlarge, Reduce, SameVertical };

struct ScaleState {
    ScaleMode mode = ScaleMode::SameVertical;
    // Resolutions, used only as ratios; the pixels of a line are pi and po and need not follow
    // that ratio exactly. The row routines repeat the last input pixel where po asks for more.
    uint32_t xi = 0, yi = 0, xo = 0, yo = 0;
    uint32_t channels = 1;
    uint32_t bits = 8;
    uint32_t pi = 0, po = 0;
    uint32_t inBytesPerLine = 0;
    uint32_t outBytesPerLine = 0; // what the caller receives
    uint32_t scaledBytesPerLine = 0; // one scaled line of samples
    bool threshold = false;
    int32_t level = 0;
    uint32_t q = 0;          // vertical phase (enlarge)
    uint32_t pending = 0;    // output lines pending from the newest input line
    uint32_t remainder = 0;  // vertical remainder (reduce)
    uint32_t inputConsumed = 0;
    uint32_t inputLines = 0;
    uint32_t wanted = 0;
    uint32_t made = 0;
    // previous and newest serve Enlarge; accumulator, line and spare serve Reduce. spare keeps the
    // last input line of the scan, thresholdLine one line of gray before packing.
    DataBuffer previous, newest, accumulator, line, spare, thresholdLine;
};

ScaleState g_scale;

uint32_t SampleAt(const uint8_t* line, uint32_t index, uint32_t bits)
{
    if (bits > 8) {
        uint16_t v;
        std::memcpy(&v, line + 2 * index, 2);
        return v;
    }
    return line[index];
}

void SetSample(uint8_t* line, uint32_t index, uint32_t bits, uint32_t value)
{
    if (bits > 8) {
        // Two-byte samples are little-endian.
        uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(line + 2 * index, &v, 2);
    } else {
        line[index] = static_cast<uint8_t>(value);
    }
}

uint32_t BytesPerSample(uint32_t bits)
{
    return bits > 8 ? 2 : 1;
}

void FreeAll()
{
    FreeDataBuffer(&g_scale.previous);
    FreeDataBuffer(&g_scale.newest);
    FreeDataBuffer(&g_scale.accumulator);
    FreeDataBuffer(&g_scale.line);
    FreeDataBuffer(&g_scale.spare);
    FreeDataBuffer(&g_scale.thresholdLine);
}

int Init(StageContext* c)
{
    // This stage writes straight to the caller's buffer, so it refuses when another stage has
    // already claimed that. Its own claim tells OutputStage not to copy.
    if (c->outputClaimed) {
        g_error.errorCode = kErrorOutputClaimed;
        return UD_REFUSED;
    }
    c->outputClaimed = 1;
    ScaleState& s = g_scale;
    // The reset drops buffer handles without freeing them, so the end phase of the scan before
    // must have run.
    s = ScaleState{};
    s.xi = static_cast<uint32_t>(c->deviceXResolution);
    s.yi = static_cast<uint32_t>(c->deviceYResolution);
    s.xo = c->outputXResolution;
    s.yo = c->outputYResolution;
    s.channels = IsColourComposition(static_cast<uint8_t>(c->deviceComposition)) ? 3 : 1;
    s.bits = static_cast<uint32_t>(c->deviceBits);
    s.inBytesPerLine = c->deviceBytesPerLine;
    s.inputLines = c->deviceLines;
    s.outBytesPerLine = c->outputBytesPerLine;
    s.threshold = c->outputComposition <= 1;
    // Line art is made from 8-bit gray only.
    if (s.threshold && (c->deviceComposition != 2 || c->deviceBits != 8))
        return UD_REFUSED;
    const uint32_t sampleBytes = s.channels * BytesPerSample(s.bits);
    // Pixels from bytes: 7650 bytes of 8-bit colour are 2550 pixels. For line art po covers each
    // bit of the packed line, so 319 bytes mean 2552 gray pixels before packing.
    s.pi = s.inBytesPerLine / sampleBytes;
    s.po = s.threshold ? s.outBytesPerLine * 8 : s.outBytesPerLine / sampleBytes;
    s.scaledBytesPerLine = s.po * sampleBytes;
    s.level = c->thresholdLevel;
    if (s.yo > s.yi || (s.yo == s.yi && s.xo > s.xi))
        s.mode = ScaleMode::Enlarge;
    else if (s.yo < s.yi)
        s.mode = ScaleMode::Reduce;
    // Starts a full yo ahead, so the first input line only fills newest. From 300 to 600 the phase
    // is 750: the first line gives no output, and once the second is in, its weights are 150 and
    // 450 of 600.
    s.q = s.yi / 2 + s.yo;

    c->deviceXResolution = static_cast<int32_t>(s.xo);
    c->deviceYResolution = static_cast<int32_t>(s.yo);
    c->deviceLines = c->outputLines;
    c->deviceBytesPerLine = c->outputBytesPerLine;
    if (s.threshold) {
        c->deviceComposition = 0;
        c->deviceBits = 1;
    }
    return UD_OK;
}

int Start()
{
    ScaleState& s = g_scale;
    bool ok = true;
    if (s.mode == ScaleMode::Enlarge) {
        ok = AllocDataBuffer(&s.previous, s.scaledBytesPerLine) && AllocDataBuffer(&s.newest, s.scaledBytesPerLine);
    } else if (s.mode == ScaleMode::Reduce) {
        // One sum for each sample of the line entering AreaReduce, which is the widened line when
        // xo exceeds xi. Sums are 32 bits wide, hence four bytes each, and AreaReduce counts on
        // their starting at zero.
        const uint32_t sums = (s.xo > s.xi ? s.po : s.pi) * s.channels;
        ok = AllocDataBuffer(&s.accumulator, sums * 4) &&
             AllocDataBuffer(&s.line, s.xo > s.xi ? s.scaledBytesPerLine : s.inBytesPerLine) &&
             AllocDataBuffer(&s.spare, s.inBytesPerLine);
    }
    if (ok && s.threshold)
        ok = AllocDataBuffer(&s.thresholdLine, s.po);
    if (!ok) {
        FreeAll();
        g_error.errorCode = kErrorNoMemory;
        return UD_NO_MEMORY;
    }
    return UD_OK;
}

// Input lines needed for `wanted` more output lines.
uint32_t InputLinesFor(uint32_t wanted)
{
    const ScaleState& s = g_scale;
    if (s.mode == ScaleMode::SameVertical)
        return wanted;
    // A copy, so the forecast leaves the real state unchanged. Enlarging from 300 to 600, the
    // first four output lines need three input lines: the first gives none, the next two give two
    // each. With one line pending at phase 450, writing it leads to 750, so the next input line
    // starts from 150.
    uint32_t state = s.remainder;
    uint32_t produced = 0;
    if (s.mode == ScaleMode::Enlarge) {
        // The lines still pending from the newest input line come first; the
        // phase then stands where writing them leaves it.
        produced = s.pending;
        state = s.q + s.pending * s.yi;
        if (s.pending > 0 && state >= s.yo)
            state -= s.yo;
    }
    uint32_t needed = 0;
    // Asking beyond the end of the scan would make ReadProduce refuse; Produce makes up the
    // missing output from the last line instead.
    const uint32_t left = s.inputLines > s.inputConsumed ? s.inputLines - s.inputConsumed : 0;
    while (produced < wanted && needed < left) {
        produced += LineStepper(s.yo, s.yi, &state);
        ++needed;
    }
    return needed;
}

// Makes output lines until the read has its number or this pass's input is used up. What is half
// done, such as pending lines, sums and phase, stays in g_scale for the next pass or read.
int Produce(StageContext* c)
{
    ScaleState& s = g_scale;
    uint8_t* const start = c->callerBuffer;
    const uint8_t* input = c->data;
    const uint32_t inputLines = s.inBytesPerLine && c->byteCount > 0
                                    ? static_cast<uint32_t>(c->byteCount) / s.inBytesPerLine
                                    : 0;
    uint32_t used = 0;
    uint32_t made = 0;
    const uint32_t target = s.wanted > s.made ? s.wanted - s.made : 0;
    while (made < target) {
        // While the scan still has input, running out means waiting for the next pass. After the
        // last input line Enlarge and Reduce go on from the line they hold; SameVertical holds
        // none and stops.
        const bool inputLeft = s.inputConsumed < s.inputLines;
        if (inputLeft && used == inputLines && (s.mode != ScaleMode::Enlarge || s.pending == 0))
            break;
        if (s.mode == ScaleMode::SameVertical && used == inputLines)
            break;
        uint8_t* out = s.threshold ? s.thresholdLine.data : start + made * s.outBytesPerLine;
        uint32_t k = 0;
        if (s.mode == ScaleMode::Enlarge) {
            if (s.pending == 0) {
                std::swap(s.previous, s.newest);
                // LineStepper runs on a copy because InterpolateLines moves the real phase as it
                // writes.
                uint32_t copy = s.q;
                s.pending = LineStepper(s.yo, s.yi, &copy);
                if (used < inputLines) {
                    const uint8_t* line = input + used * s.inBytesPerLine;
                    if (s.xi < s.xo)
                        InterpolateRow(s.newest.data, s.xo, s.po, line, s.xi, s.pi, s.bits, s.channels);
                    else
                        AreaReduceRow(s.newest.data, s.xo, s.po, line, s.xi, s.pi, s.bits, s.channels);
                    ++used;
                    ++s.inputConsumed;
                } else {
                    // With no input left both lines are made equal, so the blend repeats the last
                    // line.
                    std::memcpy(s.newest.data, s.previous.data, s.scaledBytesPerLine);
                }
            }
            uint32_t count = target - made < s.pending ? target - made : s.pending;
            // thresholdLine holds a single line, so each one is packed before the next is made.
            if (s.threshold && count > 1)
                count = 1;
            k = InterpolateLines(out, s.yo, s.po, s.previous.data, s.newest.data, s.yi, &s.q, count, s.bits,
                                 s.channels);
            s.pending -= k;
            if (k == 0 && count > 0)
                break;
        } else if (s.mode == ScaleMode::Reduce) {
            const uint8_t* line = s.spare.data;
            if (used < inputLines) {
                line = input + used * s.inBytesPerLine;
                ++used;
                ++s.inputConsumed;
                // The last line is kept because a later pass may bring no input and still need a
                // line to fill the rest of the output.
                if (s.inputConsumed == s.inputLines)
                    std::memcpy(s.spare.data, line, s.inBytesPerLine);
            }
            uint32_t xi = s.xi;
            uint32_t pi = s.pi;
            if (s.xi < s.xo) {
                // Widening comes first, so AreaReduce gets a row of the final width and only has
                // to reduce the number of lines.
                InterpolateRow(s.line.data, s.xo, s.po, line, s.xi, s.pi, s.bits, s.channels);
                line = s.line.data;
                xi = s.xo;
                pi = s.po;
            }
            k = AreaReduce(out, s.xo, s.yo, s.po, line, xi, s.yi, pi, s.bits, s.channels,
                           reinterpret_cast<uint32_t*>(s.accumulator.data), &s.remainder);
        } else {
            AreaReduceRow(out, s.xo, s.po, input + used * s.inBytesPerLine, s.xi, s.pi, s.bits, s.channels);
            ++used;
            ++s.inputConsumed;
            k = 1;
        }
        if (k > 0 && s.threshold)
            ThresholdPack(start + made * s.outBytesPerLine, s.thresholdLine.data, s.po, s.level);
        made += k;
    }
    s.made += made;
    c->data = start;
    c->byteCount = static_cast<int32_t>(made * s.outBytesPerLine);
    c->step = StepNext;
    return UD_OK;
}

} // namespace

// Needs xi no larger than xo, since each output pixel moves on by at most one input pixel. e is
// the weight of the next sample out of xo, starting half an input step in. From 300 to 600,
// samples 100 and 200 get weights 450 and 150, then 150 and 450, which gives 125 and 175. Past the
// end the last sample repeats.
void InterpolateRow(uint8_t* out, uint32_t xo, uint32_t po, const uint8_t* in, uint32_t xi, uint32_t pi, uint32_t bits,
                    uint32_t channels)
{
    if (pi == 0)
        return;
    for (uint32_t ch = 0; ch < channels; ++ch) {
        uint32_t e = xo + xi / 2;
        uint32_t f = SampleAt(in, ch, bits);
        uint32_t d = f;
        uint32_t j = 0;
        for (uint32_t o = 0; o < po; ++o) {
            if (e >= xo) {
                ++j;
                e -= xo;
                d = f;
                if (j < pi)
                    f = SampleAt(in, j * channels + ch, bits);
            }
            SetSample(out, o * channels + ch, bits, (f * e + d * (xo - e)) / xo);
            e += xi;
        }
    }
}

// Needs xo no larger than xi. Each input pixel brings a weight of xo and each output pixel takes
// up xi; a pixel on the border is split. From 300 to 200, samples 30, 60 and 90 give (200 * 30 +
// 100 * 60) / 300 = 40 and (100 * 60 + 200 * 90) / 300 = 80. At equal resolution the samples come
// out unchanged.
void AreaReduceRow(uint8_t* out, uint32_t xo, uint32_t po, const uint8_t* in, uint32_t xi, uint32_t pi, uint32_t bits,
                   uint32_t channels)
{
    if (pi == 0)
        return;
    for (uint32_t ch = 0; ch < channels; ++ch) {
        uint64_t sum = 0;
        uint64_t partial = 0;
        uint32_t index = 0;
        for (uint32_t o = 0; o < po;) {
            const uint64_t x = SampleAt(in, (index < pi ? index : pi - 1) * channels + ch, bits);
            ++index;
            sum += xo;
            if (sum < xi) {
                partial += xo * x;
                continue;
            }
            SetSample(out, o * channels + ch, bits,
                      static_cast<uint32_t>((partial + x * (xo - (sum - xi))) / xi));
            partial = x * (sum - xi);
            sum -= xi;
            ++o;
        }
    }
}

#ifdef VESK_SSE2_ROWS
namespace {

// The sums of sixteen pairs of neighbouring 8-bit samples.
__attribute__((target("avx2"))) inline __m256i PairSums16(const uint8_t* in)
{
    // The low and high byte of each 16-bit lane are the two neighbours; their sum is at most 510,
    // so nothing carries into the next lane.
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    return _mm256_add_epi16(_mm256_and_si256(v, _mm256_set1_epi16(0xFF)), _mm256_srli_epi16(v, 8));
}

// AddPairSumsSse2 sixteen pairs at a time.
__attribute__((target("avx2"))) uint32_t AddPairSumsAvx2(uint32_t* accumulator, const uint8_t* in, uint32_t pairs)
{
    uint32_t o = 0;
    for (; o + 16 <= pairs; o += 16) {
        const __m256i sum = PairSums16(in + 2 * o);
        __m256i* a = reinterpret_cast<__m256i*>(accumulator + o);
        _mm256_storeu_si256(a, _mm256_add_epi32(_mm256_loadu_si256(a), _mm256_cvtepu16_epi32(_mm256_castsi256_si128(sum))));
        _mm256_storeu_si256(a + 1, _mm256_add_epi32(_mm256_loadu_si256(a + 1),
                                                    _mm256_cvtepu16_epi32(_mm256_extracti128_si256(sum, 1))));
    }
    return o;
}

// FinishPairSumsSse2 sixteen pairs at a time.
__attribute__((target("avx2"))) uint32_t FinishPairSumsAvx2(uint8_t* out, uint32_t* accumulator, const uint8_t* in,
                                                            uint32_t pairs)
{
    const __m256i zero = _mm256_setzero_si256();
    uint32_t o = 0;
    for (; o + 16 <= pairs; o += 16) {
        __m256i* a = reinterpret_cast<__m256i*>(accumulator + o);
        // The packing works per half: the quarters come back in order 0, 2, 1, 3.
        const __m256i held = _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_loadu_si256(a), _mm256_loadu_si256(a + 1)), 0xD8);
        _mm256_storeu_si256(a, zero);
        _mm256_storeu_si256(a + 1, zero);
        // At most 510 held plus 510 new makes 1020, so a quarter of it fits 8 bits.
        const __m256i q = _mm256_srli_epi16(_mm256_add_epi16(held, PairSums16(in + 2 * o)), 2);
        // The packing writes the results twice within each half; quarters 0 and 2 together hold
        // the sixteen in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(q, q), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), _mm256_castsi256_si128(packed));
    }
    return o;
}

// Adds the sums of neighbouring 8-bit samples to the accumulator, eight
// pairs at a time (sixteen with AVX2); answers the pairs done.
__attribute__((target("sse2"))) uint32_t AddPairSumsSse2(uint32_t* accumulator, const uint8_t* in, uint32_t pairs)
{
    const __m128i low = _mm_set1_epi16(0xFF);
    const __m128i zero = _mm_setzero_si128();
    // AVX2 takes the bulk, this loop another eight if they fit, and AreaReduce the rest: 109 pairs
    // split into 96, 8 and 5.
    uint32_t o = StageSimdLevel() >= kSimdAvx2 ? AddPairSumsAvx2(accumulator, in, pairs) : 0;
    for (; o + 8 <= pairs; o += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * o));
        const __m128i sum = _mm_add_epi16(_mm_and_si128(v, low), _mm_srli_epi16(v, 8));
        __m128i* a = reinterpret_cast<__m128i*>(accumulator + o);
        _mm_storeu_si128(a, _mm_add_epi32(_mm_loadu_si128(a), _mm_unpacklo_epi16(sum, zero)));
        _mm_storeu_si128(a + 1, _mm_add_epi32(_mm_loadu_si128(a + 1), _mm_unpackhi_epi16(sum, zero)));
    }
    return o;
}

// For the line that completes an output line: 8-bit samples of (the
// accumulator plus the sums of neighbouring samples) / 4, the accumulator
// cleared behind; eight pairs at a time, answers the pairs done. The
// accumulator holds at most one line's sums here, which 16 bits hold.
__attribute__((target("sse2"))) uint32_t FinishPairSumsSse2(uint8_t* out, uint32_t* accumulator, const uint8_t* in,
                                                            uint32_t pairs)
{
    const __m128i low = _mm_set1_epi16(0xFF);
    const __m128i zero = _mm_setzero_si128();
    uint32_t o = StageSimdLevel() >= kSimdAvx2 ? FinishPairSumsAvx2(out, accumulator, in, pairs) : 0;
    for (; o + 8 <= pairs; o += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * o));
        __m128i* a = reinterpret_cast<__m128i*>(accumulator + o);
        const __m128i held = _mm_packs_epi32(_mm_loadu_si128(a), _mm_loadu_si128(a + 1));
        _mm_storeu_si128(a, zero);
        _mm_storeu_si128(a + 1, zero);
        const __m128i sum = _mm_add_epi16(held, _mm_add_epi16(_mm_and_si128(v, low), _mm_srli_epi16(v, 8)));
        const __m128i q = _mm_srli_epi16(sum, 2);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + o), _mm_packus_epi16(q, q));
    }
    return o;
}

// 8-bit samples of the accumulator / 4, sixteen at a time; answers the samples done.
__attribute__((target("sse2"))) uint32_t QuarterSamplesSse2(uint8_t* out, const uint32_t* accumulator, uint32_t n)
{
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i* a = reinterpret_cast<const __m128i*>(accumulator + i);
        // Dividing by four before packing brings the sums of four 8-bit samples, at most 1020,
        // down to 255.
        const __m128i w0 = _mm_packs_epi32(_mm_srli_epi32(_mm_loadu_si128(a), 2), _mm_srli_epi32(_mm_loadu_si128(a + 1), 2));
        const __m128i w1 = _mm_packs_epi32(_mm_srli_epi32(_mm_loadu_si128(a + 2), 2), _mm_srli_epi32(_mm_loadu_si128(a + 3), 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(w0, w1));
    }
    return i;
}

} // namespace
#endif

// Takes one input line and answers 1 when it completes an output line, otherwise 0. *remainder
// tells how much of the current output line, out of yi, is covered already, and the accumulator
// holds the weighted samples of that part; both must be kept between calls. yo must not exceed yi.
uint32_t AreaReduce(uint8_t* out, uint32_t xo, uint32_t yo, uint32_t po, const uint8_t* in, uint32_t xi, uint32_t yi,
                    uint32_t pi, uint32_t bits, uint32_t channels, uint32_t* accumulator, uint32_t* remainder)
{
    if (2 * xo == xi && 2 * yo == yi) {
        // Half size both ways: sums of 2 x 2 blocks.
        const uint32_t pairs = pi / 2;
        uint32_t first = 0;
        uint32_t finished = 0;   // output pixels already made and cleared
#ifdef VESK_SSE2_ROWS
        const bool fast = bits <= 8 && StageSimd();
        // Neighbouring bytes belong to the same channel only in gray. Colour takes the plain sums
        // and gains speed just in the division by four.
        if (fast && channels == 1 && *remainder + yo >= yi) {
            // Past the pairs the last one serves again: it stays for the plain code.
            const uint32_t own = po <= pairs ? po : (pairs > 0 ? pairs - 1 : 0);
            first = finished = FinishPairSumsSse2(out, accumulator, in, own);
        } else if (fast && channels == 1) {
            first = AddPairSumsSse2(accumulator, in, pairs);
        }
#endif
        for (uint32_t o = first; o < pairs; ++o) {
            for (uint32_t ch = 0; ch < channels; ++ch) {
                // A block of 10, 20 over 30, 40 sums to 30 and then to 100, and the shift by two
                // below gives 25.
                accumulator[o * channels + ch] +=
                    SampleAt(in, 2 * o * channels + ch, bits) + SampleAt(in, (2 * o + 1) * channels + ch, bits);
            }
        }
        *remainder += yo;
        if (*remainder < yi)
            return 0;
        *remainder -= yi;
        first = finished;
#ifdef VESK_SSE2_ROWS
        // Output pixels below `pairs` are their own accumulator pixel.
        if (fast && (po < pairs ? po : pairs) > finished)
            first = finished + QuarterSamplesSse2(out + finished * channels, accumulator + finished * channels,
                                                  ((po < pairs ? po : pairs) - finished) * channels) / channels;
#endif
        // QuarterSamplesSse2 counts samples: sixteen of them in colour are five pixels and one
        // sample over. The division rounds down, so this loop makes the sixth pixel afresh.
        for (uint32_t o = first; o < po; ++o) {
            const uint32_t from = pairs == 0 ? 0 : (o < pairs ? o : pairs - 1);
            for (uint32_t ch = 0; ch < channels; ++ch)
                SetSample(out, o * channels + ch, bits, accumulator[from * channels + ch] >> 2);
        }
        // The next block adds to these sums, so they must start at zero again.
        if (pairs > finished)
            std::memset(accumulator + finished * channels, 0, (pairs - finished) * channels * sizeof(uint32_t));
        return 1;
    }
    const uint32_t samples = pi * channels;
    if (*remainder + yo < yi) {
        for (uint32_t i = 0; i < samples; ++i)
            accumulator[i] += yo * SampleAt(in, i, bits);
        *remainder += yo;
        return 0;
    }
    // This line reaches the border: u of its weight completes the output line and g starts the
    // next, with u + g = yo. From 300 to 200 the first line only adds to the sums, the second has
    // u = 100 and g = 100, the third u = 200 and g = 0.
    const uint32_t u = yi - *remainder;
    const uint32_t g = *remainder + yo - yi;
    *remainder = g;
    if (xo == xi) {
        // The output line holds po pixels, which line sizes cut to whole
        // bytes or multiples of four can make fewer than the input's pi.
        const uint32_t outSamples = po * channels;
        for (uint32_t i = 0; i < samples; ++i) {
            const uint32_t x = SampleAt(in, i, bits);
            if (i < outSamples)
                SetSample(out, i, bits, (x * u + accumulator[i]) / yi);
            // Replaces the old sum, which the output above has just used; samples past the end of
            // the output line are carried on as well.
            accumulator[i] = x * g;
        }
        // ...or more: the last input pixel repeats.
        for (uint32_t i = samples; i < outSamples && samples >= channels; ++i)
            SetSample(out, i, bits, SampleAt(out, i - channels, bits));
        return 1;
    }
    // Deep samples are summed on a 6-bit-wider scale to stay in 32 bits.
    const uint32_t shift = bits > 8 ? bits - 6 : 0;
    const uint64_t divisor = static_cast<uint64_t>(xi) * yi;
    for (uint32_t ch = 0; ch < channels; ++ch) {
        uint64_t sum = 0;
        uint64_t partial = 0;
        uint32_t index = 0;
        for (uint32_t o = 0; o < po;) {
            const uint32_t at = (index < pi ? index : pi - 1) * channels + ch;
            ++index;
            const uint64_t v = (static_cast<uint64_t>(SampleAt(in, at, bits)) * u + accumulator[at]) >> shift;
            sum += xo;
            if (sum < xi) {
                partial += xo * v;
                continue;
            }
            SetSample(out, o * channels + ch, bits,
                      static_cast<uint32_t>(((partial + v * (xo - (sum - xi))) / divisor) << shift));
            partial = v * (sum - xi);
            sum -= xi;
            ++o;
        }
    }
    // This has to wait until the output is done: the last input pixel can be read more than once
    // above, and each read needs the old sum.
    for (uint32_t i = 0; i < samples; ++i)
        accumulator[i] = SampleAt(in, i, bits) * g;
    return 1;
}

// Blends up to count lines and stops early when the phase reaches yo; the phase is kept, so a
// later call goes on where this one ended. With count 0 it only wraps the phase, which the first
// input line of a scan relies on to get from 750 to 150.
uint32_t InterpolateLines(uint8_t* out, uint32_t yo, uint32_t po, const uint8_t* previous, const uint8_t* newest,
                          uint32_t yi, uint32_t* phase, uint32_t count, uint32_t bits, uint32_t channels)
{
    const uint32_t samples = po * channels;
    const uint32_t lineBytes = samples * BytesPerSample(bits);
    uint32_t written = 0;
    while (written < count && *phase < yo) {
        uint8_t* line = out + written * lineBytes;
        for (uint32_t i = 0; i < samples; ++i) {
            const uint64_t n = SampleAt(newest, i, bits);
            const uint64_t p = SampleAt(previous, i, bits);
            SetSample(line, i, bits, static_cast<uint32_t>((n * *phase + p * (yo - *phase)) / yo));
        }
        ++written;
        *phase += yi;
    }
    if (*phase >= yo)
        *phase -= yo;
    return written;
}

// Answers how many output lines one input line gives. It has to keep step with InterpolateLines
// and AreaReduce, or the wrong number of lines would be read. Reducing 300 to 200 from state 0 the
// answers go 0, 1, 1; enlarging 200 to 300 from state 400 they go 0, 1, 2.
uint32_t LineStepper(uint32_t yo, uint32_t yi, uint32_t* state)
{
    if (yo < yi) {
        *state += yo;
        if (*state < yi)
            return 0;
        *state -= yi;
        return 1;
    }
    uint32_t count = 0;
    while (*state < yo) {
        *state += yi;
        ++count;
    }
    *state -= yo;
    return count;
}

// The first pixel goes to the top bit, and only gray strictly above level sets it: at level 127,
// 128 sets the bit and 127 does not. Pixels past the last full eight are dropped; Produce passes a
// multiple of eight.
void ThresholdPack(uint8_t* out, const uint8_t* in, uint32_t n, int32_t level)
{
    for (uint32_t byte = 0; byte < n / 8; ++byte) {
        uint8_t packed = 0;
        for (uint32_t bit = 0; bit < 8; ++bit) {
            if (static_cast<int32_t>(in[byte * 8 + bit]) > level)
                packed |= static_cast<uint8_t>(0x80 >> bit);
        }
        out[byte] = packed;
    }
}

int ScaleStage(StageContext* c)
{
    g_error.stage = kStageScaling;
    int result = UD_OK;
    switch (c->phase) {
    case PhaseInit:
        result = Init(c);
        break;
    case PhaseStart:
        result = Start();
        break;
    case PhaseBlock:
        g_scale.wanted = c->lineCount > 0 ? static_cast<uint32_t>(c->lineCount) : 0;
        // Only the counts of the read start anew; phase, pending lines and sums continue, so
        // consecutive reads join without a seam.
        g_scale.made = 0;
        c->lineCount = static_cast<int32_t>(InputLinesFor(g_scale.wanted));
        break;
    case PhaseProduce:
        result = Produce(c);
        break;
    case PhaseEnd:
        FreeAll();
        break;
    }
    if (result == UD_OK)
        g_error.stage = 0;
    return result;
}

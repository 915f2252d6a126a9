// The scaling and line-art stage. It writes its lines straight into the
// caller's buffer (or through a threshold line when it makes line art).
#include "scale_stage.h"

#include <cstring>
#include <utility>

#include "../api/driver_state.h"
#include "stages.h"

namespace {

constexpr int32_t kErrorNotGray = 146;

enum class ScaleMode { Enlarge, Reduce, SameVertical };

struct ScaleState {
    ScaleMode mode = ScaleMode::SameVertical;
    bool threshold = false;
    int32_t level = 0;
    uint32_t xi = 0, yi = 0, xo = 0, yo = 0;
    uint32_t pi = 0, po = 0, p = 1, bytesPerSample = 1, bits = 8;
    uint32_t inLines = 0, inBytes = 0, outBytes = 0;
    uint32_t phase = 0;       // enlarge: vertical phase q
    uint32_t pending = 0;     // enlarge: output lines left from the newest input line
    uint32_t remainder = 0;   // reduce: vertical remainder
    uint32_t consumed = 0;    // input lines used in the scan
    uint32_t wanted = 0;      // output lines still wanted in this read
    DataBuffer previous, newest, accumulator, line, spare, thresholdLine;
};

ScaleState g_scale;

template <typename T>
T* As(uint8_t* bytes)
{
    return reinterpret_cast<T*>(bytes);
}

uint32_t LastIndex(uint32_t n, uint32_t count)
{
    return n < count ? n : count - 1;
}

void FreeScaleBuffers()
{
    for (DataBuffer* b : {&g_scale.previous, &g_scale.newest, &g_scale.accumulator, &g_scale.line, &g_scale.spare,
                          &g_scale.thresholdLine})
        FreeDataBuffer(*b);
}

int ScaleInit(StageContext& c)
{
    if (c.outputClaimed) {
        g_error.errorCode = kErrorOutputClaimed;
        return UD_REFUSED;
    }
    ScaleState& s = g_scale;
    s = ScaleState{};
    s.xi = uint32_t(c.deviceXResolution);
    s.yi = uint32_t(c.deviceYResolution);
    s.xo = c.outputXResolution;
    s.yo = c.outputYResolution;
    s.inLines = c.deviceLines;
    s.inBytes = c.deviceBytesPerLine;
    s.outBytes = c.outputBytesPerLine;
    s.bits = uint32_t(c.deviceBits);
    s.p = c.deviceComposition == 6 ? 3 : 1;
    s.bytesPerSample = c.deviceBits > 8 ? 2 : 1;
    s.threshold = c.outputComposition <= 1;
    s.level = c.thresholdLevel;
    if (s.threshold && (c.deviceComposition != 2 || c.deviceBits != 8)) {
        g_error.errorCode = kErrorNotGray;
        return UD_REFUSED;
    }
    s.pi = s.inBytes / (s.p * s.bytesPerSample);
    s.po = s.threshold ? s.outBytes * 8 : s.outBytes / (s.p * s.bytesPerSample);
    if (s.yo > s.yi || (s.yo == s.yi && s.xo > s.xi))
        s.mode = ScaleMode::Enlarge;
    else if (s.yo < s.yi)
        s.mode = ScaleMode::Reduce;
    s.phase = s.yi / 2 + s.yo;
    c.outputClaimed = 1;
    c.deviceXResolution = int32_t(s.xo);
    c.deviceYResolution = int32_t(s.yo);
    c.deviceLines = c.outputLines;
    c.deviceBytesPerLine = s.outBytes;
    if (s.threshold) {
        c.deviceComposition = 0;
        c.deviceBits = 1;
    }
    c.step = StepNext;
    return UD_OK;
}

int ScaleStart(StageContext& c)
{
    ScaleState& s = g_scale;
    const uint64_t outLine = uint64_t(s.po) * s.p * s.bytesPerSample;
    bool ok = true;
    if (s.mode == ScaleMode::Enlarge) {
        ok = AllocDataBuffer(s.previous, outLine) && AllocDataBuffer(s.newest, outLine);
    } else if (s.mode == ScaleMode::Reduce) {
        uint64_t samples = uint64_t(s.xo > s.xi ? s.po : s.pi) * s.p;
        ok = AllocDataBuffer(s.accumulator, samples * sizeof(uint32_t)) &&
             AllocDataBuffer(s.line, s.xo > s.xi ? outLine : s.inBytes) && AllocDataBuffer(s.spare, s.inBytes);
    }
    if (ok && s.threshold)
        ok = AllocDataBuffer(s.thresholdLine, s.po);
    if (!ok) {
        FreeScaleBuffers();
        g_error.errorCode = 1;
        return UD_NO_MEMORY;
    }
    c.step = StepNext;
    return UD_OK;
}

void ScaleBlock(StageContext& c)
{
    ScaleState& s = g_scale;
    s.wanted = c.lineCount > 0 ? uint32_t(c.lineCount) : 0;
    if (s.mode == ScaleMode::SameVertical)
        return;
    uint32_t state = s.mode == ScaleMode::Enlarge ? s.phase : s.remainder;
    int64_t inputs = s.pending > 0 ? -1 : 0;
    for (uint32_t made = 0; made < s.wanted; ++inputs)
        made += LineStepper(s.yo, s.yi, state);
    int64_t left = int64_t(s.inLines) - s.consumed;
    if (inputs > left)
        inputs = left;
    c.lineCount = int32_t(inputs < 0 ? 0 : inputs);
}

// The next input line scaled horizontally to the output pixels.
template <typename T>
void ScaleRow(T* out, const T* in)
{
    ScaleState& s = g_scale;
    if (s.xi < s.xo)
        InterpolateRow(out, s.xo, s.po, in, s.xi, s.pi, s.p);
    else
        AreaReduceRow(out, s.xo, s.po, in, s.xi, s.pi, s.p);
}

template <typename T>
void ScaleProduce(StageContext& c)
{
    ScaleState& s = g_scale;
    const uint8_t* input = c.data;
    const uint32_t inputLines = s.inBytes && c.byteCount > 0 ? uint32_t(c.byteCount) / s.inBytes : 0;
    uint32_t used = 0;
    uint8_t* const start = c.callerBuffer;
    uint8_t* position = start;
    uint32_t made = 0;
    const uint32_t outSamples = s.po * s.p;
    while (made < s.wanted) {
        const bool haveInput = used < inputLines;
        const uint8_t* in = haveInput ? input + uint64_t(used) * s.inBytes : nullptr;
        uint8_t* target = s.threshold ? s.thresholdLine.data : position;
        uint32_t k = 0;
        if (s.mode == ScaleMode::Enlarge) {
            if (s.pending == 0) {
                if (!haveInput && s.consumed < s.inLines)
                    break;
                std::swap(s.previous, s.newest);
                uint32_t copy = s.phase;
                s.pending = LineStepper(s.yo, s.yi, copy);
                if (haveInput) {
                    ScaleRow(As<T>(s.newest.data), reinterpret_cast<const T*>(in));
                    ++used, ++s.consumed;
                } else {
                    std::memcpy(s.newest.data, s.previous.data, outSamples * sizeof(T));
                }
            }
            uint32_t count = s.wanted - made < s.pending ? s.wanted - made : s.pending;
            if (s.threshold && count > 1)
                count = 1;
            k = InterpolateLines(As<T>(target), s.outBytes / sizeof(T), s.yo, s.po, As<T>(s.previous.data),
                                 As<T>(s.newest.data), s.yi, s.phase, count, s.p);
            s.pending -= count;
        } else if (s.mode == ScaleMode::Reduce) {
            if (!haveInput && s.consumed < s.inLines)
                break;
            if (haveInput) {
                ++used, ++s.consumed;
                if (s.consumed == s.inLines)
                    std::memcpy(s.spare.data, in, s.inBytes);
            } else {
                in = s.spare.data;
            }
            const T* row = reinterpret_cast<const T*>(in);
            uint32_t xi = s.xi, pi = s.pi;
            if (s.xi < s.xo) {
                InterpolateRow(As<T>(s.line.data), s.xo, s.po, row, s.xi, s.pi, s.p);
                row = As<T>(s.line.data);
                xi = s.xo, pi = s.po;
            }
            k = uint32_t(AreaReduce(As<T>(target), s.xo, s.yo, s.po, row, xi, s.yi, pi, s.bits, s.p,
                                    As<uint32_t>(s.accumulator.data), s.remainder));
        } else {
            if (!haveInput)
                break;
            AreaReduceRow(As<T>(target), s.xo, s.po, reinterpret_cast<const T*>(in), s.xi, s.pi, s.p);
            ++used, ++s.consumed;
            k = 1;
        }
        if (k > 0) {
            if (s.threshold)
                ThresholdPack(position, s.thresholdLine.data, s.po, s.level);
            position += uint64_t(k) * s.outBytes;
            made += k;
        }
    }
    s.wanted -= made;
    c.data = start;
    c.byteCount = int32_t(made * s.outBytes);
    c.step = StepNext;
}

}  // namespace

template <typename T>
void InterpolateRow(T* out, uint32_t xo, uint32_t po, const T* in, uint32_t xi, uint32_t pi, uint32_t p)
{
    for (uint32_t c = 0; c < p; ++c) {
        uint32_t e = xo + xi / 2;
        uint32_t f = in[c];
        uint32_t d = f;
        uint32_t j = 0;
        for (uint32_t k = 0; k < po; ++k) {
            if (e >= xo) {
                ++j;
                e -= xo;
                d = f;
                if (j < pi)
                    f = in[j * p + c];
            }
            out[k * p + c] = T((uint64_t(f) * e + uint64_t(d) * (xo - e)) / xo);
            e += xi;
        }
    }
}

template <typename T>
void AreaReduceRow(T* out, uint32_t xo, uint32_t po, const T* in, uint32_t xi, uint32_t pi, uint32_t p)
{
    for (uint32_t c = 0; c < p; ++c) {
        uint64_t sum = 0, partial = 0;
        uint32_t n = 0;
        for (uint32_t k = 0; k < po;) {
            uint64_t x = in[LastIndex(n++, pi) * p + c];
            sum += xo;
            if (sum < xi) {
                partial += xo * x;
                continue;
            }
            out[k++ * p + c] = T((partial + x * (xo - (sum - xi))) / xi);
            partial = x * (sum - xi);
            sum -= xi;
        }
    }
}

template <typename T>
int AreaReduce(T* out, uint32_t xo, uint32_t yo, uint32_t po, const T* in, uint32_t xi, uint32_t yi, uint32_t pi,
               uint32_t bits, uint32_t p, uint32_t* accumulator, uint32_t& remainder)
{
    if (2 * xo == xi && 2 * yo == yi) {
        // Half in both directions: sums of 2 x 2 blocks.
        uint32_t pairs = pi / 2;
        for (uint32_t k = 0; k < pairs; ++k)
            for (uint32_t c = 0; c < p; ++c)
                accumulator[k * p + c] += uint32_t(in[2 * k * p + c]) + in[(2 * k + 1) * p + c];
        if (remainder == 0) {
            remainder = yo;
            return 0;
        }
        remainder = 0;
        for (uint32_t k = 0; k < po; ++k)
            for (uint32_t c = 0; c < p; ++c)
                out[k * p + c] = T(accumulator[LastIndex(k, pairs ? pairs : 1) * p + c] >> 2);
        std::memset(accumulator, 0, sizeof(uint32_t) * (pairs ? pairs : 1) * p);
        return 1;
    }
    const uint32_t samples = pi * p;
    if (remainder + yo < yi) {
        for (uint32_t i = 0; i < samples; ++i)
            accumulator[i] += yo * in[i];
        remainder += yo;
        return 0;
    }
    const uint32_t u = yi - remainder;
    remainder = remainder + yo - yi;
    if (xo == xi) {
        for (uint32_t k = 0; k < po; ++k)
            for (uint32_t c = 0; c < p; ++c) {
                uint32_t i = LastIndex(k, pi) * p + c;
                out[k * p + c] = T((uint64_t(in[i]) * u + accumulator[i]) / yi);
            }
    } else {
        // Deep samples are summed at 6 bits so that the sums stay in range.
        const uint32_t shift = sizeof(T) == 2 && bits > 6 ? bits - 6 : 0;
        const uint64_t divisor = uint64_t(xi) * yi;
        for (uint32_t c = 0; c < p; ++c) {
            uint64_t sum = 0, partial = 0;
            uint32_t n = 0;
            for (uint32_t k = 0; k < po;) {
                uint32_t i = LastIndex(n++, pi) * p + c;
                uint64_t v = (uint64_t(in[i]) * u + accumulator[i]) >> shift;
                sum += xo;
                if (sum < xi) {
                    partial += xo * v;
                    continue;
                }
                out[k++ * p + c] = T(((partial + v * (xo - (sum - xi))) / divisor) << shift);
                partial = v * (sum - xi);
                sum -= xi;
            }
        }
    }
    for (uint32_t i = 0; i < samples; ++i)
        accumulator[i] = in[i] * remainder;
    return 1;
}

template <typename T>
uint32_t InterpolateLines(T* out, uint32_t stride, uint32_t yo, uint32_t po, const T* previous, const T* newest,
                          uint32_t yi, uint32_t& phase, uint32_t count, uint32_t p)
{
    uint32_t written = 0;
    const uint32_t samples = po * p;
    while (written < count && phase < yo) {
        for (uint32_t i = 0; i < samples; ++i)
            out[i] = T((uint64_t(newest[i]) * phase + uint64_t(previous[i]) * (yo - phase)) / yo);
        out += stride;
        phase += yi;
        ++written;
    }
    if (phase >= yo)
        phase -= yo;
    return written;
}

uint32_t LineStepper(uint32_t yo, uint32_t yi, uint32_t& state)
{
    if (yo < yi) {
        state += yo;
        if (state >= yi) {
            state -= yi;
            return 1;
        }
        return 0;
    }
    uint32_t count = 0;
    while (state < yo) {
        state += yi;
        ++count;
    }
    state -= yo;
    return count;
}

void ThresholdPack(uint8_t* out, const uint8_t* in, uint32_t n, int32_t level)
{
    for (uint32_t b = 0; b < n / 8; ++b) {
        uint8_t byte = 0;
        for (uint32_t bit = 0; bit < 8; ++bit) {
            if (int32_t(in[b * 8 + bit]) > level)
                byte = uint8_t(byte | 0x80 >> bit);
        }
        out[b] = byte;
    }
}

int ScaleStage(int32_t handle, StageContext& c)
{
    g_error.stage = kStageScale;
    int result = UD_OK;
    switch (c.phase) {
    case PhaseInit:
        result = ScaleInit(c);
        break;
    case PhaseStart:
        result = ScaleStart(c);
        break;
    case PhaseBlock:
        ScaleBlock(c);
        break;
    case PhaseProduce:
        if (g_scale.bytesPerSample == 2)
            ScaleProduce<uint16_t>(c);
        else
            ScaleProduce<uint8_t>(c);
        break;
    case PhaseEnd:
        FreeScaleBuffers();
        c.step = StepNext;
        break;
    }
    if (result == UD_OK)
        g_error.stage = 0;
    return result;
}

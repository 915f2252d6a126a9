// Inversion, neighbourhood filters and deep-sample smoothing.
#include "filter_stages.h"

#include <cstring>

#include "../api/driver_state.h"

namespace {

// Runs per-sample passes over blocks of scan lines: a byte complement, and weighted sums over a
// sliding window of three or five lines. Each stage is called once per phase: init records the
// line layout, start settles where output goes and allocates any window, produce transforms the
// received lines. State lives in file-level objects between calls, so a window carries on from one
// block to the next and the phases must come in that order.
constexpr int32_t kErrorNoMemory = 1;
constexpr int32_t kErrorBiLevel = 146;
constexpr uint16_t kStageNeighbourFilter = 11;
constexpr uint16_t kStageDepthExpand = 12;

// Depth the scanner scans at under the emulation, and depth of the mean.
constexpr uint32_t kScannedDepth = 12;
constexpr uint32_t kMeanDepth = 14;

int g_stageSimdHighest = kSimdAvx2;

WindowStage g_filter;
WindowStage g_depth;

struct InvertState {
    StageOutput output;
    uint32_t lineBytes = 0;
};

InvertState g_invert;

// Samples are at most 16 bits: every sum and product here fits 32 bits.
int32_t NeighbourFilter(uint32_t code, uint32_t strength, int32_t c, int32_t u, int32_t l, int32_t r, int32_t d)
{
    // The weights in cases 2 to 5 add up to the divisor, so flat areas keep their value. The
    // sharpening cases can leave the sample range and rely on the caller's clamp: with c 100 and
    // all neighbours 40, case 4 gives (1600 - 160) / 12 = 120.
    switch (code) {
    case 2:
        return (u + l + r + d + 4 * c) >> 3;
    case 3:
        return (u + l + r + d) >> 2;
    case 4:
        return (16 * c - u - l - r - d) / 12;
    case 5:
        return (12 * c - u - l - r - d) / 8;
    case 6:
        return UnsharpMask(strength, c, u, l, r, d);
    default:
        return c;
    }
}

} // namespace

int WindowStage::Init(StageContext* c, uint16_t stage)
{
    // Set before the check so that a refusal leaves the stage code beside the error code; success
    // clears it again.
    g_error.stage = stage;
    int result = RefuseBiLevel(c);
    if (result != UD_OK)
        return result;
    format = SampleFormat::Of(c);
    g_error.stage = 0;
    return UD_OK;
}

int WindowStage::Start(StageContext* c, uint32_t width, uint16_t stage)
{
    g_error.stage = stage;
    output.Claim(c);
    // Uses the format recorded by Init, which must therefore have run first.
    if (!window.Allocate(width, format)) {
        g_error.errorCode = kErrorNoMemory;
        return UD_NO_MEMORY;
    }
    g_error.stage = 0;
    return UD_OK;
}

SampleFormat SampleFormat::Of(const StageContext* c)
{
    SampleFormat f;
    f.bits = static_cast<uint32_t>(c->deviceBits);
    f.bytesPerSample = f.bits > 8 ? 2 : 1;
    // Composition 6 carries three interleaved samples per pixel: at 16 bits that is 6 bytes, so a
    // 600-byte line holds 100 pixels.
    f.samplesPerPixel = c->deviceComposition == 6 ? 3 : 1;
    f.bytesPerPixel = f.bytesPerSample * f.samplesPerPixel;
    f.lineBytes = c->deviceBytesPerLine;
    f.pixels = f.lineBytes / f.bytesPerPixel;
    return f;
}

bool LineWindow::Allocate(uint32_t width, const SampleFormat& format)
{
    // Releases buffers from an earlier scan before the slots are filled again. The width must be
    // odd for a true centre and at most 5, the number of slots.
    Free();
    width_ = width;
    margin_ = (width - 1) / 2;
    centre_ = margin_;
    format_ = format;
    // Both margins together add width - 1 pixels: width 5 with 3-byte pixels and 300-byte lines
    // needs 312 bytes.
    paddedBytes_ = (width - 1) * format.bytesPerPixel + format.lineBytes;
    for (uint32_t i = 0; i < width_; ++i) {
        if (!AllocDataBuffer(&slots_[i], paddedBytes_)) {
            Free();
            return false;
        }
        order_[i] = i;
    }
    primed_ = false;
    return true;
}

void LineWindow::Free()
{
    for (DataBuffer& slot : slots_)
        FreeDataBuffer(&slot);
    primed_ = false;
}

void LineWindow::PadLine(uint8_t* padded, const uint8_t* line) const
{
    const uint32_t bpp = format_.bytesPerPixel;
    std::memcpy(padded + margin_ * bpp, line, format_.lineBytes);
    const uint8_t* last = line + format_.lineBytes - bpp;
    for (uint32_t m = 0; m < margin_; ++m) {
        std::memcpy(padded + m * bpp, line, bpp);
        std::memcpy(padded + margin_ * bpp + format_.lineBytes + m * bpp, last, bpp);
    }
}

void LineWindow::Push(const uint8_t* line)
{
    const uint32_t newest = width_ - 1;
    if (!primed_ && line) {
        // The first line of the scan stands in for the lines before it.
        PadLine(slots_[order_[newest]].data, line);
        // Slot 0 of the order is left out because the rotation below refills it at once.
        for (uint32_t i = 1; i + 1 < width_; ++i)
            std::memcpy(slots_[order_[i]].data, slots_[order_[newest]].data, paddedBytes_);
        primed_ = true;
    }
    // Only the indices rotate; the oldest buffer is overwritten with the new line. The centre
    // therefore trails the newest line by the margin.
    const uint32_t reused = order_[0];
    for (uint32_t i = 0; i < newest; ++i)
        order_[i] = order_[i + 1];
    order_[newest] = reused;
    if (line)
        PadLine(slots_[reused].data, line);
    else
        std::memcpy(slots_[reused].data, slots_[order_[newest - 1]].data, paddedBytes_);
}

void StageOutput::Claim(StageContext* c)
{
    // The first stage to start while the output is free gets the caller's buffer; later ones find
    // the flag set and work in place.
    claimed_ = !c->outputClaimed;
    if (claimed_)
        c->outputClaimed = 1;
}

uint8_t* StageOutput::Line(StageContext* c, uint32_t index, uint32_t lineBytes) const
{
    // Writing in place works for window stages because Push has already copied the input line.
    return (claimed_ ? c->callerBuffer : c->data) + uint64_t(index) * lineBytes;
}

void StageOutput::Finish(StageContext* c, uint32_t lines, uint32_t lineBytes) const
{
    // Later stages then read their input from the caller's buffer.
    if (claimed_)
        c->data = c->callerBuffer;
    c->byteCount = static_cast<int32_t>(lines * lineBytes);
    c->step = StepNext;
}

int32_t UnsharpMask(uint32_t strength, int32_t c, int32_t u, int32_t l, int32_t r, int32_t d)
{
    // The signed cast keeps a negative difference negative, and multiplying before dividing keeps
    // precision: strength 50, c 100 and a mean of 60 give 100 + 2000 / 100 = 120.
    return c + static_cast<int32_t>(strength) * (c - ((u + l + r + d) >> 2)) / 100;
}

int StageSimdLevel()
{
#if defined(__i386__) || defined(__x86_64__)
    // The processor is queried once; the cap is applied on every call, so it can lower the level
    // but not raise it above the hardware's.
    static const int has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? kSimdAvx2 : __builtin_cpu_supports("sse2") ? kSimdSse2 : kSimdNone;
    }();
    return has < g_stageSimdHighest ? has : g_stageSimdHighest;
#else
    return kSimdNone;
#endif
}

bool StageSimd()
{
    return StageSimdLevel() >= kSimdSse2;
}

void SetStageSimd(bool allowed)
{
    g_stageSimdHighest = allowed ? kSimdAvx2 : kSimdNone;
}

void SetStageSimdLevel(int highest)
{
    g_stageSimdHighest = highest;
}

int RefuseBiLevel(const StageContext* c)
{
    if (c->deviceComposition == 0 || c->deviceComposition == 1) {
        // Sets just the error code; the stage code is the caller's job.
        g_error.errorCode = kErrorBiLevel;
        return UD_REFUSED;
    }
    return UD_OK;
}

int InvertStage(StageContext* c)
{
    switch (c->phase) {
    case PhaseInit:
        g_invert.lineBytes = c->deviceBytesPerLine;
        break;
    case PhaseStart:
        g_invert.output.Claim(c);
        break;
    case PhaseProduce: {
        const uint32_t lineBytes = g_invert.lineBytes;
        // A zero line length yields no lines instead of a division by zero, and a trailing partial
        // line is dropped.
        const uint32_t lines = lineBytes ? static_cast<uint32_t>(c->byteCount) / lineBytes : 0;
        // Complementing every byte inverts 16-bit samples and line-art bits alike.
        for (uint32_t i = 0; i < lines; ++i) {
            const uint8_t* in = c->data + uint64_t(i) * lineBytes;
            uint8_t* out = g_invert.output.Line(c, i, lineBytes);
            for (uint32_t b = 0; b < lineBytes; ++b)
                out[b] = static_cast<uint8_t>(255 - in[b]);
        }
        g_invert.output.Finish(c, lines, lineBytes);
        break;
    }
    default:
        break;
    }
    return UD_OK;
}

int NeighbourFilterStage(StageContext* c)
{
    const uint32_t code = c->filterCode;
    const uint32_t strength = c->filterStrength;
    // Three lines suffice, as the taps reach one line up and down.
    return g_filter.Run(c, 3, kStageNeighbourFilter, [&](const auto& t) {
        return NeighbourFilter(code, strength, t.Centre(), t.Up(), t.Left(), t.Right(), t.Down());
    });
}

int DepthExpandStage(StageContext* c)
{
    constexpr uint32_t down = 16 - kScannedDepth;
    // The ring weights 8 and 4 plus 52 total 64, hence the 6; the unsigned arithmetic wraps and
    // comes back to 4.
    constexpr uint32_t mean = kScannedDepth - kMeanDepth + 6;
    constexpr uint32_t up = 16 - kMeanDepth;
    return g_depth.Run(c, 5, kStageDepthExpand, [&](const auto& t) {
        // A flat area of 1600 gives 800 + 400 + 5200 = 6400, shifted to 400 and then back up to
        // 1600.
        const uint32_t sum = (t.RingTwo() >> down) + (t.RingOne() >> down) + 52 * (t.Centre() >> down);
        return static_cast<int32_t>((sum >> mean) << up);
    });
}

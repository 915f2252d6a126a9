// Stages that change sample values without changing the geometry:
// inversion, the neighbourhood filters and deep-sample smoothing; and the
// line window that the neighbourhood and descreen stages share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "../api/kemra32.h"

#include "read_pipeline.h"

int InvertStage(StageContext* context);
int NeighbourFilterStage(StageContext* context);
int DepthExpandStage(StageContext* context);

// Sample layout of the data a stage receives.
struct SampleFormat {
    uint32_t bits = 8;
    uint32_t bytesPerSample = 1;
    uint32_t samplesPerPixel = 1;
    uint32_t bytesPerPixel = 1;
    uint32_t lineBytes = 0;
    uint32_t pixels = 0;

    static SampleFormat Of(const StageContext* context);
    uint32_t Maximum() const { return bytesPerSample == 2 ? 65535u : 255u; }
};

// W padded line buffers; the middle one is the centre of the output line.
// Each line starts (W - 1) / 2 pixels in, the margins repeating its first
// and last pixel. Lines before the first repeat the first.
class LineWindow {
public:
    bool Allocate(uint32_t width, const SampleFormat& format);
    void Free();
    // Lines on each side of the centre.
    int Reach() const { return static_cast<int>(margin_); }
    // Rotates the window and pads `line` (or, when null, the previous newest
    // line again) into the newest slot.
    void Push(const uint8_t* line);
    // Start of the line dy lines from the centre (its first pixel; the
    // margins lie before and after it).
    const uint8_t* Row(int dy) const
    {
        return slots_[order_[centre_ + dy]].data + margin_ * format_.bytesPerPixel;
    }

private:
    void PadLine(uint8_t* padded, const uint8_t* line) const;

    uint32_t width_ = 0;
    uint32_t margin_ = 0;
    uint32_t centre_ = 0;
    uint32_t paddedBytes_ = 0;
    SampleFormat format_;
    DataBuffer slots_[5];
    uint32_t order_[5] = {};   // oldest first
    bool primed_ = false;
};

// Where a value-changing stage writes: the caller's buffer when it claimed
// the output, else over the lines it received. After the pass the context's
// data and byte count describe the written lines.
class StageOutput {
public:
    void Claim(StageContext* context);
    uint8_t* Line(StageContext* context, uint32_t index, uint32_t lineBytes) const;
    void Finish(StageContext* context, uint32_t lines, uint32_t lineBytes) const;
    bool Claimed() const { return claimed_; }

private:
    bool claimed_ = false;
};

// c + s * (c - mean of the four neighbours) / 100 (s in percent, at most
// 700; samples of at most 16 bits); the caller clamps.
int32_t UnsharpMask(uint32_t strength, int32_t c, int32_t u, int32_t l, int32_t r, int32_t d);

// Whether the stages take their SSE2 rows (where the processor has SSE2);
// tests turn them off to compare with the plain code.
bool StageSimd();
void SetStageSimd(bool allowed);

// The widest instructions the stages use: 0 none, SSE2 rows, AVX2 parts of
// them; the processor's own, or lower as a test sets it (SetStageSimd
// allows all or none).
enum StageSimdLevels { kSimdNone = 0, kSimdSse2 = 1, kSimdAvx2 = 2 };
int StageSimdLevel();
void SetStageSimdLevel(int highest);

// Error 146, result 1 for line art and halftone input.
int RefuseBiLevel(const StageContext* context);

// The samples around sample i of the centre line (same channel, offsets in
// whole pixels). Two-byte samples are little-endian, as the host reads them.
template <typename T>
struct WindowTaps {
    WindowTaps(const LineWindow& window, uint32_t samplesPerPixel) : stride(static_cast<int32_t>(samplesPerPixel))
    {
        for (int dy = -2; dy <= 2; ++dy)
            rows[dy + 2] = reinterpret_cast<const T*>(window.Row(dy < -window.Reach() || dy > window.Reach() ? 0 : dy));
    }
    uint32_t At(int dx, int dy) const { return rows[dy + 2][i + dx * stride]; }
    uint32_t Centre() const { return At(0, 0); }
    uint32_t Up() const { return At(0, -1); }
    uint32_t Down() const { return At(0, 1); }
    uint32_t Left() const { return At(-1, 0); }
    uint32_t Right() const { return At(1, 0); }
    // The four taps at distance 1, and the eight at distance 2 (two lines or
    // pixels away, and the diagonal neighbours).
    uint32_t RingOne() const { return Up() + Down() + Left() + Right(); }
    uint32_t RingTwo() const
    {
        return At(0, -2) + At(0, 2) + At(-2, 0) + At(2, 0) + At(-1, -1) + At(1, -1) + At(-1, 1) + At(1, 1);
    }

    const T* rows[5];
    int32_t stride;
    int32_t i = 0;
};

// A stage that computes each output sample from a window of input lines
// around it: one output line per input line.
struct WindowStage {
    SampleFormat format;
    StageOutput output;
    LineWindow window;

    // Records the format; refuses bi-level input (the stage code goes into
    // the error state meanwhile).
    int Init(StageContext* context, uint16_t stage);
    // Claims the output when free and allocates a window of `width` lines.
    int Start(StageContext* context, uint32_t width, uint16_t stage);

    // One call of the stage: records the format, allocates a window of
    // `width` lines, produces through it or frees it, by the phase.
    // fastRow(taps, out, samples), for 8-bit samples, computes a leading
    // part of a line as compute would and answers how many samples it did.
    template <typename Compute, typename FastRow = std::nullptr_t>
    int Run(StageContext* c, uint32_t width, uint16_t stage, Compute compute, FastRow fastRow = nullptr)
    {
        switch (c->phase) {
        case PhaseInit:
            return Init(c, stage);
        case PhaseStart:
            return Start(c, width, stage);
        case PhaseProduce:
            Produce(c, compute, fastRow);
            return UD_OK;
        case PhaseEnd:
            window.Free();
            return UD_OK;
        default:
            return UD_OK;
        }
    }

    // Runs compute(taps) for every sample of every received line, with the
    // window moved on by that line; the result is clamped to the depth.
    template <typename Compute, typename FastRow = std::nullptr_t>
    void Produce(StageContext* c, Compute compute, FastRow fastRow = nullptr)
    {
        if (format.bytesPerSample == 2)
            ProduceAs<uint16_t>(c, compute, nullptr);
        else
            ProduceAs<uint8_t>(c, compute, fastRow);
    }

private:
    template <typename T, typename Compute, typename FastRow>
    void ProduceAs(StageContext* c, Compute compute, FastRow fastRow)
    {
        const SampleFormat& f = format;
        const uint32_t lines = f.lineBytes ? static_cast<uint32_t>(c->byteCount) / f.lineBytes : 0;
        const uint32_t samples = f.pixels * f.samplesPerPixel;
        const int32_t top = static_cast<int32_t>(f.Maximum());
        for (uint32_t line = 0; line < lines; ++line) {
            window.Push(c->data + uint64_t(line) * f.lineBytes);
            WindowTaps<T> taps(window, f.samplesPerPixel);
            T* out = reinterpret_cast<T*>(output.Line(c, line, f.lineBytes));
            uint32_t i = 0;
            if constexpr (!std::is_same_v<FastRow, std::nullptr_t>) {
                if (StageSimd())
                    i = fastRow(taps, out, samples);
            }
            for (; i < samples; ++i) {
                taps.i = static_cast<int32_t>(i);
                const int32_t v = compute(taps);
                out[i] = static_cast<T>(v < 0 ? 0 : v > top ? top : v);
            }
        }
        output.Finish(c, lines, f.lineBytes);
    }
};

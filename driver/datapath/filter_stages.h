// Stages that change sample values without changing the geometry:
// inversion, the neighbourhood filters and deep-sample smoothing; and the
// line window that the neighbourhood and descreen stages share.
#pragma once

#include <cstdint>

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
    uint32_t Sample(const uint8_t* at) const;
    void Store(uint8_t* at, int64_t value) const;   // clamped to the depth
    uint32_t Maximum() const { return bytesPerSample == 2 ? 65535u : 255u; }
};

// W padded line buffers; the middle one is the centre of the output line.
// Each line starts (W - 1) / 2 pixels in, the margins repeating its first
// and last pixel. Lines before the first repeat the first.
class LineWindow {
public:
    bool Allocate(uint32_t width, const SampleFormat& format);
    void Free();
    // Rotates the window and pads `line` (or, when null, the previous newest
    // line again) into the newest slot.
    void Push(const uint8_t* line);
    // Sample of channel ch at pixel x + dx of the line dy from the centre.
    uint32_t Tap(uint32_t x, uint32_t ch, int dx, int dy) const
    {
        const uint8_t* row = slots_[order_[centre_ + dy]].data;
        return format_.Sample(row + (int64_t(x) + margin_ + dx) * format_.bytesPerPixel + ch * format_.bytesPerSample);
    }
    // Sum of the 12 taps around the centre within distance 2 (the diamond of
    // 13 less its centre), and of the 4 at distance 1.
    uint32_t RingOne(uint32_t x, uint32_t ch) const;
    uint32_t RingTwo(uint32_t x, uint32_t ch) const;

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

// c + s * (c - mean of the four neighbours) / 100 (s in percent); the caller
// clamps.
int64_t UnsharpMask(uint32_t strength, int64_t c, int64_t u, int64_t l, int64_t r, int64_t d);

// Error 146, result 1 for line art and halftone input.
int RefuseBiLevel(const StageContext* context);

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

    // Runs compute(x, channel) for every sample of every received line, with
    // the window moved on by that line.
    template <typename Compute>
    void Produce(StageContext* c, Compute compute)
    {
        const SampleFormat& f = format;
        const uint32_t lines = f.lineBytes ? static_cast<uint32_t>(c->byteCount) / f.lineBytes : 0;
        for (uint32_t i = 0; i < lines; ++i) {
            window.Push(c->data + uint64_t(i) * f.lineBytes);
            uint8_t* out = output.Line(c, i, f.lineBytes);
            for (uint32_t x = 0; x < f.pixels; ++x) {
                for (uint32_t ch = 0; ch < f.samplesPerPixel; ++ch)
                    f.Store(out + x * f.bytesPerPixel + ch * f.bytesPerSample, compute(x, ch));
            }
        }
        output.Finish(c, lines, f.lineBytes);
    }
};

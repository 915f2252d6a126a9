// Image size computation: device and output line sizes of a window, counted
// the way the scanner steps its optics.
#include "device_model.h"

#include <cmath>
#include <cstddef>

#include "../api/driver_config.h"
#include "../api/driver_state.h"
#include "../api/support.h"

namespace {

// Computes bytes per line and line counts for a scan window, both as the device delivers them and
// as the caller receives them. ComputeImageSize validates a local copy of the request, picks the
// optical figures for the lens and calls CountScanSteps once per axis. That function counts whole
// inches directly and passes the remainder to Kept, which counts the surviving steps in a pattern
// from BuildDropPattern. Kept reports a failed allocation only through g_patternFailed, so the
// flag is cleared before the counts and tested before the reply is written.
constexpr int32_t kErrorImageSize = 5;
constexpr int32_t kErrorNoMemory = 1;
constexpr uint8_t kAlignEven = 1;
constexpr uint8_t kAlignFour = 2;
constexpr uint8_t kAlternativeLens = 2;
constexpr char kUseAverageDataKey[] = "UseAverageData";
constexpr char kAverageCountKey[] = "AverageCount";

// Set when a drop pattern could not be allocated during a computation.
bool g_patternFailed = false;

// Positions 1..n of a cycle of E steps that survive at `dpi`.
uint32_t Kept(uint32_t cycle, uint32_t dpi, uint32_t n)
{
    if (n == 0)
        return 0;
    // The size follows the cycle and not n, because BuildDropPattern may mark a position beyond n.
    // Entry 0 is unused.
    auto* pattern = static_cast<uint8_t*>(GlobalBlockAllocLocked(cycle + 2, 0x0100));
    if (!pattern) {
        g_patternFailed = true;
        return 0;
    }
    BuildDropPattern(pattern, n, dpi, cycle);
    uint32_t kept = 0;
    for (uint32_t i = 1; i <= n; ++i)
        kept += pattern[i];
    GlobalBlockFreeLocked(pattern);
    return kept;
}

uint32_t CutTo(uint32_t value, uint32_t multiple)
{
    // The multiple must not be 0. Cutting 1003 to a multiple of 4 gives 1000.
    return value - value % multiple;
}

// Model 84 counts whole hundredths of an inch plus one base unit.
uint32_t HundredthsPlusOne(uint32_t length, uint32_t unit)
{
    // Example: length 1507 with unit 1200 gives 125 whole hundredths, which is 1500 units, and the
    // added one makes 1501. The unit must not be 0.
    double hundredths = std::floor(static_cast<double>(length) / unit * 100);
    return static_cast<uint32_t>(std::floor(hundredths / 100 * unit + 1));
}

} // namespace

void BuildDropPattern(uint8_t* pattern, uint32_t n, uint32_t dpi, uint32_t cycle)
{
    for (uint32_t i = 1; i <= n; ++i)
        pattern[i] = 1;
    if (dpi >= cycle)
        return;
    // Spreads the dropped steps evenly over the cycle. With cycle 600 and dpi 400, 200 steps go,
    // at positions 3, 6, 9 and so on. For n = 100 the loop ends after marking 102, so 67 of the
    // first 100 remain.
    const uint32_t dropped = cycle - dpi;
    for (uint32_t k = 1; k <= dropped; ++k) {
        uint64_t position = static_cast<uint64_t>(cycle) * k / dropped;
        if (position <= cycle)
            pattern[position] = 0;
        if (position >= n)
            break;
    }
}

uint16_t CountScanSteps(uint32_t length, uint32_t dpi, uint32_t unit, uint32_t a, uint32_t maxX, uint32_t maxY,
                        uint32_t u, uint32_t model, bool horizontal)
{
    if (length == 0 || unit == 0)
        return 0;
    // Example: length 2700, unit 1200, dpi 400 and a = 600 give 2 inches and a rest of 300. The
    // rest is 150 steps of the cycle, of which 100 are kept, so the count is 800 + 100 = 900.
    const uint32_t inches = length / unit;
    const uint32_t rest = length % unit;
    if ((model == 37 || model == 43) && horizontal) {
        // Above the step base the extra steps run as a cycle of their own.
        uint32_t extra = dpi > a ? dpi - a : 0;
        uint32_t r = dpi > a ? a : dpi;
        uint32_t part = static_cast<uint32_t>(static_cast<uint64_t>(a) * rest / unit);
        uint64_t count = static_cast<uint64_t>(inches) * r + Kept(a, r, part);
        if (extra > 0)
            count += static_cast<uint64_t>(inches) * extra + Kept(a, extra, part);
        return static_cast<uint16_t>(count);
    }
    // The smallest base that still reaches dpi sets the cycle. For model 39 with a = 600, a
    // vertical 300 runs in a cycle of 300 and drops nothing, 400 runs in 600, and 900 runs in
    // maxY.
    uint32_t cycle;
    if (horizontal)
        cycle = dpi > a ? maxX : a;
    else if (model == 39 || model == 41)
        cycle = a / 2 >= dpi ? a / 2 : (dpi > a ? maxY : a);
    else
        cycle = u >= dpi ? u : (dpi > a ? maxY : a);
    // The rest is smaller than the unit, so part stays below the cycle and within the pattern that
    // Kept allocates.
    uint32_t part = static_cast<uint32_t>(static_cast<uint64_t>(rest) * cycle / unit);
    return static_cast<uint16_t>(static_cast<uint64_t>(inches) * dpi + Kept(cycle, dpi, part));
}

uint16_t WindowDescriptorLength(uint32_t modelCode)
{
    return 68;
}

int ComputeImageSize(UdImageSizeRequest* callerRequest, UdImageSize* reply)
{
    UdImageSizeRequest request;
    CopyFromCallerRecord(&request, sizeof request, callerRequest);
    const uint8_t composition = request.composition;
    uint8_t& bits = request.bitsPerSample;
    const uint8_t alignment = request.alignment;
    const uint16_t x = request.xResolution;
    const uint16_t y = request.yResolution;
    const uint16_t left = request.left;
    const uint16_t top = request.top;
    const uint16_t right = request.right;
    const uint16_t bottom = request.bottom;
    const uint8_t lens = request.lens;

    if (left >= right || top >= bottom || x == 0 || y == 0 || (composition >= 2 && bits < 8)) {
        g_error.errorCode = kErrorImageSize;
        return UD_REFUSED;
    }
    if (composition <= 1) {
        // Forcing the depth to 1 also keeps sampleBits from being 0 in the division below,
        // whatever depth the caller sent for line art or halftone.
        bits = 1;
        // The caller's record learns the depth line art is counted at.
        if (callerRequest->size > static_cast<int32_t>(offsetof(UdImageSizeRequest, bitsPerSample)))
            callerRequest->bitsPerSample = 1;
    }

    const UdDeviceAbilities& abilities = g_model.abilities;
    const uint32_t model = g_model.modelCode;
    const uint32_t unit = abilities.areaUnit;
    // Both edges belong to the window: 0 to 2549 is 2550 units.
    uint32_t width = static_cast<uint32_t>(right) - left + 1;
    uint32_t height = static_cast<uint32_t>(bottom) - top + 1;
    if (model == 84 && unit != 0) {
        width = HundredthsPlusOne(width, unit);
        height = HundredthsPlusOne(height, unit);
    }

    const uint32_t sampleBits = bits < 8 ? bits : 8;
    const uint32_t perByte = 8 / sampleBits;
    uint32_t a = abilities.baseOpticalResolution;
    uint32_t u = a;
    uint32_t maxX = abilities.opticalX;
    uint32_t maxY = abilities.opticalY;
    if (lens == kAlternativeLens) {
        maxX = abilities.altOpticalX;
        maxY = abilities.altOpticalY;
        a = 2 * abilities.baseOpticalResolution;
        // Model 50 keeps the single base for its vertical cycle, so under this lens resolutions up
        // to that base are counted in it and higher ones in a.
        u = model == 50 ? abilities.baseOpticalResolution : a;
    }
    // A device that reports no unit or no optical maximum (or a model whose
    // records were never built) gives nothing to count or interpolate with.
    if (unit == 0 || maxX == 0 || maxY == 0) {
        g_error.errorCode = kErrorImageSize;
        return UD_REFUSED;
    }
    const uint32_t factor = (IsColourComposition(composition) ? 3 : 1) * (bits > 8 ? 2 : 1);

    g_patternFailed = false;
    const bool wider = x > maxX;
    const uint32_t v = wider ? maxX : x;
    // Above the optical maximum, c stays a count of samples, one byte each, even for 1-bit output;
    // packing is left to the output width. For 2 inches at a maximum of 600, a 1-bit request at
    // 600 gives 150 bytes, while one at 1200 gives c = 1200.
    uint32_t c = CountScanSteps(width, v, unit, a, maxX, maxY, u, model, true) / (wider ? 1 : perByte);
    if (IsIeee1394Model(model))
        c = CutTo(c, 4);
    // Cut before the factor is applied, so the rounding is per colour channel and the line still
    // holds whole pixels.
    if (alignment == kAlignEven)
        c = CutTo(c, 2);
    UdImageSize size;
    size.values[0] = c * factor;
    uint32_t output = c;
    if (wider) {
        // Multiplying first, in 64 bits, preserves precision: 1200 samples scaled from 600 to 1200
        // make 2400 pixels, or 300 bytes at 1 bit.
        output = static_cast<uint32_t>(static_cast<uint64_t>(c) * x / maxX / perByte);
        if (alignment == kAlignEven)
            output = CutTo(output, 2);
        else if (alignment == kAlignFour)
            output = CutTo(output, 4);
    }
    size.values[2] = output * factor;

    const bool taller = y > maxY;
    uint32_t lines = CountScanSteps(height, taller ? maxY : y, unit, a, maxX, maxY, u, model, false);
    // The device counts lines at its own maximum and the output count is scaled up from that: 1200
    // lines at 600 become 2400 at 1200.
    uint32_t outputLines = taller ? static_cast<uint32_t>(static_cast<uint64_t>(lines) * y / maxY) : lines;
    if (IsIeee1394Model(model) && DebugSwitchOn(kDebugScan, kUseAverageDataKey)) {
        uint32_t count = static_cast<uint32_t>(DebugIniInt(kDebugWindowSection, kAverageCountKey, 1));
        lines *= count;
        outputLines *= count;
    }
    if (g_patternFailed) {
        // A size computed without its drop pattern would be wrong.
        g_error.errorCode = kErrorNoMemory;
        return UD_NO_MEMORY;
    }
    size.values[1] = lines;
    size.values[3] = outputLines;
    *reply = size;
    return UD_OK;
}

// GET_IMAGE_SIZE and the sizes of the scan set up by SET_PARAMETER.
#include "image_size.h"

#include <cmath>
#include <cstring>
#include <new>

#include "../api/driver_config.h"
#include "../api/driver_state.h"
#include "device_model.h"

namespace {

constexpr int32_t kErrorBadWindow = 5;
constexpr int32_t kErrorNoMemory = 1;
constexpr char kUseAverageDataKey[] = "UseAverageData";
constexpr char kAverageCountKey[] = "AverageCount";
constexpr uint16_t kDescriptorLength = 68;

bool CutsToFour(uint32_t modelCode)
{
    return modelCode == 59 || modelCode == 45;
}

// Model 84 counts its window in whole hundredths of an inch plus one step.
int32_t HundredthsLength(int32_t length, uint32_t unit)
{
    double hundredths = std::floor(static_cast<double>(length) / unit * 100);
    return static_cast<int32_t>(std::floor(hundredths / 100 * unit + 1));
}

// Positions 1..n of a cycle of E steps that survive the drops at r dpi.
bool Kept(uint32_t cycle, uint32_t dpi, uint32_t n, uint32_t* kept)
{
    uint8_t* pattern = new (std::nothrow) uint8_t[cycle + 2];
    if (!pattern)
        return false;
    std::memset(pattern, 0, cycle + 2);
    if (n > cycle)
        n = cycle;
    BuildDropPattern(pattern, n, dpi, cycle);
    uint32_t count = 0;
    for (uint32_t i = 1; i <= n; ++i)
        count += pattern[i];
    delete[] pattern;
    *kept = count;
    return true;
}

UdImageSizeRequest SizeRequestOf(const UdScanParameters& p)
{
    UdImageSizeRequest r = {sizeof r};
    r.selector = p.selector;
    r.composition = p.composition;
    r.bitsPerSample = p.bitsPerSample;
    r.lineAlignment = p.lineAlignment;
    r.xResolution = p.xResolution;
    r.yResolution = p.yResolution;
    r.left = p.left;
    r.top = p.top;
    r.right = p.right;
    r.bottom = p.bottom;
    r.lens = p.lens;
    return r;
}

}  // namespace

void BuildDropPattern(uint8_t* pattern, uint32_t n, uint32_t dpi, uint32_t cycle)
{
    for (uint32_t i = 1; i <= n; ++i)
        pattern[i] = 1;
    if (dpi >= cycle)
        return;
    uint32_t drops = cycle - dpi;
    for (uint32_t k = 1; k <= drops; ++k) {
        uint32_t position = static_cast<uint32_t>(static_cast<uint64_t>(cycle) * k / drops);
        if (position <= cycle)
            pattern[position] = 0;
        if (position >= n)
            break;
    }
}

bool CountScanSteps(uint32_t length, uint32_t dpi, uint32_t unit, uint32_t optical, uint32_t maxHorizontal,
                    uint32_t maxVertical, uint32_t verticalBase, uint32_t modelCode, bool horizontal,
                    uint16_t* count)
{
    *count = 0;
    if (length == 0 || unit == 0)
        return true;
    uint32_t inches = length / unit;
    uint32_t rest = length % unit;
    uint32_t kept = 0;
    if ((modelCode == 37 || modelCode == 43) && horizontal) {
        // These two sample the part above the base resolution as a second pass.
        uint32_t extra = 0;
        if (dpi > optical) {
            extra = dpi - optical;
            dpi = optical;
        }
        uint32_t steps = optical * rest / unit;
        if (!Kept(optical, dpi, steps, &kept))
            return false;
        uint32_t total = inches * dpi + kept;
        if (extra > 0) {
            if (!Kept(optical, extra, steps, &kept))
                return false;
            total += inches * extra + kept;
        }
        *count = static_cast<uint16_t>(total);
        return true;
    }
    uint32_t cycle;
    if (horizontal)
        cycle = dpi > optical ? maxHorizontal : optical;
    else if ((modelCode == 39 || modelCode == 41) && optical / 2 >= dpi)
        cycle = optical / 2;
    else if (modelCode != 39 && modelCode != 41 && verticalBase >= dpi)
        cycle = verticalBase;
    else
        cycle = dpi > optical ? maxVertical : optical;
    uint32_t steps = static_cast<uint32_t>(static_cast<uint64_t>(rest) * cycle / unit);
    if (!Kept(cycle, dpi, steps, &kept))
        return false;
    *count = static_cast<uint16_t>(inches * dpi + kept);
    return true;
}

uint16_t WindowDescriptorLength(uint32_t modelCode)
{
    return kDescriptorLength;
}

int ComputeImageSize(UdImageSizeRequest* caller, UdImageSize* reply)
{
    UdImageSizeRequest request = {};
    int32_t callerSize;
    std::memcpy(&callerSize, caller, sizeof callerSize);
    if (callerSize > 0)
        std::memcpy(&request, caller, callerSize < int32_t(sizeof request) ? callerSize : sizeof request);

    const UdDeviceAbilities& a = g_model.abilities;
    const uint32_t model = g_model.modelCode;
    const uint32_t unit = a.areaUnit;
    int32_t width = int32_t(request.right) - request.left + 1;
    int32_t height = int32_t(request.bottom) - request.top + 1;
    if (model == 84) {
        width = HundredthsLength(width, unit);
        height = HundredthsLength(height, unit);
    }
    bool bitonal = request.composition <= 1;
    if (request.left >= request.right || request.top >= request.bottom || request.xResolution == 0 ||
        request.yResolution == 0 || (!bitonal && request.bitsPerSample < 8)) {
        g_error.errorCode = kErrorBadWindow;
        return UD_REFUSED;
    }
    if (bitonal) {
        request.bitsPerSample = 1;
        if (callerSize > int32_t(offsetof(UdImageSizeRequest, bitsPerSample)))
            caller->bitsPerSample = 1;
    }
    const uint32_t bits = request.bitsPerSample;
    const uint32_t pixelsPerByte = 8 / (bits < 8 ? bits : 8);
    const bool colour = request.composition == 6;
    const bool deep = bits > 8;

    uint32_t optical = a.baseOpticalResolution;
    uint32_t verticalBase = a.baseOpticalResolution;
    uint32_t maxX = a.opticalX;
    uint32_t maxY = a.opticalY;
    if (request.lens == 2) {
        maxX = a.altOpticalX;
        maxY = a.altOpticalY;
        optical = 2u * a.baseOpticalResolution;
        if (model != 50)
            verticalBase = optical;
    }

    const uint32_t x = request.xResolution;
    const bool interpolateX = x > maxX;
    uint16_t steps = 0;
    if (!CountScanSteps(uint32_t(width), interpolateX ? maxX : x, unit, optical, maxX, maxY, verticalBase, model,
                        true, &steps)) {
        g_error.errorCode = kErrorNoMemory;
        return UD_NO_MEMORY;
    }
    uint32_t pixels = steps / (interpolateX ? 1 : pixelsPerByte);
    if (CutsToFour(model))
        pixels &= ~3u;
    if (request.lineAlignment == 1)
        pixels &= ~1u;
    uint32_t samples = (colour ? 3 : 1) * (deep ? 2 : 1);
    uint32_t deviceBytes = pixels * samples;
    uint32_t outputBytes = deviceBytes;
    if (interpolateX) {
        uint32_t out = static_cast<uint32_t>(uint64_t(pixels) * x / maxX / pixelsPerByte);
        if (request.lineAlignment == 1)
            out &= ~1u;
        else if (request.lineAlignment == 2)
            out &= ~3u;
        outputBytes = out * samples;
    }

    const uint32_t y = request.yResolution;
    const bool interpolateY = y > maxY;
    uint16_t lines = 0;
    if (!CountScanSteps(uint32_t(height), interpolateY ? maxY : y, unit, optical, maxX, maxY, verticalBase, model,
                        false, &lines)) {
        g_error.errorCode = kErrorNoMemory;
        return UD_NO_MEMORY;
    }
    uint32_t deviceLines = lines;
    uint32_t outputLines = interpolateY ? static_cast<uint32_t>(uint64_t(lines) * y / maxY) : deviceLines;
    if (CutsToFour(model) && DebugIniInt(kDebugScan, kUseAverageDataKey, 0) == 1) {
        uint32_t average = uint32_t(DebugIniInt(kDebugWindowSection, kAverageCountKey, 1));
        deviceLines *= average;
        outputLines *= average;
    }
    reply->deviceBytesPerLine = deviceBytes;
    reply->deviceLines = deviceLines;
    reply->outputBytesPerLine = outputBytes;
    reply->outputLines = outputLines;
    return UD_OK;
}

int ComputeScanSizes()
{
    UdImageSizeRequest request = SizeRequestOf(g_deviceParameters);
    UdImageSize device = {};
    int result = ComputeImageSize(&request, &device);
    if (result != UD_OK)
        return result;
    request = SizeRequestOf(g_requestedParameters);
    UdImageSize output = {};
    result = ComputeImageSize(&request, &output);
    if (result != UD_OK)
        return result;
    const UdScanParameters& p = g_deviceParameters;
    uint32_t pixels = device.deviceBytesPerLine;
    if (p.composition <= 1) {
        pixels *= 8;
    } else {
        if (p.composition == 6)
            pixels /= 3;
        if (p.bitsPerSample > 8)
            pixels /= 2;
    }
    g_scanSizes = ScanSizes{pixels, device.deviceBytesPerLine, device.deviceLines, output.outputBytesPerLine,
                            output.outputLines};
    return UD_OK;
}

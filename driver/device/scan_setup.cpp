// SET_PARAMETER's records: stored, checked, and the line sizes of the scan.
#include "device_model.h"

#include <cstddef>

#include "../api/driver_state.h"

namespace {

// Keeps private copies of the caller's scan records, validates them and works out the line sizes
// of the scan. AdjustDepthRequest edits the caller's records, so it has to run before
// StoreScanRecords copies them, or the stored depth would miss the change. CheckScanParameters
// then judges the stored copies. ComputeScanSizes needs both g_requestedParameters and a finished
// g_deviceParameters, and fills g_scanSizes, which the two line-size functions at the end read.
constexpr uint16_t kFilterRecordCode = 16;
constexpr uint8_t kEmulatedScanBits = 12;
constexpr uint8_t kAlternativeLens = 2;

// Values are compared as signed 32-bit numbers, so that a limit of 0 makes
// "below W - 1" compare against -1.
int32_t Signed(uint32_t value)
{
    return static_cast<int32_t>(value);
}

struct WindowLimits {
    int32_t width;
    int32_t height;
};

// Chooses the area for the window checks by source and lens; values other than 0 and 1 select the
// transparency area.
WindowLimits LimitsFor(const UdScanParameters& p)
{
    const UdDeviceAbilities& a = g_model.abilities;
    const UdSourceAreas& s = g_model.sourceAreas;
    const bool lens2 = p.lens == kAlternativeLens;
    if (p.source == 0)
        return lens2 ? WindowLimits{a.altFlatbed.width, a.altFlatbed.height}
                     : WindowLimits{a.flatbed.width, a.flatbed.height};
    if (p.source == 1)
        return lens2 ? WindowLimits{s.altFeeder.width, s.altFeeder.height}
                     : WindowLimits{s.feeder.width, s.feeder.height};
    return lens2 ? WindowLimits{s.altTransparency.width, s.altTransparency.height}
                 : WindowLimits{s.transparency.width, s.transparency.height};
}

bool BadHighlight(uint16_t highlight, uint16_t largest)
{
    return highlight > largest || highlight == 0;
}

bool BadShadow(uint16_t shadow, uint16_t highlight, uint16_t largest)
{
    // Equality fails too, so a valid pair spans at least one tone step.
    return shadow > largest || shadow >= highlight;
}

// The first failing check of the stored scan parameters, or 0.
int32_t FirstParameterError(const UdScanParameters& p)
{
    const UdDeviceAbilities& a = g_model.abilities;
    // The alternative lens is accepted only if the model reports two lenses. This precedes the
    // window tests, which would otherwise measure against an area the device may not have.
    if (p.lens == kAlternativeLens && a.lensCount != 2)
        return 81;
    if (p.source >= 4)
        return 82;
    if (!IsOneOf(p.composition, {0, 1, 2, 5, 6}))
        return 83;
    if (!IsOneOf(p.channel, {0, 0x80, 0x40, 0x20}))
        return 84;
    // A depth of 1 with gray or colour passes this test, but ComputeImageSize refuses compositions
    // of 2 and above with fewer than 8 bits.
    if (!IsOneOf(p.bitsPerSample, {1, 8, 10, 12, 14}) || (p.composition <= 1 && p.bitsPerSample != 1))
        return 85;
    if (p.xResolution > a.maxResolution || p.xResolution < 1)
        return 86;
    if (p.yResolution > a.maxResolution || p.yResolution < 1)
        return 87;
    // Both the window edges and nextFrameTop are measured against this one area.
    const WindowLimits limits = LimitsFor(p);
    if (Signed(p.left) >= limits.width - 1)
        return 88;
    if (Signed(p.top) >= limits.height - 1)
        return 89;
    // Right may equal width - 1 but must exceed left, so an accepted window is at least two units
    // wide. The bottom edge follows the same rule.
    if (Signed(p.right) >= limits.width || p.right <= p.left)
        return 90;
    if (Signed(p.bottom) >= limits.height || p.bottom <= p.top)
        return 91;
    if (p.byte22 > 1)
        return 92;
    if (p.speed > a.maxSpeed)
        return 93;
    if (p.contrast > p.largestTone)
        return 94;
    if (p.brightness > p.largestTone)
        return 95;
    const uint16_t top = p.largestTone;
    // Tone limits are tested only for the composition that uses them: the gray pair for gray, the
    // three channel pairs for colour, none for line art and halftone.
    if (p.composition == 2) {
        if (BadHighlight(p.grayHighlight, top))
            return 96;
        if (BadShadow(p.grayShadow, p.grayHighlight, top))
            return 97;
    }
    if (IsColourComposition(p.composition)) {
        if (BadHighlight(p.redHighlight, top))
            return 98;
        if (BadShadow(p.redShadow, p.redHighlight, top))
            return 99;
        if (BadHighlight(p.greenHighlight, top))
            return 100;
        if (BadShadow(p.greenShadow, p.greenHighlight, top))
            return 101;
        if (BadHighlight(p.blueHighlight, top))
            return 102;
        if (BadShadow(p.blueShadow, p.blueHighlight, top))
            return 103;
    }
    if (!IsOneOf(p.colourSequence, {1, 2, 4}))
        return 104;
    if (p.scanMode > 3)
        return 106;
    if (p.lineAlignment > 2)
        return 107;
    if (p.sourceMode > 2)
        return 108;
    if (p.passCode > 4 && p.passCode != 15)
        return 109;
    if (Signed(p.nextFrameTop) >= limits.height - 1)
        return 110;
    if (p.windowFlag > 1)
        return 111;
    return 0;
}

int32_t FirstOptionError(const UdScanOptions& o)
{
    // These codes continue the parameter series; 121, for a gamma of 0, is tested between the two
    // groups.
    if (o.invert > 1)
        return 112;
    if (o.byte5 > 2)
        return 113;
    if (!IsOneOf(o.rotation, {0, 90, 180, 270}))
        return 114;
    if (o.filterCode > 6)
        return 115;
    if (o.filterCode == 6 && o.filterValue14 > 255)
        return 118;
    return 0;
}

// An image-size request for the window of a scan-parameters record.
UdImageSizeRequest SizeRequestOf(const UdScanParameters& p)
{
    UdImageSizeRequest request = {};
    // With the full size set, ComputeImageSize sees the depth field as present and writes its
    // line-art depth of 1 into this temporary record, leaving the stored parameters alone.
    request.size = sizeof request;
    request.selector = p.selector;
    request.composition = p.composition;
    request.bitsPerSample = p.bitsPerSample;
    request.alignment = p.lineAlignment;
    request.xResolution = p.xResolution;
    request.yResolution = p.yResolution;
    request.left = p.left;
    request.top = p.top;
    request.right = p.right;
    request.bottom = p.bottom;
    request.lens = p.lens;
    return request;
}

} // namespace

// Written by ComputeScanSizes only after both size computations succeed, so a failed call leaves
// the previous values in place.
ScanSizes g_scanSizes;
UdScanParameters g_requestedParameters;
UdScanOptions g_scanOptions;
int32_t g_gammaValue = 1000;
uint8_t g_filterRecord[kFilterRecordSize];
bool g_depthEmulatedScan = false;

void AdjustDepthRequest(UdParameterRequest* request)
{
    g_depthEmulatedScan = false;
    UdScanParameters* p = request->parameters;
    // The caller's record must reach past the start of the depth field before that field may be
    // read or changed.
    const int32_t bitsEnd = offsetof(UdScanParameters, bitsPerSample) + 1;
    if (!g_model.extendedDepthEmulation || p->size < bitsEnd || p->bitsPerSample <= 8)
        return;
    // The caller's own records learn the depth the scanner really delivers.
    p->bitsPerSample = kEmulatedScanBits;
    if (request->gammaTable)
        request->gammaTable->outputBits = g_model.modelCode == 128 ? 14 : 12;
    g_depthEmulatedScan = true;
}

void ClearDepthEmulationMark()
{
    g_depthEmulatedScan = false;
}

int StoreScanRecords(const UdParameterRequest* request)
{
    // Later steps work on these copies, so changes the caller makes to the scalar fields of its
    // records afterwards do not affect the scan. Nothing is validated here; a gamma of 0 is stored
    // and refused by CheckScanParameters.
    CopyFromCallerRecord(&g_requestedParameters, sizeof g_requestedParameters, request->parameters);
    CopyFromCallerRecord(&g_scanOptions, sizeof g_scanOptions, request->options);
    g_gammaValue = request->gamma;
    if (g_scanOptions.filterCode == kFilterRecordCode && g_scanOptions.filterRecord)
        CopyFromCallerRecord(g_filterRecord, sizeof g_filterRecord, g_scanOptions.filterRecord);
    return UD_OK;
}

int CheckScanParameters()
{
    g_error.stage = 2;
    // Parameters, gamma and options are tried in turn, and a later group is tested only if the
    // earlier ones passed.
    int32_t error = FirstParameterError(g_requestedParameters);
    if (error == 0 && g_gammaValue == 0)
        error = 121;
    if (error == 0)
        error = FirstOptionError(g_scanOptions);
    if (error != 0) {
        g_error.errorCode = error;
        return UD_REFUSED;
    }
    g_error.stage = 0;
    return UD_OK;
}

int ComputeScanSizes()
{
    // Two runs are needed because the device may scan at another resolution, depth or composition
    // than requested. Line art 2 inches wide at 600 is scanned as gray with 1200 bytes per line,
    // while the caller's line takes 150 bytes.
    UdImageSizeRequest request = SizeRequestOf(g_deviceParameters);
    UdImageSize device;
    int result = ComputeImageSize(&request, &device);
    if (result != UD_OK)
        return result;
    // This run uses the requested resolution, which may exceed the optics; ComputeImageSize does
    // the scaling, and only its output figures are taken.
    request = SizeRequestOf(g_requestedParameters);
    UdImageSize output;
    result = ComputeImageSize(&request, &output);
    if (result != UD_OK)
        return result;
    ScanSizes& s = g_scanSizes;
    s.inputBytesPerLine = device.values[0];
    s.inputLines = device.values[1];
    const UdScanParameters& d = g_deviceParameters;
    // One-bit data holds 8 pixels per byte. Otherwise bytes are divided by channels and by bytes
    // per sample: 7200 bytes of 12-bit colour are 7200 / 3 / 2 = 1200 pixels.
    if (d.composition <= 1)
        s.inputPixelsPerLine = s.inputBytesPerLine * 8;
    else
        s.inputPixelsPerLine =
            s.inputBytesPerLine / (IsColourComposition(d.composition) ? 3 : 1) / (d.bitsPerSample > 8 ? 2 : 1);
    s.outputBytesPerLine = output.values[2];
    s.outputLines = output.values[3];
    return UD_OK;
}

// Meaningful only after ComputeScanSizes has returned UD_OK for the current scan; before that it
// yields whatever g_scanSizes last held.
uint32_t OutputBytesPerLine()
{
    return g_scanSizes.outputBytesPerLine;
}

uint32_t InputBytesPerLine()
{
    return g_scanSizes.inputBytesPerLine;
}

// SET_PARAMETER's extended-depth adjustment of the caller's request and the
// checks of the stored records.
#include <cstring>

#include "../api/driver_state.h"
#include "device_model.h"
#include "scan_checks.h"

// Checks the stored scan parameters, gamma value and options, and lowers deep requests to 12 bits
// where the model emulates extended depth. CheckScanParameters runs the tests in a fixed order and
// reports the code of the first that fails, so a caller sees one fault at a time. The tests read
// g_requestedParameters, g_scanOptions, g_gammaValue and g_model, which must be filled beforehand.
// AdjustDepthRequest works on the caller's own records instead and leaves its outcome in
// g_depthEmulated.
bool g_depthEmulated = false;

namespace {

constexpr uint16_t kStageChecks = 2;
constexpr uint8_t kEmulatedBits = 12;
constexpr uint32_t kWideGammaModel = 128;

int32_t CallerSize(const void* record)
{
    // The size is the first four bytes of a caller record; copying them out avoids relying on the
    // pointer's alignment.
    int32_t size;
    std::memcpy(&size, record, sizeof size);
    return size;
}

struct WindowLimits {
    int32_t width;
    int32_t height;
};

WindowLimits LimitsOf(const UdArea& area)
{
    return {area.width, area.height};
}

// The area the window is measured in, chosen by lens and source.
WindowLimits WindowArea(const UdScanParameters& p)
{
    const UdDeviceAbilities& a = g_model.abilities;
    const UdSourceAreas& s = g_model.sourceAreas;
    bool alternative = p.lens == 2;
    if (p.source == 0)
        return LimitsOf(alternative ? a.altFlatbed : a.flatbed);
    if (p.source == 1)
        return LimitsOf(alternative ? s.altFeeder : s.feeder);
    // Sources 2 and 3 both end here; FirstParameterFault refuses 4 and above before it asks for an
    // area.
    return LimitsOf(alternative ? s.altTransparency : s.transparency);
}

// Values are widened without sign and compared as signed 32-bit numbers, so
// that a limit of 0 gives -1 for "limit - 1".
int32_t W(uint32_t value)
{
    return static_cast<int32_t>(value);
}

bool HighlightBad(uint16_t highlight, uint16_t largest)
{
    // A highlight of 0 is refused because no shadow could lie below it.
    return W(highlight) > W(largest) || highlight == 0;
}

bool ShadowBad(uint16_t shadow, uint16_t highlight, uint16_t largest)
{
    // The shadow must be strictly below the highlight: with a highlight of 200, 199 passes and 200
    // fails.
    return W(shadow) > W(largest) || W(shadow) >= W(highlight);
}

// The first failing check of the scan parameters, or 0.
int32_t FirstParameterFault(const UdScanParameters& p)
{
    const UdDeviceAbilities& a = g_model.abilities;
    // The order of the tests is part of the result, since only the first fault is returned. Lens
    // and source come first because they select the area used for the window tests.
    if (p.lens == 2 && a.lensCount != 2)
        return 81;
    if (p.source >= 4)
        return 82;
    if (p.composition != 0 && p.composition != 1 && p.composition != 2 && p.composition != 5 && p.composition != 6)
        return 83;
    if (p.channel != 0 && p.channel != 0x80 && p.channel != 0x40 && p.channel != 0x20)
        return 84;
    uint8_t bits = p.bitsPerSample;
    // Line art and halftone accept a depth of 1 only.
    if ((bits != 1 && bits != 8 && bits != 10 && bits != 12 && bits != 14) || (p.composition <= 1 && bits != 1))
        return 85;
    if (W(p.xResolution) > W(a.maxResolution) || p.xResolution < 1)
        return 86;
    if (W(p.yResolution) > W(a.maxResolution) || p.yResolution < 1)
        return 87;
    WindowLimits area = WindowArea(p);
    // The left edge must leave room for a right edge inside the area. With a width of 2550, left
    // may reach 2548 and right 2549. A width of 0 makes the limit -1, so even left = 0 is refused
    // with 88.
    if (W(p.left) >= area.width - 1)
        return 88;
    if (W(p.top) >= area.height - 1)
        return 89;
    if (W(p.right) >= area.width || W(p.right) <= W(p.left))
        return 90;
    if (W(p.bottom) >= area.height || W(p.bottom) <= W(p.top))
        return 91;
    if (p.byte22 > 1)
        return 92;
    if (p.speed > a.maxSpeed)
        return 93;
    if (W(p.contrast) > W(p.largestTone))
        return 94;
    if (W(p.brightness) > W(p.largestTone))
        return 95;
    if (p.composition == 2) {
        if (HighlightBad(p.grayHighlight, p.largestTone))
            return 96;
        if (ShadowBad(p.grayShadow, p.grayHighlight, p.largestTone))
            return 97;
    }
    // Each channel owns two codes: red 98 and 99, green 100 and 101, blue 102 and 103. A channel's
    // highlight is tested before its shadow.
    if (p.composition == 5 || p.composition == 6) {
        const uint16_t pairs[3][2] = {{p.redHighlight, p.redShadow},
                                      {p.greenHighlight, p.greenShadow},
                                      {p.blueHighlight, p.blueShadow}};
        for (int c = 0; c < 3; ++c) {
            if (HighlightBad(pairs[c][0], p.largestTone))
                return 98 + 2 * c;
            if (ShadowBad(pairs[c][1], pairs[c][0], p.largestTone))
                return 99 + 2 * c;
        }
    }
    if (p.colourSequence != 1 && p.colourSequence != 2 && p.colourSequence != 4)
        return 104;
    if (p.scanMode > 3)
        return 106;
    if (p.lineAlignment > 2)
        return 107;
    if (p.sourceMode > 2)
        return 108;
    if (p.passCode > 4 && p.passCode != 15)
        return 109;
    // Held to the same bound as the top edge.
    if (W(p.nextFrameTop) >= area.height - 1)
        return 110;
    if (p.windowFlag > 1)
        return 111;
    return 0;
}

int32_t FirstOptionFault(const UdScanOptions& o)
{
    if (o.invert > 1)
        return 112;
    if (o.byte5 > 2)
        return 113;
    if (o.rotation != 0 && o.rotation != 90 && o.rotation != 180 && o.rotation != 270)
        return 114;
    if (o.filterCode > 6)
        return 115;
    // filterValue14 is examined for filter code 6 only; with other codes its value is ignored
    // here.
    if (o.filterCode == 6 && o.filterValue14 > 255)
        return 118;
    return 0;
}

}  // namespace

void AdjustDepthRequest(UdParameterRequest* request)
{
    // Cleared first, so that an early return cannot leave the mark of a previous request standing.
    g_depthEmulated = false;
    UdScanParameters* p = request->parameters;
    int32_t size = CallerSize(p);
    // The size test comes before the depth is read, because a short caller record may end ahead of
    // that field. Depths of 8 and below pass unchanged; 14 becomes 12.
    if (!g_model.extendedDepthEmulation || size <= W(offsetof(UdScanParameters, bitsPerSample)) ||
        p->bitsPerSample <= 8)
        return;
    // The caller's own record is rewritten: a caller that reuses it asks for
    // 12 bits from then on.
    p->bitsPerSample = kEmulatedBits;
    // The gamma table is optional. Its output depth follows the emulation, with 14 instead of 12
    // for one model.
    if (UdGammaTable* gamma = request->gammaTable)
        gamma->outputBits = g_model.modelCode == kWideGammaModel ? 14 : 12;
    g_depthEmulated = true;
}

void ClearDepthEmulationMark()
{
    g_depthEmulated = false;
}

int CheckScanParameters()
{
    // The stage stays at 2 when a check fails, telling where the refusal arose, and returns to 0
    // only on success.
    g_error.stage = kStageChecks;
    int32_t fault = FirstParameterFault(g_requestedParameters);
    if (fault == 0 && g_gammaValue == 0)
        fault = 121;
    if (fault == 0)
        fault = FirstOptionFault(g_scanOptions);
    if (fault != 0) {
        g_error.errorCode = fault;
        return UD_REFUSED;
    }
    g_error.stage = 0;
    return UD_OK;
}

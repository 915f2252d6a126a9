/*
 * Turns colour balance settings, or a colour given as hue, saturation and lightness, into
 * per-channel lookup tables. Signed percentages become gammas between 0.5 and 2.0 by way of two
 * integer tables. UBalance sets the midtone gamma first and composes the shadow and highlight
 * gammas onto the result. UAdjust2 converts its colour to RGB and uses the channel's level either
 * as a gamma or as a curve point. The HSL conversions at the end work on plain numbers and share
 * no state.
 */
#include "tone/balance.h"

#include "tone/curve.h"
#include "tone/lookup_table.h"

#include <cmath>

namespace {

// Gammas × 100 indexed by a percentage 0..100: raising, 100 × 2^(i/100) rounded.
struct RaisingTable {
    // The largest entry is 200, at index 100, so a byte is enough. Index 50 holds 141, from 100 ×
    // 1.414.
    uint8_t value[101];
    RaisingTable()
    {
        for (int i = 0; i <= 100; ++i)
            value[i] = uint8_t(std::lround(100.0 * std::pow(2.0, i / 100.0)));
    }
};

// Lowering, 100 down to 50.
const uint8_t kLowering[101] = {
    100, 100, 99, 98, 97, 97, 96, 96, 95, 94, 93, 93, 92, 92, 91, 91, 90, 89, 88, 88, 87,
    87,  86,  86, 85, 85, 84, 83, 82, 82, 81, 81, 80, 80, 79, 79, 78, 78, 77, 77, 76, 76,
    75,  75,  74, 74, 73, 73, 72, 71, 71, 71, 70, 70, 69, 69, 68, 68, 67, 67, 66, 66, 65,
    65,  64,  64, 63, 63, 62, 62, 62, 62, 61, 61, 60, 60, 59, 59, 58, 58, 57, 57, 57, 57,
    56,  56,  55, 55, 54, 54, 54, 54, 53, 53, 52, 52, 51, 51, 51, 51, 50};

int32_t RaisingGamma100(int32_t percent)
{
    // Filled on the first call and reused from then on.
    static const RaisingTable table;
    return table.value[ClampInt(percent, 0, 100)];
}

int32_t LoweringGamma100(int32_t percent)
{
    return kLowering[ClampInt(percent, 0, 100)];
}

// Shadow and highlight act through full-range gamma curves composed after
// the table; a positive value counts half.
void ComposeEndGamma(ULookupTable& table, int32_t v)
{
    // Zero leaves the table as it is and saves composing with a gamma of 1.
    if (v == 0)
        return;
    // Halving is integer division: 100 reads index 50 and gives gamma 1.41, while 1 reads index 0
    // and gives 1.0. Negative values are not halved, so -100 reaches 0.5.
    const int32_t g100 = v > 0 ? RaisingGamma100(v / 2) : LoweringGamma100(-v);
    ULookupTable curve(table.Count());
    curve.SetGammaCurve(float(g100) / 100.0f, table.Count() - 1, 0);
    table.ComposeWith(curve);
}

} // namespace

int32_t ClampInt(int32_t value, int32_t low, int32_t high)
{
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

// 100 gives 2.0, -100 gives 0.5, and 0 takes the lowering table's first entry for exactly 1.0.
// Percentages beyond ±100 are clamped by the table lookups.
float BalanceGamma(int32_t percent)
{
    const int32_t g100 = percent > 0 ? RaisingGamma100(percent) : LoweringGamma100(-percent);
    return float(g100) / 100.0f;
}

void UBalance::Clear()
{
    for (int32_t& v : value)
        v = 0;
}

bool UBalance::IsZero() const
{
    for (int32_t v : value)
        if (v != 0)
            return false;
    return true;
}

bool UBalance::operator==(const UBalance& other) const
{
    for (int i = 0; i < 9; ++i)
        if (value[i] != other.value[i])
            return false;
    return true;
}

// Channel 0, 1 or 2 selects the matching axis of Value(). Any other channel returns false with the
// table untouched.
bool UBalance::BuildTable(int32_t channel, ULookupTable& table) const
{
    if (channel < 0 || channel > 2)
        return false;
    const int32_t shadow = value[3 * channel];
    const int32_t midtone = value[3 * channel + 1];
    const int32_t highlight = value[3 * channel + 2];

    // Comes before the end gammas, which compose onto what is in the table. With a midtone of 0
    // the caller's own table content is the starting point.
    if (midtone != 0)
        table.SetGammaCurve(BalanceGamma(midtone), table.Count() - 1, 0);
    ComposeEndGamma(table, shadow);
    ComposeEndGamma(table, highlight);
    return true;
}

void UAdjust2::Set(int32_t newHue, int32_t newSaturation, int32_t newLightness)
{
    hue = newHue;
    saturation = newSaturation;
    lightness = newLightness;
}

bool UAdjust2::operator==(const UAdjust2& other) const
{
    return hue == other.hue && saturation == other.saturation && lightness == other.lightness;
}

// Tells whether the setting has nothing to do for the given kind; hue is not consulted. An unknown
// kind is never default.
bool UAdjust2::IsDefault(int32_t kind) const
{
    // Saturation 0 at lightness 100 is mid gray, level 127 in each channel, which LevelToPercent
    // turns into 0 and so gamma 1.
    if (kind == kAdjustment)
        return saturation == 0 && lightness == 100;
    // A gray, black or white pick has no colour cast to remove; at lightness 0 or 200 the
    // saturation no longer affects the RGB result.
    if (kind == kNeutralize)
        return saturation == 0 || lightness == 0 || lightness == 200;
    return false;
}

namespace {

// A level 0..255 as a signed percentage; 127 and 128 are both 0.
int32_t LevelToPercent(int32_t x)
{
    // Separate divisors because 127 levels lie above 128 and 128 below it: 255 gives 100, 0 gives
    // -100 and 192 gives 50.
    return x > 128 ? (x - 128) * 100 / 127 : (x - 128) * 100 / 128;
}

} // namespace

bool UAdjust2::BuildTable(int32_t channel, ULookupTable& table, int32_t kind) const
{
    if (channel < 0 || channel > 2 || (kind != kAdjustment && kind != kNeutralize))
        return false;
    int32_t rgb[3];
    HslToRgb(float(hue), float(saturation * 0.01), float(lightness * 0.005), rgb[0], rgb[1],
             rgb[2]);

    // Hue 0, saturation 100, lightness 100 is pure red: red level 255 gives gamma 2.0, while green
    // and blue at 0 give 0.5.
    if (kind == kAdjustment) {
        table.SetGammaCurve(BalanceGamma(LevelToPercent(rgb[channel])), table.Count() - 1, 0);
        return true;
    }

    // Neutralize: carry the picked colour's level to the gray of its lightness.
    const int32_t target = ClampInt(int32_t(lightness * 255 * 0.005 + 0.5), 0, 255);
    // AddPoint ignores an x on the curve's end points 0 and 255, so the level is moved just
    // inside. For pure red at lightness 100 the red curve takes 254 to 128 and the green curve
    // takes 1 to 128.
    const int32_t x = ClampInt(rgb[channel], 1, 254);
    UCurve curve;
    curve.AddPoint(x, target, true);
    curve.BuildTable(table);
    return true;
}

// One channel of the hue circle: rises from m1 to m2 over 0..60, stays at m2 until 180, falls back
// by 240 and rests at m1. Hue 30 lies halfway.
float HueToValue(float m1, float m2, float hue)
{
    double h = hue;
    // Only one turn is corrected, which covers a hue of 0..360 shifted by 120 either way.
    if (h > 360.0)
        h -= 360.0;
    else if (h < 0.0)
        h += 360.0;
    double v;
    if (h < 60.0)
        v = m1 + (double(m2) - m1) * h / 60.0;
    else if (h < 180.0)
        v = m2;
    else if (h >= 240.0)
        v = m1;
    else
        v = m1 + (double(m2) - m1) * (240.0 - h) / 60.0;
    return float(v);
}

void HslToRgb(float hue, float saturation, float lightness, int32_t& red, int32_t& green,
              int32_t& blue)
{
    const float l = lightness;
    const float s = saturation;
    // m2 is the level of the strongest channel and m1 of the weakest; they average to the
    // lightness.
    const float m2 = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float m1 = 2.0f * l - m2;
    // Gray truncates where the coloured path rounds: lightness 0.5 gives 127.
    if (s == 0.0f) {
        red = green = blue = int32_t(l * 255.0f);
        return;
    }
    red = int32_t(HueToValue(m1, m2, hue + 120.0f) * 255.0 + 0.5);
    green = int32_t(HueToValue(m1, m2, hue) * 255.0 + 0.5);
    blue = int32_t(HueToValue(m1, m2, hue - 120.0f) * 255.0 + 0.5);
}

// Gives hue in degrees, saturation 0..100 and lightness -100..100, so black is -100 and white 100.
// This lightness scale differs from the 0..200 of UAdjust2 and the 0..1 of HslToRgb.
void RgbToHsl(int32_t red, int32_t green, int32_t blue, int32_t& hue, int32_t& saturation,
              int32_t& lightness)
{
    const float r = float(red) / 255.0f;
    const float g = float(green) / 255.0f;
    const float b = float(blue) / 255.0f;
    float maxValue = r, minValue = r;
    if (g > maxValue) maxValue = g;
    if (b > maxValue) maxValue = b;
    if (g < minValue) minValue = g;
    if (b < minValue) minValue = b;

    const float l = (maxValue + minValue) / 2.0f;
    lightness = int32_t(200.0f * l + 0.5f) - 100;
    // Leaves early for grays, where the divisions by d below, and for white the one by 2 - max -
    // min, would divide by zero.
    if (maxValue == minValue) {
        saturation = 0;
        hue = 0;
        return;
    }
    const float d = maxValue - minValue;
    const float s = l <= 0.5f ? d / (maxValue + minValue) : d / (2.0f - maxValue - minValue);
    saturation = int32_t(100.0f * s + 0.5f);

    float h;
    if (r == maxValue)
        h = (g - b) / d;
    else if (g == maxValue)
        h = 2.0f + (b - r) / d;
    else
        h = 4.0f + (r - g) / d;
    h *= 60.0f;
    // Reds leaning to blue come out negative: 255, 0, 128 gives about -30, which becomes 330.
    if (h < 0.0f)
        h += 360.0f;
    hue = int32_t(h + 0.5f);
}

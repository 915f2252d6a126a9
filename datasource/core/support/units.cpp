/*
 * Converts a length between physical units, pixels and percent, and formats and compares output
 * sizes. Physical units convert directly through a table of units per inch, while pixels and
 * percent pass through an intermediate length in inches. Resolution and reference length come into
 * play only on the paths that need them.
 */
#include "units.h"

#include <cstdio>

namespace {

// Units per inch of codes 0..4.
constexpr float kUnitsPerInch[] = {1.0f, 2.54f, 25.4f, 6.0f, 72.0f};

// Relies on the length units being codes 0 to 4 without gaps, the same codes that index
// kUnitsPerInch.
bool IsLengthUnit(int32_t unit) { return unit >= kUnitInch && unit <= kUnitPoint; }
bool IsKnownUnit(int32_t unit) { return unit >= kUnitInch && unit <= kUnitPercent; }

// Steps whose results the converter keeps in single precision take a double
// expression and store it as float.
float Stored(double value) { return static_cast<float>(value); }

}  // namespace

UUnitXfer::UUnitXfer(int32_t unit, float value, float reference, uint32_t resolution)
    : unit(unit), value(value), reference(reference), resolution(resolution)
{
}

// Must run before any getter on a default-constructed object, whose fields are indeterminate until
// then.
void UUnitXfer::Set(int32_t newUnit, float newValue, float newReference, uint32_t newResolution)
{
    unit = newUnit;
    value = newValue;
    reference = newReference;
    resolution = newResolution;
}

float UUnitXfer::GetValueIn(int32_t target) const
{
    // A unit code read from a settings file may be anything: no table index
    // is taken from an unknown code.
    if (target == unit || !IsKnownUnit(unit) || !IsKnownUnit(target))
        return value;

    const double perInch = kUnitsPerInch[kUnitInch];
    if (unit == kUnitPercent) {
        // 50 percent of a 4 inch reference is 2 inches, which at 300 ppi becomes 600 pixels.
        float inches = Stored(double(value) * reference * 0.01);
        if (target == kUnitPixel)
            return Stored(double(resolution) * inches);
        return Stored(kUnitsPerInch[target] * double(inches) / perInch);
    }
    if (unit == kUnitPixel) {
        // Needs a nonzero resolution; a percent target needs a nonzero reference as well.
        float inches = Stored(double(value) / resolution);
        if (target == kUnitPercent)
            return Stored(double(inches) / reference * 100.0);
        return Stored(kUnitsPerInch[target] * double(inches) / perInch);
    }
    // Both units are known here and the source is a length, so a target that is not a length is
    // pixel or percent.
    if (!IsLengthUnit(target)) {
        float inches = Stored(double(value) * perInch / kUnitsPerInch[unit]);
        if (target == kUnitPercent)
            return Stored(double(inches) / reference * 100.0);
        return Stored(double(resolution) * inches);
    }
    // Length to length rounds to float only once: 25.4 mm × 72 / 25.4 gives 72 points.
    return Stored(double(value) * kUnitsPerInch[target] / kUnitsPerInch[unit]);
}

std::string FormatUnitValue(float value, int32_t unit)
{
    // Large enough for the longest float: sign, 39 digits, point, three decimals and terminator
    // take 45 characters.
    char text[64];
    if (unit >= kUnitInch && unit <= kUnitMm)
        std::snprintf(text, sizeof text, "%.3f", double(value));
    else
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
    return text;
}

bool UScale::IsScaled() const
{
    // Exact comparison, so 100.001 percent already counts as scaled. The lock and the leading side
    // have no influence.
    return !(unit == kUnitPercent && width == 100.0f && height == 100.0f);
}

bool UScale::operator==(const UScale& other) const
{
    return locked == other.locked && width == other.width && height == other.height &&
           unit == other.unit && heightLeads == other.heightLeads;
}

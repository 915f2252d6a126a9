// Measurement units of a job's output size and the job's output scale.
#pragma once

#include <cstdint>
#include <string>

// Unit codes, shared with the user interface's unit choices.
enum UnitCode : int32_t {
    kUnitInch = 0,
    kUnitCm = 1,
    kUnitMm = 2,
    kUnitPica = 3,
    kUnitPoint = 4,
    kUnitPixel = 5,
    kUnitPercent = 6,
};

// One length in a unit. A pixel length converts through the resolution
// (pixels per inch); a percentage through the reference length (inches) that
// counts as 100 percent.
class UUnitXfer {
public:
    UUnitXfer() = default;
    UUnitXfer(int32_t unit, float value, float reference, uint32_t resolution);
    void Set(int32_t unit, float value, float reference, uint32_t resolution);

    float GetValueIn(int32_t target) const;
    float GetInch() const { return GetValueIn(kUnitInch); }
    float GetCm() const { return GetValueIn(kUnitCm); }
    float GetMm() const { return GetValueIn(kUnitMm); }
    float GetPica() const { return GetValueIn(kUnitPica); }
    float GetPoint() const { return GetValueIn(kUnitPoint); }
    float GetPixel() const { return GetValueIn(kUnitPixel); }
    float GetPercent() const { return GetValueIn(kUnitPercent); }

private:
    int32_t unit;
    float value;
    float reference;
    uint32_t resolution;
};

// The value as the unit's fields show it: whole numbers for pica, point,
// pixel and percent, three decimals for inch, cm and mm.
std::string FormatUnitValue(float value, int32_t unit);

// A job's output scaling: width and height in one unit, changed together
// when locked.
struct UScale {
    int32_t locked = 1;
    float width = 100.0f;
    float height = 100.0f;
    int32_t unit = kUnitPercent;
    int32_t heightLeads = 0;  // 0: the width is the master value

    void SetDefaults() { *this = UScale(); }
    bool IsScaled() const;
    bool operator==(const UScale& other) const;
    bool operator!=(const UScale& other) const { return !(*this == other); }
};
static_assert(sizeof(UScale) == 20);

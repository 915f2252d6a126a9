#pragma once
// Colour balance, and a colour given as hue, saturation and lightness.

#include <cstdint>

class ULookupTable;

class UBalance {
public:
    UBalance() { Clear(); }

    void Clear();
    bool IsZero() const;
    bool operator==(const UBalance& other) const;

    // value[tone + 3 * axis]: tone 0 shadow, 1 midtone, 2 highlight;
    // axis 0 cyan-red, 1 magenta-green, 2 yellow-blue.
    int32_t& Value(int32_t tone, int32_t axis) { return value[tone + 3 * axis]; }
    int32_t Value(int32_t tone, int32_t axis) const { return value[tone + 3 * axis]; }

    bool BuildTable(int32_t channel, ULookupTable& table) const;

private:
    int32_t value[9];
};

class UAdjust2 {
public:
    static constexpr int32_t kAdjustment = 0;
    static constexpr int32_t kNeutralize = 1;

    UAdjust2() = default;

    void Set(int32_t hue, int32_t saturation, int32_t lightness);
    bool operator==(const UAdjust2& other) const;
    bool IsDefault(int32_t kind) const;
    bool BuildTable(int32_t channel, ULookupTable& table, int32_t kind) const;

    int32_t hue = 0;
    int32_t saturation = 0;   // 0..100, a fraction of 100
    int32_t lightness = 100;  // 0..200, a fraction of 200
};

// Gamma of a signed percentage -100..100: raising above 0, lowering at or below.
float BalanceGamma(int32_t percent);

void HslToRgb(float hue, float saturation, float lightness, int32_t& red, int32_t& green,
              int32_t& blue);
float HueToValue(float m1, float m2, float hue);
void RgbToHsl(int32_t red, int32_t green, int32_t blue, int32_t& hue, int32_t& saturation,
              int32_t& lightness);
int32_t ClampInt(int32_t value, int32_t low, int32_t high);

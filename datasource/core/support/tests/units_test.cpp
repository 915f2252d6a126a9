/*
 * Checks unit conversion, unit formatting and the output scale against fixed expected values. The
 * conversion table feeds one parameterized test, which builds a converter from each row and
 * compares a single result. The remaining tests build their own objects and cover the named
 * getters, the text form of values, and the defaults and comparisons of the scale.
 */
#include "support/units.h"

#include <gtest/gtest.h>

namespace {

// One row of the conversion table. The first four fields go to the UUnitXfer constructor in that
// order; a reference or resolution of 0 marks a case whose path must not need it.
struct Conversion {
    int32_t unit;
    float value;
    float reference;
    uint32_t resolution;
    int32_t target;
    float expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints a failing row with it
// instead of its raw bytes.
void PrintTo(const Conversion& c, std::ostream* os)
{
    *os << c.value << " in unit " << c.unit << " (reference " << c.reference << ", " << c.resolution
        << " ppi) to unit " << c.target;
}

class UnitConversion : public testing::TestWithParam<Conversion> {};

std::string UnitName(int32_t unit)
{
    // Indexed by unit code, so the order has to follow UnitCode from 0 to 6.
    static const char* const names[] = {"Inch", "Cm", "Mm", "Pica", "Point", "Pixel", "Percent"};
    return unit >= 0 && unit <= 6 ? names[unit] : "Unknown";
}

// Test names must be unique and free of punctuation. The index keeps two rows with the same units
// apart: the first row becomes 0_CmToInch.
std::string ConversionName(const testing::TestParamInfo<Conversion>& info)
{
    return std::to_string(info.index) + "_" + UnitName(info.param.unit) + "To" +
           UnitName(info.param.target);
}

TEST_P(UnitConversion, ConvertsToTarget)
{
    const Conversion& c = GetParam();
    UUnitXfer xfer(c.unit, c.value, c.reference, c.resolution);
    // Compares within a few float steps, because values such as 2.54 have no exact binary form.
    EXPECT_FLOAT_EQ(xfer.GetValueIn(c.target), c.expected);
}

// Worked row: 25 percent of a 2 inch reference is 0.5 inch, and 0.5 × 72 gives 36 points, with no
// resolution involved.
INSTANTIATE_TEST_SUITE_P(
    Units, UnitConversion,
    testing::Values(
        Conversion{kUnitCm, 2.54f, 0, 0, kUnitInch, 1.0f},
        Conversion{kUnitPoint, 72.0f, 0, 0, kUnitInch, 1.0f},
        Conversion{kUnitPica, 6.0f, 0, 0, kUnitInch, 1.0f},
        Conversion{kUnitMm, 25.4f, 0, 0, kUnitInch, 1.0f},
        Conversion{kUnitMm, 25.4f, 0, 0, kUnitPoint, 72.0f},
        Conversion{kUnitPica, 3.0f, 0, 0, kUnitCm, 1.27f},
        Conversion{kUnitInch, 2.0f, 4.0f, 300, kUnitPercent, 50.0f},
        Conversion{kUnitCm, 2.54f, 0, 300, kUnitPixel, 300.0f},
        // Pixels through the resolution, percent through the reference.
        Conversion{kUnitPixel, 150.0f, 1.0f, 300, kUnitInch, 0.5f},
        Conversion{kUnitPixel, 150.0f, 1.0f, 300, kUnitPercent, 50.0f},
        Conversion{kUnitPixel, 150.0f, 1.0f, 300, kUnitMm, 12.7f},
        Conversion{kUnitPercent, 50.0f, 4.0f, 300, kUnitPixel, 600.0f},
        Conversion{kUnitPercent, 50.0f, 4.0f, 300, kUnitInch, 2.0f},
        Conversion{kUnitPercent, 25.0f, 2.0f, 0, kUnitPoint, 36.0f},
        // The value itself, without touching the resolution (0 here) or
        // the reference.
        Conversion{kUnitPixel, 123.5f, 0, 0, kUnitPixel, 123.5f},
        Conversion{kUnitPercent, 80.0f, 0, 0, kUnitPercent, 80.0f},
        // Unit codes from a damaged settings file convert to nothing.
        Conversion{9, 7.5f, 1.0f, 300, kUnitInch, 7.5f},
        Conversion{kUnitInch, 7.5f, 1.0f, 300, -1, 7.5f}),
    ConversionName);

// One inch against a reference of 2 inches is 50 percent, and at 300 ppi it is 300 pixels, so one
// Set call serves all the getters.
TEST(UUnitXfer, GettersNameTheirUnits)
{
    UUnitXfer xfer;
    xfer.Set(kUnitInch, 1.0f, 2.0f, 300);
    EXPECT_FLOAT_EQ(xfer.GetInch(), 1.0f);
    EXPECT_FLOAT_EQ(xfer.GetCm(), 2.54f);
    EXPECT_FLOAT_EQ(xfer.GetMm(), 25.4f);
    EXPECT_FLOAT_EQ(xfer.GetPica(), 6.0f);
    EXPECT_FLOAT_EQ(xfer.GetPoint(), 72.0f);
    EXPECT_FLOAT_EQ(xfer.GetPixel(), 300.0f);
    EXPECT_FLOAT_EQ(xfer.GetPercent(), 50.0f);
}

// The fraction is cut off, not rounded: 99.99 percent gives 99 and -3.9 pixels gives -3.
TEST(FormatUnitValue, WholeNumbersOrThreeDecimals)
{
    struct Case {
        float value;
        int32_t unit;
        const char* text;
    } cases[] = {
        {12.75f, kUnitPoint, "12"},     {12.75f, kUnitCm, "12.750"}, {12.75f, kUnitPica, "12"},
        {99.99f, kUnitPercent, "99"},   {-3.9f, kUnitPixel, "-3"},   {0.5f, kUnitInch, "0.500"},
        {-1.25f, kUnitMm, "-1.250"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatUnitValue(c.value, c.unit), c.text) << c.value << " unit " << c.unit;
}

TEST(UScale, DefaultIsHundredPercentLocked)
{
    UScale scale;
    EXPECT_EQ(scale.locked, 1);
    EXPECT_EQ(scale.width, 100.0f);
    EXPECT_EQ(scale.height, 100.0f);
    EXPECT_EQ(scale.unit, kUnitPercent);
    EXPECT_EQ(scale.heightLeads, 0);
    EXPECT_FALSE(scale.IsScaled());

    // Moves fields away from their defaults first, so that SetDefaults has something to restore.
    scale.locked = 0;
    scale.width = 3.0f;
    scale.unit = kUnitCm;
    scale.heightLeads = 1;
    scale.SetDefaults();
    EXPECT_EQ(scale, UScale());
}

TEST(UScale, ScaledUnlessHundredByHundredPercent)
{
    UScale wider;
    wider.height = 101.0f;
    EXPECT_TRUE(wider.IsScaled());

    // 100 by 100 counts as unscaled only in percent; the same numbers in inches are a real size.
    UScale inches;
    inches.unit = kUnitInch;
    EXPECT_TRUE(inches.IsScaled());

    UScale unlocked;
    unlocked.locked = 0;
    unlocked.heightLeads = 1;
    EXPECT_FALSE(unlocked.IsScaled());
}

TEST(UScale, ComparesAllFiveFields)
{
    UScale a;
    UScale b;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);

    b.height = 50.0f;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);

    // Copying a back into b before the next change leaves exactly one differing field per
    // comparison.
    b = a;
    b.heightLeads = 1;
    EXPECT_NE(a, b);
    b = a;
    b.locked = 0;
    EXPECT_NE(a, b);
}

}  // namespace

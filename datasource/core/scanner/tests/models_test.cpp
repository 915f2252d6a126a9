// Model ids from product texts and the per-model tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "models.h"
#include "scanner.h"

namespace {

// The ids are written out by hand, so the tables under test are compared with something
// independent of them.
struct ProductCase {
    const char* product;
    int id;
};

// Every text of every row of the model table with the id it gives. Two rows
// are shadowed by earlier ones and give the earlier row's id.
const ProductCase kProductCases[] = {
    {"XC260", 0}, {"XC970", 1}, {"XC5800", 3}, {"XC5820", 2},
    {"VESK S-2E", 7}, {"Welko-S2E", 7}, {"VESK S-2", 6}, {"Welko-S2", 6},
    {"VESK S-9", 8}, {"Welko-S9", 8}, {"VESK T260", 5}, {"Welko-T260", 5},
    {"VESK S-58", 9}, {"SuperWelko S-58", 9},
    {"Nuvra 200P", 10}, {"Nuvra 200S", 11}, {"Nuvra 250U", 12}, {"Nuvra 250P", 13},
    {"Nuvra 250S", 14}, {"Nuvra 5800S", 15}, {"Nuvra 5880S", 16}, {"Nuvra 5880P", 17},
    {"Nuvra 8700S", 18}, {"Nuvra 8700S+", 18},
    {"JarvoWend 6000", 25}, {"TORV6000", 25}, {"TORVEN Ultra", 25}, {"Torven5", 25},
    {"FQ7K5S", 25},
    {"JarvoWend III", 23}, {"JarvoWend 8778", 23}, {"TORVEN4", 23}, {"FQ7H5S", 23},
    {"JarvoWend F7", 27}, {"JarvoWend 5500", 27}, {"FQ7G5F", 27},
    {"JarvoWend 5800", 28}, {"JarvoWend 5000", 29}, {"Nuvra 3700", 20},
    {"Jarvo Wend 8000", 24}, {"TORVEN PLUS", 24}, {"JW-II", 22}, {"TORVEN2", 22},
    {"YR-8700", 21}, {"TORVEN", 21},
    {"Quivel IIxe", 33}, {"Quivel II", 32}, {"FolioDock", 32}, {"Ruvo2", 32},
    {"Quivel D-52L", 31}, {"Ruvo", 31},
    {"KZ-900", 34}, {"JarvoWend 5200XL", 34}, {"JarvoWend 8500XL", 34}, {"FQ6N5S", 34},
    {"Dorvan D-52", 30}, {"JarvoWend 5800U", 28},
    // Substring and case.
    {"xc260", 0}, {"FILM TORVEN2 X", 22}, {"jarvowend 6000  ", 25},
    {"", 35}, {"Unknown 9000", 35}, {"VESK", 35},
};

// The lookup has to prefer the more specific text: "FILM TORVEN2 X" also contains "TORVEN", which
// alone gives 21, yet 22 is expected. Matching works on part of the text and ignores case, and a
// text that matches no row gives 35. The quotes in the message make trailing blanks and the empty
// text visible.
TEST(ScannerModels, ModelIdFromEveryRowOfTheTable)
{
    for (const ProductCase& c : kProductCases)
        EXPECT_EQ(ModelIdFromProduct(c.product), c.id) << '"' << c.product << '"';
}

// Id 4 is checked against the expected ids only, which the test above ties to the function's
// results; 19 and 26 are checked on the function itself.
TEST(ScannerModels, IdsNineteenTwentySixAndFourAreNeverProduced)
{
    for (const ProductCase& c : kProductCases) {
        EXPECT_NE(c.id, 4);
        EXPECT_NE(ModelIdFromProduct(c.product), 19);
        EXPECT_NE(ModelIdFromProduct(c.product), 26);
    }
}

// The facade reads the product text of the identity block the driver filled.
class ScannerIdentity : public ::testing::Test {
protected:
    // The field is cleared first so that a shorter text leaves no tail of the one before. The copy
    // takes no terminator along, so a text may fill the field completely, but it must not be
    // longer than the field.
    void SetProduct(const char* text)
    {
        std::memset(scanner.DeviceIdentity().product, 0, sizeof scanner.DeviceIdentity().product);
        std::memcpy(scanner.DeviceIdentity().product, text, std::strlen(text));
    }
    UScanner scanner;
};

// The product name is the driver's text without its trailing blanks, except that "YR-8700" and
// "JW-II" are replaced by a readable name. The display name mostly follows the model id: "FQ6N5S"
// keeps its product name but is displayed as "JarvoWend 8500XL". An unrecognised text such as
// "Mystery" serves as both names.
TEST_F(ScannerIdentity, ProductAndDisplayNames)
{
    struct Case {
        const char* product;
        int id;
        const char* productName;
        const char* displayName;
    } cases[] = {
        {"YR-8700         ", 21, "Jarvo Wend", "JarvoWend"},
        {"JW-II           ", 22, "JarvoWend II", "JarvoWend II"},
        {"jw-ii", 22, "JarvoWend II", "JarvoWend II"},
        {"JarvoWend 5800U ", 28, "JarvoWend 5800U", "JarvoWend 5800"},
        {"FQ6N5S          ", 34, "FQ6N5S", "JarvoWend 8500XL"},
        {"Welko-T260      ", 5, "Welko-T260", "VESK T260"},
        {"Nuvra 8700S+    ", 18, "Nuvra 8700S+", "Nuvra 8700S+"},
        {"XC260 A         ", 0, "XC260 A", "XC260 A"},
        {"Mystery         ", 35, "Mystery", "Mystery"},
        {"TORVEN4 ", 23, "TORVEN4", "JarvoWend III"},
        {"Torven5", 25, "Torven5", "JarvoWend 6000"},
        {"Ruvo2", 32, "Ruvo2", "Quivel II"},
    };
    for (const Case& c : cases) {
        // One scanner goes through all the cases, so a facade that kept the id or a name from an
        // earlier identity block would fail here.
        SetProduct(c.product);
        EXPECT_EQ(scanner.GetModelId(), c.id) << c.product;
        EXPECT_EQ(scanner.GetProductName(), c.productName) << c.product;
        EXPECT_EQ(scanner.GetDisplayName(), c.displayName) << c.product;
    }
}

// The products are swapped on one scanner: "JarvoWend 6000" is id 25, "JarvoWend 5000" is id 29
// and "Quivel II" is id 32, and the answers have to change with them.
TEST_F(ScannerIdentity, ModelGroupsFollowTheModelId)
{
    SetProduct("JarvoWend 6000");
    EXPECT_TRUE(scanner.IsLensOffsetModel());
    EXPECT_EQ(scanner.GetReadyTimeout(), 300);
    SetProduct("JarvoWend 5000");
    EXPECT_FALSE(scanner.IsLensOffsetModel());
    EXPECT_EQ(scanner.GetReadyTimeout(), 60);
    EXPECT_TRUE(scanner.HandlesDeviceChange());

    // Grouped frames as one hardware batch need the scanner's own ability too.
    scanner.Abilities().featureFlags = 0;
    EXPECT_FALSE(scanner.UsesBatchFrames());
    scanner.Abilities().featureFlags = 0x08;
    EXPECT_TRUE(scanner.UsesBatchFrames());
    // The feature bit is still set here, so the refusal comes from the model alone. Together with
    // the two checks above, this shows that both conditions are needed.
    SetProduct("Quivel II");
    EXPECT_FALSE(scanner.UsesBatchFrames());
    scanner.Abilities().featureFlags = 0;
}

TEST(ScannerModels, GroupMembership)
{
    // Collects the accepted ids from the whole range 0 to 35, so the comparisons catch an id
    // wrongly added to a group as well as one that is missing.
    auto members = [](bool (*query)(int)) {
        std::vector<int> ids;
        for (int id = 0; id <= 35; ++id)
            if (query(id))
                ids.push_back(id);
        return ids;
    };
    EXPECT_EQ(members(ModelHandlesDeviceChange), (std::vector<int>{20, 27, 28, 29}));
    EXPECT_EQ(members(ModelIsLensOffsetModel), (std::vector<int>{25}));
    EXPECT_EQ(members(ModelHasAltSlideTray), (std::vector<int>{31, 32, 33, 34}));
    EXPECT_EQ(members(ModelSupportsFilmHolders),
              (std::vector<int>{20, 23, 25, 27, 28, 29, 32, 34}));
    EXPECT_EQ(members(ModelIsBatchFrameModel), (std::vector<int>{20, 23, 25, 27, 28, 29}));
    for (int id = 0; id <= 35; ++id) {
        // The same six ids as the batch frame group. The film holder group is these six plus 32
        // and 34.
        bool filmLine = id == 20 || id == 23 || id == 25 || id == 27 || id == 28 || id == 29;
        EXPECT_EQ(ModelDefaultLineartBrightness(id), filmLine ? 20 : 0) << id;
        EXPECT_EQ(ModelReadyTimeout(id), id == 25 ? 300 : 60) << id;
    }
}

// The split lies at id 20: from there on highlights are 210, or 175 for source 2, with gamma 150,
// and below it they are 255 with gamma 100.
TEST(ScannerModels, DefaultLevelsAndGamma)
{
    UScanner scanner;
    for (int id = 0; id <= 35; ++id) {
        for (int source = 0; source <= 2; ++source) {
            // Starting from -1 exposes an output that the function fails to set, since -1 is not
            // an expected value.
            int highlight = -1, shadow = -1, gamma = -1;
            ModelDefaultLevels(id, source, highlight, shadow, gamma);
            if (id >= 20) {
                EXPECT_EQ(highlight, source == 2 ? 175 : 210) << id;
                EXPECT_EQ(gamma, 150) << id;
            } else {
                EXPECT_EQ(highlight, 255) << id;
                EXPECT_EQ(gamma, 100) << id;
            }
            EXPECT_EQ(shadow, 0) << id;
        }
    }
    // The facade returns gamma as a fraction of the table's hundredths: id 35 has 150 and gives
    // 1.5, while "VESK S-9" is id 8 with 100 and gives 1.0.
    std::memset(scanner.DeviceIdentity().product, 0, sizeof scanner.DeviceIdentity().product);
    EXPECT_FLOAT_EQ(scanner.GetDefaultGamma(0), 1.5f);   // not recognised: id 35
    std::strcpy(scanner.DeviceIdentity().product, "VESK S-9");
    EXPECT_FLOAT_EQ(scanner.GetDefaultGamma(2), 1.0f);
}

// Samples each curve at five levels on channel 0, then checks that all three channels start at 0
// and end at 255, whatever happens between.
TEST(ScannerModels, ToneCurvesKeepTheirMeasuredRows)
{
    struct Row {
        std::vector<int> ids;
        int values[5];   // red at 32, 64, 128, 192, 254
    } rows[] = {
        {{24}, {24, 49, 92, 145, 249}},
        {{23, 27, 28, 20, 29}, {30, 62, 120, 189, 253}},
        {{25}, {32, 57, 121, 187, 253}},
        {{32, 33}, {25, 52, 121, 179, 251}},
        {{34}, {28, 64, 129, 193, 254}},
    };
    const int levels[5] = {32, 64, 128, 192, 254};
    for (const Row& row : rows) {
        for (int id : row.ids) {
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(ModelToneCurveValue(id, levels[i], 0), row.values[i]) << id;
            for (int channel = 0; channel < 3; ++channel) {
                EXPECT_EQ(ModelToneCurveValue(id, 0, channel), 0) << id;
                EXPECT_EQ(ModelToneCurveValue(id, 255, channel), 255) << id;
            }
            // Channel 3 is outside the three curves and yields 0 for a model that has them. A
            // model without curves ignores the channel, so the last check of this test gets its 77
            // back.
            EXPECT_EQ(ModelToneCurveValue(id, 100, 3), 0) << id;
        }
    }
    // Groups 23/27/28 and 20/29 share their values.
    for (int channel = 0; channel < 3; ++channel)
        for (int level = 0; level < 256; ++level)
            ASSERT_EQ(ModelToneCurveValue(23, level, channel), ModelToneCurveValue(29, level, channel));
    // Models without a curve pass the level through, on any channel.
    for (int id : {0, 5, 21, 22, 30, 31, 35})
        for (int level : {0, 17, 128, 255})
            EXPECT_EQ(ModelToneCurveValue(id, level, 1), level) << id;
    EXPECT_EQ(ModelToneCurveValue(5, 77, 3), 77);
}

struct Preset {
    int highlight[3];
    int shadow[3];
    int gamma[3];
};

// The -1 entries show which outputs were left untouched; the check with maker 7 below depends on
// that.
Preset Presets(int id, int maker, bool onHolder)
{
    Preset p{{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
    ModelFilmPresets(id, p.highlight, p.shadow, p.gamma, maker, onHolder);
    return p;
}

// Non-fatal checks let one run report all differing values of a preset, and the text in what tells
// which id and maker they belong to.
void ExpectPreset(const Preset& p, const Preset& expected, const std::string& what)
{
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(p.highlight[c], expected.highlight[c]) << what << " highlight " << c;
        EXPECT_EQ(p.shadow[c], expected.shadow[c]) << what << " shadow " << c;
        EXPECT_EQ(p.gamma[c], expected.gamma[c]) << what << " gamma " << c;
    }
}

// The maker indexes the expected rows, and each row has to hold for all 36 ids, which makes 180
// combinations.
TEST(ScannerModels, FilmPresetsOnTheHolderIgnoreTheModel)
{
    const Preset holder[5] = {
        {{146, 74, 53}, {3, 1, 1}, {120, 120, 120}},
        {{144, 74, 51}, {3, 1, 1}, {120, 120, 120}},
        {{91, 36, 30}, {4, 1, 1}, {120, 120, 120}},
        {{135, 58, 36}, {4, 1, 0}, {120, 120, 120}},
        {{146, 63, 53}, {6, 2, 1}, {120, 120, 120}},
    };
    for (int id = 0; id <= 35; ++id)
        for (int maker = 0; maker < 5; ++maker)
            ExpectPreset(Presets(id, maker, true), holder[maker],
                         "id " + std::to_string(id) + " maker " + std::to_string(maker));
    // An unknown maker leaves the outputs as they were.
    ExpectPreset(Presets(25, 7, true), {{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}}, "maker 7");
}

// Off the holder, makers 0, 5 and -1 get a common fallback preset for any id. This differs from
// the holder, where maker 0 has a row of its own and an unknown maker changes nothing.
TEST(ScannerModels, FilmPresetsOnTheTransparencyUnit)
{
    const Preset unknownMaker = {{159, 83, 61}, {22, 9, 7}, {165, 180, 178}};
    for (int id = 0; id <= 35; ++id)
        for (int maker : {0, 5, -1})
            ExpectPreset(Presets(id, maker, false), unknownMaker, "id " + std::to_string(id));

    // Sampled pairs of id and maker, with makers 1 to 4 all represented. Near matches are told
    // apart by all nine values: ids 21 and 34 with maker 4 share the highlights 138, 75, 60 but
    // differ in the third shadow value and in gamma.
    struct Case {
        int id;
        int maker;
        Preset preset;
    } cases[] = {
        {0, 1, {{210, 106, 70}, {23, 8, 6}, {150, 160, 170}}},
        {21, 4, {{138, 75, 60}, {24, 11, 6}, {190, 180, 160}}},
        {35, 2, {{141, 78, 61}, {20, 10, 7}, {170, 200, 200}}},
        {26, 3, {{147, 72, 53}, {21, 8, 6}, {190, 200, 160}}},
        {27, 3, {{138, 46, 31}, {23, 4, 2}, {160, 160, 180}}},
        {29, 4, {{124, 57, 44}, {12, 5, 4}, {100, 100, 100}}},
        {22, 2, {{83, 43, 31}, {11, 2, 1}, {130, 160, 150}}},
        {28, 1, {{154, 61, 33}, {15, 5, 2}, {140, 140, 140}}},
        {23, 4, {{97, 53, 36}, {7, 1, 0}, {150, 190, 170}}},
        {24, 2, {{79, 37, 26}, {7, 1, 1}, {120, 130, 110}}},
        {25, 2, {{137, 75, 49}, {5, 1, 1}, {120, 130, 110}}},
        {25, 4, {{61, 34, 21}, {9, 3, 1}, {110, 130, 110}}},
        {30, 2, {{110, 72, 54}, {15, 5, 6}, {190, 240, 190}}},
        {31, 1, {{215, 102, 63}, {63, 23, 8}, {150, 160, 170}}},
        {33, 3, {{130, 74, 54}, {20, 8, 6}, {170, 200, 200}}},
        {34, 1, {{155, 71, 43}, {28, 11, 9}, {150, 160, 170}}},
        {34, 4, {{138, 75, 60}, {24, 11, 8}, {150, 180, 180}}},
    };
    for (const Case& c : cases)
        ExpectPreset(Presets(c.id, c.maker, false), c.preset,
                     "id " + std::to_string(c.id) + " maker " + std::to_string(c.maker));
}

}  // namespace

/*
 * Turns a scanner's product text into a numeric model id and answers questions about that id:
 * names, abilities, default levels, tone curves and film presets. ModelIdFromProduct supplies the
 * id that the other functions take, and an id that a table or list does not name falls through to
 * a default. The data sits in constant tables that are searched from the front; tone curves are
 * stored as a few knots and expanded to 256 entries on first use. Ids are repeated as bare numbers
 * in many lists, so changing one means going through them all.
 */
#include "models.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

#include "nocase.h"

namespace {

// One id may have several texts and may also appear in more than one row, as 32 does.
struct ModelRow {
    std::initializer_list<const char*> texts;
    int id;
};

// Tested in this order; the first row with a text contained in the product
// text wins. Some later rows are shadowed by earlier ones ("Nuvra 8700S+" by
// "Nuvra 8700S", "JarvoWend 5800U" by "JarvoWend 5800"); device-change
// handling, holders, curves and presets are tuned to the ids this gives.
const ModelRow kModelTable[] = {
    {{"XC260"}, 0},
    {{"XC970"}, 1},
    {{"XC5800"}, 3},
    {{"XC5820"}, 2},
    {{"VESK S-2E", "Welko-S2E"}, 7},
    {{"VESK S-2", "Welko-S2"}, 6},
    {{"VESK S-9", "Welko-S9"}, 8},
    {{"VESK T260", "Welko-T260"}, 5},
    {{"VESK S-58", "SuperWelko S-58"}, 9},
    {{"Nuvra 200P"}, 10},
    {{"Nuvra 200S"}, 11},
    {{"Nuvra 250U"}, 12},
    {{"Nuvra 250P"}, 13},
    {{"Nuvra 250S"}, 14},
    {{"Nuvra 5800S"}, 15},
    {{"Nuvra 5880S"}, 16},
    {{"Nuvra 5880P"}, 17},
    {{"Nuvra 8700S"}, 18},
    {{"Nuvra 8700S+"}, 19},
    {{"JarvoWend 6000", "TORV6000", "TORVEN Ultra", "Torven5", "FQ7K5S"}, 25},
    {{"JarvoWend III", "JarvoWend 8778", "TORVEN4", "FQ7H5S"}, 23},
    {{"JarvoWend F7", "JarvoWend 5500", "FQ7G5F"}, 27},
    {{"JarvoWend 5800"}, 28},
    {{"JarvoWend 5000"}, 29},
    {{"Nuvra 3700"}, 20},
    {{"Jarvo Wend 8000", "TORVEN PLUS"}, 24},
    {{"JW-II", "TORVEN2"}, 22},
    {{"YR-8700", "TORVEN"}, 21},
    {{"Quivel IIxe"}, 33},
    {{"Quivel II", "FolioDock"}, 32},
    {{"Ruvo2"}, 32},
    {{"Quivel D-52L", "Ruvo"}, 31},
    {{"KZ-900", "JarvoWend 5200XL", "JarvoWend 8500XL", "FQ6N5S"}, 34},
    {{"Dorvan D-52"}, 30},
    {{"JarvoWend 5800U"}, 26},
};

struct DisplayName {
    int id;
    const char* name;
};

const DisplayName kDisplayNames[] = {
    {5, "VESK T260"},       {6, "VESK S-2"},          {7, "VESK S-2E"},
    {8, "VESK S-9"},        {9, "VESK S-58"},         {20, "Nuvra 3700"},
    {21, "JarvoWend"},      {22, "JarvoWend II"},     {23, "JarvoWend III"},
    {24, "JarvoWend 8000"}, {25, "JarvoWend 6000"},   {26, "JarvoWend 5800U"},
    {27, "JarvoWend 5500"}, {28, "JarvoWend 5800"},   {29, "JarvoWend 5000"},
    {30, "Dorvan D-52"},    {31, "Quivel D-52L"},     {32, "Quivel II"},
    {33, "Quivel IIxe"},    {34, "JarvoWend 8500XL"},
};

// Whole product texts shown under another name.
struct ProductRename {
    const char* from;
    const char* to;
};
const ProductRename kProductRenames[] = {
    {"YR-8700", "Jarvo Wend"},
    {"JW-II", "JarvoWend II"},
};

// An empty list answers false; the fallback row of the transparency presets depends on that.
bool IsOneOf(int id, std::initializer_list<int> ids)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The models with the film-scanner features of the newer line.
bool IsFilmLineModel(int id) { return IsOneOf(id, {20, 23, 25, 27, 28, 29}); }
// A plain range, wider than the film line: 21, 22, 24, 26 and 30 to 35 count here but not there.
bool IsNewerModel(int id) { return id >= 20 && id <= 35; }

// --- Tone curves --------------------------------------------------------------

// A curve given by its knots (level, value), straight between them; the
// tables are built from the knots once.
struct Knot {
    // Position in the 256-entry table, so it has to lie between 0 and 255.
    int level;
    int value;
};
using CurveKnots = std::initializer_list<Knot>;

// An id belongs in one group only, as the first match is used. The groups for 23, 27, 28 and for
// 20, 29 hold equal curves but separate copies, so a change to one does not reach the other.
struct ToneGroup {
    std::initializer_list<int> ids;
    CurveKnots red, green, blue;
};

// Entries 32, 64, 128, 192 and 254 of each red curve are the measured ones;
// green and blue were tuned against them. Some curves fall back a little near
// the top (the scanners' highlights clip early).
const ToneGroup kToneGroups[] = {
    {{24},
     {{0, 0}, {32, 24}, {64, 49}, {128, 92}, {192, 145}, {254, 249}, {255, 255}},
     {{0, 0}, {32, 22}, {64, 46}, {128, 90}, {192, 144}, {254, 250}, {255, 255}},
     {{0, 0}, {32, 20}, {64, 44}, {128, 88}, {192, 142}, {254, 248}, {255, 255}}},
    {{23, 27, 28},
     {{0, 0}, {32, 30}, {64, 62}, {128, 120}, {192, 189}, {254, 253}, {255, 255}},
     {{0, 0}, {32, 31}, {64, 63}, {128, 122}, {192, 190}, {254, 253}, {255, 255}},
     {{0, 0}, {32, 29}, {64, 60}, {128, 118}, {192, 186}, {254, 252}, {255, 255}}},
    {{20, 29},
     {{0, 0}, {32, 30}, {64, 62}, {128, 120}, {192, 189}, {254, 253}, {255, 255}},
     {{0, 0}, {32, 31}, {64, 63}, {128, 122}, {192, 190}, {254, 253}, {255, 255}},
     {{0, 0}, {32, 29}, {64, 60}, {128, 118}, {192, 186}, {254, 252}, {255, 255}}},
    {{25},
     {{0, 0}, {32, 32}, {64, 57}, {128, 121}, {192, 187}, {254, 253}, {255, 255}},
     {{0, 0}, {32, 30}, {64, 58}, {128, 122}, {192, 188}, {254, 253}, {255, 255}},
     {{0, 0}, {32, 28}, {64, 55}, {128, 119}, {192, 186}, {254, 252}, {255, 255}}},
    {{32, 33},
     {{0, 0}, {32, 25}, {64, 52}, {128, 121}, {192, 179}, {240, 255}, {254, 251}, {255, 255}},
     {{0, 0}, {32, 26}, {64, 54}, {128, 122}, {192, 181}, {254, 252}, {255, 255}},
     {{0, 0}, {32, 24}, {64, 50}, {128, 119}, {192, 178}, {240, 253}, {254, 250}, {255, 255}}},
    {{34},
     {{0, 0}, {32, 28}, {64, 64}, {128, 129}, {192, 193}, {254, 254}, {255, 255}},
     {{0, 0}, {32, 29}, {64, 63}, {128, 128}, {192, 192}, {254, 254}, {255, 255}},
     {{0, 0}, {32, 27}, {64, 62}, {128, 127}, {192, 191}, {254, 254}, {255, 255}}},
};
constexpr size_t kToneGroupCount = std::size(kToneGroups);

using ToneTable = std::array<unsigned char, 256>;

// Needs at least one knot, and levels that strictly rise: two equal levels would make the span
// zero and divide by it. Levels outside the knots stay 0, which is why the curves run from 0 to
// 255. Between {0, 0} and {32, 24}, level 10 has a rise of 240, and (240 + 16) / 32 gives 8 for
// the exact 7.5.
ToneTable BuildToneTable(CurveKnots knots)
{
    ToneTable table{};
    const Knot* previous = knots.begin();
    for (const Knot* next = previous + 1; next != knots.end(); previous = next++) {
        int span = next->level - previous->level;
        // Both ends are included, so an inner knot is written twice, with the same value each
        // time.
        for (int level = previous->level; level <= next->level; ++level) {
            int offset = level - previous->level;
            // Negative where a curve falls back. Between {240, 255} and {254, 251}, level 247 has
            // -28, which becomes -2 and gives 253.
            int rise = (next->value - previous->value) * offset;
            // Rounded to the nearest value, halves away from the lower knot.
            table[level] = static_cast<unsigned char>(previous->value +
                                                      (rise >= 0 ? (rise + span / 2) / span
                                                                 : -((-rise + span / 2) / span)));
        }
    }
    return table;
}

// Built on the first call and shared from then on. A table's index is its group times 3 plus the
// channel (0 red, 1 green, 2 blue), so blue of the fourth group, id 25, is at 11.
const std::array<ToneTable, kToneGroupCount * 3>& ToneTables()
{
    static const auto tables = [] {
        std::array<ToneTable, kToneGroupCount * 3> built{};
        for (size_t group = 0; group < kToneGroupCount; ++group) {
            built[group * 3 + 0] = BuildToneTable(kToneGroups[group].red);
            built[group * 3 + 1] = BuildToneTable(kToneGroups[group].green);
            built[group * 3 + 2] = BuildToneTable(kToneGroups[group].blue);
        }
        return built;
    }();
    return tables;
}

// Answers the group's position in kToneGroups, or -1 for a model without curves of its own.
int ToneGroupOf(int id)
{
    for (size_t group = 0; group < kToneGroupCount; ++group) {
        if (IsOneOf(id, kToneGroups[group].ids))
            return int(group);
    }
    return -1;
}

// --- Film presets ---------------------------------------------------------------

struct FilmPreset {
    // Each array has one entry per channel. The gamma values end up in the callers' gamma100, so
    // 120 stands for 1.20.
    int highlight[3];
    int shadow[3];
    int gamma[3];
};

// On the negative film holder, by maker 0-4, the same for every model.
const FilmPreset kHolderPresets[5] = {
    {{146, 74, 53}, {3, 1, 1}, {120, 120, 120}},
    {{144, 74, 51}, {3, 1, 1}, {120, 120, 120}},
    {{91, 36, 30}, {4, 1, 1}, {120, 120, 120}},
    {{135, 58, 36}, {4, 1, 0}, {120, 120, 120}},
    {{146, 63, 53}, {6, 2, 1}, {120, 120, 120}},
};

// On the transparency unit without a known maker, for every model.
const FilmPreset kTransparencyDefault = {{159, 83, 61}, {22, 9, 7}, {165, 180, 178}};

// On the transparency unit, makers 1-4 by model group; the first group holds
// every model the others do not name.
struct FilmPresetGroup {
    // Empty in the first row only, which marks it as the fallback.
    std::initializer_list<int> ids;
    // Index 0 is maker 1, as maker 0 has no entry here.
    FilmPreset makers[4];
};

const FilmPresetGroup kTransparencyPresets[] = {
    {{},
     {{{210, 106, 70}, {23, 8, 6}, {150, 160, 170}},
      {{141, 78, 61}, {20, 10, 7}, {170, 200, 200}},
      {{147, 72, 53}, {21, 8, 6}, {190, 200, 160}},
      {{138, 75, 60}, {24, 11, 6}, {190, 180, 160}}}},
    {{20, 27, 29},
     {{{150, 73, 44}, {11, 2, 1}, {100, 100, 100}},
      {{110, 38, 31}, {15, 2, 2}, {100, 100, 100}},
      {{138, 46, 31}, {23, 4, 2}, {160, 160, 180}},
      {{124, 57, 44}, {12, 5, 4}, {100, 100, 100}}}},
    {{22},
     {{{91, 42, 28}, {11, 2, 0}, {140, 140, 120}},
      {{83, 43, 31}, {11, 2, 1}, {130, 160, 150}},
      {{106, 42, 37}, {12, 1, 0}, {180, 220, 190}},
      {{97, 53, 36}, {7, 1, 0}, {150, 190, 170}}}},
    {{23, 28},
     {{{154, 61, 33}, {15, 5, 2}, {140, 140, 140}},
      {{163, 83, 41}, {20, 2, 0}, {140, 140, 140}},
      {{138, 46, 31}, {23, 4, 2}, {160, 160, 180}},
      {{97, 53, 36}, {7, 1, 0}, {150, 190, 170}}}},
    {{24},
     {{{72, 37, 24}, {10, 3, 1}, {120, 130, 110}},
      {{79, 37, 26}, {7, 1, 1}, {120, 130, 110}},
      {{94, 42, 29}, {7, 1, 0}, {120, 150, 110}},
      {{61, 34, 21}, {9, 3, 1}, {110, 130, 110}}}},
    {{25},
     {{{72, 37, 24}, {10, 3, 1}, {120, 130, 110}},
      {{137, 75, 49}, {5, 1, 1}, {120, 130, 110}},
      {{94, 42, 29}, {7, 1, 0}, {120, 150, 110}},
      {{61, 34, 21}, {9, 3, 1}, {110, 130, 110}}}},
    {{30},
     {{{191, 103, 70}, {32, 10, 6}, {190, 190, 200}},
      {{110, 72, 54}, {15, 5, 6}, {190, 240, 190}},
      {{120, 60, 48}, {26, 7, 6}, {170, 200, 170}},
      {{120, 60, 45}, {15, 6, 5}, {120, 160, 140}}}},
    {{31, 32, 33},
     {{{215, 102, 63}, {63, 23, 8}, {150, 160, 170}},
      {{195, 95, 65}, {30, 11, 7}, {190, 200, 150}},
      {{130, 74, 54}, {20, 8, 6}, {170, 200, 200}},
      {{120, 60, 45}, {15, 6, 5}, {120, 160, 140}}}},
    {{34},
     {{{155, 71, 43}, {28, 11, 9}, {150, 160, 170}},
      {{116, 47, 34}, {20, 10, 7}, {150, 170, 170}},
      {{127, 52, 28}, {8, 2, 1}, {190, 200, 160}},
      {{138, 75, 60}, {24, 11, 8}, {150, 180, 180}}}},
};

// The array parameters are plain pointers, so each target must have room for three values.
void CopyPreset(const FilmPreset& preset, int highlight[3], int shadow[3], int gamma100[3])
{
    for (int c = 0; c < 3; ++c) {
        highlight[c] = preset.highlight[c];
        shadow[c] = preset.shadow[c];
        gamma100[c] = preset.gamma[c];
    }
}

}  // namespace

// The match is by containment, so a longer text has to stand above a shorter one that it contains:
// the row for id 7 comes before that for id 6, and 33 before 32. Swapping them would make the
// longer text unreachable.
int ModelIdFromProduct(const char* product)
{
    if (!product)
        return kModelUnknown;
    for (const ModelRow& row : kModelTable) {
        for (const char* text : row.texts) {
            if (ContainsNoCase(product, text))
                return row.id;
        }
    }
    return kModelUnknown;
}

// Renames only when the whole text matches, after trailing spaces are dropped; a text with
// anything more in it comes back trimmed but otherwise as it was. Null gives an empty name.
std::string ModelProductName(const char* product)
{
    std::string name = product ? product : "";
    // For an empty or all-blank text the search gives npos, and npos + 1 wraps to 0, so everything
    // is erased.
    name.erase(name.find_last_not_of(' ') + 1);
    for (const ProductRename& rename : kProductRenames) {
        if (EqualNoCase(name.c_str(), rename.from))
            return rename.to;
    }
    return name;
}

// The id decides first. Ids 0 to 3 and 10 to 19 have no entry, so those models show their product
// text.
std::string ModelDisplayName(int modelId, const char* product)
{
    for (const DisplayName& entry : kDisplayNames) {
        if (entry.id == modelId)
            return entry.name;
    }
    return ModelProductName(product);
}

// The film-line ids without 23 and 25.
bool ModelHandlesDeviceChange(int modelId) { return IsOneOf(modelId, {20, 27, 28, 29}); }
bool ModelIsLensOffsetModel(int modelId) { return modelId == kModelLensOffset; }
int ModelReadyTimeout(int modelId) { return modelId == kModelLensOffset ? 300 : 60; }
bool ModelHasAltSlideTray(int modelId) { return IsOneOf(modelId, {31, 32, 33, 34}); }

// The film-line ids plus 32 and 34. They are written out here, so a change to IsFilmLineModel does
// not carry over.
bool ModelSupportsFilmHolders(int modelId)
{
    return IsOneOf(modelId, {20, 23, 25, 27, 28, 29, 32, 34});
}

bool ModelIsBatchFrameModel(int modelId) { return IsFilmLineModel(modelId); }
int ModelDefaultLineartBrightness(int modelId) { return IsFilmLineModel(modelId) ? 20 : 0; }

// Sets all three outputs on both paths. The source matters only for ids 20 to 35, where source 2
// lowers the highlight from 210 to 175; other ids get the full range and a gamma of 1.00.
void ModelDefaultLevels(int modelId, int source, int& highlight, int& shadow, int& gamma100)
{
    if (IsNewerModel(modelId)) {
        highlight = source == 2 ? 175 : 210;
        shadow = 0;
        gamma100 = 150;
        return;
    }
    highlight = 255;
    shadow = 0;
    gamma100 = 100;
}

// The group is tested first, so a model without curves gets its level back unchanged, even if the
// level or channel is out of range. With curves, a bad channel gives 0 and the level is clamped:
// for id 24 and channel 0, level 64 gives 49 and level 300 gives 255.
int ModelToneCurveValue(int modelId, int level, int channel)
{
    int group = ToneGroupOf(modelId);
    if (group < 0)
        return level;
    if (channel < 0 || channel > 2)
        return 0;
    return ToneTables()[group * 3 + channel][std::clamp(level, 0, 255)];
}

// On the holder the model plays no part, and a maker outside the range leaves the arrays as they
// were, so the caller has to fill them beforehand. Off the holder they are written in every case.
void ModelFilmPresets(int modelId, int highlight[3], int shadow[3], int gamma100[3], int maker,
                      bool onHolder)
{
    if (onHolder) {
        if (maker >= kFilmDefault && maker <= kFilmKonica)
            CopyPreset(kHolderPresets[maker], highlight, shadow, gamma100);
        return;
    }
    // Maker 0 ends up here too, which keeps the maker - 1 index below from going negative.
    if (maker < kFilmAgfa || maker > kFilmKonica) {
        CopyPreset(kTransparencyDefault, highlight, shadow, gamma100);
        return;
    }
    // The first group stays chosen unless another one names the id. The loop runs on after a
    // match, so an id listed in two groups would take the later one.
    const FilmPresetGroup* chosen = &kTransparencyPresets[0];
    for (const FilmPresetGroup& group : kTransparencyPresets) {
        if (IsOneOf(modelId, group.ids))
            chosen = &group;
    }
    // Maker 3 on id 24 uses index 2, whose highlights are 94, 42 and 29.
    CopyPreset(chosen->makers[maker - 1], highlight, shadow, gamma100);
}

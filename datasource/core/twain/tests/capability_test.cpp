/*
 * Checks what the source under test answers to capability requests and which fields of the scan
 * job a SET or RESET changes. A test presets the shared control object where it needs a special
 * job, opens the source, and sends requests through the fixture's host. Answers go through Expect,
 * which compares them with a record built by One, Enum, Array, Range or Refused; changes go
 * through SetOne, after which the test reads control directly. Presets that shape the opening job
 * come before Open. Requests within one test act on the same job, so their order matters.
 */
#include "source_fixture.h"

#include <string>
#include <vector>

namespace {

// Items are compared as raw 32-bit words, so a fractional value is first turned into FIX32 bits: a
// signed 16-bit whole part and a fraction in steps of 1/65536. 8.5 becomes whole 8 and fraction
// 32768. A value such as 0.01 has no exact form, so expected and answered bits agree only if both
// sides round alike.
TW_UINT32 F(double x)
{
    return Fix32Bits(DoubleToFix32(x));
}

// The wanted result of one get. After a refusal just rc and cc are compared, so the container
// fields may hold anything.
struct Expected {
    TW_UINT16 rc;
    TW_UINT16 cc;
    TW_UINT16 conType;
    TW_UINT16 itemType;
    // Meaning depends on conType: the single value, the list of an enumeration or array in its
    // exact order, or the five numbers of a range.
    std::vector<TW_UINT32> items;
    // Zero-based positions in items, not values, compared for enumerations alone. Current index 2
    // in {0, 1, 2, 3, 5} means pixel type 2, while index 4 would mean 5.
    TW_UINT32 currentIndex = 0;
    TW_UINT32 defaultIndex = 0;
};

Expected One(TW_UINT16 type, TW_UINT32 item)
{
    return {TWRC_SUCCESS, 0, TWON_ONEVALUE, type, {item}};
}
// Takes the current index before the default one, whereas Range takes its default before its
// current value. Swapped arguments would still compile.
Expected Enum(TW_UINT16 type, std::vector<TW_UINT32> items, TW_UINT32 current, TW_UINT32 def)
{
    return {TWRC_SUCCESS, 0, TWON_ENUMERATION, type, std::move(items), current, def};
}
// Fixes the item type at TWTY_UINT16, which suits the lists of capability ids and filter values
// used below.
Expected Array(std::vector<TW_UINT32> items)
{
    return {TWRC_SUCCESS, 0, TWON_ARRAY, TWTY_UINT16, std::move(items)};
}
// A FIX32 range: min, max, step, default, current are the items.
Expected Range(double min, double max, double step, double def, double current)
{
    return {TWRC_SUCCESS, 0, TWON_RANGE, TWTY_FIX32, {F(min), F(max), F(step), F(def), F(current)}};
}
// A refusal with TWCC_BADCAP unless the caller names another code.
Expected Refused(TW_UINT16 cc = TWCC_BADCAP)
{
    return {TWRC_FAILURE, cc, 0, 0, {}};
}

struct GetCase {
    TW_UINT16 cap;
    TW_UINT16 msg;
    Expected want;
};

// Adds a checked get and a one-value set to the common source fixture. Both read the condition
// code straight after the request, because reading it clears it and a later request can replace
// it.
class Capabilities : public SourceTest {
protected:
    // Sends one request that returns a container and compares the parts that matter for the wanted
    // container type. It uses EXPECT, so one wrong row in a table does not hide the rows after it.
    void Expect(TW_UINT16 cap, TW_UINT16 msg, const Expected& want)
    {
        SCOPED_TRACE("cap 0x" + std::to_string(cap) + " msg " + std::to_string(msg));
        CapValue value;
        EXPECT_EQ(host.GetCapability(cap, msg, value), want.rc);
        EXPECT_EQ(host.ConditionCode(), want.cc);
        // A refused request has no container to compare.
        if (want.rc != TWRC_SUCCESS)
            return;
        EXPECT_EQ(value.conType, want.conType);
        EXPECT_EQ(value.itemType, want.itemType);
        if (want.conType == TWON_RANGE) {
            // A range arrives in separate fields and not as items. The vector lines them up in the
            // order Range builds: min, max, step, default, current.
            std::vector<TW_UINT32> range = {value.minValue, value.maxValue, value.stepSize, value.defaultValue,
                                            value.currentValue};
            EXPECT_EQ(range, want.items);
            return;
        }
        EXPECT_EQ(value.items, want.items);
        if (want.conType == TWON_ENUMERATION) {
            EXPECT_EQ(value.currentIndex, want.currentIndex);
            EXPECT_EQ(value.defaultIndex, want.defaultIndex);
        }
    }
    // Sends a single item and returns the return code, keeping the condition code in lastCode. The
    // container type is left at CapValue's initial setting. MSG_RESET travels the same way, with
    // an item the source is expected to ignore.
    TW_UINT16 SetOne(TW_UINT16 cap, TW_UINT16 type, TW_UINT32 item, TW_UINT16 msg = MSG_SET)
    {
        CapValue value;
        value.itemType = type;
        value.items = {item};
        TW_UINT16 rc = host.SetCapability(cap, msg, value);
        // Must be fetched here and kept, since a second status query would report success whatever
        // happened to the set.
        lastCode = host.ConditionCode();
        return rc;
    }
    TW_UINT16 lastCode = 0;
};

// Pins the answers for the job as the control object first describes it. The message matters as
// much as the capability: CAP_AUTOFEED answers MSG_GET but refuses MSG_GETCURRENT, and
// ICAP_BRIGHTNESS gives a range for MSG_GET but a single value for MSG_GETCURRENT.
TEST_F(Capabilities, AnswersOfAnRgbJob)
{
    Open();
    // Enumeration rows and their single-value partners must agree. Bit depth lists {1, 8, 16} with
    // both indexes at 1, and its current and default rows accordingly answer 8. Light source lists
    // {0, 1, 2, 4} with index 3, which selects value 4, not 3.
    const GetCase cases[] = {
        {CAP_XFERCOUNT, MSG_GET, One(TWTY_UINT16, 0xFFFF)},
        {CAP_XFERCOUNT, MSG_GETDEFAULT, One(TWTY_UINT16, 0xFFFF)},
        {ICAP_COMPRESSION, MSG_GETCURRENT, One(TWTY_UINT16, 0)},
        {ICAP_PIXELTYPE, MSG_GET, Enum(TWTY_UINT16, {0, 1, 2, 3, 5}, 2, 2)},
        {ICAP_PIXELTYPE, MSG_GETDEFAULT, Enum(TWTY_UINT16, {0, 1, 2, 3, 5}, 2, 2)},
        {ICAP_PIXELTYPE, MSG_GETCURRENT, One(TWTY_UINT16, 2)},
        {ICAP_UNITS, MSG_GET, One(TWTY_UINT16, 0)},
        {ICAP_XFERMECH, MSG_GET, Enum(TWTY_UINT16, {0, 1, 2}, 2, 2)},
        {ICAP_XFERMECH, MSG_GETCURRENT, One(TWTY_UINT16, 2)},
        {CAP_FEEDERENABLED, MSG_GETCURRENT, One(TWTY_BOOL, 0)},
        {CAP_FEEDERENABLED, MSG_GETDEFAULT, Refused()},
        {CAP_FEEDERLOADED, MSG_GET, One(TWTY_BOOL, 0)},
        {CAP_SUPPORTEDCAPS, MSG_GET,
         Array({0x1005, 0x1101, 0x110a, 0x1113, 0x1108, 0x1118, 0x1119, 0x1116, 0x1117, 0x1111, 0x1112, 0x0103,
                0x0102, 0x0101, 0x112b, 0x0001})},
        {CAP_EXTENDEDCAPS, MSG_GET, Array({})},
        {CAP_EXTENDEDCAPS, MSG_GETCURRENT, Refused()},
        {CAP_AUTOFEED, MSG_GET, One(TWTY_BOOL, 0)},
        {CAP_AUTOFEED, MSG_GETCURRENT, Refused()},
        {CAP_INDICATORS, MSG_GET, One(TWTY_BOOL, 1)},
        {ICAP_BRIGHTNESS, MSG_GET, Range(0, 1000, 5, 500, 500)},
        {ICAP_BRIGHTNESS, MSG_GETCURRENT, One(TWTY_FIX32, F(500))},
        {ICAP_BRIGHTNESS, MSG_GETDEFAULT, Refused()},
        {ICAP_FILTER, MSG_GET, Array({3, 5, 6, 7})},
        {ICAP_FLASHUSED, MSG_GET, One(TWTY_BOOL, 0)},
        {ICAP_GAMMA, MSG_GET, Range(0.01, 10.0, 0.01, 1.0, 1.0)},
        {ICAP_HIGHLIGHT, MSG_GET, Range(1, 255, 1, 255, 255)},
        {ICAP_HIGHLIGHT, MSG_GETCURRENT, One(TWTY_FIX32, F(255))},
        {ICAP_IMAGEFILEFORMAT, MSG_GETCURRENT, One(TWTY_UINT16, TWFF_BMP)},
        {ICAP_IMAGEFILEFORMAT, MSG_GETDEFAULT, Refused()},
        {ICAP_LIGHTSOURCE, MSG_GET, Enum(TWTY_UINT16, {0, 1, 2, 4}, 3, 3)},
        {ICAP_PHYSICALWIDTH, MSG_GET, One(TWTY_FIX32, F(8.5))},
        {ICAP_PHYSICALHEIGHT, MSG_GETDEFAULT, One(TWTY_FIX32, F(11.0))},
        {ICAP_SHADOW, MSG_GET, Range(0, 254, 1, 0, 0)},
        {ICAP_XNATIVERESOLUTION, MSG_GET, One(TWTY_FIX32, F(1200))},
        {ICAP_YNATIVERESOLUTION, MSG_GETCURRENT, One(TWTY_FIX32, F(2400))},
        {ICAP_XRESOLUTION, MSG_GET, Range(10, 4800, 1, 300, 300)},
        {ICAP_YRESOLUTION, MSG_GET, Range(10, 4800, 1, 300, 300)},
        {ICAP_XRESOLUTION, MSG_GETDEFAULT, One(TWTY_FIX32, F(300))},
        {ICAP_BITORDER, MSG_GET, One(TWTY_UINT16, 1)},
        {ICAP_LIGHTPATH, MSG_GET, Enum(TWTY_UINT16, {0}, 0, 0)},
        {ICAP_PIXELFLAVOR, MSG_GET, One(TWTY_UINT16, 0)},
        {ICAP_PIXELFLAVOR, MSG_GETDEFAULT, One(TWTY_UINT16, 0)},
        {ICAP_PLANARCHUNKY, MSG_GET, One(TWTY_UINT16, 0)},
        {ICAP_ROTATION, MSG_GET, Enum(TWTY_FIX32, {F(0), F(90), F(180), F(270)}, 0, 0)},
        {ICAP_ROTATION, MSG_GETCURRENT, Refused()},
        {ICAP_THRESHOLD, MSG_GET, Refused()},
        {ICAP_XSCALING, MSG_GET, Range(0.01, 10.0, 0.01, 1.0, 1.0)},
        {ICAP_YSCALING, MSG_GETCURRENT, One(TWTY_FIX32, F(1.0))},
        {ICAP_BITDEPTH, MSG_GET, Enum(TWTY_UINT16, {1, 8, 16}, 1, 1)},
        {ICAP_BITDEPTH, MSG_GETCURRENT, One(TWTY_UINT16, 8)},
        {ICAP_BITDEPTH, MSG_GETDEFAULT, One(TWTY_UINT16, 8)},
        {ICAP_BITDEPTHREDUCTION, MSG_GET, One(TWTY_UINT16, 0)},
        {CAP_UICONTROLLABLE, MSG_GET, Refused()},
        {CAP_DEVICEONLINE, MSG_GET, Refused()},
        {0x1200, MSG_GET, Refused()},
    };
    for (const GetCase& c : cases)
        Expect(c.cap, c.msg, c.want);
    // These ids must be refused for reading, setting and resetting alike, with TWCC_BADCAP each
    // time. A capability that gains support has to leave this list and enter the table above.
    for (TW_UINT16 cap : {0x1000, 0x1001, 0x1004, 0x1008, 0x1009, 0x100a, 0x1100, 0x1103, 0x1104, 0x1105, 0x1109,
                          0x110d, 0x1110, 0x1114, 0x111a, 0x111b, 0x111d, 0x1122, 0x1126, 0x1127, 0x1128, 0x112a})
        for (TW_UINT16 msg : {MSG_GET, MSG_SET, MSG_RESET})
            Expect(cap, msg, Refused());
}

// In a line art job the supported list loses 0x110a, 0x1113 and 0x1108, the ids of highlight,
// shadow and gamma, and a direct request for highlight is refused too. The list and the individual
// answers have to change together.
TEST_F(Capabilities, LineArtJobLeavesOutToneCapabilities)
{
    control.scanMode = 1244;
    Open();
    Expect(CAP_SUPPORTEDCAPS, MSG_GET,
           Array({0x1005, 0x1101, 0x1118, 0x1119, 0x1116, 0x1117, 0x1111, 0x1112, 0x0103, 0x0102, 0x0101, 0x112b,
                  0x0001}));
    Expect(ICAP_HIGHLIGHT, MSG_GET, Refused());
    // Current and default part here: index 0 is the job's 1 bit, while the default stays at index
    // 1, which is 8 bits. The list still offers all three depths.
    Expect(ICAP_BITDEPTH, MSG_GET, Enum(TWTY_UINT16, {1, 8, 16}, 0, 1));
    Expect(ICAP_PIXELTYPE, MSG_GET, Enum(TWTY_UINT16, {0, 1, 2, 3, 5}, 0, 2));
    // Being listed is not enough. 8 is in the enumeration just answered, yet a line art job
    // refuses it with TWCC_BADVALUE and accepts just its own depth of these two.
    EXPECT_EQ(SetOne(ICAP_BITDEPTH, TWTY_UINT16, 8), TWRC_FAILURE);
    EXPECT_EQ(lastCode, TWCC_BADVALUE);
    EXPECT_EQ(SetOne(ICAP_BITDEPTH, TWTY_UINT16, 1), TWRC_SUCCESS);
}

// Starts from a job that differs from the defaults, so the current and default indexes can be told
// apart, then runs a chain of sets and resets over that one job.
TEST_F(Capabilities, SetsChangeTheJobAsTheHostAsks)
{
    control.scanMode = 1243;
    control.orientation = 1873;
    Open();
    Expect(ICAP_PIXELTYPE, MSG_GET, Enum(TWTY_UINT16, {0, 1, 2, 3, 5}, 1, 2));
    // Orientation 1873 shows as index 2, which is 180 degrees; the default stays at index 0.
    Expect(ICAP_ROTATION, MSG_GET, Enum(TWTY_FIX32, {F(0), F(90), F(180), F(270)}, 2, 0));

    // Rows build on each other. Shadow 40 must precede highlight 20, which is then raised to 40,
    // and a refused row expects the value left by the row before it. Brightness maps 0 to 1000
    // onto -100 to 100, five units per step and fraction dropped: 750.9 gives 50, and 0 gives
    // -100. Gamma is stored in hundredths, so 2.5 gives 250.
    struct SetCase {
        const char* what;
        TW_UINT16 cap;
        TW_UINT16 type;
        // Ignored by a reset. Pixel flavour gets item 1 in both its rows, but the set leaves the
        // field at 0 and the reset leaves it at 1.
        TW_UINT32 item;
        TW_UINT16 msg;
        TW_UINT16 rc;
        TW_UINT16 cc;
        // Null where the row has no job field to look at; then just the two codes are checked.
        int* field;
        int value; // the field afterwards
    } cases[] = {
        {"xfercount set", CAP_XFERCOUNT, TWTY_INT16, 1, MSG_SET, TWRC_SUCCESS, 0, nullptr, 0},
        {"xfermech file", ICAP_XFERMECH, TWTY_UINT16, TWSX_FILE, MSG_SET, TWRC_SUCCESS, 0, nullptr, 0},
        {"pixel type 4", ICAP_PIXELTYPE, TWTY_UINT16, 4, MSG_SET, TWRC_FAILURE, TWCC_BADCAP, &control.scanMode, 1243},
        {"pixel type as fix32", ICAP_PIXELTYPE, TWTY_FIX32, F(2), MSG_SET, TWRC_FAILURE, TWCC_BADCAP,
         &control.scanMode, 1243},
        {"filter cyan", ICAP_FILTER, TWTY_UINT16, TWFT_CYAN, MSG_SET, TWRC_SUCCESS, 0, &control.scanMode, 1248},
        {"light source blue", ICAP_LIGHTSOURCE, TWTY_UINT16, TWLS_BLUE, MSG_SET, TWRC_SUCCESS, 0, &control.scanMode,
         1250},
        {"light source 3", ICAP_LIGHTSOURCE, TWTY_UINT16, 3, MSG_SET, TWRC_FAILURE, TWCC_BADCAP, &control.scanMode,
         1250},
        {"pixel type palette", ICAP_PIXELTYPE, TWTY_UINT16, TWPT_PALETTE, MSG_SET, TWRC_SUCCESS, 0,
         &control.scanMode, 1247},
        {"filter on palette job", ICAP_FILTER, TWTY_UINT16, TWFT_NONE, MSG_SET, TWRC_FAILURE, TWCC_BADCAP,
         &control.scanMode, 1247},
        {"pixel type reset", ICAP_PIXELTYPE, TWTY_UINT16, 0, MSG_RESET, TWRC_SUCCESS, 0, &control.scanMode, 1241},
        {"compression 1", ICAP_COMPRESSION, TWTY_UINT16, 1, MSG_SET, TWRC_FAILURE, TWCC_BADVALUE, nullptr, 0},
        {"compression 0", ICAP_COMPRESSION, TWTY_UINT16, 0, MSG_SET, TWRC_SUCCESS, 0, nullptr, 0},
        {"compression reset", ICAP_COMPRESSION, TWTY_UINT16, 0, MSG_RESET, TWRC_FAILURE, TWCC_BADCAP, nullptr, 0},
        {"units reset", ICAP_UNITS, TWTY_UINT16, 0, MSG_RESET, TWRC_SUCCESS, 0, nullptr, 0},
        {"file format tiff", ICAP_IMAGEFILEFORMAT, TWTY_UINT16, TWFF_TIFF, MSG_SET, TWRC_FAILURE, TWCC_BADVALUE,
         nullptr, 0},
        {"bit order 0", ICAP_BITORDER, TWTY_UINT16, 0, MSG_SET, TWRC_FAILURE, TWCC_BADCAP, nullptr, 0},
        {"brightness 750.9", ICAP_BRIGHTNESS, TWTY_FIX32, F(750.9), MSG_SET, TWRC_SUCCESS, 0, &control.brightness,
         50},
        {"brightness 0", ICAP_BRIGHTNESS, TWTY_FIX32, F(0), MSG_SET, TWRC_SUCCESS, 0, &control.brightness, -100},
        {"rotation 45", ICAP_ROTATION, TWTY_FIX32, F(45), MSG_SET, TWRC_FAILURE, TWCC_BADCAP, &control.orientation,
         1873},
        {"rotation 270", ICAP_ROTATION, TWTY_FIX32, F(270), MSG_SET, TWRC_SUCCESS, 0, &control.orientation, 1874},
        {"highlight 300", ICAP_HIGHLIGHT, TWTY_FIX32, F(300), MSG_SET, TWRC_SUCCESS, 0, &control.tone[0][3], 255},
        {"shadow -5", ICAP_SHADOW, TWTY_FIX32, F(-5), MSG_SET, TWRC_SUCCESS, 0, &control.tone[1][3], 0},
        {"shadow 40", ICAP_SHADOW, TWTY_FIX32, F(40), MSG_SET, TWRC_SUCCESS, 0, &control.tone[1][3], 40},
        {"highlight below shadow", ICAP_HIGHLIGHT, TWTY_FIX32, F(20), MSG_SET, TWRC_SUCCESS, 0,
         &control.tone[0][3], 40},
        {"gamma 2.5", ICAP_GAMMA, TWTY_FIX32, F(2.5), MSG_SET, TWRC_SUCCESS, 0, &control.tone[2][3], 250},
        {"x resolution 600.5", ICAP_XRESOLUTION, TWTY_FIX32, F(600.5), MSG_SET, TWRC_SUCCESS, 0,
         &control.resolution, 600},
        {"y resolution reset", ICAP_YRESOLUTION, TWTY_FIX32, 0, MSG_RESET, TWRC_SUCCESS, 0, &control.resolution,
         300},
        {"vanilla", ICAP_PIXELFLAVOR, TWTY_UINT16, 1, MSG_SET, TWRC_SUCCESS, 0, &control.pixelFlavor, 0},
        {"flavour reset", ICAP_PIXELFLAVOR, TWTY_UINT16, 1, MSG_RESET, TWRC_SUCCESS, 0, &control.pixelFlavor, 1},
        {"bit depth 2", ICAP_BITDEPTH, TWTY_UINT16, 2, MSG_SET, TWRC_FAILURE, TWCC_BADVALUE, &control.moreBits, 0},
        {"bit depth 16", ICAP_BITDEPTH, TWTY_UINT16, 16, MSG_SET, TWRC_SUCCESS, 0, &control.moreBits, 1},
        {"bit depth reset", ICAP_BITDEPTH, TWTY_UINT16, 0, MSG_RESET, TWRC_SUCCESS, 0, &control.moreBits, 0},
        {"feeder without feeder", CAP_FEEDERENABLED, TWTY_BOOL, 1, MSG_SET, TWRC_FAILURE, TWCC_BADCAP,
         &control.original, 1271},
        {"feeder loaded", CAP_FEEDERLOADED, TWTY_BOOL, 1, MSG_SET, TWRC_FAILURE, TWCC_BADCAP, nullptr, 0},
        {"autofeed", CAP_AUTOFEED, TWTY_BOOL, 1, MSG_SET, TWRC_FAILURE, TWCC_BADCAP, nullptr, 0},
        {"threshold", ICAP_THRESHOLD, TWTY_FIX32, F(100), MSG_SET, TWRC_FAILURE, TWCC_BADCAP, nullptr, 0},
        {"indicators off", CAP_INDICATORS, TWTY_BOOL, 0, MSG_SET, TWRC_SUCCESS, 0, nullptr, 0},
    };
    // SCOPED_TRACE names the failing row, which is needed because one wrong row can upset the rows
    // after it.
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SetOne(c.cap, c.type, c.item, c.msg), c.rc);
        EXPECT_EQ(lastCode, c.cc);
        if (c.field) {
            EXPECT_EQ(*c.field, c.value);
        }
    }
    // The set to 1 was accepted but has no effect on the answer, which stays at 0xFFFF.
    Expect(CAP_XFERCOUNT, MSG_GET, One(TWTY_UINT16, 0xFFFF));
    // Likewise accepted without effect: the host asked for file transfer, and the source still
    // reports memory transfer.
    Expect(ICAP_XFERMECH, MSG_GETCURRENT, One(TWTY_UINT16, TWSX_MEMORY));
    // Unlike the two before it, this set is remembered: the first test reads 1 here.
    Expect(CAP_INDICATORS, MSG_GET, One(TWTY_BOOL, 0));
    // The capability and the job field run opposite ways. The reset left pixelFlavor at 1, and the
    // answer is 0.
    Expect(ICAP_PIXELFLAVOR, MSG_GET, One(TWTY_UINT16, 0));
}

// A resolution SET is taken only within the range MSG_GET advertises; one
// outside it is refused with TWCC_BADVALUE and leaves the job as it was.
TEST_F(Capabilities, ResolutionSetsOutsideTheAdvertisedRangeAreRefused)
{
    Open();
    for (TW_UINT16 cap : {TW_UINT16(ICAP_XRESOLUTION), TW_UINT16(ICAP_YRESOLUTION)}) {
        // The limits are read from the source itself, so the cases below follow the advertised
        // maximum if it changes.
        CapValue range;
        ASSERT_EQ(host.GetCapability(cap, MSG_GET, range), TWRC_SUCCESS);
        ASSERT_EQ(range.conType, TWON_RANGE);
        const double minimum = Fix32ToDouble(Fix32FromBits(range.minValue));
        const double maximum = Fix32ToDouble(Fix32FromBits(range.maxValue));
        // The row with 9 is a refusal just below the range only while the minimum is 10.
        ASSERT_EQ(minimum, 10.0);
        // Both ends are inclusive, and one step beyond either is refused. 30000 still fits the
        // signed whole part of a FIX32, so its refusal comes from the range and not from an
        // overflow of the item.
        const struct {
            double dpi;
            TW_UINT16 rc;
        } cases[] = {
            {10, TWRC_SUCCESS}, {maximum, TWRC_SUCCESS}, {450, TWRC_SUCCESS},
            {9, TWRC_FAILURE}, {maximum + 1, TWRC_FAILURE}, {30000, TWRC_FAILURE},
        };
        // Both directions write this same field, so the second pass would otherwise start from the
        // 450 left by the first.
        control.resolution = 300;
        for (const auto& c : cases) {
            SCOPED_TRACE("cap " + std::to_string(cap) + " dpi " + std::to_string(c.dpi));
            // Taken anew for each row. The three refusals follow the accepted 450 and must leave
            // exactly that.
            const int before = control.resolution;
            EXPECT_EQ(SetOne(cap, TWTY_FIX32, F(c.dpi)), c.rc);
            EXPECT_EQ(lastCode, c.rc == TWRC_SUCCESS ? 0 : TWCC_BADVALUE);
            EXPECT_EQ(control.resolution, c.rc == TWRC_SUCCESS ? int(c.dpi) : before);
            // The current value has to follow the job after a refusal as well as after a success.
            Expect(cap, MSG_GETCURRENT, One(TWTY_FIX32, F(control.resolution)));
        }
    }
}

// Covers which containers a set can take its value from. An enumeration supplies its current item
// if the index is in range; arrays and ranges are refused even when they hold a usable value.
TEST_F(Capabilities, ContainersThatCannotBeReadAreRefused)
{
    Open();
    CapValue value;
    value.conType = TWON_ENUMERATION;
    value.items = {0, 1};
    // One past the end: two items allow indexes 0 and 1. Reading it anyway would take a value from
    // beyond the list.
    value.currentIndex = 2;
    EXPECT_EQ(host.SetCapability(ICAP_PIXELTYPE, MSG_SET, value), TWRC_FAILURE);
    EXPECT_EQ(host.ConditionCode(), TWCC_BADCAP);
    // Now the current item is 1, and the job moves to scan mode 1243.
    value.currentIndex = 1;
    EXPECT_EQ(host.SetCapability(ICAP_PIXELTYPE, MSG_SET, value), TWRC_SUCCESS);
    EXPECT_EQ(control.scanMode, 1243);

    // An enumeration is not a one-value: compression refuses it without a code.
    value.items = {0};
    // Keeps the one-item enumeration readable, so that the refusal comes from the container type
    // and not from a bad index.
    value.currentIndex = 0;
    EXPECT_EQ(host.SetCapability(ICAP_COMPRESSION, MSG_SET, value), TWRC_FAILURE);
    EXPECT_EQ(host.ConditionCode(), TWCC_SUCCESS);

    CapValue array;
    array.conType = TWON_ARRAY;
    // 2 is a valid pixel type, which leaves the container as the sole reason for the refusal.
    array.items = {2};
    EXPECT_EQ(host.SetCapability(ICAP_PIXELTYPE, MSG_SET, array), TWRC_FAILURE);
    EXPECT_EQ(host.ConditionCode(), TWCC_BADCAP);

    CapValue range;
    range.conType = TWON_RANGE;
    range.itemType = TWTY_FIX32;
    // 700 lies within the advertised brightness range. Had it been used, brightness would have
    // become 40 instead of staying at 0.
    range.currentValue = F(700);
    EXPECT_EQ(host.SetCapability(ICAP_BRIGHTNESS, MSG_SET, range), TWRC_FAILURE);
    EXPECT_EQ(host.ConditionCode(), TWCC_BADCAP);
    EXPECT_EQ(control.brightness, 0);
}

// Queries must report the light path without switching the job or waiting for the transparency
// unit; just a set or reset may change control.original.
TEST_F(Capabilities, LightPathIsAnsweredWithoutTouchingTheJob)
{
    control.original = 1274;
    control.transparencyUnit = 1;
    Open();
    Expect(ICAP_LIGHTPATH, MSG_GET, Enum(TWTY_UINT16, {0, 1}, 0, 0));
    // MSG_GETCURRENT returns the whole enumeration here, where pixel type and bit depth answer
    // with one value.
    Expect(ICAP_LIGHTPATH, MSG_GETCURRENT, Enum(TWTY_UINT16, {0, 1}, 0, 0));
    EXPECT_EQ(control.original, 1274);
    EXPECT_EQ(control.waitTransparencyCalls, 0);

    // The unit is present but not yet ready, so the set fails and the job stays as it was.
    EXPECT_EQ(SetOne(ICAP_LIGHTPATH, TWTY_UINT16, 1), TWRC_FAILURE);
    EXPECT_EQ(control.original, 1274);
    control.transparencyReady = 1;
    control.filmHolder = 1;
    // With the unit ready and a film holder reported, the same request succeeds and moves the job
    // to 1275, which the next get shows as index 1.
    EXPECT_EQ(SetOne(ICAP_LIGHTPATH, TWTY_UINT16, 1), TWRC_SUCCESS);
    EXPECT_EQ(control.original, 1275);
    Expect(ICAP_LIGHTPATH, MSG_GET, Enum(TWTY_UINT16, {0, 1}, 1, 0));
    // A reset goes to 1271, not back to the 1274 the test began with.
    EXPECT_EQ(SetOne(ICAP_LIGHTPATH, TWTY_UINT16, 0, MSG_RESET), TWRC_SUCCESS);
    EXPECT_EQ(control.original, 1271);
}

// Checks feeder answers on a job with an installed, ready feeder, then how one scaling direction
// is changed without losing the other.
TEST_F(Capabilities, FeederAndScaling)
{
    control.adfInstalled = 1;
    control.adfReady = 1;
    Open();
    EXPECT_EQ(SetOne(CAP_FEEDERENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
    EXPECT_EQ(control.original, 1274);
    // Both feeder answers turn from 0 to 1 compared with the first test, where there is no feeder
    // in use.
    Expect(CAP_FEEDERLOADED, MSG_GET, One(TWTY_BOOL, 1));
    Expect(CAP_AUTOFEED, MSG_GET, One(TWTY_BOOL, 1));

    // Factors become percent: 2.0 gives a width of 200. Height keeps its 100, and unit 6 marks
    // both sizes as percent.
    EXPECT_EQ(SetOne(ICAP_XSCALING, TWTY_FIX32, F(2.0)), TWRC_SUCCESS);
    EXPECT_EQ(control.scaleUnit, 6);
    EXPECT_DOUBLE_EQ(control.scaleWidth, 200.0);
    EXPECT_DOUBLE_EQ(control.scaleHeight, 100.0);
    // The unit is already 6, so the width of 200 set above must survive.
    EXPECT_EQ(SetOne(ICAP_YSCALING, TWTY_FIX32, F(0.5)), TWRC_SUCCESS);
    EXPECT_DOUBLE_EQ(control.scaleWidth, 200.0);
    EXPECT_DOUBLE_EQ(control.scaleHeight, 50.0);

    // A scale in another unit keeps the other direction's size, in percent.
    control.scaleUnit = 0;
    // The two percentages differ from each other and from the sizes left above, so a mix-up of
    // directions or a stale value would show.
    control.scaleHeightPercent = 80.0;
    control.scaleWidthPercent = 150.0;
    Expect(ICAP_XSCALING, MSG_GETCURRENT, One(TWTY_FIX32, F(1.5)));
    // Switching to unit 6 has to carry the untouched height over from scaleHeightPercent. Taking
    // the old scaleHeight would give 50 instead of 80.
    EXPECT_EQ(SetOne(ICAP_XSCALING, TWTY_FIX32, F(1.25)), TWRC_SUCCESS);
    EXPECT_EQ(control.scaleUnit, 6);
    EXPECT_DOUBLE_EQ(control.scaleWidth, 125.0);
    EXPECT_DOUBLE_EQ(control.scaleHeight, 80.0);
}

} // namespace

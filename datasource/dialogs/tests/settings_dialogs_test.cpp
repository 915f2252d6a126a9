// The monitor gamma, preferences, auto mode, preview size and new frame
// dialogs, run modally by their owner's protocol and worked as a user would.
#include "dlgmonitor.h"
#include "dlgpref.h"
#include "dlgpreview.h"
#include "local_texts.h"
#include "modal_driver.h"

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace dialog_user;

constexpr int kKeepSame = 22261;
constexpr int kRedEdit = IDC_GAMMA_EDIT_RED;
// The green and blue edits follow the red one by 1 and 2, and the scroll bars are numbered the
// same way, so loops can reach a channel by adding its index.
constexpr int kGreenEdit = IDC_GAMMA_EDIT_RED + 1;
constexpr int kBlueEdit = IDC_GAMMA_EDIT_RED + 2;
constexpr int kRedScroll = IDC_GAMMA_SCROLL_RED;

class SettingsDialogs : public testing::Test {
protected:
    void SetUp() override
    {
        // Without a display no dialog can be shown, so the test is skipped rather than failed. The
        // skip also leaves SetUp before the texts are checked.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(texts.Loaded());
    }
    // The owner's side: run modally with the steps; the end code.
    template <class Dialog>
    int Run(Dialog& dialog, const ModalDriver::Steps& steps)
    {
        // Stays false if the steps were never executed. The expectations inside the steps would
        // then be missed without a trace, so the flag is checked after each run.
        bool ran = false;
        const int result = RunModal(dialog, steps, ran);
        EXPECT_TRUE(ran);
        return result;
    }
    // Gives the unit names that the preview size test expects as labels. As a member it is built
    // before SetUp, anew for each test.
    LocalTextsFile texts{"MenuSettingUnitInch inch\n"
                         "MenuSettingUnitCm cm\n"
                         "MenuSettingUnitMm mm\n"
                         "MenuSettingUnitPixel pixel\n"
                         "MenuSettingUnitPica pica\n"
                         "MenuSettingUnitPoint point\n"};
};

// Gammas are held in hundredths: 170 is shown as "1.70".
struct Gammas {
    int32_t red, green, blue;
    bool operator==(const Gammas&) const = default;
};

Gammas Read(const UDlgMonitor& dialog)
{
    Gammas g{};
    dialog.GetGammas(g.red, g.green, g.blue);
    return g;
}

// Lets the test library print a failed comparison as "170/170/170". It must stay in the namespace
// of Gammas to be found.
void PrintTo(const Gammas& g, std::ostream* os)
{
    *os << g.red << "/" << g.green << "/" << g.blue;
}

TEST(MonitorGammaLevel, IsTheSolidLevelOfHalfIntensity)
{
    // The level is 255 times 0.5 to the power 1/gamma, cut to a whole number: 1.0 gives 127.5 and
    // so 127, and 2.2 gives about 186.1 and so 186. At 0.1 the result is about 0.25, hence 0. Zero
    // and negative gammas have no usable exponent and must give 0.
    const struct {
        float gamma;
        int level;
    } cases[] = {{1.0f, 127}, {1.7f, 169}, {2.2f, 186}, {0.1f, 0}, {10.0f, 237}, {0.0f, 0}, {-1.0f, 0}, {1000.0f, 254}};
    for (const auto& c : cases)
        EXPECT_EQ(UDlgMonitor::GammaLevel(c.gamma), c.level) << c.gamma;
}

TEST_F(SettingsDialogs, MonitorDefaultGivesOneSeventyAndKeepsThemSame)
{
    UDlgMonitor dialog(nullptr);
    dialog.SetGammas(120, 250, 90);
    dialog.sameGamma = 0;
    EXPECT_EQ(Run(dialog, [](HWND d) {
        EXPECT_FALSE(Checked(d, kKeepSame));
        EXPECT_EQ(Text(d, kGreenEdit), "2.50");
        EXPECT_EQ(ScrollPosition(d, kRedScroll), 120);
        // Default does more than set the three values: it also ticks the keep-same box, which was
        // off, and both changes reach the fields through OK.
        Click(d, kIdDefault);
        EXPECT_TRUE(Checked(d, kKeepSame));
        for (int edit : {kRedEdit, kGreenEdit, kBlueEdit})
            EXPECT_EQ(Text(d, edit), "1.70");
        Click(d, kIdOk);
    }), IDOK);
    EXPECT_EQ(Read(dialog), (Gammas{170, 170, 170}));
    EXPECT_EQ(dialog.sameGamma, 1);
}

TEST_F(SettingsDialogs, MonitorTypedGammaWithKeepSameSetsAllThree)
{
    UDlgMonitor dialog(nullptr);
    // The keep-same field is not set here, so this test also depends on a new dialog having it on.
    dialog.SetGammas(100, 100, 100);
    EXPECT_EQ(Run(dialog, [](HWND d) {
        Type(d, kGreenEdit, "2.2", true);
        EXPECT_EQ(Text(d, kGreenEdit), "2.2");  // the typed text stays as typed
        // The channels that follow are rewritten with two decimals, while the edit being typed in
        // keeps its own text, so "2.2" and "2.20" stand for the same 220.
        EXPECT_EQ(Text(d, kRedEdit), "2.20");
        EXPECT_EQ(Text(d, kBlueEdit), "2.20");
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ScrollPosition(d, kRedScroll + i), 220);
        Click(d, kIdOk);
    }), IDOK);
    EXPECT_EQ(Read(dialog), (Gammas{220, 220, 220}));
}

TEST_F(SettingsDialogs, MonitorTypedValuesAreClampedIntoTheEdit)
{
    // The range is 10 to 1000 hundredths. Typing "20" means 2000, which is cut to 1000, and the
    // edit is rewritten as "10.00"; "0" is raised to 10 and becomes "0.10".
    const struct {
        const char* typed;
        const char* shown;
        int position;
    } cases[] = {{"20", "10.00", 1000}, {"0", "0.10", 10}, {"1.25", "1.25", 125}};
    for (const auto& c : cases) {
        // A new dialog for each case keeps one case's result from becoming the next one's start.
        UDlgMonitor dialog(nullptr);
        dialog.SetGammas(150, 160, 170);
        dialog.sameGamma = 0;
        EXPECT_EQ(Run(dialog, [&](HWND d) {
            Type(d, kBlueEdit, c.typed, true);
            EXPECT_EQ(Text(d, kBlueEdit), c.shown) << c.typed;
            EXPECT_EQ(ScrollPosition(d, kRedScroll + 2), c.position) << c.typed;
            EXPECT_EQ(Text(d, kRedEdit), "1.50");
            Click(d, kIdOk);
        }), IDOK);
        EXPECT_EQ(Read(dialog), (Gammas{150, 160, c.position})) << c.typed;
    }
}

TEST_F(SettingsDialogs, MonitorOutOfRangeSettingShowsAndReturnsTheBound)
{
    UDlgMonitor dialog(nullptr);
    // 1200 and 5 lie outside the range and come back as 1000 and 10 although nothing was typed.
    // The three values stay different with the keep-same field at its default, so opening the
    // dialog does not equalise them.
    dialog.SetGammas(1200, 5, 160);
    EXPECT_EQ(Run(dialog, [](HWND d) {
        EXPECT_EQ(Text(d, kRedEdit), "10.00");
        EXPECT_EQ(Text(d, kGreenEdit), "0.10");
        EXPECT_EQ(Text(d, kBlueEdit), "1.60");
        Click(d, kIdOk);
    }), IDOK);
    EXPECT_EQ(Read(dialog), (Gammas{1000, 10, 160}));
}

TEST_F(SettingsDialogs, MonitorKeepSameCopiesRedOnlyWhenTurnedOn)
{
    UDlgMonitor dialog(nullptr);
    dialog.SetGammas(130, 200, 240);
    // The box starts ticked over three different values, which is allowed: they are made equal by
    // an action, not by the state of the box.
    dialog.sameGamma = 1;
    EXPECT_EQ(Run(dialog, [](HWND d) {
        Click(d, kKeepSame);  // off: nothing changes
        EXPECT_FALSE(Checked(d, kKeepSame));
        EXPECT_EQ(Text(d, kGreenEdit), "2.00");
        // With the box off, the typed 3 reaches green alone. It is lost again when the box is
        // ticked, because red's 1.30 is then copied over it.
        Type(d, kGreenEdit, "3", true);  // only green now
        EXPECT_EQ(Text(d, kRedEdit), "1.30");
        Click(d, kKeepSame);  // on: red goes to green and blue
        EXPECT_TRUE(Checked(d, kKeepSame));
        EXPECT_EQ(Text(d, kGreenEdit), "1.30");
        EXPECT_EQ(Text(d, kBlueEdit), "1.30");
        Click(d, kIdOk);
    }), IDOK);
    EXPECT_EQ(Read(dialog), (Gammas{130, 130, 130}));
    EXPECT_EQ(dialog.sameGamma, 1);
}

TEST_F(SettingsDialogs, MonitorScrollBarsStepByLineAndPage)
{
    // A line is 1 and a page is 10, so 150 becomes 151 or 140, and SB_TOP goes to the lower bound
    // of 10. The thumb value counts only for SB_THUMBTRACK. With keep-same on, green and blue take
    // red's new 149 instead of each moving by one from 160 and 170.
    const struct {
        int same;
        UINT code;
        int thumb;
        Gammas after;
    } cases[] = {
        {0, SB_LINEDOWN, 0, {151, 160, 170}},
        {0, SB_PAGEUP, 0, {140, 160, 170}},
        {0, SB_THUMBTRACK, 333, {333, 160, 170}},
        {1, SB_LINEUP, 0, {149, 149, 149}},
        {0, SB_TOP, 0, {10, 160, 170}},
    };
    for (const auto& c : cases) {
        UDlgMonitor dialog(nullptr);
        dialog.SetGammas(150, 160, 170);
        dialog.sameGamma = c.same;
        EXPECT_EQ(Run(dialog, [&](HWND d) {
            Scroll(d, kRedScroll, c.code, c.thumb);
            Click(d, kIdOk);
        }), IDOK);
        EXPECT_EQ(Read(dialog), c.after) << c.code;
    }
}

TEST_F(SettingsDialogs, MonitorCancelAnswersCancel)
{
    UDlgMonitor dialog(nullptr);
    dialog.SetGammas(150, 160, 170);
    dialog.SetHelpTopic(2057, "", 0);
    EXPECT_EQ(Run(dialog, [](HWND d) {
        EXPECT_TRUE(Enabled(d, kIdHelp));
        // Default is clicked first so that there is a change to abandon. Only the end code is
        // checked, not what the gammas hold after Cancel.
        Click(d, kIdDefault);
        Click(d, kIdCancel);
    }), IDCANCEL);
}

// --- Preferences

TEST_F(SettingsDialogs, PreferencesToggleTheirFieldsAndChooseTheQuality)
{
    UDlgPref dialog(nullptr);
    // Three fields belong to check boxes: keepPreview to 22212, keepSetting to 22213 and enableTip
    // to 24532. The quality is a pair of radio buttons, 22216 for 0 and 22217 for 1.
    dialog.keepPreview = 1;
    dialog.keepSetting = 0;
    dialog.enableTip = 1;
    dialog.scanQuality = 1;
    dialog.SetHelpTopic(2054, "", 0);
    EXPECT_EQ(Run(dialog, [](HWND d) {
        EXPECT_TRUE(Checked(d, 22212));
        EXPECT_FALSE(Checked(d, 22213));
        EXPECT_TRUE(Checked(d, 24532));
        EXPECT_TRUE(Checked(d, 22217));
        EXPECT_FALSE(Checked(d, 22216));
        EXPECT_TRUE(Enabled(d, kIdHelp));  // the template's state
        Click(d, 22212);
        Click(d, 22213);
        // Choosing one quality button must clear the other, which the checks on 22216 and 22217
        // below confirm.
        Click(d, 22216);
        EXPECT_FALSE(Checked(d, 22212));
        EXPECT_TRUE(Checked(d, 22213));
        EXPECT_TRUE(Checked(d, 22216));
        EXPECT_FALSE(Checked(d, 22217));
        Click(d, kIdOk);
    }), IDOK);
    EXPECT_EQ(dialog.keepPreview, 0);
    EXPECT_EQ(dialog.keepSetting, 1);
    EXPECT_EQ(dialog.enableTip, 1);
    EXPECT_EQ(dialog.scanQuality, 0);
}

TEST_F(SettingsDialogs, PreferencesShowAnUnknownQualityAsQualityScan)
{
    // A stored quality other than 0 or 1 selects button 22216, and OK then writes 0. Opening and
    // confirming the dialog thus replaces the unknown value even if the user touched nothing.
    for (int32_t stored : {2, -1, 7}) {
        UDlgPref dialog(nullptr);
        dialog.scanQuality = stored;
        EXPECT_EQ(Run(dialog, [](HWND d) {
            EXPECT_TRUE(Checked(d, 22216));
            EXPECT_FALSE(Checked(d, 22217));
            Click(d, kIdOk);
        }), IDOK);
        EXPECT_EQ(dialog.scanQuality, 0) << stored;
    }
}

// --- Auto mode

TEST_F(SettingsDialogs, AutoModeDisablesItsChoicesAndKeepsTheirValues)
{
    // Three radio groups: 22133 and 22134 for the scan mode, 22136 to 22138 for the crop, 22140
    // and 22141 for the deskew. In each group the stored value counts from the first button, so a
    // crop of 2 is 22138.
    const int choices[] = {22133, 22134, 22136, 22137, 22138, 22140, 22141};
    UDlgAutoMode dialog(nullptr);
    dialog.autoEnabled = 1;
    dialog.autoScanMode = 1;
    dialog.autoCrop = 2;
    dialog.autoDeskew = 0;
    EXPECT_EQ(Run(dialog, [&](HWND d) {
        EXPECT_TRUE(Checked(d, 22131));
        EXPECT_TRUE(Checked(d, 22134));
        EXPECT_TRUE(Checked(d, 22138));
        EXPECT_TRUE(Checked(d, 22140));
        EXPECT_FALSE(Checked(d, 22141));
        Click(d, 22137);
        Click(d, 22141);
        EXPECT_FALSE(Checked(d, 22138));
        // Turning the main box off greys the choices but leaves their marks, so OK still stores
        // the crop and deskew picked just before, both 1.
        Click(d, 22131);
        for (int id : choices)
            EXPECT_FALSE(Enabled(d, id)) << id;
        EXPECT_TRUE(Checked(d, 22137));
        Click(d, kIdOk);
    }), IDOK);
    EXPECT_EQ(dialog.autoEnabled, 0);
    EXPECT_EQ(dialog.autoScanMode, 1);
    EXPECT_EQ(dialog.autoCrop, 1);
    EXPECT_EQ(dialog.autoDeskew, 1);

    // The same object is run a second time, now opening with the main box off. The choices must
    // start greyed and become available once the box is ticked.
    dialog.autoEnabled = 0;
    EXPECT_EQ(Run(dialog, [&](HWND d) {
        EXPECT_FALSE(Enabled(d, 22133));
        Click(d, 22131);
        for (int id : choices)
            EXPECT_TRUE(Enabled(d, id)) << id;
        Click(d, kIdCancel);
    }), IDCANCEL);
}

// --- Preview size and new frame

struct SizeCase {
    const char* what;
    int32_t unit;
    int32_t resolution;
    int32_t size, minSize, maxSize;  // width, 1/1200 inch
    const char* shown;               // width at set-up
    const char* typed;               // typed over the width ("" nothing)
    const char* afterTimer;          // width after its timer ("" OK before it)
    const char* label;
    int32_t result;                  // width after OK, 1/1200 inch
};

// Pixels, points and picas are whole numbers, so their bounds are rounded inward. The minimum of
// 120 is 7.2 points and becomes 8, which is stored as 133; the maximum of 4850 is 24.25 picas and
// becomes 24, stored as 4800. In centimetres the minimum is shown as 0.25, which alone would be
// about 118, yet the result is still 120. The 29-digit number would wrap to 1 in 32 bits and end
// at the minimum, so reaching 4800 shows that it saturates. An unknown unit is shown in inches
// without a label.
const SizeCase kSizeCases[] = {
    {"pixel 300 dpi, 4 inch", kUnitCommandPixel, 300, 2400, 120, 4800, "600", "5000", "1200", "pixel", 4800},
    {"cm, 0.1 inch minimum", kUnitCommandCm, 300, 2400, 120, 4800, "5.08", "0", "0.25", "cm", 120},
    {"point, minimum raised", kUnitCommandPoint, 300, 2400, 120, 4800, "144", "1", "8", "point", 133},
    {"pica, whole maximum", kUnitCommandPica, 300, 2400, 120, 4850, "12", "99", "24", "pica", 4800},
    {"mm", kUnitCommandMm, 300, 2400, 120, 4800, "50.80", "25.4", "25.40", "mm", 1200},
    {"inch clamped at set-up", kUnitCommandInch, 300, 9600, 120, 4800, "4.00", "", "", "inch", 4800},
    {"OK before the timer", kUnitCommandPixel, 300, 2400, 120, 4800, "600", "99999", "", "pixel", 4800},
    {"29 digits saturate", kUnitCommandPixel, 300, 2400, 120, 4800, "600", "42949672960000000000000000001", "1200",
     "pixel", 4800},
    {"unit outside 1031-1036", 1037, 300, 2400, 120, 4800, "2.00", "", "", "", 2400},
};

TEST_F(SettingsDialogs, PreviewSizeConvertsClampsAfterTheTimerAndOnOk)
{
    for (const SizeCase& c : kSizeCases) {
        UDlgPreview dialog(nullptr);
        dialog.unitCommand = c.unit;
        dialog.resolution = c.resolution;
        dialog.size[0] = c.size;
        dialog.size[1] = 1200;
        // Both sides share the limits, and the height of 1200 lies within them in each case, so
        // only the width is put to the test.
        dialog.minSize[0] = dialog.minSize[1] = c.minSize;
        dialog.maxSize[0] = dialog.maxSize[1] = c.maxSize;
        dialog.alignment = 22224;
        EXPECT_EQ(Run(dialog, [&](HWND d) {
            EXPECT_EQ(Text(d, IDC_PREVIEW_WIDTH), c.shown) << c.what;
            EXPECT_EQ(Text(d, 20061), c.label) << c.what;
            EXPECT_EQ(Text(d, 20062), c.label) << c.what;
            EXPECT_TRUE(Checked(d, 22224)) << c.what;
            if (*c.typed)
                Type(d, IDC_PREVIEW_WIDTH, c.typed, true);
            // A typed value outside the limits stays in the edit until that edit's own timer
            // fires. Cases without a text for this step go straight to OK, which must clamp as
            // well.
            if (*c.afterTimer) {
                Timer(d, UDlgFrameSize::kHeightTimer);  // the other edit's timer leaves the width
                EXPECT_EQ(Text(d, IDC_PREVIEW_WIDTH), c.typed) << c.what;
                Timer(d, UDlgFrameSize::kWidthTimer);
                EXPECT_EQ(Text(d, IDC_PREVIEW_WIDTH), c.afterTimer) << c.what;
            }
            Click(d, kIdOk);
        }), IDOK) << c.what;
        EXPECT_EQ(dialog.size[0], c.result) << c.what;
        EXPECT_EQ(dialog.alignment, 22224) << c.what;
    }
}

TEST_F(SettingsDialogs, PreviewSizeRefusesOtherKeysAndTakesTheAlignment)
{
    UDlgPreview dialog(nullptr);
    dialog.unitCommand = kUnitCommandInch;
    dialog.size[0] = dialog.size[1] = 2400;
    dialog.minSize[0] = dialog.minSize[1] = 120;
    dialog.maxSize[0] = dialog.maxSize[1] = 12000;
    dialog.alignment = 22222;
    EXPECT_EQ(Run(dialog, [](HWND d) {
        // Only the digits and the point get through, so "3a-,.5" becomes "3.5", and 3.5 inches are
        // stored as 4200.
        Type(d, IDC_PREVIEW_HEIGHT, "3a-,.5", true);
        EXPECT_EQ(Text(d, IDC_PREVIEW_HEIGHT), "3.5");
        Click(d, 22223);
        EXPECT_TRUE(Checked(d, 22223));
        EXPECT_FALSE(Checked(d, 22222));
        Click(d, kIdOk);
    }), IDOK);
    EXPECT_EQ(dialog.size[1], 4200);
    EXPECT_EQ(dialog.size[0], 2400);
    // The alignment field holds the identifier of the ticked radio button itself, not an index.
    EXPECT_EQ(dialog.alignment, 22223);

    dialog.size[1] = 2400;
    EXPECT_EQ(Run(dialog, [](HWND d) {
        Type(d, IDC_PREVIEW_HEIGHT, "5", true);
        Click(d, 22224);
        Click(d, kIdCancel);
    }), IDCANCEL);
}

TEST_F(SettingsDialogs, NewFrameShowsTheImageSizeOfTheTypedFrame)
{
    // The bytes grow with the typed area divided by the area at the start, here 2 by 2 inches.
    // Kilobytes are shown with 0.5 added: 262144 bytes at twice the area make 512 and read "512.5
    // Kb". Megabytes begin only above 1048576 bytes and get no such addition, so 262145 at four
    // times the area reads "1.0 Mb". The last case uses the typed 100 inches, fifty times the
    // area, though the maximum is 10.
    const struct {
        const char* what;
        float bytes;
        const char* width;   // typed over the width, inch
        const char* height;  // typed over the height
        const char* shown;
    } cases[] = {
        {"at the start", 1048576, "", "", "1024.5 Kb"},
        {"double both sides of a quarter", 262145, "4", "4", "1.0 Mb"},
        {"a quarter doubled on one side", 262144, "4", "", "512.5 Kb"},
        {"shown before the clamp", 1024, "100", "", "50.5 Kb"},
    };
    for (const auto& c : cases) {
        UDlgNewFrame dialog(nullptr);
        dialog.unitCommand = kUnitCommandInch;
        dialog.size[0] = dialog.size[1] = 2400;
        dialog.minSize[0] = dialog.minSize[1] = 120;
        dialog.maxSize[0] = dialog.maxSize[1] = 12000;
        dialog.imageBytes = c.bytes;
        EXPECT_EQ(Run(dialog, [&](HWND d) {
            EXPECT_EQ(Text(d, IDC_NEW_FRAME_WIDTH), "2.00");
            if (*c.width)
                Type(d, IDC_NEW_FRAME_WIDTH, c.width, true);
            if (*c.height)
                Type(d, IDC_NEW_FRAME_HEIGHT, c.height, true);
            EXPECT_EQ(Text(d, IDC_NEW_FRAME_BYTES), c.shown) << c.what;
            Click(d, kIdOk);
        }), IDOK);
        // The start area is taken at set-up and must not follow the typing, as it is the divisor
        // for each later size.
        EXPECT_FLOAT_EQ(dialog.startArea, 4.0f) << c.what;
    }
}

TEST_F(SettingsDialogs, NewFrameClampsAfterItsTimerAndShowsZeroForNoStartArea)
{
    UDlgNewFrame dialog(nullptr);
    dialog.unitCommand = kUnitCommandPixel;
    dialog.resolution = 100;
    dialog.size[0] = dialog.size[1] = 1200;
    dialog.minSize[0] = dialog.minSize[1] = 120;
    dialog.maxSize[0] = dialog.maxSize[1] = 2400;
    dialog.imageBytes = 30000;
    EXPECT_EQ(Run(dialog, [](HWND d) {
        EXPECT_EQ(Text(d, IDC_NEW_FRAME_WIDTH), "100");
        EXPECT_EQ(Text(d, IDC_NEW_FRAME_BYTES), "29.8 Kb");
        // 900 pixels are nine times the starting width, and the size uses them at once. The timer
        // then cuts the width to 200, the maximum of 2400 at 100 dpi, and the size must be worked
        // out again: 60000 bytes, shown as "59.1 Kb".
        Type(d, IDC_NEW_FRAME_WIDTH, "900", true);
        EXPECT_EQ(Text(d, IDC_NEW_FRAME_BYTES), "264.2 Kb");  // 9 x 30000 bytes
        Timer(d, UDlgFrameSize::kWidthTimer);
        EXPECT_EQ(Text(d, IDC_NEW_FRAME_WIDTH), "200");
        EXPECT_EQ(Text(d, IDC_NEW_FRAME_BYTES), "59.1 Kb");
        Click(d, kIdOk);
    }), IDOK);
    EXPECT_EQ(dialog.size[0], 2400);
    EXPECT_EQ(dialog.size[1], 1200);

    // No size is set here, so the start area is zero and there is nothing to divide by. The text
    // must stay "0.0 Kb" even after a width is typed, without the usual added half.
    UDlgNewFrame empty(nullptr);
    empty.unitCommand = kUnitCommandInch;
    empty.imageBytes = 5000;
    EXPECT_EQ(Run(empty, [](HWND d) {
        EXPECT_EQ(Text(d, IDC_NEW_FRAME_BYTES), "0.0 Kb");
        Type(d, IDC_NEW_FRAME_WIDTH, "3", true);
        EXPECT_EQ(Text(d, IDC_NEW_FRAME_BYTES), "0.0 Kb");
        Click(d, kIdCancel);
    }), IDCANCEL);
}

} // namespace

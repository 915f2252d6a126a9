// The resolution menus fitted to the scanner over the real main frame and
// the main menu resource: the Higher items and DPI insertions by optical
// resolution, the two lens families of a 3048-dpi scanner, the greying of
// the alternative lens's first items, and the feeder limit of models 20
// and 29.
#include "frame_fixture.h"
#include "menu_items.h"

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Items = MenuItemList;

// GetMenuState answers UINT(-1) for an id the menu lacks, and that value has the grey bit set. A
// missing item therefore reads as greyed, so an EXPECT_FALSE on this helper also proves that the
// item exists.
bool Greyed(HMENU menu, UINT id)
{
    return (GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) != 0;
}

// As with Greyed, a missing id reads as checked. A true result shows a check mark only where the
// item is known to be in the menu.
bool Checked(HMENU menu, UINT id)
{
    return (GetMenuState(menu, id, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

// Keeps an opened frame, its current job and a freshly loaded main menu for each test. The tests
// call the menu builders themselves, so each one decides when the menu is fitted, updated or
// localised.
class ResolutionMenuTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        // Written before Open, and the temporary stream closes at the end of the statement, so the
        // file is complete by then. The odd word "dots" tells localised text apart from the "dpi"
        // a user would expect.
        std::ofstream(local.path, std::ios::binary) << "PopResolutionDpi dots\n";
        frame = Open();
        ASSERT_NE(frame, nullptr);
        job = frame->GetCurrentJob();
        ASSERT_NE(job, nullptr);
        // Loaded by hand from the test program's own resources. GetHigherMenu and GetDpiMenu look
        // into this menu, so it must be set before either is asked.
        frame->mainMenu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1000));
        ASSERT_NE(frame->GetHigherMenu(), nullptr);
    }
    // The first items of DPI after the Higher pop-up, up to 1300 "1400".
    Items Inserted()
    {
        Items items;
        HMENU dpi = frame->GetDpiMenu();
        // Position 0 is the Higher pop-up, so the walk starts at 1. Item 1291 has to be in the
        // menu, since reaching it is what ends the loop.
        for (int i = 1; GetMenuItemID(dpi, i) != 1291; ++i) {
            Items one = MenuItems(dpi, i, 1);
            items.push_back(one[0]);
        }
        return items;
    }

    UVeloraControl* frame = nullptr;
    UScanJob* job = nullptr;
};

// One optical resolution with the complete Higher pop-up it leads to, in menu order, and the items
// expected between that pop-up and 1291 in the DPI menu.
struct RowCase {
    int optical;
    Items higher;
    Items dpi;
};

// The texts carry no unit because LocalizeMenu has not run on a menu that was only built.
const Items k600Higher = {{1332, "9600"}, {1330, "8400"}, {1328, "7200"}, {1325, "6000"}, {1322, "4800"}, {1319, "3600"}};
const Items k700Higher = {{1333, "9800"}, {1330, "8400"}, {1327, "7000"}, {1324, "5600"}, {1321, "4200"}, {1315, "2800"}};

// Some resolutions share a row: 200 and 300 have the same items, 1400 follows 700, and 1200, 2400,
// 1600 and 4000 get what 600 gets. An empty last list means that 1291 directly follows the Higher
// pop-up.
TEST_F(ResolutionMenuTest, HigherItemsAndInsertionsFollowTheOpticalResolution)
{
    const RowCase cases[] = {
        {200, {{1322, "4800"}, {1321, "4200"}, {1319, "3600"}, {1316, "3000"}, {1314, "2400"}, {1311, "1800"}}, {}},
        {300, {{1322, "4800"}, {1321, "4200"}, {1319, "3600"}, {1316, "3000"}, {1314, "2400"}, {1311, "1800"}}, {}},
        {400,
         {{1326, "6400"}, {1324, "5600"}, {1322, "4800"}, {1320, "4000"}, {1317, "3200"}, {1314, "2400"}},
         {{1310, "1600"}}},
        {600, k600Higher, {{1314, "2400"}}},
        {1200, k600Higher, {{1314, "2400"}}},
        {2400, k600Higher, {{1314, "2400"}}},
        {700, k700Higher, {{1313, "2100"}}},
        {1400, k700Higher, {{1313, "2100"}}},
        {800, {{1332, "9600"}, {1329, "8000"}, {1326, "6400"}, {1322, "4800"}, {1317, "3200"}}, {{1314, "2400"}, {1310, "1600"}}},
        {1000,
         {{1334, "10000"}, {1331, "9000"}, {1329, "8000"}, {1327, "7000"}, {1325, "6000"}, {1323, "5000"}, {1320, "4000"}, {1316, "3000"}},
         {{1312, "2000"}}},
        {1100, {{1333, "9800"}, {1330, "8400"}, {1327, "7000"}, {1324, "5600"}, {1321, "4200"}}, {{1315, "2800"}}},
        {3048,
         {{1345, "12192(3048x4)"}, {1344, "9144(3048x3)"}, {1343, "6096(3048x2)"}, {1342, "3048"}},
         {{1312, "2000"}, {1310, "1600"}}},
        {1600, k600Higher, {{1314, "2400"}}},
        {4000, k600Higher, {{1314, "2400"}}},
    };
    for (const RowCase& c : cases) {
        // Each row needs an untouched menu: the lists are compared whole, so items left from the
        // row before would show up as differences.
        DestroyMenu(frame->mainMenu);
        frame->mainMenu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1000));
        frame->BuildResolutionMenus(c.optical);
        EXPECT_EQ(MenuItems(frame->GetHigherMenu()), c.higher) << c.optical;
        EXPECT_EQ(Inserted(), c.dpi) << c.optical;
        // Checks the position from the other side: for 800 dpi two items are inserted at 1 and 2,
        // so 1291 has to stand at 3.
        EXPECT_EQ(GetMenuItemID(frame->GetDpiMenu(), 1 + int(c.dpi.size())), 1291u) << c.optical;
    }
}

TEST_F(ResolutionMenuTest, LocalizedResolutionItemsCarryTheDpiWord)
{
    // Built first, then localised, so that the inserted items are there to receive the word. 1314
    // is such an insertion and 1291 comes from the resource; both must end in "dots".
    frame->BuildResolutionMenus(1200);
    frame->LocalizeMenu(frame->mainMenu);
    EXPECT_EQ(MenuItems(frame->GetHigherMenu(), 0, 1), (Items{{1332, "9600 dots"}}));
    EXPECT_EQ(MenuItems(frame->GetDpiMenu(), 1, 2), (Items{{1314, "2400 dots"}, {1291, "1400 dots"}}));
}

// A 3048-dpi lens: the Higher pop-up follows the lens the job uses and the
// job's resolution moves to the item of the other family.
TEST_F(ResolutionMenuTest, LensFamiliesOfA3048Scanner)
{
    // The second lens must be known to the scanner before the update, which picks between the two
    // families: 1335 to 1341 for the low-power lens and 1342 to 1345 for the high-power one.
    fake.scanner.altLens = true;
    fake.scanner.opticalAlt = 3048;
    frame->BuildResolutionMenus(3048);
    struct Case {
        int lens;
        int resolution;
        int expected;
        UINT firstItem;
        const char* firstText;
    } cases[] = {
        {kLensLowPower, 1343, 1338, 1341, "9760(1220x8) dots"},
        {kLensLowPower, 1338, 1338, 1341, "9760(1220x8) dots"},  // family kept: nothing mapped
        {kLensHighPower, 1338, 1343, 1345, "12192(3048x4) dots"},
        {kLensLowPower, 1345, 1341, 1341, "9760(1220x8) dots"},
        {kLensHighPower, 1335, 1342, 1345, "12192(3048x4) dots"},
        {kLensLowPower, 1342, 1335, 1341, "9760(1220x8) dots"},
        {kLensHighPower, 1340, 1344, 1345, "12192(3048x4) dots"},
        {kLensLowPower, 1296, 1296, 1341, "9760(1220x8) dots"},  // outside the ranges: left alone
    };
    // The menu is not reloaded between cases, so each starts from the pop-up the last one left and
    // the families are swapped in both directions. The test never calls LocalizeMenu, so the
    // "dots" in the texts comes from the update itself.
    for (const Case& c : cases) {
        job->LensControl = c.lens;
        job->ResolutionID = c.resolution;
        frame->UpdateLensResolutionMenu(*job);
        HMENU higher = frame->GetHigherMenu();
        EXPECT_EQ(job->ResolutionID, c.expected) << c.lens << " " << c.resolution;
        EXPECT_EQ(MenuItems(higher, 0, 1), (Items{{c.firstItem, c.firstText}})) << c.lens << " " << c.resolution;
        EXPECT_EQ(GetMenuItemCount(higher), c.lens == kLensHighPower ? 4 : 7);
        // Only a moved resolution is looked up. The last case keeps 1296, which belongs to neither
        // family, so a check mark in this pop-up would mean nothing.
        if (c.expected != c.resolution) {
            EXPECT_TRUE(Checked(higher, c.expected)) << c.lens << " " << c.resolution;
        }
    }
    // The last case used the low-power lens, so its seven items are still in place and position 6
    // is the end of the family.
    EXPECT_EQ(MenuItems(frame->GetHigherMenu(), 6, 1), (Items{{1335, "2440(1220x2) dots"}}));
}

// Another alternative lens: its first two Higher items only with that lens.
TEST_F(ResolutionMenuTest, AlternativeLensGreysTheFirstHigherItems)
{
    fake.scanner.altLens = true;
    // With 2400 instead of 3048 there is no second family to swap in. The pop-up keeps its items,
    // and the lens only decides whether the first two, 1332 and 1330, can be chosen.
    fake.scanner.opticalAlt = 2400;
    frame->BuildResolutionMenus(2400);
    HMENU higher = frame->GetHigherMenu();
    job->LensControl = kLensLowPower;
    job->ResolutionID = 1330;
    // Marked by hand so that the test can see the update take the mark off 1330 and put it on
    // 1328, the first item that stays enabled.
    CheckMenuItem(higher, 1330, MF_BYCOMMAND | MF_CHECKED);
    frame->UpdateLensResolutionMenu(*job);
    EXPECT_TRUE(Greyed(higher, 1332));
    EXPECT_TRUE(Greyed(higher, 1330));
    EXPECT_FALSE(Greyed(higher, 1328));
    EXPECT_FALSE(Checked(higher, 1330));
    EXPECT_TRUE(Checked(higher, 1328));
    EXPECT_EQ(job->ResolutionID, 1328);

    // Already greyed: a resolution of the first items stays.
    job->ResolutionID = 1332;
    frame->UpdateLensResolutionMenu(*job);
    EXPECT_EQ(job->ResolutionID, 1332);

    // Back to the high-power lens: both items open again, which also gives the next step enabled
    // items to start from.
    job->LensControl = kLensHighPower;
    frame->UpdateLensResolutionMenu(*job);
    EXPECT_FALSE(Greyed(higher, 1332));
    EXPECT_FALSE(Greyed(higher, 1330));

    // Without an alternative lens nothing changes.
    fake.scanner.altLens = false;
    // The low-power lens would grey the two items if the scanner still had a second lens, so their
    // staying enabled shows that altLens is what counts.
    job->LensControl = kLensLowPower;
    frame->UpdateLensResolutionMenu(*job);
    EXPECT_FALSE(Greyed(higher, 1332));
}

// The limit needs both the model, 20 or 29, and the feeder as original. The last two cases each
// drop one of these conditions and must keep 1200 dpi.
TEST_F(ResolutionMenuTest, FeederOfModels20And29LimitsTo600Dpi)
{
    frame->BuildResolutionMenus(1200);
    // The three values stand behind the items 1306, 1307 and 1308. Only the middle one, 1000, is
    // above 600, so 1307 is greyed and left for 1296 while 1306 stays.
    job->CustomResDPI = ValueTriple(300, 1000, 600);
    struct Case {
        int model;
        int original;
        int resolution;
        int expected;
        bool highGreyed;
    } cases[] = {
        {20, kOriginalAdf, 1292, 1296, true},   // 1200 dpi drops to 600
        {29, kOriginalAdf, 1332, 1296, true},
        {20, kOriginalAdf, 1307, 1296, true},   // its custom value is above 600
        {20, kOriginalAdf, 1306, 1306, true},   // 300 dpi stays
        {20, kOriginalAdf, 1302, 1302, true},   // a lower fixed one stays
        {20, kOriginalFlatbed, 1292, 1292, false},
        {35, kOriginalAdf, 1292, 1292, false},
    };
    // The cases share one menu, and the flatbed case follows feeder cases, so the update must also
    // enable what it greyed before.
    for (const Case& c : cases) {
        fake.scanner.model = c.model;
        job->Original = c.original;
        job->ResolutionID = c.resolution;
        // Takes no job: it works on the frame's current one, which is the job the lines above have
        // just set.
        frame->UpdateResolutionMenu();
        EXPECT_EQ(job->ResolutionID, c.expected) << c.model << " " << c.original << " " << c.resolution;
        // Samples from the Higher pop-up, the inserted items and the fixed ones. MF_BYCOMMAND also
        // searches submenus, so the main menu's handle is enough for all of them.
        for (UINT id : {1332u, 1319u, 1314u, 1291u, 1295u})
            EXPECT_EQ(Greyed(frame->mainMenu, id), c.highGreyed) << id;
        EXPECT_FALSE(Greyed(frame->mainMenu, 1296));
        EXPECT_EQ(Greyed(frame->mainMenu, 1307), c.highGreyed);
        EXPECT_FALSE(Greyed(frame->mainMenu, 1306));
    }
    char text[64] = {};
    // The custom items show the job's own values, the second and third of the triple, with the
    // localised word.
    GetMenuStringA(frame->mainMenu, 1307, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "1000 dots");
    GetMenuStringA(frame->mainMenu, 1308, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "600 dots");
}

} // namespace

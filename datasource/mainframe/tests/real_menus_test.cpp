// The enable step with a user interface on the real path (KEMRA32.DLL, the
// Still Image stand-in, the simulated scanner): the menus fitted to what the
// scanner's INQUIRY data announces, with the shipped localisation file.
#include "preview_scan_fixture.h"
#include "menu_items.h"

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace preview_test;
using Items = MenuItemList;

struct ScannerRow {
    const char* name;
    const char* product;
    uint16_t optical;     // normal lens
    uint16_t altOptical;  // 0: no second lens
    bool lamp = false, feeder = false, focus = false;
};

// The data source's main frame opened and enabled with its windows on one
// simulated scanner after another.
class RealMenus : public PreviewScan {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
    }
    void TearDown() override
    {
        if (frame)
            VeloraLibraryDetach();
        frame = nullptr;
        PreviewScan::TearDown();
    }
    sim::SimScannerConfig ScannerConfig() override
    {
        sim::SimScannerConfig c = sim::SimScannerConfig::ForProduct(row.product);
        c.SetOpticalResolution(row.optical, row.optical);
        c.SetBit(97, 0, row.altOptical != 0);  // a second lens
        c.SetHundreds(132, 161, row.altOptical);
        c.SetHundreds(133, 162, row.altOptical);
        c.SetBit(36, 4, row.lamp);
        c.SetBit(1, 0, row.feeder);
        c.SetBit(99, 7, row.focus);  // film holder with focus
        c.SetBit(99, 5, row.focus);
        return c;
    }
    // Opened and enabled; the job's lens and resolution set before the menus are fitted.
    bool Enable(const ScannerRow& scanner, int lens = -1, int resolution = 0)
    {
        row = scanner;
        OpenMainFrame();
        if (HasFatalFailure() || !frame)
            return false;
        job = frame->GetCurrentJob();
        if (lens >= 0) {
            job->LensControl = lens;
            job->ResolutionID = resolution;
        }
        return frame->BuildMainUi(true, frame);
    }
    void Disable()
    {
        VeloraLibraryDetach();
        frame = nullptr;
    }

    ScannerRow row{"", "Dorvan D-52", 600, 0, false, false, false};
};

const Items k600Higher = {{1332, "9600 dpi"}, {1330, "8400 dpi"}, {1328, "7200 dpi"},
                          {1325, "6000 dpi"}, {1322, "4800 dpi"}, {1319, "3600 dpi"}};

TEST_F(RealMenus, ResolutionMenusFollowTheOpticalResolution)
{
    struct Case {
        ScannerRow scanner;
        Items higher;
        Items inserted;  // the DPI items between the Higher pop-up and 1291
    } cases[] = {
        {{"400 dpi", "Dorvan D-52", 400, 0},
         {{1326, "6400 dpi"}, {1324, "5600 dpi"}, {1322, "4800 dpi"}, {1320, "4000 dpi"}, {1317, "3200 dpi"},
          {1314, "2400 dpi"}},
         {{1310, "1600 dpi"}}},
        {{"1200 dpi", "Dorvan D-52", 1200, 0}, k600Higher, {{1314, "2400 dpi"}}},
        {{"3048 dpi", "Dorvan D-52", 3048, 0},
         {{1345, "12192(3048x4) dpi"}, {1344, "9144(3048x3) dpi"}, {1343, "6096(3048x2) dpi"}, {1342, "3048 dpi"}},
         {{1312, "2000 dpi"}, {1310, "1600 dpi"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scanner.name);
        ASSERT_TRUE(Enable(c.scanner));
        EXPECT_EQ(MenuItems(frame->GetHigherMenu()), c.higher);
        HMENU dpi = frame->GetDpiMenu();
        ASSERT_NE(dpi, nullptr);
        EXPECT_EQ(MenuItems(dpi, 0, 1), (Items{{UINT(-1), "Higher"}}));
        EXPECT_EQ(MenuItems(dpi, 1, int(c.inserted.size())), c.inserted);
        EXPECT_EQ(GetMenuItemID(dpi, 1 + int(c.inserted.size())), 1291u);
        EXPECT_EQ(MenuItems(dpi, 1 + int(c.inserted.size()), 1), (Items{{1291, "1400 dpi"}}));
        EXPECT_EQ(GetMenuState(frame->mainMenu, 1060, MF_BYCOMMAND), UINT(-1)) << "no lens item";
        Disable();
    }
}

// A high-power lens of 3048 dpi beside a 1220-dpi one: the Higher pop-up
// follows the job's lens and a resolution of the other family moves to the
// lens's own.
TEST_F(RealMenus, HighPowerLensFamilies)
{
    const ScannerRow scanner{"two lenses", "TORVEN5", 1220, 3048};
    struct Case {
        int lens, resolution, expected;
        UINT firstItem;
        const char* firstText;
        int count;
    } cases[] = {
        {kLensLowPower, 1343, 1338, 1341, "9760(1220x8) dpi", 7},
        {kLensHighPower, 1344, 1344, 1345, "12192(3048x4) dpi", 4},  // its own family: kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lens);
        ASSERT_TRUE(Enable(scanner, c.lens, c.resolution));
        HMENU higher = frame->GetHigherMenu();
        EXPECT_EQ(MenuItems(higher, 0, 1), (Items{{c.firstItem, c.firstText}}));
        EXPECT_EQ(GetMenuItemCount(higher), c.count);
        EXPECT_EQ(job->ResolutionID, c.expected);
        EXPECT_NE(GetMenuState(frame->mainMenu, 1060, MF_BYCOMMAND), UINT(-1)) << "the lens item stays";
        Disable();
    }
}

// What the scanner lacks leaves the menus: lamp control, focus, feeder, the
// film holders and, with neither holder, the separator before them.
TEST_F(RealMenus, ItemsOfMissingFeaturesRemoved)
{
    struct Case {
        ScannerRow scanner;
        bool holders;
    } cases[] = {
        {{"nothing", "Dorvan D-52", 600, 0, false, false, false}, false},
        {{"everything", "TORVEN5", 1220, 3048, true, true, true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scanner.name);
        ASSERT_TRUE(Enable(c.scanner));
        HMENU menu = frame->mainMenu;
        auto has = [&](UINT id) { return GetMenuState(menu, id, MF_BYCOMMAND) != UINT(-1); };
        EXPECT_EQ(has(1070), c.scanner.lamp);
        EXPECT_EQ(has(1110), c.scanner.focus);
        EXPECT_EQ(has(1274), c.scanner.feeder);
        EXPECT_EQ(has(1277), c.holders);
        EXPECT_EQ(has(2131), c.holders);
        EXPECT_EQ(has(1060), c.scanner.altOptical != 0);
        HMENU original = GetSubMenu(GetSubMenu(menu, 3), 0);
        ASSERT_NE(original, nullptr);
        const int last = GetMenuItemCount(original) - 1;
        if (!c.holders) {
            EXPECT_NE(GetMenuItemID(original, last), 0u) << "the separator goes too";
        }
        Disable();
    }
}

} // namespace

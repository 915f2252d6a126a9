// The places of the tool windows at the enable step, worked out by hand from
// the layout rules for a caption frame of 6 x 25 and a menu frame of 6 x 44.
#include "main_layout.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct LayoutCase {
    const char* name;
    int screenWidth;
    int screenHeight;
    TRect savedControl, savedPreview, savedJobList, savedInfo;
    TRect control, preview, jobList, info;
    bool controlMinimized, jobListMinimized;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

const TRect none;

// Default sizes after the frames: control 239 x 338, job list 383 x 188,
// information 106 x 265, preview 366 x 514 up to 800 pixels wide.
const LayoutCase kCases[] = {
    {"DesignScreen", 800, 600, none, none, none, none,
     {0, 0, 239, 338}, {239, 0, 605, 514}, {328, 338, 711, 526}, {605, 0, 711, 265}, false, false},
    // 360 x 1024 / 800 = 460, 470 x 768 / 600 = 601.
    {"WideScreenScalesPreview", 1024, 768, none, none, none, none,
     {0, 0, 239, 338}, {239, 0, 705, 645}, {428, 338, 811, 526}, {705, 0, 811, 265}, false, false},
    // The information window ends at the right edge, the job list at the bottom.
    {"NarrowScreenPullsBack", 640, 480, none, none, none, none,
     {0, 0, 239, 338}, {239, 0, 605, 514}, {257, 292, 640, 480}, {534, 0, 640, 265}, false, false},
    {"SavedPlacesKeepDefaultSizes", 800, 600, {100, 50, 500, 500}, none, {20, 300, 30, 310}, {600, 100, 700, 400},
     {100, 50, 339, 388}, {239, 0, 605, 514}, {20, 300, 403, 488}, {600, 100, 706, 365}, false, false},
    {"TopMinusOneMinimisesAtDefault", 800, 600, {100, -1, 500, 500}, none, {20, -1, 30, 310}, none,
     {0, 0, 239, 338}, {239, 0, 605, 514}, {328, 338, 711, 526}, {605, 0, 711, 265}, true, true},
    {"BeyondTheScreenIgnored", 800, 600, {800, 10, 900, 100}, none, {10, 600, 400, 800}, {1200, 0, 1300, 240},
     {0, 0, 239, 338}, {239, 0, 605, 514}, {328, 338, 711, 526}, {605, 0, 711, 265}, false, false},
    {"NegativePlaceIgnored", 800, 600, {-20, 10, 200, 300}, none, {10, -30, 400, 100}, {-5, -5, 100, 240},
     {0, 0, 239, 338}, {239, 0, 605, 514}, {328, 338, 711, 526}, {605, 0, 711, 265}, false, false},
    // Narrower than the default: the default size, kept on the screen.
    {"SmallPreviewGetsDefaultSize", 800, 600, none, {700, 300, 900, 500}, none, none,
     {0, 0, 239, 338}, {434, 86, 800, 600}, {328, 338, 711, 526}, {605, 0, 711, 265}, false, false},
    {"SmallPreviewAtItsPlace", 800, 600, none, {10, 20, 300, 700}, none, none,
     {0, 0, 239, 338}, {10, 20, 376, 534}, {328, 338, 711, 526}, {605, 0, 711, 265}, false, false},
    {"LargePreviewKept", 800, 600, none, {100, 20, 600, 620}, none, none,
     {0, 0, 239, 338}, {100, 20, 600, 620}, {328, 338, 711, 526}, {605, 0, 711, 265}, false, false},
    // 40 pixels from the right edge: moved to end at the right and bottom edges.
    {"LargePreviewAtRightEdgeMoved", 800, 600, none, {760, 20, 1260, 560}, none, none,
     {0, 0, 239, 338}, {300, 60, 800, 600}, {328, 338, 711, 526}, {605, 0, 711, 265}, false, false},
    {"LargePreviewAtBottomMoved", 800, 600, none, {0, 560, 400, 1100}, none, none,
     {0, 0, 239, 338}, {400, 60, 800, 600}, {328, 338, 711, 526}, {605, 0, 711, 265}, false, false},
    {"LargerThanScreenAtOrigin", 800, 600, none, {780, 0, 1680, 1000}, none, none,
     {0, 0, 239, 338}, {0, 0, 900, 1000}, {328, 338, 711, 526}, {605, 0, 711, 265}, false, false},
};

class MainLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(MainLayoutTest, PlacesTheFourWindows)
{
    const LayoutCase& c = GetParam();
    UMainLayoutInput in;
    in.screenWidth = c.screenWidth;
    in.screenHeight = c.screenHeight;
    in.captionFrame = TSize(6, 25);
    in.menuFrame = TSize(6, 44);
    in.savedControl = c.savedControl;
    in.savedPreview = c.savedPreview;
    in.savedJobList = c.savedJobList;
    in.savedInfo = c.savedInfo;
    const UMainLayout out = ComputeMainLayout(in);
    EXPECT_EQ(out.control, c.control);
    EXPECT_EQ(out.preview, c.preview);
    EXPECT_EQ(out.jobList, c.jobList);
    EXPECT_EQ(out.info, c.info);
    EXPECT_EQ(out.controlMinimized, c.controlMinimized);
    EXPECT_EQ(out.jobListMinimized, c.jobListMinimized);
    EXPECT_FALSE(out.infoMinimized);
    const bool wide = c.screenWidth > 800;
    EXPECT_EQ(out.defaultPreviewWidth, (wide ? 360 * c.screenWidth / 800 : 360) + 6);
    EXPECT_EQ(out.defaultPreviewHeight, (wide ? 470 * c.screenHeight / 600 : 470) + 44);
}

INSTANTIATE_TEST_SUITE_P(Layout, MainLayoutTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// The slide-tray detectors' layouts, slots and boxes.
#include "slide_tray.h"
#include "tray_testing.h"

#include <gtest/gtest.h>

namespace {

using tray_testing::HandDib;

std::vector<std::pair<int, int>> Points(const SlotGrid& grid)
{
    std::vector<std::pair<int, int>> out;
    for (const SlotPoint& p : SlotPoints(grid))
        out.emplace_back(p.x, p.y);
    return out;
}

TEST(SlideTrayLayout, AnchorDistanceChoosesTheGrid)
{
    // Anchors 90 and 85 apart by 5: layout B, 3 x 4 slots at pitches 77
    // and 55 from (90 - 62, y1 + 15).
    const SlotGrid b = DefaultLayout({90, 10}, {85, 250});
    std::vector<std::pair<int, int>> expected;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            expected.emplace_back(90 - 62 + 77 * i, 10 + 15 + 55 * j);
    EXPECT_EQ(Points(b), expected);

    // Layout A at anchor (100, 10): the six slot points.
    const std::vector<std::pair<int, int>> a = {{84, 33},  {84, 116},  {84, 199},
                                                {139, 33}, {139, 116}, {139, 199}};
    EXPECT_EQ(Points(DefaultLayout({100, 10}, {100, 250})), a);

    struct Case {
        int d;
        int defaultColumns;  // 2: layout A, 3: layout B
        int altColumns;
    };
    const Case cases[] = {{0, 2, 2}, {2, 2, 2}, {3, 3, 3}, {7, 3, 3}, {8, 2, 3}, {9, 2, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(DefaultLayout({100, 10}, {100 - c.d, 250}).columns, c.defaultColumns) << c.d;
        EXPECT_EQ(AltRegularLayout({100, 10}, {100 + c.d, 250}, false).columns, c.altColumns) << c.d;
    }
    // The high-power lens sees one column of the regular tray, from the anchor.
    const SlotGrid hp = AltRegularLayout({40, 10}, {45, 250}, true);
    EXPECT_EQ(Points(hp), (std::vector<std::pair<int, int>>{{57, 27}, {57, 82}, {57, 137}, {57, 192}}));
}

TEST(SlideTraySlots, SampleDecidesOccupied)
{
    for (int bits : {24, 8}) {
        HandDib dib(100, 100, bits);
        const SlotPoint slot{20, 20};
        // Three bytes past pixel (x, y + 2): blue of x + 1, or pixel x + 3.
        const int x = bits == 24 ? 21 : 23;
        dib.SetByte(x, 22, 0, 192);
        EXPECT_FALSE(SlotIsOccupied(dib.View(), slot)) << bits;
        dib.SetByte(x, 22, 0, 191);
        EXPECT_TRUE(SlotIsOccupied(dib.View(), slot)) << bits;
    }
}

TEST(SlideTraySlots, BandSumsWrapAt256)
{
    const SlotPoint slot{10, 10};
    // 2 x 7 lines x 26 columns x 3 bytes in each pair of bands.
    const uint32_t bytes = 2 * 7 * 26 * 3;
    struct Case {
        uint8_t level;
        uint32_t perByte;
    };
    for (const Case c : {Case{128, 0}, Case{127, 254}, Case{1, 2}, Case{200, 144}}) {
        HandDib dib(60, 60, 24);
        dib.Fill(0, 1, 60, 61, c.level);
        EXPECT_EQ(SumSlotRowBands(slot, dib.View()), bytes * c.perByte) << int(c.level);
        EXPECT_EQ(SumSlotColumnBands(slot, dib.View()), bytes * c.perByte) << int(c.level);
    }
}

TEST(SlideTraySlots, OrientationFromTheBands)
{
    const SlotPoint slot{10, 10};
    // Black: equal sums, landscape.
    HandDib black(60, 60, 24);
    EXPECT_EQ(FitSlotFrame(slot, black.View()), TRect(11, 18, 47, 42));
    // Film across the middle lines: landscape; down the middle columns:
    // portrait, box 24 wide from x + 7.
    HandDib wide(60, 60, 24);
    wide.Fill(10, 17, 50, 43, 60);
    EXPECT_EQ(FitSlotFrame(slot, wide.View()), TRect(11, 18, 47, 42));
    HandDib tall(60, 60, 24);
    tall.Fill(16, 10, 42, 50, 60);
    EXPECT_EQ(FitSlotFrame(slot, tall.View()), TRect(17, 10, 41, 46));
}

TEST(SlideTraySlots, AdjustMovesTowardTheFilmByAtMostThree)
{
    const SlotPoint slot{10, 10};
    struct Case {
        const char* name;
        int shift;      // film moved right and down, in pixels
        uint8_t level;  // film level; the rest of the slot is 0
        TRect box;
    };
    const Case cases[] = {
        // Film 38 x 26 around the landscape box: nothing moves.
        {"centred", 0, 60, {11, 18, 47, 42}},
        {"two off: the first fit", 2, 60, {12, 19, 48, 43}},
        {"five off: three rounds", 5, 60, {14, 21, 50, 45}},
        {"two back", -2, 60, {9, 16, 45, 40}},
    };
    for (const Case& c : cases) {
        HandDib dib(80, 80, 24);
        dib.Fill(10 + c.shift, 17 + c.shift, 48 + c.shift, 43 + c.shift, c.level);
        EXPECT_EQ(AdjustSlotBox(slot, true, dib.View()), c.box) << c.name;
    }
    // Sums exactly at the thresholds (2 x 6 per byte) move nothing and end
    // no direction; one level less on the left moves the box right.
    HandDib even(80, 80, 24);
    even.Fill(0, 1, 80, 81, 6);
    EXPECT_EQ(AdjustSlotBox(slot, true, even.View()), TRect(11, 18, 47, 42));
    even.Fill(11, 18, 12, 42, 5);
    even.Fill(47, 18, 48, 42, 7);
    EXPECT_EQ(AdjustSlotBox(slot, true, even.View()), TRect(12, 18, 48, 42));
}

TEST(SlideTraySearch, Model25RetriesFromColumn85WithoutTheHighPowerLens)
{
    HandDib dib(200, 290, 24);
    dib.Anchor(120, 10);
    dib.Anchor(117, 262);
    const SlideTrayFit m25 = FitSlideTray(dib.View(), 25, false);
    ASSERT_TRUE(m25.found);
    EXPECT_EQ(m25.top.x, 120);
    EXPECT_EQ(m25.bottom.x, 117);
    EXPECT_EQ(m25.grid.columns, 3);  // d = 3: layout B
    EXPECT_FALSE(FitSlideTray(dib.View(), 25, true).found);
    EXPECT_FALSE(FitSlideTray(dib.View(), 30, false).found);
}

TEST(SlideTraySearch, SlotsReadingOutsideTheImageAreSkipped)
{
    // Layout A with its anchor 10 columns from the left edge: the first
    // column's slots would start at x = -6. The image's right edge is dark,
    // so a read that wrapped into the row before would see an occupied slot.
    HandDib dib(120, 260, 24);
    dib.Fill(0, 1, 120, 261, 255);
    dib.Fill(45, 1, 120, 261, 0);
    const SlotGrid grid{10, 10, -25, 14, 28, 2, 3};
    const FrameCandidateList found = FindSlotFrames(dib.View(), grid);
    ASSERT_EQ(found.size(), 3u);
    for (const FrameCandidate& c : found)
        EXPECT_GE(c.rect.left, 49);  // the second column, x = 10 - 16 + 55
    // A grid wholly past the bottom or right gives nothing.
    EXPECT_TRUE(FindSlotFrames(dib.View(), {10, 240, -25, 14, 28, 2, 3}).empty());
    EXPECT_TRUE(FindSlotFrames(dib.View(), {100, 10, -25, 14, 28, 2, 3}).empty());
}

}  // namespace

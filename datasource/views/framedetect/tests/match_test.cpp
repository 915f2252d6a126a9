// The template matcher and the template search.
#include "slide_tray.h"
#include "template_match.h"
#include "tray_testing.h"

#include <gtest/gtest.h>

namespace {

using tray_testing::HandDib;

// A 7 x 7 template of bright cells; the mask makes row 0 limited, cells
// (3, 3) and (3, 4) strict and the rest tolerant.
struct AllBright {
    uint8_t pattern[3 + 49];
    uint8_t mask[5 + 49];
    AllBright()
    {
        pattern[0] = 3;
        pattern[1] = pattern[2] = 7;
        for (int i = 0; i < 49; ++i)
            pattern[3 + i] = 255;
        const uint8_t head[5] = {5, 22, 2, 38, 16};
        std::copy(head, head + 5, mask);
        for (int i = 0; i < 49; ++i)
            mask[5 + i] = i < 7 ? 1 : 0;
        mask[5 + 3 * 7 + 3] = mask[5 + 3 * 7 + 4] = 2;
    }
};

TEST(MatchTemplate, CountsMismatchesByClass)
{
    struct Case {
        int tolerantDark;   // tolerant cells read dark
        int limitedDark;    // cells of row 0 read dark
        bool strictDark;
        int score;
    };
    const Case cases[] = {
        {0, 0, false, 38},  {21, 0, false, 17}, {22, 0, false, 0},
        {5, 1, false, 33},  {0, 2, false, 0},   {0, 0, true, 0},
    };
    AllBright t;
    for (const Case& c : cases) {
        // One 24-bit window, 7 x 7, rows going up in memory; the green byte
        // is sampled.
        std::vector<uint8_t> window(7 * 21, 0);
        for (int i = 0; i < 49; ++i)
            window[size_t(i / 7) * 21 + size_t(i % 7) * 3 + 1] = 200;
        int dark = 0;
        for (int i = 7; i < 49 && dark < c.tolerantDark; ++i)
            if (t.mask[5 + i] == 0 && ++dark)
                window[size_t(i / 7) * 21 + size_t(i % 7) * 3 + 1] = 99;
        for (int i = 0; i < c.limitedDark; ++i)
            window[size_t(i) * 3 + 1] = 0;
        if (c.strictDark)
            window[3 * 21 + 3 * 3 + 1] = 50;
        const int score = MatchTemplate(window.data() + 1, DetectorTemplate{t.pattern},
                                        DetectorMask{t.mask}, 21, ClassifyBright100, 3);
        EXPECT_EQ(score, c.score) << c.tolerantDark << " " << c.limitedDark << " " << c.strictDark;
    }
}

TEST(MatchTemplate, ClassifiersSplitAtTheirLevels)
{
    EXPECT_EQ(ClassifyBright100(100), 255);
    EXPECT_EQ(ClassifyBright100(99), 0);
    EXPECT_EQ(ClassifyDark200(199), 255);
    EXPECT_EQ(ClassifyDark200(200), 0);
    EXPECT_EQ(ClassifyDark185(184), 255);
    EXPECT_EQ(ClassifyDark185(185), 0);
    EXPECT_EQ(ClassifyDark170(169), 255);
    EXPECT_EQ(ClassifyDark170(170), 0);
}

TemplateSearch AnchorSearch(int start, int rowOffset, int columns, int rows)
{
    return {SlideAnchorTemplate(), SlideAnchorMask(), ClassifyBright100, start, rowOffset,
            columns, rows};
}

TEST(FindTemplate, FirstMatchTopToBottomThenLeftToRight)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> anchors;
        int x, y;
    };
    // A hole found from the left is reported at its centre column: the
    // window one column further left already matches, and the anchor is
    // one right of the window's middle.
    const Case cases[] = {
        {"one hole", {{30, 10}}, 30, 10},
        {"two in a row: the left one", {{50, 10}, {30, 10}}, 30, 10},
        {"two in a column: the upper one", {{30, 14}, {40, 6}}, 40, 6},
        {"none", {}, kNotFound, kNotFound},
    };
    for (const Case& c : cases) {
        for (int bits : {24, 8}) {
            HandDib dib(80, 40, bits);
            for (auto [x, y] : c.anchors)
                dib.Anchor(x, y);
            const DetectorPoint p = FindTemplate(dib.View(), AnchorSearch(10, -1, 50, 20));
            EXPECT_EQ(p.x, c.x) << c.name << " " << bits;
            EXPECT_EQ(p.y, c.y) << c.name << " " << bits;
        }
    }
}

TEST(FindTemplate, SearchesOnlyItsRowsAndColumns)
{
    HandDib dib(80, 40, 24);
    dib.Anchor(30, 10);
    struct Case {
        int start, rowOffset, columns, rows;
        bool found;
    };
    const Case cases[] = {
        // The leftmost window that matches starts at column 26.
        {26, -1, 0, 20, true},
        {28, -1, 20, 20, false},
        // Window tops run from row offset + 2; the hole's window starts at
        // row 7, the seventh row from the top.
        {10, -1, 50, 5, false},
        {10, -1, 50, 6, true},
        // Starting below the hole, or with the first window past the
        // bottom row.
        {10, 10, 50, 20, false},
        {10, 33, 50, 20, false},
    };
    for (const Case& c : cases) {
        const DetectorPoint p =
            FindTemplate(dib.View(), AnchorSearch(c.start, c.rowOffset, c.columns, c.rows));
        EXPECT_EQ(p.Found(), c.found) << c.start << " " << c.rowOffset << " " << c.columns << " "
                                      << c.rows;
        if (c.found) {
            EXPECT_EQ(p.x, 30);
            EXPECT_EQ(p.y, 10);
        }
    }
}

}  // namespace

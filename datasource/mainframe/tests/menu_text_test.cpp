/*
 * Checks the mapping from menu command ids to text ids from two sides: LookupMenuTextId is asked
 * for commands with and without a text, and MenuTextTable itself is walked to its end marker to
 * count its pairs.
 */
#include "menu_text.h"

#include <gtest/gtest.h>

namespace {

TEST(MenuTextTable, GivesTheTextIdOfEachCommandsMenuItem)
{
    // Text ids rise in step with the commands within a range, so 1243 in the first row must give
    // 20201 + 2 = 20203.
    struct Range {
        int32_t firstCommand, lastCommand, firstText;
    } ranges[] = {
        {1241, 1244, 20201}, {1246, 1246, 20210}, {1247, 1253, 20211}, {1254, 1256, 24535}, {1257, 1257, 24919},
        {1258, 1258, 24920}, {1271, 1271, 20231}, {1272, 1272, 20232}, {1273, 1273, 20240}, {1280, 1280, 20240},
        {1274, 1274, 20234}, {1275, 1275, 22137}, {1276, 1276, 20233}, {1277, 1277, 25001}, {1281, 1281, 20241},
        {2131, 2131, 20241}, {1283, 1286, 20242}, {2133, 2136, 20242}, {1461, 1464, 20271}, {1466, 1466, 20275},
        {1481, 1485, 20281}, {1487, 1487, 20290}, {1490, 1492, 20291}, {1306, 1308, 10030}, {1000, 1000, 20020},
        {2036, 2036, 20067}, {1933, 1933, 22015},
    };
    for (const Range& r : ranges) {
        for (int32_t command = r.firstCommand; command <= r.lastCommand; ++command)
            EXPECT_EQ(LookupMenuTextId(command), r.firstText + command - r.firstCommand) << command;
    }
}

TEST(MenuTextTable, CustomValuesAndOrientationsHaveNoText)
{
    // -1 is also the commandId of the end marker, so looking it up must give 0 and not the
    // marker's textId.
    for (int32_t command : {1467, 1468, 1469, 1493, 1871, 1872, 1875, 1878, 0, -1, 99999})
        EXPECT_EQ(LookupMenuTextId(command), 0) << command;
}

TEST(MenuTextTable, HoldsItsPairsEndedByMinusOne)
{
    int pairs = 0;
    while (MenuTextTable[pairs].commandId != -1)
        ++pairs;
    EXPECT_EQ(pairs, 153);
    EXPECT_EQ(MenuTextTable[pairs].textId, -1);
}

} // namespace

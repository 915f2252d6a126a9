/*
 * Checks the text file velora40.loc in the program folder against the ids the data source uses.
 * The fixture clears ULocal and loads the file before each test, and clears it again afterwards,
 * so no texts leak into other tests. The tests look up texts by id, and one reads the file itself
 * to find keys that match no string resource.
 */
#include "local.h"
#include "wine_test_setup.h"

#include <windows.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

// The ids the data source's sources use, collected at build time.
#include "code_text_ids.inc"

const int CodeTextIds[] = {CODE_TEXT_IDS};
const int UnfilledTextIds[] = {UNFILLED_TEXT_IDS};

// A printf conversion left in a text ("%s", "%d", "%5.2f"); a lone "%" is a word.
bool HasConversion(const std::string& text)
{
    // A space counts as a flag, so "50 % done" would match through "% d".
    static const std::regex conversion("%[-+ #0]*[0-9]*(\\.[0-9]+)?[hlL]?[diouxXcsfgeEp]");
    return std::regex_search(text, conversion);
}

class ShippedTexts : public testing::Test {
protected:
    void SetUp() override
    {
        ULocal::Clear();
        ASSERT_TRUE(ULocal().LoadFile(LocalKeyIdTable, (wine_test::ProgramFolder() + "velora40.loc").c_str()));
    }
    void TearDown() override { ULocal::Clear(); }

    static std::string Text(int id)
    {
        std::string text;
        ULocal().GetText(id, text);
        return text;
    }
};

TEST_F(ShippedTexts, EveryDialogKeyHasAnEnglishText)
{
    // The table ends at its first id 0.
    for (const int* id = LocalKeyIdTable; *id; ++id)
        EXPECT_FALSE(Text(*id).empty()) << "key id " << *id;
    for (int id : CodeTextIds)
        EXPECT_FALSE(Text(id).empty()) << "id used by the code " << id;
    EXPECT_EQ(ULocal().FontFace(), "MS Sans Serif");
    EXPECT_EQ(ULocal().FontPointSize(), 8);
}

TEST_F(ShippedTexts, TextsShownWithoutAValueHaveNoPlaceholder)
{
    // The pattern is tried on known texts first; one that matched nothing would let each id below
    // pass.
    ASSERT_TRUE(HasConversion("The file %s cannot be opened."));
    ASSERT_TRUE(HasConversion("%d Bits Scan"));
    ASSERT_FALSE(HasConversion("%"));
    for (int id : UnfilledTextIds)
        EXPECT_FALSE(HasConversion(Text(id))) << id << ": " << Text(id);
}

TEST_F(ShippedTexts, EveryKeyOfTheFileIsAKnownKey)
{
    std::set<std::string> known;
    for (const int* id = LocalKeyIdTable; *id; ++id) {
        char key[64] = {};
        ASSERT_GT(LoadStringA(LocalResourceModule(), *id, key, sizeof key), 0) << *id;
        known.insert(key);
    }
    std::ifstream in(wine_test::ProgramFolder() + "velora40.loc");
    ASSERT_TRUE(in);
    std::string line;
    int keys = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        // A blank line yields no word. rfind from position 0 tests only the start of the word.
        if (!(words >> key) || key.rfind("//", 0) == 0)
            continue;
        ++keys;
        EXPECT_TRUE(known.count(key)) << key;
    }
    // Without this, a file holding only comments would pass unchecked.
    EXPECT_GT(keys, 0);
}

} // namespace

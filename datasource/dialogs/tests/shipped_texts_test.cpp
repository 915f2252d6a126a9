#include "local.h"
#include "wine_test_setup.h"

#include <windows.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

// Every text id the built dialogs show or the data source's message boxes
// caption with.
const int DialogTextIds[] = {
    20001, 20002, 20003, 20004,                                           // dialog font
    21001, 21002,                                                         // captions
    22000, 22001, 22002, 22003, 22004, 22005, 22006, 22007, 22008,        // buttons
    22009, 22010, 22011, 22012, 22013, 22014, 22015,
    22338, 22339,                                                         // error dialog groups
    21203, 21205, 21208, 21209, 21210, 21212, 21213, 21215, 21216,        // error messages
    21230, 21231, 21232, 21233, 21234, 21235, 21237, 21238, 21239, 21241, // solutions
    21242, 21243, 21244, 21246, 21247, 21248,
    24917, 24918,                                                         // scanner locked
    22271, 22272, 22273, 22274, 22314, 22315, 22316, 22320, 22321, 22322, // file dialogs
    21076, 24812, 24813,
    21012, 21013, 21062, 21066, 21089, 21219, 21220, 21221, 21222, 21223, // link test
    20061, 20261, 22045, 22061, 22062, 22242, 22243, 22244, 22245, 22246,
    22247, 22248, 22350, 22351, 22352, 22353, 22354, 22355, 22363, 24038,
    24122, 25000, 25007,
    // Monitor gamma, preferences, auto mode, preview size, new frame,
    // warnings, rename and job information
    22260, 22261, 22045, 22047, 22048, 22049, 22210, 22211, 22212, 22213, 24532, 22215, 22216, 22217,
    22130, 22131, 22132, 22133, 22134, 22135, 22136, 22137, 22138, 22139, 22140, 22141,
    22220, 22221, 22222, 22223, 22224, 22230, 22231, 22043, 22044, 20061, 20062, 20063, 20064, 20065, 20066,
    24900, 24902, 24923, 24840, 24841, 24842,
    22100, 22101, 22102, 22103, 22104, 22105, 22106, 22107, 22109, 22110, 22111, 22112, 22053, 22054, 22055,
    22056, 22114, 22116, 22117, 22118, 22120, 22121, 22122, 22123, 22124, 24501, 23003, 21044, 21047,
    22057, 22058, 22059, 22060, 20261,
    24801, 24921, 24922, 22200, 22201, 22202, 22203, 22204, 22280, 22281, // scan-setting dialogs
    22240, 22241, 22242, 22243, 22244, 22245, 22246, 22247, 22248, 25000,
    20061, 20062, 20063, 20064, 20065, 20066, 20067, 24526, 22119, 21024,
    21025, 24541, 24542, 20275, 22170, 21026, 21027, 22185, 20200, 22290,
    22291, 22292, 22293, 22294, 22295, 22296, 22297, 22298,
    // Enhancement pages and the curve files' messages
    22050, 22051, 22052, 22075, 22076, 22077, 22078, 22081, 22082, 22193, 22194, 22195, 24500,
    24522, 24523, 21006, 21007, 21008,
    // Enhancement dialog, levels page and histogram dialog
    22070, 24910, 22040, 22041, 22042, 22046, 22047, 22048, 22049, 22072, 22073, 22301, 22302, 22303,
    22304, 22305, 21063,
};

TEST(ShippedTexts, EveryDialogKeyHasAnEnglishText)
{
    const std::string file = wine_test::ProgramFolder() + "velora40.loc";
    ULocal::Clear();
    ASSERT_TRUE(ULocal().LoadFile(LocalKeyIdTable, file.c_str()));
    ULocal local;
    for (int id : DialogTextIds) {
        std::string text;
        EXPECT_TRUE(local.GetText(id, text) && !text.empty()) << id;
    }
    EXPECT_EQ(local.FontFace(), "MS Sans Serif");
    EXPECT_EQ(local.FontPointSize(), 8);
    ULocal::Clear();
}

TEST(ShippedTexts, EveryKeyOfTheFileIsAKnownKey)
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
        if (!(words >> key) || key.rfind("//", 0) == 0)
            continue;
        ++keys;
        EXPECT_TRUE(known.count(key)) << key;
    }
    EXPECT_GT(keys, 0);
}

} // namespace

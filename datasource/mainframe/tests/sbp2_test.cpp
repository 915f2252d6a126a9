// The IEEE-1394 device-key clean-up, which runs only on Windows 98 Second
// Edition and ME: this program runs itself as Windows ME.
#include "frame_fixture.h"

#include "wine_test_setup.h"

#include <algorithm>

namespace {

constexpr char kMarker[] = "VESK_SBP2_TEST_CHILD";
constexpr char kIdentifier[] = "0123456789ABCDEF";

const bool runsAsMe = [] {
    wine_test::SetProgramVersion("winme");
    if (!wine_test::RunsAs("winme") && !wine_test::IsRelaunchedChild(kMarker))
        wine_test::RelaunchAndExit(kMarker);
    return wine_test::RunsAs("winme");
}();

std::vector<std::string> Instances(const char* kind)
{
    std::vector<std::string> names;
    HKEY key;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, (std::string("Enum\\SBP2\\") + kind).c_str(), &key) !=
        ERROR_SUCCESS)
        return names;
    char name[128];
    for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i)
        names.emplace_back(name);
    RegCloseKey(key);
    return names;
}

void MakeInstances(const char* kind, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        HKEY key;
        RegCreateKeyA(HKEY_LOCAL_MACHINE, (std::string("Enum\\SBP2\\") + kind + "\\" + name).c_str(), &key);
        RegCloseKey(key);
    }
}

void DeleteTree(const std::string& path)
{
    HKEY key;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, path.c_str(), &key) != ERROR_SUCCESS)
        return;
    char name[128];
    while (RegEnumKeyA(key, 0, name, sizeof name) == ERROR_SUCCESS)
        DeleteTree(path + "\\" + name);
    RegCloseKey(key);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
}

class Sbp2 : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        DeleteTree("Enum\\SBP2");
    }
    void TearDown() override
    {
        DeleteTree("Enum\\SBP2");
        MainFrameTest::TearDown();
    }
};

TEST_F(Sbp2, StaleInstancesFromTheSixthOnAreDeleted)
{
    ASSERT_TRUE(runsAsMe);
    // Eight instances: the first five stay; of the rest only the scanner's own.
    // In name order the identifier is ninth, with stale keys before and after it.
    MakeInstances("KIND_A", {"00001", "00002", "00003", "00004", "00005", "00006", "00007",
                             "00008", kIdentifier, "ZZ1", "ZZ2"});
    MakeInstances("KIND_B", {"B1", "B2", "B3", "B4", "B5"});
    fake.scanner.deviceId = kIdentifier;
    // The positions are those of the registry's enumeration order.
    const std::vector<std::string> before = Instances("KIND_A");
    ASSERT_EQ(before.size(), 11u);
    std::vector<std::string> expected(before.begin(), before.begin() + 5);
    if (std::find(before.begin() + 5, before.end(), kIdentifier) != before.end())
        expected.push_back(kIdentifier);
    UVeloraControl* frame = Open();  // the open step cleans up
    ASSERT_NE(frame, nullptr);
    std::vector<std::string> left = Instances("KIND_A");
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_NE(std::find(left.begin(), left.end(), kIdentifier), left.end());
    EXPECT_EQ(Instances("KIND_B").size(), 5u);
}

TEST_F(Sbp2, WithoutIdentifierNothingIsDeleted)
{
    ASSERT_TRUE(runsAsMe);
    MakeInstances("KIND_A", {"A1", "A2", "A3", "A4", "A5", "A6", "A7"});
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->CleanSbp2DeviceKeys());
    EXPECT_EQ(Instances("KIND_A").size(), 7u);
    fake.scanner.deviceId = kIdentifier;
    DeleteTree("Enum\\SBP2");
    EXPECT_TRUE(frame->CleanSbp2DeviceKeys());  // no key: nothing to do
}

} // namespace

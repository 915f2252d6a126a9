/*
 * Exercises the colour matching binding against library and engine files copied into the Windows
 * folder. The plain tests check version comparison and the profile record without any files; the
 * fixture tests install files first, then create handles, because the outcome depends on what the
 * folder holds at that time. The handles share one process-wide state, which the tests read
 * through GetColorMatchState. Teardown releases the library, then deletes the copies, the profiles
 * and the temporary text file, so that each test starts without them.
 */
#include "bindings/color_match.h"

#include "local.h"
#include "msgbox_capture.h"
#include "support/support.h"
#include "test_profiles.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace qextest;

namespace {

// One key and its text per line. The tests compare captured message boxes with these texts, so a
// change here must be made there too.
constexpr char kLocalTexts[] =
    "MsgProfileNotFound no profile found\n"
    "MsgMatchNotInitialize matching not ready\n";

// Copies the library and the engine files from the build folder into the
// Windows folder, where the data source looks for them, and removes them again.
class ColorMatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char exe[MAX_PATH];
        GetModuleFileNameA(nullptr, exe, MAX_PATH);
        buildDir_ = exe;
        // Cuts the program's file name but keeps the backslash, so file names can be appended
        // directly.
        buildDir_.resize(buildDir_.find_last_of('\\') + 1);

        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // The process id keeps test runs going on at the same time from sharing the file.
        locPath_ = std::string(temp) + "colormatch" + std::to_string(GetCurrentProcessId()) + ".loc";
        std::FILE* f = std::fopen(locPath_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(kLocalTexts, f);
        std::fclose(f);
        ULocal::Clear();
        ASSERT_TRUE(ULocal().LoadFile(LocalKeyIdTable, locPath_.c_str()));
        ASSERT_TRUE(profiles_.Install());
    }
    void TearDown() override
    {
        ReleaseColorMatchLibrary();  // a loaded library cannot be deleted
        // A file that is already gone is accepted: a test may install the same target several
        // times, which lists it more than once, or delete it itself.
        for (const std::string& f : installed_)
            EXPECT_TRUE(DeleteFileA(f.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) << f;
        profiles_.Remove();
        std::remove(locPath_.c_str());
        ULocal::Clear();
    }

    // Installs `from` of the build folder as `as` in the Windows folder.
    void Install(const char* from, const char* as)
    {
        std::string target = WindowsDir() + as;
        // FALSE lets the copy replace an existing file, which tests use to swap one engine file
        // for another version.
        ASSERT_TRUE(CopyFileA((buildDir_ + from).c_str(), target.c_str(), FALSE)) << from;
        installed_.push_back(target);
    }
    void InstallAll()
    {
        Install("QEXSP_32.DLL", "QEXSP_32.DLL");
        Install("SPROF32.DLL", "SPROF32.DLL");
        Install("kpcp32.dll", "kpcp32.dll");
        Install("kpsys32.dll", "kpsys32.dll");
    }

    std::string buildDir_, locPath_;
    // Full paths in the Windows folder, in order of installation; duplicates are possible.
    std::vector<std::string> installed_;
    TestProfileFolder profiles_;
};

// The rows fix three rules: fields compare as numbers (3.9 is below 3.10), commas separate like
// dots, and a missing field counts as zero, so 1.8 meets 1.8.0 but 3.2 does not meet 3.2.2.
TEST(ColorMatchVersions, ComparesFieldByFieldAsNumbers)
{
    struct Row {
        const char* text;
        const char* minimum;
        bool atLeast;
    } rows[] = {
        {"3.10", "3.10", true},    {"10.0", "3.10", true},   {"3.9", "3.10", false},
        {"3.43", "3.43", true},    {"3.42", "3.43", false},  {"3, 43, 0, 0", "3.43", true},
        {"3.2.2", "3.2.2", true},  {"3.2", "3.2.2", false},  {"3.2.10", "3.2.2", true},
        {"1.8.1.0", "1.8.1", true}, {"1.8", "1.8.0", true},  {"", "1.8.1", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(VersionTextAtLeast(r.text, r.minimum), r.atLeast) << r.text << " vs " << r.minimum;
}

TEST(ColorMatchProfileInfo, NewRecordAndAccessors)
{
    ColorProfileInfo info;
    EXPECT_EQ(info.Reply().index, 0xFFFF);
    EXPECT_EQ(info.GetIndex(), -1);
    EXPECT_STREQ(info.GetManufacturer(), "");
    EXPECT_STREQ(info.GetDescription(), "");
    info.SetIndex(0x12345);
    // The record keeps the full index while the reply holds only its low 16 bits: 0x12345 becomes
    // 0x2345.
    EXPECT_EQ(info.GetIndex(), 0x12345);
    EXPECT_EQ(info.Reply().index, 0x2345);

    struct Row {
        const char* manufacturer;
        // The maker is found by "vesk" anywhere in the text in either case, so "Vesko" counts and
        // "VES K" does not.
        bool maker;
    } makers[] = {{"VESK Imaging", true}, {"by vesk", true}, {"Vesko", true}, {"VES K", false}, {"", false}};
    for (const Row& r : makers) {
        info.SetManufacturer(r.manufacturer);
        EXPECT_EQ(info.IsMakerProfile(), r.maker) << r.manufacturer;
    }
    std::string longText(300, 'x');
    info.SetDescription(longText.c_str());
    // Longer descriptions are cut to 255 characters.
    EXPECT_EQ(std::string(info.GetDescription()), longText.substr(0, 255));

    struct Space {
        uint16_t code;
        const char* name;
        bool rgb, cmyk;
    } spaces[] = {{2, "RGB", true, false}, {6, "CMYK", false, true}, {9, "CIE Lab", false, false},
                  {14, "Hi-Fi 8 Colors", false, false}, {21, "", false, false}, {999, "", false, false}};
    for (const Space& s : spaces) {
        info.Reply().dataSpace = s.code;
        EXPECT_STREQ(ColorSpaceName(info), s.name) << s.code;
        EXPECT_EQ(info.IsRgb(), s.rgb);
        EXPECT_EQ(info.IsCmyk(), s.cmyk);
    }
    info.Reply().flagK018 = 2;
    EXPECT_TRUE(info.IsTransparencyProfile());
    info.Reply().flagK018 = 1;
    EXPECT_FALSE(info.IsTransparencyProfile());
}

// Only kpcp32.dll varies between the rows. Presence and version are separate answers: an old file,
// or one without a version block, is present but fails the gate.
TEST_F(ColorMatchTest, VersionGateReadsTheFourFilesOfTheWindowsFolder)
{
    struct Row {
        const char* name;
        const char* kpcp32;  // what is installed as kpcp32.dll; null: nothing
        bool ok;
    } rows[] = {
        {"engine files", "kpcp32.dll", true},
        {"older file", "VER342.DLL", false},
        {"newer file whose text sorts lower", "VER100.DLL", true},
        {"file without version block", "VERNONE.DLL", false},
        {"missing file", nullptr, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Install("QEXSP_32.DLL", "QEXSP_32.DLL");
        Install("SPROF32.DLL", "SPROF32.DLL");
        Install("kpsys32.dll", "kpsys32.dll");
        if (r.kpcp32)
            Install(r.kpcp32, "kpcp32.dll");
        else
            DeleteFileA((WindowsDir() + "kpcp32.dll").c_str());
        {
            // The handle lives in its own block, so it is gone before the next row replaces the
            // files.
            UColorMatch match;
            EXPECT_EQ(GetColorMatchState().engineVersionsOk, r.ok);
            EXPECT_EQ(UColorMatch::EngineFilesPresent(), r.kpcp32 != nullptr);
        }
    }
}

// The handles are on the heap so that the test picks the order of their deletion. Opening through
// one opens the session for both, and it ends only with the last handle.
TEST_F(ColorMatchTest, SessionLivesWhileAnyHandleLives)
{
    InstallAll();
    auto* first = new UColorMatch;
    auto* second = new UColorMatch;
    EXPECT_EQ(GetColorMatchState().users, 2);
    EXPECT_EQ(first->GetProfileCount(qex::ListScanner), -1);
    ASSERT_TRUE(first->Open());
    EXPECT_TRUE(second->IsOpen());
    EXPECT_NE(GetColorMatchState().session, 0);
    EXPECT_EQ(second->GetProfileCount(qex::ListScanner), kScannerCount);
    EXPECT_EQ(second->GetProfileCount(qex::ListMonitor), kMonitorCount);
    EXPECT_EQ(second->GetProfileCount(qex::ListPrinter), kPrinterCount);
    EXPECT_EQ(second->GetProfileCount(qex::ListColourSpace), kSpaceCount);
    // An unknown list answers -1, as any list does before the session is open.
    EXPECT_EQ(second->GetProfileCount(3), -1);
    EXPECT_TRUE(second->Open());  // already open

    ColorProfileInfo info;
    ASSERT_TRUE(second->GetProfileInfo(qex::ListPrinter, PrinterCmyk, &info));
    EXPECT_STREQ(info.GetDescription(), "Artifex CMYK SWOP Profile");
    EXPECT_TRUE(info.IsCmyk());
    EXPECT_STREQ(ColorSpaceName(info), "CMYK");
    EXPECT_EQ(info.GetIndex(), PrinterCmyk);
    // Indexes start at 0, so the count itself is the first one out of range.
    EXPECT_FALSE(second->GetProfileInfo(qex::ListPrinter, kPrinterCount, &info));

    delete first;
    EXPECT_TRUE(second->IsOpen());
    delete second;
    EXPECT_EQ(GetColorMatchState().state, 0);
    EXPECT_EQ(GetColorMatchState().session, 0);
    EXPECT_EQ(GetColorMatchState().users, 0);
    // The library's session is gone: a new handle opens a new one.
    UColorMatch again;
    EXPECT_FALSE(again.IsOpen());
    EXPECT_TRUE(again.Open());
}

TEST_F(ColorMatchTest, MissingLibraryReportsMessage21055)
{
    MessageBoxCapture boxes;
    // The test means something only while no copy of the library is in the Windows folder, so that
    // is checked first.
    ASSERT_EQ(GetFileAttributesA((WindowsDir() + "QEXSP_32.DLL").c_str()), INVALID_FILE_ATTRIBUTES);
    UColorMatch match;
    EXPECT_FALSE(match.IsModuleLoaded());
    EXPECT_FALSE(match.Open());
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "matching not ready");
    EXPECT_EQ(CallQexCommand(qex::CmdPresent, nullptr) >> 16, 0xFFFFu);
}

TEST_F(ColorMatchTest, FolderWithoutProfilesReportsMessage21038)
{
    InstallAll();
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string empty = std::string(temp) + "colormatch_no_profiles";
    CreateDirectoryA(empty.c_str(), nullptr);
    ASSERT_TRUE(TestProfileFolder::MapFolder(empty));
    MessageBoxCapture boxes;
    {
        // The block ends the handle before the profile folder is unmapped.
        UColorMatch match;
        EXPECT_FALSE(match.Open());
        EXPECT_EQ(uint32_t(match.LastResult()) >> 16, 14u);
        EXPECT_FALSE(match.IsOpen());
    }
    // The folder is restored before the box count is asserted, since a failed assertion leaves the
    // test at once.
    TestProfileFolder::UnmapFolder();
    RemoveDirectoryA(empty.c_str());
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "no profile found");
}

// A line of 300 bytes is 100 RGB pixels and becomes 400 bytes of CMYK. Two lines fill 800 bytes,
// and the 16 bytes of 0x11 behind them show any write past the end.
TEST_F(ColorMatchTest, CmykOutputOfAnRgbLineHasFourBytesPerPixel)
{
    InstallAll();
    UColorMatch match;
    ASSERT_TRUE(match.Open());
    ASSERT_TRUE(match.CreateTransform(1, ScannerSrgb, 0, PrinterCmyk, 0));
    EXPECT_EQ(GetColorMatchState().state, 2);
    constexpr int lines = 2;
    std::vector<uint8_t> in(300 * lines, 255);  // white: no ink
    std::vector<uint8_t> out(400 * lines + 16, 0x11);
    ASSERT_TRUE(match.ApplyTransform(300, lines, qex::PixelRgb, qex::PixelCmyk, 1, in.data(), out.data()));
    for (size_t i = 0; i < 400 * lines; ++i)
        ASSERT_GE(out[i], 250) << i;  // inverted: 255 is no ink
    for (size_t i = 400 * lines; i < out.size(); ++i)
        EXPECT_EQ(out[i], 0x11) << i;
}

TEST_F(ColorMatchTest, SixteenBitApplyNeedsTheVersionGate)
{
    InstallAll();
    // Replaces the good engine file with an older one before the handle exists, so the gate is
    // already shut when the session opens.
    Install("VER342.DLL", "kpcp32.dll");
    UColorMatch match;
    ASSERT_FALSE(GetColorMatchState().engineVersionsOk);
    ASSERT_TRUE(match.Open());
    ASSERT_TRUE(match.CreateTransform(0, ScannerSrgb, MonitorAdobe, 0, 0));
    int32_t before = match.LastResult();
    // Room for two lines of two RGB pixels at 16 bits: 2 * 3 * 2 = 12 bytes a line. The 8-bit call
    // below uses 6 bytes a line of the same buffers.
    std::vector<uint8_t> in(6 * 4, 0xFF), out(6 * 4, 0x11);
    EXPECT_FALSE(match.ApplyTransform(6 * 2, 2, qex::PixelRgb, qex::PixelRgb, 2, in.data(), out.data()));
    EXPECT_EQ(match.LastResult(), before);  // the library was not called
    EXPECT_EQ(out, std::vector<uint8_t>(6 * 4, 0x11));
    EXPECT_TRUE(match.ApplyTransform(6, 2, qex::PixelRgb, qex::PixelRgb, 1, in.data(), out.data()));
    EXPECT_EQ(out[0], 0xFF);  // white stays white
    // Pixel codes 3 and 5 are refused, one as input and one as output, although the same call with
    // RGB on both sides has just worked.
    EXPECT_FALSE(match.ApplyTransform(6, 2, 3, qex::PixelRgb, 1, in.data(), out.data()));
    EXPECT_FALSE(match.ApplyTransform(6, 2, qex::PixelRgb, 5, 1, in.data(), out.data()));
}

// Closing with no session still answers 1 and leaves the last result at 0. CreateTransform then
// fails without changing that result.
TEST_F(ColorMatchTest, CloseWithoutSessionOnlyResetsState)
{
    InstallAll();
    UColorMatch match;
    EXPECT_EQ(match.Close(), 1);
    EXPECT_EQ(match.LastResult(), 0);
    EXPECT_FALSE(match.IsOpen());
    EXPECT_FALSE(match.CreateTransform(0, 0, 0, 0, 0));
    EXPECT_EQ(match.LastResult(), 0);
}

}  // namespace

/*
 * Tests the text table through files written for the purpose: the line format, lookups, cut
 * copies, the dialog font and the error box for a missing file. The table outlives single handles,
 * so the fixture empties it before and after each test. Most tests load a temporary file through
 * LoadText, while the last one uses the fixed file in the Windows folder. MessageBoxCapture stands
 * in for the real box wherever a load is meant to fail.
 */
#include "local.h"
#include "msgbox_capture.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// The process id keeps test programs running at the same time from sharing a file.
std::string TempPath(const char* name)
{
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + name + std::to_string(GetCurrentProcessId());
}

std::string WindowsFolderFile(const char* name)
{
    char folder[MAX_PATH];
    GetWindowsDirectoryA(folder, MAX_PATH);
    std::string path = folder;
    // GetWindowsDirectoryA ends the path in a backslash only for a root directory.
    if (path.back() != '\\')
        path += '\\';
    return path + name;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps "\r\n" and "\n" as the test wrote them.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A failed ASSERT leaves just this helper, not the calling test; it also requires the void
    // return type.
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

class LocalFile : public ::testing::Test {
protected:
    void SetUp() override { ULocal::Clear(); }
    void TearDown() override
    {
        if (!path_.empty())
            std::remove(path_.c_str());
        ULocal::Clear();
    }
    // Adds to the table without emptying it. The path is the same at each call, so a second load
    // overwrites the file and TearDown has one to delete.
    bool LoadText(const std::string& content)
    {
        path_ = TempPath("loc");
        WriteFile(path_, content);
        return ULocal().LoadFile(LocalKeyIdTable, path_.c_str());
    }
    std::string path_;
};

TEST_F(LocalFile, ReadsLinesAsTheFormatSays)
{
    // Longer than the 4096-byte read buffer, so the line is put together from several reads.
    const std::string longText(20000, 'x');
    ASSERT_TRUE(LoadText("// MsgWarning commented out\r\n"
                         "\r\n"
                         "MsgError  Fehler\r\n"
                         " MsgErrorOpenFile leading blank\r\n"
                         "MsgErrorWriteFile\r\n"
                         "MsgErrorReadFile    \r\n"
                         "Msg3Pass one\\ntwo\\n\r\n"
                         "Msg1Pass first\n"
                         "Msg1Pass second\n"
                         "MsgHeightOutOfRange inner  blanks stay   \n"
                         "NotAKeyOfTheTable text\n"
                         "MsgWidthOutOfRange " + longText + "\n"
                         "MsgDpiOutOfRange last line without end"));
    struct Case {
        int id;
        bool found;
        std::string text;
    } cases[] = {
        {21001, false, ""},                        // comment
        {21002, true, "Fehler"},                   // every blank after the key skipped
        {21006, false, ""},                        // line starting with a blank
        {21007, false, ""},                        // key alone
        {21008, false, ""},                        // key and trailing blanks only
        {21012, true, "one\n\rtwo\n\r"},           // "\n" becomes LF CR
        {21013, true, "second"},                   // later line wins
        {21024, true, "inner  blanks stay"},
        {21025, true, longText},
        {21026, true, "last line without end"},
    };
    ULocal local;
    for (const Case& c : cases) {
        // The preset value shows that a failed GetText leaves its output alone.
        std::string text = "untouched";
        EXPECT_EQ(local.GetText(c.id, text), c.found) << c.id;
        EXPECT_EQ(text, c.found ? c.text : "untouched") << c.id;
        EXPECT_EQ(local.Text(c.id), c.text) << c.id;
    }
    std::string text;
    // -21002 % 99 is -14, which would be outside the buckets.
    EXPECT_FALSE(local.GetText(-21002, text));
}

TEST_F(LocalFile, MissingFileShowsFixedErrorBox)
{
    MessageBoxCapture capture;
    // The conversions in the name would be altered or swallowed if the path were used as a format.
    std::string path = TempPath("missing%s%d");
    EXPECT_FALSE(ULocal().LoadFile(LocalKeyIdTable, path.c_str()));
    ASSERT_EQ(capture.boxes().size(), 1u);
    EXPECT_EQ(capture.boxes()[0].caption, "Error");
    EXPECT_EQ(capture.boxes()[0].text, "Can not open file " + path);
    // MB_OK is 0, so this also demands that no icon is set.
    EXPECT_EQ(capture.boxes()[0].flags & (MB_TYPEMASK | MB_ICONMASK), UINT(MB_OK));
}

TEST_F(LocalFile, TextsOutliveTemporaryHandles)
{
    ASSERT_TRUE(LoadText("MsgError Fehler\n"));
    { ULocal passing; }
    EXPECT_EQ(ULocal().Text(21002), "Fehler");
}

TEST_F(LocalFile, CopyTextCutsOneShortOfTheBuffer)
{
    ASSERT_TRUE(LoadText("MsgError abcdefghij\n"));
    struct Case {
        int size;
        // Ten letters need size 12, because CopyText keeps size - 2 characters: 11 gives nine, 5
        // gives three, and 2 and 1 give none. A cut copy still answers true.
        const char* expected;
    } cases[] = {{64, "abcdefghij"}, {12, "abcdefghij"}, {11, "abcdefghi"}, {5, "abc"}, {2, ""}, {1, ""}};
    ULocal local;
    for (const Case& c : cases) {
        char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_TRUE(local.CopyText(21002, buffer, c.size)) << c.size;
        EXPECT_STREQ(buffer, c.expected) << c.size;
    }
    char buffer[8] = "keep";
    EXPECT_FALSE(local.CopyText(21001, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "keep");
}

// Repeats the rounding of GetDialogFont with the screen's own resolution, so the test does not
// depend on the dpi. At 96 dpi, 11 points give 1127 / 72 = 15, then 16, so -16.
long ExpectedHeight(long points)
{
    HDC screen = GetDC(nullptr);
    long dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    long h = (points * dpi + 71) / 72;
    return -((h + 1) / 2 * 2);
}

TEST_F(LocalFile, DialogFontFollowsTheFontTexts)
{
    // pointSize is the raw value of the text and dialogPoints the one after limiting: 30 becomes
    // 20 and -4 becomes the default 8. The long face name is cut to 31 characters.
    struct Case {
        const char* lines;
        const char* face;
        long pointSize;
        long dialogPoints;
        int charSet;
    } cases[] = {
        {"", "MS Sans Serif", 8, 8, 0},
        {"DlgLocalFont Arial\nDlgLocalFontSize 30\nDlgLocalFontCharSet 128\n", "Arial", 30, 20, 128},
        {"DlgLocalFontSize -4\nDlgLocalFontCharSet 300\n", "MS Sans Serif", -4, 8, 255},
        {"DlgLocalFontSize 11\nDlgLocalFontCharSet -3\n", "MS Sans Serif", 11, 11, 0},
        {"DlgLocalFont A face name longer than thirty-one characters\n",
         "A face name longer than thirty-", 8, 8, 0},
    };
    for (const Case& c : cases) {
        // Without this, Arial from the second case would still be found in the third.
        ULocal::Clear();
        ASSERT_TRUE(LoadText(c.lines));
        ULocal local;
        LOGFONTA font;
        // Filled with a pattern so that a field GetDialogFont failed to set would not pass as 0.
        std::memset(&font, 0x55, sizeof font);
        local.GetDialogFont(font);
        EXPECT_EQ(local.FontPointSize(), c.pointSize) << c.lines;
        EXPECT_STREQ(font.lfFaceName, c.face) << c.lines;
        EXPECT_EQ(font.lfHeight, ExpectedHeight(c.dialogPoints)) << c.lines;
        EXPECT_EQ(font.lfWeight, 500);
        EXPECT_EQ(font.lfCharSet, c.charSet) << c.lines;
        EXPECT_EQ(font.lfWidth, 0);
        EXPECT_EQ(font.lfItalic, 0);
    }
}

// Load reads velora40.loc from the Windows folder, afresh at every call.
TEST_F(LocalFile, LoadReplacesTheTableEachTime)
{
    // Load takes no path, so the test needs write access to the Windows folder.
    const std::string file = WindowsFolderFile("velora40.loc");
    WriteFile(file, "MsgError Fehler\nMsgWarning Warnung\n");
    ULocal local;
    ASSERT_TRUE(local.Load());
    EXPECT_EQ(local.Text(21001), "Warnung");

    WriteFile(file, "MsgError Erreur\n");
    ASSERT_TRUE(local.Load());
    EXPECT_EQ(local.Text(21002), "Erreur");
    // The second file has no MsgWarning; an empty text proves that the first file's entries are
    // gone.
    EXPECT_EQ(local.Text(21001), "");

    std::remove(file.c_str());
    // In place before the failing load, which would otherwise open a real box and wait.
    MessageBoxCapture capture;
    EXPECT_FALSE(local.Load());
    // Load empties the table before it tries the file, so a failure does not bring back the old
    // texts.
    EXPECT_EQ(local.Text(21002), "");
    ASSERT_EQ(capture.boxes().size(), 1u);
    EXPECT_EQ(capture.boxes()[0].text, "Can not open file " + file);
}

} // namespace

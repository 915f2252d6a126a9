/*
 * Loads small language files and checks what the setup makes of them: texts looked up by id, the
 * dialog font, rebuilt dialog templates and the language code from the Intl settings. Most tests
 * write local.loc into a scratch folder through Load and read results back with Text, GetString or
 * GetLocalDialogFont. The loaded texts and font are global state, so the fixture resets them
 * before and after each test. Screen width and resolution are pinned too, because the font heights
 * depend on them.
 */
#include "setup_fixture.h"

#include "msgbox_capture.h"

#include <string>
#include <utility>
#include <vector>

using namespace setup_test;

namespace {

// FALSE for each message leaves the handling to the dialog manager, so what the tests read comes
// from the template alone.
INT_PTR CALLBACK PlainDialog(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

class SetupLocal : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSetupGlobals();
        SetSourceDirectory(source.Path().c_str());
        SetLocalScreenMetrics(1280, 96);
    }
    void TearDown() override
    {
        SetLocalScreenMetrics(0, 0);
        ResetSetupGlobals();
    }
    // Each call overwrites the same file and loads it again. The new load replaces the earlier
    // texts and font settings, which the table-driven tests rely on.
    int Load(const std::string& content)
    {
        source.Write("local.loc", content);
        return LoadLocalFile(source.File("local.loc").c_str(), gSetupTextIds);
    }
    // The buffer is larger than the longest line loaded here, so a shortened text was cut by the
    // loader and not by this helper.
    static std::string Text(int id)
    {
        char buffer[2048];
        GetString(id, buffer, sizeof buffer);
        return buffer;
    }

    ScratchFolder source{"setuplocal"};
    MessageBoxCapture boxes;
};

TEST_F(SetupLocal, ReadsKeysTextsAndComments)
{
    // The lines mix CRLF and LF ends, and the last has no end at all. The literal is split after
    // \xfc because the c of "ck" would otherwise be read as a further hex digit.
    ASSERT_EQ(Load("DlgButtonNext Weiter >\r\n"
                   "   DlgButtonBack   < Zur\xfc" "ck\n"
                   "  // DlgButtonInstall commented\r\n"
                   "DlgButtonRestart\r\n"
                   "DlgButtonRestart    \r\n"
                   "NoSuchKey some text\r\n"
                   "MsgInstallAgain First.\\nSecond.\r\n"
                   "DlgWelcome earlier\r\n"
                   "DlgWelcome later\r\n"
                   "DlgInstallIntro " + std::string(1100, 'x') + "\r\n"
                   "DlgBeginInstall ok"),
              1);
    char buffer[64];
    // A text from the file gives 1, not its length; a key without text, as for 24003 below, gives
    // 0.
    EXPECT_EQ(GetString(24000, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "Weiter >");
    EXPECT_EQ(Text(24001), "< Zur\xfc" "ck");
    EXPECT_EQ(Text(24002), "String not found!");
    EXPECT_EQ(GetString(24003, buffer, sizeof buffer), 0);
    EXPECT_EQ(Text(24011), "First.\n\rSecond.");  // keeps its length
    // A repeated key takes its last text.
    EXPECT_EQ(Text(24020), "later");
    // The over-long line is read in 1023-character pieces.
    EXPECT_EQ(Text(24021), std::string(1023 - 16, 'x'));
    // The rest of the over-long line, 93 x's, counts as a line without a known key, so the entry
    // after it is still found.
    EXPECT_EQ(Text(24022), "ok");
    // Cut to the buffer; ids below 20000 are string resources.
    EXPECT_EQ(GetString(24000, buffer, 4), 1);
    // Three characters and the terminating null fill the four bytes; the call still reports 1.
    EXPECT_STREQ(buffer, "Wei");
    // For a string resource the result is the text's length, here 5.
    EXPECT_EQ(GetString(10001, buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "Error");
    EXPECT_EQ(IsCommentLine("   // x"), 1);
    EXPECT_EQ(IsCommentLine("x // y"), 0);
}

// The restart list's items are found by the setup's own keys: no other
// table in the module holds their numbers.
TEST_F(SetupLocal, RestartItemsTakeTheSetupsKeys)
{
    ASSERT_EQ(Load("DlgRestartItemPowerOn Switch on\r\n"
                   "DlgRestartItemCardInstall Put the card in\r\n"
                   "DlgRestartItemCardAddress Set the address\r\n"),
              1);
    EXPECT_EQ(Text(24069), "Switch on");
    EXPECT_EQ(Text(24070), "Put the card in");
    EXPECT_EQ(Text(24071), "Set the address");
}

TEST_F(SetupLocal, DialogFontSizeFaceAndCharacterSet)
{
    struct Case {
        const char* lines;
        int points;
        int height;  // at 96 dots per inch, rounded up to even
        const char* face;
        int charSet;
    };
    // Sizes are held to 8..20 points: 30 becomes 20 and -3 becomes 8. 20 points are 20 * 96 / 72 =
    // 26.67 pixels, so 28; 8 points are 10.67, so 12; 9 points are exactly 12. A character set of
    // 300 is held to 255, and the Win16 face leaves the default in place.
    const Case cases[] = {
        {"DlgLocalFontSize 30\r\n", 20, -28, "MS Sans Serif", 0},
        {"DlgLocalFontSize -3\r\n", 8, -12, "MS Sans Serif", 0},
        {"", 8, -12, "MS Sans Serif", 0},
        {"DlgLocalFont Arial\r\nDlgLocalFontSize 9\r\nDlgLocalFontCharSet 300\r\n", 9, -12, "Arial", 255},
        {"DlgLocalFontWin16 Small Fonts\r\nDlgLocalFontCharSet 128\r\n", 8, -12, "MS Sans Serif", 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        ASSERT_EQ(Load(c.lines), 1);
        LOGFONTA font;
        int points = 0;
        ASSERT_TRUE(GetLocalDialogFont(font, points));
        EXPECT_EQ(points, c.points);
        EXPECT_EQ(font.lfHeight, c.height);
        EXPECT_STREQ(font.lfFaceName, c.face);
        EXPECT_EQ(font.lfCharSet, c.charSet);
        EXPECT_EQ(font.lfWeight, 500);
    }
}

TEST_F(SetupLocal, LanguageFileFromSetupInfAndFontFittedToTheScreen)
{
    source.Write("SETUP.INF", "[String-English]\r\n%LocalFile=english.loc\r\n"
                              "[String-German]\r\n%LocalFile=missing.loc\r\n");
    std::snprintf(gszSetupInf, sizeof gszSetupInf, "%s", source.File("SETUP.INF").c_str());
    source.Write("ENGLISH.LOC", "DlgButtonNext Next >\r\n");
    struct Case {
        int width;
        int points;
        int height;
    };
    // Without font keys in the file the width decides. 12 points are 16 pixels at 1280 and 1024
    // but 15 at 800, and 640 drops to 10 points and 13 pixels, so the rounding to even does not
    // apply here.
    const Case cases[] = {{1280, 12, -16}, {1024, 12, -16}, {800, 12, -15}, {640, 10, -13}};
    for (const Case& c : cases) {
        SetLocalScreenMetrics(c.width, 96);
        ASSERT_EQ(LoadLocalization(kLangEnglish), 1);
        LOGFONTA font;
        int points = 0;
        ASSERT_TRUE(GetLocalDialogFont(font, points));
        EXPECT_EQ(points, c.points) << c.width;
        EXPECT_EQ(font.lfHeight, c.height) << c.width;
    }
    EXPECT_EQ(Text(24000), "Next >");
    EXPECT_TRUE(boxes.boxes().empty());

    // The German section exists but its file does not: one message box names the full path in
    // upper case, and the English texts loaded before are gone as well.
    EXPECT_EQ(LoadLocalization(kLangGerman), 0);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Localization information file " + source.File("MISSING.LOC") + " not found!");
    EXPECT_EQ(boxes.boxes()[0].caption, "Error");
    EXPECT_EQ(Text(24000), "String not found!");
}

TEST_F(SetupLocal, RebuiltTemplatesCarryTheLocalisedTextsAndFont)
{
    ASSERT_EQ(Load("DlgLocalFont Tahoma\r\nDlgLocalFontSize 10\r\nDlgButtonNext Weiter\r\nDlgButtonBack Zur\xfc" "ck\r\n"
                   "DlgButtonAbort Abbrechen\r\nDlgCopyError Kopierfehler %s\r\n"),
              1);
    struct Case {
        const char* dialog;
        std::vector<std::pair<int, std::string>> texts;
    };
    const Case cases[] = {
        {"IDD_TEST_NOFONT", {{24000, "Weiter"}, {24001, "Zur\xfc" "ck"}, {24002, ""}, {24003, "Unlocalised"}}},
        {"IDD_COPY_ERROR", {{22010, "Abbrechen"}, {24113, "Kopierfehler %s"}, {24170, "Retry"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        HWND dialog = CreateDialogLocal(GetModuleHandleA(nullptr), c.dialog, nullptr, PlainDialog);
        ASSERT_NE(dialog, nullptr);
        for (const auto& [id, text] : c.texts) {
            char shown[256] = "";
            GetDlgItemTextA(dialog, id, shown, sizeof shown);
            EXPECT_EQ(std::string(shown), text) << id;
        }
        LOGFONTA font{};
        // WM_GETFONT gives null for the system font, so a handle here shows that even the template
        // without a font received one. It is examined before the window is destroyed.
        HFONT used = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
        ASSERT_NE(used, nullptr);
        GetObjectA(used, sizeof font, &font);
        EXPECT_STREQ(font.lfFaceName, "Tahoma");
        DestroyWindow(dialog);
    }
    // Without a localised font a template keeps its own.
    FreeLocalization();
    // The caller owns the returned global memory block and has to unlock and free it.
    HGLOBAL block = BuildLocalDialogTemplate("IDD_TEST_NOFONT");
    ASSERT_NE(block, nullptr);
    auto* header = static_cast<DLGTEMPLATE*>(GlobalLock(block));
    EXPECT_EQ(header->style & DS_SETFONT, 0u);
    GlobalUnlock(block);
    GlobalFree(block);
    EXPECT_EQ(BuildLocalDialogTemplate("IDD_NO_SUCH_DIALOG"), nullptr);
    EXPECT_EQ(DialogBoxLocal(GetModuleHandleA(nullptr), "IDD_NO_SUCH_DIALOG", nullptr, nullptr), -1);
}

TEST_F(SetupLocal, SystemLanguageFromWinIni)
{
    char saved[32] = "";
    // The entry is a real user setting, so it is saved here and written back at the end; an empty
    // value is restored by deleting the entry.
    GetProfileStringA("Intl", "sLanguage", "", saved, sizeof saved);
    struct Case {
        const char* value;
        int language;
    };
    // Case does not matter, and an unknown or empty code gives -1.
    const Case cases[] = {{"ENU", 0}, {"deu", 1}, {"ara", 2}, {"chs", 5}, {"cht", 4}, {"cz", 7},
                          {"sve", 14}, {"xyz", -1}, {"", -1}};
    for (const Case& c : cases) {
        WriteProfileStringA("Intl", "sLanguage", c.value);
        EXPECT_EQ(GetSystemLanguage(), c.language) << c.value;
    }
    WriteProfileStringA("Intl", "sLanguage", saved[0] ? saved : nullptr);
}

} // namespace

/*
 * Checks that dialog templates survive reading and rebuilding, and that localising changes just
 * the parts it should. The fixture loads a small set of texts; the tests then build templates from
 * the dialogs 500 to 502 and search the resulting 16-bit words, or create a real window from them.
 * Further tests cover item rectangles and their scaling, and a resource that does not exist.
 */
#include "dlgtemplate.h"
#include "local_texts.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const int FontDialog = 500;
const int PlainDialog = 501;
const int NamedClassDialog = 502;

// MsgError belongs to 21002, which is an edit item in the font dialog, so "Fehler" must not show
// up in a built template.
const char LocalTexts[] =
    "DlgLocalFont Arial\n"
    "DlgLocalFontSize 30\n"
    "DlgButtonOK Jawohl\n"
    "MsgError Fehler\n"
    "MsgWarning Warnung\n"
    "DlgButtonAbort Abbrechen\n";

// The words of a built block, copied out; the block is freed.
std::vector<WORD> TakeBlock(HGLOBAL block)
{
    // A null block gives an empty vector, so a failed build shows up in the size and text checks.
    std::vector<WORD> words;
    if (!block)
        return words;
    SIZE_T bytes = GlobalSize(block);
    const WORD* data = static_cast<const WORD*>(GlobalLock(block));
    words.assign(data, data + bytes / sizeof(WORD));
    GlobalUnlock(block);
    GlobalFree(block);
    return words;
}

// Reads the resource without UDialogTemplate, to have an independent copy to compare with. It
// looks in the executable while LoadResource(id) uses LocalResourceModule(), so the library code
// has to be linked into the test program.
std::vector<WORD> ResourceWords(int id)
{
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5));
    const WORD* data = static_cast<const WORD*>(LockResource(LoadResource(module, found)));
    return std::vector<WORD>(data, data + SizeofResource(module, found) / sizeof(WORD));
}

// Finds the text anywhere, even as part of a longer one. An empty block holds nothing, so a check
// for absence needs one for presence beside it.
bool HoldsText(const std::vector<WORD>& words, const wchar_t* text)
{
    size_t n = wcslen(text);
    for (size_t i = 0; i + n <= words.size(); ++i) {
        if (std::equal(text, text + n, words.begin() + i))
            return true;
    }
    return false;
}

INT_PTR CALLBACK NoDialogProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

// texts_ is constructed before SetUp runs and destroyed after the test, so the texts are in the
// table for the whole body. A failed load stops the test before it starts.
class DialogTemplate : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(texts_.Loaded()); }
    LocalTextsFile texts_{LocalTexts};
};

TEST_F(DialogTemplate, BuiltWithoutLocalisingItIsTheResourceAgain)
{
    for (int id : {FontDialog, PlainDialog, NamedClassDialog}) {
        UDialogTemplate tpl;
        ASSERT_TRUE(tpl.LoadResource(id)) << id;
        std::vector<WORD> built = TakeBlock(tpl.Build(false));
        std::vector<WORD> resource = ResourceWords(id);
        // Must come first, as std::equal below reads as many words from the resource as were
        // built.
        ASSERT_LE(built.size(), resource.size()) << id;
        // The resource may carry padding after its last item.
        EXPECT_TRUE(std::equal(built.begin(), built.end(), resource.begin())) << id;
    }
}

TEST_F(DialogTemplate, LocalisesFontButtonsAndStaticsOnly)
{
    UDialogTemplate tpl;
    ASSERT_TRUE(tpl.LoadResource(FontDialog));
    std::vector<WORD> built = TakeBlock(tpl.Build(true));
    // Header 9, menu 1, class 1, title "English Caption" 16: the point size
    // follows, unclamped, then the face.
    ASSERT_GT(built.size(), 28u);
    // 9 + 1 + 1 + 16 = 27 words come before, at indices 0 to 26. The value 30 shows that the limit
    // of 20 in GetDialogFont does not apply to templates.
    EXPECT_EQ(built[27], 30);
    EXPECT_TRUE(HoldsText(built, L"Arial"));
    EXPECT_FALSE(HoldsText(built, L"MS Sans Serif"));
    EXPECT_TRUE(HoldsText(built, L"English Caption"));  // the caption is the dialog's own business
    EXPECT_TRUE(HoldsText(built, L"Jawohl"));
    EXPECT_TRUE(HoldsText(built, L"Keep"));              // no text for 22002
    EXPECT_TRUE(HoldsText(built, L"Warnung"));           // static 21001
    EXPECT_TRUE(HoldsText(built, L"edit text"));         // edits keep their text
    EXPECT_FALSE(HoldsText(built, L"Fehler"));

    UDialogTemplate named;
    ASSERT_TRUE(named.LoadResource(NamedClassDialog));
    std::vector<WORD> namedBuilt = TakeBlock(named.Build(true));
    EXPECT_TRUE(HoldsText(namedBuilt, L"Named"));
    // The table does hold this text, so its absence shows that the item was passed over, not that
    // the lookup failed.
    EXPECT_FALSE(HoldsText(namedBuilt, L"Abbrechen"));
    EXPECT_TRUE(HoldsText(namedBuilt, L"Jawohl"));
}

TEST_F(DialogTemplate, TemplateWithoutFontGetsNoFont)
{
    UDialogTemplate tpl;
    ASSERT_TRUE(tpl.LoadResource(PlainDialog));
    EXPECT_FALSE(tpl.HasFont());
    std::vector<WORD> built = TakeBlock(tpl.Build(true));
    EXPECT_FALSE(HoldsText(built, L"Arial"));
    EXPECT_TRUE(HoldsText(built, L"Jawohl"));
    const auto* header = reinterpret_cast<const DLGTEMPLATE*>(built.data());
    // With the bit set, Windows would read the words after the title as a point size and face.
    EXPECT_EQ(header->style & DS_SETFONT, 0u);
}

TEST_F(DialogTemplate, BuiltTemplateMakesALocalisedDialog)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    UDialogTemplate tpl;
    ASSERT_TRUE(tpl.LoadResource(FontDialog));
    HGLOBAL block = tpl.Build(true);
    ASSERT_NE(block, nullptr);
    auto* data = static_cast<const DLGTEMPLATE*>(GlobalLock(block));
    HWND dialog = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), data, nullptr, NoDialogProc, 0);
    GlobalUnlock(block);
    // The dialog is complete once the create call returns and no longer needs the template.
    GlobalFree(block);
    ASSERT_NE(dialog, nullptr);
    char text[64];
    GetDlgItemTextA(dialog, 22000, text, sizeof text);
    EXPECT_STREQ(text, "Jawohl");
    GetDlgItemTextA(dialog, 21002, text, sizeof text);
    EXPECT_STREQ(text, "edit text");
    GetWindowTextA(dialog, text, sizeof text);
    EXPECT_STREQ(text, "English Caption");
    LOGFONTA font{};
    // The font belongs to the dialog, so it is read before DestroyWindow.
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_STREQ(font.lfFaceName, "Arial");
    DestroyWindow(dialog);
}

TEST_F(DialogTemplate, ItemRectanglesInDialogUnitsAndMapped)
{
    UDialogTemplate tpl;
    ASSERT_TRUE(tpl.LoadResource(FontDialog));
    RECT r{};
    ASSERT_TRUE(tpl.GetRect(r));
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(r.bottom, 50);
    ASSERT_TRUE(tpl.GetItemRect(22000, r));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.right, 60);
    EXPECT_EQ(r.bottom, 25);
    EXPECT_FALSE(tpl.GetItemRect(4711, r));

    // The dialog is 100 by 50 and the item 50 by 20 at (10, 5). For the 33 by 33 target, left is
    // 10 * 33 / 100 = 3 and the width 50 * 33 / 100 = 16, so right is 19; top is 5 * 33 / 50 = 3
    // and the height 20 * 33 / 50 = 13, so bottom is 16.
    struct Case {
        RECT target;
        RECT expected;
    } cases[] = {
        {{0, 0, 200, 100}, {20, 10, 120, 50}},
        {{10, 20, 110, 70}, {20, 25, 70, 45}},
        {{0, 0, 33, 33}, {3, 3, 19, 16}},  // truncated, right and bottom from the truncated origin
    };
    for (const Case& c : cases) {
        RECT mapped{};
        EXPECT_TRUE(tpl.MapItemRect(22000, mapped, c.target));
        EXPECT_EQ(mapped.left, c.expected.left);
        EXPECT_EQ(mapped.top, c.expected.top);
        EXPECT_EQ(mapped.right, c.expected.right);
        EXPECT_EQ(mapped.bottom, c.expected.bottom);
    }
    RECT mapped{};
    EXPECT_FALSE(tpl.MapItemRect(4711, mapped, RECT{0, 0, 200, 100}));

    // This dialog does not start at 0, 0, which shows that right and bottom are edges and not
    // sizes: 10 + 80 and 20 + 40.
    UDialogTemplate offset;
    ASSERT_TRUE(offset.LoadResource(PlainDialog));
    ASSERT_TRUE(offset.GetRect(r));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 90);
    EXPECT_EQ(r.bottom, 60);
}

TEST_F(DialogTemplate, MissingResourceLeavesAnEmptyTemplate)
{
    UDialogTemplate tpl;
    EXPECT_FALSE(tpl.LoadResource(4711));
    RECT r{};
    EXPECT_FALSE(tpl.GetItemRect(22000, r));
    EXPECT_EQ(tpl.begin(), tpl.end());
}

} // namespace

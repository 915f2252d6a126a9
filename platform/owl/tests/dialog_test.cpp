/*
 * Checks command dispatch through response tables, typed input under a filter validator, and the
 * results of modal dialogs. The dialogs with a resource template share template 200 and its
 * control ids. Handlers append to a list, so tests can compare which ones ran and in what order.
 * Modal runs are ended by a message that the dialog posts to itself during setup.
 */
#include <owl/controls.h>
#include <owl/dialog.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const int ProbeDialog = 200;
const int OwnButton = 100;
const int BaseButton = 101;
const int ProbeEdit = 102;

class DialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Real windows are needed, so the tests of this fixture are skipped where DISPLAY is not
        // set.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
    }
};

class BaseDialog : public TDialog {
public:
    BaseDialog() : TDialog(nullptr, ProbeDialog) {}
    // Shared by the derived dialogs: their handlers log here too, so one list shows the order
    // across classes.
    std::vector<std::string> calls;

protected:
    void CmBaseShared() { calls.push_back("base 100"); }
    void CmBaseOnly() { calls.push_back("base 101"); }
    DECLARE_RESPONSE_TABLE(BaseDialog);
};
// OwnButton also has entries in the derived tables, and BaseButton has one only here. A click on
// each shows which table was reached.
DEFINE_RESPONSE_TABLE1(BaseDialog, TDialog)
    EV_COMMAND(OwnButton, CmBaseShared)
    EV_COMMAND(BaseButton, CmBaseOnly)
END_RESPONSE_TABLE

class OwnDialog : public BaseDialog {
protected:
    void CmOwn() { calls.push_back("own 100"); }
    void CmEditChanged() { calls.push_back("edit"); }
    DECLARE_RESPONSE_TABLE(OwnDialog);
};
// Naming BaseDialog as the base makes its table the next one searched, so BaseButton is still
// answered although it has no entry here.
DEFINE_RESPONSE_TABLE1(OwnDialog, BaseDialog)
    EV_COMMAND(OwnButton, CmOwn)
    EV_EN_CHANGE(ProbeEdit, CmEditChanged)
END_RESPONSE_TABLE

// Its search goes from its own table straight to the framework's.
class SkippingDialog : public BaseDialog {
protected:
    void CmOwn() { calls.push_back("own 100"); }
    DECLARE_RESPONSE_TABLE(SkippingDialog);
};
// The macro names TDialog although the C++ base is BaseDialog. That leaves CmBaseOnly out of the
// search, while IDOK and IDCANCEL still reach the framework.
DEFINE_RESPONSE_TABLE1(SkippingDialog, TDialog)
    EV_COMMAND(OwnButton, CmOwn)
END_RESPONSE_TABLE

void Click(HWND dialog, int id)
{
    // BM_CLICK is sent, not posted, so the button's BN_CLICKED handler has run by the time this
    // returns.
    SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

TEST_F(DialogTest, ResponseTablesAreSearchedOwnThenBaseThenFramework)
{
    OwnDialog dialog;
    ASSERT_TRUE(dialog.Create());
    HWND handle = dialog.GetHandle();
    ASSERT_NE(handle, nullptr);
    // Messages without an entry get the dialog manager's handling.
    char caption[32] = {};
    GetWindowTextA(handle, caption, sizeof caption);
    EXPECT_STREQ(caption, "Probe");
    EXPECT_NE(SendMessageA(handle, WM_GETFONT, 0, 0), 0);

    Click(handle, OwnButton);
    Click(handle, BaseButton);
    // Changing the text makes the edit control send EN_CHANGE at once, with no typing needed.
    SetDlgItemTextA(handle, ProbeEdit, "x");
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"own 100", "base 101", "edit"}));
    // The result tells whether some table had an entry. This call logs "base 101" again, which is
    // why the list is compared before it.
    EXPECT_TRUE(dialog.EvCommand(BaseButton, nullptr, BN_CLICKED));
    EXPECT_FALSE(dialog.EvCommand(555, nullptr, BN_CLICKED));

    // The framework's entry: Cancel ends the modeless dialog.
    Click(handle, IDCANCEL);
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(dialog.GetHandle(), nullptr);
}

TEST_F(DialogTest, AnOverriddenSearchCanSkipTheBaseTable)
{
    SkippingDialog dialog;
    ASSERT_TRUE(dialog.Create());
    Click(dialog.GetHandle(), OwnButton);
    Click(dialog.GetHandle(), BaseButton);
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"own 100"}));
    EXPECT_FALSE(dialog.EvCommand(BaseButton, nullptr, BN_CLICKED));
    // The framework's own entry answers IDOK and ends the dialog, so the handle is null
    // afterwards.
    EXPECT_TRUE(dialog.EvCommand(IDOK, nullptr, BN_CLICKED));
    EXPECT_EQ(dialog.GetHandle(), nullptr);
}

class EditDialog : public TDialog {
public:
    EditDialog() : TDialog(nullptr, ProbeDialog)
    {
        // Given the template control's id, this object gets that control's window when the dialog
        // is created. It therefore has to exist before Create.
        edit = new TEdit(this, ProbeEdit);
        edit->SetValidator(new TFilterValidator("-0-9"));
    }
    TEdit* edit;
};

TEST_F(DialogTest, FilterValidatorRefusesTypedCharacters)
{
    EditDialog dialog;
    ASSERT_TRUE(dialog.Create());
    HWND edit = dialog.edit->GetHandle();
    ASSERT_NE(edit, nullptr);

    dialog.edit->SetText("12");
    EXPECT_FALSE(dialog.edit->IsModified());
    // Puts the caret behind "12", so accepted characters are appended.
    SendMessageA(edit, EM_SETSEL, 2, 2);
    // The steps build on each other: after is the text left by this key and those before it. 'a',
    // '.' and the space are refused. Backspace passes although it is not in the set, and takes
    // "123-" back to "123".
    struct Key {
        char c;
        const char* after;
    } keys[] = {
        {'a', "12"}, {'3', "123"}, {'.', "123"}, {'-', "123-"}, {' ', "123-"}, {'\b', "123"},
    };
    for (const Key& k : keys) {
        // The cast keeps a char above 127 from being sign-extended into a wrong character code.
        SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(k.c), 1);
        EXPECT_EQ(dialog.edit->GetText(), k.after) << "key '" << k.c << "'";
    }
    EXPECT_TRUE(dialog.edit->IsModified());
    // Text set by the program clears the modified mark that typing had left.
    dialog.edit->SetText("7");
    EXPECT_FALSE(dialog.edit->IsModified());
}

TEST(FilterValidator, CharacterSetsWithRanges)
{
    // A minus between two characters makes a range, so "0-9" refuses "-1"; a minus at the front is
    // literal, so "-0-9" accepts "-12". Empty input is valid. In "+-*" the ends are in descending
    // order, since '*' comes just before '+', which leaves only those two.
    struct Case {
        const char* set;
        const char* input;
        bool valid;
    } cases[] = {
        {"0-9", "0123456789", true}, {"0-9", "12a", false}, {"0-9", "-1", false}, {"-0-9", "-12", true},
        {"0-9.", "1.50", true},      {"0-9.", "1,5", false}, {"0-9", "", true},   {"a-cx", "abcx", true},
        {"a-cx", "abd", false},
        // Both ends of a range belong to it; a reversed range is only its ends.
        {"+-*", "+*", true},         {"+-*", ",", false},   {"*-+", "*+", true},  {"z-a", "za", true},
        {"z-a", "m", false},
        // A minus sign last is itself; a backslash makes the next one literal.
        {"a_-", "a-_", true},        {"a_-", "b", false},   {"a\\-z", "a-z", true}, {"a\\-z", "b", false},
        {"\\\\", "\\", true},
    };
    for (const Case& c : cases) {
        TFilterValidator validator(c.set);
        EXPECT_EQ(validator.IsValidInput(c.input, false), c.valid) << c.set << " / " << c.input;
    }
}

// Drives the modal loop from inside: the message is posted when the dialog is
// set up and handled by the loop that Execute runs.
class AutoDialog : public TDialog {
public:
    AutoDialog(TResId resId, UINT msg, WPARAM wParam) : TDialog(nullptr, resId), msg(msg), wParam(wParam) {}
    AutoDialog(const DLGTEMPLATE* tpl, UINT msg, WPARAM wParam) : TDialog(nullptr, tpl), msg(msg), wParam(wParam) {}
    void SetupWindow() override
    {
        // The base sets up first so that the child controls can be looked up. The message is
        // posted, not sent, and so waits in the queue until the modal loop runs.
        TDialog::SetupWindow();
        // WM_COMMAND carries the button's handle in lParam, as a real click would. A key goes to a
        // child control instead, and the loop has to turn Escape into a cancel.
        if (msg == WM_COMMAND)
            PostMessage(msg, wParam, reinterpret_cast<LPARAM>(GetDlgItem(LOWORD(wParam))));
        else if (msg == WM_KEYDOWN)
            ::PostMessageA(GetDlgItem(OwnButton), msg, wParam, 0);
        else
            PostMessage(msg, wParam, 0);
    }

private:
    UINT msg;
    WPARAM wParam;
};

// A template with one OK button, built in memory.
std::vector<WORD> OkTemplate()
{
    // DLGTEMPLATE is 18 bytes, so this makes 9 zeroed words.
    std::vector<WORD> words(sizeof(DLGTEMPLATE) / 2, 0);
    // The pointer is good only until the vector grows, so the header fields are filled in before
    // the first insert.
    auto* dlg = reinterpret_cast<DLGTEMPLATE*>(words.data());
    dlg->style = WS_POPUP | WS_CAPTION;
    dlg->cdit = 1;
    dlg->cx = 100;
    dlg->cy = 40;
    words.insert(words.end(), {0, 0, 0});  // menu, class, title
    // Item templates must start on a DWORD boundary. Here 9 + 3 = 12 words is already even; the
    // padding matters once the header part has an odd length.
    if (words.size() % 2)
        words.push_back(0);
    DLGITEMTEMPLATE item{WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 5, 5, 40, 14, IDOK};
    const WORD* itemWords = reinterpret_cast<const WORD*>(&item);
    words.insert(words.end(), itemWords, itemWords + sizeof item / 2);
    // 0xFFFF announces a predefined class and 0x0080 is the button. The caption and its terminator
    // follow, then a zero count of creation data.
    words.insert(words.end(), {0xFFFF, 0x0080, 'O', 'K', 0, 0});
    return words;
}

TEST_F(DialogTest, ExecuteAnswersTheEndCodeOrZeroWithoutATemplate)
{
    // Kept in a local that outlives the cases, because inMemory points into it.
    std::vector<WORD> okTemplate = OkTemplate();
    const auto* inMemory = reinterpret_cast<const DLGTEMPLATE*>(okTemplate.data());
    struct Case {
        const char* what;
        AutoDialog dialog;
        int expected;
    } cases[] = {
        {"OK button", AutoDialog(ProbeDialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED)), IDOK},
        {"Cancel button", AutoDialog(ProbeDialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED)), IDCANCEL},
        {"close box (WM_CLOSE)", AutoDialog(ProbeDialog, WM_CLOSE, 0), IDCANCEL},
        {"Escape key", AutoDialog(ProbeDialog, WM_KEYDOWN, VK_ESCAPE), IDCANCEL},
        {"in-memory template", AutoDialog(inMemory, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED)), IDOK},
        {"missing resource", AutoDialog(999, WM_COMMAND, IDOK), 0},
        {"no template", AutoDialog(static_cast<const DLGTEMPLATE*>(nullptr), WM_COMMAND, IDOK), 0},
    };
    for (Case& c : cases) {
        EXPECT_EQ(c.dialog.Execute(), c.expected) << c.what;
        // Each way out, including a failed start, must leave no window attached.
        EXPECT_EQ(c.dialog.GetHandle(), nullptr) << c.what;
    }
}

} // namespace

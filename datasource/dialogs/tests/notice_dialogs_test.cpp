// The two warnings with their never-show-again flags, and the rename dialog
// with its character filter, run modally and worked as a user would.
#include "dlgnotice.h"
#include "local_texts.h"
#include "modal_driver.h"

#include <windows.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace dialog_user;

// Runs the warnings and the rename dialog through their modal loops and checks the end code and
// the values left behind. The steps run on the test's own thread, inside the dialog's message
// loop, and have to end the dialog or Execute would not return. The never-show-again marks live in
// static flags shared by the whole process, so the fixture sets them to 1 before and after a test.
// The rename tests reuse that fixture and pass the name in and out through the dialog's imageName.
constexpr int kNeverShow = 24902;

class NoticeDialogs : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(texts.Loaded());
        UDlgMessage::ShowAgain = 1;
        UDlgNoFrame::ShowAgain = 1;
    }
    void TearDown() override
    {
        UDlgMessage::ShowAgain = 1;
        UDlgNoFrame::ShowAgain = 1;
    }
    // The owner's side of a warning: shown (after a beep) only while its
    // flag is set; true when it was not shown or ended with OK.
    template <class Warning>
    bool Confirm(const ModalDriver::Steps& steps, bool& shown)
    {
        // Created even if the warning stays silent: Ran() is then false, which is how a test knows
        // that no dialog came up.
        ModalDriver driver(steps);
        Warning warning(nullptr);
        // A silenced warning counts as agreed, so the result starts as OK.
        int result = IDOK;
        if (Warning::ShowAgain) {
            MessageBeep(static_cast<UINT>(-1));
            result = warning.Execute();
        }
        shown = driver.Ran();
        return result == IDOK;
    }
    LocalTextsFile texts{"MsgWarning Achtung\n"};
};

TEST_F(NoticeDialogs, MarkingTheBoxSilencesTheResetWarningEvenAfterCancel)
{
    bool shown = false;
    EXPECT_FALSE(Confirm<UDlgMessage>([](HWND d) {
        EXPECT_EQ(Text(GetParent(GetDlgItem(d, kIdOk)), kIdOk), "&OK");
        char caption[64] = {};
        GetWindowTextA(d, caption, sizeof caption);
        EXPECT_STREQ(caption, "Achtung");
        EXPECT_FALSE(Checked(d, kNeverShow));
        Click(d, kNeverShow);
        EXPECT_TRUE(Checked(d, kNeverShow));
        // Cancel makes Confirm return false, yet the mark set before it must be kept.
        Click(d, kIdCancel);
    }, shown));
    EXPECT_TRUE(shown);
    EXPECT_EQ(UDlgMessage::ShowAgain, 0);
    EXPECT_EQ(UDlgNoFrame::ShowAgain, 1);

    // Later changes go on without asking.
    EXPECT_TRUE(Confirm<UDlgMessage>([](HWND d) { Click(d, kIdCancel); }, shown));
    // The steps would have cancelled; the true result above and this check show that they did not
    // run.
    EXPECT_FALSE(shown);
}

TEST_F(NoticeDialogs, UnmarkingTheBoxAgainRestoresTheWarning)
{
    bool shown = false;
    EXPECT_TRUE(Confirm<UDlgMessage>([](HWND d) {
        // Two clicks bring the box back to unmarked, so OK must leave the flag at 1.
        Click(d, kNeverShow);
        Click(d, kNeverShow);
        EXPECT_FALSE(Checked(d, kNeverShow));
        Click(d, kIdOk);
    }, shown));
    EXPECT_EQ(UDlgMessage::ShowAgain, 1);
    EXPECT_TRUE(Confirm<UDlgMessage>([](HWND d) { Click(d, kIdOk); }, shown));
    EXPECT_TRUE(shown);
}

TEST_F(NoticeDialogs, TheFrameHolderWarningHasItsOwnFlag)
{
    bool shown = false;
    EXPECT_TRUE(Confirm<UDlgNoFrame>([](HWND d) {
        // This warning can only be acknowledged, so it has no Cancel button.
        EXPECT_EQ(GetDlgItem(d, kIdCancel), nullptr);
        Click(d, kNeverShow);
        Click(d, kIdOk);
    }, shown));
    EXPECT_TRUE(shown);
    EXPECT_EQ(UDlgNoFrame::ShowAgain, 0);
    EXPECT_EQ(UDlgMessage::ShowAgain, 1);
    Confirm<UDlgNoFrame>([](HWND d) { Click(d, kIdOk); }, shown);
    EXPECT_FALSE(shown);

    // Run while silenced, the box shows the mark; unmarking restores it.
    UDlgNoFrame warning(nullptr);
    // Executes the dialog directly, past the flag test in Confirm, while the flag is still 0 from
    // the first run.
    ModalDriver driver([](HWND d) {
        EXPECT_TRUE(Checked(d, kNeverShow));
        Click(d, kNeverShow);
        Click(d, kIdOk);
    });
    EXPECT_EQ(warning.Execute(), IDOK);
    EXPECT_EQ(UDlgNoFrame::ShowAgain, 1);
}

class RenameDialog : public NoticeDialogs {
protected:
    // Fails the test if the steps did not run, so expectations inside them cannot be skipped
    // unnoticed.
    int Rename(const ModalDriver::Steps& steps)
    {
        bool ran = false;
        const int result = RunModal(dialog, steps, ran);
        EXPECT_TRUE(ran);
        return result;
    }
    DlgRename dialog{nullptr};
};

TEST_F(RenameDialog, RefusesBlanksStopsSlashesAndQuotesWhileTyping)
{
    dialog.imageName = "scan01";
    EXPECT_EQ(Rename([](HWND d) {
        EXPECT_EQ(Text(d, IDC_RENAME_OLD), "scan01");
        EXPECT_EQ(Text(d, IDC_RENAME_NEW), "scan01");
        // Five keys are typed: blank, full stop, slash, backslash and quote. The unchanged text
        // shows that all were refused.
        Type(d, IDC_RENAME_NEW, " ./\\\"");
        EXPECT_EQ(Text(d, IDC_RENAME_NEW), "scan01");
        // These characters must all pass, including some that Windows does not allow in file
        // names, such as * and ?.
        Type(d, IDC_RENAME_NEW, "+`~!@#$%^&*()=|:<>,?';[]{}_-Zz9");
        EXPECT_EQ(Text(d, IDC_RENAME_NEW), "scan01+`~!@#$%^&*()=|:<>,?';[]{}_-Zz9");
        Click(d, kIdOk);
    }), IDOK);
    EXPECT_EQ(dialog.imageName, "scan01+`~!@#$%^&*()=|:<>,?';[]{}_-Zz9");
}

TEST_F(RenameDialog, OkWithAnEmptyNameOnlyBeeps)
{
    dialog.imageName = "scan01";
    EXPECT_EQ(Rename([](HWND d) {
        // Selecting everything and sending a backspace empties the field, so the filter has to let
        // that control character through.
        SendMessageA(GetDlgItem(d, IDC_RENAME_NEW), EM_SETSEL, 0, -1);
        SendMessageA(GetDlgItem(d, IDC_RENAME_NEW), WM_CHAR, '\b', 1);
        EXPECT_EQ(Text(d, IDC_RENAME_NEW), "");
        Click(d, kIdOk);
        // Reached by the dialog's loop only while the dialog goes on.
        PostMessageA(d, WM_COMMAND, MAKEWPARAM(kIdCancel, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(d, kIdCancel)));
    }), IDCANCEL);
}

TEST_F(RenameDialog, OkWithoutTypingKeepsTheOldName)
{
    dialog.imageName = "image.tif";
    EXPECT_EQ(Rename([](HWND d) { Click(d, kIdOk); }), IDOK);
    EXPECT_EQ(dialog.imageName, "image.tif");
}

// GCC 12 reports a false overlap in the standard library's inlined string
// concatenation.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
TEST_F(RenameDialog, TheNameReturnedIsTheNameShown)
{
    dialog.imageName = "a";
    std::string shown;
    EXPECT_EQ(Rename([&](HWND d) {
        // Of the 80 keys sent 62 are taken: with the "a" already there the field stops at 63
        // characters, and the name returned must be cut at the same place.
        Type(d, IDC_RENAME_NEW, std::string(80, 'b'));
        shown = Text(d, IDC_RENAME_NEW);
        Click(d, kIdOk);
    }), IDOK);
    EXPECT_EQ(shown, "a" + std::string(62, 'b'));
    EXPECT_EQ(dialog.imageName, shown);
}
#pragma GCC diagnostic pop

} // namespace

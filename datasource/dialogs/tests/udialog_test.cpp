/*
 * Drives UDialog through a small derived dialog on real windows and reads the results back with
 * Windows calls. The fixture loads a short set of local texts and puts a recording function in
 * place of the help launcher, so a click on Help ends up in HelpCalls. Modal runs end by a message
 * that the dialog posts to itself during set-up. The cases cover localised and unchanged
 * resources, answers of Execute, the Help button and centring.
 */
#include "helptopic.h"
#include "local_texts.h"
#include "udialog.h"

#include <owl/controls.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const int ProbeDialog = 600;
const int HugeDialog = 601;
const int CaptionKey = 21002;  // "MsgError"

const char LocalTexts[] =
    "DlgLocalFont Arial\n"
    "DlgLocalFontSize 10\n"
    "DlgButtonOK Jawohl\n"
    "DlgButtonCancel Abbrechen\n"
    "MsgWarning Warnung\n"
    "MsgError Dialog base probe\n";

// Follows the dialog class pattern: OK and Cancel entries, then UDialog's
// table; set-up localises the caption and centres the box. A message may be
// posted at set-up to drive a modal run.
class ProbeUDialog : public UDialog {
public:
    // With helpObject a TButton is attached to the Help button, so ChildWithId in
    // UDialog::SetupWindow finds it and sets its enabled state. The parent window owns the button
    // object, so nothing deletes it here.
    ProbeUDialog(TResId resId, TModule* module = nullptr, bool helpObject = false) : UDialog(nullptr, resId, module)
    {
        if (helpObject)
            new TButton(this, kIdHelp);
    }
    // Call this before Create or Execute, since SetupWindow reads the stored message.
    void PostAtSetup(UINT msg, WPARAM wParam) { postMsg = msg; postWParam = wParam; }

    void SetupWindow() override
    {
        UDialog::SetupWindow();
        SetLocalizedCaption(CaptionKey);
        CenterOnScreen();
        // A button notification carries the button's handle in lParam, so it is added for
        // WM_COMMAND. The message is posted, not sent, so that it is handled after set-up, once
        // the modal loop runs.
        if (postMsg == WM_COMMAND)
            PostMessage(postMsg, postWParam, reinterpret_cast<LPARAM>(GetDlgItem(LOWORD(postWParam))));
        else if (postMsg)
            PostMessage(postMsg, postWParam, 0);
    }

    DECLARE_RESPONSE_TABLE(ProbeUDialog);

private:
    UINT postMsg = 0;
    WPARAM postWParam = 0;
};
DEFINE_RESPONSE_TABLE1(ProbeUDialog, UDialog)
    EV_BN_CLICKED(kIdOk, CmOk)
    EV_BN_CLICKED(kIdCancel, CmCancel)
END_RESPONSE_TABLE

std::string ItemText(HWND dialog, int id)
{
    char text[128] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

std::string Caption(HWND window)
{
    char text[128] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string FontFace(HWND dialog)
{
    LOGFONTA font{};
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font.lfFaceName;
}

// Kept outside the fixture because the launcher is a plain function and cannot reach fixture
// members.
std::vector<int> HelpCalls;

int RecordHelp(int id)
{
    HelpCalls.push_back(id);
    return 1;
}

class DialogBase : public testing::Test {
protected:
    void SetUp() override
    {
        // These tests make real windows, so they are skipped where no display is set.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(texts_.Loaded());
        HelpCalls.clear();
        previousLauncher_ = SetHelpTopicLauncher(RecordHelp);
    }
    void TearDown() override { SetHelpTopicLauncher(previousLauncher_); }
    // Built before SetUp runs, so the texts are in place before a test makes its dialog.
    LocalTextsFile texts_{LocalTexts};
    HelpTopicLauncher previousLauncher_ = nullptr;
};

TEST_F(DialogBase, ShowsLocalisedCaptionButtonsAndFont)
{
    ProbeUDialog dialog(ProbeDialog);
    ASSERT_TRUE(dialog.Create());
    HWND handle = dialog.GetHandle();
    EXPECT_EQ(Caption(handle), "Dialog base probe");
    EXPECT_EQ(ItemText(handle, kIdOk), "Jawohl");
    EXPECT_EQ(ItemText(handle, kIdCancel), "Abbrechen");
    EXPECT_EQ(ItemText(handle, kIdHelp), "&Help");  // no text for its key: the template's stays
    EXPECT_EQ(ItemText(handle, 21001), "Warnung");
    EXPECT_EQ(FontFace(handle), "Arial");

    TClientDC dc(handle);
    // The dialog answers WM_CTLCOLORDLG with its background brush; the colour of that brush shows
    // what the UDialog constructor set.
    auto brush = reinterpret_cast<HBRUSH>(
        SendMessageA(handle, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc.GetHandle()), reinterpret_cast<LPARAM>(handle)));
    LOGBRUSH info{};
    ASSERT_TRUE(GetObjectA(brush, sizeof info, &info));
    EXPECT_EQ(info.lbColor, RGB(192, 192, 192));
}

TEST_F(DialogBase, WithAModuleTheResourceIsUsedUnchanged)
{
    // Passing a module sets useLocalTemplate to 0, which turns off both the localised template and
    // SetLocalizedCaption.
    ProbeUDialog dialog(ProbeDialog, &GetGlobalModule());
    ASSERT_TRUE(dialog.Create());
    HWND handle = dialog.GetHandle();
    EXPECT_EQ(Caption(handle), "English Caption");
    EXPECT_EQ(ItemText(handle, kIdOk), "&OK");
    EXPECT_EQ(ItemText(handle, 21001), "Static text");
    EXPECT_EQ(FontFace(handle), "MS Sans Serif");
}

TEST_F(DialogBase, ExecuteAnswersOkCancelOrZeroWithoutTemplate)
{
    struct Case {
        const char* what;
        int resource;
        UINT msg;
        WPARAM wParam;
        // The missing resource expects 0 because WithLocalTemplate returns a default int before a
        // window exists; the posted message is then never used.
        int expected;
    } cases[] = {
        {"OK", ProbeDialog, WM_COMMAND, MAKEWPARAM(kIdOk, BN_CLICKED), IDOK},
        {"Cancel", ProbeDialog, WM_COMMAND, MAKEWPARAM(kIdCancel, BN_CLICKED), IDCANCEL},
        {"close box", ProbeDialog, WM_CLOSE, 0, IDCANCEL},
        {"missing resource", 4711, WM_COMMAND, MAKEWPARAM(kIdOk, BN_CLICKED), 0},
    };
    for (const Case& c : cases) {
        ProbeUDialog dialog(c.resource);
        dialog.PostAtSetup(c.msg, c.wParam);
        EXPECT_EQ(dialog.Execute(), c.expected) << c.what;
    }
    // The modeless path fails in the same way, with a null window instead of 0.
    ProbeUDialog missing(4711);
    EXPECT_FALSE(missing.Create());
    EXPECT_EQ(missing.GetHandle(), nullptr);
}

TEST_F(DialogBase, HelpButtonFollowsTheTopicWhenTheDialogDrivesIt)
{
    struct Case {
        const char* what;
        bool helpObject;
        int topic;  // 0: none set
        bool enabled;
        std::vector<int> opened;
    } cases[] = {
        {"no control object, no topic", false, 0, true, {0}},
        {"control object, no topic", true, 0, false, {}},  // not clicked: disabled
        {"control object, topic", true, 2057, true, {2057}},
        {"no control object, topic", false, 2022, true, {2022}},
    };
    for (const Case& c : cases) {
        HelpCalls.clear();
        ProbeUDialog dialog(ProbeDialog, nullptr, c.helpObject);
        // The topic must be set before Create, because SetupWindow reads helpEnabled once to
        // decide the button's state.
        if (c.topic) {
            EXPECT_EQ(dialog.SetHelpTopic(c.topic, "", 0), c.topic);
        }
        ASSERT_TRUE(dialog.Create()) << c.what;
        HWND help = GetDlgItem(dialog.GetHandle(), kIdHelp);
        // Without a control object ChildWithId finds nothing, so the button stays enabled as in
        // the template, and a click passes the initial topic 0.
        EXPECT_EQ(IsWindowEnabled(help) != 0, c.enabled) << c.what;
        // BM_CLICK is sent, so the launcher has already recorded the topic when the next line
        // compares it.
        if (c.enabled)
            SendMessageA(help, BM_CLICK, 0, 0);
        EXPECT_EQ(HelpCalls, c.opened) << c.what;
    }
}

TEST_F(DialogBase, CentresOnTheFullScreenClientArea)
{
    for (int resource : {ProbeDialog, HugeDialog}) {
        ProbeUDialog dialog(resource);
        ASSERT_TRUE(dialog.Create());
        RECT r;
        GetWindowRect(dialog.GetHandle(), &r);
        int width = r.right - r.left;
        int height = r.bottom - r.top;
        EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXFULLSCREEN) - width) / 2) << resource;
        EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYFULLSCREEN) - height) / 2) << resource;
        // A dialog larger than the screen area gets a negative origin: a width of 3000 on 1920
        // gives (1920 - 3000) / 2 = -540. It is not moved back to 0.
        if (resource == HugeDialog) {
            EXPECT_LT(r.left, 0);
            EXPECT_LT(r.top, 0);
        }
    }
}

} // namespace

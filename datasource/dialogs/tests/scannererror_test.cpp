/*
 * Checks which message and which solution UDlgScannerError builds from an error code and an
 * interface type. A TestErrorSource, installed through SetScannerErrorSource, supplies both values
 * and counts the calls that the dialog makes back. The texts come from a small table loaded for
 * the test, so a result shows which keys were used and in what order. The text tests only call the
 * two Build methods and need no window. The last two tests create the dialog and are skipped
 * without a display.
 */
#include "dlgscannererror.h"
#include "local_texts.h"

#include <windows.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

// Must stay equal to the text of MsgError in the table below, because ClickWhenShown finds the
// dialog by this caption.
const char Caption[] = "Scanner error probe";

// Each text names its key, so the expected texts can be written out below.
const char LocalTexts[] =
    "MsgError Scanner error probe\n"
    "DlgErrorGroupMessage What happened\n"
    "DlgErrorGroupSolution What to do\n"
    "MsgErrorAllocateMemory [21203]\n"
    "MsgScannerInUse [21205]\n"
    "MsgDeviceFail [21208]\n"
    "MsgScannerAccessFail [21209]\n"
    "MsgScannerInBusy [21210]\n"
    "MsgDriverNotFound [21212]\n"
    "MsgASPIManagerNotFound [21213]\n"
    "MsgSCSICardNotDetected [21215]\n"
    "MsgInterfaceNotDetected [21216]\n"
    "MsgSolSCSIMemoryFail [21230]\n"
    "MsgSolScannerInUse [21231]\n"
    "MsgSolMemoryAllocFail [21232]\n"
    "MsgSolDeviceFail [21233]\n"
    "MsgSolDeviceNotFound [21234]\\n\n"
    "MsgSolDeviceNotFound1 [21235]\\n\n"
    "MsgSolDeviceNotFound2 [21236]\\n\n"
    "MsgSolDeviceNotFound3 [21237]\\n\n"
    "MsgSolDeviceNotFound4 [21238]\\n\n"
    "MsgSolDeviceNotFound5 [21239]\\n\n"
    "MsgSolClickDiagnose [21241]\n"
    "MsgSolDeviceBusy [21242]\n"
    "MsgSolDriverNotFound [21243]\n"
    "MsgSolASPINotFound [21244]\n"
    "MsgSolSCSICardNotFound [21246]\n"
    "MsgSolInvalidAddress [21247]\n"
    "MsgSolInvalidAddress10 [21248]\n"
    "ScannerLocked [24917]\n"
    "SolScannerLocked [24918]\n";

// A line break in a localised text is stored as LF CR.
const char DeviceNotFoundList[] =
    "[21234]\n\r   1. [21235]\n\r   2. [21237]\n\r   3. [21238]\n\r   4. [21239]\n\r";
// A scanner without a SCSI card has no SCSI ID to check.
const char DeviceNotFoundListWithoutScsiId[] = "[21234]\n\r   1. [21235]\n\r   2. [21237]\n\r   3. [21239]\n\r";

// The facade's answers as the test sets them, and what the dialog asked of it.
class TestErrorSource : public UScannerErrorSource {
public:
    int32_t GetErrorCode() override { return code; }
    int ReadInterfaceType() override { return interfaceType; }
    // Switching on adds 1 and switching off adds 100, so one number shows both the direction and
    // the count: 2 means switched on twice and never off.
    void SetVxdAllocateMemory(bool on) override { vxdWrites += on ? 1 : 100; }
    // With this answer the dialog is expected to hide and disable its Diagnose button.
    bool IsCardDiagnosticsAvailable() override { return false; }
    void RunCardDiagnostics() override { ++diagnostics; }

    int32_t code = 0;
    int interfaceType = 4;
    int vxdWrites = 0;
    int diagnostics = 0;
};

// The buffer starts zeroed, so a control that does not exist reads as an empty string.
std::string ItemText(HWND dialog, int id)
{
    char text[512] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

class ScannerError : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(texts_.Loaded());
        // The source that was installed before is kept and put back in TearDown, since source_
        // ends with the fixture.
        previous_ = SetScannerErrorSource(&source_);
    }
    void TearDown() override { SetScannerErrorSource(previous_); }

    TestErrorSource source_;
    UScannerErrorSource* previous_ = nullptr;
    LocalTextsFile texts_{LocalTexts};
};

// Interfaces 0, 1 and 2 get the long solution list for code 49, the others tried get the one
// without [21238]. Items are numbered as they are added, so [21239] is item 4 in the long list and
// item 3 in the short one. Code 65 names a driver file only for interfaces 0 and 1. An unknown
// code is shown as eight hex digits without a solution, so 51 gives 00000033h.
TEST_F(ScannerError, CodesAndInterfacesGiveTheirMessageAndSolution)
{
    struct Case {
        int32_t code;
        int interfaceType;
        std::string message;
        std::string solution;
    } cases[] = {
        {1, 4, "[21203]", "[21232]"},
        {2, 4, "[21203]", "[21232]"},
        {3, 4, "[21205]", "[21231]"},
        {48, 4, "[21208]", "[21233]"},
        {49, 0, "[21209]", DeviceNotFoundList},
        {49, 1, "[21209]", DeviceNotFoundList},
        {49, 2, "[21209]", DeviceNotFoundList},
        {49, 4, "[21209]", DeviceNotFoundListWithoutScsiId},
        {49, 5, "[21209]", DeviceNotFoundListWithoutScsiId},
        {50, 4, "[21210]", "[21242]"},
        {65, 1, "[21212](VESKZR27.386)", "[21243]"},
        {65, 0, "[21212](VVESKD.386)", "[21243]"},
        {65, 2, "[21212]", "[21243]"},
        {65, 5, "[21212]", "[21243]"},
        {66, 4, "[21213]", "[21244]"},
        {67, 3, "[21209]", DeviceNotFoundListWithoutScsiId},
        {67, 1, "[21209]", DeviceNotFoundList},
        {68, 4, "[21215]", "[21246]"},
        {69, 0, "[21216]", "[21248]"},
        {69, 1, "[21216]", "[21247]"},
        {69, 4, "[21216]", "[21247]"},
        {0x4700, 4, "[24917]", "[24918]"},
        {0, 4, "00000000h", ""},
        {5, 4, "00000005h", ""},
        {51, 4, "00000033h", ""},
        {-1, 4, "FFFFFFFFh", ""},
    };
    // One dialog serves all rows, which works because the Build methods ask the source again at
    // each call.
    UDlgScannerError dialog(nullptr);
    for (const Case& c : cases) {
        source_.code = c.code;
        source_.interfaceType = c.interfaceType;
        EXPECT_EQ(dialog.BuildErrorText(), c.message) << c.code << " on " << c.interfaceType;
        EXPECT_EQ(dialog.BuildSolutionText(), c.solution) << c.code << " on " << c.interfaceType;
    }
}

// The switch belongs to BuildSolutionText itself: two calls for code 1 write twice, so callers
// should build the solution once per error.
TEST_F(ScannerError, OnlyCodeOneSwitchesVxdMemoryOnEachTime)
{
    UDlgScannerError dialog(nullptr);
    for (int32_t code : {2, 3, 49, 65, 0}) {
        source_.code = code;
        dialog.BuildSolutionText();
    }
    EXPECT_EQ(source_.vxdWrites, 0);
    source_.code = 1;
    dialog.BuildSolutionText();
    dialog.BuildSolutionText();
    EXPECT_EQ(source_.vxdWrites, 2);
}

// A known code whose message key is missing gives an empty message, not the hex form kept for
// unknown codes. Without its heading the list begins directly with item 1, with no blank line
// before it.
TEST(ScannerErrorTexts, MissingKeysLeaveTheirPartEmpty)
{
    struct Case {
        const char* what;
        const char* lines;
        int32_t code;
        std::string solution;
    } cases[] = {
        {"code 1 without its own solution falls back", "MsgSolSCSIMemoryFail [21230]\n", 1, "[21230]"},
        {"code 1 without either", "", 1, ""},
        {"list without a heading and item 3",
         "MsgSolDeviceNotFound1 a\\n\nMsgSolDeviceNotFound3 b\\n\nMsgSolDeviceNotFound5 d\\n\n", 49,
         "   1. a\n\r   2. b\n\r   3. d\n\r"},
        {"single key without text", "", 3, ""},
    };
    TestErrorSource source;
    UScannerErrorSource* previous = SetScannerErrorSource(&source);
    for (const Case& c : cases) {
        // Each case loads its own texts, which last until the end of the loop body; the fixture's
        // full table would hide the missing keys.
        LocalTextsFile texts(c.lines);
        source.code = c.code;
        UDlgScannerError dialog(nullptr);
        EXPECT_EQ(dialog.BuildSolutionText(), c.solution) << c.what;
        EXPECT_EQ(dialog.BuildErrorText(), "") << c.what;
    }
    // There is no fixture here to restore the source, and the local one is about to go.
    SetScannerErrorSource(previous);
}

TEST_F(ScannerError, DialogShowsTheTextsUnderTheLocalisedCaption)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    source_.code = 65;
    source_.interfaceType = 1;
    UDlgScannerError dialog(nullptr);
    ASSERT_TRUE(dialog.Create());
    HWND handle = dialog.GetHandle();
    EXPECT_EQ(dialog.GetWindowText(), Caption);
    EXPECT_EQ(ItemText(handle, 3290), "[21212](VESKZR27.386)");
    EXPECT_EQ(ItemText(handle, 3291), "[21243]");
    EXPECT_EQ(ItemText(handle, 22339), "What happened");
    EXPECT_EQ(ItemText(handle, 22338), "What to do");
    HWND diagnose = GetDlgItem(handle, kIdDiagnose);
    EXPECT_FALSE(IsWindowVisible(diagnose));
    EXPECT_FALSE(IsWindowEnabled(diagnose));
    RECT r;
    GetWindowRect(handle, &r);
    // The dialog is centred in the full-screen client area: a width of 400 on 1024 puts its left
    // edge at 312.
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXFULLSCREEN) - (r.right - r.left)) / 2);
    EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYFULLSCREEN) - (r.bottom - r.top)) / 2);
}

// Clicks the button of the dialog with the probe caption once it is up.
void CALLBACK ClickWhenShown(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND dialog = FindWindowA(nullptr, Caption);
    // A window of another process may carry the same caption, so the thread is compared too.
    // Returning early leaves the timer running, and the next tick tries again.
    if (!dialog || GetWindowThreadProcessId(dialog, nullptr) != GetCurrentThreadId())
        return;
    // Stopping the timer first makes sure that only one click is posted.
    KillTimer(nullptr, timer);
    // Posted, so that the dialog's modal loop handles the click after this callback has returned.
    PostMessageA(GetDlgItem(dialog, kIdOk), BM_CLICK, 0, 0);
}

TEST_F(ScannerError, ModalRunEndsWithOkAndHasNoHelp)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    source_.code = 1;
    UDlgScannerError dialog(nullptr);
    // Execute blocks until the dialog ends, so the timer is set first. It has no window; its
    // callback runs when the modal loop dispatches the timer message.
    SetTimer(nullptr, 0, 50, ClickWhenShown);
    EXPECT_EQ(dialog.Execute(), IDOK);
    EXPECT_EQ(source_.vxdWrites, 1);  // shown once, written once

    // The Help id reaches no handler: the table goes to the framework's directly.
    UDlgScannerError again(nullptr);
    ASSERT_TRUE(again.Create());
    EXPECT_FALSE(again.EvCommand(kIdHelp, nullptr, BN_CLICKED));
    // The command goes straight to the dialog, past the hidden button, and its handler runs the
    // diagnostics although the source reports them as not available.
    EXPECT_TRUE(again.EvCommand(kIdDiagnose, nullptr, BN_CLICKED));
    EXPECT_EQ(source_.diagnostics, 1);
}

} // namespace

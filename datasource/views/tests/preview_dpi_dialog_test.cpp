// The preview resolution dialog driven by typed characters, scroll messages
// and posted timers, over a main frame whose preview area allows 400 dpi.
#include "dlgpreviewdpi.h"
#include "local_texts.h"
#include "mainframe_services.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

constexpr int kScrollBar = 3540;
constexpr int kEdit = 3541;

class AreaOf400 : public UDialogMainFrame {
public:
    int GetMaxPreviewDpi() override { return maxDpi; }
    int maxDpi = 400;
};

int pendingButton = 0;

BOOL CALLBACK FindDialog(HWND window, LPARAM found)
{
    if (!GetDlgItem(window, kEdit))
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// Clicks the pending button of this thread's dialog, as a user would once
// it is up (whichever window of the display is active).
void CALLBACK PostPendingClick(HWND, UINT, UINT_PTR id, DWORD)
{
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&dialog));
    if (!dialog)
        return;
    KillTimer(nullptr, id);
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(pendingButton, BN_CLICKED), LPARAM(GetDlgItem(dialog, pendingButton)));
}

class PreviewDpiDialog : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(texts.Loaded());
        previous = SetDialogMainFrame(&frame);
    }
    void TearDown() override { SetDialogMainFrame(previous); }

    // Replaces the edit's text as typed keys do.
    static void Type(HWND dialog, const std::string& text)
    {
        HWND edit = GetDlgItem(dialog, kEdit);
        SendMessageA(edit, EM_SETSEL, 0, -1);
        for (char c : text)
            SendMessageA(edit, WM_CHAR, WPARAM(c), 1);
    }
    static std::string EditText(HWND dialog)
    {
        char text[64] = {};
        GetDlgItemTextA(dialog, kEdit, text, sizeof text);
        return text;
    }
    static int ScrollPosition(HWND dialog)
    {
        return int(SendDlgItemMessageA(dialog, kScrollBar, SBM_GETPOS, 0, 0));
    }
    static void FireSnapBack(HWND dialog) { SendMessageA(dialog, WM_TIMER, 100, 0); }

    LocalTextsFile texts{"PreviewRes Vorschau\n"};
    AreaOf400 frame;
    UDialogMainFrame* previous = nullptr;
};

TEST_F(PreviewDpiDialog, OutOfRangeValuesSnapBackAtTheTimer)
{
    UDlgPreviewDPI dialog(nullptr);
    EXPECT_EQ(dialog.maxDpi, 400);
    ASSERT_TRUE(dialog.Create());
    const HWND handle = dialog.GetHandle();
    char caption[64] = {};
    GetWindowTextA(handle, caption, sizeof caption);
    EXPECT_STREQ(caption, "Vorschau");
    EXPECT_EQ(EditText(handle), "100");
    EXPECT_EQ(ScrollPosition(handle), 100);

    // 1000 of at most 400: shown as typed, the scroll bar stays at the last
    // valid value (100, the third digit) until the timer.
    Type(handle, "1000");
    EXPECT_EQ(EditText(handle), "1000");
    EXPECT_EQ(ScrollPosition(handle), 100);
    EXPECT_EQ(dialog.dpi, 100);
    FireSnapBack(handle);
    EXPECT_EQ(EditText(handle), "400");
    EXPECT_EQ(ScrollPosition(handle), 400);
    EXPECT_EQ(dialog.GetValue(), 400);

    // 49 and OK before the timer: the last valid value.
    Type(handle, "250");
    Type(handle, "49");
    EXPECT_EQ(dialog.GetValue(), 250);
    FireSnapBack(handle);
    EXPECT_EQ(EditText(handle), "50");
    EXPECT_EQ(dialog.GetValue(), 50);

    // 30 digits read with saturation: the maximum, never a wrapped value.
    Type(handle, std::string(30, '9'));
    FireSnapBack(handle);
    EXPECT_EQ(EditText(handle), "400");
    EXPECT_EQ(dialog.GetValue(), 400);

    // Letters never reach the edit.
    Type(handle, "2a0");
    EXPECT_EQ(EditText(handle), "20");
}

TEST_F(PreviewDpiDialog, ScrollBarSetsTheValue)
{
    UDlgPreviewDPI dialog(nullptr);
    ASSERT_TRUE(dialog.Create());
    const HWND handle = dialog.GetHandle();
    const HWND bar = GetDlgItem(handle, kScrollBar);
    SendMessageA(handle, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 300), LPARAM(bar));
    EXPECT_EQ(dialog.dpi, 300);
    EXPECT_EQ(EditText(handle), "300");
    SendMessageA(handle, WM_HSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), LPARAM(bar));
    EXPECT_EQ(dialog.dpi, 301);
}

TEST_F(PreviewDpiDialog, SmallAreaLimitsTheStartValue)
{
    frame.maxDpi = 100;
    UDlgPreviewDPI low(nullptr);
    EXPECT_EQ(low.dpi, 100);
    frame.maxDpi = 70;
    UDlgPreviewDPI lower(nullptr);
    EXPECT_EQ(lower.dpi, 70);
    EXPECT_EQ(lower.GetValue(), 70);
}

TEST_F(PreviewDpiDialog, CancelAndOkEndTheDialog)
{
    for (int button : {22000, 22001}) {
        UDlgPreviewDPI dialog(nullptr);
        dialog.dpi = 200;
        pendingButton = button;
        SetTimer(nullptr, 0, 50, PostPendingClick);
        EXPECT_EQ(dialog.Execute(), button == 22000 ? IDOK : IDCANCEL);
        EXPECT_EQ(dialog.GetValue(), 200);
    }
}

} // namespace

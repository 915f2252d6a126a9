// For the enhancement pages' tests: one page shown on a plain parent under
// the stand-in enhancement dialog.
#pragma once

#include "enhance_page_testing.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

// One page of type Page shown on a PageHost under a FakeEnhanceDialog.
template <class Page>
class PageTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(host.Create());
        page = new Page(host.Window());
        ASSERT_TRUE(page->Create());
        page->ShowWindow(SW_SHOWNOACTIVATE);
        UpdateWindow(page->GetHandle());
        dialog.updates.clear();
    }
    void TearDown() override { ClipCursor(nullptr); }

    HWND Handle() const { return page->GetHandle(); }
    std::string Text(int id) const { return ItemText(Handle(), id); }
    // Types into an edit as the user would, its text selected first.
    void Type(int id, const char* text)
    {
        HWND edit = GetDlgItem(Handle(), id);
        SendMessageA(edit, EM_SETSEL, 0, -1);
        for (const char* c = text; *c; ++c)
            SendMessageA(edit, WM_CHAR, WPARAM(*c), 1);
    }

    FakeEnhanceDialog dialog;
    PageHost host;
    Page* page = nullptr;
};

// The cursor the page sets with the pointer at a client point.
inline HCURSOR CursorAt(HWND page, POINT at)
{
    ClientToScreen(page, &at);
    SetCursorPos(at.x, at.y);
    SendMessageA(page, WM_SETCURSOR, reinterpret_cast<WPARAM>(page), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    return GetCursor();
}

inline HCURSOR PageCursor()
{
    return LoadCursorA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(206));
}

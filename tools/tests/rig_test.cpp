/*
 * Tests that a DLL's stdcall export can be found and called by its plain name, and that a dialog
 * really runs on the display. The dialog needs no resource file: DialogTemplate builds its bytes
 * in memory, SmokeDlgProc answers its button, and the test reads the result back from the caption.
 * Without DISPLAY set, the dialog test is skipped.
 */
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(Rig, CallsUndecoratedStdcallExportByName)
{
    HMODULE dll = LoadLibraryA("RIGTEST.DLL");
    ASSERT_NE(dll, nullptr);
    using RigAddFn = int(__stdcall*)(int, int);
    auto add = reinterpret_cast<RigAddFn>(GetProcAddress(dll, "RigAdd"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(40, 2), 42);
    // A decorated stdcall name would end in @8 for two 4-byte arguments; the lookup of it must
    // fail.
    EXPECT_EQ(GetProcAddress(dll, "RigAdd@8"), nullptr);
    FreeLibrary(dll);
}

// In-memory dialog template: one edit (id 100) and one button (id 101).
class DialogTemplate {
public:
    DialogTemplate()
    {
        DLGTEMPLATE dlg{};
        dlg.style = DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
        dlg.cdit = 2;
        dlg.cx = 160;
        dlg.cy = 60;
        Append(&dlg, sizeof dlg);
        Word(0); Word(0); Text(L"Smoke");          // menu, class, caption
        // DS_SETFONT in the style makes a point size and a font name follow the caption.
        Word(8); Text(L"MS Shell Dlg");             // font
        Item(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 5, 5, 100, 14, 100, 0x0081);
        Item(WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 110, 5, 40, 14, 101, 0x0080);
    }
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes.data()); }

private:
    void Append(const void* p, size_t n)
    {
        auto b = static_cast<const BYTE*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    void Word(WORD w) { Append(&w, sizeof w); }
    void Text(const wchar_t* s) { Append(s, (wcslen(s) + 1) * sizeof(wchar_t)); }
    // Each item must begin on a 4-byte boundary: header, strings and font take 62 bytes here, so
    // the first begins at 64.
    void Align() { while (bytes.size() % 4) bytes.push_back(0); }
    void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD atom)
    {
        Align();
        DLGITEMTEMPLATE it{style, 0, x, y, cx, cy, id};
        Append(&it, sizeof it);
        Word(0xFFFF); Word(atom); Word(0); Word(0); // class atom, empty title, no extra
    }
    std::vector<BYTE> bytes;
};

INT_PTR CALLBACK SmokeDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM)
{
    if (msg == WM_COMMAND && LOWORD(wp) == 101) {
        char text[64] = {};
        GetDlgItemTextA(dlg, 100, text, sizeof text);
        SetWindowTextA(dlg, text);
        return TRUE;
    }
    return msg == WM_INITDIALOG;
}

TEST(Rig, DialogRunsUnderDisplay)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    DialogTemplate tpl;
    HWND dlg = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), tpl.Get(), nullptr, SmokeDlgProc, 0);
    ASSERT_NE(dlg, nullptr) << "Wine could not create a window on " << std::getenv("DISPLAY");
    ShowWindow(dlg, SW_SHOW);
    SetDlgItemTextA(dlg, 100, "pressed");
    // The click is sent, not posted, so SmokeDlgProc has set the caption when this returns.
    SendDlgItemMessageA(dlg, 101, BM_CLICK, 0, 0);
    char caption[64] = {};
    GetWindowTextA(dlg, caption, sizeof caption);
    EXPECT_STREQ(caption, "pressed");
    DestroyWindow(dlg);
}

} // namespace

// For the scan-setting dialogs' tests: a modal run driven from inside its
// own message loop, typing and clicking by messages, the shipped texts, and
// a main frame that answers with a job and a preview of the test's own.
#pragma once

#include "image/image.h"
#include "jobs/scan_job.h"
#include "mainframe_services.h"
#include "tone/lookup_table.h"

#include <owl/window.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace scan_settings_test {

// Runs the dialog modally; `drive` gets its window once it is shown and
// ends it (OK, Cancel or the close box). Answers Execute's result.
struct ModalRun {
    static inline TDialog* running = nullptr;
    static inline const std::function<void(HWND)>* driver = nullptr;
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD)
    {
        HWND handle = running ? running->GetHandle() : nullptr;
        if (!handle || !::IsWindowVisible(handle))
            return;
        ::KillTimer(nullptr, id);
        running = nullptr;
        (*driver)(handle);
    }
};

inline int RunModal(TDialog& dialog, const std::function<void(HWND)>& drive)
{
    ModalRun::running = &dialog;
    ModalRun::driver = &drive;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 10, ModalRun::Tick);
    const int result = dialog.Execute();
    ::KillTimer(nullptr, timer);
    ModalRun::running = nullptr;
    return result;
}

inline void Click(HWND dialog, int id)
{
    ::SendMessageA(::GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

// The command a click on a button sends, without the pointer.
inline void Command(HWND dialog, int id, UINT code = BN_CLICKED)
{
    ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

// Replaces an edit's text as typing would: every character by WM_CHAR.
inline void Type(HWND dialog, int id, const std::string& text)
{
    HWND edit = ::GetDlgItem(dialog, id);
    ::SendMessageA(edit, EM_SETSEL, 0, -1);
    if (text.empty())
        ::SendMessageA(edit, WM_CHAR, VK_BACK, 1);
    for (char c : text)
        ::SendMessageA(edit, WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 1);
}

// Replaces an edit's text at once, as pasting would.
inline void Paste(HWND dialog, int id, const std::string& text)
{
    HWND edit = ::GetDlgItem(dialog, id);
    ::SendMessageA(edit, EM_SETSEL, 0, -1);
    ::SendMessageA(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
}

inline std::string Text(HWND dialog, int id)
{
    char text[256] = {};
    ::GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

inline bool Checked(HWND dialog, int id)
{
    return ::IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

inline bool Enabled(HWND dialog, int id)
{
    return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE;
}

inline bool Visible(HWND dialog, int id)
{
    return (::GetWindowLongA(::GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0;
}

inline void Close(HWND dialog)
{
    ::SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// A main frame with a current job and, when given, a preview image.
class TestMainFrame : public UDialogMainFrame {
public:
    TestMainFrame() { previous_ = SetDialogMainFrame(this); }
    ~TestMainFrame() override { SetDialogMainFrame(previous_); }
    TestMainFrame(const TestMainFrame&) = delete;
    TestMainFrame& operator=(const TestMainFrame&) = delete;

    UScanJob* GetCurrentJob() override { return job; }
    UImage* GetPreviewImage(bool matched) override
    {
        matchedAsked = matched;
        return preview.get();
    }
    bool BuildDisplayTables(const UScanJob&, ULookupTable& red, ULookupTable& green, ULookupTable& blue, bool, bool,
                            bool) override
    {
        red.SetIdentity();
        green.SetIdentity();
        blue.SetIdentity();
        return true;
    }

    UScanJob* job = nullptr;
    std::unique_ptr<UImage> preview;
    bool matchedAsked = false;

private:
    UDialogMainFrame* previous_;
};

} // namespace scan_settings_test

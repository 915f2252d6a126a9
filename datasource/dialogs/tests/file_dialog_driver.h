// For tests: the process's common file dialog, found and worked from a
// second thread as a user would: a name typed, a choice clicked, a file type
// picked, OK or Cancel pressed.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

struct FileDialogWindows {
    HWND common = nullptr;  // the system dialog with its own controls
    HWND child = nullptr;   // our child template inside it

    static constexpr int kTypeList = 1136;
    static constexpr int kTypeLabel = 1089;

    HWND FileNameControl() const
    {
        if (HWND edit = GetDlgItem(common, 1152))
            return edit;
        return GetDlgItem(common, 1148);
    }
    std::string FileName() const { return Text(FileNameControl()); }
    void TypeName(const std::string& name) const
    {
        SendMessageA(FileNameControl(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    std::string TypeText() const { return Text(GetDlgItem(common, kTypeList)); }
    // Picks the file type at `index` (0-based) as the user would in the list.
    void ChooseType(int index) const
    {
        HWND list = GetDlgItem(common, kTypeList);
        SendMessageA(list, CB_SETCURSEL, index, 0);
        // A pick in the list ends with both notifications.
        SendMessageA(common, WM_COMMAND, MAKEWPARAM(kTypeList, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
        SendMessageA(common, WM_COMMAND, MAKEWPARAM(kTypeList, CBN_SELENDOK), reinterpret_cast<LPARAM>(list));
    }
    void Click(int id) const { SendMessageA(GetDlgItem(child, id), BM_CLICK, 0, 0); }
    bool Checked(int id) const { return SendMessageA(GetDlgItem(child, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    bool Enabled(int id) const { return IsWindowEnabled(GetDlgItem(child, id)) != FALSE; }
    bool CommonVisible(int id) const { return IsWindowVisible(GetDlgItem(common, id)) != FALSE; }
    void PressOk() const { PostMessageA(common, WM_COMMAND, IDOK, 0); }
    void PressCancel() const { PostMessageA(common, WM_COMMAND, IDCANCEL, 0); }

    static std::string Text(HWND window)
    {
        char text[1024] = {};
        GetWindowTextA(window, text, sizeof text);
        return text;
    }
};

class FileDialogDriver {
public:
    using Steps = std::function<void(const FileDialogWindows&)>;

    // `childControl`: an id of the child template, to tell our dialog from
    // others. The steps run once the dialog is up; a dialog that never comes
    // leaves Ran() false after the watchdog.
    FileDialogDriver(int childControl, Steps steps)
        : worker([this, childControl, steps] { Run(childControl, steps); })
    {
    }
    ~FileDialogDriver() { worker.join(); }
    FileDialogDriver(const FileDialogDriver&) = delete;
    FileDialogDriver& operator=(const FileDialogDriver&) = delete;

    bool Ran() const { return ran; }

private:
    struct Search {
        int childControl;
        FileDialogWindows found;
    };

    void Run(int childControl, const Steps& steps)
    {
        for (int tries = 0; tries < 1000; ++tries) {
            Search search{childControl, {}};
            EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
            if (search.found.child) {
                // Let the dialog finish its set-up and show.
                Sleep(100);
                steps(search.found);
                ran = true;
                return;
            }
            Sleep(20);
        }
    }
    static BOOL CALLBACK FindDialog(HWND window, LPARAM param)
    {
        auto* search = reinterpret_cast<Search*>(param);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process != GetCurrentProcessId() || !IsWindowVisible(window) ||
            !GetDlgItem(window, FileDialogWindows::kTypeList))
            return TRUE;
        search->found.common = window;
        EnumChildWindows(window, FindChild, param);
        return search->found.child ? FALSE : TRUE;
    }
    static BOOL CALLBACK FindChild(HWND window, LPARAM param)
    {
        auto* search = reinterpret_cast<Search*>(param);
        if (!GetDlgItem(window, search->childControl))
            return TRUE;
        search->found.child = window;
        return FALSE;
    }

    std::atomic<bool> ran{false};
    std::thread worker;
};

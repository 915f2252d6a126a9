// For tests: the process's common file dialog, found and worked from a
// second thread as a user would: a name typed, a choice clicked, a file type
// picked, OK or Cancel pressed.
#pragma once

#include "modal_dialog_driver.h"

#include <windows.h>

#include <functional>
#include <string>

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
        : driver(
              [childControl](HWND window) {
                  return GetDlgItem(window, FileDialogWindows::kTypeList) && ChildWith(window, childControl);
              },
              [childControl, steps](HWND common) { steps({common, ChildWith(common, childControl)}); }, 100)
    {
    }

    bool Ran() const { return driver.Ran(); }

private:
    struct ChildSearch {
        int id;
        HWND found;
    };
    // The child dialog of `common` that holds control `id`, or null.
    static HWND ChildWith(HWND common, int id)
    {
        ChildSearch search{id, nullptr};
        EnumChildWindows(common, FindChild, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    static BOOL CALLBACK FindChild(HWND window, LPARAM param)
    {
        auto* search = reinterpret_cast<ChildSearch*>(param);
        if (!GetDlgItem(window, search->id))
            return TRUE;
        search->found = window;
        return FALSE;
    }

    ModalDialogDriver driver;
};

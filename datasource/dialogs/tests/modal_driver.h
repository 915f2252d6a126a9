// For tests: works a modal dialog of this thread from inside its own message
// loop, as a user would. A hook sees the first dialog's set-up end and posts
// to a helper window; the dialog's loop then runs the steps with the dialog.
// The steps end the dialog (OK, Cancel); no second thread, no waiting.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

class ModalDriver {
public:
    using Steps = std::function<void(HWND dialog)>;

    explicit ModalDriver(Steps steps) : steps(std::move(steps))
    {
        active = this;
        WNDCLASSA wc{};
        wc.lpfnWndProc = HelperProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kClassName;
        RegisterClassA(&wc);
        helper = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        hook = SetWindowsHookExA(WH_CALLWNDPROCRET, HookProc, nullptr, GetCurrentThreadId());
    }
    ~ModalDriver()
    {
        UnhookWindowsHookEx(hook);
        DestroyWindow(helper);
        active = nullptr;
    }
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    bool Ran() const { return ran; }

private:
    static constexpr char kClassName[] = "ModalDriverHelper";
    static constexpr UINT kRunSteps = WM_APP + 17;

    static LRESULT CALLBACK HookProc(int code, WPARAM wParam, LPARAM lParam)
    {
        const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
        if (code == HC_ACTION && active && !active->posted && call->message == WM_INITDIALOG) {
            active->posted = true;
            PostMessageA(active->helper, kRunSteps, reinterpret_cast<WPARAM>(call->hwnd), 0);
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static LRESULT CALLBACK HelperProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg == kRunSteps && active) {
            active->ran = true;
            active->steps(reinterpret_cast<HWND>(wParam));
            return 0;
        }
        return DefWindowProcA(window, msg, wParam, lParam);
    }

    static inline ModalDriver* active = nullptr;
    Steps steps;
    HWND helper = nullptr;
    HHOOK hook = nullptr;
    bool posted = false;
    bool ran = false;
};

// Runs a modal dialog (anything with Execute) worked by the steps; its end
// code, and whether the steps ran.
template <class Dialog>
int RunModal(Dialog& dialog, const ModalDriver::Steps& steps, bool& ran)
{
    ModalDriver driver(steps);
    const int result = dialog.Execute();
    ran = driver.Ran();
    return result;
}

// What a user does to a dialog's controls, and what a test reads of them.
namespace dialog_user {

inline HWND Item(HWND dialog, int id)
{
    return GetDlgItem(dialog, id);
}
inline void Click(HWND dialog, int id)
{
    SendMessageA(Item(dialog, id), BM_CLICK, 0, 0);
}
inline bool Checked(HWND dialog, int id)
{
    return SendMessageA(Item(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}
inline bool Enabled(HWND dialog, int id)
{
    return IsWindowEnabled(Item(dialog, id)) != FALSE;
}
inline std::string Text(HWND dialog, int id)
{
    char text[1024] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}
// Types the keys at the end of the edit's text, or over all of it.
inline void Type(HWND dialog, int id, const std::string& keys, bool replaceAll = false)
{
    HWND edit = Item(dialog, id);
    if (replaceAll)
        SendMessageA(edit, EM_SETSEL, 0, -1);
    else
        SendMessageA(edit, EM_SETSEL, 0x7FFF, 0x7FFF);
    for (unsigned char key : keys)
        SendMessageA(edit, WM_CHAR, key, 1);
}
inline void Timer(HWND dialog, UINT id)
{
    SendMessageA(dialog, WM_TIMER, id, 0);
}
inline void Scroll(HWND dialog, int id, UINT code, int position = 0)
{
    SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(code, position), reinterpret_cast<LPARAM>(Item(dialog, id)));
}
inline int ScrollPosition(HWND dialog, int id)
{
    return GetScrollPos(Item(dialog, id), SB_CTL);
}

} // namespace dialog_user

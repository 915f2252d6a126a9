// Drives the modal dialogs of the copy engine from inside their own message
// loop: a thread timer finds the dialog the thread shows, records its caption
// and texts, optionally types into an edit, and presses a button. Also a
// window that records what the copy engine sends to the current page.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace setup_test {

// One scripted answer, used for the dialog at the same position in the order of appearance. The
// constructor is not explicit, so a plain button id can stand in a list of actions.
struct DialogAction {
    DialogAction(int pressed, int edit = 0, std::string text = {})
        : button(pressed), editId(edit), editText(std::move(text)) {}
    int button;     // control id pressed
    int editId;     // edit typed into first (0: none)
    std::string editText;
};

struct SeenDialog {
    std::string caption;
    std::vector<std::pair<int, std::string>> items;  // control id, text

    // Returns the first match when controls share an id, and an empty string both for a missing
    // control and for one without text.
    std::string Text(int id) const
    {
        for (const auto& item : items)
            if (item.first == id)
                return item.second;
        return "";
    }
};

// Must be created on the thread that shows the dialogs, since only that thread's message loop runs
// the timer and only its windows are searched. Only one driver may exist at a time, because the
// callback finds it through a single static pointer.
class DialogDriver {
public:
    explicit DialogDriver(std::vector<DialogAction> actions)
    {
        Self() = this;
        actions_ = std::move(actions);
        timer_ = SetTimer(nullptr, 0, 50, OnTimer);
    }
    // The timer stops before the pointer is cleared; a tick that still arrives finds null and
    // returns.
    ~DialogDriver()
    {
        KillTimer(nullptr, timer_);
        Self() = nullptr;
    }
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    const std::vector<SeenDialog>& Seen() const { return seen_; }
    // Called with each dialog before it is answered (a screenshot, say).
    void (*onDialog)(HWND dialog, size_t index) = nullptr;

private:
    static DialogDriver*& Self()
    {
        static DialogDriver* self = nullptr;
        return self;
    }
    static BOOL CALLBACK FindDialog(HWND window, LPARAM found)
    {
        char name[16] = "";
        GetClassNameA(window, name, sizeof name);
        // #32770 is the system's class name for dialogs. A dialog that has opened another modal
        // one is disabled, so the test for enabled picks the inner one.
        if (std::string(name) == "#32770" && IsWindowVisible(window) && IsWindowEnabled(window)) {
            *reinterpret_cast<HWND*>(found) = window;
            return FALSE;
        }
        return TRUE;
    }
    static BOOL CALLBACK RecordItem(HWND child, LPARAM seen)
    {
        char text[1024] = "";
        GetWindowTextA(child, text, sizeof text);
        reinterpret_cast<SeenDialog*>(seen)->items.emplace_back(GetDlgCtrlID(child), text);
        return TRUE;
    }
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD)
    {
        DialogDriver* self = Self();
        if (!self)
            return;
        HWND dialog = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&dialog));
        // Ticks go on every 50 ms while a dialog is closing, so the remembered handle keeps it
        // from being answered twice.
        if (!dialog || dialog == self->handled_)
            return;
        // Marked before onDialog runs, so that a tick arriving while that callback pumps messages
        // does not handle the same dialog again.
        self->handled_ = dialog;
        SeenDialog seen;
        char caption[256] = "";
        GetWindowTextA(dialog, caption, sizeof caption);
        seen.caption = caption;
        EnumChildWindows(dialog, RecordItem, reinterpret_cast<LPARAM>(&seen));
        self->seen_.push_back(seen);
        if (self->onDialog)
            self->onDialog(dialog, self->seen_.size() - 1);
        size_t index = self->seen_.size() - 1;
        // When the script runs out, the dialog is cancelled, so an unexpected one shows up in
        // Seen() instead of blocking the test.
        DialogAction action = index < self->actions_.size() ? self->actions_[index] : DialogAction{IDCANCEL};
        if (action.editId) {
            SetDlgItemTextA(dialog, action.editId, action.editText.c_str());
            // Setting the text from code clears the edit's modified flag; setting it again makes
            // the text look typed by a user.
            SendDlgItemMessageA(dialog, action.editId, EM_SETMODIFY, TRUE, 0);
        }
        // Posted, not sent, so the timer callback returns before the dialog acts on the button,
        // which may open the next dialog.
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(action.button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, action.button)));
    }

    UINT_PTR timer_ = 0;
    HWND handled_ = nullptr;
    std::vector<DialogAction> actions_;
    std::vector<SeenDialog> seen_;
};

// The current page of the tests: records the copy engine's messages.
class RecordingPage {
public:
    struct Message {
        UINT id;
        std::string text;  // 1224, 1225
        LPARAM value;      // 1226
    };

    // Registering the class again for a second page fails without harm, as the existing class is
    // used. The window is never shown.
    RecordingPage()
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "SetupTestPage";
        RegisterClassA(&wc);
        window_ = CreateWindowA("SetupTestPage", "page", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
        // Messages sent during creation arrive before this line, which is why Proc checks for
        // null. The window keeps this object's address, so the object must not be copied.
        SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~RecordingPage() { DestroyWindow(window_); }
    RecordingPage(const RecordingPage&) = delete;
    RecordingPage& operator=(const RecordingPage&) = delete;

    HWND Window() const { return window_; }
    std::vector<Message> messages;

    std::vector<LPARAM> Percentages() const
    {
        std::vector<LPARAM> out;
        for (const Message& m : messages)
            if (m.id == 1226)
                out.push_back(m.value);
        return out;
    }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<RecordingPage*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        // The text is copied while the message is handled, so the sender's buffer need only last
        // for the call. It must be a valid string, as null is not checked.
        if (self && (message == 1224 || message == 1225))
            self->messages.push_back({message, reinterpret_cast<const char*>(lParam), 0});
        else if (self && message == 1226)
            self->messages.push_back({message, "", lParam});
        return DefWindowProcA(window, message, wParam, lParam);
    }
    HWND window_ = nullptr;
};

} // namespace setup_test

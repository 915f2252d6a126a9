// The insert-disk and copy-error dialogs of the copy engine, from localised
// templates; both end with Abort (3), Retry (4) or Ignore (5).
#include "setup.h"
#include "setuplocal.h"

#include "msgseam.h"
#include "res/resource.h"

#include <string>

namespace {

// Runs the two modal dialogs that ask the user how to go on when a file cannot be copied. The Show
// functions pass the disk label or the file path as the dialog's start parameter; the dialog
// procedure fills it into the localised text on WM_INITDIALOG and later turns a button press into
// an answer through EndDialog. The insert-disk dialog can also hand on a new source folder, and
// does so before it closes, so that the caller can build its next source path from it.
constexpr char kInsertDiskDialog[] = "IDD_INSERT_DISK";
constexpr char kCopyErrorDialog[] = "IDD_COPY_ERROR";
// Typing limit of the folder box; the buffer that reads the box back is one byte longer for the
// terminating null.
constexpr int kSourceFolderChars = 255;

void CenterOnScreen(HWND dialog)
{
    RECT r;
    GetWindowRect(dialog, &r);
    // Half of the space left over: a 400-pixel dialog on a 1024-pixel screen starts at x = (1024 -
    // 400) / 2 = 312.
    int x = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// A text with one value: the localised text, or the template's own when the
// file has none, filled in (never used as a format).
void SetFilledText(HWND dialog, int controlId, int textId, const char* value)
{
    char format[1024];
    if (!GetString(textId, format, sizeof format))
        GetDlgItemTextA(dialog, controlId, format, sizeof format);
    SetDlgItemTextA(dialog, controlId, FormatLocalText(format, value).c_str());
}

INT_PTR CALLBACK InsertDiskProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLocalText(dialog, IDT_INSERT_DISK);
        SetFilledText(dialog, IDT_INSERT_DISK, IDT_INSERT_DISK_LABEL, reinterpret_cast<const char*>(lParam));
        SendDlgItemMessageA(dialog, IDC_SOURCE_FOLDER, EM_LIMITTEXT, kSourceFolderChars, 0);
        SetDlgItemTextA(dialog, IDC_SOURCE_FOLDER, gszSourceDir);
        // Filling the box must not count as an edit, because Retry tests this flag to learn
        // whether the user typed a folder.
        SendDlgItemMessageA(dialog, IDC_SOURCE_FOLDER, EM_SETMODIFY, FALSE, 0);
        SetDlgItemLocalText(dialog, kAnswerAbort, IDT_BUTTON_ABORT);
        SetDlgItemLocalText(dialog, kAnswerRetry, IDT_BUTTON_RETRY);
        SetDlgItemLocalText(dialog, kAnswerIgnore, IDT_BUTTON_IGNORE);
        CenterOnScreen(dialog);
        SetFocus(GetDlgItem(dialog, kAnswerRetry));
        // FALSE tells Windows that the focus is already set; TRUE would move it to the default
        // control.
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kAnswerRetry:
            if (SendDlgItemMessageA(dialog, IDC_SOURCE_FOLDER, EM_GETMODIFY, 0, 0)) {
                char folder[kSourceFolderChars + 1] = "";
                GetDlgItemTextA(dialog, IDC_SOURCE_FOLDER, folder, sizeof folder);
                SetSourceDirectory(folder);
            }
            EndDialog(dialog, kAnswerRetry);
            return TRUE;
        case kAnswerAbort:
        case kAnswerIgnore:
            // These control ids are the answer values themselves, so the id is returned unchanged.
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        break;
    }
    return FALSE;
}

INT_PTR CALLBACK CopyErrorProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLocalText(dialog, IDT_MSG_ERROR);
        SetFilledText(dialog, IDT_COPY_ERROR, IDT_COPY_ERROR, reinterpret_cast<const char*>(lParam));
        CenterOnScreen(dialog);
        SetFocus(GetDlgItem(dialog, IDT_BUTTON_RETRY));
        return FALSE;
    case WM_COMMAND:
        // The buttons of this template carry text ids as control ids, so they are mapped to the
        // answers one by one.
        switch (LOWORD(wParam)) {
        case IDT_BUTTON_ABORT:
            EndDialog(dialog, kAnswerAbort);
            return TRUE;
        case IDT_BUTTON_RETRY:
            EndDialog(dialog, kAnswerRetry);
            return TRUE;
        case IDT_BUTTON_IGNORE:
            EndDialog(dialog, kAnswerIgnore);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

} // namespace

int ShowInsertDiskDialog(HWND parent, const char* label)
{
    // Without a stored instance the templates are taken from the running program's own module.
    HINSTANCE module = ghInstance ? ghInstance : GetModuleHandleA(nullptr);
    return static_cast<int>(DialogBoxLocalParam(module, kInsertDiskDialog, parent, InsertDiskProc,
                                                reinterpret_cast<LPARAM>(label)));
}

int ShowCopyErrorDialog(HWND parent, const char* path)
{
    HINSTANCE module = ghInstance ? ghInstance : GetModuleHandleA(nullptr);
    return static_cast<int>(DialogBoxLocalParam(module, kCopyErrorDialog, parent, CopyErrorProc,
                                                reinterpret_cast<LPARAM>(path)));
}

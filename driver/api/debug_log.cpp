/*
 * Sends debug output to two separate places: timestamped entries in a log file, and lines in a
 * list box inside a small window. Switches looked up through DebugSwitchOn gate the log, the SCSI
 * command texts and the scan timings, while DebugWindowAdd itself checks no switch. The window
 * functions share the global handles, which DebugWindowCreate fills and the window procedure
 * clears on destruction. SetLibraryInstance has to run before DebugWindowCreate, and text added
 * while no list exists is dropped.
 */
#include "debug_log.h"

#include <cstdio>

#include "driver_config.h"

namespace {

constexpr char kLogFile[] = "uddebug.log";
constexpr char kLogSection[] = "UD Debug Log File";
constexpr char kShowMessageKey[] = "ShowMessage";
constexpr char kSaveScsiCmdKey[] = "SaveSCSICmd";
constexpr char kAlwaysOnTopKey[] = "AlwaysOnTop";
constexpr char kUnknownCommand[] = "Unknown Command";

constexpr char kWindowClass[] = "Show Info";
constexpr char kWindowTitle[] = "Debug Information";
constexpr char kIconName[] = "IDI_uddebug";
constexpr int kWindowWidth = 350;
constexpr int kWindowHeight = 360;

struct CommandNameEntry {
    uint32_t code;
    const char* name;
};

constexpr CommandNameEntry kCommandNames[] = {
    {1, "LOCK_DRIVER"},
    {2, "GET_LINKED_DEVICE"},
    {3, "UC_CHECK_DEVICE_STATUS"},
    {4, "GET_CAPABILITY"},
    {5, "GET_IMAGE_SIZE"},
    {6, "CHECK_BUTTON"},
    {17, "LOAD_PAPER"},
    {18, "GET_WINDOW_SIZE"},
    {33, "SET_PARAMETER"},
    {34, "GET_CALIBRATION_DATA"},
    {35, "SET_CALIBRATION_DATA"},
    {49, "START_SCAN"},
    {50, "END_SCAN"},
    {65, "UNLOCK_DRIVER"},
    {80, "OPEN"},
    {81, "CLOSE"},
    {82, "READ"},
    {83, "GET_READ_SIZE"},
    {84, "GET_VESKDRV_INFO"},
    {94, "SET_LAMP_STATUS"},
    {95, "GET_LAMP_STATUS"},
    {96, "GET_PERIPHERAL_TYPE"},
    {112, "DOWNLOAD_GUID"},
    {113, "UPLOAD_GUID"},
};

HINSTANCE g_instance = nullptr;
HWND g_window = nullptr;
HWND g_list = nullptr;
// Remembers the attempt apart from its result, so a failed registration is not retried and later
// calls return the same failure.
bool g_classTried = false;
bool g_classRegistered = false;

LRESULT CALLBACK DebugWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        // Puts the window in the bottom right corner, 20 pixels above the screen's edge: on a 1920
        // by 1080 screen x is 1570 and y is 700.
        int x = GetSystemMetrics(SM_CXSCREEN) - kWindowWidth;
        int y = GetSystemMetrics(SM_CYSCREEN) - (kWindowHeight + 20);
        HWND after = DebugSwitchOn(kDebugConfig, kAlwaysOnTopKey) ? HWND_TOPMOST : HWND_TOP;
        SetWindowPos(window, after, x, y, kWindowWidth, kWindowHeight, 0);
        return 0;
    }
    case WM_SIZE:
        // Size messages can arrive while the window is still being created, before the list
        // exists.
        if (g_list) {
            MoveWindow(g_list, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
            MessageBeep(0);
        }
        return 0;
    case WM_DESTROY:
        // The list is a child and is destroyed with its parent, so both handles are dropped
        // together and later additions do nothing.
        g_list = nullptr;
        g_window = nullptr;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool RegisterDebugWindowClass()
{
    if (g_classTried)
        return g_classRegistered;
    g_classTried = true;
    WNDCLASSA wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = DebugWindowProc;
    wc.hInstance = g_instance;
    wc.hIcon = LoadIconA(g_instance, kIconName);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(18));
    wc.lpszClassName = kWindowClass;
    g_classRegistered = RegisterClassA(&wc) != 0;
    return g_classRegistered;
}

} // namespace

bool DebugLogOn()
{
    return DebugSwitchOn(kDebugLogFileSection, kShowMessageKey);
}

void DebugLog(const char* message)
{
    if (!DebugLogOn())
        return;
    char program[81] = {};
    // Passing one byte less than the zeroed buffer holds keeps a path cut at 80 characters
    // terminated.
    GetModuleFileNameA(nullptr, program, sizeof program - 1);
    // Double precision: in single precision a long system uptime merges the
    // lines of tens of milliseconds under one key.
    double seconds = GetTickCount() / 1000.0;
    char key[160];
    std::snprintf(key, sizeof key, "Time: %9.3f  Caller{%s} ===", seconds, program);
    char value[512];
    // The three leading characters and the terminator leave room for 508 characters of message;
    // the rest is cut off.
    std::snprintf(value, sizeof value, ">  %s", message);
    // The file name has no path, so the profile API places the file in the Windows directory.
    WritePrivateProfileStringA(kLogSection, key, value, kLogFile);
}

const char* CommandName(uint32_t code)
{
    // The codes have gaps, so they are searched rather than used as an index; 7, for example,
    // falls through to the unknown text.
    for (const CommandNameEntry& e : kCommandNames) {
        if (e.code == code)
            return e.name;
    }
    return kUnknownCommand;
}

void CommandLogText(uint32_t code, char* buffer, size_t bufferSize, const char* prefix, const char* suffix)
{
    std::snprintf(buffer, bufferSize, "%s %s %s", prefix, CommandName(code), suffix);
}

void SetLibraryInstance(HINSTANCE instance)
{
    g_instance = instance;
}

void DebugWindowCreate()
{
    if (!RegisterDebugWindowClass())
        return;
    // WM_CREATE is handled before this call returns, so the position 650, 200 is replaced there,
    // and g_window is not yet set at that time.
    g_window = CreateWindowA(kWindowClass, kWindowTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 650, 200,
                             kWindowWidth, kWindowHeight, nullptr, nullptr, g_instance, nullptr);
    if (!g_window)
        return;
    g_list = CreateWindowA("LISTBOX", kWindowTitle,
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_HSCROLL | WS_VSCROLL | LBS_NOINTEGRALHEIGHT, 0,
                           0, kWindowWidth, kWindowHeight, g_window, nullptr, g_instance, nullptr);
    ShowWindow(g_window, SW_SHOW);
    UpdateWindow(g_window);
}

bool DebugWindowOpen()
{
    return g_window && IsWindow(g_window);
}

void DebugWindowAdd(const char* text)
{
    if (!g_list)
        return;
    LRESULT index = SendMessageA(g_list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // A list box reports failure as a negative index; otherwise the list scrolls to bring the new
    // line into view.
    if (index >= 0)
        SendMessageA(g_list, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
    InvalidateRect(g_window, nullptr, TRUE);
    // Paints at once, so the line shows even if the caller is slow to return to its message loop.
    UpdateWindow(g_window);
}

void DebugWindowClear()
{
    if (g_list)
        SendMessageA(g_list, LB_RESETCONTENT, 0, 0);
}

bool ScsiCommandTextOn()
{
    return DebugSwitchOn(kDebugScan, kSaveScsiCmdKey);
}

void ShowScsiCommandText(const char* text)
{
    if (ScsiCommandTextOn())
        DebugWindowAdd(text);
}

void ShowScanTime(const char* key, const char* format, uint32_t milliseconds)
{
    if (!DebugSwitchOn(kDebugScan, key))
        return;
    char text[128];
    // The format must take exactly one long, such as %ld, to match the cast.
    std::snprintf(text, sizeof text, format, static_cast<long>(milliseconds));
    DebugWindowAdd(text);
}

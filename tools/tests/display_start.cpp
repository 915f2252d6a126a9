// Linked into every test program that uses the display's pointer, capture,
// clip or focus: each test starts from the same display state, whatever the
// test before it (in this process or another) left behind.
#include <windows.h>

#include <gtest/gtest.h>

namespace {

// True while a window of another program, not the desktop's, is in front.
bool OtherForeground()
{
    HWND front = GetForegroundWindow();
    if (!front)
        return false;
    DWORD process = 0, desktop = 0;
    GetWindowThreadProcessId(front, &process);
    GetWindowThreadProcessId(GetDesktopWindow(), &desktop);
    return process != GetCurrentProcessId() && process != desktop;
}

class DisplayStart : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        // The test program before this one may have ended with its window in
        // front; until Wine's server has reaped it, it keeps the foreground,
        // and when it goes the server drops whatever cursor clip is set (this
        // test's own, by then). Tests that use the display run one at a time,
        // so this waits only for that ending program.
        for (int i = 0; i < 500 && OtherForeground(); ++i)
            Sleep(10);
        ReleaseCapture();
        ClipCursor(nullptr);
        // The pointer rests in the screen's last pixel, away from the
        // windows the tests open; a test that needs it elsewhere puts it there.
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
    }
};

const bool registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new DisplayStart);
    return true;
}();

}  // namespace

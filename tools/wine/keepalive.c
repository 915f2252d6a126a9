/* Keeps one Wine session (and its desktop process) up for a test run.
 * A hidden window with a message loop; ends on WM_CLOSE or after four hours. */
#include <windows.h>

static LRESULT CALLBACK KeepAliveProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_TIMER || msg == WM_CLOSE) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

int WINAPI WinMain(HINSTANCE inst, HINSTANCE prev, LPSTR cmd, int show)
{
    (void)prev; (void)cmd; (void)show;
    WNDCLASSA wc = {0};
    wc.lpfnWndProc = KeepAliveProc;
    wc.hInstance = inst;
    wc.lpszClassName = "WineKeepAlive";
    if (!RegisterClassA(&wc))
        return 1;
    HWND hwnd = CreateWindowA("WineKeepAlive", "", 0, 0, 0, 1, 1, NULL, NULL, inst, NULL);
    if (!hwnd) {
        Sleep(4u * 3600u * 1000u);
        return 0;
    }
    SetTimer(hwnd, 1, 4u * 3600u * 1000u, NULL);
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}
